#pragma once

#include "core/theme/app_theme.h"

#include <QString>

class QMenu;
class QToolButton;
class QWidget;

// The small borderless button of toolbars, headers and dialog corners: one icon-font glyph in
// the theme's icon colour of `parent`, the tooltip doubling as the accessible name, the hand
// pointer. A `glyph` of 0 leaves the icon to the caller (one that follows a state); a `side`
// above 0 fixes the button square at that side.
QToolButton* makeAppIconButton(char32_t glyph, const QString& tooltip, QWidget* parent,
                               qreal iconSize = AppTheme::kIconSize, int side = 0);

// Makes `button` open `menu` at a press. Its icon (the "···" of an overflow menu) says so
// already: the style's menu arrow is not drawn beside it.
void setAppIconButtonMenu(QToolButton* button, QMenu* menu);
