#pragma once

// The context menu of a message bubble: which of the thirteen actions a message offers,
// decided from the message's state and the time the menu opens.

#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"

#include <QString>

#include <vector>

namespace orvane {

// In menu order.
enum class MessageAction {
    Reply,
    Forward,
    React,
    Copy,
    CopyImage,
    Transcribe,
    Favorite,
    Save,
    Recall,
    Pin,
    Report,
    Select,
    Delete,
};

struct MessageMenuEntry {
    MessageAction action;
    QString label;
    bool destructive = false;  // drawn in red
};

// A message may be recalled while it is younger than this many whole seconds plus one.
inline constexpr qint64 kRecallWindowSeconds = 120;

// Has a server id and was sent.
bool isConfirmedMessage(const ChatMessage& message);

// The entries offered for `message` at `nowMs` (epoch milliseconds), in menu order.
std::vector<MessageMenuEntry> messageMenuEntries(const ChatMessage& message, const Conversation& conversation,
                                                 qint64 nowMs);

}  // namespace orvane
