#pragma once

// Builds the application's state container from the start-up services.

#include "app/composition/sync_providers.h"

namespace orvane {

struct AppFixedValues {
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<DesktopNotificationService> notifications;
    std::shared_ptr<DesktopDeepLinkService> deepLinks;
};

// A missing (null) value is left out, so its first read fails with "… must be overridden".
// `extra` overrides come last (tests).
std::unique_ptr<ProviderContainer> makeAppContainer(const AppFixedValues& values, std::vector<Override> extra = {});

}  // namespace orvane
