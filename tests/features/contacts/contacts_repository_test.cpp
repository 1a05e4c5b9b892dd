// The contacts gateway against the development server: what each operation sends (verb,
// path, query, body) and what the server's answers and changes read back as.
#include "devserver/dev_server.h"
#include "features/contacts/data/contacts_repository.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using devserver::DevServer;
using devserver::RecordedRequest;
using namespace orvane;
using testing_support::await;

namespace {

// Drives a contacts repository against a real server running inside the test, then checks both
// ends of each exchange: the request the server recorded and the values its answer was read into.
// SetUp starts the server first, because the client needs its base URL, then signs in and builds
// the repository over that same client. Tests await one operation at a time, so the newest
// recorded request belongs to the call just made. Server state carries over between the steps of a
// test, which makes their order matter, but each test gets a new server.
class ContactsGatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start(0));
        api_ = std::make_shared<ImApiClient>(server_.baseUrl());
        signIn("demo");
        repo_ = std::make_unique<ContactsRepository>(api_);
    }
    // Swaps the session on the client that repo_ also holds, so the existing repository acts as
    // the new user from its next call. The server and its data stay as they are, which lets one
    // test see both sides of a friendship.
    void signIn(const char* username) {
        api_->setSession(AuthSession::fromJson(server_.issueSession(QString::fromLatin1(username))));
    }
    // Needs at least one recorded request. When an operation sends several, this is the final one.
    const RecordedRequest& last() const { return server_.requests().last(); }
    // Returns the error's message, or a marker no real message equals, so an unexpected success
    // shows up as a mismatch. Other exception types pass through and fail the test.
    QString failure(QCoro::Task<void>&& task) {
        try {
            await(std::move(task));
        } catch (const ImApiException& e) {
            return e.message();
        }
        return QStringLiteral("<no failure>");
    }

    // Members are destroyed in reverse order, so the repository and its client go before the
    // server they talk to.
    DevServer server_;
    std::shared_ptr<ImApiClient> api_;
    std::unique_ptr<ContactsRepository> repo_;
};

}  // namespace

TEST_F(ContactsGatewayTest, FriendOperationsSendTheirRequestShapes) {
    struct Case {
        // A function rather than a task: a QCoro task starts running when it is created, so stored
        // tasks would all send at once and last() could not be matched to a row.
        std::function<QCoro::Task<void>()> call;
        QByteArray method;
        QByteArray target;
        QByteArray body;
    };
    // The rows share one server and run in order, so friend 10003 is deleted after the rows that
    // edit that friendship. A remark is trimmed, and one of blanks alone drops the query
    // parameter; a friend group name keeps its spaces. Flags travel as 1 or 0.
    const Case cases[] = {
        {[&] { return repo_->applyFriend("10005", "   "); }, "POST", "/im/friend/apply?targetUserId=10005", ""},
        {[&] { return repo_->applyFriend("10005", "  你好 "); }, "POST",
         "/im/friend/apply?targetUserId=10005&remark=%E4%BD%A0%E5%A5%BD", ""},
        {[&] { return repo_->updateFriendRemark("10003", " 王总 "); }, "PUT", "/im/friend/10003/remark",
         R"({"remark":"王总"})"},
        {[&] { return repo_->updateFriendGroup("10003", " 领导 "); }, "PUT", "/im/friend/10003/group",
         R"({"groupName":" 领导 "})"},
        {[&] { return repo_->setFriendStrongNotify("10003", true); }, "PUT", "/im/friend/10003/set-strong-notify",
         R"({"isStrongNotify":1})"},
        {[&] { return repo_->setFriendStrongNotify("10003", false); }, "PUT", "/im/friend/10003/set-strong-notify",
         R"({"isStrongNotify":0})"},
        {[&] { return repo_->blacklistFriend("10004"); }, "POST", "/im/friend/10004/blacklist", ""},
        {[&] { return repo_->removeFromBlacklist("10004"); }, "POST", "/im/friend/blacklist/remove?blackUserId=10004",
         ""},
        {[&] { return repo_->deleteFriend("10003"); }, "DELETE", "/im/friend/10003", ""},
    };
    for (const Case& c : cases) {
        await(c.call());
        EXPECT_EQ(last().method, c.method) << c.target.constData();
        EXPECT_EQ(last().target, c.target);
        EXPECT_EQ(last().body, c.body) << c.target.constData();
    }
}

TEST_F(ContactsGatewayTest, FriendListsAndTheirChanges) {
    auto friends = await(repo_->fetchFriends());
    ASSERT_EQ(friends.size(), 4);
    EXPECT_EQ(friends[0].friendId, "10002");
    EXPECT_EQ(friends[0].displayName(), "娜娜");
    EXPECT_EQ(friends[0].isTop, 1);
    ASSERT_TRUE(friends[0].createTime.has_value());

    // Received from liuyang; accepting makes the two friends both ways.
    const auto received = await(repo_->fetchFriendRequests());
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].displayName(), "刘洋");
    await(repo_->handleFriendRequest(received[0].id, true));
    // Status 1 accepts and 2 rejects; both travel in the query with an empty body.
    EXPECT_EQ(last().target, "/im/friend/request/handle?requestId=" + received[0].id.toUtf8() + "&status=1");
    EXPECT_TRUE(last().body.isEmpty());
    EXPECT_EQ(await(repo_->fetchFriends()).size(), 5);
    // A request can be answered once. The second answer is refused even though it differs from the
    // first.
    EXPECT_EQ(failure(repo_->handleFriendRequest(received[0].id, false)), "[400] 该申请已处理");

    // Sent to oa_sunli without names on the wire: completed from the batch lookup.
    const auto sent = await(repo_->fetchSentFriendRequests());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toUserId, "10006");
    EXPECT_EQ(sent[0].nickname, "孙丽");
    // Fetching sent requests ends with this second call, so last() shows the name lookup and not
    // the list request.
    EXPECT_EQ(last().target, "/im/user/batch-info");
    EXPECT_EQ(last().body, R"(["10006"])");

    // Rejecting as the addressee.
    signIn("oa_sunli");
    const auto theirs = await(repo_->fetchFriendRequests());
    ASSERT_EQ(theirs.size(), 1);
    await(repo_->handleFriendRequest(theirs[0].id, false));
    EXPECT_TRUE(last().target.endsWith("&status=2"));
    signIn("demo");
    // The sender still finds the rejected request in the list, now with status 2.
    EXPECT_EQ(await(repo_->fetchSentFriendRequests())[0].status, 2);
}

TEST_F(ContactsGatewayTest, BlacklistAndSelfApplicationAreRefusedWhereTheyCannotWork) {
    // Refused before the request; the server refuses it too.
    const auto before = server_.requests().size();
    // The spaces around the user's own id show that it is trimmed before the comparison. The
    // unchanged request count proves the refusal was local; calling api_ directly skips that
    // check, and the server's own refusal carries the "[400]" prefix.
    EXPECT_EQ(failure(repo_->applyFriend(" 10001 ", {})), "不能添加自己为好友");
    EXPECT_EQ(server_.requests().size(), before);
    EXPECT_EQ(failure(api_->applyFriend("10001", {})), "[400] 不能添加自己为好友");
    await(repo_->blacklistFriend("10004"));
    auto profile = await(api_->fetchUserProfile("10004"));
    // The two flags point in opposite directions: isBlacklist means the viewer blocked this user,
    // isBlacked means this user blocked the viewer. After one block, each side sees just one of
    // them set.
    EXPECT_EQ(profile.isBlacklist, 1);
    EXPECT_EQ(profile.friendStatus, 0);
    signIn("zhaomin");
    profile = await(api_->fetchUserProfile("10001"));
    EXPECT_EQ(profile.isBlacked, 1);
    EXPECT_EQ(profile.isBlacklist, 0);
    EXPECT_EQ(failure(repo_->applyFriend("10001", {})), "[400] 对方拒绝接收你的好友申请");
    signIn("demo");
    await(repo_->removeFromBlacklist("10004"));
    EXPECT_EQ(await(api_->fetchUserProfile("10004")).isBlacklist, 0);
}

TEST_F(ContactsGatewayTest, UserSearchAndProfiles) {
    const auto found = await(repo_->searchUsers("li"));
    EXPECT_EQ(last().target, "/im/user/search?keyword=li&limit=20");
    QStringList ids;
    for (const auto& u : found) ids.append(u.userId);
    EXPECT_EQ(ids, QStringList({"10002", "10005", "10006"}));
    EXPECT_EQ(found[0].friendStatus, 1);
    EXPECT_EQ(found[1].friendStatus, 0);
    EXPECT_EQ(found[1].displayName(), "刘洋");

    const UserProfile assistant = await(api_->fetchUserProfile("10007"));
    EXPECT_EQ(assistant.systemAccount, 1);
    EXPECT_EQ(assistant.friendStatus, 1);
    const UserProfile me = await(api_->fetchUserProfile("10001"));
    EXPECT_EQ(me.displayName(), "陈晓明");
    EXPECT_EQ(me.gender, 1);
    EXPECT_EQ(me.form, "浙江 杭州");
}

TEST_F(ContactsGatewayTest, GroupOperationsSendTheirRequestShapes) {
    const GroupContact created = await(repo_->createGroup("新项目组", {"10002", "10005"}));
    EXPECT_EQ(last().body, R"({"name":"新项目组","memberIds":["10002","10005"]})");
    EXPECT_EQ(created.ownerId, "10001");
    // The two invited members plus the creator.
    EXPECT_EQ(created.memberCount, 3);
    const QByteArray id = created.id.toUtf8();

    const GroupContact updated = await(repo_->updateGroup(created.id, " 新名 ", " 公告 ", std::nullopt, 0, std::nullopt));
    // Absent optionals are left out of the body, while a present 0 is still sent as searchType.
    // Below, an empty announcement is sent as "" rather than omitted.
    EXPECT_EQ(last().body, R"({"id":")" + id + R"(","name":"新名","announcement":"公告","searchType":0})");
    EXPECT_EQ(updated.name, "新名");
    await(repo_->updateGroup(created.id, "新名", "", QString("a.png"), 1, 200));
    EXPECT_EQ(last().body, R"({"id":")" + id + R"(","name":"新名","announcement":"","avatar":"a.png","searchType":1,"maxMemberCount":200})");

    auto members = await(repo_->fetchGroupMembers(created.id));
    EXPECT_EQ(last().target, "/im/group/" + id + "/members?page=1&pageSize=500&excludeSelf=true");
    // The caller is excluded by default, so a group of three yields two; passing false brings back
    // the third.
    EXPECT_EQ(members.size(), 2);
    members = await(repo_->fetchGroupMembers(created.id, false));
    EXPECT_TRUE(last().target.endsWith("excludeSelf=false"));
    ASSERT_EQ(members.size(), 3);
    EXPECT_EQ(members[0].role, 2);

    await(repo_->addGroupMembers(created.id, {"10004"}));
    EXPECT_EQ(last().body, R"(["10004"])");
    await(repo_->removeGroupMember(created.id, "10005"));
    EXPECT_EQ(last().target, "/im/group/" + id + "/members/10005/remove");
    const GroupMemberContact mine = await(repo_->setGroupNickname(created.id, " 小陈 "));
    EXPECT_EQ(last().body, R"({"nickname":"小陈"})");
    EXPECT_EQ(mine.effectiveDisplayName(), "小陈");

    const GroupPermissionInfo permission = await(repo_->fetchGroupPermission(created.id));
    // Three at creation, plus 10004, minus 10005, leaves three.
    EXPECT_EQ(permission.totalMemberCount, 3);
    ASSERT_EQ(permission.companies.size(), 1);
    EXPECT_EQ(permission.companies[0].memberCount, 3);

    await(repo_->clearGroupMessageHistory(created.id));
    EXPECT_EQ(last().method, "DELETE");
    EXPECT_EQ(last().target, "/im/group/" + id + "/message/clear-history");
    // The owner cannot quit, so the group has to be dissolved before the list returns to the other
    // two.
    EXPECT_EQ(failure(repo_->quitGroup(created.id)), "[400] 群主不能退出群聊，请先解散群聊");
    await(repo_->dissolveGroup(created.id));
    EXPECT_EQ(last().target, "/im/group/" + id + "/dissolve");
    EXPECT_EQ(await(repo_->fetchGroups()).size(), 2);
}

TEST_F(ContactsGatewayTest, DiscoverAndJoinGroups) {
    signIn("liuyang");
    const auto found = await(repo_->discoverGroups("羽毛球"));
    EXPECT_EQ(last().target, "/im/group/discover?keyword=%E7%BE%BD%E6%AF%9B%E7%90%83&limit=20");
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].joinType, 1);
    EXPECT_EQ(await(repo_->joinGroup(found[0].id, QString())), "joined");
    // An empty join message adds no query parameter. Joining raises this user's group count to
    // two, and quitting brings it back to one.
    EXPECT_EQ(last().target, "/im/group/30002/join");
    EXPECT_EQ(await(repo_->fetchGroupDetail("30002")).memberCount, 4);
    EXPECT_EQ(await(repo_->fetchGroups()).size(), 2);
    await(repo_->quitGroup("30002"));
    EXPECT_EQ(await(repo_->fetchGroups()).size(), 1);
}
