/*
 * Gives store tests a temporary database, builders for the rows put into it and two ways to
 * observe the result. Test data starts as a Msg, is adjusted field by field and becomes a
 * ChatMessage on its way into the store. StoreTest opens the store and attaches a ChangeLog before
 * the test body runs, so changes made by the body can be counted once pending events are drained.
 * RawDb reads the same file over its own SQLite connection, bypassing the store's code.
 */
#pragma once

#include "data/local/local_database.h"
#include "data/local/message_rows.h"
#include "data/local/sqlite_connection.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <utility>
#include <vector>

namespace store_test {

using testing_support::await;

inline const QString kAccount = QStringLiteral("u1");
inline const QString kKey = QStringLiteral("0:peer");

// A message of conversation kKey with the fields a merge looks at; the rest is plain.
struct Msg {
    QString localId;
    std::optional<QString> serverId;
    std::optional<QString> clientId;
    QString text = QStringLiteral("hello");
    // Messages that keep this default tie on time, so a test about order must set distinct values.
    qint64 sentAtMs = 1'700'000'000'000;
    bool mine = false;
    qint64 status = 1;
    MessageSyncState sync = MessageSyncState::Sent;
    QString key = kKey;
    QString type = QStringLiteral("text");

    ChatMessage build() const {
        ChatMessageFields f;
        f.localId = localId;
        f.serverId = serverId;
        f.clientId = clientId;
        f.conversationKey = key;
        // Takes everything after the first colon, so "0:peer" gives "peer" and "1:a:b" would give
        // "a:b". The leading digit picks the type below.
        f.targetId = key.section(u':', 1);
        f.conversationType = key.startsWith(u'1') ? ConversationType::Group : ConversationType::Private;
        f.senderId = mine ? kAccount : QStringLiteral("peer");
        f.msgType = type;
        f.content = text;
        f.contentText = text;
        f.sentAt = QDateTime::fromMSecsSinceEpoch(sentAtMs);
        f.isMine = mine;
        f.status = status;
        f.syncState = sync;
        return ChatMessage(std::move(f));
    }
    // Lets a Msg stand in a braced list where ChatMessage elements are expected. A ready-made list
    // of Msg does not convert as a whole, which is what batch() is for.
    operator ChatMessage() const { return build(); }
};

// A message from the server (local id = server id).
inline Msg fromServer(const QString& id, qint64 sentAtMs = 1'700'000'000'000, QString text = QStringLiteral("hello")) {
    Msg m;
    m.localId = id;
    m.serverId = id;
    m.sentAtMs = sentAtMs;
    m.text = std::move(text);
    return m;
}

// An own local echo, pending.
inline Msg echo(const QString& clientId, qint64 sentAtMs, QString text = QStringLiteral("hello")) {
    // The server id stays unset. An id of "c1" gives the local id "local:c1", which keeps echoes
    // apart from server messages whose local id is the bare server id.
    Msg m;
    m.localId = QStringLiteral("local:") + clientId;
    m.clientId = clientId;
    m.sentAtMs = sentAtMs;
    m.text = std::move(text);
    m.mine = true;
    m.status = 0;
    m.sync = MessageSyncState::Pending;
    return m;
}

// The server id differs from the target on purpose of lookup: "peer" gets the server id "speer".
inline Conversation conversation(const QString& targetId, QString title = QStringLiteral("t")) {
    ConversationFields f;
    f.serverId = QStringLiteral("s") + targetId;
    f.targetId = targetId;
    f.title = std::move(title);
    return Conversation(std::move(f));
}

inline std::vector<ChatMessage> batch(std::initializer_list<Msg> list) {
    std::vector<ChatMessage> out;
    for (const Msg& m : list) out.push_back(m.build());
    return out;
}

// A raw second connection for looking at the file as SQLite sees it.
class RawDb {
public:
    explicit RawDb(const QString& path) { sqlite3_open(path.toUtf8().constData(), &db_); }
    ~RawDb() { sqlite3_close_v2(db_); }
    void exec(const QString& sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error);
        // SQLite leaves the pointer null on success. The text is copied here because the next line
        // frees the buffer.
        const QString text = QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        if (rc != SQLITE_OK) ADD_FAILURE() << sql.toStdString() << ": " << text.toStdString();
    }
    // Rows of a query, each column as text ("NULL" for NULL), joined by "|".
    QStringList rows(const QString& sql) {
        QStringList out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(db_);
            return out;
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                // The pointer is valid only until the next step or finalize, so the cell is copied
                // into a QString at once.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                cells.append(text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
            }
            out.append(cells.join(u'|'));
        }
        sqlite3_finalize(s);
        return out;
    }
    // The first row with its columns still joined, so two columns give "a|b". No rows gives a null
    // QString, unlike an SQL NULL, which gives the text "NULL".
    QString value(const QString& sql) {
        const QStringList r = rows(sql);
        return r.isEmpty() ? QString() : r.first();
    }

private:
    sqlite3* db_ = nullptr;
};

// Counts the change signals of a store.
struct ChangeLog {
    explicit ChangeLog(LocalDatabase* db) {
        // With context as receiver, the connections end when this log is destroyed, so the
        // captured pointer is not used afterwards. A signal emitted from another thread is queued
        // to the thread that created the log.
        QObject::connect(db, &LocalDatabase::conversationsChanged, &context,
                         [this](const QString& account) { conversations.append(account); });
        QObject::connect(db, &LocalDatabase::messagesChanged, &context,
                         [this](const QString& account, const QString& key) { messages.append(account + u'/' + key); });
    }
    void clear() {
        conversations.clear();
        messages.clear();
    }
    QObject context;
    QStringList conversations;
    QStringList messages;
};

// A store in a temporary folder, closed after each test.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("store.sqlite"));
        db_ = await(LocalDatabase::openAt(path_));
        changes_ = std::make_unique<ChangeLog>(db_.get());
    }
    void TearDown() override {
        // The log goes first, so nothing signalled during the close is recorded. The check below
        // covers a failed SetUp, after which TearDown still runs, and tests that have already
        // reset the store.
        changes_.reset();
        if (db_) await(db_->close());
        testing_support::drainEvents();
    }
    // Lets queued change signals arrive.
    void settle() { testing_support::drainEvents(); }

    QSet<QString> upsert(std::initializer_list<Msg> list, const QString& account = kAccount) {
        return await(db_->upsertMessages(account, batch(list)));
    }
    std::vector<ChatMessage> list(const QString& key = kKey, const QString& account = kAccount) {
        return await(db_->listMessages(account, key));
    }
    QStringList localIds(const QString& key = kKey) {
        QStringList ids;
        for (const auto& m : list(key)) ids.append(m.localId());
        return ids;
    }

    // Declared before the store so that it is destroyed after it: the folder is removed only once
    // this fixture's pointer to the store is gone.
    QTemporaryDir dir_;
    QString path_;
    std::shared_ptr<LocalDatabase> db_;
    std::unique_ptr<ChangeLog> changes_;
};

}  // namespace store_test
