// Search inside one conversation: a keyword (case-insensitive, in the readable text), a
// message kind ("media" is pictures and videos, "link" any text with a web address), a
// sender and a time range, newest first, paged. The two paths answer with the field names
// the real server uses on each: the private path "messageId", "msgType", "senderNickname",
// the group path "id", "messageType", "nickname".
#include "devserver/dev_request_helpers.h"
#include "devserver/dev_server.h"

#include <QRegularExpression>

namespace devserver {

namespace {

constexpr int kDefaultPageSize = 30;
constexpr int kMaxPageSize = 100;
constexpr int kMaxKeywordLength = 200;

std::string std8(const QString& text) {
    return text.toStdString();
}

std::optional<qint64> queryMs(const HttpRequest& request, const char* key) {
    bool ok = false;
    const qint64 value = queryText(request, key).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool hasWebAddress(const QString& text) {
    static const QRegularExpression address(QStringLiteral("(https?://|www\\.)\\S+"),
                                            QRegularExpression::CaseInsensitiveOption);
    return address.match(text).hasMatch();
}

bool kindMatches(const DemoMessage& message, const QString& kind) {
    if (kind.isEmpty()) return true;
    if (kind == u"media") return message.msgType == u"image" || message.msgType == u"video";
    if (kind == u"link")
        return message.msgType == u"link" || (message.msgType == u"text" && hasWebAddress(message.text));
    return message.msgType == kind;
}

struct SearchQuery {
    QString keyword;
    QString kind;
    QString senderId;
    std::optional<qint64> startMs;
    std::optional<qint64> endMs;
    int page = 1;
    int pageSize = kDefaultPageSize;

    static SearchQuery from(const HttpRequest& request) {
        SearchQuery q;
        q.keyword = queryText(request, "keyword").trimmed().left(kMaxKeywordLength);
        q.kind = queryText(request, "msgType").trimmed();
        q.senderId = queryText(request, "senderId").trimmed();
        q.startMs = queryMs(request, "startTimeMs");
        q.endMs = queryMs(request, "endTimeMs");
        q.page = std::max(1, queryInt(request, "page", 1));
        q.pageSize = std::clamp(queryInt(request, "pageSize", kDefaultPageSize), 1, kMaxPageSize);
        return q;
    }

    bool matches(const DemoMessage& m) const {
        if (m.recallTimeMs) return false;
        if (!keyword.isEmpty() && !m.text.contains(keyword, Qt::CaseInsensitive)) return false;
        if (!senderId.isEmpty() && m.senderId != senderId) return false;
        if (startMs && m.sendTimeMs < *startMs) return false;
        if (endMs && m.sendTimeMs > *endMs) return false;
        return kindMatches(m, kind);
    }
};

}  // namespace

void DevServer::registerSearchRoutes() {
    // The page of hits of one thread, in the private or the group path's names.
    auto answer = [this](const Context& c, const DemoThread* thread, bool groupNames) {
        const SearchQuery query = SearchQuery::from(c.request);
        QList<const DemoMessage*> found;
        if (thread) {
            for (qsizetype i = thread->messages.size(); i > 0; --i) {
                const DemoMessage& m = thread->messages[i - 1];
                if (!m.deletedFor.contains(c.userId) && query.matches(m)) found.append(&m);
            }
        }
        const qsizetype total = found.size();
        const qsizetype begin = std::min<qsizetype>(total, qsizetype(query.page - 1) * query.pageSize);
        const qsizetype end = std::min<qsizetype>(total, begin + query.pageSize);
        Json list = Json::array();
        for (qsizetype i = begin; i < end; ++i) {
            const DemoMessage& m = *found[i];
            const DemoUser* sender = data_->userById(m.senderId);
            const QString name = sender ? sender->nickname : QString();
            Json hit{{groupNames ? "id" : "messageId", std8(m.id)},
                     {groupNames ? "messageType" : "msgType", std8(m.msgType)},
                     {"senderId", std8(m.senderId)},
                     {groupNames ? "nickname" : "senderNickname", std8(name)},
                     {"content", m.content.is_null() ? std8(m.text) : m.content.dump()},
                     {"contentText", std8(m.text)},
                     {"sendTime", std8(isoLocalTime(m.sendTimeMs))}};
            list.push_back(std::move(hit));
        }
        return okEnvelope(Json{{"list", list},
                               {"total", total},
                               {"page", query.page},
                               {"pageSize", query.pageSize},
                               {"pageTotal", (total + query.pageSize - 1) / query.pageSize}});
    };
    addRoute("GET", "/im/message/private/search", true, [this, answer](const Context& c) {
        const QString friendId = queryText(c.request, "friendId");
        if (friendId.isEmpty()) return envelope(200, 400, QStringLiteral("缺少会话对象"));
        return answer(c, data_->privateThread(c.userId, friendId), false);
    });
    addRoute("GET", "/im/group/{}/message/search", true, [this, answer](const Context& c) {
        const DemoGroup* group = data_->groupById(c.params[0]);
        if (!group || !group->memberIds.contains(c.userId))
            return envelope(200, 403, QStringLiteral("你不是该群成员"));
        return answer(c, data_->groupThread(c.params[0]), true);
    });
}

}  // namespace devserver
