#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

class QApplication;
class QWidget;

// Colours of one theme variant, by role.
struct AppColors {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;                  // cards, dialogs, menus
    QColor onSurface;                // main text
    QColor surfaceContainerHighest;  // hover fill, progress track
    QColor onSurfaceVariant;         // secondary text, icons
    QColor outline;
    QColor outlineVariant;           // borders, dividers
    QColor background;
    QColor onBackground;
    QColor pageBackground;
    QColor divider;
    QColor notice;                   // plain message bars, the same dark grey in both variants
};

// `color` with its alpha set to `opacity` (0..1).
QColor withAlpha(QColor color, qreal opacity);

// Roles of the type scale (the usual display / headline / title / body / label ladder).
enum class AppTextRole {
    DisplayLarge,
    DisplayMedium,
    DisplaySmall,
    HeadlineLarge,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,   // semibold 18
    TitleMedium,  // semibold 14
    TitleSmall,
    BodyLarge,
    BodyMedium,  // body, 14
    BodySmall,   // small body, 12
    LabelLarge,  // semibold 13
    LabelMedium,
    LabelSmall,
};

struct AppTextStyle {
    int pixelSize = 14;
    int weight = 400;        // CSS weight, 100..900
    qreal lineHeight = 20;   // logical pixels
};

// The look of every screen in two variants. A screen (or the application root) applies one
// with applyTo(); shared controls read the variant in use from the palette they inherit.
class AppTheme {
public:
    static const AppTheme& light();
    static const AppTheme& dark();
    // The variant in use for `widget`: the one applied to it, its nearest ancestor or the
    // application.
    static const AppTheme& of(const QWidget* widget);
    static bool isDarkFor(const QWidget* widget);

    // Registers the bundled resources (static libraries need this) and loads the icon font
    // into the font database; safe to call any number of times. Returns the icon font's
    // family, empty when the font could not be loaded.
    static QString ensureResources();
    static QString iconFontFamily();

    // The platform default first, then the CJK fallbacks.
    static QStringList fontFamilies();

    bool isDark() const { return dark_; }
    const AppColors& colors() const { return colors_; }
    AppTextStyle textStyle(AppTextRole role) const;
    QFont font(AppTextRole role = AppTextRole::BodyMedium) const;
    // Default icon colour and size.
    QColor iconColor() const { return colors_.onSurfaceVariant; }
    static constexpr qreal kIconSize = 18;
    // Fill of text fields.
    QColor fieldFill() const;

    QPalette palette() const;
    QString styleSheet() const;

    // Palette, style sheet and font on one window or screen (its children inherit them).
    void applyTo(QWidget* widget) const;
    // The same for the whole application, plus the style that adds the tooltip delay and
    // the hand pointer on clickable controls.
    void applyTo(QApplication& app) const;

private:
    AppTheme(bool dark, AppColors colors);
    bool dark_;
    AppColors colors_;
};
