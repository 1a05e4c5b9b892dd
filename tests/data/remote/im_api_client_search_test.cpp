/*
 * Checks the client's search calls from both sides: the exact query string they send, and how
 * answers of differing shape become hits or errors. The SearchEndpoint fixture signs in and
 * answers every request with its reply field, read at the moment of the request, so a test sets
 * the reply first and then makes the call. Request checks read the server's log, while answer
 * checks read the decoded result or the message of the failure.
 */
#include "im_api_client_test_support.h"

using namespace rest_test;
using orvane::ConversationSearchHit;
using testing_support::await;

namespace {

struct SearchEndpoint : ClientFixture {
    SearchEndpoint() {
        api.setSession(session("tok"));
        server.setHandler([this](const Request&) { return reply; });
    }
    // Wraps the list in an envelope with a matching total and runs one group search on it. Target
    // and keyword are fixed, because only the decoding of the items matters here.
    QList<ConversationSearchHit> hitsFor(const Json& list) {
        reply = LocalHttpResponder::envelope({{"list", list}, {"total", list.size()}});
        return await(api.searchConversation(conversation(ConversationType::Group, "9"), QStringLiteral("x")));
    }
    // An empty list is a valid answer, so a test that looks only at the request need not set one.
    Reply reply = LocalHttpResponder::envelope({{"list", Json::array()}});
};

}  // namespace

TEST_F(SearchEndpoint, QueryKeysInOrderAndOnlyWhenGiven) {
    const Conversation privateChat = conversation(ConversationType::Private, "42");
    // The slash in the id has to arrive as %2F, or it would split the id into two path segments.
    const Conversation group = conversation(ConversationType::Group, "g/1");
    // Holds a function and not a task, because a QCoro task starts at once and would send its
    // request while the table is still being filled.
    struct Row {
        std::function<QCoro::Task<QList<ConversationSearchHit>>()> call;
        const char* target;
    } rows[] = {
        {[&] { return api.searchConversation(privateChat, QStringLiteral("   ")); },
         "/im/message/private/search?page=1&pageSize=30&friendId=42"},
        {[&] {
             // The keyword is trimmed before it is encoded: its two characters give three UTF-8
             // bytes each, six %XX groups with no %20 at either end. A keyword of blanks only, as
             // in the row above, drops the parameter.
             return api.searchConversation(privateChat, QStringLiteral(" 周报 "), QStringLiteral("file"),
                                           QStringLiteral("7"), qint64(100), qint64(200));
         },
         "/im/message/private/search?page=1&pageSize=30&keyword=%E5%91%A8%E6%8A%A5&msgType=file&senderId=7"
         "&startTimeMs=100&endTimeMs=200&friendId=42"},
        {[&] { return api.searchConversation(group, {}, QString(), QString(), std::nullopt, qint64(0)); },
         "/im/group/g%2F1/message/search?page=1&pageSize=30&endTimeMs=0"},
    };
    for (const Row& row : rows) {
        server.requests.clear();
        await(row.call());
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_EQ(server.requests[0].method, "GET");
        // Compares the raw target, so order and encoding count too. In the last row the unset
        // start time is left out, while an end time of 0 is sent as endTimeMs=0.
        EXPECT_EQ(server.requests[0].target, row.target);
        EXPECT_EQ(server.requests[0].header("Authorization"), "Bearer tok");
    }
}

TEST_F(SearchEndpoint, HitsOfBothServerShapesReadAlike) {
    const QList<ConversationSearchHit> hits = hitsFor(Json::array({
        // The group path's names.
        {{"id", 51}, {"messageType", "image"}, {"nickname", "李娜"}, {"sendTime", "2024-03-01T09:30:00"}},
        // Only "senderName": it becomes the nickname too.
        {{"messageId", "52"}, {"senderName", "王强"}, {"content", "原文"}, {"contentText", ""}},
        // Nulls count as absent; an empty text ends a chain.
        {{"messageId", nullptr},
         {"id", "53"},
         {"msgType", nullptr},
         {"senderNickname", ""},
         {"nickname", "x"}},
        Json::object(),
    }));
    // The empty object at the end is not dropped; it becomes a hit with empty texts.
    ASSERT_EQ(hits.size(), 4);
    // The id arrives as the number 51 under "id" and is read as text.
    EXPECT_EQ(hits[0].messageId, QStringLiteral("51"));
    EXPECT_EQ(hits[0].effectiveMessageId(), QStringLiteral("51"));
    EXPECT_EQ(hits[0].messageType, QStringLiteral("image"));
    EXPECT_EQ(hits[0].senderNickname, QStringLiteral("李娜"));
    // The item has only "nickname", which fills both name fields.
    EXPECT_EQ(hits[0].senderName, QStringLiteral("李娜"));
    ASSERT_TRUE(hits[0].sendTime.has_value());
    // The time carries no zone and is shown as it came, 09:30 in and 09:30 out.
    EXPECT_EQ(hits[0].sendTime->toString(QStringLiteral("MM-dd HH:mm")), QStringLiteral("03-01 09:30"));

    EXPECT_EQ(hits[1].senderNickname, QStringLiteral("王强"));
    EXPECT_EQ(hits[1].senderName, QStringLiteral("王强"));
    // An item that names no type counts as text.
    EXPECT_EQ(hits[1].messageType, QStringLiteral("text"));
    // The empty contentText does not hide the content here, unlike an empty name in the name
    // chain.
    EXPECT_EQ(hits[1].summary(), QStringLiteral("原文"));
    EXPECT_FALSE(hits[1].sendTime.has_value());

    EXPECT_EQ(hits[2].effectiveMessageId(), QStringLiteral("53"));
    EXPECT_EQ(hits[2].messageType, QStringLiteral("text"));
    EXPECT_EQ(hits[2].senderNickname, QString());
    EXPECT_EQ(hits[2].senderName, QString());  // the raw nickname chain: "senderNickname" "" wins
    EXPECT_EQ(hits[2].effectiveSenderName(), QString());

    EXPECT_EQ(hits[3].effectiveMessageId(), QString());
    EXPECT_EQ(hits[3].effectiveSenderName(), QString());
}

TEST_F(SearchEndpoint, AnUnreadableHitFailsTheWholeAnswer) {
    // A kind given only as a number, a name that is no text, a list item that is no object.
    for (const Json& bad :
         {Json{{"id", "1"}, {"messageType", 2}}, Json{{"id", "1"}, {"nickname", 5}}, Json("x")}) {
        // The first item is readable, so a decoder that skipped bad items would return one hit
        // instead of failing.
        reply = LocalHttpResponder::envelope({{"list", Json::array({{{"id", "0"}}, bad})}});
        const auto error = failureOf(api.searchConversation(conversation(ConversationType::Group, "9"), {}));
        EXPECT_THROW(std::rethrow_exception(error), ImApiException) << bad.dump();
        EXPECT_TRUE(messageOf(error).startsWith(QStringLiteral("服务器响应格式错误")))
            << messageOf(error).toStdString();
    }
    // Success without data has its own message, apart from the format error.
    reply = LocalHttpResponder::envelope(nullptr);
    EXPECT_EQ(messageOf(failureOf(api.searchConversation(conversation(ConversationType::Group, "9"), {}))),
              QStringLiteral("服务器响应缺少数据"));
    // The error code is looked at before the data: the message is the code in brackets and the
    // server's text, with no complaint about the null.
    reply = LocalHttpResponder::envelope(nullptr, 403, "你不是该群成员");
    EXPECT_EQ(messageOf(failureOf(api.searchConversation(conversation(ConversationType::Group, "9"), {}))),
              QStringLiteral("[403] 你不是该群成员"));
}

TEST_F(SearchEndpoint, GlobalSearchSendsTheKeywordUnchangedAndReadsTheObject) {
    reply = LocalHttpResponder::envelope(
        {{"keyword", " 周 "}, {"users", Json::array({{{"userId", 88}, {"nickname", "周一"}}})}});
    // Unlike in the conversation search, the blanks around the keyword are kept and show as %20 on
    // both sides of the character's three bytes.
    const orvane::GlobalSearchResult result = await(api.searchAll(QStringLiteral(" 周 ")));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].method, "GET");
    EXPECT_EQ(server.requests[0].target, "/im/search/all?keyword=%20%E5%91%A8%20&limit=30");
    EXPECT_EQ(server.requests[0].header("Authorization"), "Bearer tok");
    ASSERT_EQ(result.users.size(), 1);
    EXPECT_EQ(result.users[0].userId, QStringLiteral("88"));

    const struct {
        Reply reply;
        const char* message;
    } failures[] = {
        {LocalHttpResponder::envelope(nullptr), "服务器响应缺少数据"},
        {LocalHttpResponder::envelope(nullptr, 500, "搜索服务不可用"), "[500] 搜索服务不可用"},
    };
    for (const auto& row : failures) {
        reply = row.reply;
        EXPECT_EQ(messageOf(failureOf(api.searchAll(QStringLiteral("x")))), QString::fromUtf8(row.message));
    }
    // Data that is no object, and an unreadable hit, fail as format errors.
    for (const Json& data : {Json::array(), Json{{"groups", Json::array({{{"memberCount", "3"}}})}}}) {
        // The array fails because the answer must be an object, and the group fails because
        // memberCount is the text "3". Numbers are not read from text, although ids are read from
        // numbers.
        reply = LocalHttpResponder::envelope(data);
        EXPECT_TRUE(messageOf(failureOf(api.searchAll(QStringLiteral("x")))).startsWith(QStringLiteral("服务器响应格式错误")))
            << data.dump();
    }
}
