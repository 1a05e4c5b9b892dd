/*
 * Finds a writable place for a log file and appends timestamped lines to it. ensureInitialized
 * picks the path and keeps it in the process-wide state behind logState(), and write opens that
 * path anew for each entry. While the path is empty write drops its message, so entries are kept
 * only after a resolution has succeeded.
 */
#include "core/platform/startup_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

struct LogState {
    QString resolved;
    std::optional<QString> executableOverride;
    std::optional<QString> tempOverride;
};

LogState& logState() {
    static LogState s;
    return s;
}

QString executablePath() {
    if (logState().executableOverride) return *logState().executableOverride;
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

QString tempDir() { return logState().tempOverride ? *logState().tempOverride : QDir::tempPath(); }

// Proves that the path is writable by opening it for append, which creates a missing file but
// leaves the text of an existing one alone.
bool tryTouch(const QString& path) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    file.close();
    return true;
}

QString resolveLogFile() {
    const QString exe = executablePath();
    // With no override and no QCoreApplication yet there is no path to sit beside, so the
    // temporary folder is tried at once.
    if (!exe.isEmpty()) {
        const QString candidate = QFileInfo(exe).absolutePath() + QStringLiteral("/log/startup.log");
        if (tryTouch(candidate)) return candidate;
    }
    const QString fallback = tempDir() + QStringLiteral("/orvane_im_startup.log");
    if (tryTouch(fallback)) return fallback;
    return {};
}

}  // namespace

void StartupLog::ensureInitialized() {
    // Empty doubles as "not resolved": a failed attempt is repeated on the next call, a found path
    // is kept.
    if (!logState().resolved.isEmpty()) return;
    logState().resolved = resolveLogFile();
}

QByteArray StartupLog::formatEntry(const QDateTime& time, const QString& message) {
    const QDate d = time.date();
    const QTime t = time.time();
    const QString prefix = QStringLiteral("[%1-%2-%3 %4:%5:%6.%7] ")
                               .arg(d.year())
                               .arg(d.month(), 2, 10, QLatin1Char('0'))
                               .arg(d.day(), 2, 10, QLatin1Char('0'))
                               .arg(t.hour(), 2, 10, QLatin1Char('0'))
                               .arg(t.minute(), 2, 10, QLatin1Char('0'))
                               .arg(t.second(), 2, 10, QLatin1Char('0'))
                               .arg(t.msec(), 3, 10, QLatin1Char('0'));
    // The message is joined on after the placeholders are filled, so a "%1" inside it stays as it
    // is.
    return (prefix + message + QLatin1Char('\n')).toUtf8();
}

void StartupLog::write(const QString& message) {
    try {
        const QString path = logState().resolved;
        if (path.isEmpty()) return;
        const QByteArray entry = formatEntry(QDateTime::currentDateTime(), message);
        QFile file(path);
        // Unbuffered append: the whole entry goes down in one write, so entries of the host
        // and the application never split each other.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
        file.write(entry);
        file.close();
    } catch (...) {
    }
}

QString StartupLog::filePath() { return logState().resolved; }

void StartupLog::setExecutablePathForTesting(const QString& path) { logState().executableOverride = path; }
void StartupLog::setTempDirForTesting(const QString& path) { logState().tempOverride = path; }
// Drops the two overrides along with the resolved path, so a test sets them after this call, not
// before.
void StartupLog::resetForTesting() { logState() = LogState{}; }
