/*
 * Checks the startup log's entry format and its choice of file, then how a version text and a
 * build text become the application's version and build number. The log is process-wide static
 * state, so the fixture resets it around each test and points it at a temporary directory before
 * ensureInitialized() picks a file. The version tests replace a static version source in the same
 * way and clear it at the end.
 */
#include "core/platform/app_identity.h"
#include "core/platform/startup_log.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

class StartupLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartupLog::resetForTesting();
        // Both paths must be set before ensureInitialized(), which chooses the file from them.
        // Only bin and tmp are created here; the log folder under bin is left for the logger to
        // make.
        StartupLog::setExecutablePathForTesting(dir.path() + "/bin/OrvaneIM");
        StartupLog::setTempDirForTesting(dir.path() + "/tmp");
        QDir().mkpath(dir.path() + "/bin");
        QDir().mkpath(dir.path() + "/tmp");
    }
    void TearDown() override { StartupLog::resetForTesting(); }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(StartupLogTest, EntryFormatPadsEverythingButTheYear) {
    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5, 1, 42));
    EXPECT_EQ(StartupLog::formatEntry(at, "hello"), QByteArray("[2026-03-07 09:05:01.042] hello\n"));
    // A year of three digits stays as it is, while month, day and time are zero-padded.
    EXPECT_EQ(StartupLog::formatEntry(QDateTime(QDate(987, 1, 2), QTime(0, 0)), "x"),
              QByteArray("[987-01-02 00:00:00.000] x\n"));
}

TEST_F(StartupLogTest, WritesBesideTheExecutableAndKeepsMultiLineMessagesWhole) {
    StartupLog::write("dropped before initialisation");
    StartupLog::ensureInitialized();
    ASSERT_EQ(StartupLog::filePath(), dir.path() + "/bin/log/startup.log");
    StartupLog::write("first");
    StartupLog::write("two\nlines");
    const QStringList lines = readAll(StartupLog::filePath()).split('\n');
    // "first", "two" and "lines" make three lines and the final newline leaves an empty fourth
    // piece, so a fifth would mean the early message had been queued instead of dropped.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith("] first"));
    EXPECT_TRUE(lines[1].startsWith("[") && lines[1].endsWith("] two"));
    EXPECT_EQ(lines[2], "lines");
    EXPECT_EQ(lines[3], "");
}

TEST_F(StartupLogTest, FallsBackToTheTempFolderThenTurnsOff) {
    // A file where the log folder should be blocks it even for root.
    QFile blocker(dir.path() + "/bin/log");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StartupLog::ensureInitialized();
    EXPECT_EQ(StartupLog::filePath(), dir.path() + "/tmp/orvane_im_startup.log");

    StartupLog::resetForTesting();
    StartupLog::setExecutablePathForTesting(dir.path() + "/bin/OrvaneIM");
    // The blocker file still occupies bin/log, so a temp folder beneath it cannot exist either.
    // With both places gone, an empty path means logging is off.
    StartupLog::setTempDirForTesting(dir.path() + "/bin/log/nested");
    StartupLog::ensureInitialized();
    EXPECT_TRUE(StartupLog::filePath().isEmpty());
    StartupLog::write("nowhere to go");  // must not throw
}

TEST(AppIdentity, ParseVersionTable) {
    struct Case {
        const char* version;
        const char* build;
        const char* expectedVersion;
        int expectedBuild;
    } cases[] = {
        {"1.2.3", "45", "1.2.3", 45},     {"1.2.3+7", "45", "1.2.3", 7},  {"1.2.3.9", "", "1.2.3", 9},
        {"1.2.3.9+5", "", "1.2.3.9", 5},  {"", "12", "0.0.0", 12},       {"  ", "x", "0.0.0", 0},
        {"1.2.3+beta", "4", "1.2.3", 0},  {"0.1.9+9", "", "0.1.9", 9},
    };
    for (const auto& c : cases) {
        auto [version, build] = AppIdentity::parseVersion(c.version, c.build);
        EXPECT_EQ(version, QString(c.expectedVersion)) << c.version;
        EXPECT_EQ(build, c.expectedBuild) << c.version;
    }
}

TEST(AppIdentity, LoadVersionKeepsValuesWhenTheLookupFails) {
    AppIdentity::setVersionSourceForTesting([] { return std::optional<AppIdentity::VersionInfo>({"2.0.1+3", ""}); });
    testing_support::await(AppIdentity::loadVersion());
    EXPECT_EQ(AppIdentity::version(), "2.0.1");
    EXPECT_EQ(AppIdentity::buildNumber(), 3);
    AppIdentity::setVersionSourceForTesting([]() -> std::optional<AppIdentity::VersionInfo> {
        throw std::runtime_error("no version resource");
    });
    // The source's exception must end inside loadVersion(), and the values loaded before it stay
    // in place.
    testing_support::await(AppIdentity::loadVersion());
    EXPECT_EQ(AppIdentity::version(), "2.0.1");
    // The source is static and would otherwise go on throwing for later code in this process.
    AppIdentity::setVersionSourceForTesting({});
}
