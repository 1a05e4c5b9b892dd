/*
 * Checks a store that encrypts texts and keeps them as Base64 in the ordinary preferences under
 * the prefix "desktop.secure.", with the key in a file of its own. write() seals a value and
 * read() opens it, giving none for a value that is missing, empty or cannot be opened. Each test
 * gets its own directory, and the fixture's helpers wait for the store's coroutine tasks. stored()
 * goes past the store to the raw preference, so tests can see or replace what is really kept.
 */
#include "core/platform/preferences_store.h"
#include "core/security/platform_secure_value_store.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using testing_support::await;

namespace {

// The failure of a task, or null. (QCoro's waitFor never returns from a task that throws.)
struct Outcome {
    std::exception_ptr failure;
};
// Wraps the task in a coroutine that catches its exception and returns it as a plain value, so the
// task being awaited finishes normally either way.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T>&& task) {
    // The task comes in as a by-value parameter, so the coroutine's own frame keeps it alive until
    // it is done.
    auto capture = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome> {
        try {
            co_await std::move(inner);
        } catch (...) {
            co_return Outcome{std::current_exception()};
        }
        co_return Outcome{};
    };
    return await(capture(std::move(task))).failure;
}

class SecureStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<PreferencesStore>(dir.filePath("config/preferences.ini"));
        store = std::make_unique<PlatformSecureValueStore>(*prefs);
    }

    std::optional<QString> read(const QString& key) { return await(store->read(key)); }
    void write(const QString& key, const QString& value) { await(store->write(key, value)); }
    // The marker tells an absent preference from one that is stored empty.
    QString stored(const QString& key) { return prefs->getString("desktop.secure." + key).value_or("<missing>"); }

    // Members are destroyed in reverse order: first the store, then the preferences it works on,
    // and last the directory that holds their files.
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<PlatformSecureValueStore> store;
};

TEST_F(SecureStoreTest, RoundTripsTextsIncludingEmptyAndNonAscii) {
    for (const QString& value : {QStringLiteral("{\"accessToken\":\"abc\"}"), QStringLiteral("密码🔑 with spaces "),
                                QString()}) {
        write("auth.session", value);
        // Even the empty text is stored as a non-empty blob, which is how it stays distinct from a
        // missing value.
        EXPECT_FALSE(stored("auth.session").isEmpty());
        EXPECT_EQ(read("auth.session"), std::optional<QString>(value));
    }
    // A second store over the same files (a restart) reads the same value.
    PreferencesStore reopened(prefs->filePath());
    PlatformSecureValueStore again(reopened);
    // The last value written was the empty text, so the expected answer is an empty string and not
    // none.
    EXPECT_EQ(await(again.read("auth.session")), std::optional<QString>(QString()));
}

TEST_F(SecureStoreTest, MissingOrEmptyValuesReadAsNone) {
    EXPECT_EQ(read("never.written"), std::nullopt);
    // Set past the store, so there is no blob at all. This reads as none, unlike an empty text
    // that was written through the store.
    prefs->setString("desktop.secure.empty", "");
    EXPECT_EQ(read("empty"), std::nullopt);
}

TEST_F(SecureStoreTest, UnreadableValuesReadAsNoneAndStayStored) {
    write("auth.password", "hunter2");
    write("other", "value");
    const QString good = stored("auth.password");

    QByteArray tampered = QByteArray::fromBase64(good.toLatin1());
    // One bit is flipped in the decoded bytes and the result encoded again, so the text stays
    // valid Base64 and only opening the blob can fail.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x01);
    const QStringList unreadable = {
        "not base64 !!", "QUJD",  // Base64, but far too short for a blob
        QString::fromLatin1(tampered.toBase64()),
        // A valid blob moved under another name. Only the Linux form binds the name into the
        // blob: the Windows form writes DPAPI blobs without extra entropy so that values
        // installed clients stored still open, and there a moved value opens.
        stored("other"),
        QStringLiteral("密码"),
    };
    for (const QString& text : unreadable) {
        prefs->setString("desktop.secure.auth.password", text);
        EXPECT_EQ(read("auth.password"), std::nullopt) << text.toStdString();
        // A failed read must leave the stored text alone; it neither deletes nor rewrites it.
        EXPECT_EQ(stored("auth.password"), text);
    }
}

TEST_F(SecureStoreTest, ValueOfAnotherUsersKeyReadsAsNone) {
    write("auth.password", "hunter2");
    // Both stores share the preferences but not the key file, so the blob is found and cannot be
    // opened.
    PlatformSecureValueStore otherUser(*prefs, dir.filePath("other-user/secure.key"));
    EXPECT_EQ(await(otherUser.read("auth.password")), std::nullopt);
}

TEST_F(SecureStoreTest, RemoveDeletesAndToleratesMissing) {
    write("auth.password", "hunter2");
    await(store->remove("auth.password"));
    EXPECT_FALSE(prefs->contains("desktop.secure.auth.password"));
    EXPECT_EQ(read("auth.password"), std::nullopt);
    // Goes through failureOf so that a throw would fail this check instead of blocking the wait.
    EXPECT_FALSE(failureOf(store->remove("auth.password")));
}

TEST_F(SecureStoreTest, FilesOnDiskHoldNoPlaintextAndKeyIsPrivate) {
    const QString secret = QStringLiteral("Tr0ub4dor&3-口令-secret-value");
    write("auth.password", secret);
    write("auth.password", secret);  // the same text twice still gives fresh ciphertext
    write("auth.copy", secret);
    EXPECT_NE(stored("auth.password"), stored("auth.copy"));

    // The whole secret, its Base64 form and one ASCII and one Chinese fragment are searched for,
    // so a partial leak is found too.
    const QList<QByteArray> needles = {secret.toUtf8(), secret.toUtf8().toBase64(), QByteArray("Tr0ub4dor"),
                                       QStringLiteral("口令").toUtf8()};
    int files = 0;
    // Hidden files are left out of a listing by default, so they are asked for explicitly.
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        ++files;
        for (const QByteArray& needle : needles) {
            EXPECT_FALSE(content.contains(needle)) << file.fileName().toStdString();
        }
    }
    EXPECT_EQ(files, 2);  // the preferences and the key, nothing left behind

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(store->keyFilePath()).constData(), &info), 0);
    // The mask removes the file-type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SecureStoreTest, LooseKeyFilePermissionsAreTightened) {
    write("auth.password", "hunter2");
    const QByteArray keyPath = QFile::encodeName(store->keyFilePath());
    ASSERT_EQ(::chmod(keyPath.constData(), 0644), 0);
    // Reading is enough: it returns the value and also takes the access of group and others away
    // from the key file.
    EXPECT_EQ(read("auth.password"), std::optional<QString>("hunter2"));
    struct stat info {};
    ASSERT_EQ(::stat(keyPath.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SecureStoreTest, WriteFailsAndStoresNothingWhenTheKeyCannotBeMade) {
    // An ordinary file stands where the key's folder would have to be, which stops even root,
    // unlike permission bits.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PlatformSecureValueStore broken(*prefs, dir.filePath("blocker/secure.key"));
    const auto failure = failureOf(broken.write("auth.password", "hunter2"));
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), SecretProtectionError);
    // The key has to be ready before the preferences are touched, so a failed write leaves no
    // entry, in plain text or otherwise.
    EXPECT_FALSE(prefs->contains("desktop.secure.auth.password"));
}

}  // namespace
