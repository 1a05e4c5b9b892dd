#include "data/local/local_database.h"

#include "core/errors/app_errors.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

namespace {

void execOrThrow(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        throw AppError(QStringLiteral("SQLite: ") + text);
    }
}

}  // namespace

LocalDatabase::LocalDatabase(QString filePath, sqlite3* db) : filePath_(std::move(filePath)), db_(db) {}

LocalDatabase::~LocalDatabase() {
    if (db_) sqlite3_close_v2(db_);
}

QString LocalDatabase::defaultDirectory() {
    const QString env = qEnvironmentVariable("ORVANE_DATA_DIR");
    if (!env.isEmpty()) return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/RevovuZeriz");
}

QString LocalDatabase::defaultFilePath() { return defaultDirectory() + QStringLiteral("/orvane_im.sqlite"); }

QCoro::Task<std::shared_ptr<LocalDatabase>> LocalDatabase::open() { return openAt(defaultFilePath()); }

QCoro::Task<std::shared_ptr<LocalDatabase>> LocalDatabase::openAt(const QString& filePath) {
    const QString dir = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(dir)) throw AppError(QStringLiteral("cannot create the database folder ") + dir);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(filePath.toUtf8().constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        if (db) sqlite3_close_v2(db);
        throw AppError(QStringLiteral("cannot open the local database: ") + text);
    }
    try {
        execOrThrow(db, "PRAGMA journal_mode=WAL;");
        execOrThrow(db, "PRAGMA foreign_keys=ON;");
        // Touch the file for writing now, so a read-only location fails the start, not the
        // first message.
        execOrThrow(db, "BEGIN IMMEDIATE; COMMIT;");
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    co_return std::shared_ptr<LocalDatabase>(new LocalDatabase(filePath, db));
}

QCoro::Task<void> LocalDatabase::close() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    co_return;
}
