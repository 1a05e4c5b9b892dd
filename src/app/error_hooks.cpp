/*
 * Routes Qt messages and errors from unawaited tasks to the start-up log, the console or both.
 * Each path asks looksLikeRawApiDump about the text, and a match is printed only as its formatted
 * sentence and goes no further. Other texts are logged when critical, fatal or uncaught, and Qt
 * messages of whatever type then pass on to the handler that was installed before.
 */
#include "app/error_hooks.h"

#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"
#include "core/platform/startup_log.h"
#include "core/utils/async.h"

#include <QtGlobal>

#include <cstdio>

namespace {

// An error whose text form is exactly the text handed over.
class RawTextError : public AppError {
public:
    using AppError::AppError;
    QString text() const override { return message_; }
    QString typeName() const override { return QStringLiteral("Error"); }
};

QString formatDesktopApiErrorText(const QString& text) { return formatDesktopApiError(RawTextError(text)); }

QtMessageHandler& previousHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

bool& installed() {
    static bool value = false;
    return value;
}

void printConsole(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Errors the toolkit reports (critical and fatal messages).
void reportToolkitError(const QString& text) {
    if (looksLikeRawApiDump(text)) {
        printConsole(QStringLiteral("[api] ") + formatDesktopApiErrorText(text));
        return;
    }
    StartupLog::write(QStringLiteral("Qt error: ") + text);
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type == QtCriticalMsg || type == QtFatalMsg) && !looksLikeRawApiDump(message)) {
        StartupLog::write(QStringLiteral("Qt error: ") + message);
    }
    // Applies to every message type, debug included; returning here keeps the raw text from the
    // earlier handler.
    if (looksLikeRawApiDump(message)) {
        printConsole(QStringLiteral("[api] ") + formatDesktopApiErrorText(message));
        return;
    }
    if (auto previous = previousHandler()) {
        previous(type, context, message);
    } else {
        printConsole(message);
    }
}

// Errors that reach the root of the event loop unhandled (tasks nobody awaits).
void uncaughtHandler(const QString& text, const QString& where) {
    if (looksLikeRawApiDump(text)) {
        printConsole(QStringLiteral("[api] ") + formatDesktopApiErrorText(text));
        return;
    }
    StartupLog::write(QStringLiteral("platform error: ") + text + QLatin1Char('\n') + where);
    printConsole(QStringLiteral("[unhandled] ") + text);
    // The text has already failed the dump test, so this call takes its log branch and adds a "Qt
    // error: " entry after the "platform error: " one.
    reportToolkitError(text);
}

}  // namespace

void installDesktopApiErrorHandlers() {
    // A second qInstallMessageHandler call would return messageHandler itself as the previous
    // handler, and each forwarded message would then recurse without end.
    if (!installed()) {
        previousHandler() = qInstallMessageHandler(&messageHandler);
        installed() = true;
    }
    orvane::setUncaughtErrorHandler(&uncaughtHandler);
}

