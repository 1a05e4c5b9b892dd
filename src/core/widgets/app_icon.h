#pragma once

#include "core/theme/app_theme_binding.h"

#include <QColor>
#include <QIcon>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QPainter;

// One glyph of the icon font: code point, size in logical pixels, colour (none: the colour
// of the surrounding icon style, the theme's icon colour).
struct AppIconSpec {
    char32_t codePoint = 0;
    qreal size = 18;
    std::optional<QColor> color;
};

// Draws an icon-font glyph in a square box whose side is the size rounded to whole pixels,
// the glyph centred at exactly the size. The glyph is sized in pixels, so it does not grow
// with the user's font settings.
class AppIcon : public QWidget {
    Q_OBJECT
public:
    explicit AppIcon(AppIconSpec spec, QWidget* parent = nullptr);
    AppIcon(char32_t codePoint, qreal size, std::optional<QColor> color = std::nullopt,
            QWidget* parent = nullptr);

    const AppIconSpec& spec() const { return spec_; }
    void setSpec(AppIconSpec spec);
    void setColor(std::optional<QColor> color);
    // The colour the glyph is drawn in.
    QColor effectiveColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Side of the box for a glyph size.
    static int boxSide(qreal size);
    // Paints `codePoint` centred in `box` at `size`; for delegates and custom controls.
    static void paint(QPainter& painter, const QRectF& box, char32_t codePoint, qreal size,
                      const QColor& color);
    // A QIcon for buttons: the glyph in `color`, and in `disabledColor` when disabled.
    static QIcon icon(char32_t codePoint, qreal size, const QColor& color,
                      std::optional<QColor> disabledColor = std::nullopt);
    static QPixmap pixmap(char32_t codePoint, qreal size, const QColor& color, qreal devicePixelRatio = 1);
    // The icon of `button` (the pixmap of `label`) in the colour `tint` picks from the variant
    // in force, tinted again when the theme changes.
    using Tint = ThemeTint;
    static void setThemedIcon(QAbstractButton* button, char32_t codePoint, qreal size, Tint tint);
    static void setThemedPixmap(QLabel* label, char32_t codePoint, qreal size, Tint tint, qreal devicePixelRatio = 1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIconSpec spec_;
};
