/*
 * Settles on one log path in initialize, then reopens that file for each entry write appends. The
 * path and its mutex are shared statics, and an empty path means that messages are dropped.
 */
#include "host_startup_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace {
QMutex& lock() {
    static QMutex mutex;
    return mutex;
}
QString& resolved() {
    static QString path;
    return path;
}
// Tests a folder by really opening the log in it; append mode creates a missing file and keeps
// earlier entries.
bool touch(const QString& dir) {
    if (!QDir().mkpath(dir)) return false;
    QFile file(dir + QStringLiteral("/startup.log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    return true;
}
}  // namespace

void HostStartupLog::initialize(const QString& executableDir) {
    // The mutex is not recursive, so nothing under this guard may call write or filePath.
    QMutexLocker guard(&lock());
    const QString primary = executableDir + QStringLiteral("/log");
    if (touch(primary)) {
        resolved() = primary + QStringLiteral("/startup.log");
        return;
    }
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QStringLiteral("/OrvaneIM/log");
    // If this folder fails too, the path keeps its previous value, which is empty on a first call.
    if (touch(fallback)) resolved() = fallback + QStringLiteral("/startup.log");
}

void HostStartupLog::write(const QString& message) {
    QMutexLocker guard(&lock());
    if (resolved().isEmpty()) return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QByteArray entry = (QStringLiteral("[") + stamp + QStringLiteral("] [host] ") + message +
                              QStringLiteral("\r\n")).toUtf8();
    QFile file(resolved());
    // Unbuffered, so the entry reaches the system at once and is not lost if the host crashes
    // next.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) file.write(entry);
}

QString HostStartupLog::filePath() {
    QMutexLocker guard(&lock());
    return resolved();
}
