#pragma once

#include "domain/chat/assistant_surface.h"

#include <QString>

#include <optional>

// Where a message addressed to an assistant goes; the packet factory turns it into packet
// extras. A non-empty override receiver sends the message privately to that user (the
// assistant's bot) whatever the conversation.
struct AssistantMessageRoute {
    AssistantSurfaceType surfaceType = AssistantSurfaceType::appChat;
    std::optional<QString> surfaceSessionId;
    std::optional<QString> installationId;
    std::optional<QString> contextToken;
    std::optional<QString> overrideReceiverId;
    std::optional<QString> conversationId;
    std::optional<AssistantConversationType> conversationType;

    // An installed app's bot in an app chat.
    static AssistantMessageRoute appChat(const QString& sessionId, const QString& installationId,
                                         const std::optional<QString>& contextToken);
    // The sidecar assistant of a conversation: private to the sidecar bot, working for the
    // conversation `conversationId` of type `conversationType`.
    static AssistantMessageRoute conversationSidecar(const QString& sessionId, const QString& installationId,
                                                     const QString& botUserId, const QString& conversationId,
                                                     AssistantConversationType conversationType);
    // The built-in AI assistant in its active conversation.
    static AssistantMessageRoute aiAgent(const QString& aiConversationId);

    friend bool operator==(const AssistantMessageRoute&, const AssistantMessageRoute&) = default;
};

inline constexpr const char* kBuiltInAiAssistantUserId = "1990000000000000002";

bool isBuiltInAiAssistantUserId(const QString& userId);
bool isBuiltInAiAssistantNickname(const std::optional<QString>& name);
// A conversation whose target is the built-in assistant or that is titled "AI 助手".
bool looksLikeBuiltInAiAssistant(const QString& title, const QString& userId);
// Traffic of a conversation's sidecar assistant, by surface type or by session id prefix.
bool isConversationSidecarSurface(const QString& surfaceSessionId, const QString& surfaceType);
