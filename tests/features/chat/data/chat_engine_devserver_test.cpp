// Two chat engines, signed in as demo and lina, against the development server in-process:
// delivery, unread counting and read marks, catch-up after a restart, and a burst that a
// dropped connection interrupts.
#include "chat_engine_fixture.h"

#include "devserver/realtime/dev_chat_link.h"
#include "features/chat/domain/outgoing_message_packet.h"

#include <set>

using namespace chat_test;

namespace {

const QString kDemo = QStringLiteral("10001");
const QString kLina = QStringLiteral("10002");
const QString kDemoLinaKey = QStringLiteral("0:10002");  // as demo sees it

struct Client {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<LocalDatabase> db = await(LocalDatabase::openAt(QStringLiteral(":memory:")));
    std::shared_ptr<ImApiClient> api;
    std::shared_ptr<ImRealtimeClient> realtime = std::make_shared<ImRealtimeClient>();
    std::unique_ptr<TestEngine> engine;
    AuthSession session;

    Client(devserver::DevServer& server, const devserver::DevRealtimeServer& realtimeServer, const char* username)
        : api(std::make_shared<ImApiClient>(server.baseUrl())),
          session(AuthSession::fromJson(server.issueSession(QString::fromLatin1(username)))) {
        realtime->setUrl(QUrl(realtimeServer.url()));
        engine = std::make_unique<TestEngine>(
            db, api, realtime, nullptr, []() -> QCoro::Task<std::optional<AccountSettings>> { co_return std::nullopt; },
            clock);
    }
    void start() {
        await(engine->start(session));
        ASSERT_TRUE(waitUntil([&] { return realtime->state() == RealtimeState::connected && engine->isPolling(); }));
    }
    std::vector<ChatMessage> messages(const QString& key) const { return await(db->listMessages(session.userId(), key)); }
    std::set<QString> serverIds(const QString& key) const {
        std::set<QString> ids;
        for (const ChatMessage& m : messages(key)) ids.insert(m.serverId().value_or(QString()));
        return ids;
    }
    Conversation conversation(const QString& key) const {
        return *await(db->findConversation(session.userId(), key));
    }
};

class ChatEngineDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(0));
        ASSERT_TRUE(realtimeServer.listen(0));
        devserver::linkChat(server, realtimeServer);
        demo = std::make_unique<Client>(server, realtimeServer, "demo");
        lina = std::make_unique<Client>(server, realtimeServer, "lina");
    }
    void TearDown() override {
        for (Client* c : {demo.get(), lina.get()}) {
            await(c->engine->dispose());
            await(c->db->close());
        }
        testing_support::drainEvents();
    }
    void linaSays(const QString& text) {
        OutgoingMessageTarget target;
        target.targetId = kDemo;
        lina->realtime->send(OutgoingMessagePacket::text(target, OutgoingMessagePacket::newClientId(), text).toJson());
    }
    qint64 demoUnreadOnServer() {
        for (const Conversation& c : await(demo->api->fetchConversations()))
            if (c.targetId() == kLina) return c.unreadCount();
        return -1;
    }

    devserver::DevServer server;
    devserver::DevRealtimeServer realtimeServer{[this](const QString& t) { return server.userForAccessToken(t); }};
    std::unique_ptr<Client> demo;
    std::unique_ptr<Client> lina;
};

}  // namespace

TEST_F(ChatEngineDevServerTest, AMessageIsStoredOnceAndCountedOrReadWhenOpen) {
    demo->start();
    lina->start();
    const size_t before = demo->messages(kDemoLinaKey).size();
    const qint64 unreadBefore = demo->conversation(kDemoLinaKey).unreadCount();
    linaSays(QStringLiteral("你好"));
    ASSERT_TRUE(waitUntil([&] { return demo->messages(kDemoLinaKey).size() == before + 1; }));
    testing_support::drainEvents(20);
    EXPECT_EQ(demo->messages(kDemoLinaKey).size(), before + 1);
    EXPECT_EQ(demo->conversation(kDemoLinaKey).unreadCount(), unreadBefore + 1);
    EXPECT_EQ(demo->messages(kDemoLinaKey).back().contentText(), QStringLiteral("你好"));

    // Open: the next one is marked read here and on the server, not counted.
    await(demo->engine->openConversation(demo->conversation(kDemoLinaKey)));
    ASSERT_TRUE(waitUntil([&] { return demoUnreadOnServer() == 0; }));
    linaSays(QStringLiteral("在吗"));
    ASSERT_TRUE(waitUntil([&] { return demo->messages(kDemoLinaKey).size() == before + 2; }));
    testing_support::drainEvents(20);
    EXPECT_EQ(demo->conversation(kDemoLinaKey).unreadCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return demoUnreadOnServer() == 0; }));
}

TEST_F(ChatEngineDevServerTest, ARestartedClientCatchesUpByDeltaSync) {
    demo->start();
    await(demo->engine->openConversation(demo->conversation(kDemoLinaKey)));
    demo->engine->closeConversation();
    ASSERT_TRUE(waitUntil([&] { return demoUnreadOnServer() == 0; }));
    const auto seen = demo->serverIds(kDemoLinaKey);
    await(demo->engine->stop());

    std::set<QString> missed;
    for (int i = 0; i < 45; ++i)  // more than one page
        missed.insert(*server.pushChatMessage(QStringLiteral("lina"), QStringLiteral("demo"), {}, QStringLiteral("m%1").arg(i)));
    demo->start();
    // The first sync after start stores the new counts; opening the conversation takes in
    // its history after the cursor.
    EXPECT_EQ(demo->conversation(kDemoLinaKey).unreadCount(), 45);
    await(demo->engine->openConversation(demo->conversation(kDemoLinaKey)));
    const auto now = demo->serverIds(kDemoLinaKey);
    EXPECT_EQ(now.size(), seen.size() + missed.size());  // nothing lost, nothing twice
    for (const QString& id : missed) EXPECT_TRUE(now.count(id)) << id.toStdString();
    EXPECT_EQ(demo->messages(kDemoLinaKey).size(), now.size());
}

TEST_F(ChatEngineDevServerTest, ADropDuringABurstLosesNothingAfterReconnectAndPoll) {
    demo->start();
    await(demo->engine->openConversation(demo->conversation(kDemoLinaKey)));
    demo->engine->closeConversation();
    ASSERT_TRUE(waitUntil([&] { return demoUnreadOnServer() == 0; }));
    const size_t before = demo->messages(kDemoLinaKey).size();
    std::set<QString> sent;
    for (int i = 0; i < 30; ++i) {
        if (i == 12) realtimeServer.dropAll();
        sent.insert(*server.pushChatMessage(QStringLiteral("lina"), QStringLiteral("demo"), {}, QStringLiteral("b%1").arg(i)));
    }
    ASSERT_TRUE(waitUntil([&] { return demo->realtime->state() == RealtimeState::connected; }, 10'000));
    await(demo->engine->pollIncomingMessages());
    const auto ids = demo->serverIds(kDemoLinaKey);
    for (const QString& id : sent) EXPECT_TRUE(ids.count(id)) << id.toStdString();
    EXPECT_EQ(demo->messages(kDemoLinaKey).size(), before + sent.size());
}
