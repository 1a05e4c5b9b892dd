/*
 * Shows a screenshot under a dark shade and lets a mouse drag pick a part of it. Press sets the
 * anchor, move and release update the opposite corner, and paintEvent redraws the span between
 * them unshaded. Widget coordinates are logical while the image is addressed in its own pixels, so
 * painting and cropping both scale by the screenshot's device pixel ratio. Accepting and
 * cancelling both end in finish.
 */
#include "features/chat/data/media/region_selection_overlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kShadeAlpha = 110;
const QColor kSelectionFrame(0x1E, 0x80, 0xFF);
}  // namespace

RegionSelectionOverlay::RegionSelectionOverlay(QImage screenshot, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      screenshot_(std::move(screenshot)) {
    // Closing leaves the object alive, so result() stays readable until the owner deletes the
    // widget.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    const qreal ratio = screenshot_.devicePixelRatio() > 0 ? screenshot_.devicePixelRatio() : 1.0;
    // The widget takes the logical size: a 3840x2160 picture with ratio 2 gives a 1920x1080
    // overlay.
    resize((QSizeF(screenshot_.size()) / ratio).toSize());
}

void RegionSelectionOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(rect(), screenshot_);
    painter.fillRect(rect(), QColor(0, 0, 0, kShadeAlpha));
    if (!dragging_) return;
    const QRect chosen = selection();
    const qreal ratio = screenshot_.devicePixelRatio() > 0 ? screenshot_.devicePixelRatio() : 1.0;
    const QRectF source(chosen.x() * ratio, chosen.y() * ratio, chosen.width() * ratio, chosen.height() * ratio);
    painter.drawImage(QRectF(chosen), screenshot_, source);
    painter.setPen(QPen(kSelectionFrame, 1));
    // A 1-pixel pen draws its right and bottom edges one pixel outside the rectangle; shrinking by
    // one keeps the frame inside the selection.
    painter.drawRect(chosen.adjusted(0, 0, -1, -1));
}

void RegionSelectionOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        finish(std::nullopt);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    anchor_ = current_ = event->position().toPoint();
    update();
}

void RegionSelectionOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    current_ = event->position().toPoint();
    update();
}

void RegionSelectionOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) return;
    current_ = event->position().toPoint();
    dragging_ = false;
    // A drag can be released outside the widget, so the selection is clipped to what the picture
    // covers.
    const QRect chosen = selection().intersected(rect());
    if (chosen.width() < 2 || chosen.height() < 2) {  // a click, not a region
        // The overlay stays open for another try; with dragging_ now false, the repaint removes
        // the frame.
        update();
        return;
    }
    const qreal ratio = screenshot_.devicePixelRatio() > 0 ? screenshot_.devicePixelRatio() : 1.0;
    const QRect source(qRound(chosen.x() * ratio), qRound(chosen.y() * ratio), qRound(chosen.width() * ratio),
                       qRound(chosen.height() * ratio));
    QImage part = screenshot_.copy(source);
    part.setDevicePixelRatio(1.0);
    finish(std::move(part));
}

void RegionSelectionOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void RegionSelectionOverlay::finish(std::optional<QImage> result) {
    // The first outcome wins. The result is stored before the signal goes out, so a slot can read
    // result() at once.
    if (done_) return;
    done_ = true;
    result_ = std::move(result);
    hide();
    Q_EMIT finished();
}

#include "moc_region_selection_overlay.cpp"
