/*
 * Builds the start command for an executable and hands it to a start-at-login facility.
 */
#include "core/platform/launch_at_startup.h"

#include <QCoreApplication>
#include <QDir>

QString launchAtStartupCommand(const QString& executablePath) {
    // The quotes keep a path with spaces in one piece.
    return u'"' + QDir::toNativeSeparators(executablePath) + u'"';
}

void setupLaunchAtStartup(LaunchAtStartup& facility, const QString& executablePath) {
    const QString path = executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : executablePath;
    facility.configure(QString::fromLatin1(kLaunchAtStartupEntryName), launchAtStartupCommand(path));
}
