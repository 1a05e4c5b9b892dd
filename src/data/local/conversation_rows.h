#pragma once

// The conversation half of the store as statements on the worker thread: the list, counters,
// read marks, deletion, cleared history and the sync cursors.

#include "data/local/sqlite_connection.h"
#include "domain/chat/conversation.h"

#include <QHash>

#include <optional>
#include <vector>

namespace conversation_rows {

void upsertConversations(SqliteConnection& db, const QString& accountId, const std::vector<Conversation>& list,
                         qint64 nowMs);
std::vector<Conversation> listConversations(SqliteConnection& db, const QString& accountId);
std::optional<Conversation> findConversation(SqliteConnection& db, const QString& accountId, const QString& key);
// The rows of the keys that exist.
std::vector<Conversation> findConversations(SqliteConnection& db, const QString& accountId, const QStringList& keys);
// Whether `a` comes before `b` in listConversations' order (strong-notify, pinned, newest
// message, title ignoring ASCII case, key), which is total: the list watch places a changed row
// with it instead of reading the whole list again.
bool listedBefore(const Conversation& a, const Conversation& b);
void incrementUnread(SqliteConnection& db, const QString& accountId, const QString& key, bool mentionMe, qint64 nowMs);
void addUnread(SqliteConnection& db, const QString& accountId, const QString& key, qint64 unread, qint64 mentions,
               qint64 nowMs);
// Both counters to 0, for one conversation or (without a key) every one of the account.
void markRead(SqliteConnection& db, const QString& accountId, const std::optional<QString>& key, qint64 nowMs);
void deleteConversation(SqliteConnection& db, const QString& accountId, const QString& key);
void clearMessages(SqliteConnection& db, const QString& accountId, const QString& key, qint64 nowMs);
void clearAccount(SqliteConnection& db, const QString& accountId);

QString syncCursor(SqliteConnection& db, const QString& accountId, const QString& key);
void setSyncCursor(SqliteConnection& db, const QString& accountId, const QString& key, const QString& serverId,
                   qint64 nowMs);
void advanceSyncCursor(SqliteConnection& db, const QString& accountId, const QString& key, const QString& serverId,
                       qint64 nowMs);
void clearSyncCursor(SqliteConnection& db, const QString& accountId, const QString& key);
QHash<QString, qint64> newestServerMessageTimes(SqliteConnection& db, const QString& accountId);
QString oldestServerMessageId(SqliteConnection& db, const QString& accountId, const QString& key);

// The member avatar column read leniently: a JSON array of texts, anything else empty.
QStringList memberAvatarsFromColumn(const std::optional<QString>& column);

}  // namespace conversation_rows
