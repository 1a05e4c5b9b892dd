// Decoding of server message objects into ChatMessage records. The server describes a
// message in several shapes (nested "messageContent", content as object or text, reply,
// forward and assistant-surface keys at the top or inside "extraData"); all end here.

#include "features/chat/domain/chat_message.h"

#include "core/serialization/json_readers.h"
#include "features/chat/data/dto/chat_message_dto.h"
#include "features/chat/domain/message_content.h"

namespace {

using Json = nlohmann::ordered_json;

// Reference data of quoted and forwarded messages, folded into the stored content.
const char* const kReferenceKeys[] = {"replyToMessageId",       "replyToSenderNickname",  "replyToContent",
                                      "forwardedFromUserId",    "forwardedFromMessageId", "forwardedFromSenderNickname",
                                      "forwardedFromContent"};
// fromApi pairs these keys by index with its own array of four field pointers, so an entry added
// or moved here needs the same change there.
const char* const kSurfaceKeys[] = {"surfaceSessionId", "surfaceType", "installationId", "replyToMsgId"};

// Has static lifetime, which lets `at` return a reference even when the key is missing.
const Json kNull = nullptr;

// The result points into `object` or to kNull, so it must not outlive `object`. A missing key and
// an explicit null look the same to callers.
const Json& at(const Json& object, const char* key) {
    const Json* value = orvane::json::find(object, key);
    return value ? *value : kNull;
}

QString text(const Json& value) { return orvane::json::textOf(value); }

QString encodeJsonLike(const Json& value) {
    // Without this check a null would be stored as the four letters "null".
    if (value.is_null()) return {};
    // An indent of -1 keeps the output on one line. The replace handler substitutes invalid UTF-8,
    // where the default handler would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Merges a nested "messageContent" object under the outer keys.
Json flattenApiMessage(const Json& json) {
    Json nested = at(json, "messageContent");
    if (nested.is_string()) {
        const QString raw = text(nested);
        // Text that does not parse becomes a null value, fails the object check below and leaves
        // the message as it came.
        if (!raw.trimmed().isEmpty()) nested = message_content::parseJson(raw).value_or(Json());
    }
    if (!nested.is_object()) return json;
    Json merged = nested;
    // Outer keys overwrite nested ones of the same name, including when the outer value is null.
    for (auto it = json.begin(); it != json.end(); ++it) merged[it.key()] = it.value();
    // Undoes that overwrite for the content: an outer "content": null with a nested "content":
    // "hi" ends as "hi".
    if (at(json, "content").is_null() && !at(nested, "content").is_null()) merged["content"] = nested["content"];
    // The loop above copied the nested object itself in as well; its keys are already merged.
    merged.erase("messageContent");
    return merged;
}

// Without references the content is returned unchanged. Otherwise it is wrapped: plain text "hi"
// with replyToMessageId 42 becomes {"content":"hi","replyToMessageId":42}.
QString withReferenceMetadata(const QString& content, const Json& m) {
    Json taken = Json::object();
    for (const char* key : kReferenceKeys) {
        const Json& value = at(m, key);
        const QString t = text(value);
        // A reference of 0 counts as none, just like an empty one.
        if (t.isEmpty() || t == u"0") continue;
        taken[key] = value;
    }
    if (taken.empty()) return content;
    Json wrapped = Json::object();
    // Content that is itself JSON is embedded as a value, not as an escaped string, so its inner
    // keys stay readable after the next decode.
    wrapped["content"] = message_content::parseJson(content).value_or(Json(content.toStdString()));
    for (auto it = taken.begin(); it != taken.end(); ++it) wrapped[it.key()] = it.value();
    return encodeJsonLike(wrapped);
}

// `map` and `payload` are the content's first object and payload.
QString resolveMessageType(const ChatMessageDto& dto, const Json& map, const Json& payload) {
    // The first non-blank source wins: the message's own type, the content's, the payload's
    // msgType or, if that is null, its type, and last messageType.
    QString t = dto.msgType.trimmed();
    if (t.isEmpty()) t = text(at(map, "msgType")).trimmed();
    if (t.isEmpty()) {
        const Json& msgType = at(payload, "msgType");
        t = text(msgType.is_null() ? at(payload, "type") : msgType).trimmed();
    }
    // "single" and "group" are not taken as a message kind; such a message falls through to
    // "text".
    if (t.isEmpty() && dto.messageType != u"single" && dto.messageType != u"group") t = dto.messageType.trimmed();
    if (t == u"contact_card") return QStringLiteral("business_card");
    if (t.isEmpty()) return QStringLiteral("text");
    return t;
}

// Accepts an object or JSON text holding one. Anything else gives an empty object, so later
// lookups find null and need no check.
Json mapFromUnknown(const Json& value) {
    if (value.is_object()) return value;
    if (value.is_string() && !text(value).trimmed().isEmpty()) {
        const auto parsed = message_content::parseJson(text(value));
        if (parsed && parsed->is_object()) return *parsed;
    }
    return Json::object();
}

// The number 1 is true, but the text "1" is not: of texts only "true" counts, in any letter case.
bool boolFromUnknown(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    return text(value).trimmed().toLower() == u"true";
}

std::optional<QDateTime> parseOptionalDate(const Json& value) {
    QString t = text(value).trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Qt's ISO formats expect a T between date and time, so the first blank is replaced by one
    // before parsing.
    const qsizetype blank = t.indexOf(u' ');
    if (blank >= 0) t[blank] = u'T';
    QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(t, Qt::ISODate);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

}  // namespace

ChatMessage ChatMessage::fromApi(const Conversation& conversation, const QString& currentUserId, const Json& json,
                                 std::optional<QDateTime> now) {
    const Json m = flattenApiMessage(json);
    const ChatMessageDto dto = ChatMessageDto::fromJson(m);

    // Text content is kept exactly as sent; objects are serialized, and null becomes an empty
    // string.
    QString content = dto.content.is_string() ? text(dto.content) : encodeJsonLike(dto.content);
    // Must run before the decode below, so that the decoded views also contain the reference keys
    // of the stored content.
    content = withReferenceMetadata(content, m);
    // One decode of the content serves type, plain text, summary and the record's views.
    std::optional<Json> decoded = message_content::decode(content);
    Json map = message_content::mapFromDecoded(decoded);
    Json payload = message_content::payloadFromMap(map);
    const QString type = resolveMessageType(dto, map, payload);
    const Json extra = mapFromUnknown(at(m, "extraData"));

    // The server's plain text is preferred, then text nested in the content, then a summary made
    // for the message type.
    QString plain = dto.contentText;
    if (plain.isEmpty()) plain = message_content::nestedContentText(map, payload);
    if (plain.isEmpty()) plain = message_content::summaryFor(type, content, decoded, payload);

    ChatMessageFields f;
    // A message from the server has no separate local id, so both ids start out equal.
    f.localId = dto.id;
    f.serverId = dto.id;
    if (!dto.clientId.isEmpty()) f.clientId = dto.clientId;
    f.conversationKey = conversation.localKey();
    f.targetId = conversation.targetId();
    f.conversationType = conversation.type();
    // `now` lets the caller fix the time used when the server sent none; without it the current
    // time is taken.
    f.sentAt = dto.sendTime ? *dto.sendTime : now.value_or(QDateTime::currentDateTime());
    f.senderId = dto.senderId;
    f.isMine = dto.senderId == currentUserId;
    f.status = dto.status;
    QString* surfaceFields[] = {&f.surfaceSessionId, &f.surfaceType, &f.installationId, &f.replyToMsgId};
    for (int i = 0; i < 4; ++i) {
        // A top-level value wins over extraData unless it is null; an empty string at the top
        // still counts as a value.
        const Json& outer = at(m, kSurfaceKeys[i]);
        *surfaceFields[i] = text(outer.is_null() ? at(extra, kSurfaceKeys[i]) : outer).trimmed();
    }
    f.actionConsumed = boolFromUnknown(at(m, "actionConsumed"));
    f.consumedActionKey = text(at(m, "consumedActionKey")).trimmed();
    f.recallTime = parseOptionalDate(at(m, "recallTime"));
    f.msgType = type;
    f.content = content;
    f.contentText = plain;
    f.syncState = MessageSyncState::Sent;
    ChatMessage message(std::move(f));
    // The views equal what was just computed (structuredContent is the content's first
    // object, payload its payload), so the record starts with them filled in.
    message.seedContentViews(std::move(decoded), std::move(map), std::move(payload));
    return message;
}
