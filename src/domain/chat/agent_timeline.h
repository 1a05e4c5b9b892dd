#pragma once

#include "domain/chat/agent_conversation.h"
#include "domain/chat/chat_message.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// Message rows made of the hits of the assistant's message search (a tool result holding
// {"hits": [...]}); empty when the result is not such JSON. `now` stands in for a hit
// without a readable send time (the current time when not given).
std::vector<ChatMessage> chatMessagesFromSearchHits(const QString& conversationKey, const QString& toolResult,
                                                    const QString& targetId,
                                                    std::optional<QDateTime> now = std::nullopt);

// Gives each assistant reply of `messages` (the turns of one AI conversation, in order) the
// search hits that the history `rows` report between the user's turn and that reply.
void attachSearchHitsToAssistantMessages(const QString& conversationKey, std::vector<ChatMessage>& messages,
                                         const std::vector<AgentConversationMessage>& rows,
                                         const QString& targetId);

// The AI conversation's history with the stored messages of the same session merged in:
// a stored message replaces the history row it matches by identity, or by text within the
// time window for rows seeded from the history; the others are appended.
std::vector<ChatMessage> mergeAgentTimeline(const QString& sessionId, const std::vector<ChatMessage>& stored,
                                            const std::vector<ChatMessage>& history);

// The words of a text without white space or Markdown marks, for comparing replies.
QString agentTextKey(const QString& text);
// True when the two times are at most 180 s apart.
bool agentWithinWindow(const QDateTime& a, const QDateTime& b);
// An assistant reply in Markdown as a plain-text message; others unchanged.
ChatMessage preferPlainAssistantText(const ChatMessage& message);
