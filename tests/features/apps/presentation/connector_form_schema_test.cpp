// The connector view's rules: gathering inputs, which body a view gets, captions, skills,
// grid columns, the number filter, collected values and display texts.
#include "features/apps/presentation/connector_form_schema.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Checks the functions that turn a connector view's JSON into what is shown and sent. Blocks and
// inputs are first normalised into a schema; the schema and the view's state decide the body, and
// inputs with their drafts become values, a display text and at last the emitted action. The tests
// parse small JSON literals and compare the results, in places as dumped strings, so the key order
// of the output is tested too. A literal must be valid JSON, since Json::parse throws otherwise.
Json schemaJson(const char* text) { return Json::parse(text); }

// Keeps the order of the inputs, which the promotion test compares. An input without an id shows
// up as an empty string.
QStringList idsOf(const std::vector<Json>& inputs) {
    QStringList ids;
    for (const Json& input : inputs) ids << QString::fromStdString(input.value("id", ""));
    return ids;
}

}  // namespace

TEST(ConnectorSchemaTest, InputRowsMoveOutOfKeyValueBlocks) {
    // phone takes its id from a key and 日期 from a label, having neither id nor key. The second
    // phone is a duplicate and is dropped, and the promoted amount gives way to the explicit input
    // with that id.
    const ConnectorFormSchema schema = adaptConnectorFormSchema(schemaJson(R"([
        {"type": "kv", "items": [{"type": "Text ", "key": "phone"}, {"label": "负责人", "value": "陈"}]},
        {"type": "keyValue", "items": [{"type": "number", "id": "amount"}]},
        {"type": "keyValue", "items": []},
        {"type": "keyValue"},
        {"type": "section", "blocks": [{"type": "kv", "items": [{"type": "date", "label": "日期"},
                                                                 {"type": "text", "id": "phone"}]}]},
        "not an object",
        {"type": "text", "value": "x"}])"),
                                                                schemaJson(R"([{"id": "amount", "type": "number"},
                                                                        {"id": " ", "type": "text"},
                                                                        {"id": "name"}])"));
    // Seven entries become three. The keyValue blocks that are empty, lack items or held only an
    // input go, as does the bare string; the first kv stays for its display row.
    ASSERT_EQ(schema.blocks.size(), 3u);
    EXPECT_EQ(schema.blocks[0]["items"], schemaJson(R"([{"label": "负责人", "value": "陈"}])"));
    // An emptied section is kept, unlike an emptied key-value block.
    EXPECT_EQ(schema.blocks[1]["type"], "section");
    EXPECT_TRUE(schema.blocks[1]["blocks"].empty());  // its kv held only inputs
    EXPECT_EQ(schema.blocks[2]["type"], "text");
    // Promoted first (each id once, none that an explicit input has), then the explicit ones.
    EXPECT_EQ(idsOf(schema.inputs), (QStringList{"phone", "日期", "amount", "name"}));
    // Without a label the key becomes the caption, and "Text " is normalised to text.
    EXPECT_EQ(schema.inputs[0]["label"], "phone");
    EXPECT_EQ(schema.inputs[0]["type"], "text");
    // This is name, which came without a type and so counts as text. The explicit input with the
    // blank id was dropped before it.
    EXPECT_EQ(schema.inputs[3]["type"], "text");
}

TEST(ConnectorSchemaTest, SelectStartsWithTheValueOfTheOptionItsCaptionNames) {
    const auto inputs = parseConnectorInputs(schemaJson(
        R"([{"id": "level", "type": " SELECT ", "value": "B 级", "options": [{"value": "A", "label": "A 级"}, {"value": "B", "label": "B 级"}]},
            {"id": "note", "value": "null"}])"));
    ASSERT_EQ(inputs.size(), 2u);
    // The view sent the caption B 级, which is replaced by the value of the option it names, B.
    EXPECT_EQ(inputs[0]["value"], "B");
    // The text "null" counts as no value, so the key is removed and the starting draft has no
    // entry for note.
    EXPECT_FALSE(inputs[1].contains("value"));
    EXPECT_EQ(connectorStartingDraft(inputs), schemaJson(R"({"level": "B"})"));
    // An object in place of the array gives no inputs rather than an error.
    EXPECT_TRUE(parseConnectorInputs(schemaJson(R"({"id": "x"})")).empty());
}

TEST(ConnectorSchemaTest, BodyChoice) {
    // Loading wins even over inputs. An error with a block is shown as a workspace, or as a form
    // where workspaces aren't allowed, while a bare error and bind_required are notices; the empty
    // state stays a notice even with a text block. Inputs and callbacks call for a form, whether
    // the callback is named in type or in action.
    struct Row {
        const char* view;
        bool allowWorkspace;
        ConnectorBody body;
    } rows[] = {
        {R"({"state": "  LOADING ", "inputs": [{"id": "a"}]})", true, ConnectorBody::Loading},
        {R"({"state": "error", "message": "坏了"})", true, ConnectorBody::Notice},
        {R"({"state": "bind_required"})", true, ConnectorBody::Notice},
        {R"({"state": "error", "blocks": [{"type": "text", "value": "x"}]})", true, ConnectorBody::Workspace},
        {R"({"state": "empty", "blocks": [{"type": "Text", "value": "x"}]})", true, ConnectorBody::Notice},
        {R"({"state": "error", "blocks": [{"type": "text", "value": "x"}]})", false, ConnectorBody::Form},
        {R"({})", true, ConnectorBody::Workspace},
        {R"({})", false, ConnectorBody::Form},
        {R"({"actions": [{"type": "app.callback"}]})", true, ConnectorBody::Form},
        {R"({"actions": [{"action": "Callback"}]})", true, ConnectorBody::Form},
        {R"({"actions": [{"label": "无类型"}]})", true, ConnectorBody::Workspace},
        {R"({"inputs": [{"id": "a"}]})", true, ConnectorBody::Form},
        {R"({"blocks": [{"type": "kv", "items": [{"type": "text", "key": "k"}]}]})", true, ConnectorBody::Form},
    };
    for (const Row& row : rows) {
        const ConnectorView view = ConnectorView::fromJson(schemaJson(row.view));
        // The schema is built first because inputs inside a kv block count as well: the last row
        // has no inputs of its own and still gets a form.
        EXPECT_EQ(chooseConnectorBody(view, adaptConnectorFormSchema(view.blocks, view.inputs), row.allowWorkspace), row.body)
            << row.view << " " << row.allowWorkspace;
    }
}

TEST(ConnectorSchemaTest, CaptionsOfActionsAndChips) {
    // A label wins for both after trimming. Without one the button goes by the type, while the
    // chip prefers a title and leaves some types raw: selectContext reads 选择上下文 on a button and
    // selectContext on a chip.
    struct Row {
        const char* action;
        const char* button;
        const char* chip;
    } rows[] = {
        {R"({"label": " 保存 ", "type": "callback"})", "保存", "保存"},
        {R"({"title": "标题", "type": "openView"})", "打开", "标题"},
        {R"({"type": "newSession"})", "新会话", "新建会话"},
        {R"({"type": "selectContext"})", "选择上下文", "selectContext"},
        {R"({"type": "callback"})", "执行", "执行"},
        {R"({"type": "open_url"})", "打开链接", "open_url"},
        {R"({"type": "custom"})", "custom", "custom"},
        {R"({})", "操作", "操作"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(connectorActionLabel(schemaJson(row.action)), QString::fromUtf8(row.button)) << row.action;
        EXPECT_EQ(connectorChipLabel(schemaJson(row.action)), QString::fromUtf8(row.chip)) << row.action;
    }
}

TEST(ConnectorSchemaTest, SkillsAreUniqueAndSelectContextIsNeverAChip) {
    // 不带类型 has neither an action nor a type, so it is no skill. The last item is its own action
    // and, lacking a label, gets the caption 操作.
    const Json blocks = schemaJson(R"([{"type": "actionGrid", "items": [
        {"label": "查找", "action": {"type": "openView", "viewKey": "a"}},
        {"title": "不带类型"},
        {"label": "A 区", "action": {"type": "selectContext", "contextToken": "ctx"}},
        {"type": "callback", "callbackToken": "x"}]}])");
    // Shares the token ctx with A 区 from the grid, which comes first and wins. ctx-b is new, so B
    // 区 follows the grid's skills.
    const Json actions = schemaJson(R"([{"type": "selectContext", "label": "同一上下文", "contextToken": "ctx"},
                                         {"type": "selectContext", "label": "B 区", "contextToken": "ctx-b"},
                                         {"type": "newSession"}])");
    const auto skills = collectConnectorSkills(blocks, actions);
    QStringList captions;
    for (const Json& s : skills) captions << QString::fromStdString(s["label"]);
    EXPECT_EQ(captions, (QStringList{"查找", "A 区", "操作", "B 区"}));
    // The caption is copied into the action, which had no label of its own.
    EXPECT_EQ(skills[0]["action"]["label"], "查找");
    EXPECT_EQ(skills[2]["action"]["label"], "操作");
    // Both selectContext actions are left out, so only newSession remains.
    const auto chips = collectConnectorChips(actions);
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0]["type"], "newSession");
}

TEST(ConnectorSchemaTest, GridColumnsAndNumberFilter) {
    // The widths sit on both sides of each limit: four columns from 620, three from 440, and two
    // below that, even at 100.
    const std::pair<int, int> widths[] = {{619, 3}, {620, 4}, {900, 4}, {439, 2}, {440, 3}, {100, 2}};
    for (const auto& [width, columns] : widths) EXPECT_EQ(connectorGridColumns(width), columns) << width;
    // Unfinished texts such as a lone minus or "12." must pass, or a user couldn't type on to a
    // full number.
    for (const char* ok : {"", "-", "12", "-12.5", ".5", "12."}) EXPECT_TRUE(isConnectorNumberText(QString::fromUtf8(ok))) << ok;
    for (const char* bad : {"1-2", "a", "1.2.3", "--1", "1e5", " 1"}) EXPECT_FALSE(isConnectorNumberText(QString::fromUtf8(bad))) << bad;
}

TEST(ConnectorSchemaTest, CollectedValuesReadNumbers) {
    const auto inputs = parseConnectorInputs(schemaJson(R"([
        {"id": "a", "type": "number"}, {"id": "b", "type": "number"}, {"id": "c", "type": "number"},
        {"id": "d", "type": "text", "value": "起始"}, {"id": "e", "type": "text"}])"));
    // "12.50" becomes 12.5 and " 12 " the integer 12, while a blank number stays an empty string.
    // d isn't in the draft, so its starting value is used, and the text "null" for e becomes
    // empty.
    const Json values = collectConnectorValues(inputs, schemaJson(R"({"a": "12.50", "b": " 12 ", "c": "  ", "e": "null"})"));
    EXPECT_EQ(values.dump(), R"({"a":12.5,"b":12,"c":"","d":"起始","e":""})");
}

TEST(ConnectorSchemaTest, DisplayTexts) {
    // Two choices with the same caption are told apart by their place, counted from 1, so index 0
    // gives 候选 1. The third has a caption of its own and shows its subtitle.
    const Json twins = schemaJson(R"([{"type": "callback", "label": "同意"}, {"type": "callback", "label": "同意"},
                                        {"type": "callback", "label": "转交", "subtitle": "交给主管"}])");
    EXPECT_EQ(buildConnectorDisplayText(twins[0], 0, true, {}, Json::object(), twins), QStringLiteral("选择同意（候选 1）"));
    EXPECT_EQ(buildConnectorDisplayText(twins[1], 1, true, {}, Json::object(), twins), QStringLiteral("选择同意（候选 2）"));
    EXPECT_EQ(buildConnectorDisplayText(twins[2], 2, true, {}, Json::object(), twins), QStringLiteral("选择转交（交给主管）"));
    const Json button = schemaJson(R"({"type": "callback", "label": "提交", "payload": {"k": 1}})");
    // With the choice flag off the text is the bare caption, and the payload's k doesn't appear in
    // it.
    EXPECT_EQ(buildConnectorDisplayText(button, 0, false, {}, Json::object(), Json::array({button})), QStringLiteral("提交"));
    const Json own = schemaJson(R"({"type": "callback", "label": "提交", "payload": {"displayText": " 我已提交 "}})");
    // A displayText in the payload replaces the built text, after trimming.
    EXPECT_EQ(buildConnectorDisplayText(own, 0, false, {}, Json::object(), Json::array({own})), QStringLiteral("我已提交"));

    const auto inputs = parseConnectorInputs(schemaJson(R"([
        {"id": "name", "label": "客户名称"},
        {"id": "level", "type": "select", "label": "等级", "options": [{"value": "A", "label": "A 级"}]},
        {"id": "note"}])"));
    // The select holds A but the text shows its option's caption, A 级. The blank note gets no
    // line.
    const Json values = schemaJson(R"({"name": "华东科技", "level": "A", "note": ""})");
    EXPECT_EQ(buildConnectorDisplayText(button, 0, false, inputs, values, Json::array({button})),
              QStringLiteral("提交\n客户名称：华东科技\n等级：A 级"));

    // The payload keeps its own k, then gains the values and the display text. Here the select
    // stays A and the blank note is included, unlike in the text. The dump also shows that Json
    // keeps insertion order, with name before level.
    const Json emitted = connectorEmittedAction(button, values, QStringLiteral("提交"));
    EXPECT_EQ(emitted["payload"].dump(), R"({"k":1,"values":{"name":"华东科技","level":"A","note":""},"displayText":"提交"})");
}
