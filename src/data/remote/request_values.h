#pragma once

// Values of JSON request bodies, shared by the endpoint families.

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <string>

namespace orvane::request {

inline std::string utf8(const QString& text) { return text.toStdString(); }

// Ids as a JSON array of texts, in order.
inline nlohmann::ordered_json idArray(const QStringList& ids) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const QString& id : ids) array.push_back(utf8(id));
    return array;
}

}  // namespace orvane::request
