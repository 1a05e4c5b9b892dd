#include "domain/chat/agent_timeline.h"

#include "core/serialization/json_readers.h"
#include "domain/chat/markdown_plain_text.h"
#include "domain/chat/message_content.h"

#include <QRegularExpression>
#include <QSet>

namespace {
using Json = nlohmann::ordered_json;

constexpr qint64 kAgentWindowMs = 180 * 1000;
const QString kSeedPrefix = QStringLiteral("ai_sess_");
const QString kMessageSearchTool = QStringLiteral("message_search");

QString trimmedText(const Json& json, const char* key) { return orvane::json::readString(json, key).trimmed(); }

QDateTime hitSendTime(const Json& hit, const QDateTime& fallback) {
    QString text = orvane::json::readString(hit, "sendTime");
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank >= 0) text[blank] = QLatin1Char('T');
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    return parsed.isValid() ? parsed : fallback;
}

bool sameIdentity(const ChatMessage& row, const ChatMessage& message) {
    if (row.localId() == message.localId()) return true;
    const QString clientId = message.clientId().value_or(QString());
    if (!clientId.isEmpty() && row.clientId().value_or(QString()) == clientId) return true;
    const QString serverId = message.serverId().value_or(QString());
    return !serverId.isEmpty() && row.serverId().value_or(QString()) == serverId;
}

// A row seeded from the history that the message restates, apart from the text keys,
// which the caller compares.
bool seedCandidate(const ChatMessage& row, const ChatMessage& message) {
    return row.localId().startsWith(kSeedPrefix) && row.isMine() == message.isMine() &&
           message.syncState() != MessageSyncState::Pending &&
           agentWithinWindow(row.sentAt(), message.sentAt());
}
}  // namespace

std::vector<ChatMessage> chatMessagesFromSearchHits(const QString& conversationKey, const QString& toolResult,
                                                    const QString& targetId, std::optional<QDateTime> now) {
    const QString trimmed = toolResult.trimmed();
    if (!trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('['))) return {};
    const std::optional<Json> decoded = message_content::parseJson(trimmed);
    if (!decoded || !decoded->is_object()) return {};
    const Json* hits = orvane::json::find(*decoded, "hits");
    if (!hits || !hits->is_array()) return {};
    const QDateTime fallback = now.value_or(QDateTime::currentDateTime());

    std::vector<ChatMessage> rows;
    for (size_t index = 0; index < hits->size(); ++index) {
        const Json& hit = (*hits)[index];
        if (!hit.is_object()) continue;
        QString id = trimmedText(hit, "id");
        if (id.isEmpty()) id = QString::number(index);
        ChatMessageFields f;
        f.localId = QStringLiteral("hit_") + id;
        f.clientId = f.localId;
        f.serverId = id;
        f.conversationKey = conversationKey;
        f.targetId = targetId;
        f.conversationType = orvane::json::readString(hit, "messageType") == QLatin1String("group")
                                 ? ConversationType::Group
                                 : ConversationType::Private;
        f.senderId = trimmedText(hit, "senderId");
        f.senderNickname = trimmedText(hit, "senderNickname");
        f.senderAvatar = trimmedText(hit, "senderAvatar");
        f.msgType = trimmedText(hit, "msgType");
        if (f.msgType.isEmpty()) f.msgType = QStringLiteral("text");
        // A null content is as empty as a missing one, not the payload text "null".
        const Json* content = orvane::json::find(hit, "content");
        f.content = !content || content->is_null() ? QStringLiteral("{}")
                    : content->is_string()         ? QString::fromStdString(content->get<std::string>())
                                                   : QString::fromStdString(content->dump());
        f.contentText = orvane::json::readString(hit, "contentText");
        f.sentAt = hitSendTime(hit, fallback);
        f.isMine = false;
        f.status = 1;
        f.syncState = MessageSyncState::Sent;
        rows.emplace_back(std::move(f));
    }
    return rows;
}

void attachSearchHitsToAssistantMessages(const QString& conversationKey, std::vector<ChatMessage>& messages,
                                         const std::vector<AgentConversationMessage>& rows,
                                         const QString& targetId) {
    std::vector<size_t> replyPositions;
    for (size_t i = 0; i < messages.size(); ++i)
        if (!messages[i].isMine()) replyPositions.push_back(i);

    std::vector<ChatMessage> pending;
    size_t repliesSeen = 0;
    for (const AgentConversationMessage& row : rows) {
        const QString role = row.role.trimmed().toLower();
        if (role == QLatin1String("tool") && row.toolName.value_or(QString()) == kMessageSearchTool) {
            auto hits = chatMessagesFromSearchHits(conversationKey, row.toolResult.value_or(row.content), targetId);
            pending.insert(pending.end(), hits.begin(), hits.end());
        } else if (role == QLatin1String("user")) {
            pending.clear();
        } else if (role == QLatin1String("assistant")) {
            if (row.content.trimmed().isEmpty()) continue;
            if (repliesSeen < replyPositions.size() && !pending.empty()) {
                ChatMessage& reply = messages[replyPositions[repliesSeen]];
                reply = reply.copyWith({.attachedSearchHits = pending});
                pending.clear();
            }
            ++repliesSeen;
        }
    }
}

QString agentTextKey(const QString& text) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString key = looksLikeMarkdown(text) ? aiReplyToPlainText(text) : text;
    key.remove(whiteSpace);
    return key.trimmed();
}

bool agentWithinWindow(const QDateTime& a, const QDateTime& b) {
    if (!a.isValid() || !b.isValid()) return false;
    return qAbs(a.msecsTo(b)) <= kAgentWindowMs;
}

ChatMessage preferPlainAssistantText(const ChatMessage& message) {
    if (message.isMine() || !looksLikeMarkdown(message.contentText())) return message;
    const QString plain = aiReplyToPlainText(message.contentText());
    const Json nodes = Json::array({{{"type", "text"}, {"value", plain.toStdString()}}});
    return message.copyWith({.failReason = QString(),
                             .recallTime = std::optional<QDateTime>(),
                             .content = QString::fromStdString(nodes.dump()),
                             .contentText = plain});
}

std::vector<ChatMessage> mergeAgentTimeline(const QString& sessionId, const std::vector<ChatMessage>& stored,
                                            const std::vector<ChatMessage>& history) {
    const QString session = sessionId.trimmed();
    if (session.isEmpty()) return history;
    std::vector<ChatMessage> taken;
    for (const ChatMessage& message : stored)
        if (message.surfaceSessionId().trimmed() == session) taken.push_back(preferPlainAssistantText(message));
    if (taken.empty()) return history;

    std::vector<ChatMessage> result = history;
    std::vector<bool> used(result.size(), false);
    // Text keys cost a Markdown conversion: each row's and each message's is worked out at
    // most once, and only when the cheaper tests have passed.
    std::vector<std::optional<QString>> rowKeys(result.size());
    std::vector<ChatMessage> extras;
    for (const ChatMessage& message : taken) {
        std::optional<QString> messageKey;
        const auto sameText = [&](size_t i) {
            if (!rowKeys[i]) rowKeys[i] = agentTextKey(result[i].contentText());
            if (!messageKey) messageKey = agentTextKey(message.contentText());
            return *rowKeys[i] == *messageKey;
        };
        size_t position = result.size();
        for (size_t i = 0; i < result.size(); ++i) {
            if (used[i]) continue;
            if (sameIdentity(result[i], message) || (seedCandidate(result[i], message) && sameText(i))) {
                position = i;
                break;
            }
        }
        if (position == result.size()) {
            extras.push_back(message);
            continue;
        }
        used[position] = true;
        const auto& hits = result[position].attachedSearchHits();
        result[position] = hits.empty() ? message : message.copyWith({.attachedSearchHits = hits});
    }
    result.insert(result.end(), extras.begin(), extras.end());
    return result;
}
