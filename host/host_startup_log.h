#pragma once

#include <QString>

// The host's writer of the shared start-up log: the same file and time prefix as the
// application, lines ending in CR LF, writes serialised by a lock of the host's own.
class HostStartupLog {
public:
    // "log/startup.log" beside the executable, else "OrvaneIM/log/startup.log" in the
    // per-user local application-data folder.
    static void initialize(const QString& executableDir);
    static void write(const QString& message);
    static QString filePath();
};
