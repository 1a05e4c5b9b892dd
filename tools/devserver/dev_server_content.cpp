// A small authenticated family over the seeded data: the signed-in user,
// the conversation list and message history.
#include "devserver/dev_server.h"
#include "devserver/dev_request_helpers.h"

namespace devserver {

namespace {

// Serves as the fallback when pageSize is missing and as the pageSize of the hand-built empty page
// in private history, so both answers report the same size.
constexpr int kDefaultPageSize = 20;

}  // namespace

void DevServer::registerContentRoutes() {
    addRoute("GET", "/im/user/me", true, [this](const Context& c) {
        const DemoUser* user = data_->userById(c.userId);
        if (!user) return envelope(200, 404, QStringLiteral("用户不存在"));
        return okEnvelope(data_->userJson(*user));
    });

    addRoute("GET", "/im/conversation/my/list", true, [this](const Context& c) {
        Json list = data_->conversationListJson(c.userId);
        // Strong notify and the remark are the friend list's.
        for (Json& item : list) {
            // Type 0 is the one whose targetId is looked up as a user; other rows pass through as
            // conversationListJson built them.
            if (item["conversationType"] != 0) continue;
            const QString peer = QString::fromStdString(item["targetId"].get<std::string>());
            // Without a friendship the two fields stay as they came from the list, so a
            // conversation with a former friend still shows.
            if (const auto* f = contacts_->friendship(c.userId, peer)) {
                item["isStrongNotify"] = f->isStrongNotify;
                item["targetRemark"] = f->remark.toStdString();
            }
        }
        return okEnvelope(list);
    });

    addRoute("GET", "/im/message/private/history", true, [this](const Context& c) {
        const QString peer = c.request.query.queryItemValue(QStringLiteral("targetId"), QUrl::FullyDecoded);
        const DemoThread* thread = data_->privateThread(c.userId, peer);
        // Two users with no thread yet get an empty first page and not an error, with the same
        // keys a client reads for paging.
        if (!thread) return okEnvelope(Json{{"list", Json::array()}, {"total", 0}, {"page", 1},
                                            {"pageSize", kDefaultPageSize}, {"pageTotal", 0}});
        // The messages of one assistant session when it is named.
        const QString surface =
            c.request.query.queryItemValue(QStringLiteral("surfaceSessionId"), QUrl::FullyDecoded).trimmed();
        const auto page = data_->historyPageJson(c.userId, *thread, queryInt(c.request, "page", 1),
                                                 queryInt(c.request, "pageSize", kDefaultPageSize), surface);
        return okEnvelope(*page);
    });

    addRoute("GET", "/im/group/{}/message", true, [this](const Context& c) {
        const DemoThread* thread = data_->groupThread(c.params[0]);
        if (!thread) return envelope(200, 404, QStringLiteral("群聊不存在"));
        const auto page = data_->historyPageJson(c.userId, *thread, queryInt(c.request, "page", 1),
                                                 queryInt(c.request, "pageSize", kDefaultPageSize));
        // The group is fetched by its id alone, so membership is settled here: historyPageJson
        // gives no page to a caller outside the group, and that becomes the 403. An unknown group
        // has already been answered with 404.
        if (!page) return envelope(200, 403, QStringLiteral("你不是该群成员"));
        return okEnvelope(*page);
    });
}

}  // namespace devserver
