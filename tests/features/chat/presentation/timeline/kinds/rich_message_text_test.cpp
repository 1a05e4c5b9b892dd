/*
 * Checks how a message's content becomes a QTextDocument and how that document is read back, by
 * clicks and by copying. A message goes through buildRichMessageText, and fragments() flattens the
 * styled result into strings that can be compared as a list. Anchors written into the document are
 * then resolved to a mention or a link, and stretches of it are spelled out as copied text.
 */
#include "features/chat/presentation/timeline/kinds/rich_message_text.h"

#include "kinds_test_support.h"

#include <QTextBlock>
#include <QTextFragment>
#include <QTextImageFormat>

using namespace orvane;
using namespace kinds_test;

namespace {
// One line per fragment: text, then marks: "blue", "u", "->anchor", "img:name", "tip:tooltip".
QStringList fragments(const QTextDocument& doc) {
    QStringList out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            QString line;
            if (format.isImageFormat()) {
                line = QStringLiteral("img:") + format.toImageFormat().name();
            } else {
                // U+2009 is a thin space used as spacing around emoji. It is dropped here, and a
                // fragment holding nothing else is left out, so expected lists name visible parts
                // only.
                line = f.text().replace(QChar(0x2009), QString());
                if (line.isEmpty()) continue;
                if (format.foreground().color() == QColor(0xFF0F62FE)) line += QStringLiteral(" blue");
                if (format.fontUnderline()) line += QStringLiteral(" u");
                if (format.fontWeight() == 600) line += QStringLiteral(" bold");
                if (format.isAnchor()) line += QStringLiteral(" ->") + format.anchorHref();
                if (!format.toolTip().isEmpty()) line += QStringLiteral(" tip:") + format.toolTip();
            }
            out << line;
        }
    }
    return out;
}

ChatMessage textMessage(const QString& content, const QString& text = {}, const QString& type = "text") {
    MessageSpec spec;
    spec.type = type;
    spec.content = content;
    spec.contentText = text;
    return makeMessage(spec);
}
}  // namespace

TEST(RichMessageText, NodesBecomeStyledFragments) {
    // Covers the odd nodes too: a link without address and text disappears, an unknown emoji is
    // shown by name in brackets, and a link whose text is its own address needs no tooltip. The
    // two ways of addressing everybody, targetId "all" and isAll, carry no anchor; their formats
    // are equal, so the neighbours merge into one fragment.
    const auto message = textMessage(Q(R"([
        {"type":"mention","targetId":"u7","displayText":"@小林"},
        {"type":"text","value":" 看 "},
        {"type":"emoji","value":"1f600"},
        {"type":"link","url":"https://a.example/x","text":"文档"},
        {"type":"link","url":"https://b.example","text":"https://b.example"},
        {"type":"link","url":"","text":""},
        {"type":"emoji","value":"不存在的表情"},
        {"type":"mention","targetId":"all"},
        {"type":"mention","targetId":"u9","isAll":true}
    ])"), Q("@小林 看"));
    const auto rich = buildRichMessageText(message, QStringLiteral("/nonexistent"));
    EXPECT_FALSE(rich.plain);
    EXPECT_EQ(fragments(*rich.document),
              QStringList({Q("@小林 blue bold ->orvane-mention:u7"), Q(" 看 "), Q("img:assets/emoji/1F600.png"),
                           Q("文档 blue u ->https://a.example/x tip:https://a.example/x"),
                           Q("https://b.example blue u ->https://b.example"), Q("[不存在的表情]"),
                           Q("@所有人@所有人 blue bold")}));
}

TEST(RichMessageText, PlainTextGetsLinksWithoutTrailingFullStop) {
    const auto rich = buildRichMessageText(textMessage(QString(), Q("看 www.a.example。")), QString());
    const QStringList parts = fragments(*rich.document);
    ASSERT_GE(parts.size(), 2);
    // The first part is the text before the link. The anchor keeps the address as typed, without a
    // scheme, and the full stop stays outside it.
    EXPECT_EQ(parts[1], Q("www.a.example blue u ->www.a.example"));
    const auto target = richTextTargetForAnchor(QStringLiteral("www.a.example"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->kind, RichTextTarget::Kind::Link);
}

TEST(RichMessageText, MarkdownIsShownPlainAndNodesIgnored) {
    // The nodes and the text differ on purpose of the check: the result shows which of the two was
    // used.
    const auto message =
        textMessage(Q(R"([{"type":"text","value":"节点"}])"), Q("这是 **重点** 内容"));
    const auto rich = buildRichMessageText(message, QString());
    EXPECT_EQ(rich.document->toPlainText(), Q("这是 重点 内容"));
}

TEST(RichMessageText, HtmlIsTextNotMarkupAndEmptyFallsBack) {
    const auto html = buildRichMessageText(textMessage(QString(), Q("<b>粗</b> [微笑]"), QStringLiteral("html")),
                                           QString());
    EXPECT_TRUE(html.document->toPlainText().startsWith(Q("<b>粗</b>")));
    // A bracketed emoji name is still replaced by its picture in html messages, although the tags
    // around it stay literal text.
    EXPECT_EQ(fragments(*html.document).last(), Q("img:assets/emoji/1F642.png"));

    const auto unknown = buildRichMessageText(textMessage(QString(), QString(), QStringLiteral("zzz")), QString());
    EXPECT_TRUE(unknown.plain);
    EXPECT_EQ(unknown.document->toPlainText(), kUnsupportedMessageText);
}

TEST(RichMessageText, AnchorsLeadToProfilesAndLinks) {
    const auto mention = richTextTargetForAnchor(QStringLiteral("orvane-mention:u7"));
    ASSERT_TRUE(mention);
    EXPECT_EQ(mention->kind, RichTextTarget::Kind::Mention);
    EXPECT_EQ(mention->value, QStringLiteral("u7"));
    EXPECT_FALSE(richTextTargetForAnchor(QString()));
    // The prefix alone names nobody, so it leads nowhere instead of to an empty profile id.
    EXPECT_FALSE(richTextTargetForAnchor(QStringLiteral("orvane-mention:")));

    const auto rich = buildRichMessageText(
        textMessage(Q(R"([{"type":"mention","targetId":"u7","displayText":"@小林小林小林"}])")), QString());
    // Gives the document a layout width before the hit test; the point (5, 5) then falls inside
    // the long mention at its start.
    rich.document->setTextWidth(400);
    const auto hit = richTextTargetAt(*rich.document, QPointF(5, 5));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->value, QStringLiteral("u7"));
}

TEST(RichMessageText, ACopiedStretchSpellsEmojiAsCharactersWithoutTheirSpacing) {
    const auto message = textMessage(Q(R"([
        {"type":"text","value":"好 "},
        {"type":"emoji","value":"1f600"},
        {"type":"mention","targetId":"u7","displayText":"@小林"},
        {"type":"text","value":" ok"}
    ])"), Q("好"));
    const auto rich = buildRichMessageText(message, QStringLiteral("/nonexistent"));
    // characterCount includes the closing paragraph separator, so the last position of the text is
    // one less.
    const int end = rich.document->characterCount() - 1;
    EXPECT_EQ(textDocumentCopyText(*rich.document, {0, end}), Q("好 😀@小林 ok"));
    // Counted back from the end, because the emoji is a single object in the document and its
    // spacing takes positions that the copied text lacks.
    EXPECT_EQ(textDocumentCopyText(*rich.document, {end - 2, end}), Q("ok"));
    EXPECT_EQ(textDocumentCopyText(*rich.document, {3, 3}), QString());
    // Ends outside the text are held to it.
    EXPECT_EQ(textDocumentCopyText(*rich.document, {-5, end + 9}), Q("好 😀@小林 ok"));
}
