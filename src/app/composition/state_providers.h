#pragma once

// The composition root's state and data providers: what the shell shows, the one-shot
// requests between screens (none until written; the receiver clears them before it acts;
// an empty text counts as none) and the server data that screens share, cached until
// invalidated.

#include "app/composition/app_providers.h"
#include "app/composition/desktop_section.h"
#include "core/platform/launch_at_startup.h"

#include <optional>
#include <vector>

namespace orvane {

enum class CompanyOrgAction { none, create, discover };

enum class ProfilePage { account, security, devices, notifications, appearance, feedback, storage, general,
                         shortcuts, plugins, about };
QString profilePageName(ProfilePage page);

// The pending start of a workflow, written by openWorkflowStartForm.
struct WorkflowStartDraft {
    QString companyId;
    QString companyName;
    Json workflowTemplate = Json::object();
    QString title;
    Json initialValues = Json::object();
    bool operator==(const WorkflowStartDraft&) const = default;
};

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
QCoro::Task<Json> loadCompanyData(ProviderRef& ref, QString kind, QString companyId);
QCoro::Task<Json> loadWorkflowTemplates(ProviderRef& ref, QString companyId, bool companyScope);
void streamConversations(ProviderRef& ref, StreamSink<QList<Conversation>> sink);
void streamMessages(ProviderRef& ref, QString localKey, StreamSink<QList<ChatMessage>> sink);
void streamRealtimeStates(ProviderRef& ref, StreamSink<RealtimeState> sink);
}  // namespace composition

// ---- shell state ----
inline const StateProvider<DesktopSection> desktopSectionProvider{"desktopSectionProvider", DesktopSection::chats};
inline const StateProvider<std::optional<Conversation>> selectedConversationProvider{
    "selectedConversationProvider", std::optional<Conversation>{}};
inline const StateProvider<std::optional<SelectedAppChat>> selectedAppChatProvider{
    "selectedAppChatProvider", std::optional<SelectedAppChat>{}};
inline const StateProvider<ProfilePage> profilePageProvider{"profilePageProvider", ProfilePage::account};
inline const StateHolderProvider<RailWidthHolder> railWidthProvider{
    "railWidthProvider", [](ProviderRef& ref) {
        return std::make_shared<RailWidthHolder>(
            std::make_shared<RailWidthController>(*ref.watch(preferencesProvider)));
    }};
inline const StateHolderProvider<ThemeModeHolder> themeModeProvider{
    "themeModeProvider", [](ProviderRef& ref) {
        return std::make_shared<ThemeModeHolder>(
            std::make_shared<ThemeModeController>(*ref.watch(preferencesProvider)));
    }};
// Close to tray and start at login; made when the general settings are first read, which
// reconciles start at login with the real entry.
inline const StateHolderProvider<DesktopGeneralPrefsHolder> desktopGeneralPrefsProvider{
    "desktopGeneralPrefsProvider", [](ProviderRef& ref) {
        return std::make_shared<DesktopGeneralPrefsHolder>(std::make_shared<DesktopGeneralPrefs>(
            *ref.watch(preferencesProvider), std::shared_ptr<LaunchAtStartup>(LaunchAtStartup::createPlatform())));
    }};
inline const StateHolderProvider<DesktopShortcutPrefsHolder> desktopShortcutPrefsProvider{
    "desktopShortcutPrefsProvider", [](ProviderRef& ref) {
        return std::make_shared<DesktopShortcutPrefsHolder>(
            std::make_shared<DesktopShortcutPrefs>(*ref.watch(preferencesProvider)));
    }};
inline const StateHolderProvider<SelectedCompanyHolder> selectedCompanyIdProvider{
    "selectedCompanyIdProvider", [](ProviderRef& ref) { return composition::makeSelectedCompany(ref); }};

// ---- one-shot requests ----
using OneShotText = std::optional<QString>;
inline const StateProvider<OneShotText> pendingShareShortCodeProvider{"pendingShareShortCodeProvider", OneShotText{}};
inline const StateProvider<OneShotText> pendingChatFocusMessageIdProvider{"pendingChatFocusMessageIdProvider",
                                                                         OneShotText{}};
inline const StateProvider<OneShotText> workflowFocusInstanceIdProvider{"workflowFocusInstanceIdProvider",
                                                                       OneShotText{}};
inline const StateProvider<std::optional<WorkflowStartDraft>> workflowStartDraftProvider{
    "workflowStartDraftProvider", std::optional<WorkflowStartDraft>{}};
inline const StateProvider<OneShotText> companyFocusCompanyIdProvider{"companyFocusCompanyIdProvider", OneShotText{}};
inline const StateProvider<OneShotText> companyFocusViewProvider{"companyFocusViewProvider", OneShotText{}};
inline const StateProvider<CompanyOrgAction> companyOrgActionProvider{"companyOrgActionProvider",
                                                                      CompanyOrgAction::none};

// The assistant's state per conversation local key, shared by the chat workspace, the app
// chat, the dynamic cards and the timeline: it is producing a reply; the user stopped it.
inline const StateFamily<bool, QString> assistantThinkingProvider{"assistantThinkingProvider",
                                                                  [](ProviderRef&, const QString&) { return false; }};
inline const StateFamily<bool, QString> assistantInterruptedProvider{"assistantInterruptedProvider",
                                                                     [](ProviderRef&, const QString&) { return false; }};

// Whether a one-shot text request is pending (an empty text counts as none).
inline bool isPending(const OneShotText& request) { return request && !request->isEmpty(); }

// ---- server data without key ----
#define ORVANE_LOAD(Type, name, repo, call)                                                                 \
    inline const AsyncProvider<Type> name{#name, [](ProviderRef& ref) -> QCoro::Task<Type> {              \
                                              return ref.watch(repo)->call;                                \
                                          }};
ORVANE_LOAD(QList<CompanySummary>, companiesProvider, companyRepositoryProvider, fetchMine())
ORVANE_LOAD(Json, companyPermissionsProvider, companyRepositoryProvider, fetchPermissions())
ORVANE_LOAD(Json, myCompanyInvitesProvider, companyRepositoryProvider, fetchMyInvites())
ORVANE_LOAD(QList<FriendContact>, friendsProvider, contactsRepositoryProvider, fetchFriends())
ORVANE_LOAD(QList<GroupContact>, groupsProvider, contactsRepositoryProvider, fetchGroups())
ORVANE_LOAD(QList<FriendRequest>, friendRequestsProvider, contactsRepositoryProvider, fetchFriendRequests())
ORVANE_LOAD(QList<SentFriendRequest>, sentFriendRequestsProvider, contactsRepositoryProvider,
            fetchSentFriendRequests())
ORVANE_LOAD(AccountSettings, accountSettingsProvider, accountRepositoryProvider, fetchSettings())
ORVANE_LOAD(Json, accountDevicesProvider, accountRepositoryProvider, fetchDevices())
ORVANE_LOAD(Json, accountAboutProvider, accountRepositoryProvider, fetchAbout())
ORVANE_LOAD(Json, myFeedbackProvider, accountRepositoryProvider, fetchFeedback())
ORVANE_LOAD(Json, favoritesProvider, favoritesRepositoryProvider, fetch())
ORVANE_LOAD(int, interactionUnreadCountProvider, businessRepositoryProvider, fetchUnreadCount())
#undef ORVANE_LOAD
inline const AsyncProvider<QList<LoginSource>> loginSourcesProvider{"loginSourcesProvider",
                                                                    composition::loadLoginSources};
// The signed-in user's profile; none without a session. Reloads on every new sign-in state.
inline const AsyncProvider<std::optional<UserProfile>> currentUserProfileProvider{
    "currentUserProfileProvider", composition::loadCurrentUserProfile};

// ---- server data by key ----
#define ORVANE_KEYED_LOAD(Type, name, repo, call)                                                         \
    inline const AsyncFamily<Type, QString> name{#name,                                                   \
                                                 [](ProviderRef& ref, const QString& key) -> QCoro::Task<Type> { \
                                                     return ref.watch(repo)->call;                        \
                                                 }};
ORVANE_KEYED_LOAD(UserProfile, userProfileProvider, apiClientProvider, fetchUserProfile(key))
ORVANE_KEYED_LOAD(GroupContact, groupDetailProvider, contactsRepositoryProvider, fetchGroupDetail(key))
// Without the signed-in user (display and mentions); the management list includes him.
ORVANE_KEYED_LOAD(QList<GroupMemberContact>, groupMembersProvider, contactsRepositoryProvider,
                  fetchGroupMembers(key, true))
ORVANE_KEYED_LOAD(QList<GroupMemberContact>, groupManagementMembersProvider, contactsRepositoryProvider,
                  fetchGroupMembers(key, false))
ORVANE_KEYED_LOAD(GroupPermissionInfo, groupPermissionProvider, contactsRepositoryProvider, fetchGroupPermission(key))
ORVANE_KEYED_LOAD(Json, companyMembersProvider, companyRepositoryProvider, fetchMembers(key, QString()))
ORVANE_KEYED_LOAD(Json, feedbackDetailProvider, accountRepositoryProvider, fetchFeedbackDetail(key))
#undef ORVANE_KEYED_LOAD
inline const AsyncFamily<std::optional<Json>, QString> groupPinnedMessageProvider{
    "groupPinnedMessageProvider", [](ProviderRef& ref, const QString& groupId) {
        return ref.watch(chatRepositoryProvider)->fetchPinnedMessage(groupId);
    }};
// Messages that exist only locally have no reactions: an empty list without a request.
inline const Family<AsyncProvider<Json>, ChatMessage, ChatMessageKeyLess> messageReactionsProvider{
    "messageReactionsProvider", composition::loadReactions};

#define ORVANE_COMPANY_LOAD(name, kind)                                                            \
    inline const AsyncFamily<Json, QString> name{#name, [](ProviderRef& ref, const QString& id) { \
                                                    return composition::loadCompanyData(ref, kind, id); \
                                                }};
ORVANE_COMPANY_LOAD(companyDetailProvider, "detail")
ORVANE_COMPANY_LOAD(companyContactsProvider, "contacts")
ORVANE_COMPANY_LOAD(companyJoinRequestsProvider, "joinRequests")
ORVANE_COMPANY_LOAD(companyRolesProvider, "roles")
ORVANE_COMPANY_LOAD(companyAnnouncementsProvider, "announcements")
ORVANE_COMPANY_LOAD(companyStatisticsProvider, "statistics")
ORVANE_COMPANY_LOAD(companyAuditLogProvider, "auditLog")
ORVANE_COMPANY_LOAD(companyDepartmentsProvider, "departments")
ORVANE_COMPANY_LOAD(companySubsidiariesProvider, "subsidiaries")
ORVANE_COMPANY_LOAD(companyInvitesProvider, "companyInvites")
ORVANE_COMPANY_LOAD(companyMemberHistoryProvider, "memberHistory")
ORVANE_COMPANY_LOAD(companyFieldConfigProvider, "fieldConfig")
#undef ORVANE_COMPANY_LOAD

// An empty company id gives an empty list without a request.
inline const AsyncFamily<Json, QString> companyWorkflowTemplatesProvider{
    "companyWorkflowTemplatesProvider",
    [](ProviderRef& ref, const QString& id) { return composition::loadWorkflowTemplates(ref, id, false); }};
inline const AsyncFamily<Json, QString> companyScopeWorkflowTemplatesProvider{
    "companyScopeWorkflowTemplatesProvider",
    [](ProviderRef& ref, const QString& id) { return composition::loadWorkflowTemplates(ref, id, true); }};
// By list type, for the selected company; every list reloads when another company is selected.
inline const AsyncFamily<Json, QString> workflowListProvider{"workflowListProvider", composition::loadWorkflowList};
inline const AsyncFamily<Json, std::optional<QString>> workflowBusinessHistoryProvider{
    "workflowBusinessHistoryProvider", [](ProviderRef& ref, const std::optional<QString>& companyId) {
        return ref.watch(workflowRepositoryProvider)->fetchBusinessHistory(companyId);
    }};
// By read-status filter: 0 unread only, -1 all.
inline const AsyncFamily<Json, int> interactionNoticesProvider{
    "interactionNoticesProvider",
    [](ProviderRef& ref, const int& filter) { return ref.watch(businessRepositoryProvider)->fetchNotices(filter); }};

// ---- live data from the chat engine ----
// (QList: records without value equality, so every new list counts as a change.)
inline const StreamProvider<QList<Conversation>> conversationsProvider{"conversationsProvider",
                                                                       composition::streamConversations};
inline const StreamFamily<QList<ChatMessage>, QString> messagesProvider{"messagesProvider",
                                                                        composition::streamMessages};
inline const StreamProvider<RealtimeState> realtimeStateProvider{"realtimeStateProvider",
                                                                 composition::streamRealtimeStates};

}  // namespace orvane
