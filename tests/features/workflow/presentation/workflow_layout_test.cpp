// The workflow section's tabs, its start form and an instance's detail read at the smallest
// and the default window in both themes: every field, label and button holds its text and
// nothing is cut off by the window's edge.
#include "workflow_fixture.h"

#include "core/widgets/app_select.h"
#include "features/workflow/presentation/workflow_form_control.h"
#include "features/workflow/presentation/workflow_instance_detail.h"
#include "features/workflow/presentation/workflow_list_pane.h"
#include "features/workflow/presentation/workflow_start_form.h"
#include "features/workflow/presentation/workflow_workspace.h"
#include "support/layout_guard.h"

#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

using namespace orvane;
using namespace workflow_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

// Left margin that show() gives the workspace, taking the place of the rail beside it: in a window
// 920 wide the workspace gets 848.
constexpr int kRailWidth = 72;

class WorkflowLayoutTest : public WorkflowFixture {
protected:
    // Fill repo before calling this, because the workspace is built and shown here and events run
    // before it returns. The window owns both the layout and the workspace, so a test must not
    // delete the pointer it gets. A widget takes one layout, so call it once per test.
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
        // Cleared before the next tab, so that each one is entered without the last search.
        w->searchField()->clear();
    }
}

TEST_F(WorkflowLayoutTest, TheStartFormIsReadableEmptyAndFilled) {
    WorkflowTemplate every = leaveTemplate();
    // Three fields are added to those leaveTemplate() brings; the count of 5 asserted below means
    // it brings two. They add a select, a date with time and a multi-line text.
    every.form << formField("kind", "类型", "select", true, {QStringLiteral("事假"), QStringLiteral("病假")})
               << formField("from", "开始", "datetime", true) << formField("note", "说明", "textarea", false);
    every.id = QStringLiteral("t-every");
    repo->templates = {every};
    WorkflowWorkspace* w = show();
    w->startWithTemplate(every);
    // The form may not be there yet when startWithTemplate() returns, so events run until
    // startForm() can be dereferenced.
    ASSERT_TRUE(waitUntil([&] { return w->startForm() != nullptr; }));
    const layout_guard::Options scrolls{QStringList{"workflowFormScroll"}, QStringList{}};
    EXPECT_TRUE(layout_guard::readableEverywhere(&window, QStringLiteral("layout-workflow-start"), scrolls));
    // The fields keep their height once they hold text, with the theme on as in the client:
    // the form does not jump under the pointer.
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        SCOPED_TRACE(theme->isDark() ? "dark" : "light");
        ui_test::ApplicationThemeScope application;
        application.apply(*theme);
        // The size is set again because rectangles can be compared only within one window size,
        // and the readability check above goes through more than one.
        window.resize(920, 640);
        drainEvents(5);
        QList<QRect> empty;
        // The controls are looked up once and used again after filling, so the form must keep the
        // same ones while values change. Index i pairs a control with its empty rectangle.
        const QList<WorkflowFormControl*> controls = w->startForm()->findChildren<WorkflowFormControl*>();
        ASSERT_EQ(controls.size(), 5);
        // Positions are mapped to the window, so a control pushed down by a growing one above it
        // is caught too.
        for (auto* control : controls) empty << QRect(control->mapTo(&window, QPoint(0, 0)), control->size());
        for (auto* field : w->startForm()->findChildren<QLineEdit*>()) {
            field->setFocus();
            field->setText(QStringLiteral("3"));
        }
        // The loop above reaches QLineEdit children only, so the select and the text area are
        // filled on their own. The value has to be one of the options given to the kind field.
        w->startForm()->fieldControl("kind")->select()->setValue(QStringLiteral("病假"));
        w->startForm()->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("家中有事"));
        drainEvents(5);
        for (int i = 0; i < controls.size(); ++i)
            EXPECT_EQ(QRect(controls[i]->mapTo(&window, QPoint(0, 0)), controls[i]->size()), empty[i]) << i;
        // Emptied so that the dark pass measures its baseline with empty text fields, as the light
        // pass did.
        for (auto* field : w->startForm()->findChildren<QLineEdit*>()) field->clear();
        w->startForm()->findChild<QPlainTextEdit*>()->clear();
        drainEvents(5);
    }
    for (auto* field : w->startForm()->findChildren<QLineEdit*>()) field->setText(QStringLiteral("3"));
    EXPECT_TRUE(
        layout_guard::readableEverywhere(&window, QStringLiteral("layout-workflow-start-filled"), scrolls));
}

TEST_F(WorkflowLayoutTest, AtTheSmallestWindowEachRowNamesItsRequestBesideTheOpenDetail) {
    QList<WorkflowInstance> rows;
    for (const QString& title : {QStringLiteral("上海出差报销申请单"), QStringLiteral("团建活动经费预算申请"),
                                 QStringLiteral("年假申请（十二月下旬）"), QStringLiteral("采购笔记本电脑两台")}) {
        // rows.size() is read before the append, so the ids run from 1 to 4.
        WorkflowInstance item = instance(QString::number(rows.size() + 1), title);
        item.templateName = QStringLiteral("费用报销审批");
        item.initiatorName = QStringLiteral("欧阳晓明");
        item.createdAt = QDateTime(QDate(2026, 12, 13), QTime(9, 5));
        rows.append(item);
        repo->details.insert(item.id, item);
    }
    repo->lists.insert("todo", rows);
    WorkflowWorkspace* w = show();
    w->chooseNav(QStringLiteral("todo"));
    for (const QSize& size : layout_guard::windowSizes()) {
        window.resize(size);
        drainEvents(10);
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        QListView* list = w->listArea()->list();
        ASSERT_TRUE(list && list->isVisible());
        ASSERT_TRUE(w->listArea()->findChild<WorkflowInstanceDetail*>());
        const AppTheme& theme = AppTheme::of(list);
        QFont strong = theme.font(AppTextRole::BodyMedium);
        strong.setWeight(QFont::DemiBold);
        for (const WorkflowInstance& item : rows) {
            // The viewport's width is used because it leaves out a vertical scroll bar, which the
            // list's own width would include.
            const QStringList shown = WorkflowInstanceRowDelegate::shownTexts(
                item, list->viewport()->width(), strong, theme.font(AppTextRole::BodyMedium));
            // Six characters must survive the cut: 上海出差报销… passes, 上海出差… does not.
            EXPECT_TRUE(shown[0].startsWith(item.title.left(6))) << shown[0].toStdString();
            // A column that is shown says something: never only an ellipsis.
            for (const QString& text : shown) EXPECT_NE(text, QStringLiteral("…"));
        }
    }
    window.resize(1180, 760);
    drainEvents(10);
    // At the default window every column is there.
    const QStringList wide = WorkflowInstanceRowDelegate::shownTexts(
        rows[0], w->listArea()->list()->viewport()->width(), AppTheme::light().font(), AppTheme::light().font());
    // At the small sizes an empty text passes, as a column may be left out there; here it fails.
    for (const QString& text : wide) EXPECT_FALSE(text.isEmpty());
}
