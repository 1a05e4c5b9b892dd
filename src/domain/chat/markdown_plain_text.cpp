#include "domain/chat/markdown_plain_text.h"

#include <vector>

// The rules read as JavaScript's regular expressions once did, and the steps run in that
// order, each over the text the one before left: "\s" (white space below) is Unicode white
// space, a line starts at the text's start or after a line feed and ends before one or at the
// text's end. Each step is one hand-written walk over the text instead of a regular
// expression: a merge converts a reply for every stored turn, and a pattern engine's pass
// cost more than the walk, about twenty passes per reply.

namespace {

bool isWhite(QChar c) {
    const char16_t u = c.unicode();
    if (u == u'\t' || u == u'\n' || u == 0x0B || u == u'\f' || u == u'\r' || u == u' ') return true;
    if (u < 0xA0) return false;
    return u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 ||
           u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// A text being read: bounds-checked characters and the runs the rules are made of.
class Text {
public:
    explicit Text(const QString& text) : s_(text), n_(text.size()) {}
    qsizetype size() const { return n_; }
    char16_t at(qsizetype i) const { return i >= 0 && i < n_ ? s_[i].unicode() : 0; }
    bool white(qsizetype i) const { return i < n_ && isWhite(s_[i]); }
    bool lineStart(qsizetype i) const { return i == 0 || at(i - 1) == u'\n'; }
    bool lineEnd(qsizetype i) const { return i == n_ || at(i) == u'\n'; }
    qsizetype whiteEnd(qsizetype i) const {
        while (white(i)) ++i;
        return i;
    }
    qsizetype find(char16_t c, qsizetype from) const {
        for (qsizetype i = from; i < n_; ++i)
            if (s_[i].unicode() == c) return i;
        return -1;
    }
    QStringView mid(qsizetype from, qsizetype to) const { return QStringView(s_).mid(from, to - from); }

private:
    const QString& s_;
    qsizetype n_;
};

bool oneOf(char16_t c, const char16_t* set) {
    for (; *set; ++set)
        if (c == *set) return true;
    return false;
}

// Rewrites a text: at each position `step` either names the end of a match (and puts what
// replaces it into `piece`) or -1, and the character is kept. A text without a match comes
// back as it is.
template <typename Step>
QString rewrite(const QString& text, Step step) {
    const Text t(text);
    QString out;
    QString piece;
    qsizetype kept = 0;  // start of the characters not copied yet
    for (qsizetype i = 0; i < t.size();) {
        if (!piece.isEmpty()) piece.clear();
        const qsizetype end = step(t, i, piece);
        if (end <= i) {
            ++i;
            continue;
        }
        if (out.isNull()) out.reserve(text.size());
        out += QStringView(text).mid(kept, i - kept);
        out += piece;
        kept = i = end;
    }
    if (kept == 0) return text;
    out += QStringView(text).mid(kept);
    return out;
}

// "!" "[" ... "]" "(" one or more ")" – an image, dropped.
qsizetype imageAt(const Text& t, qsizetype i, QString&) {
    if (t.at(i) != u'!' || t.at(i + 1) != u'[') return -1;
    const qsizetype close = t.find(u']', i + 2);
    if (close < 0 || t.at(close + 1) != u'(') return -1;
    const qsizetype paren = t.find(u')', close + 2);
    return paren > close + 2 ? paren + 1 : -1;
}

// "[" text "]" "(" address ")" – a link, its text kept.
qsizetype linkAt(const Text& t, qsizetype i, QString& out) {
    if (t.at(i) != u'[') return -1;
    const qsizetype close = t.find(u']', i + 1);
    if (close <= i + 1 || t.at(close + 1) != u'(') return -1;
    const qsizetype paren = t.find(u')', close + 2);
    if (paren <= close + 2) return -1;
    out += t.mid(i + 1, close);
    return paren + 1;
}

// One to six "#" and white space at a line's start (the white space may run on over lines).
qsizetype headingAt(const Text& t, qsizetype i, QString&) {
    if (!t.lineStart(i)) return -1;
    qsizetype hashes = i;
    while (t.at(hashes) == u'#') ++hashes;
    if (hashes == i || hashes - i > 6 || !t.white(hashes)) return -1;
    return t.whiteEnd(hashes);
}

// A rule: three or more of one of "-", "*", "_" with only white space around and between,
// ending at a line's end; the furthest such end.
qsizetype ruleEnd(const Text& t, qsizetype i) {
    if (!t.lineStart(i)) return -1;
    const qsizetype first = t.whiteEnd(i);
    const char16_t mark = t.at(first);
    if (mark != u'-' && mark != u'*' && mark != u'_') return -1;
    qsizetype end = -1;
    int marks = 0;
    for (qsizetype j = first + 1;; ++j) {
        if (marks >= 2 && t.lineEnd(j)) end = j;
        if (j >= t.size()) break;
        if (t.at(j) == mark)
            ++marks;
        else if (!t.white(j))
            break;
    }
    return end;
}

qsizetype ruleAt(const Text& t, qsizetype i, QString&) {
    return ruleEnd(t, i);
}

// A pair of marks around one or more other characters, the inside kept: "**" for
// `Double`, one mark otherwise.
template <char16_t Mark, bool Double>
qsizetype pairAt(const Text& t, qsizetype i, QString& out) {
    constexpr qsizetype width = Double ? 2 : 1;
    if (t.at(i) != Mark || (Double && t.at(i + 1) != Mark)) return -1;
    const qsizetype close = t.find(Mark, i + width);
    if (close <= i + width || (Double && t.at(close + 1) != Mark)) return -1;
    out += t.mid(i + width, close);
    return close + width;
}

// A bullet ("-", "*", "+") and its white space at a line's start, with a "[ ]" or "[x]" box
// and its white space when `box`.
template <bool Box>
qsizetype bulletAt(const Text& t, qsizetype i, QString&) {
    if (!t.lineStart(i)) return -1;
    const qsizetype mark = t.whiteEnd(i);
    if (!oneOf(t.at(mark), u"-*+")) return -1;
    const qsizetype after = t.whiteEnd(mark + 1);
    if (after == mark + 1) return -1;
    if (!Box) return after;
    if (t.at(after) != u'[' || !oneOf(t.at(after + 1), u" xX") || t.at(after + 2) != u']') return -1;
    const qsizetype end = t.whiteEnd(after + 3);
    return end > after + 3 ? end : -1;
}

// Digits, "." and white space at a line's start.
qsizetype numberAt(const Text& t, qsizetype i, QString&) {
    if (!t.lineStart(i)) return -1;
    const qsizetype first = t.whiteEnd(i);
    qsizetype dot = first;
    while (t.at(dot) >= u'0' && t.at(dot) <= u'9') ++dot;
    if (dot == first || t.at(dot) != u'.') return -1;
    const qsizetype end = t.whiteEnd(dot + 1);
    return end > dot + 1 ? end : -1;
}

// ">" and one white space character at a line's start.
qsizetype quoteAt(const Text& t, qsizetype i, QString&) {
    if (!t.lineStart(i) || t.at(i) != u'>') return -1;
    return t.white(i + 1) ? i + 2 : i + 1;
}

// A table's separator line: cells of two or more "-" with optional ":" at either end,
// between "|", with white space around them, up to a line's end. The first end found by
// trying the longest choice first at every step; where a choice led nowhere from a place
// is remembered, so no place is tried twice.
class SeparatorMatcher {
public:
    explicit SeparatorMatcher(const Text& t) : t_(t), failed_(size_t(kSteps) * size_t(t.size() + 1), false) {}
    qsizetype endFrom(qsizetype i) { return match(0, i); }

private:
    // The steps of a separator; kRepeat loops over kCell..kCellEnd, then goes on at kTail.
    enum : int {
        kLead,
        kLeadBar,
        kLeadWhite,
        kCell,  // ":"? "-"{2,} ":"? white
        kRepeat = kCell + 1,
        kBar,
        kBarWhite,
        kInnerCell,
        kTailBar,
        kTailWhite,
        kEnd,
        kSteps
    };

    // ":"? then two or more "-" then ":"? from `i`, calling `next` with each end, longest first.
    template <typename Next>
    qsizetype cell(qsizetype i, Next next) {
        for (int colon = t_.at(i) == u':' ? 1 : 0; colon >= 0; --colon) {
            const qsizetype dashes = i + colon;
            qsizetype run = dashes;
            while (t_.at(run) == u'-') ++run;
            for (qsizetype end = run; end - dashes >= 2; --end) {
                for (int close = t_.at(end) == u':' ? 1 : 0; close >= 0; --close) {
                    const qsizetype found = next(end + close);
                    if (found >= 0) return found;
                }
            }
        }
        return -1;
    }

    template <typename Next>
    qsizetype white(qsizetype i, Next next) {
        for (qsizetype end = t_.whiteEnd(i); end >= i; --end) {
            const qsizetype found = next(end);
            if (found >= 0) return found;
        }
        return -1;
    }

    template <typename Next>
    qsizetype optional(char16_t c, qsizetype i, Next next) {
        if (t_.at(i) == c) {
            const qsizetype found = next(i + 1);
            if (found >= 0) return found;
        }
        return next(i);
    }

    qsizetype match(int step, qsizetype i) {
        const size_t key = size_t(step) * size_t(t_.size() + 1) + size_t(i);
        if (failed_[key]) return -1;
        const qsizetype found = run(step, i);
        if (found < 0) failed_[key] = true;
        return found;
    }

    qsizetype run(int step, qsizetype i) {
        switch (step) {
            case kLead:
                return white(i, [&](qsizetype j) { return match(kLeadBar, j); });
            case kLeadBar:
                return optional(u'|', i, [&](qsizetype j) { return match(kLeadWhite, j); });
            case kLeadWhite:
                return white(i, [&](qsizetype j) { return match(kCell, j); });
            case kCell:
                return cell(
                    i, [&](qsizetype j) { return white(j, [&](qsizetype k) { return match(kRepeat, k); }); });
            case kRepeat: {
                const qsizetype again = match(kBar, i);
                return again >= 0 ? again : match(kTailBar, i);
            }
            case kBar:
                return t_.at(i) == u'|' ? match(kBarWhite, i + 1) : -1;
            case kBarWhite:
                return white(i, [&](qsizetype j) { return match(kInnerCell, j); });
            case kInnerCell:
                return cell(
                    i, [&](qsizetype j) { return white(j, [&](qsizetype k) { return match(kRepeat, k); }); });
            case kTailBar:
                return optional(u'|', i, [&](qsizetype j) { return match(kTailWhite, j); });
            case kTailWhite:
                return white(i, [&](qsizetype j) { return match(kEnd, j); });
            case kEnd:
                return t_.lineEnd(i) ? i : -1;
            default:
                return -1;
        }
    }

    const Text& t_;
    std::vector<bool> failed_;
};

// A line's leading "|" (after white space), or a "|" with only white space up to a line's end.
qsizetype edgePipeAt(const Text& t, qsizetype i, QString&) {
    if (t.lineStart(i)) {
        const qsizetype bar = t.whiteEnd(i);
        if (t.at(bar) == u'|') return bar + 1;
    }
    if (t.at(i) != u'|') return -1;
    const qsizetype run = t.whiteEnd(i + 1);
    for (qsizetype end = run; end > i; --end)
        if (t.lineEnd(end)) return end;
    return -1;
}

// "<" one or more characters ">" – a tag, dropped.
qsizetype tagAt(const Text& t, qsizetype i, QString&) {
    if (t.at(i) != u'<') return -1;
    const qsizetype close = t.find(u'>', i + 1);
    return close > i + 1 ? close + 1 : -1;
}

// Every line break a reply may carry (CR LF, a lone CR, U+2028, U+2029) as one LF, so the
// line rules see the lines a reader sees.
QString withLineFeeds(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else if (c == 0x2028 || c == 0x2029) {
            out += u'\n';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Fenced code keeps its lines: the fences go, and a first line that holds only a language
// tag (after any white space, lines included).
QString withoutFences(const QString& text) {
    const qsizetype first = text.indexOf(QLatin1String("```"));
    if (first < 0) return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype open = first; open >= 0; open = text.indexOf(QLatin1String("```"), from)) {
        const qsizetype close = text.indexOf(QLatin1String("```"), open + 3);
        if (close < 0) break;
        out += QStringView(text).mid(from, open - from);
        const QString code = text.mid(open + 3, close - open - 3);
        const Text t(code);
        qsizetype start = 0;
        const qsizetype tag = t.whiteEnd(0);
        const char16_t letter = t.at(tag);
        if ((letter >= u'a' && letter <= u'z') || (letter >= u'A' && letter <= u'Z')) {
            qsizetype end = tag + 1;
            while (true) {
                const char16_t c = t.at(end);
                const bool word = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                                  (c >= u'0' && c <= u'9') || oneOf(c, u"_#+.-");
                if (!word || end >= t.size()) break;
                ++end;
            }
            // Up to the last line feed in the white space after the tag.
            for (qsizetype j = t.whiteEnd(end); j > end; --j) {
                if (t.at(j - 1) == u'\n') {
                    start = j;
                    break;
                }
            }
        }
        out += QStringView(code).mid(start);
        from = close + 3;
    }
    out += QStringView(text).mid(from);
    return out;
}

QString withoutSeparators(const QString& text) {
    if (!text.contains(QLatin1String("--"))) return text;
    const Text t(text);
    SeparatorMatcher separators(t);
    return rewrite(text, [&](const Text& t, qsizetype i, QString&) -> qsizetype {
        return t.lineStart(i) && oneOf(t.at(t.whiteEnd(i)), u"|:-") ? separators.endFrom(i) : -1;
    });
}

// At most one blank line in a row.
QString withoutBlankRuns(const QString& text) {
    QString out;
    out.reserve(text.size());
    int feeds = 0;
    for (const QChar c : text) {
        feeds = c == u'\n' ? feeds + 1 : 0;
        if (feeds <= 2) out += c;
    }
    return out;
}

bool holds(const QString& text, char16_t c) {
    return text.contains(QChar(c));
}

// Whether a pair of marks around one or more other characters occurs anywhere.
template <char16_t Mark, bool Double>
bool hasPair(const QString& text) {
    const Text t(text);
    QString ignored;
    for (qsizetype i = t.find(Mark, 0); i >= 0; i = t.find(Mark, i + 1))
        if (pairAt<Mark, Double>(t, i, ignored) >= 0) return true;
    return false;
}

// Whether a line of the text starts as `starts` says.
template <typename Starts>
bool anyLine(const QString& text, Starts starts) {
    const Text t(text);
    for (qsizetype i = 0; i < t.size(); i = t.find(u'\n', i) < 0 ? t.size() : t.find(u'\n', i) + 1)
        if (starts(t, i)) return true;
    return false;
}

}  // namespace

bool looksLikeMarkdown(const QString& raw) {
    if (raw.trimmed().isEmpty()) return false;
    const QString text = withLineFeeds(raw);
    if (hasPair<u'*', true>(text) || hasPair<u'_', true>(text) || hasPair<u'~', true>(text) ||
        hasPair<u'`', false>(text) || text.contains(QLatin1String("```")))
        return true;
    return anyLine(text, [](const Text& t, qsizetype i) {
        // A heading: one to six "#" and white space.
        qsizetype hashes = i;
        while (t.at(hashes) == u'#') ++hashes;
        if (hashes > i && hashes - i <= 6 && t.white(hashes)) return true;
        // A bullet or a number with white space and then a word.
        const qsizetype first = t.whiteEnd(i);
        qsizetype mark = first;
        if (oneOf(t.at(first), u"-*+")) {
            mark = first + 1;
        } else {
            while (t.at(mark) >= u'0' && t.at(mark) <= u'9') ++mark;
            mark = mark > first && t.at(mark) == u'.' ? mark + 1 : first;
        }
        if (mark > first) {
            const qsizetype word = t.whiteEnd(mark);
            if (word > mark && word < t.size()) return true;
        }
        // A table row: "|", something, "|" on the line.
        if (t.at(first) == u'|') {
            for (qsizetype j = first + 1; !t.lineEnd(j); ++j)
                if (t.at(j) == u'|' && j > first + 1) return true;
        }
        return ruleEnd(t, i) >= 0;
    });
}

QString aiReplyToPlainText(const QString& text) {
    if (text.trimmed().isEmpty()) return text;
    QString out = withoutFences(withLineFeeds(text));
    // Each step only when the text holds what it acts on.
    if (out.contains(QLatin1String("!["))) out = rewrite(out, imageAt);
    if (out.contains(QLatin1String("]("))) out = rewrite(out, linkAt);
    if (holds(out, u'#')) out = rewrite(out, headingAt);
    if (holds(out, u'-') || holds(out, u'*') || holds(out, u'_')) out = rewrite(out, ruleAt);
    if (out.contains(QLatin1String("**"))) out = rewrite(out, pairAt<u'*', true>);
    if (out.contains(QLatin1String("__"))) out = rewrite(out, pairAt<u'_', true>);
    if (out.contains(QLatin1String("~~"))) out = rewrite(out, pairAt<u'~', true>);
    if (holds(out, u'*')) out = rewrite(out, pairAt<u'*', false>);
    if (holds(out, u'_')) out = rewrite(out, pairAt<u'_', false>);
    if (holds(out, u'`')) out = rewrite(out, pairAt<u'`', false>);
    if (holds(out, u']')) out = rewrite(out, bulletAt<true>);
    if (holds(out, u'-') || holds(out, u'*') || holds(out, u'+')) out = rewrite(out, bulletAt<false>);
    if (holds(out, u'.')) out = rewrite(out, numberAt);
    if (holds(out, u'>')) out = rewrite(out, quoteAt);
    out = withoutSeparators(out);
    if (holds(out, u'|')) {
        out = rewrite(out, edgePipeAt);
        out.replace(QLatin1Char('|'), QLatin1String("  "));
    }
    if (holds(out, u'<')) out = rewrite(out, tagAt);
    if (out.contains(QLatin1String("\n\n\n"))) out = withoutBlankRuns(out);
    return out.trimmed();
}
