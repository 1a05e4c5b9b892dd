// The workflow section offscreen with fake repositories: its state transitions (focus and
// draft requests, sidebar entries, list tabs, start submitted), the sidebar's entries and
// badge, the list pane (search, pinned selection, divider, widening), the start form
// (template choice, prefill, required checks, one request per submit, trimmed values, list
// reloads) and the form controls (number filter, pickers). Screens are saved in both themes.
#include "workflow_fixture.h"

#include "core/errors/api_error_text.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_select.h"
#include "features/workflow/presentation/workflow_form_control.h"
#include "features/workflow/presentation/workflow_instance_detail.h"
#include "features/workflow/presentation/workflow_launch_pane.h"
#include "features/workflow/presentation/workflow_start_form.h"
#include "features/workflow/presentation/workflow_workspace.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using namespace orvane;
using namespace workflow_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

class WorkflowWorkspaceTest : public WorkflowFixture {
protected:
    WorkflowWorkspace* show(bool boss = false, QStringList permissions = {}, bool ownTheme = true) {
        make(boss, std::move(permissions), ownTheme);
        window.resize(1000, 700);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* w = new WorkflowWorkspace(*container, &window);
        w->windowAccess = [this] {
            return WorkflowWindowAccess{[] { return false; }, [this] { return fakeSize; },
                                        [this](QSize s) { fakeSize = s; }};
        };
        layout->addWidget(w);
        window.show();
        drainEvents(10);
        return w;
    }
    QSize fakeSize{1000, 700};
};

TEST_F(WorkflowWorkspaceTest, EntersOnLaunchWithFourOrFiveEntries) {
    WorkflowWorkspace* w = show(false);
    EXPECT_EQ(w->state().tab, "launch");
    EXPECT_EQ(w->state().listWidth, 560);
    EXPECT_TRUE(w->state().launchSearch.isEmpty());
    EXPECT_EQ(w->navLabels(), (QStringList{"发起审批", "待我处理", "我发起的", "已办"}));
    ASSERT_TRUE(waitUntil([&] { return w->launchPane() && w->launchPane()->headings().size() == 2; }));
    EXPECT_EQ(w->launchPane()->headings(), (QStringList{"请假", "报销"}));
    EXPECT_TRUE(w->companyRow()->isVisible());
    EXPECT_EQ(w->companySelect()->displayedText(), "星河科技");
    // Without the right the forms entry only says why.
    w->chooseNav(QStringLiteral("templates"));
    EXPECT_EQ(w->state().tab, "launch");
    EXPECT_TRUE(company_test::barTexts(window).contains("仅管理员可管理审批表单"));
    workflow_test::saveShot(&window, QStringLiteral("launch"));
}

TEST_F(WorkflowWorkspaceTest, LaunchShowsAFailedTemplateListBesideTheOther) {
    repo->partialFailure = QStringLiteral("[500] x");
    WorkflowWorkspace* w = show(false);
    ASSERT_TRUE(waitUntil([&] { return w->launchPane() && w->launchPane()->headings().size() == 2; }));
    EXPECT_EQ(w->launchPane()->partialFailureText(), "部分审批表单未能加载：" +
                                                         formatDesktopApiError(ImApiException("[500] x"), "加载失败"));
    workflow_test::saveShot(&window, QStringLiteral("launch-partial"));
    repo->partialFailure.reset();
    w->launchPane()->partialRetryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w->launchPane() && w->launchPane()->partialFailureText().isEmpty(); }));
    EXPECT_EQ(w->launchPane()->headings(), (QStringList{"请假", "报销"}));
}

TEST_F(WorkflowWorkspaceTest, OwnerSeesFormsEntry) {
    WorkflowWorkspace* w = show(true);
    EXPECT_EQ(w->navLabels(), (QStringList{"发起审批", "待我处理", "我发起的", "审批表单", "已办"}));
    w->chooseNav(QStringLiteral("templates"));
    EXPECT_EQ(w->state().tab, "templates");
    workflow_test::saveShot(&window, QStringLiteral("templates"));
    w->chooseNav(QStringLiteral("history"));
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
    container->invalidate(workflowListProvider(QStringLiteral("todo")));
    ASSERT_TRUE(waitUntil([&] { return w->todoCount() == 0; }));
    EXPECT_EQ(w->navItem("todo")->badgeText(), "");
    // A failed reload keeps the count instead of showing none.
    repo->lists.insert("todo", many.mid(0, 3));
    container->invalidate(workflowListProvider(QStringLiteral("todo")));
    ASSERT_TRUE(waitUntil([&] { return w->todoCount() == 3; }));
    repo->listFailure = QStringLiteral("服务器开小差");
    container->invalidate(workflowListProvider(QStringLiteral("todo")));
    drainEvents(10);
    EXPECT_EQ(w->navItem("todo")->badgeText(), "3");
}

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

TEST_F(WorkflowWorkspaceTest, PendingDraftWinsOverPendingFocus) {
    make(false);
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
    EXPECT_TRUE(isPending(container->read(workflowFocusInstanceIdProvider)));
    EXPECT_EQ(repo->count("detail "), 0);
}

TEST_F(WorkflowWorkspaceTest, LaunchTileOpensFormAndSubmitOpensInitiated) {
    WorkflowWorkspace* w = show();
    ASSERT_TRUE(waitUntil([&] { return w->launchPane() && w->launchPane()->grids().size() == 2; }));
    auto* tile = w->launchPane()->grids()[1]->tiles().first();
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w->startForm() && w->startForm()->chosenTemplate(); }));
    StartCompanyWorkflowForm* form = w->startForm();
    EXPECT_EQ(form->chosenTemplate()->id, "t-expense");
    EXPECT_EQ(form->titleField()->text(), "报销");  // blank draft title: the template's name
    EXPECT_TRUE(form->changeTemplateButton()->isVisibleTo(form));
    workflow_test::saveShot(&window, QStringLiteral("start-form"));

    form->submit();
    EXPECT_EQ(form->errorText(), "请填写金额");
    EXPECT_EQ(repo->count("start"), 0);
    form->fieldController("amount")->setText(QStringLiteral("  42.5 "));
    form->titleField()->setText(QStringLiteral("  出差报销 "));
    repo->startGate = std::make_shared<Gate<bool>>();
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    form->submit();
    EXPECT_EQ(repo->count("start"), 1);
    EXPECT_EQ(form->submitButton()->label(), "提交中…");
    EXPECT_FALSE(form->submitButton()->isEnabled());
    EXPECT_EQ(repo->calls.filter(QStringLiteral("start")).first(), "start c1 t-expense [出差报销] amount=42.5");
    const int listLoads = repo->count("mine initiated");
    repo->startGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return w->state().tab == "initiated"; }));
    EXPECT_FALSE(w->state().draft);
    EXPECT_EQ(w->state().wantedId, "new-1");
    ASSERT_TRUE(waitUntil([&] { return w->listArea() && w->listArea()->shown() == WorkflowListArea::Shown::Data; }));
    EXPECT_EQ(w->listArea()->model()->shownId(), "new-1");
    EXPECT_GT(repo->count("mine initiated"), listLoads);
    workflow_test::saveShot(&window, QStringLiteral("initiated"));
}

TEST_F(WorkflowWorkspaceTest, ListTabsSearchDividerAndWidening) {
    repo->lists.insert("todo", {instance("1", QStringLiteral("报销"), true), instance("2", QStringLiteral("请假"), true)});
    repo->lists["todo"][1].initiatorName = QStringLiteral("李四");
    WorkflowWorkspace* w = show();
    w->chooseNav(QStringLiteral("todo"));
    ASSERT_TRUE(waitUntil([&] { return w->listArea() && w->listArea()->shown() == WorkflowListArea::Shown::Data; }));
    drainEvents(5);
    EXPECT_EQ(fakeSize, QSize(1180, 700));  // widened once
    w->searchField()->setText(QStringLiteral("李"));
    EXPECT_EQ(w->listArea()->model()->rows().size(), 1);
    EXPECT_EQ(w->listArea()->model()->shownId(), "2");
    w->searchField()->clear();
    EXPECT_EQ(w->listArea()->model()->rows().size(), 2);

    // A tapped row stays when the sidebar entry is chosen again; a list tab chosen again clears it.
    w->listArea()->list()->clicked(w->listArea()->model()->index(1));
    EXPECT_EQ(w->state().selected->id, "2");
    const int loads = repo->count("mine todo");
    w->chooseNav(QStringLiteral("todo"));
    EXPECT_EQ(w->state().selected->id, "2");
    ASSERT_TRUE(waitUntil([&] { return repo->count("mine todo") > loads; }));
    w->chooseListTab(QStringLiteral("todo"));
    EXPECT_FALSE(w->state().selected);

    w->resizeList(1000);
    EXPECT_EQ(w->state().listWidth, 720);
    EXPECT_EQ(w->listArea()->listColumn()->width(), 720);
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
    EXPECT_EQ(w->listArea()->stateText(), formatDesktopApiError(ImApiException(QStringLiteral("网络异常")),
                                                                QStringLiteral("待办加载失败")));
    // "重试" shows that it is working: the loading state, then the new error or the list.
    QList<int> pages;
    auto* stack = w->listArea()->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    QObject::connect(stack, &QStackedWidget::currentChanged, stack, [&pages](int page) { pages << page; });
    w->listArea()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pages.isEmpty() && pages.last() == int(WorkflowListArea::Shown::Error); }));
    EXPECT_EQ(pages, (QList<int>{int(WorkflowListArea::Shown::Loading), int(WorkflowListArea::Shown::Error)}));
    pages.clear();
    repo->listFailure.reset();
    w->listArea()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w->listArea()->shown() == WorkflowListArea::Shown::Empty; }));
    EXPECT_EQ(pages, (QList<int>{int(WorkflowListArea::Shown::Loading), int(WorkflowListArea::Shown::Empty)}));
}

TEST_F(WorkflowWorkspaceTest, DetailActionReportsTheUpdatedInstance) {
    WorkflowInstance item = instance("1", QStringLiteral("报销"), true);
    item.viewerHint = QStringLiteral("TRANSFERRED");
    repo->lists.insert("todo", {item, instance("2", QStringLiteral("请假"), true)});
    WorkflowWorkspace* w = show();
    w->chooseNav(QStringLiteral("todo"));
    ASSERT_TRUE(waitUntil([&] { return w->listArea() && w->listArea()->detail(); }));
    EXPECT_TRUE(w->listArea()->detail()->actionLabels().isEmpty());  // handed to somebody else
    w->listArea()->list()->clicked(w->listArea()->model()->index(1));
    ASSERT_TRUE(waitUntil([&] { return w->listArea()->detail() && w->listArea()->detail()->instance().id == "2"; }));
    WorkflowInstanceDetail* detail = w->listArea()->detail();
    detail->askComment = [](QWidget*, bool) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("  "); };
    detail->actionButton(QStringLiteral("驳回"))->click();
    ASSERT_TRUE(waitUntil([&] { return w->state().selected && w->state().selected->status == "REJECTED"; }));
    EXPECT_TRUE(repo->calls.contains("act REJECTED [] 2"));
}

TEST_F(WorkflowWorkspaceTest, StartFormKeepsTypedValuesAcrossReloads) {
    make(false);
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
    trip.id = QStringLiteral("t-trip");
    trip.name = QStringLiteral("出差");
    repo->templates.append(trip);
    container->invalidate(companyScopeWorkflowTemplatesProvider(QStringLiteral("c1")));
    ASSERT_TRUE(waitUntil([&] { return repo->count("templates") >= 2; }));
    drainEvents(5);
    EXPECT_EQ(form->fieldController("reason")->text(), "回家");
    EXPECT_EQ(form->titleField()->text(), "年假");
    // Gone: the form says so and keeps the title.
    repo->templates = {expenseTemplate()};
    container->invalidate(companyScopeWorkflowTemplatesProvider(QStringLiteral("c1")));
    ASSERT_TRUE(waitUntil([&] { return form->chosenTemplate() && form->chosenTemplate()->id == "t-expense"; }));
    EXPECT_EQ(form->titleField()->text(), "年假");
    EXPECT_TRUE(form->errorText().contains("已不可用"));
    EXPECT_FALSE(form->changeTemplateButton()->isVisibleTo(form));  // one template only
    // A failed start keeps what was typed and shows the server's words.
    form->fieldController("amount")->setText(QStringLiteral("9"));
    repo->startFailure = QStringLiteral("余额不足");
    form->submit();
    ASSERT_TRUE(waitUntil([&] { return !form->submitting(); }));
    EXPECT_EQ(form->errorText(), "余额不足");
    EXPECT_EQ(form->fieldController("amount")->text(), "9");
}

TEST_F(WorkflowWorkspaceTest, StartFormTitleAndFailedLoad) {
    make(false);
    StartCompanyWorkflowForm::Callbacks callbacks;
    WorkflowStartDraft draft{QStringLiteral("c1"), QStringLiteral("星河科技"), std::nullopt, QString(), {}};
    auto* form = new StartCompanyWorkflowForm(*container, draft, callbacks, &window);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return form->chosenTemplate().has_value(); }));
    form->titleField()->setText(QStringLiteral("   "));
    form->submit();
    EXPECT_EQ(form->errorText(), "请填写审批标题");
    form->titleField()->setText(QStringLiteral("请假"));
    form->fieldController("days")->setText(QStringLiteral("   "));
    form->submit();
    EXPECT_EQ(form->errorText(), "请填写请假天数");
    EXPECT_EQ(repo->count("start"), 0);
    form->fieldController("days")->setText(QStringLiteral("2"));
    form->submit();
    ASSERT_TRUE(waitUntil([&] { return repo->count("start") == 1; }));
    EXPECT_EQ(repo->calls.filter(QStringLiteral("start")).first(), "start c1 t-leave [请假] days=2,reason=");
    delete form;

    repo->templatesFailure = QStringLiteral("审批服务不可用");
    container->invalidate(companyScopeWorkflowTemplatesProvider(QStringLiteral("c1")));
    auto* failed = new StartCompanyWorkflowForm(*container, draft, callbacks, &window);
    ASSERT_TRUE(waitUntil([&] { return failed->shown() == StartCompanyWorkflowForm::Shown::Error; }));
    EXPECT_EQ(failed->stateText(), "审批服务不可用");
}

TEST_F(WorkflowWorkspaceTest, FormControlsFilterNumbersAndRunPickers) {
    make(false);
    window.show();
    WorkflowFieldController number;
    WorkflowFormControl numberControl(formField("n", "金额", "number", true), &number, &window);
    numberControl.lineEdit()->setFocus();
    QTest::keyClicks(numberControl.lineEdit(), QStringLiteral("-12,5"));
    EXPECT_EQ(number.text(), "125");
    EXPECT_EQ(numberControl.lineEdit()->text(), "125");
    numberControl.lineEdit()->clear();
    QTest::keyClicks(numberControl.lineEdit(), QStringLiteral("1.2.3"));
    EXPECT_EQ(number.text(), "1.2.3");

    WorkflowFieldController select(QStringLiteral("婚假"));
    WorkflowFormControl selectControl(formField("s", "请假类型", "multiSelect", false, {"年假", "病假"}), &select,
                                      &window);
    EXPECT_EQ(selectControl.select()->displayedText(), "请选择请假类型");
    EXPECT_EQ(select.text(), "婚假");
    select.setText(QStringLiteral("病假"));
    EXPECT_EQ(selectControl.select()->displayedText(), "病假");

    std::optional<QDate> askedDate;
    std::optional<QTime> askedTime;
    std::optional<QTime> answerTime = QTime(8, 30);
    WorkflowPickers saved = WorkflowPickers::current();
    WorkflowPickers::current().pickDate = [&](QWidget*, QDate initial, QDate, QDate) -> QCoro::Task<std::optional<QDate>> {
        askedDate = initial;
        co_return QDate(2024, 6, 2);
    };
    WorkflowPickers::current().pickTime = [&](QWidget*, QTime initial) -> QCoro::Task<std::optional<QTime>> {
        askedTime = initial;
        co_return answerTime;
    };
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
    askedTime.reset();
    answerTime = std::nullopt;  // the time picker is cancelled
    atControl.openPicker();
    ASSERT_TRUE(waitUntil([&] { return askedTime.has_value(); }));
    drainEvents(3);
    EXPECT_EQ(*askedDate, QDate(2024, 5, 1));
    EXPECT_EQ(*askedTime, QTime(8, 30));
    EXPECT_EQ(at.text(), "2024-05-01 08:30:59");
    answerTime = QTime(18, 0);
    atControl.openPicker();
    ASSERT_TRUE(waitUntil([&] { return at.text() == "2024-06-02 18:00"; }));

    WorkflowFieldController old(QStringLiteral("1990-01-01"));
    WorkflowFormControl oldControl(formField("o", "日期", "date", false), &old, &window);
    oldControl.openPicker();
    ASSERT_TRUE(waitUntil([&] { return old.text() == "2024-06-02"; }));
    EXPECT_EQ(*askedDate, QDate(2000, 1, 1));  // clamped into the picker's range
    WorkflowPickers::current() = saved;
}

TEST_F(WorkflowWorkspaceTest, FollowsAnApplicationThemeSwitch) {
    WorkflowInstance theirs = instance("i-theirs", QStringLiteral("张三请假"), true);
    repo->details.insert(theirs.id, theirs);
    repo->lists.insert("todo", {theirs});
    ui_test::ApplicationThemeScope theme;
    theme.apply(AppTheme::light());
    // The to-do list with the request's detail open.
    const auto openTodo = [&](WorkflowWorkspace* w) {
        container->set(workflowFocusInstanceIdProvider, OneShotText(QStringLiteral("i-theirs")));
        EXPECT_TRUE(waitUntil([&] { return w->listArea() && w->listArea()->detail(); }));
        drainEvents(3);
    };
    WorkflowWorkspace* w = show(false, {}, false);
    openTodo(w);
    const QImage light = w->grab().toImage();
    EXPECT_TRUE(ui_test::rendersInVariant(w, false));

    theme.apply(AppTheme::dark());
    QWidget fresh;
    fresh.resize(window.size());
    auto* layout = new QVBoxLayout(&fresh);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* builtDark = new WorkflowWorkspace(*container, &fresh);
    builtDark->windowAccess = w->windowAccess;
    layout->addWidget(builtDark);
    fresh.show();
    drainEvents(10);
    openTodo(builtDark);
    EXPECT_TRUE(ui_test::rendersInVariant(w, true));
    EXPECT_TRUE(ui_test::rendersInVariant(w->listArea(), true));
    EXPECT_TRUE(ui_test::sameRendering(w->grab().toImage(), builtDark->grab().toImage(), "workflow-switched-dark"));

    theme.apply(AppTheme::light());
    EXPECT_TRUE(ui_test::sameRendering(w->grab().toImage(), light, "workflow-back-light"));
}

}  // namespace
