#include "support/test_support.h"

#include <QDir>
#include <QEventLoop>
#include <QThread>

namespace testing_support {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

void drainEvents(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QString sourceDir() {
    const QString env = qEnvironmentVariable("ORVANE_SOURCE_DIR");
    return env.isEmpty() ? QDir::currentPath() : env;
}

}  // namespace testing_support
