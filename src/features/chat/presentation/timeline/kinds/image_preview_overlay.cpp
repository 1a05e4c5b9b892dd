/*
 * Shows one picture on a layer over a window and lets the user zoom, drag and dismiss it. The
 * constructor starts an asynchronous load that moves the state from Loading to Ready or Failed,
 * and painting picks the spinner, the picture or a fallback glyph from that state. The wheel
 * changes the zoom and dragging changes the offset; pictureRect() combines both with the layer's
 * size whenever the picture is drawn. A click, the button and Escape end in finish().
 */
#include "features/chat/presentation/timeline/kinds/image_preview_overlay.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/chat/presentation/timeline/kinds/kind_picture_cache.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {
constexpr int kCloseMargin = 12;
constexpr int kCloseSize = 36;
// A press that moves further than this is a drag, not a click.
constexpr qreal kDragThreshold = 4;
}  // namespace

ImagePreviewOverlay::ImagePreviewOverlay(QString url, std::shared_ptr<MessageKindServices> services,
                                         QWidget* window)
    : QWidget(window), services_(std::move(services)) {
    // close() also destroys the layer, so a load may outlive it; load() guards against that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    close_ = new QToolButton(this);
    close_->setToolTip(QStringLiteral("关闭"));
    close_->setAccessibleName(QStringLiteral("关闭"));
    close_->setText(QString::fromUcs4(&AppIcons::kX, 1));
    QFont icon(AppTheme::iconFontFamily());
    icon.setPixelSize(18);
    close_->setFont(icon);
    close_->setFixedSize(kCloseSize, kCloseSize);
    close_->setCursor(Qt::PointingHandCursor);
    connect(close_, &QToolButton::clicked, this, &ImagePreviewOverlay::finish);
    if (window) setGeometry(window->rect());
    fireAndForget(load(std::move(url)), QStringLiteral("ImagePreviewOverlay.load"));
}

QCoro::Task<void> ImagePreviewOverlay::load(QString url) {
    // Taken before the wait, because `this` may be deleted while the picture loads. The shared
    // services are copied for the same reason.
    QPointer<ImagePreviewOverlay> self(this);
    auto services = services_;
    QImage image;
    try {
        image = co_await services->loadImage(url, KindPictureCache::kPreviewDecodeWidth);
    } catch (...) {
        image = QImage();
    }
    // Members may be touched only after this check.
    if (!self) co_return;
    picture_ = image;
    state_ = image.isNull() ? State::Failed : State::Ready;
    update();
}

QRectF ImagePreviewOverlay::pictureRect() const {
    if (picture_.isNull()) return {};
    QSizeF size = picture_.size();
    // One picture pixel per logical pixel; only a picture larger than the layer shrinks.
    if (size.width() > width() || size.height() > height()) size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    // The zoom applies to the fitted size: 1600x1200 on an 800x800 layer shrinks to 800x600, and
    // zoom 2 makes it 1600x1200 again.
    size *= zoom_;
    const QPointF centre = QRectF(rect()).center() + offset_;
    return {centre - QPointF(size.width() / 2, size.height() / 2), size};
}

void ImagePreviewOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (state_ == State::Ready) {
        p.drawImage(pictureRect(), picture_);
    } else if (state_ == State::Failed) {
        QFont icon(AppTheme::iconFontFamily());
        icon.setPixelSize(48);
        p.setFont(icon);
        QColor white(Qt::white);
        white.setAlphaF(0.54);
        p.setPen(white);
        p.drawText(rect(), Qt::AlignCenter, QString::fromUcs4(&AppIcons::kImage, 1));
    } else {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::of(this).colors().primary, 2));
        // Qt counts angles in sixteenths of a degree: the arc starts at twelve o'clock and covers
        // three quarters of the circle.
        p.drawArc(QRectF(QRectF(rect()).center() - QPointF(16, 16), QSizeF(32, 32)), 90 * 16, 270 * 16);
    }
}

void ImagePreviewOverlay::resizeEvent(QResizeEvent*) {
    close_->move(width() - kCloseMargin - kCloseSize, kCloseMargin);
}

void ImagePreviewOverlay::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch reports 120, so 240 gives two steps and a factor of 1.15 squared, about
    // 1.32.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0 || state_ != State::Ready) return;
    zoom_ = std::clamp(zoom_ * std::pow(kWheelStep, steps), kMinZoom, kMaxZoom);
    update();
}

void ImagePreviewOverlay::mousePressEvent(QMouseEvent* event) {
    pressed_ = true;
    dragged_ = false;
    pressPos_ = event->position();
}

void ImagePreviewOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    const QPointF delta = event->position() - pressPos_;
    // The distance is the sum of both axes: 3 across and 1 down makes 4 and already starts a drag.
    if (!dragged_ && delta.manhattanLength() < kDragThreshold) return;
    dragged_ = true;
    offset_ += delta;
    // Moving the reference point makes the next delta cover only the movement since this event;
    // otherwise earlier movement would be added again.
    pressPos_ = event->position();
    update();
}

void ImagePreviewOverlay::mouseReleaseEvent(QMouseEvent*) {
    const bool click = pressed_ && !dragged_;
    pressed_ = false;
    if (click) finish();
}

void ImagePreviewOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) finish();
}

void ImagePreviewOverlay::finish() {
    // Emitted first, while the layer is still open, since close() leads to its deletion.
    Q_EMIT closed();
    close();
}

}  // namespace orvane

#include "moc_image_preview_overlay.cpp"
