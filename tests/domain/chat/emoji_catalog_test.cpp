/*
 * Checks the emoji catalog, the composer text parser and its display form, the autolinker, the
 * mention test and the emoji image drawing against fixed expected results. Catalog tests read the
 * shared row list by position, so row order is part of what they pin. Parser and autolinker
 * results pass through dumpNodes, which makes key order and node boundaries part of the
 * comparison. The image test runs the drawing once without an asset and once with a file written
 * to a temporary folder.
 */
#include "domain/chat/emoji_catalog.h"
#include "domain/chat/emoji_image.h"
#include "domain/chat/mention_payload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {
using Json = nlohmann::ordered_json;

using testing_support::U;

// Nodes as one compact JSON text, so a table row states the whole expected result.
std::string dumpNodes(const ContentNodes& nodes) {
    // Starting from an explicit array makes an empty node list print as "[]"; a default JSON value
    // would print "null". The ordered JSON type keeps insertion order, so a node whose keys come
    // in another order fails the comparison.
    Json array = Json::array();
    for (const auto& node : nodes) array.push_back(node);
    return array.dump();
}

TEST(EmojiCatalogTest, RowsInPickerOrder) {
    const auto& rows = EmojiCatalog::entries();
    // The size check must stop the test, since the fixed indexes below, up to 97, would read past
    // the end of a shorter list.
    ASSERT_EQ(rows.size(), 350u);
    EXPECT_EQ(rows.front().hexcode, QStringLiteral("1F600"));
    EXPECT_EQ(rows.front().annotation, U("咧嘴笑"));
    EXPECT_EQ(rows[4].annotation, U("微笑"));
    EXPECT_EQ(rows[14].hexcode, QStringLiteral("263A"));
    EXPECT_EQ(rows[97].hexcode, QStringLiteral("1F9D1-200D-1F393"));
    EXPECT_EQ(rows.back().hexcode, QStringLiteral("E30F"));
    EXPECT_EQ(rows.back().annotation, U("热水袋"));
    // A set drops repeats, so its size equals the row count only when no two rows share a hexcode.
    QSet<QString> hexcodes;
    for (const auto& row : rows) hexcodes.insert(row.hexcode);
    EXPECT_EQ(hexcodes.size(), 350);
}

// Every row against the fixture: one wrong code point or name anywhere shows here.
TEST(EmojiCatalogTest, EveryRowMatchesTheFixture) {
    // Each fixture row is a hexcode, one space and the annotation. Text mode turns CR LF into LF,
    // so no stray CR stays at the end of a name when the text is split.
    QFile file(QStringLiteral(ORVANE_EMOJI_ROWS_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList expected;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
        if (!line.isEmpty() && !line.startsWith(u'#')) expected << line;
    const auto& rows = EmojiCatalog::entries();
    // Equal sizes are required before the loop, because it indexes both lists with the same
    // position.
    ASSERT_EQ(qsizetype(rows.size()), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].hexcode + u' ' + rows[i].annotation, expected[qsizetype(i)]) << "row " << i;
}

// A token is the annotation in square brackets, and the asset path is built from the hexcode. The
// character joins the code points between the hyphens: 1F9D1-200D-1F393 gives three code points,
// while 263A gives one, with no variation selector added.
TEST(EmojiCatalogTest, DerivedValues) {
    const EmojiEntry& student = EmojiCatalog::entries()[97];
    EXPECT_EQ(student.token(), U("[学生]"));
    EXPECT_EQ(student.assetPath(), QStringLiteral("assets/emoji/1F9D1-200D-1F393.png"));
    EXPECT_EQ(student.character(), U("\U0001F9D1\u200D\U0001F393"));
    EXPECT_EQ(EmojiCatalog::entries()[14].character(), U("\u263A"));
}

// A key may be an annotation or a hexcode, and hexcodes match in lower case too, so "1f600" finds
// the row 1F600. An unknown name gives a null pointer, which callers have to test before reading a
// field.
TEST(EmojiCatalogTest, LookupPrefersAnnotationAndFirstRow) {
    ASSERT_NE(EmojiCatalog::lookup(U("微笑")), nullptr);
    EXPECT_EQ(EmojiCatalog::lookup(U("微笑"))->hexcode, QStringLiteral("1F642"));
    EXPECT_EQ(EmojiCatalog::lookup(U("睡觉"))->hexcode, QStringLiteral("1F634"));
    EXPECT_EQ(EmojiCatalog::lookup(U("人鱼"))->hexcode, QStringLiteral("1F9DC"));
    EXPECT_EQ(EmojiCatalog::lookup(U("老鼠"))->hexcode, QStringLiteral("1F401"));
    EXPECT_EQ(EmojiCatalog::lookup(U("棕蘑菇"))->hexcode, QStringLiteral("1F344-200D-1F7EB"));
    EXPECT_EQ(EmojiCatalog::lookup(QStringLiteral("1f600"))->annotation, U("咧嘴笑"));
    EXPECT_EQ(EmojiCatalog::lookup(QStringLiteral("1f9d1-200d-1f393"))->annotation, U("学生"));
    EXPECT_EQ(EmojiCatalog::lookup(U("不存在")), nullptr);
}

TEST(EmojiCatalogTest, ParseComposerTextTable) {
    // Only id 42 has a label, so a mention of 7 shows the id itself, as "@7".
    const MentionLabels labels{{QStringLiteral("42"), U("张三")}};
    struct Case {
        const char* text;
        const char* nodes;
    };
    // "@[42]" is a mention by id and "[x]" an emoji token, even for a name the catalog lacks.
    // Empty brackets stay text, and in "[[x]" the first bracket is text while the second opens the
    // token. "@all" matches in either case, but not next to Latin letters; a Chinese character
    // before it is allowed, as in "请大家@all 看". Text between tokens keeps its spaces, so the single
    // space after "@[42]" is a node of its own.
    const Case cases[] = {
        {"", "[]"},
        {"你好 @[42] [微笑]",
         R"([{"type":"text","value":"你好 "},{"type":"mention","targetId":"42","displayText":"@张三","isAll":false},)"
         R"({"type":"text","value":" "},{"type":"emoji","value":"微笑"}])"},
        {"@[7]", R"([{"type":"mention","targetId":"7","displayText":"@7","isAll":false}])"},
        {"hi @ALL!", R"([{"type":"text","value":"hi "},{"type":"mention","targetId":"all","displayText":"@所有人","isAll":true},{"type":"text","value":"!"}])"},
        {"@all", R"([{"type":"mention","targetId":"all","displayText":"@所有人","isAll":true}])"},
        // "@all" inside a word or an e-mail address is text.
        {"bob@allied.example", R"([{"type":"text","value":"bob@allied.example"}])"},
        {"x@allco.com", R"([{"type":"text","value":"x@allco.com"}])"},
        {"hi@all", R"([{"type":"text","value":"hi@all"}])"},
        {"@alley", R"([{"type":"text","value":"@alley"}])"},
        {"请大家@all 看", R"([{"type":"text","value":"请大家"},{"type":"mention","targetId":"all","displayText":"@所有人","isAll":true},{"type":"text","value":" 看"}])"},
        // 21 digits: no mention; the bracketed digits are an emoji token.
        {"@[123456789012345678901]", R"([{"type":"text","value":"@"},{"type":"emoji","value":"123456789012345678901"}])"},
        {"a[]b", R"([{"type":"text","value":"a[]b"}])"},
        {"[[x]", R"([{"type":"text","value":"["},{"type":"emoji","value":"x"}])"},
        {"[不存在]", R"([{"type":"emoji","value":"不存在"}])"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dumpNodes(EmojiCatalog::parseComposerText(U(c.text), labels)), c.nodes) << c.text;
}

// The display form replaces mentions by their labels and leaves emoji tokens in brackets. Unlike
// the parser, it leaves upper-case "@ALL" as typed.
TEST(EmojiCatalogTest, DisplayComposerTextTable) {
    const MentionLabels labels{{QStringLiteral("42"), U("张三")}};
    const std::pair<const char*, const char*> cases[] = {
        {"你好 @[42] [微笑]", "你好 @张三 [微笑]"},
        {"@all 开会", "@所有人 开会"},
        {"@ALL 开会", "@ALL 开会"},
        {"@[9]", "@9"},
        {"mail bob@allied.example", "mail bob@allied.example"},
        {"x@allco.com @all", "x@allco.com @所有人"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(EmojiCatalog::displayComposerText(U(text), labels), U(shown)) << text;
}

TEST(EmojiCatalogTest, InlineAutolinksTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"see https://a.example/x.", R"([{"type":"text","value":"see "},{"type":"link","url":"https://a.example/x","text":"https://a.example/x"},{"type":"text","value":"."}])"},
        {"(http://a.b/c)", R"x([{"type":"text","value":"("},{"type":"link","url":"http://a.b/c","text":"http://a.b/c"},{"type":"text","value":")"}])x"},
        {"www. x", R"([{"type":"text","value":"www. x"}])"},
        {"www.ab.cn[微笑]", R"([{"type":"link","url":"www.ab.cn","text":"www.ab.cn"},{"type":"text","value":"[微笑]"}])"},
        {"访问www.a.cn。好", R"([{"type":"text","value":"访问"},{"type":"link","url":"www.a.cn","text":"www.a.cn"},{"type":"text","value":"。好"}])"},
        {"HTTPS://A.B no", R"([{"type":"text","value":"HTTPS://A.B no"}])"},
    };
    for (const auto& [text, nodes] : cases) {
        // One text node: a braced list of pairs that start with a string becomes a JSON object.
        const ContentNodes in{{{"type", "text"}, {"value", text}}};
        EXPECT_EQ(dumpNodes(EmojiCatalog::expandInlineAutolinks(in)), nodes) << text;
    }
    // Nodes other than text must come back unchanged, and an empty list stays empty.
    const ContentNodes mixed{{{"type", "emoji"}, {"value", "x"}}, {{"type", "mention"}, {"targetId", "1"}}};
    EXPECT_EQ(dumpNodes(EmojiCatalog::expandInlineAutolinks(mixed)), dumpNodes(mixed));
    EXPECT_TRUE(EmojiCatalog::expandInlineAutolinks({}).empty());
}

TEST(MentionPayloadTest, Table) {
    struct Case {
        Json payload;
        bool mentions42;
    };
    // A bare string literal is a JSON string, even when it holds JSON text, while Json::parse
    // gives real objects and arrays; both forms have to be understood. Ids match whole, so
    // "@[421]" does not mention 42, and they match as number or text. "atAll" counts only as a
    // real boolean: the text "true" does not.
    const Case cases[] = {
        {nullptr, false},
        {"", false},
        {"hello @[42]", true},
        {"hello @[421]", false},
        {"@所有人 开会", true},
        {"@ALL", true},
        {"mail bob@allied.example", false},
        {"x@allco.com", false},
        {R"([{"type":"text","value":"x"},{"type":"mention","targetId":"42"}])", true},
        {Json::parse(R"({"content":"[{\"type\":\"mention\",\"targetId\":\"42\"}]"})"), true},
        {Json::parse(R"({"atAll":true})"), true},
        {Json::parse(R"({"atAll":"true"})"), false},
        {Json::parse(R"({"atUserIds":[41,42]})"), true},
        {Json::parse(R"({"type":"mention","targetId":"all"})"), true},
        {Json::parse(R"({"messageContent":{"extraData":{"atUserIds":["42"]}}})"), true},
        {Json::parse(R"([{"type":"mention","targetId":"7"}])"), false},
        {42, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isMentionPayloadForUser(c.payload, QStringLiteral("42")), c.mentions42) << c.payload.dump();
    // Without a user id the answer is no, even for a mention of everyone.
    EXPECT_FALSE(isMentionPayloadForUser("@所有人", QString()));
}

// Counts pixels with any alpha above zero, so soft glyph edges count as drawn.
int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

TEST(EmojiImageTest, DrawsCharacterWhenAssetMissingAndPrefersAsset) {
    const EmojiEntry& grin = EmojiCatalog::entries().front();
    // No asset exists under this root, so the character itself is drawn. More than 230 of the 2304
    // pixels must be painted, which tells a glyph from a blank canvas.
    const QImage drawn = emojiImage(grin, 48, QStringLiteral("/nonexistent"));
    ASSERT_EQ(drawn.size(), QSize(48, 48));
    EXPECT_GT(opaquePixels(drawn), 48 * 48 / 10);

    QTemporaryDir root;
    // Saving an image does not create folders, so both levels of the asset path are made first.
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("assets/emoji")));
    // The red file is 16 pixels wide and the request is for 32, so the asset must also be scaled
    // up. Plain red stays exact through PNG and scaling, so the centre pixel shows that the file
    // was used.
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QDir(root.path()).filePath(grin.assetPath())));
    const QImage asset = emojiImage(grin, 32, root.path());
    ASSERT_EQ(asset.size(), QSize(32, 32));
    EXPECT_EQ(QColor(asset.pixel(16, 16)), QColor(Qt::red));
}
}  // namespace
