#pragma once

// One message found by the search inside one conversation. The server's two search paths
// name their fields differently; the REST client completes the keys before this reader runs
// (normalizeConversationSearchHit), so the reader sees one shape.

#include "core/serialization/field_record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace orvane {

struct ConversationSearchHit {
    static constexpr const char* kName = "ConversationSearchHit";
    QString messageId;
    QString id;
    QString senderId;
    QString senderNickname;
    QString senderName;
    QString content;
    QString contentText;
    QString messageType = QStringLiteral("text");  // key "msgType"
    std::optional<QDateTime> sendTime;


    // The message id when not empty, else the id.
    QString effectiveMessageId() const { return messageId.isEmpty() ? id : messageId; }
    // The readable text when not empty, else the content as sent.
    QString summary() const { return contentText.isEmpty() ? content : contentText; }
    // The sender's nickname when not empty, else the sender's name.
    QString effectiveSenderName() const { return senderNickname.isEmpty() ? senderName : senderNickname; }

    // Ids as any JSON value; names, content and the kind as JSON strings (a kind given as a
    // number fails the whole hit); the time as an ISO 8601 text.
    static const auto& fields() {
        using namespace field_record;
        static const auto f =
            std::tuple(Field{"messageId", &ConversationSearchHit::messageId, Rule::lenientText},
                       Field{"id", &ConversationSearchHit::id, Rule::lenientText},
                       Field{"senderId", &ConversationSearchHit::senderId, Rule::lenientText},
                       Field{"senderNickname", &ConversationSearchHit::senderNickname, Rule::plainText},
                       Field{"senderName", &ConversationSearchHit::senderName, Rule::plainText},
                       Field{"content", &ConversationSearchHit::content, Rule::plainText},
                       Field{"contentText", &ConversationSearchHit::contentText, Rule::plainText},
                       Field{"msgType", &ConversationSearchHit::messageType, Rule::plainText, 0, "messageType"},
                       Field{"sendTime", &ConversationSearchHit::sendTime, Rule::isoTime});
        return f;
    }
    ORVANE_FIELD_RECORD(ConversationSearchHit)
};

// A copy of a raw hit with the keys it lacks (absent or null) filled from their alternatives,
// each taken from the raw hit as received: "messageId" from "id"; "msgType" from
// "messageType", else "text"; "senderNickname" from "nickname", else "senderName", else "";
// "senderName" from "senderNickname", else "nickname", else "". A non-object comes back as is.
Json normalizeConversationSearchHit(const Json& raw);

}  // namespace orvane
