/*
 * Builds request paths by copying a pattern's literal text and putting one encoded value in each
 * placeholder, throwing when the counts differ.
 */
#include "data/remote/api_path.h"

#include "core/errors/app_errors.h"

#include <QUrl>

namespace orvane {

QString encodePathSegment(const QString& value) {
    // Percent-encoding leaves dots unchanged, so removeDotSegments() would later resolve such a
    // segment away and change the path.
    if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String(".."))
        throw FormatError(QStringLiteral("Invalid path segment: \"%1\"").arg(value));
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString apiPath(QStringView pattern, std::initializer_list<QString> values) {
    QString out;
    auto next = values.begin();
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = pattern.indexOf(u"{}", from);
        if (at < 0) break;
        if (next == values.end()) throw FormatError(QStringLiteral("Missing path value for ") + pattern.toString());
        out += pattern.mid(from, at - from);
        out += encodePathSegment(*next++);
        // Continues in the pattern, not the output: for "/a/{}/b", at is 3 and from becomes 5,
        // leaving "/b".
        from = at + 2;
    }
    if (next != values.end()) throw FormatError(QStringLiteral("Too many path values for ") + pattern.toString());
    out += pattern.mid(from);
    return out;
}

}  // namespace orvane
