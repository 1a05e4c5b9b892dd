/*
 * Routes exceptions that would otherwise escape into one process-wide handler, or into the log.
 */
#include "core/utils/async.h"

#include "core/errors/app_errors.h"

#include <QDebug>

namespace orvane {
namespace {
// A function-local static is built on first use, so a handler can be installed even during static
// initialisation.
UncaughtErrorHandler& handlerSlot() {
    static UncaughtErrorHandler handler;
    return handler;
}
}  // namespace

UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler) {
    auto previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

void reportUncaughtError(std::exception_ptr error, const QString& where) {
    const QString text = errorText(error);
    try {
        // With no handler, or one that throws, control falls through to the log below.
        if (auto& handler = handlerSlot()) {
            handler(text, where);
            return;
        }
    } catch (...) {
        // The handler itself must never take the process down.
    }
    qWarning().noquote() << "[uncaught]" << where << text;
}

void guarded(const QString& where, const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        reportUncaughtError(std::current_exception(), where);
    }
}

}  // namespace orvane
