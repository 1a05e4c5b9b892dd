#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <utility>

// The application's version text and build number, read once at start from the version
// information of the running program and only read afterwards.
class AppIdentity {
public:
    static const QString& version();
    static int buildNumber();

    // Reads the version information; on failure both values stay as they were.
    static QCoro::Task<void> loadVersion();

    // Version text and build-number text to (version, build number).
    static std::pair<QString, int> parseVersion(const QString& versionText, const QString& buildNumberText);

    // Replaces where the version information comes from (tests).
    struct VersionInfo {
        QString version;
        QString buildNumber;
    };
    static void setVersionSourceForTesting(std::function<std::optional<VersionInfo>()> source);
    static void setForTesting(const QString& version, int buildNumber);
};
