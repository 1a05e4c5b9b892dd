#include "app/composition/state_providers.h"

#include "features/auth/domain/login_source.h"

namespace orvane {

QString profilePageName(ProfilePage page) {
    static const char* const kNames[] = {"account", "security",  "devices", "notifications", "appearance", "feedback",
                                         "storage", "general",   "shortcuts", "plugins",     "about"};
    return QString::fromLatin1(kNames[static_cast<int>(page)]);
}

bool ChatMessageKeyLess::operator()(const ChatMessage& a, const ChatMessage& b) const {
    const auto& x = a.fields();
    const auto& y = b.fields();
    if (x.localId != y.localId) return x.localId < y.localId;
    return x.serverId < y.serverId;
}

namespace composition {

namespace {

std::optional<QString> signedInUserId(const AuthState& state) {
    if (!state.session) return std::nullopt;
    return state.session->userId();
}

}  // namespace

std::shared_ptr<SelectedCompanyHolder> makeSelectedCompany(ProviderRef& ref) {
    auto preferences = ref.watch(preferencesProvider);
    ProviderRef reader = ref;
    auto controller = std::shared_ptr<SelectedCompanyController>(
        new SelectedCompanyController(*preferences,
                                      [reader]() -> std::optional<QString> {
                                          return signedInUserId(reader.read(authControllerProvider));
                                      }),
        [preferences](SelectedCompanyController* owned) { delete owned; });
    // Each user gets back his own selection; a refreshed session keeps the user and changes nothing.
    std::weak_ptr<SelectedCompanyController> weak = controller;
    ref.listen(authControllerProvider, [weak](const std::optional<AuthState>& previous, const AuthState& next) {
        const auto before = previous ? signedInUserId(*previous) : std::nullopt;
        const auto after = signedInUserId(next);
        if (before == after) return;
        if (auto live = weak.lock()) live->reloadForUser(after);
    });
    return std::make_shared<SelectedCompanyHolder>(std::move(controller));
}

QCoro::Task<std::optional<UserProfile>> loadCurrentUserProfile(ProviderRef& ref) {
    const AuthState state = ref.watch(authControllerProvider);
    const auto userId = signedInUserId(state);
    if (!userId || userId->isEmpty()) co_return std::nullopt;
    auto api = ref.read(apiClientProvider);
    co_return co_await api->fetchUserProfile(*userId);
}

QCoro::Task<QList<LoginSource>> loadLoginSources(ProviderRef& ref) {
    auto repository = ref.watch(authRepositoryProvider);
    co_return LoginSource::withDefault(co_await repository->fetchLoginSources());
}

QCoro::Task<Json> loadWorkflowList(ProviderRef& ref, QString listType) {
    const std::optional<QString> companyId = ref.watch(selectedCompanyIdProvider);
    auto repository = ref.watch(workflowRepositoryProvider);
    co_return co_await repository->fetchMine(std::move(listType), companyId);
}

QCoro::Task<Json> loadReactions(ProviderRef& ref, ChatMessage message) {
    const auto& serverId = message.fields().serverId;
    if (!serverId || serverId->isEmpty()) co_return Json::array();
    auto chat = ref.watch(chatRepositoryProvider);
    co_return co_await chat->fetchReactions(std::move(message));
}

QCoro::Task<Json> loadCompanyData(ProviderRef& ref, QString kind, QString companyId) {
    auto repository = ref.watch(companyRepositoryProvider);
    co_return co_await repository->fetchCompanyData(std::move(kind), std::move(companyId));
}

QCoro::Task<Json> loadWorkflowTemplates(ProviderRef& ref, QString companyId, bool companyScope) {
    if (companyId.isEmpty()) co_return Json::array();
    auto repository = ref.watch(workflowRepositoryProvider);
    if (companyScope) co_return co_await repository->fetchCompanyScopeTemplates(std::move(companyId));
    co_return co_await repository->fetchCompanyTemplates(std::move(companyId));
}

void streamConversations(ProviderRef& ref, StreamSink<QList<Conversation>> sink) {
    auto chat = ref.watch(chatRepositoryProvider);
    auto unsubscribe = chat->watchConversations([sink](std::vector<Conversation> list) { sink.add(QList<Conversation>(list.begin(), list.end())); },
                                                [sink](std::exception_ptr error) { sink.addError(error); });
    ref.onDispose(std::move(unsubscribe));
}

void streamMessages(ProviderRef& ref, QString localKey, StreamSink<QList<ChatMessage>> sink) {
    auto chat = ref.watch(chatRepositoryProvider);
    auto unsubscribe = chat->watchMessagesByKey(
        localKey, [sink](std::vector<ChatMessage> list) { sink.add(QList<ChatMessage>(list.begin(), list.end())); },
        [sink](std::exception_ptr error) { sink.addError(error); });
    ref.onDispose(std::move(unsubscribe));
}

void streamRealtimeStates(ProviderRef& ref, StreamSink<RealtimeState> sink) {
    auto chat = ref.watch(chatRepositoryProvider);
    auto context = std::make_shared<QObject>();
    chat->watchRealtimeStates(context.get(), [sink](RealtimeState state) { sink.add(state); });
    ref.onDispose([context]() mutable { context.reset(); });
}

}  // namespace composition
}  // namespace orvane
