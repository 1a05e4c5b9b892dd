#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace orvane {

// Percent-encodes a value as exactly one path segment: "/", "?", "#", "%" and every other
// reserved character are encoded, so an identifier can never reach another endpoint.
// Throws FormatError for "", "." and "..", which cannot be one segment.
QString encodePathSegment(const QString& value);

// Fills each "{}" of `pattern` with the next value as one encoded segment:
// apiPath(u"/group/{}/message/{}", {groupId, messageId}).
QString apiPath(QStringView pattern, std::initializer_list<QString> values);

}  // namespace orvane
