/*
 * Builds the style sheet text for one theme variant. styleSheet() gathers the variant's colours
 * and a set of derived state colours under short names, then writes each into a fixed template
 * wherever its name stands in braces. blend() works out opaque hover and pressed fills, while
 * withAlpha() gives the translucent tints and disabled colours. css() turns each result into text
 * that a style sheet can read. Nothing is kept between calls, so the result depends only on the
 * theme object.
 */
#include "core/theme/app_theme.h"

#include <QHash>

// The style sheet of the standard controls, generated from the palette. Placeholders
// "{role}" are replaced by colours of the variant; style sheets take whole pixels, so the
// 1.5 px focus borders are drawn 2 px with the padding shrunk by one so text does not move.
// A compact field (search boxes 32 or 36 high) has no vertical padding: the forms' 11 px
// would leave less than a line for its text. A flat button is a text button (the flat property:
// the :flat state does not reach the background a style sheet paints under the button).
namespace {

// Attribute selectors and states such as :hover weigh the same, so the later rule wins, and a
// variant must restate the states it changes. An invalid field needs its own :focus rule: the
// later 1px error border would otherwise beat the 2px focus border but keep the focus padding, and
// the text would jump. Border plus padding stays constant: 1 + 11 = 2 + 10 vertically, 1 + 12 = 2
// + 11 horizontally. The segment's 16px radius is half its height, 30 + 2. Properties like variant
// or error are matched at polish, so changing one later may need a re-polish.
constexpr auto kTemplate = R"QSS(
QLabel, QCheckBox, QRadioButton { color: {onSurface}; }
QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled { color: {disabledText}; }
QRadioButton::indicator { width: 14px; height: 14px; border: 1px solid {outline}; border-radius: 8px; background: {surface}; }
QRadioButton::indicator:checked {
  border-color: {primary};
  background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 {primary}, stop: 0.55 {primary}, stop: 0.68 {surface}, stop: 1 {surface});
}
QRadioButton::indicator:disabled { border-color: {disabledFill}; }
QRadioButton::indicator:checked:disabled {
  background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 {disabledText}, stop: 0.55 {disabledText}, stop: 0.68 {surface}, stop: 1 {surface});
}
QToolTip { color: {onSurface}; background: {surface}; border: 1px solid {outlineVariant}; border-radius: 4px; padding: 4px 8px; }

QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox {
  background: {fieldFill}; color: {onSurface}; border: 1px solid {outlineVariant}; border-radius: 8px;
  padding: 11px 12px; selection-background-color: {primary}; selection-color: {onPrimary};
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus {
  border: 2px solid {primary}; padding: 10px 11px;
}
QLineEdit[error="true"], QTextEdit[error="true"], QPlainTextEdit[error="true"] { border: 1px solid {errorRed}; }
QLineEdit[error="true"]:focus, QTextEdit[error="true"]:focus, QPlainTextEdit[error="true"]:focus {
  border: 2px solid {errorRed}; padding: 10px 11px;
}
AppFullText, AppFullText:focus { background: transparent; border: none; padding: 0px; }
QLineEdit[density="compact"] { padding: 0px 12px; }
QLineEdit[density="compact"]:focus { padding: 0px 11px; }
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled { color: {disabledText}; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox QAbstractItemView { background: {surface}; color: {onSurface}; border: 1px solid {outlineVariant}; selection-background-color: {hoverFill}; selection-color: {onSurface}; }

QPushButton {
  background: {primary}; color: {onPrimary}; border: none; border-radius: 8px;
  min-height: 36px; min-width: 40px; padding: 0px 16px; font-size: 14px; font-weight: 500;
}
QPushButton:hover { background: {primaryHover}; }
QPushButton:pressed { background: {primaryPressed}; }
QPushButton:disabled { background: {disabledFill}; color: {disabledText}; }
QPushButton[flat="true"] { background: transparent; color: {primary}; }
QPushButton[flat="true"]:hover { background: {primaryTint}; }
QPushButton[flat="true"]:disabled { background: transparent; color: {disabledText}; }
QPushButton[variant="outlined"] { background: transparent; color: {primary}; border: 1px solid {outline}; padding: 0px 15px; }
QPushButton[variant="outlined"]:hover { background: {primaryTint}; }
QPushButton[variant="outlined"]:disabled { background: transparent; color: {disabledText}; border-color: {disabledFill}; }
QPushButton[variant="text"] { background: transparent; color: {primary}; min-width: 16px; padding: 0px 12px; }
QPushButton[variant="text"]:hover { background: {primaryTint}; }
QPushButton[variant="text"]:disabled { background: transparent; color: {disabledText}; }
QPushButton[variant="raised"] { background: {surface}; color: {primary}; border: 1px solid {outlineVariant}; padding: 0px 15px; }
QPushButton[variant="raised"]:hover { background: {hoverFill}; }
QPushButton[variant="danger"] { background: {errorRed}; color: #FFFFFF; }
QPushButton[variant="danger"]:hover { background: {errorHover}; }
QPushButton[variant="danger"]:pressed { background: {errorPressed}; }
QPushButton[variant="danger"]:disabled { background: {disabledFill}; color: {disabledText}; }
QPushButton[variant="segment"] {
  background: transparent; color: {onSurfaceVariant}; border: 1px solid {outlineVariant}; border-radius: 16px;
  min-height: 30px; min-width: 16px; padding: 0px 13px; font-weight: 400;
}
QPushButton[variant="segment"]:hover { background: {hoverFill}; }
QPushButton[variant="segment"]:checked { background: {primary}; color: {onPrimary}; border-color: {primary}; font-weight: 500; }

QToolButton {
  background: transparent; color: {onSurfaceVariant}; border: none; border-radius: 8px;
  min-width: 32px; min-height: 32px; padding: 0px;
}
QToolButton:hover { background: {hoverFill}; }
QLineEdit QToolButton, QLineEdit QToolButton:hover { min-width: 0px; min-height: 0px; background: transparent; }
QToolButton:pressed { background: {primaryPressTint}; }
QToolButton:disabled { background: transparent; color: {disabledText}; }

QDialog { background: {surface}; color: {onSurface}; }
QLabel[role="dialogTitle"] { color: {onSurface}; font-size: 16px; font-weight: 600; }
QLabel[role="dialogBody"], QMessageBox QLabel { color: {onSurfaceVariant}; font-size: 14px; }

QLabel[role="brandTitle"] { font-size: 22px; font-weight: 600; }
QLabel[role="brandSubtitle"] { color: #525252; font-size: 14px; }
QLabel[role="fieldLabel"] { font-size: 13px; font-weight: 600; }
QLabel[role="hint"] { color: #8D8D8D; font-size: 12px; }
QLabel[role="fieldError"] { color: {errorRed}; font-size: 12px; }
QWidget#loginError { color: {errorRed}; font-size: 13px; }
QWidget#loginBusy { background: rgba(15, 98, 254, 97); border-radius: 8px; }

QMenu { background: {surface}; color: {onSurface}; border: 1px solid {outlineVariant}; border-radius: 8px; padding: 4px 0px; }
QMenu::item { padding: 8px 16px; background: transparent; }
QMenu::item:selected { background: {hoverFill}; }
QMenu::item:disabled { color: {disabledText}; }
QMenu::separator { height: 1px; background: {outlineVariant}; margin: 4px 0px; }

QFrame[frameShape="4"] { border: none; background: {outlineVariant}; min-height: 1px; max-height: 1px; }
QFrame[frameShape="5"] { border: none; background: {outlineVariant}; min-width: 1px; max-width: 1px; }

QScrollBar:vertical { background: transparent; width: 6px; margin: 0px; }
QScrollBar:horizontal { background: transparent; height: 6px; margin: 0px; }
QScrollBar::handle:vertical { background: {outlineVariant}; border-radius: 3px; min-height: 24px; }
QScrollBar::handle:horizontal { background: {outlineVariant}; border-radius: 3px; min-width: 24px; }
QScrollBar::handle:hover { background: {onSurfaceVariant}; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QProgressBar { background: {surfaceContainerHighest}; border: none; border-radius: 2px; color: {onSurface}; text-align: center; }
QProgressBar::chunk { background: {primary}; border-radius: 2px; }

QCalendarWidget QWidget#qt_calendar_navigationbar { background: {primary}; }
QCalendarWidget QToolButton { color: {onPrimary}; background: transparent; font-size: 20px; font-weight: 500; }
QCalendarWidget QToolButton:hover { background: {onPrimaryTint}; }
QCalendarWidget QAbstractItemView:enabled {
  background: {surface}; alternate-background-color: {surface}; color: {onSurface};
  selection-background-color: {primary}; selection-color: {onPrimary};
}
QCalendarWidget QAbstractItemView:disabled { color: {disabledText}; }
)QSS";

// Opaque colours become #RRGGBB and translucent ones #AARRGGBB, with alpha first as Qt expects:
// black at alpha 128 gives #80000000.
QString css(const QColor& color) {
    // The short form drops the alpha, so using it for everything would turn tints and disabled
    // colours into solid ones.
    return color.alpha() == 255 ? color.name(QColor::HexRgb) : color.name(QColor::HexArgb);
}

// `overlay` at `opacity` over `base`, as one opaque colour.
QColor blend(const QColor& base, const QColor& overlay, qreal opacity) {
    // Moves one channel from `a` towards `b`: 0 keeps the base, 1 gives the overlay, and a darker
    // overlay works too because the difference may be negative. For errorHover, red is 218 + 37 *
    // 0.08 = 220.96, rounded to 221; green becomes 48 and blue 57, so the fill is #DD3039.
    auto mix = [&](int a, int b) { return qRound(a + (b - a) * opacity); };
    // This constructor sets alpha to 255 whatever the inputs had, so a blended fill hides what
    // lies behind the button.
    return QColor(mix(base.red(), overlay.red()), mix(base.green(), overlay.green()),
                  mix(base.blue(), overlay.blue()));
}

}  // namespace

// The variant enters only through colors_ and fieldFill(). The error reds, and the literal colours
// in the template, are the same in light and dark, so a change to them shows in both.
QString AppTheme::styleSheet() const {
    const AppColors& c = colors_;
    // Each name must match its placeholder exactly; a placeholder without an entry here would stay
    // in the sheet as plain text and spoil its declaration. Filled buttons get blended, opaque
    // state colours, mixed towards their text colour. Controls with a transparent background get
    // withAlpha() tints instead, so the surface under them still shows through. hoverFill and
    // surfaceContainerHighest share one colour but serve different rules, so either can be changed
    // alone.
    const QHash<QString, QColor> roles{
        {QStringLiteral("primary"), c.primary},
        {QStringLiteral("onPrimary"), c.onPrimary},
        {QStringLiteral("surface"), c.surface},
        {QStringLiteral("onSurface"), c.onSurface},
        {QStringLiteral("onSurfaceVariant"), c.onSurfaceVariant},
        {QStringLiteral("surfaceContainerHighest"), c.surfaceContainerHighest},
        {QStringLiteral("outline"), c.outline},
        {QStringLiteral("outlineVariant"), c.outlineVariant},
        {QStringLiteral("errorRed"), QColor(0xDA, 0x1E, 0x28)},
        {QStringLiteral("errorHover"), blend(QColor(0xDA, 0x1E, 0x28), Qt::white, 0.08)},
        {QStringLiteral("errorPressed"), blend(QColor(0xDA, 0x1E, 0x28), Qt::white, 0.12)},
        {QStringLiteral("fieldFill"), fieldFill()},
        {QStringLiteral("hoverFill"), c.surfaceContainerHighest},
        {QStringLiteral("disabledText"), withAlpha(c.onSurface, 0.38)},
        {QStringLiteral("disabledFill"), withAlpha(c.onSurface, 0.12)},
        {QStringLiteral("primaryHover"), blend(c.primary, c.onPrimary, 0.08)},
        {QStringLiteral("primaryPressed"), blend(c.primary, c.onPrimary, 0.12)},
        {QStringLiteral("primaryTint"), withAlpha(c.primary, 0.08)},
        {QStringLiteral("primaryPressTint"), withAlpha(c.primary, 0.12)},
        {QStringLiteral("onPrimaryTint"), withAlpha(c.onPrimary, 0.12)},
    };
    // A fresh copy for each call, since the replacements below edit it in place.
    QString sheet = QString::fromUtf8(kTemplate);
    // QHash has no fixed order, and none is needed: the inserted colours contain no braces, so one
    // replacement can't create or break a placeholder for another.
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        // Both braces are part of the search text, so replacing "{primary}" leaves
        // "{primaryHover}" alone. The braces of rule blocks are followed by a space or a line
        // break and so never match.
        sheet.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), css(it.value()));
    }
    return sheet;
}
