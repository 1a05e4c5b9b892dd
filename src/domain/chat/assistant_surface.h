#pragma once

#include <QString>

#include <optional>

// Which assistant surface a message belongs to; carried on the wire as "surfaceType".
enum class AssistantSurfaceType { appChat, conversationSidecar, aiAgent };

// The type of the conversation an assistant works for; carried as "conversationType".
enum class AssistantConversationType { private_, group };

QString assistantSurfaceTypeWire(AssistantSurfaceType type);
std::optional<AssistantSurfaceType> assistantSurfaceTypeFromWire(const QString& wire);
QString assistantConversationTypeWire(AssistantConversationType type);
std::optional<AssistantConversationType> assistantConversationTypeFromWire(const QString& wire);
