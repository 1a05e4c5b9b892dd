/*
 * Turns composer text into content nodes or display text, splits web links out of text nodes, and
 * finds emoji rows by value. parseComposerText matches mentions and emoji in one pass over a
 * combined pattern, while displayComposerText rewrites only mentions, in two passes.
 * expandInlineAutolinks takes nodes rather than composer text, so it can follow parseComposerText.
 * Patterns and lookup maps are function-local statics, built on first use and only read
 * afterwards.
 */
#include "domain/chat/emoji_catalog.h"

#include "core/serialization/json_readers.h"

#include <QRegularExpression>

#include <optional>

namespace {
using Json = nlohmann::ordered_json;

constexpr qsizetype kMinLinkLength = 5;
const QString kAllLabel = QStringLiteral("所有人");

// "@all" counts only as a token of its own: right after a word or an e-mail local part
// ("x@allco.com", "bob@allied.example") or followed by more letters it is ordinary text.
#define ORVANE_ALL_TOKEN R"((?<![A-Za-z0-9_.+\-])@all(?![A-Za-z0-9_]))"

const QRegularExpression& composerTokenPattern() {
    static const QRegularExpression pattern(EmojiCatalog::composerTokenPatternSource(),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Case-sensitive, unlike the composer pattern, so displayComposerText leaves "@ALL" as typed.
const QRegularExpression& lowerAllTokenPattern() {
    static const QRegularExpression pattern(QStringLiteral(ORVANE_ALL_TOKEN));
    return pattern;
}

const QRegularExpression& userMentionPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(@\[([0-9]{1,20})\])"));
    return pattern;
}

}  // namespace

QString EmojiCatalog::composerTokenPatternSource() {
    // The token macro has no capturing group; one added there would move the emoji name out of
    // group 2, which parseComposerText reads. An id of 21 digits fails the first alternative, so
    // its "@" stays text and the bracketed digits match as an emoji name.
    return QStringLiteral(R"(@\[([0-9]{1,20})\]|)" ORVANE_ALL_TOKEN R"(|\[([^\[\]]+)\])");
}

namespace {

ContentNode textNode(const QString& text) { return {{"type", "text"}, {"value", text.toStdString()}}; }

// An id without a label is shown as the id itself.
QString mentionLabel(const QString& id, const MentionLabels& labels) {
    const auto it = labels.constFind(id);
    return it != labels.constEnd() ? *it : id;
}

// Characters a link may hold; "[" is left out so that an emoji token right after a link
// stays separate.
bool isLinkChar(QChar c) {
    static const QString kAllowed =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#]@!$&'()*+,;=%");
    return kAllowed.contains(c);
}

// Closing punctuation cut off a link's end (the members that can occur inside a link).
bool isTrailingPunctuation(QChar c) { return QStringLiteral("!'(),.:;?]").contains(c); }

struct LinkMatch {
    qsizetype start;
    qsizetype end;
    QString url;
    QString text;
};

std::optional<LinkMatch> findNextLink(const QString& text, qsizetype from) {
    for (qsizetype start = from; start < text.size(); ++start) {
        const QStringView rest = QStringView(text).mid(start);
        if (!rest.startsWith(u"https://") && !rest.startsWith(u"http://") && !rest.startsWith(u"www.")) continue;
        qsizetype end = start;
        while (end < text.size() && isLinkChar(text.at(end))) ++end;
        while (end > start && isTrailingPunctuation(text.at(end - 1))) --end;
        if (end - start < kMinLinkLength) continue;
        const QString link = text.mid(start, end - start);
        return LinkMatch{start, end, link, link};
    }
    return std::nullopt;
}

void splitTextLinks(const QString& text, ContentNodes& out) {
    qsizetype position = 0;
    while (true) {
        const std::optional<LinkMatch> match = findNextLink(text, position);
        if (!match) {
            if (position < text.size()) out.push_back(textNode(text.mid(position)));
            return;
        }
        if (match->start > position) out.push_back(textNode(text.mid(position, match->start - position)));
        out.push_back({{"type", "link"}, {"url", match->url.toStdString()}, {"text", match->text.toStdString()}});
        // The end lies at least kMinLinkLength past the start, so each turn advances and the loop
        // ends; cut punctuation opens the next piece.
        position = match->end;
    }
}
}  // namespace

QString EmojiEntry::token() const { return QLatin1Char('[') + annotation + QLatin1Char(']'); }

QString EmojiEntry::assetPath() const { return QStringLiteral("assets/emoji/") + hexcode + QStringLiteral(".png"); }

QString EmojiEntry::character() const {
    QList<char32_t> codePoints;
    for (const QString& part : hexcode.split(QLatin1Char('-'))) {
        bool ok = false;
        const uint codePoint = part.toUInt(&ok, 16);
        // A part that isn't hexadecimal is skipped; the others join in order, so "1F1E8-1F1F3"
        // gives two code points in one string.
        if (ok) codePoints.append(codePoint);
    }
    return QString::fromUcs4(codePoints.constData(), codePoints.size());
}

const EmojiEntry* EmojiCatalog::lookup(const QString& value) {
    // Both maps hold pointers into entries(), so the result belongs to the catalogue and must not
    // be deleted.
    static const auto byAnnotation = [] {
        QHash<QString, const EmojiEntry*> map;
        for (const EmojiEntry& entry : entries())
            if (!map.contains(entry.annotation)) map.insert(entry.annotation, &entry);
        return map;
    }();
    static const auto byHexcode = [] {
        QHash<QString, const EmojiEntry*> map;
        // insert() overwrites, so for a repeated hexcode the last row wins, the opposite of the
        // annotation map.
        for (const EmojiEntry& entry : entries()) map.insert(entry.hexcode.toUpper(), &entry);
        return map;
    }();
    if (const auto* entry = byAnnotation.value(value)) return entry;
    return byHexcode.value(value.toUpper());
}

// With "7" labelled "A", "hi @[7] [笑]" gives text "hi ", a mention of "7" shown as "@A", text " "
// and emoji "笑". Bracketed names aren't checked against the catalogue, so "[x]" also becomes an
// emoji node.
ContentNodes EmojiCatalog::parseComposerText(const QString& text, const MentionLabels& mentionLabels) {
    ContentNodes nodes;
    if (text.isEmpty()) return nodes;
    qsizetype position = 0;
    auto it = composerTokenPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() > position)
            nodes.push_back(textNode(text.mid(position, match.capturedStart() - position)));
        const QString whole = match.captured(0);
        if (match.hasCaptured(1)) {
            const QString id = match.captured(1);
            nodes.push_back({{"type", "mention"},
                             {"targetId", id.toStdString()},
                             {"displayText", QString(QLatin1Char('@') + mentionLabel(id, mentionLabels)).toStdString()},
                             {"isAll", false}});
        } else if (whole.compare(QLatin1String("@all"), Qt::CaseInsensitive) == 0) {
            nodes.push_back({{"type", "mention"},
                             {"targetId", "all"},
                             {"displayText", QString(QLatin1Char('@') + kAllLabel).toStdString()},
                             {"isAll", true}});
        } else {
            nodes.push_back({{"type", "emoji"}, {"value", match.captured(2).toStdString()}});
        }
        position = match.capturedEnd();
    }
    if (position < text.size()) nodes.push_back(textNode(text.mid(position)));
    return nodes;
}

QString EmojiCatalog::displayComposerText(const QString& text, const MentionLabels& mentionLabels) {
    QString shown = text;
    // This must come before the labels go in: a label that itself contains "@all" would otherwise
    // be rewritten. From here on positions index `shown`, not `text`.
    shown.replace(lowerAllTokenPattern(), QLatin1Char('@') + kAllLabel);
    QString out;
    qsizetype position = 0;
    auto it = userMentionPattern().globalMatch(shown);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(shown).mid(position, match.capturedStart() - position);
        out += QLatin1Char('@') + mentionLabel(match.captured(1), mentionLabels);
        position = match.capturedEnd();
    }
    out += QStringView(shown).mid(position);
    return out;
}

ContentNodes EmojiCatalog::expandInlineAutolinks(const ContentNodes& nodes) {
    if (nodes.empty()) return nodes;
    ContentNodes out;
    out.reserve(nodes.size());
    for (const ContentNode& node : nodes) {
        const QString type = orvane::json::readString(node, "type");
        const QString value = orvane::json::readString(node, "value");
        // The prefixes repeat those of findNextLink; a form added only there would leave its nodes
        // copied unsplit.
        if (type == QLatin1String("text") && !value.isEmpty()
            && (value.contains(QLatin1String("http://")) || value.contains(QLatin1String("https://"))
                || value.contains(QLatin1String("www.")))) {
            splitTextLinks(value, out);
        } else {
            out.push_back(node);
        }
    }
    return out;
}
