#pragma once

#include "core/errors/app_errors.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

class LaunchAtStartup;
class PreferencesStore;

struct DesktopGeneralPrefsState {
    bool closeToTray = true;
    bool launchAtStartup = false;

    DesktopGeneralPrefsState copyWith(std::optional<bool> closeToTray, std::optional<bool> launchAtStartup = {}) const {
        return {closeToTray.value_or(this->closeToTray), launchAtStartup.value_or(this->launchAtStartup)};
    }
    bool operator==(const DesktopGeneralPrefsState&) const = default;
};

// Start at login could not be switched as asked; the message is shown as it is.
class LaunchAtStartupError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("LaunchAtStartupError"); }
    QString text() const override { return message_; }
};

// The general desktop settings: close to tray and start at login. Start at login has two
// truths, the stored setting and the real entry; a change switches the entry first and
// checks it, and creation reconciles the two once in the background (the stored setting
// wins where there is one, the real entry is adopted where there is none).
class DesktopGeneralPrefs : public QObject {
    Q_OBJECT
public:
    static constexpr auto kCloseToTrayKey = "desktop_close_to_tray";
    static constexpr auto kLaunchAtStartupKey = "desktop_launch_at_startup";

    // `executablePath`: what the start-at-login entry runs; empty means this executable.
    DesktopGeneralPrefs(PreferencesStore& preferences, std::shared_ptr<LaunchAtStartup> launchAtStartup,
                        QString executablePath = {}, QObject* parent = nullptr);

    const DesktopGeneralPrefsState& state() const { return state_; }

    // Read straight from the store, so a change is seen from the moment it is stored.
    static bool readCloseToTray(const PreferencesStore& preferences);

    QCoro::Task<void> setCloseToTray(bool value);
    // Fails with LaunchAtStartupError when the entry did not follow; nothing is stored then.
    QCoro::Task<void> setLaunchAtStartup(bool value);

    // Whether the start-up reconciliation has finished (successfully or not).
    bool isReconciled() const { return reconciled_; }

Q_SIGNALS:
    void changed(const DesktopGeneralPrefsState& state);
    void reconciledChanged();

private:
    QCoro::Task<void> reconcile();
    void setState(const DesktopGeneralPrefsState& next);

    PreferencesStore& preferences_;
    std::shared_ptr<LaunchAtStartup> launchAtStartup_;
    QString executablePath_;
    DesktopGeneralPrefsState state_;
    bool reconciled_ = false;
};
