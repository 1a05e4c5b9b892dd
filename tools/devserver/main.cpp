// orvane-devserver: the local development server, run standalone for scripts/run.sh.
#include "devserver/dev_server.h"
#ifdef ORVANE_DEVSERVER_REALTIME
#include "devserver/realtime/dev_chat_link.h"
#endif

#include <QCommandLineParser>
#include <QCoreApplication>

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint16 kDefaultPort = 18080;
constexpr const char* kDataDirVariable = "ORVANE_DEVSERVER_DATA_DIR";

// The arg() overload with several values fills all the places in one pass, so a "%1" inside the
// data folder's path is printed as it is and not taken for a placeholder. The state and
// hostile-text lines depend on the server's settings, so it has to be configured and started
// before this call.
void printBanner(const devserver::DevServer& server) {
    const QString text = QStringLiteral(
        "OrvaneIM development server\n"
        "  API base URL:   %1\n"
        "  other host:     %2 (plays a foreign file host)\n"
        "  demo account:   %3 / %4 (every seeded account uses the same password)\n"
        "  admin switches: %5/__dev/ (loopback only; lists them)\n"
        "  saved state:    %6\n%7")
        .arg(server.baseUrl(), server.otherHostOrigin(), QString::fromLatin1(devserver::DemoData::kDemoUsername),
             QString::fromLatin1(devserver::DemoData::kDemoPassword), server.origin(),
             server.stateFilePath().isEmpty() ? QStringLiteral("none (nothing is kept after exit)")
                                              : server.stateFilePath(),
             server.hostileTexts() ? QStringLiteral("  hostile texts:  on (every human text is a megabyte)\n") : QString());
    std::fputs(text.toUtf8().constData(), stdout);
    // Stdout is block-buffered when it goes to a pipe or a file; without the flush a script
    // waiting for the banner would not see it while the server runs.
    std::fflush(stdout);
}

// SIGTERM and SIGINT end the event loop, so the server writes its state file on the way out.
int quitPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls are allowed. write() is one of them,
// QCoreApplication::quit() is not, so the handler just sends a byte and the event loop does the
// rest.
void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(quitPipe[0], &byte, 1);
}

void quitOnSignals(QCoreApplication& app) {
    // On failure the signals keep their default action and end the process at once, without
    // leaving the event loop in order.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, quitPipe) != 0) return;
    // Watches the other end of the pair: a byte written to quitPipe[0] becomes readable on
    // quitPipe[1]. The notifier must exist before the handlers are installed below, and `app` owns
    // it.
    auto* notifier = new QSocketNotifier(quitPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, onQuitSignal);
    std::signal(SIGINT, onQuitSignal);
}

}  // namespace

// Checks the options, configures the server, then starts it, and enters the event loop last. Exit
// code 2 means a bad option value, 1 that the data folder or a port could not be used.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local development server for OrvaneIM"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port of the REST API."),
                                        QStringLiteral("port"), QString::number(kDefaultPort));
    const QCommandLineOption lifetimeOption(QStringLiteral("token-lifetime"),
                                            QStringLiteral("Access-token lifetime in seconds."),
                                            QStringLiteral("seconds"));
    const QCommandLineOption qrOption(QStringLiteral("auto-confirm-qr"),
                                      QStringLiteral("Scan and confirm every QR challenge as this user."),
                                      QStringLiteral("user"));
    const QCommandLineOption dataOption(
        QStringLiteral("data-dir"),
        QStringLiteral("Keep users, messages, tokens and the sections' data in this folder across restarts "
                       "(default: $%1; without one, nothing is kept).")
            .arg(QLatin1String(kDataDirVariable)),
        QStringLiteral("folder"));
    const QCommandLineOption hostileOption(
        QStringLiteral("hostile-texts"),
        QStringLiteral("Send every human text (names, messages, announcements, errors, ...) as a megabyte of mixed "
                       "scripts and line breaks; ids, enumerations, times and addresses stay valid."));
    parser.addOptions({portOption, lifetimeOption, qrOption, dataOption, hostileOption});
    // Ends the program itself on --help or an unknown option, so the code below sees only known
    // options.
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // toUInt() already rejects negative numbers and text; the upper bound keeps the cast to
    // quint16 below from wrapping, as 65537 would become 1.
    if (!ok || port > 65535) {
        std::fputs("invalid --port\n", stderr);
        return 2;
    }

    devserver::DevServer server;
    if (parser.isSet(lifetimeOption)) {
        const qint64 seconds = parser.value(lifetimeOption).toLongLong(&ok);
        if (!ok || seconds <= 0) {
            std::fputs("invalid --token-lifetime\n", stderr);
            return 2;
        }
        // The option is in seconds, the setter in milliseconds: 90 becomes 90000.
        server.setAccessTokenLifetimeMs(seconds * 1000);
    }
    if (parser.isSet(qrOption)) server.setAutoConfirmQr(parser.value(qrOption));
    // The defaults of HostileTexts apply: 1 MiB per text and 32 MiB per answer, so about 32
    // full-size texts before the short ones begin.
    if (parser.isSet(hostileOption)) server.setHostileTexts(devserver::HostileTexts{});
    server.seedSearchArchive();  // a saved state, when there is one, replaces it
    // The option wins over the environment variable even when its value is empty, so --data-dir ""
    // runs without a folder although the variable is set.
    const QString dataDir = parser.isSet(dataOption) ? parser.value(dataOption) : qEnvironmentVariable(kDataDirVariable);
    if (!dataDir.isEmpty() && server.useDataFolder(dataDir) == devserver::DevServer::DataFolder::Unusable) {
        std::fprintf(stderr, "cannot use the data folder %s\n", qPrintable(dataDir));
        return 1;
    }
    if (!server.start(quint16(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    printBanner(server);

    // Realtime channel: started here, next to the REST server, with its own port; it checks
    // access tokens through server.userForAccessToken().
#ifdef ORVANE_DEVSERVER_REALTIME
    devserver::DevRealtimeServer realtime(
        [&server](const QString& token) { return server.userForAccessToken(token); });
    // One above the port the REST server reports, so 18080 gives 18081. It is read from the server
    // after start(), not from the option. `realtime` is declared after `server` and thus destroyed
    // before it, which its validator needs because it holds a reference to `server`.
    const quint16 realtimePort = quint16(server.port() + 1);
    if (!realtime.listen(realtimePort)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u (realtime)\n", unsigned(realtimePort));
        return 1;
    }
    devserver::linkChat(server, realtime);
    std::printf("  realtime URL:   %s (set ORVANE_WS_URL to this)\n", realtime.url().toUtf8().constData());
    std::fflush(stdout);
#endif

    // Comes after all the setup: until here SIGINT and SIGTERM have their default action and stop
    // a half-started program directly.
    quitOnSignals(app);
    return app.exec();
}
