#pragma once

#include <QProxyStyle>

// The application style: Fusion underneath, tooltips after 500 ms, and the hand pointer on
// the controls a user clicks (buttons, check boxes, radio buttons, switches, menus, tabs).
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

    static constexpr int kToolTipDelayMs = 500;
};
