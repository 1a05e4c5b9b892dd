/*
 * Shows toasts through the desktop's D-Bus notification service and maps the server's numeric ids
 * back to the application's string ids. Setup asks for the server's capabilities, which also
 * decides whether body text is escaped; if the answer is slow, setup returns and show waits on a
 * shared future. A successful show records the server id, and the bus object's signals are looked
 * up in that map to become clicked or closed. Entries leave the map on a close from either side.
 */
#include "core/notifications/freedesktop_toast_facility.h"

#include "core/errors/app_errors.h"
#include "core/utils/async.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QPromise>

#include <exception>
#include <memory>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
const QString kNotify = QStringLiteral("Notify");
const QString kCloseNotification = QStringLiteral("CloseNotification");
const QString kGetCapabilities = QStringLiteral("GetCapabilities");
const QString kBodyMarkup = QStringLiteral("body-markup");
const QString kNoSessionBus = QStringLiteral("No D-Bus session bus: desktop notifications are unavailable");
const QString kNoId = QStringLiteral("Desktop notification server gave no id");
const QString kServerError = QStringLiteral("Desktop notification server error: ");
constexpr int kServerDecidesTimeout = -1;

// Sends one method call and returns its reply, turning a D-Bus error into AppError. The parameters
// are references held across a suspension, so callers must keep the arguments alive until the task
// ends; those here use named locals and await at once.
QCoro::Task<QDBusMessage> callServer(const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(message));
    // A call that has already finished, such as one that failed on sending, continues without
    // suspending, which lets setup see the result at once.
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        throw AppError(kServerError + reply.errorName() + QLatin1Char(' ') + reply.errorMessage());
    }
    co_return reply;
}

}  // namespace

QtDBusNotificationsBus::QtDBusNotificationsBus(QObject* parent) : FreedesktopNotificationsBus(parent) {}

QCoro::Task<QStringList> QtDBusNotificationsBus::connectToServer() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Checked before anything suspends, so without a bus the task is already finished, with this
    // error, when setup tests isReady().
    if (!bus.isConnected()) {
        throw AppError(kNoSessionBus);
    }
    // Also starts an activatable notification server.
    const QList<QVariant> noArguments;
    const QDBusMessage reply = co_await callServer(kGetCapabilities, noArguments);
    // Subscribing comes before this task completes, and show waits for that completion, so the
    // signals are connected before a waiting toast is sent. The flag makes a repeated call skip
    // this step.
    if (!subscribed_) {
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
        subscribed_ = true;
    }
    // A reply without arguments counts as no capabilities, which makes setup treat bodies as plain
    // text.
    co_return reply.arguments().isEmpty() ? QStringList() : reply.arguments().constFirst().toStringList();
}

QCoro::Task<quint32> QtDBusNotificationsBus::notify(Notification notification) {
    // The order and types follow the Notify signature. The 0 asks for a new notification instead
    // of replacing one, and is wrapped as uint because a plain literal would be marshalled as a
    // signed integer. The empty string is the icon.
    const QList<QVariant> arguments = {notification.appName,  QVariant::fromValue<uint>(0), QString(),
                                       notification.summary,  notification.body,            notification.actions,
                                       notification.hints,    kServerDecidesTimeout};
    const QDBusMessage reply = co_await callServer(kNotify, arguments);
    if (reply.arguments().isEmpty()) throw AppError(kNoId);
    co_return reply.arguments().constFirst().toUInt();
}

QCoro::Task<void> QtDBusNotificationsBus::closeNotification(quint32 id) {
    const QList<QVariant> arguments = {QVariant::fromValue<uint>(id)};
    co_await callServer(kCloseNotification, arguments);
}

// Takes uint because the SLOT string given to the bus connection names that type; the signal then
// carries it on as quint32.
void QtDBusNotificationsBus::onActionInvoked(uint id, const QString& actionKey) { Q_EMIT actionInvoked(id, actionKey); }

void QtDBusNotificationsBus::onNotificationClosed(uint id, uint reason) { Q_EMIT notificationClosed(id, reason); }

// A null bus selects the real session bus; passing one in replaces the transport while the
// facility takes ownership of it.
FreedesktopToastFacility::FreedesktopToastFacility(std::unique_ptr<FreedesktopNotificationsBus> bus, QObject* parent)
    : DesktopToastFacility(parent), bus_(bus ? std::move(bus) : std::make_unique<QtDBusNotificationsBus>()) {
    connect(bus_.get(), &FreedesktopNotificationsBus::actionInvoked, this,
            [this](quint32 id, const QString& key) { onActionInvoked(id, key); });
    connect(bus_.get(), &FreedesktopNotificationsBus::notificationClosed, this,
            [this](quint32 id, quint32 reason) { onNotificationClosed(id, reason); });
}

QCoro::Task<bool> FreedesktopToastFacility::setup(DesktopToastSetup setup) {
    appName_ = setup.appName;
    auto connecting = bus_->connectToServer();
    // An error in a finished task is rethrown by the co_await and leaves setup as an exception. A
    // task still pending cannot report that way, since setup will have returned true.
    if (connecting.isReady()) {
        // No session bus, or an answer at once: the result is known now.
        const QStringList capabilities = co_await std::move(connecting);
        bodyIsMarkup_ = capabilities.contains(kBodyMarkup);
        co_return true;
    }
    // The server's answer (or its activation) can take long; start-up does not wait for it.
    // Toasts wait for it instead, and fail with its error when it never came.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    connected_ = promise->future();
    QPointer<FreedesktopToastFacility> self(this);
    // The task, guard and promise are parameters, not captures: parameters are moved into the
    // coroutine frame, while captures would vanish with the temporary lambda at the first
    // suspension.
    orvane::fireAndForget(
        [](QCoro::Task<QStringList> answer, QPointer<FreedesktopToastFacility> self,
           std::shared_ptr<QPromise<void>> done) -> QCoro::Task<void> {
            std::exception_ptr failure;
            QStringList capabilities;
            try {
                capabilities = co_await std::move(answer);
            } catch (...) {
                failure = std::current_exception();
            }
            // The facility may have been destroyed during the wait. Both fields are written before
            // finish() wakes the waiting shows, which read them next; after a failure the
            // capabilities are empty, so markup is off.
            if (self) {
                self->bodyIsMarkup_ = capabilities.contains(kBodyMarkup);
                self->connectFailure_ = failure;
            }
            // Finishes on failure too, otherwise waiting shows would hang. The error itself
            // travels through connectFailure_.
            done->finish();
        }(std::move(connecting), self, promise),
        QStringLiteral("notifications: server capabilities"));
    co_return true;
}

QCoro::Task<void> FreedesktopToastFacility::show(QString id, QString title, QString body) {
    // The future is invalid when setup got its answer at once, so those toasts go out without
    // waiting.
    if (connected_.isValid() && !connected_.isFinished()) {
        QPointer<FreedesktopToastFacility> self(this);
        // Waits on a local copy, because the member disappears if the facility is destroyed
        // meanwhile. In that case the show ends quietly, without an error.
        QFuture<void> connected = connected_;
        co_await connected;
        if (!self) co_return;
    }
    // The error stays stored, so later shows fail with it as well.
    if (connectFailure_) std::rethrow_exception(connectFailure_);
    FreedesktopNotificationsBus::Notification notification;
    notification.appName = appName_;
    notification.summary = title;
    // Message text is shown as written: a server that reads markup gets it escaped, so a
    // message cannot bring links or remote images into the notification.
    notification.body = bodyIsMarkup_ ? body.toHtmlEscaped() : body;
    // Actions are a flat list of key and label pairs. This is one pair: the key "default", which
    // onActionInvoked compares against, and the application name as its label.
    notification.actions = {kDefaultAction, appName_};
    const quint32 serverId = co_await bus_->notify(notification);
    // Recorded after the server has answered, since its id is the key. If it returns 7 for toast
    // "a", the map holds 7 -> "a" and a click on 7 emits clicked("a").
    idsByServerId_.insert(serverId, id);
}

QCoro::Task<void> FreedesktopToastFacility::close(QString id) {
    // Searches the map by value; 0 stands for not found, so closing an unknown or already closed
    // toast does nothing.
    const quint32 serverId = idsByServerId_.key(id, 0);
    if (serverId == 0) co_return;
    // Removed before the call, so the server's NotificationClosed for this id finds no entry and
    // our own withdrawal emits no closed signal.
    idsByServerId_.remove(serverId);
    co_await bus_->closeNotification(serverId);
}

void FreedesktopToastFacility::onActionInvoked(quint32 serverId, const QString& actionKey) {
    // The signal is broadcast for every application's notifications: only ours count.
    const auto it = idsByServerId_.constFind(serverId);
    if (it == idsByServerId_.constEnd() || actionKey != kDefaultAction) return;
    Q_EMIT clicked(it.value());
}

void FreedesktopToastFacility::onNotificationClosed(quint32 serverId, quint32 reason) {
    const auto it = idsByServerId_.constFind(serverId);
    if (it == idsByServerId_.constEnd()) return;
    // Copied first, because removing the entry invalidates the iterator and the string it refers
    // to.
    const QString id = it.value();
    idsByServerId_.remove(serverId);
    Q_EMIT closed(id, static_cast<int>(reason));
}

#include "moc_freedesktop_toast_facility.cpp"
