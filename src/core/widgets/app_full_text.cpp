#include "core/widgets/app_full_text.h"

#include "core/widgets/app_plain_text.h"

#include <QEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>


namespace {

// A block that goes on the line of the block before it: a piece of a long paragraph.
constexpr int kPieceGoesOn = 1;
// How far back from a piece's end a word's end is looked for.
constexpr qsizetype kPieceWordReach = 200;

struct Pieces {
    QStringList texts;
    QList<bool> goesOn;  // the piece continues the one before it
};

// `text` as the blocks it is laid out in: its paragraphs, each long one in pieces.
Pieces piecesOf(const QString& text) {
    Pieces out;
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList paragraphs = normal.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        qsizetype start = 0;
        bool goesOn = false;
        while (paragraph.size() - start > AppFullText::kFullTextPieceChars) {
            qsizetype end = start + AppFullText::kFullTextPieceChars;
            qsizetype space = end - 1;
            while (space > end - kPieceWordReach && !paragraph.at(space).isSpace()) --space;
            if (paragraph.at(space).isSpace())
                end = space + 1;  // the space stays at the end of its line, as wrapping does
            else if (paragraph.at(end - 1).isHighSurrogate())
                --end;
            out.texts << paragraph.mid(start, end - start);
            out.goesOn << goesOn;
            goesOn = true;
            start = end;
        }
        out.texts << paragraph.mid(start);
        out.goesOn << goesOn;
    }
    return out;
}

}  // namespace

AppFullText::AppFullText(const QString& text, QWidget* parent, int maxLines)
    : QPlainTextEdit(parent), maxLines_(qMax(1, maxLines)) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    // It reads as a label, not a field (the theme's style sheet takes its box away too).
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFullText(text);
}

void AppFullText::setFullText(const QString& text) {
    if (text == full_ && !document()->isEmpty()) return;
    full_ = text;
    const Pieces pieces = piecesOf(text);
    setPlainText(pieces.texts.join(QLatin1Char('\n')));
    if (pieces.texts.size() > 1) {
        qsizetype i = 0;
        for (QTextBlock block = document()->begin(); block.isValid() && i < pieces.goesOn.size();
             block = block.next(), ++i)
            if (pieces.goesOn.at(i)) block.setUserState(kPieceGoesOn);
    }
    measuredWidth_ = -1;
    updateGeometry();
}

int AppFullText::extraWidth() const {
    // A frame and a style sheet's padding are contents margins of the view.
    const QMargins m = contentsMargins();
    const QMargins v = viewportMargins();
    return m.left() + m.right() + v.left() + v.right();
}

int AppFullText::extraHeight() const {
    const QMargins m = contentsMargins();
    const QMargins v = viewportMargins();
    return m.top() + m.bottom() + v.top() + v.bottom();
}

void AppFullText::setTextMargins(const QMargins& margins) {
    setViewportMargins(margins);
    measuredWidth_ = -1;
    updateGeometry();
}

int AppFullText::cappedHeight() const {
    return maxLines_ * fontMetrics().lineSpacing() + 1 + extraHeight();
}

int AppFullText::heightForWidth(int width) const {
    // Margins change with the style sheet's padding, without an event here: they are part of the key.
    const QMargins margins = contentsMargins() + viewportMargins();
    if (width == measuredWidth_ && margins == measuredMargins_) return measuredHeight_;
    const int cap = cappedHeight();
    const int textWidth = width - extraWidth();
    int height = cap;
    if (textWidth > 0) {
        // Laid out as the view lays out its blocks, until the lines fill the most it shows.
        QTextOption option = document()->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        qreal sum = 0;
        QTextBlock block = document()->begin();
        for (; block.isValid() && sum <= cap; block = block.next()) {
            QTextLayout layout(block.text(), font(), const_cast<AppFullText*>(this));
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid() && sum <= cap; line = layout.createLine()) {
                line.setLeadingIncluded(true);
                line.setLineWidth(textWidth);
                sum += line.height();
                if (line.leading() < 0) sum += std::ceil(line.leading());
            }
            layout.endLayout();
        }
        // The view scrolls unless it is a pixel taller than its lines.
        height = qMin(cap, int(std::ceil(sum)) + 1 + extraHeight());
    }
    measuredWidth_ = width;
    measuredMargins_ = margins;
    measuredHeight_ = height;
    return height;
}

int AppFullText::naturalWidth(int cap) const {
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && widest < cap; block = block.next()) {
        // No line can ask for more than `cap`, and a glyph is at least a pixel wide.
        widest = qMax(widest, metrics.horizontalAdvance(block.text().left(cap)));
    }
    return qMin(cap, widest + extraWidth() + 1);
}

QSize AppFullText::sizeHint() const {
    // A view of fixed width (a bubble) is as tall as its text at that width.
    const bool fixed = minimumWidth() == maximumWidth() && minimumWidth() > 0;
    const int width = fixed ? minimumWidth() : naturalWidth(AppElidedLabel::kMaxHintWidth);
    return QSize(width, heightForWidth(width));
}

QSize AppFullText::minimumSizeHint() const {
    return QSize(0, fontMetrics().height() + extraHeight());
}

QMimeData* AppFullText::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return nullptr;
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString text;
    QTextBlock block = document()->findBlock(start);
    for (bool first = true; block.isValid() && block.position() <= end; block = block.next(), first = false) {
        if (!first && block.userState() != kPieceGoesOn) text += QLatin1Char('\n');
        const int from = qMax(0, start - block.position());
        const int to = qMin<int>(block.length() - 1, end - block.position());
        if (to > from) text += block.text().mid(from, to - from);
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

void AppFullText::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
            measuredWidth_ = -1;
            updateGeometry();
            break;
        default:
            break;
    }
}

#include "moc_app_full_text.cpp"
