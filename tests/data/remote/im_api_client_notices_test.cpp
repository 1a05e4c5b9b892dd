// The notice and favourite endpoints: verb, path, query and body of each, and how their
// answers are read.
#include "im_api_client_test_support.h"

using namespace rest_test;
using testing_support::await;

namespace {

// A signed-in client whose server answers with whatever the reply member holds when the request
// arrives. The handler reads it through this, so a test changes the next answer by assigning
// reply, without installing a new handler.
struct NoticeEndpoints : ClientFixture {
    NoticeEndpoints() {
        api.setSession(session("tok"));
        server.setHandler([this](const Request&) { return reply; });
    }
    // The default data is an empty object and not null, because null data makes calls such as the
    // notice list fail.
    Reply reply = LocalHttpResponder::envelope(Json::object());
};

// The id is optional so that a test can tell a message without a server id from one whose id is
// empty.
ChatMessage messageWith(std::optional<QString> serverId, ConversationType type) {
    ChatMessageFields f;
    f.serverId = std::move(serverId);
    f.conversationType = type;
    return ChatMessage(std::move(f));
}

}  // namespace

TEST_F(NoticeEndpoints, EachCallSendsItsVerbPathQueryAndBody) {
    // Calls that return a value are wrapped in a coroutine that drops it, so every row has the
    // same type. A lambda coroutine reaches its captures through the lambda object, which must
    // therefore outlive the await; the rows array keeps it alive until the loop is done.
    const struct Row {
        std::function<QCoro::Task<void>()> call;
        const char* method;
        const char* target;
        const char* body;
    } rows[] = {
        {[&]() -> QCoro::Task<void> { co_await api.fetchInteractionNotices(-1); }, "GET",
         "/im/interaction/notice/my/page?page=1&pageSize=100", ""},
        {[&]() -> QCoro::Task<void> { co_await api.fetchInteractionNotices(0); }, "GET",
         "/im/interaction/notice/my/page?page=1&pageSize=100&readStatus=0", ""},
        {[&] { return api.markInteractionRead({QStringLiteral("n1"), QStringLiteral("n2")}); }, "POST",
         "/im/interaction/notice/read", R"({"noticeIds":["n1","n2"]})"},
        {[&] { return api.handleInteractionNotice(QStringLiteral("n1"), QStringLiteral("ACCEPT")); }, "POST",
         "/im/interaction/notice/handle", R"({"noticeId":"n1","action":"ACCEPT"})"},
        {[&]() -> QCoro::Task<void> { co_await api.fetchFavorites(); }, "GET", "/im/favorite/page?page=1&pageSize=100",
         ""},
        {[&]() -> QCoro::Task<void> { co_await api.fetchFavorites(3); }, "GET",
         "/im/favorite/page?page=3&pageSize=100", ""},
        {[&] { return api.addFavorite(messageWith(QStringLiteral("m9"), ConversationType::Group)); }, "POST",
         "/im/favorite/add", R"({"messageType":2,"messageId":"m9"})"},
        {[&] { return api.addFavorite(messageWith(QStringLiteral("m8"), ConversationType::Private)); }, "POST",
         "/im/favorite/add", R"({"messageType":1,"messageId":"m8"})"},
        {[&] { return api.removeFavorite(QStringLiteral("m9"), 2); }, "DELETE", "/im/favorite/remove",
         R"({"messageType":2,"messageId":"m9"})"},
    };
    for (const Row& row : rows) {
        // Requests pile up across calls, so they are cleared to let the size check prove that each
        // call sends exactly one.
        server.requests.clear();
        await(row.call());
        ASSERT_EQ(server.requests.size(), 1) << row.target;
        EXPECT_EQ(server.requests[0].method, row.method) << row.target;
        // The raw target is compared, so the order of the query parameters counts. A read status
        // of -1 leaves readStatus out, while 0 is sent as a real filter.
        EXPECT_EQ(server.requests[0].target, row.target);
        // Bodies are compared byte by byte, so key order counts too: with sorted keys, action
        // would come before noticeId and the row would fail. Group messages go out as messageType
        // 2, private ones as 1.
        EXPECT_EQ(server.requests[0].body, QByteArray(row.body)) << row.target;
        EXPECT_EQ(server.requests[0].header("Authorization"), "Bearer tok") << row.target;
    }
}

TEST_F(NoticeEndpoints, AnUnsentMessageIsRefusedBeforeAnyRequest) {
    // A missing id and an empty one both count as not sent yet.
    for (const auto& id : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const auto error = failureOf(api.addFavorite(messageWith(id, ConversationType::Group)));
        EXPECT_EQ(messageOf(error), QStringLiteral("消息尚未发送成功，无法收藏"));
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(NoticeEndpoints, TheNoticeListSkipsWhatItCannotReadAndTakesRowsWithoutAList) {
    // Of the four entries, the text and the number 5 are skipped and counted. The last has no
    // noticeId, so its id is used instead, and the number 7 is read as text.
    reply = LocalHttpResponder::envelope({{"rows", Json::array({{{"noticeId", "a"}}, "not an object", 5, {{"id", 7}}})}});
    const InteractionNoticePage page = await(api.fetchInteractionNotices(-1));
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.items[1].id, QStringLiteral("7"));
    EXPECT_EQ(page.leftOut, 2);  // the two it could not read
    // No list at all is no notice; a null one too.
    for (const Json& data :
         {Json::object(), Json{{"list", nullptr}}, Json{{"list", nullptr}, {"rows", nullptr}}}) {
        reply = LocalHttpResponder::envelope(data);
        EXPECT_TRUE(await(api.fetchInteractionNotices(-1)).items.isEmpty()) << data.dump();
    }
    // Null data is a failure, unlike an object that merely has no list.
    reply = LocalHttpResponder::envelope(nullptr);
    EXPECT_EQ(messageOf(failureOf(api.fetchInteractionNotices(-1))), QStringLiteral("服务器响应缺少数据"));
}

// A list of the wrong type is an answer the client cannot read: it fails the load (the screen
// says so) instead of reading as "no notices" beside an unread count.
TEST_F(NoticeEndpoints, AListOfTheWrongTypeFailsTheLoad) {
    // The last case has readable rows beside a list of the wrong type and must still fail: rows
    // does not make up for a broken list.
    for (const Json& data : {Json{{"list", "nope"}}, Json{{"list", {{"noticeId", "a"}}}}, Json{{"rows", 5}},
                             Json{{"list", "nope"}, {"rows", Json::array({{{"noticeId", "a"}}})}}}) {
        reply = LocalHttpResponder::envelope(data);
        const auto error = failureOf(api.fetchInteractionNotices(-1));
        // Stops here if the load succeeded, before the text of a failure that does not exist is
        // read.
        ASSERT_TRUE(error) << data.dump();
        EXPECT_TRUE(messageOf(error).startsWith(QStringLiteral("服务器响应格式错误")))
            << messageOf(error).toStdString();
    }
}

TEST_F(NoticeEndpoints, TheUnreadCountReadsNumbersAndTexts) {
    const struct {
        Json data;
        // A fraction is cut, not rounded (4.9 gives 4), and digits in a text are parsed. A text
        // without a number and a boolean count as 0 instead of failing the call.
        qint64 count;
    } rows[] = {{Json(4), 4}, {Json(4.9), 4}, {Json("12"), 12}, {Json("x"), 0}, {Json(true), 0}};
    for (const auto& row : rows) {
        reply = LocalHttpResponder::envelope(row.data);
        EXPECT_EQ(await(api.fetchInteractionUnreadCount()), row.count) << row.data.dump();
    }
    // Null data is reported as missing, so it cannot pass for a count of zero.
    reply = LocalHttpResponder::envelope(nullptr);
    EXPECT_EQ(messageOf(failureOf(api.fetchInteractionUnreadCount())), QStringLiteral("服务器响应缺少数据"));
}

TEST_F(NoticeEndpoints, AFavoritePageLeavesOutAnUnreadableRecordAndKeepsTheRest) {
    reply = LocalHttpResponder::envelope(
        {{"list", Json::array({{{"id", 1}}, {{"id", 2}, {"targetNickname", 5}}, {{"id", 3}}})}, {"total", 3}});
    const MessageFavoritePage page = await(api.fetchFavorites());
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.items[1].id, QStringLiteral("3"));
    EXPECT_EQ(page.total, 3);
    EXPECT_EQ(page.leftOut, 1);
    reply = LocalHttpResponder::envelope(Json::object());
    // The whole page is compared, so an answer without a list must leave total and leftOut at
    // their defaults as well.
    EXPECT_EQ(await(api.fetchFavorites()), MessageFavoritePage{});
}
