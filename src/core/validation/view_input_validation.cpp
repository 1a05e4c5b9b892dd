/*
 * Checks the answers to a form described in JSON and collects at most one message per input id.
 * validateViewInputs hands each definition to checkInput, which picks the raw answer, normalises
 * it and applies the rules in turn, from required through options, length and pattern to number
 * range, stopping at the first that fails. Definitions are read leniently: a missing field reads
 * as null, and a bound that does not read as a number sets no limit. Rules work on the trimmed
 * text form, so a JSON 5 and "5" are the same answer.
 */
#include "core/validation/view_input_validation.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

using Json = nlohmann::ordered_json;

namespace {

// A bound or value as read: whole numbers stay whole so messages show them without a fraction.
struct Number {
    bool isInt = true;
    qint64 whole = 0;
    double real = 0;

    double asDouble() const { return isInt ? double(whole) : real; }
    QString display() const;
};

// Two whole numbers are compared as integers, since beyond 2^53 a double can no longer tell all
// neighbours apart; a mixed pair has to go through double.
bool lessThan(const Number& a, const Number& b) {
    if (a.isInt && b.isInt) return a.whole < b.whole;
    return a.asDouble() < b.asDouble();
}

QString doubleText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the length comes from result.ptr. It gives the
    // shortest text that reads back as the same value: 0.1 arrives as "0.1" and 10.0 as "10".
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // A decimal keeps a fraction even when it is whole ("10.0"), as it was given.
    if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}

QString Number::display() const { return isInt ? QString::number(whole) : doubleText(real); }

QString textForm(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return {};
    case Json::value_t::string: return QString::fromStdString(value.get<std::string>());
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer: return QString::number(value.get<qint64>());
    case Json::value_t::number_unsigned: return QString::number(value.get<quint64>());
    case Json::value_t::number_float: return doubleText(value.get<double>());
    default: return QString::fromStdString(value.dump());
    }
}

// Returns a reference into `object`, or to the shared null, so the result must not be used after
// `object` is gone.
const Json& member(const Json& object, const char* name) {
    static const Json kNull;
    if (!object.is_object()) return kNull;
    const auto it = object.find(name);
    return it == object.end() ? kNull : *it;
}

QString memberText(const Json& object, const char* name) { return textForm(member(object, name)).trimmed(); }

std::optional<Number> parseNumber(const QString& text) {
    bool ok = false;
    // The whole reading is tried first: "10" stays a whole 10, while "10.0" fails here and becomes
    // a real.
    const qint64 whole = text.toLongLong(&ok, 10);
    if (ok) return Number{true, whole, 0};
    const double real = text.toDouble(&ok);
    // "nan" and "inf" are not numbers a user typed into a form.
    if (ok && std::isfinite(real)) return Number{false, 0, real};
    return std::nullopt;
}

// A number, or a text that reads as one.
std::optional<Number> numberMember(const Json& object, const char* name) {
    const Json& value = member(object, name);
    // A parsed "10" is held as unsigned; it is as whole as a signed 10.
    if (value.is_number_unsigned() && value.get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
        return Number{true, qint64(value.get<quint64>()), 0};
    if (value.is_number_integer() && !value.is_number_unsigned()) return Number{true, value.get<qint64>(), 0};
    // Reached by fractions and by unsigned values above the qint64 range, which may lose exactness
    // as a double.
    if (value.is_number()) return Number{false, 0, value.get<double>()};
    if (value.is_string()) return parseNumber(QString::fromStdString(value.get<std::string>()).trimmed());
    return std::nullopt;
}

// A length bound, truncated to a whole number.
std::optional<qint64> lengthMember(const Json& object, const char* name) {
    const auto number = numberMember(object, name);
    if (!number) return std::nullopt;
    if (number->isInt) return number->whole;
    constexpr double kLimit = double(std::numeric_limits<qint64>::max());
    return qint64(std::clamp(std::trunc(number->real), -kLimit, kLimit));
}

qsizetype codePointCount(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair counts once: "a😀" has size 3 and gives 2. A lone surrogate also counts
        // as one.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

// Only a text can be a null word, trimmed and whatever its case: " NULL " counts, while 0 and
// false remain answers.
bool isNullWord(const Json& value) {
    if (!value.is_string()) return false;
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
    return text.isEmpty() || text == u"null" || text == u"undefined";
}

// Runs the server's pattern. An invalid pattern is ignored; a search that exceeds the
// matcher's limits (runaway backtracking) ends as an error, which counts as no match.
bool patternAccepts(const QString& pattern, const QString& value) {
    const QRegularExpression expression(pattern);
    if (!expression.isValid()) return true;
    // The match may lie anywhere in the value, so "\d" accepts "a1"; a pattern meant to cover the
    // whole value needs its own anchors.
    return expression.match(value).hasMatch();
}

QString firstNonEmpty(std::initializer_list<QString> choices) {
    for (const QString& choice : choices) {
        if (!choice.isEmpty()) return choice;
    }
    return {};
}

// The first message for one input, or the empty text.
QString checkInput(const Json& input, const QString& id, const Json& values) {
    const std::string idKey = id.toStdString();
    // An entry in `values` wins even when it is null; only a missing one falls back to the input's
    // own "value". The contains test comes first because operator[] on a const object needs the
    // key to exist.
    const Json& raw = values.is_object() && values.contains(idKey) ? values[idKey] : member(input, "value");
    const Json normalized = normalizeViewInputValue(input, raw);
    // A select answer that matches none of its options has become null by now, so it counts as
    // empty below.
    const QString value = normalized.is_null() ? QString() : textForm(normalized).trimmed();

    QString label = memberText(input, "label");
    if (label.isEmpty()) label = id;
    const QString requiredMessage = memberText(input, "isRequiredErrorMessage");
    const QString errorMessage = memberText(input, "errorMessage");

    const Json& required = member(input, "required");
    // Only a JSON true makes an input required; the text "true" does not.
    if (required.is_boolean() && required.get<bool>() && value.isEmpty()) {
        return firstNonEmpty({requiredMessage, label + QStringLiteral("不能为空")});
    }
    // An optional input left blank passes here, so minLength and pattern apply only to what was
    // filled in.
    if (value.isEmpty()) return {};

    // The kind is compared untrimmed here, unlike in normalisation.
    const QString type = textForm(member(input, "type")).toLower();
    const Json& options = member(input, "options");
    if (type == u"select" && options.is_array() && !options.empty()) {
        bool known = false;
        for (const Json& option : options) {
            if (option.is_object() && memberText(option, "value") == value) {
                known = true;
                break;
            }
        }
        if (!known) return firstNonEmpty({requiredMessage, label + QStringLiteral("选项无效")});
    }

    // Both bounds are inclusive: with minLength 2, a value of length 2 passes and one of length 1
    // fails.
    const qsizetype length = codePointCount(value);
    if (const auto minLength = lengthMember(input, "minLength"); minLength && length < *minLength) {
        return firstNonEmpty(
            {errorMessage, label + QStringLiteral("不能少于") + QString::number(*minLength) + QStringLiteral("个字符")});
    }
    if (const auto maxLength = lengthMember(input, "maxLength"); maxLength && length > *maxLength) {
        return firstNonEmpty(
            {errorMessage, label + QStringLiteral("不能超过") + QString::number(*maxLength) + QStringLiteral("个字符")});
    }

    const QString pattern = memberText(input, "pattern");
    if (!pattern.isEmpty() && !patternAccepts(pattern, value)) {
        return firstNonEmpty({memberText(input, "patternMessage"), errorMessage, label + QStringLiteral("格式不正确")});
    }

    if (type == u"number") {
        const auto number = parseNumber(value);
        if (!number) return firstNonEmpty({errorMessage, label + QStringLiteral("必须是数字")});
        // A number equal to a bound passes. The message shows the bound as it was read: 10 as
        // "10", 10.0 as "10.0".
        if (const auto min = numberMember(input, "min"); min && lessThan(*number, *min)) {
            return firstNonEmpty({errorMessage, label + QStringLiteral("不能小于") + min->display()});
        }
        if (const auto max = numberMember(input, "max"); max && lessThan(*max, *number)) {
            return firstNonEmpty({errorMessage, label + QStringLiteral("不能大于") + max->display()});
        }
    }
    return {};
}

}  // namespace

bool ViewInputMessages::contains(const QString& id) const {
    for (const auto& entry : entries_) {
        if (entry.first == id) return true;
    }
    return false;
}

QString ViewInputMessages::value(const QString& id) const {
    for (const auto& entry : entries_) {
        if (entry.first == id) return entry.second;
    }
    return {};
}

QStringList ViewInputMessages::ids() const {
    QStringList out;
    for (const auto& entry : entries_) out << entry.first;
    return out;
}

void ViewInputMessages::insert(const QString& id, const QString& message) {
    for (auto& entry : entries_) {
        if (entry.first == id) {
            entry.second = message;
            return;
        }
    }
    entries_.emplace_back(id, message);
}

Json normalizeViewInputValue(const Json& input, const Json& rawValue) {
    if (rawValue.is_null() || isNullWord(rawValue)) return nullptr;
    if (memberText(input, "type").toLower() != u"select") return rawValue;
    const Json& options = member(input, "options");
    if (!options.is_array() || options.empty()) return rawValue;

    // Both sides are compared in their text form, so a raw 1 finds an option value "1"; the result
    // is then the text, not the number.
    const QString wanted = textForm(rawValue).trimmed();
    for (const Json& option : options) {
        if (!option.is_object()) continue;
        const QString value = memberText(option, "value");
        if (!value.isEmpty() && value == wanted) return value.toStdString();
    }
    // Labels are tried only after the values have failed, so a text that is one option's label and
    // another's value is taken as the value: with value "1" labelled "2" and value "2" labelled
    // "3", "2" stays "2".
    for (const Json& option : options) {
        if (option.is_object() && memberText(option, "label") == wanted) return memberText(option, "value").toStdString();
    }
    return nullptr;
}

ViewInputMessages validateViewInputs(const Json& inputs, const Json& values) {
    ViewInputMessages messages;
    if (!inputs.is_array()) return messages;
    for (const Json& input : inputs) {
        const QString id = memberText(input, "id");
        if (id.isEmpty()) continue;
        const QString message = checkInput(input, id, values);
        // When two inputs share an id, a later failure replaces the earlier message, while a later
        // pass leaves it standing.
        if (!message.isEmpty()) messages.insert(id, message);
    }
    return messages;
}
