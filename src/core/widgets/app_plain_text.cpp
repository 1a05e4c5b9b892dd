#include "core/widgets/app_plain_text.h"

#include <QEvent>
#include <QResizeEvent>
#include <QTextDocument>

QLabel* plainLabel(const QString& text, QWidget* parent) {
    return makePlain(new QLabel(text, parent));
}

QLabel* makePlain(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString plainActionText(const QString& text) {
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

AppElidedLabel::AppElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFullText(text);
}

void AppElidedLabel::setFullText(const QString& text) {
    // One line: line breaks from the server would otherwise grow the label.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    full_ = line;
    updateGeometry();
    elide();
}

QSize AppElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + 2 * margin(),
                 QLabel::sizeHint().height());
}

QSize AppElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void AppElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void AppElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void AppElidedLabel::elide() {
    const int width = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, qMax(0, width));
    if (shown != text()) QLabel::setText(shown);
    setToolTip(shown == full_ ? QString() : plainToolTip(full_));
}

#include "moc_app_plain_text.cpp"
