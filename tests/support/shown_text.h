#pragma once

// What a person reads in a label or a tooltip: Qt decides by the text itself whether it is
// markup (Qt::mightBeRichText) unless the label says otherwise, and draws markup without
// its tags. A name such as "<b>粗</b>" shows as "<b>粗</b>" only where the text is plain.

#include <QLabel>
#include <QTextDocument>

namespace testing_support {

inline QString readAsMarkup(const QString& text) {
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString shownText(const QLabel* label) {
    const Qt::TextFormat format = label->textFormat();
    const bool markup = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return markup ? readAsMarkup(label->text()) : label->text();
}

// A tooltip is always read with the automatic rule.
inline QString shownToolTip(const QString& tip) {
    return Qt::mightBeRichText(tip) ? readAsMarkup(tip) : tip;
}

}  // namespace testing_support
