/*
 * Fixes the height of list rows and runs the shared part of painting them: paint() finds the theme
 * from the option's widget, asks rowFill() for a background and hands the painter to the
 * subclass's paintRow().
 */
#include "core/widgets/app_row_delegate.h"

#include "core/theme/app_theme.h"

#include <QPainter>

AppRowDelegate::AppRowDelegate(int rowHeight, QObject* parent)
    : QStyledItemDelegate(parent), rowHeight_(rowHeight) {}

QSize AppRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight_};
}

void AppRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    const AppTheme& theme = AppTheme::of(option.widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor fill = rowFill(option, index, theme);
    if (fill.isValid()) painter->fillRect(option.rect, fill);
    paintRow(*painter, option, index, theme);
    painter->restore();
}

QColor AppRowDelegate::rowFill(const QStyleOptionViewItem& option, const QModelIndex&,
                               const AppTheme& theme) const {
    // The default QColor() is invalid, which makes paint() skip the fill and leave the view's own
    // background showing.
    return option.state & QStyle::State_MouseOver ? theme.colors().surfaceContainerHighest : QColor();
}
