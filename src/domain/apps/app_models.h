#pragma once

// The apps a company installs: the records of the app endpoints and the small pure helpers of
// the app market, the app chat's history and the conversation sidecar.
//
// Reading rules of every record: a text takes the text form of any value (its default when
// the key is missing or null) and stays untrimmed; a flag is true only for the JSON value
// true; a capability list keeps the non-empty text forms of an array's elements.

#include "core/serialization/json_readers.h"
#include "domain/apps/connector_view.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// One entry of the company's app catalog.
struct AppCatalogItem {
    QString pluginId;
    QString name;
    QString summary;
    QString description;
    QString iconUrl;
    QString developerName;
    QString tags;  // the value's text form, not a list
    QStringList capabilities;
    QString relation = QStringLiteral("none");  // none, pending, enabled, rejected, disabled
    QString installationId;
    bool canApply = false;

    static AppCatalogItem fromJson(const Json& json);
    bool operator==(const AppCatalogItem&) const = default;
};

// One app installed in a company.
struct AppInstalledItem {
    QString installationId;
    QString pluginId;
    QString name;
    QString summary;
    QString iconUrl;
    QStringList capabilities;

    static AppInstalledItem fromJson(const Json& json);
    bool operator==(const AppInstalledItem&) const = default;
};

// How to enter one installation.
struct AppInstallationEntry {
    QString openAppId;
    QString openAppName;
    bool bindRequired = false;  // the user binds an account in the app's own system first
    QString botUserId;          // the app's bot in the messaging system

    static AppInstallationEntry fromJson(const Json& json);
    bool operator==(const AppInstallationEntry&) const = default;
};

// A successful redemption of an authorisation code; the answer's fields are not kept.
struct AppUserBinding {
    static AppUserBinding fromJson(const Json& json);
};

// Which installation an app's bot user speaks for.
struct AppBotInstallationResolve {
    QString installationId;
    QString botUserId;

    static AppBotInstallationResolve fromJson(const Json& json);
    bool operator==(const AppBotInstallationResolve&) const = default;
};

enum class AppMarketCtaKind { None, Enter, Apply };

// The call to action of an app-market entry.
struct AppMarketCta {
    QString label;
    bool enabled = false;
    AppMarketCtaKind kind = AppMarketCtaKind::None;
    bool operator==(const AppMarketCta&) const = default;
};

QString appMarketRelationBadge(const QString& relation);
QString appMarketCapabilityLabel(const QString& code);
// The labels joined by " · "; empty labels dropped.
QString appMarketCapabilityText(const QStringList& codes);
AppMarketCta resolveAppMarketCta(bool canApply, const QString& installationId, const QString& relation);
// One character for a placeholder icon: the first one, in upper case where it has one; "应"
// for a blank name.
QString appMarketIconLetter(const QString& name);

// The first action of a view, depth first in document order over its blocks and then its
// actions, that resumes a session.
std::optional<ConnectorAction> findLatestAppChatSessionAction(const std::optional<ConnectorView>& view);
// Whether a message belongs on the app chat timeline: no sidecar message; plain messages and
// those of surface "app_chat" do.
bool isAppChatTimelineMessage(const QString& surfaceType, const QString& surfaceSessionId);
bool shouldFallbackToUnscopedAppChatHistory(bool viewYieldedMessages, const QString& viewState);
// The stored content of a history entry.
QString encodeAppChatHistoryContent(const std::optional<Json>& content, const QString& text);

// The app that serves as a conversation's sidecar: the first with the "conversation_sidecar"
// capability, else the first with an installation id.
std::optional<AppInstalledItem> pickSidecarApp(const QList<AppInstalledItem>& apps);
// "sidecar_" and the trimmed target id ("local" for a blank one).
QString createSidecarSessionId(const QString& targetId);

}  // namespace orvane
