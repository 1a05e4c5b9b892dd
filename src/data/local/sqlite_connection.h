#pragma once

// A thin RAII layer over the SQLite C API: one connection with a cache of prepared
// statements, bound parameters and a scoped transaction. Used only on the store's worker
// thread.

#include "core/errors/app_errors.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <map>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// A failed SQLite call: the library's message and (extended) result code.
class SqliteError : public AppError {
public:
    SqliteError(QString message, int code);
    int code() const { return code_; }
    // The file is damaged or is not a database at all.
    bool isCorruption() const;
    // The disk is full or refused a read or write.
    bool isStorageFailure() const;
    bool isDiskFull() const;
    // Whether `error` is a fault of the file or the disk rather than of one statement's data:
    // a batch that meets it fails as a whole instead of leaving one row out.
    static bool failsWholeStore(const std::exception& error);
    // A call on a database that was already closed.
    static SqliteError closed();
    QString typeName() const override { return QStringLiteral("SqliteException"); }
    // The kind's sentence: a full disk, a disk that refused a read or write, a damaged file or
    // any other failure of the store.
    QString userText() const override;
    static const QString kDiskFullText;   // "磁盘空间不足，消息无法保存到本机。请清理磁盘空间后重试。"
    static const QString kDiskErrorText;  // "本机消息库读写失败（磁盘读写出错），请稍后重试。"
    static const QString kDamagedText;    // "本机消息库已损坏，请重新启动客户端。"
    static const QString kOtherText;      // "本机消息库操作失败，请稍后重试。"

private:
    int code_;
};

class SqliteConnection;

// One prepared statement in use: bind, step, read columns. Resets and clears its bindings
// when it goes, so the cached statement is ready for the next use.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, sqlite3_stmt* statement);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1.
    SqliteStatement& bind(int index, const QString& value);
    SqliteStatement& bind(int index, qint64 value);
    SqliteStatement& bind(int index, int value) { return bind(index, static_cast<qint64>(value)); }
    SqliteStatement& bind(int index, bool value) { return bind(index, static_cast<qint64>(value ? 1 : 0)); }
    // NULL for none.
    SqliteStatement& bind(int index, const std::optional<QString>& value);
    SqliteStatement& bind(int index, const std::optional<qint64>& value);
    SqliteStatement& bindNull(int index);

    // Moves to the next row; false when there is none.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Rows changed by the last run.
    int changes() const;

    // Columns are numbered from 0.
    bool isNull(int column) const;
    QString text(int column) const;  // "" for NULL
    std::optional<QString> optionalText(int column) const;
    qint64 integer(int column) const;  // 0 for NULL
    std::optional<qint64> optionalInteger(int column) const;

private:
    SqliteConnection& connection_;
    sqlite3_stmt* statement_;
    // Bound texts, kept until the statement is reset so SQLite need not copy them.
    std::deque<QByteArray> texts_;
};

class SqliteConnection {
public:
    enum class Mode { ReadWrite, ReadOnly };
    // Opens (and, read-write, creates) the file; ":memory:" opens an in-memory database.
    explicit SqliteConnection(const QString& path, Mode mode = Mode::ReadWrite);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs one or more statements without results.
    void exec(const char* sql);
    // A cached statement for `sql` (the text must live as long as the connection, as string
    // literals do).
    SqliteStatement prepare(const char* sql);
    // qint64 value of the first column of the first row; `fallback` without a row.
    qint64 queryInteger(const char* sql, qint64 fallback = 0);

    [[noreturn]] void fail(int code) const;
    const QString& path() const { return path_; }
    sqlite3* handle() const { return db_; }

private:
    QString path_;
    sqlite3* db_ = nullptr;
    std::map<const char*, sqlite3_stmt*> statements_;
};

// BEGIN on construction; ROLLBACK when it goes without commit().
class SqliteTransaction {
public:
    enum class Kind { Immediate, Exclusive };
    explicit SqliteTransaction(SqliteConnection& connection, Kind kind = Kind::Immediate);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void commit();

private:
    SqliteConnection& connection_;
    bool open_ = true;
};

// Commits made while it lives are written to the write-ahead log without waiting for the disk
// (synchronous NORMAL): a process that is killed loses none of them, a power cut may roll the
// last of them back. Only for rows the server gives again; the connection is back at FULL when
// it goes. Made outside a transaction (SQLite refuses the change inside one).
class SqliteRelaxedSync {
public:
    explicit SqliteRelaxedSync(SqliteConnection& connection);
    ~SqliteRelaxedSync();
    SqliteRelaxedSync(const SqliteRelaxedSync&) = delete;
    SqliteRelaxedSync& operator=(const SqliteRelaxedSync&) = delete;

private:
    SqliteConnection& connection_;
};
