// Reading share codes out of what users paste, scan or click, and the preview's labels.
#include "domain/share/share_link.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Holds the outcome of both stages for one input. They are kept apart because extraction may
// return a text that the code check then refuses.
struct CodeCase {
    const char* input;
    const char* found;  // what extractShareShortCode returns
    bool usable;        // whether it may reach a request
};

}  // namespace

TEST(ShareCodeTest, ExtractionFindsTheCodeAndOnlyWellFormedCodesAreUsable) {
    // The parameter name matches in any letter case and is also found in a fragment's query;
    // without it the last path segment counts, and a text with neither comes back trimmed. Escapes
    // are decoded before the check, so "a%2Fb" is judged as "a/b" and refused. By length, two
    // characters are refused, four and 32 accepted, 33 refused.
    const CodeCase cases[] = {
        {"   ", "", false},
        {"AbC123", "AbC123", true},
        {" AbC123 ", "AbC123", true},
        {"https://ziz.example/x?SHORTCODE=Q9q9", "Q9q9", true},
        {"https://ziz.example/x?a=1&shortcode=Q9q9&b=2", "Q9q9", true},
        {"https://ziz.example/app#/open?shortCode=Q9q9", "Q9q9", true},
        {"https://ziz.example/home#/open?other=1", "home", true},  // no code in the fragment: the last segment
        {"https://ziz.example/share/AbC123/", "AbC123", true},
        {"https://ziz.example/s/AbC123", "AbC123", true},
        {"https://ziz.example/share", "share", true},
        {"https://ziz.example/x?shortCode=%41%42cd", "ABcd", true},
        {"orvaneim://share/Xy12Ab", "Xy12Ab", true},
        // Hostile texts: whatever is found never passes the code check.
        {"../x", "../x", false},
        {"a/b?c", "a/b?c", false},
        {"https://ziz.example/share/a%2F..%2Fadmin", "a/../admin", false},
        {"https://ziz.example/x?shortCode=a%2Fb", "a/b", false},
        {"https://ziz.example/x?shortCode=%2E%2E", "..", false},
        {"https://ziz.example/s/ab", "ab", false},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefg", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefg", false},  // 33
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", true},     // 32
        {"Ab12-cd", "Ab12-cd", false},
        {"https://ziz.example/s/%E5%88%86%E4%BA%AB", "分享", false},
        {"https://ziz.example/x?shortCode=+", "+", false},  // percent-decoding alone: "+" stays
        {"https://ziz.example/", "https://ziz.example/", false},
    };
    for (const CodeCase& c : cases) {
        const QString found = extractShareShortCode(QString::fromUtf8(c.input));
        EXPECT_EQ(found, QString::fromUtf8(c.found)) << c.input;
        // The check gets the extracted text, not the input, so it judges the decoded form a
        // request would carry.
        EXPECT_EQ(isShareShortCode(found), c.usable) << c.input;
    }
}

TEST(ShareLinkTest, ReadsAnyValueAsTextAndPrefersTheShortUrl) {
    const ShareLink full = ShareLink::fromJson(
        Json::parse(R"({"shortCode":"Ab12","shortUrl":"https://s/Ab12","longUrl":"https://l?shortCode=Ab12"})"));
    EXPECT_EQ(full.url(), QStringLiteral("https://s/Ab12"));
    // The number reads as "1234" and the null short address as empty, which is what makes url()
    // fall back to the long one.
    const ShareLink longOnly = ShareLink::fromJson(Json::parse(R"({"shortCode":1234,"shortUrl":null,"longUrl":"L"})"));
    EXPECT_EQ(longOnly.shortCode, QStringLiteral("1234"));
    EXPECT_EQ(longOnly.url(), QStringLiteral("L"));
    // A null root reads as a blank link and does not throw.
    EXPECT_EQ(ShareLink::fromJson(Json()).url(), QString());
}

namespace {

// extraData is a text that itself holds JSON, so the user id in it takes a second parse. It is a
// number there and comes out as the text "10001".
SharePreview previewOf(const char* action, const char* relation, const char* expireTime = nullptr) {
    Json j{{"action", action}, {"relation", relation}, {"extraData", R"({"userId":10001})"}};
    // Leaves the key out when no time is given, which also keeps a null pointer from being turned
    // into a string.
    if (expireTime) j["expireTime"] = expireTime;
    return SharePreview::fromJson(j);
}

// The disabled flag is a column of its own because a label does not settle it: "加入群聊" appears in
// the table both enabled and disabled.
struct LabelCase {
    const char* action;
    const char* relation;
    const char* button;
    const char* status;
    bool disabled;
};

}  // namespace

TEST(SharePreviewTest, ActionTableGivesButtonStatusAndWhetherItActs) {
    // The action picks the wording and the relation refines it. An action without wording of its
    // own gets a general button and its raw name as status: "apply_vip" shows "申请", while
    // "Join_Group" shows "接受" because its capitals keep it from matching join_group.
    const LabelCase cases[] = {
        {"apply_friend", "friend", "已是好友", "你们已经是好友", true},
        {"apply_friend", "", "添加好友", "添加对方为好友", false},
        {"apply_join_company", "member", "已加入", "你已是该公司成员", true},
        {"apply_join_company", "accepted", "已加入", "你已是该公司成员", true},
        {"apply_join_company", "pending", "审批中", "加入申请审批中", true},
        {"join_company", "invited", "查看邀请", "你已收到该公司邀请", false},
        {"join_company", "stranger", "申请加入", "申请加入公司（需老板审批）", false},
        {"join_company_by_invite", "invited", "接受邀请", "接受邀请并加入公司", false},
        {"join_company_by_invite", "pending", "审批中", "加入申请审批中", true},
        {"register_user", "friend", "已是好友", "你们已经是好友", true},
        {"register_user", "", "与邀请人成为好友", "与邀请人成为好友", false},
        {"join_group", "member", "已加入", "你已是群成员", true},
        {"join_group", "", "加入群聊", "可通过此链接加入该群", false},
        {"join_group", "friend", "加入群聊", "可通过此链接加入该群", true},  // settled whatever the action
        {"apply_vip", "", "申请", "apply_vip", false},
        {"Join_Group", "", "接受", "Join_Group", false},  // names compare exactly
    };
    for (const LabelCase& c : cases) {
        // No expiry time is passed, so labels and flag follow from action and relation alone.
        const SharePreview p = previewOf(c.action, c.relation);
        EXPECT_EQ(p.actionButtonLabel(), QString::fromUtf8(c.button)) << c.action << " " << c.relation;
        EXPECT_EQ(p.actionDescription(), QString::fromUtf8(c.status)) << c.action << " " << c.relation;
        EXPECT_EQ(p.actionDisabled(), c.disabled) << c.action << " " << c.relation;
    }
    // The relation is the same in both checks; being invited leads to the invitation list for
    // join_company but not for join_company_by_invite, which accepts directly.
    EXPECT_TRUE(previewOf("join_company", "invited").opensCompanyInvites());
    EXPECT_FALSE(previewOf("join_company_by_invite", "invited").opensCompanyInvites());
    EXPECT_TRUE(previewOf("join_company", "").acceptsWithApply());
    EXPECT_FALSE(previewOf("join_company_by_invite", "").acceptsWithApply());
    // The success text separates a request that still waits for approval from a join that has
    // taken effect; join_group gets the general sentence.
    EXPECT_EQ(previewOf("apply_join_company", "").successText(), QStringLiteral("加入申请已提交，等待审批"));
    EXPECT_EQ(previewOf("join_company", "").successText(), QStringLiteral("已成功加入公司"));
    EXPECT_EQ(previewOf("register_user", "").successText(), QStringLiteral("好友申请已发送"));
    EXPECT_EQ(previewOf("join_group", "").successText(), QStringLiteral("分享操作已完成"));
}

TEST(SharePreviewTest, ExpiryOverridesEveryLabelAndAnUnreadableTimeIsNoExpiry) {
    // One fixed moment is handed to the calls below, so their answers cannot shift while the test
    // runs.
    const QDateTime now = QDateTime::currentDateTime();
    // Without the expiry, "member" would give "已加入" and "你已是群成员"; both labels must give way. The
    // time here has a blank between date and time, the future one below a "T".
    const SharePreview past = previewOf("join_group", "member", "2020-01-01 08:00:00");
    EXPECT_TRUE(past.isExpired(now));
    EXPECT_EQ(past.actionButtonLabel(now), QStringLiteral("链接已过期"));
    EXPECT_EQ(past.actionDescription(now), QStringLiteral("链接已过期"));
    const SharePreview future = previewOf("join_group", "", "2999-01-01T08:00:00");
    EXPECT_FALSE(future.isExpired(now));
    EXPECT_FALSE(future.actionDisabled(now));
    // An unreadable time is dropped during reading instead of failing the preview, and a preview
    // without a time does not expire.
    EXPECT_FALSE(previewOf("join_group", "", "next tuesday").expireTime.has_value());
    EXPECT_FALSE(previewOf("join_group", "", "next tuesday").isExpired(now));
}

TEST(SharePreviewTest, TargetUserAndSelfLinkComeFromExtraData) {
    EXPECT_EQ(previewOf("apply_friend", "").targetUserId(), QStringLiteral("10001"));
    // The relation "friend" does not stop the match: action and target id decide it.
    EXPECT_TRUE(previewOf("apply_friend", "friend").isSelfLink(QStringLiteral("10001")));
    // An empty own id must not count as a match.
    EXPECT_FALSE(previewOf("apply_friend", "").isSelfLink(QString()));
    EXPECT_FALSE(previewOf("apply_friend", "").isSelfLink(QStringLiteral("10002")));
    // The id is the right one here, but register_user is not treated as a self link.
    EXPECT_FALSE(previewOf("register_user", "").isSelfLink(QStringLiteral("10001")));
    // Text that is no JSON, an array, an object without userId and a bare JSON string each give an
    // empty id, not an exception.
    for (const char* extra : {"not json", "[1]", "{}", "\"x\""}) {
        EXPECT_EQ(SharePreview::fromJson(Json{{"extraData", extra}}).targetUserId(), QString()) << extra;
    }
}
