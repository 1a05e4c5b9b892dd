#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// One app installed in a company, as the installed-apps list gives it.
struct AppInstalledItem {
    QString installationId;
    QStringList capabilities;  // non-empty texts only

    static AppInstalledItem fromJson(const nlohmann::ordered_json& json);
    bool operator==(const AppInstalledItem&) const = default;
};

// The entry of one installation: the bot user that speaks for the app.
struct AppInstallationEntry {
    QString botUserId;  // empty when missing

    static AppInstallationEntry fromJson(const nlohmann::ordered_json& json);
};

// The app that serves as a conversation's sidecar: the first with the "conversation_sidecar"
// capability, else the first with an installation id.
std::optional<AppInstalledItem> pickSidecarApp(const QList<AppInstalledItem>& apps);

// "sidecar_" and the trimmed target id ("local" for a blank one).
QString createSidecarSessionId(const QString& targetId);

// The sidecar a conversation uses, remembered under "sidecar_" and the conversation's key.
struct SidecarRecord {
    QString installationId;
    QString botUserId;
    QString surfaceSessionId;

    static QString preferenceKey(const QString& localKey);
    // The JSON text, members in this order: installationId, botUserId, surfaceSessionId.
    QString toJsonText() const;
    // Missing members read as empty; none for text that is not a JSON object (see `isJson`).
    static std::optional<SidecarRecord> fromJsonText(const QString& text);
    static bool isJson(const QString& text);
    bool operator==(const SidecarRecord&) const = default;
};
