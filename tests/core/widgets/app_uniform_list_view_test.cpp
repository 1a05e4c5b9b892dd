#include "core/widgets/app_uniform_list_view.h"
#include "support/test_support.h"

#include <QStringListModel>

#include <gtest/gtest.h>

using testing_support::drainEvents;

namespace {

class Rows : public QStringListModel {
public:
    using QStringListModel::QStringListModel;
    void touch(int first, int last, int role) { Q_EMIT dataChanged(index(first), index(last), {role}); }
};

// Counts the whole-list layouts and the viewport's paints.
class CountedList : public orvane::AppUniformListView {
public:
    int layouts = 0;
    int paints = 0;
    void doItemsLayout() override {
        ++layouts;
        AppUniformListView::doItemsLayout();
    }

protected:
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return AppUniformListView::viewportEvent(event);
    }
};

QStringList numbers(int count) {
    QStringList rows;
    for (int i = 0; i < count; ++i) rows << QString::number(i);
    return rows;
}

}  // namespace

// A changed row of a long list of one row height (a hover, the selection, an avatar come in)
// is painted again without a walk laying out every row; a new row still lays the list out.
TEST(AppUniformListView, ChangedRowsArePaintedAgainWithoutLayingTheListOut) {
    Rows model(numbers(20'000));
    CountedList view;
    view.setModel(&model);
    view.resize(240, 400);
    view.show();
    drainEvents();
    ASSERT_GE(view.layouts, 1);
    for (const auto& [first, last] : {std::pair{3, 3}, std::pair{0, 19'999}}) {
        SCOPED_TRACE(last);
        view.layouts = 0;
        view.paints = 0;
        model.touch(first, last, Qt::UserRole + 1);
        drainEvents();
        EXPECT_EQ(view.layouts, 0);
        EXPECT_GE(view.paints, 1);
    }
    view.layouts = 0;
    model.insertRows(5, 1);
    drainEvents();
    EXPECT_GE(view.layouts, 1);
    EXPECT_TRUE(view.uniformItemSizes());
}
