#pragma once

// Readers and writers of the development server's saved state. A reader throws on anything
// the writer would not have written, so a damaged file is refused as a whole.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace devserver::snapshot {

using Json = nlohmann::ordered_json;

// Puts what a reader took from the file in place; run only once every part was read.
using Commit = std::function<void()>;

inline Json text(const QString& value) { return value.toStdString(); }
inline QString text(const Json& value) { return QString::fromStdString(value.get<std::string>()); }
inline QString text(const Json& object, const char* key) { return text(object.at(key)); }

inline Json texts(const QStringList& values) {
    Json array = Json::array();
    for (const QString& value : values) array.push_back(text(value));
    return array;
}
inline QStringList texts(const Json& array) {
    if (!array.is_array()) throw std::runtime_error("a list of texts expected");
    QStringList values;
    for (const Json& value : array) values.append(text(value));
    return values;
}

// Sorted, so the file does not churn with hash order.
inline Json textSet(const QSet<QString>& values) {
    QStringList sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    return texts(sorted);
}
inline QSet<QString> textSet(const Json& array) {
    const QStringList values = texts(array);
    return QSet<QString>(values.begin(), values.end());
}

template <typename Value, typename Write>
Json keyed(const QHash<QString, Value>& values, Write write) {
    QStringList keys = values.keys();
    std::sort(keys.begin(), keys.end());
    Json object = Json::object();
    for (const QString& key : keys) object[key.toStdString()] = write(values.value(key));
    return object;
}
template <typename Value, typename Read>
QHash<QString, Value> keyed(const Json& object, Read read) {
    if (!object.is_object()) throw std::runtime_error("an object expected");
    QHash<QString, Value> values;
    for (const auto& [key, value] : object.items()) values.insert(QString::fromStdString(key), read(value));
    return values;
}

inline Json textMap(const QHash<QString, QString>& values) {
    return keyed(values, [](const QString& v) { return text(v); });
}
inline QHash<QString, QString> textMap(const Json& object) {
    return keyed<QString>(object, [](const Json& v) { return text(v); });
}

template <typename Number>
Json numberMap(const QHash<QString, Number>& values) {
    return keyed(values, [](Number v) { return Json(v); });
}
template <typename Number>
QHash<QString, Number> numberMap(const Json& object) {
    return keyed<Number>(object, [](const Json& v) { return v.get<Number>(); });
}

}  // namespace devserver::snapshot
