#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QThread>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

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

QStringList otherThreadNames() {
    QStringList names;
#ifdef Q_OS_LINUX
    const QString self = QString::number(gettid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == self) continue;
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll()).trimmed();
    }
#endif
    return names;
}

}  // namespace testing_support
