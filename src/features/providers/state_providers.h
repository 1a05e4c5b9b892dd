#pragma once

// The composition root's state and data providers: what the shell shows, the one-shot
// requests between screens (none until written; the receiver clears them before it acts;
// an empty text counts as none) and the server data that screens share, cached until
// invalidated.
//
// Each definition names its scope: what one signed-in user loaded or chose (his server
// data, the section and selections, the one-shot requests) is ProviderScope::perUser and is
// dropped by the change-of-user reset (resetForUserChange) without being listed there. The
// pending share code alone outlives a first sign-in: a link may start the client.

#include "features/providers/app_providers.h"
#include "features/providers/desktop_section.h"
#include "core/platform/launch_at_startup.h"
#include "domain/workflow/workflow_models.h"

#include <optional>
#include <vector>

namespace orvane {

enum class CompanyOrgAction { none, create, discover };

enum class ProfilePage { account, security, devices, notifications, appearance, feedback, storage, general,
                         shortcuts, plugins, about };
QString profilePageName(ProfilePage page);

// The app chat shown instead of the plain chat of one private conversation.
struct SelectedAppChat {
    QString installationId;
    QString botUserId;
    QString localKey;
    bool operator==(const SelectedAppChat&) const = default;
};

// Orders messages by identity (local id, then server id) for the reactions family.
struct ChatMessageKeyLess {
    bool operator()(const ChatMessage& a, const ChatMessage& b) const;
};

namespace composition {
std::shared_ptr<SelectedCompanyHolder> makeSelectedCompany(ProviderRef& ref);
QCoro::Task<std::optional<UserProfile>> loadCurrentUserProfile(ProviderRef& ref);
QCoro::Task<QList<LoginSource>> loadLoginSources(ProviderRef& ref);
QCoro::Task<Json> loadWorkflowList(ProviderRef& ref, QString listType);
QCoro::Task<Json> loadReactions(ProviderRef& ref, ChatMessage message);
QCoro::Task<QList<WorkflowTemplate>> loadWorkflowTemplates(ProviderRef& ref, QString companyId, bool companyScope);
void streamConversations(ProviderRef& ref, StreamSink<QList<Conversation>> sink);
void streamMessages(ProviderRef& ref, QString localKey, StreamSink<QList<ChatMessage>> sink);
void streamRealtimeStates(ProviderRef& ref, StreamSink<RealtimeState> sink);
}  // namespace composition

// ---- shell state ----
extern const StateProvider<DesktopSection> desktopSectionProvider;
extern const StateProvider<std::optional<Conversation>> selectedConversationProvider;
extern const StateProvider<std::optional<SelectedAppChat>> selectedAppChatProvider;
extern const StateProvider<ProfilePage> profilePageProvider;
extern const StateHolderProvider<RailWidthHolder> railWidthProvider;
extern const StateHolderProvider<ThemeModeHolder> themeModeProvider;
// Close to tray and start at login; made when the general settings are first read, which
// reconciles start at login with the real entry.
extern const StateHolderProvider<DesktopGeneralPrefsHolder> desktopGeneralPrefsProvider;
extern const StateHolderProvider<DesktopShortcutPrefsHolder> desktopShortcutPrefsProvider;
extern const StateHolderProvider<SelectedCompanyHolder> selectedCompanyIdProvider;
// The signed-in user's role entry for a company id; none without a session or without a
// role there. Screens gate their company actions on it (features/company/presentation/company_perm.h).
extern const DerivedFamily<std::optional<CompanyRoleAccess>, QString> companyAccessProvider;
// Keeps the selected company one of the user's companies while something watches it (the
// rail's switcher does); the selected company's summary, none before the list arrived.
extern const DerivedProvider<NoValue> selectedCompanySyncProvider;
extern const DerivedProvider<std::optional<CompanySummary>> currentCompanyProvider;
// Run after a step that changed the user's companies or roles (creating a company, accepting
// an invitation, leaving, a boss transfer, dissolving): renews the session, so the company
// rights it carries are the server's new ones, and then reloads the company list and the
// received invitations, so the screens rebuild with both. A failed renewal is logged and the
// lists reload all the same.
using CompanyRightsRenewal = std::function<QCoro::Task<void>()>;
extern const ServiceProvider<CompanyRightsRenewal> renewCompanyRightsProvider;

// ---- one-shot requests ----
using OneShotText = std::optional<QString>;
extern const StateProvider<OneShotText> pendingShareShortCodeProvider;
// A message to locate in the chat of its conversation (a global-search hit): that chat serves
// it once its messages are on screen; opening another conversation drops it.
struct ChatLocate {
    QString conversationKey;
    QString messageId;
    bool operator==(const ChatLocate&) const = default;
};
using PendingChatLocate = std::optional<ChatLocate>;
extern const StateProvider<PendingChatLocate> pendingChatLocateProvider;
extern const StateProvider<OneShotText> workflowFocusInstanceIdProvider;
extern const StateProvider<std::optional<WorkflowStartDraft>> workflowStartDraftProvider;
extern const StateProvider<OneShotText> companyFocusCompanyIdProvider;
extern const StateProvider<OneShotText> companyFocusViewProvider;
extern const StateProvider<CompanyOrgAction> companyOrgActionProvider;

// The assistant's state per conversation local key, shared by the chat workspace, the app
// chat, the dynamic cards and the timeline: it is producing a reply; the user stopped it.
extern const StateFamily<bool, QString> assistantThinkingProvider;
extern const StateFamily<bool, QString> assistantInterruptedProvider;

// Whether a one-shot text request is pending (an empty text counts as none).
inline bool isPending(const OneShotText& request) { return request && !request->isEmpty(); }
inline bool isPending(const PendingChatLocate& request) { return request && !request->messageId.isEmpty(); }

// ---- server data without key ----
// X(value type, name, repository, call, scope): `perUser` for what belongs to the signed-in
// user (dropped when another user signs in), `app` for what is the same for everyone.
#define ORVANE_SERVER_DATA(X)                                                                                          \
    X(QList<CompanySummary>, companiesProvider, companyRepositoryProvider, fetchMine(), perUser)                       \
    X(QList<CompanyPermission>, companyPermissionsProvider, companyRepositoryProvider, fetchPermissions(), app)        \
    X(QList<CompanyInvite>, myCompanyInvitesProvider, companyRepositoryProvider, fetchMyInvites(), perUser)            \
    X(QList<FriendContact>, friendsProvider, contactsRepositoryProvider, fetchFriends(), perUser)                      \
    X(QList<GroupContact>, groupsProvider, contactsRepositoryProvider, fetchGroups(), perUser)                         \
    X(QList<FriendRequest>, friendRequestsProvider, contactsRepositoryProvider, fetchFriendRequests(), perUser)        \
    X(QList<SentFriendRequest>, sentFriendRequestsProvider, contactsRepositoryProvider,                                \
      fetchSentFriendRequests(), perUser)                                                                              \
    X(AccountSettings, accountSettingsProvider, accountRepositoryProvider, fetchSettings(), perUser)                   \
    X(QList<AccountDevice>, accountDevicesProvider, accountRepositoryProvider, fetchDevices(), perUser)                \
    X(AccountAbout, accountAboutProvider, accountRepositoryProvider, fetchAbout(), app)                                \
    X(QList<UserFeedback>, myFeedbackProvider, accountRepositoryProvider, fetchFeedback(), perUser)                    \
    X(MessageFavoritePage, favoritesProvider, favoritesRepositoryProvider, fetch(), perUser)                           \
    X(int, interactionUnreadCountProvider, businessRepositoryProvider, fetchUnreadCount(), perUser)
#define ORVANE_DECLARE(Type, name, repo, call, scope) extern const AsyncProvider<Type> name;
ORVANE_SERVER_DATA(ORVANE_DECLARE)
#undef ORVANE_DECLARE
extern const AsyncProvider<QList<LoginSource>> loginSourcesProvider;
// The signed-in user's profile; none without a session. Reloads on every new sign-in state.
extern const AsyncProvider<std::optional<UserProfile>> currentUserProfileProvider;

// ---- server data by key ----
// X(value type, name, repository, call with the key, scope). The group members are without the
// signed-in user (display and mentions); the management list includes him.
#define ORVANE_KEYED_SERVER_DATA(X)                                                                                    \
    X(UserProfile, userProfileProvider, apiClientProvider, fetchUserProfile(key), perUser)                             \
    X(GroupContact, groupDetailProvider, contactsRepositoryProvider, fetchGroupDetail(key), perUser)                   \
    X(QList<GroupMemberContact>, groupMembersProvider, contactsRepositoryProvider,                                     \
      fetchGroupMembers(key, true), perUser)                                                                           \
    X(QList<GroupMemberContact>, groupManagementMembersProvider, contactsRepositoryProvider,                           \
      fetchGroupMembers(key, false), perUser)                                                                          \
    X(GroupPermissionInfo, groupPermissionProvider, contactsRepositoryProvider, fetchGroupPermission(key), perUser)    \
    X(QList<CompanyMemberRecord>, companyMembersProvider, companyRepositoryProvider,                                   \
      fetchMembers(key, QString()), perUser)                                                                           \
    X(CompanyDetail, companyDetailProvider, companyRepositoryProvider, fetchDetail(key), perUser)                      \
    X(CompanyContacts, companyContactsProvider, companyRepositoryProvider, fetchContacts(key), perUser)                \
    X(QList<CompanyJoinRequest>, companyJoinRequestsProvider, companyRepositoryProvider,                               \
      fetchJoinRequests(key), perUser)                                                                                 \
    X(QList<CompanyRoleRecord>, companyRolesProvider, companyRepositoryProvider, fetchRoles(key), perUser)             \
    X(QList<CompanyAnnouncement>, companyAnnouncementsProvider, companyRepositoryProvider,                             \
      fetchAnnouncements(key), perUser)                                                                                \
    X(CompanyStatistics, companyStatisticsProvider, companyRepositoryProvider, fetchStatistics(key), perUser)          \
    X(QList<CompanyAuditRecord>, companyAuditLogProvider, companyRepositoryProvider, fetchAuditLog(key), perUser)      \
    X(QList<CompanyDepartmentRecord>, companyDepartmentsProvider, companyRepositoryProvider,                           \
      fetchDepartments(key), perUser)                                                                                  \
    X(QList<CompanySubsidiary>, companySubsidiariesProvider, companyRepositoryProvider,                                \
      fetchSubsidiaries(key), perUser)                                                                                 \
    X(QList<CompanyInvite>, companyInvitesProvider, companyRepositoryProvider, fetchCompanyInvites(key), perUser)      \
    X(QList<CompanyMemberHistory>, companyMemberHistoryProvider, companyRepositoryProvider,                            \
      fetchMemberHistory(key), perUser)                                                                                \
    X(QList<CompanyFieldConfig>, companyFieldConfigProvider, companyRepositoryProvider,                                \
      fetchFieldConfig(key), perUser)                                                                                  \
    X(UserFeedbackDetail, feedbackDetailProvider, accountRepositoryProvider, fetchFeedbackDetail(key), perUser)
#define ORVANE_DECLARE(Type, name, repo, call, scope) extern const AsyncFamily<Type, QString> name;
ORVANE_KEYED_SERVER_DATA(ORVANE_DECLARE)
#undef ORVANE_DECLARE
extern const AsyncFamily<std::optional<Json>, QString> groupPinnedMessageProvider;
// Messages that exist only locally have no reactions: an empty list without a request.
extern const Family<AsyncProvider<Json>, ChatMessage, ChatMessageKeyLess> messageReactionsProvider;

// An empty company id gives an empty list without a request.
extern const AsyncFamily<QList<WorkflowTemplate>, QString> companyWorkflowTemplatesProvider;
extern const AsyncFamily<QList<WorkflowTemplate>, QString> companyScopeWorkflowTemplatesProvider;
// By list type, for the selected company; every list reloads when another company is selected.
// The instances' JSON forms (WorkflowInstance::toJson), read back with workflowInstancesOf.
extern const AsyncFamily<Json, QString> workflowListProvider;
extern const AsyncFamily<QList<WorkflowBusinessRecord>, std::optional<QString>> workflowBusinessHistoryProvider;
// By read-status filter: 0 unread only, -1 all.
extern const AsyncFamily<InteractionNoticePage, int> interactionNoticesProvider;

// ---- live data from the chat engine ----
// (QList: records without value equality, so every new list counts as a change.)
extern const StreamProvider<QList<Conversation>> conversationsProvider;
extern const StreamFamily<QList<ChatMessage>, QString> messagesProvider;
extern const StreamProvider<RealtimeState> realtimeStateProvider;

}  // namespace orvane
