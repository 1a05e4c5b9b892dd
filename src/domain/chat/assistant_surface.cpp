/*
 * Maps the two assistant enums to their wire texts and back, so that each enumerator survives a
 * round trip; unknown texts give nullopt.
 */
#include "domain/chat/assistant_surface.h"

QString assistantSurfaceTypeWire(AssistantSurfaceType type) {
    switch (type) {
    case AssistantSurfaceType::appChat: return QStringLiteral("app_chat");
    case AssistantSurfaceType::conversationSidecar: return QStringLiteral("conversation_sidecar");
    case AssistantSurfaceType::aiAgent: return QStringLiteral("ai_agent");
    }
    return {};
}

std::optional<AssistantSurfaceType> assistantSurfaceTypeFromWire(const QString& wire) {
    // The reverse lookup goes through the forward mapping, which keeps each spelling in one place.
    // A new enumerator must also join this list, or its text will not be recognised. The match is
    // exact: "App_Chat" gives nullopt.
    for (auto type : {AssistantSurfaceType::appChat, AssistantSurfaceType::conversationSidecar,
                      AssistantSurfaceType::aiAgent})
        if (assistantSurfaceTypeWire(type) == wire) return type;
    return std::nullopt;
}

QString assistantConversationTypeWire(AssistantConversationType type) {
    return type == AssistantConversationType::group ? QStringLiteral("group") : QStringLiteral("private");
}

std::optional<AssistantConversationType> assistantConversationTypeFromWire(const QString& wire) {
    if (wire == QLatin1String("private")) return AssistantConversationType::private_;
    if (wire == QLatin1String("group")) return AssistantConversationType::group;
    return std::nullopt;
}
