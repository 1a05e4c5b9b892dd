#include "domain/chat/sidecar_app.h"

#include "core/serialization/json_readers.h"

namespace {
using Json = nlohmann::ordered_json;
const QString kSidecarCapability = QStringLiteral("conversation_sidecar");
const QString kSidecarPrefix = QStringLiteral("sidecar_");
}  // namespace

AppInstalledItem AppInstalledItem::fromJson(const Json& json) {
    AppInstalledItem item;
    item.installationId = orvane::json::readString(json, "installationId");
    if (const Json* list = orvane::json::find(json, "capabilities"); list && list->is_array()) {
        for (const Json& value : *list) {
            if (!value.is_string()) continue;
            const QString text = QString::fromStdString(value.get<std::string>());
            if (!text.isEmpty()) item.capabilities << text;
        }
    }
    return item;
}

AppInstallationEntry AppInstallationEntry::fromJson(const Json& json) {
    return AppInstallationEntry{orvane::json::readString(json, "botUserId")};
}

std::optional<AppInstalledItem> pickSidecarApp(const QList<AppInstalledItem>& apps) {
    for (const AppInstalledItem& app : apps) {
        for (const QString& capability : app.capabilities) {
            if (capability.trimmed().toLower() == kSidecarCapability) return app;
        }
    }
    for (const AppInstalledItem& app : apps) {
        if (!app.installationId.trimmed().isEmpty()) return app;
    }
    return std::nullopt;
}

QString createSidecarSessionId(const QString& targetId) {
    const QString trimmed = targetId.trimmed();
    return kSidecarPrefix + (trimmed.isEmpty() ? QStringLiteral("local") : trimmed);
}

QString SidecarRecord::preferenceKey(const QString& localKey) { return kSidecarPrefix + localKey; }

QString SidecarRecord::toJsonText() const {
    Json json = Json::object();
    json["installationId"] = installationId.toStdString();
    json["botUserId"] = botUserId.toStdString();
    json["surfaceSessionId"] = surfaceSessionId.toStdString();
    return QString::fromStdString(json.dump());
}

bool SidecarRecord::isJson(const QString& text) { return Json::accept(text.toStdString()); }

std::optional<SidecarRecord> SidecarRecord::fromJsonText(const QString& text) {
    const Json json = Json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return SidecarRecord{orvane::json::readString(json, "installationId"), orvane::json::readString(json, "botUserId"),
                         orvane::json::readString(json, "surfaceSessionId")};
}
