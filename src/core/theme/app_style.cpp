/*
 * Adjusts Fusion where it clashes with the theme: keyboard focus on buttons, check box indicators,
 * the tooltip delay and the pointer shape. Qt calls the overrides, and what they don't handle goes
 * on to QProxyStyle and so to Fusion. Colours come from the palette in the style option, so the
 * drawing follows the theme without knowing which variant is active. The static helpers let code
 * that paints its own controls test for and draw the same focus mark.
 */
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

#include <algorithm>

namespace {
constexpr qreal kFocusTintOpacity = 0.12;
constexpr qreal kFocusRingWidth = 2;
constexpr qreal kFocusRingInset = 2;
constexpr qreal kCheckBoxRadius = 3;
constexpr qreal kCheckBoxBorder = 1.5;
constexpr qreal kDisabledOpacity = 0.38;

// Fusion draws a check box's frame a shade darker than the window, which vanishes on a dark
// page; the box here takes the palette's roles: outline (Dark) on the field (Base), and when
// checked the accent (Highlight) with its ink (HighlightedText) for the mark.
void paintCheckBox(const QStyleOption& option, QPainter* painter) {
    const QPalette& palette = option.palette;
    const bool on = option.state & QStyle::State_On;
    const bool partly = option.state & QStyle::State_NoChange;
    // The box is the largest centred square less one pixel: an 18 by 16 rect gives side 15, offset
    // 1.5 across and 0.5 down.
    const qreal side = std::min(option.rect.width(), option.rect.height()) - 1;
    const QRectF box(option.rect.x() + (option.rect.width() - side) / 2.0,
                     option.rect.y() + (option.rect.height() - side) / 2.0, side, side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!(option.state & QStyle::State_Enabled)) painter->setOpacity(kDisabledOpacity);
    // Colours are read from the Active group even when disabled, because the opacity above already
    // fades the whole box. The Disabled Highlight of AppTheme::palette() has alpha 0.38 itself,
    // and both together would leave about 0.14.
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    const bool hovered = option.state & QStyle::State_MouseOver;
    // A pen straddles its path, so pulling the frame in by half the border (0.75) keeps the
    // stroke's outer edge on the box.
    const QRectF frame = box.adjusted(kCheckBoxBorder / 2, kCheckBoxBorder / 2, -kCheckBoxBorder / 2, -kCheckBoxBorder / 2);
    painter->setPen(QPen(on || partly || hovered ? accent : palette.color(QPalette::Active, QPalette::Dark), kCheckBoxBorder));
    painter->setBrush(on || partly ? accent : palette.color(QPalette::Active, QPalette::Base));
    painter->drawRoundedRect(frame, kCheckBoxRadius, kCheckBoxRadius);
    const QColor ink = palette.color(QPalette::Active, QPalette::HighlightedText);
    painter->setPen(QPen(ink, std::max<qreal>(1.5, side / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    if (on) {
        QPainterPath mark;
        mark.moveTo(box.left() + side * 0.24, box.top() + side * 0.52);
        mark.lineTo(box.left() + side * 0.43, box.top() + side * 0.70);
        mark.lineTo(box.left() + side * 0.76, box.top() + side * 0.32);
        painter->drawPath(mark);
    } else if (partly) {
        painter->drawLine(QPointF(box.left() + side * 0.27, box.center().y()),
                          QPointF(box.right() - side * 0.27, box.center().y()));
    }
    painter->restore();
}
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
        // Returns after mouse focus too, so Fusion's square frame does not appear on these
        // buttons.
        return;
    }
    if (element == PE_IndicatorCheckBox && option) {
        paintCheckBox(*option, painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

bool AppStyle::showsKeyboardFocus(const QWidget* widget) {
    if (!widget) return false;
    QStyleOption option;
    // initFrom takes the keyboard flag from the widget's window, not from the widget itself, so it
    // must be paired with State_HasFocus.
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
    // Scales the ink's own alpha, so a half-transparent ink gives a tint of 0.06.
    tint.setAlphaF(ink.alphaF() * kFocusTintOpacity);
    painter->fillPath(shape, tint);
    // middle is 3, the centre line of a ring covering 2 to 4 pixels from the edge. With radius 8
    // the ring's corners get 5 and stay parallel to the button's; a radius under 3 is held at 0.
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
    // A cursor set elsewhere is kept. setCursor below sets this same attribute, so polishing again
    // after a style sheet change leaves the widget alone.
    if (!widget || widget->testAttribute(Qt::WA_SetCursor)) return;
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
        qobject_cast<QMenu*>(widget) || qobject_cast<QTabBar*>(widget)) {
        widget->setCursor(Qt::PointingHandCursor);
    }
}

#include "moc_app_style.cpp"
