#pragma once

// The shared JSON readers of every model that reads server JSON.
//
// Two regimes:
// - Lenient readers (namespace orvane::json, free functions readString/readInt/readBool/
//   readStringList and the value forms textOf/toInt/toBool) for hand-written models: they
//   accept any value and never fail. Text forms of anything; integers from integers or
//   integer texts (else 0); flags from booleans, non-zero numbers or the text "true"; a
//   missing string reads as empty text (or the given default), a missing list as empty.
// - Strict readers (StrictReader) for transfer shapes: every key has a fixed kind and a
//   value of another kind fails the whole decode with JsonMappingError naming the record
//   and the key.
//
// StringValueConverter and StringIntConverter are the two value converters that both
// regimes build on.

#include "core/errors/app_errors.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace orvane {

using Json = nlohmann::ordered_json;

namespace json {

// Name of a JSON value's kind as error messages show it: "null", "boolean", "number",
// "string", "array", "object".
QString typeName(const Json& value);

// Text form of any value: "" for null, a string unchanged, integers in decimal, booleans
// "true"/"false", reals and containers in their compact JSON form.
QString textOf(const Json& value);

// Reads a whole text as a signed 64-bit integer: surrounding white space ignored, optional
// sign, decimal digits or hexadecimal digits after "0x". nullopt when it denotes none.
std::optional<qint64> parseIntText(const QString& text);

// Lenient integer of any value: integers unchanged, everything else through its text form;
// 0 when that is no integer (so 5.0, true, objects and arrays give 0). Never fails.
qint64 toInt(const Json& value);

// Lenient flag: a boolean as is, a number when non-zero, a string when exactly "true".
bool toBool(const Json& value);

// Lenient keyed readers over an object. A missing key (or a non-object) gives the default;
// a null gives the default for strings and lists, toInt(null) = 0 for integers and false
// for flags.
QString readString(const Json& object, std::string_view key, const QString& fallback = {});
qint64 readInt(const Json& object, std::string_view key, qint64 fallback = 0);
bool readBool(const Json& object, std::string_view key, bool fallback = false);
// Every element of an array in its text form (nulls skipped); anything else gives empty.
QStringList readStringList(const Json& object, std::string_view key);

// The value under `key`, or nullptr when `object` is no object or lacks the key.
const Json* find(const Json& object, std::string_view key);
// As find, but a null value counts as absent.
const Json* findPresent(const Json& object, std::string_view key);
// The value under `key`, or a null value when it is absent (or `object` is no object).
const Json& valueAt(const Json& object, std::string_view key);
// The text of the first key that is present and not null; empty when none is.
QString firstText(const Json& object, std::initializer_list<const char*> keys);

// An ISO 8601 date-time text: date and time separated by "T" or a blank, optional fraction
// of seconds, optional zone ("Z" or an offset); without a zone it is local time. An invalid
// QDateTime when the text is none. Local times are placed in the system time zone as read
// once per thread, through a ZonedClockReader, and held as an offset from UTC (the same
// instant, date, time and offset as QDateTime::fromString gives); other forms read as
// QDateTime::fromString reads them.
QDateTime parseDateTime(const QString& text);

// Wall-clock readings of one time zone turned into instants. The offset is looked up once for
// the stretch between two of the zone's transitions and reused while a reading falls well
// inside it (QDateTime asks the zone for every reading, which costs more than the rest of a
// message's decoding); readings near a transition go through QDateTime as before. Not shared
// between threads.
class ZonedClockReader {
public:
    explicit ZonedClockReader(QTimeZone zone);

    // The instant at which the zone's clocks read `date` and `time`, as QDateTime(date, time,
    // zone) places it, held as an offset from UTC (never as UTC itself: it is a local time);
    // nullopt when that is invalid or the zone skips the reading (a daylight-saving gap).
    std::optional<QDateTime> read(QDate date, QTime time);

private:
    std::optional<QDateTime> readThroughZone(QDate date, QTime time);

    QTimeZone zone_;
    qint64 from_ = 0;
    qint64 until_ = 0;  // [from_, until_) in UTC milliseconds; empty until the first reading
    int offset_ = 0;
};

// Whether `text` starts as an ISO 8601 extended date does: four digits, "-", two digits, "-",
// two digits. Qt's ISO parsing takes any punctuation there ("2024/03/05", "2024.03.05"),
// which ISO 8601 does not.
bool startsWithIsoDate(QStringView text);

}  // namespace json

// Any JSON value to text (see json::textOf); toJson returns the value unchanged.
struct StringValueConverter {
    static QString fromJson(const Json& value) { return json::textOf(value); }
    static Json toJson(const QString& value) { return value.toStdString(); }
};

// Any JSON value to a signed 64-bit integer: a number gives its integer part (cut toward
// zero), a text the integer it wholly denotes; anything else throws FormatError
// "Expected an integer, got <type>". Callers supply defaults for absent and null values.
struct StringIntConverter {
    static qint64 fromJson(const Json& value);
    static Json toJson(qint64 value) { return value; }
};

// Strict reader of one transfer shape. Every accessor takes a key; a missing key or a null
// gives the fallback; a value of another kind throws JsonMappingError(record, key, cause).
// Errors raised by nested readers are wrapped the same way, except a JsonMappingError of a
// nested record, which passes unchanged so the innermost record and key are named.
class StrictReader {
public:
    // Throws JsonTypeError when `object` is not a JSON object.
    StrictReader(const Json& object, QString record);

    const Json& object() const { return object_; }
    const QString& record() const { return record_; }
    bool has(std::string_view key) const;  // present and not null

    // JSON strings only.
    QString string(std::string_view key, const QString& fallback = {}) const;
    // Any value, through StringValueConverter (ids sent as numbers or texts).
    QString anyText(std::string_view key, const QString& fallback = {}) const;
    // Through StringIntConverter (numbers or integer texts).
    qint64 lenientInt(std::string_view key, qint64 fallback = 0) const;
    // JSON numbers only; a real is cut toward zero.
    qint64 integer(std::string_view key, qint64 fallback = 0) const;
    double number(std::string_view key, double fallback = 0) const;
    // JSON booleans only.
    bool boolean(std::string_view key, bool fallback = false) const;
    // ISO 8601 text only; nullopt when missing or null.
    std::optional<QDateTime> dateTime(std::string_view key) const;
    // A JSON array of strings.
    QStringList stringList(std::string_view key) const;
    // A nested object through `reader`; nullopt when missing or null.
    template <typename T>
    std::optional<T> object(std::string_view key, const std::function<T(const Json&)>& reader) const {
        const Json* value = find(key);
        if (!value) return std::nullopt;
        return guard<T>(key, [&] {
            if (!value->is_object()) fail(key, QStringLiteral("Expected an object, got ") + json::typeName(*value));
            return reader(*value);
        });
    }
    // A JSON array of objects, each through `reader`; empty when missing or null.
    template <typename T>
    QList<T> list(std::string_view key, const std::function<T(const Json&)>& reader) const {
        const Json* value = find(key);
        if (!value) return {};
        return guard<QList<T>>(key, [&] {
            if (!value->is_array()) fail(key, QStringLiteral("Expected a list, got ") + json::typeName(*value));
            QList<T> out;
            out.reserve(static_cast<qsizetype>(value->size()));
            for (const Json& item : *value) {
                if (!item.is_object())
                    fail(key, QStringLiteral("Expected list item map, got ") + json::typeName(item));
                out.append(reader(item));
            }
            return out;
        });
    }
    // The raw value (any kind); nullptr when missing or null.
    const Json* find(std::string_view key) const;

    // Runs `body`, turning what it throws into JsonMappingError for `key`.
    template <typename T, typename Body>
    T guard(std::string_view key, Body&& body) const {
        try {
            return body();
        } catch (const JsonMappingError&) {
            throw;
        } catch (const std::exception& error) {
            throw JsonMappingError(record_, QString::fromUtf8(key.data(), key.size()), causeText(error));
        }
    }
    [[noreturn]] void fail(std::string_view key, const QString& cause) const;

private:
    static QString causeText(const std::exception& error);
    const Json& object_;
    QString record_;
};

}  // namespace orvane
