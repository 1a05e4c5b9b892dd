#pragma once

// The message half of the store as statements on the worker thread: the merge of a batch,
// receipts, recalls, failures, open-action marks, deletion and the newest-100 list.
// LocalDatabase runs these as jobs and publishes the changes they report.

#include "data/local/local_database.h"
#include "data/local/sqlite_connection.h"
#include "domain/chat/chat_message.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace message_rows {

// The server ids of one account whose recall arrived before the message itself. The server
// decides what arrives, so the set is bounded: past the limit the oldest ids are forgotten.
class PendingRecallSet {
public:
    static constexpr int kLimit = 5000;
    void insert(const QString& serverId);
    // Whether the id was there.
    bool take(const QString& serverId);
    bool contains(const QString& serverId) const;
    int size() const { return static_cast<int>(ids_.size()); }

private:
    QSet<QString> ids_;
    std::deque<QString> order_;  // may still hold ids taken since
};

// Per account.
using PendingRecalls = std::map<QString, PendingRecallSet>;

constexpr int kListLimit = 100;

struct UpsertResult {
    QSet<QString> promotedClientIds;
    QStringList touchedKeys;  // in order of first appearance
};

// Sorts a batch by server id as compareSnowflakeIds orders them, keeping the batch's order
// among equal ids. Every message has a server id.
void orderByServerId(std::vector<const ChatMessage*>& messages);

UpsertResult upsertMessages(SqliteConnection& db, PendingRecalls& recalls, const QString& accountId,
                            const std::vector<ChatMessage>& messages, qint64 nowMs);

struct IngestResult {
    QSet<QString> promotedClientIds;
    QStringList touchedKeys;  // in order of first appearance
    std::vector<IncomingOutcome> outcomes;  // one per message, in order
};
// Merges incoming messages in one transaction; when one fails the batch is merged again with
// each message under its own savepoint, so the failing one is left out alone (a damaged file or
// a failing disk fails the batch whole). Counters and previews are written once per conversation. Sync cursors
// stay: a live message says nothing of what came before it.
IngestResult ingestMessages(SqliteConnection& db, PendingRecalls& recalls, const QString& accountId,
                            const std::vector<IncomingMessage>& incoming, qint64 nowMs);

struct ReceiptResult {
    bool changed = false;
    QStringList keys;  // non-empty keys of the rows found
};

// A receipt whose server id was recalled before (stored or remembered) leaves the row recalled.
ReceiptResult applyReceipt(SqliteConnection& db, PendingRecalls& recalls, const QString& accountId,
                           const QString& clientId, const QString& failReason, const QString& serverId,
                           std::optional<qint64> sentAtMs, qint64 status, bool success, qint64 nowMs);

// The key of the recalled row; none (and the id remembered) when it is not stored.
std::optional<QString> applyRecall(SqliteConnection& db, PendingRecalls& recalls, const QString& accountId,
                                   const QString& serverId, qint64 nowMs);

// The key of the failed row, when one changed.
std::optional<QString> markMessageFailed(SqliteConnection& db, const QString& accountId, const QString& clientId,
                                         const QString& reason, qint64 nowMs);

int failPendingMessages(SqliteConnection& db, const QString& accountId, const QString& conversationKey,
                        const QString& reason, qint64 nowMs);

// Keys to announce: those of the deleted placeholders, then those of the timed-out rows.
QStringList expirePendingMessages(SqliteConnection& db, const QString& accountId, qint64 cutoffMs, qint64 nowMs);

bool markOpenActionConsumed(SqliteConnection& db, const QString& accountId, const QString& localId,
                            const QString& actionKey, qint64 nowMs);

// The found row's key (maybe empty); none when no row has the id.
std::optional<QString> markOpenActionConsumedByServerId(SqliteConnection& db, const QString& accountId,
                                                        const QString& serverId, const QString& actionKey,
                                                        qint64 nowMs);

void deleteMessage(SqliteConnection& db, const QString& accountId, const QString& localId,
                   const QString& conversationKey, qint64 nowMs);

std::vector<ChatMessage> listMessages(SqliteConnection& db, const QString& accountId, const QString& conversationKey);

bool containsServerMessage(SqliteConnection& db, const QString& accountId, const QString& serverId);

std::optional<QString> findConversationKeyByClientId(SqliteConnection& db, const QString& accountId,
                                                     const QString& clientId);

// Epoch milliseconds of a time; 0 for an invalid one.
qint64 toEpochMs(const QDateTime& time);

}  // namespace message_rows
