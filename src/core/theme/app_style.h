#pragma once

#include <QProxyStyle>

// The application style: Fusion underneath, tooltips after 500 ms, the hand pointer on the
// controls a user clicks (buttons, check boxes, radio buttons, switches, menus, tabs), and a
// keyboard focus on buttons that follows their rounded shape, and check boxes drawn from the
// palette's roles so they read on dark pages as on light ones.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

    static constexpr int kToolTipDelayMs = 500;
    // The corner radius of the style sheet's buttons.
    static constexpr qreal kButtonRadius = 8;

    // Whether a widget shows its focus: it has the focus and the focus came by the keyboard
    // (a click gives the focus too, but then the pointer shows where the user is).
    static bool showsKeyboardFocus(const QWidget* widget);
    // A button's keyboard focus: a tint of its ink over its whole rounded shape and a ring of
    // the ink just inside its edge, readable on filled and outlined buttons alike.
    static void paintFocusIndication(QPainter* painter, const QRectF& bounds, qreal radius,
                                     const QColor& ink);
};
