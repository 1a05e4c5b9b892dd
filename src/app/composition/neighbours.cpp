#include "features/providers/neighbours.h"

#include "data/remote/api_path.h"
#include "data/remote/im_api_client.h"

namespace orvane {

QCoro::Task<void> FavoritesRepository::add(ChatMessage message) {
    const QString serverId = message.serverId().value_or(QString());
    if (!api()) {
        auto refused = notAvailable<void>(QStringLiteral("addFavorite"));
        co_await std::move(refused);
        co_return;
    }
    if (serverId.isEmpty()) throw ImApiException(QStringLiteral("消息尚未发送成功，无法收藏"));
    const Json body = {{"messageType", message.conversationType() == ConversationType::Group ? 2 : 1},
                       {"messageId", serverId.toStdString()}};
    auto api = this->api();
    auto request = ApiRequest::post(QStringLiteral("/favorite/add"), body);
    co_await api->requestNone(std::move(request));
}

}  // namespace orvane
