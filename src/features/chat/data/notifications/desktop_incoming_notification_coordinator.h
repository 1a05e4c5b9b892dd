#pragma once

#include "features/chat/data/notifications/desktop_incoming_notification.h"
#include "domain/chat/conversation.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTime>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class DesktopNotificationService;
namespace orvane {
class ImRealtimeClient;
}

// Turns incoming realtime packets into desktop toasts for the signed-in user, on a packet
// subscription of its own (so it may see a message before or after the chat engine stores
// it). Notices of no conversation ("system:" keys) are also handed to the system-notice
// writer, whatever the toast switches say.
class DesktopIncomingNotificationCoordinator {
public:
    using Json = nlohmann::ordered_json;
    // (body, conversation key, muted, title) → whether a toast was shown.
    using ToastShower = std::function<QCoro::Task<bool>(QString, QString, bool, QString)>;
    // (title, body, conversation key): records a system notice.
    using SystemNoticeWriter = std::function<QCoro::Task<void>(QString, QString, QString)>;
    // The account's settings as the server sends them; none for the defaults (all switches on).
    using SettingsLoader = std::function<QCoro::Task<std::optional<Json>>()>;
    using ConversationFinder = std::function<QCoro::Task<std::optional<Conversation>>(QString)>;

    DesktopIncomingNotificationCoordinator(QString userId, std::shared_ptr<DesktopNotificationService> toasts,
                                           std::optional<SystemNoticeWriter> writer,
                                           std::shared_ptr<orvane::ImRealtimeClient> realtime, SettingsLoader settings,
                                           std::optional<ConversationFinder> finder);
    DesktopIncomingNotificationCoordinator(QString userId, ToastShower toasts,
                                           std::optional<SystemNoticeWriter> writer,
                                           std::shared_ptr<orvane::ImRealtimeClient> realtime, SettingsLoader settings,
                                           std::optional<ConversationFinder> finder);
    ~DesktopIncomingNotificationCoordinator();
    DesktopIncomingNotificationCoordinator(const DesktopIncomingNotificationCoordinator&) = delete;
    DesktopIncomingNotificationCoordinator& operator=(const DesktopIncomingNotificationCoordinator&) = delete;

    // Ends the packet subscription; again does nothing.
    QCoro::Task<void> dispose();

    const QString& userId() const { return userId_; }
    bool isSubscribed() const { return subscription_ != nullptr; }
    const std::optional<SystemNoticeWriter>& systemNoticeWriter() const { return writer_; }
    const std::optional<ConversationFinder>& conversationFinder() const { return finder_; }

    // Handles one decoded packet; the subscription calls it for every packet received.
    // Resolves once the toast and the system notice of the packet are done.
    QCoro::Task<void> handlePacket(Json packet);

    // The local wall-clock time the night period is checked against; the system's by default.
    void setLocalTimeSource(std::function<QTime()> now) { localTime_ = std::move(now); }

private:
    // A toast to show, with the text it shows.
    struct ToastDecision {
        bool show = false;
        bool hideContent = false;
    };
    // Whether the id was seen already; remembers it otherwise.
    bool remember(const QString& id);
    QCoro::Task<ToastDecision> decide(DesktopIncomingNotification notification);

    QString userId_;
    ToastShower toasts_;
    std::optional<SystemNoticeWriter> writer_;
    std::shared_ptr<orvane::ImRealtimeClient> realtime_;
    SettingsLoader settings_;
    std::optional<ConversationFinder> finder_;
    std::function<QTime()> localTime_;
    std::unique_ptr<QObject> subscription_;
    QSet<QString> seen_;
    std::deque<QString> seenOrder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
