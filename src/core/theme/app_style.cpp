#include "core/theme/app_style.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>

namespace {
constexpr qreal kFocusTintOpacity = 0.12;
constexpr qreal kFocusRingWidth = 2;
constexpr qreal kFocusRingInset = 2;
}  // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    if (hint == SH_ToolTip_WakeUpDelay) return kToolTipDelayMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    // Fusion marks a focused button with a square tinted frame inset in the label's box, which
    // sits inside the rounded shape the style sheet draws.
    if (element == PE_FrameFocusRect && widget && option &&
        (qobject_cast<const QPushButton*>(widget) || qobject_cast<const QToolButton*>(widget))) {
        if (option->state & State_KeyboardFocusChange) {
            paintFocusIndication(painter, QRectF(widget->rect()), kButtonRadius,
                                 option->palette.color(QPalette::ButtonText));
        }
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

bool AppStyle::showsKeyboardFocus(const QWidget* widget) {
    if (!widget) return false;
    QStyleOption option;
    option.initFrom(widget);
    return (option.state & State_HasFocus) && (option.state & State_KeyboardFocusChange);
}

void AppStyle::paintFocusIndication(QPainter* painter, const QRectF& bounds, qreal radius,
                                    const QColor& ink) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    QColor tint = ink;
    tint.setAlphaF(ink.alphaF() * kFocusTintOpacity);
    painter->fillPath(shape, tint);
    const qreal middle = kFocusRingInset + kFocusRingWidth / 2;
    const QRectF ring = bounds.adjusted(middle, middle, -middle, -middle);
    const qreal ringRadius = qMax<qreal>(0, radius - middle);
    painter->setPen(QPen(ink, kFocusRingWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(ring, ringRadius, ringRadius);
    painter->restore();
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
