/*
 * Runs the client's chat calls against a local HTTP server and checks both directions: the request
 * a call sends and what it makes of the answer. Most tests assign `reply`, await a call and then
 * look at its result or at server.requests; the request table installs a handler of its own
 * instead. The answers range from complete data through missing or mistyped fields to refusals in
 * the envelope and a failing HTTP status. Which kind of failure a call reports matters as much as
 * the failure itself, because callers react differently to them.
 */
#include "im_api_client_test_support.h"

using namespace rest_test;
using orvane::HistorySlice;
using testing_support::await;

namespace {

// Only the type and the server id vary. A missing or empty server id stands for a message that has
// not been sent yet.
ChatMessage message(ConversationType type, std::optional<QString> serverId) {
    ChatMessageFields f;
    f.localId = QStringLiteral("local:1");
    f.serverId = std::move(serverId);
    f.conversationType = type;
    f.targetId = QStringLiteral("7");
    return ChatMessage(std::move(f));
}

const Conversation kPrivate = conversation(ConversationType::Private, "42");
// The slash in the id shows that it is escaped in a path: unescaped, g/1 would become two path
// segments instead of g%2F1.
const Conversation kGroup = conversation(ConversationType::Group, "g/1");

// The default answer has null data, which is enough for calls that return nothing. The handler
// reads `reply` per request, so a test may change it between calls.
struct ChatEndpoints : ClientFixture {
    ChatEndpoints() {
        api.setSession(session("tok"));
        server.setHandler([this](const Request&) { return reply; });
    }
    Reply reply = LocalHttpResponder::envelope(nullptr);
};

}  // namespace

// Each row: the call, then the request the server must see (method, path with query, body).
TEST_F(ChatEndpoints, RequestsOfEveryEndpoint) {
    // A group message with a server id. The expected bodies show how the type is sent: 2 for a
    // group, 1 for a private chat.
    const ChatMessage sentGroupMessage = message(ConversationType::Group, QStringLiteral("m9"));
    struct Row {
        std::function<QCoro::Task<void>()> call;
        const char* method;
        const char* target;
        const char* body;  // nullptr: no body
    };
    // Gives calls with different results the one return type that Row needs, by awaiting the task
    // and dropping its value. The task is a by-value parameter, so the coroutine keeps it alive
    // while the request is under way.
    auto none = [](auto task) -> QCoro::Task<void> { co_await std::move(task); };
    // Private and group chats differ in more than the path. Deleting a single message is a batch
    // of one in a private chat but has its own path in a group. A surface session id is trimmed
    // and sent for private history, dropped when blank, and not sent at all for a group.
    const Row rows[] = {
        {[&] { return api.markRead(kPrivate); }, "POST", "/im/message/private/read?targetId=42", nullptr},
        {[&] { return api.markRead(kGroup); }, "POST", "/im/group/g%2F1/message/read-all", nullptr},
        {[&] { return api.deleteConversation(QStringLiteral("c9")); }, "DELETE", "/im/conversation/c9", nullptr},
        {[&] { return api.setConversationMuted(QStringLiteral("c9"), true); }, "POST", "/im/conversation/set-mute",
         R"({"conversationId":"c9","isMute":1})"},
        {[&] { return api.setConversationPinned(QStringLiteral("c9"), false); }, "POST", "/im/conversation/set-top",
         R"({"conversationId":"c9","isTop":0})"},
        {[&] { return none(api.fetchHistory(kPrivate, QStringLiteral(" s1 "))); }, "GET",
         "/im/message/private/history?targetId=42&page=1&pageSize=40&surfaceSessionId=s1", nullptr},
        {[&] { return none(api.fetchHistory(kPrivate, QStringLiteral("   "))); }, "GET",
         "/im/message/private/history?targetId=42&page=1&pageSize=40", nullptr},
        {[&] { return none(api.fetchHistory(kGroup, QStringLiteral("s1"))); }, "GET",
         "/im/group/g%2F1/message?page=1&pageSize=40", nullptr},
        {[&] { return none(api.fetchHistoryAfter(kPrivate, QStringLiteral("100"))); }, "GET",
         "/im/message/private/history-after?targetId=42&messageId=100&pageSize=40", nullptr},
        {[&] { return none(api.fetchHistoryAfter(kGroup, QStringLiteral("100"))); }, "GET",
         "/im/group/g%2F1/message/history-after?messageId=100&pageSize=40", nullptr},
        {[&] { return none(api.batchDeleteMessages(kGroup, {QStringLiteral("2"), QStringLiteral("1")})); }, "DELETE",
         "/im/group/g%2F1/message/batch", R"(["2","1"])"},
        {[&] { return api.deleteMessage(kPrivate, QStringLiteral("5")); }, "DELETE", "/im/message/private/batch",
         R"(["5"])"},
        {[&] { return api.deleteMessage(kGroup, QStringLiteral("5")); }, "DELETE", "/im/group/g%2F1/message/5",
         nullptr},
        {[&] { return api.recallMessage(kPrivate, QStringLiteral("5")); }, "POST", "/im/message/private/recall",
         R"({"messageId":"5"})"},
        {[&] { return api.recallMessage(kGroup, QStringLiteral("5")); }, "POST", "/im/group/g%2F1/message/recall/5",
         nullptr},
        {[&] { return api.forwardMessages({QStringLiteral("5")}, kGroup); }, "POST",
         "/im/message/private/batch-forward", R"({"messageIds":["5"],"targetType":2,"targetId":"g/1"})"},
        {[&] { return api.setReaction(sentGroupMessage, QStringLiteral("👍"), true); }, "POST", "/im/reaction/add",
         R"({"reactionType":2,"messageId":"m9","emoji":"👍"})"},
        {[&] { return api.setReaction(sentGroupMessage, QStringLiteral("👍"), false); }, "DELETE",
         "/im/reaction/remove", R"({"reactionType":2,"messageId":"m9","emoji":"👍"})"},
        {[&] { return none(api.fetchReactions(sentGroupMessage)); }, "GET", "/im/reaction/list?reactionType=2&messageId=m9",
         nullptr},
        {[&] { return api.removePinnedMessage(QStringLiteral("g1"), QStringLiteral("5")); }, "DELETE",
         "/im/group/g1/pinned-message/5", nullptr},
        {[&] { return none(api.fetchPinnedMessage(QStringLiteral("g1"))); }, "GET", "/im/group/g1/pinned-message",
         nullptr},
        {[&] { return api.reportMessage(sentGroupMessage, QStringLiteral("spam")); }, "POST", "/im/audit/report",
         R"({"messageType":2,"messageId":"m9","reason":"spam"})"},
        {[&] { return api.reportMessage(message(ConversationType::Private, QStringLiteral("m1")), {}); }, "POST",
         "/im/audit/report", R"({"messageType":1,"messageId":"m1","reason":""})"},
        {[&] {
             // The display text is trimmed. The time is passed through in milliseconds and needs
             // 64 bits: 1'700'000'000'123 is far above the 32-bit range.
             return api.reportOpenAction(QStringLiteral("ok"), QStringLiteral("  同意 "), QStringLiteral("m9"),
                                         Json{{"k", 1}}, 1'700'000'000'123);
         },
         "POST", "/im/client/open-action",
         R"({"messageId":"m9","actionKey":"ok","displayText":"同意","meta":{"k":1},"pagePath":"desktop/chat","clientTime":1700000000123})"},
        {[&] {
             // A blank display text is left out of the body, while an empty meta object is still
             // sent.
             return api.reportOpenAction(QStringLiteral("ok"), QStringLiteral("   "), QStringLiteral("m9"),
                                         Json::object(), 5);
         },
         "POST", "/im/client/open-action",
         R"({"messageId":"m9","actionKey":"ok","meta":{},"pagePath":"desktop/chat","clientTime":5})"},
        {[&] { return none(api.listAiAgentConversations()); }, "GET", "/im/im/ai/client/conversations?page=1&pageSize=50",
         nullptr},
        {[&] { return api.cancelAiTask(); }, "POST", "/im/im/ai/client/chat/cancel", "{}"},
        {[&] { return api.deleteAiAgentConversation(QStringLiteral(" a/b ")); }, "DELETE",
         "/im/im/ai/client/conversation/a%2Fb", nullptr},
        {[&] { return none(api.listAiAgentConversationMessages(QStringLiteral("a b"))); }, "GET",
         "/im/im/ai/client/conversation/a%20b/messages", nullptr},
    };
    // Lists where a list is read, else an empty page.
    server.setHandler([](const Request& r) {
        // The endings are matched against the path without its query; the reaction list, for
        // instance, is requested with ?reactionType=2&messageId=m9 behind it.
        const bool list = r.path().endsWith("/reaction/list") || r.path().endsWith("/conversations") ||
                          r.path().endsWith("/messages");
        return LocalHttpResponder::envelope(list ? Json::array() : Json{{"list", Json::array()}});
    });
    for (const Row& row : rows) {
        // With the record cleared first, a size of 1 after the call proves that it sent exactly
        // one request.
        server.requests.clear();
        SCOPED_TRACE(row.target);
        await(row.call());
        ASSERT_EQ(server.requests.size(), 1) << row.target;
        const Request& seen = server.requests[0];
        EXPECT_EQ(seen.method, row.method) << row.target;
        EXPECT_EQ(seen.target, row.target);
        if (row.body) {
            // dump() writes compact text and keeps the key order of the request, so the expected
            // strings must have the same order and no spaces.
            EXPECT_EQ(seen.json().dump(), std::string(row.body)) << row.target;
        } else {
            EXPECT_TRUE(seen.body.isEmpty()) << row.target << ": " << seen.body.toStdString();
        }
        EXPECT_EQ(seen.header("Authorization"), "Bearer tok") << row.target;
    }
}

TEST_F(ChatEndpoints, ObjectAnswersAndTheActivatePath) {
    reply = LocalHttpResponder::envelope({{"id", "a/b"}, {"title", "T"}});
    // The id is trimmed first and escaped afterwards, so "  a/b " becomes a%2Fb with no %20 around
    // it.
    const AgentConversation activated = await(api.activateAiAgentConversation(QStringLiteral("  a/b ")));
    EXPECT_EQ(server.requests.last().target, "/im/im/ai/client/conversation/a%2Fb/activate");
    EXPECT_EQ(server.requests.last().body, "{}");
    EXPECT_EQ(activated.title, QStringLiteral("T"));

    // `reply` is still the one from above. The id a/b therefore comes from the answer, and the
    // title asked for shows up only in the request.
    const AgentConversation created = await(api.createAiAgentConversation(QStringLiteral("新对话")));
    EXPECT_EQ(server.requests.last().json().dump(), R"({"title":"新对话"})");
    EXPECT_EQ(created.id, QStringLiteral("a/b"));

    reply = LocalHttpResponder::envelope({{"text", "你好"}});
    EXPECT_EQ(await(api.transcribeAudio(QStringLiteral("5"), 2)).text, QStringLiteral("你好"));
    EXPECT_EQ(server.requests.last().json().dump(), R"({"messageId":"5","messageType":2})");

    reply = LocalHttpResponder::envelope(
        {{"id", "1"}, {"targetId", "42"}, {"conversationType", 0}, {"targetName", "李娜"}, {"unreadCount", 3}});
    // Takes the object out of the envelope just built and wraps it in an array, as the
    // conversation list is expected to be one.
    reply = LocalHttpResponder::envelope(Json::array({Json::parse(reply.body.toStdString())["data"]}));
    const QList<Conversation> list = await(api.fetchConversations());
    ASSERT_EQ(list.size(), 1);
    // The key is made of the conversation type and the target id, here 0 and 42; the row's own id,
    // 1, is not part of it.
    EXPECT_EQ(list[0].localKey(), QStringLiteral("0:42"));
    EXPECT_EQ(list[0].unreadCount(), 3);
}

TEST_F(ChatEndpoints, HistoryAnswers) {
    // The brace levels matter: {{"id", "1"}} is one object, and the pair of braces around the two
    // makes the array.
    reply = LocalHttpResponder::envelope({{"list", {{{"id", "1"}}, {{"id", "2"}}}}, {"total", 2}});
    const QList<Json> page = await(api.fetchHistory(kPrivate));
    ASSERT_EQ(page.size(), 2);
    EXPECT_EQ(page[1]["id"], "2");

    // Only the boolean true means more.
    for (const Json& hasMore : {Json(true), Json(1), Json("true"), Json()}) {
        reply = LocalHttpResponder::envelope({{"list", {{{"id", "1"}}}}, {"hasMore", hasMore}});
        const HistorySlice slice = await(api.fetchHistoryAfter(kPrivate, QStringLiteral("0")));
        EXPECT_EQ(slice.messages.size(), 1);
        // Comparing Json values takes the type into account, so Json(1) and Json("true") are not
        // equal to Json(true), and the expected value is true for the first case alone.
        EXPECT_EQ(slice.hasMore, hasMore == Json(true)) << hasMore.dump();
    }
    // A missing list is read as an empty one, unlike the mistyped list below, which is an error.
    reply = LocalHttpResponder::envelope({{"hasMore", false}});
    EXPECT_TRUE(await(api.fetchHistoryAfter(kPrivate, QStringLiteral("0"))).messages.isEmpty());

    // A bad list is a format error, an envelope failure an ImApiException: the engine
    // re-seeds only on the second.
    reply = LocalHttpResponder::envelope({{"list", "x"}});
    // Kept as an exception pointer so that one request serves two checks, the message and the
    // type.
    auto error = failureOf(api.fetchHistoryAfter(kPrivate, QStringLiteral("0")));
    EXPECT_EQ(messageOf(error), QStringLiteral("Expected a list, got string"));
    EXPECT_THROW(std::rethrow_exception(error), FormatError);
    // The list itself is valid here, but its element is a number instead of an object; that is a
    // format error too.
    reply = LocalHttpResponder::envelope({{"list", {1}}});
    EXPECT_THROW(await(api.fetchHistoryAfter(kPrivate, QStringLiteral("0"))), FormatError);
    reply = LocalHttpResponder::envelope(nullptr, 4001, "cursor unknown");
    EXPECT_THROW(await(api.fetchHistoryAfter(kPrivate, QStringLiteral("0"))), ImApiException);
    // Data that is not an object at all is grouped with the envelope failures, so it raises
    // ImApiException. A fault inside the object, as above, raises FormatError.
    reply = LocalHttpResponder::envelope(Json::array());
    EXPECT_THROW(await(api.fetchHistoryAfter(kPrivate, QStringLiteral("0"))), ImApiException);
}

TEST_F(ChatEndpoints, BatchDeleteCounts) {
    // Nothing to delete: the call answers 0 by itself, without sending a request.
    EXPECT_EQ(await(api.batchDeleteMessages(kPrivate, {})), 0);
    EXPECT_TRUE(server.requests.isEmpty());
    const QStringList ids = {QStringLiteral("1"), QStringLiteral("2")};
    // With two ids sent, a missing or null count is taken as "all of them", giving 2. A count that
    // is present wins, even "3", which is more than was asked for, and text that is no number
    // gives 0.
    struct Case {
        Json data;
        qint64 expected;
    } cases[] = {{nullptr, 2}, {Json::object(), 2}, {{{"deletedCount", nullptr}}, 2},
                 {{{"deletedCount", "3"}}, 3}, {{{"deletedCount", 1}}, 1}, {{{"deletedCount", "x"}}, 0},
                 {Json::array(), 2}};
    for (const Case& c : cases) {
        reply = LocalHttpResponder::envelope(c.data);
        EXPECT_EQ(await(api.batchDeleteMessages(kPrivate, ids)), c.expected) << c.data.dump();
    }
    // The data is null as in the first case, but the code marks a refusal, so the call throws
    // instead of assuming that both messages were deleted.
    reply = LocalHttpResponder::envelope(nullptr, 500, "boom");
    EXPECT_THROW(await(api.batchDeleteMessages(kPrivate, ids)), ImApiException);
}

TEST_F(ChatEndpoints, UnsentMessagesAreRefusedWithoutARequest) {
    // No server id and an empty one are treated alike: both mean that the server doesn't know the
    // message yet.
    for (const std::optional<QString>& id : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const ChatMessage pending = message(ConversationType::Private, id);
        EXPECT_EQ(messageOf(failureOf(api.setReaction(pending, QStringLiteral("👍"), true))),
                  QStringLiteral("消息尚未发送完成"));
        EXPECT_EQ(messageOf(failureOf(api.pinGroupMessage(QStringLiteral("g1"), pending))),
                  QStringLiteral("消息尚未发送完成"));
        EXPECT_EQ(messageOf(failureOf(api.reportMessage(pending, QStringLiteral("spam")))),
                  QStringLiteral("消息尚未发送完成"));
        // Reading reactions is the exception: an unsent message simply has none, so the result is
        // an empty list instead of an error.
        EXPECT_TRUE(await(api.fetchReactions(pending)).isEmpty());
    }
    // Checked after both rounds, so it covers all eight calls: four for each kind of missing id.
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(ChatEndpoints, PinnedMessageAndLenientDelete) {
    reply = LocalHttpResponder::envelope(nullptr);
    EXPECT_FALSE(await(api.fetchPinnedMessage(QStringLiteral("g1"))).has_value());
    // Data that is not an object counts as "nothing pinned", the same as null; neither is an
    // error.
    reply = LocalHttpResponder::envelope("text");
    EXPECT_FALSE(await(api.fetchPinnedMessage(QStringLiteral("g1"))).has_value());
    // The numeric message id is read as the text "9".
    reply = LocalHttpResponder::envelope({{"messageId", 9}, {"preview", "hi"}});
    const auto pinned = await(api.fetchPinnedMessage(QStringLiteral("g1")));
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->messageId, QStringLiteral("9"));
    // A refusal must stay distinct from "nothing pinned", so it fails with the code and text of
    // the envelope.
    reply = LocalHttpResponder::envelope(nullptr, 404, "none");
    EXPECT_EQ(messageOf(failureOf(api.fetchPinnedMessage(QStringLiteral("g1")))), QStringLiteral("[404] none"));

    // The assistant's delete reads no envelope; only a transport failure fails it.
    reply = LocalHttpResponder::envelope(nullptr, 500, "boom");
    // Returning without an exception is the whole check. The 500 is a code inside the body here,
    // while the answer below has it as its HTTP status.
    await(api.deleteAiAgentConversation(QStringLiteral("a")));
    reply = LocalHttpResponder::json(500, Json::object());
    EXPECT_EQ(statusOf(failureOf(api.deleteAiAgentConversation(QStringLiteral("a")))), 500);
}
