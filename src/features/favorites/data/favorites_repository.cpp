#include "features/favorites/data/favorites_repository.h"

#include <QLoggingCategory>
#include <QSet>

namespace orvane {

namespace {

Q_LOGGING_CATEGORY(lcFavorites, "im.favorites")

// The most pages one load asks for, however large a total the server names.
constexpr qint64 kMaxFavoritePages = FavoritesRepository::kMaxFavorites / ImApiClient::kFavoritePageSize;

}  // namespace

FavoritesRepository::~FavoritesRepository() = default;

QCoro::Task<MessageFavoritePage> FavoritesRepository::fetch() {
    auto first = api_->fetchFavorites(1);
    MessageFavoritePage all = co_await std::move(first);
    // Each page holds at most a page size (the REST client cuts a longer one while reading
    // it); what it cut, and the records that did not read, count here.
    qint64 cut = all.leftOut;
    // The next page is asked for only after a page that was exactly full: a short page is
    // the last one, and a page longer than asked comes from a server that does not page, so
    // asking again would bring the same answer. A named total alone never makes requests.
    const auto full = [](const MessageFavoritePage& page) {
        return page.items.size() + page.leftOut == ImApiClient::kFavoritePageSize;
    };
    qint64 delivered = all.items.size() + all.leftOut;
    bool more = full(all) && delivered < all.total;
    QSet<QString> seen;
    for (const MessageFavorite& favorite : all.items) seen.insert(favorite.id);
    for (qint64 number = 2; more && number <= kMaxFavoritePages && all.items.size() < kMaxFavorites; ++number) {
        auto fetching = api_->fetchFavorites(int(number));
        const MessageFavoritePage page = co_await std::move(fetching);
        cut += page.leftOut;
        delivered += page.items.size() + page.leftOut;
        qsizetype fresh = 0;
        for (const MessageFavorite& favorite : page.items) {
            if (!favorite.id.isEmpty() && seen.contains(favorite.id)) continue;
            if (all.items.size() >= kMaxFavorites) {
                ++cut;
                continue;
            }
            seen.insert(favorite.id);
            all.items.append(favorite);
            ++fresh;
        }
        // A page of unreadable records is not the end of the list; a page of repeats is.
        more = full(page) && (fresh > 0 || page.items.isEmpty()) && delivered < all.total;
    }
    // What was cut, or what the named total holds beyond the load's bound. A total that
    // names more than was kept bounds the note (the same over-long answer repeated must not
    // add up past it); one that names no more (absent or understated) leaves the cut as it is.
    const qint64 kept = all.items.size();
    const qint64 beyond = kept >= kMaxFavorites ? all.total - kept : 0;
    all.leftOut = std::max(cut, beyond);
    if (all.total > kept) all.leftOut = std::min(all.leftOut, all.total - kept);
    if (all.leftOut > 0)
        qCWarning(lcFavorites) << "favourites kept:" << all.items.size() << "left out:" << all.leftOut;
    co_return all;
}

}  // namespace orvane
