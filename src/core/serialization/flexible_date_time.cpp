/*
 * Reads optional date-times from JSON or text and writes them back as ISO 8601 text. A value
 * becomes trimmed text, which is parsed as it stands and, failing that, once more with its first
 * blank turned into T. Each parse lets Qt read the extended form, or rebuilds the basic form as
 * extended text for Qt. Input that cannot be read ends as nullopt.
 */
#include "core/serialization/flexible_date_time.h"

#include <QRegularExpression>

namespace orvane {

namespace {

std::optional<QDateTime> parseIso(const QString& text) {
    QDateTime parsed;
    if (json::startsWithIsoDate(text)) {
        parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
    }
    if (parsed.isValid()) return parsed;
    // Basic form: 20240102, 20240102T030405(.fff)(Z|+0800).
    static const QRegularExpression basic(
        QStringLiteral(R"(^(\d{4})(\d{2})(\d{2})(?:T(\d{2})(\d{2})(\d{2})?([.,]\d+)?)?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = basic.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // 20240102T0304+0800 is rebuilt as 2024-01-02T03:04:00+08:00; absent seconds become 00.
    QString extended = m.captured(1) + u'-' + m.captured(2) + u'-' + m.captured(3);
    if (m.capturedLength(4) > 0) {
        extended += u'T' + m.captured(4) + u':' + m.captured(5) + u':' +
                    (m.capturedLength(6) > 0 ? m.captured(6) : QStringLiteral("00"));
        extended += m.captured(7).replace(u',', u'.');
    }
    QString zone = m.captured(8);
    // Only an offset such as +0800 has five characters; +08 and +08:00 go on unchanged.
    if (zone.size() == 5 && zone[0] != u'Z') zone.insert(3, u':');
    extended += zone;
    parsed = QDateTime::fromString(extended, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(extended, Qt::ISODate);
    return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
}

}  // namespace

std::optional<QDateTime> FlexibleDateTimeConverter::fromText(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (auto parsed = parseIso(text)) return parsed;
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0) return std::nullopt;
    QString withT = text;
    withT[blank] = u'T';
    return parseIso(withT);
}

std::optional<QDateTime> FlexibleDateTimeConverter::fromJson(const Json& value) {
    // Without this test the number 20240102 would turn into text that matches the basic form and
    // read as a date.
    if (value.is_null() || value.is_number() || value.is_boolean()) return std::nullopt;
    return fromText(json::textOf(value));
}

QString FlexibleDateTimeConverter::toText(const QDateTime& time) {
    if (time.timeSpec() == Qt::UTC) return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
    if (time.timeSpec() == Qt::LocalTime) return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return time.toString(Qt::ISODateWithMs);
}

Json FlexibleDateTimeConverter::toJson(const std::optional<QDateTime>& time) {
    if (!time) return nullptr;
    return toText(*time).toStdString();
}

bool sameDateTime(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    // QDateTime compares instants alone, so 03:00Z equals 11:00+08:00; the second test keeps those
    // two apart.
    return *a == *b && (a->timeSpec() == Qt::UTC) == (b->timeSpec() == Qt::UTC);
}

}  // namespace orvane
