#include "core/platform/scratch_folder.h"
#include "support/file_modes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QSysInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using orvane::ScratchFolder;

namespace {

void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("left");
}

TEST(ScratchFolderTest, LivesInTheUserCacheFolderAndGoesWithItsOwner) {
    QString folder;
    QString file;
    {
        ScratchFolder scratch;
        ASSERT_TRUE(scratch.isValid());
        folder = scratch.path();
        EXPECT_TRUE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u'/'));
        EXPECT_FALSE(folder.startsWith(QDir::tempPath() + u'/'));
        file = scratch.newFile(QStringLiteral("a_"), QStringLiteral(".png"));
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("a_")));
        EXPECT_TRUE(file.endsWith(QStringLiteral(".png")));
        EXPECT_NE(file, scratch.newFile(QStringLiteral("a_"), QStringLiteral(".png")));
#ifdef Q_OS_UNIX
        EXPECT_EQ(testing_support::modeOf(folder), 0700);
        EXPECT_EQ(testing_support::modeOf(file), 0600);
#endif
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}

#ifdef Q_OS_UNIX
// A pid that no process has: a child that has already been reaped.
qint64 deadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// What a crashed client leaves goes at the next start; a running client's folder, and a
// folder a client has only just made, stay.
TEST(ScratchFolderTest, TheNextStartRemovesWhatACrashLeft) {
    const testing_support::ScopedUmask umask022(022);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A crashed client: its lock names a process that is gone.
    const QString crashed = root.filePath(QStringLiteral("run-crashed"));
    QDir().mkpath(crashed);
    touch(crashed + QStringLiteral("/orvane_paste_x.png"));
    {
        QFile lock(crashed + QStringLiteral("/.owner.lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(deadPid()) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n' +
                   QSysInfo::machineHostName().toUtf8() + '\n');
    }
    // A running client: it holds its lock.
    const QString running = root.filePath(QStringLiteral("run-running"));
    QDir().mkpath(running);
    touch(running + QStringLiteral("/orvane_voice_x.wav"));
    QLockFile held(running + QStringLiteral("/.owner.lock"));
    held.setStaleLockTime(0);
    ASSERT_TRUE(held.tryLock(0));
    // A client that has just made its folder and not yet locked it.
    const QString starting = root.filePath(QStringLiteral("run-starting"));
    QDir().mkpath(starting);
    // Not one of the runs' folders.
    const QString other = root.filePath(QStringLiteral("keep"));
    QDir().mkpath(other);

    ScratchFolder scratch(root.path());
    ASSERT_TRUE(scratch.isValid());
    EXPECT_FALSE(QFileInfo::exists(crashed));
    EXPECT_TRUE(QFileInfo::exists(running + QStringLiteral("/orvane_voice_x.wav")));
    EXPECT_TRUE(QFileInfo::exists(starting));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_EQ(testing_support::modeOf(root.path()), 0700);
    // The live folder of this very client is never taken for a leftover.
    EXPECT_EQ(ScratchFolder::removeLeftovers(root.path()), 0);
    EXPECT_TRUE(QFileInfo::exists(scratch.path()));
}
#endif

}  // namespace
