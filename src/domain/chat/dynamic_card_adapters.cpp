#include "domain/chat/dynamic_card_adapters.h"

#include "core/serialization/json_readers.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <functional>

namespace dynamic_card {
namespace {

const QString kCustomerSummarySchema = QStringLiteral("customer_summary_v1");
const QString kLineBreak = QStringLiteral("\n");
const QString kPieceJoin = QStringLiteral(" · ");

// Form field types that a key-value item may declare to become an input.
const QSet<QString> kFieldTypes = {QStringLiteral("text"),   QStringLiteral("textarea"), QStringLiteral("select"),
                                   QStringLiteral("number"), QStringLiteral("date"),     QStringLiteral("time"),
                                   QStringLiteral("datetime")};
// Validation and presentation keys an input keeps from its item.
const char* const kPassThroughKeys[] = {"required", "pattern",   "patternMessage", "minLength", "maxLength",
                                        "min",      "max",       "step",           "format",    "isEnabled",
                                        "inputType", "errorMessage", "isRequiredErrorMessage"};
const char* const kProfileKeys[] = {"customerNo",         "mobileMasked",       "emailMasked",   "addressBrief",
                                    "customerLevelLabel", "riskLevelLabel",     "customerStageLabel",
                                    "customerStatusLabel", "ownerUserName",     "profileCompleteness"};
const char* const kCreditFigures[] = {"reportDate",      "totalDebt",      "monthlyPayment", "creditTotal",
                                      "creditUsed",      "creditUsageRate", "loanBalance",   "totalUsageRate",
                                      "loanUsageRate",   "query1m",        "query3m",        "query6m",
                                      "query12m",        "installmentCount"};

const Json kNull = nullptr;

// Value under key, or null when absent (or when the holder is no object).
const Json& at(const Json& object, const char* key) {
    const Json* value = orvane::json::find(object, key);
    return value ? *value : kNull;
}

QString text(const Json& value) { return orvane::json::textOf(value); }
QString trimmedText(const Json& value) { return text(value).trimmed(); }
std::string utf8(const QString& s) { return s.toStdString(); }

Json stringMap(const Json& value) { return value.is_object() ? value : Json::object(); }

Json summaryItem(const QString& label, const Json& value, const char* type = nullptr) {
    Json item = {{"label", utf8(label)}, {"value", utf8(trimmedText(value))}};
    if (type) item["type"] = type;
    return item;
}

QString summaryLines(const Json& value, const std::function<QString(const Json&)>& format) {
    if (!value.is_array()) return {};
    QStringList lines;
    for (const Json& element : value) {
        if (!element.is_object()) continue;
        const QString line = format(element);
        if (!line.isEmpty()) lines.append(line);
    }
    return lines.join(kLineBreak);
}

QString joinNonEmpty(const QStringList& pieces, const QString& separator) {
    QStringList kept;
    for (const QString& piece : pieces)
        if (!piece.isEmpty()) kept.append(piece);
    return kept.join(separator);
}

void addSection(Json& blocks, const QString& title, const QString& body, const char* style = "",
                const char* textStyle = "") {
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty()) return;
    Json textBlock = {{"type", "text"}};
    if (*textStyle) textBlock["style"] = textStyle;
    textBlock["value"] = utf8(trimmed);
    Json section = {{"type", "section"}};
    if (*style) section["style"] = style;
    section["title"] = utf8(title);
    section["blocks"] = Json::array({textBlock});
    blocks.push_back(std::move(section));
}

QString heatLevelLabel(const QString& level) {
    if (level == u"HIGH") return QStringLiteral("高");
    if (level == u"MEDIUM") return QStringLiteral("中");
    if (level == u"LOW") return QStringLiteral("低");
    return level;
}

QString activityLine(const Json& activity) {
    const QString head = joinNonEmpty(
        {trimmedText(at(activity, "followAt")),
         customerSummaryDisplayLabel(at(activity, "followTypeLabel"), at(activity, "followType")),
         customerSummaryDisplayLabel(at(activity, "followResultLabel"), at(activity, "followResult"))},
        kPieceJoin);
    return joinNonEmpty({head.isEmpty() ? QString() : QStringLiteral("• ") + head, trimmedText(at(activity, "summary"))},
                        kLineBreak);
}

QString taskLine(const Json& task) {
    const bool overdue = at(task, "overdue").is_boolean() && at(task, "overdue").get<bool>();
    const QString title = QString(text(at(task, "title")) + (overdue ? QStringLiteral("（已逾期）") : QString())).trimmed();
    return joinNonEmpty({title, trimmedText(at(task, "dueTime"))}, kPieceJoin);
}

Json creditView(const Json& viewVersion, const QString& name, const Json& profile, const Json& credit) {
    Json hints = Json::array();
    const Json& rawHints = at(credit, "riskHintsJson");
    if (rawHints.is_array()) {
        for (const Json& hint : rawHints) {
            if (!hint.is_object()) continue;
            const QString desc = trimmedText(at(hint, "desc"));
            if (desc.isEmpty()) continue;
            const Json& type = at(hint, "type");
            const Json& level = at(hint, "level");
            hints.push_back({{"type", utf8(type.is_null() ? QStringLiteral("其他") : text(type).trimmed())},
                             {"level", utf8(level.is_null() ? QStringLiteral("提示") : text(level).trimmed())},
                             {"desc", utf8(desc)}});
        }
    }
    Json profileOut = {{"name", utf8(name)}};
    for (const char* key : kProfileKeys) profileOut[key] = at(profile, key);
    Json creditOut = Json::object();
    for (const char* key : kCreditFigures) creditOut[key] = at(credit, key);
    creditOut["riskHints"] = std::move(hints);
    Json block = {{"type", "creditReport"}, {"style", "credit-report"}, {"profile", profileOut}, {"credit", creditOut}};
    return {{"viewVersion", viewVersion},
            {"state", "content"},
            {"title", "客户征信"},
            {"header", Json::object()},
            {"blocks", Json::array({block})}};
}

Json summaryBlocks(const Json& data, const Json& facts, const Json& profile) {
    const Json insight = stringMap(at(data, "insight"));
    const Json heat = stringMap(at(insight, "interactionHeat"));
    const Json next = stringMap(at(insight, "nextStep"));
    const Json meta = stringMap(at(data, "meta"));
    Json blocks = Json::array();

    Json identity = Json::array();
    for (const Json& item : {summaryItem(QStringLiteral("客户账号"), at(profile, "customerNo"), "identifier"),
                             summaryItem(QStringLiteral("手机号"), at(profile, "mobileMasked"), "phone"),
                             summaryItem(QStringLiteral("邮箱"), at(profile, "emailMasked"), "email")}) {
        if (!item["value"].get_ref<const std::string&>().empty()) identity.push_back(item);
    }
    if (!identity.empty()) blocks.push_back({{"type", "keyValue"}, {"style", "identity"}, {"items", identity}});

    std::vector<Json> overviewItems = {summaryItem(QStringLiteral("客户等级"), at(profile, "customerLevelLabel")),
                                       summaryItem(QStringLiteral("风险等级"), at(profile, "riskLevelLabel")),
                                       summaryItem(QStringLiteral("客户状态"), at(profile, "customerStatusLabel")),
                                       summaryItem(QStringLiteral("负责人"), at(profile, "ownerUserName")),
                                       summaryItem(QStringLiteral("所在地区"), at(profile, "addressBrief"))};
    const Json& completeness = at(profile, "profileCompleteness");
    if (!completeness.is_null())
        overviewItems.push_back(summaryItem(QStringLiteral("资料完整度"), utf8(text(completeness) + u'%')));
    Json overview = Json::array();
    for (const Json& item : overviewItems)
        if (!item["value"].get_ref<const std::string&>().empty()) overview.push_back(item);
    if (!overview.empty())
        blocks.push_back({{"type", "keyValue"}, {"style", "overview"}, {"title", "客户概览"}, {"items", overview}});

    addSection(blocks, QStringLiteral("当前判断"), text(at(insight, "currentJudgement")), "judgement");

    const QString level = trimmedText(at(heat, "level"));
    const QString reason = trimmedText(at(heat, "reason"));
    if (!level.isEmpty() || !reason.isEmpty()) {
        QString value = QStringLiteral("互动热度");
        if (!level.isEmpty()) value += QStringLiteral("：") + heatLevelLabel(level);
        if (!reason.isEmpty()) value += QStringLiteral("  ") + reason;
        blocks.push_back({{"type", "notice"},
                          {"style", "heat"},
                          {"kind", level == u"HIGH" ? "success" : "info"},
                          {"value", utf8(value)}});
    }

    addSection(blocks, QStringLiteral("最近跟进"), summaryLines(at(facts, "recentActivities"), activityLine), "timeline");
    addSection(blocks, QStringLiteral("待办事项"), summaryLines(at(facts, "openTasks"), taskLine), "tasks");

    const QString suggested = trimmedText(at(next, "suggestedTime"));
    const QString nextText = joinNonEmpty(
        {trimmedText(at(next, "action")), trimmedText(at(next, "reason")),
         suggested.isEmpty() ? QString() : QStringLiteral("建议时间：") + text(at(next, "suggestedTime"))},
        kLineBreak);
    addSection(blocks, QStringLiteral("下一步"), nextText, "next-step", "highlight");
    addSection(blocks, QStringLiteral("备注"), text(at(profile, "remarkSummary")));

    if (!trimmedText(at(meta, "generatedAt")).isEmpty()) {
        blocks.push_back({{"type", "text"},
                          {"style", "muted"},
                          {"value", utf8(QStringLiteral("生成时间：") + text(at(meta, "generatedAt")))}});
    }
    return blocks;
}

// An input made from a typed key-value item, or null when the item stays in its block.
Json inputFromItem(const Json& item) {
    const QString fieldType = trimmedText(at(item, "type")).toLower();
    if (!kFieldTypes.contains(fieldType)) return nullptr;
    const Json* labelValue = nullptr;
    for (const char* key : {"label", "title", "key"}) {
        const Json& v = at(item, key);
        if (!v.is_null()) {
            labelValue = &v;
            break;
        }
    }
    const QString label = labelValue ? text(*labelValue).trimmed() : QString();
    QString id;
    if (!at(item, "id").is_null()) id = trimmedText(at(item, "id"));
    else if (!at(item, "key").is_null()) id = trimmedText(at(item, "key"));
    else id = label;
    if (id.isEmpty()) return nullptr;

    Json input = {{"id", utf8(id)}, {"type", utf8(fieldType)}, {"label", utf8(label.isEmpty() ? id : label)}};
    const QString placeholder = trimmedText(at(item, "placeholder"));
    if (!placeholder.isEmpty()) input["placeholder"] = utf8(placeholder);
    const Json& value = at(item, "value");
    const QString valueText = trimmedText(value);
    const QString lowered = valueText.toLower();
    if (!valueText.isEmpty() && lowered != u"null" && lowered != u"undefined")
        input["value"] = value.is_number() ? value : Json(utf8(valueText));
    const Json& options = at(item, "options");
    if (options.is_array()) {
        Json copied = Json::array();
        for (const Json& option : options)
            if (option.is_object()) copied.push_back(option);
        input["options"] = std::move(copied);
    }
    for (const char* key : kPassThroughKeys) {
        if (const Json* v = orvane::json::find(item, key)) input[key] = *v;
    }
    return input;
}

Json adaptBlocks(const Json& value, std::vector<Json>& collected) {
    Json result = Json::array();
    if (!value.is_array()) return result;
    for (const Json& original : value) {
        if (!original.is_object()) continue;
        Json block = original;
        const QString kind = trimmedText(at(block, "type"));
        if (kind == u"section") {
            block["blocks"] = adaptBlocks(at(original, "blocks"), collected);
            result.push_back(std::move(block));
        } else if (kind == u"kv" || kind == u"keyValue") {
            Json staying = Json::array();
            const Json& items = at(original, "items");
            if (items.is_array()) {
                for (const Json& item : items) {
                    if (!item.is_object()) continue;
                    Json input = inputFromItem(item);
                    if (input.is_null()) staying.push_back(item);
                    else collected.push_back(std::move(input));
                }
            }
            if (staying.empty()) continue;
            block["items"] = std::move(staying);
            result.push_back(std::move(block));
        } else {
            result.push_back(std::move(block));
        }
    }
    return result;
}

}  // namespace

QString customerSummaryDisplayLabel(const Json& label, const Json& code) {
    static const QRegularExpression placeholder(QStringLiteral("^item_[0-9]+$"),
                                                QRegularExpression::CaseInsensitiveOption);
    for (const Json* value : {&label, &code}) {
        const QString t = trimmedText(*value);
        if (!t.isEmpty() && !placeholder.match(t).hasMatch()) return t;
    }
    return {};
}

Json adaptCustomerSummaryPayload(const Json& p) {
    if (text(at(p, "schema")) != kCustomerSummarySchema) return p;
    const Json data = stringMap(at(p, "data"));
    const Json facts = stringMap(at(data, "facts"));
    const Json profile = stringMap(at(facts, "profile"));
    if (profile.empty()) return p;
    const Json credit = stringMap(at(facts, "credit"));

    const Json& rawName = at(profile, "name");
    const QString name = (rawName.is_null() ? QStringLiteral("客户") : text(rawName)).trimmed();
    const Json& rawVersion = at(p, "schemaVersion");
    const Json viewVersion = utf8(rawVersion.is_null() ? QStringLiteral("1") : text(rawVersion));

    const Json& available = at(credit, "available");
    if (available.is_boolean() && available.get<bool>()) return creditView(viewVersion, name, profile, credit);

    return {{"viewVersion", viewVersion},
            {"state", "content"},
            {"title", "客户资料"},
            {"header",
             {{"title", utf8(name)}, {"subtitle", "客户资料"}, {"badge", utf8(text(at(profile, "customerStageLabel")))}}},
            {"blocks", summaryBlocks(data, facts, profile)}};
}

Json adaptDynamicFormPayload(const Json& p) {
    std::vector<Json> collected;
    Json blocks = adaptBlocks(at(p, "blocks"), collected);
    Json inputs = Json::array();
    if (at(p, "inputs").is_array()) {
        for (const Json& input : at(p, "inputs"))
            if (input.is_object()) inputs.push_back(input);
    }
    QSet<QString> seen;
    for (const Json& input : inputs) {
        const QString id = trimmedText(at(input, "id"));
        if (!id.isEmpty()) seen.insert(id);
    }
    Json merged = Json::array();
    for (Json& input : collected) {
        const QString id = text(at(input, "id"));
        if (seen.contains(id)) continue;
        seen.insert(id);
        merged.push_back(std::move(input));
    }
    if (merged.empty() && inputs.empty()) return p;
    for (Json& input : inputs) merged.push_back(std::move(input));
    Json result = p.is_object() ? p : Json::object();
    result["blocks"] = std::move(blocks);
    result["inputs"] = std::move(merged);
    return result;
}

Json adaptDynamicCardPayload(const Json& payload) {
    return adaptDynamicFormPayload(adaptCustomerSummaryPayload(payload));
}

QString adaptedDynamicCardTitle(const Json& payload) {
    const auto titleOf = [](const Json& card) {
        const Json& header = at(card, "header");
        return header.is_object() ? trimmedText(at(header, "title")) : QString();
    };
    if (text(at(payload, "schema")) != kCustomerSummarySchema) return titleOf(payload);
    return titleOf(adaptCustomerSummaryPayload(payload));
}

}  // namespace dynamic_card
