#pragma once

// The two searches: the global one over users, groups and messages, and the one inside a
// conversation. Each forwards to the REST client and passes every failure on unchanged;
// nothing is retried or cached. Virtual so that the screens are tested with a fake behind
// searchRepositoryProvider.

#include "data/remote/im_api_client.h"
#include "domain/chat/conversation.h"
#include "domain/search/conversation_search_hit.h"
#include "domain/search/global_search_result.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace orvane {

class SearchRepository {
public:
    explicit SearchRepository(std::shared_ptr<ImApiClient> api) : api_(std::move(api)) {}
    virtual ~SearchRepository();
    SearchRepository(const SearchRepository&) = delete;
    SearchRepository& operator=(const SearchRepository&) = delete;

    // The keyword goes as given (the search screen trims it).
    virtual QCoro::Task<GlobalSearchResult> searchAll(QString keyword) { return api_->searchAll(std::move(keyword)); }
    // The first page of hits inside one conversation.
    virtual QCoro::Task<QList<ConversationSearchHit>> searchConversation(Conversation conversation, QString keyword,
                                                                         std::optional<QString> msgType,
                                                                         std::optional<QString> senderId,
                                                                         std::optional<qint64> startTimeMs,
                                                                         std::optional<qint64> endTimeMs) {
        return api_->searchConversation(std::move(conversation), std::move(keyword), std::move(msgType),
                                        std::move(senderId), startTimeMs, endTimeMs);
    }

private:
    std::shared_ptr<ImApiClient> api_;
};

}  // namespace orvane
