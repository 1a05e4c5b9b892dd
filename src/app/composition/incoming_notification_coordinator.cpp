/*
 * Counts the packets a realtime client emits while a private context object lives. The constructor
 * ties the connection to that object; dispose() or destruction deletes it, which ends the
 * counting. The other collaborators are only stored.
 */
#include "app/composition/incoming_notification_coordinator.h"

#include "core/notifications/desktop_notification_service.h"

namespace orvane {

DesktopIncomingNotificationCoordinator::DesktopIncomingNotificationCoordinator(
    QString userId, std::shared_ptr<DesktopNotificationService> toasts, std::optional<SystemNoticeWriter> writer,
    std::shared_ptr<ImRealtimeClient> realtime, AccountSettingsLoader accountSettings,
    std::optional<ConversationFinder> finder)
    : userId_(std::move(userId)),
      toasts_(std::move(toasts)),
      writer_(std::move(writer)),
      realtime_(std::move(realtime)),
      accountSettings_(std::move(accountSettings)),
      finder_(std::move(finder)),
      subscription_(std::make_unique<QObject>()) {
    // The lambda captures this, so it must not run after the coordinator is gone; with
    // subscription_ as context, Qt disconnects it.
    QObject::connect(realtime_.get(), &ImRealtimeClient::packetReceived, subscription_.get(),
                     [this](const nlohmann::ordered_json&) { ++packetsSeen_; });
}

DesktopIncomingNotificationCoordinator::~DesktopIncomingNotificationCoordinator() = default;

QCoro::Task<void> DesktopIncomingNotificationCoordinator::dispose() {
    subscription_.reset();
    co_return;
}

}  // namespace orvane
