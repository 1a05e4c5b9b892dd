/*
 * Holds the shared core for its whole lifetime and disposes it at the latest when the container
 * goes.
 */
#include "core/state/provider_container.h"

namespace orvane {

ProviderContainer::ProviderContainer(std::vector<Override> overrides)
    : core_(std::make_shared<detail::ContainerCore>(std::move(overrides))) {}

ProviderContainer::~ProviderContainer() { dispose(); }

void ProviderContainer::dispose() { core_->dispose(); }

}  // namespace orvane
