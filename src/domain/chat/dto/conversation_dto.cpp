/*
 * Decodes one entry of the server's conversation list and turns it back into JSON, text or a hash.
 * fromJson reads through a StrictReader into plain fields, and the other functions work from those
 * fields alone. Equality is the defaulted member-wise one in the header, so a new field joins it
 * without further work, while fromJson, toJson, toString and hash each need it added by hand.
 */
#include "domain/chat/dto/conversation_dto.h"

#include "core/serialization/json_readers.h"
#include "domain/chat/dto/dto_support.h"

#include <functional>

namespace {
const QString kConversationRecord = QStringLiteral("_ConversationDto");
}

ConversationDto ConversationDto::fromJson(const Json& json) {
    const orvane::StrictReader r(json, kConversationRecord);
    ConversationDto dto;
    dto.id = r.anyText("id");
    dto.targetId = r.anyText("targetId");
    dto.conversationType = r.integer("conversationType");
    dto.targetRemark = r.string("targetRemark");
    dto.targetName = r.string("targetName");
    dto.targetAvatar = r.string("targetAvatar");
    dto.lastMessageContent = r.string("lastMessageContent");
    dto.lastMessageTime = r.dateTime("lastMessageTime");
    dto.unreadCount = r.integer("unreadCount");
    // The three flags stay integers instead of becoming bool, so toJson returns the number that
    // was read. It also means that 0 and 2, which both mean off, make two entries unequal.
    dto.isTop = r.integer("isTop");
    dto.isMute = r.integer("isMute");
    dto.isStrongNotify = r.integer("isStrongNotify");
    return dto;
}

ConversationDto::Json ConversationDto::toJson() const {
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["targetId"] = targetId.toStdString();
    json["conversationType"] = conversationType;
    json["targetRemark"] = targetRemark.toStdString();
    json["targetName"] = targetName.toStdString();
    json["targetAvatar"] = targetAvatar.toStdString();
    json["lastMessageContent"] = lastMessageContent.toStdString();
    // A time with an offset is written in UTC, so the text may differ from what the server sent
    // while the instant stays the same. No time gives null.
    json["lastMessageTime"] = chat_dto::dateTimeToJson(lastMessageTime);
    json["unreadCount"] = unreadCount;
    json["isTop"] = isTop;
    json["isMute"] = isMute;
    json["isStrongNotify"] = isStrongNotify;
    return json;
}

QString ConversationDto::toString() const {
    return QStringLiteral("ConversationDto(id: %1, targetId: %2, conversationType: %3, targetRemark: %4, "
                          "targetName: %5, targetAvatar: %6, lastMessageContent: %7, lastMessageTime: %8, "
                          "unreadCount: %9, isTop: %10, isMute: %11, isStrongNotify: %12)")
        .arg(id, targetId, QString::number(conversationType), targetRemark, targetName, targetAvatar,
             lastMessageContent,
             lastMessageTime ? chat_dto::dateTimeText(lastMessageTime) : QStringLiteral("null"),
             QString::number(unreadCount))
        .arg(isTop)
        .arg(isMute)
        .arg(isStrongNotify);
}

// Equal entries must hash alike, so only fields that the defaulted equality compares may go in.
// hashCombine depends on order, which lets the same text under targetName and targetRemark count
// differently.
std::size_t ConversationDto::hash() const {
    std::size_t seed = std::hash<std::string>{}("ConversationDto");
    for (const QString* text : {&id, &targetId, &targetRemark, &targetName, &targetAvatar, &lastMessageContent})
        chat_dto::hashCombine(seed, qHash(*text));
    // An absent time adds 0, the same as the epoch itself; that is only a collision, since
    // equality still tells them apart.
    chat_dto::hashCombine(seed, lastMessageTime ? std::hash<qint64>{}(lastMessageTime->toMSecsSinceEpoch()) : 0);
    for (qint64 number : {conversationType, unreadCount, isTop, isMute, isStrongNotify})
        chat_dto::hashCombine(seed, std::hash<qint64>{}(number));
    return seed;
}
