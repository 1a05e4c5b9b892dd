#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class AppTheme;

// A list row of one fixed height, painted by hand: the row's fill first (by default the
// theme's hover fill under the mouse), then what the subclass draws, on an antialiased
// painter that is restored afterwards.
class AppRowDelegate : public QStyledItemDelegate {
public:
    explicit AppRowDelegate(int rowHeight, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const final;

protected:
    // The colour behind the row; an invalid colour for none.
    virtual QColor rowFill(const QStyleOptionViewItem& option, const QModelIndex& index,
                           const AppTheme& theme) const;
    virtual void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                          const AppTheme& theme) const = 0;

private:
    int rowHeight_;
};
