// The app records' lenient reading and the pure helpers of the app market, the app chat
// history and the conversation sidecar.
#include "domain/apps/app_models.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Json::parse throws on malformed text, so a typo in a test literal fails the test instead of
// yielding an empty record.
Json appJson(const char* text) { return Json::parse(text); }

// Sets just the two fields that the sidecar expectations depend on; the rest stay at their
// defaults.
AppInstalledItem installed(const char* id, QStringList capabilities) {
    AppInstalledItem app;
    app.installationId = QString::fromUtf8(id);
    app.capabilities = std::move(capabilities);
    return app;
}

}  // namespace

TEST(AppRecordsTest, ReadLeniently) {
    const AppCatalogItem item = AppCatalogItem::fromJson(appJson(
        R"({"id": 3, "sortOrder": "x", "pluginId": 88, "name": "客户助手", "tags": ["a"], "canApply": "true",
            "capabilities": ["app_chat", "", 5, null], "installationId": null})"));
    EXPECT_EQ(item.pluginId, QStringLiteral("88"));
    // A value of the wrong type is kept as text where a string is expected: the number 88 becomes
    // "88", and an array becomes its compact JSON.
    EXPECT_EQ(item.tags, QStringLiteral("[\"a\"]"));
    EXPECT_EQ(item.relation, QStringLiteral("none"));
    EXPECT_FALSE(item.canApply);
    // The empty string and the null are dropped, while the number 5 survives as "5".
    EXPECT_EQ(item.capabilities, (QStringList{"app_chat", "5"}));
    // A known capability is shown by its label and an unknown one by its own name, joined with a
    // middle dot.
    EXPECT_EQ(appMarketCapabilityText(item.capabilities), QStringLiteral("独立工作台 · 5"));
    EXPECT_EQ(item.installationId, QString());
    EXPECT_TRUE(AppCatalogItem::fromJson(appJson(R"({"canApply": true})")).canApply);
    // Only a JSON true allows applying; neither 1 nor the string "true" is enough.
    EXPECT_FALSE(AppCatalogItem::fromJson(appJson(R"({"canApply": 1})")).canApply);

    const AppInstallationEntry entry =
        AppInstallationEntry::fromJson(appJson(R"({"openAppId": 7, "bindRequired": true, "botUserId": "b1"})"));
    EXPECT_EQ(entry.openAppId, QStringLiteral("7"));
    EXPECT_TRUE(entry.bindRequired);
    EXPECT_EQ(entry.botUserId, QStringLiteral("b1"));
    EXPECT_FALSE(AppInstallationEntry::fromJson(appJson(R"({"bindRequired": "true"})")).bindRequired);
    const AppInstalledItem app = AppInstalledItem::fromJson(appJson(R"({"installationId": 9, "capabilities": "x"})"));
    EXPECT_EQ(app.installationId, QStringLiteral("9"));
    EXPECT_TRUE(app.capabilities.isEmpty());
}

TEST(AppMarketTest, RelationBadgesAndCapabilityLabels) {
    // The relation is trimmed and compared without regard to case. Empty and unknown relations
    // share the badge of "none".
    const std::pair<const char*, const char*> badges[] = {
        {"pending", "审核中"}, {" Enabled ", "已启用"}, {"REJECTED", "已拒绝"}, {"disabled", "已停用"},
        {"none", "未开通"},    {"", "未开通"},           {"other", "未开通"},
    };
    for (const auto& [relation, badge] : badges) {
        EXPECT_EQ(appMarketRelationBadge(QString::fromUtf8(relation)), QString::fromUtf8(badge)) << relation;
    }
    EXPECT_EQ(appMarketCapabilityLabel(QStringLiteral(" conversation_sidecar ")), QStringLiteral("会话侧边栏"));
    // An unknown capability is trimmed but keeps its upper and lower case, since it is shown to
    // the user.
    EXPECT_EQ(appMarketCapabilityLabel(QStringLiteral(" Custom ")), QStringLiteral("Custom"));
    EXPECT_EQ(appMarketCapabilityText({}), QString());
    // The blank entry is skipped before joining, so no separator is left at the front.
    EXPECT_EQ(appMarketCapabilityText({QStringLiteral("  "), QStringLiteral("app_chat")}), QStringLiteral("独立工作台"));
}

TEST(AppMarketTest, CallToActionTable) {
    using K = AppMarketCtaKind;
    // The relation decides first: "pending" and "disabled" give a button that cannot be pressed,
    // even with canApply set. "enabled" can be entered only with an installation id that is not
    // blank, whatever canApply says. "rejected" and the remaining relations depend on canApply
    // alone, so a rejected app offers a new application when it is true and reads like an app not
    // yet opened when it is false.
    struct Row {
        bool canApply;
        const char* installationId;
        const char* relation;
        AppMarketCta cta;
    } rows[] = {
        {true, "i1", " Pending ", {"审核中", false, K::None}},
        {false, "i1", " Enabled ", {"进入", true, K::Enter}},
        {true, "   ", "enabled", {"已启用", false, K::None}},
        {true, "i1", "disabled", {"已停用", false, K::None}},
        {true, "", "rejected", {"重新申请", true, K::Apply}},
        {false, "", "rejected", {"未开通", false, K::None}},
        {true, "", "none", {"申请开通", true, K::Apply}},
        {true, "", "whatever", {"申请开通", true, K::Apply}},
        {false, "", "none", {"未开通", false, K::None}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(resolveAppMarketCta(row.canApply, QString::fromUtf8(row.installationId),
                                      QString::fromUtf8(row.relation)),
                  row.cta)
            << row.relation << " " << row.canApply;
    }
}

TEST(AppMarketTest, IconLetter) {
    EXPECT_EQ(appMarketIconLetter(QStringLiteral(" wiki")), QStringLiteral("W"));
    // Without a visible character there is no letter to take, so a fixed fallback character is
    // used.
    EXPECT_EQ(appMarketIconLetter(QStringLiteral("  ")), QStringLiteral("应"));
    EXPECT_EQ(appMarketIconLetter(QStringLiteral("客户助手")), QStringLiteral("客"));
    EXPECT_EQ(appMarketIconLetter(QStringLiteral("3d")), QStringLiteral("3"));
}

TEST(AppChatHistoryTest, LatestSessionActionWalksBlocksDepthFirstBeforeActions) {
    EXPECT_FALSE(findLatestAppChatSessionAction(std::nullopt));
    const ConnectorView view = ConnectorView::fromJson(appJson(R"({
        "blocks": [
            {"type": "list", "items": [
                {"title": "a"},
                {"title": "b", "action": {"type": "switchSession", "sessionInitToken": "in-block"}}]}],
        "actions": [{"type": "openView", "sessionInitToken": "in-actions"}]})"));
    // Both places hold a usable token. The one inside the second list item must win, although it
    // lies deeper, because all blocks are searched before the view's actions.
    const auto found = findLatestAppChatSessionAction(view);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sessionInitToken(), QStringLiteral("in-block"));

    // A blank token is no find; the walk goes on into that object's own children.
    const ConnectorView inner = ConnectorView::fromJson(appJson(R"({
        "actions": [{"type": "openView", "sessionInitToken": "  ",
                     "actions": [{"type": "resumeSession", "sessionInitToken": "child"}]}]})"));
    const auto child = findLatestAppChatSessionAction(inner);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->sessionInitToken(), QStringLiteral("child"));
    // Entries that are not objects are passed over without an error.
    EXPECT_FALSE(findLatestAppChatSessionAction(ConnectorView::fromJson(appJson(R"({"actions": [1, "x"]})"))));
}

TEST(AppChatHistoryTest, TimelineFallbackAndEncoding) {
    // A session id that starts with "sidecar_" after trimming keeps the message out of the
    // timeline, even though the first argument is "app_chat".
    EXPECT_FALSE(isAppChatTimelineMessage(QStringLiteral("app_chat"), QStringLiteral(" sidecar_1")));
    // With both arguments empty the message still counts as part of the timeline.
    EXPECT_TRUE(isAppChatTimelineMessage({}, {}));
    EXPECT_TRUE(isAppChatTimelineMessage(QStringLiteral(" APP_CHAT "), QStringLiteral("s")));
    EXPECT_FALSE(isAppChatTimelineMessage(QStringLiteral("ai_agent"), {}));
    EXPECT_FALSE(isAppChatTimelineMessage(QStringLiteral("conversation_sidecar"), {}));

    // The first argument overrules the state: when it is true there is no fallback, even on
    // "error". Otherwise "empty" and "error" fall back and "ready" does not.
    EXPECT_FALSE(shouldFallbackToUnscopedAppChatHistory(true, QStringLiteral("error")));
    EXPECT_TRUE(shouldFallbackToUnscopedAppChatHistory(false, QStringLiteral(" Empty ")));
    EXPECT_TRUE(shouldFallbackToUnscopedAppChatHistory(false, QStringLiteral("error")));
    EXPECT_FALSE(shouldFallbackToUnscopedAppChatHistory(false, QStringLiteral("ready")));

    // Without structured content the text is wrapped as a one-element array. An object is dumped
    // and the text ignored, and a JSON string is returned bare, without quotes.
    EXPECT_EQ(encodeAppChatHistoryContent(std::nullopt, QStringLiteral("hi")), QStringLiteral(R"([{"type":"text","value":"hi"}])"));
    EXPECT_EQ(encodeAppChatHistoryContent(appJson(R"({"type": "card"})"), QStringLiteral("hi")),
              QStringLiteral(R"({"type":"card"})"));
    EXPECT_EQ(encodeAppChatHistoryContent(Json("raw text"), {}), QStringLiteral("raw text"));
}

TEST(SidecarTest, PickAndSessionId) {
    EXPECT_FALSE(pickSidecarApp({}));
    // The matching capability beats list order: "b" is picked although "a" comes first. The match
    // ignores case and surrounding spaces.
    EXPECT_EQ(pickSidecarApp({installed("a", {"app_chat"}), installed("b", {" Conversation_Sidecar "})})->installationId,
              QStringLiteral("b"));
    // With no sidecar capability in the list, the first app with a usable installation id is
    // taken. The blank id rules out the first entry, so "c" is chosen even without capabilities.
    EXPECT_EQ(pickSidecarApp({installed("  ", {"app_chat"}), installed("c", {})})->installationId, QStringLiteral("c"));
    EXPECT_FALSE(pickSidecarApp({installed(" ", {})}));
    // A blank id still gives a usable session id, with "local" in place of the missing part.
    EXPECT_EQ(createSidecarSessionId(QStringLiteral("   ")), QStringLiteral("sidecar_local"));
    EXPECT_EQ(createSidecarSessionId(QStringLiteral(" 42 ")), QStringLiteral("sidecar_42"));
}
