/*
 * Converts between composer values and a compact text notation, so that tests can write a value
 * and its selection as one string. valueOf parses the notation, notationOf prints a value back for
 * comparison, and load replays a notation through the controller's own insert calls. Offsets count
 * the text without the caret and selection marks.
 */
#pragma once

#include "features/chat/presentation/workspace/emoji_text_editing_controller.h"

#include <QString>

namespace composer_test {

// A composer value written as text: "|" is a collapsed caret, "{" and "}" the two ends of a
// selection (base first), "▣" an inline-image marker.
inline orvane::TextEditingValue valueOf(const QString& notation) {
    orvane::TextEditingValue value;
    // Stays -1 when the notation has no mark for it.
    int base = -1;
    int extent = -1;
    for (QChar c : notation) {
        if (c == QLatin1Char('|')) {
            // Offsets are taken from the text built so far: "ab|c" gives 2 for both.
            base = extent = int(value.text.size());
        } else if (c == QLatin1Char('{')) {
            base = int(value.text.size());
        } else if (c == QLatin1Char('}')) {
            extent = int(value.text.size());
        } else if (c == QChar(0x25A3)) {
            value.text.append(orvane::EmojiTextEditingController::kImageMarker);
        } else {
            value.text.append(c);
        }
    }
    value.selection = {base, extent};
    return value;
}

// The inverse of valueOf.
inline QString notationOf(const orvane::TextEditingValue& value) {
    QString out;
    const auto& s = value.selection;
    // Runs one past the last character, so a mark at the end is written too.
    for (int i = 0; i <= value.text.size(); ++i) {
        if (s.isValid() && s.isCollapsed() && i == s.baseOffset) out.append(QLatin1Char('|'));
        if (s.isValid() && !s.isCollapsed() && i == s.start()) out.append(QLatin1Char('{'));
        if (s.isValid() && !s.isCollapsed() && i == s.end()) out.append(QLatin1Char('}'));
        if (i == value.text.size()) break;
        const QChar c = value.text.at(i);
        out.append(c == orvane::EmojiTextEditingController::kImageMarker ? QChar(0x25A3) : c);
    }
    return out;
}

// A controller holding `notation` with one picture path per marker ("p1", "p2", ...).
inline void load(orvane::EmojiTextEditingController& controller, const QString& notation) {
    controller.clear();
    const orvane::TextEditingValue target = valueOf(notation);
    // Empty parts are kept, so "▣▣" gives three segments and two images.
    const QStringList segments = target.text.split(orvane::EmojiTextEditingController::kImageMarker);
    for (int i = 0; i < segments.size(); ++i) {
        if (i > 0) controller.insertImage(QStringLiteral("p%1").arg(i));
        controller.insertText(segments.at(i));
    }
    // Set last, since the target offsets count the finished text.
    controller.setSelection(target.selection);
}

}  // namespace composer_test
