/*
 * Checks the two adapters that rewrite card payloads before display. The customer summary adapter
 * turns facts and insight into a view with a header and typed blocks, or into a single credit
 * report block; the tests find blocks by type and title through findBlock. The form adapter moves
 * typed items out of key-value blocks into the inputs list. Payloads that an adapter does not
 * handle must come back unchanged. Json compares objects in key order, so the expected literals
 * fix the order of keys as well.
 */
#include "chat_test_helpers.h"

#include "domain/chat/dynamic_card_adapters.h"

#include <gtest/gtest.h>

using dynamic_card::adaptCustomerSummaryPayload;
using dynamic_card::adaptDynamicFormPayload;

namespace {

// The extra text is pasted between two top-level keys, so when given it must be complete members
// followed by a comma.
Json summaryWith(const char* facts, const char* insight = "{}", const char* extra = "") {
    const std::string text = std::string(R"({"schema": "customer_summary_v1", )") + extra + R"("data": {"facts": )" +
                             facts + R"(, "insight": )" + insight + R"(, "meta": {"generatedAt": "2024-05-06 10:00"}}})";
    return Json::parse(text);
}

// The block of the given type and title (or style), or null.
Json findBlock(const Json& view, const char* type, const char* titleOrStyle) {
    // The view must have "blocks" and each block a "type", since const access to a missing key is
    // undefined in nlohmann. Only top-level blocks are searched, and the first match wins.
    for (const Json& block : view["blocks"]) {
        if (block["type"] != type) continue;
        if (block.value("title", "") == titleOrStyle || block.value("style", "") == titleOrStyle) return block;
    }
    return nullptr;
}

QString sectionText(const Json& view, const char* title) {
    const Json block = findBlock(view, "section", title);
    // Reads only the first inner block. A missing section gives an empty string, so a comparison
    // with expected text fails cleanly.
    return block.is_null() ? QString() : QString::fromStdString(block["blocks"][0]["value"].get<std::string>());
}

}  // namespace

TEST(CustomerSummaryAdapter, LeavesOtherPayloadsAlone) {
    // The payload is adapted only with the matching schema and a non-empty profile; a wrong
    // schema, a missing or empty profile, data that is not an object and an absent schema each
    // leave it as it was.
    for (const char* json : {R"({"schema": "other", "data": {"facts": {"profile": {"name": "x"}}}})",
                             R"({"schema": "customer_summary_v1", "data": {"facts": {}}})",
                             R"({"schema": "customer_summary_v1", "data": {"facts": {"profile": {}}}})",
                             R"({"schema": "customer_summary_v1", "data": "x"})", R"({"header": {"title": "t"}})"}) {
        EXPECT_EQ(adaptCustomerSummaryPayload(J(json)), J(json)) << json;
    }
}

TEST(CustomerSummaryAdapter, SummaryView) {
    // credit.available is the string "true" here, not the boolean, so the payload must still
    // produce the summary view and not the credit report.
    const Json view = adaptCustomerSummaryPayload(summaryWith(
        R"({"profile": {"name": " 王五 ", "customerNo": "C001", "mobileMasked": "138****0000", "emailMasked": "",
             "customerLevelLabel": "VIP", "riskLevelLabel": null, "profileCompleteness": 80,
             "customerStageLabel": "成交", "remarkSummary": "  老客户  "},
            "credit": {"available": "true"},
            "recentActivities": [
              {"followAt": "05-01", "followTypeLabel": "item_3", "followType": "CALL", "followResultLabel": "ITEM_4",
               "followResult": "item_9", "summary": " 聊得不错 "},
              {"summary": "只有摘要"}, "skip", {}],
            "openTasks": [{"title": "回访", "dueTime": "05-10"}, {"overdue": true}, {"title": "x", "overdue": "true"}]})",
        R"({"currentJudgement": "意向强", "interactionHeat": {"level": "HIGH", "reason": "每天联系"},
            "nextStep": {"action": "报价", "reason": "", "suggestedTime": " 明天 "}})"));
    EXPECT_EQ(view["viewVersion"], "1");
    EXPECT_EQ(view["state"], "content");
    EXPECT_EQ(view["title"], "客户资料");
    EXPECT_EQ(view["header"], J(R"({"title": "王五", "subtitle": "客户资料", "badge": "成交"})"));

    // The empty email gets no row.
    EXPECT_EQ(findBlock(view, "keyValue", "identity")["items"],
              J(R"([{"label": "客户账号", "value": "C001", "type": "identifier"},
                    {"label": "手机号", "value": "138****0000", "type": "phone"}])"));
    // The null risk level is skipped, and the completeness number 80 is shown as "80%".
    EXPECT_EQ(findBlock(view, "keyValue", "客户概览")["items"],
              J(R"([{"label": "客户等级", "value": "VIP"}, {"label": "资料完整度", "value": "80%"}])"));
    EXPECT_EQ(findBlock(view, "section", "当前判断")["style"], "judgement");
    EXPECT_EQ(findBlock(view, "notice", "heat"),
              J(R"({"type": "notice", "style": "heat", "kind": "success", "value": "互动热度：高  每天联系"})"));
    // Labels of the form item_N are not shown. The type label "item_3" gives way to its code CALL,
    // while the result's label and code both have that form, so the result disappears. An entry
    // with only a summary gets no bullet line, and "skip" and {} add nothing.
    EXPECT_EQ(sectionText(view, "最近跟进"), Q("• 05-01 · CALL\n聊得不错\n只有摘要"));
    // Only the boolean true marks a task overdue, so the third task with "true" shows just its
    // title. A task without a title still gets a line for the marker.
    EXPECT_EQ(sectionText(view, "待办事项"), Q("回访 · 05-10\n（已逾期）\nx"));
    // The empty reason adds no line between the action and the suggested time.
    EXPECT_EQ(findBlock(view, "section", "下一步"),
              J(R"({"type": "section", "style": "next-step", "title": "下一步",
                    "blocks": [{"type": "text", "style": "highlight", "value": "报价\n建议时间： 明天"}]})"));
    EXPECT_EQ(findBlock(view, "section", "备注"),
              J(R"({"type": "section", "title": "备注", "blocks": [{"type": "text", "value": "老客户"}]})"));
    EXPECT_EQ(view["blocks"].back(), J(R"({"type": "text", "style": "muted", "value": "生成时间：2024-05-06 10:00"})"));
}

// MEDIUM and LOW are translated and share the kind "info" with the unknown level WARM, which is
// shown as given. When the level is missing, the colon after the heading goes too.
TEST(CustomerSummaryAdapter, HeatLevelsAndNames) {
    const struct {
        const char* heat;
        const char* kind;
        const char* value;
    } cases[] = {
        {R"({"level": "MEDIUM"})", "info", "互动热度：中"},
        {R"({"level": "LOW", "reason": "少"})", "info", "互动热度：低  少"},
        {R"({"level": "WARM"})", "info", "互动热度：WARM"},
        {R"({"reason": "仅原因"})", "info", "互动热度  仅原因"},
    };
    for (const auto& c : cases) {
        const std::string insight = std::string(R"({"interactionHeat": )") + c.heat + "}";
        const Json view = adaptCustomerSummaryPayload(summaryWith(R"({"profile": {"customerNo": "1"}})", insight.c_str()));
        const Json notice = findBlock(view, "notice", "heat");
        EXPECT_EQ(notice["kind"], c.kind) << c.heat;
        EXPECT_EQ(notice["value"], c.value) << c.heat;
    }
    const Json unnamed = adaptCustomerSummaryPayload(summaryWith(R"({"profile": {"customerNo": "1"}})"));
    // The fallback title is for a missing name. A name of only spaces, tested below, trims to an
    // empty title instead.
    EXPECT_EQ(unnamed["header"]["title"], "客户");
    EXPECT_TRUE(findBlock(unnamed, "notice", "heat").is_null());
    EXPECT_TRUE(findBlock(unnamed, "keyValue", "客户概览").is_null());
    const Json blank = adaptCustomerSummaryPayload(summaryWith(R"({"profile": {"name": "  "}})", "{}", R"("schemaVersion": 2, )"));
    EXPECT_EQ(blank["header"]["title"], "");
    EXPECT_EQ(blank["viewVersion"], "2");
}

TEST(CustomerSummaryAdapter, CreditView) {
    // The boolean true in credit.available switches the whole view: an empty header and one block
    // that holds both profile and credit.
    const Json view = adaptCustomerSummaryPayload(summaryWith(
        R"({"profile": {"name": "赵六", "mobileMasked": "139"},
            "credit": {"available": true, "totalDebt": 1000, "query1m": 2, "riskHintsJson": [
              {"type": "逾期", "level": "高", "desc": " 近期逾期 "}, {"desc": "无类型"}, {"type": "x"}, "skip"]}})"));
    EXPECT_EQ(view["title"], "客户征信");
    EXPECT_EQ(view["header"], Json::object());
    ASSERT_EQ(view["blocks"].size(), 1u);
    const Json& block = view["blocks"][0];
    EXPECT_EQ(block["type"], "creditReport");
    EXPECT_EQ(block["style"], "credit-report");
    EXPECT_EQ(block["profile"]["name"], "赵六");
    EXPECT_EQ(block["profile"]["mobileMasked"], "139");
    EXPECT_TRUE(block["profile"]["customerNo"].is_null());
    // The sizes are fixed: fields absent from the facts are written as null, so the profile has 11
    // keys although only two were given.
    EXPECT_EQ(block["profile"].size(), 11u);
    EXPECT_EQ(block["credit"]["totalDebt"], 1000);
    EXPECT_TRUE(block["credit"]["reportDate"].is_null());
    EXPECT_EQ(block["credit"].size(), 15u);
    // A hint needs a description to be kept, so {"type": "x"} and "skip" are dropped. A missing
    // type or level gets a default text.
    EXPECT_EQ(block["credit"]["riskHints"], J(R"([{"type": "逾期", "level": "高", "desc": "近期逾期"},
                                                  {"type": "其他", "level": "提示", "desc": "无类型"}])"));
}

TEST(CustomerSummaryAdapter, DisplayLabels) {
    using dynamic_card::customerSummaryDisplayLabel;
    // The first argument is the preferred label and the second the fallback, which is trimmed. The
    // item_N form is matched in any letter case and needs at least one digit, so "item_" itself is
    // a usable label.
    EXPECT_EQ(customerSummaryDisplayLabel(J(R"("item_3")"), J(R"(" 电话 ")")), Q("电话"));
    EXPECT_EQ(customerSummaryDisplayLabel(J(R"("Item_12")"), J(R"("ITEM_1")")), QString());
    EXPECT_EQ(customerSummaryDisplayLabel(J(R"("item_")"), nullptr), Q("item_"));
    EXPECT_EQ(customerSummaryDisplayLabel(J(R"("item_٣")"), nullptr), Q("item_٣"));  // ASCII digits only
    EXPECT_EQ(customerSummaryDisplayLabel(nullptr, J("5")), Q("5"));
}

TEST(DynamicFormAdapter, LiftsTypedItemsIntoInputs) {
    // Items with a type are inputs and leave their block; items without one are read-only and
    // stay.
    const Json adapted = adaptDynamicFormPayload(J(R"({
        "header": {"title": "申请"},
        "blocks": [
          {"type": "kv", "items": [{"type": "Text", "key": "name", "label": " 姓名 ", "placeholder": " 请输入 ",
                                    "value": " 张三 ", "required": true, "maxLength": null, "unknown": 1}]},
          {"type": "section", "title": "s", "blocks": [
            {"type": "keyValue", "items": [{"label": "只读", "value": "x"},
                                           {"type": "number", "id": "amount", "value": 12.5},
                                           {"type": "select", "id": "kind", "options": [{"label": "A"}, "bad"],
                                            "value": "NULL"}]}]},
          {"type": "keyValue"},
          {"type": "section"},
          {"type": "image", "url": "u"},
          "stray"],
        "inputs": [{"id": "kind", "type": "text"}, {"id": " note ", "type": "textarea"}, "bad"]})"));
    EXPECT_EQ(adapted["header"], J(R"({"title": "申请"})"));
    // The first block is gone because its only item was lifted, and so is the key-value block
    // without items. A section is kept even when empty, with "blocks" filled in as an empty list.
    EXPECT_EQ(adapted["blocks"], J(R"([
        {"type": "section", "title": "s", "blocks": [{"type": "keyValue", "items": [{"label": "只读", "value": "x"}]}]},
        {"type": "section", "blocks": []},
        {"type": "image", "url": "u"}])"));
    // Lifted inputs come first, then the payload's own. The key "name" stands in for a missing id,
    // "Text" becomes lower case, and "amount" uses its id as label. The select "kind" is discarded
    // because the payload already declares that id, and declared inputs keep their text untrimmed,
    // as " note " shows.
    EXPECT_EQ(adapted["inputs"], J(R"([
        {"id": "name", "type": "text", "label": "姓名", "placeholder": "请输入", "value": "张三", "required": true,
         "maxLength": null},
        {"id": "amount", "type": "number", "label": "amount", "value": 12.5},
        {"id": "kind", "type": "text"},
        {"id": " note ", "type": "textarea"}])"));
}

TEST(DynamicFormAdapter, DuplicateIdsAndUntouchedPayloads) {
    const Json twice = adaptDynamicFormPayload(J(R"({"blocks": [{"type": "kv", "items": [
        {"type": "date", "id": "d", "label": "first"}, {"type": "date", "id": "d", "label": "second"},
        {"type": "time", "label": "", "value": "undefined"}]}]})"));
    // The first item with an id wins. The second is dropped from the block as well, so it appears
    // nowhere in the result.
    EXPECT_EQ(twice["inputs"], J(R"([{"id": "d", "type": "date", "label": "first"}])"));
    // An item with neither id nor key cannot become an input, so it stays in its block with its
    // type and value untouched.
    EXPECT_EQ(twice["blocks"], J(R"([{"type": "kv", "items": [{"type": "time", "label": "", "value": "undefined"}]}])"));

    const Json plain = J(R"({"blocks": [{"type": "kv", "items": [{"label": "a", "value": "b"}]}], "x": 1})");
    // With nothing to lift, no empty "inputs" list is added.
    EXPECT_EQ(adaptDynamicFormPayload(plain), plain);
    EXPECT_EQ(adaptDynamicFormPayload(Json::object()), Json::object());
}
