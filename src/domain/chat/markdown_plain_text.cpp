#include "domain/chat/markdown_plain_text.h"

#include <QRegularExpression>

#include <utility>
#include <vector>

namespace {
// The patterns follow JavaScript's regular expressions: "\s" is Unicode white space, "\d"
// and "\w" are ASCII, "." stops at line terminators. PCRE's own classes differ, so they
// are written out.
#define WS "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"
#define NWS "[^\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"
#define ANY_IN_LINE "[^\\n\\r\\x{2028}\\x{2029}]"
#define RULE_LINE "^" WS "*([-*_])(?:" WS "*\\1){2,}" WS "*$"

QRegularExpression re(const char* pattern) { return QRegularExpression(QString::fromUtf8(pattern)); }
QRegularExpression lines(const char* pattern) {
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::MultilineOption);
}

const QRegularExpression& fencedBlock() {
    static const QRegularExpression pattern = re("```[\\s\\S]*?```");
    return pattern;
}

// Every line break a reply may carry (CR LF, a lone CR, U+2028, U+2029) as one LF, so the
// line anchors below see the lines a reader sees.
QString withLineFeeds(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n?|[\\x{2028}\\x{2029}]"));
    QString out = text;
    out.replace(lineBreak, QStringLiteral("\n"));
    return out;
}

}  // namespace

bool looksLikeMarkdown(const QString& raw) {
    if (raw.trimmed().isEmpty()) return false;
    const QString text = withLineFeeds(raw);
    static const QRegularExpression inlineMarks[] = {re("\\*\\*[^*]+\\*\\*"), re("__[^_]+__"), re("~~[^~]+~~"),
                                                     re("`[^`]+`")};
    for (const auto& pattern : inlineMarks)
        if (pattern.match(text).hasMatch()) return true;
    if (text.contains(QLatin1String("```"))) return true;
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

QString aiReplyToPlainText(const QString& text) {
    if (text.trimmed().isEmpty()) return text;
    QString out = withLineFeeds(text);

    // Fenced code keeps its lines; the fences and a leading language tag go.
    static const QRegularExpression languageTag = re("^" WS "*[a-zA-Z][A-Za-z0-9_#+.-]*" WS "*\\n");
    QString unfenced;
    qsizetype position = 0;
    auto blocks = fencedBlock().globalMatch(out);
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
    unfenced += QStringView(out).mid(position);
    out = unfenced;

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
