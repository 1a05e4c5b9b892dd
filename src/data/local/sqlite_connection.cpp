/*
 * Wraps the SQLite C API so that failures become SqliteError exceptions and handles are released
 * by scope. The connection opens the file and keeps its prepared statements for reuse; prepare()
 * lends one out as a SqliteStatement, which binds, steps, reads columns and is reset when it goes.
 * The transaction and sync guards run their SQL on that same connection, so they and the
 * statements must be gone before it is.
 */
#include "data/local/sqlite_connection.h"

#include "core/platform/private_files.h"

#include <sqlite3.h>

namespace {

constexpr int kBusyTimeoutMs = 5000;

// The store and the files SQLite keeps beside it are the user's alone. SQLite gives its
// journal and write-ahead files the mode of the database file, so a file made owner-only
// before the open keeps all of them so; files of an older run are restricted too.
void makeStoreFilesPrivate(const QString& path) {
    if (path.isEmpty() || path == u":memory:" || path.startsWith(u"file:")) return;
    orvane::private_files::prepareOwnerOnlyFile(path);
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        orvane::private_files::restrictToOwner(path + QLatin1String(suffix));
}

}  // namespace

SqliteError::SqliteError(QString message, int code) : AppError(std::move(message)), code_(code) {}

SqliteError SqliteError::closed() {
    return SqliteError(QStringLiteral("This database has already been closed"), SQLITE_MISUSE);
}

bool SqliteError::isCorruption() const {
    // Extended codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff gives 11, SQLITE_CORRUPT.
    const int primary = code_ & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool SqliteError::isStorageFailure() const {
    const int primary = code_ & 0xff;
    return primary == SQLITE_FULL || primary == SQLITE_IOERR;
}

bool SqliteError::isDiskFull() const { return (code_ & 0xff) == SQLITE_FULL; }

const QString SqliteError::kDiskFullText = QStringLiteral("磁盘空间不足，消息无法保存到本机。请清理磁盘空间后重试。");
const QString SqliteError::kDiskErrorText = QStringLiteral("本机消息库读写失败（磁盘读写出错），请稍后重试。");
const QString SqliteError::kDamagedText = QStringLiteral("本机消息库已损坏，请重新启动客户端。");
const QString SqliteError::kOtherText = QStringLiteral("本机消息库操作失败，请稍后重试。");

QString SqliteError::userText() const {
    // Tested before isStorageFailure(), which also covers a full disk and would give the general
    // disk sentence.
    if (isDiskFull()) return kDiskFullText;
    if (isStorageFailure()) return kDiskErrorText;
    if (isCorruption()) return kDamagedText;
    return kOtherText;
}

bool SqliteError::failsWholeStore(const std::exception& error) {
    const auto* sqlite = dynamic_cast<const SqliteError*>(&error);
    return sqlite && (sqlite->isCorruption() || sqlite->isStorageFailure());
}

// ---- statement ----

SqliteStatement::SqliteStatement(SqliteConnection& connection, sqlite3_stmt* statement)
    : connection_(connection), statement_(statement) {}

SqliteStatement::~SqliteStatement() {
    // texts_ is destroyed after this body, so the bound pointers stay valid until the bindings are
    // cleared.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

SqliteStatement& SqliteStatement::bind(int index, const QString& value) {
    // SQLITE_STATIC makes SQLite keep this pointer without copying, so the bytes must stay put;
    // later binds append to the deque without moving earlier elements.
    const QByteArray& utf8 = texts_.emplace_back(value.toUtf8());
    const int rc = sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()),
                                     SQLITE_STATIC);
    if (rc != SQLITE_OK) connection_.fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, qint64 value) {
    const int rc = sqlite3_bind_int64(statement_, index, value);
    if (rc != SQLITE_OK) connection_.fail(rc);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<QString>& value) {
    return value ? bind(index, *value) : bindNull(index);
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<qint64>& value) {
    return value ? bind(index, *value) : bindNull(index);
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    const int rc = sqlite3_bind_null(statement_, index);
    if (rc != SQLITE_OK) connection_.fail(rc);
    return *this;
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    connection_.fail(rc);
}

void SqliteStatement::run() {
    while (step()) {
    }
}

// The count belongs to the connection, so read it before another statement changes rows.
int SqliteStatement::changes() const { return sqlite3_changes(connection_.handle()); }

bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

QString SqliteStatement::text(int column) const {
    // The text is fetched before its length: the fetch may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the converted bytes.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!data) return QString();
    return QString::fromUtf8(data, sqlite3_column_bytes(statement_, column));
}

std::optional<QString> SqliteStatement::optionalText(int column) const {
    // The type is read first because sqlite3_column_type is undefined once a fetch has converted
    // the value.
    if (isNull(column)) return std::nullopt;
    return text(column);
}

qint64 SqliteStatement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::optional<qint64> SqliteStatement::optionalInteger(int column) const {
    if (isNull(column)) return std::nullopt;
    return integer(column);
}

// ---- connection ----

SqliteConnection::SqliteConnection(const QString& path, Mode mode) : path_(path) {
    if (mode == Mode::ReadWrite) makeStoreFilesPrivate(path);
    const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // SQLITE_OPEN_NOMUTEX leaves out the connection's own lock, so two threads must never use it
    // at once.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands out a handle even when opening fails. Its message is copied before the
    // close, and the close happens here because the destructor does not run when a constructor
    // throws.
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw SqliteError(message, code);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

SqliteConnection::~SqliteConnection() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

void SqliteConnection::fail(int code) const {
    // Reads the connection's latest error, so call this before another SQLite call replaces it.
    // The caller's code stands in when the connection has none recorded.
    const int extended = db_ ? sqlite3_extended_errcode(db_) : code;
    const QString message = QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
    throw SqliteError(message, extended ? extended : code);
}

void SqliteConnection::exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        throw SqliteError(text, sqlite3_extended_errcode(db_));
    }
}

SqliteStatement SqliteConnection::prepare(const char* sql) {
    // The key is the address of the text, not its content: a buffer refilled with other SQL would
    // find the old statement. Two live SqliteStatements from one literal share a handle and would
    // disturb each other's row and bindings.
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK) fail(rc);
        it = statements_.emplace(sql, statement).first;
    }
    return SqliteStatement(*this, it->second);
}

qint64 SqliteConnection::queryInteger(const char* sql, qint64 fallback) {
    auto statement = prepare(sql);
    // The fallback covers only a missing row: MAX over an empty table yields one row holding NULL,
    // which gives 0.
    return statement.step() ? statement.integer(0) : fallback;
}

// ---- transaction ----

// BEGIN, COMMIT and the sync levels run as cached statements: a message that arrives alone is
// a transaction of its own, and parsing them again each time showed in its cost.
SqliteTransaction::SqliteTransaction(SqliteConnection& connection, Kind kind) : connection_(connection) {
    // Either kind takes the write lock at BEGIN, so a wait for another writer happens here and not
    // halfway through the work.
    connection_.prepare(kind == Kind::Exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE").run();
}

SqliteTransaction::~SqliteTransaction() {
    if (!open_) return;
    // A failed statement may already have ended the transaction; ROLLBACK then fails
    // harmlessly.
    sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
    // When COMMIT throws, open_ stays true and the destructor rolls back.
    connection_.prepare("COMMIT").run();
    open_ = false;
}

// ---- relaxed sync ----

SqliteRelaxedSync::SqliteRelaxedSync(SqliteConnection& connection) : connection_(connection) {
    // Declare this guard before the SqliteTransaction it covers: destruction runs in reverse, so
    // the transaction has ended when the level is set back.
    connection_.prepare("PRAGMA synchronous = NORMAL").run();
}

SqliteRelaxedSync::~SqliteRelaxedSync() {
    // Setting the level touches no file: it cannot fail on a connection that is open.
    sqlite3_exec(connection_.handle(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
}
