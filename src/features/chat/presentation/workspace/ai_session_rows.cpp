/*
 * Turns the stored rows of an AI session into messages that look already sent. Each kept row gets
 * an id built from the session and the row, and its text is stored twice, as a JSON node list and
 * as plain text. The search hits are attached after the loop and need the complete row list,
 * because the loop leaves out the tool rows.
 */
#include "features/chat/presentation/workspace/ai_session_rows.h"

#include "domain/chat/agent_timeline.h"
#include "domain/chat/markdown_plain_text.h"

#include <nlohmann/json.hpp>

namespace orvane {

namespace {

QDateTime rowTime(const std::optional<QString>& createTime, const QDateTime& now) {
    if (!createTime) return now;
    QString text = *createTime;
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    // Only the first blank, the one between date and time, becomes the "T" of the ISO form. Text
    // that still does not parse gives `now`.
    if (blank >= 0) text[blank] = QLatin1Char('T');
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    return parsed.isValid() ? parsed : now;
}

}  // namespace

std::vector<ChatMessage> mapAgentRowsToChatMessages(const QString& sessionId,
                                                    const QList<AgentConversationMessage>& rows,
                                                    const Conversation& conversation, const QString& userId,
                                                    const QDateTime& now) {
    std::vector<ChatMessage> messages;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const AgentConversationMessage& row = rows[i];
        const QString role = row.role.trimmed().toLower();
        const bool mine = role == u"user";
        if ((!mine && role != u"assistant") || row.content.trimmed().isEmpty()) continue;
        const QString text = looksLikeMarkdown(row.content) ? aiReplyToPlainText(row.content) : row.content;
        // The index counts skipped rows too, so a row without an id gets the same message id each
        // time the same list is mapped. In session "7", the row at index 2 becomes "ai_sess_7_2".
        const QString rowId = row.id ? row.id->trimmed() : QString::number(i);
        const QString id = QStringLiteral("ai_sess_") + sessionId + QLatin1Char('_') + rowId;

        ChatMessageFields f;
        f.localId = id;
        f.clientId = id;
        f.conversationKey = conversation.localKey();
        f.targetId = conversation.targetId();
        f.conversationType = ConversationType::Private;
        f.senderId = mine ? userId : conversation.targetId();
        f.isMine = mine;
        f.msgType = QStringLiteral("text");
        nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
        // The content is an array with a single text node: "hi" becomes
        // [{"type":"text","value":"hi"}], with the keys kept in this order.
        nodes.push_back({{"type", "text"}, {"value", text.toStdString()}});
        f.content = QString::fromStdString(nodes.dump());
        f.contentText = text;
        f.sentAt = rowTime(row.createTime, now);
        f.status = 1;
        f.syncState = MessageSyncState::Sent;
        f.surfaceSessionId = sessionId;
        f.surfaceType = QStringLiteral("ai_agent");
        messages.emplace_back(std::move(f));
    }
    attachSearchHitsToAssistantMessages(conversation.localKey(), messages,
                                        std::vector<AgentConversationMessage>(rows.begin(), rows.end()),
                                        conversation.targetId());
    return messages;
}

}  // namespace orvane
