// Decoding of server message objects into ChatMessage records. The server describes a
// message in several shapes (nested "messageContent", content as object or text, reply,
// forward and assistant-surface keys at the top or inside "extraData"); all end here.

#include "domain/chat/chat_message.h"

#include "core/serialization/bounded_json.h"
#include "core/serialization/json_readers.h"
#include "domain/chat/dto/chat_message_dto.h"
#include "domain/chat/message_content.h"

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

// Reference data of quoted and forwarded messages, folded into the stored content.
const char* const kReferenceKeys[] = {"replyToMessageId",       "replyToSenderNickname",  "replyToContent",
                                      "forwardedFromUserId",    "forwardedFromMessageId", "forwardedFromSenderNickname",
                                      "forwardedFromContent"};
const char* const kSurfaceKeys[] = {"surfaceSessionId", "surfaceType", "installationId", "replyToMsgId"};

// Whether a text holds more than white space, as QString::trimmed() sees it; a text with any
// visible ASCII character is told without converting it.
bool hasVisibleText(const std::string& utf8) {
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x20 && u < 0x7f) return true;
    }
    return !QString::fromStdString(utf8).trimmed().isEmpty();
}

std::string encodeJsonLike(const Json& value) {
    if (value.is_null()) return {};
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A nested "messageContent" object merged under the outer keys; none when there is nothing to
// merge, so the common message is read where it stands instead of copied.
std::optional<Json> flattenApiMessage(const Json& json) {
    const Json& raw = orvane::json::valueAt(json, "messageContent");
    std::optional<Json> parsed;
    if (raw.is_string()) {
        const std::string& text = raw.get_ref<const std::string&>();
        if (hasVisibleText(text)) parsed = message_content::parseJsonUtf8(text);
    }
    if (!(parsed ? *parsed : raw).is_object()) return std::nullopt;
    // A parsed text is taken over whole; the outer keys win, but a null content keeps the
    // nested one.
    Json merged;
    if (parsed) {
        merged = std::move(*parsed);
    } else {
        merged = raw;
    }
    const bool nestedContent =
        orvane::json::valueAt(json, "content").is_null() && !orvane::json::valueAt(merged, "content").is_null();
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it.key() == "messageContent" || (nestedContent && it.key() == "content")) continue;
        merged[it.key()] = it.value();
    }
    merged.erase("messageContent");
    return merged;
}

// The content text of a message and what it parses to (a JSON null included, as the text
// "null" parses). Content that the server sent as an object or array is taken as parsed
// rather than written out and parsed again; only its nesting is checked as a parse would.
struct ContentText {
    std::string utf8;
    std::optional<Json> parsed;
};

ContentText contentOf(Json&& value) {
    ContentText c;
    if (value.is_string()) {
        c.utf8 = std::move(value.get_ref<std::string&>());
        c.parsed = message_content::parseJsonUtf8(c.utf8);
    } else if (!value.is_null()) {
        c.utf8 = encodeJsonLike(value);
        if (orvane::json::jsonDepthWithin(c.utf8)) c.parsed = std::move(value);
    }
    return c;
}

// Reference data of quoted and forwarded messages folded into the content:
// {"content": <the content>, <reference keys>}.
void withReferenceMetadata(ContentText& c, const Json& m) {
    // Most messages carry no reference: one pass over their keys tells, before seven look-ups.
    const bool mayCarry =
        m.is_object() && std::any_of(m.items().begin(), m.items().end(), [](const auto& item) {
            const std::string& key = item.key();
            return key.starts_with("replyTo") || key.starts_with("forwardedFrom");
        });
    if (!mayCarry) return;
    Json taken = Json::object();
    for (const char* key : kReferenceKeys) {
        const Json& value = orvane::json::valueAt(m, key);
        const QString t = orvane::json::textOf(value);
        if (t.isEmpty() || t == u"0") continue;
        taken[key] = value;
    }
    if (taken.empty()) return;
    Json wrapped = Json::object();
    wrapped["content"] = c.parsed ? std::move(*c.parsed) : Json(std::move(c.utf8));
    for (auto it = taken.begin(); it != taken.end(); ++it) wrapped[it.key()] = it.value();
    c.utf8 = encodeJsonLike(wrapped);
    c.parsed.reset();
    if (orvane::json::jsonDepthWithin(c.utf8)) c.parsed = std::move(wrapped);
}

// `map` and `payload` are the content's first object and payload.
QString resolveMessageType(const ChatMessageDto& dto, const Json& map, const Json& payload) {
    QString t = dto.msgType.trimmed();
    if (t.isEmpty()) t = orvane::json::textOf(orvane::json::valueAt(map, "msgType")).trimmed();
    if (t.isEmpty()) {
        const Json& msgType = orvane::json::valueAt(payload, "msgType");
        t = orvane::json::textOf(msgType.is_null() ? orvane::json::valueAt(payload, "type") : msgType).trimmed();
    }
    if (t.isEmpty() && dto.messageType != u"single" && dto.messageType != u"group") t = dto.messageType.trimmed();
    if (t == u"contact_card") return QStringLiteral("business_card");
    if (t.isEmpty()) return QStringLiteral("text");
    return t;
}

// "extraData" as an object: itself, or parsed from its text into `storage`.
const Json& mapFromUnknown(const Json& value, std::optional<Json>& storage) {
    static const Json kEmpty = Json::object();
    if (value.is_object()) return value;
    if (value.is_string() && hasVisibleText(value.get_ref<const std::string&>())) {
        storage = message_content::parseJsonUtf8(value.get_ref<const std::string&>());
        if (storage && storage->is_object()) return *storage;
    }
    return kEmpty;
}

bool boolFromUnknown(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    return orvane::json::textOf(value).trimmed().toLower() == u"true";
}

std::optional<QDateTime> parseOptionalDate(const Json& value) {
    QString t = orvane::json::textOf(value).trimmed();
    if (t.isEmpty()) return std::nullopt;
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
    const std::optional<Json> flattened = flattenApiMessage(json);
    const Json& m = flattened ? *flattened : json;
    ChatMessageDto dto = ChatMessageDto::fromJson(m);

    ContentText c = contentOf(std::move(dto.content));
    withReferenceMetadata(c, m);
    const QString content = QString::fromStdString(c.utf8);
    // One decode of the content serves type, plain text, summary and the record's views.
    std::optional<Json> decoded;
    if (c.parsed && !c.parsed->is_null()) decoded = std::move(c.parsed);
    const Json& map = message_content::mapIn(decoded);
    const Json& payload = message_content::payloadIn(map);
    const QString type = resolveMessageType(dto, map, payload);

    QString plain = dto.contentText;
    if (plain.isEmpty()) plain = message_content::nestedContentText(map, payload);
    if (plain.isEmpty()) plain = message_content::summaryFor(type, content, decoded, payload);

    ChatMessageFields f;
    f.localId = dto.id;
    f.serverId = dto.id;
    if (!dto.clientId.isEmpty()) f.clientId = dto.clientId;
    f.conversationKey = conversation.localKey();
    f.targetId = conversation.targetId();
    f.conversationType = conversation.type();
    f.sentAt = dto.sendTime ? *dto.sendTime : now.value_or(QDateTime::currentDateTime());
    f.senderId = dto.senderId;
    f.isMine = dto.senderId == currentUserId;
    f.status = dto.status;
    std::optional<Json> extraStorage;
    const Json* extra = nullptr;
    QString* surfaceFields[] = {&f.surfaceSessionId, &f.surfaceType, &f.installationId, &f.replyToMsgId};
    for (int i = 0; i < 4; ++i) {
        const Json* outer = &orvane::json::valueAt(m, kSurfaceKeys[i]);
        if (outer->is_null()) {
            if (!extra) extra = &mapFromUnknown(orvane::json::valueAt(m, "extraData"), extraStorage);
            outer = &orvane::json::valueAt(*extra, kSurfaceKeys[i]);
        }
        *surfaceFields[i] = orvane::json::textOf(*outer).trimmed();
    }
    f.actionConsumed = boolFromUnknown(orvane::json::valueAt(m, "actionConsumed"));
    f.consumedActionKey = orvane::json::textOf(orvane::json::valueAt(m, "consumedActionKey")).trimmed();
    f.recallTime = parseOptionalDate(orvane::json::valueAt(m, "recallTime"));
    f.msgType = type;
    f.content = content;
    f.contentText = plain;
    f.syncState = MessageSyncState::Sent;
    ChatMessage message(std::move(f));
    message.seedContentViews(std::move(decoded));
    return message;
}
