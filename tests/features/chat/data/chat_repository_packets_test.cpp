// Realtime packet handling of the chat engine: receipts, sync events, incoming messages.
#include "chat_engine_fixture.h"

#include <QSignalSpy>

using namespace chat_test;

TEST(RealtimePacketReaders, PayloadReceiptAndFailureTests) {
    EXPECT_EQ(realtimePacketPayload(Json{{"messageContent", R"({"a":1})"}, {"payload", {{"b", 2}}}}), Json({{"a", 1}}));
    EXPECT_EQ(realtimePacketPayload(Json{{"payload", {{"b", 2}}}}), Json({{"b", 2}}));
    EXPECT_EQ(realtimePacketPayload(Json{{"content", "{broken"}}), Json::object());
    EXPECT_EQ(realtimePacketPayload(Json{{"content", "[1]"}}), Json::object());

    struct Case {
        Json packet;
        bool receipt;
        bool failure;
    } cases[] = {
        {{{"messageType", "receipt"}}, true, false},
        {{{"messageType", "error"}, {"clientId", "c"}}, true, true},
        {{{"messageType", "error"}}, false, true},
        {{{"messageType", "single"}, {"clientId", "c"}, {"result", "ok"}}, false, false},
        {{{"type", "group_chat"}, {"clientId", "c"}, {"result", "ok"}}, false, false},
        {{{"messageType", "other"}, {"clientId", "c"}, {"messageId", "0"}}, false, false},
        {{{"messageType", "other"}, {"clientId", "c"}, {"messageId", "9"}}, true, false},
        {{{"clientId", "c"}, {"result", " FAILED "}}, true, true},
        {{{"messageType", "receipt"}, {"status", "4"}}, true, true},
        {{{"messageType", "receipt"}, {"message", "对方已将你拉黑"}}, true, true},
    };
    for (const Case& c : cases) {
        const Json payload = realtimePacketPayload(c.packet);
        EXPECT_EQ(isRealtimeReceiptPacket(c.packet, payload), c.receipt) << c.packet.dump();
        EXPECT_EQ(isRealtimeReceiptFailure(c.packet, payload), c.failure) << c.packet.dump();
    }
    const Json nested{{"status", "x"}, {"messageStatus", 2.7}, {"payload", {{"clientId", " c9 "}, {"status", nullptr}}}};
    EXPECT_EQ(realtimeReceiptStatus(nested, realtimePacketPayload(nested)), 2);
    EXPECT_EQ(realtimeReceiptClientId(nested, realtimePacketPayload(nested)), QStringLiteral("c9"));
    EXPECT_EQ(realtimeReceiptStatus(Json::object(), Json::object()), 1);
}

TEST_F(ChatEngineTest, ReceiptsConfirmOrFailSends) {
    start();
    for (const char* id : {"c1", "c2", "c4", "c6"}) putMessage(pendingSend(id));

    await(engine->handlePacket(
        Json{{"messageType", "receipt"}, {"clientId", "c1"}, {"messageId", 9}, {"sendTime", "2024-05-01 10:00:00"}}));
    const ChatMessage sent = *byClientId("0:42", "c1");
    EXPECT_EQ(sent.syncState(), MessageSyncState::Sent);
    EXPECT_EQ(sent.serverId(), QStringLiteral("9"));
    EXPECT_EQ(sent.sentAt(), QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
    EXPECT_TRUE(failures.isEmpty());

    await(engine->handlePacket(Json{{"messageType", "receipt"}, {"clientId", "c2"}, {"result", "FAILED"}}));
    EXPECT_EQ(byClientId("0:42", "c2")->syncState(), MessageSyncState::Failed);
    EXPECT_EQ(byClientId("0:42", "c2")->failReason(), QStringLiteral("消息发送失败"));
    EXPECT_EQ(failures, QStringList{QStringLiteral("消息发送失败")});
    EXPECT_EQ(byClientId("0:42", "c4")->syncState(), MessageSyncState::Pending);

    // A relation failure fails every other pending message of that conversation too.
    await(engine->handlePacket(
        Json{{"messageType", "receipt"}, {"clientId", "c4"}, {"result", "failed"}, {"message", "对方已将你拉黑"}}));
    EXPECT_EQ(byClientId("0:42", "c6")->failReason(), QStringLiteral("对方已将你拉黑"));

    // Not a receipt: another kind with a server id "0" and no result.
    putMessage(pendingSend("c5"));
    await(engine->handlePacket(Json{{"messageType", "custom"}, {"clientId", "c5"}, {"messageId", "0"}}));
    EXPECT_EQ(byClientId("0:42", "c5")->syncState(), MessageSyncState::Pending);

    // A failure tied to no send fails the open conversation's pending messages.
    putMessage(pendingSend("c7", "0:77"));
    await(engine->openConversation(conversation("77")));
    await(engine->handlePacket(Json{{"messageType", "receipt"}, {"result", "failed"}}));
    EXPECT_EQ(byClientId("0:77", "c7")->failReason(), QStringLiteral("消息发送失败"));
    EXPECT_EQ(byClientId("0:42", "c5")->syncState(), MessageSyncState::Pending);
}

TEST_F(ChatEngineTest, SyncEvents) {
    start();
    QSignalSpy relations(engine.get(), &ChatRepository::peerRelationChanged);
    auto sync = [](const char* subType, Json payload) {
        return Json{{"messageType", "sync"}, {"subType", subType}, {"payload", std::move(payload)}};
    };
    ChatMessageFields stored = pendingSend("s5").fields();
    stored.localId = QStringLiteral("5");
    stored.serverId = QStringLiteral("5");
    stored.clientId.reset();
    stored.isMine = false;
    stored.senderId = QStringLiteral("42");
    stored.syncState = MessageSyncState::Sent;
    putMessage(ChatMessage(stored));
    await(engine->handlePacket(sync("open_action_consumed", {{"messageId", "5"}, {"actionKey", "k"}})));
    EXPECT_TRUE(messages("0:42")[0].actionConsumed());
    EXPECT_EQ(messages("0:42")[0].consumedActionKey(), QStringLiteral("k"));
    await(engine->handlePacket(sync("message_recall", {{"messageId", 5}})));
    EXPECT_EQ(messages("0:42")[0].status(), 3);

    // Read marks: "conversationType" 1 and "1" both mean a group.
    for (const char* key : {"0:7", "1:7", "1:8", "0:9"}) {
        ConversationFields f;
        f.type = QString::fromUtf8(key).startsWith(u'1') ? ConversationType::Group : ConversationType::Private;
        f.targetId = QString::fromUtf8(key).mid(2);
        f.unreadCount = 3;
        put(Conversation(f));
    }
    await(engine->handlePacket(sync("message_read", {{"readAll", false}, {"targetId", "7"}})));
    EXPECT_EQ(unread("0:7"), 0);
    EXPECT_EQ(unread("1:7"), 3);
    await(engine->handlePacket(sync("conversation_read", {{"targetId", "7"}, {"conversationType", 1}})));
    await(engine->handlePacket(sync("conversation_read", {{"targetId", "8"}, {"conversationType", "1"}})));
    EXPECT_EQ(unread("1:7"), 0);
    EXPECT_EQ(unread("1:8"), 0);
    await(engine->handlePacket(sync("conversation_read", {{"conversationType", 0}})));  // no target: nothing
    EXPECT_EQ(unread("0:9"), 3);
    await(engine->handlePacket(sync("message_read", {{"readAll", true}})));
    EXPECT_EQ(unread("0:9"), 0);

    // Friend relations: published; a banner fails the pending sends of that private chat.
    putMessage(pendingSend("f9", "0:9"));
    putMessage(pendingSend("f10", "0:10"));
    putMessage(pendingSend("f11", "0:11"));
    await(engine->handlePacket(sync("friend_relation", {{"friendId", "9"}, {"isBlacklist", 1}})));
    await(engine->handlePacket(sync("friend_relation", {{"friendId", "10"}, {"isBlacked", "1"}})));
    await(engine->handlePacket(sync("friend_relation", {{"friendId", "11"}, {"friendStatus", 1}})));
    EXPECT_EQ(relations.count(), 3);
    EXPECT_EQ(byClientId("0:9", "f9")->failReason(), QStringLiteral("你已将对方拉黑，无法发送消息"));
    EXPECT_EQ(byClientId("0:10", "f10")->failReason(), QStringLiteral("你已被对方拉黑，无法发送消息"));
    EXPECT_EQ(byClientId("0:11", "f11")->syncState(), MessageSyncState::Pending);

    const int lists = listRequests();
    await(engine->handlePacket(sync("setting_change", Json::object())));
    EXPECT_EQ(listRequests(), lists + 1);
    EXPECT_THROW(await(engine->handlePacket(Json{{"messageType", "sync"}, {"subType", 3}})), FormatError);
}

TEST_F(ChatEngineTest, IncomingMessagesAreStoredOnceAndCountedByTheUnreadRule) {
    start();
    put(conversation("30", ConversationType::Group));
    put(conversation("31", ConversationType::Group, /*muted=*/true));
    put(conversation("32", ConversationType::Group, /*muted=*/true, /*strong=*/true));
    put(conversation("42"));
    auto group = [](const char* id, const char* groupId, const char* sender, Json extra = Json::object()) {
        Json payload{{"contentText", "hi"}, {"msgType", "text"}};
        payload.update(extra);
        return Json{{"messageType", "group"}, {"id", id}, {"groupId", groupId}, {"senderId", sender},
                    {"messageContent", payload}};
    };

    // Own message from another device: stored once, never counted, not even as a mention.
    await(engine->handlePacket(group("1", "30", "u1", {{"atAll", true}})));
    await(engine->handlePacket(group("1", "30", "u1")));
    EXPECT_EQ(messages("1:30").size(), 1u);
    EXPECT_EQ(unread("1:30"), 0);
    EXPECT_EQ(mentions("1:30"), 0);
    // Twice is once.
    await(engine->handlePacket(group("1b", "30", "x")));
    await(engine->handlePacket(group("1b", "30", "x")));
    EXPECT_EQ(unread("1:30"), 1);
    EXPECT_EQ(cursor("1:30"), QString());  // a live message leaves the cursor to the delta sync

    // Muted: stored but not counted, unless it mentions the account or notifies strongly.
    await(engine->handlePacket(group("2", "31", "x")));
    EXPECT_EQ(unread("1:31"), 0);
    await(engine->handlePacket(group("3", "31", "x", {{"atUserIds", {"u1"}}})));
    EXPECT_EQ(messages("1:31").size(), 2u);
    EXPECT_EQ(unread("1:31"), 1);
    EXPECT_EQ(mentions("1:31"), 1);
    await(engine->handlePacket(group("4", "32", "x")));
    EXPECT_EQ(unread("1:32"), 1);

    // The open conversation is marked read here and on the server instead.
    await(engine->openConversation(conversation("42")));
    ASSERT_TRUE(waitUntil([&] { return hits["/im/message/private/read"] == 1; }));
    await(engine->handlePacket(Json{{"messageType", "single"}, {"id", "5"}, {"senderId", "42"}, {"receiverId", "u1"},
                                    {"messageContent", {{"contentText", "yo"}}}}));
    EXPECT_EQ(messages("0:42").size(), 1u);
    EXPECT_EQ(unread("0:42"), 0);
    ASSERT_TRUE(waitUntil([&] { return hits["/im/message/private/read"] == 2; }));

    // An own message comes back to the conversation with its receiver.
    engine->closeConversation();
    await(engine->handlePacket(Json{{"messageType", "private_chat"}, {"id", "6"}, {"senderId", "u1"},
                                    {"receiverId", "42"}, {"messageContent", {{"contentText", "me"}}}}));
    EXPECT_EQ(messages("0:42").size(), 2u);
    EXPECT_EQ(unread("0:42"), 0);

    // A group the store does not know yet: one sync, then stored when the server lists it,
    // with the server's count, which holds this message already; the next one counts.
    serverList = Json::array({conversationJson("50", 1, /*unread=*/1)});
    const int lists = listRequests();
    await(engine->handlePacket(group("7", "50", "x")));
    EXPECT_EQ(listRequests(), lists + 1);
    EXPECT_EQ(messages("1:50").size(), 1u);
    EXPECT_EQ(unread("1:50"), 1);
    await(engine->handlePacket(group("7b", "50", "x")));
    EXPECT_EQ(listRequests(), lists + 1);
    EXPECT_EQ(unread("1:50"), 2);
    await(engine->handlePacket(group("8", "51", "x")));  // nobody knows it: dropped
    EXPECT_TRUE(messages("1:51").empty());
}

TEST_F(ChatEngineTest, SidecarMessagesNeedTheSidecarsBot) {
    start();
    put(conversation("bot"));
    put(conversation("mallory"));
    put(conversation("home-group", ConversationType::Group));
    engine->registerSidecarSession(QStringLiteral("s1"), QStringLiteral("1:home-group"), QStringLiteral("bot"));
    auto fromSender = [](const char* id, const char* sender) {
        return Json{{"messageType", "single"}, {"id", id}, {"senderId", sender}, {"receiverId", "u1"},
                    {"messageContent", {{"contentText", "x"}, {"surfaceSessionId", "s1"}}}};
    };
    await(engine->handlePacket(fromSender("1", "bot")));
    await(engine->handlePacket(fromSender("2", "mallory")));
    EXPECT_EQ(messages("1:home-group").size(), 1u);
    EXPECT_EQ(messages("0:mallory").size(), 1u);
    EXPECT_TRUE(messages("0:bot").empty());
}

TEST_F(ChatEngineTest, PacketsQueuedBehindOneThatOutlivesDisposeAreDropped) {
    start();
    put(conversation("42"));
    put(conversation("43"));
    // The first waits on the store when dispose comes; the second is still queued.
    Q_EMIT realtime->packetReceived(Json{{"messageType", "single"}, {"id", "1"}, {"senderId", "42"}});
    Q_EMIT realtime->packetReceived(Json{{"messageType", "single"}, {"id", "2"}, {"senderId", "43"}});
    Q_EMIT realtime->packetReceived(Json{{"messageType", "receipt"}, {"result", "failed"}});
    await(engine->dispose());
    testing_support::drainEvents(20);
    EXPECT_TRUE(messages("0:43").empty());
    EXPECT_TRUE(failures.isEmpty());
}

namespace {

Json singlePacket(const char* id, const char* sender, const char* text, Json extra = Json::object()) {
    const bool mine = std::string(sender) == "u1";
    Json packet{{"messageType", "single"}, {"id", id},
                {"senderId", sender},      {"receiverId", mine ? "42" : "u1"},
                {"messageContent", {{"contentText", text}}}};
    packet.update(extra);
    return packet;
}

Json syncPacket(const char* subType, Json payload) {
    return Json{{"messageType", "sync"}, {"subType", subType}, {"payload", std::move(payload)}};
}

}  // namespace

// Messages of one drained batch are stored together, yet every packet between them takes
// effect where it stood.
TEST_F(ChatEngineTest, ABatchOfPacketsHasTheEffectOfTheirOrder) {
    start();
    put(conversation("42"));
    putMessage(pendingSend("c1"));
    std::vector<Json> batch{
        singlePacket("10", "42", "one"),
        singlePacket("11", "42", "two"),
        syncPacket("message_recall", {{"messageId", "11"}}),
        // Read after the first two: only the third counts.
        syncPacket("conversation_read", {{"targetId", "42"}, {"conversationType", 0}}),
        singlePacket("12", "42", "three"),
        // The receipt gives the send its server id before the server's copy arrives: the copy
        // is the same row and counts nothing.
        Json{{"messageType", "receipt"}, {"clientId", "c1"}, {"messageId", "13"}},
        singlePacket("13", "u1", "hi", {{"clientId", "c1"}}),
    };
    await(engine->handlePackets(std::move(batch)));
    EXPECT_EQ(unread("0:42"), 1);
    const auto stored = messages("0:42");
    ASSERT_EQ(stored.size(), 4u);
    QStringList recalled;
    for (const ChatMessage& m : stored)
        if (m.status() == 3) recalled << m.serverId().value_or(QString());
    EXPECT_EQ(recalled, QStringList{"11"});
    const ChatMessage send = *byClientId("0:42", "c1");
    EXPECT_EQ(send.serverId(), QStringLiteral("13"));
    EXPECT_EQ(send.syncState(), MessageSyncState::Sent);
    EXPECT_EQ(cursor("0:42"), QString());
}

// A batch whose message of an unknown conversation fetches the list: the server counted every
// message of the batch before the list was asked for, so the rows it lists count none of them
// again, also those of conversations the store already held; a row it does not list counts.
TEST_F(ChatEngineTest, ConversationsListedDuringABatchKeepTheServersCounts) {
    start();
    put(conversation("42"));
    put(conversation("local-only"));
    serverList = Json::array({conversationJson("42", 0, /*unread=*/2), conversationJson("50", 1, /*unread=*/1)});
    Json group{{"messageType", "group"}, {"id", "31"}, {"groupId", "50"}, {"senderId", "x"},
               {"messageContent", {{"contentText", "new"}}}};
    std::vector<Json> batch{singlePacket("30", "42", "a"), group, singlePacket("32", "42", "b"),
                            singlePacket("33", "local-only", "c")};
    await(engine->handlePackets(std::move(batch)));
    EXPECT_EQ(messages("0:42").size(), 2u);
    EXPECT_EQ(messages("1:50").size(), 1u);
    EXPECT_EQ(unread("0:42"), 2);
    EXPECT_EQ(unread("1:50"), 1);
    EXPECT_EQ(unread("0:local-only"), 1);
}

TEST_F(ChatEngineTest, AFailingPacketInABatchLosesNoOtherMessage) {
    start();
    put(conversation("42"));
    // A message of a conversation the store lacks needs the list, which fails now.
    routes["/im/conversation/my/list"] = [](const auto&) { return LocalHttpResponder::json(500, Json::object()); };
    std::vector<Json> batch{singlePacket("20", "42", "a"), singlePacket("21", "99", "lost"), singlePacket("22", "42", "b"),
                            syncPacket("message_recall", {{"messageId", "20"}}), singlePacket("23", "42", "c")};
    batch[3]["subType"] = 7;  // not a text: this packet fails alone
    await(engine->handlePackets(std::move(batch)));
    EXPECT_EQ(messages("0:42").size(), 3u);
    EXPECT_EQ(unread("0:42"), 3);
    EXPECT_NE(messages("0:42")[0].status(), 3);  // the failed recall did nothing
    EXPECT_TRUE(messages("0:99").empty());
}

// Packets that arrive while the engine stores a batch form the next one, in order.
TEST_F(ChatEngineTest, PacketsReceivedMeanwhileAreStoredInOrder) {
    start();
    put(conversation("42"));
    for (int i = 1; i <= 40; ++i) {
        const std::string id = std::to_string(100 + i);
        Q_EMIT realtime->packetReceived(singlePacket(id.c_str(), "42", "m"));
        if (i == 30) Q_EMIT realtime->packetReceived(syncPacket("conversation_read", {{"targetId", "42"}}));
    }
    ASSERT_TRUE(engine->isHandlingPackets());
    ASSERT_TRUE(waitUntil([&] { return !engine->isHandlingPackets(); }));
    EXPECT_EQ(messages("0:42").size(), 40u);
    EXPECT_EQ(unread("0:42"), 10);
    EXPECT_EQ(cursor("0:42"), QString());
}

// Messages read in one turn of the loop (frames that came together) are one batch: one write,
// announced once, instead of the first alone and the rest behind it.
TEST_F(ChatEngineTest, MessagesArrivingInOneTurnAreStoredInOneBatch) {
    start();
    put(conversation("42"));
    testing_support::drainEvents();
    QObject context;
    int writes = 0;
    QObject::connect(db.get(), &LocalDatabase::messagesChanged, &context,
                     [&](const QString&, const QString& key) { writes += key == u"0:42"; });
    for (int i = 1; i <= 5; ++i) {
        const std::string id = std::to_string(200 + i);
        Q_EMIT realtime->packetReceived(singlePacket(id.c_str(), "42", "m"));
    }
    ASSERT_TRUE(waitUntil([&] { return !engine->isHandlingPackets(); }));
    testing_support::drainEvents();
    EXPECT_EQ(messages("0:42").size(), 5u);
    EXPECT_EQ(unread("0:42"), 5);
    EXPECT_EQ(writes, 1);
}

// A message that arrives alone finds its conversation without reading the conversation list:
// only a row written since is read again, and a conversation the store does not hold yet is
// fetched from the server as before.
TEST_F(ChatEngineTest, AMessageArrivingAloneReadsNoConversationRows) {
    start();
    for (int i = 0; i < 50; ++i) put(conversation(QByteArray::number(100 + i).constData()));
    auto single = [](const char* id, const char* sender) {
        return Json{{"messageType", "single"}, {"id", id},     {"senderId", sender},
                    {"receiverId", "u1"},      {"messageContent", {{"contentText", "hi"}}}};
    };
    await(engine->handlePacket(single("1", "120")));
    const qint64 before = db->conversationRowsRead();
    await(engine->handlePacket(single("2", "130")));
    await(engine->handlePacket(single("3", "120")));
    EXPECT_EQ(db->conversationRowsRead(), before);
    EXPECT_EQ(messages("0:120").size(), 2u);
    EXPECT_EQ(unread("0:130"), 1);

    put(conversation("120", ConversationType::Private, /*muted=*/true));
    await(engine->handlePacket(single("4", "120")));
    EXPECT_EQ(db->conversationRowsRead(), before + 1);
    EXPECT_EQ(unread("0:120"), 0);  // the row was written anew, and muted it counts nothing

    serverList = Json::array({conversationJson("777", 0)});
    await(engine->handlePacket(single("5", "777")));
    EXPECT_EQ(messages("0:777").size(), 1u);
}
