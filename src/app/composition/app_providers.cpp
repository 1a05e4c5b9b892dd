#include "features/providers/app_providers.h"

#include "core/errors/api_error_text.h"
#include "core/platform/app_identity.h"
#include "core/security/platform_secure_value_store.h"
#include "core/utils/async.h"

namespace orvane::composition {

namespace {

// Owns `object` and keeps `keep` (what it holds references to) alive as long as it lives.
template <typename T, typename... Keep>
std::shared_ptr<T> keepingAlive(T* object, Keep... keep) {
    return std::shared_ptr<T>(object, [keep...](T* owned) { delete owned; });
}

QCoro::Task<std::optional<AccountSettings>> fetchAccountSettings(ProviderRef ref) {
    auto repository = ref.read(accountRepositoryProvider);
    co_return co_await repository->fetchSettings();
}

}  // namespace

std::shared_ptr<ImApiClient> makeApiClient() {
    auto api = std::make_shared<ImApiClient>();
    api->setAppVersionProvider([] { return AppIdentity::version(); });
    std::weak_ptr<ImApiClient> weak = api;
    setApiErrorAuthRules(ApiErrorAuthRules{
        [weak](const QString& url) {
            auto client = weak.lock();
            return client && client->shouldAttachImAuth(url);
        },
        [](const QString& path) { return ImApiClient::isPublicFilePath(path); }});
    return api;
}

std::shared_ptr<SecureValueStore> makeSecureValueStore(std::shared_ptr<PreferencesStore> preferences) {
    return keepingAlive<SecureValueStore>(new PlatformSecureValueStore(*preferences), preferences);
}

std::shared_ptr<AuthRepository> makeAuthRepository(ProviderRef& ref) {
    auto api = ref.watch(apiClientProvider);
    auto preferences = ref.watch(preferencesProvider);
    auto secure = ref.watch(secureValueStoreProvider);
    return keepingAlive(new AuthRepository(*api, *preferences, *secure), api, preferences, secure);
}

ChatRepository::AccountSettingsLoader accountSettingsLoader(const ProviderRef& ref) {
    return [ref] { return fetchAccountSettings(ref); };
}

std::shared_ptr<ChatRepository> makeChatRepository(ProviderRef& ref) {
    auto database = ref.watch(localDatabaseProvider);
    auto api = ref.watch(apiClientProvider);
    auto realtime = ref.watch(realtimeClientProvider);
    auto toasts = ref.watch(desktopNotificationServiceProvider);
    auto chat = std::make_shared<ChatRepository>(std::move(database), std::move(api), std::move(realtime),
                                                 std::move(toasts), accountSettingsLoader(ref));
    ref.onDispose([chat] { fireAndForget(chat->dispose(), QStringLiteral("ChatRepository.dispose")); });
    return chat;
}

std::shared_ptr<AuthControllerHolder> makeAuthController(ProviderRef& ref) {
    auto repository = ref.watch(authRepositoryProvider);
    auto chat = ref.watch(chatRepositoryProvider);
    auto controller = keepingAlive(new AuthController(*repository, *chat), repository, chat);
    return std::make_shared<AuthControllerHolder>(std::move(controller));
}

}  // namespace orvane::composition

namespace orvane {

const FixedValueProvider<std::shared_ptr<LocalDatabase>> localDatabaseProvider{
    "localDatabaseProvider", "LocalDatabase must be overridden"};
const FixedValueProvider<std::shared_ptr<PreferencesStore>> preferencesProvider{
    "preferencesProvider", "PreferencesStore must be overridden"};
const FixedValueProvider<std::shared_ptr<DesktopNotificationService>> desktopNotificationServiceProvider{
    "desktopNotificationServiceProvider", "DesktopNotificationService must be overridden"};
const FixedValueProvider<std::shared_ptr<DesktopDeepLinkService>> desktopDeepLinkServiceProvider{
    "desktopDeepLinkServiceProvider", "DesktopDeepLinkService must be overridden"};
const ServiceProvider<ImApiClient> apiClientProvider{
    "apiClientProvider", [](ProviderRef&) { return composition::makeApiClient(); }};
const ServiceProvider<ImRealtimeClient> realtimeClientProvider{
    "realtimeClientProvider", [](ProviderRef&) { return std::make_shared<ImRealtimeClient>(); }};
const ServiceProvider<SecureValueStore> secureValueStoreProvider{
    "secureValueStoreProvider",
    [](ProviderRef& ref) { return composition::makeSecureValueStore(ref.watch(preferencesProvider)); }};
const ServiceProvider<AuthRepository> authRepositoryProvider{
    "authRepositoryProvider", [](ProviderRef& ref) { return composition::makeAuthRepository(ref); }};
const ServiceProvider<ChatRepository> chatRepositoryProvider{
    "chatRepositoryProvider", [](ProviderRef& ref) { return composition::makeChatRepository(ref); }};
const StateHolderProvider<AuthControllerHolder> authControllerProvider{
    "authControllerProvider", [](ProviderRef& ref) { return composition::makeAuthController(ref); }};
#define ORVANE_DEFINE(Type, name)     \
    const ServiceProvider<Type> name{ \
        #name, [](ProviderRef& ref) { return std::make_shared<Type>(ref.watch(apiClientProvider)); }};
ORVANE_REST_REPOSITORIES(ORVANE_DEFINE)
#undef ORVANE_DEFINE
const ServiceProvider<DesktopMediaService> desktopMediaServiceProvider{
    "desktopMediaServiceProvider", [](ProviderRef& ref) {
        auto media = std::make_shared<DesktopMediaService>(
            createAudioRecorder(), DesktopMediaFacilities::platform(), Clock::system());
        ref.onDispose([media] { media->dispose(); });
        return media;
    }};

}  // namespace orvane
