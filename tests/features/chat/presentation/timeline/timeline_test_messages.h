/*
 * Builds chat messages at fixed times for the timeline tests, so that gaps and printed dates never
 * depend on the clock. message() starts from a sent group text and lets a tweak change it before
 * the ChatMessage is made.
 */
#pragma once

#include "domain/chat/chat_message.h"

#include <QDateTime>
#include <QTimeZone>

#include <functional>

namespace timeline_test {

// 2026-12-14 09:00:00 UTC plus `seconds`.
inline QDateTime at(qint64 seconds) {
    // The zone is given explicitly, so the instant is the same whatever the machine's local zone.
    return QDateTime(QDate(2026, 12, 14), QTime(9, 0), QTimeZone::utc()).addSecs(seconds);
}

// A sent text message; `tweak` adjusts the fields.
inline ChatMessage message(const QString& id, qint64 seconds, const QString& sender = QStringLiteral("u2"),
                           bool mine = false, const QString& text = QStringLiteral("hello"),
                           const std::function<void(ChatMessageFields&)>& tweak = {}) {
    ChatMessageFields f;
    f.localId = id;
    f.serverId = id;
    f.conversationKey = QStringLiteral("1:g1");
    f.targetId = QStringLiteral("g1");
    f.conversationType = ConversationType::Group;
    f.senderId = sender;
    f.msgType = QStringLiteral("text");
    f.content = text;
    f.contentText = text;
    f.sentAt = at(seconds);
    f.isMine = mine;
    f.status = 1;
    f.syncState = MessageSyncState::Sent;
    // Runs last so that it can override any default above; an empty function is skipped because
    // calling it would throw.
    if (tweak) tweak(f);
    return ChatMessage(std::move(f));
}

// Makes a message one that is still being sent.
inline void pending(ChatMessageFields& f) {
    f.serverId.reset();
    f.syncState = MessageSyncState::Pending;
    f.status = 0;
}

inline QStringList ids(const std::vector<ChatMessage>& list) {
    QStringList out;
    for (const ChatMessage& m : list) out << m.localId();
    return out;
}

}  // namespace timeline_test
