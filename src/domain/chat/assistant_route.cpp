/*
 * Builds the routing record for each assistant surface and recognises the built-in assistant and
 * sidecar traffic by id, title or surface type. Each builder starts from a default route and sets
 * just the fields its surface uses, so the rest stay nullopt. The recognisers trim their input
 * before comparing.
 */
#include "domain/chat/assistant_route.h"

namespace {
const QString kBuiltInAiAssistantNickname = QStringLiteral("AI 助手");
}

AssistantMessageRoute AssistantMessageRoute::appChat(const QString& sessionId, const QString& installationId,
                                                     const std::optional<QString>& contextToken) {
    AssistantMessageRoute route;
    route.surfaceType = AssistantSurfaceType::appChat;
    route.surfaceSessionId = sessionId;
    route.installationId = installationId;
    route.contextToken = contextToken;
    return route;
}

AssistantMessageRoute AssistantMessageRoute::conversationSidecar(const QString& sessionId,
                                                                 const QString& installationId,
                                                                 const QString& botUserId,
                                                                 const QString& conversationId,
                                                                 AssistantConversationType conversationType) {
    AssistantMessageRoute route;
    route.surfaceType = AssistantSurfaceType::conversationSidecar;
    route.surfaceSessionId = sessionId;
    route.installationId = installationId;
    // No other builder here sets this field. The conversationId beside it names the conversation
    // worked for, not the receiver.
    route.overrideReceiverId = botUserId;
    route.conversationId = conversationId;
    route.conversationType = conversationType;
    return route;
}

AssistantMessageRoute AssistantMessageRoute::aiAgent(const QString& aiConversationId) {
    AssistantMessageRoute route;
    route.surfaceType = AssistantSurfaceType::aiAgent;
    route.surfaceSessionId = aiConversationId;
    // An empty text rather than nullopt; the defaulted operator== tells the two apart.
    route.installationId = QString();
    return route;
}

bool isBuiltInAiAssistantUserId(const QString& userId) {
    return userId.trimmed() == QLatin1String(kBuiltInAiAssistantUserId);
}

bool isBuiltInAiAssistantNickname(const std::optional<QString>& name) {
    // A missing name becomes an empty text, which never equals the nickname, so nullopt gives
    // false.
    return name.value_or(QString()).trimmed() == kBuiltInAiAssistantNickname;
}

bool looksLikeBuiltInAiAssistant(const QString& title, const QString& userId) {
    return isBuiltInAiAssistantUserId(userId) || isBuiltInAiAssistantNickname(title);
}

bool isConversationSidecarSurface(const QString& surfaceSessionId, const QString& surfaceType) {
    // The type ignores case but the prefix does not: an empty type with "sidecar_7" is true, with
    // "Sidecar_7" false.
    return surfaceType.trimmed().toLower() == QLatin1String("conversation_sidecar")
           || surfaceSessionId.trimmed().startsWith(QLatin1String("sidecar_"));
}
