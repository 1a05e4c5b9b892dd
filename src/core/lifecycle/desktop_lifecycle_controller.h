#pragma once

#include "core/lifecycle/desktop_window_attention.h"
#include "core/lifecycle/system_tray.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <memory>

class BinaryMessenger;
class DesktopWindowManager;
class PreferencesStore;

// The main window's life after start-up: the tray icon and its menu, what the close button
// does (hide to the tray or quit, by the close-to-tray setting read at each close), bringing
// the window back, quitting, and stopping the flash once the window gains focus.
class DesktopLifecycleController : public QObject {
    Q_OBJECT
public:
    static const QString kTrayToolTip;
    static const QString kShowWindowKey;
    static const QString kExitAppKey;

    // `window` null means the process's window manager; `tray` null means the Qt tray;
    // an empty `trayIconPath` means defaultTrayIconPath().
    DesktopLifecycleController(BinaryMessenger* messenger, PreferencesStore* preferences,
                               DesktopWindowManager* window = nullptr, std::unique_ptr<SystemTray> tray = nullptr,
                               QString trayIconPath = {}, QObject* parent = nullptr);
    ~DesktopLifecycleController() override;

    // "data/assets/tray/app_icon.ico" beside the running executable.
    static QString defaultTrayIconPath();
    // The three entries of the tray menu, in order.
    static QList<TrayMenuItem> trayMenuItems();

    // Runs once; a failure leaves the controller marked initialized (no retry).
    QCoro::Task<void> initialize();
    // Repeated calls while one runs share its outcome.
    QCoro::Task<void> showWindow();
    QCoro::Task<void> exitApplication();
    void dispose();

    bool isInitialized() const { return initialized_; }
    bool isExiting() const { return exiting_; }

private:
    void onWindowFocus();
    void onWindowClose();
    void onTrayMouseDown(Qt::MouseButton button);
    void onTrayMenuItemClicked(const QString& key);
    static QCoro::Task<void> runShow(QPointer<DesktopLifecycleController> self, DesktopWindowAttention attention,
                                     std::shared_ptr<QPromise<void>> promise);

    DesktopWindowAttention attention_;
    PreferencesStore* preferences_;
    QPointer<DesktopWindowManager> window_;
    std::unique_ptr<SystemTray> tray_;
    QString trayIconPath_;
    bool exiting_ = false;
    bool initialized_ = false;
    std::shared_ptr<QPromise<void>> pendingShow_;
    QList<QMetaObject::Connection> connections_;
};
