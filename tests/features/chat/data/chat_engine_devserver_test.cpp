// Two chat engines, signed in as demo and lina, against the development server in-process:
// delivery, unread counting and read marks, catch-up after a restart, a burst that a dropped
// connection interrupts, and the message and conversation actions seen from both sides.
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
    const size_t before = startDemoAllRead();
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

// A dropped connection without a restart: the messages pushed while it was down are fetched
// once it is up again, though a live message arrives first and no poll runs; the next poll
// leaves the server's count.
TEST_F(ChatEngineDevServerTest, AReconnectClosesTheGapBeforeAnyPoll) {
    const size_t before = startDemoAllRead();
    std::set<QString> sent;
    for (int i = 0; i < 50; ++i) {
        if (i == 5) realtimeServer.dropAll();
        sent.insert(*server.pushChatMessage(QStringLiteral("lina"), QStringLiteral("demo"), {}, QStringLiteral("d%1").arg(i)));
    }
    ASSERT_TRUE(waitUntil([&] { return demo->realtime->state() == RealtimeState::connected; }, 10'000));
    sent.insert(*server.pushChatMessage(QStringLiteral("lina"), QStringLiteral("demo"), {}, QStringLiteral("live")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto ids = demo->serverIds(kDemoLinaKey);
            for (const QString& id : sent)
                if (!ids.count(id)) return false;
            return !demo->engine->isPollPending() && !demo->engine->isHandlingPackets();
        },
        10'000));
    const auto ids = demo->serverIds(kDemoLinaKey);
    for (const QString& id : sent) EXPECT_TRUE(ids.count(id)) << id.toStdString();
    EXPECT_EQ(demo->messages(kDemoLinaKey).size(), std::min<size_t>(before + sent.size(), 100));
    await(demo->engine->pollIncomingMessages());
    EXPECT_EQ(demo->conversation(kDemoLinaKey).unreadCount(), qint64(sent.size()));
    EXPECT_EQ(demoUnreadOnServer(), qint64(sent.size()));
}

namespace {


std::optional<ChatMessage> withServerId(const Client& client, const QString& key, const QString& serverId) {
    for (const ChatMessage& m : client.messages(key))
        if (m.serverId() == serverId) return m;
    return std::nullopt;
}

}  // namespace

TEST_F(ChatEngineDevServerTest, ARecallByTheSenderReachesBothSides) {
    demo->start();
    lina->start();
    // demo sends; the receipt gives the echo its server id.
    await(demo->engine->sendText(demo->conversation(kDemoLinaKey), QStringLiteral("说错了")));
    auto sentId = [&]() -> QString {
        for (const ChatMessage& m : demo->messages(kDemoLinaKey))
            if (m.isMine() && m.contentText() == u"说错了" && m.syncState() == MessageSyncState::Sent)
                return m.serverId().value_or(QString());
        return {};
    };
    ASSERT_TRUE(waitUntil([&] { return !sentId().isEmpty(); }));
    const QString id = sentId();
    ASSERT_TRUE(waitUntil([&] { return withServerId(*lina, kLinaDemoKey, id).has_value(); }));
    const ChatMessage mine = *withServerId(*demo, kDemoLinaKey, id);

    // Only the sender may recall: lina's attempt on demo's message is refused before any request.
    EXPECT_THROW(await(lina->engine->recallMessage(lina->conversation(kLinaDemoKey), *withServerId(*lina, kLinaDemoKey, id))),
                 StateError);

    await(demo->engine->recallMessage(demo->conversation(kDemoLinaKey), mine));
    EXPECT_EQ(withServerId(*demo, kDemoLinaKey, id)->status(), 3);
    ASSERT_TRUE(waitUntil([&] { return withServerId(*lina, kLinaDemoKey, id)->status() == 3; }));
    // Both conversation lists say so after the next sync.
    for (Client* c : {demo.get(), lina.get()}) {
        await(c->engine->syncConversations());
        const QString key = c == demo.get() ? kDemoLinaKey : kLinaDemoKey;
        EXPECT_TRUE(c->conversation(key).preview().contains(QStringLiteral("消息已撤回"))) << c->conversation(key).preview().toStdString();
    }
}

TEST_F(ChatEngineDevServerTest, MessageActionsRoundTripThroughTheServer) {
    demo->start();
    lina->start();
    await(demo->engine->openConversation(demo->conversation(kBadmintonKey)));
    await(lina->engine->openConversation(lina->conversation(kBadmintonKey)));
    const QString id = *server.pushChatMessage(QStringLiteral("lina"), QStringLiteral("demo"), {}, QStringLiteral("转给大家"));
    ASSERT_TRUE(waitUntil([&] { return withServerId(*demo, kDemoLinaKey, id).has_value(); }));
    const ChatMessage received = *withServerId(*demo, kDemoLinaKey, id);

    // Forward into the group: lina sees demo's copy there.
    const size_t groupBefore = lina->messages(kBadmintonKey).size();
    await(demo->engine->forwardMessages({received}, demo->conversation(kBadmintonKey)));
    EXPECT_EQ(demo->engine->openConversationKey(), kBadmintonKey);
    ASSERT_TRUE(waitUntil([&] { return lina->messages(kBadmintonKey).size() == groupBefore + 1; }));
    const ChatMessage copy = lina->messages(kBadmintonKey).back();
    EXPECT_EQ(copy.senderId(), kDemo);
    EXPECT_EQ(copy.contentText(), QStringLiteral("转给大家"));

    // A reaction by demo, seen by lina.
    await(demo->engine->setReaction(received, QStringLiteral("👍"), true));
    const QList<MessageReaction> reactions = await(lina->api->fetchReactions(*withServerId(*lina, kLinaDemoKey, id)));
    ASSERT_EQ(reactions.size(), 1);
    EXPECT_EQ(reactions[0].emoji, QStringLiteral("👍"));
    EXPECT_EQ(reactions[0].count, 1);
    EXPECT_FALSE(reactions[0].mine);

    // Pinning the copy in the group, then taking it down.
    const GroupPinnedMessage pinned = await(lina->engine->pinMessage(QStringLiteral("30002"), copy));
    EXPECT_EQ(pinned.preview, QStringLiteral("转给大家"));
    EXPECT_EQ(await(demo->api->fetchPinnedMessage(QStringLiteral("30002")))->messageId, *copy.serverId());
    await(lina->engine->removePinnedMessage(QStringLiteral("30002"), *copy.serverId()));
    EXPECT_FALSE(await(demo->api->fetchPinnedMessage(QStringLiteral("30002"))).has_value());

    // The action of a card: consumed here, and the server tells the account's devices.
    await(lina->engine->reportOpenAction(copy, QStringLiteral("ack"), QStringLiteral("知道了"), Json::object()));
    EXPECT_TRUE(withServerId(*lina, kBadmintonKey, *copy.serverId())->actionConsumed());
    await(demo->engine->reportMessage(received, QStringLiteral("广告")));
    EXPECT_THROW(await(demo->engine->transcribeAudio(received)), StateError);

    // Deleting is demo's own business: gone from demo's store and demo's history, kept by lina.
    await(demo->engine->deleteMessages(demo->conversation(kDemoLinaKey), {received}));
    EXPECT_FALSE(withServerId(*demo, kDemoLinaKey, id).has_value());
    for (const Json& raw : await(demo->api->fetchHistory(demo->conversation(kDemoLinaKey))))
        EXPECT_NE(QString::fromStdString(raw["id"].get<std::string>()), id);
    EXPECT_TRUE(withServerId(*lina, kLinaDemoKey, id).has_value());
}

TEST_F(ChatEngineDevServerTest, ConversationFlagsAndDeletionRoundTripThroughTheServer) {
    demo->start();
    lina->start();
    const Conversation chat = demo->conversation(kDemoLinaKey);
    await(demo->engine->setMuted(chat, true));
    await(demo->engine->setPinned(chat, true));
    await(demo->engine->setStrongNotify(chat, true));
    const Conversation after = demo->conversation(kDemoLinaKey);
    EXPECT_TRUE(after.isMuted());
    EXPECT_TRUE(after.isPinned());
    EXPECT_TRUE(after.isStrongNotify());
    EXPECT_FALSE(lina->conversation(kLinaDemoKey).isMuted());  // flags are per account

    // Deleted: gone here and from demo's server list, until lina writes again.
    await(demo->engine->openConversation(after));
    await(demo->engine->deleteConversation(after));
    EXPECT_FALSE(await(demo->db->findConversation(kDemo, kDemoLinaKey)).has_value());
    EXPECT_FALSE(demo->engine->openConversationKey().has_value());
    await(demo->engine->syncConversations());
    EXPECT_FALSE(await(demo->db->findConversation(kDemo, kDemoLinaKey)).has_value());
    linaSays(QStringLiteral("还在吗"));
    // The row can come back from the list sync before the message that counts as unread is stored.
    ASSERT_TRUE(waitUntil([&] {
        const auto back = await(demo->db->findConversation(kDemo, kDemoLinaKey));
        return back.has_value() && back->unreadCount() >= 1;
    }));

    // The assistant's conversations.
    const AgentConversation created = await(demo->engine->createAiAgentConversation());
    EXPECT_EQ(created.title, QStringLiteral("新会话"));
    EXPECT_EQ(await(demo->engine->getCurrentAiAgentConversation()).id, created.id);
    EXPECT_TRUE(await(demo->engine->listAiAgentConversationMessages(created.id)).isEmpty());
    await(demo->engine->deleteAiAgentConversation(created.id));
    EXPECT_TRUE(await(demo->engine->listAiAgentConversations()).isEmpty());
    await(demo->engine->cancelAiTask());
}

// The first message of a conversation the store does not hold brings the row in with the
// server's count, which already holds that message: it counts once, as the ones after it.
// Both ways the conversation is new: a friend request just accepted, and a conversation the
// receiver deleted.
TEST_F(ChatEngineDevServerTest, TheFirstMessageOfANewConversationCountsOnce) {
    startDemoAllRead();
    lina->start();
    Client liuyang(server, realtimeServer, "liuyang");
    liuyang.start();
    const QString demoLiuyangKey = QStringLiteral("0:10005");
    QString requestId;
    for (const FriendRequest& r : await(demo->api->fetchFriendRequests()))
        if (r.fromUserId == u"10005") requestId = r.id;
    ASSERT_FALSE(requestId.isEmpty());
    await(demo->api->handleFriendRequest(requestId, 1));
    await(demo->engine->deleteConversation(demo->conversation(kDemoLinaKey)));
    ASSERT_FALSE(await(demo->db->findConversation(kDemo, kDemoLinaKey)).has_value());
    ASSERT_FALSE(await(demo->db->findConversation(kDemo, demoLiuyangKey)).has_value());

    struct Case {
        const char* name;
        Client* sender;
        QString peer;      // the receiver, as the sender's packet names him
        QString demoKey;   // the conversation as demo sees it
        QString peerId;    // the sender, as demo's list names him
    };
    const Case cases[] = {
        {"after a friend request is accepted", &liuyang, kDemo, demoLiuyangKey, QStringLiteral("10005")},
        {"after the receiver deleted the conversation", lina.get(), kDemo, kDemoLinaKey, kLina},
    };
    auto unreadOnServer = [&](const QString& peerId) -> qint64 {
        for (const Conversation& c : await(demo->api->fetchConversations()))
            if (c.targetId() == peerId && c.type() == ConversationType::Private) return c.unreadCount();
        return -1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto say = [&](const QString& text) {
            OutgoingMessageTarget target;
            target.targetId = c.peer;
            c.sender->realtime->send(
                OutgoingMessagePacket::text(target, OutgoingMessagePacket::newClientId(), text).toJson());
        };
        auto stored = [&] {
            const auto row = await(demo->db->findConversation(kDemo, c.demoKey));
            return row ? demo->messages(c.demoKey).size() : size_t(0);
        };
        say(QStringLiteral("你好"));
        ASSERT_TRUE(waitUntil([&] { return stored() >= 1 && !demo->engine->isHandlingPackets(); }));
        testing_support::drainEvents(20);
        EXPECT_EQ(unreadOnServer(c.peerId), 1);
        EXPECT_EQ(demo->conversation(c.demoKey).unreadCount(), 1);

        // The next one counts once too.
        const size_t before = stored();
        say(QStringLiteral("在吗"));
        ASSERT_TRUE(waitUntil([&] { return stored() == before + 1 && !demo->engine->isHandlingPackets(); }));
        testing_support::drainEvents(20);
        EXPECT_EQ(unreadOnServer(c.peerId), 2);
        EXPECT_EQ(demo->conversation(c.demoKey).unreadCount(), 2);
    }
    await(liuyang.engine->dispose());
    await(liuyang.db->close());
}

// A user's own messages never count: not the approval cards the server sends to the approvers
// in his name (they come back to him as his own), nor what he sends from another device.
TEST_F(ChatEngineDevServerTest, OwnMessagesNeverCount) {
    const size_t before = startDemoAllRead();
    lina->start();
    const QString demoZhaominKey = QStringLiteral("0:10004");
    await(demo->engine->openConversation(demo->conversation(demoZhaominKey)));
    demo->engine->closeConversation();
    const size_t zhaominBefore = demo->messages(demoZhaominKey).size();

    const Json card{{"instanceId", "1"}, {"templateName", "请假"}, {"title", "请假申请"}, {"status", "PENDING"}};
    ASSERT_TRUE(server.pushChatMessage(QStringLiteral("demo"), QStringLiteral("zhaomin"), {}, QStringLiteral("[审批] 请假"),
                                       QStringLiteral("workflow_card"), card));
    ASSERT_TRUE(server.pushChatMessage(QStringLiteral("demo"), QStringLiteral("lina"), {}, QStringLiteral("手机上发的")));
    ASSERT_TRUE(waitUntil([&] {
        return demo->messages(demoZhaominKey).size() == zhaominBefore + 1 &&
               demo->messages(kDemoLinaKey).size() == before + 1 && !demo->engine->isHandlingPackets();
    }));
    testing_support::drainEvents(20);
    EXPECT_TRUE(demo->messages(demoZhaominKey).back().isMine());
    EXPECT_EQ(demo->conversation(demoZhaominKey).unreadCount(), 0);
    EXPECT_EQ(demo->conversation(kDemoLinaKey).unreadCount(), 0);

    // A message from the peer still counts.
    linaSays(QStringLiteral("收到"));
    ASSERT_TRUE(waitUntil([&] { return demo->conversation(kDemoLinaKey).unreadCount() == 1; }));
}
