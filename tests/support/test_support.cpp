#include "support/test_support.h"
#include "support/test_application.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QInputMethodEvent>
#include <QThread>
#include <QWidget>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace testing_support {

// Both run the dispatcher from the top level, outside any event loop, as one pass of the
// client's loop does: posted events, timers and the deferred deletions posted while events were
// delivered (a dialog's, posted when a click closed it) go in the order they were posted. A nested
// QEventLoop::exec would be the wrong model: it holds back a deletion posted inside one event
// sent from the test body (the close of a dialog clicked from the test) until the test ends. The
// last step sends what the test body itself asked to delete, which no pass of the loop does.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kBuildWaitScale = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kBuildWaitScale = 3;
#else
constexpr int kBuildWaitScale = 1;
#endif
#else
constexpr int kBuildWaitScale = 1;
#endif

namespace {
TestApplication::Observer& observer() {
    static TestApplication::Observer installed;
    return installed;
}
int notifyDepth = 0;
TestApplication::Delivery longestInner;
}  // namespace

void TestApplication::setObserver(Observer o) { observer() = std::move(o); }

bool TestApplication::notify(QObject* receiver, QEvent* event) {
    if (!observer() || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    // Named before delivery: the receiver may be gone after it.
    Delivery delivery{receiver->metaObject()->className(), receiver->objectName(), event->type(), 0};
    // A viewport or an unnamed part is known by what holds it.
    if (QObject* holder = receiver->parent(); holder && receiver->isWidgetType() &&
                                              (delivery.receiverName.isEmpty() || delivery.receiverName.startsWith(QLatin1String("qt_"))))
        delivery.receiverName += QStringLiteral(" in %1#%2").arg(QLatin1String(holder->metaObject()->className()), holder->objectName());
    const bool outer = notifyDepth == 0;
    const bool widget = receiver->isWidgetType() && !static_cast<QWidget*>(receiver)->isWindow();
    if (outer) longestInner = Delivery{};
    QElapsedTimer clock;
    clock.start();
    ++notifyDepth;
    struct Leave {
        ~Leave() { --notifyDepth; }
    } leave;
    const bool handled = QApplication::notify(receiver, event);
    delivery.elapsedNs = clock.nsecsElapsed();
    if (!outer) {
        if (widget && delivery.elapsedNs > longestInner.elapsedNs) longestInner = delivery;
    } else if (observer()) {
        observer()(Delivered{delivery, longestInner});
    }
    return handled;
}

int waitScale() {
    static const int scale = [] {
        bool ok = false;
        const int given = qEnvironmentVariableIntValue("ORVANE_TEST_WAIT_SCALE", &ok);
        return ok && given > 0 ? given : kBuildWaitScale;
    }();
    return scale;
}

int scaledMs(int ms) { return ms * waitScale(); }

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(scaledMs(timeoutMs));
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

void commitText(QWidget* target, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(target, &event);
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
