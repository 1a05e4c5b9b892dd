/*
 * Turns a message into a window flash and a desktop toast, and a toast click back into the
 * conversation key it was shown for. A successful initialize() must come first, or showMessage()
 * stops after the flash. Shown toasts are tracked in a hash with a parallel list giving their age;
 * the two change together, and clicks, closes, failed shows and overflow all remove entries.
 * Several steps are coroutines during which the service may be destroyed, so they check a guard
 * pointer before touching members again.
 */
#include "core/notifications/desktop_notification_service.h"

#include "core/errors/app_errors.h"
#include "core/platform/desktop_window_manager.h"
#include "core/utils/async.h"

#include <QTimer>

#include <chrono>

const QString DesktopNotificationService::kAppName = QStringLiteral("ziz");
const QString DesktopNotificationService::kAppUserModelId = QStringLiteral("dud.ovudizodeda.zedezor");
const QString DesktopNotificationService::kShortcutPolicy = QStringLiteral("requireCreate");
const QString DesktopNotificationService::kDefaultTitle = QStringLiteral("ziz");
const QString DesktopNotificationService::kStrongTitlePrefix = QStringLiteral("【强通知】");
const QString DesktopNotificationService::kStrongDefaultBody = QStringLiteral("你收到一条非常重要的消息");
const QString DesktopNotificationService::kDefaultBody = QStringLiteral("你收到一条新消息");
const QString DesktopNotificationService::kTestBody = QStringLiteral("系统通知已正常开启");
const QString DesktopNotificationService::kTestConversationKey = QStringLiteral("notification-test");
const QString DesktopNotificationService::kSetupFailedMessage = QStringLiteral("Windows toast initialization failed");

namespace {

qint64 systemNowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

DesktopNotificationService::DesktopNotificationService(BinaryMessenger* messenger,
                                                       std::unique_ptr<DesktopToastFacility> toasts,
                                                       DesktopWindowManager* window,
                                                       std::function<qint64()> nowMicros, QObject* parent)
    : QObject(parent),
      toasts_(toasts ? std::move(toasts) : createDesktopToastFacility()),
      attention_(messenger, window),
      window_(window ? window : desktopWindowManager()),
      nowMicros_(nowMicros ? std::move(nowMicros) : std::function<qint64()>(systemNowMicros)) {
    // The facility's signals carry only the toast id, so the conversation has to be looked up in
    // kept_. The close reason is ignored: however a toast closes, its entry goes.
    connect(toasts_.get(), &DesktopToastFacility::clicked, this, [this](const QString& id) { onToastClicked(id); });
    connect(toasts_.get(), &DesktopToastFacility::closed, this,
            [this](const QString& id, int) { onToastClosed(id); });
}

DesktopNotificationService::~DesktopNotificationService() = default;

QCoro::Task<void> DesktopNotificationService::initialize() {
    try {
        // Named locals: GCC 12 destroys braced temporaries of co_await expressions twice.
        DesktopToastSetup options{kAppName, kAppUserModelId, kShortcutPolicy};
        auto setup = toasts_->setup(std::move(options));
        const bool ok = co_await setup;
        // A plain false is turned into an exception so that both kinds of failure go through the
        // catch below, which leaves a readable lastError_.
        if (!ok) throw AppError(kSetupFailedMessage);
        initialized_ = true;
        lastError_.reset();
    } catch (...) {
        initialized_ = false;
        lastError_ = errorText(std::current_exception());
    }
}

QString DesktopNotificationService::nextToastId(const QString& conversationKey) {
    // Two toasts in the same microsecond still get distinct ids.
    lastMicros_ = std::max(nowMicros_(), lastMicros_ + 1);
    return QStringLiteral("message:") + conversationKey + QLatin1Char(':') + QString::number(lastMicros_);
}

QCoro::Task<bool> DesktopNotificationService::showMessage(QString body, QString conversationKey, bool muted,
                                                          QString title, bool strong) {
    if (muted && !strong) co_return false;

    const bool focused = window_ && window_->isFocused();
    // Flashing comes before the set-up check, so an unfocused window still draws attention when
    // toasts are unavailable. A window that no longer exists counts as unfocused.
    if (!focused) co_await attention_.flash();
    if (!initialized_) co_return false;

    QString toastTitle = title.isEmpty() ? kDefaultTitle : title;
    if (strong) toastTitle = kStrongTitlePrefix + toastTitle;
    const QString toastBody = !body.isEmpty() ? body : (strong ? kStrongDefaultBody : kDefaultBody);

    const QString id = nextToastId(conversationKey);
    // Recorded before the show is awaited, so a click that arrives while it is suspended already
    // finds its conversation; a failed show takes the entry out again.
    keep(id, conversationKey);
    QPointer<DesktopNotificationService> self(this);
    try {
        co_await toasts_->show(id, toastTitle, toastBody);
    } catch (...) {
        if (!self) co_return false;
        removeKept(id);
        lastError_ = errorText(std::current_exception());
        co_return false;
    }
    // The toast is already on screen, so the answer stays true even though the service is gone and
    // lastError_ can't be updated.
    if (!self) co_return true;
    lastError_.reset();
    co_return true;
}

QCoro::Task<bool> DesktopNotificationService::showTest() {
    co_return co_await showMessage(kTestBody, kTestConversationKey, false, kDefaultTitle, false);
}

void DesktopNotificationService::onToastClicked(const QString& id) {
    const auto it = kept_.constFind(id);
    if (it == kept_.constEnd()) return;
    // Copied because removeKept() below destroys the entry that the iterator points to.
    const QString key = it->conversationKey;
    if (!clicksClosed_) {
        QTimer::singleShot(0, this, [this, key] { Q_EMIT conversationClicked(key); });
    }
    // The coroutine gets its own copy as a parameter, which lives in its frame, so bringing the
    // window forward doesn't depend on this service surviving.
    DesktopWindowAttention attention = attention_;
    orvane::fireAndForget(
        [](DesktopWindowAttention a) -> QCoro::Task<void> {
            co_await a.activate();
            co_await a.stop();
        }(attention),
        QStringLiteral("notifications: bring window forward"));
    removeKept(id);
}

void DesktopNotificationService::onToastClosed(const QString& id) { removeKept(id); }

void DesktopNotificationService::keep(const QString& id, const QString& conversationKey) {
    // Toasts that time out are never closed: without a bound every one would stay for the run.
    while (keptOrder_.size() >= kMaxKeptToasts) kept_.remove(keptOrder_.takeFirst());
    kept_.insert(id, Kept{conversationKey, true});
    keptOrder_.append(id);
}

void DesktopNotificationService::removeKept(const QString& id) {
    if (kept_.remove(id)) keptOrder_.removeOne(id);
}

void DesktopNotificationService::forgetConversation(const QString& conversationKey) {
    // Entries are only flagged, not removed, so they still count towards the limit.
    for (Kept& kept : kept_) {
        if (kept.conversationKey == conversationKey) kept.active = false;
    }
}

void DesktopNotificationService::forgetAllConversations() {
    for (Kept& kept : kept_) kept.active = false;
}

QStringList DesktopNotificationService::activeToastIds() const {
    QStringList ids;
    // Walks the list because the hash has no order. An id missing from the hash would read as
    // active, the default of Kept, so both containers must stay in step.
    for (const QString& id : keptOrder_) {
        if (kept_.value(id).active) ids.append(id);
    }
    return ids;
}

QCoro::Task<void> DesktopNotificationService::dispose() {
    QPointer<DesktopNotificationService> self(this);
    // A snapshot, since clicks and closes can change the containers while each withdrawal is
    // awaited.
    const QStringList ids = activeToastIds();
    for (const QString& id : ids) {
        try {
            co_await toasts_->close(id);
        } catch (...) {
            // A toast the platform cannot withdraw is forgotten all the same.
        }
        if (!self) co_return;
    }
    kept_.clear();
    keptOrder_.clear();
    // The end of clicks is announced once, even if dispose() runs again.
    if (!clicksClosed_) {
        clicksClosed_ = true;
        QTimer::singleShot(0, this, [this] { Q_EMIT conversationClicksClosed(); });
    }
}

#include "moc_desktop_notification_service.cpp"
