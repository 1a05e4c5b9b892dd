#include "core/widgets/app_icon_button.h"

#include "core/widgets/app_icon.h"

#include <QToolButton>

#include <cmath>

QToolButton* makeAppIconButton(char32_t glyph, const QString& tooltip, QWidget* parent, qreal iconSize, int side) {
    auto* button = new QToolButton(parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    const int iconSide = int(std::lround(iconSize));
    button->setIconSize(QSize(iconSide, iconSide));
    if (glyph != 0) button->setIcon(AppIcon::icon(glyph, iconSize, AppTheme::of(parent).iconColor()));
    if (side > 0) button->setFixedSize(side, side);
    return button;
}
