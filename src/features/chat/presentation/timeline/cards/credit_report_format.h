#pragma once

// Readers and formatters of the customer and credit report cards: numbers read leniently
// from server JSON, money, counts and rates as the cards show them, and the colours of a
// risk level.

#include "core/serialization/json_readers.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace orvane {

// A number under `key`: the value when it is a number, else its text read as a decimal
// number; none when missing or unreadable.
std::optional<double> cardNumber(const Json& map, std::string_view key);
// 12,346: rounded to a whole number (halves away from zero), thousands separated by ",".
QString cardCount(const Json& map, std::string_view key);
// ¥1,234,567 (¥-1,234 for a debt below zero).
QString cardMoney(const Json& map, std::string_view key);
// 45.7%: at most one decimal, a trailing zero dropped; the number is already a percentage.
QString cardRate(const Json& map, std::string_view key);
// The value's text form as it stands ("" when missing).
QString cardValueText(const Json& map, std::string_view key);
// The value as trimmed text, `fallback` when that is empty.
QString cardText(const Json& map, std::string_view key, const QString& fallback = {});

struct CreditRiskTone {
    QColor foreground;  // texts and the selected chip's border
    QColor background;
    QColor border;
};
// The tone of a risk level text: red, green, orange or neutral by the words it contains.
CreditRiskTone creditRiskTone(const QString& level);

struct CreditMetric {
    QString label;
    QString value;
    std::optional<QColor> color;
};
// The fourteen tiles of a credit report, in order.
std::vector<CreditMetric> creditMetrics(const Json& credit);

// The map under `key`, or an empty map when it is missing or no map.
const Json& cardMap(const Json& map, std::string_view key);

}  // namespace orvane
