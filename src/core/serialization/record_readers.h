#pragma once

// Keyed readers of the two lenient record families that sit beside StrictReader (the
// strict regime: texts only from strings, integers only from numbers, anything else fails
// the record). Both read a value of any kind without complaint; they differ in what they
// make of it:
//
// - AdminReader never fails. Texts are any value's text form (null: ""); integers are
//   integers as they are, other numbers cut toward zero, else the whole text as an integer,
//   else 0; flags are true only for true, the number 1 or the text "1"; times are the text
//   read as ISO 8601 (a blank for the "T"), else none; text lists drop empty texts.
// - ExtendedReader fails only on a list key holding something other than an array
//   (JsonMappingError naming the record and the key). Texts as above, with a default of
//   the field's own; integers by json::toInt, so only integers and integer texts count and
//   the number 3.0 reads as 0; flags are on when that integer is 1.
//
// A field may have a second key, read only when the first is absent or null: a first key
// present with an empty text wins.

#include "core/serialization/json_readers.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace orvane {

// One key, or a key and the key read when the first is absent or null.
struct JsonKeys {
    JsonKeys(const char* only) : first(only) {}
    JsonKeys(const char* primary, const char* fallback) : first(primary), second(fallback) {}
    std::string_view first;
    std::string_view second;

    // The first key's value when present and not null, else the second's; nullptr when
    // neither (or when `object` is no object).
    const Json* find(const Json& object) const;
};

// ISO 8601 date-time text (a blank may stand for the "T", basic form and bare dates
// accepted); none for an empty or unreadable text.
std::optional<QDateTime> readIsoDateTime(const QString& text);

class AdminReader {
public:
    explicit AdminReader(const Json& object) : object_(object) {}

    static QString textOf(const Json& value) { return json::textOf(value); }
    static qint64 intOf(const Json& value);
    static bool flagOf(const Json& value);

    QString text(JsonKeys keys) const;
    qint64 integer(JsonKeys keys) const;
    bool flag(JsonKeys keys) const;
    std::optional<QDateTime> dateTime(JsonKeys keys) const;
    QStringList texts(JsonKeys keys) const;

private:
    const Json& object_;
};

class ExtendedReader {
public:
    ExtendedReader(const Json& object, const char* record) : object_(object), record_(record) {}

    static qint64 intOf(const Json& value) { return json::toInt(value); }

    QString text(JsonKeys keys, const QString& fallback = {}) const;
    qint64 integer(JsonKeys keys) const;
    bool flag(JsonKeys keys) const;
    std::optional<QDateTime> dateTime(JsonKeys keys) const;
    // Each element's text form.
    QStringList texts(JsonKeys keys) const;
    // The object elements, each through `read`; other elements are skipped.
    template <typename T, typename Read>
    QList<T> objects(JsonKeys keys, Read&& read) const {
        QList<T> out;
        const Json* value = array(keys);
        if (!value) return out;
        for (const Json& item : *value)
            if (item.is_object()) out.append(read(item));
        return out;
    }

private:
    // The array under `keys`; nullptr when absent or null; throws for any other value.
    const Json* array(JsonKeys keys) const;

    const Json& object_;
    const char* record_;
};

}  // namespace orvane
