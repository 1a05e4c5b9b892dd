// Two chat engines, signed in as demo and lina, against the development server in-process:
// delivery, unread counting and read marks, catch-up after a restart, and a burst that a
// dropped connection interrupts.
#include "chat_devserver_fixture.h"

using namespace chat_test;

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
