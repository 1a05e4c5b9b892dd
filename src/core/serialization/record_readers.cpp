/*
 * Looks a field up by one or two keys and turns what it finds into a text, integer, flag, time or
 * list. Both readers go through JsonKeys::find, so a null value counts as absent for either. They
 * part afterwards: AdminReader answers an unsuitable list value with an empty list, while
 * ExtendedReader throws from its array lookup.
 */
#include "core/serialization/record_readers.h"

#include "core/errors/app_errors.h"
#include "core/serialization/flexible_date_time.h"

#include <cmath>

namespace orvane {

const Json* JsonKeys::find(const Json& object) const {
    const Json* value = json::find(object, first);
    if (value && !value->is_null()) return value;
    // An empty second key means the one-key constructor was used, so there is nothing more to try.
    if (second.empty()) return nullptr;
    value = json::find(object, second);
    return value && !value->is_null() ? value : nullptr;
}

std::optional<QDateTime> readIsoDateTime(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    // The server's usual form first, without the general parser.
    const QDateTime common = json::parseDateTime(text);
    if (common.isValid()) return common;
    return FlexibleDateTimeConverter::fromText(text);
}

// ---- administration family ----

qint64 AdminReader::intOf(const Json& value) {
    if (value.is_number_float()) {
        // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. The negated range test below also turns
        // NaN into 0, since its comparisons are false; casting an out-of-range value would be
        // undefined.
        const double real = std::trunc(value.get<double>());
        // Beyond the integer range there is no integer part to keep.
        if (!(real >= -9223372036854775808.0 && real < 9223372036854775808.0)) return 0;
        return static_cast<qint64>(real);
    }
    return json::toInt(value);
}

bool AdminReader::flagOf(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() == 1.0;
    return value.is_string() && value.get_ref<const std::string&>() == "1";
}

QString AdminReader::text(JsonKeys keys) const {
    const Json* value = keys.find(object_);
    return value ? json::textOf(*value) : QString();
}

qint64 AdminReader::integer(JsonKeys keys) const {
    const Json* value = keys.find(object_);
    return value ? intOf(*value) : 0;
}

bool AdminReader::flag(JsonKeys keys) const {
    const Json* value = keys.find(object_);
    return value && flagOf(*value);
}

// An absent key gives an empty text, which readIsoDateTime turns into no time.
std::optional<QDateTime> AdminReader::dateTime(JsonKeys keys) const { return readIsoDateTime(text(keys)); }

QStringList AdminReader::texts(JsonKeys keys) const {
    QStringList out;
    const Json* value = keys.find(object_);
    if (!value || !value->is_array()) return out;
    for (const Json& item : *value) {
        QString itemText = json::textOf(item);
        if (!itemText.isEmpty()) out.append(std::move(itemText));
    }
    return out;
}

// ---- extended family ----

QString ExtendedReader::text(JsonKeys keys, const QString& fallback) const {
    const Json* value = keys.find(object_);
    return value ? json::textOf(*value) : fallback;
}

qint64 ExtendedReader::integer(JsonKeys keys) const {
    const Json* value = keys.find(object_);
    return value ? json::toInt(*value) : 0;
}

bool ExtendedReader::flag(JsonKeys keys) const { return integer(keys) == 1; }

std::optional<QDateTime> ExtendedReader::dateTime(JsonKeys keys) const { return readIsoDateTime(text(keys)); }

const Json* ExtendedReader::array(JsonKeys keys) const {
    const Json* value = keys.find(object_);
    // A null pointer passes through here too, so callers must check for it before iterating.
    if (!value || value->is_array()) return value;
    throw JsonMappingError(QString::fromLatin1(record_), QString::fromUtf8(keys.first.data(), keys.first.size()),
                           QStringLiteral("Expected a list, got ") + json::typeName(*value));
}

QStringList ExtendedReader::texts(JsonKeys keys) const {
    QStringList out;
    const Json* value = array(keys);
    if (!value) return out;
    out.reserve(static_cast<qsizetype>(value->size()));
    // Empty texts stay in, unlike in AdminReader::texts, so positions match those of the array.
    for (const Json& item : *value) out.append(json::textOf(item));
    return out;
}

}  // namespace orvane
