#pragma once

// The machinery shared by the value records that are read by field rules (contacts, the
// company summary and address book): each record lists its fields once (key, member, rule,
// default, and the field's own name where the text form shows another than the key) and
// reading, writing, comparing, hashing and the text form all walk that one list in order.
//
// Rules: lenient text (any value as text), plain text (JSON strings only), lenient integer
// (numbers or integer texts), plain integer (JSON numbers only, a real cut toward zero),
// time (FlexibleDateTimeConverter, never fails), ISO time (an ISO 8601 text only; anything
// else fails), booleans (JSON booleans only), lists of texts or of records. A missing key or null takes the default (for
// texts the member's initial value); a value of the wrong kind fails the whole record with
// JsonMappingError naming the record and the key.

#include "core/serialization/flexible_date_time.h"
#include "core/serialization/json_readers.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>

namespace orvane::field_record {

enum class Rule { lenientText, plainText, lenientInt, plainInt, time, isoTime, list, boolean };

template <typename R, typename T>
struct Field {
    const char* key;
    T R::*member;
    Rule rule;
    qint64 fallback = 0;      // integers only
    const char* name = nullptr;  // the text form's name; the key when none
};

template <typename R, typename T>
Field(const char*, T R::*, Rule, qint64 = 0) -> Field<R, T>;
template <typename R, typename T>
Field(const char*, T R::*, Rule, qint64, const char*) -> Field<R, T>;

using Time = std::optional<QDateTime>;

// ---- one field ----

// (O is the class that declares the member: a base of R for shared member fields.)
template <typename R, typename O>
void readField(const StrictReader& in, R& out, const Field<O, QString>& f) {
    const QString fallback = out.*f.member;
    out.*f.member = f.rule == Rule::lenientText ? in.anyText(f.key, fallback) : in.string(f.key, fallback);
}
template <typename R, typename O>
void readField(const StrictReader& in, R& out, const Field<O, qint64>& f) {
    out.*f.member = f.rule == Rule::lenientInt ? in.lenientInt(f.key, f.fallback) : in.integer(f.key, f.fallback);
}
template <typename R, typename O>
void readField(const StrictReader& in, R& out, const Field<O, bool>& f) {
    out.*f.member = in.boolean(f.key, f.fallback != 0);
}
template <typename R, typename O>
void readField(const StrictReader& in, R& out, const Field<O, Time>& f) {
    if (f.rule == Rule::isoTime) {
        out.*f.member = in.dateTime(f.key);
        return;
    }
    const Json* value = in.find(f.key);
    out.*f.member = value ? FlexibleDateTimeConverter::fromJson(*value) : std::nullopt;
}
template <typename R, typename O>
void readField(const StrictReader& in, R& out, const Field<O, QStringList>& f) {
    out.*f.member = in.stringList(f.key);
}
template <typename R, typename O, typename Item>
void readField(const StrictReader& in, R& out, const Field<O, QList<Item>>& f) {
    out.*f.member = in.list<Item>(f.key, [](const Json& item) { return Item::fromJson(item); });
}

inline Json fieldJson(const QString& v) { return v.toStdString(); }
inline Json fieldJson(qint64 v) { return v; }
inline Json fieldJson(bool v) { return v; }
inline Json fieldJson(const Time& v) { return FlexibleDateTimeConverter::toJson(v); }
inline Json fieldJson(const QStringList& v) {
    Json array = Json::array();
    for (const QString& s : v) array.push_back(s.toStdString());
    return array;
}
template <typename Item>
Json fieldJson(const QList<Item>& v) {
    Json array = Json::array();
    for (const Item& item : v) array.push_back(item.toJson());
    return array;
}

inline bool fieldEqual(const Time& a, const Time& b) { return sameDateTime(a, b); }
template <typename T>
bool fieldEqual(const T& a, const T& b) {
    return a == b;
}

inline size_t fieldHash(const QString& v, size_t seed) { return ::qHash(v, seed); }
inline size_t fieldHash(qint64 v, size_t seed) { return ::qHash(v, seed); }
inline size_t fieldHash(bool v, size_t seed) { return ::qHash(v, seed); }
inline size_t fieldHash(const Time& v, size_t seed) {
    return v ? qHashMulti(seed, v->toMSecsSinceEpoch(), v->timeSpec() == Qt::UTC) : ::qHash(0, seed);
}
inline size_t fieldHash(const QStringList& v, size_t seed) {
    for (const QString& s : v) seed = ::qHash(s, seed);
    return seed;
}
template <typename Item>
size_t fieldHash(const QList<Item>& v, size_t seed) {
    for (const Item& item : v) seed = qHash(item, seed);
    return seed;
}

inline QString fieldText(const QString& v) { return v; }
inline QString fieldText(qint64 v) { return QString::number(v); }
inline QString fieldText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString fieldText(const Time& v) { return v ? FlexibleDateTimeConverter::toText(*v) : QStringLiteral("null"); }
inline QString fieldText(const QStringList& v) { return u'[' + v.join(QStringLiteral(", ")) + u']'; }
template <typename Item>
QString fieldText(const QList<Item>& v) {
    QStringList parts;
    for (const Item& item : v) parts.append(item.toString());
    return fieldText(parts);
}

// ---- whole records (R::kName and R::fields()) ----

template <typename R>
R read(const Json& object) {
    const StrictReader in(object, QString::fromLatin1(R::kName));
    R out;
    std::apply([&](const auto&... f) { (readField(in, out, f), ...); }, R::fields());
    return out;
}

template <typename R>
Json write(const R& record) {
    Json out = Json::object();
    std::apply([&](const auto&... f) { ((out[f.key] = fieldJson(record.*f.member)), ...); }, R::fields());
    return out;
}

template <typename R>
bool equal(const R& a, const R& b) {
    return std::apply([&](const auto&... f) { return (fieldEqual(a.*f.member, b.*f.member) && ...); }, R::fields());
}

template <typename R>
size_t hash(const R& record, size_t seed) {
    seed = ::qHash(QLatin1String(R::kName), seed);
    std::apply([&](const auto&... f) { ((seed = fieldHash(record.*f.member, seed)), ...); }, R::fields());
    return seed;
}

template <typename R>
QString text(const R& record) {
    QStringList parts;
    std::apply(
        [&](const auto&... f) {
            (parts.append(QLatin1String(f.name ? f.name : f.key) + QStringLiteral(": ") + fieldText(record.*f.member)),
             ...);
        },
        R::fields());
    return QLatin1String(R::kName) + u'(' + parts.join(QStringLiteral(", ")) + u')';
}

}  // namespace orvane::field_record

// Declares fromJson, toJson, equality, hash and text form of a rule-read record.
#define ORVANE_FIELD_RECORD(Type)                                                         \
    static Type fromJson(const Json& object) { return field_record::read<Type>(object); } \
    Json toJson() const { return field_record::write(*this); }                            \
    QString toString() const { return field_record::text(*this); }                        \
    friend bool operator==(const Type& a, const Type& b) { return field_record::equal(a, b); } \
    friend size_t qHash(const Type& r, size_t seed = 0) { return field_record::hash(r, seed); }
