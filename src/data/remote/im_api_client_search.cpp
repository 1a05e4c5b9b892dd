// Search family: the global search and the search inside one conversation.
#include "data/remote/im_api_client.h"

namespace orvane {

// Asks for all three kinds in one request, with one limit for each of them, and trims the lists
// again on arrival, so the result stays bounded even if the server ignores the limit.
QCoro::Task<GlobalSearchResult> ImApiClient::searchAll(QString keyword) {
    ApiRequest request = ApiRequest::get(QStringLiteral("/search/all"));
    request.param(QStringLiteral("keyword"), keyword).param(QStringLiteral("limit"), qint64(kGlobalSearchLimit));
    auto searching = requestObject(std::move(request), GlobalSearchResult::fromJson);
    GlobalSearchResult result = co_await std::move(searching);
    // Each kind keeps at most the limit asked for.
    keepPageItems(result.users, kGlobalSearchLimit, QStringLiteral("/search/all users"));
    keepPageItems(result.groups, kGlobalSearchLimit, QStringLiteral("/search/all groups"));
    keepPageItems(result.messages, kGlobalSearchLimit, QStringLiteral("/search/all messages"));
    co_return result;
}

// Fetches the first page of hits only. Filters that are absent or empty are left out of the query
// instead of being sent blank.
QCoro::Task<QList<ConversationSearchHit>> ImApiClient::searchConversation(
    Conversation conversation, QString keyword, std::optional<QString> msgType,
    std::optional<QString> senderId, std::optional<qint64> startTimeMs, std::optional<qint64> endTimeMs) {
    // Decides where the target id travels: inside the path for a group, as the friendId parameter
    // otherwise.
    const bool group = conversation.type() == ConversationType::Group;
    ApiRequest request =
        ApiRequest::get(group ? apiPath(u"/group/{}/message/search", {conversation.targetId()})
                              : QStringLiteral("/message/private/search"));
    request.param(QStringLiteral("page"), qint64(1))
        .param(QStringLiteral("pageSize"), qint64(kConversationSearchPageSize));
    // A keyword of blanks counts as none, so the other filters can still search alone.
    const QString trimmed = keyword.trimmed();
    if (!trimmed.isEmpty()) request.param(QStringLiteral("keyword"), trimmed);
    if (msgType && !msgType->isEmpty()) request.param(QStringLiteral("msgType"), *msgType);
    if (senderId && !senderId->isEmpty()) request.param(QStringLiteral("senderId"), *senderId);
    // The time bounds are tested for presence, not value, so a bound of 0 is still sent.
    if (startTimeMs) request.param(QStringLiteral("startTimeMs"), *startTimeMs);
    if (endTimeMs) request.param(QStringLiteral("endTimeMs"), *endTimeMs);
    if (!group) request.param(QStringLiteral("friendId"), conversation.targetId());
    // Each item is normalized before it is parsed, because fromJson is given the normalized form
    // here.
    auto reader = [](const Json& item) {
        return ConversationSearchHit::fromJson(normalizeConversationSearchHit(item));
    };
    const ApiPage<ConversationSearchHit> page = co_await requestPage(std::move(request), reader);
    co_return page.list;
}

}  // namespace orvane
