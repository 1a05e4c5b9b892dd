#pragma once

// Lenient date-time reading for server JSON whose time fields come in many shapes: ISO 8601
// in extended or basic form, "T" or a blank between date and time, optional fraction and
// zone (no zone: local time), a bare date (local midnight). Anything else, numbers included,
// reads as no time; reading never fails.

#include "core/serialization/json_readers.h"

#include <QDateTime>

#include <optional>

namespace orvane {

struct FlexibleDateTimeConverter {
    static std::optional<QDateTime> fromJson(const Json& value);
    static std::optional<QDateTime> fromText(const QString& text);
    // ISO 8601 extended with milliseconds, "Z" for UTC; null for no time.
    static Json toJson(const std::optional<QDateTime>& time);
    static QString toText(const QDateTime& time);
};

// Same instant and both UTC or both not UTC.
bool sameDateTime(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b);

}  // namespace orvane
