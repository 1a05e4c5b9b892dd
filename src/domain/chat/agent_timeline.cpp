#include "domain/chat/agent_timeline.h"

#include "core/serialization/json_readers.h"
#include "domain/chat/markdown_plain_text.h"
#include "domain/chat/message_content.h"

#include <QHash>

#include <algorithm>
#include <limits>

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

// The history rows holding each value, in row order. Rows once taken stay taken, so each
// value's scan starts past the taken rows at its front.
class RowsByValue {
public:
    static constexpr size_t kNone = std::numeric_limits<size_t>::max();

    void add(const QString& value, size_t row) { buckets_[value].rows.push_back(row); }
    bool isEmpty() const { return buckets_.isEmpty(); }

    // The first free row holding `value` that `fits` accepts, or kNone.
    template <typename Fits>
    size_t first(const QString& value, const std::vector<bool>& used, Fits fits) {
        const auto found = buckets_.find(value);
        if (found == buckets_.end()) return kNone;
        Bucket& bucket = found.value();
        while (bucket.start < bucket.rows.size() && used[bucket.rows[bucket.start]]) ++bucket.start;
        for (size_t k = bucket.start; k < bucket.rows.size(); ++k) {
            const size_t row = bucket.rows[k];
            if (!used[row] && fits(row)) return row;
        }
        return kNone;
    }
    size_t first(const QString& value, const std::vector<bool>& used) {
        return first(value, used, [](size_t) { return true; });
    }

private:
    struct Bucket {
        std::vector<size_t> rows;
        size_t start = 0;
    };
    QHash<QString, Bucket> buckets_;
};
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
    QString key = looksLikeMarkdown(text) ? aiReplyToPlainText(text) : text;
    // A character test, not a regular expression: a merge works out a key for every row.
    key.removeIf([](QChar c) { return c.isSpace(); });
    return key;
}

bool agentWithinWindow(const QDateTime& a, const QDateTime& b) {
    if (!a.isValid() || !b.isValid()) return false;
    return qAbs(a.msecsTo(b)) <= kAgentWindowMs;
}

namespace {

QString withoutSpaces(QString text) {
    // A character test, not a regular expression: a merge works out a key for every row.
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text;
}

ChatMessage withPlainText(const ChatMessage& message, const QString& plain) {
    const Json nodes = Json::array({{{"type", "text"}, {"value", plain.toStdString()}}});
    return message.copyWith({.failReason = QString(),
                             .recallTime = std::optional<QDateTime>(),
                             .content = QString::fromStdString(nodes.dump()),
                             .contentText = plain});
}

// A stored turn as the merge shows it, with the text key of what was stored: one Markdown
// conversion serves both. (The key of the plain text instead would convert a second time,
// and miss the seeded row whenever the plain text still looks like Markdown.)
struct StoredTurn {
    ChatMessage shown;
    QString key;
};

StoredTurn storedTurn(const ChatMessage& message) {
    const QString& text = message.contentText();
    if (!looksLikeMarkdown(text)) return {message, withoutSpaces(text)};
    const QString plain = aiReplyToPlainText(text);
    return {message.isMine() ? message : withPlainText(message, plain), withoutSpaces(plain)};
}

}  // namespace

ChatMessage preferPlainAssistantText(const ChatMessage& message) {
    if (message.isMine() || !looksLikeMarkdown(message.contentText())) return message;
    return withPlainText(message, aiReplyToPlainText(message.contentText()));
}

std::vector<ChatMessage> mergeAgentTimeline(const QString& sessionId, const std::vector<ChatMessage>& stored,
                                            const std::vector<ChatMessage>& history) {
    const QString session = sessionId.trimmed();
    if (session.isEmpty()) return history;
    std::vector<StoredTurn> taken;
    for (const ChatMessage& message : stored)
        if (message.surfaceSessionId().trimmed() == session) taken.push_back(storedTurn(message));
    if (taken.empty()) return history;

    std::vector<ChatMessage> result = history;
    std::vector<bool> used(result.size(), false);
    // A message takes the first free row that shares its local, client or server id, or,
    // for a row seeded from the history, restates its text within the time window. The rows
    // are indexed by each of these so that a message looks only at rows that could match.
    RowsByValue byLocalId, byClientId, byServerId;
    for (size_t i = 0; i < result.size(); ++i) {
        byLocalId.add(result[i].localId(), i);
        const QString clientId = result[i].clientId().value_or(QString());
        if (!clientId.isEmpty()) byClientId.add(clientId, i);
        const QString serverId = result[i].serverId().value_or(QString());
        if (!serverId.isEmpty()) byServerId.add(serverId, i);
    }
    // Text keys cost a Markdown conversion: the seeded rows' are worked out once, on the first
    // message that may match by text, and each message's once.
    std::optional<RowsByValue> seedsByText;
    std::vector<ChatMessage> extras;
    for (const StoredTurn& turn : taken) {
        const ChatMessage& message = turn.shown;
        size_t position = byLocalId.first(message.localId(), used);
        const QString clientId = message.clientId().value_or(QString());
        if (!clientId.isEmpty()) position = std::min(position, byClientId.first(clientId, used));
        const QString serverId = message.serverId().value_or(QString());
        if (!serverId.isEmpty()) position = std::min(position, byServerId.first(serverId, used));
        if (message.syncState() != MessageSyncState::Pending) {
            if (!seedsByText) {
                seedsByText.emplace();
                for (size_t i = 0; i < result.size(); ++i) {
                    if (result[i].localId().startsWith(kSeedPrefix))
                        seedsByText->add(agentTextKey(result[i].contentText()), i);
                }
            }
            if (!seedsByText->isEmpty()) {
                const auto sameSideInWindow = [&](size_t i) {
                    return result[i].isMine() == message.isMine() &&
                           agentWithinWindow(result[i].sentAt(), message.sentAt());
                };
                position = std::min(position, seedsByText->first(turn.key, used, sameSideInWindow));
            }
        }
        if (position == RowsByValue::kNone) {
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
