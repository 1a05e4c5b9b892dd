/*
 * Draws a 270-degree arc that turns once a second. One endlessly looping animation supplies the
 * angle and requests a repaint at each step; it runs between the show and hide events, so a hidden
 * spinner causes no timer work.
 */
#include "core/widgets/app_progress_spinner.h"

#include "core/theme/app_theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int kTurnMs = 1000;
constexpr int kArcDegrees = 270;
}  // namespace

AppProgressSpinner::AppProgressSpinner(int side, qreal lineWidth, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), lineWidth_(lineWidth), color_(std::move(color)), animation_(new QVariantAnimation(this)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    animation_->setStartValue(0.0);
    animation_->setEndValue(360.0);
    animation_->setDuration(kTurnMs);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void AppProgressSpinner::showEvent(QShowEvent* event) {
    animation_->start();
    QWidget::showEvent(event);
}

void AppProgressSpinner::hideEvent(QHideEvent* event) {
    animation_->stop();
    QWidget::hideEvent(event);
}

void AppProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_.value_or(AppTheme::of(this).colors().primary), lineWidth_);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The pen is centred on the arc's path, so half its width is taken off each side to keep the
    // stroke inside the widget.
    const qreal inset = lineWidth_ / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // drawArc() counts in sixteenths of a degree, counter-clockwise; the minus sign turns the arc
    // clockwise. At 90 degrees start is -1440.
    const int start = qRound(-animation_->currentValue().toReal() * 16);
    painter.drawArc(box, start, kArcDegrees * 16);
}

#include "moc_app_progress_spinner.cpp"
