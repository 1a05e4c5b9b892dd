#include "data/local/message_rows.h"

#include "core/utils/snowflake_id.h"
#include "data/local/conversation_rows.h"
#include "data/local/local_database.h"
#include "domain/chat/message_content.h"
#include "domain/chat/recall_reedit.h"

#include <QLoggingCategory>

#include <algorithm>

namespace message_rows {
namespace {

Q_LOGGING_CATEGORY(lcStore, "im.chat")

const QString kPending = QStringLiteral("pending");
const QString kSent = QStringLiteral("sent");
const QString kFailed = QStringLiteral("failed");
const QString kRecalledPreview = QStringLiteral("消息已撤回");
const QString kTimeoutReason = QStringLiteral("发送超时，请稍后重试");

constexpr qint64 kRecalledStatus = 3;
// How far back an own row without server id may lie and still be the server's copy of a
// message: a pending one, and a failed one or one confirmed without its server id.
constexpr qint64 kPendingMatchWindowMs = 600'000;
constexpr qint64 kFailedMatchWindowMs = 86'400'000;

// Column list of a full message row, in the order messageFromRow reads it.
#define MESSAGE_COLUMNS                                                                                          \
    "local_id, server_id, client_id, conversation_key, target_id, conversation_type, sender_id, message_type, " \
    "content, content_text, sent_at, is_mine, status, sync_state, surface_session_id, surface_type, "          \
    "installation_id, action_consumed, consumed_action_key, reply_to_msg_id, fail_reason, seq, updated_at"

QDateTime fromEpochMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

std::optional<QString> nonEmpty(const std::optional<QString>& value) {
    if (!value || value->isEmpty()) return std::nullopt;
    return value;
}

ChatMessage messageFromRow(const SqliteStatement& row) {
    ChatMessageFields f;
    f.localId = row.text(0);
    f.serverId = row.optionalText(1);
    f.clientId = row.optionalText(2);
    f.conversationKey = row.text(3);
    f.targetId = row.text(4);
    f.conversationType = conversationTypeFromNumber(row.integer(5));
    f.senderId = row.text(6);
    f.msgType = row.text(7);
    f.content = row.text(8);
    f.contentText = row.text(9);
    f.sentAt = fromEpochMs(row.integer(10));
    f.isMine = row.integer(11) == 1;
    f.status = row.integer(12);
    // The store never writes another name; a foreign one reads as a settled message.
    f.syncState = messageSyncStateFromName(row.text(13)).value_or(MessageSyncState::Sent);
    f.surfaceSessionId = row.text(14);
    f.surfaceType = row.text(15);
    f.installationId = row.text(16);
    f.actionConsumed = row.integer(17) == 1;
    f.consumedActionKey = row.text(18);
    f.replyToMsgId = row.text(19);
    f.failReason = row.text(20);
    f.seq = row.integer(21);
    if (f.status == kRecalledStatus) f.recallTime = fromEpochMs(row.integer(22));
    return ChatMessage(std::move(f));
}

// The row values of a message: its fields, with empty ids as none so they are stored as NULL
// and never meet on a unique index.
ChatMessageFields valuesOf(const ChatMessage& message) {
    ChatMessageFields v = message.fields();
    v.sentAt = message.sentAt();
    v.serverId = nonEmpty(v.serverId);
    v.clientId = nonEmpty(v.clientId);
    return v;
}

// Binds every column but account_id, local_id and seq from parameter `first` on, in the
// order of the INSERT and UPDATE statements below.
void bindValues(SqliteStatement& s, int first, const ChatMessageFields& v, qint64 nowMs) {
    int i = first;
    s.bind(i++, v.serverId);
    s.bind(i++, v.clientId);
    s.bind(i++, v.conversationKey);
    s.bind(i++, v.targetId);
    s.bind(i++, conversationTypeNumber(v.conversationType));
    s.bind(i++, v.senderId);
    s.bind(i++, v.msgType);
    s.bind(i++, v.content);
    s.bind(i++, v.contentText);
    s.bind(i++, toEpochMs(v.sentAt));
    s.bind(i++, v.isMine);
    s.bind(i++, v.status);
    s.bind(i++, messageSyncStateName(v.syncState));
    s.bind(i++, v.surfaceSessionId);
    s.bind(i++, v.surfaceType);
    s.bind(i++, v.installationId);
    s.bind(i++, v.actionConsumed);
    s.bind(i++, v.consumedActionKey);
    s.bind(i++, v.replyToMsgId);
    s.bind(i++, v.failReason);
    s.bind(i++, nowMs);
}

constexpr const char* kInsertMessage =
    "INSERT INTO messages (account_id, local_id, seq, server_id, client_id, conversation_key, target_id, "
    "conversation_type, sender_id, message_type, content, content_text, sent_at, is_mine, status, sync_state, "
    "surface_session_id, surface_type, installation_id, action_consumed, consumed_action_key, reply_to_msg_id, "
    "fail_reason, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
    "?18, ?19, ?20, ?21, ?22, ?23, ?24)";

constexpr const char* kUpdateMessage =
    "UPDATE messages SET server_id = ?3, client_id = ?4, conversation_key = ?5, target_id = ?6, "
    "conversation_type = ?7, sender_id = ?8, message_type = ?9, content = ?10, content_text = ?11, sent_at = ?12, "
    "is_mine = ?13, status = ?14, sync_state = ?15, surface_session_id = ?16, surface_type = ?17, "
    "installation_id = ?18, action_consumed = ?19, consumed_action_key = ?20, reply_to_msg_id = ?21, "
    "fail_reason = ?22, updated_at = ?23 WHERE account_id = ?1 AND local_id = ?2";

std::optional<ChatMessage> findStored(SqliteConnection& db, const char* sql, const QString& accountId,
                                      const QString& id) {
    auto s = db.prepare(sql);
    s.bind(1, accountId).bind(2, id);
    if (!s.step()) return std::nullopt;
    return messageFromRow(s);
}

// Largest seq of each conversation touched by a batch, read once and kept up to date.
class SeqTracker {
public:
    SeqTracker(SqliteConnection& db, const QString& accountId) : db_(db), accountId_(accountId) {}
    qint64 max(const QString& key) {
        auto it = max_.find(key);
        if (it != max_.end()) return it->second;
        auto s = db_.prepare("SELECT COALESCE(MAX(seq), 0) FROM messages WHERE account_id = ?1 AND conversation_key = ?2");
        s.bind(1, accountId_).bind(2, key);
        const qint64 value = s.step() ? s.integer(0) : 0;
        max_.emplace(key, value);
        return value;
    }
    qint64 next(const QString& key) { return std::max<qint64>(max(key), 0) + 1; }
    // The seq a new server message takes so the conversation stays in server order: that of
    // the oldest row of the run of newer server rows at its end (rows without server id are
    // passed over), which moves up by one with every row after it; the next seq when there
    // is no newer row, as for every message that arrives in order.
    qint64 placeInServerOrder(const QString& key, const QString& serverId) {
        std::optional<qint64> place;
        {
            auto s = db_.prepare(
                "SELECT seq, server_id FROM messages WHERE account_id = ?1 AND conversation_key = ?2 ORDER BY seq DESC");
            s.bind(1, accountId_).bind(2, key);
            bool first = true;
            while (s.step()) {
                // The first row holds the largest seq: no query of its own for it.
                if (first && !max_.count(key)) max_.emplace(key, s.integer(0));
                first = false;
                const QString id = s.text(1);
                if (id.isEmpty()) continue;
                if (compareSnowflakeIds(id, serverId) < 0) break;
                place = s.integer(0);
            }
        }
        if (!place) return next(key);
        const qint64 top = max(key);
        auto shift = db_.prepare(
            "UPDATE messages SET seq = seq + 1 WHERE account_id = ?1 AND conversation_key = ?2 AND seq >= ?3");
        shift.bind(1, accountId_).bind(2, key).bind(3, *place);
        shift.run();
        max_[key] = top + 1;
        return *place;
    }
    void inserted(const QString& key, qint64 seq) { max_[key] = std::max(max(key), seq); }
    void forget(const QString& key) { max_.erase(key); }

private:
    SqliteConnection& db_;
    const QString& accountId_;
    std::map<QString, qint64> max_;
};

// An own row holding a server id that this device's send turns out not to have (its receipt
// or its copy names another one): the row is this send's echo, which another message's copy
// without client id took over by its text. That message moves to a row of its own, in server
// order, and the echo is unsent again. Returns the row.
ChatMessage releaseTakenEcho(SqliteConnection& db, SeqTracker& seqs, const QString& accountId, const ChatMessage& row,
                             qint64 nowMs) {
    {
        auto reset = db.prepare(
            "UPDATE messages SET server_id = NULL, status = 0, sync_state = 'pending', updated_at = ?3"
            " WHERE account_id = ?1 AND local_id = ?2");
        reset.bind(1, accountId).bind(2, row.localId()).bind(3, nowMs);
        reset.run();
    }
    ChatMessageFields taken = valuesOf(row);
    taken.localId = *taken.serverId;
    taken.clientId = std::nullopt;
    taken.seq = seqs.placeInServerOrder(taken.conversationKey, *taken.serverId);
    auto insert = db.prepare(kInsertMessage);
    insert.bind(1, accountId).bind(2, taken.localId).bind(3, taken.seq);
    bindValues(insert, 4, taken, nowMs);
    insert.run();
    return *findStored(db, "SELECT " MESSAGE_COLUMNS " FROM messages WHERE account_id = ?1 AND local_id = ?2 LIMIT 1",
                       accountId, row.localId());
}

struct MergeResult {
    std::optional<QString> promotedClientId;
    bool recallApplied = false;
    // The store held a row with the message's server id before.
    bool matchedByServerId = false;
    qint64 seq = 0;
};

bool recallPending(const PendingRecalls& recalls, const QString& accountId, const QString& serverId) {
    const auto it = recalls.find(accountId);
    return it != recalls.end() && it->second.contains(serverId);
}

// Keeps the text a recalled message had while the server sends only the placeholder.
void preserveRecallOriginal(ChatMessageFields& values, const ChatMessage& stored) {
    if (isRecallPlaceholderText(values.contentText)) values.contentText = stored.contentText();
    if (values.content.trimmed().isEmpty()) values.content = stored.content();
}

// An own row without server id that the server's copy of `message` stands for: an unsent one,
// or one whose receipt confirmed it without naming its server id. A copy that carries a client
// id is another device's message unless the row has that id (or none): it never takes over
// this device's echo.
std::optional<ChatMessage> findOwnUnsentTwin(SqliteConnection& db, const QString& accountId, const ChatMessage& message,
                                           const std::optional<QString>& clientId, const QString& trimmedText,
                                           qint64 nowMs) {
    const qint64 reference = std::min(toEpochMs(message.sentAt()), nowMs);
    auto s = db.prepare("SELECT " MESSAGE_COLUMNS
                        " FROM messages WHERE account_id = ?1 AND conversation_key = ?2 AND is_mine = 1"
                        " AND TRIM(content_text) = ?3 AND (server_id IS NULL OR server_id = '')"
                        " AND (?6 IS NULL OR client_id IS NULL OR client_id = ?6)"
                        " AND ((sync_state = 'pending' AND sent_at >= ?4) OR (sync_state = 'failed' AND sent_at >= ?5)"
                        " OR (sync_state = 'sent' AND client_id IS NOT NULL AND sent_at >= ?5))"
                        " ORDER BY sent_at ASC, local_id ASC LIMIT 1");
    s.bind(1, accountId)
        .bind(2, message.conversationKey())
        .bind(3, trimmedText)
        .bind(4, reference - kPendingMatchWindowMs)
        .bind(5, reference - kFailedMatchWindowMs)
        .bind(6, clientId);
    if (!s.step()) return std::nullopt;
    return messageFromRow(s);
}

// The one own row of the conversation that still waits for its server id (its receipt, or a
// copy) around the time the server gives `message`: none when there are two or more, which
// no store could tell apart.
std::optional<ChatMessage> findSoleOwnUnsentRow(SqliteConnection& db, const QString& accountId,
                                                const ChatMessage& message) {
    const qint64 sentAt = toEpochMs(message.sentAt());
    auto s = db.prepare("SELECT " MESSAGE_COLUMNS
                        " FROM messages WHERE account_id = ?1 AND conversation_key = ?2 AND is_mine = 1"
                        " AND (server_id IS NULL OR server_id = '') AND client_id IS NOT NULL"
                        " AND sync_state IN ('pending', 'failed', 'sent') AND sent_at BETWEEN ?3 AND ?4 LIMIT 2");
    s.bind(1, accountId)
        .bind(2, message.conversationKey())
        .bind(3, sentAt - kPendingMatchWindowMs)
        .bind(4, sentAt + kPendingMatchWindowMs);
    if (!s.step()) return std::nullopt;
    ChatMessage row = messageFromRow(s);
    if (s.step()) return std::nullopt;
    return row;
}

MergeResult mergeOne(SqliteConnection& db, PendingRecalls& recalls, SeqTracker& seqs, const QString& accountId,
                     const ChatMessage& message, QStringList& touchedKeys, qint64 nowMs) {
    const std::optional<QString> serverId = nonEmpty(message.serverId());
    const std::optional<QString> clientId = nonEmpty(message.clientId());

    std::optional<ChatMessage> stored;
    bool matchedByServerId = false;
    bool matchedByText = false;
    if (serverId) {
        stored = findStored(db, "SELECT " MESSAGE_COLUMNS " FROM messages WHERE account_id = ?1 AND server_id = ?2 LIMIT 1",
                            accountId, *serverId);
        matchedByServerId = stored.has_value();
    }
    if (!stored && clientId) {
        stored = findStored(db, "SELECT " MESSAGE_COLUMNS " FROM messages WHERE account_id = ?1 AND client_id = ?2 LIMIT 1",
                            accountId, *clientId);
    }
    // A message without server id under a stored local id is that row (an own message sent
    // again under a new client id): without this match the insert would break the primary key.
    if (!stored && !serverId && !message.localId().isEmpty()) {
        stored = findStored(db, "SELECT " MESSAGE_COLUMNS " FROM messages WHERE account_id = ?1 AND local_id = ?2 LIMIT 1",
                            accountId, message.localId());
    }
    if (!stored && message.isMine() && serverId) {
        const QString text = message.contentText().trimmed();
        if (!text.isEmpty()) {
            stored = findOwnUnsentTwin(db, accountId, message, clientId, text, nowMs);
            matchedByText = stored.has_value();
        }
        // A message recalled before this device stored it may come with only the placeholder
        // for its text and, from a history page, without client id: were it stored apart, the
        // send would show twice until its receipt, and as a failed bubble when the receipt
        // is lost. The one send still waiting is that message.
        const bool recalled = message.status() == kRecalledStatus || recallPending(recalls, accountId, *serverId);
        if (!stored && !clientId && recalled && isRecallPlaceholderText(message.contentText())) {
            stored = findSoleOwnUnsentRow(db, accountId, message);
            matchedByText = stored.has_value();
        }
    }
    if (stored && !matchedByServerId && !matchedByText && serverId && nonEmpty(stored->serverId()) &&
        *nonEmpty(stored->serverId()) != *serverId) {
        stored = releaseTakenEcho(db, seqs, accountId, *stored, nowMs);
    }

    // The server's row of a message whose local echo still holds the client id: drop the
    // echo first, so the client id can move over without breaking its unique index. An echo
    // that holds a server id was taken over by another message's copy: that message stays
    // and only gives up the client id.
    if (matchedByServerId && clientId && nonEmpty(stored->clientId()) != clientId) {
        auto echo = db.prepare(
            "SELECT local_id, conversation_key, server_id FROM messages WHERE account_id = ?1 AND client_id = ?2 LIMIT 1");
        echo.bind(1, accountId).bind(2, *clientId);
        if (echo.step() && echo.text(0) != stored->localId()) {
            const QString echoId = echo.text(0);
            const QString echoKey = echo.text(1);
            auto drop = db.prepare(echo.text(2).isEmpty()
                                       ? "DELETE FROM messages WHERE account_id = ?1 AND local_id = ?2"
                                       : "UPDATE messages SET client_id = NULL WHERE account_id = ?1 AND local_id = ?2");
            drop.bind(1, accountId).bind(2, echoId);
            drop.run();
            seqs.forget(echoKey);
            if (!echoKey.isEmpty() && !touchedKeys.contains(echoKey)) touchedKeys.append(echoKey);
        }
    }

    ChatMessageFields values = valuesOf(message);
    MergeResult result;
    result.matchedByServerId = matchedByServerId;

    bool recallWasPending = false;
    if (serverId) {
        auto it = recalls.find(accountId);
        if (it != recalls.end()) recallWasPending = it->second.take(*serverId);
    }
    const bool storedRecalled = stored && stored->status() == kRecalledStatus && message.status() != kRecalledStatus &&
                                serverId.has_value();
    if (recallWasPending || storedRecalled) {
        values.status = kRecalledStatus;
        if (stored) preserveRecallOriginal(values, *stored);
    } else if (message.status() == kRecalledStatus && stored) {
        preserveRecallOriginal(values, *stored);
    }
    result.recallApplied = recallWasPending || message.status() == kRecalledStatus;

    if (!stored) {
        values.seq = serverId ? seqs.placeInServerOrder(values.conversationKey, *serverId) : seqs.next(values.conversationKey);
        auto insert = db.prepare(kInsertMessage);
        insert.bind(1, accountId).bind(2, values.localId).bind(3, values.seq);
        bindValues(insert, 4, values, nowMs);
        insert.run();
        seqs.inserted(values.conversationKey, values.seq);
        result.seq = values.seq;
        return result;
    }

    if (!matchedByText && !stored->isMine()) values.sentAt = stored->sentAt();
    auto keep = [](QString& fresh, const QString& old) {
        if (fresh.isEmpty() && !old.isEmpty()) fresh = old;
    };
    keep(values.surfaceSessionId, stored->surfaceSessionId());
    keep(values.surfaceType, stored->surfaceType());
    keep(values.installationId, stored->installationId());
    keep(values.replyToMsgId, stored->replyToMsgId());
    if (!values.clientId) values.clientId = nonEmpty(stored->clientId());

    const bool unsent = stored->syncState() != MessageSyncState::Sent;
    if (unsent && serverId && message.syncState() != MessageSyncState::Failed) {
        values.syncState = MessageSyncState::Sent;
        if (values.status == 0) values.status = 1;
        result.promotedClientId = clientId ? clientId : nonEmpty(stored->clientId());
    }

    auto update = db.prepare(kUpdateMessage);
    update.bind(1, accountId).bind(2, stored->localId());
    bindValues(update, 3, values, nowMs);
    update.run();
    if (stored->conversationKey() != values.conversationKey) {
        seqs.forget(stored->conversationKey());
        seqs.forget(values.conversationKey);
    }
    result.seq = stored->seq();
    return result;
}

QString previewOf(const ChatMessage& message, bool recallApplied) {
    QString text;
    if (recallApplied || message.status() == kRecalledStatus) {
        text = kRecalledPreview;
    } else {
        text = message.contentText().trimmed();
        if (text.isEmpty()) text = message_content::summaryFor(message.msgType(), message.content());
    }
    return normalizeConversationPreview(text.trimmed());
}

QStringList distinctKeys(SqliteStatement& s) {
    QStringList keys;
    while (s.step()) {
        const QString key = s.text(0);
        if (!keys.contains(key)) keys.append(key);
    }
    return keys;
}

}  // namespace

void PendingRecallSet::insert(const QString& serverId) {
    if (ids_.contains(serverId)) return;
    ids_.insert(serverId);
    order_.push_back(serverId);
    while (ids_.size() > kLimit && !order_.empty()) {
        ids_.remove(order_.front());
        order_.pop_front();
    }
    // Ids taken since they were queued leave stale entries; drop them once they dominate.
    if (order_.size() > 2 * static_cast<std::size_t>(kLimit)) {
        std::deque<QString> live;
        for (const QString& id : order_) {
            if (ids_.contains(id)) live.push_back(id);
        }
        order_.swap(live);
    }
}

bool PendingRecallSet::take(const QString& serverId) { return ids_.remove(serverId); }

bool PendingRecallSet::contains(const QString& serverId) const { return ids_.contains(serverId); }

qint64 toEpochMs(const QDateTime& time) { return time.isValid() ? time.toMSecsSinceEpoch() : 0; }

namespace {

// Merges messages one at a time inside the caller's transaction and writes each touched
// conversation's preview once at the end: only a conversation's newest row by seq moves its
// preview, and the last such message of the batch wins.
class BatchWriter {
public:
    BatchWriter(SqliteConnection& db, PendingRecalls& recalls, const QString& accountId, qint64 nowMs)
        : db_(db), recalls_(recalls), accountId_(accountId), nowMs_(nowMs), seqs_(db, accountId) {}

    // None when the message has no local id and was skipped. `message` must outlive the writer.
    std::optional<MergeResult> add(const ChatMessage& message) {
        if (message.localId().isEmpty()) {
            qCWarning(lcStore) << "message without a local id not stored, conversation" << message.conversationKey();
            return std::nullopt;
        }
        const QString& key = message.conversationKey();
        if (!result.touchedKeys.contains(key)) result.touchedKeys.append(key);
        const MergeResult merged = mergeOne(db_, recalls_, seqs_, accountId_, message, result.touchedKeys, nowMs_);
        if (merged.promotedClientId) result.promotedClientIds.insert(*merged.promotedClientId);
        if (merged.seq == seqs_.max(key)) previews_.insert_or_assign(key, Preview{&message, merged.recallApplied});
        return merged;
    }

    // After a rolled-back merge: the conversation's largest seq is read again.
    void forgetSeq(const QString& key) { seqs_.forget(key); }

    void writePreviews() {
        for (const auto& [key, preview] : previews_) {
            auto s = db_.prepare(
                "UPDATE conversations SET preview = ?3, last_message_at = ?4, updated_at = ?5"
                " WHERE account_id = ?1 AND conversation_key = ?2");
            s.bind(1, accountId_).bind(2, key);
            s.bind(3, previewOf(*preview.message, preview.recallApplied)).bind(4, toEpochMs(preview.message->sentAt()));
            s.bind(5, nowMs_);
            s.run();
        }
    }

    UpsertResult result;

private:
    struct Preview {
        const ChatMessage* message;
        bool recallApplied;
    };
    SqliteConnection& db_;
    PendingRecalls& recalls_;
    const QString& accountId_;
    qint64 nowMs_;
    SeqTracker seqs_;
    std::map<QString, Preview> previews_;
};

// Counter changes of one conversation collected over a batch, written once.
struct CounterChange {
    qint64 unread = 0;
    qint64 mentions = 0;
    bool read = false;
};

}  // namespace

void orderByServerId(std::vector<const ChatMessage*>& messages) {
    // Each id is read once: reading both at every comparison was most of a 10,000 batch's
    // sort. Same comparisons in the same stable sort, so the same order.
    struct Keyed {
        ParsedSnowflakeId id;
        const ChatMessage* message;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(messages.size());
    for (const ChatMessage* message : messages) keyed.push_back({parseSnowflakeId(*message->serverId()), message});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return compareParsedSnowflakeIds(a.id, b.id) < 0;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) messages[i] = keyed[i].message;
}

UpsertResult upsertMessages(SqliteConnection& db, PendingRecalls& recalls, const QString& accountId,
                            const std::vector<ChatMessage>& messages, qint64 nowMs) {
    if (messages.empty()) return {};
    // Merged in server order, each message lands at its conversation's end; one out of order
    // makes its merge scan and shift every newer row, so a shuffled gap of 10,000 held the
    // store for minutes. Messages without a server id (own sends) keep the batch's order.
    std::vector<const ChatMessage*> ordered;
    ordered.reserve(messages.size());
    for (const ChatMessage& message : messages) ordered.push_back(&message);
    const bool allFromServer = std::all_of(ordered.begin(), ordered.end(), [](const ChatMessage* m) {
        return m->serverId() && !m->serverId()->isEmpty();
    });
    if (allFromServer) orderByServerId(ordered);
    SqliteTransaction transaction(db);
    BatchWriter writer(db, recalls, accountId, nowMs);
    for (const ChatMessage* message : ordered) writer.add(*message);
    writer.writePreviews();
    transaction.commit();
    return std::move(writer.result);
}

namespace {

// One try at a batch in the caller's transaction. With `isolate` every merge runs under its
// own savepoint and one that fails is left out; without, the first failure ends the try.
IngestResult ingestOnce(SqliteConnection& db, PendingRecalls& recalls, const QString& accountId,
                        const std::vector<IncomingMessage>& incoming, qint64 nowMs, bool isolate) {
    IngestResult result;
    result.outcomes.assign(incoming.size(), IncomingOutcome::notStored);
    BatchWriter writer(db, recalls, accountId, nowMs);
    std::map<QString, CounterChange> counters;
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        const ChatMessage& message = incoming[i].message;
        const QString& key = message.conversationKey();
        std::optional<MergeResult> merged;
        if (!isolate) {
            merged = writer.add(message);
        } else {
            const std::optional<QString> serverId = nonEmpty(message.serverId());
            // A merge that fails is undone alone (with the pending recall it consumed).
            const bool recallPending = serverId && recalls.count(accountId) && recalls[accountId].contains(*serverId);
            db.prepare("SAVEPOINT incoming_message").run();
            try {
                merged = writer.add(message);
            } catch (const std::exception& error) {
                // A damaged file or a disk error is no fault of this message, and SQLite may
                // have rolled the transaction back already: the batch fails whole.
                if (SqliteError::failsWholeStore(error)) throw;
                db.prepare("ROLLBACK TO incoming_message").run();
                db.prepare("RELEASE incoming_message").run();
                writer.forgetSeq(key);
                if (recallPending) recalls[accountId].insert(*serverId);
                qCWarning(lcStore).noquote() << "incoming message" << serverId.value_or(message.localId())
                                             << "not stored:" << error.what();
                continue;
            }
            db.prepare("RELEASE incoming_message").run();
        }
        if (!merged) continue;
        if (merged->matchedByServerId) {
            result.outcomes[i] = IncomingOutcome::storedBefore;
            continue;
        }
        result.outcomes[i] = IncomingOutcome::stored;
        CounterChange& change = counters[key];
        switch (incoming[i].counters) {
        case IncomingMessage::Counters::keep: break;
        case IncomingMessage::Counters::read: change.read = true; break;
        case IncomingMessage::Counters::mentionUnread: ++change.mentions; [[fallthrough]];
        case IncomingMessage::Counters::unread: ++change.unread; break;
        }
    }
    for (const auto& [key, change] : counters) {
        if (change.read) {
            conversation_rows::markRead(db, accountId, key, nowMs);
        } else if (change.unread > 0) {
            conversation_rows::addUnread(db, accountId, key, change.unread, change.mentions, nowMs);
        }
    }
    writer.writePreviews();
    result.promotedClientIds = std::move(writer.result.promotedClientIds);
    result.touchedKeys = std::move(writer.result.touchedKeys);
    return result;
}

}  // namespace

IngestResult ingestMessages(SqliteConnection& db, PendingRecalls& recalls, const QString& accountId,
                            const std::vector<IncomingMessage>& incoming, qint64 nowMs) {
    if (incoming.empty()) return IngestResult{};
    // Messages nearly always merge: the batch goes without a savepoint per message, and only
    // when one fails is it undone and stored again with each message isolated.
    std::optional<PendingRecallSet> recallsBefore;
    if (const auto it = recalls.find(accountId); it != recalls.end()) recallsBefore = it->second;
    try {
        SqliteTransaction transaction(db);
        IngestResult result = ingestOnce(db, recalls, accountId, incoming, nowMs, false);
        transaction.commit();
        return result;
    } catch (const std::exception& error) {
        if (SqliteError::failsWholeStore(error)) throw;
    }
    if (recallsBefore) {
        recalls[accountId] = *recallsBefore;
    } else {
        recalls.erase(accountId);
    }
    SqliteTransaction transaction(db);
    IngestResult result = ingestOnce(db, recalls, accountId, incoming, nowMs, true);
    transaction.commit();
    return result;
}

ReceiptResult applyReceipt(SqliteConnection& db, PendingRecalls& recalls, const QString& accountId,
                           const QString& rawClientId, const QString& failReason, const QString& rawServerId,
                           std::optional<qint64> sentAtMs, qint64 status, bool success, qint64 nowMs) {
    ReceiptResult result;
    const QString clientId = rawClientId.trimmed();
    if (clientId.isEmpty()) return result;
    const QString serverId = rawServerId.trimmed();

    SqliteTransaction transaction(db);
    auto find = [&](const char* sql, const QString& id) -> std::optional<std::pair<QString, QString>> {
        auto s = db.prepare(sql);
        s.bind(1, accountId).bind(2, id);
        if (!s.step()) return std::nullopt;
        return std::make_pair(s.text(0), s.text(1));
    };
    {
        const auto echo = findStored(
            db, "SELECT " MESSAGE_COLUMNS " FROM messages WHERE account_id = ?1 AND client_id = ?2 LIMIT 1", accountId,
            clientId);
        const std::optional<QString> held = echo ? nonEmpty(echo->serverId()) : std::nullopt;
        if (held && success && !serverId.isEmpty() && serverId != *held) {
            SeqTracker seqs(db, accountId);
            releaseTakenEcho(db, seqs, accountId, *echo, nowMs);
        }
    }
    const auto clientRow = find(
        "SELECT conversation_key, local_id FROM messages WHERE account_id = ?1 AND client_id = ?2 LIMIT 1", clientId);
    std::optional<std::pair<QString, QString>> serverRow;
    if (!serverId.isEmpty()) {
        serverRow = find(
            "SELECT conversation_key, local_id FROM messages WHERE account_id = ?1 AND server_id = ?2 LIMIT 1", serverId);
    }
    using Row = std::optional<std::pair<QString, QString>>;
    for (const Row* row : {&clientRow, static_cast<const Row*>(&serverRow)}) {
        if (*row && !(*row)->first.isEmpty() && !result.keys.contains((*row)->first)) result.keys.append((*row)->first);
    }

    // A recall that came before the receipt named the server id the receipt now gives the row.
    const bool recallPending = !serverId.isEmpty() && recalls.count(accountId) && recalls[accountId].contains(serverId);
    // A recalled row stays recalled whatever receipt comes late or twice; a failure does not
    // touch it at all.
    auto update = [&](const QString& localId, const std::optional<QString>& newClientId) {
        auto s = db.prepare(
            "UPDATE messages SET server_id = COALESCE(?3, server_id), sent_at = COALESCE(?4, sent_at),"
            " sync_state = CASE WHEN status = 3 AND NOT ?10 THEN sync_state ELSE ?5 END,"
            " fail_reason = CASE WHEN status = 3 AND NOT ?10 THEN fail_reason ELSE ?7 END,"
            " status = CASE WHEN status = 3 OR ?11 THEN 3 ELSE ?6 END,"
            " updated_at = ?8, client_id = COALESCE(?9, client_id)"
            " WHERE account_id = ?1 AND local_id = ?2");
        s.bind(1, accountId).bind(2, localId);
        s.bind(10, success);
        s.bind(11, recallPending);
        s.bind(3, serverId.isEmpty() ? std::nullopt : std::optional<QString>(serverId));
        s.bind(4, sentAtMs);
        s.bind(5, success ? kSent : kFailed);
        s.bind(6, success && status == 0 ? qint64(1) : status);
        s.bind(7, success ? QString() : failReason);
        s.bind(8, nowMs);
        s.bind(9, newClientId);
        s.run();
    };

    if (clientRow && (!serverRow || serverRow->second == clientRow->second)) {
        update(clientRow->second, std::nullopt);
        result.changed = true;
    } else if (serverRow) {
        if (clientRow) {
            // The server's copy arrived first: the local echo gives way before the server row
            // takes its client id.
            auto drop = db.prepare("DELETE FROM messages WHERE account_id = ?1 AND local_id = ?2");
            drop.bind(1, accountId).bind(2, clientRow->second);
            drop.run();
        }
        update(serverRow->second, clientId);
        result.changed = true;
    }
    transaction.commit();
    if (result.changed && recallPending) recalls[accountId].take(serverId);
    return result;
}

std::optional<QString> applyRecall(SqliteConnection& db, PendingRecalls& recalls, const QString& accountId,
                                   const QString& serverId, qint64 nowMs) {
    if (serverId.trimmed().isEmpty()) return std::nullopt;
    std::optional<QString> key;
    {
        auto s = db.prepare("SELECT conversation_key FROM messages WHERE account_id = ?1 AND server_id = ?2 LIMIT 1");
        s.bind(1, accountId).bind(2, serverId);
        if (s.step()) key = s.text(0);
    }
    auto update = db.prepare("UPDATE messages SET status = 3, updated_at = ?3 WHERE account_id = ?1 AND server_id = ?2");
    update.bind(1, accountId).bind(2, serverId).bind(3, nowMs);
    update.run();
    if (!key) recalls[accountId].insert(serverId);
    return key;
}

std::optional<QString> markMessageFailed(SqliteConnection& db, const QString& accountId, const QString& clientId,
                                         const QString& reason, qint64 nowMs) {
    if (clientId.trimmed().isEmpty()) return std::nullopt;
    QString key;
    {
        auto s = db.prepare(
            "SELECT conversation_key FROM messages WHERE account_id = ?1 AND client_id = ?2 AND sync_state = ?3 LIMIT 1");
        s.bind(1, accountId).bind(2, clientId).bind(3, kPending);
        if (!s.step()) return std::nullopt;
        key = s.text(0);
    }
    auto update = db.prepare(
        "UPDATE messages SET sync_state = 'failed', status = 4, fail_reason = ?4, updated_at = ?5"
        " WHERE account_id = ?1 AND client_id = ?2 AND sync_state = ?3");
    update.bind(1, accountId).bind(2, clientId).bind(3, kPending).bind(4, reason).bind(5, nowMs);
    update.run();
    if (update.changes() == 0) return std::nullopt;
    return key;
}

int failPendingMessages(SqliteConnection& db, const QString& accountId, const QString& rawKey, const QString& reason,
                        qint64 nowMs) {
    const QString key = rawKey.trimmed();
    if (key.isEmpty()) return 0;
    auto update = db.prepare(
        "UPDATE messages SET sync_state = 'failed', status = 4, fail_reason = ?3, updated_at = ?4"
        " WHERE account_id = ?1 AND conversation_key = ?2 AND sync_state = 'pending'");
    update.bind(1, accountId).bind(2, key).bind(3, reason).bind(4, nowMs);
    update.run();
    return update.changes();
}

QStringList expirePendingMessages(SqliteConnection& db, const QString& accountId, qint64 cutoffMs, qint64 nowMs) {
    QStringList announced;
#define AUDIT_PLACEHOLDER                                                                                           \
    " WHERE account_id = ?1 AND sync_state = 'pending' AND (server_id IS NULL OR server_id = '')"                   \
    " AND (client_id LIKE 'audit\\_%' ESCAPE '\\' OR local_id LIKE 'local:audit\\_%' ESCAPE '\\'"                 \
    " OR local_id LIKE 'audit\\_%' ESCAPE '\\')"
    QStringList placeholderKeys;
    {
        auto s = db.prepare("SELECT DISTINCT conversation_key FROM messages" AUDIT_PLACEHOLDER);
        s.bind(1, accountId);
        placeholderKeys = distinctKeys(s);
    }
    if (!placeholderKeys.isEmpty()) {
        auto drop = db.prepare("DELETE FROM messages" AUDIT_PLACEHOLDER);
        drop.bind(1, accountId);
        drop.run();
        for (const QString& key : placeholderKeys) {
            if (!key.isEmpty()) announced.append(key);
        }
    }
#undef AUDIT_PLACEHOLDER
    QStringList timedOut;
    {
        auto s = db.prepare(
            "SELECT DISTINCT conversation_key FROM messages WHERE account_id = ?1 AND sync_state = 'pending'"
            " AND sent_at <= ?2");
        s.bind(1, accountId).bind(2, cutoffMs);
        timedOut = distinctKeys(s);
    }
    if (!timedOut.isEmpty()) {
        auto update = db.prepare(
            "UPDATE messages SET sync_state = 'failed', status = 4, fail_reason = ?3, updated_at = ?4"
            " WHERE account_id = ?1 AND sync_state = 'pending' AND sent_at <= ?2");
        update.bind(1, accountId).bind(2, cutoffMs).bind(3, kTimeoutReason).bind(4, nowMs);
        update.run();
        announced.append(timedOut);
    }
    return announced;
}

bool markOpenActionConsumed(SqliteConnection& db, const QString& accountId, const QString& localId,
                            const QString& actionKey, qint64 nowMs) {
    if (localId.trimmed().isEmpty()) return false;
    auto update = db.prepare(
        "UPDATE messages SET action_consumed = 1, consumed_action_key = ?3, updated_at = ?4"
        " WHERE account_id = ?1 AND local_id = ?2");
    update.bind(1, accountId).bind(2, localId).bind(3, actionKey).bind(4, nowMs);
    update.run();
    return true;
}

std::optional<QString> markOpenActionConsumedByServerId(SqliteConnection& db, const QString& accountId,
                                                        const QString& rawServerId, const QString& actionKey,
                                                        qint64 nowMs) {
    const QString serverId = rawServerId.trimmed();
    if (serverId.isEmpty()) return std::nullopt;
    QString key;
    {
        auto s = db.prepare("SELECT local_id, conversation_key FROM messages WHERE account_id = ?1 AND server_id = ?2 LIMIT 1");
        s.bind(1, accountId).bind(2, serverId);
        if (!s.step()) return std::nullopt;
        key = s.text(1);
    }
    auto update = db.prepare(
        "UPDATE messages SET action_consumed = 1, consumed_action_key = ?3, updated_at = ?4"
        " WHERE account_id = ?1 AND server_id = ?2");
    update.bind(1, accountId).bind(2, serverId).bind(3, actionKey).bind(4, nowMs);
    update.run();
    return key;
}

void deleteMessage(SqliteConnection& db, const QString& accountId, const QString& localId, const QString& key,
                   qint64 nowMs) {
    SqliteTransaction transaction(db);
    {
        auto drop = db.prepare("DELETE FROM messages WHERE account_id = ?1 AND local_id = ?2");
        drop.bind(1, accountId).bind(2, localId);
        drop.run();
    }
    std::optional<QString> preview;
    std::optional<qint64> lastAt;
    {
        auto newest = db.prepare(
            "SELECT content_text, sent_at, status FROM messages WHERE account_id = ?1 AND conversation_key = ?2"
            " ORDER BY seq DESC, local_id DESC LIMIT 1");
        newest.bind(1, accountId).bind(2, key);
        if (newest.step()) {
            preview = newest.integer(2) == kRecalledStatus ? kRecalledPreview
                                                            : normalizeConversationPreview(newest.text(0));
            lastAt = newest.integer(1);
        }
    }
    auto update = db.prepare(
        "UPDATE conversations SET preview = ?3, last_message_at = ?4, updated_at = ?5"
        " WHERE account_id = ?1 AND conversation_key = ?2");
    update.bind(1, accountId).bind(2, key).bind(3, preview.value_or(QString())).bind(4, lastAt).bind(5, nowMs);
    update.run();
    transaction.commit();
}

std::vector<ChatMessage> listMessages(SqliteConnection& db, const QString& accountId, const QString& key) {
    // "+sent_at" keeps the planner off the timeline index: walking idx_messages_seq backwards
    // stops after 100 rows, where a range on sent_at would sort the whole conversation.
    auto s = db.prepare(
        "SELECT * FROM (SELECT " MESSAGE_COLUMNS
        " FROM messages WHERE account_id = ?1 AND conversation_key = ?2 AND +sent_at > COALESCE("
        "(SELECT history_cleared_at FROM conversation_preferences WHERE account_id = ?1 AND conversation_key = ?2), 0)"
        " ORDER BY seq DESC, local_id DESC LIMIT ?3) ORDER BY seq ASC, local_id ASC");
    s.bind(1, accountId).bind(2, key).bind(3, kListLimit);
    std::vector<ChatMessage> list;
    list.reserve(kListLimit);
    while (s.step()) list.push_back(messageFromRow(s));
    return list;
}

bool containsServerMessage(SqliteConnection& db, const QString& accountId, const QString& serverId) {
    auto s = db.prepare("SELECT server_id FROM messages WHERE account_id = ?1 AND server_id = ?2 LIMIT 1");
    s.bind(1, accountId).bind(2, serverId);
    return s.step();
}

std::optional<QString> findConversationKeyByClientId(SqliteConnection& db, const QString& accountId,
                                                     const QString& rawClientId) {
    const QString clientId = rawClientId.trimmed();
    if (clientId.isEmpty()) return std::nullopt;
    auto s = db.prepare("SELECT conversation_key FROM messages WHERE account_id = ?1 AND client_id = ?2 LIMIT 1");
    s.bind(1, accountId).bind(2, clientId);
    if (!s.step()) return std::nullopt;
    const QString key = s.text(0).trimmed();
    if (key.isEmpty()) return std::nullopt;
    return key;
}

}  // namespace message_rows

