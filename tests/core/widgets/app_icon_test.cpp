// Icon glyphs drawn once are kept: the same glyph, size, colour and pixel ratio come back as the
// same drawing, another colour as another, and painting on a copy never reaches the kept one.
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_icon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// The colour of the most opaque pixel: where the glyph is drawn.
QColor inkOf(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QColor ink;
    int best = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > best) {
                best = c.alpha();
                ink = c;
            }
        }
    }
    return ink;
}

}  // namespace

TEST(AppIconPixmap, AGlyphDrawnOnceIsKeptAndEachColourHasItsOwn) {
    AppTheme::ensureResources();
    const QPixmap first = AppIcon::pixmap(AppIcons::kSmile, 18, QColor(0x52, 0x52, 0x52), 2.0);
    const QPixmap again = AppIcon::pixmap(AppIcons::kSmile, 18, QColor(0x52, 0x52, 0x52), 2.0);
    EXPECT_EQ(again.cacheKey(), first.cacheKey());
    EXPECT_EQ(first.size(), QSize(36, 36));
    EXPECT_EQ(first.devicePixelRatio(), 2.0);

    const QPixmap red = AppIcon::pixmap(AppIcons::kSmile, 18, QColor(Qt::red), 2.0);
    EXPECT_NE(red.cacheKey(), first.cacheKey());
    EXPECT_EQ(inkOf(red).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(inkOf(first).rgb(), QColor(0x52, 0x52, 0x52).rgb());
    EXPECT_NE(AppIcon::pixmap(AppIcons::kSmile, 18, QColor(0x52, 0x52, 0x52), 1.0).cacheKey(), first.cacheKey());

    QPixmap painted = AppIcon::pixmap(AppIcons::kSmile, 18, QColor(Qt::red), 2.0);
    {
        QPainter painter(&painted);
        painter.fillRect(QRect(0, 0, 18, 18), Qt::blue);
    }
    EXPECT_EQ(inkOf(AppIcon::pixmap(AppIcons::kSmile, 18, QColor(Qt::red), 2.0)).rgb(), QColor(Qt::red).rgb());
}
