#pragma once

#include "domain/chat/outgoing_message_packet.h"

#include <optional>

// Builds the realtime packet of each kind of message the user sends to a conversation.
// Stateless: the chat engine keeps one constant instance.
class ChatPacketFactory {
public:
    OutgoingMessagePacket text(const std::optional<AssistantMessageRoute>& route, const QString& clientId,
                               const Conversation& conversation, const MentionLabels& mentionLabels,
                               const std::optional<QString>& replyToMessageId, const QString& text,
                               const GroupMessageVisibility& visibility = {}) const;
    OutgoingMessagePacket image(const QString& clientId, const Conversation& conversation, const UploadedFile& upload,
                                const GroupMessageVisibility& visibility = {}) const;
    OutgoingMessagePacket file(const QString& clientId, const Conversation& conversation, const UploadedFile& upload,
                               const GroupMessageVisibility& visibility = {}) const;
    OutgoingMessagePacket video(const QString& clientId, const Conversation& conversation, const UploadedFile& upload,
                                const GroupMessageVisibility& visibility = {}) const;
    OutgoingMessagePacket audio(const QString& clientId, const Conversation& conversation, qint64 durationSeconds,
                                const UploadedFile& upload, const GroupMessageVisibility& visibility = {}) const;
    // A stored own message sent again under `clientId`, to the readers of its first send:
    // the send context kept in its content restores the visibility, the route with its
    // override receiver, the reply target and the mention extras.
    OutgoingMessagePacket retry(const QString& clientId, const Conversation& conversation,
                                const ChatMessage& stored) const;

    // The key of the local echo's content that keeps what a resend needs beyond the nodes.
    static constexpr const char* kSendContextKey = "sendContext";
    // The context as stored: only what differs from a plain send; nullopt when nothing does.
    static std::optional<OutgoingMessagePacket::Json> sendContextJson(const GroupMessageVisibility& visibility,
                                                                      const std::optional<AssistantMessageRoute>& route);
    // The context of a stored echo: a text always gets one (its reply target and mention
    // extras come back from the content), another kind only when a context was kept.
    static std::optional<ResendContext> storedSendContext(const ChatMessage& stored);

private:
    static OutgoingMessageTarget target(const Conversation& conversation, const GroupMessageVisibility& visibility,
                                        const std::optional<AssistantMessageRoute>& route = std::nullopt);
};
