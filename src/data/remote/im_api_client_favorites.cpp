// Favourites: one page of the user's favourites, adding a message and removing one.
#include "data/remote/im_api_client.h"

#include <QLoggingCategory>

namespace orvane {

namespace {

Q_LOGGING_CATEGORY(lcFavorites, "im.favorites")

// The page's records, at most a page size of them; one that does not read is logged and left
// out, so a single bad record from the server does not hide every favourite. Both count as
// left out, so the screen can say that it shows less than the server holds.
MessageFavoritePage readFavoritePage(const Json& data) {
    const ApiPage<std::optional<MessageFavorite>> page = ApiPage<std::optional<MessageFavorite>>::fromJson(
        data,
        [](const Json& item) -> std::optional<MessageFavorite> {
            try {
                return MessageFavorite::fromJson(item);
            } catch (const std::exception& error) {
                qCWarning(lcFavorites).noquote() << "favourite left out:" << error.what();
                return std::nullopt;
            }
        },
        ImApiClient::kFavoritePageSize);
    if (page.leftOut > 0)
        logPageCut(QStringLiteral("/favorite/page"), page.list.size() + page.leftOut, ImApiClient::kFavoritePageSize);
    MessageFavoritePage out;
    out.total = page.total;
    out.leftOut = page.leftOut;
    for (const auto& item : page.list) {
        if (item)
            out.items.append(*item);
        else
            ++out.leftOut;
    }
    return out;
}

}  // namespace

QCoro::Task<MessageFavoritePage> ImApiClient::fetchFavorites(int page) {
    ApiRequest request = ApiRequest::get(QStringLiteral("/favorite/page"));
    request.param(QStringLiteral("page"), qint64(page)).param(QStringLiteral("pageSize"), qint64(kFavoritePageSize));
    const ListBody answer = co_await fetchListBody(std::move(request));
    MessageFavoritePage read = requireObject(answer.body, readFavoritePage);
    read.leftOut += answer.leftOut;
    co_return read;
}

QCoro::Task<void> ImApiClient::addFavorite(ChatMessage message) {
    const QString serverId = message.serverId().value_or(QString());
    if (serverId.isEmpty()) throw ImApiException(QStringLiteral("消息尚未发送成功，无法收藏"));
    Json body = Json::object();
    body["messageType"] = message.conversationType() == ConversationType::Group ? 2 : 1;
    body["messageId"] = serverId.toStdString();
    ApiRequest request = ApiRequest::post(QStringLiteral("/favorite/add"), body);
    co_await requestNone(std::move(request));
}

QCoro::Task<void> ImApiClient::removeFavorite(QString messageId, qint64 messageType) {
    Json body = Json::object();
    body["messageType"] = messageType;
    body["messageId"] = messageId.toStdString();
    ApiRequest request = ApiRequest::del(QStringLiteral("/favorite/remove"), body);
    co_await requestNone(std::move(request));
}

}  // namespace orvane
