/*
 * Turns one realtime packet into a toast's title, body, conversation key and dedupe id, or decides
 * that it raises none. Fields are sought both in the packet and in a payload object dug out of its
 * content, which may itself be JSON text. Packets are rejected by kind and sender first; then a
 * body is sought from several sources in turn, and group, key, title and id are derived last. No
 * state is kept here, so dropping repeated ids is the caller's work.
 */
#include "features/chat/data/notifications/desktop_incoming_notification.h"

#include "core/serialization/json_readers.h"
#include "domain/chat/mention_payload.h"
#include "domain/chat/message_content.h"

#include <initializer_list>

namespace {
using Json = nlohmann::ordered_json;
using orvane::json::find;
using orvane::json::textOf;

// The coordinator spells out this prefix and the fallback body again for toasts with hidden
// content, so a change here needs the same change there.
const QString kMentionPrefix = QStringLiteral("[有人@你] ");
const QString kFallbackBody = QStringLiteral("你收到一条新消息");
const QString kFallbackTitle = QStringLiteral("ziz");

bool oneOf(const QString& value, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (value == QLatin1String(name)) return true;
    return false;
}

// The packet's value, else the payload's; a value present in the packet wins even when empty.
QString valueOf(const Json& packet, const Json& payload, const char* key) {
    if (const Json* value = orvane::json::findPresent(packet, key)) return textOf(*value);
    if (const Json* value = orvane::json::findPresent(payload, key)) return textOf(*value);
    return {};
}

// The first value that is not blank, trimmed. Null pointers are skipped, so lookups can be passed
// in directly; unlike in valueOf, an empty value does not block the later ones.
QString firstText(std::initializer_list<const Json*> values) {
    for (const Json* value : values) {
        if (!value) continue;
        const QString text = textOf(*value).trimmed();
        if (!text.isEmpty()) return text;
    }
    return {};
}

// Takes an object as it is, or a string holding JSON. From array text only the first element
// counts: "[{\"text\":\"a\"},{\"text\":\"b\"}]" gives the object with text "a".
std::optional<Json> payloadFrom(const Json& value) {
    if (value.is_object()) return value;
    if (!value.is_string()) return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>());
    if (text.trimmed().isEmpty()) return std::nullopt;
    const std::optional<Json> parsed = message_content::parseJson(text);
    if (!parsed) return std::nullopt;
    if (parsed->is_object()) return *parsed;
    if (parsed->is_array() && !parsed->empty() && parsed->front().is_object()) return parsed->front();
    return std::nullopt;
}

// A key whose value yields no object is passed over for the next one. The result is an object in
// every case, which the value() calls in messageSummary rely on: they throw on other JSON types.
Json notificationPayload(const Json& packet) {
    for (const char* key : {"messageContent", "payload", "content"})
        if (const Json* value = orvane::json::findPresent(packet, key))
            if (std::optional<Json> payload = payloadFrom(*value)) return std::move(*payload);
    return Json::object();
}

QString plainContentText(const Json* value) {
    if (!value || value->is_null() || value->is_object() || value->is_array()) return {};
    const QString text = textOf(*value).trimmed();
    // Text that opens like JSON counts as serialized data and gives nothing, so the caller goes on
    // to the summary by message type.
    return text.startsWith(QLatin1Char('{')) || text.startsWith(QLatin1Char('[')) ? QString() : text;
}

// Trimming the whole drops the label's trailing space when the name is empty: "[文件] " becomes
// "[文件]".
QString labelled(const char* label, const QString& name) { return QString(QString::fromUtf8(label) + name).trimmed(); }

QString messageSummary(const QString& msgType, const Json& payload) {
    const auto field = [&payload](const char* key) { return textOf(payload.value(key, Json())); };
    if (msgType == QLatin1String("image")) return QStringLiteral("[图片]");
    if (msgType == QLatin1String("video")) return QStringLiteral("[视频]");
    if (msgType == QLatin1String("audio")) return QStringLiteral("[语音]");
    if (msgType == QLatin1String("file")) return labelled("[文件] ", field("fileName").trimmed());
    if (msgType == QLatin1String("table")) return labelled("[表格] ", field("title"));
    if (oneOf(msgType, {"business_card", "contact_card"})) return labelled("[名片] ", field("nickname"));
    if (msgType == QLatin1String("customer_card")) return labelled("[客户] ", field("title"));
    if (msgType == QLatin1String("workflow_card")) {
        const QString title = field("title").trimmed();
        return labelled("[审批] ", title.isEmpty() ? field("templateName") : title);
    }
    // Other types, and packets without one, show their own text; an empty result leaves the
    // decision to the caller.
    return firstText({find(payload, "text"), find(payload, "value")});
}
}  // namespace

std::optional<DesktopIncomingNotification> buildDesktopIncomingNotification(const Json& packet,
                                                                            const QString& userId) {
    if (!packet.is_object()) return std::nullopt;
    QString kind = textOf(packet.value("messageType", Json()));
    if (kind.isEmpty()) kind = textOf(packet.value("type", Json()));
    if (kind.isEmpty() || oneOf(kind, {"ping", "pong", "receipt", "sync", "history", "conversation", "mark_read",
                                       "error", "token_expired"}))
        return std::nullopt;

    const Json payload = notificationPayload(packet);
    const QString senderId = valueOf(packet, payload, "senderId");
    // A missing sender never counts as the user, so senderless system packets go on.
    if (!senderId.isEmpty() && senderId == userId) return std::nullopt;

    QString body = valueOf(packet, payload, "contentText").trimmed();
    if (body.isEmpty()) {
        // The payload's content goes before the packet's. A packet whose content is the plain
        // string "hello", with no other payload, yields an empty payload, and "hello" is then read
        // from the packet itself.
        const Json* content = orvane::json::findPresent(payload, "content");
        body = plainContentText(content ? content : orvane::json::findPresent(packet, "content"));
    }
    if (body.isEmpty()) body = messageSummary(valueOf(packet, payload, "msgType"), payload);
    // With no body, a sender or one of these kinds is enough for a toast with the fallback text;
    // without either the packet is dropped.
    if (body.isEmpty() && senderId.isEmpty()
        && !oneOf(kind, {"single", "private_chat", "group", "group_chat", "system", "system_notice", "notification",
                         "broadcast", "interaction_notice", "workflow_update"}))
        return std::nullopt;
    if (body.isEmpty()) body = kFallbackBody;

    DesktopIncomingNotification notification;
    const QString groupId = valueOf(packet, payload, "groupId");
    const QString receiverId = valueOf(packet, payload, "receiverId");
    // A group id makes a group message whatever the kind says; a group kind without an id is filed
    // under "1:unknown".
    notification.group = oneOf(kind, {"group", "group_chat"}) || !groupId.isEmpty();
    if (notification.group) {
        // The mention check takes a single object, so both are merged. Here the payload overwrites
        // the packet, the reverse of the order in valueOf.
        Json merged = packet;
        for (const auto& [key, value] : payload.items()) merged[key] = value;
        notification.mentioned = isMentionPayloadForUser(merged, userId);
        if (notification.mentioned && !body.startsWith(kMentionPrefix)) body = kMentionPrefix + body;
    }
    notification.body = body;

    // The "system:" prefix is more than a label: the coordinator stores packets with such keys as
    // system notices. A senderless "workflow_update" gets "system:workflow", a senderless
    // "broadcast" gets "system:broadcast".
    const QString peer = senderId == userId ? receiverId : senderId;
    if (notification.group)
        notification.conversationKey = QStringLiteral("1:") + (groupId.isEmpty() ? QStringLiteral("unknown") : groupId);
    else if (!peer.isEmpty())
        notification.conversationKey = QStringLiteral("0:") + peer;
    else if (oneOf(kind, {"system_notice", "workflow_update"}))
        notification.conversationKey = QStringLiteral("system:workflow");
    else
        notification.conversationKey = QStringLiteral("system:") + kind;

    // Sender names rank before the group name, so a group toast carries the sender's name when it
    // is known.
    notification.title = firstText({find(packet, "senderNickname"), find(packet, "senderName"),
                                    find(payload, "senderNickname"), find(payload, "senderName"),
                                    find(packet, "groupName"), find(payload, "groupName"), find(packet, "title"),
                                    find(payload, "title")});
    if (notification.title.isEmpty()) notification.title = kFallbackTitle;

    const QString messageId = firstText({find(packet, "id"), find(packet, "messageId"), find(payload, "id"),
                                         find(payload, "messageId"), find(packet, "clientId"),
                                         find(payload, "clientId")});
    // The kind is part of the id, so one message id under two kinds gives two toasts. Without a
    // message id the key is built from the content, such as "single:u7:1700:hi"; packets equal in
    // all four parts count as one.
    notification.id = messageId.isEmpty()
                          ? QStringList{kind, senderId, valueOf(packet, payload, "sendTime"), body}.join(QLatin1Char(':'))
                          : kind + QLatin1Char(':') + messageId;
    return notification;
}
