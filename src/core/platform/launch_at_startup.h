#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

// Starting the client when the user logs in: one named entry whose command starts the
// program. Platform failures never escape: enable() and disable() do what they can and
// isEnabled() tells the truth afterwards.
class LaunchAtStartup {
public:
    virtual ~LaunchAtStartup() = default;
    virtual void configure(const QString& entryName, const QString& command) = 0;
    virtual QCoro::Task<void> enable() = 0;
    virtual QCoro::Task<void> disable() = 0;
    virtual QCoro::Task<bool> isEnabled() = 0;

    // The platform's facility: the current user's Run and StartupApproved registry values on
    // Windows, an XDG autostart entry elsewhere.
    static std::unique_ptr<LaunchAtStartup> createPlatform();
};

// The entry's name and its command: the executable's full path in double quotes.
inline constexpr auto kLaunchAtStartupEntryName = "RevovuZeriz";
QString launchAtStartupCommand(const QString& executablePath);

// Configures `facility` with the entry name and the quoted path of `executablePath` (the
// running executable when empty).
void setupLaunchAtStartup(LaunchAtStartup& facility, const QString& executablePath = {});

