/*
 * Checks what opening, closing and clearing the local store do to the SQLite file and its rows.
 * The tests prepare a file through RawDb, a direct connection beside the store, then open it with
 * LocalDatabase::openAt and compare the result from both sides. Files of older versions are built
 * by writeFixture from cumulative schema steps and one common set of rows. Blocks around RawDb
 * objects end that connection before the store opens or closes the same file. Where announcements
 * matter, settle() runs before changes_ is cleared or read.
 */
#include "store_fixture.h"

#include "core/platform/startup_log.h"
#include "core/utils/async.h"

#include <QFile>
#include <QDir>

using namespace store_test;

namespace {

// Includes the SQL text of each object, so a changed definition shows even when the names stay the
// same. Names beginning with sqlite_ are left out, as they belong to SQLite itself.
QStringList schemaOf(RawDb& raw) {
    return raw.rows("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
}

QStringList indexesOf(RawDb& raw) {
    return raw.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name");
}

// The schema of version 1, and what each later fixture version added.
const char* kVersion1 = R"(
CREATE TABLE conversations (account_id TEXT NOT NULL, conversation_key TEXT NOT NULL, server_id TEXT NOT NULL,
  target_id TEXT NOT NULL, conversation_type INTEGER NOT NULL, title TEXT NOT NULL,
  avatar_url TEXT NOT NULL DEFAULT '', preview TEXT NOT NULL DEFAULT '', last_message_at INTEGER,
  unread_count INTEGER NOT NULL DEFAULT 0, is_pinned INTEGER NOT NULL DEFAULT 0, is_muted INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL, PRIMARY KEY (account_id, conversation_key));
CREATE INDEX idx_conversations_order ON conversations(account_id, is_pinned DESC, last_message_at DESC);
CREATE TABLE messages (account_id TEXT NOT NULL, local_id TEXT NOT NULL, server_id TEXT, client_id TEXT,
  conversation_key TEXT NOT NULL, target_id TEXT NOT NULL, conversation_type INTEGER NOT NULL,
  sender_id TEXT NOT NULL, message_type TEXT NOT NULL, content TEXT NOT NULL, content_text TEXT NOT NULL DEFAULT '',
  sent_at INTEGER NOT NULL, is_mine INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 0,
  sync_state TEXT NOT NULL DEFAULT 'sent', updated_at INTEGER NOT NULL, PRIMARY KEY (account_id, local_id));
CREATE UNIQUE INDEX idx_messages_server_id ON messages(account_id, server_id) WHERE server_id IS NOT NULL;
CREATE UNIQUE INDEX idx_messages_client_id ON messages(account_id, client_id) WHERE client_id IS NOT NULL;
CREATE INDEX idx_messages_timeline ON messages(account_id, conversation_key, sent_at, local_id);
)";
// Runs on top of kVersion1, whose tables it alters. SQLite accepts a new NOT NULL column only with
// a default that is not null, so each added column carries one.
const char* kUpTo7 = R"(
ALTER TABLE conversations ADD COLUMN is_strong_notify INTEGER NOT NULL DEFAULT 0;
ALTER TABLE conversations ADD COLUMN mention_unread_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN surface_session_id TEXT NOT NULL DEFAULT '';
ALTER TABLE messages ADD COLUMN installation_id TEXT NOT NULL DEFAULT '';
ALTER TABLE messages ADD COLUMN action_consumed INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN consumed_action_key TEXT NOT NULL DEFAULT '';
ALTER TABLE messages ADD COLUMN surface_type TEXT NOT NULL DEFAULT '';
CREATE TABLE conversation_preferences (account_id TEXT NOT NULL, conversation_key TEXT NOT NULL,
  history_cleared_at INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (account_id, conversation_key));
CREATE TABLE conversation_sync_cursors (account_id TEXT NOT NULL, conversation_key TEXT NOT NULL,
  last_server_id TEXT NOT NULL DEFAULT '', updated_at INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, conversation_key));
)";
const char* kUpTo8 = "ALTER TABLE messages ADD COLUMN reply_to_msg_id TEXT NOT NULL DEFAULT '';";
// The '[]' default is what the fixture's conversation gets at version 12, as its INSERT does not
// name the column; it reads back as an empty avatar list.
const char* kUpTo12 = R"(
ALTER TABLE conversations ADD COLUMN is_system_account INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN fail_reason TEXT NOT NULL DEFAULT '';
ALTER TABLE conversations ADD COLUMN member_avatars TEXT NOT NULL DEFAULT '[]';
)";

// Rows every fixture holds: two accounts, ties on sent_at broken by local_id.
const char* kFixtureRows = R"(
INSERT INTO conversations (account_id, conversation_key, server_id, target_id, conversation_type, title, preview,
  last_message_at, unread_count, is_pinned, is_muted, updated_at)
  VALUES ('u1', '0:a', 'sa', 'a', 0, 'Alice', 'last words', 300, 2, 1, 0, 1);
INSERT INTO messages (account_id, local_id, server_id, client_id, conversation_key, target_id, conversation_type,
  sender_id, message_type, content, content_text, sent_at, is_mine, status, sync_state, updated_at) VALUES
  ('u1', 'm3', 'm3', NULL, '0:a', 'a', 0, 'a', 'text', 'three', 'three', 300, 0, 1, 'sent', 1),
  ('u1', 'm1', 'm1', NULL, '0:a', 'a', 0, 'a', 'text', 'one', 'one', 100, 0, 1, 'sent', 1),
  ('u1', 'm2b', 'm2b', NULL, '0:a', 'a', 0, 'a', 'text', 'two b', 'two b', 200, 0, 1, 'sent', 1),
  ('u1', 'm2a', 'm2a', 'c2a', '0:a', 'a', 0, 'u1', 'text', 'two a', 'two a', 200, 1, 1, 'sent', 1),
  ('u1', 'x', 'x', NULL, '1:g', 'g', 1, 'a', 'text', 'group', 'group', 50, 0, 1, 'sent', 1),
  ('u2', 'm1', 'm1', NULL, '0:a', 'a', 0, 'a', 'text', 'other account', 'other account', 100, 0, 1, 'sent', 1);
)";

// The steps add up: version 8 runs kVersion1, kUpTo7 and kUpTo8. The rows go in after them and
// name only columns of version 1, so one INSERT fits every version. A version between two steps
// would get the schema of the lower one under its own number.
void writeFixture(const QString& path, int version) {
    RawDb raw(path);
    raw.exec(kVersion1);
    if (version >= 7) raw.exec(kUpTo7);
    if (version >= 8) raw.exec(kUpTo8);
    if (version >= 12) raw.exec(kUpTo12);
    raw.exec(kFixtureRows);
    raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

class LocalDatabaseTest : public StoreTest {};

// The fixture has already created the file at path_ through db_, so the first block looks at a new
// store while it is open. Its schema text is then the measure for the reopened one.
TEST_F(LocalDatabaseTest, ANewFileHasTheWholeSchemaAndReopeningChangesNothing) {
    QStringList before;
    {
        RawDb raw(path_);
        EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
                  (QStringList{"conversation_preferences", "conversation_sync_cursors", "conversations", "messages"}));
        EXPECT_EQ(indexesOf(raw), (QStringList{"idx_conversations_order", "idx_messages_client_id",
                                               "idx_messages_seq", "idx_messages_server_id", "idx_messages_timeline"}));
        EXPECT_EQ(raw.value("PRAGMA user_version"), "13");
        EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");
        before = schemaOf(raw);
    }
    await(db_->close());
    db_ = await(LocalDatabase::openAt(path_));
    RawDb raw(path_);
    EXPECT_EQ(schemaOf(raw), before);
    EXPECT_TRUE(db_->movedAsideFile().isEmpty());
}

TEST_F(LocalDatabaseTest, OlderFilesUpgradeWithTheirRowsIntactAndNumbered) {
    QStringList currentColumns;
    {
        RawDb raw(path_);
        // Gives one line per column, such as "conversations.title TEXT 1 -". IFNULL is needed
        // because joining text with NULL yields NULL and would lose the line. Sorting by the text
        // leaves column order out of the comparison, which matters because ALTER TABLE appends new
        // columns at the end.
        currentColumns = raw.rows(
            "SELECT m.name || '.' || p.name || ' ' || p.type || ' ' || p.\"notnull\" || ' ' || IFNULL(p.dflt_value, '-') "
            "FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table' ORDER BY 1");
    }
    // Each version gets a file of its own, and its columns are compared with those of the store
    // created new, so the expected schema is not spelled out here a second time.
    for (int version : {1, 7, 8, 12}) {
        SCOPED_TRACE(version);
        const QString path = dir_.filePath(QStringLiteral("v%1.sqlite").arg(version));
        writeFixture(path, version);
        auto db = await(LocalDatabase::openAt(path));
        {
            RawDb raw(path);
            EXPECT_EQ(raw.value("PRAGMA user_version"), "13");
            EXPECT_EQ(indexesOf(raw).size(), 5);
            EXPECT_EQ(raw.rows("SELECT m.name || '.' || p.name || ' ' || p.type || ' ' || p.\"notnull\" || ' ' || "
                               "IFNULL(p.dflt_value, '-') FROM sqlite_master m, pragma_table_info(m.name) p "
                               "WHERE m.type = 'table' ORDER BY 1"),
                      currentColumns);
        }
        QStringList numbered;
        for (const auto& m : await(db->listMessages("u1", "0:a"))) {
            numbered.append(QStringLiteral("%1=%2 %3").arg(m.localId()).arg(m.seq()).arg(m.contentText()));
        }
        // Numbers follow sent_at, then local_id: m1 at 100 is 1, m2a and m2b share 200 and become
        // 2 and 3 by id, and m3 at 300 is 4 although it was inserted first.
        EXPECT_EQ(numbered, (QStringList{"m1=1 one", "m2a=2 two a", "m2b=3 two b", "m3=4 three"}));
        // Numbering starts anew in each conversation, so the only message of "1:g" is 1 as well.
        EXPECT_EQ(await(db->listMessages("u1", "1:g"))[0].seq(), 1);
        EXPECT_EQ(await(db->listMessages("u2", "0:a"))[0].contentText(), "other account");
        const auto conversations = await(db->listConversations("u1"));
        ASSERT_EQ(conversations.size(), 1u);
        EXPECT_EQ(conversations[0].title(), "Alice");
        EXPECT_EQ(conversations[0].unreadCount(), 2);
        EXPECT_TRUE(conversations[0].isPinned());
        EXPECT_TRUE(conversations[0].memberAvatars().isEmpty());
        // New messages continue the numbering.
        Msg next = fromServer("m5", 400);
        // The fixture's rows lie under "0:a" and not under kKey; with the key set, the message
        // follows number 4 and gets 5.
        next.key = "0:a";
        await(db->upsertMessages("u1", {next.build()}));
        EXPECT_EQ(await(db->listMessages("u1", "0:a")).back().seq(), 5);
        await(db->close());
    }
}

TEST_F(LocalDatabaseTest, EveryOpenNumbersRowsLeftAtZeroAndKeepsNumberedOnes) {
    await(db_->upsertMessages(kAccount, batch({fromServer("a", 300), fromServer("b", 100)})));
    await(db_->close());
    {
        RawDb raw(path_);
        // The INSERT leaves out seq, which makes this the row that the next open has to number.
        raw.exec("INSERT INTO messages (account_id, local_id, conversation_key, target_id, conversation_type, sender_id,"
                 " message_type, content, sent_at, updated_at) VALUES ('u1', 'c', '0:peer', 'peer', 0, 'p', 'text', 'c',"
                 " 200, 0)");
    }
    db_ = await(LocalDatabase::openAt(path_));
    QStringList seqs;
    for (const auto& m : list()) seqs.append(QStringLiteral("%1=%2").arg(m.localId()).arg(m.seq()));
    // "c" counts the rows before it in (sent_at, local_id) order, numbered or not.
    EXPECT_EQ(seqs, (QStringList{"a=1", "b=2", "c=2"}));
}

// What decides is the columns, not the version number: version 14 with one column too many opens
// and keeps its number, while version 20 without the needed columns is refused.
TEST_F(LocalDatabaseTest, ANewerFileIsUsedAsItIsOrRefusedUntouched) {
    await(db_->upsertMessages(kAccount, batch({fromServer("a", 300)})));
    await(db_->close());
    db_.reset();
    {
        RawDb raw(path_);
        raw.exec("PRAGMA user_version = 14");
        raw.exec("ALTER TABLE messages ADD COLUMN future TEXT");
    }
    auto db = await(LocalDatabase::openAt(path_));
    EXPECT_EQ(await(db->listMessages(kAccount, kKey)).size(), 1u);
    await(db->close());
    {
        RawDb raw(path_);
        EXPECT_EQ(raw.value("PRAGMA user_version"), "14");
    }

    const QString lacking = dir_.filePath(QStringLiteral("lacking.sqlite"));
    {
        RawDb raw(lacking);
        // The tables of version 1 under the number 20: no upgrade step applies, and messages.seq
        // is absent.
        raw.exec(kVersion1);
        raw.exec("PRAGMA user_version = 20");
    }
    QFile file(lacking);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are taken before the attempt, so that the comparison after it shows whether the
    // refused open wrote to the file.
    const QByteArray bytes = file.readAll();
    file.close();
    try {
        await(LocalDatabase::openAt(lacking));
        ADD_FAILURE() << "opened a file that lacks columns";
    } catch (const AppError& error) {
        // The message has to name both the file's version and a column it lacks, written as
        // table.column.
        EXPECT_TRUE(error.message().contains("20")) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains("messages.seq")) << error.message().toStdString();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_FALSE(QFile::exists(lacking + "-wal"));
}

TEST_F(LocalDatabaseTest, ADamagedFileIsKeptAsideAndReplaced) {
    await(db_->close());
    db_.reset();
    const QString path = dir_.filePath(QStringLiteral("sub/damaged.sqlite"));
    // QFile does not create folders, so "sub" has to exist before the damaged file can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 8192 times 'x' has no SQLite header, so the content cannot be read as a database.
    file.write(QByteArray(8192, 'x'));
    file.close();

    // The log has to be reset, pointed into the test's folder and initialised before the open, or
    // the message about the damage would not land in the file read below. That file is read before
    // the second reset, while filePath() still names it.
    StartupLog::resetForTesting();
    StartupLog::setExecutablePathForTesting(dir_.filePath(QStringLiteral("OrvaneIM")));
    StartupLog::ensureInitialized();
    db_ = await(LocalDatabase::openAt(path));
    QFile log(StartupLog::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    StartupLog::resetForTesting();
    const QString moved = db_->movedAsideFile();
    EXPECT_TRUE(logged.contains("local database was damaged; kept as " + moved)) << logged.toStdString();
    EXPECT_TRUE(moved.startsWith(path + ".corrupt-")) << moved.toStdString();
    QFile kept(moved);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(8192, 'x'));
    // The replacement has to work under the original path: it takes a message and has the current
    // schema version.
    await(db_->upsertMessages(kAccount, batch({fromServer("a", 300)})));
    EXPECT_EQ(list().size(), 1u);
    RawDb raw(path);
    EXPECT_EQ(raw.value("PRAGMA user_version"), "13");
}

TEST_F(LocalDatabaseTest, AStoreThatCannotBeOpenedFailsTheOpen) {
    // A plain file in the place of a folder: nothing can be created beneath it, so the first path
    // below has to fail.
    QFile blocker(dir_.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder that cannot be made, and a path that is a folder.
    for (const QString& path : {dir_.filePath(QStringLiteral("blocker/sub/store.sqlite")), dir_.path()}) {
        EXPECT_THROW(await(LocalDatabase::openAt(path)), AppError) << path.toStdString();
    }
}

TEST_F(LocalDatabaseTest, InMemoryStoresWorkWithoutAWriteAheadLog) {
    // ":memory:" is SQLite's own name for a database without a file. It must reach SQLite
    // unchanged, and the last check makes sure no log file of that name appears in the working
    // folder.
    auto db = await(LocalDatabase::openAt(":memory:"));
    await(db->upsertMessages(kAccount, batch({fromServer("a", 300)})));
    EXPECT_EQ(await(db->listMessages(kAccount, kKey)).size(), 1u);
    await(db->close());
    EXPECT_FALSE(QFile::exists(":memory:-wal"));
}

TEST_F(LocalDatabaseTest, AfterCloseOperationsFailAndNothingIsPublished) {
    // A write queued before close still completes; its change is not announced.
    auto write = db_->upsertConversations(kAccount, {conversation("peer")});
    // Both operations are started before either is awaited, so the write stands ahead of the close
    // in the queue.
    auto closing = db_->close();
    await(std::move(write));
    await(std::move(closing));
    // Gives a late announcement the time to arrive; without it the empty list would prove nothing.
    settle();
    EXPECT_TRUE(changes_->conversations.isEmpty());
    EXPECT_FALSE(db_->isOpen());
    EXPECT_THROW(await(db_->listConversations(kAccount)), SqliteError);
    // Closing a store that is already closed must finish without an error.
    await(db_->close());
}

TEST_F(LocalDatabaseTest, ClearingAnAccountLeavesTheOthers) {
    for (const QString& account : {QStringLiteral("u1"), QStringLiteral("u2")}) {
        await(db_->upsertConversations(account, {conversation("peer")}));
        await(db_->upsertMessages(account, batch({fromServer("a", 300)})));
        await(db_->setSyncCursor(account, kKey, "a"));
        // No message "later" is stored yet, so the recall has to be remembered for each account
        // until that message arrives.
        await(db_->applyRecall(account, "later"));
    }
    // Gives u1 a mark of cleared history, so that conversation_preferences holds a row of u1 for
    // clearAccount to remove.
    await(db_->clearConversationMessages("u1", "0:x"));
    settle();
    changes_->clear();
    await(db_->clearAccount("u1"));
    settle();
    EXPECT_EQ(changes_->conversations, QStringList{"u1"});
    EXPECT_TRUE(changes_->messages.isEmpty());
    RawDb raw(path_);
    // Counts the rows directly in the file, over all four tables of the schema, so a row that the
    // store's own reads would hide is still found.
    for (const char* table : {"messages", "conversations", "conversation_preferences", "conversation_sync_cursors"}) {
        EXPECT_EQ(raw.value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE account_id = 'u1'").arg(table)), "0")
            << table;
    }
    EXPECT_EQ(await(db_->getSyncCursor("u2", kKey)), "a");
    // u2's pending recall survives; u1's is forgotten.
    await(db_->upsertMessages("u1", batch({fromServer("later", 400)})));
    await(db_->upsertMessages("u2", batch({fromServer("later", 400)})));
    // The same message arrives in both accounts: status 1 for u1 shows that its recall is gone,
    // and status 3 for u2 shows that the waiting recall was applied on arrival.
    EXPECT_EQ(await(db_->listMessages("u1", kKey)).back().status(), 1);
    EXPECT_EQ(await(db_->listMessages("u2", kKey)).back().status(), 3);
}

}  // namespace
