#pragma once

// The composition root's services and repositories: one REST client, one realtime client,
// one chat engine, one sign-in controller and one repository per feature, each made on
// first use and kept until the container goes. The four fixed values are handed in by the
// bootstrap, which also closes and disposes them.

#include "features/chat/data/chat_repository.h"
#include "features/providers/controller_holders.h"
#include "features/providers/neighbours.h"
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
#include "features/company/data/company_repository.h"
#include "features/workflow/data/workflow_repository.h"
#include "features/contacts/data/contacts_repository.h"
#include "features/search/data/search_repository.h"
#include "features/share/data/share_repository.h"
#include "features/account/data/account_repository.h"
#include "features/favorites/data/favorites_repository.h"
#include "features/notices/data/business_repository.h"
#include "features/upgrade/data/desktop_upgrade_repository.h"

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
extern const FixedValueProvider<std::shared_ptr<LocalDatabase>> localDatabaseProvider;
extern const FixedValueProvider<std::shared_ptr<PreferencesStore>> preferencesProvider;
extern const FixedValueProvider<std::shared_ptr<DesktopNotificationService>>
    desktopNotificationServiceProvider;
extern const FixedValueProvider<std::shared_ptr<DesktopDeepLinkService>> desktopDeepLinkServiceProvider;

// ---- clients and sign-in ----
extern const ServiceProvider<ImApiClient> apiClientProvider;
// The chat engine disposes it.
extern const ServiceProvider<ImRealtimeClient> realtimeClientProvider;
extern const ServiceProvider<SecureValueStore> secureValueStoreProvider;
extern const ServiceProvider<AuthRepository> authRepositoryProvider;
extern const ServiceProvider<ChatRepository> chatRepositoryProvider;
extern const StateHolderProvider<AuthControllerHolder> authControllerProvider;

// ---- feature repositories ----
// The repositories that are a REST client's calls and nothing more. X(type, name)
#define ORVANE_REST_REPOSITORIES(X)                     \
    X(AccountRepository, accountRepositoryProvider)     \
    X(ContactsRepository, contactsRepositoryProvider)   \
    X(CompanyRepository, companyRepositoryProvider)     \
    X(WorkflowRepository, workflowRepositoryProvider)   \
    X(BusinessRepository, businessRepositoryProvider)   \
    X(FavoritesRepository, favoritesRepositoryProvider) \
    X(SearchRepository, searchRepositoryProvider)       \
    X(ShareRepository, shareRepositoryProvider)         \
    X(DesktopUpgradeRepository, upgradeRepositoryProvider)
#define ORVANE_DECLARE(Type, name) extern const ServiceProvider<Type> name;
ORVANE_REST_REPOSITORIES(ORVANE_DECLARE)
#undef ORVANE_DECLARE
extern const ServiceProvider<DesktopMediaService> desktopMediaServiceProvider;

}  // namespace orvane
