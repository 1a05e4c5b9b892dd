/*
 * Defines the providers that screens watch, and the loader and stream functions behind them. A
 * loader watches its repository, and sometimes the session or the selected company, then awaits
 * one request; a stream function subscribes to the chat repository, passes what arrives to its
 * sink and registers its cleanup with onDispose. Provider bodies name other providers only when
 * called with a ref, so the order of the definitions does not matter. Values that belong to one
 * user carry the per-user scope.
 */
#include "features/providers/state_providers.h"

#include "domain/auth/login_source.h"

#include <iterator>

namespace orvane {

QString profilePageName(ProfilePage page) {
    // Indexed by the enum's numeric value, so the names must stand in the order of ProfilePage:
    // devices is 2 and gives "devices". A page added to the enum without a name at the same
    // position shifts the later names or reads past the end.
    static const char* const kNames[] = {"account", "security",  "devices", "notifications", "appearance", "feedback",
                                         "storage", "general",   "shortcuts", "plugins",     "about"};
    return QString::fromLatin1(kNames[static_cast<int>(page)]);
}

// Compares no field but the two ids. Equal local ids fall through to the server id, so a message
// that gains its server id later becomes a different key and gets a reactions entry of its own.
bool ChatMessageKeyLess::operator()(const ChatMessage& a, const ChatMessage& b) const {
    const auto& x = a.fields();
    const auto& y = b.fields();
    if (x.localId != y.localId) return x.localId < y.localId;
    return x.serverId < y.serverId;
}

namespace composition {

namespace {

// Folds "no session" into an empty optional, so that callers can compare users directly, signed
// out included.
std::optional<QString> signedInUserId(const AuthState& state) {
    if (!state.session) return std::nullopt;
    return state.session->userId();
}

}  // namespace

std::shared_ptr<SelectedCompanyHolder> makeSelectedCompany(ProviderRef& ref) {
    auto preferences = ref.watch(preferencesProvider);
    ProviderRef reader = ref;
    // The controller works on the preferences object by reference, so the deleter captures the
    // pointer to it: the preferences stay alive until the controller has been deleted.
    auto controller = std::shared_ptr<SelectedCompanyController>(
        new SelectedCompanyController(*preferences,
                                      [reader]() -> std::optional<QString> {
                                          // Read at call time through a copied ref, not watched: a
                                          // watch would tie this provider to every sign-in change,
                                          // which the listener below handles more narrowly.
                                          return signedInUserId(reader.read(authControllerProvider));
                                      }),
        [preferences](SelectedCompanyController* owned) { delete owned; });
    // Each user gets back his own selection; a refreshed session keeps the user and changes nothing.
    std::weak_ptr<SelectedCompanyController> weak = controller;
    // Holds the controller weakly, so that the listener does not keep it alive; once it is gone, a
    // late change does nothing.
    ref.listen(authControllerProvider, [weak](const std::optional<AuthState>& previous, const AuthState& next) {
        // A missing previous state counts as signed out. Going from user "a" to "a" returns early,
        // while "a" to signed out reloads with an empty optional.
        const auto before = previous ? signedInUserId(*previous) : std::nullopt;
        const auto after = signedInUserId(next);
        if (before == after) return;
        if (auto live = weak.lock()) live->reloadForUser(after);
    });
    return std::make_shared<SelectedCompanyHolder>(std::move(controller));
}

QCoro::Task<std::optional<UserProfile>> loadCurrentUserProfile(ProviderRef& ref) {
    // Kept as a copy in the coroutine frame. Watching it is what reruns the load; the API client
    // below is only read, so replacing the client alone does not.
    const AuthState state = ref.watch(authControllerProvider);
    const auto userId = signedInUserId(state);
    if (!userId || userId->isEmpty()) co_return std::nullopt;
    auto api = ref.read(apiClientProvider);
    co_return co_await api->fetchUserProfile(*userId);
}

// A failed fetch throws out of the co_await, so withDefault is not reached and the provider gets
// the error instead of a default list.
QCoro::Task<QList<LoginSource>> loadLoginSources(ProviderRef& ref) {
    auto repository = ref.watch(authRepositoryProvider);
    co_return LoginSource::withDefault(co_await repository->fetchLoginSources());
}

// ref is a reference, so both watches come before the first co_await, as in the other loaders;
// after a suspension nothing here guarantees that it is still valid. With no company selected, the
// empty optional is passed on to the repository.
QCoro::Task<Json> loadWorkflowList(ProviderRef& ref, QString listType) {
    const std::optional<QString> companyId = ref.watch(selectedCompanyIdProvider);
    auto repository = ref.watch(workflowRepositoryProvider);
    auto request = repository->fetchMine(std::move(listType), companyId);
    const QList<WorkflowInstance> instances = co_await std::move(request);
    co_return workflowJsonList(instances);
}

QCoro::Task<Json> loadReactions(ProviderRef& ref, ChatMessage message) {
    // Refers into message, so it must not be used once message has been moved into the request
    // below.
    const auto& serverId = message.fields().serverId;
    if (!serverId || serverId->isEmpty()) co_return Json::array();
    auto chat = ref.watch(chatRepositoryProvider);
    co_return co_await chat->fetchReactions(std::move(message));
}

// Takes the id by value because the families pass a reference to their key, and the coroutine
// needs a copy of its own across the await. An empty id returns before the repository is watched,
// so that result does not depend on it.
QCoro::Task<QList<WorkflowTemplate>> loadWorkflowTemplates(ProviderRef& ref, QString companyId,
                                                           bool companyScope) {
    if (companyId.isEmpty()) co_return QList<WorkflowTemplate>{};
    auto repository = ref.watch(workflowRepositoryProvider);
    if (companyScope) co_return co_await repository->fetchCompanyScopeTemplates(std::move(companyId));
    co_return co_await repository->fetchCompanyTemplates(std::move(companyId));
}

// Both callbacks hold their own copy of the sink, since they run long after this function has
// returned.
void streamConversations(ProviderRef& ref, StreamSink<QList<Conversation>> sink) {
    auto chat = ref.watch(chatRepositoryProvider);
    // Moved, not copied: each record is only handed on, so a long list touches none of them.
    auto unsubscribe = chat->watchConversations(
        [sink](std::vector<Conversation> list) {
            sink.add(QList<Conversation>(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end())));
        },
                                                [sink](std::exception_ptr error) { sink.addError(error); });
    // Without this the chat repository would go on calling into the sink of a disposed provider.
    ref.onDispose(std::move(unsubscribe));
}

// One subscription per local key. Lists and errors go to the same sink, so a watcher also learns
// of a failure.
void streamMessages(ProviderRef& ref, QString localKey, StreamSink<QList<ChatMessage>> sink) {
    auto chat = ref.watch(chatRepositoryProvider);
    auto unsubscribe = chat->watchMessagesByKey(
        localKey, [sink](std::vector<ChatMessage> list) { sink.add(QList<ChatMessage>(list.begin(), list.end())); },
        [sink](std::exception_ptr error) { sink.addError(error); });
    ref.onDispose(std::move(unsubscribe));
}

void streamRealtimeStates(ProviderRef& ref, StreamSink<RealtimeState> sink) {
    auto chat = ref.watch(chatRepositoryProvider);
    // The repository gets only a raw pointer to this object, so the dispose callback below must
    // own it; otherwise it would be deleted when this function returns.
    auto context = std::make_shared<QObject>();
    chat->watchRealtimeStates(context.get(), [sink](RealtimeState state) { sink.add(state); });
    ref.onDispose([context]() mutable { context.reset(); });
}

}  // namespace composition
namespace {
// Give this to a provider that holds one user's data. Those declared without it, such as the theme
// and the rail width, take the default scope.
constexpr ProviderScope kPerUser = ProviderScope::perUser;
}  // namespace

const StateProvider<DesktopSection> desktopSectionProvider{"desktopSectionProvider", DesktopSection::chats,
                                                           kPerUser};
const StateProvider<std::optional<Conversation>> selectedConversationProvider{
    "selectedConversationProvider", std::optional<Conversation>{}, kPerUser};
const StateProvider<std::optional<SelectedAppChat>> selectedAppChatProvider{
    "selectedAppChatProvider", std::optional<SelectedAppChat>{}, kPerUser};
const StateProvider<ProfilePage> profilePageProvider{"profilePageProvider", ProfilePage::account, kPerUser};
const StateHolderProvider<RailWidthHolder> railWidthProvider{
    "railWidthProvider", [](ProviderRef& ref) {
        // Built on the watched preferences, so replacing them makes a new controller rather than
        // leaving one that writes to the old object.
        return std::make_shared<RailWidthHolder>(
            std::make_shared<RailWidthController>(*ref.watch(preferencesProvider)));
    }};
const StateHolderProvider<ThemeModeHolder> themeModeProvider{
    "themeModeProvider", [](ProviderRef& ref) {
        return std::make_shared<ThemeModeHolder>(
            std::make_shared<ThemeModeController>(*ref.watch(preferencesProvider)));
    }};
const StateHolderProvider<DesktopGeneralPrefsHolder> desktopGeneralPrefsProvider{
    "desktopGeneralPrefsProvider", [](ProviderRef& ref) {
        // What createPlatform() returns goes straight into a shared_ptr, so its ownership passes
        // to the prefs.
        return std::make_shared<DesktopGeneralPrefsHolder>(std::make_shared<DesktopGeneralPrefs>(
            *ref.watch(preferencesProvider),
            std::shared_ptr<LaunchAtStartup>(LaunchAtStartup::createPlatform())));
    }};
const StateHolderProvider<DesktopShortcutPrefsHolder> desktopShortcutPrefsProvider{
    "desktopShortcutPrefsProvider", [](ProviderRef& ref) {
        return std::make_shared<DesktopShortcutPrefsHolder>(
            std::make_shared<DesktopShortcutPrefs>(*ref.watch(preferencesProvider)));
    }};
// Not scoped per user, because the listener set up in makeSelectedCompany switches the selection
// when the user changes.
const StateHolderProvider<SelectedCompanyHolder> selectedCompanyIdProvider{
    "selectedCompanyIdProvider", [](ProviderRef& ref) { return composition::makeSelectedCompany(ref); }};
// Not one user's: a link may come before anyone signs in. The change-of-user reset clears it
// only when a signed-in user goes.
const StateProvider<OneShotText> pendingShareShortCodeProvider{"pendingShareShortCodeProvider", OneShotText{}};
const StateProvider<PendingChatLocate> pendingChatLocateProvider{"pendingChatLocateProvider", PendingChatLocate{},
                                                                 kPerUser};
const StateProvider<OneShotText> workflowFocusInstanceIdProvider{"workflowFocusInstanceIdProvider",
                                                                 OneShotText{}, kPerUser};
const StateProvider<std::optional<WorkflowStartDraft>> workflowStartDraftProvider{
    "workflowStartDraftProvider", std::optional<WorkflowStartDraft>{}, kPerUser};
const StateProvider<OneShotText> companyFocusCompanyIdProvider{"companyFocusCompanyIdProvider", OneShotText{},
                                                               kPerUser};
const StateProvider<OneShotText> companyFocusViewProvider{"companyFocusViewProvider", OneShotText{}, kPerUser};
const StateProvider<CompanyOrgAction> companyOrgActionProvider{"companyOrgActionProvider", CompanyOrgAction::none,
                                                               kPerUser};
const StateFamily<bool, QString> assistantThinkingProvider{
    "assistantThinkingProvider", [](ProviderRef&, const QString&) { return false; }, kPerUser};
const StateFamily<bool, QString> assistantInterruptedProvider{
    "assistantInterruptedProvider", [](ProviderRef&, const QString&) { return false; }, kPerUser};
const AsyncProvider<QList<LoginSource>> loginSourcesProvider{"loginSourcesProvider",
                                                             composition::loadLoginSources};
const AsyncProvider<std::optional<UserProfile>> currentUserProfileProvider{
    "currentUserProfileProvider", composition::loadCurrentUserProfile, kPerUser};
// The lambda is no coroutine: it hands back the repository's task, so no frame of its own holds
// ref or the key.
const AsyncFamily<std::optional<Json>, QString> groupPinnedMessageProvider{
    "groupPinnedMessageProvider",
    [](ProviderRef& ref, const QString& groupId) {
        return ref.watch(chatRepositoryProvider)->fetchPinnedMessage(groupId);
    },
    kPerUser};
// The comparator lets a whole message serve as key: two copies with the same ids but different
// text share one entry.
const Family<AsyncProvider<Json>, ChatMessage, ChatMessageKeyLess> messageReactionsProvider{
    "messageReactionsProvider", composition::loadReactions, kPerUser};
const AsyncFamily<QList<WorkflowTemplate>, QString> companyWorkflowTemplatesProvider{
    "companyWorkflowTemplatesProvider",
    [](ProviderRef& ref, const QString& id) { return composition::loadWorkflowTemplates(ref, id, false); },
    kPerUser};
// A separate family, not a flag in the key: the same company id can have both lists cached, and
// each must be invalidated on its own.
const AsyncFamily<QList<WorkflowTemplate>, QString> companyScopeWorkflowTemplatesProvider{
    "companyScopeWorkflowTemplatesProvider",
    [](ProviderRef& ref, const QString& id) { return composition::loadWorkflowTemplates(ref, id, true); },
    kPerUser};
// The company is not part of the key, so an entry is reloaded for the newly selected company
// rather than kept once per company.
const AsyncFamily<Json, QString> workflowListProvider{"workflowListProvider", composition::loadWorkflowList,
                                                      kPerUser};
// Here the company is the key. An empty optional is an entry of its own, and selecting another
// company reloads nothing by itself.
const AsyncFamily<QList<WorkflowBusinessRecord>, std::optional<QString>> workflowBusinessHistoryProvider{
    "workflowBusinessHistoryProvider",
    [](ProviderRef& ref, const std::optional<QString>& companyId) {
        return ref.watch(workflowRepositoryProvider)->fetchBusinessHistory(companyId);
    },
    kPerUser};
// Each filter value is a separate entry, so after a notice is read both 0 and -1 need
// invalidating.
const AsyncFamily<InteractionNoticePage, int> interactionNoticesProvider{
    "interactionNoticesProvider",
    [](ProviderRef& ref, const int& filter) {
        return ref.watch(businessRepositoryProvider)->fetchNotices(filter);
    },
    kPerUser};
const StreamProvider<QList<Conversation>> conversationsProvider{"conversationsProvider",
                                                                composition::streamConversations, kPerUser};
const StreamFamily<QList<ChatMessage>, QString> messagesProvider{"messagesProvider", composition::streamMessages,
                                                                 kPerUser};
// Unlike the two streams above it has no per-user scope; it resubscribes when the watched chat
// repository changes.
const StreamProvider<RealtimeState> realtimeStateProvider{"realtimeStateProvider",
                                                          composition::streamRealtimeStates};

// Turns each row of a list macro into one provider. The call is pasted after the arrow, so it
// brings its own arguments, and #name makes the provider's text name match the variable. A row
// (Json, favoritesProvider, favoritesRepositoryProvider, fetch(), perUser) would give a loader
// returning ref.watch(favoritesRepositoryProvider)->fetch().
#define ORVANE_DEFINE(Type, name, repo, call, scope)                                                          \
    const AsyncProvider<Type> name{                                                                           \
        #name, [](ProviderRef& ref) -> QCoro::Task<Type> { return ref.watch(repo)->call; }, ProviderScope::scope};
// The list macro expands whatever ORVANE_DEFINE means at this point, hence the #undef before the
// keyed form. There the lambda's parameter must stay named key, since a row's call can use it.
ORVANE_SERVER_DATA(ORVANE_DEFINE)
#undef ORVANE_DEFINE
#define ORVANE_DEFINE(Type, name, repo, call, scope)                                                     \
    const AsyncFamily<Type, QString> name{                                                               \
        #name, [](ProviderRef& ref, const QString& key) -> QCoro::Task<Type> { return ref.watch(repo)->call; }, \
        ProviderScope::scope};
ORVANE_KEYED_SERVER_DATA(ORVANE_DEFINE)
#undef ORVANE_DEFINE

}  // namespace orvane
