#pragma once

#include "domain/chat/chat_message.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <vector>

namespace orvane {

// The assistant's messages arrive first as placeholders that are replaced later, with
// server times that may precede the user's own question. These steps put such a
// conversation into a stable order. None changes its input; a message whose time changes
// is replaced by a copy that differs only in its send time.

// An assistant placeholder: a dynamic card in a working state or titled "受理中" and the
// like, or any message whose text starts so.
bool isAssistantPendingMessage(const ChatMessage& message);
// Whether the list is rearranged at all: only for a conversation that is an assistant
// surface or a list holding a message of an assistant surface. A plain chat whose text
// happens to begin "处理中" is drawn as it is.
bool isAgentTimeline(const std::vector<ChatMessage>& messages, bool assistantConversation);
QHash<QString, ChatMessage> messagesByServerId(const std::vector<ChatMessage>& messages);
// The time of the message a reply answers plus 1 ms, so the reply sorts right after it;
// else the message's own time.
QDateTime assistantAnchoredSentAt(const ChatMessage& message, const QHash<QString, ChatMessage>& byServerId);
std::vector<ChatMessage> collapseResolvedAssistantPlaceholders(const std::vector<ChatMessage>& list);
std::vector<ChatMessage> repairAssistantBeforeMineRace(const std::vector<ChatMessage>& list,
                                                       const QHash<QString, ChatMessage>& byServerId);
std::vector<ChatMessage> stabilizeAssistantTimeline(const std::vector<ChatMessage>& messages);

// What the timeline draws for `messages` (oldest first).
std::vector<ChatMessage> timelineDisplayList(const std::vector<ChatMessage>& messages,
                                             bool assistantConversation);

// Compared with the previous list of the same conversation: a message that turned failed,
// or an incoming message new to the list that is no placeholder. Either ends the thinking
// mark.
bool hasNewlyFailedMessage(const std::vector<ChatMessage>& before, const std::vector<ChatMessage>& after);
bool hasNewResolvedIncomingMessage(const std::vector<ChatMessage>& before,
                                   const std::vector<ChatMessage>& after);

}  // namespace orvane
