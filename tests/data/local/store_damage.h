#pragma once

// Damages a closed store file the way a failing disk or a cut-off write does: garbage over
// every leaf page of one table or index, a file cut short, a file of no bytes.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

namespace store_damage {

enum class Damage { messagesTable, serverIdIndex, truncated, zeroLength };

inline const char* nameOf(Damage damage) {
    switch (damage) {
    case Damage::messagesTable: return "messages table leaves";
    case Damage::serverIdIndex: return "server-id index leaves";
    case Damage::truncated: return "truncated file";
    case Damage::zeroLength: return "zero-length file";
    }
    return "";
}

// The leaf pages of a table or index, and the page size.
inline std::pair<std::vector<qint64>, qint64> leafPages(const QString& path, const char* object) {
    sqlite3* db = nullptr;
    std::vector<qint64> pages;
    qint64 pageSize = 0;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf'", -1, &s, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(s, 1, object, -1, SQLITE_STATIC);
        while (sqlite3_step(s) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(s, 0));
    }
    sqlite3_finalize(s);
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        pageSize = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    return {pages, pageSize};
}

// Writes over the header of every leaf page of `object`: SQLite then reports the file
// damaged whenever a statement reads one of them.
inline void overwriteLeaves(const QString& path, const char* object) {
    const auto [pages, pageSize] = leafPages(path, object);
    ASSERT_FALSE(pages.empty()) << object;
    ASSERT_GT(pageSize, 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    for (const qint64 page : pages) {
        ASSERT_TRUE(file.seek((page - 1) * pageSize));
        file.write(QByteArray(16, '\xff'));
    }
}

inline void damage(const QString& path, Damage kind) {
    ASSERT_FALSE(QFile::exists(path + "-wal")) << "the store was not closed";
    switch (kind) {
    case Damage::messagesTable: overwriteLeaves(path, "messages"); break;
    case Damage::serverIdIndex: overwriteLeaves(path, "idx_messages_server_id"); break;
    case Damage::truncated: {
        QFile file(path);
        ASSERT_TRUE(file.resize(file.size() / 2));
        break;
    }
    case Damage::zeroLength: {
        QFile file(path);
        ASSERT_TRUE(file.resize(0));
        break;
    }
    }
}

}  // namespace store_damage
