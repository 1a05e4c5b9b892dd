// What a screen shows for a failure of the store: the Chinese sentence of its kind, never the
// engine's own English text, whatever fallback the screen gives.
#include "core/errors/api_error_text.h"
#include "data/local/sqlite_connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

TEST(StoreErrorText, EachKindOfStoreFailureShowsItsChineseSentence) {
    const struct Row {
        const char* message;
        int code;
        QString shown;
    } rows[] = {
        {"database or disk is full", SQLITE_FULL, SqliteError::kDiskFullText},
        {"disk I/O error", SQLITE_IOERR_WRITE, SqliteError::kDiskErrorText},
        {"database disk image is malformed", SQLITE_CORRUPT, SqliteError::kDamagedText},
        {"UNIQUE constraint failed: messages.local_id", SQLITE_CONSTRAINT_UNIQUE, SqliteError::kOtherText},
    };
    for (const Row& row : rows) {
        const SqliteError error(QString::fromUtf8(row.message), row.code);
        EXPECT_EQ(formatDesktopApiError(error, QStringLiteral("发送失败")), row.shown) << row.message;
        EXPECT_EQ(formatDesktopApiError(std::make_exception_ptr(error)), row.shown) << row.message;
    }
    EXPECT_TRUE(SqliteError::kDiskFullText.startsWith(QStringLiteral("磁盘空间不足")));
}
