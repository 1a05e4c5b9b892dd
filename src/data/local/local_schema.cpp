#include "data/local/local_schema.h"

#include <QSet>
#include <QStringList>

#include <array>

namespace local_schema {
namespace {

// Pages the write-ahead log takes (4 KiB each) before it is copied into the file.
constexpr int kWalCheckpointPages = 4000;

constexpr const char* kCreateConversations = R"(CREATE TABLE conversations (
  account_id TEXT NOT NULL,
  conversation_key TEXT NOT NULL,
  server_id TEXT NOT NULL,
  target_id TEXT NOT NULL,
  conversation_type INTEGER NOT NULL,
  title TEXT NOT NULL,
  avatar_url TEXT NOT NULL DEFAULT '',
  preview TEXT NOT NULL DEFAULT '',
  last_message_at INTEGER,
  unread_count INTEGER NOT NULL DEFAULT 0,
  mention_unread_count INTEGER NOT NULL DEFAULT 0,
  is_pinned INTEGER NOT NULL DEFAULT 0,
  is_muted INTEGER NOT NULL DEFAULT 0,
  is_strong_notify INTEGER NOT NULL DEFAULT 0,
  is_system_account INTEGER NOT NULL DEFAULT 0,
  member_avatars TEXT NOT NULL DEFAULT '[]',
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, conversation_key)
))";

constexpr const char* kCreateMessages = R"(CREATE TABLE messages (
  account_id TEXT NOT NULL,
  local_id TEXT NOT NULL,
  server_id TEXT,
  client_id TEXT,
  conversation_key TEXT NOT NULL,
  target_id TEXT NOT NULL,
  conversation_type INTEGER NOT NULL,
  sender_id TEXT NOT NULL,
  message_type TEXT NOT NULL,
  content TEXT NOT NULL,
  content_text TEXT NOT NULL DEFAULT '',
  sent_at INTEGER NOT NULL,
  is_mine INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0,
  sync_state TEXT NOT NULL DEFAULT 'sent',
  surface_session_id TEXT NOT NULL DEFAULT '',
  surface_type TEXT NOT NULL DEFAULT '',
  installation_id TEXT NOT NULL DEFAULT '',
  action_consumed INTEGER NOT NULL DEFAULT 0,
  consumed_action_key TEXT NOT NULL DEFAULT '',
  reply_to_msg_id TEXT NOT NULL DEFAULT '',
  fail_reason TEXT NOT NULL DEFAULT '',
  seq INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, local_id)
))";

constexpr const char* kCreatePreferences = R"(CREATE TABLE IF NOT EXISTS conversation_preferences (
  account_id TEXT NOT NULL,
  conversation_key TEXT NOT NULL,
  history_cleared_at INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, conversation_key)
))";

constexpr const char* kCreateSyncCursors = R"(CREATE TABLE IF NOT EXISTS conversation_sync_cursors (
  account_id TEXT NOT NULL,
  conversation_key TEXT NOT NULL,
  last_server_id TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, conversation_key)
))";

// Every index, created on each open with IF NOT EXISTS so that upgraded files get those
// their version lacked.
constexpr std::array<const char*, 5> kIndexes = {
    "CREATE INDEX IF NOT EXISTS idx_conversations_order "
    "ON conversations(account_id, is_pinned DESC, last_message_at DESC)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_messages_server_id "
    "ON messages(account_id, server_id) WHERE server_id IS NOT NULL",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_messages_client_id "
    "ON messages(account_id, client_id) WHERE client_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_messages_timeline ON messages(account_id, conversation_key, sent_at, local_id)",
    "CREATE INDEX IF NOT EXISTS idx_messages_seq ON messages(account_id, conversation_key, seq)",
};

struct EnsuredColumn {
    const char* table;
    const char* column;
    const char* alter;
};

// The open step's column checks, in order.
constexpr std::array<EnsuredColumn, 5> kEnsuredColumns = {{
    {"messages", "reply_to_msg_id", "ALTER TABLE messages ADD COLUMN reply_to_msg_id TEXT NOT NULL DEFAULT ''"},
    {"conversations", "is_system_account",
     "ALTER TABLE conversations ADD COLUMN is_system_account INTEGER NOT NULL DEFAULT 0"},
    {"messages", "fail_reason", "ALTER TABLE messages ADD COLUMN fail_reason TEXT NOT NULL DEFAULT ''"},
    {"conversations", "member_avatars",
     "ALTER TABLE conversations ADD COLUMN member_avatars TEXT NOT NULL DEFAULT '[]'"},
    {"messages", "seq", "ALTER TABLE messages ADD COLUMN seq INTEGER NOT NULL DEFAULT 0"},
}};

// Numbers the rows whose seq is still 0, counting every row of their conversation in
// (sent_at, local_id) order; one window over the conversations that need it.
constexpr const char* kBackfillSeq = R"(WITH todo AS (
  SELECT DISTINCT account_id, conversation_key FROM messages WHERE seq = 0
), numbered AS (
  SELECT m.account_id AS a, m.local_id AS l,
         ROW_NUMBER() OVER (PARTITION BY m.account_id, m.conversation_key ORDER BY m.sent_at, m.local_id) AS n
  FROM messages AS m JOIN todo USING (account_id, conversation_key)
)
UPDATE messages SET seq = numbered.n FROM numbered
WHERE messages.seq = 0 AND messages.account_id = numbered.a AND messages.local_id = numbered.l)";

QSet<QString> columnsOf(SqliteConnection& connection, const QString& table) {
    auto statement = connection.prepare("SELECT name FROM pragma_table_info(?1)");
    statement.bind(1, table);
    QSet<QString> names;
    while (statement.step()) names.insert(statement.text(0));
    return names;
}

void ensureColumn(SqliteConnection& connection, const EnsuredColumn& column) {
    if (!columnsOf(connection, QString::fromLatin1(column.table)).contains(QString::fromLatin1(column.column))) {
        connection.exec(column.alter);
    }
}

void create(SqliteConnection& connection) {
    connection.exec(kCreateConversations);
    connection.exec(kIndexes[0]);
    connection.exec(kCreateMessages);
    for (std::size_t i = 1; i < kIndexes.size(); ++i) connection.exec(kIndexes[i]);
    connection.exec(kCreatePreferences);
    connection.exec(kCreateSyncCursors);
}

void upgrade(SqliteConnection& connection, int from) {
    if (from < 2) {
        connection.exec("ALTER TABLE conversations ADD COLUMN is_strong_notify INTEGER NOT NULL DEFAULT 0");
        connection.exec(kCreatePreferences);
    }
    if (from < 3) connection.exec("ALTER TABLE conversations ADD COLUMN mention_unread_count INTEGER NOT NULL DEFAULT 0");
    if (from < 4) {
        connection.exec("ALTER TABLE messages ADD COLUMN surface_session_id TEXT NOT NULL DEFAULT ''");
        connection.exec("ALTER TABLE messages ADD COLUMN installation_id TEXT NOT NULL DEFAULT ''");
    }
    if (from < 5) {
        connection.exec("ALTER TABLE messages ADD COLUMN action_consumed INTEGER NOT NULL DEFAULT 0");
        connection.exec("ALTER TABLE messages ADD COLUMN consumed_action_key TEXT NOT NULL DEFAULT ''");
    }
    if (from < 6) connection.exec("ALTER TABLE messages ADD COLUMN surface_type TEXT NOT NULL DEFAULT ''");
    if (from < 7) connection.exec(kCreateSyncCursors);
    // Versions 9 to 13 only add columns, each by the same check as the open step.
    if (from < 9) ensureColumn(connection, kEnsuredColumns[0]);
    if (from < 10) ensureColumn(connection, kEnsuredColumns[1]);
    if (from < 11) ensureColumn(connection, kEnsuredColumns[2]);
    if (from < 12) ensureColumn(connection, kEnsuredColumns[3]);
    if (from < 13) {
        ensureColumn(connection, kEnsuredColumns[4]);
        connection.exec(kBackfillSeq);
    }
}

// The columns this version reads and writes, taken from a scratch copy of the schema.
QStringList missingColumns(SqliteConnection& connection) {
    SqliteConnection scratch(QStringLiteral(":memory:"));
    create(scratch);
    QStringList missing;
    for (const char* table : {"conversations", "messages", "conversation_preferences", "conversation_sync_cursors"}) {
        const QString name = QString::fromLatin1(table);
        const QSet<QString> present = columnsOf(connection, name);
        const QSet<QString> needed = columnsOf(scratch, name);
        for (const QString& column : needed) {
            if (!present.contains(column)) missing.append(name + u'.' + column);
        }
    }
    missing.sort();
    return missing;
}

}  // namespace

void prepare(SqliteConnection& connection) {
    connection.exec("PRAGMA foreign_keys = ON");
    const int version = static_cast<int>(connection.queryInteger("PRAGMA user_version"));
    if (version > kSchemaVersion) {
        // A newer client wrote this file. Stamping it 13 would hide that; use it only when
        // nothing this version needs is missing, and otherwise leave it alone.
        const QStringList missing = missingColumns(connection);
        if (!missing.isEmpty()) {
            throw AppError(QStringLiteral("The local database has schema version %1, newer than %2, and lacks: %3")
                               .arg(version)
                               .arg(kSchemaVersion)
                               .arg(missing.join(QStringLiteral(", "))));
        }
    }
    if (connection.path() != QLatin1String(":memory:")) connection.exec("PRAGMA journal_mode = WAL");
    // Every commit waits for the disk unless a write of server rows says otherwise
    // (SqliteRelaxedSync): unsent messages, settings and drafts exist nowhere else.
    connection.exec("PRAGMA synchronous = FULL");
    // A checkpoint syncs the log and the file: once per 1,000 pages (SQLite's default) it cost
    // a message arriving alone more than its own commit.
    connection.exec(QByteArray("PRAGMA wal_autocheckpoint = " + QByteArray::number(kWalCheckpointPages)).constData());
    if (version < kSchemaVersion) {
        SqliteTransaction transaction(connection, SqliteTransaction::Kind::Exclusive);
        if (version == 0) {
            create(connection);
        } else {
            upgrade(connection, version);
        }
        connection.exec("PRAGMA user_version = 13");
        transaction.commit();
    }
    // The open step: every open, whatever the version.
    for (const EnsuredColumn& column : kEnsuredColumns) ensureColumn(connection, column);
    connection.exec(kBackfillSeq);
    for (const char* index : kIndexes) connection.exec(index);
}

}  // namespace local_schema
