// The Markdown rules against the regular expressions they were first written as: the same
// answers for every text, on many random texts made of the characters the rules care about.
#include "domain/chat/markdown_plain_text.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace markdown_reference {

namespace {
// The patterns follow JavaScript's regular expressions: "\s" is Unicode white space, "\d"
// and "\w" are ASCII, "." stops at line terminators. PCRE's own classes differ, so they
// are written out.
#define WS                  \
    "[\\t\\n\\x{0B}\\f\\r " \
    "\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"
// The complement of WS. Both lists must hold the same characters, or some character would count as
// both space and non-space, or as neither.
#define NWS                  \
    "[^\\t\\n\\x{0B}\\f\\r " \
    "\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"
#define ANY_IN_LINE "[^\\n\\r\\x{2028}\\x{2029}]"
// Three or more of the same mark, with white space allowed between: "- - -" matches and "-*-" does
// not. WS includes the line feed, so the marks may even stand on separate lines. The back
// reference is to group 1, so no other group may come before this text in a pattern.
#define RULE_LINE "^" WS "*([-*_])(?:" WS "*\\1){2,}" WS "*$"

// Without the multiline option "^" and "$" refer to the whole text, which the language tag pattern
// relies on.
QRegularExpression re(const char* pattern) {
    return QRegularExpression(QString::fromUtf8(pattern));
}
// Here "^" and "$" also match at the line breaks inside the text.
QRegularExpression lines(const char* pattern) {
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::MultilineOption);
}

// The lazy repeat ends a block at the nearest closing fence, so in "```a```b```" the block is
// "```a```" and "b```" is left over. A fence that is never closed matches nothing.
const QRegularExpression& fencedBlock() {
    static const QRegularExpression pattern = re("```[\\s\\S]*?```");
    return pattern;
}

// Every line break a reply may carry (CR LF, a lone CR, U+2028, U+2029) as one LF, so the
// line anchors below see the lines a reader sees.
QString withLineFeeds(const QString& text) {
    // CR LF is taken as one match, so it becomes one line feed; two would add an empty line.
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n?|[\\x{2028}\\x{2029}]"));
    QString out = text;
    out.replace(lineBreak, QStringLiteral("\n"));
    return out;
}

}  // namespace

bool looksLikeMarkdownByPatterns(const QString& raw) {
    if (raw.trimmed().isEmpty()) return false;
    const QString text = withLineFeeds(raw);
    // Each pair needs at least one character between its marks, and that character may not be the
    // mark itself, so "****" is no match. The negated classes accept line feeds, so a pair may
    // span lines.
    static const QRegularExpression inlineMarks[] = {re("\\*\\*[^*]+\\*\\*"), re("__[^_]+__"),
                                                     re("~~[^~]+~~"), re("`[^`]+`")};
    for (const auto& pattern : inlineMarks)
        if (pattern.match(text).hasMatch()) return true;
    // A single fence is enough here, closed or not.
    if (text.contains(QLatin1String("```"))) return true;
    // A heading has at most six "#" and then white space, so seven do not count. A bullet or
    // number needs something visible after it, and a table row needs two bars with at least one
    // character between them.
    static const QRegularExpression blockMarks[] = {
        lines("^#{1,6}" WS),
        lines("^" WS "*[-*+]" WS "+" NWS),
        lines("^" WS "*[-*+]" WS "+\\[[ xX]\\]"),
        lines("^" WS "*[0-9]+\\." WS "+" NWS),
        lines("^" WS "*\\|" ANY_IN_LINE "+\\|"),
        lines(RULE_LINE),
    };
    for (const auto& pattern : blockMarks)
        if (pattern.match(text).hasMatch()) return true;
    return false;
}

QString plainTextByPatterns(const QString& text) {
    // Blank text is returned as it came, spaces included; other text is trimmed at the end.
    if (text.trimmed().isEmpty()) return text;
    QString out = withLineFeeds(text);

    // Fenced code keeps its lines; the fences and a leading language tag go.
    static const QRegularExpression languageTag = re("^" WS "*[a-zA-Z][A-Za-z0-9_#+.-]*" WS "*\\n");
    QString unfenced;
    qsizetype position = 0;
    auto blocks = fencedBlock().globalMatch(out);
    // Copies the text before each block, then the block without its fences, and moves position
    // past it. "```python\nx = 1\n```" becomes "python\nx = 1\n" and then "x = 1\n". The tag needs
    // a line break after it, so a one-line "```x```" keeps its x.
    while (blocks.hasNext()) {
        const auto match = blocks.next();
        unfenced += QStringView(out).mid(position, match.capturedStart() - position);
        QString code = match.captured(0);
        code.remove(QLatin1String("```"));
        const auto tag = languageTag.match(code);
        if (tag.hasMatch()) code.remove(tag.capturedStart(), tag.capturedLength());
        unfenced += code;
        position = match.capturedEnd();
    }
    // The text after the last block; with no block, position is still 0 and this is the whole
    // text.
    unfenced += QStringView(out).mid(position);
    // The unfenced code joins the rest and goes through the steps below as well, so a line "# a"
    // inside a fence loses its "# ".
    out = unfenced;

    // The order matters. Images go before links, or "![p](q)" would leave "!p". Double marks go
    // before single ones: "***a***" becomes "*a*" and then "a". Rules go before bullets, or "- -
    // -" would lose only its first mark, and task boxes before bullets, or "[ ]" would stay. Table
    // separators and edge bars go before the inner bars turn into two spaces. Line feeds are
    // collapsed last, since the removed lines leave gaps.
    static const std::vector<std::pair<QRegularExpression, QString>> steps = {
        {re("!\\[[^\\]]*]\\([^)]+\\)"), QString()},
        {re("\\[([^\\]]+)]\\([^)]+\\)"), QStringLiteral("\\1")},
        {lines("^#{1,6}" WS "+"), QString()},
        {lines(RULE_LINE), QString()},
        {re("\\*\\*([^*]+)\\*\\*"), QStringLiteral("\\1")},
        {re("__([^_]+)__"), QStringLiteral("\\1")},
        {re("~~([^~]+)~~"), QStringLiteral("\\1")},
        {re("\\*([^*]+)\\*"), QStringLiteral("\\1")},
        {re("_([^_]+)_"), QStringLiteral("\\1")},
        {re("`([^`]+)`"), QStringLiteral("\\1")},
        {lines("^" WS "*[-*+]" WS "+\\[[ xX]\\]" WS "+"), QString()},
        {lines("^" WS "*[-*+]" WS "+"), QString()},
        {lines("^" WS "*[0-9]+\\." WS "+"), QString()},
        {lines("^>" WS "?"), QString()},
        {lines("^" WS "*\\|?" WS "*:?-{2,}:?" WS "*(\\|" WS "*:?-{2,}:?" WS "*)*\\|?" WS "*$"), QString()},
        {lines("^" WS "*\\||\\|" WS "*$"), QString()},
        {re("\\|"), QStringLiteral("  ")},
        {re("<[^>]+>"), QString()},
        {re("\\n{3,}"), QStringLiteral("\n\n")},
    };
    for (const auto& [pattern, replacement] : steps) out.replace(pattern, replacement);
    return out.trimmed();
}

#undef WS
#undef NWS
#undef ANY_IN_LINE
#undef RULE_LINE

namespace {

// Texts made of the pieces the rules look for (marks, fences, bullets, table cells, links,
// tags, every kind of white space and line break) and of plain characters.
QString randomText(std::mt19937& rng) {
    // Repeating "\n" in the list makes line starts more likely. "#######" tests the limit of six,
    // and U+0085 is a character that WS does not contain.
    static const char* const pieces[] = {
        "**",     "__",     "~~",      "```",    "`",      "*",      "_",      "~",       "#",
        "##",     "######", "#######", "- ",     "* ",     "+ ",     "-",      "+",       "1. ",
        "12.",    ".",      "> ",      ">",      "|",      "| ",     " |",     "---",     "--",
        ":--",    "--:",    ":---:",   ":",      "***",    "___",    "[ ]",    "[x]",     "[X]",
        "[",      "]",      "(",       ")",      "](",     "![",     "[a](b)", "![p](q)", "<br/>",
        "<",      "<b>",    "\n",      "\n",     "\n\n",   "\r\n",   "\r",     " ",       " ",
        "  ",     "\t",     "\u00a0",  "\u3000", "\u2028", "\u2029", "\u000b", "\u000c",  "\u0085",
        "\ufeff", "a",      "x",       "X",      "python", "中文",   "1",      "0",       "答案"};
    // Both ends of a distribution are included, hence the minus one for the index below. The
    // length counts pieces, not characters, and 0 gives an empty text.
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    QString text;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) text += QString::fromUtf8(pieces[pick(rng)]);
    return text;
}

// Shows control characters below 0x20 as hexadecimal codes, so CR and LF can be told apart in a
// failure message.
QString visible(const QString& text) {
    QString out;
    for (const QChar c : text)
        out += c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16) : QString(c);
    return out;
}

}  // namespace

TEST(MarkdownRules, AgreeWithTheRegularExpressionsOnRandomTexts) {
    // A fixed seed repeats the same texts on each run with a given standard library, so a failure
    // can be reproduced.
    std::mt19937 rng(20260316);
    int markdown = 0;
    for (int round = 0; round < 40000; ++round) {
        const QString text = randomText(rng);
        const bool looks = looksLikeMarkdownByPatterns(text);
        markdown += looks ? 1 : 0;
        // A mismatch ends the test at once with the text that caused it, instead of flooding the
        // log.
        ASSERT_EQ(looksLikeMarkdown(text), looks) << qPrintable(visible(text));
        ASSERT_EQ(aiReplyToPlainText(text), plainTextByPatterns(text)) << qPrintable(visible(text));
    }
    // More than a quarter of the 40000 texts must count as Markdown; otherwise the agreement would
    // rest mostly on plain text.
    EXPECT_GT(markdown, 10000) << "the texts must exercise the rules";
}

TEST(MarkdownRules, AgreeOnRepliesAsTheAssistantWritesThem) {
    // These include marks that only look like formatting: the reference turns "2 * 3 * 4" into "2
    // 3  4" and "a_b_c" into "abc", and the rules must give the same.
    const char* replies[] = {
        "## 本周进展\n\n1. **接口** 已完成 `v2`\n2. 测试 ~~延期~~ 进行中\n\n> 注意：_周五_ 发布\n\n---\n\n| "
        "模块 | 状态 |\n|:---|---:|\n| 登录 | 完成 |",
        "```json\n{\"a\": [1, 2]}\n```\n说明见 [文档](https://x.cn/d) 和 ![图](https://x.cn/i.png)<br/>",
        "- [ ] 待办\n- [x] 已办\n  * 子项\n+ 另一项\n\n\n\n结束",
        "   \n\n# 标题\n\n\n正文 2 * 3 * 4 = 24, a_b_c, ***强调***",
        "| a | b |\n| -- | -- |\n|c|d|\n\n- - -\n___",
    };
    for (const char* reply : replies) {
        const QString text = QString::fromUtf8(reply);
        EXPECT_EQ(looksLikeMarkdown(text), looksLikeMarkdownByPatterns(text)) << reply;
        EXPECT_EQ(aiReplyToPlainText(text), plainTextByPatterns(text)) << reply;
    }
}

}  // namespace markdown_reference
