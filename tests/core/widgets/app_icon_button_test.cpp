/*
 * Builds icon widgets, icon tool buttons, primary buttons and ink wells under the light and dark
 * themes, then reads back their sizes, colours, cursors and rendered pixels. Glyph checks draw an
 * icon on white and compare where the ink lies, while button checks sample single pixels of a
 * shown ThemedHost. The PrimaryButtonVariant tests run twice, with a bool parameter that is true
 * for dark and picks both the theme and the expected colours. Snapshots are saved at the end of
 * those tests and decide no result.
 */
#include "core/theme/app_icons.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_ink_well.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/ui_snapshot.h"
#include "support/test_support.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using ui_test::near;
using ui_test::pixelOf;
using ui_test::ThemedHost;

namespace {

// Bounding box of the pixels that differ from the top-left pixel.
QRect inkBounds(const QImage& image) {
    const QColor background = image.pixelColor(0, 0);
    // A null rectangle united with another gives the other, so the first differing pixel starts
    // the box: ink at (3, 4) and (9, 12) spans x 3..9 and y 4..12. An image of one colour leaves
    // it null, which isEmpty() reports.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Filling with white first gives inkBounds() a known background; it relies on the glyph leaving
// the top-left corner free.
QImage renderIcon(const AppIcon& icon) {
    QImage image(icon.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // QWidget::render() is not const, hence the cast; the icons passed in are themselves non-const
    // objects.
    const_cast<AppIcon&>(icon).render(&image);
    return image;
}

}  // namespace

TEST(AppIcon, FractionalSizeTakesTheRoundedBoxAndIgnoresTextScale) {
    // 17.6 has to round up to 18; cutting off the fraction would give 17.
    AppIcon icon(AppIcons::kX, 17.6, QColor(Qt::black));
    EXPECT_EQ(icon.size(), QSize(18, 18));
    EXPECT_EQ(icon.sizeHint(), QSize(18, 18));
    const QRect before = inkBounds(renderIcon(icon));
    ASSERT_FALSE(before.isEmpty()) << "the glyph was not drawn";

    // A larger user font (text scale 150 %) leaves the glyph as it was.
    const QFont original = QApplication::font();
    // The application font is shared by the whole test process, so it is set back at the end. The
    // checks in between are EXPECT, not ASSERT, so a failure still reaches that line.
    QFont scaled = original;
    scaled.setPixelSize(21);
    QApplication::setFont(scaled);
    // Made after the font change, so that both its construction and its painting happen under the
    // larger font.
    AppIcon again(AppIcons::kX, 17.6, QColor(Qt::black));
    EXPECT_EQ(again.size(), QSize(18, 18));
    EXPECT_EQ(inkBounds(renderIcon(again)), before);
    QApplication::setFont(original);
}

TEST(AppIcon, ColourIsTheGivenOneOrTheThemesIconColour) {
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        QWidget host;
        theme->applyTo(&host);
        // nullopt leaves the colour to the theme, which is why the theme is applied to the host
        // before its icons are made. The host owns both icons and deletes them at the end of each
        // round.
        auto* plain = new AppIcon(AppIcons::kCheck, 18, std::nullopt, &host);
        auto* red = new AppIcon(AppIcons::kCheck, 18, QColor(0xDA1E28), &host);
        EXPECT_EQ(plain->effectiveColor(), theme->iconColor());
        EXPECT_EQ(red->effectiveColor(), QColor(0xDA1E28));
    }
    // The loop only compares an icon with its theme, so the theme's own values are pinned here.
    EXPECT_EQ(AppTheme::light().iconColor(), QColor(0x525252));
    EXPECT_EQ(AppTheme::dark().iconColor(), QColor(0xC6C6C6));
}

TEST(AppIconButton, TooltipNamesItAndTheGlyphTakesTheThemesIconColour) {
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        ThemedHost host(*theme);
        QToolButton* sized = makeAppIconButton(AppIcons::kSearch, QStringLiteral("全局搜索"), host.window.get(), 16, 28);
        host.add(sized, Qt::AlignLeft);
        host.show();
        EXPECT_EQ(sized->size(), QSize(28, 28));
        EXPECT_EQ(sized->iconSize(), QSize(16, 16));
        EXPECT_EQ(sized->toolTip(), QStringLiteral("全局搜索"));
        EXPECT_EQ(sized->accessibleName(), QStringLiteral("全局搜索"));
        EXPECT_TRUE(sized->autoRaise());
        EXPECT_EQ(sized->cursor().shape(), Qt::PointingHandCursor);
        // The glyph's darkest (light theme) or brightest (dark theme) ink is the icon colour.
        const QImage glyph = sized->icon().pixmap(QSize(16, 16)).toImage();
        bool inked = false;
        for (int y = 0; y < glyph.height() && !inked; ++y)
            for (int x = 0; x < glyph.width() && !inked; ++x) {
                const QColor pixel = glyph.pixelColor(x, y);
                // Edge pixels of a glyph are partly transparent, so only a fully opaque one is
                // compared. One match is enough, and `inked` then ends both loops.
                inked = pixel.alpha() == 255 && near(pixel, theme->iconColor());
            }
        EXPECT_TRUE(inked) << "no pixel in the icon colour of the " << (theme->isDark() ? "dark" : "light") << " theme";
    }
    // Without a glyph the caller sets the icon; without a side the style sizes it.
    QWidget parent;
    QToolButton* bare = makeAppIconButton(0, QStringLiteral("表情"), &parent);
    EXPECT_TRUE(bare->icon().isNull());
    EXPECT_EQ(bare->iconSize(), QSize(18, 18));
    EXPECT_EQ(bare->minimumSize(), QSize(0, 0));
}

class PrimaryButtonVariant : public ::testing::TestWithParam<bool> {
protected:
    const AppTheme& theme() const { return GetParam() ? AppTheme::dark() : AppTheme::light(); }
};

TEST_P(PrimaryButtonVariant, ColoursHeightAndDisabledLook) {
    const bool dark = GetParam();
    const QColor background = dark ? QColor(0x78A9FF) : QColor(0x0F62FE);
    const QColor foreground = dark ? QColor(0x161616) : QColor(Qt::white);
    int presses = 0;
    ThemedHost host(theme(), QSize(360, 160));
    auto* enabled = new AppPrimaryButton(QStringLiteral("登录"), [&] { ++presses; }, AppIcons::kLogIn);
    // A null callback is what makes this button disabled; nothing else here switches it off.
    auto* disabled = new AppPrimaryButton(QStringLiteral("登录"), nullptr, AppIcons::kLogIn, 120);
    host.add(enabled);
    host.add(disabled, Qt::AlignLeft);
    host.show();

    EXPECT_EQ(enabled->height(), 36);
    EXPECT_EQ(enabled->width(), host.window->width() - 32);  // infinite width fills the row
    EXPECT_EQ(disabled->size(), QSize(120, 36));
    // Sampled near the left edge at half of the 36 px height, away from the corners.
    EXPECT_TRUE(near(pixelOf(enabled, QPoint(4, 18)), background));
    EXPECT_EQ(enabled->foregroundColor(), foreground);
    EXPECT_EQ(enabled->cursor().shape(), Qt::PointingHandCursor);

    // Disabled: the background at 38 % and the label at 62 % over the page.
    EXPECT_FALSE(disabled->isEnabled());
    EXPECT_NEAR(disabled->backgroundColor().alphaF(), 0.38, 0.01);
    EXPECT_NEAR(disabled->foregroundColor().alphaF(), 0.62, 0.01);
    const QColor page = theme().colors().pageBackground;
    // One channel of colour a at 38 % over b: 15 over 255 gives 255 - 240 * 0.38 = 163.8, rounded
    // to 164.
    auto over = [&](int a, int b) { return qRound(b + (a - b) * 0.38); };
    const QColor expected(over(background.red(), page.red()), over(background.green(), page.green()),
                          over(background.blue(), page.blue()));
    // The button's fill is translucent, so the pixel is read from the window, where the page lies
    // beneath it; mapTo() turns the button's point into the window's.
    EXPECT_TRUE(near(pixelOf(host.window.get(), disabled->mapTo(host.window.get(), QPoint(4, 18))), expected, 4));

    // The disabled button is clicked while the count is still 0, so the 1 below belongs to the
    // second click alone.
    QTest::mouseClick(disabled, Qt::LeftButton);
    EXPECT_EQ(presses, 0);
    QTest::mouseClick(enabled, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    host.save(QStringLiteral("primary-button"), theme());
}

TEST_P(PrimaryButtonVariant, InkWellHoverAndTap) {
    int taps = 0;
    ThemedHost host(theme(), QSize(240, 120));
    auto* well = new AppInkWell(new QLabel(QStringLiteral("  点击区域  ")), [&] { ++taps; });
    well->setBorderRadius(8);
    well->setHoverColor(AppInkWell::standardHoverColor(GetParam()));
    auto* inert = new AppInkWell(new QLabel(QStringLiteral("  无操作  ")));
    host.add(well, Qt::AlignLeft);
    host.add(inert, Qt::AlignLeft);
    host.show();

    EXPECT_EQ(well->cursor().shape(), Qt::PointingHandCursor);
    // Sent by hand, so the hover does not depend on where the real pointer is. sendEvent()
    // delivers at once and takes no ownership, which lets the same event serve both wells.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(well, &enter);
    EXPECT_EQ(well->currentFill(), GetParam() ? QColor(0x2A2A2A) : QColor(0xEFF3FC));
    QTest::mouseClick(well, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    QApplication::sendEvent(inert, &enter);
    // Without a tap callback the well shows no hover: its fill stays fully transparent.
    EXPECT_EQ(inert->currentFill().alpha(), 0);
    EXPECT_NE(inert->cursor().shape(), Qt::PointingHandCursor);
    host.save(QStringLiteral("ink-well"), theme());
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, PrimaryButtonVariant, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

TEST(AppPrimaryButtonWidth, AFillingButtonKeepsTheLeastWidthOfAFilledButton) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new AppPrimaryButton(QStringLiteral("是"), [] {}, AppIcons::kLogIn);
    layout->addWidget(button);
    // The empty neighbour has the only stretch factor, so spare width goes to it and the button is
    // left with what it claims itself.
    layout->addWidget(new QWidget(&row), 1);
    // 40 px is less than the 72 the button must keep, so the row's requested width cannot be what
    // makes it wide enough.
    row.resize(40, 36);
    row.show();
    // Lays the row out now instead of waiting for a posted layout request.
    row.layout()->activate();
    EXPECT_GE(button->width(), 72);
    EXPECT_EQ(button->height(), 36);
}
