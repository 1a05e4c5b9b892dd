#pragma once

#include "core/platform/launch_at_startup.h"

// An XDG autostart entry: "<config home>/autostart/<name>.desktop" whose Exec is the command.
// The entry counts as enabled when its Exec is exactly the command and it is neither hidden
// nor switched off by the desktop's start-up settings ("X-GNOME-Autostart-enabled=false").
class XdgLaunchAtStartup : public LaunchAtStartup {
public:
    // `configHome`: the user's config folder; empty means $XDG_CONFIG_HOME, else ~/.config.
    explicit XdgLaunchAtStartup(QString configHome = {});

    void configure(const QString& entryName, const QString& command) override;
    QCoro::Task<void> enable() override;
    QCoro::Task<void> disable() override;
    QCoro::Task<bool> isEnabled() override;

    QString entryFilePath() const;
    // The Exec value that runs `command`, escaped for a desktop entry.
    static QString execValue(const QString& command);

private:
    QString configHome_;
    QString entryName_;
    QString command_;
};
