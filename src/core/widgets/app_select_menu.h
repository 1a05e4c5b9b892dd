#pragma once

#include "core/widgets/app_select.h"

#include <QColor>
#include <QWidget>

class QScrollArea;

// The pop-up list of an AppSelect: a rounded panel with a shadow (a square one without,
// where windows are not composited), one 40-high item per option, scrolling beyond 320.
class AppSelectMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 40;
    static constexpr int kVerticalPadding = 4;
    static constexpr int kShadowMargin = 12;

    AppSelectMenu(const QList<AppSelectOption>& options, const QVariant& value, bool dark, int width,
                  QWidget* field);

    // Shows the menu with its panel's top-left at `panelTopLeft` (global coordinates).
    void popupAt(const QPoint& panelTopLeft);
    // Shows the panel `gap` below `anchor` (global), or above it when the window of the
    // field that opened it has room there and none below.
    void popupBeside(const QRect& anchor, int gap);
    // The visible panel, in the menu's own coordinates.
    QRect panelRect() const { return panelRect_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    int itemCount() const { return items_.size(); }
    QWidget* item(int index) const { return items_.value(index); }
    bool isItemSelected(int index) const;

Q_SIGNALS:
    void chosen(int index);
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool dark_;
    int margin_;  // around the panel, for its shadow; none where windows are not composited
    QRect panelRect_;
    QScrollArea* scrollArea_ = nullptr;
    QList<QWidget*> items_;
    QPointer<QWidget> field_;
};
