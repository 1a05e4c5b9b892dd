#pragma once

// Readers of request bodies and queries shared by the route families.

#include "devserver/http_listener.h"

#include <nlohmann/json.hpp>

#include <QStringList>
#include <QUrlQuery>

#include <optional>

namespace devserver {

// The body as JSON of any kind; discarded when it does not parse.
inline nlohmann::ordered_json bodyJson(const HttpRequest& request) {
    return nlohmann::ordered_json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
}

inline QString bodyText(const nlohmann::ordered_json& body, const char* key) {
    if (!body.is_object()) return {};
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

inline QString queryText(const HttpRequest& request, const char* key) {
    return request.query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

inline int queryInt(const HttpRequest& request, const char* key, int fallback) {
    bool ok = false;
    const int value = queryText(request, key).toInt(&ok);
    return ok ? value : fallback;
}

// A JSON array of id texts (numbers accepted); none when the body is not one.
inline std::optional<QStringList> idList(const nlohmann::ordered_json& value) {
    if (!value.is_array()) return std::nullopt;
    QStringList ids;
    for (const auto& item : value) {
        if (item.is_string()) ids.append(QString::fromStdString(item.get<std::string>()));
        else if (item.is_number_integer()) ids.append(QString::number(item.get<qint64>()));
        else return std::nullopt;
    }
    return ids;
}

}  // namespace devserver
