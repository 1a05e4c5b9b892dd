#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>

// Shared pieces of the chat transfer shapes: deep JSON comparison and hashing (objects
// compare by key, not by key order) and the ISO 8601 form written back by toJson.
namespace chat_dto {

using Json = nlohmann::ordered_json;

bool jsonDeepEquals(const Json& a, const Json& b);
std::size_t jsonDeepHash(const Json& value);

// Local times without zone, UTC and offset times as UTC with "Z"; none as null.
Json dateTimeToJson(const std::optional<QDateTime>& value);
QString dateTimeText(const std::optional<QDateTime>& value);

inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace chat_dto
