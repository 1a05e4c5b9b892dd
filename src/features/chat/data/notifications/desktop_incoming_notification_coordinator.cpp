#include "features/chat/data/notifications/desktop_incoming_notification_coordinator.h"

#include "core/notifications/desktop_notification_service.h"
#include "core/serialization/json_readers.h"
#include "core/utils/async.h"
#include "data/remote/realtime/im_realtime_client.h"

#include <QLoggingCategory>

namespace {
constexpr std::size_t kRememberedIds = 500;

Q_LOGGING_CATEGORY(lcChat, "im.chat")

bool isSystemKey(const QString& key) { return key.startsWith(QLatin1String("system:")); }

// A switch of the account settings; a missing one is on.
bool switchOn(const nlohmann::ordered_json& settings, const char* name) {
    return orvane::json::readBool(settings, name, true);
}

// "HH:mm" (or "H:mm"); anything else gives `fallback`.
QTime nightTime(const nlohmann::ordered_json& settings, const char* name, QTime fallback) {
    const QString text = orvane::json::readString(settings, name).trimmed();
    QTime time = QTime::fromString(text, QStringLiteral("H:mm"));
    if (!time.isValid()) time = QTime::fromString(text, QStringLiteral("HH:mm"));
    return time.isValid() ? time : fallback;
}

// Whether `now` falls into the night period [start, end), which may run across midnight; an
// empty period (start equal to end) holds no time.
bool inNight(QTime now, QTime start, QTime end) {
    if (start == end) return false;
    if (start < end) return now >= start && now < end;
    return now >= start || now < end;
}

bool silentNightNow(const nlohmann::ordered_json& settings, QTime now) {
    // The switch is off unless the settings say otherwise, unlike the others.
    if (!orvane::json::readBool(settings, "notifySilentNight", false)) return false;
    return inNight(now, nightTime(settings, "silentNightStart", QTime(22, 0)),
                   nightTime(settings, "silentNightEnd", QTime(8, 0)));
}
}  // namespace

DesktopIncomingNotificationCoordinator::DesktopIncomingNotificationCoordinator(
    QString userId, std::shared_ptr<DesktopNotificationService> toasts, std::optional<SystemNoticeWriter> writer,
    std::shared_ptr<orvane::ImRealtimeClient> realtime, SettingsLoader settings, std::optional<ConversationFinder> finder)
    : DesktopIncomingNotificationCoordinator(
          std::move(userId),
          [toasts](QString body, QString key, bool muted, QString title) {
              return toasts->showMessage(std::move(body), std::move(key), muted, std::move(title));
          },
          std::move(writer), std::move(realtime), std::move(settings), std::move(finder)) {}

DesktopIncomingNotificationCoordinator::DesktopIncomingNotificationCoordinator(
    QString userId, ToastShower toasts, std::optional<SystemNoticeWriter> writer,
    std::shared_ptr<orvane::ImRealtimeClient> realtime, SettingsLoader settings, std::optional<ConversationFinder> finder)
    : userId_(std::move(userId)),
      toasts_(std::move(toasts)),
      writer_(std::move(writer)),
      realtime_(std::move(realtime)),
      settings_(std::move(settings)),
      finder_(std::move(finder)),
      localTime_([] { return QTime::currentTime(); }),
      subscription_(std::make_unique<QObject>()) {
    QObject::connect(realtime_.get(), &orvane::ImRealtimeClient::packetReceived, subscription_.get(),
                     [this](const Json& packet) {
                         orvane::fireAndForget(handlePacket(packet),
                                               QStringLiteral("DesktopIncomingNotificationCoordinator.handlePacket"));
                     });
}

DesktopIncomingNotificationCoordinator::~DesktopIncomingNotificationCoordinator() { *alive_ = false; }

QCoro::Task<void> DesktopIncomingNotificationCoordinator::dispose() {
    subscription_.reset();
    co_return;
}

bool DesktopIncomingNotificationCoordinator::remember(const QString& id) {
    if (seen_.contains(id)) return true;
    seen_.insert(id);
    seenOrder_.push_back(id);
    if (seenOrder_.size() > kRememberedIds) {
        seen_.remove(seenOrder_.front());
        seenOrder_.pop_front();
    }
    return false;
}

QCoro::Task<DesktopIncomingNotificationCoordinator::ToastDecision> DesktopIncomingNotificationCoordinator::decide(
    DesktopIncomingNotification notification) {
    std::optional<Conversation> conversation;
    if (finder_) conversation = co_await orvane::callHeld(*finder_, notification.conversationKey);
    const std::optional<Json> loaded = co_await orvane::callHeld(settings_);
    const Json settings = loaded ? *loaded : Json::object();
    // The toasts are the client's own, so the night period and the content switch, which
    // the server keeps, are applied here.
    ToastDecision decision;
    decision.hideContent = !switchOn(settings, "notifyMessagePreview");
    if (!switchOn(settings, "notifyMessage") || silentNightNow(settings, localTime_())) co_return decision;
    const bool muted = conversation && conversation->isMuted();
    if (notification.group) {
        // A group's strong-notify flag does not lift its mute; a mention does.
        const bool atMention = notification.mentioned && switchOn(settings, "notifyGroupAt");
        decision.show = atMention || (switchOn(settings, "notifyGroup") && !muted);
        co_return decision;
    }
    decision.show = !(muted && !conversation->isStrongNotify());
    co_return decision;
}

QCoro::Task<void> DesktopIncomingNotificationCoordinator::handlePacket(Json packet) {
    const std::optional<DesktopIncomingNotification> built = buildDesktopIncomingNotification(packet, userId_);
    if (!built || remember(built->id)) co_return;
    const DesktopIncomingNotification notification = *built;
    const std::shared_ptr<bool> alive = alive_;
    const bool systemNotice = writer_ && isSystemKey(notification.conversationKey);

    // A system notice is stored even when its toast is switched off or the settings or the
    // conversation cannot be read; for every other packet those failures end the handling.
    ToastDecision decision;
    try {
        decision = co_await decide(notification);
    } catch (...) {
        if (!systemNotice) throw;
        qCWarning(lcChat) << "notification settings unreadable; system notice stored without a toast";
    }
    if (!*alive) co_return;
    if (decision.show) {
        // Without content the toast names the sender only; a mention still says so.
        QString body = notification.body;
        if (decision.hideContent) {
            body = QStringLiteral("你收到一条新消息");
            if (notification.mentioned) body.prepend(QStringLiteral("[有人@你] "));
        }
        try {
            co_await orvane::callHeld(toasts_, body, notification.conversationKey, false, notification.title);
        } catch (...) {
            if (!systemNotice) throw;
            qCWarning(lcChat) << "toast of a system notice failed";
        }
    }
    if (!*alive || !systemNotice) co_return;
    const SystemNoticeWriter writer = *writer_;
    co_await writer(notification.title, notification.body, notification.conversationKey);
}
