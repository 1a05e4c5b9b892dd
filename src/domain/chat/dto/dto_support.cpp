/*
 * Compares, hashes and formats the values that the chat transfer types cannot leave to their
 * libraries. jsonDeepEquals and jsonDeepHash walk a JSON tree recursively and must change
 * together, because values that compare equal have to hash alike. dateTimeToJson builds on
 * dateTimeText, so both give a time the same form.
 */
#include "domain/chat/dto/dto_support.h"

#include <functional>
#include <string>

namespace chat_dto {

// Needed because ordered_json stores entries in a list and its own == compares them in stored
// order. Here {"a":1,"b":2} equals {"b":2,"a":1}, while arrays still compare position by position.
bool jsonDeepEquals(const Json& a, const Json& b) {
    if (a.is_object() && b.is_object()) {
        // With equal sizes and unique keys, finding each key of a in b is enough; b cannot hold an
        // extra one.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !jsonDeepEquals(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!jsonDeepEquals(a[i], b[i])) return false;
        return true;
    }
    // Scalars: nlohmann compares numbers across integer and real kinds by value.
    return a == b;
}

std::size_t jsonDeepHash(const Json& value) {
    // The kind starts the hash, so null, {} and [] differ. All number kinds share one tag because
    // 1 and 1.0 are equal.
    std::size_t seed = static_cast<std::size_t>(value.is_number() ? Json::value_t::number_float : value.type());
    switch (value.type()) {
    case Json::value_t::object: {
        // Order-free sum over entries, so equal maps in another key order hash alike.
        std::size_t sum = 0;
        for (auto it = value.begin(); it != value.end(); ++it) {
            std::size_t entry = std::hash<std::string>{}(it.key());
            hashCombine(entry, jsonDeepHash(it.value()));
            sum += entry;
        }
        hashCombine(seed, sum);
        break;
    }
    case Json::value_t::array:
        for (const Json& item : value) hashCombine(seed, jsonDeepHash(item));
        break;
    case Json::value_t::string: hashCombine(seed, std::hash<std::string>{}(value.get_ref<const std::string&>())); break;
    case Json::value_t::boolean: hashCombine(seed, value.get<bool>() ? 1 : 2); break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // Hash by real value: 1 and 1.0 compare equal, so they must hash alike.
        hashCombine(seed, std::hash<double>{}(value.get<double>() + 0.0));
        break;
    default: break;
    }
    return seed;
}

QString dateTimeText(const std::optional<QDateTime>& value) {
    if (!value || !value->isValid()) return {};
    // Local times keep their wall clock and get no zone suffix. Others move to UTC: 03:04 at
    // +08:00 becomes 19:04 of the day before, with "Z".
    if (value->timeSpec() == Qt::LocalTime) return value->toString(Qt::ISODateWithMs);
    return value->toUTC().toString(Qt::ISODateWithMs);
}

Json dateTimeToJson(const std::optional<QDateTime>& value) {
    if (!value || !value->isValid()) return nullptr;
    return dateTimeText(value).toStdString();
}

}  // namespace chat_dto
