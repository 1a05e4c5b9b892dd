/*
 * Keeps close-to-tray and start-at-login in memory and in the preferences store, and keeps the
 * login entry in step with the second. The constructor loads both values and then starts a
 * background reconcile that may still change the state. The setters store first and publish
 * through setState after that, so a failed write leaves the state as it was.
 */
#include "core/platform/desktop_general_prefs.h"

#include "core/platform/launch_at_startup.h"
#include "core/platform/preferences_store.h"
#include "core/platform/preferences_write_error.h"
#include "core/utils/async.h"

#include <QPointer>

namespace {
constexpr auto kEnableFailed = "无法写入开机启动项，请检查系统权限后重试";
constexpr auto kDisableFailed = "无法关闭开机启动项，请到系统「启动应用」中手动关闭";
}  // namespace

DesktopGeneralPrefs::DesktopGeneralPrefs(PreferencesStore& preferences,
                                         std::shared_ptr<LaunchAtStartup> launchAtStartup, QString executablePath,
                                         QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      launchAtStartup_(std::move(launchAtStartup)),
      executablePath_(std::move(executablePath)) {
    state_.closeToTray = readCloseToTray(preferences_);
    // A provisional value: a missing setting shows as off until reconcile has asked for the real
    // entry.
    state_.launchAtStartup = preferences_.getBool(kLaunchAtStartupKey).value_or(false);
    setupLaunchAtStartup(*launchAtStartup_, executablePath_);
    orvane::fireAndForget(reconcile(), QStringLiteral("desktop general prefs reconcile"));
}

bool DesktopGeneralPrefs::readCloseToTray(const PreferencesStore& preferences) {
    return preferences.getBool(kCloseToTrayKey).value_or(true);
}

void DesktopGeneralPrefs::setState(const DesktopGeneralPrefsState& next) {
    // Equal states stop here, so changed is emitted for real changes alone.
    if (next == state_) return;
    state_ = next;
    Q_EMIT changed(state_);
}

QCoro::Task<void> DesktopGeneralPrefs::setCloseToTray(bool value) {
    requirePreferenceWrite(preferences_.setBool(kCloseToTrayKey, value), kCloseToTrayKey);
    setState(state_.copyWith(value));
    co_return;
}

QCoro::Task<void> DesktopGeneralPrefs::setLaunchAtStartup(bool value) {
    // The object may be destroyed while a co_await is suspended. The guarded pointer detects that,
    // and the local shared pointer keeps the facility alive meanwhile.
    QPointer<DesktopGeneralPrefs> self(this);
    auto facility = launchAtStartup_;
    setupLaunchAtStartup(*facility, executablePath_);
    if (value) {
        co_await facility->enable();
        // The entry is read back, since a call that returns does not prove that the switch took
        // effect.
        const bool enabled = co_await facility->isEnabled();
        if (!enabled) throw LaunchAtStartupError(QString::fromUtf8(kEnableFailed));
    } else {
        co_await facility->disable();
        const bool enabled = co_await facility->isEnabled();
        if (enabled) throw LaunchAtStartupError(QString::fromUtf8(kDisableFailed));
    }
    // With the object gone, the entry stays switched but members must not be touched.
    if (!self) co_return;
    requirePreferenceWrite(preferences_.setBool(kLaunchAtStartupKey, value), kLaunchAtStartupKey);
    setState(state_.copyWith(std::nullopt, value));
}

QCoro::Task<void> DesktopGeneralPrefs::reconcile() {
    QPointer<DesktopGeneralPrefs> self(this);
    auto facility = launchAtStartup_;
    try {
        const std::optional<bool> stored = preferences_.getBool(kLaunchAtStartupKey);
        bool enabled = co_await facility->isEnabled();
        // A missing setting equals neither true nor false, so both branches are skipped and the
        // real entry's value is stored below.
        if (stored == true && !enabled) {
            co_await facility->enable();
            enabled = co_await facility->isEnabled();
        } else if (stored == false && enabled) {
            co_await facility->disable();
            enabled = false;
        }
        if (self) {
            requirePreferenceWrite(preferences_.setBool(kLaunchAtStartupKey, enabled), kLaunchAtStartupKey);
            setState(state_.copyWith(std::nullopt, enabled));
        }
    } catch (...) {
        // The reconciliation reports nothing; what was done before the failure stays.
    }
    // Runs after a failure too, so those waiting for reconciledChanged are not left hanging.
    if (self) {
        reconciled_ = true;
        Q_EMIT reconciledChanged();
    }
}

#include "moc_desktop_general_prefs.cpp"
