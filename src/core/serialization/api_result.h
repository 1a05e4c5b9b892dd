#pragma once

// The REST envelope ({"code", "message", "data"}), the page record, the history slice and
// the decoding steps through which every endpoint turns a response body into its result.
//
// Result shapes used by the endpoint methods (see ImApiClient):
//   none             expectSuccess(body)
//   object of X      requireObject(body, X::fromJson)
//   list of X        requireList(body, X::fromJson)
//   list of X/empty  requireListData(body, X::fromJson)
//   page of X        requirePage(body, X::fromJson)
//   page of objects  requireObjectPage(std::move(body))
//   map              requireMap(body)        (the data object, any keys)
//   text             requireText(body)
// A missing body fails with "服务器返回空响应"; an unreadable envelope or payload with
// "服务器响应格式错误：<decoding error>"; a code other than 200 with "[<code>] <message>"
// ("请求失败" for an empty message); a required but missing payload with
// "服务器响应缺少数据". All of them are ImApiException.

#include "core/errors/app_errors.h"
#include "core/serialization/json_readers.h"
#include "core/serialization/page_bound.h"

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>
#include <type_traits>

namespace orvane {

namespace detail {
template <typename T>
QString describeValue(const T& value) {
    if constexpr (std::is_same_v<T, Json>) {
        return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    } else if constexpr (std::is_same_v<T, QString>) {
        return value;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return QString::number(value);
    } else if constexpr (requires { value.toString(); }) {
        return value.toString();
    } else {
        return QStringLiteral("<value>");
    }
}

template <typename T>
size_t hashValue(const T& value, size_t seed) {
    if constexpr (std::is_same_v<T, Json>) {
        return qHashMulti(seed, std::hash<Json>{}(value));
    } else {
        return qHash(value, seed);
    }
}

// Body of a successful response: the decoded JSON object, or none when it was empty.
using Body = std::optional<Json>;
}  // namespace detail

using ResponseBody = detail::Body;

// The envelope. `code` 200 is success.
template <typename T>
struct ApiResult {
    qint64 code = 0;
    QString message;
    std::optional<T> data;

    bool operator==(const ApiResult&) const = default;

    // Reads the envelope; the payload reader runs only for a present, non-null "data".
    // Throws JsonMappingError naming "ApiResult" and the key whose read failed.
    template <typename Reader>
    static ApiResult fromJson(const Json& object, Reader&& dataReader) {
        StrictReader in(object, QStringLiteral("ApiResult"));
        ApiResult out;
        out.code = in.lenientInt("code", 0);
        out.message = in.anyText("message");
        if (const Json* value = in.find("data"))
            out.data = in.guard<T>("data", [&] { return dataReader(*value); });
        return out;
    }

    QString toString() const {
        return QStringLiteral("ApiResult(code: %1, message: %2, data: %3)")
            .arg(code)
            .arg(message, data ? detail::describeValue(*data) : QStringLiteral("null"));
    }
};

template <typename T>
size_t qHash(const ApiResult<T>& r, size_t seed = 0) {
    seed = qHashMulti(seed, QStringLiteral("ApiResult"), r.code, r.message, r.data.has_value());
    return r.data ? detail::hashValue(*r.data, seed) : seed;
}

// One page of a paged list.
template <typename T>
struct ApiPage {
    QList<T> list;
    qint64 total = 0;
    qint64 page = 1;
    qint64 pageSize = 20;
    qint64 pageTotal = 0;
    // Items of the answer past `maxItems`, left out unread.
    qint64 leftOut = 0;

    bool operator==(const ApiPage&) const = default;

    // "list" absent or null gives an empty list; otherwise it must be an array whose
    // elements go through `itemReader` (which receives any JSON value). Only the first
    // `maxItems` elements are read (all when it is negative); the rest count as left out.
    template <typename Reader>
    static ApiPage fromJson(const Json& object, Reader&& itemReader, qsizetype maxItems = kUnboundedPage) {
        StrictReader in(object, QStringLiteral("ApiPage"));
        ApiPage out;
        if (const Json* list = in.find("list")) {
            out.list = in.guard<QList<T>>("list", [&] {
                if (!list->is_array())
                    throw JsonTypeError(QStringLiteral("Expected a list, got ") + json::typeName(*list));
                const auto size = static_cast<qsizetype>(list->size());
                const qsizetype kept = maxItems < 0 ? size : std::min(size, maxItems);
                out.leftOut = size - kept;
                QList<T> items;
                items.reserve(kept);
                for (qsizetype i = 0; i < kept; ++i) items.append(itemReader((*list)[std::size_t(i)]));
                return items;
            });
        }
        out.total = in.lenientInt("total", 0);
        out.page = in.lenientInt("page", 1);
        out.pageSize = in.lenientInt("pageSize", 20);
        out.pageTotal = in.lenientInt("pageTotal", 0);
        return out;
    }

    QString toString() const {
        QStringList items;
        for (const T& item : list) items.append(detail::describeValue(item));
        return QStringLiteral("ApiPage(list: [%1], total: %2, page: %3, pageSize: %4, pageTotal: %5)")
            .arg(items.join(QStringLiteral(", ")))
            .arg(total)
            .arg(page)
            .arg(pageSize)
            .arg(pageTotal);
    }
};

template <typename T>
size_t qHash(const ApiPage<T>& p, size_t seed = 0) {
    seed = qHashMulti(seed, QStringLiteral("ApiPage"), p.total, p.page, p.pageSize, p.pageTotal);
    for (const T& item : p.list) seed = detail::hashValue(item, seed);
    return seed;
}

// One history-after answer: the raw message objects in server order and whether more follow.
// `leftOut` counts the messages of a longer answer than the page asked for that were left
// out while it was read; the page then keeps those nearest after the cursor, oldest first.
struct HistorySlice {
    QList<Json> messages;
    bool hasMore = false;
    qint64 leftOut = 0;
    bool operator==(const HistorySlice&) const = default;
    QString toString() const;
};

// ---- decoding steps ----------------------------------------------------------------------

// Integer of any value, never failing (the lenient integer rule).
inline qint64 readIntValue(const Json& value) { return json::toInt(value); }

// None gives an empty list; an array gives its object elements through `itemReader`;
// a non-object element throws FormatError "Expected list item map, got <type>"; any other
// value FormatError "Expected a list, got <type>".
template <typename Reader>
auto decodeList(const Json& value, Reader&& itemReader) -> QList<std::invoke_result_t<Reader, const Json&>> {
    using T = std::invoke_result_t<Reader, const Json&>;
    QList<T> out;
    if (value.is_null()) return out;
    if (!value.is_array()) throw FormatError(QStringLiteral("Expected a list, got ") + json::typeName(value));
    out.reserve(static_cast<qsizetype>(value.size()));
    for (const Json& item : value) {
        if (!item.is_object())
            throw FormatError(QStringLiteral("Expected list item map, got ") + json::typeName(item));
        out.append(itemReader(item));
    }
    return out;
}

// `value` must be an object (else JsonTypeError); then `reader` is applied.
template <typename Reader>
auto decodeObject(const Json& value, Reader&& reader) -> std::invoke_result_t<Reader, const Json&> {
    if (!value.is_object())
        throw JsonTypeError(QStringLiteral("Expected a JSON object, got ") + json::typeName(value));
    return reader(value);
}

// `value` and each list element read must be objects (else JsonTypeError); at most
// `maxItems` elements are read.
template <typename Reader>
auto decodePage(const Json& value, Reader&& itemReader, qsizetype maxItems = kUnboundedPage)
    -> ApiPage<std::invoke_result_t<Reader, const Json&>> {
    using T = std::invoke_result_t<Reader, const Json&>;
    if (!value.is_object())
        throw JsonTypeError(QStringLiteral("Expected a JSON object, got ") + json::typeName(value));
    return ApiPage<T>::fromJson(value, [&](const Json& item) { return decodeObject(item, itemReader); }, maxItems);
}

// Item reader for raw objects: the map unchanged.
inline Json decodeJsonObject(const Json& object) { return object; }

// Copy of an object with text keys, entries in order (JSON keys are always texts).
Json asStringKeyMap(const Json& object);

namespace detail {
[[noreturn]] void throwEmptyBody();
[[noreturn]] void throwUnreadable(const std::exception& error);
[[noreturn]] void throwRefused(qint64 code, const QString& message);
[[noreturn]] void throwMissingData();
}  // namespace detail

// Reads and checks the envelope (steps: empty body, guarded read, code test).
template <typename Reader>
auto decodeResult(const ResponseBody& body, Reader&& dataReader)
    -> ApiResult<std::invoke_result_t<Reader, const Json&>> {
    using T = std::invoke_result_t<Reader, const Json&>;
    if (!body) detail::throwEmptyBody();
    ApiResult<T> result;
    try {
        result = ApiResult<T>::fromJson(*body, dataReader);
    } catch (const std::exception& error) {
        detail::throwUnreadable(error);
    }
    if (result.code != 200) detail::throwRefused(result.code, result.message);
    return result;
}

template <typename Reader>
auto requireData(const ResponseBody& body, Reader&& dataReader) -> std::invoke_result_t<Reader, const Json&> {
    auto result = decodeResult(body, dataReader);
    if (!result.data) detail::throwMissingData();
    return std::move(*result.data);
}

template <typename Reader>
auto requireListData(const ResponseBody& body, Reader&& itemReader)
    -> QList<std::invoke_result_t<Reader, const Json&>> {
    using T = std::invoke_result_t<Reader, const Json&>;
    auto result = decodeResult(body, [&](const Json& value) { return decodeList(value, itemReader); });
    return result.data ? std::move(*result.data) : QList<T>{};
}

void expectSuccess(const ResponseBody& body);

template <typename Reader>
auto requireObject(const ResponseBody& body, Reader&& reader) {
    return requireData(body, [&](const Json& value) { return decodeObject(value, reader); });
}

template <typename Reader>
auto requireList(const ResponseBody& body, Reader&& itemReader) {
    return requireData(body, [&](const Json& value) { return decodeList(value, itemReader); });
}

template <typename Reader>
auto requirePage(const ResponseBody& body, Reader&& itemReader, qsizetype maxItems = kUnboundedPage) {
    return requireData(body, [&](const Json& value) { return decodePage(value, itemReader, maxItems); });
}

// requirePage(body, decodeJsonObject, maxItems) for a body the caller gives up: the raw
// objects are moved out of it instead of copied.
ApiPage<Json> requireObjectPage(ResponseBody&& body, qsizetype maxItems = kUnboundedPage);

// The data object (any keys); JsonTypeError inside the guarded read when it is no object.
Json requireMap(const ResponseBody& body);

// The text form of the data.
QString requireText(const ResponseBody& body);

}  // namespace orvane
