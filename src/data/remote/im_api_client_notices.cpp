// Interaction notices: the list, the unread count, marking read and answering a request.
#include "data/remote/im_api_client.h"

namespace orvane {

QCoro::Task<InteractionNoticePage> ImApiClient::fetchInteractionNotices(int readStatus) {
    ApiRequest request = ApiRequest::get(QStringLiteral("/interaction/notice/my/page"));
    request.param(QStringLiteral("page"), qint64(1)).param(QStringLiteral("pageSize"), qint64(kNoticePageSize));
    if (readStatus >= 0) request.param(QStringLiteral("readStatus"), qint64(readStatus));
    // The list is cut at a page while the body is read (fetchListBody).
    const ListBody answer = co_await fetchListBody(std::move(request));
    InteractionNoticePage page = requireObject(answer.body, [](const Json& data) {
        const Json* list = json::findPresent(data, "list");
        if (!list) list = json::findPresent(data, "rows");
        InteractionNoticePage read;
        if (!list) return read;
        // A list of the wrong type is an answer the client cannot read, never "no notices".
        if (!list->is_array())
            throw JsonTypeError(QStringLiteral("Expected a list, got ") + json::typeName(*list));
        // At most a page of them: the rest of a longer answer is left out unread.
        const auto answered = qsizetype(list->size());
        if (answered > kNoticePageSize)
            logPageCut(QStringLiteral("/interaction/notice/my/page"), answered, kNoticePageSize);
        const qsizetype kept = std::min(answered, qsizetype(kNoticePageSize));
        read.leftOut = answered - kept;
        for (qsizetype i = 0; i < kept; ++i) {
            const Json& item = (*list)[std::size_t(i)];
            try {
                if (!item.is_object()) throw JsonTypeError(QStringLiteral("Expected a notice object"));
                read.items.append(InteractionNotice::fromJson(item));
            } catch (const std::exception&) {
                // One unreadable notice never hides the others; it counts as left out.
                ++read.leftOut;
            }
        }
        return read;
    });
    page.leftOut += answer.leftOut;
    co_return page;
}

QCoro::Task<qint64> ImApiClient::fetchInteractionUnreadCount() {
    ApiRequest request = ApiRequest::get(QStringLiteral("/interaction/notice/unread-count"));
    const ResponseBody body = co_await fetchBody(std::move(request));
    co_return requireData(body, [](const Json& value) -> qint64 {
        if (value.is_number_float()) return qint64(value.get<double>());
        if (value.is_number()) return value.get<qint64>();
        return json::parseIntText(json::textOf(value)).value_or(0);
    });
}

QCoro::Task<void> ImApiClient::markInteractionRead(QStringList noticeIds) {
    Json ids = Json::array();
    for (const QString& id : noticeIds) ids.push_back(id.toStdString());
    Json body = Json::object();
    body["noticeIds"] = std::move(ids);
    ApiRequest request = ApiRequest::post(QStringLiteral("/interaction/notice/read"), std::move(body));
    co_await requestNone(std::move(request));
}

QCoro::Task<void> ImApiClient::handleInteractionNotice(QString noticeId, QString action) {
    // (Built key by key: a braced JSON temporary in a coroutine trips GCC 12.)
    Json body = Json::object();
    body["noticeId"] = noticeId.toStdString();
    body["action"] = action.toStdString();
    ApiRequest request = ApiRequest::post(QStringLiteral("/interaction/notice/handle"), body);
    co_await requestNone(std::move(request));
}

}  // namespace orvane
