/*
 * Rewrites incoming card payloads into the header, blocks and inputs that a dynamic card view
 * reads. A payload with the customer summary schema and a non-empty profile is rebuilt from
 * scratch, either as a credit report with a single block or as a profile view assembled section by
 * section. The form step then walks the blocks and lifts typed key-value items out into inputs.
 * The summary step has to run first, since it produces the blocks that the form step walks. Both
 * work on copies and leave the caller's payload untouched.
 */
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
// These keys and the credit figures below are copied by creditView under the same names, so each
// string is both the key read from the facts and the key the report view receives.
const char* const kProfileKeys[] = {"customerNo",         "mobileMasked",       "emailMasked",   "addressBrief",
                                    "customerLevelLabel", "riskLevelLabel",     "customerStageLabel",
                                    "customerStatusLabel", "ownerUserName",     "profileCompleteness"};
const char* const kCreditFigures[] = {"reportDate",      "totalDebt",      "monthlyPayment", "creditTotal",
                                      "creditUsed",      "creditUsageRate", "loanBalance",   "totalUsageRate",
                                      "loanUsageRate",   "query1m",        "query3m",        "query6m",
                                      "query12m",        "installmentCount"};

// Emptiness is judged on trimmed text throughout, so a value made only of spaces counts as
// missing.
QString trimmedText(const Json& value) { return orvane::json::textOf(value).trimmed(); }
std::string utf8(const QString& s) { return s.toStdString(); }

// Turns a missing or wrongly typed part into an empty object, so callers can look up keys in it
// without checking its kind first. It returns a copy; references later taken into that copy are
// valid only while the caller's local lives.
Json stringMap(const Json& value) { return value.is_object() ? value : Json::object(); }

// The value is stored as trimmed text whatever its JSON kind was. summaryBlocks relies on this
// when it reads "value" back as a string reference, which would throw for another kind.
Json summaryItem(const QString& label, const Json& value, const char* type = nullptr) {
    Json item = {{"label", utf8(label)}, {"value", utf8(trimmedText(value))}};
    if (type) item["type"] = type;
    return item;
}

// Anything but an array gives an empty string, and elements that are no objects or format to
// nothing leave no blank line. An empty result makes addSection drop the whole section, title
// included.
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

// Appends a titled section holding one text block, or nothing when the body is blank, so no title
// is left standing alone. The style keys are written only when a style is given.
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

// The match is exact and case-sensitive; any other level, such as "high", is shown as it came.
QString heatLevelLabel(const QString& level) {
    if (level == u"HIGH") return QStringLiteral("高");
    if (level == u"MEDIUM") return QStringLiteral("中");
    if (level == u"LOW") return QStringLiteral("低");
    return level;
}

// Gives up to two lines: time, type and result joined by " · " behind a bullet, then the summary.
// The bullet is added only if the first line has content, so an activity with just a summary shows
// no lone bullet.
QString activityLine(const Json& activity) {
    const QString head = joinNonEmpty(
        {trimmedText(orvane::json::valueAt(activity, "followAt")),
         customerSummaryDisplayLabel(orvane::json::valueAt(activity, "followTypeLabel"), orvane::json::valueAt(activity, "followType")),
         customerSummaryDisplayLabel(orvane::json::valueAt(activity, "followResultLabel"), orvane::json::valueAt(activity, "followResult"))},
        kPieceJoin);
    return joinNonEmpty({head.isEmpty() ? QString() : QStringLiteral("• ") + head, trimmedText(orvane::json::valueAt(activity, "summary"))},
                        kLineBreak);
}

QString taskLine(const Json& task) {
    // Only a JSON true counts as overdue; 1 or "true" does not.
    const bool overdue = orvane::json::valueAt(task, "overdue").is_boolean() && orvane::json::valueAt(task, "overdue").get<bool>();
    // Trimming comes after the suffix is added, so an overdue task without a title still shows the
    // overdue mark.
    const QString title = QString(orvane::json::textOf(orvane::json::valueAt(task, "title")) + (overdue ? QStringLiteral("（已逾期）") : QString())).trimmed();
    return joinNonEmpty({title, trimmedText(orvane::json::valueAt(task, "dueTime"))}, kPieceJoin);
}

// Builds the credit report view, whose single block carries the profile, the figures and the risk
// hints. Figures keep their JSON kind instead of becoming text, and each listed key is written to
// the view whether or not the facts supply a value.
Json creditView(const Json& viewVersion, const QString& name, const Json& profile, const Json& credit) {
    Json hints = Json::array();
    const Json& rawHints = orvane::json::valueAt(credit, "riskHintsJson");
    if (rawHints.is_array()) {
        for (const Json& hint : rawHints) {
            if (!hint.is_object()) continue;
            const QString desc = trimmedText(orvane::json::valueAt(hint, "desc"));
            // A hint needs a description to be shown. Type and level may be null and then get a
            // default word, but a blank string there is kept as blank.
            if (desc.isEmpty()) continue;
            const Json& type = orvane::json::valueAt(hint, "type");
            const Json& level = orvane::json::valueAt(hint, "level");
            hints.push_back({{"type", utf8(type.is_null() ? QStringLiteral("其他") : orvane::json::textOf(type).trimmed())},
                             {"level", utf8(level.is_null() ? QStringLiteral("提示") : orvane::json::textOf(level).trimmed())},
                             {"desc", utf8(desc)}});
        }
    }
    Json profileOut = {{"name", utf8(name)}};
    for (const char* key : kProfileKeys) profileOut[key] = orvane::json::valueAt(profile, key);
    Json creditOut = Json::object();
    for (const char* key : kCreditFigures) creditOut[key] = orvane::json::valueAt(credit, key);
    creditOut["riskHints"] = std::move(hints);
    Json block = {{"type", "creditReport"}, {"style", "credit-report"}, {"profile", profileOut}, {"credit", creditOut}};
    return {{"viewVersion", viewVersion},
            {"state", "content"},
            {"title", "客户征信"},
            {"header", Json::object()},
            {"blocks", Json::array({block})}};
}

// Builds the blocks of the profile view in the order they are pushed. Each part is left out when
// it has nothing to show, so an almost empty profile can yield an empty array.
Json summaryBlocks(const Json& data, const Json& facts, const Json& profile) {
    const Json insight = stringMap(orvane::json::valueAt(data, "insight"));
    const Json heat = stringMap(orvane::json::valueAt(insight, "interactionHeat"));
    const Json next = stringMap(orvane::json::valueAt(insight, "nextStep"));
    const Json meta = stringMap(orvane::json::valueAt(data, "meta"));
    Json blocks = Json::array();

    Json identity = Json::array();
    // The types given here are outside kFieldTypes, so the form step that runs afterwards leaves
    // these items in their block. A type such as "text" would turn the customer's phone number
    // into an input.
    for (const Json& item : {summaryItem(QStringLiteral("客户账号"), orvane::json::valueAt(profile, "customerNo"), "identifier"),
                             summaryItem(QStringLiteral("手机号"), orvane::json::valueAt(profile, "mobileMasked"), "phone"),
                             summaryItem(QStringLiteral("邮箱"), orvane::json::valueAt(profile, "emailMasked"), "email")}) {
        if (!item["value"].get_ref<const std::string&>().empty()) identity.push_back(item);
    }
    if (!identity.empty()) blocks.push_back({{"type", "keyValue"}, {"style", "identity"}, {"items", identity}});

    std::vector<Json> overviewItems = {summaryItem(QStringLiteral("客户等级"), orvane::json::valueAt(profile, "customerLevelLabel")),
                                       summaryItem(QStringLiteral("风险等级"), orvane::json::valueAt(profile, "riskLevelLabel")),
                                       summaryItem(QStringLiteral("客户状态"), orvane::json::valueAt(profile, "customerStatusLabel")),
                                       summaryItem(QStringLiteral("负责人"), orvane::json::valueAt(profile, "ownerUserName")),
                                       summaryItem(QStringLiteral("所在地区"), orvane::json::valueAt(profile, "addressBrief"))};
    // Null has to be caught before the percent sign is added: "%" alone is not empty and would
    // pass the filter below. A value of 85 becomes "85%".
    const Json& completeness = orvane::json::valueAt(profile, "profileCompleteness");
    if (!completeness.is_null())
        overviewItems.push_back(summaryItem(QStringLiteral("资料完整度"), utf8(orvane::json::textOf(completeness) + u'%')));
    Json overview = Json::array();
    for (const Json& item : overviewItems)
        if (!item["value"].get_ref<const std::string&>().empty()) overview.push_back(item);
    if (!overview.empty())
        blocks.push_back({{"type", "keyValue"}, {"style", "overview"}, {"title", "客户概览"}, {"items", overview}});

    addSection(blocks, QStringLiteral("当前判断"), orvane::json::textOf(orvane::json::valueAt(insight, "currentJudgement")), "judgement");

    const QString level = trimmedText(orvane::json::valueAt(heat, "level"));
    const QString reason = trimmedText(orvane::json::valueAt(heat, "reason"));
    // Either part is enough for the notice. HIGH with the reason "3 calls" gives "互动热度：高  3 calls"
    // and kind "success"; every other level, or none, gives kind "info".
    if (!level.isEmpty() || !reason.isEmpty()) {
        QString value = QStringLiteral("互动热度");
        if (!level.isEmpty()) value += QStringLiteral("：") + heatLevelLabel(level);
        if (!reason.isEmpty()) value += QStringLiteral("  ") + reason;
        blocks.push_back({{"type", "notice"},
                          {"style", "heat"},
                          {"kind", level == u"HIGH" ? "success" : "info"},
                          {"value", utf8(value)}});
    }

    addSection(blocks, QStringLiteral("最近跟进"), summaryLines(orvane::json::valueAt(facts, "recentActivities"), activityLine), "timeline");
    addSection(blocks, QStringLiteral("待办事项"), summaryLines(orvane::json::valueAt(facts, "openTasks"), taskLine), "tasks");

    // Tested on its own first, because the label put in front would make an absent time look like
    // content and joinNonEmpty would keep it.
    const QString suggested = trimmedText(orvane::json::valueAt(next, "suggestedTime"));
    const QString nextText = joinNonEmpty(
        {trimmedText(orvane::json::valueAt(next, "action")), trimmedText(orvane::json::valueAt(next, "reason")),
         suggested.isEmpty() ? QString() : QStringLiteral("建议时间：") + orvane::json::textOf(orvane::json::valueAt(next, "suggestedTime"))},
        kLineBreak);
    addSection(blocks, QStringLiteral("下一步"), nextText, "next-step", "highlight");
    addSection(blocks, QStringLiteral("备注"), orvane::json::textOf(orvane::json::valueAt(profile, "remarkSummary")));

    if (!trimmedText(orvane::json::valueAt(meta, "generatedAt")).isEmpty()) {
        blocks.push_back({{"type", "text"},
                          {"style", "muted"},
                          {"value", utf8(QStringLiteral("生成时间：") + orvane::json::textOf(orvane::json::valueAt(meta, "generatedAt")))}});
    }
    return blocks;
}

// An input made from a typed key-value item, or null when the item stays in its block.
Json inputFromItem(const Json& item) {
    // Trimmed and lower-cased before the lookup, so " Select " counts as "select"; the normalized
    // form is also what the input stores.
    const QString fieldType = trimmedText(orvane::json::valueAt(item, "type")).toLower();
    if (!kFieldTypes.contains(fieldType)) return nullptr;
    const Json* labelValue = nullptr;
    // The first key that is not null wins, even if its text is blank. A blank "label" therefore
    // hides a usable "title", and the input falls back to its id as label.
    for (const char* key : {"label", "title", "key"}) {
        const Json& v = orvane::json::valueAt(item, key);
        if (!v.is_null()) {
            labelValue = &v;
            break;
        }
    }
    const QString label = labelValue ? orvane::json::textOf(*labelValue).trimmed() : QString();
    // The id comes from "id", then "key", then the label, again stopping at the first that is not
    // null. {"type":"date","title":"Due"} gets id and label "Due". With a blank result the item
    // cannot be addressed as an input, so it stays in its block.
    QString id;
    if (!orvane::json::valueAt(item, "id").is_null()) id = trimmedText(orvane::json::valueAt(item, "id"));
    else if (!orvane::json::valueAt(item, "key").is_null()) id = trimmedText(orvane::json::valueAt(item, "key"));
    else id = label;
    if (id.isEmpty()) return nullptr;

    Json input = {{"id", utf8(id)}, {"type", utf8(fieldType)}, {"label", utf8(label.isEmpty() ? id : label)}};
    const QString placeholder = trimmedText(orvane::json::valueAt(item, "placeholder"));
    if (!placeholder.isEmpty()) input["placeholder"] = utf8(placeholder);
    const Json& value = orvane::json::valueAt(item, "value");
    const QString valueText = trimmedText(value);
    const QString lowered = valueText.toLower();
    // The words "null" and "undefined" in any case count as no value, so they do not appear as
    // prefilled text. Numbers keep their JSON kind; other values are stored as trimmed text.
    if (!valueText.isEmpty() && lowered != u"null" && lowered != u"undefined")
        input["value"] = value.is_number() ? value : Json(utf8(valueText));
    const Json& options = orvane::json::valueAt(item, "options");
    if (options.is_array()) {
        Json copied = Json::array();
        for (const Json& option : options)
            if (option.is_object()) copied.push_back(option);
        input["options"] = std::move(copied);
    }
    // Copied as they stand, without trimming or a check of their kind, and only when the item has
    // them.
    for (const char* key : kPassThroughKeys) {
        if (const Json* v = orvane::json::find(item, key)) input[key] = *v;
    }
    return input;
}

// Returns the blocks that remain and appends the inputs it lifts out to collected. Sections are
// handled recursively with the same vector, so inputs from nested blocks keep their reading order.
// Elements that are no objects are dropped, and a block of another type passes through unchanged.
Json adaptBlocks(const Json& value, std::vector<Json>& collected) {
    Json result = Json::array();
    if (!value.is_array()) return result;
    for (const Json& original : value) {
        if (!original.is_object()) continue;
        Json block = original;
        const QString kind = trimmedText(orvane::json::valueAt(block, "type"));
        if (kind == u"section") {
            // Reads the children from original and not from block, and always writes an array, so
            // a section without valid children ends up with an empty "blocks".
            block["blocks"] = adaptBlocks(orvane::json::valueAt(original, "blocks"), collected);
            result.push_back(std::move(block));
        } else if (kind == u"kv" || kind == u"keyValue") {
            Json staying = Json::array();
            const Json& items = orvane::json::valueAt(original, "items");
            if (items.is_array()) {
                for (const Json& item : items) {
                    if (!item.is_object()) continue;
                    Json input = inputFromItem(item);
                    if (input.is_null()) staying.push_back(item);
                    else collected.push_back(std::move(input));
                }
            }
            // A key-value block whose items all became inputs disappears, title included; so does
            // one that had no usable items to begin with.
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

// The server may send a generated key in place of a real label. With "item_3" as label and "CALL"
// as code the result is "CALL"; "ITEM_3" is rejected too, while "item_3a" is kept because the
// pattern must match the whole text. If both are unusable the result is empty.
QString customerSummaryDisplayLabel(const Json& label, const Json& code) {
    static const QRegularExpression placeholder(QStringLiteral("^item_[0-9]+$"),
                                                QRegularExpression::CaseInsensitiveOption);
    for (const Json* value : {&label, &code}) {
        const QString t = trimmedText(*value);
        if (!t.isEmpty() && !placeholder.match(t).hasMatch()) return t;
    }
    return {};
}

// Dispatches on the schema. Another schema, or a profile that is missing, empty or no object,
// returns the payload as it came. The rebuilt view carries no "schema" key, so a second pass
// leaves it alone.
Json adaptCustomerSummaryPayload(const Json& p) {
    if (orvane::json::textOf(orvane::json::valueAt(p, "schema")) != kCustomerSummarySchema) return p;
    const Json data = stringMap(orvane::json::valueAt(p, "data"));
    const Json facts = stringMap(orvane::json::valueAt(data, "facts"));
    const Json profile = stringMap(orvane::json::valueAt(facts, "profile"));
    if (profile.empty()) return p;
    const Json credit = stringMap(orvane::json::valueAt(facts, "credit"));

    const Json& rawName = orvane::json::valueAt(profile, "name");
    // The default name replaces only a null; a blank name stays blank.
    const QString name = (rawName.is_null() ? QStringLiteral("客户") : orvane::json::textOf(rawName)).trimmed();
    const Json& rawVersion = orvane::json::valueAt(p, "schemaVersion");
    // Always stored as text, so a numeric version 2 becomes "2".
    const Json viewVersion = utf8(rawVersion.is_null() ? QStringLiteral("1") : orvane::json::textOf(rawVersion));

    const Json& available = orvane::json::valueAt(credit, "available");
    // Requires a JSON true. Any other value, including 1 or "true", leads to the profile view
    // below.
    if (available.is_boolean() && available.get<bool>()) return creditView(viewVersion, name, profile, credit);

    return {{"viewVersion", viewVersion},
            {"state", "content"},
            {"title", "客户资料"},
            {"header",
             {{"title", utf8(name)}, {"subtitle", "客户资料"}, {"badge", utf8(orvane::json::textOf(orvane::json::valueAt(profile, "customerStageLabel")))}}},
            {"blocks", summaryBlocks(data, facts, profile)}};
}

// Puts the lifted inputs in front of the payload's own. On an id clash the payload's own input
// wins, and among lifted ones the first does: blocks yielding a, b, a with an existing input b
// give a, then the existing b. Existing inputs are not checked against each other.
Json adaptDynamicFormPayload(const Json& p) {
    std::vector<Json> collected;
    Json blocks = adaptBlocks(orvane::json::valueAt(p, "blocks"), collected);
    Json inputs = Json::array();
    if (orvane::json::valueAt(p, "inputs").is_array()) {
        for (const Json& input : orvane::json::valueAt(p, "inputs"))
            if (input.is_object()) inputs.push_back(input);
    }
    QSet<QString> seen;
    // The existing ids must be recorded before the lifted inputs are merged, or a lifted one could
    // take precedence. Blank ids are skipped, though their inputs are still kept.
    for (const Json& input : inputs) {
        const QString id = trimmedText(orvane::json::valueAt(input, "id"));
        if (!id.isEmpty()) seen.insert(id);
    }
    Json merged = Json::array();
    for (Json& input : collected) {
        const QString id = orvane::json::textOf(orvane::json::valueAt(input, "id"));
        if (seen.contains(id)) continue;
        seen.insert(id);
        merged.push_back(std::move(input));
    }
    // With no existing inputs, seen started empty, so an empty merged means nothing was lifted.
    // The payload then goes back whole, including blocks that adaptBlocks would have dropped.
    if (merged.empty() && inputs.empty()) return p;
    for (Json& input : inputs) merged.push_back(std::move(input));
    // Starts from a copy of the payload so that the header, state and other keys survive; only
    // blocks and inputs are replaced.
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
        const Json& header = orvane::json::valueAt(card, "header");
        return header.is_object() ? trimmedText(orvane::json::valueAt(header, "title")) : QString();
    };
    // Other schemas are read directly, without building a view. A summary payload is converted in
    // full because its header exists only in the result; a credit report has an empty header
    // there, so the customer's name is not found in it.
    if (orvane::json::textOf(orvane::json::valueAt(payload, "schema")) != kCustomerSummarySchema) return titleOf(payload);
    return titleOf(adaptCustomerSummaryPayload(payload));
}

}  // namespace dynamic_card
