#pragma once

// Pieces the company route families share: refusals, pages and body readers.

#include "devserver/demo_companies.h"
#include "devserver/dev_request_helpers.h"
#include "devserver/dev_server.h"

#include <algorithm>

namespace devserver::company_routes {

inline HttpResponse refused(const QString& message, int code = 400) { return envelope(200, code, message); }
inline HttpResponse refused(const DemoCompanies::Refusal& refusal) {
    return envelope(200, refusal.code, refusal.message);
}

// One page of `list` as the query asks for it (page from 1).
inline Json pageJson(const Json& list, const HttpRequest& request) {
    const int page = std::max(1, queryInt(request, "page", 1));
    const int pageSize = std::clamp(queryInt(request, "pageSize", 20), 1, 500);
    const qsizetype total = qsizetype(list.size());
    Json items = Json::array();
    for (qsizetype i = qsizetype(page - 1) * pageSize; i < total && i < qsizetype(page) * pageSize; ++i)
        items.push_back(list[size_t(i)]);
    return Json{{"list", items},
                {"total", total},
                {"page", page},
                {"pageSize", pageSize},
                {"pageTotal", (total + pageSize - 1) / pageSize}};
}

// A text or number in the body as text; empty when absent or of another kind.
inline QString bodyId(const Json& body, const char* key) {
    if (!body.is_object() || !body.contains(key)) return {};
    const Json& value = body[key];
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    return {};
}

inline std::optional<bool> bodyFlag(const Json& body, const char* key) {
    if (!body.is_object() || !body.contains(key)) return std::nullopt;
    const Json& value = body[key];
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<qint64>() == 1;
    return std::nullopt;
}

}  // namespace devserver::company_routes
