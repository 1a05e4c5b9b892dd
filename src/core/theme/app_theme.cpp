/*
 * Defines the light and dark themes and turns their colours into the palette, fonts and style
 * sheet that Qt widgets use. applyTo installs these on the application or on one widget and
 * records the variant as a dynamic property. of() later looks for that property up the parent
 * chain, so painting code gets the theme its surroundings were given. The icon font is shared by
 * both variants and loaded once, on first need.
 */
#include "core/theme/app_theme.h"

#include "core/theme/app_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

// Resource initialisers live outside any namespace.
static void initIconFontResource() { Q_INIT_RESOURCE(lucide_font); }

namespace {

constexpr auto kDarkProperty = "orvaneThemeDark";
constexpr auto kIconFontResource = ":/orvane/fonts/lucide.ttf";
// Palettes whose window colour is darker than this count as dark.
constexpr int kDarkLightnessLimit = 128;

// fromRgb ignores the alpha byte and returns an opaque colour, which is why six hex digits are
// enough.
QColor rgb(QRgb value) { return QColor::fromRgb(value); }

AppColors lightColors() {
    AppColors c;
    c.primary = rgb(0x0F62FE);
    c.onPrimary = rgb(0xFFFFFF);
    c.primaryContainer = rgb(0xD0E2FF);
    c.onPrimaryContainer = rgb(0x161616);
    c.secondary = rgb(0x161616);
    c.onSecondary = rgb(0xFFFFFF);
    c.error = rgb(0xDA1E28);
    c.onError = rgb(0xFFFFFF);
    c.surface = rgb(0xFFFFFF);
    c.onSurface = rgb(0x161616);
    c.surfaceContainerHighest = rgb(0xF4F4F4);
    c.onSurfaceVariant = rgb(0x525252);
    c.outline = rgb(0x8D8D8D);
    c.outlineVariant = rgb(0xE5E5E5);
    c.background = rgb(0xFFFFFF);
    c.onBackground = rgb(0x000000);
    c.pageBackground = rgb(0xF4F4F4);
    c.divider = rgb(0xE5E5E5);
    c.notice = rgb(0x393939);
    return c;
}

AppColors darkColors() {
    AppColors c;
    c.primary = rgb(0x78A9FF);
    c.onPrimary = rgb(0x161616);
    c.primaryContainer = rgb(0x1E40AF);
    c.onPrimaryContainer = rgb(0xF4F4F4);
    c.secondary = rgb(0xF4F4F4);
    c.onSecondary = rgb(0x161616);
    c.error = rgb(0xDA1E28);
    c.onError = rgb(0xFFFFFF);
    // Surfaces are lighter than the page here as in the light variant (0x262626 on 0x161616), so
    // they stand apart from it in both.
    c.surface = rgb(0x262626);
    c.onSurface = rgb(0xF4F4F4);
    c.surfaceContainerHighest = rgb(0x353535);
    c.onSurfaceVariant = rgb(0xC6C6C6);
    c.outline = rgb(0x8D8D8D);
    c.outlineVariant = rgb(0x393939);
    c.background = rgb(0x121212);
    c.onBackground = rgb(0xFFFFFF);
    c.pageBackground = rgb(0x161616);
    c.divider = rgb(0x393939);
    c.notice = rgb(0x393939);
    return c;
}

QString& iconFamilyStorage() {
    static QString family;
    return family;
}

}  // namespace

AppTheme::AppTheme(bool dark, AppColors colors) : dark_(dark), colors_(std::move(colors)) {}

const AppTheme& AppTheme::light() {
    // Built on the first call and kept until exit, so callers may hold the reference.
    static const AppTheme theme(false, lightColors());
    return theme;
}

const AppTheme& AppTheme::dark() {
    static const AppTheme theme(true, darkColors());
    return theme;
}

bool AppTheme::isDarkFor(const QWidget* widget) {
    // Style sheets re-polish children with palettes of their own, so the variant travels as a
    // property of the widget (or application) it was applied to; the palette is the fallback.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant dark = w->property(kDarkProperty);
        // An unset property gives an invalid QVariant, which keeps "not themed" apart from a
        // stored false for light. The nearest tagged ancestor wins, so a widget themed by itself
        // keeps its variant when the application switches.
        if (dark.isValid()) return dark.toBool();
    }
    if (qApp) {
        const QVariant dark = qApp->property(kDarkProperty);
        if (dark.isValid()) return dark.toBool();
    }
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    // The page colours of both themes fall far from the limit: 0x161616 has lightness 22 and
    // 0xF4F4F4 has 244.
    return palette.color(QPalette::Window).lightness() < kDarkLightnessLimit;
}

const AppTheme& AppTheme::of(const QWidget* widget) { return isDarkFor(widget) ? dark() : light(); }

QString AppTheme::ensureResources() {
    // The initialiser runs once, and a failure is remembered as well: later calls return an empty
    // string without trying again. The first call must come after the application object exists,
    // since the font database needs it.
    static const bool loaded = [] {
        // Must precede addApplicationFont: resources linked in from a static library may not be
        // registered until Q_INIT_RESOURCE runs.
        initIconFontResource();
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kIconFontResource));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty()) {
            qWarning("icon font could not be loaded from the resources");
            return false;
        }
        iconFamilyStorage() = families.first();
        return true;
    }();
    return loaded ? iconFamilyStorage() : QString();
}

QString AppTheme::iconFontFamily() { return ensureResources(); }

QStringList AppTheme::fontFamilies() {
    QStringList families{QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()};
    for (const char* fallback : {"Microsoft YaHei UI", "PingFang SC", "Noto Sans CJK SC"}) {
        const QString name = QString::fromLatin1(fallback);
        // Where the system's general font is already one of the fallbacks, the list has three
        // names instead of four.
        if (!families.contains(name)) families << name;
    }
    return families;
}

AppTextStyle AppTheme::textStyle(AppTextRole role) const {
    // font() takes pixelSize and weight from these entries; the third number does not reach the
    // QFont. With no default case, compilers can warn when a new role lacks an entry.
    switch (role) {
        case AppTextRole::DisplayLarge: return {57, 400, 64};
        case AppTextRole::DisplayMedium: return {45, 400, 52};
        case AppTextRole::DisplaySmall: return {36, 400, 44};
        case AppTextRole::HeadlineLarge: return {32, 400, 40};
        case AppTextRole::HeadlineMedium: return {28, 400, 36};
        case AppTextRole::HeadlineSmall: return {24, 400, 32};
        case AppTextRole::TitleLarge: return {18, 600, 24};
        case AppTextRole::TitleMedium: return {14, 600, 18};
        case AppTextRole::TitleSmall: return {14, 500, 20};
        case AppTextRole::BodyLarge: return {16, 400, 24};
        case AppTextRole::BodyMedium: return {14, 400, 20};
        case AppTextRole::BodySmall: return {12, 400, 16};
        case AppTextRole::LabelLarge: return {13, 600, 18};
        case AppTextRole::LabelMedium: return {12, 500, 16};
        case AppTextRole::LabelSmall: return {11, 500, 16};
    }
    return {};
}

QFont AppTheme::font(AppTextRole role) const {
    const AppTextStyle style = textStyle(role);
    QFont font;
    font.setFamilies(fontFamilies());
    font.setPixelSize(style.pixelSize);
    font.setWeight(QFont::Weight(style.weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return font;
}

QColor AppTheme::fieldFill() const { return dark_ ? rgb(0x393939) : rgb(0xF4F4F4); }

QPalette AppTheme::palette() const {
    const AppColors& c = colors_;
    QPalette p;
    // All three groups are filled, because a role left out of one would keep a default colour.
    // Only the three text roles and Highlight differ when disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? withAlpha(c.onSurface, 0.38) : c.onSurface;
        p.setColor(group, QPalette::Window, c.pageBackground);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, c.surface);
        p.setColor(group, QPalette::AlternateBase, c.surfaceContainerHighest);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, c.onSurfaceVariant);
        p.setColor(group, QPalette::Button, c.surface);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, c.onError);
        p.setColor(group, QPalette::Highlight, disabled ? withAlpha(c.primary, 0.38) : c.primary);
        p.setColor(group, QPalette::HighlightedText, c.onPrimary);
        p.setColor(group, QPalette::Link, c.primary);
        p.setColor(group, QPalette::LinkVisited, c.primary);
        p.setColor(group, QPalette::ToolTipBase, c.surface);
        p.setColor(group, QPalette::ToolTipText, c.onSurface);
        p.setColor(group, QPalette::Light, c.surface);
        p.setColor(group, QPalette::Midlight, c.surfaceContainerHighest);
        p.setColor(group, QPalette::Mid, c.outlineVariant);
        // paintCheckBox reads this role for the frame of an unchecked box, so changing it also
        // changes check boxes.
        p.setColor(group, QPalette::Dark, c.outline);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 66));
    }
    return p;
}

void AppTheme::applyTo(QWidget* widget) const {
    if (!widget) return;
    ensureResources();
    // Set before the palette and sheet, whose change events and re-polishing can run code that
    // asks isDarkFor().
    widget->setProperty(kDarkProperty, dark_);
    widget->setPalette(palette());
    widget->setFont(font(AppTextRole::BodyMedium));
    widget->setStyleSheet(styleSheet());
}

void AppTheme::applyTo(QApplication& app) const {
    ensureResources();
    // The style sheet wraps whatever style is current, so remember the installation here.
    static bool styleInstalled = false;
    // Later calls, such as a switch of variant, replace only the property, palette, font and
    // sheet. setStyle takes ownership of the AppStyle.
    if (!styleInstalled) {
        QApplication::setStyle(new AppStyle());
        styleInstalled = true;
    }
    app.setProperty(kDarkProperty, dark_);
    QApplication::setPalette(palette());
    QApplication::setFont(font(AppTextRole::BodyMedium));
    app.setStyleSheet(styleSheet());
}

// Replaces any alpha the colour had instead of scaling it; the argument is a copy, so the caller's
// colour stays as it was.
QColor withAlpha(QColor color, qreal opacity) {
    color.setAlphaF(opacity);
    return color;
}
