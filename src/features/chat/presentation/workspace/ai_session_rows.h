#pragma once

#include "domain/chat/agent_conversation.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

namespace orvane {

// The user's and the assistant's turns of one built-in AI session as messages of the
// conversation with the assistant, in the rows' order, with the search hits of the tool
// rows attached to the replies that follow them. Other roles and blank turns are left out;
// Markdown replies become plain text. `now` stands in for a row without a readable time.
std::vector<ChatMessage> mapAgentRowsToChatMessages(const QString& sessionId,
                                                    const QList<AgentConversationMessage>& rows,
                                                    const Conversation& conversation, const QString& userId,
                                                    const QDateTime& now);

}  // namespace orvane
