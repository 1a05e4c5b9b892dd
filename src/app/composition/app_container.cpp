/*
 * Turns the start-up services that are present into provider overrides, adds the caller's extra
 * ones after them in their given order, and builds the container from the list.
 */
#include "app/composition/app_container.h"

namespace orvane {

std::unique_ptr<ProviderContainer> makeAppContainer(const AppFixedValues& values, std::vector<Override> extra) {
    std::vector<Override> overrides;
    if (values.database) overrides.push_back(localDatabaseProvider.overrideWithValue(values.database));
    if (values.preferences) overrides.push_back(preferencesProvider.overrideWithValue(values.preferences));
    if (values.notifications)
        overrides.push_back(desktopNotificationServiceProvider.overrideWithValue(values.notifications));
    if (values.deepLinks) overrides.push_back(desktopDeepLinkServiceProvider.overrideWithValue(values.deepLinks));
    // `extra` was passed by value, so its elements can be moved out.
    for (auto& override : extra) overrides.push_back(std::move(override));
    return std::make_unique<ProviderContainer>(std::move(overrides));
}

}  // namespace orvane
