#include "core/serialization/api_result.h"

#include <QLoggingCategory>

#include <algorithm>

namespace orvane {

namespace {
Q_LOGGING_CATEGORY(lcDecode, "im.api")

// The text from its first Chinese character on ("" without one): a reader's own sentence,
// without the English frames that nested records put before it.
QString chineseTail(const QString& text) {
    const auto first = std::find_if(text.cbegin(), text.cend(),
                                    [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    return first == text.cend() ? QString() : text.mid(first - text.cbegin()).trimmed();
}

// What the user reads of a decoding failure: the decoders' own words are English (kept in the
// log), so a field is named and anything else is said in Chinese; a reader's Chinese text stays.
QString decodeFailureText(const std::exception& error) {
    const QString text = errorText(error);
    if (const QString own = chineseTail(text); !own.isEmpty()) return own;
    qCWarning(lcDecode).noquote() << "unreadable answer:" << text;
    if (const auto* mapping = dynamic_cast<const JsonMappingError*>(&error); mapping && !mapping->key().isEmpty())
        return QStringLiteral("字段 %1 的值无法读取").arg(mapping->key());
    return QStringLiteral("数据类型不符");
}
}  // namespace

QString HistorySlice::toString() const {
    QStringList items;
    for (const Json& message : messages) items.append(detail::describeValue(message));
    return QStringLiteral("HistorySlice(messages: [%1], hasMore: %2, leftOut: %3)")
        .arg(items.join(QStringLiteral(", ")), hasMore ? QStringLiteral("true") : QStringLiteral("false"),
             QString::number(leftOut));
}

Json asStringKeyMap(const Json& object) {
    Json out = Json::object();
    if (!object.is_object()) return out;
    for (auto it = object.begin(); it != object.end(); ++it) out[it.key()] = it.value();
    return out;
}

namespace detail {

void throwEmptyBody() { throw ImApiException(QStringLiteral("服务器返回空响应")); }

void throwUnreadable(const std::exception& error) {
    throw ImApiException(QStringLiteral("服务器响应格式错误：") + decodeFailureText(error));
}

void throwRefused(qint64 code, const QString& message) {
    throw ImApiException(QStringLiteral("[%1] %2").arg(code).arg(message.isEmpty() ? QStringLiteral("请求失败") : message));
}

void throwMissingData() { throw ImApiException(QStringLiteral("服务器响应缺少数据")); }

}  // namespace detail

void expectSuccess(const ResponseBody& body) {
    // `data` is neither required nor examined.
    decodeResult(body, [](const Json&) { return true; });
}

Json requireMap(const ResponseBody& body) {
    return requireData(body, [](const Json& value) { return decodeObject(value, asStringKeyMap); });
}

ApiPage<Json> requireObjectPage(ResponseBody&& body, qsizetype maxItems) {
    // The envelope and the page are read as requirePage reads them, keeping where each
    // object stands; the body is ours, so the objects can then leave it.
    const ApiPage<const Json*> found = requirePage(body, [](const Json& item) { return &item; }, maxItems);
    ApiPage<Json> page;
    page.total = found.total;
    page.page = found.page;
    page.pageSize = found.pageSize;
    page.pageTotal = found.pageTotal;
    page.leftOut = found.leftOut;
    page.list.reserve(found.list.size());
    for (const Json* item : found.list) page.list.append(std::move(const_cast<Json&>(*item)));
    return page;
}

QString requireText(const ResponseBody& body) {
    return requireData(body, [](const Json& value) { return json::textOf(value); });
}

}  // namespace orvane
