/*
 * Builders and shorthands shared by the chat tests. The sample message and the default private
 * conversation describe the same peer, u2, so the message's conversation key "0:u2" equals that
 * conversation's local key.
 */
#pragma once

#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <ostream>

using Json = nlohmann::ordered_json;

// Readable QString values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Malformed text throws a parse error. Json is ordered_json, which keeps keys in written order and
// also compares objects in that order.
inline Json J(const char* text) { return Json::parse(text); }
inline QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// A message with the given type and content; every other field a plain received message.
inline ChatMessage messageWith(const QString& msgType, const QString& content, const QString& contentText = {}) {
    ChatMessageFields f;
    f.localId = QStringLiteral("m1");
    f.serverId = QStringLiteral("m1");
    f.conversationKey = QStringLiteral("0:u2");
    f.targetId = QStringLiteral("u2");
    f.senderId = QStringLiteral("u2");
    f.msgType = msgType;
    f.content = content;
    f.contentText = contentText;
    f.sentAt = QDateTime(QDate(2024, 1, 1), QTime(9, 0));
    f.status = 1;
    f.syncState = MessageSyncState::Sent;
    return ChatMessage(std::move(f));
}

// The type is left at its default, which is private and gives local keys the prefix "0:".
inline Conversation privateConversation(const QString& targetId = QStringLiteral("u2")) {
    ConversationFields f;
    f.serverId = QStringLiteral("c1");
    f.targetId = targetId;
    f.title = QStringLiteral("Peer");
    return Conversation(std::move(f));
}
