/*
 * Adapts the desktop lifecycle, notification and deep-link services to the narrow interfaces the
 * bootstrap works with, and supplies the factories that build them. The standard factories capture
 * the messenger and the window manager as plain pointers, so both must still exist whenever a
 * factory runs. The adapters forward to the object they hold, and two of them also hand that
 * object out as a shared pointer. Tear-down follows a fixed order that ends with the database.
 */
#include "app/startup_services.h"

#include "core/channel/method_channel.h"
#include "core/deeplink/desktop_deep_link_service.h"
#include "core/lifecycle/desktop_lifecycle_controller.h"
#include "core/notifications/desktop_notification_service.h"
#include "core/platform/desktop_window_manager.h"

namespace {

class LifecycleService : public StartupLifecycle {
public:
    LifecycleService(BinaryMessenger* messenger, PreferencesStore& preferences, DesktopWindowManager* window)
        : controller_(messenger, &preferences, window) {}
    QCoro::Task<void> initialize() override { return controller_.initialize(); }
    void dispose() override { controller_.dispose(); }

private:
    DesktopLifecycleController controller_;
};

class NotificationService : public StartupNotifications {
public:
    NotificationService(BinaryMessenger* messenger, DesktopWindowManager* window)
        : service_(std::make_shared<DesktopNotificationService>(messenger, nullptr, window)) {}
    QCoro::Task<void> initialize() override { return service_->initialize(); }
    QCoro::Task<void> dispose() override { return service_->dispose(); }
    std::shared_ptr<DesktopNotificationService> service() const override { return service_; }

private:
    std::shared_ptr<DesktopNotificationService> service_;
};

class DeepLinkService : public StartupDeepLinks {
public:
    // arguments_ is declared before service_, so it copies the list before the move gives the
    // parameter away. Swapping the two members would leave arguments() with a moved-from list.
    DeepLinkService(BinaryMessenger* messenger, QStringList arguments)
        : arguments_(arguments), service_(std::make_shared<DesktopDeepLinkService>(messenger, std::move(arguments))) {}
    QStringList arguments() const override { return arguments_; }
    void dispose() override { service_->dispose(); }
    std::shared_ptr<DesktopDeepLinkService> service() const override { return service_; }

private:
    QStringList arguments_;
    std::shared_ptr<DesktopDeepLinkService> service_;
};

}  // namespace

StartupServiceFactories StartupServiceFactories::standard(BinaryMessenger* messenger,
                                                          DesktopWindowManager* windowManager) {
    StartupServiceFactories f;
    f.openDatabase = []() { return LocalDatabase::open(); };
    // A coroutine lambda reads its captures through the closure, which may be gone after a
    // suspension. This one captures nothing, so its task does not depend on the factory object.
    f.loadPreferences = []() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
        co_return std::make_shared<PreferencesStore>(PreferencesStore::defaultFilePath());
    };
    f.createLifecycle = [messenger, windowManager](PreferencesStore& preferences) {
        return std::make_unique<LifecycleService>(messenger, preferences, windowManager);
    };
    f.createNotifications = [messenger, windowManager]() {
        return std::make_unique<NotificationService>(messenger, windowManager);
    };
    f.createDeepLinks = [messenger](const QStringList& arguments) {
        return std::make_unique<DeepLinkService>(messenger, arguments);
    };
    return f;
}

// Each service is tested first, so a partly filled set can be disposed too. The object must live
// until the task finishes, because members are read again after a wait.
QCoro::Task<void> DesktopDependencies::dispose() {
    if (deepLinks) deepLinks->dispose();
    if (lifecycle) lifecycle->dispose();
    if (notifications) co_await notifications->dispose();
    if (database) co_await database->close();
}
