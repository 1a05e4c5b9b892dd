#pragma once

// The favourites' gateway: loads every favourite page by page, adds a message and removes
// one, passing the REST client's failures on. Virtual so that screens are tested with a fake
// behind favoritesRepositoryProvider.

#include "data/remote/im_api_client.h"
#include "domain/chat/chat_message.h"
#include "domain/favorites/message_favorite.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace orvane {

class FavoritesRepository {
public:
    // The most favourites one load keeps, over all its pages.
    static constexpr qint64 kMaxFavorites = 10'000;

    explicit FavoritesRepository(std::shared_ptr<ImApiClient> api) : api_(std::move(api)) {}
    virtual ~FavoritesRepository();
    FavoritesRepository(const FavoritesRepository&) = delete;
    FavoritesRepository& operator=(const FavoritesRepository&) = delete;

    // Every favourite: page 1, then the further pages one after another while the last one
    // came exactly full (records that do not read count) and page 1's total is not yet
    // reached; a short or over-long page, or one that only repeats, ends the paging. A
    // favourite that a later page repeats (the list moved while paging) is kept once; the
    // total is page 1's. At most a page size per page and kMaxFavorites in all are kept;
    // `leftOut` says how many the bounds left out, never more than a total that names more
    // than was kept holds beyond it (logged on "im.favorites").
    virtual QCoro::Task<MessageFavoritePage> fetch();
    // Refused without a request while the message has no server id.
    virtual QCoro::Task<void> add(ChatMessage message) { return api_->addFavorite(std::move(message)); }
    virtual QCoro::Task<void> remove(QString messageId, qint64 messageType) {
        return api_->removeFavorite(std::move(messageId), messageType);
    }

private:
    std::shared_ptr<ImApiClient> api_;
};

}  // namespace orvane
