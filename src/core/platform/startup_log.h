#pragma once

#include <QDateTime>
#include <QString>

// Append-only log of the start-up and of unexpected errors. The host writes the same file,
// so each entry is one append of the whole entry; writing never fails the caller.
class StartupLog {
public:
    // Resolves the log file once: "log/startup.log" beside the executable, else
    // "orvane_im_startup.log" in the temporary folder. When neither is writable the log stays
    // off and a later call tries again.
    static void ensureInitialized();
    // Appends one entry; dropped when no file is resolved. Never throws.
    static void write(const QString& message);

    // The resolved file, or empty.
    static QString filePath();
    // The entry text for `message` at `time` ("[2026-03-07 09:05:01.042] message\n").
    static QByteArray formatEntry(const QDateTime& time, const QString& message);

    // Test seams: the executable path and temporary folder used by the next resolution,
    // and forgetting the resolved file.
    static void setExecutablePathForTesting(const QString& path);
    static void setTempDirForTesting(const QString& path);
    static void resetForTesting();
};
