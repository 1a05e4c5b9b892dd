// The workflow section offscreen with fake repositories: its state transitions (focus and
// draft requests, sidebar entries, list tabs, start submitted), the sidebar's entries and
// badge, the list pane (search, pinned selection, divider, widening), the start form
// (template choice, prefill, required checks, one request per submit, trimmed values, list
// reloads) and the form controls (number filter, pickers). Screens are saved in both themes.
#include "workflow_fixture.h"

#include "core/errors/api_error_text.h"
#include "core/platform/desktop_user_state.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_select.h"
#include "features/workflow/presentation/workflow_detail_panel.h"
#include "features/workflow/presentation/workflow_form_control.h"
#include "features/workflow/presentation/workflow_instance_detail.h"
#include "features/workflow/presentation/workflow_launch_pane.h"
#include "features/workflow/presentation/workflow_start_form.h"
#include "features/workflow/presentation/workflow_workspace.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using namespace orvane;
using namespace workflow_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

// Tests share `window`, `container` and `repo` from the fixture. Those that need the whole section
// go through show(). Those that must fill a provider first, or that host a form or a control
// alone, call make() and build the widget themselves.
class WorkflowWorkspaceTest : public WorkflowFixture {
protected:
    // Runs make() first because the workspace takes `*container` in its constructor. Whatever a
    // test puts into `repo` before this call is there for the first load. The workspace is a child
    // of `window`, so a test deletes it itself only when it wants it gone early. `ownTheme` is
    // false in the theme switch test, which sets the theme on the application instead.
    WorkflowWorkspace* show(bool boss = false, QStringList permissions = {}, bool ownTheme = true) {
        make(boss, std::move(permissions), ownTheme);
        window.resize(1000, 700);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* w = new WorkflowWorkspace(*container, &window);
        layout->addWidget(w);
        window.show();
        // Lets queued events run, but promises nothing about loaded data: tests that need a pane,
        // a list or a count wait for it with waitUntil.
        drainEvents(10);
        return w;
    }
};

// An ordinary member gets four entries; the owner's fifth, 审批表单, is covered by the test for the
// owner. The launch pane is awaited before its headings are read, because the templates arrive
// asynchronously.
TEST_F(WorkflowWorkspaceTest, EntersOnLaunchWithFourOrFiveEntries) {
    WorkflowWorkspace* w = show(false);
    EXPECT_EQ(w->state().tab, "launch");
    // The starting width lies between the bounds 340 and 720 that the divider test runs into.
    EXPECT_EQ(w->state().listWidth, 560);
    EXPECT_TRUE(w->state().launchSearch.isEmpty());
    EXPECT_EQ(w->navLabels(), (QStringList{"发起审批", "待我处理", "我发起的", "已办"}));
    // The pane is checked for null inside the condition, since polling starts at once and the pane
    // may not be there yet. The same pattern guards listArea() and startForm() further down.
    ASSERT_TRUE(waitUntil([&] { return w->launchPane() && w->launchPane()->headings().size() == 2; }));
    EXPECT_EQ(w->launchPane()->headings(), (QStringList{"请假", "报销"}));
    EXPECT_TRUE(w->companyRow()->isVisible());
    EXPECT_EQ(w->companySelect()->displayedText(), "星河科技");
    // Without the right the forms entry only says why.
    w->chooseNav(QStringLiteral("templates"));
    // A refused entry must leave the tab as it was, so the bar text is the one visible effect of
    // the choice.
    EXPECT_EQ(w->state().tab, "launch");
    EXPECT_TRUE(company_test::barTexts(window).contains("仅管理员可管理审批表单"));
    workflow_test::saveShot(&window, QStringLiteral("launch"));
}

// Goes through a partial failure in three steps: the first load brings tiles and an error, a retry
// is held half way, then the retry succeeds. The headings are compared in each step, so tiles that
// vanish in between would be noticed.
TEST_F(WorkflowWorkspaceTest, LaunchShowsAFailedTemplateListBesideTheOther) {
    // Set before show(), so that the very first load already reports the partial failure.
    repo->partialFailure = QStringLiteral("[500] x");
    WorkflowWorkspace* w = show(false);
    window.resize(920, 640);
    ASSERT_TRUE(waitUntil([&] { return w->launchPane() && w->launchPane()->headings().size() == 2; }));
    // The expected text is built with the formatter itself. The check therefore pins the prefix
    // and the fallback "加载失败", and that the raw "[500] x" goes through the formatter, without
    // fixing the formatter's own wording.
    EXPECT_EQ(w->launchPane()->partialFailureText(), "部分审批表单未能加载：" +
                                                         formatDesktopApiError(ImApiException("[500] x"), "加载失败"));
    EXPECT_TRUE(w->launchPane()->partialRetryButton()->isVisible());
    EXPECT_EQ(w->launchPane()->stateText(), "");  // never "暂无可发起的审批表单"
    workflow_test::saveShot(&window, QStringLiteral("launch-partial"));
    // Its "重试" shows that it is working while the tiles stay, then what both lists brought.
    repo->partialFailure.reset();
    // The gate holds the reload until open() is called. Without it the answer could arrive before
    // the state in between has been looked at.
    repo->templatesGate = std::make_shared<Gate<bool>>();
    w->launchPane()->partialRetryButton()->click();
    // One waiter means the click has reached the repository. The drain after it gives the pane the
    // chance to redraw, so a pane that dropped its tiles while loading would fail the next checks.
    ASSERT_TRUE(waitUntil([&] { return repo->templatesGate->waiting() == 1; }));
    drainEvents();
    EXPECT_FALSE(w->launchPane()->partialRetryButton()->isEnabled());
    EXPECT_EQ(w->launchPane()->headings(), (QStringList{"请假", "报销"}));
    repo->templatesGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return w->launchPane() && w->launchPane()->partialFailureText().isEmpty(); }));
    EXPECT_EQ(w->launchPane()->headings(), (QStringList{"请假", "报销"}));
}

TEST_F(WorkflowWorkspaceTest, OwnerSeesFormsEntry) {
    WorkflowWorkspace* w = show(true);
    // The forms entry stands before 已办, not at the end, so the order of the labels matters as well
    // as their number.
    EXPECT_EQ(w->navLabels(), (QStringList{"发起审批", "待我处理", "我发起的", "审批表单", "已办"}));
    w->chooseNav(QStringLiteral("templates"));
    EXPECT_EQ(w->state().tab, "templates");
    workflow_test::saveShot(&window, QStringLiteral("templates"));
    w->chooseNav(QStringLiteral("history"));
    // The header is fetched after the move to "history", a list tab; its tab buttons are used
    // below to change to another list.
    ASSERT_NE(w->listHeader(), nullptr);
    workflow_test::saveShot(&window, QStringLiteral("history"));
    // The header's tabs follow the list-tab rule.
    w->listHeader()->tab("todo")->click();
    EXPECT_EQ(w->state().tab, "todo");
}

TEST_F(WorkflowWorkspaceTest, TodoBadgeShowsNinetyNinePlus) {
    QList<WorkflowInstance> many;
    for (int i = 0; i < 100; ++i) many << instance(QString::number(i), QStringLiteral("审批 %1").arg(i));
    repo->lists.insert("todo", many);
    WorkflowWorkspace* w = show();
    ASSERT_TRUE(waitUntil([&] { return w->todoCount() == 100; }));
    EXPECT_EQ(w->navItem("todo")->badgeText(), "99+");
    repo->lists.insert("todo", {});
    // Changing the fake's list is not noticed by itself; invalidating the provider makes it load
    // again.
    container->invalidate(workflowListProvider(QStringLiteral("todo")));
    ASSERT_TRUE(waitUntil([&] { return w->todoCount() == 0; }));
    EXPECT_EQ(w->navItem("todo")->badgeText(), "");
    // A failed reload keeps the count instead of showing none.
    repo->lists.insert("todo", many.mid(0, 3));
    // Three differs from both earlier counts, 100 and 0, so a badge of "3" after the failure can
    // only be the last good count.
    container->invalidate(workflowListProvider(QStringLiteral("todo")));
    ASSERT_TRUE(waitUntil([&] { return w->todoCount() == 3; }));
    repo->listFailure = QStringLiteral("服务器开小差");
    container->invalidate(workflowListProvider(QStringLiteral("todo")));
    // The expected result is that nothing changes, so there is no condition to wait for; the
    // events are drained and the badge is read afterwards.
    drainEvents(10);
    EXPECT_EQ(w->navItem("todo")->badgeText(), "3");
}

// A focus request is an id put into a provider. The workspace takes it, loads that instance's
// detail, picks the tab from the result, selects the instance and clears the provider. The test
// sends five requests in a row to one workspace: a to-do, an own request, the first again, an
// empty id and an unknown id.
TEST_F(WorkflowWorkspaceTest, FocusRequestOpensTodoOrInitiated) {
    WorkflowInstance mine = instance("i-mine", QStringLiteral("我的报销"), false);
    WorkflowInstance theirs = instance("i-theirs", QStringLiteral("张三请假"), true);
    repo->details.insert(mine.id, mine);
    repo->details.insert(theirs.id, theirs);
    repo->lists.insert("todo", {theirs});
    WorkflowWorkspace* w = show();
    container->set(workflowFocusInstanceIdProvider, OneShotText(QStringLiteral("i-theirs")));
    ASSERT_TRUE(waitUntil([&] { return w->state().selected.has_value(); }));
    EXPECT_EQ(w->state().tab, "todo");
    // The request is good for one use: once it has been handled, nothing may be left pending in
    // the provider.
    EXPECT_FALSE(isPending(container->read(workflowFocusInstanceIdProvider)));
    ASSERT_TRUE(waitUntil([&] { return w->listArea() && w->listArea()->detail(); }));
    EXPECT_EQ(w->listArea()->model()->shownId(), "i-theirs");
    EXPECT_TRUE(w->listArea()->detail()->actionLabels().contains("通过"));
    workflow_test::saveShot(&window, QStringLiteral("todo"));

    // An own request opens "initiated", pinned on top even before the list holds it.
    container->set(workflowFocusInstanceIdProvider, OneShotText(QStringLiteral("i-mine")));
    ASSERT_TRUE(waitUntil([&] { return w->state().tab == "initiated"; }));
    ASSERT_TRUE(waitUntil([&] { return w->listArea() && w->listArea()->shown() == WorkflowListArea::Shown::Data; }));
    EXPECT_EQ(w->listArea()->model()->rows().first().id, "i-mine");

    // The same id again after the provider went back to none is handled again; an empty id never.
    container->set(workflowFocusInstanceIdProvider, OneShotText(QStringLiteral("i-theirs")));
    ASSERT_TRUE(waitUntil([&] { return w->state().tab == "todo"; }));
    // Detail fetches so far. An empty id must leave this number unchanged, which shows that it is
    // dropped before the repository is asked.
    const int fetches = repo->count("detail ");
    container->set(workflowFocusInstanceIdProvider, OneShotText(QString()));
    drainEvents(5);
    EXPECT_EQ(repo->count("detail "), fetches);

    // One that cannot load ends on "todo" with the bar and is cleared.
    container->set(workflowFocusInstanceIdProvider, OneShotText(QStringLiteral("gone")));
    ASSERT_TRUE(waitUntil([&] { return company_test::barTexts(window).contains("无法打开该审批详情"); }));
    EXPECT_EQ(w->state().tab, "todo");
    EXPECT_FALSE(isPending(container->read(workflowFocusInstanceIdProvider)));
}

// Both requests must be in their providers before the workspace is built, so this test cannot use
// show(), which builds it directly after make().
TEST_F(WorkflowWorkspaceTest, PendingDraftWinsOverPendingFocus) {
    make(false);
    // The draft carries a template, a title and a value for "amount", and all three must appear in
    // the form. The title is not blank, so the template's name does not replace it.
    WorkflowStartDraft draft{QStringLiteral("c1"), QStringLiteral("星河科技"), expenseTemplate(),
                             QStringLiteral("差旅"), {{QStringLiteral("amount"), QStringLiteral("88")}}};
    container->set(workflowStartDraftProvider, std::optional<WorkflowStartDraft>(draft));
    container->set(workflowFocusInstanceIdProvider, OneShotText(QStringLiteral("i-1")));
    auto* w = new WorkflowWorkspace(*container, &window);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return w->startForm() && w->startForm()->chosenTemplate(); }));
    EXPECT_EQ(w->startForm()->chosenTemplate()->id, "t-expense");
    EXPECT_EQ(w->startForm()->titleField()->text(), "差旅");
    EXPECT_EQ(w->startForm()->fieldController("amount")->text(), "88");
    EXPECT_FALSE(container->read(workflowStartDraftProvider).has_value());
    // The draft is used up, but the focus request stays pending and no detail is fetched for it:
    // losing to the draft does not discard it.
    EXPECT_TRUE(isPending(container->read(workflowFocusInstanceIdProvider)));
    EXPECT_EQ(repo->count("detail "), 0);
}

// Follows one request from the tile to the list: the tile opens the form, an incomplete form is
// refused, a complete one is sent once, and the answer moves the section to "initiated" with the
// new instance shown.
TEST_F(WorkflowWorkspaceTest, LaunchTileOpensFormAndSubmitOpensInitiated) {
    WorkflowWorkspace* w = show();
    ASSERT_TRUE(waitUntil([&] { return w->launchPane() && w->launchPane()->grids().size() == 2; }));
    // The grids stand in the order of the headings, 请假 and then 报销, so index 1 is the expense
    // group.
    auto* tile = w->launchPane()->grids()[1]->tiles().first();
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w->startForm() && w->startForm()->chosenTemplate(); }));
    StartCompanyWorkflowForm* form = w->startForm();
    EXPECT_EQ(form->chosenTemplate()->id, "t-expense");
    EXPECT_EQ(form->titleField()->text(), "报销");  // blank draft title: the template's name
    EXPECT_TRUE(form->changeTemplateButton()->isVisibleTo(form));
    workflow_test::saveShot(&window, QStringLiteral("start-form"));

    // The amount is still empty, so the form refuses by itself and the repository sees no start.
    form->submit();
    EXPECT_EQ(form->errorText(), "请填写金额");
    EXPECT_EQ(repo->count("start"), 0);
    form->fieldController("amount")->setText(QStringLiteral("  42.5 "));
    form->titleField()->setText(QStringLiteral("  出差报销 "));
    // Keeps the first start unanswered, so that the following attempts meet a form that is still
    // submitting.
    repo->startGate = std::make_shared<Gate<bool>>();
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    // Two clicks and a direct call make three attempts. The direct call does not pass through the
    // button, so disabling the button is not enough: the form itself has to refuse while a request
    // is under way.
    form->submit();
    EXPECT_EQ(repo->count("start"), 1);
    EXPECT_EQ(form->submitButton()->label(), "提交中…");
    EXPECT_FALSE(form->submitButton()->isEnabled());
    // The recorded call shows what was really sent: "  42.5 " became 42.5 and "  出差报销 " lost its
    // spaces too.
    EXPECT_EQ(repo->calls.filter(QStringLiteral("start")).first(), "start c1 t-expense [出差报销] amount=42.5");
    // Counted while the start is still held, so any load above this number comes after the request
    // was sent.
    const int listLoads = repo->count("mine initiated");
    repo->startGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return w->state().tab == "initiated"; }));
    EXPECT_FALSE(w->state().draft);
    // "new-1" is the id of the instance the fake answers with. The section asks for it by id, and
    // the list area then shows the same id.
    EXPECT_EQ(w->state().wantedId, "new-1");
    ASSERT_TRUE(waitUntil([&] { return w->listArea() && w->listArea()->shown() == WorkflowListArea::Shown::Data; }));
    EXPECT_EQ(w->listArea()->model()->shownId(), "new-1");
    EXPECT_GT(repo->count("mine initiated"), listLoads);
    workflow_test::saveShot(&window, QStringLiteral("initiated"));
}

// Uses one workspace for the whole life of a list: search, selection, divider, empty list, failed
// load and retry. The steps build on each other, so the selection and the tab left by one step are
// the start of the next.
TEST_F(WorkflowWorkspaceTest, ListTabsSearchDividerAndWidening) {
    repo->lists.insert("todo", {instance("1", QStringLiteral("报销"), true), instance("2", QStringLiteral("请假"), true)});
    // Neither title contains 李, so the search below can find item 2 only by its initiator's name.
    repo->lists["todo"][1].initiatorName = QStringLiteral("李四");
    WorkflowWorkspace* w = show();
    w->chooseNav(QStringLiteral("todo"));
    ASSERT_TRUE(waitUntil([&] { return w->listArea() && w->listArea()->shown() == WorkflowListArea::Shown::Data; }));
    drainEvents(5);
    EXPECT_EQ(window.size(), QSize(1000, 700));  // never widened
    w->searchField()->setText(QStringLiteral("李"));
    EXPECT_EQ(w->listArea()->model()->rows().size(), 1);
    // Nothing has been chosen yet, so the shown item moves to the one row that the search leaves.
    EXPECT_EQ(w->listArea()->model()->shownId(), "2");
    w->searchField()->clear();
    EXPECT_EQ(w->listArea()->model()->rows().size(), 2);

    // A tapped row stays when the sidebar entry is chosen again; a list tab chosen again clears it.
    w->listArea()->list()->clicked(w->listArea()->model()->index(1));
    EXPECT_EQ(w->state().selected->id, "2");
    // Taken before the entry is chosen again. The wait for a higher number shows that choosing the
    // current entry reloads the list although it keeps the selection.
    const int loads = repo->count("mine todo");
    w->chooseNav(QStringLiteral("todo"));
    EXPECT_EQ(w->state().selected->id, "2");
    ASSERT_TRUE(waitUntil([&] { return repo->count("mine todo") > loads; }));
    w->chooseListTab(QStringLiteral("todo"));
    EXPECT_FALSE(w->state().selected);

    // Values far beyond either end stop at the bounds: 1000 leaves the width at 720, and -1000
    // brings it to 340.
    w->resizeList(1000);
    EXPECT_EQ(w->state().listWidth, 720);
    // Shown narrower, so that the detail keeps its room.
    EXPECT_EQ(w->listArea()->listColumn()->width(), workflowShownListWidth(720, w->listArea()->width()));
    // The stored width and the drawn width are separate. The state keeps the 720 that was asked
    // for, while workflowShownListWidth() gives a smaller column in this 1000 wide window.
    EXPECT_LT(w->listArea()->listColumn()->width(), 720);
    w->resizeList(-1000);
    EXPECT_EQ(w->state().listWidth, 340);

    // An empty "initiated" list.
    w->chooseListTab(QStringLiteral("initiated"));
    ASSERT_TRUE(waitUntil([&] { return w->listArea() && w->listArea()->shown() == WorkflowListArea::Shown::Empty; }));
    EXPECT_EQ(w->listArea()->stateText(), "暂无我发起的审批");
    workflow_test::saveShot(&window, QStringLiteral("empty"));

    // A failed load shows its error and "重试", never the empty text.
    repo->listFailure = QStringLiteral("网络异常");
    container->invalidate(workflowListProvider(QStringLiteral("initiated")));
    ASSERT_TRUE(waitUntil([&] { return w->listArea()->shown() == WorkflowListArea::Shown::Error; }));
    // Compared through the same formatter the user's text comes from; the fallback passed to it is
    // "待办加载失败", although the list is "initiated".
    EXPECT_EQ(w->listArea()->stateText(), formatDesktopApiError(ImApiException(QStringLiteral("网络异常")),
                                                                QStringLiteral("待办加载失败")));
    // "重试" shows that it is working: the loading page replaces the error, then the answer shows.
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "fails again" : "answers");
        // A new gate for each round, so that one waiter always means this round's request and the
        // gate opened in the last round lets nothing through early.
        repo->listGate = std::make_shared<Gate<bool>>();
        // The first round keeps the failure and must come back to the error. The second clears it
        // before the click and ends on the empty page, as the list has no entries.
        if (!fails) repo->listFailure.reset();
        w->listArea()->retryButton()->click();
        ASSERT_TRUE(waitUntil([&] { return repo->listGate->waiting() == 1; }));
        drainEvents();
        EXPECT_EQ(w->listArea()->shown(), WorkflowListArea::Shown::Loading);
        EXPECT_FALSE(w->listArea()->retryButton()->isVisible());
        repo->listGate->open(true);
        // The end state differs by round, and the retry button has to follow it: visible again
        // after another failure, hidden after an answer.
        const auto after = fails ? WorkflowListArea::Shown::Error : WorkflowListArea::Shown::Empty;
        ASSERT_TRUE(waitUntil([&] { return w->listArea()->shown() == after; }));
        EXPECT_EQ(w->listArea()->retryButton()->isVisible(), fails);
    }
    repo->listGate.reset();
}

// Takes a decision through its whole path: the action button opens a dialog, the dialog sends the
// comment, a refusal leaves it open, and a success closes it and puts the updated instance into
// the selection.
TEST_F(WorkflowWorkspaceTest, DetailActionReportsTheUpdatedInstance) {
    WorkflowInstance item = instance("1", QStringLiteral("报销"), true);
    // Both items are made with the same flag, so this hint alone takes the actions away from the
    // first one.
    item.viewerHint = QStringLiteral("TRANSFERRED");
    repo->lists.insert("todo", {item, instance("2", QStringLiteral("请假"), true)});
    WorkflowWorkspace* w = show();
    w->chooseNav(QStringLiteral("todo"));
    ASSERT_TRUE(waitUntil([&] { return w->listArea() && w->listArea()->detail(); }));
    EXPECT_TRUE(w->listArea()->detail()->actionLabels().isEmpty());  // handed to somebody else
    w->listArea()->list()->clicked(w->listArea()->model()->index(1));
    ASSERT_TRUE(waitUntil([&] { return w->listArea()->detail() && w->listArea()->detail()->instance().id == "2"; }));
    // The real comment dialog: a refusal shows in it, with the server's reason and the text kept.
    QPointer<WorkflowInstanceDetail> detail = w->listArea()->detail();
    detail->actionButton(QStringLiteral("驳回"))->click();
    // A QPointer turns null when its object is destroyed. That lets the test tell a dialog that
    // stayed open from one that was closed and deleted.
    QPointer<QDialog> dialog;
    // The dialog does not have to exist when click() returns, so it is looked up by object name
    // until it is there and visible.
    ASSERT_TRUE(waitUntil([&] {
        dialog = window.findChild<QDialog*>(QStringLiteral("workflowTextDialog"));
        return dialog && dialog->isVisible();
    }));
    auto* field = dialog->findChild<QPlainTextEdit*>();
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("companyConfirmOk"));
    ASSERT_TRUE(field && ok);
    // The spaces around the text serve two checks: the field must keep them after the refusal,
    // while the text that is sent must be trimmed.
    testing_support::commitText(field, QStringLiteral("  材料不全  "));
    // The fake refuses a decision with this same field, not just the start of a request.
    repo->startFailure = QStringLiteral("审批已被他人处理");
    repo->actGate = std::make_shared<Gate<bool>>();
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return repo->actGate->waiting() == 1; }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(ok->isEnabled());  // busy
    repo->actGate->open(true);
    // The button coming back marks the end of the refused request; only then is it meaningful to
    // look for the error text.
    ASSERT_TRUE(waitUntil([&] { return ok->isEnabled(); }));
    drainEvents();
    // Checked after the drain, since a deletion that had been queued would have happened by now.
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    auto* error = dialog->findChild<QLabel*>(QStringLiteral("workflowTextError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "审批已被他人处理");
    EXPECT_EQ(field->toPlainText(), "  材料不全  ");
    // The refused decision must not reach the state. The selection may be empty, so its status is
    // read only if there is one.
    EXPECT_FALSE(w->state().selected && w->state().selected->status == "REJECTED");
    // Sent again: it goes through, the dialog closes and the list takes the answer.
    repo->startFailure.reset();
    repo->actGate.reset();
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w->state().selected && w->state().selected->status == "REJECTED"; }));
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    // Two calls are recorded for instance 2, the refused one and the accepted one, both with the
    // trimmed text.
    EXPECT_EQ(repo->count("act REJECTED [材料不全] 2"), 2);
}

// Another approver decides the item open in 待办: it leaves the reloaded list, and the pinned
// copy must not keep offering 通过 / 驳回. Reached by the realtime update (the cached detail
// dropped, the list reloaded) and by a plain "刷新" of the list with no update at all.
TEST_F(WorkflowWorkspaceTest, AnItemAnotherApproverDecidedOffersNoDecision) {
    // Three items for two rounds: 2 is decided in the first, 3 in the second, and 1 stays in the
    // list throughout.
    repo->lists.insert("todo", {instance("1", QStringLiteral("报销"), true), instance("2", QStringLiteral("请假"), true),
                                instance("3", QStringLiteral("出差"), true)});
    WorkflowWorkspace* w = show();
    w->chooseNav(QStringLiteral("todo"));
    ASSERT_TRUE(waitUntil([&] { return w->listArea() && w->listArea()->detail(); }));
    // Both rounds end with the same reload of the list. The first also drops the cached detail,
    // while in the second the workspace has to find out by itself that its copy is outdated.
    for (const bool packet : {true, false}) {
        SCOPED_TRACE(packet ? "realtime update" : "list refresh");
        const QString id = packet ? QStringLiteral("2") : QStringLiteral("3");
        // In the second round item 2 has left the list but may still be pinned among the rows, so
        // a fixed index would be unreliable. Item 3 is last in either case, and the next line
        // checks it.
        const int row = packet ? 1 : w->listArea()->model()->rows().size() - 1;
        ASSERT_EQ(w->listArea()->model()->rows()[row].id, id);
        w->listArea()->list()->clicked(w->listArea()->model()->index(row));
        ASSERT_TRUE(waitUntil([&] { return w->listArea()->detail()->instance().id == id; }));
        EXPECT_TRUE(w->listArea()->detail()->actionLabels().contains(QStringLiteral("通过")));

        // Stands for the server's answer after the other decision: approved, and with the flag
        // that gives the viewer no decision.
        WorkflowInstance decided = instance(id, QStringLiteral("x"), false);
        decided.status = QStringLiteral("APPROVED");
        repo->details.insert(id, decided);
        QList<WorkflowInstance> left;
        // The reloaded list must lack the decided item, so the copy on the screen can only be
        // corrected by fetching its detail.
        for (const WorkflowInstance& i : repo->lists.value("todo"))
            if (i.id != id) left << i;
        repo->lists.insert("todo", left);
        if (packet) repo->dropDetails({id});
        container->invalidate(workflowListProvider(QStringLiteral("todo")));
        // The detail is fetched again on each poll, because the widget may be replaced while the
        // new data arrives.
        ASSERT_TRUE(waitUntil([&] {
            WorkflowInstanceDetail* d = w->listArea()->detail();
            return d && d->instance().id == id && d->instance().status == u"APPROVED";
        }));
        EXPECT_FALSE(w->listArea()->detail()->actionLabels().contains(QStringLiteral("通过")));
        EXPECT_FALSE(w->listArea()->detail()->actionLabels().contains(QStringLiteral("驳回")));
        EXPECT_EQ(w->state().selected->status, "APPROVED");
        drainEvents();
        // Exactly one reload per decided item. The drain before it gives a second, needless fetch
        // time to show up in the count.
        EXPECT_EQ(repo->count(QStringLiteral("reload ") + id), 1);
    }
}

// Hosts the form alone, without the workspace and with no callbacks set. The template list is
// changed under it twice, first so that the chosen template is still there and then so that it is
// gone.
TEST_F(WorkflowWorkspaceTest, StartFormKeepsTypedValuesAcrossReloads) {
    make(false);
    // The title is blank, so the template's name 请假 takes its place. "days" is a field of the
    // template and is filled in; "nope" is an extra key, and the form must open with it present.
    WorkflowStartDraft draft{QStringLiteral("c1"), QStringLiteral("星河科技"), leaveTemplate(), QStringLiteral("  "),
                             {{QStringLiteral("days"), QStringLiteral("3")}, {QStringLiteral("nope"), QStringLiteral("x")}}};
    StartCompanyWorkflowForm::Callbacks callbacks;
    auto* form = new StartCompanyWorkflowForm(*container, draft, callbacks, &window);
    window.resize(900, 700);
    form->resize(900, 700);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return form->chosenTemplate().has_value(); }));
    EXPECT_EQ(form->titleField()->text(), "请假");
    EXPECT_EQ(form->fieldController("days")->text(), "3");
    form->titleField()->setText(QStringLiteral("年假"));
    form->fieldController("reason")->setText(QStringLiteral("回家"));
    // Still offered in a changed list: nothing typed is lost.
    WorkflowTemplate trip = expenseTemplate();
    // A copy of the expense template under a new id and name. The list really changes, while the
    // chosen leave template stays in it.
    trip.id = QStringLiteral("t-trip");
    trip.name = QStringLiteral("出差");
    repo->templates.append(trip);
    container->invalidate(companyScopeWorkflowTemplatesProvider(QStringLiteral("c1")));
    // The first load counts as one, so two means the reload was asked for. The drain then lets the
    // form take the answer before the typed values are compared.
    ASSERT_TRUE(waitUntil([&] { return repo->count("templates") >= 2; }));
    drainEvents(5);
    EXPECT_EQ(form->fieldController("reason")->text(), "回家");
    EXPECT_EQ(form->titleField()->text(), "年假");
    // Gone: the form says so and keeps the title.
    repo->templates = {expenseTemplate()};
    container->invalidate(companyScopeWorkflowTemplatesProvider(QStringLiteral("c1")));
    // With the leave template gone the form moves to the one that is left. The title 年假 was typed
    // by the user, so it is not replaced by the new template's name.
    ASSERT_TRUE(waitUntil([&] { return form->chosenTemplate() && form->chosenTemplate()->id == "t-expense"; }));
    EXPECT_EQ(form->titleField()->text(), "年假");
    EXPECT_TRUE(form->errorText().contains("已不可用"));
    EXPECT_FALSE(form->changeTemplateButton()->isVisibleTo(form));  // one template only
    // A failed start keeps what was typed and shows the server's words.
    form->fieldController("amount")->setText(QStringLiteral("9"));
    repo->startFailure = QStringLiteral("余额不足");
    form->submit();
    // The failure arrives asynchronously; the message is read once the form is no longer
    // submitting.
    ASSERT_TRUE(waitUntil([&] { return !form->submitting(); }));
    EXPECT_EQ(form->errorText(), "余额不足");
    EXPECT_EQ(form->fieldController("amount")->text(), "9");
}

// Covers the order of the checks in submit(), what is sent for an empty optional field, and a
// template list that fails as a whole.
TEST_F(WorkflowWorkspaceTest, StartFormTitleAndFailedLoad) {
    make(false);
    StartCompanyWorkflowForm::Callbacks callbacks;
    // No template is given, so the form chooses one itself: the leave template, as the recorded
    // start call below shows.
    WorkflowStartDraft draft{QStringLiteral("c1"), QStringLiteral("星河科技"), std::nullopt, QString(), {}};
    auto* form = new StartCompanyWorkflowForm(*container, draft, callbacks, &window);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return form->chosenTemplate().has_value(); }));
    // The title is checked before the fields. "days" is empty as well at this point, yet the
    // message is about the title.
    form->titleField()->setText(QStringLiteral("   "));
    form->submit();
    EXPECT_EQ(form->errorText(), "请填写审批标题");
    form->titleField()->setText(QStringLiteral("请假"));
    // Spaces alone count as empty for a required field, just as they do for the title.
    form->fieldController("days")->setText(QStringLiteral("   "));
    form->submit();
    EXPECT_EQ(form->errorText(), "请填写请假天数");
    EXPECT_EQ(repo->count("start"), 0);
    form->fieldController("days")->setText(QStringLiteral("2"));
    form->submit();
    ASSERT_TRUE(waitUntil([&] { return repo->count("start") == 1; }));
    // The optional "reason" was left empty and is still sent, as "reason=", instead of being left
    // out.
    EXPECT_EQ(repo->calls.filter(QStringLiteral("start")).first(), "start c1 t-leave [请假] days=2,reason=");
    // Removed before the failure is set up, so that just the second form takes part in the failed
    // load.
    delete form;

    repo->templatesFailure = QStringLiteral("审批服务不可用");
    container->invalidate(companyScopeWorkflowTemplatesProvider(QStringLiteral("c1")));
    auto* failed = new StartCompanyWorkflowForm(*container, draft, callbacks, &window);
    // With no templates at all there is nothing to fill in, so the error takes the place of the
    // form. A partial failure, in the next test, leaves the form in place.
    ASSERT_TRUE(waitUntil([&] { return failed->shown() == StartCompanyWorkflowForm::Shown::Error; }));
    EXPECT_EQ(failed->stateText(), "审批服务不可用");
    // "重试" shows that it is working, then the form.
    EXPECT_TRUE(failed->retryButton()->isVisibleTo(failed));
    repo->templatesFailure.reset();
    repo->templatesGate = std::make_shared<Gate<bool>>();
    failed->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return repo->templatesGate->waiting() == 1; }));
    drainEvents();
    // The retry of a complete failure goes back to the loading page, and the form is built once
    // the answer is there.
    EXPECT_EQ(failed->shown(), StartCompanyWorkflowForm::Shown::Loading);
    repo->templatesGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return failed->shown() == StartCompanyWorkflowForm::Shown::Form; }));
    EXPECT_EQ(failed->chosenTemplate()->id, "t-leave");
}

// One of the two template lists failed: the form offers what the other brought, says so above
// the form with "重试", and keeps what was typed when the retry brings both.
TEST_F(WorkflowWorkspaceTest, StartFormShowsAFailedTemplateListBesideTheOther) {
    // Set before show(), so the launch pane and the form opened from it both work with the
    // incomplete result.
    repo->partialFailure = QStringLiteral("[500] x");
    WorkflowWorkspace* w = show(false);
    window.resize(920, 640);
    ASSERT_TRUE(waitUntil([&] { return w->launchPane() && w->launchPane()->grids().size() == 2; }));
    QTest::mouseClick(w->launchPane()->grids()[1]->tiles().first(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w->startForm() && w->startForm()->shown() == StartCompanyWorkflowForm::Shown::Form; }));
    // The same form is used before and after the retry, so the last check is about an amount that
    // outlived the reload of the templates.
    QPointer<StartCompanyWorkflowForm> form = w->startForm();
    EXPECT_EQ(form->chosenTemplate()->id, "t-expense");
    EXPECT_EQ(form->partialFailureText(), "部分审批表单未能加载：" +
                                              formatDesktopApiError(ImApiException("[500] x"), "加载失败"));
    EXPECT_TRUE(form->partialRetryButton()->isVisible());
    workflow_test::saveShot(&window, QStringLiteral("start-form-partial"));
    form->fieldController("amount")->setText(QStringLiteral("12"));
    repo->partialFailure.reset();
    repo->templatesGate = std::make_shared<Gate<bool>>();
    form->partialRetryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return repo->templatesGate->waiting() == 1; }));
    drainEvents();
    EXPECT_FALSE(form->partialRetryButton()->isEnabled());
    // Only the retry button is disabled while the reload is held. The form stays on screen and
    // does not switch to its loading page, which would hide what is being typed.
    EXPECT_EQ(form->shown(), StartCompanyWorkflowForm::Shown::Form);
    repo->templatesGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return form->partialFailureText().isEmpty(); }));
    EXPECT_EQ(form->fieldController("amount")->text(), "12");
}

// Each control is paired with a WorkflowFieldController that holds its text. The test drives the
// control and reads the controller, or the other way round, and replaces the pickers with
// functions that answer at once.
TEST_F(WorkflowWorkspaceTest, FormControlsFilterNumbersAndRunPickers) {
    make(false);
    window.show();
    // The controller is declared before its control. Locals are destroyed in reverse order, so the
    // control goes first and does not outlive the controller it was given.
    WorkflowFieldController number;
    WorkflowFormControl numberControl(formField("n", "金额", "number", true), &number, &window);
    numberControl.lineEdit()->setFocus();
    // The minus and the comma are dropped as they are typed, which leaves "125" in both the field
    // and the controller.
    QTest::keyClicks(numberControl.lineEdit(), QStringLiteral("-12,5"));
    EXPECT_EQ(number.text(), "125");
    EXPECT_EQ(numberControl.lineEdit()->text(), "125");
    numberControl.lineEdit()->clear();
    // The filter works on characters and does not check that the whole is a number: "1.2.3" is
    // kept as typed.
    QTest::keyClicks(numberControl.lineEdit(), QStringLiteral("1.2.3"));
    EXPECT_EQ(number.text(), "1.2.3");

    WorkflowFieldController select(QStringLiteral("婚假"));
    WorkflowFormControl selectControl(formField("s", "请假类型", "multiSelect", false, {"年假", "病假"}), &select,
                                      &window);
    // The stored value 婚假 is not among the options, so the select shows its placeholder. The
    // controller keeps the value all the same and does not lose it by being displayed.
    EXPECT_EQ(selectControl.select()->displayedText(), "请选择请假类型");
    EXPECT_EQ(select.text(), "婚假");
    select.setText(QStringLiteral("病假"));
    EXPECT_EQ(selectControl.select()->displayedText(), "病假");

    std::optional<QDate> askedDate;
    std::optional<QTime> askedTime;
    std::optional<QTime> answerTime = QTime(8, 30);
    // The pickers are shared by the whole process. They are saved here and put back at the end,
    // because the next test needs the real dialogs.
    WorkflowPickers saved = WorkflowPickers::current();
    // The lambdas record the value they are asked to start from. They capture by reference, so
    // `answerTime` is read when the picker runs and can be changed between the steps.
    WorkflowPickers::current().pickDate = [&](QWidget*, QDate initial, QDate, QDate) -> QCoro::Task<std::optional<QDate>> {
        askedDate = initial;
        co_return QDate(2024, 6, 2);
    };
    WorkflowPickers::current().pickTime = [&](QWidget*, QTime initial) -> QCoro::Task<std::optional<QTime>> {
        askedTime = initial;
        co_return answerTime;
    };
    // A loosely written time is still understood: "9:5" opens the picker at 09:05, and the answer
    // is written back with two digits each.
    WorkflowFieldController time(QStringLiteral("9:5"));
    WorkflowFormControl timeControl(formField("t", "时间", "time", false), &time, &window);
    answerTime = QTime(9, 5);
    timeControl.openPicker();
    ASSERT_TRUE(waitUntil([&] { return askedTime.has_value(); }));
    drainEvents(3);
    EXPECT_EQ(*askedTime, QTime(9, 5));
    EXPECT_EQ(time.text(), "09:05");

    WorkflowFieldController at(QStringLiteral("2024-05-01 08:30:59"));
    WorkflowFormControl atControl(formField("d", "开始", "datetime", false), &at, &window);
    // Emptied so that the wait below sees this run's question and not the one from the time
    // control.
    askedTime.reset();
    answerTime = std::nullopt;  // the time picker is cancelled
    atControl.openPicker();
    ASSERT_TRUE(waitUntil([&] { return askedTime.has_value(); }));
    drainEvents(3);
    // The date picker has already answered 2 June when the time picker is cancelled. A date and
    // time is written as a whole or not at all, so the old text stays, seconds included. The
    // seconds are left out of the time offered to the picker: 08:30:59 becomes 08:30.
    EXPECT_EQ(*askedDate, QDate(2024, 5, 1));
    EXPECT_EQ(*askedTime, QTime(8, 30));
    EXPECT_EQ(at.text(), "2024-05-01 08:30:59");
    answerTime = QTime(18, 0);
    atControl.openPicker();
    // With both answers given the text is replaced, in the form without seconds.
    ASSERT_TRUE(waitUntil([&] { return at.text() == "2024-06-02 18:00"; }));

    WorkflowFieldController old(QStringLiteral("1990-01-01"));
    WorkflowFormControl oldControl(formField("o", "日期", "date", false), &old, &window);
    oldControl.openPicker();
    ASSERT_TRUE(waitUntil([&] { return old.text() == "2024-06-02"; }));
    EXPECT_EQ(*askedDate, QDate(2000, 1, 1));  // clamped into the picker's range
    // Without this the replaced pickers would stay in use, and their captured locals end with this
    // test.
    WorkflowPickers::current() = saved;
}

// The real pickers, driven as a user does (a day chosen, "确定"; a time typed, "确定"): their
// answer reaches the field although the dialogs ask to be deleted on close.
TEST_F(WorkflowWorkspaceTest, RealDateAndTimePickersFillTheField) {
    make(false);
    window.resize(600, 400);
    window.show();
    // Finds a dialog by object name but accepts only a visible one, because a closed dialog with
    // the same name may still be waiting for its deletion. Returns null when the wait runs out,
    // which is why the callers assert the result.
    const auto shownDialog = [&](const char* name) -> QDialog* {
        QDialog* found = nullptr;
        waitUntil([&] {
            for (QDialog* d : window.findChildren<QDialog*>(QString::fromLatin1(name)))
                if (d->isVisible()) found = d;
            return found != nullptr;
        });
        return found;
    };
    WorkflowFieldController at;
    WorkflowFormControl atControl(formField("d", "开始时间", "datetime", true), &at, &window);
    atControl.show();
    // Opened by a click on the field, the way a user does it; the date control below uses
    // openPicker() directly.
    QTest::mouseClick(atControl.pickerField(), Qt::LeftButton);
    QDialog* dates = shownDialog("appDatePicker");
    ASSERT_NE(dates, nullptr);
    auto* calendar = dates->findChild<QCalendarWidget*>();
    // Selecting the day only marks it. The confirm button ends the first dialog, and then the time
    // dialog follows.
    calendar->setSelectedDate(QDate(2024, 6, 3));
    QTest::mouseClick(dates->findChild<QPushButton*>(QStringLiteral("appPickerConfirm")), Qt::LeftButton);
    QDialog* times = shownDialog("appTimePicker");
    ASSERT_NE(times, nullptr);
    // Typed and confirmed with Enter, as a user does with the keyboard.
    auto* hours = times->findChild<QSpinBox*>(QStringLiteral("appPickerHour"));
    auto* minutes = times->findChild<QSpinBox*>(QStringLiteral("appPickerMinute"));
    hours->setValue(9);
    minutes->setValue(29);
    // The key press steps the minutes from 29 to 30, so the expected 09:30 also shows that the
    // typed change counts. Enter then confirms the dialog.
    QTest::keyClick(minutes, Qt::Key_Up);
    QTest::keyClick(minutes, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return at.text() == "2024-06-03 09:30"; })) << at.text().toStdString();
    EXPECT_FALSE(atControl.pickerField()->showsPlaceholder());

    // Enter on the calendar chooses the day as "确定" does; "取消" keeps what was there.
    WorkflowFieldController day;
    WorkflowFormControl dayControl(formField("s", "开始日期", "date", true), &day, &window);
    dayControl.show();
    dayControl.openPicker();
    dates = shownDialog("appDatePicker");
    ASSERT_NE(dates, nullptr);
    calendar = dates->findChild<QCalendarWidget*>();
    calendar->setSelectedDate(QDate(2024, 7, 1));
    // Key presses in a QCalendarWidget are handled by the view inside it, so Enter is sent there
    // and not to the calendar itself.
    QWidget* grid = calendar->findChild<QAbstractItemView*>();
    ASSERT_NE(grid, nullptr);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return day.text() == "2024-07-01"; })) << day.text().toStdString();
    dayControl.openPicker();
    dates = shownDialog("appDatePicker");
    ASSERT_NE(dates, nullptr);
    // A different day is marked before "取消", so the unchanged text proves that the mark was
    // discarded and not merely equal to the old value.
    dates->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2024, 8, 8));
    QTest::mouseClick(dates->findChild<QPushButton*>(QStringLiteral("appPickerCancel")), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(day.text(), "2024-07-01");
    // Deletion is queued when the dialog closes, so it is awaited and not expected at once.
    EXPECT_TRUE(waitUntil([&] { return !window.findChild<QDialog*>(QStringLiteral("appDatePicker")); }))
        << "a closed picker is deleted";
}

// "提交" with required fields left empty: each says so at the field in the error colour (as
// drawn, in both themes), the form scrolls up to the first, and typing clears its message.
TEST_F(WorkflowWorkspaceTest, EmptyRequiredFieldsSayItAtTheFieldAndTheFormScrollsThere) {
    // Each round makes its own container, theme and form. The form is given `*container`, so it is
    // deleted at the end of the round, before make() runs again.
    for (const bool dark : {false, true}) {
        make(false);
        const AppTheme& theme = dark ? AppTheme::dark() : AppTheme::light();
        theme.applyTo(&window);
        WorkflowTemplate tall = leaveTemplate();
        // Eight optional fields make the form taller than the 640 high window and put the two
        // required ones far apart: "days" near the top, "place" at the very end.
        for (int i = 0; i < 8; ++i)
            tall.form.append(formField(QStringLiteral("note%1").arg(i), "备注", "text", false));
        tall.form.append(formField("place", "地点", "text", true));
        repo->templates = {tall};
        container->invalidate(companyScopeWorkflowTemplatesProvider(QStringLiteral("c1")));
        WorkflowStartDraft draft{QStringLiteral("c1"), QStringLiteral("星河科技"), tall, QStringLiteral("请假"), {}};
        window.resize(920, 640);
        // A widget can have just one layout, so the second round uses the one from the first.
        auto* layout = window.layout() ? window.layout() : new QVBoxLayout(&window);
        auto* form = new StartCompanyWorkflowForm(*container, draft, {}, &window);
        layout->addWidget(form);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return form->shown() == StartCompanyWorkflowForm::Shown::Form; }));
        QScrollBar* bar = form->formScroll()->verticalScrollBar();
        // The scroll range comes with the layout's next pass, later on a slow build.
        ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }))
            << "the form must be taller than the window for this case";
        // Starts from the bottom, where "days" is out of view, so that the scroll back up can be
        // seen.
        bar->setValue(bar->maximum());
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QLabel* days = form->fieldError(QStringLiteral("days"));
        QLabel* place = form->fieldError(QStringLiteral("place"));
        ASSERT_TRUE(days && place);
        EXPECT_EQ(days->text(), "请填写请假天数");
        EXPECT_EQ(place->text(), "请填写地点");
        // Without a key, fieldError() gives the label of the title.
        EXPECT_FALSE(form->fieldError(std::nullopt)->isVisible());  // the title is there
        EXPECT_FALSE(form->fieldError(QStringLiteral("reason"))->isVisible());
        EXPECT_EQ(repo->count("start"), 0);
        // Scrolled so that the first field's message shows.
        ASSERT_TRUE(waitUntil([&] {
            // The label's box is translated into the viewport's coordinates and must lie in it
            // completely; a message cut off at the edge does not count as shown.
            const QRect shown = form->formScroll()->viewport()->rect();
            const QRect at(days->mapTo(form->formScroll()->viewport(), QPoint(0, 0)), days->size());
            return days->isVisible() && shown.contains(at);
        })) << bar->value();
        // Drawn in the error colour: the darkest ink of the message is the theme's error red.
        const QImage ink = days->grab().toImage();
        // Counts the pixels whose red, green and blue are each less than 40 away from the theme's
        // error colour. The tolerance lets softened glyph edges count too, and more than ten are
        // needed, so a few stray pixels do not pass.
        int reddish = 0;
        for (int y = 0; y < ink.height(); ++y)
            for (int x = 0; x < ink.width(); ++x) {
                const QColor c = ink.pixelColor(x, y);
                const QColor e = theme.colors().error;
                if (qAbs(c.red() - e.red()) < 40 && qAbs(c.green() - e.green()) < 40 && qAbs(c.blue() - e.blue()) < 40)
                    ++reddish;
            }
        EXPECT_GT(reddish, 10) << (dark ? "dark" : "light");
        if (!dark) workflow_test::saveShot(&window, QStringLiteral("start-form-required"));
        QTest::keyClicks(form->fieldControl("days")->lineEdit(), QStringLiteral("2"));
        // Typing removes the message of that field at once, without another submit, and leaves the
        // one at "place" alone.
        EXPECT_FALSE(days->isVisible());
        EXPECT_TRUE(place->isVisible());
        delete form;
        drainEvents();
    }
}

// The to-do screen and the side panel in the client's default window and in its smallest, beside
// the rail at its default width, in both themes: the list keeps its status column, every action
// of the shown instance lies within the window, and opening items never resizes the window.
TEST_F(WorkflowWorkspaceTest, TodoScreenAndSidePanelFitTheWindowWithoutResizingIt) {
    // A long title and a long reason press on the width of the list and the detail. The second
    // item is short but may be withdrawn as well, so the two are shown in different arrangements.
    WorkflowInstance first = instance("1", QStringLiteral("张三提交的年假申请（三天，含周末）"), true);
    first.formData = {{QStringLiteral("reason"), QStringLiteral("请假事由"), QStringLiteral("回老家探亲，顺便处理家中事务")}};
    WorkflowInstance second = instance("2", QStringLiteral("报销"), true);
    second.canWithdraw = true;
    repo->lists.insert("todo", {first, second});
    // The side panel gets just the id "1" and looks the instance up, so the detail has to be
    // there.
    repo->details.insert("1", first);
    // Maps the widget's box into the window's coordinates and requires all of it to lie inside.
    const auto inWindow = [&](QWidget* widget) {
        const QRect box(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        return widget->isVisible() && window.rect().contains(box);
    };
    // Two sizes in two themes make four rounds, all in the same `window`; every round clears away
    // its widgets so that the next starts with an empty layout.
    for (const QSize size : {QSize(1180, 760), QSize(920, 640)}) {
        for (const bool dark : {false, true}) {
            const QString name = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            make(false, {QStringLiteral("WORKFLOW_MANAGE")});
            (dark ? AppTheme::dark() : AppTheme::light()).applyTo(&window);
            window.resize(size);
            // The cast holds because the only layout this test gives the window is a QHBoxLayout.
            auto* layout = window.layout() ? static_cast<QHBoxLayout*>(window.layout()) : new QHBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            auto* rail = new QWidget(&window);  // the rail beside the section, at its default width
            rail->setFixedWidth(int(RailWidthController::kDefaultWidth));
            layout->addWidget(rail);
            auto* w = new WorkflowWorkspace(*container, &window);
            // The stretch gives the section all the width that the fixed rail leaves.
            layout->addWidget(w, 1);
            window.show();
            w->chooseNav(QStringLiteral("todo"));
            ASSERT_TRUE(waitUntil([&] { return w->listArea() && w->listArea()->detail(); })) << name.toStdString();
            // Row 1 comes first and row 0 last, so the long item is the one on screen for the
            // picture and when the side panel opens.
            for (int row : {1, 0}) {
                QListView* list = w->listArea()->list();
                // Item views take mouse events on their viewport, and visualRect() gives positions
                // in it, so the click goes there.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualRect(w->listArea()->model()->index(row)).center());
                ASSERT_TRUE(waitUntil([&] {
                    return w->listArea()->detail() &&
                           w->listArea()->detail()->instance().id == w->listArea()->model()->rows()[row].id;
                }));
                drainEvents();
                EXPECT_EQ(window.size(), size) << name.toStdString();
                WorkflowInstanceDetail* detail = w->listArea()->detail();
                auto* scroll = detail->findChild<QScrollArea*>();
                ASSERT_NE(scroll, nullptr);
                EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << name.toStdString();
                for (const QString& label : detail->actionLabels()) {
                    QPushButton* button = detail->actionButton(label);
                    // A button may lie below the visible part of the detail. It is scrolled into
                    // view first, since only its reachability is in question, not its place on the
                    // first screen.
                    scroll->ensureWidgetVisible(button);
                    EXPECT_TRUE(inWindow(button)) << name.toStdString() << " " << label.toStdString();
                }
                // The status column: the list keeps room for the title and the 72 wide status cell.
                EXPECT_TRUE(inWindow(w->listArea()->listColumn())) << name.toStdString();
                EXPECT_GE(w->listArea()->listColumn()->width(), int(kWorkflowListNarrowest)) << name.toStdString();
            }
            if (!dark) workflow_test::saveShot(&window, QStringLiteral("todo-") + name);

            // The panel's coroutine runs beside the test; `panelRun->done` turns true when it has
            // finished.
            auto panelRun = testing_support::startTask(showWorkflowDetailSidePanel(w, *container, QStringLiteral("1")));
            QPointer<WorkflowDetailSidePanel> panel;
            ASSERT_TRUE(waitUntil([&] {
                panel = window.findChild<WorkflowDetailSidePanel*>();
                return panel && !panel->loading() && panel->isVisible();
            }));
            // QRect::right() is left plus width minus one, so a panel flush with the edge of an
            // 1180 wide window ends at 1179.
            ASSERT_TRUE(waitUntil([&] { return panel->geometry().right() == window.width() - 1; }));  // slid in
            EXPECT_EQ(panel->actionLabels(), (QStringList{"驳回", "通过", "转交"}));
            for (const QString& label : panel->actionLabels())
                EXPECT_TRUE(inWindow(panel->actionButton(label))) << name.toStdString() << " " << label.toStdString();
            EXPECT_EQ(window.size(), size);
            if (!dark) workflow_test::saveShot(&window, QStringLiteral("side-panel-") + name);
            // Asks the panel to close through its own signal, which lets the coroutine behind
            // `panelRun` come to its end.
            Q_EMIT panel->closeRequested();
            ASSERT_TRUE(waitUntil([&] { return panelRun->done; }));
            // The panel slides out before it goes: the next round must not find it.
            ASSERT_TRUE(waitUntil([&] { return window.findChildren<WorkflowPanelBarrier*>().isEmpty(); }));
            delete w;
            delete rail;
            drainEvents();
        }
    }
}

// Compares a workspace that lived through a theme switch with one built under the new theme. Equal
// pictures mean that no part kept a colour from the old theme.
TEST_F(WorkflowWorkspaceTest, FollowsAnApplicationThemeSwitch) {
    WorkflowInstance theirs = instance("i-theirs", QStringLiteral("张三请假"), true);
    repo->details.insert(theirs.id, theirs);
    repo->lists.insert("todo", {theirs});
    ui_test::ApplicationThemeScope theme;
    theme.apply(AppTheme::light());
    // The to-do list with the request's detail open.
    const auto openTodo = [&](WorkflowWorkspace* w) {
        // Used once for each workspace with the same id, so that both show the same instance
        // before their pictures are compared.
        container->set(workflowFocusInstanceIdProvider, OneShotText(QStringLiteral("i-theirs")));
        EXPECT_TRUE(waitUntil([&] { return w->listArea() && w->listArea()->detail(); }));
        drainEvents(3);
    };
    // The window gets no theme of its own, so that it follows the application's, which is what
    // gets switched.
    WorkflowWorkspace* w = show(false, {}, false);
    openTodo(w);
    // Taken before the first switch, as the reference for the way back at the end.
    const QImage light = w->grab().toImage();
    EXPECT_TRUE(ui_test::rendersInVariant(w, false));

    theme.apply(AppTheme::dark());
    QWidget fresh;
    // The pictures are compared as a whole, so the second window needs the same size as the first.
    fresh.resize(window.size());
    auto* layout = new QVBoxLayout(&fresh);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* builtDark = new WorkflowWorkspace(*container, &fresh);
    layout->addWidget(builtDark);
    fresh.show();
    drainEvents(10);
    openTodo(builtDark);
    EXPECT_TRUE(ui_test::rendersInVariant(w, true));
    EXPECT_TRUE(ui_test::rendersInVariant(w->listArea(), true));
    EXPECT_TRUE(ui_test::sameRendering(w->grab().toImage(), builtDark->grab().toImage(), "workflow-switched-dark"));

    // The way back is checked as well: a part that had stored a dark colour would differ from the
    // first picture.
    theme.apply(AppTheme::light());
    EXPECT_TRUE(ui_test::sameRendering(w->grab().toImage(), light, "workflow-back-light"));
}

}  // namespace
