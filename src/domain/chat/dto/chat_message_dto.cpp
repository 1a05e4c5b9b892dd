/*
 * Decodes one server chat message from JSON and gives it back as JSON, as readable text and as a
 * hash, and compares two of them. fromJson pulls the keys through a StrictReader, and toJson
 * writes the same nine keys in the same order. The content field may hold any JSON, so hash and
 * operator== hand it to the deep helpers in chat_dto. A new field has to be added by hand to each
 * of the five functions.
 */
#include "domain/chat/dto/chat_message_dto.h"

#include "core/serialization/json_readers.h"
#include "domain/chat/dto/dto_support.h"

#include <functional>

namespace {
const QString kMessageRecord = QStringLiteral("_ChatMessageDto");
}

ChatMessageDto ChatMessageDto::fromJson(const Json& json) {
    const orvane::StrictReader r(json, kMessageRecord);
    ChatMessageDto dto;
    dto.id = r.anyText("id");
    dto.senderId = r.anyText("senderId");
    dto.clientId = r.anyText("clientId");
    // A missing key leaves content at its default null, so toJson writes "content": null and an
    // absent key can no longer be told from an explicit null.
    if (const Json* content = r.find("content")) dto.content = *content;
    dto.contentText = r.string("contentText");
    dto.msgType = r.string("msgType");
    dto.messageType = r.string("messageType");
    dto.sendTime = r.dateTime("sendTime");
    dto.status = r.integer("status", kDefaultStatus);
    return dto;
}

ChatMessageDto::Json ChatMessageDto::toJson() const {
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["senderId"] = senderId.toStdString();
    json["clientId"] = clientId.toStdString();
    json["content"] = content;
    json["contentText"] = contentText.toStdString();
    json["msgType"] = msgType.toStdString();
    json["messageType"] = messageType.toStdString();
    json["sendTime"] = chat_dto::dateTimeToJson(sendTime);
    json["status"] = status;
    return json;
}

QString ChatMessageDto::toString() const {
    return QStringLiteral("ChatMessageDto(id: %1, senderId: %2, clientId: %3, content: %4, contentText: %5, "
                          "msgType: %6, messageType: %7, sendTime: %8, status: %9)")
        .arg(id, senderId, clientId,
             content.is_null() ? QStringLiteral("null") : orvane::json::textOf(content), contentText, msgType,
             messageType, sendTime ? chat_dto::dateTimeText(sendTime) : QStringLiteral("null"),
             QString::number(status));
}

// Has to agree with operator==, so it covers the same fields. The time goes in as epoch
// milliseconds because QDateTime compares instants: 10:00+02:00 and 08:00Z are equal and hash
// alike.
std::size_t ChatMessageDto::hash() const {
    std::size_t seed = std::hash<std::string>{}("ChatMessageDto");
    for (const QString* text : {&id, &senderId, &clientId, &contentText, &msgType, &messageType})
        chat_dto::hashCombine(seed, qHash(*text));
    chat_dto::hashCombine(seed, chat_dto::jsonDeepHash(content));
    chat_dto::hashCombine(seed, sendTime ? std::hash<qint64>{}(sendTime->toMSecsSinceEpoch()) : 0);
    chat_dto::hashCombine(seed, std::hash<qint64>{}(status));
    return seed;
}

// Written out instead of defaulted because the == of ordered_json depends on key order, which must
// not matter for content.
bool operator==(const ChatMessageDto& a, const ChatMessageDto& b) {
    return a.id == b.id && a.senderId == b.senderId && a.clientId == b.clientId &&
           chat_dto::jsonDeepEquals(a.content, b.content) && a.contentText == b.contentText &&
           a.msgType == b.msgType && a.messageType == b.messageType && a.sendTime == b.sendTime &&
           a.status == b.status;
}
