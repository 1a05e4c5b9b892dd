#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

struct sqlite3;

// The local message store: one SQLite file per machine, "orvane_im.sqlite" in the folder
// "RevovuZeriz" under the per-user application-data folder.
class LocalDatabase {
public:
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase&) = delete;
    LocalDatabase& operator=(const LocalDatabase&) = delete;

    // Opens the store, creating the file and its folders when missing. Fails when the file
    // cannot be opened or written.
    static QCoro::Task<std::shared_ptr<LocalDatabase>> open();
    static QCoro::Task<std::shared_ptr<LocalDatabase>> openAt(const QString& filePath);

    // The folder that holds the store: ORVANE_DATA_DIR when set, else
    // "<application data>/RevovuZeriz".
    static QString defaultDirectory();
    static QString defaultFilePath();

    QCoro::Task<void> close();
    bool isOpen() const { return db_ != nullptr; }
    const QString& filePath() const { return filePath_; }
    sqlite3* handle() const { return db_; }

private:
    LocalDatabase(QString filePath, sqlite3* db);
    QString filePath_;
    sqlite3* db_;
};
