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
    // Each page holds at most a page size (the REST client cuts a longer one); what it cut
    // counts here.
    qint64 cut = all.leftOut;
    if (!all.items.isEmpty() && all.items.size() < all.total) {
        QSet<QString> seen;
        for (const MessageFavorite& favorite : all.items) seen.insert(favorite.id);
        const qint64 pages = std::min(
            kMaxFavoritePages, (all.total + ImApiClient::kFavoritePageSize - 1) / ImApiClient::kFavoritePageSize);
        for (qint64 number = 2; number <= pages && all.items.size() < kMaxFavorites; ++number) {
            auto fetching = api_->fetchFavorites(int(number));
            const MessageFavoritePage page = co_await std::move(fetching);
            // A page of unreadable records is not the end of the list.
            if (page.items.isEmpty() && page.leftOut == 0) break;
            cut += page.leftOut;
            for (const MessageFavorite& favorite : page.items) {
                if (!favorite.id.isEmpty() && seen.contains(favorite.id)) continue;
                if (all.items.size() >= kMaxFavorites) {
                    ++cut;
                    continue;
                }
                seen.insert(favorite.id);
                all.items.append(favorite);
            }
        }
    }
    // What was cut, or what the named total holds beyond the load's bound.
    const qint64 beyond = all.items.size() >= kMaxFavorites ? all.total - all.items.size() : 0;
    all.leftOut = std::max(cut, beyond);
    if (all.leftOut > 0)
        qCWarning(lcFavorites) << "favourites kept:" << all.items.size() << "left out:" << all.leftOut;
    co_return all;
}

}  // namespace orvane
