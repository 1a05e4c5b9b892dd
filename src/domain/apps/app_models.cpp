/*
 * Reads app catalog and installation records from JSON and decides what the app screens show for
 * them: badges, capability labels, the call-to-action button and the icon letter. It also searches
 * connector views for a resumable session, filters and encodes chat history, and picks the app and
 * session id for the sidecar. Relations, view states and surface types are trimmed and lower-cased
 * before they are compared. The functions work on their arguments alone and change no shared
 * state.
 */
#include "domain/apps/app_models.h"

#include "domain/chat/assistant_route.h"

namespace orvane {

namespace {

// Must stay lower case, because pickSidecarApp compares lower-cased capability texts with it.
const QString kSidecarCapabilityCode = QStringLiteral("conversation_sidecar");

// Only the JSON value true counts; 1, "true", null or a missing key give false, so canApply and
// bindRequired need an explicit boolean.
bool readTrueFlag(const Json& json, std::string_view key) {
    const Json* value = json::find(json, key);
    return value && value->is_boolean() && value->get<bool>();
}

// The non-empty text forms of an array's elements; anything else gives nothing.
QStringList readCapabilityList(const Json& json, std::string_view key) {
    QStringList out;
    const Json* value = json::find(json, key);
    if (!value || !value->is_array()) return out;
    for (const Json& element : *value) {
        // Elements are kept untrimmed, so a text of blanks passes this test; the code that uses
        // the list trims for itself.
        const QString text = json::textOf(element);
        if (!text.isEmpty()) out.append(text);
    }
    return out;
}

// Walks the value depth-first and stops at the first match in document order. `found` is both the
// result and the stop signal, so it has to be empty when the search starts.
void visitForSessionAction(const Json& value, std::optional<ConnectorAction>& found) {
    if (found) return;
    if (value.is_array()) {
        for (const Json& element : value) {
            visitForSessionAction(element, found);
            if (found) return;
        }
        return;
    }
    if (!value.is_object()) return;
    // Each object is tried as an action before its children, so an outer match wins over a nested
    // one.
    ConnectorAction action = ConnectorAction::fromJson(value);
    if (action.isResumableSession()) {
        found = std::move(action);
        return;
    }
    // The order of the keys here sets the priority, not their order in the JSON: a match under
    // "blocks" hides one under "actions".
    for (const char* key : {"blocks", "items", "actions"}) {
        if (const Json* child = json::findPresent(value, key)) visitForSessionAction(*child, found);
        if (found) return;
    }
}

}  // namespace

AppCatalogItem AppCatalogItem::fromJson(const Json& json) {
    AppCatalogItem item;
    item.pluginId = json::readString(json, "pluginId");
    item.name = json::readString(json, "name");
    item.summary = json::readString(json, "summary");
    item.description = json::readString(json, "description");
    item.iconUrl = json::readString(json, "iconUrl");
    item.developerName = json::readString(json, "developerName");
    item.tags = json::readString(json, "tags");
    item.capabilities = readCapabilityList(json, "capabilities");
    // "none" matches no relation named in resolveAppMarketCta, so there canApply alone decides
    // between applying and "未开通".
    item.relation = json::readString(json, "relation", QStringLiteral("none"));
    item.installationId = json::readString(json, "installationId");
    item.canApply = readTrueFlag(json, "canApply");
    return item;
}

AppInstalledItem AppInstalledItem::fromJson(const Json& json) {
    AppInstalledItem item;
    item.installationId = json::readString(json, "installationId");
    item.pluginId = json::readString(json, "pluginId");
    item.name = json::readString(json, "name");
    item.summary = json::readString(json, "summary");
    item.iconUrl = json::readString(json, "iconUrl");
    item.capabilities = readCapabilityList(json, "capabilities");
    return item;
}

AppInstallationEntry AppInstallationEntry::fromJson(const Json& json) {
    AppInstallationEntry entry;
    entry.openAppId = json::readString(json, "openAppId");
    entry.openAppName = json::readString(json, "openAppName");
    entry.bindRequired = readTrueFlag(json, "bindRequired");
    entry.botUserId = json::readString(json, "botUserId");
    return entry;
}

AppUserBinding AppUserBinding::fromJson(const Json&) { return AppUserBinding{}; }

AppBotInstallationResolve AppBotInstallationResolve::fromJson(const Json& json) {
    return AppBotInstallationResolve{json::readString(json, "installationId"), json::readString(json, "botUserId")};
}

QString appMarketRelationBadge(const QString& relation) {
    const QString r = relation.trimmed().toLower();
    if (r == u"pending") return QStringLiteral("审核中");
    if (r == u"enabled") return QStringLiteral("已启用");
    if (r == u"rejected") return QStringLiteral("已拒绝");
    if (r == u"disabled") return QStringLiteral("已停用");
    return QStringLiteral("未开通");
}

// Case matters here, and an unknown code is shown as it is, only trimmed: "App_Chat" stays
// "App_Chat".
QString appMarketCapabilityLabel(const QString& code) {
    const QString c = code.trimmed();
    if (c == kSidecarCapabilityCode) return QStringLiteral("会话侧边栏");
    if (c == u"app_chat") return QStringLiteral("独立工作台");
    return c;
}

QString appMarketCapabilityText(const QStringList& codes) {
    QStringList labels;
    for (const QString& code : codes) {
        const QString label = appMarketCapabilityLabel(code);
        // Blank codes give an empty label and are dropped, which avoids stray separators:
        // "app_chat", " ", "x" become "独立工作台 · x".
        if (!label.isEmpty()) labels.append(label);
    }
    return labels.join(QStringLiteral(" \u00B7 "));
}

// The order of the checks is the rule. Pending, enabled and disabled are settled without looking
// at canApply, which in turn comes before rejected: a rejected app with canApply false shows "未开通"
// with no action, and with canApply true it offers "重新申请".
AppMarketCta resolveAppMarketCta(bool canApply, const QString& installationId, const QString& relation) {
    const QString r = relation.trimmed().toLower();
    const bool installed = !installationId.trimmed().isEmpty();
    if (r == u"pending") return {QStringLiteral("审核中"), false, AppMarketCtaKind::None};
    if (r == u"enabled") {
        // Entering needs an installation id; an enabled app without one only shows its status.
        return installed ? AppMarketCta{QStringLiteral("进入"), true, AppMarketCtaKind::Enter}
                         : AppMarketCta{QStringLiteral("已启用"), false, AppMarketCtaKind::None};
    }
    if (r == u"disabled") return {QStringLiteral("已停用"), false, AppMarketCtaKind::None};
    if (!canApply) return {QStringLiteral("未开通"), false, AppMarketCtaKind::None};
    if (r == u"rejected") return {QStringLiteral("重新申请"), true, AppMarketCtaKind::Apply};
    return {QStringLiteral("申请开通"), true, AppMarketCtaKind::Apply};
}

QString appMarketIconLetter(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("应");
    const QChar first = trimmed.at(0);
    // Differing upper and lower forms mark a character that has case: "mail" gives "M", while "聊天"
    // keeps "聊".
    return first.toUpper() != first.toLower() ? QString(first.toUpper()) : QString(first);
}

std::optional<ConnectorAction> findLatestAppChatSessionAction(const std::optional<ConnectorView>& view) {
    std::optional<ConnectorAction> found;
    if (!view) return found;
    // Blocks are searched completely first; the view's own actions count only when no block holds
    // a match.
    visitForSessionAction(view->blocks, found);
    if (!found) visitForSessionAction(view->actions, found);
    return found;
}

bool isAppChatTimelineMessage(const QString& surfaceType, const QString& surfaceSessionId) {
    // Comes first so that a message recognised as sidecar content is left out even when its type
    // is empty, which the test below would accept.
    if (isConversationSidecarSurface(surfaceSessionId, surfaceType)) return false;
    const QString type = surfaceType.trimmed().toLower();
    return type.isEmpty() || type == u"app_chat";
}

bool shouldFallbackToUnscopedAppChatHistory(bool viewYieldedMessages, const QString& viewState) {
    if (viewYieldedMessages) return false;
    const QString state = viewState.trimmed().toLower();
    // Other states, a blank one included, do not trigger the fallback, even though the view gave
    // no messages.
    return state == u"error" || state == u"empty";
}

QString encodeAppChatHistoryContent(const std::optional<Json>& content, const QString& text) {
    // Plain text is wrapped as a one-element block list: "hi" becomes
    // [{"type":"text","value":"hi"}].
    if (!content) {
        Json entry = Json::object();
        entry["type"] = "text";
        entry["value"] = text.toStdString();
        return QString::fromStdString(Json::array({entry}).dump());
    }
    // A JSON string is passed on as its bare text; dump would add quotes and escapes.
    if (content->is_string()) return QString::fromStdString(content->get<std::string>());
    // With `replace`, invalid UTF-8 becomes the replacement character; the default handler would
    // throw.
    return QString::fromStdString(content->dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<AppInstalledItem> pickSidecarApp(const QList<AppInstalledItem>& apps) {
    // The capability is looked for in the whole list before the second loop runs, so a later app
    // that declares it beats an earlier one that merely has an installation id. A match here is
    // returned even if its installation id is blank.
    for (const AppInstalledItem& app : apps) {
        for (const QString& capability : app.capabilities) {
            if (capability.trimmed().toLower() == kSidecarCapabilityCode) return app;
        }
    }
    for (const AppInstalledItem& app : apps) {
        if (!app.installationId.trimmed().isEmpty()) return app;
    }
    return std::nullopt;
}

QString createSidecarSessionId(const QString& targetId) {
    const QString trimmed = targetId.trimmed();
    // " 42 " gives "sidecar_42"; blank targets all share "sidecar_local".
    return QStringLiteral("sidecar_") + (trimmed.isEmpty() ? QStringLiteral("local") : trimmed);
}

}  // namespace orvane
