// Answer shapes of the friend, group and user endpoints: absent data, bad rows, and the
// completion of sent friend requests from the batch user lookup.
#include "im_api_client_test_support.h"

using namespace rest_test;
using testing_support::await;

namespace {

struct ContactsClient : ClientFixture {
    ContactsClient() { api.setSession(session("a")); }
};

}  // namespace

TEST_F(ContactsClient, AbsentDataIsAnEmptyListOnlyWhereAllowed) {
    server.setHandler([](const Request&) { return LocalHttpResponder::envelope(nullptr); });
    EXPECT_TRUE(await(api.fetchFriends()).isEmpty());
    EXPECT_TRUE(await(api.fetchGroups()).isEmpty());
    EXPECT_TRUE(await(api.fetchFriendRequests()).isEmpty());
    EXPECT_TRUE(await(api.fetchSentFriendRequests()).isEmpty());
    const QString missing = QStringLiteral("服务器响应缺少数据");
    EXPECT_EQ(messageOf(failureOf(api.searchUsers(QStringLiteral("a")))), missing);
    EXPECT_EQ(messageOf(failureOf(api.discoverGroups(QStringLiteral("a")))), missing);
    EXPECT_EQ(messageOf(failureOf(api.fetchGroupMembers(QStringLiteral("g"), true))), missing);
    EXPECT_EQ(messageOf(failureOf(api.fetchGroupDetail(QStringLiteral("g")))), missing);
    EXPECT_EQ(messageOf(failureOf(api.joinGroup(QStringLiteral("g"), std::nullopt))), missing);
    EXPECT_TRUE(await(api.fetchUserBasicInfoBatch({})).isEmpty());
    EXPECT_EQ(server.requests.size(), 9);  // the empty batch sent nothing
}

TEST_F(ContactsClient, OneBadRowFailsTheWholeList) {
    server.setHandler([](const Request&) {
        return LocalHttpResponder::envelope(Json::array({{{"friendId", 1}}, {{"friendId", 2}, {"isTop", true}}}));
    });
    const QString m = messageOf(failureOf(api.fetchFriends()));
    EXPECT_TRUE(m.startsWith(QStringLiteral("服务器响应格式错误：")) && m.contains("isTop")) << m.toStdString();
}

TEST_F(ContactsClient, JoinGroupAnswersWithTheTextFormOfData) {
    Json data = "joined";
    server.setHandler([&](const Request&) { return LocalHttpResponder::envelope(data); });
    EXPECT_EQ(await(api.joinGroup(QStringLiteral("g"), QString())), QStringLiteral("joined"));
    EXPECT_EQ(server.requests.last().target, "/im/group/g/join");
    data = 1;
    EXPECT_EQ(await(api.joinGroup(QStringLiteral("g"), QStringLiteral("  "))), QStringLiteral("1"));
    EXPECT_EQ(server.requests.last().target, "/im/group/g/join?remark=%20%20");
}

TEST_F(ContactsClient, SentRequestsAreCompletedFromOneBatchLookup) {
    Json sent = Json::array({
        {{"id", 1}, {"toUserId", "7"}, {"toNickname", "  "}, {"toAvatar", "own.png"}},
        {{"id", 2}, {"toUserId", "8"}, {"toNickname", "有名"}, {"toAvatar", "b.png"}},
        {{"id", 3}, {"toUserId", " 7 "}, {"toNickname", ""}},
        {{"id", 4}, {"toUserId", "9"}},
    });
    Json batch = Json::array({{{"userId", "7"}, {"nickname", "旧"}, {"avatar", "new.png"}},
                              {{"userId", "7"}, {"nickname", "张三"}, {"username", "zs"}},
                              {{"userId", "8"}, {"nickname", "不覆盖"}}});
    int batchStatus = 200;
    server.setHandler([&](const Request& r) {
        if (r.path() == "/im/user/batch-info") {
            if (batchStatus != 200) return LocalHttpResponder::json(batchStatus, {{"message", "x"}});
            return LocalHttpResponder::envelope(batch);
        }
        return LocalHttpResponder::envelope(sent);
    });
    auto requests = await(api.fetchSentFriendRequests());
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(server.requests.last().json(), Json::parse(R"(["7","9"])"));  // trimmed, each once
    EXPECT_EQ(requests[0].nickname, "张三");  // the later row for "7" wins
    EXPECT_EQ(requests[0].username, "zs");
    EXPECT_EQ(requests[0].avatar, "own.png");  // non-blank values stay
    EXPECT_EQ(requests[1].nickname, "有名");    // in the map without needing it: blanks only change
    EXPECT_EQ(requests[2].nickname, "");       // " 7 " is not a key of the answer
    EXPECT_EQ(requests[3].nickname, "");       // 9 did not come back

    batchStatus = 500;
    requests = await(api.fetchSentFriendRequests());
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].nickname, "");

    sent = Json::array({{{"toUserId", "8"}, {"toNickname", "有"}, {"toAvatar", "a"}}});
    const auto before = server.requests.size();
    EXPECT_EQ(await(api.fetchSentFriendRequests()).size(), 1);
    EXPECT_EQ(server.requests.size(), before + 1);  // nothing needed completing: no batch call
}

TEST_F(ContactsClient, SentRequestsOfALeftSessionAreNotCompletedUnderTheNextOne) {
    server.setHandler([&](const Request& request) {
        if (request.target.startsWith("/im/user/batch-info")) return LocalHttpResponder::envelope(Json::array());
        // Another user signs in while the first one's list is on its way.
        api.setSession(AuthSession(QStringLiteral("b"), QStringLiteral("r2"), QStringLiteral("u2"),
                                   QStringLiteral("dev-1")));
        return LocalHttpResponder::envelope(Json::array({{{"id", 1}, {"toUserId", "7"}}}));
    });
    EXPECT_EQ(await(api.fetchSentFriendRequests()).size(), 1);
    ASSERT_EQ(server.requests.size(), 1);  // no lookup of the first user's contacts in the second's name
}
