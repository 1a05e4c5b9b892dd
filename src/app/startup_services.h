#pragma once

#include "core/platform/preferences_store.h"
#include "data/local/local_database.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>

class BinaryMessenger;
class DesktopDeepLinkService;
class DesktopNotificationService;
class DesktopWindowManager;

// What the bootstrap needs of the lifecycle controller (tray, close handling, attention).
class StartupLifecycle {
public:
    virtual ~StartupLifecycle() = default;
    virtual QCoro::Task<void> initialize() = 0;
    virtual void dispose() = 0;
};

// What the bootstrap needs of the desktop toast service.
class StartupNotifications {
public:
    virtual ~StartupNotifications() = default;
    virtual QCoro::Task<void> initialize() = 0;
    virtual QCoro::Task<void> dispose() = 0;
    // The service the composition root hands to screens; none in tests that fake it.
    virtual std::shared_ptr<DesktopNotificationService> service() const { return nullptr; }
};

// What the bootstrap needs of the deep-link service (it listens from construction on).
class StartupDeepLinks {
public:
    virtual ~StartupDeepLinks() = default;
    virtual QStringList arguments() const = 0;
    virtual void dispose() = 0;
    virtual std::shared_ptr<DesktopDeepLinkService> service() const { return nullptr; }
};

// How the start-up services are made; tests replace single factories to make steps fail.
struct StartupServiceFactories {
    std::function<QCoro::Task<std::shared_ptr<LocalDatabase>>()> openDatabase;
    std::function<QCoro::Task<std::shared_ptr<PreferencesStore>>()> loadPreferences;
    std::function<std::unique_ptr<StartupLifecycle>(PreferencesStore&)> createLifecycle;
    std::function<std::unique_ptr<StartupNotifications>()> createNotifications;
    std::function<std::unique_ptr<StartupDeepLinks>(const QStringList& arguments)> createDeepLinks;

    // The services of the running application: the real store and preferences, and the
    // platform services wired to the host's channels.
    static StartupServiceFactories standard(BinaryMessenger* messenger, DesktopWindowManager* windowManager);
};

// The five services of a successful start. The database is closed last.
struct DesktopDependencies {
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<StartupNotifications> notifications;
    std::unique_ptr<StartupLifecycle> lifecycle;
    std::shared_ptr<StartupDeepLinks> deepLinks;

    // Deep links, lifecycle, then awaits the toasts and the database.
    QCoro::Task<void> dispose();
};
