/*
 * Checks that style sheets, text colours, palette colours and callbacks bound to a widget are
 * renewed when the theme in force for that widget changes, and that unrelated events do not renew
 * them. The tests bind a widget, then switch variants with applyTo() on the application or an
 * ancestor, or by moving the widget to another parent, and compare what it shows with the colours
 * of the new variant. The application-wide switch runs under a guard; the others theme local
 * top-level widgets that end with the test.
 */
#include "core/theme/app_theme_binding.h"

#include "core/theme/app_theme.h"
#include "core/widgets/ui_snapshot.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Restores the application's palette, style sheet and variant after a test switched them.
class ApplicationThemeGuard {
public:
    ApplicationThemeGuard() : palette_(QApplication::palette()), sheet_(qApp->styleSheet()) {}
    ~ApplicationThemeGuard() {
        qApp->setStyleSheet(sheet_);
        QApplication::setPalette(palette_);
        // Setting an invalid QVariant removes a dynamic property, so no variant mark is left on
        // the application.
        qApp->setProperty("orvaneThemeDark", QVariant());
    }

private:
    QPalette palette_;
    QString sheet_;
};

QString surfaceSheet(const AppTheme& theme) {
    return QStringLiteral("QLabel { background: %1; }").arg(theme.colors().surface.name());
}

}  // namespace

TEST(AppThemeBinding, ApplicationSwitchReappliesOnceAndNotOnUnrelatedEvents) {
    // Declared first so that it is destroyed last: when it restores the application, the window
    // and its label are gone, and the builder can no longer run and count into a dead `builds`.
    ApplicationThemeGuard guard;
    AppTheme::light().applyTo(*qApp);
    QWidget window;
    window.resize(200, 100);
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("标题"), &window);
    layout->addWidget(label);
    int builds = 0;
    setThemedStyleSheet(label, [&builds](const AppTheme& theme) {
        ++builds;
        return surfaceSheet(theme);
    });
    window.show();
    testing_support::drainEvents(2);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(label->styleSheet(), surfaceSheet(AppTheme::light()));

    // Unrelated changes that send palette and style events leave the sheet alone.
    label->setPalette(QPalette(Qt::red));
    window.setStyleSheet(QStringLiteral("QWidget { font-size: 13px; }"));
    label->resize(120, 40);
    testing_support::drainEvents(2);
    EXPECT_EQ(builds, 1);

    AppTheme::dark().applyTo(*qApp);
    testing_support::drainEvents(2);
    // The count goes from 1 to 2. A binding that answered the events caused by its own
    // setStyleSheet() would count further, or never settle.
    EXPECT_EQ(builds, 2);  // once, though setting the sheet sends the same events again
    EXPECT_EQ(label->styleSheet(), surfaceSheet(AppTheme::dark()));
    EXPECT_TRUE(ui_test::near(ui_test::pixelOf(label, QPoint(2, 2)), AppTheme::dark().colors().surface));

    AppTheme::light().applyTo(*qApp);
    testing_support::drainEvents(2);
    EXPECT_EQ(builds, 3);
    EXPECT_EQ(label->styleSheet(), surfaceSheet(AppTheme::light()));
}

TEST(AppThemeBinding, FollowsThemeOfAncestorAndNewParent) {
    QWidget light;
    AppTheme::light().applyTo(&light);
    QWidget dark;
    AppTheme::dark().applyTo(&dark);
    auto* label = new QLabel(&light);
    // The colour is given as a member of AppColors, not as a value, so it can be looked up again
    // in whichever theme applies later; the extra text is appended after it unchanged.
    setThemedTextColor(label, &AppColors::onSurfaceVariant, QStringLiteral("font-size: 12px;"));
    EXPECT_EQ(label->styleSheet(), QStringLiteral("color: #525252; font-size: 12px;"));

    label->setParent(&dark);
    dark.show();  // style sheets re-polish shown widgets only
    EXPECT_EQ(label->styleSheet(), QStringLiteral("color: #c6c6c6; font-size: 12px;"));

    // A theme applied to an ancestor after the build (how the snapshots render both variants).
    AppTheme::light().applyTo(&dark);
    EXPECT_EQ(label->styleSheet(), QStringLiteral("color: #525252; font-size: 12px;"));
}

TEST(AppThemeBinding, SameKeyReplacesAndOtherKeysAddUp) {
    QWidget host;
    AppTheme::light().applyTo(&host);
    auto* label = new QLabel(&host);
    host.show();
    QStringList calls;
    followTheme(label, "icon", [&calls](const AppTheme& t) { calls << QStringLiteral("first-%1").arg(t.isDark()); });
    followTheme(label, "icon", [&calls](const AppTheme& t) { calls << QStringLiteral("icon-%1").arg(t.isDark()); });
    followTheme(label, "tint", [&calls](const AppTheme& t) { calls << QStringLiteral("tint-%1").arg(t.isDark()); });
    AppTheme::dark().applyTo(&host);
    // Each registration calls back at once with the light theme, giving the three "-0" entries.
    // The second "icon" displaced the first, so the switch to dark adds "icon-1" and "tint-1" but
    // no "first-1".
    EXPECT_EQ(calls, (QStringList{"first-0", "icon-0", "tint-0", "icon-1", "tint-1"}));

    unfollowTheme(label, "tint");
    AppTheme::light().applyTo(&host);
    EXPECT_EQ(calls.last(), QStringLiteral("icon-0"));
    // Five calls so far plus one for "icon"; the removed "tint" adds nothing.
    EXPECT_EQ(calls.size(), 6);
}

// Re-polishing a widget under a style sheet puts back the palette it had when last polished;
// a themed palette colour survives it.
TEST(AppThemeBinding, PaletteColourSurvivesTheRepolishOfAThemeSwitch) {
    QWidget host;
    AppTheme::light().applyTo(&host);
    host.resize(100, 40);
    auto* rule = new QWidget(&host);
    rule->setGeometry(0, 0, 100, 4);
    rule->setAutoFillBackground(true);
    setThemedPaletteColor(rule, QPalette::Window, [](const AppTheme& theme) { return theme.colors().divider; });
    host.show();
    EXPECT_EQ(rule->palette().color(QPalette::Window), AppTheme::light().colors().divider);

    AppTheme::dark().applyTo(&host);
    EXPECT_EQ(rule->palette().color(QPalette::Window), AppTheme::dark().colors().divider);
    // The point (50, 2) of the host lies inside the 100 by 4 strip of the rule, so this proves the
    // colour is painted and not just stored in the palette.
    EXPECT_TRUE(ui_test::near(ui_test::pixelOf(&host, QPoint(50, 2)), AppTheme::dark().colors().divider));

    AppTheme::light().applyTo(&host);
    EXPECT_EQ(rule->palette().color(QPalette::Window), AppTheme::light().colors().divider);
}
