// The chat engine killed with SIGKILL in a child process while the development server runs
// here: during a burst of pushed messages, and right after a send before its receipt. The
// engine restarted on the same store file must hold every message exactly once, in server
// order, with the server's unread count.
//
// ORVANE_KILL_PROBE_TRIALS=<n> adds n burst trials killed at random points (by hand; the
// suite runs the fixed points only).
#include "chat_devserver_fixture.h"

#include "data/local/sqlite_connection.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

using namespace chat_test;

namespace {

constexpr int kBurst = 300;
constexpr int kWhileDown = 20;
constexpr int kChildTimeoutMs = 60'000;

const char* kStoreVar = "ORVANE_KILL_PROBE_STORE";
const char* kApiVar = "ORVANE_KILL_PROBE_API";
const char* kRealtimeVar = "ORVANE_KILL_PROBE_WS";
const char* kSessionVar = "ORVANE_KILL_PROBE_SESSION";
const char* kModeVar = "ORVANE_KILL_PROBE_MODE";
const char* kKillAtVar = "ORVANE_KILL_PROBE_KILL_AT";
const char* kExpectVar = "ORVANE_KILL_PROBE_EXPECT_TEXT";
const char* kTrialsVar = "ORVANE_KILL_PROBE_TRIALS";

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

QString kindOf(const Json& packet) {
    const Json* kind = json::find(packet, "messageType");
    return kind && kind->is_string() ? json::textOf(*kind) : QString();
}

// Run only as the child of the tests below. Modes:
//   burst           killed on the KILL_AT-th incoming message, before the engine handles it
//   send-unsent     sends a text whose packet never leaves, killed at once
//   send-unanswered sends a text, killed when its receipt arrives, before it is handled
//   resume          runs until the store holds a message reading EXPECT_TEXT (when given) and the
//                   engine is quiet; fails the sends still pending, resends them, polls
TEST(ChatKillProbeChild, DISABLED_RunsTheEngine) {
    const QString mode = qEnvironmentVariable(kModeVar);
    ASSERT_FALSE(mode.isEmpty());
    auto db = await(LocalDatabase::openAt(qEnvironmentVariable(kStoreVar)));
    auto api = std::make_shared<ImApiClient>(qEnvironmentVariable(kApiVar));
    auto realtime = std::make_shared<ImRealtimeClient>();
    realtime->setUrl(QUrl(qEnvironmentVariable(kRealtimeVar)));
    const AuthSession session =
        AuthSession::fromJson(Json::parse(qEnvironmentVariable(kSessionVar).toStdString()));
    const int killAt = qEnvironmentVariableIntValue(kKillAtVar);

    // Connected before the engine's own slot, so it runs before the engine sees the packet.
    int incoming = 0;
    QObject::connect(realtime.get(), &ImRealtimeClient::packetReceived, [&](const Json& packet) {
        const QString kind = kindOf(packet);
        if (mode == u"burst" && kind == u"single" && ++incoming == killAt) std::raise(SIGKILL);
        if (mode == u"send-unanswered" && kind == u"receipt") std::raise(SIGKILL);
    });
    auto clock = std::make_shared<ManualClock>();
    TestEngine engine(db, api, realtime, nullptr,
                      []() -> QCoro::Task<std::optional<AccountSettings>> { co_return std::nullopt; }, clock);
    QObject::connect(realtime.get(), &ImRealtimeClient::stateChanged, [&](RealtimeState state) {
        if (state == RealtimeState::connected && mode == u"resume") say("up");
    });
    await(engine.start(session));
    auto quiet = [&] {
        return realtime->state() == RealtimeState::connected && engine.isPolling() && !engine.isPollPending() &&
               !engine.isCatchUpOwed() && !engine.isHandlingPackets();
    };
    ASSERT_TRUE(waitUntil(quiet, kChildTimeoutMs));
    const Conversation chat = *await(db->findConversation(session.userId(), kDemoLinaKey));

    if (mode == u"burst") {
        say("ready");
        (void)waitUntil([] { return false; }, 4 * kChildTimeoutMs);
        FAIL() << "not killed";
    } else if (mode == u"send-unsent") {
        engine.captureOnly = true;
        await(engine.sendText(chat, QStringLiteral("probe")));
        std::raise(SIGKILL);
    } else if (mode == u"send-unanswered") {
        await(engine.sendText(chat, QStringLiteral("probe")));
        (void)waitUntil([] { return false; }, kChildTimeoutMs);
        FAIL() << "no receipt";
    }

    const QString expected = qEnvironmentVariable(kExpectVar);
    auto stored = [&] {
        if (expected.isEmpty()) return true;
        for (const ChatMessage& m : await(db->listMessages(session.userId(), kDemoLinaKey)))
            if (m.contentText() == expected) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return quiet() && stored(); }, kChildTimeoutMs));
    // A send that never got its receipt fails after the timeout and is resent.
    clock->advance(ChatRepository::kRestoreCheckMs);
    testing_support::drainEvents(20);
    for (const ChatMessage& m : await(db->listMessages(session.userId(), kDemoLinaKey))) {
        if (m.syncState() == MessageSyncState::Failed) await(engine.resendMessage(chat, m));
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const ChatMessage& m : await(db->listMessages(session.userId(), kDemoLinaKey)))
                if (m.syncState() != MessageSyncState::Sent) return false;
            return quiet();
        },
        kChildTimeoutMs));
    // The poll brings the server's counts, as it does every 10 s.
    await(engine.pollIncomingMessages());
    say("done");
    await(engine.dispose());
    await(db->close());
}

class ChatKillProbeTest : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    // A new server with its demo data and a new store file.
    void fresh() {
        realtimeServerPtr.reset();
        serverPtr = std::make_unique<devserver::DevServer>();
        devserver::DevServer* s = serverPtr.get();
        realtimeServerPtr = std::make_unique<devserver::DevRealtimeServer>(
            [s](const QString& t) { return s->userForAccessToken(t); });
        ASSERT_TRUE(server().start(0));
        ASSERT_TRUE(realtimeServer().listen(0));
        devserver::linkChat(server(), realtimeServer());
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        storePath = dir->filePath(QStringLiteral("probe.sqlite"));
        session = server().issueSession(QStringLiteral("demo"));
    }
    devserver::DevServer& server() { return *serverPtr; }
    devserver::DevRealtimeServer& realtimeServer() { return *realtimeServerPtr; }

    // Runs the child in `mode` and answers its lines with `onLine` while serving it here;
    // returns when it has ended.
    void runChild(const QString& mode, const std::function<void(const QByteArray&)>& onLine, int killAt = 0,
                  const QString& expectText = {}) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kStoreVar), storePath);
        environment.insert(QString::fromLatin1(kApiVar), server().baseUrl());
        environment.insert(QString::fromLatin1(kRealtimeVar), realtimeServer().url());
        environment.insert(QString::fromLatin1(kSessionVar), QString::fromStdString(session.dump()));
        environment.insert(QString::fromLatin1(kModeVar), mode);
        environment.insert(QString::fromLatin1(kKillAtVar), QString::number(killAt));
        environment.insert(QString::fromLatin1(kExpectVar), expectText);
        environment.remove(QString::fromLatin1(kTrialsVar));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=ChatKillProbeChild.DISABLED_RunsTheEngine"});
        ASSERT_TRUE(child.waitForStarted(kChildTimeoutMs));
        QByteArray output;
        const bool ended = waitUntil(
            [&] {
                while (child.canReadLine()) {
                    const QByteArray line = child.readLine().trimmed();
                    output += line + '\n';
                    onLine(line);
                }
                return child.state() == QProcess::NotRunning;
            },
            4 * kChildTimeoutMs);
        if (!ended) child.kill();
        ASSERT_TRUE(ended) << output.constData();
        output += child.readAllStandardOutput();
        lastOutput = output + child.readAllStandardError();
        lastCrashed = child.exitStatus() == QProcess::CrashExit;
        lastExitCode = child.exitCode();
    }

    // The id of the last one pushed.
    QString pushFromLina(int count, const QString& tag) {
        QString last;
        for (int i = 0; i < count; ++i)
            last = server().pushChatMessage(QStringLiteral("lina"), QStringLiteral("demo"), {}, tag + QString::number(i))
                       .value_or(QString());
        return last;
    }

    // The server's thread as demo sees it: ids in order, and demo's unread count.
    std::pair<QStringList, qint64> serverState() {
        auto api = std::make_shared<ImApiClient>(server().baseUrl());
        api->setSession(AuthSession::fromJson(session));
        // Only as far back as the first start's seed: older history is not the client's to hold.
        QStringList ids;
        QString after = QStringLiteral("0");
        for (;;) {
            const HistorySlice slice = await(api->fetchHistoryAfter(chatWithLina(), after));
            for (const Json& m : slice.messages) ids << json::textOf(m.at("id"));
            if (slice.messages.isEmpty() || !slice.hasMore) break;
            after = ids.last();
        }
        qint64 unread = -1;
        for (const Conversation& c : await(api->fetchConversations()))
            if (c.targetId() == kLina) unread = c.unreadCount();
        return {ids, unread};
    }
    static Conversation chatWithLina() {
        ConversationFields f;
        f.targetId = kLina;
        f.type = ConversationType::Private;
        return Conversation(std::move(f));
    }

    // Every server message since the first stored one stored once, in server order by `seq`,
    // no other row, and the server's unread count.
    void expectStoreMatchesServer() {
        auto [ids, unread] = serverState();
        const QString account = AuthSession::fromJson(session).userId();
        auto db = await(LocalDatabase::openAt(storePath));
        const auto row = await(db->findConversation(account, kDemoLinaKey));
        await(db->close());
        QStringList stored;
        {
            SqliteConnection raw(storePath);
            auto rows = raw.prepare(
                "SELECT server_id FROM messages WHERE account_id = ?1 AND conversation_key = ?2 ORDER BY seq");
            rows.bind(1, account).bind(2, kDemoLinaKey);
            while (rows.step()) stored << rows.optionalText(0).value_or(QStringLiteral("<none>"));
        }
        ASSERT_FALSE(stored.isEmpty());
        ids = ids.mid(std::max<qsizetype>(0, ids.indexOf(stored.first())));
        QStringList lost;
        for (const QString& id : ids)
            if (stored.count(id) == 0) lost << id;
        QStringList twice;
        for (const QString& id : stored)
            if (stored.count(id) > 1 && !twice.contains(id)) twice << id;
        EXPECT_TRUE(lost.isEmpty()) << lost.size() << " lost, e.g. " << lost.value(0).toStdString();
        EXPECT_TRUE(twice.isEmpty()) << twice.size() << " stored twice, e.g. " << twice.value(0).toStdString();
        EXPECT_EQ(stored, ids) << "not in server order";
        ASSERT_TRUE(row);
        EXPECT_EQ(row->unreadCount(), unread);
        lostCount += lost.size();
        twiceCount += twice.size();
    }

    // A burst killed at its killAt-th message, more sent while the engine is down, a restart
    // with one live message as soon as the channel is up.
    void burstTrial(int killAt) {
        SCOPED_TRACE(killAt);
        runChild(QStringLiteral("resume"), [](const QByteArray&) {});  // first start: seeds the chat
        ASSERT_EQ(lastExitCode, 0) << lastOutput.constData();
        runChild(
            QStringLiteral("burst"),
            [&](const QByteArray& line) {
                if (line == "ready") pushFromLina(kBurst, QStringLiteral("burst "));
            },
            killAt);
        ASSERT_TRUE(lastCrashed) << lastOutput.constData();
        pushFromLina(kWhileDown, QStringLiteral("while down "));
        bool live = false;
        runChild(
            QStringLiteral("resume"),
            [&](const QByteArray& line) {
                if (line == "up" && !live) live = !pushFromLina(1, QStringLiteral("live ")).isEmpty();
            },
            0, QStringLiteral("live 0"));
        ASSERT_EQ(lastExitCode, 0) << lastOutput.constData();
        expectStoreMatchesServer();
    }

    std::unique_ptr<devserver::DevServer> serverPtr;
    std::unique_ptr<devserver::DevRealtimeServer> realtimeServerPtr;
    std::unique_ptr<QTemporaryDir> dir;
    QString storePath;
    Json session;
    QByteArray lastOutput;
    bool lastCrashed = false;
    int lastExitCode = -1;
    qsizetype lostCount = 0;
    qsizetype twiceCount = 0;
};

TEST_F(ChatKillProbeTest, AKilledBurstLosesAndDuplicatesNothingAfterARestart) {
    for (int killAt : {1, 150, kBurst}) {
        fresh();
        burstTrial(killAt);
    }
}

// Random kill points, as many as ORVANE_KILL_PROBE_TRIALS asks for (none in the suite).
TEST_F(ChatKillProbeTest, RandomKillTrials) {
    const int trials = qEnvironmentVariableIntValue(kTrialsVar);
    if (trials <= 0) GTEST_SKIP() << "set " << kTrialsVar << " to run";
    qsizetype lost = 0;
    qsizetype twice = 0;
    for (int trial = 0; trial < trials; ++trial) {
        fresh();
        const int killAt = QRandomGenerator::global()->bounded(1, kBurst + 1);
        lostCount = twiceCount = 0;
        burstTrial(killAt);
        std::printf("trial %d: killed at message %d, lost %lld, stored twice %lld\n", trial + 1, killAt,
                    static_cast<long long>(lostCount), static_cast<long long>(twiceCount));
        lost += lostCount;
        twice += twiceCount;
    }
    std::printf("%d trials: lost %lld, stored twice %lld\n", trials, static_cast<long long>(lost),
                static_cast<long long>(twice));
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
}

// A send killed before its packet left stays as a failed message that resends once; one whose
// receipt arrived but was never handled is confirmed by the server's copy, once.
TEST_F(ChatKillProbeTest, ASendKilledBeforeItsReceiptIsStoredOnceAndSentOnce) {
    for (const char* mode : {"send-unsent", "send-unanswered"}) {
        SCOPED_TRACE(mode);
        fresh();
        runChild(QStringLiteral("resume"), [](const QByteArray&) {});
        ASSERT_EQ(lastExitCode, 0) << lastOutput.constData();
        const qsizetype before = serverState().first.size();
        runChild(QString::fromLatin1(mode), [](const QByteArray&) {});
        ASSERT_TRUE(lastCrashed) << lastOutput.constData();
        EXPECT_EQ(serverState().first.size() - before, QLatin1String(mode) == QLatin1String("send-unsent") ? 0 : 1);
        runChild(QStringLiteral("resume"), [](const QByteArray&) {});
        ASSERT_EQ(lastExitCode, 0) << lastOutput.constData();
        expectStoreMatchesServer();
        EXPECT_EQ(serverState().first.size() - before, 1);  // sent once, whether resent or not
    }
}

}  // namespace
