#pragma once

// Two chat engines, signed in as demo and lina, against the development server running
// in-process on ephemeral ports.

#include "chat_engine_fixture.h"

#include "devserver/realtime/dev_chat_link.h"
#include "domain/chat/outgoing_message_packet.h"

#include <QFile>

#include <set>

namespace chat_test {

inline const QString kDemo = QStringLiteral("10001");
inline const QString kLina = QStringLiteral("10002");
inline const QString kDemoLinaKey = QStringLiteral("0:10002");  // as demo sees it
inline const QString kLinaDemoKey = QStringLiteral("0:10001");  // as lina sees it
inline const QString kBadmintonKey = QStringLiteral("1:30002");  // demo, lina and zhaomin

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
        // The catch-up that start and the connect ask for stores history too: a count taken
        // before it ends would be off.
        ASSERT_TRUE(waitUntil([&] {
            return realtime->state() == RealtimeState::connected && engine->isPolling() && !engine->isCatchUpOwed() &&
                   !engine->isHandlingPackets();
        }));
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
    // Starts demo with everything read in the chat with lina; the messages stored there.
    size_t startDemoAllRead() {
        demo->start();
        await(demo->engine->openConversation(demo->conversation(kDemoLinaKey)));
        demo->engine->closeConversation();
        EXPECT_TRUE(waitUntil([&] { return demoUnreadOnServer() == 0; }));
        return demo->messages(kDemoLinaKey).size();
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


// The first message of that type in the list.
inline std::optional<ChatMessage> ofType(const std::vector<ChatMessage>& list, const char* type) {
    for (const ChatMessage& m : list)
        if (m.msgType() == QLatin1String(type)) return m;
    return std::nullopt;
}

// A file's bytes, or a marker no real file holds.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace chat_test
