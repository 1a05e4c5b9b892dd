// The development server restarted on its data folder under two signed-in chat engines: both
// reconnect with the tokens they hold, catch up with what was sent while the server was away,
// and go on chatting without a repeated or lost message.
#include "chat_devserver_fixture.h"

#include <QTemporaryDir>

using namespace chat_test;

namespace {


// Both clients live through the whole test while the two servers are thrown away and built anew on
// the same folder, so whatever the second server knows has come from disk. The clients are made
// once, against the first pair of servers, and have to find the second pair by themselves.
class ChatServerRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Port 0 lets the system pick free ports; restartServer() later reads back which ones they
        // were.
        startServer(0, 0);
        demo = std::make_unique<Client>(*server, *realtime, "demo");
        lina = std::make_unique<Client>(*server, *realtime, "lina");
    }
    void TearDown() override {
        // The engine is disposed before its database closes, because the engine works on that
        // database until then.
        for (Client* c : {demo.get(), lina.get()}) {
            await(c->engine->dispose());
            await(c->db->close());
        }
        testing_support::drainEvents();
    }
    // `beforeListening` runs on the restored server before it takes connections.
    void startServer(quint16 port, quint16 realtimePort, const std::function<void(devserver::DevServer&)>& beforeListening = {}) {
        // The order matters: the folder is loaded first, then the callback changes the loaded
        // state, and only then are connections taken. linkChat() comes last since it needs both
        // servers.
        server = std::make_unique<devserver::DevServer>();
        ASSERT_NE(server->useDataFolder(folder.path()), devserver::DevServer::DataFolder::Damaged);
        if (beforeListening) beforeListening(*server);
        ASSERT_TRUE(server->start(port));
        // The lambda reads the member `server` on each call, so a token is looked up in the server
        // that is current at that moment.
        realtime = std::make_unique<devserver::DevRealtimeServer>(
            [this](const QString& token) { return server->userForAccessToken(token); });
        ASSERT_TRUE(realtime->listen(realtimePort));
        devserver::linkChat(*server, *realtime);
    }
    void restartServer(const std::function<void(devserver::DevServer&)>& meanwhile) {
        // Both ports are read while the old servers still exist. The new ones must listen on the
        // same ports, as the clients are told of no other address.
        const quint16 port = server->port();
        const quint16 realtimePort = quint16(QUrl(realtime->url()).port());
        realtime.reset();  // the channel first: it calls into the server
        server.reset();
        startServer(port, realtimePort, meanwhile);
    }
    // Asks for containment, not equality: further ids in the conversation do no harm, and an empty
    // `ids` is held at once.
    static bool holdsAll(const Client& client, const QString& key, const std::set<QString>& ids) {
        const auto held = client.serverIds(key);
        return std::all_of(ids.begin(), ids.end(), [&](const QString& id) { return held.count(id) > 0; });
    }
    // Ids are compared as numbers, because as text "9" would rank above "10". A conversation
    // without ids gives 0.
    static qint64 largestId(const Client& client, const QString& key) {
        qint64 largest = 0;
        for (const QString& id : client.serverIds(key)) largest = std::max(largest, id.toLongLong());
        return largest;
    }

    // Declared first and so destroyed last, after the servers and clients that were using it.
    QTemporaryDir folder;
    std::unique_ptr<devserver::DevServer> server;
    std::unique_ptr<devserver::DevRealtimeServer> realtime;
    std::unique_ptr<Client> demo;
    std::unique_ptr<Client> lina;
};

TEST_F(ChatServerRestartTest, BothClientsReconnectAndCatchUpWithWhatWasSentMeanwhile) {
    demo->start();
    lina->start();
    await(demo->engine->sendText(demo->conversation(kDemoLinaKey), QStringLiteral("重启前")));
    ASSERT_TRUE(waitUntil([&] { return lina->messages(kLinaDemoKey).back().contentText() == u"重启前"; }));
    // The larger of the two conversations' newest ids: with 12 in the private chat and 15 in the
    // group, each new private message has to lie above 15.
    const qint64 newestBefore = std::max(largestId(*demo, kDemoLinaKey), largestId(*demo, kBadmintonKey));

    std::set<QString> toDemo;
    std::set<QString> toGroup;
    // Pushed before the new servers listen or are linked, so no client can get these live; they
    // can only arrive by catching up.
    restartServer([&](devserver::DevServer& restored) {
        for (int i = 0; i < 3; ++i)
            toDemo.insert(*restored.pushChatMessage(QStringLiteral("lina"), QStringLiteral("demo"), {}, QStringLiteral("m%1").arg(i)));
        toGroup.insert(*restored.pushChatMessage(QStringLiteral("zhaomin"), {}, QStringLiteral("30002"), QStringLiteral("羽毛球改到周日")));
    });
    // A server that began its numbering afresh after the restart would fail here.
    for (const QString& id : toDemo) EXPECT_GT(id.toLongLong(), newestBefore);

    // Reconnected with the tokens from before (a refused one would end the session) and caught up.
    for (Client* c : {demo.get(), lina.get()})
        ASSERT_TRUE(waitUntil([&] { return c->realtime->state() == RealtimeState::connected; }, 15'000));
    await(demo->engine->openConversation(demo->conversation(kDemoLinaKey)));
    await(demo->engine->openConversation(demo->conversation(kBadmintonKey)));
    // lina opens only the group here. The three messages pushed in her name to demo are still
    // expected in her own copy of that chat below.
    await(lina->engine->openConversation(lina->conversation(kBadmintonKey)));
    ASSERT_TRUE(waitUntil([&] { return holdsAll(*demo, kDemoLinaKey, toDemo) && holdsAll(*demo, kBadmintonKey, toGroup); }));
    ASSERT_TRUE(waitUntil([&] { return holdsAll(*lina, kLinaDemoKey, toDemo) && holdsAll(*lina, kBadmintonKey, toGroup); }));
    for (const Client* c : {demo.get(), lina.get()}) EXPECT_TRUE(server->userForAccessToken(c->session.accessToken()));

    // And chatting goes on: a message after the restart arrives once, under a new id.
    await(lina->engine->sendText(lina->conversation(kLinaDemoKey), QStringLiteral("重启后")));
    ASSERT_TRUE(waitUntil([&] { return demo->messages(kDemoLinaKey).back().contentText() == u"重启后"; }));
    const ChatMessage last = demo->messages(kDemoLinaKey).back();
    EXPECT_FALSE(toDemo.count(*last.serverId()));
    EXPECT_GT(last.serverId()->toLongLong(), newestBefore);
    // A message stored twice under one id would raise the number of messages but not the number of
    // ids.
    for (const Client* c : {demo.get(), lina.get()}) {
        for (const QString& key : {kDemoLinaKey, kLinaDemoKey, kBadmintonKey})
            EXPECT_EQ(c->messages(key).size(), c->serverIds(key).size()) << "a repeated id in " << key.toStdString();
    }
}

}  // namespace
