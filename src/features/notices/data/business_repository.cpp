/*
 * Fetches the unread count and fits the server's 64-bit number into an int.
 */
#include "features/notices/data/business_repository.h"

#include <algorithm>
#include <limits>

namespace orvane {

BusinessRepository::~BusinessRepository() = default;

QCoro::Task<int> BusinessRepository::fetchUnreadCount() {
    auto counting = api_->fetchInteractionUnreadCount();
    const qint64 count = co_await std::move(counting);
    // -3 gives 0, and 3,000,000,000 gives 2,147,483,647 instead of wrapping.
    co_return int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

}  // namespace orvane
