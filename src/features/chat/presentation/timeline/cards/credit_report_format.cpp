/*
 * Turns the loosely typed JSON of a credit report into display texts and colours. Counts, amounts
 * and rates all pass through cardNumber(), and whatever it rejects is shown as "--", so an absent
 * figure stays distinct from a real 0. creditMetrics() combines these formatters into labelled
 * rows, while creditRiskTone() works separately on the wording of a level.
 */
#include "features/chat/presentation/timeline/cards/credit_report_format.h"

#include <QLocale>

#include <cmath>

namespace orvane {

namespace {

constexpr double kHighCardUsageRate = 70;
const QString kNoValue = QStringLiteral("--");

// Digits of a whole number with "," between thousands, the sign in front.
QString grouped(double rounded) {
    // Expects a value already rounded. The sign is left out here so that it isn't counted as a
    // digit.
    QString digits = QString::number(std::fabs(rounded), 'f', 0);
    // Works from the right so that an insertion never shifts the positions still to come: 1234567
    // becomes 1234,567 and then 1,234,567. Stopping at 0 keeps 123 free of a leading comma.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return rounded < 0 ? QLatin1Char('-') + digits : digits;
}

}  // namespace

// The result refers into `map` or to a shared empty object, so `map` must outlive it. A missing
// key or a non-object value gives the empty object, which lets lookups be chained without checks.
const Json& cardMap(const Json& map, std::string_view key) {
    static const Json empty = Json::object();
    const Json* value = json::find(map, key);
    return value && value->is_object() ? *value : empty;
}

std::optional<double> cardNumber(const Json& map, std::string_view key) {
    const Json* value = json::find(map, key);
    if (!value || value->is_null() || value->is_boolean()) return std::nullopt;
    if (value->is_number()) {
        const double number = value->get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (!value->is_string()) return std::nullopt;
    const QString text = json::textOf(*value).trimmed();
    bool ok = false;
    // The C locale keeps "." as the decimal point whatever the user's settings, and accepts
    // "1,234.5". Text with a unit, such as "80%", fails; "inf" and "nan" can parse, hence the
    // finite test below.
    const double number = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return number;
}

QString cardCount(const Json& map, std::string_view key) {
    const auto number = cardNumber(map, key);
    return number ? grouped(std::round(*number)) : kNoValue;
}

// The sign follows the currency mark: -1200 gives ¥-1,200.
QString cardMoney(const Json& map, std::string_view key) {
    const auto number = cardNumber(map, key);
    return number ? QStringLiteral("¥") + grouped(std::round(*number)) : kNoValue;
}

// The number is taken as a percentage already, so 0.5 shows as 0.5%, not 50%.
QString cardRate(const Json& map, std::string_view key) {
    const auto number = cardNumber(map, key);
    if (!number) return kNoValue;
    // Rounding to tenths comes before the sign is chosen: 45.25 gives 453 and "45.3%", while -0.04
    // gives zero and "0%" without a minus.
    const double tenths = std::round(*number * 10);
    QString text = QString::number(std::fabs(tenths) / 10, 'f', 1);
    if (text.endsWith(QLatin1String(".0"))) text.chop(2);
    return (tenths < 0 ? QStringLiteral("-") : QString()) + text + QLatin1Char('%');
}

QString cardValueText(const Json& map, std::string_view key) {
    const Json* value = json::find(map, key);
    return value ? json::textOf(*value) : QString();
}

// Text of nothing but whitespace counts as missing and yields the fallback, unlike in
// cardValueText(), which returns the text untrimmed.
QString cardText(const Json& map, std::string_view key, const QString& fallback) {
    const Json* value = json::find(map, key);
    const QString text = value ? json::textOf(*value).trimmed() : QString();
    return text.isEmpty() ? fallback : text;
}

// Matches by substring, and the first matching row wins, so row order matters: "中高风险" contains
// "高风险" and turns red before the amber row is tried.
CreditRiskTone creditRiskTone(const QString& level) {
    struct Row {
        QStringList words;
        CreditRiskTone tone;
    };
    static const std::vector<Row> rows = {
        {{"高危", "严重", "极高", "高风险"}, {QColor(0xFFDA1E28), QColor(0xFFFFF5F5), QColor(0xFFFCA5A5)}},
        {{"优良", "正常", "通过", "低风险"}, {QColor(0xFF24A148), QColor(0xFFF0FDF4), QColor(0xFFBBF7D0)}},
        {{"中危", "警告", "中风险"}, {QColor(0xFFC96A12), QColor(0xFFFFF8ED), QColor(0xFFFDBA74)}},
    };
    for (const Row& row : rows) {
        for (const QString& word : row.words)
            if (level.contains(word)) return row.tone;
    }
    // Neutral grey for an empty or unknown level.
    return {QColor(0xFF526176), QColor(0xFFF7F9FB), QColor(0xFFDCE3ED)};
}

// Every row is present even for an empty object, with "--" as its value. A row without a colour of
// its own carries nullopt.
std::vector<CreditMetric> creditMetrics(const Json& credit) {
    const auto usage = cardNumber(credit, "creditUsageRate");
    // Compares the raw number, not the displayed text: 70 is coloured, while 69.96 is shown as 70%
    // and stays uncoloured.
    const std::optional<QColor> usageColor =
        usage && *usage >= kHighCardUsageRate ? std::optional<QColor>(QColor(0xFFDA1E28)) : std::nullopt;
    return {
        {QStringLiteral("负债总额"), cardMoney(credit, "totalDebt"), QColor(0xFFDA1E28)},
        {QStringLiteral("负债月供"), cardMoney(credit, "monthlyPayment"), QColor(0xFFC96A12)},
        {QStringLiteral("信用卡总额度"), cardMoney(credit, "creditTotal"), std::nullopt},
        {QStringLiteral("信用卡已用"), cardMoney(credit, "creditUsed"), std::nullopt},
        {QStringLiteral("信用卡使用率"), cardRate(credit, "creditUsageRate"), usageColor},
        {QStringLiteral("贷款余额"), cardMoney(credit, "loanBalance"), std::nullopt},
        {QStringLiteral("总授信使用率"), cardRate(credit, "totalUsageRate"), std::nullopt},
        {QStringLiteral("贷款使用率"), cardRate(credit, "loanUsageRate"), std::nullopt},
        {QStringLiteral("近12月查询"), cardCount(credit, "query12m"), std::nullopt},
        {QStringLiteral("近6月查询"), cardCount(credit, "query6m"), std::nullopt},
        {QStringLiteral("近3月查询"), cardCount(credit, "query3m"), std::nullopt},
        {QStringLiteral("近1月查询"), cardCount(credit, "query1m"), std::nullopt},
        {QStringLiteral("剩余分期"), cardCount(credit, "installmentCount"), std::nullopt},
        {QStringLiteral("报告日期"), cardText(credit, "reportDate", kNoValue), std::nullopt},
    };
}

}  // namespace orvane
