#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// The app records and the sidecar choice live in domain/apps/app_models.h.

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
