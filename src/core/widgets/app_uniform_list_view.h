#pragma once

#include <QListView>

namespace orvane {

// A list whose rows all have one height. QListView lays every row out again (on its next turn)
// for any change of any row's data, whatever the role: a hover or a selection moving over
// 100,000 conversations cost a 5 ms walk each. Rows of one fixed size keep their places when
// their data changes, so such a change only repaints them; inserts, removals, resets, size,
// font and style changes still lay the list out as QListView does.
class AppUniformListView : public QListView {
public:
    explicit AppUniformListView(QWidget* parent = nullptr);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
};

}  // namespace orvane
