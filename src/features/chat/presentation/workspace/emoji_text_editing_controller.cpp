/*
 * Holds the composer's text, where a picture is one marker character and a mention is a token with
 * a key. Three pieces of state go together: the text with its selection, the picture paths in
 * marker order, and the labels for mention keys. Each text change other than clear ends in edit,
 * which replaces one span, keeps paths and markers paired and emits changed. The field may instead
 * work on a shown text, where labelled tokens read as "@name"; setShownValue maps its edits back
 * to the model text and hands them to setValue.
 */
#include "features/chat/presentation/workspace/emoji_text_editing_controller.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace orvane {

namespace {

constexpr QChar kMarker = EmojiTextEditingController::kImageMarker;

// The parser's tokens plus the image marker, tried in that order at each position.
const QRegularExpression& tokenPattern() {
    // Compiled once, on first use. Case is ignored here, so mentionTokens has to check the
    // spelling of "@all" itself.
    static const QRegularExpression pattern(
        EmojiCatalog::composerTokenPatternSource() + QLatin1Char('|') + kMarker,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool isBoundary(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\t');
}

// A cheap test before the expression runs; "@all" in this exact case only.
bool hasAtomicToken(const QString& text) {
    // True only means the expression is worth running: a lone "[" passes as well.
    return text.contains(kMarker) || text.contains(QLatin1String("@[")) ||
           text.contains(QLatin1String("@all")) || text.contains(QLatin1Char('['));
}

int markerCount(QStringView text) {
    return int(text.count(kMarker));
}

// The first `length` units of `text`, never ending inside a surrogate pair.
QString cutTo(const QString& text, int length) {
    if (length <= 0) return {};
    if (text.size() <= length) return text;
    // A letter followed by an emoji outside the basic plane is 3 units; cut to 2 it would end on a
    // high surrogate, so only the letter is kept.
    if (text.at(length - 1).isHighSurrogate()) --length;
    return text.left(length);
}

// Keeps the first `keep` markers of `text` and removes the others.
QString keepMarkers(const QString& text, qsizetype keep) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == kMarker) {
            // With keep at 0 this strips all markers, which is how edit refuses markers that come
            // without a path.
            if (keep <= 0) continue;
            --keep;
        }
        out.append(c);
    }
    return out;
}

struct Span {
    int start;
    int end;
};

// Where `after` differs from `before`, as a span of `before` that was replaced. A text
// field edits at its selection, so the previous selection decides among spans that fit
// equally well (two markers in a row losing one); otherwise the smallest span.
Span changedSpan(const QString& before, const QString& after, const TextSelection& selection,
                 const TextSelection& newSelection) {
    const int oldLength = int(before.size());
    const int newLength = int(after.size());
    // A span fits if the text before it and the text after it both survive unchanged in `after`.
    const auto fits = [&](int start, int end) {
        if (start < 0 || end > oldLength || start > end) return false;
        const int tail = oldLength - end;
        // Stops the two kept parts from overlapping in `after`. From "aa" to "a", the empty span
        // at 1 would need 1 + 1 units where there is only 1.
        if (newLength < start + tail) return false;
        return QStringView(after).left(start) == QStringView(before).left(start) &&
               QStringView(after).right(tail) == QStringView(before).mid(end);
    };
    if (selection.isValid()) {
        const int start = qBound(0, selection.start(), oldLength);
        const int end = qBound(0, selection.end(), oldLength);
        // Covers typing at the caret and replacing a selection: "ab" with the caret at 1 becoming
        // "axb" gives the empty span at 1.
        if (fits(start, end)) return {start, end};
        if (start == end && newLength < oldLength) {
            // A deletion at the caret: Backspace leaves the caret where the removed text
            // began, Delete leaves it in place.
            const int removed = oldLength - newLength;
            // With two markers, the caret at 1 and one marker left, 0..1 and 1..2 both fit. A new
            // caret at 0 picks the first, one still at 1 the second, and that decides which
            // picture is dropped. A span that runs past either end of the text is refused by fits.
            const Span backward{start - removed, start};
            const Span forward{start, start + removed};
            const bool forwardFirst = newSelection.isCollapsed() && newSelection.baseOffset == start;
            for (const Span& span :
                 forwardFirst ? std::array{forward, backward} : std::array{backward, forward})
                if (fits(span.start, span.end)) return span;
        }
    }
    int prefix = 0;
    const int shorter = qMin(oldLength, newLength);
    while (prefix < shorter && before.at(prefix) == after.at(prefix)) ++prefix;
    int suffix = 0;
    // The suffix may not reach into the prefix. From "aa" to "aaa" the prefix takes 2, leaving no
    // suffix, and the change is an insertion at 2.
    while (suffix < shorter - prefix && before.at(oldLength - 1 - suffix) == after.at(newLength - 1 - suffix))
        ++suffix;
    return {prefix, oldLength - suffix};
}

// Where the mention tokens of a text are, with their keys ("all" for everyone).
struct MentionToken {
    int start;
    int end;
    QString key;
};

QList<MentionToken> mentionTokens(const QString& text) {
    // Matches come in text order and do not overlap; shownText and the offset mapping depend on
    // that.
    QList<MentionToken> tokens;
    if (!hasAtomicToken(text)) return tokens;
    auto it = tokenPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QString key = match.captured(1);
        // Only the lower-case "@all" reads as everyone, as in the sent display text.
        if (key.isEmpty() && match.captured(0) == QLatin1String("@all")) key = EmojiTextEditingController::kAllKey;
        // A match without a key, such as an image marker, is no mention and is left out.
        if (!key.isEmpty()) tokens.append({int(match.capturedStart()), int(match.capturedEnd()), key});
    }
    return tokens;
}

}  // namespace

int ComposerShownText::toShown(int modelOffset) const {
    // Walks the mentions in order, carrying the length difference of those already passed. If "hi
    // @[7] x" shows as "hi @Anna x", the mention is 3..7 in the model and 3..8 shown: offset 8
    // maps to 9, and 5, inside the token, to its shown end 8.
    int shift = 0;
    for (const Mention& m : mentions) {
        if (modelOffset <= m.modelStart) break;
        if (modelOffset < m.modelEnd) return m.shownEnd;
        shift = m.shownEnd - m.modelEnd;
    }
    return modelOffset + shift;
}

int ComposerShownText::toModel(int shownOffset, bool towardStart) const {
    // The reverse walk. In the same example shown offset 9 maps to 8, while 6, inside the name,
    // maps to 3 or 7 depending on towardStart.
    int shift = 0;
    for (const Mention& m : mentions) {
        if (shownOffset <= m.shownStart) break;
        if (shownOffset < m.shownEnd) return towardStart ? m.modelStart : m.modelEnd;
        shift = m.modelEnd - m.shownEnd;
    }
    return shownOffset + shift;
}

std::optional<MentionQuery> activeMentionQuery(const TextEditingValue& value) {
    const TextSelection& selection = value.selection;
    if (!selection.isCollapsed()) return std::nullopt;
    const int caret = selection.baseOffset;
    if (caret <= 0 || caret > value.text.size()) return std::nullopt;
    // Looks back from the character before the caret, so the nearest "@" counts. "hi @an" with the
    // caret at 6 gives the query "an" at 3; right after the "@" the query is empty but still
    // active.
    const int at = int(value.text.lastIndexOf(QLatin1Char('@'), caret - 1));
    if (at < 0) return std::nullopt;
    const QString query = value.text.mid(at + 1, caret - at - 1);
    // Whitespace ends a query, and brackets keep a finished "@[...]" token from being read as one.
    for (QChar c : query)
        if (c.isSpace() || c == QLatin1Char('[') || c == QLatin1Char(']') || c == kMarker)
            return std::nullopt;
    return MentionQuery{query, at};
}

EmojiTextEditingController::EmojiTextEditingController(QObject* parent) : QObject(parent) {}

void EmojiTextEditingController::setValue(const TextEditingValue& value) {
    // With the same text only the selection or composing range can differ, so the pictures stay as
    // they are, and nothing is emitted if those match too.
    if (value.text == value_.text) {
        if (value.selection == value_.selection && value.composing == value_.composing) return;
        value_.selection = value.selection;
        value_.composing = value.composing;
        Q_EMIT changed();
        return;
    }
    const Span span = changedSpan(value_.text, value.text, value_.selection, value.selection);
    const int tail = int(value_.text.size()) - span.end;
    // What lies between the unchanged head and tail. For "ab" to "axb" the span is 1..1 and the
    // tail 1, which leaves "x".
    const QString inserted = value.text.mid(span.start, value.text.size() - tail - span.start);
    // No paths are passed, so markers arriving through the field are dropped. The field's value
    // goes along so that its caret survives if the insertion is taken whole.
    edit(span.start, span.end, inserted, {}, true, value);
}

ComposerShownText EmojiTextEditingController::shownText() const {
    ComposerShownText shown;
    const QString& text = value_.text;
    int from = 0;
    for (const MentionToken& token : mentionTokens(text)) {
        const auto label = std::find_if(labels_.cbegin(), labels_.cend(),
                                        [&](const auto& entry) { return entry.first == token.key; });
        // A token without a label stays as written: `from` does not move, so it is copied along
        // with the plain text that follows.
        if (label == labels_.cend() || label->second.isEmpty()) continue;
        shown.text += QStringView(text).mid(from, token.start - from);
        const int shownStart = int(shown.text.size());
        shown.text += QLatin1Char('@');
        shown.text += label->second;
        shown.mentions.append({token.start, token.end, shownStart, int(shown.text.size())});
        from = token.end;
    }
    shown.text += QStringView(text).mid(from);
    return shown;
}

TextEditingValue EmojiTextEditingController::shownValue() const {
    const ComposerShownText shown = shownText();
    // Negative offsets mean unset and must stay negative instead of being mapped.
    const auto map = [&](int offset) { return offset < 0 ? offset : shown.toShown(offset); };
    TextEditingValue value;
    value.text = shown.text;
    value.selection = {map(value_.selection.baseOffset), map(value_.selection.extentOffset)};
    value.composing = {map(value_.composing.start), map(value_.composing.end)};
    return value;
}

void EmojiTextEditingController::setShownValue(const TextEditingValue& shown) {
    const ComposerShownText before = shownText();
    // Without shown mentions both texts are the same, so offsets need no mapping.
    if (before.mentions.isEmpty()) {
        setValue(shown);
        return;
    }
    // A caret moved into a shown mention leaves it on the side it moved toward.
    const auto caret = [&](int offset, int was) {
        if (offset < 0) return offset;
        // For a mention at 3..7 in the model, a caret that was at 7 and steps left into the name
        // lands on 3, and one that was at 3 and steps right lands on 7. Otherwise it would be put
        // back where it came from.
        return before.toModel(offset, was >= 0 && before.toModel(offset) <= was);
    };
    TextEditingValue next;
    if (shown.text == before.text) {
        // Reusing the model text makes setValue take its selection-only path.
        next.text = value_.text;
        const TextSelection& selection = shown.selection;
        if (selection.isValid() && !selection.isCollapsed()) {
            // A selection that reaches into a mention takes all of it.
            const bool forward = selection.baseOffset < selection.extentOffset;
            next.selection = {before.toModel(selection.baseOffset, forward),
                              before.toModel(selection.extentOffset, !forward)};
        } else {
            next.selection = {caret(selection.baseOffset, value_.selection.baseOffset),
                              caret(selection.extentOffset, value_.selection.extentOffset)};
        }
        next.composing = {caret(shown.composing.start, -1), caret(shown.composing.end, -1)};
        setValue(next);
        return;
    }
    // changedSpan compares shown texts here, so the previous selection has to be in shown offsets
    // too; an unset one counts as 0.
    const TextSelection wasShown{before.toShown(qMax(0, value_.selection.baseOffset)),
                                 before.toShown(qMax(0, value_.selection.extentOffset))};
    const Span span = changedSpan(before.text, shown.text, wasShown, shown.selection);
    const int insertedLength = int(shown.text.size() - (before.text.size() - span.end) - span.start);
    const QString inserted = shown.text.mid(span.start, insertedLength);
    // An edit that cuts into a shown mention takes the whole mention.
    Span whole = span;
    for (const ComposerShownText::Mention& m : before.mentions) {
        // Backspace after "@Anna" at 3..8 removes 7..8; the start moves back to 3 and the whole
        // token goes. The strict comparisons leave a mention alone when the edit merely touches
        // its edge.
        if (m.shownStart < whole.start && whole.start < m.shownEnd) whole.start = m.shownStart;
        if (m.shownStart < whole.end && whole.end < m.shownEnd) whole.end = m.shownEnd;
    }
    // Both edges now lie outside the mentions or on their borders, so they map without choosing a
    // side.
    const int modelStart = before.toModel(whole.start);
    const int modelEnd = before.toModel(whole.end);
    next.text = value_.text.left(modelStart) + inserted + value_.text.mid(modelEnd);
    // Maps the field's new offsets to the model text after the edit, region by region: before the
    // edit, in the swallowed front of a mention, in the inserted text, in a swallowed rest, and
    // behind it all. In the Backspace example the field's caret at 7 falls in the swallowed front
    // and becomes 3.
    const auto afterEdit = [&](int offset) {
        if (offset < 0) return offset;
        if (offset <= whole.start) return before.toModel(offset, true);
        if (offset <= span.start) return modelStart;
        if (offset <= span.start + insertedLength) return modelStart + offset - span.start;
        const int old = offset - insertedLength - span.start + span.end;  // in the shown text before
        if (old <= whole.end) return modelStart + insertedLength;
        return before.toModel(old) - modelEnd + modelStart + insertedLength;
    };
    next.selection = {afterEdit(shown.selection.baseOffset), afterEdit(shown.selection.extentOffset)};
    next.composing = {afterEdit(shown.composing.start), afterEdit(shown.composing.end)};
    setValue(next);
}

void EmojiTextEditingController::setText(const QString& text) {
    // Replaces everything, so the old pictures go with their markers; markers in the new text are
    // stripped and an overlong text is cut.
    edit(0, int(value_.text.size()), text, {}, true);
}

void EmojiTextEditingController::setSelection(const TextSelection& selection) {
    TextEditingValue next = value_;
    next.selection = selection;
    setValue(next);
}

void EmojiTextEditingController::setComposing(const TextRange& composing) {
    TextEditingValue next = value_;
    next.composing = composing;
    setValue(next);
}

ComposerContent EmojiTextEditingController::content() const {
    // Empty parts are kept so that n markers give n + 1 parts and picture i sits between parts i
    // and i + 1, even when two pictures are adjacent.
    return ComposerContent{value_.text.split(kMarker, Qt::KeepEmptyParts), images_};
}

MentionLabels EmojiTextEditingController::mentionLabels() const {
    MentionLabels labels;
    // Labels outlive their tokens until clear, so the result may hold keys the text no longer
    // mentions.
    for (const auto& [key, label] : labels_) labels.insert(key, label);
    return labels;
}

void EmojiTextEditingController::clear() {
    labels_.clear();
    images_.clear();
    value_ = TextEditingValue{};
    // Emitted even if everything was already empty.
    Q_EMIT changed();
}

bool EmojiTextEditingController::insertMention(const QString& displayName, bool isAll,
                                               const QString& targetId, int replaceStart) {
    const QString key = isAll ? kAllKey : targetId;
    if (key.isEmpty()) return false;
    const QString& text = value_.text;
    const auto [b, end] = editRange();
    int start = b;
    // A stored start counts only while an "@" is still there at or before the caret. For "hi @an"
    // with start 3 and the caret at 6, the typed "@an" is replaced; otherwise just an "@" directly
    // before the caret is.
    if (replaceStart >= 0 && replaceStart <= b && replaceStart < text.size() &&
        text.at(replaceStart) == QLatin1Char('@')) {
        start = replaceStart;
    } else if (b == end && b > 0 && text.at(b - 1) == QLatin1Char('@')) {
        start = b - 1;
    }
    // Separates the mention from a word in front of it: replacing the "@" of "hi@" inserts a space
    // first.
    const QString prefix = start > 0 && !isBoundary(text.at(start - 1)) ? QStringLiteral(" ") : QString();
    const QString token = isAll ? QStringLiteral("@all") : QStringLiteral("@[") + targetId + QLatin1Char(']');
    const QString inserted = prefix + token + QLatin1Char(' ');
    // Checked ahead of edit so that a mention refused for length leaves no label behind.
    if (text.size() - (end - start) + inserted.size() > kMaxLength) return false;
    // Set before edit, whose signal may lead a listener to read shownText and look for the label.
    setLabel(key, isAll ? kAllLabel : displayName);
    return edit(start, end, inserted, {}, false);
}

bool EmojiTextEditingController::insertImage(const QString& path) {
    const auto [start, end] = editRange();
    // One marker with one path; at the length limit the edit is refused and both lists stay as
    // they were.
    return edit(start, end, QString(kMarker), {path}, false);
}

bool EmojiTextEditingController::insertEmoji(const EmojiEntry& entry) {
    const auto [start, end] = editRange();
    // Not truncated, since part of a token would remain as stray text.
    return edit(start, end, entry.token(), {}, false);
}

bool EmojiTextEditingController::insertText(const QString& text) {
    QString plain = text;
    plain.remove(kMarker);
    const auto [start, end] = editRange();
    return edit(start, end, plain, {}, true);
}

void EmojiTextEditingController::deleteSelection() {
    const TextSelection& selection = value_.selection;
    if (!selection.isValid() || selection.isCollapsed()) return;
    const int length = int(value_.text.size());
    edit(qBound(0, selection.start(), length), qBound(0, selection.end(), length), QString(), {}, false);
}

bool EmojiTextEditingController::isImeComposing() const {
    const TextRange& composing = value_.composing;
    // An empty range does not count as composing.
    return composing.start >= 0 && composing.end >= 0 && composing.start != composing.end;
}

EmojiTextEditingController::EditRange EmojiTextEditingController::editRange() const {
    const int length = int(value_.text.size());
    const TextSelection& selection = value_.selection;
    // With no valid selection, insertions go to the end of the text.
    if (!selection.isValid()) return {length, length};
    return {qBound(0, selection.start(), length), qBound(0, selection.end(), length)};
}

bool EmojiTextEditingController::edit(int start, int end, QString inserted, const QStringList& pictures,
                                      bool truncate, std::optional<TextEditingValue> fieldValue) {
    const QString& text = value_.text;
    const int length = int(text.size());
    end = qBound(0, end, length);
    // Clamped against the already clamped end, so start cannot exceed it.
    start = qBound(0, start, end);
    const QString asGiven = inserted;

    inserted = keepMarkers(inserted, pictures.size());
    // With a limit of 10 and 8 units outside the span, 2 may be inserted. If the kept text already
    // exceeds the limit, room is negative and cutTo returns nothing.
    const int room = kMaxLength - (length - (end - start));
    if (inserted.size() > room) {
        if (!truncate) return false;
        inserted = cutTo(inserted, room);
    }
    // Counted after the cut, which may have removed markers, so no path is left without one.
    const QStringList kept = pictures.mid(0, markerCount(inserted));

    // Paths are found by counting markers. When the second of three is deleted, before and removed
    // are both 1, so path 0 stays and copying resumes at index 2.
    const int before = markerCount(QStringView(text).left(start));
    const int removed = markerCount(QStringView(text).mid(start, end - start));
    QStringList images = images_.mid(0, before);
    images += kept;
    images += images_.mid(before + removed);

    TextEditingValue next;
    next.text = text.left(start) + inserted + text.mid(end);
    // The field's offsets are right only for the text it sent; if markers were stripped or the end
    // was cut, the caret goes behind what was inserted.
    if (fieldValue && inserted == asGiven) {
        next.selection = fieldValue->selection;
        next.composing = fieldValue->composing;
    } else {
        next.selection = TextSelection::collapsed(start + int(inserted.size()));
    }
    if (next == value_ && images == images_) return true;
    // `text` refers into value_, so everything derived from it has to be finished by now. Text and
    // paths are both replaced before the signal, so listeners see them matching.
    value_ = std::move(next);
    images_ = std::move(images);
    Q_EMIT changed();
    return true;
}

bool EmojiTextEditingController::deleteAtomic(bool backward) {
    const TextSelection& selection = value_.selection;
    const QString& text = value_.text;
    if (!selection.isValid() || !hasAtomicToken(text)) return false;

    std::optional<Span> range;
    if (selection.isCollapsed()) {
        const int caret = selection.baseOffset;
        auto it = tokenPattern().globalMatch(text);
        while (it.hasNext() && !range) {
            const QRegularExpressionMatch match = it.next();
            const int start = int(match.capturedStart());
            const int end = int(match.capturedEnd());
            // For a token at 3..7, Backspace takes it with the caret at 4 to 7, and Delete with
            // the caret at 3 to 6.
            if (backward && start < caret && caret <= end) {
                range = Span{start, end};
            } else if (!backward && start <= caret && caret < end) {
                range = Span{start, end};
            } else if (backward && caret == end + 1 && end < text.size() &&
                       text.at(end) == QLatin1Char(' ')) {
                range = Span{start, end + 1};  // the token and the space after it
            }
        }
    } else {
        const int length = int(text.size());
        const int start = qBound(0, selection.start(), length);
        const int end = qBound(0, selection.end(), length);
        Span grown{start, end};
        auto it = tokenPattern().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            // Only real overlap counts; a token that merely touches the selection's edge is left
            // alone.
            if (match.capturedStart() < end && start < match.capturedEnd()) {
                grown.start = qMin(grown.start, int(match.capturedStart()));
                grown.end = qMax(grown.end, int(match.capturedEnd()));
            }
        }
        // A selection that cuts no token leaves the range unset, and the method returns false
        // without deleting.
        if (grown.start != start || grown.end != end) range = grown;
    }
    if (!range) return false;
    edit(range->start, range->end, QString(), {}, false);
    return true;
}

// One label per key: a repeated mention renames the earlier tokens with that key as well, since
// shownText looks labels up by key.
void EmojiTextEditingController::setLabel(const QString& key, const QString& label) {
    for (auto& entry : labels_) {
        if (entry.first == key) {
            entry.second = label;
            return;
        }
    }
    labels_.append({key, label});
}

}  // namespace orvane

#include "moc_emoji_text_editing_controller.cpp"
