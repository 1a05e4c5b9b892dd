#include "app/startup_services.h"

#include "core/channel/method_channel.h"
#include "core/platform/desktop_window_manager.h"

namespace {

// Stand-ins until the tray, toast and deep-link services are wired in: they succeed and do
// nothing, so the rest of the start can run.
class IdleLifecycle : public StartupLifecycle {
public:
    QCoro::Task<void> initialize() override { co_return; }
    void dispose() override {}
};

class IdleNotifications : public StartupNotifications {
public:
    QCoro::Task<void> initialize() override { co_return; }
    QCoro::Task<void> dispose() override { co_return; }
};

class ArgumentDeepLinks : public StartupDeepLinks {
public:
    explicit ArgumentDeepLinks(QStringList arguments) : arguments_(std::move(arguments)) {}
    QStringList arguments() const override { return arguments_; }
    void dispose() override {}

private:
    QStringList arguments_;
};

}  // namespace

StartupServiceFactories StartupServiceFactories::standard(BinaryMessenger* messenger,
                                                          DesktopWindowManager* windowManager) {
    Q_UNUSED(messenger);
    Q_UNUSED(windowManager);
    StartupServiceFactories f;
    f.openDatabase = []() { return LocalDatabase::open(); };
    f.loadPreferences = []() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
        co_return std::make_shared<PreferencesStore>(PreferencesStore::defaultFilePath());
    };
    f.createLifecycle = [](PreferencesStore&) { return std::make_unique<IdleLifecycle>(); };
    f.createNotifications = []() { return std::make_unique<IdleNotifications>(); };
    f.createDeepLinks = [](const QStringList& arguments) { return std::make_unique<ArgumentDeepLinks>(arguments); };
    return f;
}

QCoro::Task<void> DesktopDependencies::dispose() {
    if (deepLinks) deepLinks->dispose();
    if (lifecycle) lifecycle->dispose();
    if (notifications) co_await notifications->dispose();
    if (database) co_await database->close();
}
