/*
 * Pins down the look of the theme: its colour table, type scale, icon font and application style,
 * and how standard controls are painted with it. The first tests read values straight from
 * AppTheme. The ThemeVariant tests run once per variant: they put controls into a ThemedHost, show
 * it, and then sample pixels, because a style sheet's effect is visible only in the painted
 * result. Properties such as "variant" and "role" are set before the host is shown, so the first
 * polish already sees them.
 */
#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/ui_snapshot.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>

#include <gtest/gtest.h>

using ui_test::near;
using ui_test::pixelOf;
using ui_test::ThemedHost;

namespace {

// Ties one colour member to its expected value in both variants. The pointer to member lets a
// single loop read the same field from either theme, and `role` names the row when a check fails.
struct PaletteRow {
    const char* role;
    QColor AppColors::*field;
    QRgb light;
    QRgb dark;
};

// Values are plain 0xRRGGBB without alpha. A new colour in AppColors is covered only once it has a
// row here.
const PaletteRow kPalette[] = {
    {"primary", &AppColors::primary, 0x0F62FE, 0x78A9FF},
    {"onPrimary", &AppColors::onPrimary, 0xFFFFFF, 0x161616},
    {"primaryContainer", &AppColors::primaryContainer, 0xD0E2FF, 0x1E40AF},
    {"onPrimaryContainer", &AppColors::onPrimaryContainer, 0x161616, 0xF4F4F4},
    {"secondary", &AppColors::secondary, 0x161616, 0xF4F4F4},
    {"onSecondary", &AppColors::onSecondary, 0xFFFFFF, 0x161616},
    {"error", &AppColors::error, 0xDA1E28, 0xDA1E28},
    {"onError", &AppColors::onError, 0xFFFFFF, 0xFFFFFF},
    {"surface", &AppColors::surface, 0xFFFFFF, 0x262626},
    {"onSurface", &AppColors::onSurface, 0x161616, 0xF4F4F4},
    {"surfaceContainerHighest", &AppColors::surfaceContainerHighest, 0xF4F4F4, 0x353535},
    {"onSurfaceVariant", &AppColors::onSurfaceVariant, 0x525252, 0xC6C6C6},
    {"outline", &AppColors::outline, 0x8D8D8D, 0x8D8D8D},
    {"outlineVariant", &AppColors::outlineVariant, 0xE5E5E5, 0x393939},
    {"background", &AppColors::background, 0xFFFFFF, 0x121212},
    {"onBackground", &AppColors::onBackground, 0x000000, 0xFFFFFF},
    {"pageBackground", &AppColors::pageBackground, 0xF4F4F4, 0x161616},
    {"divider", &AppColors::divider, 0xE5E5E5, 0x393939},
    {"notice", &AppColors::notice, 0x393939, 0x393939},
};

// The parameter selects the variant: true is dark, false is light.
class ThemeVariant : public ::testing::TestWithParam<bool> {
protected:
    const AppTheme& theme() const { return GetParam() ? AppTheme::dark() : AppTheme::light(); }
};

}  // namespace

TEST(AppTheme, PaletteOfBothVariants) {
    for (const PaletteRow& row : kPalette) {
        SCOPED_TRACE(row.role);
        // fromRgb() ignores the alpha bits and yields an opaque colour, so the six-digit values
        // match; a theme colour with any transparency would fail.
        EXPECT_EQ(AppTheme::light().colors().*row.field, QColor::fromRgb(row.light));
        EXPECT_EQ(AppTheme::dark().colors().*row.field, QColor::fromRgb(row.dark));
    }
    EXPECT_FALSE(AppTheme::light().isDark());
    EXPECT_TRUE(AppTheme::dark().isDark());
}

TEST(AppTheme, TypeScaleOverridesAndFonts) {
    const AppTheme& theme = AppTheme::light();
    struct Row {
        AppTextRole role;
        int size, weight;
        qreal lineHeight;
    };
    // Each row gives pixel size, weight and line height: LabelLarge is 13 pixels at weight 600 on
    // an 18 pixel line. Size and weight are checked twice, in the text style and in the QFont made
    // for the same role, so the two cannot drift apart.
    for (const Row& row : {Row{AppTextRole::BodyMedium, 14, 400, 20}, Row{AppTextRole::BodySmall, 12, 400, 16},
                           Row{AppTextRole::LabelLarge, 13, 600, 18}, Row{AppTextRole::TitleLarge, 18, 600, 24},
                           Row{AppTextRole::TitleMedium, 14, 600, 18}}) {
        const AppTextStyle style = theme.textStyle(row.role);
        EXPECT_EQ(style.pixelSize, row.size);
        EXPECT_EQ(style.weight, row.weight);
        EXPECT_DOUBLE_EQ(style.lineHeight, row.lineHeight);
        const QFont font = theme.font(row.role);
        EXPECT_EQ(font.pixelSize(), row.size);
        EXPECT_EQ(font.weight(), QFont::Weight(row.weight));
    }
    const QStringList families = AppTheme::fontFamilies();
    // With at least four entries, one or more families come before the three CJK fallbacks, which
    // must stay last and in this order.
    ASSERT_GE(families.size(), 4);
    EXPECT_EQ(families.mid(families.size() - 3),
              (QStringList{"Microsoft YaHei UI", "PingFang SC", "Noto Sans CJK SC"}));
}

TEST(AppTheme, IconFontIsBundledAndHoldsTheGlyphsInUse) {
    const QString family = AppTheme::ensureResources();
    ASSERT_FALSE(family.isEmpty());
    EXPECT_EQ(AppTheme::ensureResources(), family);  // loads once
    QFont font(family);
    // A pixel size keeps the font independent of the screen's DPI.
    font.setPixelSize(18);
    const QFontMetrics metrics(font);
    for (char32_t codePoint : {AppIcons::kCheck, AppIcons::kChevronDown, AppIcons::kX, AppIcons::kImageOff}) {
        EXPECT_TRUE(metrics.inFontUcs4(codePoint)) << std::hex << uint(codePoint);
    }
}

TEST(AppTheme, VariantIsReadFromTheInheritedPalette) {
    QWidget light;
    AppTheme::light().applyTo(&light);
    QWidget dark;
    AppTheme::dark().applyTo(&dark);
    // The child gets no theme of its own, so a dark answer can only come through its parent.
    auto* child = new QWidget(&dark);
    EXPECT_FALSE(AppTheme::of(&light).isDark());
    EXPECT_TRUE(AppTheme::of(child).isDark());
}

TEST(AppTheme, ApplicationStyleAddsTooltipDelayAndHandPointer) {
    AppTheme::light().applyTo(*qApp);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
    QPushButton button(QStringLiteral("确定"));
    QCheckBox box(QStringLiteral("记住密码"));
    // These widgets are never shown, and Qt polishes a widget no later than its first show.
    // Without these calls the style would not yet have had its chance to set the cursor.
    button.ensurePolished();
    box.ensurePolished();
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(box.cursor().shape(), Qt::PointingHandCursor);
    // Clears the application's style sheet again, so that later tests in the same process do not
    // start with it.
    qApp->setStyleSheet(QString());
}

TEST_P(ThemeVariant, StandardControlsWearThePalette) {
    const AppColors& c = theme().colors();
    ThemedHost host(theme(), QSize(360, 240));
    auto* filled = new QPushButton(QStringLiteral("确定"));
    auto* outlined = new QPushButton(QStringLiteral("取消"));
    outlined->setProperty("variant", "outlined");
    auto* field = new QLineEdit();
    field->setPlaceholderText(QStringLiteral("请输入"));
    auto* divider = new QFrame();
    divider->setFrameShape(QFrame::HLine);
    host.add(filled, Qt::AlignLeft);
    host.add(outlined, Qt::AlignLeft);
    host.add(field);
    host.add(divider);
    host.show();

    EXPECT_TRUE(near(pixelOf(host.window.get(), QPoint(4, 4)), c.pageBackground));
    EXPECT_EQ(filled->height(), 36);
    EXPECT_GE(filled->width(), 72);
    // Six pixels in from the left at half height is past the border and before the centred label,
    // so the sample hits the fill.
    EXPECT_TRUE(near(pixelOf(filled, QPoint(6, filled->height() / 2)), c.primary));
    // Row 0 at half width is the top border, clear of the corners.
    EXPECT_TRUE(near(pixelOf(outlined, QPoint(outlined->width() / 2, 0)), c.outline));
    EXPECT_TRUE(near(pixelOf(field, QPoint(field->width() / 2, 0)), c.outlineVariant));
    EXPECT_TRUE(near(pixelOf(field, QPoint(6, field->height() / 2)), theme().fieldFill()));
    EXPECT_EQ(divider->height(), 1);
    EXPECT_TRUE(near(pixelOf(divider, QPoint(divider->width() / 2, 0)), c.outlineVariant));

    field->setProperty("error", true);
    // Qt does not re-evaluate property selectors when a dynamic property changes. Polishing the
    // field again makes the "error" rule take effect; without it the old border would remain.
    field->style()->unpolish(field);
    field->style()->polish(field);
    // Written as a number because this red is the same in both variants, as the palette table
    // shows.
    EXPECT_TRUE(near(pixelOf(field, QPoint(field->width() / 2, 0)), QColor(0xDA1E28)));
}

// A flat button ("关闭", "修改", "恢复默认", "重试" …) is a text button: the page shows through
// it and its words are in the accent, never a filled accent bar with the text colour of the page.
TEST_P(ThemeVariant, AFlatButtonReadsAsATextButton) {
    const AppColors& c = theme().colors();
    ThemedHost host(theme(), QSize(360, 200));
    auto* flat = new QPushButton(QStringLiteral("关闭"));
    flat->setFlat(true);
    auto* disabled = new QPushButton(QStringLiteral("重试"));
    disabled->setFlat(true);
    disabled->setEnabled(false);
    host.add(flat, Qt::AlignLeft);
    host.add(disabled, Qt::AlignLeft);
    host.show();

    // One grab serves all the samples. The image is measured in device pixels, so widget positions
    // are mapped to the window and multiplied by the ratio: at ratio 2 the window point (10, 20)
    // is image pixel (20, 40).
    const QImage shot = host.grab();
    const qreal ratio = shot.devicePixelRatio();
    for (QPushButton* button : {flat, disabled}) {
        const QPoint edge = button->mapTo(host.window.get(), QPoint(3, button->height() / 2)) * ratio;
        EXPECT_TRUE(near(shot.pixelColor(edge), c.pageBackground)) << shot.pixelColor(edge).name().toStdString();
    }
    // Position and size are scaled alike, so the scan covers the whole button on a high-density
    // screen too.
    const QRect area(flat->mapTo(host.window.get(), QPoint(0, 0)) * ratio, flat->size() * ratio);
    int accentPixels = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) accentPixels += near(shot.pixelColor(x, y), c.primary, 40) ? 1 : 0;
    }
    // The two bounds tell text from fill: more than 10 accent pixels means that the words are
    // drawn in the accent, and fewer than a quarter of the area means that the button is not a
    // filled bar.
    EXPECT_GT(accentPixels, 10);
    EXPECT_LT(accentPixels, area.width() * area.height() / 4);
}

// The chosen radio button shows a dot in the accent colour in both variants; the others show
// none, so the choice reads at a glance on a dark page as on a light one.
TEST_P(ThemeVariant, TheChosenRadioDotWearsTheAccent) {
    const AppColors& c = theme().colors();
    ThemedHost host(theme(), QSize(240, 120));
    auto* chosen = new QRadioButton(QStringLiteral("深色"));
    auto* other = new QRadioButton(QStringLiteral("浅色"));
    chosen->setChecked(true);
    host.add(chosen, Qt::AlignLeft);
    host.add(other, Qt::AlignLeft);
    host.show();
    host.save(QStringLiteral("radio-buttons"), theme());
    // Asks the style where it draws the indicator instead of assuming an offset, so the sample
    // follows a change of indicator size or spacing.
    const auto indicator = [](QRadioButton* radio) {
        QStyleOptionButton option;
        option.initFrom(radio);
        return radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    };
    const QRect dot = indicator(chosen);
    // An empty rectangle would make the centre meaningless, so the test stops here.
    ASSERT_FALSE(dot.isEmpty());
    EXPECT_TRUE(near(pixelOf(chosen, dot.center()), c.primary, 24))
        << pixelOf(chosen, dot.center()).name().toStdString();
    EXPECT_FALSE(near(pixelOf(other, indicator(other).center()), c.primary, 60))
        << pixelOf(other, indicator(other).center()).name().toStdString();
}

// Renders a dialog's typical controls in their various states into one picture per variant, for
// looking at by eye. The only check is that the saved file loads again as an image; the colours
// are checked by the tests above.
TEST_P(ThemeVariant, GallerySnapshot) {
    ThemedHost host(theme(), QSize(420, 640));
    auto* title = new QLabel(QStringLiteral("对话框标题"));
    title->setProperty("role", "dialogTitle");
    auto* body = new QLabel(QStringLiteral("正文：确认要删除这条消息吗？"));
    body->setProperty("role", "dialogBody");
    auto* filled = new QPushButton(QStringLiteral("确定"));
    auto* disabled = new QPushButton(QStringLiteral("不可用"));
    disabled->setEnabled(false);
    auto* outlined = new QPushButton(QStringLiteral("选择图片"));
    outlined->setProperty("variant", "outlined");
    auto* text = new QPushButton(QStringLiteral("清除"));
    text->setProperty("variant", "text");
    auto* field = new QLineEdit(QStringLiteral("张三"));
    auto* empty = new QLineEdit();
    empty->setPlaceholderText(QStringLiteral("请输入手机号"));
    auto* error = new QLineEdit(QStringLiteral("格式不正确"));
    error->setProperty("error", true);
    auto* progress = new QProgressBar();
    progress->setValue(40);
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    auto* calendar = new QCalendarWidget();
    // The element type is spelled out because the pointers have different classes, from which a
    // braced list cannot deduce a common type.
    for (QWidget* w : std::initializer_list<QWidget*>{title, body, filled, disabled, outlined, text}) {
        host.add(w, Qt::AlignLeft);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{field, empty, error, progress, calendar}) host.add(w);
    host.show();
    const QString path = host.save(QStringLiteral("theme-gallery"), theme());
    EXPECT_FALSE(QImage(path).isNull());
}

// The generated suffix makes the variant readable in the test name, as in
// LightAndDark/ThemeVariant.GallerySnapshot/Dark.
INSTANTIATE_TEST_SUITE_P(LightAndDark, ThemeVariant, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });
