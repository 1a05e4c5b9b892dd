#pragma once

// Providers that tie the pieces together: the realtime listeners that turn server notices
// into reloads, the toast coordinator with its system-notice writer, the clicked toasts, the
// rail's badges, the change-of-user reset and the current company.

#include "app/composition/conversation_unread_tally.h"
#include "features/providers/state_providers.h"
#include "features/chat/data/notifications/desktop_incoming_notification_coordinator.h"

namespace orvane {

namespace composition {
NoValue subscribeGroupAnnouncementSync(ProviderRef& ref);
NoValue subscribeWorkflowRealtimeSync(ProviderRef& ref);
NoValue subscribePeerRelationSync(ProviderRef& ref);
std::shared_ptr<DesktopIncomingNotificationCoordinator> makeNotificationCoordinator(ProviderRef& ref);
void streamNotificationClicks(ProviderRef& ref, StreamSink<QString> sink);
int noticeUnreadBadge(ProviderRef& ref);
qint64 chatUnreadBadge(ProviderRef& ref);
NoValue listenForUserChange(ProviderRef& ref);
NoValue syncSelectedCompany(ProviderRef& ref);
std::optional<CompanySummary> currentCompany(ProviderRef& ref);
std::optional<CompanyRoleAccess> companyAccess(ProviderRef& ref, const QString& companyId);
QCoro::Task<void> renewCompanyRights(ProviderRef ref);

// Handlers of one realtime packet (exposed for tests).
void applyGroupAnnouncementPacket(const ProviderRef& ref, const Json& packet);
void applyWorkflowNoticePacket(const ProviderRef& ref, const Json& packet);
// A friend relation changed (the chat engine's relation event): the friend and request lists reload.
void applyPeerRelationChange(const ProviderRef& ref);

// Records a system notice for `userId`: the conversation "0:0" (server id "system:0") with
// the body as preview, one message with the body, and its unread count raised by one.
QCoro::Task<void> writeSystemNotice(std::shared_ptr<LocalDatabase> store, QString userId, QString body, qint64 nowMs);
// The time of a new notice: `nowMs`, or just after the previous one (`lastMs`, updated) when
// the clock has not moved on, since a notice's local id is "sys:" and its time.
qint64 nextSystemNoticeTimeMs(qint64 nowMs, qint64& lastMs);
// The system-notice conversation and message for a body text.
Conversation systemNoticeConversation(const QString& body);
ChatMessage systemNoticeMessage(const QString& body, qint64 nowMs);

// The previous user's state drop, run when the signed-in user id changes: every provider
// defined with ProviderScope::perUser starts over.
void resetForUserChange(const ProviderRef& ref);
}  // namespace composition

extern const DerivedProvider<NoValue> groupAnnouncementSyncProvider;
extern const DerivedProvider<NoValue> workflowRealtimeSyncProvider;
// Hears the chat engine's friend-relation events while the shell is shown.
extern const DerivedProvider<NoValue> peerRelationSyncProvider;
// Made anew for every sign-in state; the previous one is disposed.
extern const ServiceProvider<DesktopIncomingNotificationCoordinator> incomingNotificationCoordinatorProvider;
// Conversation keys of clicked toasts.
extern const StreamProvider<QString> notificationConversationClicksProvider;
extern const DerivedProvider<int> noticeUnreadBadgeProvider;
// The badge's running total over the conversation lists; a new one for each signed-in user.
extern const ServiceProvider<ConversationUnreadTally> chatUnreadTallyProvider;
extern const DerivedProvider<qint64> chatUnreadBadgeProvider;
// Watch (or read) this before anything that watches authControllerProvider: its listener
// then runs first, so screens rebuilding for a new user already see the cleared state.
extern const DerivedProvider<NoValue> authSessionCleanupProvider;

}  // namespace orvane
