#include "core/widgets/app_plain_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTextLayout>

QLabel* plainLabel(const QString& text, QWidget* parent) {
    return makePlain(new QLabel(text, parent));
}

QLabel* makePlain(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    // A tooltip is laid out whole when it shows: a block's worth is all it ever holds.
    return Qt::convertFromPlainText(shownBlock(text), Qt::WhiteSpaceNormal);
}

QString plainActionText(const QString& text) {
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

namespace {

// `text` cut to at most `maxChars` characters, "…" included, and `maxBreaks` line breaks.
QString cutText(const QString& text, qsizetype maxChars, qsizetype maxBreaks) {
    maxChars = qMax<qsizetype>(1, maxChars);
    const qsizetype scanned = qMin(text.size(), maxChars);
    qsizetype end = text.size() > maxChars ? maxChars - 1 : text.size();
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < scanned; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++breaks > maxBreaks) {
            end = qMin(end, i);
            break;
        }
    }
    if (end == text.size()) return text;
    if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
    return text.left(end) + QChar(0x2026);
}

}  // namespace

QString shownLines(const QString& text, int lines) {
    const int count = qMax(1, lines);
    return cutText(text, qMin(count * kShownLineChars, kShownBlockChars), count - 1);
}

QString shownLine(const QString& text) {
    // Only the part that can show is copied and its breaks replaced.
    QString line = text.left(kShownLineChars + 1);
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > kShownLineChars) line = cutText(line, kShownLineChars, 0);
    return line;
}

QString shownBlock(const QString& text) { return shownLines(text, kShownBlockLines); }

// ---- One line elided to a width ----

namespace {

// A character that would break a painted line or pick one of Qt's length variants.
bool breaksLine(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x9C || u == 0x2028 ||
           u == 0x2029;
}

// `part` copied with every line break made a space.
QString asOneLine(QStringView part) {
    QString line = part.toString();
    for (QChar& c : line)
        if (breaksLine(c)) c = QLatin1Char(' ');
    return line;
}

// The first `count` characters of `text`, one fewer where that would split a surrogate pair.
QStringView headOf(QStringView text, qsizetype count) {
    if (count > 0 && count < text.size() && text.at(count - 1).isHighSurrogate()) --count;
    return text.left(count);
}

// The last `count` characters of `text`, one fewer where that would split a surrogate pair.
QStringView tailOf(QStringView text, qsizetype count) {
    if (count > 0 && count < text.size() && text.at(text.size() - count).isLowSurrogate()) --count;
    return text.right(count);
}

}  // namespace

qsizetype shownLineChars(int width) {
    return qMax<qsizetype>(kShownLineChars, width);
}

QString shownLineFor(QStringView text, int width, Qt::TextElideMode mode) {
    const qsizetype bound = shownLineChars(width);
    if (text.size() <= bound) return asOneLine(text);
    const QChar ellipsis(0x2026);
    switch (mode) {
        case Qt::ElideLeft:
            return ellipsis + asOneLine(tailOf(text, bound - 1));
        case Qt::ElideMiddle:
            return asOneLine(headOf(text, bound / 2)) + ellipsis +
                   asOneLine(tailOf(text, bound - 1 - bound / 2));
        default:
            return asOneLine(headOf(text, bound - 1)) + ellipsis;
    }
}

QString elidedShownLine(const QFontMetrics& metrics, QStringView text, Qt::TextElideMode mode, int width) {
    const QString bounded = shownLineFor(text, width, mode);
    return metrics.elidedText(bounded, mode, width);
}

QString elidedShownLine(const QFontMetricsF& metrics, QStringView text, Qt::TextElideMode mode, qreal width) {
    const QString bounded = shownLineFor(text, int(qMin<qreal>(width, 1 << 20)) + 1, mode);
    return metrics.elidedText(bounded, mode, width);
}

QString shownLinesFor(QStringView text, int lines, int width) {
    const qsizetype bound = qMax(1, lines) * shownLineChars(width);
    if (text.size() <= bound) return text.toString();
    return headOf(text, bound - 1).toString() + QChar(0x2026);
}

// ---- end of one-line elision ----

AppElidedLabel::AppElidedLabel(const QString& text, QWidget* parent, int maxLines)
    : QLabel(parent), maxLines_(qMax(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);  // the lines are broken here, so a long word cannot widen the label
    if (maxLines_ > 1) {
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    setFullText(text);
}

void AppElidedLabel::setFullText(const QString& text) {
    // One line: line breaks from the server would otherwise grow the label.
    full_ = maxLines_ == 1 ? shownLine(text) : shownLines(text, maxLines_);
    updateGeometry();
    elide();
}

int AppElidedLabel::extraWidth() const {
    const QMargins m = contentsMargins();
    return m.left() + m.right() + 2 * margin();
}

int AppElidedLabel::extraHeight() const {
    const QMargins m = contentsMargins();
    return m.top() + m.bottom() + 2 * margin();
}

QStringList AppElidedLabel::wrapped(int width) const {
    const QFontMetrics metrics = fontMetrics();
    width = qMax(0, width);
    if (maxLines_ == 1) return {metrics.elidedText(full_, Qt::ElideRight, width)};
    QStringList lines;
    const QStringList paragraphs = full_.split(QLatin1Char('\n'));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs.at(p);
        QTextLayout layout(paragraph, font(), const_cast<AppElidedLabel*>(this));
        layout.setTextOption(option);
        layout.beginLayout();
        bool last = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (lines.size() == maxLines_ - 1) {
                // The last line holds the rest of this paragraph and of all after it.
                QStringList rest = paragraphs.mid(p + 1);
                rest.prepend(paragraph.mid(line.textStart()));
                lines << metrics.elidedText(rest.join(QLatin1Char(' ')), Qt::ElideRight, width);
                last = true;
                break;
            }
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (last) break;
    }
    return lines;
}

QSize AppElidedLabel::sizeHint() const {
    const int width = qMin(fontMetrics().horizontalAdvance(full_) + extraWidth(), kMaxHintWidth);
    if (maxLines_ == 1) return QSize(width, QLabel::sizeHint().height());
    return QSize(width, heightForWidth(width));
}

QSize AppElidedLabel::minimumSizeHint() const {
    if (maxLines_ == 1) return QSize(0, QLabel::minimumSizeHint().height());
    return QSize(0, fontMetrics().height() + extraHeight());
}

int AppElidedLabel::heightForWidth(int width) const {
    if (maxLines_ == 1) return QLabel::heightForWidth(width);
    const QFontMetrics metrics = fontMetrics();
    const qsizetype lines = qMax<qsizetype>(1, wrapped(width - extraWidth()).size());
    return int(lines - 1) * metrics.lineSpacing() + metrics.height() + extraHeight();
}

void AppElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void AppElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void AppElidedLabel::elide() {
    const QStringList lines = wrapped(contentsRect().width() - 2 * margin());
    const QString shown = lines.join(QLatin1Char('\n'));
    if (shown != text()) QLabel::setText(shown);
    // Cut when the lines do not hold all of it; the spaces at the wrapping points aside.
    const auto squeezed = [](const QString& t) {
        QString out;
        out.reserve(t.size());
        for (const QChar c : t)
            if (!c.isSpace()) out += c;
        return out;
    };
    const bool cut = squeezed(shown) != squeezed(full_);
    setToolTip(cut ? plainToolTip(full_) : QString());
}

#include "moc_app_plain_text.cpp"
