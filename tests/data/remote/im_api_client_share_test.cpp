// The share-link endpoints: verb, path, query and body of each, and no request for a code
// that could reach another path.
#include "im_api_client_test_support.h"

using namespace rest_test;
using orvane::ShareLink;
using testing_support::await;

namespace {

// A signed-in client whose server answers every request with the reply field, so a test can change
// the answer between two calls.
struct ShareEndpoint : ClientFixture {
    ShareEndpoint() {
        api.setSession(session("tok"));
        server.setHandler([this](const Request&) { return reply; });
    }
    // The expireTime is no date, and creating a link still succeeds with it. In the table below
    // the same answer also serves preview, accept and revoke, which must get by without fields of
    // their own.
    Reply reply = LocalHttpResponder::envelope(
        {{"id", 7}, {"shortCode", "Ab12cd"}, {"shortUrl", "https://s.example/Ab12cd"}, {"expireTime", "x"}});
};

}  // namespace

TEST_F(ShareEndpoint, EachCallSendsItsVerbPathQueryAndBody) {
    // The space must become %20 and the & must become %26; a bare & would start a new query
    // parameter.
    const QString remark = QStringLiteral("周末 聚会&");
    // The wrapping coroutines drop results of different types, so that one table can hold all the
    // calls. They use their captures while they run, so the rows must stay alive until each await
    // is done.
    struct Row {
        std::function<QCoro::Task<void>()> call;
        const char* method;
        const char* target;
        const char* body;  // nullptr: none
    } rows[] = {
        {[&]() -> QCoro::Task<void> { co_await api.createFriendShare({}); }, "POST", "/im/share/friend", "{}"},
        {[&]() -> QCoro::Task<void> { co_await api.createFriendShare(remark); }, "POST",
         "/im/share/friend?remark=%E5%91%A8%E6%9C%AB%20%E8%81%9A%E4%BC%9A%26", "{}"},
        {[&]() -> QCoro::Task<void> { co_await api.createGroupInviteShare(QStringLiteral("30001"), QStringLiteral(" ")); },
         "POST", "/im/share/group/invite?groupId=30001&remark=%20", "{}"},
        {[&]() -> QCoro::Task<void> { co_await api.createCompanyShare(QStringLiteral("20001"), {}); }, "POST",
         "/im/share/company/invite?companyId=20001&inviteType=0", "{}"},
        {[&]() -> QCoro::Task<void> { co_await api.createRegisterShare(QStringLiteral("r")); }, "POST",
         "/im/share/register/invite?remark=r", "{}"},
        {[&]() -> QCoro::Task<void> { co_await api.previewShare(QStringLiteral("Ab12cd")); }, "GET",
         "/im/share/Ab12cd/preview", nullptr},
        {[&]() -> QCoro::Task<void> { co_await api.acceptShare(QStringLiteral("Ab12cd"), true); }, "POST",
         "/im/share/Ab12cd/apply", "{}"},
        {[&]() -> QCoro::Task<void> { co_await api.acceptShare(QStringLiteral("Ab12cd"), false); }, "POST",
         "/im/share/Ab12cd/accept", "{}"},
        {[&]() -> QCoro::Task<void> { co_await api.revokeShare(QStringLiteral("Ab12cd")); }, "DELETE",
         "/im/share/Ab12cd", nullptr},
    };
    for (const Row& row : rows) {
        server.requests.clear();
        await(row.call());
        ASSERT_EQ(server.requests.size(), 1) << row.target;
        EXPECT_EQ(server.requests[0].method, row.method) << row.target;
        // A remark of one blank is still sent, as %20; only an empty one is left out. For
        // acceptShare, true leads to "apply" and false to "accept".
        EXPECT_EQ(server.requests[0].target, row.target);
        EXPECT_EQ(server.requests[0].header("Authorization"), "Bearer tok") << row.target;
        if (row.body) {
            // Parsed on both sides, so spacing in the JSON does not matter. The POST calls send an
            // empty object even though their values travel in the query.
            EXPECT_EQ(server.requests[0].json(), Json::parse(row.body)) << row.target;
        } else {
            EXPECT_TRUE(server.requests[0].body.isEmpty()) << row.target;
        }
    }
}

TEST_F(ShareEndpoint, CreatedLinkAndPreviewAreDecoded) {
    const ShareLink link = await(api.createFriendShare({}));
    EXPECT_EQ(link.shortCode, QStringLiteral("Ab12cd"));
    EXPECT_EQ(link.url(), QStringLiteral("https://s.example/Ab12cd"));
    reply = LocalHttpResponder::envelope({{"shortCode", "Ab12cd"}, {"action", "join_group"}, {"relation", "member"}});
    const auto preview = await(api.previewShare(QStringLiteral("Ab12cd")));
    EXPECT_EQ(preview.action, QStringLiteral("join_group"));
    // Being a member already settles an action of "join_group".
    EXPECT_TRUE(preview.alreadySettled());
}

TEST_F(ShareEndpoint, ACodeThatIsNoShortCodeSendsNothing) {
    // Covers path steps, a slash both plain and encoded, a space and letters outside ASCII. For
    // length, three letters are too few and 33 are too many.
    for (const char* code : {"", "../x", "a/b", "a%2Fb", "abc", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefg", "Ab12 cd", "分享分享"}) {
        const QString c = QString::fromUtf8(code);
        // The server would answer these calls with success, so the failure and its text come from
        // the client's own check.
        EXPECT_EQ(messageOf(failureOf(api.revokeShare(c))), orvane::kInvalidShareCodeText) << code;
        EXPECT_EQ(messageOf(failureOf(api.previewShare(c))), orvane::kInvalidShareCodeText) << code;
        EXPECT_EQ(messageOf(failureOf(api.acceptShare(c, true))), orvane::kInvalidShareCodeText) << code;
    }
    // The log is not cleared in the loop, so this one check covers all the codes and all three
    // calls.
    EXPECT_TRUE(server.requests.isEmpty());
}
