// The workflow section's tabs, its start form and an instance's detail read at the smallest
// and the default window in both themes: every field, label and button holds its text and
// nothing is cut off by the window's edge.
#include "workflow_fixture.h"

#include "core/widgets/app_select.h"
#include "features/workflow/presentation/workflow_form_control.h"
#include "features/workflow/presentation/workflow_start_form.h"
#include "features/workflow/presentation/workflow_workspace.h"
#include "support/layout_guard.h"

#include <QLineEdit>
#include <QPlainTextEdit>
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
    WorkflowTemplate every = leaveTemplate();
    every.form << formField("kind", "类型", "select", true, {QStringLiteral("事假"), QStringLiteral("病假")})
               << formField("from", "开始", "datetime", true) << formField("note", "说明", "textarea", false);
    every.id = QStringLiteral("t-every");
    repo->templates = {every};
    WorkflowWorkspace* w = show();
    w->startWithTemplate(every);
    ASSERT_TRUE(waitUntil([&] { return w->startForm() != nullptr; }));
    const layout_guard::Options scrolls{QStringList{"workflowFormScroll"}, QStringList{}};
    EXPECT_TRUE(layout_guard::readableEverywhere(&window, QStringLiteral("layout-workflow-start"), scrolls));
    // The fields keep their height once they hold text, with the theme on as in the client:
    // the form does not jump under the pointer.
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        SCOPED_TRACE(theme->isDark() ? "dark" : "light");
        ui_test::ApplicationThemeScope application;
        application.apply(*theme);
        window.resize(920, 640);
        drainEvents(5);
        QList<QRect> empty;
        const QList<WorkflowFormControl*> controls = w->startForm()->findChildren<WorkflowFormControl*>();
        ASSERT_EQ(controls.size(), 5);
        for (auto* control : controls) empty << QRect(control->mapTo(&window, QPoint(0, 0)), control->size());
        for (auto* field : w->startForm()->findChildren<QLineEdit*>()) {
            field->setFocus();
            field->setText(QStringLiteral("3"));
        }
        w->startForm()->fieldControl("kind")->select()->setValue(QStringLiteral("病假"));
        w->startForm()->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("家中有事"));
        drainEvents(5);
        for (int i = 0; i < controls.size(); ++i)
            EXPECT_EQ(QRect(controls[i]->mapTo(&window, QPoint(0, 0)), controls[i]->size()), empty[i]) << i;
        for (auto* field : w->startForm()->findChildren<QLineEdit*>()) field->clear();
        w->startForm()->findChild<QPlainTextEdit*>()->clear();
        drainEvents(5);
    }
    for (auto* field : w->startForm()->findChildren<QLineEdit*>()) field->setText(QStringLiteral("3"));
    EXPECT_TRUE(
        layout_guard::readableEverywhere(&window, QStringLiteral("layout-workflow-start-filled"), scrolls));
}
