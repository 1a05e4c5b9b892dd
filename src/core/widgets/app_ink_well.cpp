/*
 * Wraps one child in a clickable area that fills its background while hovered or pressed and runs
 * a callback on a completed left click. Mouse and enabled-state events set two flags, hovered_ and
 * pressed_; painting turns them into one colour through currentFill(). reacts() gates fill, cursor
 * and tap alike, so an area that is disabled or has no callback looks and behaves inert.
 */
#include "core/widgets/app_ink_well.h"

#include "core/theme/app_theme.h"
#include "core/utils/async.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr qreal kPressedOpacity = 0.12;
}  // namespace

AppInkWell::AppInkWell(QWidget* child, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setAttribute(Qt::WA_Hover);
    if (child) setChild(child);
    updateCursor();
}

void AppInkWell::setChild(QWidget* child) {
    // Without this check, setting the current child again would schedule it for deletion and then
    // put it back in the layout.
    if (child_ == child) return;
    if (child_) {
        layout()->removeWidget(child_);
        child_->deleteLater();
    }
    child_ = child;
    if (child_) layout()->addWidget(child_);
}

void AppInkWell::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    // Hover is forgotten with the action, so an action set later shows no hover until the pointer
    // enters again.
    if (!onTap_) hovered_ = pressed_ = false;
    updateCursor();
    update();
}

void AppInkWell::setMouseCursor(Qt::CursorShape cursor) {
    cursor_ = cursor;
    updateCursor();
}

void AppInkWell::setBorderRadius(qreal radius) {
    borderRadius_ = radius;
    update();
}

void AppInkWell::setHoverColor(std::optional<QColor> color) {
    hoverColor_ = std::move(color);
    update();
}

void AppInkWell::setSplashColor(std::optional<QColor> color) {
    splashColor_ = std::move(color);
    update();
}

// QColor built from a plain RGB number ignores the alpha byte, so both colours are opaque.
QColor AppInkWell::standardHoverColor(bool dark) { return dark ? QColor(0x2A2A2A) : QColor(0xEFF3FC); }

bool AppInkWell::reacts() const { return bool(onTap_) && isEnabled(); }

void AppInkWell::updateCursor() {
    if (reacts()) {
        setCursor(cursor_);
    } else {
        unsetCursor();
    }
}

QColor AppInkWell::currentFill() const {
    if (!reacts()) return Qt::transparent;
    const AppTheme& theme = AppTheme::of(this);
    // Pressed wins over hovered. A given splash colour is used with its own alpha; kPressedOpacity
    // applies only to the theme's primary colour.
    if (pressed_) {
        if (splashColor_) return *splashColor_;
        QColor pressed = theme.colors().primary;
        pressed.setAlphaF(kPressedOpacity);
        return pressed;
    }
    if (hovered_) return hoverColor_.value_or(theme.colors().surfaceContainerHighest);
    return Qt::transparent;
}

void AppInkWell::paintEvent(QPaintEvent*) {
    const QColor fill = currentFill();
    if (fill.alpha() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), borderRadius_, borderRadius_);
    painter.fillPath(path, fill);
}

void AppInkWell::enterEvent(QEnterEvent* event) {
    // Recorded even when nothing reacts, since currentFill() hides it; an action set while the
    // pointer is inside then shows hover at once.
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void AppInkWell::leaveEvent(QEvent* event) {
    hovered_ = false;
    pressed_ = false;
    update();
    QWidget::leaveEvent(event);
}

void AppInkWell::mousePressEvent(QMouseEvent* event) {
    if (!reacts() || event->button() != Qt::LeftButton) {
        // Ignored, the press travels on to the parent widget, so a row around an inert area can
        // still take it.
        event->ignore();
        return;
    }
    pressed_ = true;
    update();
    event->accept();
}

void AppInkWell::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = false;
    update();
    event->accept();
    // Qt sends the release to the widget that took the press even if the pointer has moved off, so
    // letting go outside cancels the tap.
    if (!rect().contains(event->position().toPoint()) || !reacts()) return;
    orvane::guarded(QStringLiteral("AppInkWell.onTap"), [this] {
        auto action = onTap_;  // the action may replace itself or delete this widget
        // Slots run before the action. From here only the local copy is used, as a slot may
        // already have deleted this widget.
        Q_EMIT tapped();
        action();
    });
}

void AppInkWell::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) hovered_ = pressed_ = false;
        updateCursor();
        update();
    }
    QWidget::changeEvent(event);
}

#include "moc_app_ink_well.cpp"
