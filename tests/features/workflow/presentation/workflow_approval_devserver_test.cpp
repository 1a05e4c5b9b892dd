// Against the development server, through the real dialogs and the event loop the client runs:
// lina starts a leave request choosing both dates in the date picker; demo finds it under
// "待我处理", rejects it while the server refuses (the typed reason is offered again), then
// approves it from the side panel with a comment; lina's detail shows "已通过" and the comment.
#include "devserver/dev_server.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_select.h"
#include "core/widgets/app_select_menu.h"
#include "data/remote/im_api_client.h"
#include "features/workflow/presentation/workflow_detail_panel.h"
#include "features/workflow/presentation/workflow_form_control.h"
#include "features/workflow/presentation/workflow_instance_detail.h"
#include "features/workflow/presentation/workflow_launch_pane.h"
#include "features/workflow/presentation/workflow_start_form.h"
#include "features/workflow/presentation/workflow_workspace.h"

#include "workflow_fixture.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "core/widgets/app_full_text.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using testing_support::drainEvents;
using testing_support::waitUntil;

// The company lina chooses before the launch tiles can appear. The demo part below never chooses
// one and goes straight to its list.
const QString kCompany = QStringLiteral("20001");

// One signed-in user's workflow section in a window of the client's default size.
struct Desk {
    // Shared with the repositories in the container. The destructor reads its use count to tell
    // when the last of them has let go.
    std::shared_ptr<ImApiClient> api;
    // The workspace is built on a reference to this container, so the container has to outlive the
    // window.
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    // Owned by `window` through Qt parenting, so it dangles once the window is reset.
    WorkflowWorkspace* workspace = nullptr;

    // Tears down in dependency order: the widgets first, since they use the container, then the
    // container, whose overrides hold the repositories made with `api`. Only then can the use
    // count fall to 1, which leaves this desk as the sole owner.
    ~Desk() {
        window.reset();
        // Lets events still queued by the closing widgets run while the container they may refer
        // to is alive.
        drainEvents();
        container.reset();
        // A reload still on its way holds the client until its answer.
        waitUntil([&] { return api.use_count() == 1; });
    }
};

// Builds a desk that is signed in from the start: the server issues the session directly, so no
// login screen is involved. The server must already be started, because its base URL is read here,
// and both the server and `dir` have to outlive the desk.
std::unique_ptr<Desk> openDesk(devserver::DevServer& server, const QString& user, const QTemporaryDir& dir) {
    auto desk = std::make_unique<Desk>();
    desk->api = std::make_shared<ImApiClient>(server.baseUrl());
    const AuthSession session = AuthSession::fromJson(server.issueSession(user));
    desk->api->setSession(session);
    AppFixedValues values;
    // One file per user, such as "lina.ini" and "demo.ini". Opening a second desk for lina
    // therefore points at the same preferences path as her first.
    values.preferences = std::make_shared<PreferencesStore>(dir.filePath(user + QStringLiteral(".ini")));
    desk->container = makeAppContainer(
        values, {companyRepositoryProvider.overrideWithValue(std::make_shared<CompanyRepository>(desk->api)),
                 workflowRepositoryProvider.overrideWithValue(std::make_shared<WorkflowRepository>(desk->api)),
                 authControllerProvider.overrideWithValue(
                     std::make_shared<AuthControllerHolder>(AuthState::signedIn(session)))});
    desk->window = std::make_unique<QWidget>();
    AppTheme::light().applyTo(desk->window.get());
    desk->window->resize(1180, 760);
    auto* layout = new QVBoxLayout(desk->window.get());
    // Without margins the workspace fills the whole 1180 by 760 window.
    layout->setContentsMargins(0, 0, 0, 0);
    desk->workspace = new WorkflowWorkspace(*desk->container, desk->window.get());
    layout->addWidget(desk->workspace);
    desk->window->show();
    return desk;
}

// The dialog now open over `window`, once it shows.
QDialog* shownDialog(QWidget* window) {
    // Stays null if no dialog shows before the wait runs out, so callers check the result before
    // using it.
    QDialog* found = nullptr;
    waitUntil([&] {
        // A dialog that was closed can remain a child of the window for a while, hence the
        // visibility test. If several are visible, the last one in child order is returned.
        for (QDialog* d : window->findChildren<QDialog*>())
            if (d->isVisible()) found = d;
        return found != nullptr;
    });
    return found;
}

// The ASSERTs here leave only this helper, not the test that called it. The caller therefore waits
// for the field's text itself after each call.
void pickDate(QWidget* window, WorkflowFormControl* control, QDate day) {
    QTest::mouseClick(control->pickerField(), Qt::LeftButton);
    QDialog* dialog = shownDialog(window);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->objectName(), "appDatePicker");
    // The day is set on the calendar directly, which saves paging to its month and finding its
    // cell. The confirm button is still clicked for real, and that is what hands the date to the
    // field.
    dialog->findChild<QCalendarWidget*>()->setSelectedDate(day);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("appPickerConfirm")), Qt::LeftButton);
}

// Answers the comment dialog now open: what its field shows first, then types `text` and confirms.
QString answerComment(QWidget* window, const QString& text) {
    // Returns without waiting for the server's answer: after the click the caller has to wait for
    // the outcome it expects.
    QDialog* dialog = shownDialog(window);
    // EXPECT with an early return, because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return {};
    auto* field = dialog->findChild<QPlainTextEdit*>();
    // Read before typing, since the select-all below replaces it.
    const QString before = field->toPlainText();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);  // what was there gives way
    testing_support::commitText(field, text);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("companyConfirmOk")), Qt::LeftButton);
    return before;
}

// Clicks the list's row of `id` once the list shows it; whether its detail then shows.
bool openRow(WorkflowWorkspace* w, const QString& id) {
    int row = -1;
    const bool listed = waitUntil(
        [&] {
            // Polled from the start, so the list area may not exist yet or may still be loading.
            // Rows are read only once it shows data.
            if (!w->listArea() || w->listArea()->shown() != WorkflowListArea::Shown::Data) return false;
            const QList<WorkflowInstance>& rows = w->listArea()->model()->rows();
            for (int i = 0; i < rows.size(); ++i)
                if (rows[i].id == id) row = i;
            return row >= 0;
        },
        10000);
    if (!listed) return false;
    QListView* list = w->listArea()->list();
    const QModelIndex index = w->listArea()->model()->index(row);
    // The row may lie outside the visible part. Its rectangle is usable as a click position only
    // after scrolling, and it is in viewport coordinates, which is why the click goes to the
    // viewport.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    // Compares the id as well, so a detail already open for another request does not count.
    return waitUntil([&] { return w->listArea()->detail() && w->listArea()->detail()->instance().id == id; }, 10000);
}

// Visibility is judged relative to `root`: a label hidden inside it is left out, whether or not
// the window itself is on screen.
QStringList labelTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root)) texts << label->text();
    return texts;
}

TEST(WorkflowApprovalDevServerTest, LinaAsksDemoRejectsIntoARefusalThenApprovesAndLinaSeesIt) {
    devserver::DevServer server;
    ASSERT_TRUE(server.start(0));
    QTemporaryDir dir;
    const QString title = QStringLiteral("李娜的年假");
    // Taken from the created request and used by both later desks to find the same one. It lives
    // outside the block because lina's first desk is closed at the block's end.
    QString id;
    {
        auto lina = openDesk(server, QStringLiteral("lina"), dir);
        WorkflowWorkspace* w = lina->workspace;
        ASSERT_TRUE(waitUntil([&] { return w->companySelect()->options().size() > 0; }, 10000));
        w->chooseCompany(kCompany);
        ASSERT_TRUE(waitUntil([&] { return w->launchPane() && !w->launchPane()->grids().isEmpty(); }, 10000));
        // The grids hand out tiles as plain widgets, so each is cast to read its template's name.
        QWidget* leaveTile = nullptr;
        for (WorkflowLaunchGrid* grid : w->launchPane()->grids())
            for (QWidget* tile : grid->tiles())
                if (static_cast<WorkflowLaunchTile*>(tile)->workflowTemplate().name == QStringLiteral("请假"))
                    leaveTile = tile;
        ASSERT_NE(leaveTile, nullptr);
        QTest::mouseClick(leaveTile, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return w->startForm() && w->startForm()->chosenTemplate(); }, 10000));
        StartCompanyWorkflowForm* form = w->startForm();
        AppSelect* kind = form->fieldControl("leaveType")->select();
        QTest::mouseClick(kind, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return kind->isMenuOpen(); }));
        // Items count from zero, so index 2 is the third, 年假. The wait that follows confirms the
        // choice by its text.
        QTest::mouseClick(kind->menu()->item(2), Qt::LeftButton, {}, QPoint(20, 20));  // 事假, 病假, 年假, 调休
        ASSERT_TRUE(waitUntil([&] { return form->fieldController("leaveType")->text() == QStringLiteral("年假"); }));
        // Relative to today, so the dates stay in the future whenever the test runs. If today is
        // the 10th, the leave runs from the 13th to the 14th, which matches the 2 days typed
        // below.
        const QDate start = QDate::currentDate().addDays(3);
        pickDate(lina->window.get(), form->fieldControl("startDate"), start);
        ASSERT_TRUE(waitUntil([&] { return !form->fieldController("startDate")->text().isEmpty(); }));
        pickDate(lina->window.get(), form->fieldControl("endDate"), start.addDays(1));
        ASSERT_TRUE(waitUntil([&] { return !form->fieldController("endDate")->text().isEmpty(); }));
        EXPECT_EQ(form->fieldController("startDate")->text(), start.toString(QStringLiteral("yyyy-MM-dd")));
        EXPECT_EQ(form->fieldController("endDate")->text(), start.addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
        QTest::keyClicks(form->fieldControl("days")->lineEdit(), QStringLiteral("2"));
        testing_support::commitText(form->fieldControl("reason")->textArea(), QStringLiteral("回老家探亲"));
        form->titleField()->setText(title);
        workflow_test::saveShot(lina->window.get(), QStringLiteral("devserver-leave-form"));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        // A successful submit moves the workspace to the "initiated" tab with the new request
        // selected. If that does not happen, the form's own error text is printed.
        ASSERT_TRUE(waitUntil([&] { return w->state().tab == "initiated" && w->state().selected; }, 10000))
            << form->errorText().toStdString();
        id = w->state().selected->id;
        EXPECT_EQ(w->state().selected->title, title);
    }

    // demo: the request waits under "待我处理"; the first "驳回" meets a refusal.
    auto demo = openDesk(server, QStringLiteral("demo"), dir);
    WorkflowWorkspace* w = demo->workspace;
    ASSERT_TRUE(waitUntil([&] { return w->navItem(QStringLiteral("todo")) != nullptr; }, 10000));
    QTest::mouseClick(w->navItem(QStringLiteral("todo")), Qt::LeftButton);
    ASSERT_TRUE(openRow(w, id));
    WorkflowInstanceDetail* detail = w->listArea()->detail();
    // Armed before the click and good for one request: rejecting goes through the approve path
    // too. The approval from the side panel later meets no fault, so nothing needs clearing.
    server.failRequests(409, 1, QStringLiteral("/im/workflow/approve"));
    QTest::mouseClick(detail->actionButton(QStringLiteral("驳回")), Qt::LeftButton);
    // Guarded, because the dialog could be destroyed during the waits below, and the error label
    // would go with it.
    QPointer<QDialog> refused = shownDialog(demo->window.get());
    ASSERT_FALSE(refused.isNull());
    EXPECT_EQ(answerComment(demo->window.get(), QStringLiteral("日期写错了")), "");
    // The refusal shows in the dialog, which keeps what was typed.
    auto* error = refused->findChild<QLabel*>(QStringLiteral("workflowTextError"));
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(waitUntil([&] { return refused && error->isVisible(); }, 10000));
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_EQ(refused->findChild<QPlainTextEdit*>()->toPlainText(), "日期写错了");
    EXPECT_EQ(detail->instance().status, "PENDING");
    QTest::mouseClick(refused->findChild<QPushButton*>(QStringLiteral("companyConfirmCancel")), Qt::LeftButton);
    // Cancelling the dialog does not end the action at once. The button is clicked again only when
    // the detail reports it is no longer running.
    ASSERT_TRUE(waitUntil([&] { return !detail->running(); }, 10000));
    EXPECT_EQ(detail->instance().status, "PENDING");
    // Opened a second time only to see what the field offers. It is cancelled again, so the
    // request stays pending for the approval.
    QTest::mouseClick(detail->actionButton(QStringLiteral("驳回")), Qt::LeftButton);
    QDialog* again = shownDialog(demo->window.get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->findChild<QPlainTextEdit*>()->toPlainText(), "日期写错了");  // what was typed survives
    QTest::mouseClick(again->findChild<QPushButton*>(QStringLiteral("companyConfirmCancel")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !detail->running(); }));
    EXPECT_EQ(detail->instance().status, "PENDING");

    // The side panel the chat card opens: "通过" with a comment.
    auto panelRun = testing_support::startTask(showWorkflowDetailSidePanel(w, *demo->container, id));
    WorkflowDetailSidePanel* panel = nullptr;
    // The panel appears and loads asynchronously. Its approve button is looked up only after
    // loading has finished.
    ASSERT_TRUE(waitUntil([&] {
        panel = demo->window->findChild<WorkflowDetailSidePanel*>();
        return panel && !panel->loading() && panel->actionButton(QStringLiteral("通过"));
    }, 10000));
    workflow_test::saveShot(demo->window.get(), QStringLiteral("devserver-side-panel"));
    QTest::mouseClick(panel->actionButton(QStringLiteral("通过")), Qt::LeftButton);
    // The returned text is not checked here. Whatever the field held is selected and replaced, so
    // only this comment is sent.
    answerComment(demo->window.get(), QStringLiteral("同意，注意交接"));
    ASSERT_TRUE(waitUntil([&] { return panel->instance() && panel->instance()->status == u"APPROVED"; }, 10000));
    EXPECT_TRUE(labelTexts(panel).contains(QStringLiteral("已通过")));
    // Emitting the signal stands in for a click on a close control. The task was given demo's
    // container, so it is awaited before the desk can go away.
    Q_EMIT panel->closeRequested();
    ASSERT_TRUE(waitUntil([&] { return panelRun->done; }));

    // lina's requests: approved, with demo's comment.
    auto lina = openDesk(server, QStringLiteral("lina"), dir);
    WorkflowWorkspace* mine = lina->workspace;
    ASSERT_TRUE(waitUntil([&] { return mine->navItem(QStringLiteral("initiated")) != nullptr; }, 10000));
    QTest::mouseClick(mine->navItem(QStringLiteral("initiated")), Qt::LeftButton);
    ASSERT_TRUE(openRow(mine, id));
    WorkflowInstanceDetail* seen = mine->listArea()->detail();
    EXPECT_EQ(seen->instance().status, "APPROVED");
    QStringList texts = labelTexts(seen);
    for (AppFullText* full : seen->findChildren<AppFullText*>()) texts << full->fullText();  // values and comments
    EXPECT_TRUE(texts.contains(QStringLiteral("已通过"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("同意，注意交接"))) << texts.join(u'|').toStdString();
    workflow_test::saveShot(lina->window.get(), QStringLiteral("devserver-approved"));
}

}  // namespace
