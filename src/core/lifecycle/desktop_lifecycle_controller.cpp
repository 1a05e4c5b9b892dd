/*
 * Connects the window manager's focus and close signals and the tray's clicks to showing, hiding
 * and quitting the main window. None of this reacts until initialize() has run, which wires the
 * signals and then asks the window to prevent its default close. The slots start coroutines
 * through fireAndForget, since a signal has no caller that could await them. exiting_ is set once
 * on the way out and makes later close requests and exit calls return at once, while pendingShow_
 * lets overlapping show requests wait for one run.
 */
#include "core/lifecycle/desktop_lifecycle_controller.h"

#include "core/platform/desktop_window_manager.h"
#include "core/platform/preferences_store.h"
#include "core/utils/async.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFuture>

const QString DesktopLifecycleController::kTrayToolTip = QStringLiteral("ziz");
const QString DesktopLifecycleController::kShowWindowKey = QStringLiteral("show_window");
const QString DesktopLifecycleController::kExitAppKey = QStringLiteral("exit_app");

namespace {

const QString kCloseToTrayKey = QStringLiteral("desktop_close_to_tray");

// Read at every close so a changed setting applies without a restart; never stored counts as on.
bool readCloseToTray(const PreferencesStore* preferences) {
    // A null store counts as on too, the same default as a setting that was never stored.
    if (!preferences) return true;
    return preferences->getBool(kCloseToTrayKey).value_or(true);
}

}  // namespace

// attention_ receives the raw argument, so with a null window it looks up the manager at each
// call, while window_ settles on the process's manager here, once.
DesktopLifecycleController::DesktopLifecycleController(BinaryMessenger* messenger, PreferencesStore* preferences,
                                                       DesktopWindowManager* window, std::unique_ptr<SystemTray> tray,
                                                       QString trayIconPath, QObject* parent)
    : QObject(parent),
      attention_(messenger, window),
      preferences_(preferences),
      window_(window ? window : desktopWindowManager()),
      tray_(tray ? std::move(tray) : std::make_unique<QtSystemTray>()),
      trayIconPath_(trayIconPath.isEmpty() ? defaultTrayIconPath() : std::move(trayIconPath)) {}

DesktopLifecycleController::~DesktopLifecycleController() { dispose(); }

QString DesktopLifecycleController::defaultTrayIconPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets/tray/app_icon.ico"));
}

QList<TrayMenuItem> DesktopLifecycleController::trayMenuItems() {
    return {
        {kShowWindowKey, TrayMenuItem::Kind::Normal, QStringLiteral("打开ziz"), true},
        {QString(), TrayMenuItem::Kind::Separator, QString(), false},
        {kExitAppKey, TrayMenuItem::Kind::Normal, QStringLiteral("退出ziz"), true},
    };
}

QCoro::Task<void> DesktopLifecycleController::initialize() {
    if (initialized_) co_return;
    initialized_ = true;  // before any step, so a half-failed start is not repeated

    if (window_) {
        connections_ << connect(window_, &DesktopWindowManager::focusGained, this,
                                [this] { onWindowFocus(); });
        connections_ << connect(window_, &DesktopWindowManager::closeRequested, this,
                                [this] { onWindowClose(); });
    }
    connections_ << connect(tray_.get(), &SystemTray::mouseDown, this,
                            [this](Qt::MouseButton button) { onTrayMouseDown(button); });
    connections_ << connect(tray_.get(), &SystemTray::menuItemClicked, this,
                            [this](const QString& key) { onTrayMenuItemClicked(key); });

    if (window_) window_->setPreventClose(true);
    // setIcon throws when the icon cannot be loaded, which ends the start here with the signals
    // connected but no tooltip or menu. The Qt tray has not shown its icon by then, so
    // isAvailable() is false and a close quits instead of hiding.
    tray_->setIcon(trayIconPath_);
    tray_->setToolTip(kTrayToolTip);
    tray_->setContextMenu(trayMenuItems());
    co_return;
}

void DesktopLifecycleController::dispose() {
    if (!initialized_) return;
    // Cleared so that a second call, such as the destructor's after an explicit dispose(), returns
    // at once.
    initialized_ = false;
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
}

void DesktopLifecycleController::onWindowFocus() {
    orvane::fireAndForget(attention_.stop(), QStringLiteral("lifecycle: stop flashing"));
}

void DesktopLifecycleController::onWindowClose() {
    if (exiting_) return;
    // Without a tray to come back from, hiding would leave a process with no window: quit.
    if (readCloseToTray(preferences_) && tray_->isAvailable()) {
        if (window_) window_->hide();
    } else {
        orvane::fireAndForget(exitApplication(), QStringLiteral("lifecycle: exit"));
    }
}

void DesktopLifecycleController::onTrayMouseDown(Qt::MouseButton button) {
    if (button == Qt::LeftButton) {
        orvane::fireAndForget(showWindow(), QStringLiteral("lifecycle: show window"));
    } else if (button == Qt::RightButton) {
        orvane::guarded(QStringLiteral("lifecycle: tray menu"), [this] { tray_->popUpContextMenu(); });
    }
}

void DesktopLifecycleController::onTrayMenuItemClicked(const QString& key) {
    if (key == kShowWindowKey) {
        orvane::fireAndForget(showWindow(), QStringLiteral("lifecycle: show window"));
    } else if (key == kExitAppKey) {
        orvane::fireAndForget(exitApplication(), QStringLiteral("lifecycle: exit"));
    }
}

QCoro::Task<void> DesktopLifecycleController::exitApplication() {
    if (exiting_) co_return;
    // Set before the tray and window go, so a close request raised by the steps below is ignored
    // in onWindowClose.
    exiting_ = true;
    tray_->destroy();
    if (window_) {
        window_->setPreventClose(false);
        window_->destroy();
    }
}

QCoro::Task<void> DesktopLifecycleController::showWindow() {
    std::shared_ptr<QPromise<void>> promise = pendingShow_;
    if (!promise) {
        promise = std::make_shared<QPromise<void>>();
        promise->start();
        // Stored before runShow starts: a task runs at once up to its first suspension, so runShow
        // may finish inside this call, and its reset of pendingShow_ must find this promise.
        // Stored later, a finished promise would stay behind and later calls would return without
        // showing the window.
        pendingShow_ = promise;
        QFuture<void> future = promise->future();
        orvane::fireAndForget(runShow(QPointer(this), attention_, promise), QStringLiteral("lifecycle: show"));
        co_await future;
        co_return;
    }
    QFuture<void> future = promise->future();
    co_await future;
}

// Static and given copies, so it can finish after the controller is destroyed; self then reads
// null and only the promise is completed.
QCoro::Task<void> DesktopLifecycleController::runShow(QPointer<DesktopLifecycleController> self,
                                                      DesktopWindowAttention attention,
                                                      std::shared_ptr<QPromise<void>> promise) {
    std::exception_ptr error;
    try {
        co_await attention.activate();
        co_await attention.stop();
    } catch (...) {
        error = std::current_exception();
    }
    // Forget the operation first, so a caller resumed by its end can start a fresh one.
    if (self && self->pendingShow_ == promise) self->pendingShow_.reset();
    // The exception has to be set before finish(), as a finished promise ignores it. It reaches
    // those awaiting the future in showWindow(), not the fireAndForget around this task.
    if (error) promise->setException(error);
    promise->finish();
}

#include "moc_desktop_lifecycle_controller.cpp"
