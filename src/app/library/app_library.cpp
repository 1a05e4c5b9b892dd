// The application library's one exported entry point.
#include "app/app_entry_api.h"
#include "app/desktop_main.h"
#include "app/host_bridge_messenger.h"
#include "core/platform/desktop_window_manager.h"

#include <QWidget>

#include <memory>

namespace {
struct RunningApp {
    std::unique_ptr<HostBridgeMessenger> messenger;
    std::unique_ptr<QtDesktopWindowManager> windowManager;
    std::unique_ptr<DesktopMain> main;
};

std::unique_ptr<RunningApp>& runningApp() {
    static std::unique_ptr<RunningApp> app;
    return app;
}

void shutdownApp() {
    if (runningApp() && runningApp()->main) runningApp()->main->shutDown();
    setDesktopWindowManager(nullptr);
    runningApp().reset();
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int orvane_app_start(const OrvaneHostApi* host, int argc,
                                                                       const char* const* argv, OrvaneAppApi* app) {
    if (!host || host->struct_size < sizeof(OrvaneHostApi) || host->api_version != ORVANE_APP_API_VERSION) return 1;
    try {
        QStringList arguments;
        for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
        auto running = std::make_unique<RunningApp>();
        auto* window = static_cast<QWidget*>(host->main_window);
        running->messenger = std::make_unique<HostBridgeMessenger>(*host);
        running->windowManager = std::make_unique<QtDesktopWindowManager>(window);
        setDesktopWindowManager(running->windowManager.get());
        DesktopMain::Platform platform;
        platform.window = window;
        platform.messenger = running->messenger.get();
        platform.windowManager = running->windowManager.get();
        platform.factories = StartupServiceFactories::standard(platform.messenger, platform.windowManager);
        running->main = std::make_unique<DesktopMain>(arguments, std::move(platform));
        runningApp() = std::move(running);
        runningApp()->main->start();
        if (app && app->struct_size >= sizeof(OrvaneAppApi)) app->shutdown = &shutdownApp;
        return 0;
    } catch (...) {
        return 2;
    }
}
