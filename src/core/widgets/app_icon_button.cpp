#include "core/widgets/app_icon_button.h"

#include "core/widgets/app_icon.h"

#include <QMenu>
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
    if (glyph != 0) AppIcon::setThemedIcon(button, glyph, iconSize, [](const AppTheme& theme) { return theme.iconColor(); });
    if (side > 0) {
        // The kit's style gives every tool button a least size when it polishes the button,
        // which would undo a smaller or larger fixed side: the button's own rule wins.
        button->setStyleSheet(QStringLiteral("QToolButton { min-width: %1px; min-height: %1px; }").arg(side));
        button->setFixedSize(side, side);
    }
    return button;
}

void setAppIconButtonMenu(QToolButton* button, QMenu* menu) {
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    button->setStyleSheet(button->styleSheet() +
                          QStringLiteral(" QToolButton::menu-indicator { image: none; width: 0px; }"));
}
