#pragma once

// The composition root's services and repositories: one REST client, one realtime client,
// one chat engine, one sign-in controller and one repository per feature, each made on
// first use and kept until the container goes. The four fixed values are handed in by the
// bootstrap, which also closes and disposes them.

#include "features/chat/data/chat_repository.h"
#include "app/composition/controller_holders.h"
#include "app/composition/neighbours.h"
#include "core/deeplink/desktop_deep_link_service.h"
#include "core/notifications/desktop_notification_service.h"
#include "core/platform/preferences_store.h"
#include "core/security/secure_value_store.h"
#include "core/state/provider_container.h"
#include "data/local/local_database.h"
#include "data/remote/im_api_client.h"
#include "data/remote/realtime/im_realtime_client.h"
#include "features/auth/data/auth_repository.h"
#include "features/chat/data/media/desktop_media_service.h"
#include "features/contacts/data/contacts_repository.h"

#include <memory>

namespace orvane {

namespace composition {
std::shared_ptr<ImApiClient> makeApiClient();
std::shared_ptr<SecureValueStore> makeSecureValueStore(std::shared_ptr<PreferencesStore> preferences);
std::shared_ptr<AuthRepository> makeAuthRepository(ProviderRef& ref);
std::shared_ptr<ChatRepository> makeChatRepository(ProviderRef& ref);
std::shared_ptr<AuthControllerHolder> makeAuthController(ProviderRef& ref);
// A loader that reads the account repository at each call and fetches the settings anew.
ChatRepository::AccountSettingsLoader accountSettingsLoader(const ProviderRef& ref);
}  // namespace composition

// ---- fixed values ----
inline const FixedValueProvider<std::shared_ptr<LocalDatabase>> localDatabaseProvider{
    "localDatabaseProvider", "LocalDatabase must be overridden"};
inline const FixedValueProvider<std::shared_ptr<PreferencesStore>> preferencesProvider{
    "preferencesProvider", "PreferencesStore must be overridden"};
inline const FixedValueProvider<std::shared_ptr<DesktopNotificationService>> desktopNotificationServiceProvider{
    "desktopNotificationServiceProvider", "DesktopNotificationService must be overridden"};
inline const FixedValueProvider<std::shared_ptr<DesktopDeepLinkService>> desktopDeepLinkServiceProvider{
    "desktopDeepLinkServiceProvider", "DesktopDeepLinkService must be overridden"};

// ---- clients and sign-in ----
inline const ServiceProvider<ImApiClient> apiClientProvider{
    "apiClientProvider", [](ProviderRef&) { return composition::makeApiClient(); }};
// The chat engine disposes it.
inline const ServiceProvider<ImRealtimeClient> realtimeClientProvider{
    "realtimeClientProvider", [](ProviderRef&) { return std::make_shared<ImRealtimeClient>(); }};
inline const ServiceProvider<SecureValueStore> secureValueStoreProvider{
    "secureValueStoreProvider",
    [](ProviderRef& ref) { return composition::makeSecureValueStore(ref.watch(preferencesProvider)); }};
inline const ServiceProvider<AuthRepository> authRepositoryProvider{
    "authRepositoryProvider", [](ProviderRef& ref) { return composition::makeAuthRepository(ref); }};
inline const ServiceProvider<ChatRepository> chatRepositoryProvider{
    "chatRepositoryProvider", [](ProviderRef& ref) { return composition::makeChatRepository(ref); }};
inline const StateHolderProvider<AuthControllerHolder> authControllerProvider{
    "authControllerProvider", [](ProviderRef& ref) { return composition::makeAuthController(ref); }};

// ---- feature repositories ----
template <typename R>
ServiceProvider<R> restRepositoryProvider(const char* name) {
    return ServiceProvider<R>(QString::fromLatin1(name),
                              [](ProviderRef& ref) { return std::make_shared<R>(ref.watch(apiClientProvider)); });
}
inline const auto accountRepositoryProvider = restRepositoryProvider<AccountRepository>("accountRepositoryProvider");
inline const auto contactsRepositoryProvider = restRepositoryProvider<ContactsRepository>("contactsRepositoryProvider");
inline const auto companyRepositoryProvider = restRepositoryProvider<CompanyRepository>("companyRepositoryProvider");
inline const auto workflowRepositoryProvider = restRepositoryProvider<WorkflowRepository>("workflowRepositoryProvider");
inline const auto businessRepositoryProvider = restRepositoryProvider<BusinessRepository>("businessRepositoryProvider");
inline const auto favoritesRepositoryProvider =
    restRepositoryProvider<FavoritesRepository>("favoritesRepositoryProvider");
inline const auto searchRepositoryProvider = restRepositoryProvider<SearchRepository>("searchRepositoryProvider");
inline const auto shareRepositoryProvider = restRepositoryProvider<ShareRepository>("shareRepositoryProvider");
inline const auto upgradeRepositoryProvider =
    restRepositoryProvider<DesktopUpgradeRepository>("upgradeRepositoryProvider");
inline const ServiceProvider<DesktopMediaService> desktopMediaServiceProvider{
    "desktopMediaServiceProvider", [](ProviderRef& ref) {
        auto media = std::make_shared<DesktopMediaService>(createAudioRecorder(), DesktopMediaFacilities::platform(),
                                                           Clock::system());
        ref.onDispose([media] { media->dispose(); });
        return media;
    }};

}  // namespace orvane
