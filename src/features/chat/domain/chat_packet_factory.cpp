/*
 * Builds outgoing packets by passing the chat's arguments on to the matching OutgoingMessagePacket
 * function. New messages first get their addressing from target(), which joins the conversation's
 * type and id with the visibility and an optional assistant route. A retry skips that step and
 * works from the stored message.
 */
#include "features/chat/domain/chat_packet_factory.h"

// Only text() passes a route; the image, file, video and audio methods leave it at its default.
OutgoingMessageTarget ChatPacketFactory::target(const Conversation& conversation,
                                                const GroupMessageVisibility& visibility,
                                                const std::optional<AssistantMessageRoute>& route) {
    return {conversation.type(), conversation.targetId(), visibility, route};
}

OutgoingMessagePacket ChatPacketFactory::text(const std::optional<AssistantMessageRoute>& route,
                                              const QString& clientId, const Conversation& conversation,
                                              const MentionLabels& mentionLabels,
                                              const std::optional<QString>& replyToMessageId, const QString& text,
                                              const GroupMessageVisibility& visibility) const {
    // A message that replies to nothing is passed on with an empty reply id.
    return OutgoingMessagePacket::text(target(conversation, visibility, route), clientId, text, mentionLabels,
                                       replyToMessageId.value_or(QString()));
}

// Nothing is uploaded here: the caller brings the finished UploadedFile, as for files, videos and
// audio.
OutgoingMessagePacket ChatPacketFactory::image(const QString& clientId, const Conversation& conversation,
                                               const UploadedFile& upload,
                                               const GroupMessageVisibility& visibility) const {
    return OutgoingMessagePacket::image(target(conversation, visibility), clientId, upload);
}

OutgoingMessagePacket ChatPacketFactory::file(const QString& clientId, const Conversation& conversation,
                                              const UploadedFile& upload,
                                              const GroupMessageVisibility& visibility) const {
    return OutgoingMessagePacket::file(target(conversation, visibility), clientId, upload);
}

OutgoingMessagePacket ChatPacketFactory::video(const QString& clientId, const Conversation& conversation,
                                               const UploadedFile& upload,
                                               const GroupMessageVisibility& visibility) const {
    return OutgoingMessagePacket::video(target(conversation, visibility), clientId, upload);
}

// The duration is in whole seconds and is passed on unchecked, so a caller that measures 3000 ms
// has to hand over 3.
OutgoingMessagePacket ChatPacketFactory::audio(const QString& clientId, const Conversation& conversation,
                                               qint64 durationSeconds, const UploadedFile& upload,
                                               const GroupMessageVisibility& visibility) const {
    return OutgoingMessagePacket::audio(target(conversation, visibility), clientId, upload, durationSeconds);
}

// The conversation argument is ignored. The packet is made from the stored message and the given
// client id alone, so passing another conversation does not redirect the message.
OutgoingMessagePacket ChatPacketFactory::retry(const QString& clientId, const Conversation&,
                                               const ChatMessage& stored) const {
    return OutgoingMessagePacket::resend(stored, clientId);
}
