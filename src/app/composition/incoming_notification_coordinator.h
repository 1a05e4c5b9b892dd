#pragma once

// Turns incoming realtime packets into desktop toasts for the signed-in user. Made anew for
// every sign-in state by the composition root. Reading notifications out of packets arrives
// with the messaging feature; this build subscribes and keeps what it was wired with.

#include "app/composition/neighbours.h"
#include "data/remote/realtime/im_realtime_client.h"
#include "features/chat/domain/conversation.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class DesktopNotificationService;

namespace orvane {

class DesktopIncomingNotificationCoordinator {
public:
    // (title, body, notification key): records a system notice.
    using SystemNoticeWriter = std::function<QCoro::Task<void>(QString, QString, QString)>;
    using AccountSettingsLoader = std::function<QCoro::Task<std::optional<AccountSettings>>()>;
    using ConversationFinder = std::function<QCoro::Task<std::optional<Conversation>>(QString)>;

    DesktopIncomingNotificationCoordinator(QString userId, std::shared_ptr<DesktopNotificationService> toasts,
                                           std::optional<SystemNoticeWriter> writer,
                                           std::shared_ptr<ImRealtimeClient> realtime,
                                           AccountSettingsLoader accountSettings,
                                           std::optional<ConversationFinder> finder);
    ~DesktopIncomingNotificationCoordinator();
    DesktopIncomingNotificationCoordinator(const DesktopIncomingNotificationCoordinator&) = delete;
    DesktopIncomingNotificationCoordinator& operator=(const DesktopIncomingNotificationCoordinator&) = delete;

    // Cancels the packet subscription.
    QCoro::Task<void> dispose();

    const QString& userId() const { return userId_; }
    const std::optional<SystemNoticeWriter>& systemNoticeWriter() const { return writer_; }
    const std::optional<ConversationFinder>& conversationFinder() const { return finder_; }
    const AccountSettingsLoader& accountSettingsLoader() const { return accountSettings_; }
    bool isSubscribed() const { return subscription_ != nullptr; }
    int packetsSeen() const { return packetsSeen_; }

private:
    QString userId_;
    std::shared_ptr<DesktopNotificationService> toasts_;
    std::optional<SystemNoticeWriter> writer_;
    std::shared_ptr<ImRealtimeClient> realtime_;
    AccountSettingsLoader accountSettings_;
    std::optional<ConversationFinder> finder_;
    std::unique_ptr<QObject> subscription_;
    int packetsSeen_ = 0;
};

}  // namespace orvane
