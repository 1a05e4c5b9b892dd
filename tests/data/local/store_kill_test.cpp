#include "store_fixture.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

#include <sys/stat.h>

using namespace store_test;

namespace {

// Large enough that the transaction spills pages into the write-ahead log before it commits.
constexpr int kBatchSize = 30'000;
const char* kChildPathVariable = "ORVANE_STORE_KILL_CHILD_DB";

std::vector<ChatMessage> batchFor(int number) {
    std::vector<ChatMessage> messages;
    messages.reserve(kBatchSize);
    for (int i = 0; i < kBatchSize; ++i) {
        Msg m = fromServer(QStringLiteral("b%1-%2").arg(number).arg(i), 1'700'000'000'000 + i,
                           QStringLiteral("message %1 of batch %2").arg(i).arg(number));
        m.key = QStringLiteral("0:batch%1").arg(number);
        messages.push_back(m.build());
    }
    return messages;
}

// Size and modification time (nanoseconds) of a file: any write shows.
std::pair<qint64, qint64> fileState(const QByteArray& path) {
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) return {-1, -1};
    return {info.st_size, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
}

// Run only as the child of the test below: writes batch after batch until it is killed.
TEST(StoreKillChild, DISABLED_WritesBatchesUntilKilled) {
    const QString path = qEnvironmentVariable(kChildPathVariable);
    ASSERT_FALSE(path.isEmpty());
    auto db = await(LocalDatabase::openAt(path));
    for (int number = 0; number < 1000; ++number) {
        auto messages = batchFor(number);
        std::printf("begin %d\n", number);
        std::fflush(stdout);
        await(db->upsertMessages(kAccount, std::move(messages)));
        std::printf("done %d\n", number);
        std::fflush(stdout);
    }
}

TEST(StoreKill, AKilledWriterLeavesEachBatchFullyInOrFullyOut) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("killed.sqlite"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildPathVariable), path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=StoreKillChild.DISABLED_WritesBatchesUntilKilled"});
    ASSERT_TRUE(child.waitForStarted(30'000));

    // Once the first batch is committed and the second has begun, kill the child as soon as
    // the write-ahead log changes: the second batch is then being written, not yet committed.
    QByteArray output;
    int begun = -1;
    while (begun < 1) {
        if (!child.canReadLine() && !child.waitForReadyRead(60'000)) break;
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            output += line + '\n';
            if (line.startsWith("begin ")) begun = line.mid(6).toInt();
        }
    }
    ASSERT_EQ(begun, 1) << output.constData() << child.readAllStandardError().constData();
    const QByteArray wal = (path + QStringLiteral("-wal")).toLocal8Bit();
    const auto before = fileState(wal);
    const bool writing = testing_support::waitUntil([&] { return fileState(wal) != before; }, 60'000);
    child.kill();  // SIGKILL
    ASSERT_TRUE(writing);
    ASSERT_TRUE(child.waitForFinished(30'000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    auto db = await(LocalDatabase::openAt(path));
    await(db->close());
    RawDb raw(path);
    EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
    const QStringList counts = raw.rows(
        "SELECT conversation_key, COUNT(*) FROM messages GROUP BY conversation_key ORDER BY conversation_key");
    for (const QString& row : counts) EXPECT_EQ(row.section(u'|', 1), QString::number(kBatchSize)) << row.toStdString();
    EXPECT_TRUE(counts.contains(QStringLiteral("0:batch0|%1").arg(kBatchSize)));
}

}  // namespace
