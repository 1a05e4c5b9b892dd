/*
 * Converts JSON values to text, integers, flags, lists and date-times, either leniently, with a
 * default or neutral value for what does not fit, or through StrictReader, which throws and names
 * the record and key. Both ways share textOf and parseIntText. Date-time texts first meet a quick
 * reader for the common layout and go to Qt's parser when it declines. Local times pass through a
 * ZonedClockReader kept per thread, which remembers the last stretch of constant offset and asks
 * the zone again only outside it or near its ends.
 */
#include "core/serialization/json_readers.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace orvane {

namespace json {

QString typeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::boolean: return QStringLiteral("boolean");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return QStringLiteral("number");
    case Json::value_t::string: return QStringLiteral("string");
    case Json::value_t::array: return QStringLiteral("array");
    case Json::value_t::object: return QStringLiteral("object");
    case Json::value_t::binary: return QStringLiteral("binary");
    case Json::value_t::discarded: return QStringLiteral("discarded");
    }
    return QStringLiteral("unknown");
}

QString textOf(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return {};
    case Json::value_t::string: return QString::fromStdString(value.get_ref<const std::string&>());
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer: return QString::number(value.get<qint64>());
    case Json::value_t::number_unsigned: return QString::number(value.get<quint64>());
    // Reals, arrays and objects end here. The replace handler substitutes invalid UTF-8 inside
    // nested strings, where the default handler would throw.
    default: return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

std::optional<qint64> parseIntText(const QString& raw) {
    const QString text = raw.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // An empty text, a lone sign or a bare "0x" has no digits left and denotes no integer.
    if (i >= text.size()) return std::nullopt;
    // The negative side reaches one further than the positive one, so the largest magnitude
    // depends on the sign.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        if (digit < 0) return std::nullopt;
        // Tested before multiplying, so magnitude never passes limit. For 9223372036854775808 the
        // last step compares 922337203685477580 with (9223372036854775807 - 8) / 10 =
        // 922337203685477579 and gives up; with a minus sign the limit is one higher, the quotient
        // is 922337203685477580 and the digit is taken.
        if (magnitude > (limit - quint64(digit)) / quint64(base)) return std::nullopt;
        magnitude = magnitude * quint64(base) + quint64(digit);
    }
    // A magnitude of 2^63 does not fit in qint64 before negation, so the minimum is returned
    // directly.
    if (negative) return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

qint64 toInt(const Json& value) {
    if (value.is_number_integer()) {
        // is_number_integer also holds for unsigned values; one beyond the qint64 range gives 0
        // instead of wrapping to a negative number.
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return 0;
        return value.get<qint64>();
    }
    return parseIntText(textOf(value)).value_or(0);
}

bool toBool(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<qint64>() != 0;
    if (value.is_number_float()) return value.get<double>() != 0.0;
    if (value.is_string()) return value.get_ref<const std::string&>() == "true";
    return false;
}

const Json* find(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    // The pointer leads into `object` itself, so it holds only while that object lives and is not
    // changed.
    return it == object.end() ? nullptr : &*it;
}

const Json* findPresent(const Json& object, std::string_view key) {
    const Json* value = find(object, key);
    return value && !value->is_null() ? value : nullptr;
}

const Json& valueAt(const Json& object, std::string_view key) {
    // One shared null gives the returned reference something lasting to refer to when the key is
    // absent.
    static const Json null;
    const Json* value = find(object, key);
    return value ? *value : null;
}

QString firstText(const Json& object, std::initializer_list<const char*> keys) {
    // The order of `keys` is their priority. An empty string counts as present and ends the
    // search.
    for (const char* key : keys)
        if (const Json* value = findPresent(object, key)) return textOf(*value);
    return {};
}

QString readString(const Json& object, std::string_view key, const QString& fallback) {
    const Json* value = find(object, key);
    if (!value || value->is_null()) return fallback;
    return textOf(*value);
}

qint64 readInt(const Json& object, std::string_view key, qint64 fallback) {
    const Json* value = find(object, key);
    return value ? toInt(*value) : fallback;
}

bool readBool(const Json& object, std::string_view key, bool fallback) {
    const Json* value = find(object, key);
    return value ? toBool(*value) : fallback;
}

QStringList readStringList(const Json& object, std::string_view key) {
    const Json* value = find(object, key);
    QStringList out;
    if (!value || !value->is_array()) return out;
    // Skipped nulls make the result shorter than the array, so positions in the two need not
    // match.
    for (const Json& item : *value)
        if (!item.is_null()) out.append(textOf(item));
    return out;
}

namespace {

// Digits at text[from, from + count) as a number; -1 when one of them is no digit.
int digitsAt(QStringView text, qsizetype from, qsizetype count) {
    // There is no bounds check here; callers test the length of the text before asking for digits.
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The common server forms "YYYY-MM-DD[T ]HH:MM:SS[.f{1,3}][Z]", read without the general
// parser; nullopt for anything else (which that parser then reads).
std::optional<QDateTime> parseCommonDateTime(QStringView t) {
    // The length test comes first because the fixed positions after it are read unchecked; 19
    // characters reach exactly through the seconds.
    if (t.size() < 19 || t[4] != u'-' || t[7] != u'-' || (t[10] != u'T' && t[10] != u' ') || t[13] != u':' ||
        t[16] != u':')
        return std::nullopt;
    const int year = digitsAt(t, 0, 4), month = digitsAt(t, 5, 2), day = digitsAt(t, 8, 2);
    const int hour = digitsAt(t, 11, 2), minute = digitsAt(t, 14, 2), second = digitsAt(t, 17, 2);
    qsizetype at = 19;
    int ms = 0;
    if (at < t.size() && t[at] == u'.') {
        qsizetype end = at + 1;
        while (end < t.size() && t[end].isDigit()) ++end;
        const qsizetype count = end - at - 1;
        if (count < 1 || count > 3) return std::nullopt;
        // Scales the fraction to milliseconds: ".5" gives 500 and ".05" gives 50. isDigit also
        // accepts digits outside ASCII, for which digitsAt returns -1; ms is then negative and
        // QTime rejects it below.
        ms = digitsAt(t, at + 1, count) * (count == 1 ? 100 : count == 2 ? 10 : 1);
        at = end;
    }
    const bool utc = at < t.size() && t[at] == u'Z';
    if (utc) ++at;
    // Text left over after the seconds or "Z", such as "+08:00", is declined here and so reaches
    // the general parser.
    if (at != t.size() || year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    if (utc) return QDateTime(date, time, Qt::UTC);
    // The reader changes its remembered stretch as it reads, without a lock, so each thread has
    // its own.
    thread_local ZonedClockReader local(QTimeZone::systemTimeZone());
    return local.read(date, time);
}

constexpr qint64 kMSecsPerDay = 24LL * 3600 * 1000;
constexpr qint64 kEpochJulianDay = 2440588;  // 1970-01-01

// The instant as a local time `offset` seconds ahead of UTC. Qt keeps an offset of zero as
// UTC itself, which readers take for a time the server sent with "Z": that one is held by a
// fixed zero-offset zone instead, which needs no lookup either.
QDateTime localInstant(qint64 utcMs, int offset) {
    if (offset != 0) return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::OffsetFromUTC, offset);
    static const QTimeZone zeroOffset(0);
    return QDateTime::fromMSecsSinceEpoch(utcMs, zeroOffset);
}

}  // namespace

ZonedClockReader::ZonedClockReader(QTimeZone zone) : zone_(std::move(zone)) {}

std::optional<QDateTime> ZonedClockReader::read(QDate date, QTime time) {
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const qint64 wall = (date.toJulianDay() - kEpochJulianDay) * kMSecsPerDay + time.msecsSinceStartOfDay();
    // Assumes the remembered offset still applies, which the range test below must confirm. With
    // an offset of 28800 seconds, 1970-01-02 08:00 has wall = 115200000 and utc = 86400000. Before
    // the first reading the stretch is empty, so this value goes unused.
    const qint64 utc = wall - offset_ * 1000LL;
    // Offsets stay under a day, so a reading more than a day from either end of the stretch is
    // neither skipped nor repeated by a transition.
    if (from_ < until_ && utc - kMSecsPerDay >= from_ && utc + kMSecsPerDay < until_)
        return localInstant(utc, offset_);
    return readThroughZone(date, time);
}

std::optional<QDateTime> ZonedClockReader::readThroughZone(QDate date, QTime time) {
    if (!zone_.isValid()) return std::nullopt;
    const QDateTime zoned(date, time, zone_);
    // For a reading inside a daylight-saving gap QDateTime may move the clock time instead of
    // being invalid; comparing date and time with the request catches that.
    if (!zoned.isValid() || zoned.date() != date || zoned.time() != time) return std::nullopt;
    const qint64 utc = zoned.toMSecsSinceEpoch();
    const int offset = zoned.offsetFromUtc();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(utc, Qt::UTC);
    // previousTransition looks strictly before its argument. The added millisecond includes a
    // transition exactly at `at`, which belongs to the stretch it opens because `from` is
    // inclusive.
    const QTimeZone::OffsetData previous = zone_.previousTransition(at.addMSecs(1));
    const QTimeZone::OffsetData next = zone_.nextTransition(at);
    // A side without a transition stays open, with a bound far beyond ordinary dates.
    const qint64 from =
        previous.atUtc.isValid() ? previous.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min() / 2;
    const qint64 until =
        next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max() / 2;
    // The stretch is kept only when the zone's own answer agrees with it.
    if (from <= utc && utc < until && zone_.offsetFromUtc(at) == offset) {
        from_ = from;
        until_ = until;
        offset_ = offset;
    }
    // The result does not depend on whether the stretch was kept. In a repeated hour it carries
    // the offset that QDateTime chose.
    return localInstant(utc, offset);
}

bool startsWithIsoDate(QStringView text) {
    return text.size() >= 10 && text[4] == u'-' && text[7] == u'-' && digitsAt(text, 0, 4) >= 0 &&
           digitsAt(text, 5, 2) >= 0 && digitsAt(text, 8, 2) >= 0;
}

QDateTime parseDateTime(const QString& text) {
    // A nullopt can mean another layout, an impossible date or a local time the zone skips; each
    // of them goes on to the check and Qt's parser below. A bare date such as 2024-01-02 also
    // takes that path, being shorter than 19 characters.
    if (auto common = parseCommonDateTime(text)) return *common;
    if (!startsWithIsoDate(text)) return {};
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
    return parsed;
}

}  // namespace json

qint64 StringIntConverter::fromJson(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            throw FormatError(QStringLiteral("Integer out of range: ") + json::textOf(value));
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double real = std::trunc(value.get<double>());
        // Checked before the cast, which is undefined for values out of range. 2^63 is one past
        // the largest qint64 and is refused, while -2^63 is the smallest and passes; NaN and
        // infinities fail isfinite.
        if (!std::isfinite(real) || real >= 9223372036854775808.0 || real < -9223372036854775808.0)
            throw FormatError(QStringLiteral("Integer out of range: ") + json::textOf(value));
        return static_cast<qint64>(real);
    }
    if (value.is_string()) {
        // A text that is no integer falls through to the last throw, so "12a" is reported as "got
        // string".
        if (auto parsed = json::parseIntText(json::textOf(value))) return *parsed;
    }
    throw FormatError(QStringLiteral("Expected an integer, got ") + json::typeName(value));
}

// Only a reference to `object` is kept, so the object must outlive the reader. The message uses
// record_ because the parameter has already been moved from.
StrictReader::StrictReader(const Json& object, QString record) : object_(object), record_(std::move(record)) {
    if (!object.is_object())
        throw JsonTypeError(QStringLiteral("Expected a JSON object for %1, got %2").arg(record_, json::typeName(object)));
}

const Json* StrictReader::find(std::string_view key) const {
    // The accessors get their values here, which is what makes a null behave like a missing key in
    // all of them.
    const Json* value = json::find(object_, key);
    return value && !value->is_null() ? value : nullptr;
}

bool StrictReader::has(std::string_view key) const { return find(key) != nullptr; }

// Never returns, so accessors go on to use the value after a failed kind test without a return of
// their own.
void StrictReader::fail(std::string_view key, const QString& cause) const {
    throw JsonMappingError(record_, QString::fromUtf8(key.data(), key.size()), cause);
}

QString StrictReader::causeText(const std::exception& error) { return errorText(error); }

QString StrictReader::string(std::string_view key, const QString& fallback) const {
    const Json* value = find(key);
    if (!value) return fallback;
    if (!value->is_string()) fail(key, QStringLiteral("Expected a string, got ") + json::typeName(*value));
    return json::textOf(*value);
}

QString StrictReader::anyText(std::string_view key, const QString& fallback) const {
    const Json* value = find(key);
    return value ? StringValueConverter::fromJson(*value) : fallback;
}

qint64 StrictReader::lenientInt(std::string_view key, qint64 fallback) const {
    const Json* value = find(key);
    if (!value) return fallback;
    return guard<qint64>(key, [&] { return StringIntConverter::fromJson(*value); });
}

qint64 StrictReader::integer(std::string_view key, qint64 fallback) const {
    const Json* value = find(key);
    if (!value) return fallback;
    // StringIntConverter alone would also accept the text "12"; this test limits the accessor to
    // JSON numbers.
    if (!value->is_number()) fail(key, QStringLiteral("Expected a number, got ") + json::typeName(*value));
    return guard<qint64>(key, [&] { return StringIntConverter::fromJson(*value); });
}

double StrictReader::number(std::string_view key, double fallback) const {
    const Json* value = find(key);
    if (!value) return fallback;
    if (!value->is_number()) fail(key, QStringLiteral("Expected a number, got ") + json::typeName(*value));
    return value->get<double>();
}

bool StrictReader::boolean(std::string_view key, bool fallback) const {
    const Json* value = find(key);
    if (!value) return fallback;
    if (!value->is_boolean()) fail(key, QStringLiteral("Expected a boolean, got ") + json::typeName(*value));
    return value->get<bool>();
}

std::optional<QDateTime> StrictReader::dateTime(std::string_view key) const {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_string()) fail(key, QStringLiteral("Expected a date-time text, got ") + json::typeName(*value));
    const QString text = json::textOf(*value);
    const QDateTime parsed = json::parseDateTime(text);
    // An empty text is present and not null, so it fails here instead of reading as no time.
    if (!parsed.isValid()) fail(key, QStringLiteral("Invalid date format: ") + text);
    return parsed;
}

QStringList StrictReader::stringList(std::string_view key) const {
    const Json* value = find(key);
    if (!value) return {};
    if (!value->is_array()) fail(key, QStringLiteral("Expected a list, got ") + json::typeName(*value));
    QStringList out;
    out.reserve(static_cast<qsizetype>(value->size()));
    for (const Json& item : *value) {
        // One item of another kind, null included, fails the whole list, whereas readStringList
        // skips nulls and converts the rest.
        if (!item.is_string()) fail(key, QStringLiteral("Expected a string list item, got ") + json::typeName(item));
        out.append(json::textOf(item));
    }
    return out;
}

}  // namespace orvane
