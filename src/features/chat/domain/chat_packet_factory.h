/*
 * Turns a conversation and the content of one send into an OutgoingMessagePacket, returned by
 * value. The caller supplies `clientId`, and the media builders take an UploadedFile, so the
 * upload result must exist before they are called. The private `target` works out the addressee
 * from the conversation, the group visibility and an optional assistant route.
 */
#pragma once

#include "features/chat/domain/outgoing_message_packet.h"

#include <optional>

// Builds the realtime packet of each kind of message the user sends to a conversation.
// Stateless: the chat engine keeps one constant instance.
class ChatPacketFactory {
public:
    // Only this builder accepts an assistant route, mention labels and a message to reply to; pass
    // nullopt when there is no route or reply.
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
    // The length is in whole seconds and comes from the caller, separate from the upload.
    OutgoingMessagePacket audio(const QString& clientId, const Conversation& conversation, qint64 durationSeconds,
                                const UploadedFile& upload, const GroupMessageVisibility& visibility = {}) const;
    // A stored own message sent again under `clientId`.
    OutgoingMessagePacket retry(const QString& clientId, const Conversation& conversation,
                                const ChatMessage& stored) const;

private:
    // `route` defaults to nullopt so that kinds without an assistant route can leave it out.
    static OutgoingMessageTarget target(const Conversation& conversation, const GroupMessageVisibility& visibility,
                                        const std::optional<AssistantMessageRoute>& route = std::nullopt);
};
