/*
 * Shows a picture, or a tile with the name's first character, in a fixed square or circle. The
 * constructor and the setters that change what must be fetched go through reload(), which moves
 * the state to Tile or Loading and starts a load. Its callback later sets Image or falls back to
 * Tile, and paintEvent only draws what the state says. Several loads may be under way at once, so
 * a generation counter decides whose answer counts. The static paint functions keep no state and
 * can be used without a widget.
 */
#include "core/widgets/app_avatar.h"

#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_image_loader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {
constexpr qreal kSquareRadius = 10;
constexpr qreal kInitialScale = 0.38;

// The parameters are taken by value because the coroutine frame keeps its own copies; url and
// apply stay valid across the await after reload() has returned.
QCoro::Task<void> loadInto(QPointer<AppAvatar> avatar, QString url, int decodeWidth,
                           std::function<void(const QImage&)> apply) {
    const QImage image = co_await AppImageLoader::instance().load(url, decodeWidth);
    if (avatar) apply(image);
}
}  // namespace

AppAvatar::AppAvatar(QString name, QString imageUrl, qreal size, QColor color, bool circular,
                     std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      name_(std::move(name)),
      imageUrl_(std::move(imageUrl)),
      size_(size),
      color_(std::move(color)),
      circular_(circular),
      onTap_(std::move(onTap)) {
    // The corners outside the rounded shape, and the whole square while loading, are left
    // unpainted, so what lies behind shows there.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    reload();
}

void AppAvatar::setName(const QString& name) {
    name_ = name;
    update();
}

void AppAvatar::setImageUrl(const QString& imageUrl) {
    // Setting the same URL again does not blank a loaded picture, and it does not retry a failed
    // one either.
    if (imageUrl_ == imageUrl) return;
    imageUrl_ = imageUrl;
    reload();
}

void AppAvatar::setAvatarSize(qreal size) {
    if (qFuzzyCompare(size_, size)) return;
    size_ = size;
    setFixedSize(sizeHint());
    // The decode width follows the size, so a picture decoded for 40 (80 pixels wide) is loaded
    // anew when the avatar grows to 80 (160 pixels).
    reload();
}

void AppAvatar::setColor(const QColor& color) {
    color_ = color;
    update();
}

void AppAvatar::setCircular(bool circular) {
    circular_ = circular;
    update();
}

void AppAvatar::setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }

qreal AppAvatar::cornerRadius() const { return circular_ ? size_ / 2 : kSquareRadius; }

QSize AppAvatar::sizeHint() const {
    // A negative size gives an empty widget instead of an invalid QSize.
    const int side = qMax(0, qRound(size_));
    return QSize(side, side);
}

QString AppAvatar::initialOf(const QString& name) {
    // A view: a tile paints on every repaint, and a name may be a megabyte long.
    const QStringView trimmed = QStringView(name).trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("?");
    // A character outside the basic plane, such as an emoji, takes two UTF-16 units. Both are
    // kept, as half a pair cannot be drawn.
    const int length = trimmed.size() > 1 && trimmed.at(0).isHighSurrogate() && trimmed.at(1).isLowSurrogate() ? 2 : 1;
    return trimmed.left(length).toString();
}

void AppAvatar::paintTile(QPainter& painter, const QRectF& box, const QString& name, const QColor& color,
                          qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, color);
    QFont font;
    font.setFamilies(AppTheme::fontFamilies());
    // A 40-pixel box gives 15.2, so a 15-pixel letter. The lower bound covers tiny boxes, where
    // rounding gives 0, which is no valid pixel size.
    font.setPixelSize(qMax(1, qRound(box.width() * kInitialScale)));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, initialOf(name));
    painter.restore();
}

void AppAvatar::paintCover(QPainter& painter, const QRectF& box, const QImage& image, qreal radius) {
    // Also keeps the divisions below from meeting a zero width or height.
    if (image.isNull() || box.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        painter.setClipPath(clip);
    }
    // Cover: the image's centre part with the box's aspect ratio.
    const qreal scale = qMax(box.width() / image.width(), box.height() / image.height());
    // A 200 by 100 image in a 40 by 40 box has scale max(0.2, 0.4) = 0.4, so the source is 100 by
    // 100 starting at (50, 0), and the sides are cropped.
    const QSizeF sourceSize(box.width() / scale, box.height() / scale);
    const QRectF source(QPointF((image.width() - sourceSize.width()) / 2, (image.height() - sourceSize.height()) / 2),
                        sourceSize);
    painter.drawImage(box, image, source);
    painter.restore();
}

void AppAvatar::paintImageOrTile(QPainter& painter, const QRectF& box, const QImage& image,
                                 const QString& name, const QColor& tileColor, qreal radius) {
    if (!image.isNull()) {
        paintCover(painter, box, image, radius);
    } else {
        paintTile(painter, box, name, tileColor, radius);
    }
}

void AppAvatar::reload() {
    // Raised before the empty-URL exit, so clearing the URL also makes a load still under way
    // count as stale.
    const quint64 generation = ++generation_;
    image_ = QImage();
    const QString url = imageUrl_.trimmed();
    if (url.isEmpty()) {
        state_ = State::Tile;
        // This path ends without loadFinished(), as nothing was loaded.
        update();
        return;
    }
    // Set before the load starts, so an answer that arrives at once is not overwritten by Loading.
    state_ = State::Loading;
    update();
    QPointer<AppAvatar> self(this);
    orvane::fireAndForget(loadInto(self, url, decodeWidthFor(size_),
                                   [self, generation](const QImage& image) {
                                       // If the URL goes from A to B while A loads, A's answer
                                       // carries the older number and is dropped, even when it
                                       // arrives after B's.
                                       if (!self || self->generation_ != generation) return;
                                       self->image_ = image;
                                       self->state_ = image.isNull() ? State::Tile : State::Image;
                                       self->update();
                                       // Emitted last, so a listener already sees the new state.
                                       Q_EMIT self->loadFinished();
                                   }),
                          QStringLiteral("AppAvatar.load"));
}

void AppAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(0, 0, size_, size_);
    switch (state_) {
        case State::Loading:
            break;  // the square stays empty while the picture loads
        case State::Image:
            paintCover(painter, box, image_, cornerRadius());
            break;
        case State::Tile:
            paintTile(painter, box, name_, color_, cornerRadius());
            break;
    }
}

void AppAvatar::mousePressEvent(QMouseEvent* event) {
    // Without a tap action the press is ignored and Qt offers it to the parent, so a clickable
    // wrapper still gets the click. The release handler follows the same rule.
    if (onTap_ && event->button() == Qt::LeftButton) {
        event->accept();
    } else {
        event->ignore();
    }
}

void AppAvatar::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the avatar cancels the tap.
    if (!onTap_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    // The lambda holds its own copy, so the callable stays alive even if the action replaces
    // onTap_.
    orvane::guarded(QStringLiteral("AppAvatar.onTap"), [action = onTap_] { action(); });
}

#include "moc_app_avatar.cpp"
