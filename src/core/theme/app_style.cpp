#include "core/theme/app_style.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QMenu>
#include <QStyleFactory>
#include <QTabBar>

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    if (hint == SH_ToolTip_WakeUpDelay) return kToolTipDelayMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void AppStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (!widget || widget->testAttribute(Qt::WA_SetCursor)) return;
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
        qobject_cast<QMenu*>(widget) || qobject_cast<QTabBar*>(widget)) {
        widget->setCursor(Qt::PointingHandCursor);
    }
}

#include "moc_app_style.cpp"
