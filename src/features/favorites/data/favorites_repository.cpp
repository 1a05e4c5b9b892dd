#include "features/favorites/data/favorites_repository.h"

#include <QSet>

namespace orvane {

namespace {

// A bound on the pages of one load, however large a total the server names.
constexpr qint64 kMaxFavoritePages = 1000;

}  // namespace

FavoritesRepository::~FavoritesRepository() = default;

QCoro::Task<MessageFavoritePage> FavoritesRepository::fetch() {
    auto first = api_->fetchFavorites(1);
    MessageFavoritePage all = co_await std::move(first);
    if (all.items.isEmpty() || all.items.size() >= all.total) co_return all;
    QSet<QString> seen;
    for (const MessageFavorite& favorite : all.items) seen.insert(favorite.id);
    const qint64 pages = std::min(
        kMaxFavoritePages, (all.total + ImApiClient::kFavoritePageSize - 1) / ImApiClient::kFavoritePageSize);
    for (qint64 number = 2; number <= pages; ++number) {
        auto fetching = api_->fetchFavorites(int(number));
        const MessageFavoritePage page = co_await std::move(fetching);
        if (page.items.isEmpty()) break;
        for (const MessageFavorite& favorite : page.items) {
            if (!favorite.id.isEmpty() && seen.contains(favorite.id)) continue;
            seen.insert(favorite.id);
            all.items.append(favorite);
        }
    }
    co_return all;
}

}  // namespace orvane
