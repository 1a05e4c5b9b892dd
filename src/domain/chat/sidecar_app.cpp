/*
 * Converts a sidecar record to and from the JSON text kept under its preference key.
 */
#include "domain/chat/sidecar_app.h"

#include "core/serialization/json_readers.h"

namespace {
using Json = nlohmann::ordered_json;
const QString kSidecarPrefix = QStringLiteral("sidecar_");
}  // namespace

QString SidecarRecord::preferenceKey(const QString& localKey) { return kSidecarPrefix + localKey; }

QString SidecarRecord::toJsonText() const {
    // The ordered JSON type writes members in insertion order, so these assignments fix the order
    // in the text.
    Json json = Json::object();
    json["installationId"] = installationId.toStdString();
    json["botUserId"] = botUserId.toStdString();
    json["surfaceSessionId"] = surfaceSessionId.toStdString();
    return QString::fromStdString(json.dump());
}

bool SidecarRecord::isJson(const QString& text) { return Json::accept(text.toStdString()); }

std::optional<SidecarRecord> SidecarRecord::fromJsonText(const QString& text) {
    const Json json = Json::parse(text.toStdString(), nullptr, false);
    // With exceptions turned off, malformed text arrives here as a discarded value. Valid JSON
    // such as "[]" passes isJson but still yields no record.
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return SidecarRecord{orvane::json::readString(json, "installationId"), orvane::json::readString(json, "botUserId"),
                         orvane::json::readString(json, "surfaceSessionId")};
}
