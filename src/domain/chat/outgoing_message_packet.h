#pragma once

#include "domain/chat/assistant_route.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"
#include "domain/chat/emoji_catalog.h"
#include "domain/chat/group_message_visibility.h"
#include "domain/chat/uploaded_file.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>

// Where a new message goes: the conversation, the visibility chosen for a group and, for a
// message addressed to an assistant, its route.
struct OutgoingMessageTarget {
    ConversationType conversationType = ConversationType::Private;
    QString targetId;
    GroupMessageVisibility visibility;  // used for groups only
    std::optional<AssistantMessageRoute> route;
};

// What the first send of a message carried beyond its stored row, so that a resend goes
// to the same readers: the group visibility, the assistant route (with its override
// receiver) and the reply target. Mentions are read again from the stored mention nodes.
struct ResendContext {
    GroupMessageVisibility visibility;
    std::optional<AssistantMessageRoute> route;
    QString replyToMessageId;
};

// The packet sent over the realtime channel for every new or resent message. Its JSON keys
// and those of its content object keep a fixed order that the server relies on.
class OutgoingMessagePacket {
public:
    using Json = nlohmann::ordered_json;

    static OutgoingMessagePacket text(const OutgoingMessageTarget& target, const QString& clientId,
                                      const QString& composerText, const MentionLabels& mentionLabels = {},
                                      const QString& replyToMessageId = {});
    static OutgoingMessagePacket image(const OutgoingMessageTarget& target, const QString& clientId,
                                       const UploadedFile& upload);
    static OutgoingMessagePacket file(const OutgoingMessageTarget& target, const QString& clientId,
                                      const UploadedFile& upload);
    static OutgoingMessagePacket video(const OutgoingMessageTarget& target, const QString& clientId,
                                       const UploadedFile& upload);
    static OutgoingMessagePacket audio(const OutgoingMessageTarget& target, const QString& clientId,
                                       const UploadedFile& upload, qint64 durationSeconds);
    // A stored message sent again, under its own client id; `freshClientId` only when it
    // has none. Without `original` it goes to the conversation with the default visibility
    // and carries only the stored surface keys; with it, a text is routed and extended like
    // a new one (visibility, route, reply target, mentions).
    static OutgoingMessagePacket resend(const ChatMessage& stored, const QString& freshClientId,
                                        const std::optional<ResendContext>& original = std::nullopt);

    // A new client id: a UUID version 4 text.
    static QString newClientId();

    const QString& messageType() const { return messageType_; }  // "single" or "group"
    const QString& msgType() const { return msgType_; }
    int version() const { return 0; }
    QString messageStatus() const { return {}; }
    const Json& content() const { return content_; }
    const QString& clientId() const { return clientId_; }

    Json toJson() const;
    QString toString() const;
    std::size_t hash() const;

    friend bool operator==(const OutgoingMessagePacket& a, const OutgoingMessagePacket& b) {
        return a.messageType_ == b.messageType_ && a.msgType_ == b.msgType_ && a.content_ == b.content_
               && a.clientId_ == b.clientId_;
    }

private:
    OutgoingMessagePacket(QString messageType, QString msgType, Json content, QString clientId);

    QString messageType_;
    QString msgType_;
    Json content_;
    QString clientId_;
};

inline std::size_t qHash(const OutgoingMessagePacket& packet, std::size_t seed = 0) { return packet.hash() ^ seed; }
