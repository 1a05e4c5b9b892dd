// The application library's one exported entry point.
#include "app/app_entry_api.h"
#include "app/desktop_main.h"
#include "app/host_bridge_messenger.h"
#include "app/library/host_window_binding.h"
#include "core/platform/desktop_window_manager.h"

#include <memory>

#ifdef _WIN32
#define ORVANE_APP_EXPORT __declspec(dllexport)
#else
#define ORVANE_APP_EXPORT __attribute__((visibility("default")))
#endif

namespace {
// Members are destroyed in reverse order: main goes first, while the messenger and window manager
// it was given as raw pointers still exist.
struct RunningApp {
    std::unique_ptr<HostBridgeMessenger> messenger;
    std::unique_ptr<QtDesktopWindowManager> windowManager;
    std::unique_ptr<DesktopMain> main;
};

std::unique_ptr<RunningApp>& runningApp() {
    static std::unique_ptr<RunningApp> app;
    return app;
}

// Runs the application's own shutdown while everything is alive, then clears the global window
// manager pointer before reset destroys its target. The host window is released last, after its
// users are gone.
void shutdownApp() {
    if (runningApp() && runningApp()->main) runningApp()->main->shutDown();
    setDesktopWindowManager(nullptr);
    runningApp().reset();
    releaseHostWindow();
}
}  // namespace

// Returns 0 once started, 1 for a null or mismatched host table, 2 when anything throws and 3 when
// no window could be bound. A table larger than this build's is accepted, but the version must be
// equal. No exception leaves through the C boundary.
extern "C" ORVANE_APP_EXPORT int orvane_app_start(const OrvaneHostApi* host, int argc, const char* const* argv,
                                                  OrvaneAppApi* app) {
    if (!host || host->struct_size < sizeof(OrvaneHostApi) || host->api_version != ORVANE_APP_API_VERSION) return 1;
    try {
        HostWindowBinding binding = bindHostWindow(*host, argc, argv);
        if (!binding.window) return 3;
        auto running = std::make_unique<RunningApp>();
        running->messenger = std::make_unique<HostBridgeMessenger>(*host);
        running->windowManager = std::move(binding.windowManager);
        setDesktopWindowManager(running->windowManager.get());
        DesktopMain::Platform platform;
        platform.window = binding.window;
        platform.messenger = running->messenger.get();
        platform.windowManager = running->windowManager.get();
        platform.factories = StartupServiceFactories::standard(platform.messenger, platform.windowManager);
        running->main = std::make_unique<DesktopMain>(hostEntryArguments(argc, argv), std::move(platform));
        // Stored before start(), so runningApp() already finds the application while it starts,
        // and it outlives this call.
        runningApp() = std::move(running);
        runningApp()->main->start();
        // The host's record is filled only after start() has returned, so a throw there leaves it
        // untouched; a null record is allowed.
        if (app && ORVANE_API_HAS(app, OrvaneAppApi, shutdown)) app->shutdown = &shutdownApp;
        if (app && ORVANE_API_HAS(app, OrvaneAppApi, handle_window_message)) {
            app->handle_window_message = hostWindowMessageHook();
        }
        const HostFrameHooks frames = hostFrameHooks();
        // The three frame and font hooks are set together, on the one test for
        // reload_system_fonts.
        if (app && ORVANE_API_HAS(app, OrvaneAppApi, reload_system_fonts)) {
            app->set_next_frame_callback = frames.setNextFrameCallback;
            app->force_redraw = frames.forceRedraw;
            app->reload_system_fonts = frames.reloadSystemFonts;
        }
        return 0;
    } catch (...) {
        return 2;
    }
}
