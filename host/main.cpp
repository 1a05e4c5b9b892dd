// OrvaneIM: the host program. It owns the application object and the main window, loads
// the application library from data/ beside itself and hands it the window, the command
// line and the channels.
#include "app_loader.h"
#include "host_messenger.h"
#include "host_startup_log.h"
#include "single_instance.h"
#include "window_attention_host.h"

#include "core/channel/standard_codec.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <vector>

namespace {
constexpr int kWindowX = 10;
constexpr int kWindowY = 10;
constexpr int kWindowWidth = 450;
constexpr int kWindowHeight = 720;
constexpr int kExitNoLibrary = 2;
constexpr int kExitStartFailed = 3;
}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString exeDir = QCoreApplication::applicationDirPath();
    HostStartupLog::initialize(exeDir);
    HostStartupLog::write(QStringLiteral("host started"));

    // One client per user: a later start hands its arguments to the running one and ends.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    SingleInstance instance;
    if (instance.handOver(arguments) || (!instance.listen() && instance.handOver(arguments))) {
        HostStartupLog::write(QStringLiteral("another instance running; activating existing"));
        return 0;
    }

    // Linking the library takes this thread's time otherwise: it loads beside what follows.
    AppLoader loader;
    loader.startLoading(AppLoader::libraryPath(exeDir + QStringLiteral("/data")));

    QWidget window;
    window.setWindowTitle(QStringLiteral("ziz"));
    window.setGeometry(kWindowX, kWindowY, kWindowWidth, kWindowHeight);

    HostMessenger messenger;
    const WindowAttentionHost::Actions actions = WindowAttentionHost::actionsFor(&window);
    WindowAttentionHost attention(&messenger, actions);
    QObject::connect(&instance, &SingleInstance::handedOver, &window,
                     [&messenger, &actions](const QStringList&, const QString& deepLink) {
                         HostStartupLog::write(QStringLiteral("a later start handed over its arguments"));
                         const QString channel = QString::fromLatin1(kDeepLinkChannel);
                         if (!deepLink.isEmpty() && messenger.hasHandler(channel)) {
                             messenger.send(channel, standard_codec::encodeMethodCall(QStringLiteral("onUri"), deepLink),
                                            [](const QByteArray&) {});
                         }
                         actions.activate();
                     });

    // Filling the font database takes about as long as loading the library, and the first
    // frame needs both.
    (void)QFontDatabase::families();
    QString error;
    OrvaneAppStartFn start = loader.finish(&error);
    if (!start) {
        HostStartupLog::write(error);
        std::fprintf(stderr, "OrvaneIM: %s\n", qPrintable(error));
        return kExitNoLibrary;
    }

    OrvaneHostApi api{};
    api.struct_size = sizeof(OrvaneHostApi);
    api.api_version = ORVANE_APP_API_VERSION;
    api.main_window = &window;
    messenger.fillHostApi(api);

    std::vector<const char*> args(argv, argv + argc);
    OrvaneAppApi app{};
    app.struct_size = sizeof(OrvaneAppApi);
    const int rc = start(&api, argc, args.data(), &app);
    if (rc != 0) {
        const QString message = QStringLiteral("application start failed with code %1").arg(rc);
        HostStartupLog::write(message);
        std::fprintf(stderr, "OrvaneIM: %s\n", qPrintable(message));
        return kExitStartFailed;
    }
    HostStartupLog::write(QStringLiteral("application started"));

    // Show the window once the event loop has drawn its first frame, unless the
    // application has already shown it.
    QTimer::singleShot(0, &window, [&window] {
        if (!window.isVisible()) window.show();
    });

    // Smoke runs (tests, CI) end the host after a while without a person closing it.
    bool exitAfterOk = false;
    const int exitAfterMs = qEnvironmentVariableIntValue("ORVANE_HOST_EXIT_AFTER_MS", &exitAfterOk);
    if (exitAfterOk && exitAfterMs > 0) QTimer::singleShot(exitAfterMs, &application, &QApplication::quit);

    const int exitCode = QApplication::exec();
    if (app.shutdown) app.shutdown();
    HostStartupLog::write(QStringLiteral("host exiting with code %1").arg(exitCode));
    return exitCode;
}
