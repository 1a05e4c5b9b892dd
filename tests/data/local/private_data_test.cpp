// The local data is the user's alone: after a start under umask 022, the data folder is 0700
// and the store, its write-ahead, shared-memory and journal files and the preferences file are
// 0600, on a fresh start and over the files of an earlier run that left them readable.
#include "store_fixture.h"

#include "core/platform/preferences_store.h"
#include "core/platform/private_files.h"
#include "support/file_modes.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace private_data_test {

using testing_support::await;

#ifdef Q_OS_UNIX
using testing_support::modeOf;
using Umask = testing_support::ScopedUmask;

// Leaves files of an earlier run as that run left them: readable by everyone.
void earlierRun(const QString& dataDir, const QString& store, const QString& preferences) {
    QDir().mkpath(dataDir);
    ::chmod(QFile::encodeName(dataDir).constData(), 0755);
    for (const QString& path : QStringList{store, store + "-wal", store + "-shm", preferences}) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0644);
    }
}

TEST(PrivateLocalData, FoldersAre0700AndFiles0600AfterAStartUnderUmask022) {
    const Umask umask022(022);
    for (const bool earlier : {false, true}) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString dataDir = home.filePath(QStringLiteral("share/RevovuZeriz"));
        const QString store = dataDir + QStringLiteral("/orvane_im.sqlite");
        const QString preferencesDir = home.filePath(QStringLiteral("config/RevovuZeriz"));
        const QString preferences = preferencesDir + QStringLiteral("/preferences.ini");
        if (earlier) earlierRun(dataDir, store, preferences);
        SCOPED_TRACE(earlier ? "over an earlier run's files" : "fresh start");

        {
            PreferencesStore settings(preferences);
            ASSERT_TRUE(settings.setString(QStringLiteral("im.desktop.theme"), QStringLiteral("dark")));
        }
        auto db = await(LocalDatabase::openAt(store));
        await(db->upsertMessages(store_test::kAccount, {store_test::fromServer(QStringLiteral("m1"))}));
        // The rollback journal a connection in that mode keeps beside the store.
        await(db->withConnection([](SqliteConnection& c) { c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); }));
        {
            SqliteConnection journaled(store + QStringLiteral(".journaled"));
            journaled.exec("PRAGMA journal_mode = PERSIST");
            journaled.exec("CREATE TABLE t (x)");
        }
        // Read back while the store is open, its companions present.
        EXPECT_EQ(modeOf(dataDir), 0700);
        EXPECT_EQ(modeOf(preferencesDir), 0700);
        for (const QString& path : QStringList{store, store + "-wal", store + "-shm", preferences, store + ".journaled",
                                                store + ".journaled-journal"})
            EXPECT_EQ(modeOf(path), 0600) << path.toStdString();
        // Folders above the data folder keep their ordinary modes.
        EXPECT_EQ(modeOf(home.filePath(QStringLiteral("share"))), 0755);
        await(db->close());

        // A second start keeps them so.
        auto again = await(LocalDatabase::openAt(store));
        EXPECT_EQ(modeOf(store), 0600);
        EXPECT_EQ(modeOf(store + "-wal"), 0600);
        await(again->close());
    }
}

TEST(PrivateLocalData, ALinkOrAnotherUsersFileIsNotTakenForTheClientsOwn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString secret = dir.filePath(QStringLiteral("secret"));
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ::chmod(QFile::encodeName(secret).constData(), 0644);
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(secret, link));
    EXPECT_FALSE(orvane::private_files::isOwnRegularFile(link));
    EXPECT_FALSE(orvane::private_files::restrictToOwner(link));
    EXPECT_FALSE(orvane::private_files::prepareOwnerOnlyFile(link));
    EXPECT_EQ(modeOf(secret), 0644);  // the link was not followed
    EXPECT_TRUE(orvane::private_files::isOwnRegularFile(secret));
    EXPECT_TRUE(orvane::private_files::restrictToOwner(dir.filePath(QStringLiteral("missing"))));
    // Another user's file (a system file belongs to root).
    if (::geteuid() != 0 && QFileInfo(QStringLiteral("/etc/passwd")).exists()) {
        EXPECT_FALSE(orvane::private_files::isOwnRegularFile(QStringLiteral("/etc/passwd")));
    }
}
#endif

}  // namespace private_data_test
