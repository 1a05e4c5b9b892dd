// The customer and credit report cards: number formats, risk tones, tiles and what the cards
// show.
#include "cards_test_support.h"

using namespace cards_test;

// Money and counts are rounded to whole numbers with thousands separators, so 1234.5 becomes
// 1,235. Rates are taken as percentages already, keep at most one decimal and get no separators:
// 45.67 gives 45.7% and 70 gives 70%. Text that holds a number counts as that number, with spaces
// around it ignored.
TEST(CreditFormat, NumbersMoneyRatesAndCounts) {
    const Json credit = parse(R"({"a": 1234567, "b": 1234.5, "c": -1234, "d": "abc", "e": 70, "f": 45.67,
        "g": "12.5", "h": "12", "i": 12345.5, "j": true, "k": null, "l": " 8 ", "m": 0.05, "n": -0.04})");
    struct Case {
        const char* key;
        QString money;
        QString rate;
        QString count;
    };
    const Case cases[] = {
        {"a", "¥1,234,567", "1234567%", "1,234,567"},
        {"b", "¥1,235", "1234.5%", "1,235"},
        {"c", "¥-1,234", "-1234%", "-1,234"},
        {"d", "--", "--", "--"},
        {"e", "¥70", "70%", "70"},
        {"f", "¥46", "45.7%", "46"},
        {"g", "¥13", "12.5%", "13"},
        {"h", "¥12", "12%", "12"},
        {"i", "¥12,346", "12345.5%", "12,346"},
        {"j", "--", "--", "--"},  // a flag is no number
        {"k", "--", "--", "--"},
        {"l", "¥8", "8%", "8"},
        {"m", "¥0", "0.1%", "0"},
        {"n", "¥0", "0%", "0"},  // no minus on a zero
        {"missing", "--", "--", "--"},
    };
    // One field goes through the three formats, so a value that is no number must give "--" in
    // each of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(cardMoney(credit, c.key), c.money);
        EXPECT_EQ(cardRate(credit, c.key), c.rate);
        EXPECT_EQ(cardCount(credit, c.key), c.count);
    }
    // Plain text is trimmed too, and the fallback stands in for a null field.
    EXPECT_EQ(cardText(credit, "l"), QStringLiteral("8"));
    EXPECT_EQ(cardText(credit, "k", QStringLiteral("--")), QStringLiteral("--"));
}

// Red words are tried first. 中高风险 also contains 中风险's first character and 高危且正常 contains the green
// word 正常, yet both come out red. A level without a known word, or an empty one, is neutral.
TEST(CreditFormat, RiskTonesByFirstMatchingWord) {
    const QColor red(0xFFDA1E28), green(0xFF24A148), orange(0xFFC96A12), neutral(0xFF526176);
    const std::pair<const char*, QColor> cases[] = {
        {"中高风险", red}, {"严重", red}, {"正常", green}, {"低风险", green}, {"警告", orange},
        {"中风险", orange}, {"提示", neutral}, {"", neutral}, {"高危且正常", red},
    };
    for (const auto& [level, color] : cases) {
        SCOPED_TRACE(level);
        EXPECT_EQ(creditRiskTone(QString::fromUtf8(level)).foreground, color);
    }
    // A tone is a set of three colours; the table above checks only the foreground, these two the
    // others.
    EXPECT_EQ(creditRiskTone(QStringLiteral("提示")).background, QColor(0xFFF7F9FB));
    EXPECT_EQ(creditRiskTone(QStringLiteral("高风险")).border, QColor(0xFFFCA5A5));
}

TEST(CreditFormat, TilesAndTheirColours) {
    // The usage rate is the fifth tile, so changing the tile order breaks this helper. A tile
    // without a colour of its own holds no value here.
    auto usageColor = [](const char* json) { return creditMetrics(parse(json))[4].color; };
    const QColor red(0xFFDA1E28);
    // The limit itself is already red: 70 is, 69.9 is not. A rate given as text is compared as a
    // number.
    EXPECT_EQ(usageColor(R"({"creditUsageRate": 70})"), red);
    EXPECT_EQ(usageColor(R"({"creditUsageRate": "85.2"})"), red);
    EXPECT_EQ(usageColor(R"({"creditUsageRate": 69.9})"), std::nullopt);
    EXPECT_EQ(usageColor(R"({})"), std::nullopt);

    const auto tiles = creditMetrics(parse(R"({"totalDebt": 560000, "query12m": "6", "reportDate": " 2026-11-30 "})"));
    // The number of tiles does not depend on the data: three fields are given and fourteen tiles
    // come back, the rest showing "--".
    ASSERT_EQ(tiles.size(), 14u);
    EXPECT_EQ(tiles[0].label, QStringLiteral("负债总额"));
    EXPECT_EQ(tiles[0].value, QStringLiteral("¥560,000"));
    EXPECT_EQ(tiles[0].color, red);
    EXPECT_EQ(tiles[1].value, QStringLiteral("--"));  // coloured even without a value
    EXPECT_EQ(tiles[1].color, QColor(0xFFC96A12));
    EXPECT_EQ(tiles[8].label, QStringLiteral("近12月查询"));
    EXPECT_EQ(tiles[8].value, QStringLiteral("6"));
    EXPECT_EQ(tiles[13].label, QStringLiteral("报告日期"));
    EXPECT_EQ(tiles[13].value, QStringLiteral("2026-11-30"));
}

// At most four fields are shown. The bare 3 in the list is skipped and takes no place, so a, b, c
// and d fill the card and 第五 and 第六 are left out.
TEST(CustomerCard, TitleFieldsAndLink) {
    auto texts = [](const char* payload) {
        return textsOf(laidOutTexts([&](CardCanvas& c) { layoutCustomerCard(c, QRect(0, 0, 340, 0), parse(payload)); }));
    };
    const QStringList six = texts(R"({"subtitle": "华东区", "schema": {"fields": [
        {"key": "a", "label": "姓名"}, 3, {"key": "b", "label": "电话"}, {"key": "c"}, {"key": "d", "label": "地址"},
        {"key": "e", "label": "第五"}, {"key": "f", "label": "第六"}]},
        "data": {"a": "王敏", "b": 13800000000, "c": "VIP"}})");
    // Without a title the card uses 客户信息. Field c has no label and shows its key, d has no data
    // and shows 未填写, and the phone number is printed without separators.
    EXPECT_EQ(six, QStringList({"客户信息", "华东区", "姓名", "王敏", "电话", "13800000000", "c", "VIP", "地址", "未填写"}));
    // An empty title is not a missing one: no default steps in, and the card places no text.
    EXPECT_EQ(texts(R"({"title": ""})"), QStringList());
    // A schema that is a list and data that is a number are passed over, leaving the title alone.
    EXPECT_EQ(texts(R"({"title": "张三", "schema": [], "data": 5})"), QStringList({"张三"}));

    // Declared before the environment because the copied port still writes into this fixture.
    CardFixture f;
    auto environment = std::make_shared<CardEnvironment>();
    environment->port = f.port;
    CustomerCardView view(environment);
    const QRect box(0, 0, 340, 120);
    // A blank link leaves the click unhandled, and the list checked below shows that nothing was
    // opened for it.
    EXPECT_FALSE(view.click(cardMessage("c1", parse(R"({"linkUrl": "  "})"), 0, "customer_card"), box, {20, 20}, nullptr));
    EXPECT_TRUE(view.click(cardMessage("c2", parse(R"({"linkUrl": "www.crm.example/c/7"})"), 0, "customer_card"), box,
                           {20, 20}, nullptr));
    // The card passes the address on as written; adding a scheme or refusing it is left to the
    // port.
    EXPECT_EQ(f.opened, QStringList({"www.crm.example/c/7"}));
}

TEST(CustomerSummaryBlock, ViewsByTypeAndStyle) {
    auto laid = [](const char* block) {
        return laidOutTexts([&](CardCanvas& c) { layoutCustomerSummaryBlock(c, 0, 0, 400, parse(block)); });
    };
    // The layout returns the height it used, which is how a block that draws nothing shows itself:
    // it returns 0.
    auto height = [](const char* block) {
        CardCanvas c(nullptr, AppTheme::light());
        return layoutCustomerSummaryBlock(c, 0, 0, 400, parse(block));
    };
    // Heat notices are green whatever their kind; an empty notice still takes its box.
    const auto heat = laid(R"({"type": "notice", "style": "heat", "kind": "info", "value": "互动热度：高"})");
    ASSERT_EQ(heat.size(), 1u);
    EXPECT_EQ(heat[0].color, QColor(0xFF15803D));
    EXPECT_GT(height(R"({"type": "notice"})"), 12);
    // A blank section draws nothing; a title alone draws the title.
    EXPECT_EQ(height(R"({"type": "section", "title": " ", "blocks": [{"type": "text", "value": ""}]})"), 0);
    // The missing block list is no error here, unlike the blank title above, which had no text to
    // show either.
    EXPECT_EQ(textsOf(laid(R"({"type": "section", "title": "备注"})")), QStringList({"备注"}));
    // Index 1 is the nested text, placed after the title at index 0. It has no style, so its
    // colour comes from the section around it.
    EXPECT_EQ(laid(R"({"type": "section", "style": "tasks", "title": "待办事项",
        "blocks": [{"type": "text", "value": "回访"}]})")[1].color, QColor(0xFFB45309));
    // Identity panels hide their title, overview panels show it.
    EXPECT_EQ(textsOf(laid(R"({"type": "keyValue", "style": "identity", "title": "身份",
        "items": [{"label": "手机号", "value": "138****0000"}]})")), QStringList({"手机号", "138****0000"}));
    EXPECT_EQ(textsOf(laid(R"({"type": "keyValue", "style": "overview", "title": "客户概览",
        "items": [{"label": "客户等级", "value": "A"}]})")), QStringList({"客户概览", "客户等级", "A"}));
    EXPECT_EQ(laid(R"({"type": "text", "style": "muted", "value": "生成时间：今天"})")[0].color, QColor(0xFF8D8D8D));
}

// Four entries are given as hints, but the 7 is no object and is skipped, so the card counts 3 项.
// The last hint has no type and is shown as 其他.
TEST(CreditReportCard, HeaderHintsAndDetail) {
    const Json block = parse(R"({"type": "creditReport", "profile": {"name": "李雷", "customerNo": "C-1001",
        "customerStageLabel": "意向", "customerLevelLabel": "A", "riskLevelLabel": "低风险", "profileCompleteness": 80,
        "mobileMasked": "138****1234"},
        "credit": {"creditUsageRate": 72, "riskHints": [{"type": "逾期", "level": "高风险", "desc": "近3月逾期2次"},
        7, {"type": "查询", "level": "中风险", "desc": "查询偏多"}, {"level": "提示", "desc": "其他说明"}]}})");
    // `selected` is the index of the hint chip whose detail is written out; it counts the valid
    // hints only.
    auto laid = [&](int selected) {
        return laidOutTexts([&](CardCanvas& c) { layoutCreditReport(c, QRect(0, 0, 440, 0), block, selected); });
    };
    const auto first = laid(0);
    const QStringList shown = textsOf(first);
    // The two spaces before C-1001 are part of the placed text, and the stage and level labels are
    // joined into one.
    for (const char* text : {"李雷", "  C-1001", "意向 · A", "低风险", "资料完整度 80%", "手机  138****1234", "风险提示",
                             "3 项", "• 逾期", "• 查询", "• 其他", "逾期  高风险", "近3月逾期2次"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    // The badge is orange whatever the label says; the usage tile turns red at 70 and above.
    EXPECT_EQ(findText(first, QStringLiteral("低风险"))->color, QColor(0xFFC96A12));
    EXPECT_EQ(findText(first, QStringLiteral("72%"))->color, QColor(0xFFDA1E28));
    // The selected chip is the bold one: with index 0 that is 逾期, and 查询 keeps the lighter weight.
    EXPECT_EQ(findText(first, QStringLiteral("• 逾期"))->weight, 700);
    EXPECT_EQ(findText(first, QStringLiteral("• 查询"))->weight, 500);
    // The third chip in detail; an index past the end shows the last hint.
    EXPECT_TRUE(textsOf(laid(2)).contains(QStringLiteral("其他  提示")));
    // Three hints give the indexes 0 to 2, so 9 falls back to 2 and shows that hint's description.
    EXPECT_TRUE(textsOf(laid(9)).contains(QStringLiteral("其他说明")));
    // Without hints there is no risk section.
    const Json none = parse(R"({"type": "creditReport", "credit": {"riskHints": "x"}})");
    const QStringList bare = textsOf(laidOutTexts([&](CardCanvas& c) { layoutCreditReport(c, QRect(0, 0, 440, 0), none, 0); }));
    EXPECT_FALSE(bare.contains(QStringLiteral("风险提示")));
    EXPECT_TRUE(bare.contains(QStringLiteral("客户")));
}
