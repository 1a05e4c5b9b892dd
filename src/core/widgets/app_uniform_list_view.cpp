#include "core/widgets/app_uniform_list_view.h"

namespace orvane {

AppUniformListView::AppUniformListView(QWidget* parent) : QListView(parent) { setUniformItemSizes(true); }

void AppUniformListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                     const QList<int>& roles) {
    // The item view's own handling repaints the changed rows; QListView's adds the relayout.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

}  // namespace orvane
