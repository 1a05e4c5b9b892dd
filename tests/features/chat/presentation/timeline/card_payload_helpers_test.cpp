/*
 * Feeds small JSON payloads to the helpers that read chat cards and checks the list, text or
 * colour that comes back. Inputs are written as JSON text and go through parse(), so a malformed
 * literal fails in the test itself and not in a helper. The text and colour tests walk tables
 * whose rows are independent of each other. The nesting test instead builds its block in code,
 * because its point is the depth.
 */
#include "features/chat/presentation/timeline/card_payload_helpers.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {
Json parse(const char* text) {
    return Json::parse(text);
}
}  // namespace

// An object inside a nested list does not count: [1] is dropped whole, not searched. Input that is
// no list, including null, gives an empty result and no error.
TEST(CardPayloadHelpers, MapListKeepsOnlyMapsInOrder) {
    const auto maps = cardMapList(parse(R"([{"a":1}, "text", 3, {"b":2}, null, [1]])"));
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0], parse(R"({"a":1})"));
    EXPECT_EQ(maps[1], parse(R"({"b":2})"));
    EXPECT_TRUE(cardMapList(parse(R"({"a":1})")).empty());
    EXPECT_TRUE(cardMapList(parse(R"("text")")).empty());
    EXPECT_TRUE(cardMapList(Json()).empty());
}

// A block's own value is tried before its items, and item texts are joined by two spaces. In the
// blank value row 甲 gives its value "1", 乙 has only a label, and 丙 has a blank value and falls
// back to its key, hence "1  乙  丙".
TEST(CardPayloadHelpers, BlockText) {
    struct Case {
        const char* name;
        const char* block;
        QString text;
    } cases[] = {
        {"actions", R"({"type":"actions","text":"x"})", ""},
        {"divider", R"({"type":"divider","value":"x"})", ""},
        {"value first, trimmed", R"({"type":"text","value":"  v  ","text":"t"})", "v"},
        {"blank value falls to the items, not to text",
         R"({"type":"text","value":"  ","text":"t","items":[{"label":"甲","value":"1"},{"label":"乙"},{"key":"丙","value":" "}]})",
         "1  乙  丙"},
        {"markdown gives plain text", R"({"type":"markdown","text":"**粗体** 文本"})", "粗体 文本"},
        {"section of title and nested texts",
         R"({"type":"section","title":" 标题 ","blocks":[{"type":"text","text":"一"},
          {"type":"divider"},{"type":"text","text":"二"}]})",
         "标题\n一\n二"},
        {"blank section of dividers",
         R"({"type":"section","title":" ","blocks":[{"type":"divider"},{"type":"divider"}]})", ""},
        {"item with label and blank value", R"({"items":[{"label":"标签","value":" "}]})", "标签"},
        {"item with label and a value of its own kind",
         R"({"items":[{"label":"标签","value":{"a":1},"type":"divider"}]})", R"(标签：{"a":1})"},
        {"item with own value shows only it", R"({"items":[{"label":"标签","value":"值"}]})", "值"},
        {"an item's own text wins over its key", R"({"fields":[{"key":"k","value":{"n":1}}]})", R"({"n":1})"},
        {"items not a list", R"({"items":{"label":"x"}})", ""},
        {"nothing", R"({"type":"image"})", ""},
        {"not a map", R"("text")", ""},
        {"numbers as text", R"({"value":12})", "12"},
    };
    for (const Case& c : cases) EXPECT_EQ(dynamicBlockText(parse(c.block)), c.text) << c.name;
}

TEST(CardPayloadHelpers, DeeplyNestedSectionsStopAtTheBound) {
    // Deep enough that recursing (or copying a child) once per level overflows the stack.
    Json block = {{"type", "text"}, {"text", "底"}};
    // The block is moved into its parent at each turn, so building the chain copies nothing
    // however deep it gets.
    for (int i = 0; i < 100000; ++i) {
        Json next = {{"type", "section"}, {"blocks", Json::array()}};
        next["blocks"].push_back(std::move(block));
        block = std::move(next);
    }
    // Past the bound the result is empty: the text at the bottom is neither reached nor cut short.
    EXPECT_EQ(dynamicBlockText(block), QString());
    Json shallow = {{"type", "text"}, {"text", "底"}};
    // Eight sections around one text stay within the bound, so ordinary nesting must keep its
    // text.
    for (int i = 0; i < 8; ++i) shallow = Json{{"type", "section"}, {"blocks", Json::array({shallow})}};
    EXPECT_EQ(dynamicBlockText(shallow), QStringLiteral("底"));
}

// A kind that is present decides alone, and level is read only without one: "danger" beats "warn",
// and "info" hides "error". Letter case is ignored, but kind is not trimmed, so " warning" gets
// the same colour as an empty block.
TEST(CardPayloadHelpers, NoticeColourByTone) {
    struct Case {
        const char* block;
        QRgb colour;
    } cases[] = {
        {R"({"level":"WARN"})", 0xFFFFFBEB},
        {R"({"kind":"warning"})", 0xFFFFFBEB},
        {R"({"kind":" warning"})", 0xFFEFF6FF},
        {R"({})", 0xFFEFF6FF},
        {R"({"kind":"danger","level":"warn"})", 0xFFFEF2F2},
        {R"({"level":"Error"})", 0xFFFEF2F2},
        {R"({"kind":"success"})", 0xFFECFDF5},
        {R"({"kind":"info","level":"error"})", 0xFFEFF6FF},
    };
    for (const Case& c : cases) EXPECT_EQ(dynamicNoticeColor(parse(c.block)).rgba(), c.colour) << c.block;
}
