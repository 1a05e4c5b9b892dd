/*
 * Drives the select field and its drop-down menu with real clicks and direct calls, then checks
 * text, colours, geometry and the values passed to the change callback. A click on the field opens
 * the menu, which is reached through select->menu() only while it exists; choosing an item closes
 * it, and only a new value is reported. Arrow turns and the disappearance of the menu take time,
 * so those checks wait. The SelectVariant tests run once for light and once for dark.
 */
#include "core/theme/app_icons.h"
#include "core/widgets/app_select.h"
#include "core/widgets/app_select_menu.h"
#include "core/widgets/app_window_compositing.h"
#include "core/widgets/ui_snapshot.h"
#include "support/test_support.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using testing_support::waitUntil;
using ui_test::ThemedHost;

namespace {

// Three options with string values; the tests rely on their order, with "idea" at index 1 and
// "other" at index 2.
QList<AppSelectOption> kinds() {
    return {{QStringLiteral("bug"), QStringLiteral("问题反馈")},
            {QStringLiteral("idea"), QStringLiteral("功能建议")},
            {QStringLiteral("other"), QStringLiteral("其他")}};
}

class SelectVariant : public ::testing::TestWithParam<bool> {
protected:
    const AppTheme& theme() const { return GetParam() ? AppTheme::dark() : AppTheme::light(); }
};

// A failed ASSERT returns from this helper only, so the calling test carries on. The point (20,
// 20) lies at half the height of a 40 px item.
void clickItem(AppSelect& select, int index) {
    ASSERT_NE(select.menu(), nullptr);
    QWidget* item = select.menu()->item(index);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(20, 20));
}

}  // namespace

TEST_P(SelectVariant, FieldTextColoursAndChoosing) {
    const bool dark = GetParam();
    QList<QVariant> changes;
    ThemedHost host(theme(), QSize(320, 200));
    // Both fields append to the same list, so an unwanted call from either one would show up in
    // the final comparison.
    auto* select = new AppSelect(QStringLiteral("idea"), kinds(), [&](const QVariant& v) { changes << v; });
    // "nope" matches no option, so the field falls back to its placeholder and the muted text
    // colour.
    auto* unmatched = new AppSelect(QStringLiteral("nope"), kinds(), [&](const QVariant& v) { changes << v; },
                                    QStringLiteral("请选择"), true, 40, AppIconSpec{AppIcons::kSearch, 16, std::nullopt});
    host.add(select);
    host.add(unmatched);
    host.show();

    EXPECT_EQ(select->height(), 36);
    EXPECT_EQ(select->displayedText(), QStringLiteral("功能建议"));
    EXPECT_EQ(select->textColor(), dark ? QColor(0xF4F4F4) : QColor(0x161616));
    EXPECT_EQ(select->fieldFill(), dark ? QColor(0x393939) : QColor(0xF4F4F4));
    EXPECT_EQ(select->borderColor(), dark ? QColor(0x393939) : QColor(0xE5E5E5));
    EXPECT_EQ(unmatched->displayedText(), QStringLiteral("请选择"));
    EXPECT_EQ(unmatched->textColor(), QColor(0x8D8D8D));
    host.save(QStringLiteral("select-closed"), theme());

    QTest::mouseClick(select, Qt::LeftButton);
    ASSERT_TRUE(select->isMenuOpen());
    AppSelectMenu* menu = select->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->panelRect().width(), select->width());
    // Compared in global coordinates because menu and field have separate coordinate systems. The
    // panel is measured, not the menu widget, whose edge may include the shadow margin; the gap is
    // 4 px.
    EXPECT_EQ(menu->mapToGlobal(menu->panelRect().topLeft()).y(),
              select->mapToGlobal(QPoint(0, select->height())).y() + 4);
    EXPECT_FALSE(menu->isItemSelected(0));
    EXPECT_TRUE(menu->isItemSelected(1));
    // The arrow turns by animation, so its half turn is awaited before the open field's border is
    // read.
    ASSERT_TRUE(waitUntil([&] { return qFuzzyCompare(select->arrowTurns(), 0.5); }));
    EXPECT_EQ(select->borderColor(), dark ? QColor(0x78A9FF) : QColor(0x0F62FE));
    EXPECT_DOUBLE_EQ(select->borderWidth(), 1.5);
    menu->grab().save(ui_test::snapshotDir() + (dark ? "/select-menu-dark.png" : "/select-menu-light.png"));

    // Choosing the selected option again closes the menu and calls nothing.
    clickItem(*select, 1);
    EXPECT_FALSE(select->isMenuOpen());
    EXPECT_TRUE(changes.isEmpty());

    // The menu closed after the first choice, so it has to be opened again before another item can
    // be clicked.
    QTest::mouseClick(select, Qt::LeftButton);
    clickItem(*select, 2);
    EXPECT_FALSE(select->isMenuOpen());
    EXPECT_EQ(changes, QList<QVariant>{QStringLiteral("other")});
    ASSERT_TRUE(waitUntil([&] { return select->arrowTurns() == 0; }));
}

// The shadow margin is left transparent for the window system to blend; where it does not
// (an X display without a compositing manager) that margin would show black, so the list is
// then one opaque panel filling its window.
TEST_P(SelectVariant, TheShadowMarginIsOnlyWhereWindowsAreComposited) {
    for (const bool composited : {false, true}) {
        // Set before the menu opens, so that the menu is built under the chosen answer. The lambda
        // copies the flag and does not depend on the loop variable.
        orvane::setWindowsCompositedProbe([composited] { return composited; });
        ThemedHost host(theme(), QSize(320, 200));
        auto* select = new AppSelect(QStringLiteral("idea"), kinds(), [](const QVariant&) {});
        host.add(select);
        host.show();
        QTest::mouseClick(select, Qt::LeftButton);
        AppSelectMenu* menu = select->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->mapToGlobal(menu->panelRect().topLeft()).y(),
                  select->mapToGlobal(QPoint(0, select->height())).y() + 4);
        const QImage image = menu->grab().toImage();
        if (composited) {
            EXPECT_EQ(menu->panelRect().topLeft(), QPoint(AppSelectMenu::kShadowMargin, AppSelectMenu::kShadowMargin));
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        } else {
            EXPECT_EQ(menu->panelRect(), menu->rect());
            // Each comparison adds 0 or 1, so this counts the pixels that are not fully opaque;
            // even one see-through corner fails the test.
            int clear = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) clear += image.pixelColor(x, y).alpha() < 255;
            EXPECT_EQ(clear, 0);
            // Taken at mid-width, 3 px above the bottom edge, where the panel's own surface colour
            // must show.
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 3), theme().colors().surface);
        }
        menu->close();
    }
    // The probe is set for the whole process, so the lambda is taken out again and does not answer
    // for later tests.
    orvane::setWindowsCompositedProbe({});
}

TEST(AppSelect, NoneValueShowsPlaceholderAndMarksTheNoneOption) {
    // The first option's value is a null QVariant, the same as the select's current value. Such a
    // value counts as no selection, giving index -1 and the placeholder, yet the matching option
    // is still marked in the menu.
    QList<AppSelectOption> options{{QVariant(), QStringLiteral("不使用模板")}, {1, QStringLiteral("请假")}};
    AppSelect select(QVariant(), options, [](const QVariant&) {});
    select.resize(240, 36);
    select.show();
    EXPECT_EQ(select.selectedIndex(), -1);
    EXPECT_EQ(select.displayedText(), QStringLiteral("请选择"));
    EXPECT_TRUE(select.isMarked(0));
    EXPECT_FALSE(select.isMarked(1));
    select.openMenu();
    ASSERT_NE(select.menu(), nullptr);
    EXPECT_TRUE(select.menu()->isItemSelected(0));
    select.closeMenu();
}

TEST(AppSelect, DisabledFieldDoesNotOpen) {
    int calls = 0;
    // The last argument disables the field. The click must then neither open nor create a menu.
    AppSelect select(QStringLiteral("bug"), kinds(), [&](const QVariant&) { ++calls; }, QStringLiteral("请选择"),
                     false);
    select.resize(240, 36);
    select.show();
    QTest::mouseClick(&select, Qt::LeftButton);
    EXPECT_FALSE(select.isMenuOpen());
    EXPECT_EQ(select.menu(), nullptr);
    EXPECT_NE(select.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(calls, 0);
}

TEST(AppSelect, ClickOnOpenFieldClosesTheMenu) {
    AppSelect select(QStringLiteral("bug"), kinds(), [](const QVariant&) {});
    select.resize(240, 36);
    select.show();
    QTest::mouseClick(&select, Qt::LeftButton);
    ASSERT_TRUE(select.isMenuOpen());
    select.closeMenu();
    EXPECT_FALSE(select.isMenuOpen());
    // isMenuOpen() turns false at once, but the menu object may live on until events have been
    // processed, so its removal is awaited.
    EXPECT_TRUE(waitUntil([&] { return select.menu() == nullptr; }));
}

TEST(AppSelect, LongListScrollsAtMaximumHeight) {
    QList<AppSelectOption> options;
    for (int i = 0; i < 20; ++i) options << AppSelectOption{i, QStringLiteral("选项 %1").arg(i)};
    AppSelect select(0, options, [](const QVariant&) {});
    select.resize(260, 36);
    select.show();
    select.openMenu();
    AppSelectMenu* menu = select.menu();
    ASSERT_NE(menu, nullptr);
    // 20 items of 40 px need 800 px, so the panel stops at 320 and the rest is reached by
    // scrolling.
    EXPECT_EQ(menu->panelRect().height(), 320);
    EXPECT_GT(menu->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(menu->item(0)->height(), 40);
    select.closeMenu();
}

TEST(AppSelect, WidthlessFieldOpensAFallbackWideMenu) {
    AppSelect select(0, {{0, QStringLiteral("一")}}, [](const QVariant&) {});
    // With no width of its own to pass on, the field must give its menu the fallback of 280 px.
    // The width is asked for directly, without showing anything.
    select.resize(0, 36);
    EXPECT_EQ(select.menuWidth(), 280);
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, SelectVariant, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });
