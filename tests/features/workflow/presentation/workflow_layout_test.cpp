// The workflow section's tabs, its start form and an instance's detail read at the smallest
// and the default window in both themes: every field, label and button holds its text and
// nothing is cut off by the window's edge.
#include "workflow_fixture.h"

#include "features/workflow/presentation/workflow_form_control.h"
#include "features/workflow/presentation/workflow_start_form.h"
#include "features/workflow/presentation/workflow_workspace.h"
#include "support/layout_guard.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {

using namespace orvane;
using namespace workflow_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

constexpr int kRailWidth = 72;

class WorkflowLayoutTest : public WorkflowFixture {
protected:
    WorkflowWorkspace* show() {
        make(true, {}, false);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(kRailWidth, 0, 0, 0);
        auto* w = new WorkflowWorkspace(*container, &window);
        layout->addWidget(w);
        window.resize(920, 640);
        window.show();
        drainEvents(10);
        return w;
    }
};

}  // namespace

TEST_F(WorkflowLayoutTest, EveryTabIsReadableAtBothSizesInBothThemes) {
    WorkflowInstance pending = instance("1", QStringLiteral("张三的请假申请"), true);
    repo->lists.insert("todo", {pending});
    repo->lists.insert("initiated", {instance("2", QStringLiteral("我的报销"), false)});
    repo->details.insert(pending.id, pending);
    WorkflowWorkspace* w = show();
    for (const QString& tab : QStringList{"launch", "todo", "initiated", "history", "templates"}) {
        SCOPED_TRACE(tab.toStdString());
        w->chooseNav(tab);
        drainEvents(10);
        // With the search typed, as a user filters the list.
        w->searchField()->setText(QStringLiteral("请假"));
        EXPECT_TRUE(layout_guard::readableEverywhere(&window, QStringLiteral("layout-workflow-") + tab));
        w->searchField()->clear();
    }
}

TEST_F(WorkflowLayoutTest, TheStartFormIsReadableEmptyAndFilled) {
    WorkflowWorkspace* w = show();
    w->startWithTemplate(leaveTemplate());
    ASSERT_TRUE(waitUntil([&] { return w->startForm() != nullptr; }));
    EXPECT_TRUE(layout_guard::readableEverywhere(&window, QStringLiteral("layout-workflow-start")));
    // The fields keep their height once they hold text: the form does not jump under the pointer.
    window.resize(920, 640);
    drainEvents(5);
    QList<QRect> empty;
    const QList<WorkflowFormControl*> controls = w->startForm()->findChildren<WorkflowFormControl*>();
    ASSERT_FALSE(controls.isEmpty());
    for (auto* control : controls) empty << QRect(control->mapTo(&window, QPoint(0, 0)), control->size());
    for (auto* field : w->startForm()->findChildren<QLineEdit*>()) {
        field->setFocus();
        field->setText(QStringLiteral("3"));
    }
    drainEvents(5);
    for (int i = 0; i < controls.size(); ++i)
        EXPECT_EQ(QRect(controls[i]->mapTo(&window, QPoint(0, 0)), controls[i]->size()), empty[i]) << i;
    EXPECT_TRUE(layout_guard::readableEverywhere(&window, QStringLiteral("layout-workflow-start-filled")));
}
