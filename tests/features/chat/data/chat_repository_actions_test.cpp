// Message and conversation actions of the chat engine against a scripted REST server: what
// reaches the server, what the store holds afterwards, and the refusals that send nothing.
#include "chat_engine_fixture.h"

#include "features/chat/data/open_action_context.h"

using namespace chat_test;

namespace {

// Builds a message without storing it; a test calls putMessage when the engine has to find it. An
// empty serverId makes a message that has no server id, and its local id is then made from the key
// and the state. Two such messages with the same key and state would therefore share one local id.
ChatMessage stored(const char* serverId, bool mine, const char* key = "0:42",
                   MessageSyncState state = MessageSyncState::Sent, const char* type = "text") {
    ChatMessageFields f;
    const QString id = QString::fromUtf8(serverId);
    f.localId = id.isEmpty() ? QStringLiteral("local:%1:%2").arg(QString::fromUtf8(key), messageSyncStateName(state))
                             : id;
    if (!id.isEmpty()) f.serverId = id;
    f.conversationKey = QString::fromUtf8(key);
    // Takes all that follows the first colon: "1:g1" gives the target "g1", and its leading 1
    // makes it a group. A key such as "0:42" gives "42" and a private chat.
    f.targetId = f.conversationKey.section(u':', 1);
    f.conversationType = f.conversationKey.startsWith(u'1') ? ConversationType::Group : ConversationType::Private;
    f.senderId = mine ? kAccount : QStringLiteral("42");
    f.msgType = QString::fromUtf8(type);
    f.content = QStringLiteral("hi");
    f.contentText = QStringLiteral("hi");
    f.sentAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    f.isMine = mine;
    // Only Failed changes the status. A Pending message has status 1 just like a sent one, so the
    // two differ by sync state and, in these tests, by the absent server id.
    f.status = state == MessageSyncState::Failed ? 4 : 1;
    f.syncState = state;
    return ChatMessage(std::move(f));
}

// Sets the two ids and leaves the other fields at their defaults. The tests use it for rows whose
// server id has a prefix such as "welcome:" or "local:", which the engine must keep away from the
// server.
Conversation localRow(const char* serverId, const char* targetId) {
    ConversationFields f;
    f.serverId = QString::fromUtf8(serverId);
    f.targetId = QString::fromUtf8(targetId);
    return Conversation(std::move(f));
}

// Turns the outcome of a call into text, so that a table of calls can be checked with one
// comparison. A call that throws nothing, or something other than StateError, yields a marker in
// angle brackets that matches no expected message, so it fails the row instead of passing
// unnoticed.
QString stateErrorOf(std::function<void()> call) {
    try {
        call();
    } catch (const StateError& e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("<other error>");
    }
    return QStringLiteral("<no error>");
}

// A route handler that refuses the request. Tests install it to get an ImApiException, check that
// the store did not change, then clear the routes so that the same call succeeds.
LocalHttpResponder::Reply failure(const LocalHttpResponder::Request&) {
    return LocalHttpResponder::envelope(nullptr, 500, "boom");
}

class ChatActionsTest : public ChatEngineTest {
protected:
    void SetUp() override {
        ChatEngineTest::SetUp();
        start();
        // Drops what start() sent, so that an empty seen() means the action under test sent
        // nothing.
        rest.requests.clear();
    }
    // The requests after start, as "METHOD target".
    std::vector<std::string> seen() const {
        std::vector<std::string> list;
        for (const auto& r : rest.requests) list.push_back(QByteArray(r.method + ' ' + r.target).toStdString());
        return list;
    }
    // Looks in the given conversation only, so a message filed under another key counts as absent.
    // A message without a server id never matches.
    std::optional<ChatMessage> byServerId(const QString& key, const char* serverId) {
        for (const ChatMessage& m : messages(key))
            if (m.serverId() == QString::fromUtf8(serverId)) return m;
        return std::nullopt;
    }
    // Needs at least one request. The reference points into the list, so it must not be kept
    // across a clear or a further request.
    const LocalHttpResponder::Request& last() const { return rest.requests.last(); }
    // Opens the conversation and waits for the read mark it sends without waiting, then
    // forgets the requests so far.
    void openAndSettle(const Conversation& c) {
        // The count is taken before opening, so an earlier read mark cannot satisfy the wait.
        // Without the wait, the late read mark could land after the clear and appear among the
        // requests of the next action.
        const int reads = hits["/im/message/private/read"];
        await(engine->openConversation(c));
        ASSERT_TRUE(waitUntil([&] { return hits["/im/message/private/read"] > reads; }));
        rest.requests.clear();
    }
};

}  // namespace

TEST_F(ChatActionsTest, RefusalsSendNothingAndChangeNothing) {
    const ChatMessage others = stored("m1", false);
    const ChatMessage ownUnsent = stored("", true, "0:42", MessageSyncState::Pending);
    // Its sync state is Sent but it has no server id, so its refusals cannot rest on the sync
    // state alone.
    const ChatMessage othersUnsent = stored("", false);
    // Only this message is stored. The last check of the test uses it to show that the refused
    // recall did not remove it.
    putMessage(others);
    const Conversation privateChat = conversation("42");
    const Conversation group = conversation("g1", ConversationType::Group);
    struct Row {
        const char* name;
        std::function<void()> call;
        const char* error;
    } rows[] = {
        {"recall someone else's", [&] { await(engine->recallMessage(privateChat, others)); }, "仅可撤回已发送的自己的消息"},
        {"recall unsent", [&] { await(engine->recallMessage(privateChat, ownUnsent)); }, "仅可撤回已发送的自己的消息"},
        {"delete unsent of others", [&] { await(engine->deleteMessage(privateChat, othersUnsent)); }, "消息尚未发送完成"},
        {"forward unsent", [&] { await(engine->forwardMessages({ownUnsent, othersUnsent}, group)); }, "没有可转发的消息"},
        {"open action unsent", [&] { await(engine->reportOpenAction(ownUnsent, "ok", {}, Json::object())); },
         "消息尚未发送完成"},
        {"transcribe text", [&] { await(engine->transcribeAudio(others)); }, "语音消息尚未发送完成"},
        {"transcribe unsent audio",
         [&] { await(engine->transcribeAudio(stored("", true, "0:42", MessageSyncState::Pending, "audio"))); },
         "语音消息尚未发送完成"},
        {"strong notify on a group", [&] { await(engine->setStrongNotify(group, true)); }, "强通知仅支持单聊好友"},
        {"pin the welcome row", [&] { await(engine->setPinned(localRow("welcome:0", "0"), true)); }, "本地会话不支持此操作"},
        {"mute a local row", [&] { await(engine->setMuted(localRow("local:9", "9"), true)); }, "本地会话不支持此操作"},
        {"strong notify on the system row",
         [&] { await(engine->setStrongNotify(localRow("system:0", "0"), true)); }, "本地会话不支持此操作"},
    };
    // The exact text is compared, because it shows which check refused the call; the row name
    // tells which entry failed.
    for (const Row& row : rows) {
        EXPECT_EQ(stateErrorOf(row.call), QString::fromUtf8(row.error)) << row.name;
    }
    // One check after the loop covers all the rows, since the list is not cleared between them.
    EXPECT_TRUE(seen().empty());
    EXPECT_TRUE(byServerId("0:42", "m1").has_value());
}

TEST_F(ChatActionsTest, ActionsNeedAStartedEngine) {
    await(engine->stop());
    // Forgets what was sent up to the stop, so that the final check concerns the calls below
    // alone.
    rest.requests.clear();
    // The message is sent and the account's own, and the chat is an ordinary one, so the stopped
    // engine is what is left to refuse the calls.
    const ChatMessage own = stored("m1", true);
    const Conversation chat = conversation("42");
    const std::function<void()> calls[] = {
        [&] { await(engine->recallMessage(chat, own)); },
        [&] { await(engine->deleteMessage(chat, own)); },
        [&] { await(engine->deleteMessages(chat, {own})); },
        [&] { await(engine->forwardMessages({own}, chat)); },
        [&] { await(engine->reportOpenAction(own, "ok", {}, Json::object())); },
        [&] { await(engine->setMuted(chat, true)); },
        [&] { await(engine->deleteConversation(chat)); },
        [&] { await(engine->removeLocalConversation(chat)); },
        [&] { await(engine->clearLocalHistory(chat)); },
        [&] { await(engine->fetchAppChatHistory(chat, "s1")); },
    };
    // The text must be the same for each action, so the check for a started engine has to come
    // before an action's own checks.
    for (const auto& call : calls) EXPECT_EQ(stateErrorOf(call), ChatRepository::kNotStartedText);
    EXPECT_TRUE(seen().empty());
}

TEST_F(ChatActionsTest, RecallIsStoredOnlyAfterTheServerAgrees) {
    putMessage(stored("m1", true));
    putMessage(stored("g1m", true, "1:g1"));

    // The refusal comes first, while the stored status is still 1. Had the engine written to the
    // store before asking the server, the status would already be 3 after the exception.
    routes["/im/message/private/recall"] = failure;
    EXPECT_THROW(await(engine->recallMessage(conversation("42"), stored("m1", true))), ImApiException);
    EXPECT_EQ(byServerId("0:42", "m1")->status(), 1);

    routes.clear();
    await(engine->recallMessage(conversation("42"), stored("m1", true)));
    EXPECT_EQ(last().json().dump(), R"({"messageId":"m1"})");
    EXPECT_EQ(byServerId("0:42", "m1")->status(), 3);

    // A group recall carries the group and the message id in the path, where the private one above
    // sends the id in the body.
    await(engine->recallMessage(conversation("g1", ConversationType::Group), stored("g1m", true, "1:g1")));
    EXPECT_EQ(last().target, "/im/group/g1/message/recall/g1m");
    EXPECT_EQ(byServerId("1:g1", "g1m")->status(), 3);
}

TEST_F(ChatActionsTest, DeletingOneMessage) {
    const ChatMessage failed = stored("", true, "0:42", MessageSyncState::Failed);
    const ChatMessage others = stored("m1", false);
    putMessage(failed);
    putMessage(others);

    // An own failed send never reached the server.
    await(engine->deleteMessage(conversation("42"), failed));
    EXPECT_TRUE(seen().empty());
    // Two messages were stored and the failed one is gone, so one is left.
    ASSERT_EQ(messages("0:42").size(), 1u);

    // The server is asked before the store is touched: after a refusal the message must still be
    // there, or it would be lost here while the server keeps it.
    routes["/im/message/private/batch"] = failure;
    EXPECT_THROW(await(engine->deleteMessage(conversation("42"), others)), ImApiException);
    EXPECT_TRUE(byServerId("0:42", "m1").has_value());

    routes.clear();
    await(engine->deleteMessage(conversation("42"), others));
    // Deleting one message uses the batch route with a list of one id.
    EXPECT_EQ(last().json().dump(), R"(["m1"])");
    EXPECT_TRUE(messages("0:42").empty());
}

TEST_F(ChatActionsTest, BatchDeleteTakesOnlyTheSentMessages) {
    const ChatMessage sent = stored("m1", false);
    const ChatMessage unsent = stored("", true, "0:42", MessageSyncState::Pending);
    putMessage(sent);
    putMessage(unsent);

    // A list with nothing sent in it is no error, unlike a forward of such a list, which is
    // refused. The message also stays in the store, as the count below relies on it.
    await(engine->deleteMessages(conversation("42"), {unsent}));
    EXPECT_TRUE(seen().empty());

    await(engine->deleteMessages(conversation("42"), {sent, unsent}));
    EXPECT_EQ(seen(), std::vector<std::string>{"DELETE /im/message/private/batch"});
    EXPECT_EQ(last().json().dump(), R"(["m1"])");
    // The unsent message was in the list too, yet it outlasts the call: only messages with a
    // server id are deleted.
    ASSERT_EQ(messages("0:42").size(), 1u);
    EXPECT_EQ(messages("0:42")[0].localId(), unsent.localId());
}

TEST_F(ChatActionsTest, ForwardSendsTheSentIdsThenStoresAndOpensTheTarget) {
    const Conversation target = conversation("g9", ConversationType::Group);
    // The unsent message stands between two sent ones, so the expected ids m1, m2 show both that
    // it is skipped and that the order is kept.
    const std::vector<ChatMessage> picked{stored("m1", false), stored("", true, "0:42", MessageSyncState::Pending),
                                          stored("m2", true)};
    routes["/im/message/private/batch-forward"] = failure;
    EXPECT_THROW(await(engine->forwardMessages(picked, target)), ImApiException);
    // After a refusal the target is neither stored nor opened.
    EXPECT_FALSE(row("1:g9").has_value());
    EXPECT_FALSE(engine->openConversationKey().has_value());

    routes.clear();
    await(engine->forwardMessages(picked, target));
    // The list is not cleared between the two attempts, so first() is the request of the refused
    // one; both pass the same arguments. last() would not do, since opening the target may send
    // requests of its own. A group is 2 in this body, although its key starts with 1.
    EXPECT_EQ(rest.requests.first().json().dump(), R"({"messageIds":["m1","m2"],"targetType":2,"targetId":"g9"})");
    EXPECT_TRUE(row("1:g9").has_value());
    EXPECT_EQ(engine->openConversationKey(), QStringLiteral("1:g9"));
}

TEST_F(ChatActionsTest, OpenActionCarriesTheSurfaceContextThenIsMarkedConsumed) {
    // Starts from the fields of an ordinary group message and adds the surface fields, since
    // stored() leaves them unset.
    ChatMessageFields f = stored("m1", false, "1:g1").fields();
    f.surfaceType = QStringLiteral("conversation_sidecar");
    f.surfaceSessionId = QStringLiteral("sidecar_7");
    f.installationId = QStringLiteral("inst");
    const ChatMessage card{ChatMessageFields(f)};
    putMessage(card);

    routes["/im/client/open-action"] = failure;
    EXPECT_THROW(await(engine->reportOpenAction(card, "approve", " 同意 ", Json{{"k", 1}})), ImApiException);
    // A refused report must leave the action open, so that the user can try it again.
    EXPECT_FALSE(byServerId("1:g1", "m1")->actionConsumed());

    routes.clear();
    // The caller's map now holds a surfaceType of its own, to show that the message's value
    // replaces it. The spaces around the display text are there to be trimmed.
    await(engine->reportOpenAction(card, "approve", " 同意 ", Json{{"k", 1}, {"surfaceType", "stale"}}));
    const Json body = last().json();
    EXPECT_EQ(body["displayText"], "同意");
    // The time comes from the test clock, so it can be compared exactly.
    EXPECT_EQ(body["clientTime"], clock->nowMs());
    // The dumped text also fixes the order of the keys: the caller's k stays first, the surface
    // fields follow, and the conversation comes last.
    EXPECT_EQ(body["meta"].dump(),
              R"({"k":1,"surfaceType":"conversation_sidecar","surfaceSessionId":"sidecar_7","installationId":"inst",)"
              R"("conversationId":"g1","conversationType":"group"})");
    EXPECT_TRUE(byServerId("1:g1", "m1")->actionConsumed());
    EXPECT_EQ(byServerId("1:g1", "m1")->consumedActionKey(), QStringLiteral("approve"));

    // A message outside any assistant surface adds nothing to the caller's map.
    EXPECT_EQ(buildOpenActionContextMeta(stored("m2", false), Json{{"a", "b"}}).dump(), R"({"a":"b"})");
}

TEST_F(ChatActionsTest, FlagsGoToTheServerThenTheListSyncBringsThemIn) {
    put(conversation("42"));
    // Each row pairs an action with the request it must send and with the row the server lists
    // afterwards. Mute and pin name the conversation by its server id c42, while strong notify
    // names the friend by the target id 42.
    struct Row {
        std::function<QCoro::Task<void>()> call;
        const char* request;
        const char* body;
        Json listed;  // the server's row afterwards
        std::function<bool(const Conversation&)> check;
    } rows[] = {
        {[&] { return engine->setMuted(conversation("42"), true); }, "POST /im/conversation/set-mute",
         R"({"conversationId":"c42","isMute":1})", conversationJson("42", 0, 0, nullptr, 1),
         [](const Conversation& c) { return c.isMuted(); }},
        {[&] { return engine->setPinned(conversation("42"), true); }, "POST /im/conversation/set-top",
         R"({"conversationId":"c42","isTop":1})", [] { Json j = conversationJson("42", 0); j["isTop"] = 1; return j; }(),
         [](const Conversation& c) { return c.isPinned(); }},
        {[&] { return engine->setStrongNotify(conversation("42"), true); }, "PUT /im/friend/42/set-strong-notify",
         R"({"isStrongNotify":1})", conversationJson("42", 0, 0, nullptr, 0, 1),
         [](const Conversation& c) { return c.isStrongNotify(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.request);
        rest.requests.clear();
        // Set before the call, because the list is fetched within it. The flag checked below
        // reaches the store through this row.
        serverList = Json::array({r.listed});
        await(r.call());
        // Exactly two requests, the change and then the list. The indexing below needs both to be
        // there.
        ASSERT_EQ(seen().size(), 2u);
        EXPECT_EQ(seen()[0], r.request);
        EXPECT_EQ(rest.requests[0].json().dump(), std::string(r.body));
        EXPECT_EQ(seen()[1], "GET /im/conversation/my/list");
        EXPECT_TRUE(r.check(*row("0:42")));
    }
    // The server refuses: no sync follows.
    rest.requests.clear();
    routes["/im/conversation/set-mute"] = failure;
    EXPECT_THROW(await(engine->setMuted(conversation("42"), false)), ImApiException);
    // A second request would be a list sync after a change that did not happen.
    EXPECT_EQ(seen().size(), 1u);
}

TEST_F(ChatActionsTest, DeletingAConversationClosesItAndLaterMessagesCountAsUnread) {
    put(conversation("42"));
    putMessage(stored("m1", false));
    // The conversation is open before the deletion, so that closing it can be observed.
    openAndSettle(conversation("42"));

    routes["/im/conversation/c42"] = failure;
    // A refused deletion keeps the row and leaves the conversation open.
    EXPECT_THROW(await(engine->deleteConversation(conversation("42"))), ImApiException);
    EXPECT_TRUE(row("0:42").has_value());
    EXPECT_EQ(engine->openConversationKey(), QStringLiteral("0:42"));

    routes.clear();
    await(engine->deleteConversation(conversation("42")));
    EXPECT_EQ(seen().back(), "DELETE /im/conversation/c42");
    EXPECT_FALSE(row("0:42").has_value());
    EXPECT_FALSE(engine->openConversationKey().has_value());

    // The server lists it again with the next message, which it has already counted: the
    // message counts as unread once.
    serverList = Json::array({conversationJson("42", 0, 1)});
    // The row is gone by now, so it has to come back through the server's list, which already says
    // one unread. Adding one more for the packet itself would give 2.
    await(engine->handlePacket(Json{{"messageType", "single"}, {"id", "m2"}, {"senderId", "42"},
                                    {"receiverId", "u1"}, {"messageContent", {{"contentText", "again"}}}}));
    EXPECT_EQ(unread("0:42"), 1);
}

TEST_F(ChatActionsTest, RowsTheServerDoesNotKnowAreDeletedLocallyOnly) {
    // Four kinds of rows that exist on the client alone. An ordinary conversation, such as the one
    // with server id c42 in the test above, sends a DELETE instead.
    for (const Conversation& c : {localRow("welcome:0", "0"), localRow("system:0", "0"), localRow("local:9", "9"),
                                  Conversation::appChatStub(QStringLiteral("8"), QStringLiteral("App"))}) {
        put(c);
        // Opening may send a read mark, so it has to settle first; otherwise that request could be
        // taken for one made by the deletion.
        openAndSettle(c);
        await(engine->deleteConversation(c));
        EXPECT_TRUE(seen().empty()) << c.serverId().toStdString();
        EXPECT_FALSE(row(c.localKey()).has_value()) << c.serverId().toStdString();
        EXPECT_FALSE(engine->openConversationKey().has_value());
    }
}

TEST_F(ChatActionsTest, RemovingAndClearingLocally) {
    put(conversation("42"));
    putMessage(stored("m1", false));
    // Clearing empties the message list and keeps the conversation row, while the removal further
    // down takes the row away.
    await(engine->clearLocalHistory(conversation("42")));
    EXPECT_TRUE(messages("0:42").empty());
    EXPECT_TRUE(row("0:42").has_value());

    openAndSettle(conversation("42"));
    await(engine->removeLocalConversation(conversation("42")));
    // The server knows this conversation, and still nothing is sent: that is the difference from
    // deleteConversation.
    EXPECT_TRUE(seen().empty());
    EXPECT_FALSE(row("0:42").has_value());
    EXPECT_FALSE(engine->openConversationKey().has_value());
}

TEST_F(ChatActionsTest, SidecarHistoryIsFiledUnderTheConversationThatShowsIt) {
    routes["/im/message/private/history"] = [](const LocalHttpResponder::Request&) {
        return LocalHttpResponder::envelope({{"list", {messageJson("s1", "bot7", "答复")}}});
    };
    const Conversation group = conversation("g1", ConversationType::Group);
    // An empty target or a blank session id gives an empty result without a request and without an
    // error.
    EXPECT_TRUE(await(engine->fetchSidecarHistory(group, "", "s1")).empty());
    EXPECT_TRUE(await(engine->fetchSidecarHistory(group, "bot7", "  ")).empty());
    EXPECT_TRUE(seen().empty());

    // The session id is trimmed before it goes into the query.
    const std::vector<ChatMessage> got = await(engine->fetchSidecarHistory(group, "bot7", " sidecar_1 "));
    EXPECT_EQ(seen(), std::vector<std::string>{
                          "GET /im/message/private/history?targetId=bot7&page=1&pageSize=40&surfaceSessionId=sidecar_1"});
    ASSERT_EQ(got.size(), 1u);
    // The request asks for the private history with bot7, but the message is stored under the
    // group that shows the sidecar. The last check makes sure that no copy appears in a private
    // chat with bot7.
    EXPECT_EQ(got[0].conversationKey(), QStringLiteral("1:g1"));
    EXPECT_TRUE(byServerId("1:g1", "s1").has_value());
    EXPECT_TRUE(messages("0:bot7").empty());
}

TEST_F(ChatActionsTest, AppChatHistoryLeavesSidecarTrafficOut) {
    // Lays a surface type and a session id over an ordinary message, so that the rows below differ
    // only in what the filter looks at.
    auto with = [](const char* id, const char* surfaceType, const char* session) {
        Json m = messageJson(id, "bot", id);
        m["surfaceType"] = surfaceType;
        m["surfaceSessionId"] = session;
        return m;
    };
    // a1 and a2 must pass, with an empty surface type and with app_chat. x1 and x3 fall by their
    // surface type, as their session is the same as that of a1. x2 falls by its session id, as its
    // surface type is the one a2 passes with.
    routes["/im/message/private/history"] = [&](const LocalHttpResponder::Request&) {
        return LocalHttpResponder::envelope(
            {{"list",
              {with("a1", "", "s1"), with("a2", "app_chat", "s1"), with("x1", "Conversation_Sidecar ", "s1"),
               with("x2", "app_chat", " sidecar_3"), with("x3", "ai_agent", "s1")}}});
    };
    const Conversation app = conversation("bot");
    // A blank session id gives nothing unless the third argument asks for the whole history. A
    // group gives nothing even then.
    EXPECT_TRUE(await(engine->fetchAppChatHistory(app, " ")).empty());
    EXPECT_TRUE(await(engine->fetchAppChatHistory(conversation("g", ConversationType::Group), "s1", true)).empty());
    EXPECT_TRUE(seen().empty());

    const std::vector<ChatMessage> got = await(engine->fetchAppChatHistory(app, " s1 "));
    std::vector<std::string> ids;
    for (const ChatMessage& m : got) ids.push_back(m.serverId()->toStdString());
    EXPECT_EQ(ids, (std::vector<std::string>{"a1", "a2"}));
    // The dropped messages must not reach the store either, so it holds the same two that were
    // returned.
    EXPECT_EQ(messages("0:bot").size(), 2u);
    EXPECT_TRUE(last().target.endsWith("&surfaceSessionId=s1"));

    // With the third argument set, the empty session id is accepted and the query has no
    // surfaceSessionId at all.
    await(engine->fetchAppChatHistory(app, "", true));  // the whole private history
    EXPECT_EQ(last().target, "/im/message/private/history?targetId=bot&page=1&pageSize=40");
}

TEST_F(ChatActionsTest, PassThroughsAndTheAssistantsConversations) {
    routes["/im/im/ai/client/conversation"] = [](const LocalHttpResponder::Request&) {
        return LocalHttpResponder::envelope({{"id", "a1"}, {"title", "新会话"}});
    };
    // The id comes from the server's answer, while the title in the request is the engine's own
    // default, since the caller passes none.
    EXPECT_EQ(await(engine->createAiAgentConversation()).id, QStringLiteral("a1"));
    EXPECT_EQ(last().json().dump(), R"({"title":"新会话"})");

    // Cancelling never fails, whatever the server says.
    routes["/im/im/ai/client/chat/cancel"] = failure;
    await(engine->cancelAiTask());
    // The failure is swallowed, so this check is what shows that the request was sent.
    EXPECT_EQ(seen().back(), "POST /im/im/ai/client/chat/cancel");

    routes["/im/message/audio/transcribe"] = [](const LocalHttpResponder::Request&) {
        return LocalHttpResponder::envelope({{"text", "你好"}});
    };
    // The message is not put into the store first: the call works from the object it is given.
    // Being in a group, it is sent with messageType 2.
    EXPECT_EQ(await(engine->transcribeAudio(stored("g5", false, "1:g1", MessageSyncState::Sent, "audio"))).text,
              QStringLiteral("你好"));
    EXPECT_EQ(last().json().dump(), R"({"messageId":"g5","messageType":2})");

    routes["/im/audit/report"] = failure;
    // A refused report reaches the caller, in contrast to the cancellation above.
    EXPECT_THROW(await(engine->reportMessage(stored("m1", false), "spam")), ImApiException);
}
