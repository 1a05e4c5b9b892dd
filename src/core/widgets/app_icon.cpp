/*
 * Draws icon-font glyphs, with paint() as the one place where drawing happens. The widget calls it
 * from its paint event, while pixmap() calls it on a cache miss and keeps the result. icon()
 * assembles a button icon from such pixmaps, and the two setThemed functions set one on a button
 * or label and renew it as the theme changes.
 */
#include "core/widgets/app_icon.h"

#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"

#include <QAbstractButton>
#include <QLabel>

#include <QPainter>
#include <QPixmapCache>

#include <memory>
#include <QtMath>

namespace {
// Glyph fonts are built at this pixel size and scaled, so fractional sizes stay exact.
constexpr int kReferencePixelSize = 100;
}  // namespace

AppIcon::AppIcon(AppIconSpec spec, QWidget* parent) : QWidget(parent), spec_(std::move(spec)) {
    AppTheme::ensureResources();
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

AppIcon::AppIcon(char32_t codePoint, qreal size, std::optional<QColor> color, QWidget* parent)
    : AppIcon(AppIconSpec{codePoint, size, std::move(color)}, parent) {}

// The new spec may have another size, so the fixed box is set again; setColor() only needs a
// repaint.
void AppIcon::setSpec(AppIconSpec spec) {
    spec_ = std::move(spec);
    setFixedSize(sizeHint());
    update();
}

void AppIcon::setColor(std::optional<QColor> color) {
    spec_.color = std::move(color);
    update();
}

// Looked up at each paint, so a spec without a colour takes the theme's current one.
QColor AppIcon::effectiveColor() const {
    return spec_.color.value_or(AppTheme::of(this).iconColor());
}

// Only the box is rounded: a size of 18.4 gets a box of 18, while the glyph is still drawn at
// 18.4.
int AppIcon::boxSide(qreal size) { return qMax(0, qRound(size)); }

QSize AppIcon::sizeHint() const { return QSize(boxSide(spec_.size), boxSide(spec_.size)); }

void AppIcon::paint(QPainter& painter, const QRectF& box, char32_t codePoint, qreal size,
                    const QColor& color) {
    if (size <= 0 || codePoint == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(AppTheme::iconFontFamily());
    font.setPixelSize(kReferencePixelSize);
    // Keeps Qt from taking a glyph the icon font lacks from some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    // Hinting would fit the outline to the pixel grid at the reference size, which no longer
    // matches once it is scaled.
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.setFont(font);
    painter.setPen(color);
    // Lay the glyph out in a reference-size square and scale it to exactly `size`.
    const qreal scale = size / kReferencePixelSize;
    // Moving the origin to the box's centre before scaling keeps the glyph centred at any scale.
    // At size 18 the scale is 0.18, and the reference square of 100 becomes 18 wide.
    painter.translate(box.center());
    painter.scale(scale, scale);
    const QRectF reference(-kReferencePixelSize / 2.0, -kReferencePixelSize / 2.0, kReferencePixelSize,
                           kReferencePixelSize);
    painter.drawText(reference, Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    painter.restore();
}

QPixmap AppIcon::pixmap(char32_t codePoint, qreal size, const QColor& color, qreal devicePixelRatio) {
    // A glyph is drawn at a hundred pixels and scaled; screens set the same few icons again and
    // again (every theme change, every new chat's composer), so each drawing is kept. Painting on
    // a returned copy detaches it from the kept one.
    const QString key = QStringLiteral("app-icon/%1/%2/%3/%4")
                            .arg(uint(codePoint), 0, 16)
                            .arg(size)
                            .arg(color.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    const int side = boxSide(size);
    // The pixmap has side times ratio device pixels, 36 for a side of 18 at ratio 2. Once the
    // ratio is set, the painter below works in logical units from 0 to 18.
    pixmap = QPixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the cache and
        // returned.
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, side, side), codePoint, size, color);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon AppIcon::icon(char32_t codePoint, qreal size, const QColor& color, std::optional<QColor> disabledColor) {
    QIcon icon;
    // Both densities are added so that Qt can pick the sharper one for the screen.
    for (qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(pixmap(codePoint, size, color, ratio), QIcon::Normal);
        QColor disabled = disabledColor.value_or(color);
        // Scales the colour's own alpha, so an already translucent colour gets fainter still; a
        // given `disabledColor` is used as it is.
        if (!disabledColor) disabled.setAlphaF(color.alphaF() * 0.38);
        icon.addPixmap(pixmap(codePoint, size, disabled, ratio), QIcon::Disabled);
    }
    return icon;
}

void AppIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), spec_.codePoint, spec_.size, effectiveColor());
}

#include "moc_app_icon.cpp"

void AppIcon::setThemedIcon(QAbstractButton* button, char32_t codePoint, qreal size, Tint tint) {
    if (!button || !tint) return;
    // An icon set later by other code (a state of the button) is left alone.
    auto shown = std::make_shared<qint64>(0);
    followTheme(button, QByteArrayLiteral("icon"),
                [button, codePoint, size, tint = std::move(tint), shown](const AppTheme& theme) {
                    // Zero means nothing has been set from here yet, so the first run replaces
                    // whatever icon the button has. Later runs go on only while the button still
                    // holds the icon recorded below. The key is shared so that copies of this
                    // callback see the same value.
                    if (*shown != 0 && button->icon().cacheKey() != *shown) return;
                    const QIcon tinted = icon(codePoint, size, tint(theme));
                    button->setIcon(tinted);
                    *shown = button->icon().cacheKey();
                });
}

void AppIcon::setThemedPixmap(QLabel* label, char32_t codePoint, qreal size, Tint tint, qreal devicePixelRatio) {
    if (!label || !tint) return;
    auto shown = std::make_shared<qint64>(0);
    followTheme(label, QByteArrayLiteral("pixmap"),
                [label, codePoint, size, tint = std::move(tint), shown, devicePixelRatio](const AppTheme& theme) {
                    // The same ownership test as for buttons, on the label's pixmap: once other
                    // code sets a different one, theme changes no longer touch it.
                    if (*shown != 0 && label->pixmap().cacheKey() != *shown) return;
                    label->setPixmap(pixmap(codePoint, size, tint(theme), devicePixelRatio));
                    *shown = label->pixmap().cacheKey();
                });
}
