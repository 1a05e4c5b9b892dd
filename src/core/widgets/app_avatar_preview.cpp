/*
 * Shows one picture on a dark layer, with wheel zoom, drag to pan and a click to close.
 * showAvatarPreview() opens the dialog and waits until it closes, while the constructor starts the
 * load, whose answer reaches setImage() and settles the state as Loaded or Broken. The wheel and
 * mouse handlers change only zoom_ and pan_, and imageRect() derives the drawn rectangle from them
 * at each paint. The dialog may be closed before the picture arrives, so the load holds it only
 * through a weak pointer.
 */
#include "core/widgets/app_avatar_preview.h"

#include "core/theme/app_icons.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_image_loader.h"
#include "core/widgets/app_progress_spinner.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

namespace {
constexpr qreal kBarrierOpacity = 0.87;
constexpr qreal kBrokenGlyphSize = 48;
constexpr qreal kBrokenGlyphOpacity = 0.54;
constexpr qreal kCloseGlyphSize = 18;
constexpr int kCloseButtonSide = 40;
constexpr int kCloseButtonInset = 12;
constexpr int kPreviewSpinnerSide = 36;
constexpr qreal kPreviewSpinnerLineWidth = 2;
constexpr qreal kZoomStep = 1.2;
// Movement beyond this is a drag, not a click.
constexpr qreal kClickSlop = 4;

// By-value parameters live in the coroutine frame, so the URL and the callback outlast the
// constructor that started the load.
QCoro::Task<void> loadPreview(QPointer<AvatarPreviewDialog> dialog, QString url,
                              std::function<void(const QImage&)> apply) {
    // The decode width is a constant, so resizing or zooming scales the same image and needs no
    // new load.
    const QImage image = co_await AppImageLoader::instance().load(url, AvatarPreviewDialog::kDecodeWidth);
    if (dialog) apply(image);
}
}  // namespace

QCoro::Task<void> showAvatarPreview(QWidget* context, QString url) {
    url = url.trimmed();
    // A blank URL opens no dialog, and the caller's await ends at once.
    if (url.isEmpty()) co_return;
    QPointer<AvatarPreviewDialog> dialog = new AvatarPreviewDialog(url, context);
    // The dialog deletes itself on close, so nothing may use it after this await.
    co_await orvane::awaitDialog(dialog);
}

AvatarPreviewDialog::AvatarPreviewDialog(QString url, QWidget* window)
    : QDialog(window, Qt::Dialog | Qt::FramelessWindowHint), url_(std::move(url)) {
    setObjectName(QStringLiteral("avatarPreview"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    // The layer has its own look; keep the application's dialog style off it.
    setStyleSheet(QStringLiteral("AvatarPreviewDialog { background: transparent; }"));
    if (window) {
        setGeometry(window->geometry());
    } else {
        // Without a window there is no geometry to take over.
        resize(800, 600);
    }

    spinner_ = new AppProgressSpinner(kPreviewSpinnerSide, kPreviewSpinnerLineWidth, QColor(Qt::white), this);

    closeButton_ = new QToolButton(this);
    closeButton_->setObjectName(QStringLiteral("avatarPreviewClose"));
    closeButton_->setToolTip(QStringLiteral("关闭"));
    closeButton_->setCursor(Qt::PointingHandCursor);
    closeButton_->setFixedSize(kCloseButtonSide, kCloseButtonSide);
    closeButton_->setIcon(AppIcon::icon(AppIcons::kX, kCloseGlyphSize, Qt::white));
    closeButton_->setIconSize(QSize(AppIcon::boxSide(kCloseGlyphSize), AppIcon::boxSide(kCloseGlyphSize)));
    // The radius is half the button's side, 20 of 40, which makes the square button a circle.
    closeButton_->setStyleSheet(QStringLiteral(
        "QToolButton#avatarPreviewClose { background: rgba(255,255,255,38); border: none; border-radius: %1px; }"
        "QToolButton#avatarPreviewClose:hover { background: rgba(255,255,255,64); }")
                                    .arg(kCloseButtonSide / 2));
    connect(closeButton_, &QToolButton::clicked, this, &QDialog::reject);
    // Needs both children to exist, as it moves them without a null check; resizeEvent() repeats
    // it for later sizes.
    layoutChildren();

    QPointer<AvatarPreviewDialog> self(this);
    orvane::fireAndForget(loadPreview(self, url_,
                                      [self](const QImage& image) {
                                          if (self) self->setImage(image);
                                      }),
                          QStringLiteral("showAvatarPreview.load"));
}

void AvatarPreviewDialog::setImage(const QImage& image) {
    image_ = image;
    // The loader's null image is the only sign of failure, and it selects the broken glyph.
    state_ = image.isNull() ? State::Broken : State::Loaded;
    // Hidden in both cases, since a failed load has ended as well.
    spinner_->hide();
    update();
    Q_EMIT loadFinished();
}

void AvatarPreviewDialog::layoutChildren() {
    // In an 800-pixel wide layer the button's left edge is at 800 - 12 - 40 = 748.
    closeButton_->move(width() - kCloseButtonInset - closeButton_->width(), kCloseButtonInset);
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void AvatarPreviewDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutChildren();
}

QRectF AvatarPreviewDialog::imageRect() const {
    // An empty rectangle, which also avoids dividing by a zero image size.
    if (image_.isNull() || width() <= 0 || height() <= 0) return {};
    // Contained: the whole picture fits, centred, then zoomed about the centre and panned.
    const qreal fit = qMin(qreal(width()) / image_.width(), qreal(height()) / image_.height());
    // A 400 by 300 picture in an 800 by 600 layer has fit 2, so small pictures are enlarged too.
    // At zoom 1.2 it becomes 960 by 720, and without a pan its top left corner is at (-80, -60).
    const QSizeF size = QSizeF(image_.size()) * fit * zoom_;
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + pan_;
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF AvatarPreviewDialog::brokenGlyphRect() const {
    // Centres the icon's box, whose side comes from AppIcon, not the bare glyph size, so the
    // rectangle matches what paint() is given.
    const int side = AppIcon::boxSide(kBrokenGlyphSize);
    return QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side);
}

void AvatarPreviewDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The translucent window has no background of its own, so the dark cover is painted first,
    // with alpha 222 for 0.87. While loading it is all that is painted here; the spinner is a
    // child widget.
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * kBarrierOpacity)));
    if (state_ == State::Loaded) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(imageRect(), image_);
    } else if (state_ == State::Broken) {
        QColor glyph(Qt::white);
        glyph.setAlphaF(kBrokenGlyphOpacity);
        AppIcon::paint(painter, brokenGlyphRect(), AppIcons::kImageOff, kBrokenGlyphSize, glyph);
    }
}

void AvatarPreviewDialog::wheelEvent(QWheelEvent* event) {
    if (state_ != State::Loaded) return;
    // Qt reports 120 for one notch of a common wheel. The division drops the remainder, so 240
    // gives two steps and a delta below 120 gives none.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) return;
    // Steps multiply: two notches up scale by 1.44, and two down undo that unless a limit was
    // reached.
    zoom_ = qBound(kMinZoom, zoom_ * std::pow(kZoomStep, steps), kMaxZoom);
    // Back at the smallest zoom the picture is centred again. Dragging does not pan at that zoom,
    // so a leftover offset could not be dragged away.
    if (qFuzzyCompare(zoom_, kMinZoom)) pan_ = {};
    update();
    event->accept();
}

void AvatarPreviewDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragged_ = false;
    pressPos_ = event->position();
    // Moves are measured from the press, so the pan at that moment is the base they add to.
    panAtPress_ = pan_;
}

void AvatarPreviewDialog::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    const QPointF delta = event->position() - pressPos_;
    // Moving 3 across and 2 down makes 5 and counts as a drag. The flag stays set until the next
    // press, so returning to the start does not turn it back into a click.
    if (delta.manhattanLength() > kClickSlop) dragged_ = true;
    // At the smallest zoom the picture stays put, yet the movement still counts as a drag and the
    // release does not close the layer.
    if (dragged_ && zoom_ > kMinZoom) {
        // Computed from the press values instead of added up per event, so the picture keeps pace
        // with the pointer.
        pan_ = panAtPress_ + delta;
        update();
    }
}

void AvatarPreviewDialog::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only when its press was seen here too.
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    // A click on the picture closes the layer just like one on the dark area around it.
    if (!dragged_) reject();
}

#include "moc_app_avatar_preview.cpp"
