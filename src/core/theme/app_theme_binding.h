#pragma once

#include "core/theme/app_theme.h"

#include <QByteArray>
#include <QColor>
#include <QPalette>
#include <QString>

#include <functional>

class QWidget;

// Looks derived from the theme once (style sheets with theme colours, tinted icons, palettes
// with theme colours) go stale when the application switches theme. These helpers run the
// derivation now and again whenever the variant in force for the widget changes (an
// application theme switch, a theme applied to an ancestor, a move under another themed
// parent); events that leave the variant as it was cost one property lookup.

// Runs `apply` with the variant of `widget` now and on every later change of it. One
// derivation per `key` and widget: a later call with the same key replaces the earlier one.
void followTheme(QWidget* widget, const QByteArray& key, std::function<void(const AppTheme&)> apply);

// The widget's own style sheet, built from the variant in force for it; replaces an earlier
// themed style sheet of the widget. Plain setStyleSheet on the same widget would be
// overwritten at the next theme change, so a widget whose sheet depends on the theme sets it
// only through here.
void setThemedStyleSheet(QWidget* widget, std::function<QString(const AppTheme&)> build);

// A label's (or any widget's) sheet "color: <role>;" plus `extra` declarations.
void setThemedTextColor(QWidget* widget, QColor AppColors::*role, const QString& extra = QString());

// A colour picked from the variant in force.
using ThemeTint = std::function<QColor(const AppTheme&)>;

// One role of the widget's own palette (a label's WindowText, a rule's Window), from the
// variant in force; the widget's other roles are left as they are.
void setThemedPaletteColor(QWidget* widget, QPalette::ColorRole role, ThemeTint tint);

// Stops following the theme for `key` (the widget keeps its current look).
void unfollowTheme(QWidget* widget, const QByteArray& key);
