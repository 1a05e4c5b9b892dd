// Interaction notices as the server sends them: lenient texts, a read flag from any form of 1,
// a route from extra data sent as an object or as JSON text, and the derived rules.
#include "domain/notices/interaction_notice.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Shortens the table-like calls below; callers can pass a braced list, which becomes a Json
// object.
InteractionNotice read(const Json& object) { return InteractionNotice::fromJson(object); }

}  // namespace

TEST(InteractionNotice, ExtraDataAsAnObjectOrAsJsonTextGivesTheSameRoute) {
    // The parameters cover three cases: a number becomes text, a null one is dropped, and the text
    // "null" stays as a key with an empty value.
    const Json extra{{"routeKey", "workflow_detail"}, {"params", {{"instanceId", 7}, {"note", nullptr}, {"x", "null"}}}};
    const InteractionNotice asObject = read({{"noticeId", "n1"}, {"extraData", extra}});
    const InteractionNotice asText = read({{"noticeId", "n1"}, {"extraData", extra.dump()}});
    // Full equality, so no trace may remain of whether the extra data came as an object or as
    // text.
    EXPECT_EQ(asObject, asText);
    EXPECT_EQ(asObject.routeKey, QStringLiteral("workflow_detail"));
    const QMap<QString, QString> params{{"instanceId", "7"}, {"x", ""}};
    EXPECT_EQ(asObject.routeParams, params);
    EXPECT_EQ(asObject.workflowInstanceId(), QStringLiteral("7"));
    EXPECT_TRUE(asObject.isWorkflowNotice());
}

TEST(InteractionNotice, UnreadableExtraDataGivesNoRouteAndTheNoticeStillReads) {
    // Empty text, a JSON null, a list, broken JSON, a number and a real array all lead to an empty
    // route without an exception. The title shows that the other fields are still read and
    // trimmed.
    for (const Json& extra : {Json(""), Json("null"), Json("[1,2]"), Json("{not json"), Json(12), Json::array()}) {
        const InteractionNotice notice = read({{"noticeId", "n1"}, {"title", " 好友申请 "}, {"extraData", extra}});
        EXPECT_EQ(notice.routeKey, QString()) << extra.dump();
        EXPECT_TRUE(notice.routeParams.isEmpty()) << extra.dump();
        EXPECT_EQ(notice.title, QStringLiteral("好友申请")) << extra.dump();
    }
    // The top-level route key stands in.
    EXPECT_EQ(read({{"routeKey", "company_join"}, {"extraData", "{}"}}).routeKey, QStringLiteral("company_join"));
}

TEST(InteractionNotice, TheBizIdStandsInForAMissingInstance) {
    // With no parameters at all, bizId is stored as the parameter id.
    EXPECT_EQ(read({{"bizId", "42"}}).routeParams.value("id"), QStringLiteral("42"));
    // An instanceId among the parameters keeps bizId out, so the workflow id is 7 and not 42, and
    // no id parameter is added.
    EXPECT_EQ(read({{"bizId", 42}, {"extraData", {{"params", {{"instanceId", "7"}}}}}}).workflowInstanceId(),
              QStringLiteral("7"));
    EXPECT_FALSE(read({{"bizId", "42"}, {"extraData", {{"params", {{"instanceId", "7"}}}}}})
                     .routeParams.contains(QStringLiteral("id")));
    // A present but empty id gives none, even with an instance id.
    EXPECT_EQ(read({{"extraData", {{"params", {{"id", ""}, {"instanceId", "7"}}}}}}).workflowInstanceId(), std::nullopt);
    // The object's own "id", else its "instanceId", when the parameters have none.
    EXPECT_EQ(read({{"extraData", {{"instanceId", 9}}}}).workflowInstanceId(), QStringLiteral("9"));
    // A null id counts as missing and lets instanceId step in, unlike the empty id parameter
    // above, which blocks it.
    EXPECT_EQ(read({{"extraData", {{"id", nullptr}, {"instanceId", 9}}}}).workflowInstanceId(), QStringLiteral("9"));
}

TEST(InteractionNotice, ReadStatusCountsOnlyAnyFormOfOne) {
    // Numbers are cut before the comparison, so 1.7 counts as 1, but text must read as a whole
    // number and "1.0" does not. The loop variable is not called read because that would hide the
    // helper.
    for (const Json& read1 : {Json(1), Json("1"), Json(true), Json(1.0), Json(1.7)})
        EXPECT_TRUE(read({{"readStatus", read1}}).isRead) << read1.dump();
    for (const Json& unread : {Json(0), Json(2), Json("0"), Json(false), Json("1.0"), Json("abc")})
        EXPECT_FALSE(read({{"readStatus", unread}}).isRead) << unread.dump();
    EXPECT_FALSE(read(Json::object()).isRead);
}

TEST(InteractionNotice, TheIdFallsBackAndTextsAreTrimmed) {
    // A blank noticeId, or one holding the word null as text, counts as missing, and id is used
    // instead. With neither, the id is empty and the read still succeeds.
    EXPECT_EQ(read({{"noticeId", "  "}, {"id", 5}}).id, QStringLiteral("5"));
    EXPECT_EQ(read({{"noticeId", "null"}, {"id", "6"}}).id, QStringLiteral("6"));
    EXPECT_EQ(read(Json::object()).id, QString());
    const InteractionNotice n = read({{"noticeId", 77}, {"senderNickname", "null"}, {"receiveTime", "2024-03-01 09:30:00"}});
    EXPECT_EQ(n.id, QStringLiteral("77"));
    EXPECT_EQ(n.senderNickname, QString());
    // A time with a blank between date and time is accepted. One that cannot be read gives no
    // value and does not fail the notice.
    ASSERT_TRUE(n.receiveTime.has_value());
    EXPECT_FALSE(read({{"receiveTime", "soon"}}).receiveTime.has_value());
}

TEST(InteractionNotice, ATextSentAsAListReadsAsItsItemsNotAsJson) {
    // Items are trimmed and joined with a comma and a blank. Null, the text "null" and empty items
    // are left out before joining, so no stray commas appear, and an empty list gives an empty
    // text.
    const InteractionNotice n = read({{"title", Json::array({"a"})},
                                      {"content", Json::array({" 张三 ", "申请加入", nullptr, "null", ""})},
                                      {"senderNickname", Json::array()}});
    EXPECT_EQ(n.title, QStringLiteral("a"));
    EXPECT_EQ(n.content, QStringLiteral("张三, 申请加入"));
    EXPECT_EQ(n.senderNickname, QString());
    // One level deep: a nested list keeps its JSON form, a number its text.
    EXPECT_EQ(read({{"title", Json::array({1, Json::array({"x"})})}}).title, QStringLiteral("1, [\"x\"]"));
}

TEST(InteractionNotice, ActionableAndWorkflowRules) {
    // The case of a text matters in some rows. PENDING and pending are open, as are 0 and an empty
    // status, but Pending is not. A company join request is not actionable even when pending. The
    // route key workflow_detail makes a notice a workflow notice whatever its type.
    const struct {
        const char* bizType;
        const char* status;
        const char* routeKey;
        bool actionable;
        bool workflow;
    } rows[] = {
        {"friend_request", "", "", true, false},
        {"FRIEND_REQUEST", "Pending", "", false, false},
        {"GROUP_INVITE", "pending", "", true, false},
        {"GROUP_JOIN_REQUEST", "0", "", true, false},
        {"COMPANY_INVITE", "PENDING", "", true, false},
        {"COMPANY_JOIN_REQUEST", "PENDING", "", false, false},
        {"FRIEND_REQUEST", "ACCEPTED", "", false, false},
        {"workflow_update", "", "", false, true},
        {"Workflow_Notify", "", "", false, true},
        {"WORKFLOW_UPDATE", "", "", false, false},
        {"SYSTEM", "", "workflow_detail", false, true},
    };
    for (const auto& row : rows) {
        // The rows go through the JSON read instead of setting fields, so the rules see the texts
        // as the reader leaves them.
        const InteractionNotice n =
            read({{"bizType", row.bizType}, {"processStatus", row.status}, {"routeKey", row.routeKey}});
        EXPECT_EQ(n.actionable(), row.actionable) << row.bizType << ' ' << row.status;
        EXPECT_EQ(n.isWorkflowNotice(), row.workflow) << row.bizType << ' ' << row.routeKey;
    }
}
