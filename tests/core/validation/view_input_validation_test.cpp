/*
 * Feeds JSON descriptions of form inputs to the value normaliser and to the validator, and
 * compares the results with exact values and exact message texts. The normaliser is tested alone
 * first, because its rules for null words and select labels decide what the later validation cases
 * count as empty. Most validation tests list cases for one shared helper, which validates a single
 * input at a time. The last test passes several inputs together to check order and malformed
 * shapes.
 */
#include "core/validation/view_input_validation.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// The capitalised type, the bare string among the options and the option with an empty value are
// deliberate: each test that uses this input also checks that type case is ignored, that a
// non-object option is skipped and that "" is a legal option value.
Json select() {
    return {{"id", "city"},
            {"label", "城市"},
            {"type", "Select"},
            {"options", Json::array({Json{{"value", "sh"}, {"label", "上海"}}, Json{{"value", "bj"}, {"label", "北京"}},
                                     "not an option", Json{{"value", ""}, {"label", "未定"}}})}};
}

TEST(NormalizeViewInputValue, NullWordsAndSelectLabels) {
    struct Case {
        const char* name;
        Json input;
        Json raw;
        Json expected;
    };
    const Json text = {{"id", "name"}, {"type", "text"}};
    // A select yields the option's value as text, so the number 1 comes back as "1" and the label
    // 上海 as "sh". With options present, an unknown choice becomes null; with none, or an empty
    // list, the raw value passes through, so 7 stays a number.
    const Case cases[] = {
        {"null stays null", text, nullptr, nullptr},
        {"blank text", text, "   ", nullptr},
        {"NULL with blanks", text, "  NULL ", nullptr},
        {"undefined", text, "Undefined", nullptr},
        {"zero stays", text, "0", "0"},
        {"texts are not trimmed", text, " a ", " a "},
        {"numbers pass unchanged", text, 5, 5},
        {"select by value", select(), " bj ", "bj"},
        {"select by label", select(), "上海", "sh"},
        {"select label of an empty value", select(), "未定", ""},
        {"select number matches value text", Json{{"type", "select"}, {"options", {{{"value", 1}, {"label", "一"}}}}},
         1, "1"},
        {"select neither value nor label", select(), "广州", nullptr},
        {"select without options", Json{{"type", " SELECT "}}, "x", "x"},
        {"select with empty options", Json{{"type", "select"}, {"options", Json::array()}}, 7, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeViewInputValue(c.input, c.raw), c.expected) << c.name;
    }
}

// Takes the base by value, so inputs shared between cases stay unchanged. A key already in the
// base is overwritten by the one in extra.
Json with(Json base, const Json& extra) {
    base.update(extra);
    return base;
}

// One input per case: the message for it, or the empty text when it passes.
struct Case {
    const char* name;
    Json input;
    Json values;
    // Empty means that no message is expected, since looking up an id without a message must
    // compare equal to the empty text.
    QString expected;
};

void expectCases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const ViewInputMessages messages = validateViewInputs(Json::array({c.input}), c.values);
        // Messages are looked up under the trimmed id, as the input with id " n " shows; the
        // lookup with blanks kept would miss its message.
        const QString id = QString::fromStdString(c.input.value("id", std::string()));
        EXPECT_EQ(messages.value(id.trimmed()), c.expected) << c.name;
        // An input that breaks several rules still gets one message at most.
        EXPECT_LE(messages.size(), 1) << c.name;
    }
}

TEST(ValidateViewInputs, RequiredAndDefaults) {
    const Json required = {{"id", "name"}, {"label", "名称"}, {"required", true}, {"value", "默认"}};
    // The default applies only when the key is absent: an explicit null, or the word null with
    // blanks around it, overrides it and then fails as empty. Values given as {} are a null JSON
    // value here, not an empty object, and count as missing too. Only a boolean true makes an
    // input required, and an empty optional value skips the length and number checks.
    expectCases({
        {"missing value uses the default", required, Json::object(), ""},
        {"explicit null does not use the default", required, {{"name", nullptr}}, "名称不能为空"},
        {"null word counts as empty", required, {{"name", " null "}}, "名称不能为空"},
        {"custom message", Json{{"id", "n"}, {"required", true}, {"isRequiredErrorMessage", "请填写"}}, {}, "请填写"},
        {"required only when boolean true", Json{{"id", "n"}, {"required", "true"}}, {}, ""},
        {"blank label uses the id", Json{{"id", " n "}, {"label", "  "}, {"required", true}}, {}, "n不能为空"},
        {"empty optional passes everything", Json{{"id", "n"}, {"minLength", 3}, {"type", "number"}}, {{"n", ""}},
         ""},
    });
}

TEST(ValidateViewInputs, SelectAndLength) {
    // The bounds in force are 3 and 4, whatever the variable's name suggests: a text bound is read
    // as a number, and 4.9 is cut to 4, which is also the number the message prints.
    const Json twoToFour = {{"id", "t"}, {"label", "昵称"}, {"minLength", "3"}, {"maxLength", 4.9}};
    // An unknown select choice is normalised to null, so it passes when optional and fails only
    // when required. Length counts code points: three 😀 take six UTF-16 units but count as 3,
    // within the maximum of 4, and 👍🏽 is a thumb plus a skin tone, so it counts as 2.
    expectCases({
        {"select by label is valid", select(), {{"city", "北京"}}, ""},
        {"select unknown counts as empty", select(), {{"city", "广州"}}, ""},
        {"required select unknown", with(select(), {{"required", true}}), {{"city", "广州"}}, "城市不能为空"},
        {"select check needs untrimmed type",
         Json{{"id", "s"}, {"label", "S"}, {"type", "select"}, {"options", {{{"value", "a"}}}}}, {{"s", "a"}}, ""},
        {"too short", twoToFour, {{"t", "ab"}}, "昵称不能少于3个字符"},
        {"emoji pairs count once", twoToFour, {{"t", "😀😀😀"}}, ""},
        {"too long after truncation", twoToFour, {{"t", "abcde"}}, "昵称不能超过4个字符"},
        {"errorMessage replaces length text", with(twoToFour, {{"errorMessage", "长度不对"}}), {{"t", "a"}},
         "长度不对"},
        {"two emoji for maxLength 2", Json{{"id", "e"}, {"maxLength", 2}}, {{"e", "👍🏽"}}, ""},
        {"unreadable bound ignored", Json{{"id", "e"}, {"minLength", "many"}}, {{"e", "a"}}, ""},
    });
}

TEST(ValidateViewInputs, Patterns) {
    const Json phone = {{"id", "p"}, {"label", "手机"}, {"pattern", "^1\\d{10}$"}};
    // For a failed pattern, patternMessage comes before errorMessage, and the built-in sentence is
    // last. The search is unanchored, so "\d" accepts "abc1"; a pattern must bring its own ^ and $
    // to cover the whole value. One that does not compile is dropped, and the value passes.
    expectCases({
        {"pattern matches", phone, {{"p", "13800000000"}}, ""},
        {"pattern fails", phone, {{"p", "1380000"}}, "手机格式不正确"},
        {"unanchored pattern searches", Json{{"id", "p"}, {"pattern", "\\d"}}, {{"p", "abc1"}}, ""},
        {"case sensitive", Json{{"id", "p"}, {"pattern", "^abc$"}}, {{"p", "ABC"}}, "p格式不正确"},
        {"patternMessage first", with(phone, {{"patternMessage", "号码无效"}, {"errorMessage", "错误"}}),
         {{"p", "x"}}, "号码无效"},
        {"errorMessage second", with(phone, {{"errorMessage", "错误"}}), {{"p", "x"}}, "错误"},
        {"invalid pattern ignored", Json{{"id", "p"}, {"pattern", "["}}, {{"p", "x"}}, ""},
    });
}

TEST(ValidateViewInputs, RunawayPatternCountsAsNoMatchWithoutHanging) {
    // Nested repetition lets 5000 letters be split in exponentially many ways, and the final "!"
    // makes each of them fail, so a backtracking matcher cannot finish by trying them all.
    const Json input = {{"id", "p"}, {"label", "P"}, {"pattern", "^(a+)+$"}};
    const std::string subject = std::string(5000, 'a') + "!";
    QElapsedTimer timer;
    timer.start();
    const ViewInputMessages messages = validateViewInputs(Json::array({input}), {{"p", subject}});
    EXPECT_EQ(messages.value("p"), "P格式不正确");
    // The matcher's own limits end the search; a generous bound only guards against a hang.
    EXPECT_LT(timer.elapsed(), 20'000);
}

TEST(ValidateViewInputs, Numbers) {
    const Json amount = {{"id", "n"}, {"label", "金额"}, {"type", "Number"}, {"min", 10}, {"max", "99.5"}};
    // Values are parsed as numbers before comparing: "1e3" is 1000 and exceeds 99.5, and " 42 "
    // passes despite its blanks. A bound prints as its JSON type does, so integer 10 gives "10"
    // and the double 10.0 gives "10.0". The number type must match without trimming, unlike the
    // normaliser's " SELECT ", so " number" turns the check off.
    expectCases({
        {"not a number", amount, {{"n", "abc"}}, "金额必须是数字"},
        {"nan is not a number", amount, {{"n", "nan"}}, "金额必须是数字"},
        {"exponent reads as 1000", amount, {{"n", "1e3"}}, "金额不能大于99.5"},
        {"below whole minimum", amount, {{"n", "9.99"}}, "金额不能小于10"},
        {"within bounds", amount, {{"n", " 42 "}}, ""},
        {"json number value", amount, {{"n", 50}}, ""},
        {"decimal minimum keeps fraction", Json{{"id", "n"}, {"type", "number"}, {"min", 10.5}}, {{"n", "3"}},
         "n不能小于10.5"},
        {"whole decimal minimum", Json{{"id", "n"}, {"type", "number"}, {"min", 10.0}}, {{"n", "3"}}, "n不能小于10.0"},
        {"errorMessage replaces bound text", with(amount, {{"errorMessage", "超出范围"}}), {{"n", "1"}},
         "超出范围"},
        {"number check needs untrimmed type", Json{{"id", "n"}, {"type", " number"}}, {{"n", "abc"}}, ""},
    });
}

// Bounds as the server sends them, in JSON text: the parser holds "10" as unsigned and
// "-3" as signed, and both print whole.
TEST(ValidateViewInputs, BoundsFromJsonTextPrintWhole) {
    // The maximum is inclusive and the value keeps its fraction: 20 passes against 20, while 20.5
    // fails.
    const Json positive = Json::parse(R"({"id":"n","label":"金额","type":"number","min":10,"max":20})");
    const Json negative = Json::parse(R"({"id":"n","label":"温度","type":"number","min":-30,"max":-3})");
    const Json real = Json::parse(R"({"id":"n","label":"比例","type":"number","min":0.5,"max":2.0})");
    expectCases({
        {"unsigned minimum", positive, {{"n", "9"}}, "金额不能小于10"},
        {"unsigned maximum", positive, {{"n", "20.5"}}, "金额不能大于20"},
        {"unsigned bounds hold", positive, {{"n", "20"}}, ""},
        {"signed minimum", negative, {{"n", "-31"}}, "温度不能小于-30"},
        {"signed maximum", negative, {{"n", "0"}}, "温度不能大于-3"},
        {"real minimum", real, {{"n", "0.1"}}, "比例不能小于0.5"},
        {"whole real maximum keeps its fraction", real, {{"n", "3"}}, "比例不能大于2.0"},
    });
}

TEST(ValidateViewInputs, SeveralInputsInOrderAndOddShapes) {
    // The entry with an empty id and the bare string are skipped without stopping the loop, so the
    // later entries are still checked.
    const Json inputs = Json::array({
        Json{{"id", "b"}, {"required", true}},
        Json{{"id", ""}, {"required", true}},
        "not an object",
        Json{{"id", "ok"}, {"required", true}},
        Json{{"id", "a"}, {"label", "甲"}, {"type", "number"}},
    });
    const ViewInputMessages messages = validateViewInputs(inputs, {{"ok", "x"}, {"a", "z"}});
    // Ids come back in input order, b before a, not sorted. "ok" has a value and therefore no
    // entry.
    EXPECT_EQ(messages.ids(), QStringList({"b", "a"}));
    EXPECT_EQ(messages.value("b"), "b不能为空");
    EXPECT_EQ(messages.value("a"), "甲必须是数字");
    // Inputs that are not an array yield no messages, even when the values have the wrong shape
    // too.
    EXPECT_TRUE(validateViewInputs(Json::object(), Json::array()).isEmpty());
}

}  // namespace
