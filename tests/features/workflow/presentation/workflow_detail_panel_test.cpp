// The side panel: which actions each instance offers the viewer, what each action asks the
// repository for, the buttons held while a request runs, failures kept on screen, answers
// for a panel that has closed dropped, and resubmission handing a start request over (the
// chat card's resubmit goes the same way).
#include "features/workflow/presentation/workflow_detail_panel.h"

#include "features/company/company_test_support.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_form_submit.h"
#include "core/widgets/app_image_loader.h"
#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"
#include "domain/chat/chat_message.h"
#include "features/providers/state_providers.h"
#include "features/workflow/data/workflow_repository.h"
#include "features/workflow/presentation/workflow_approval_timeline.h"
#include "features/workflow/presentation/workflow_message_card.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QFuture>
#include <QGuiApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStyleHints>
#include <QTest>
#include <QToolButton>
#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

const QString kPanelCompany = QStringLiteral("c1");

QString saveShot(QWidget* widget, const QString& name) {
    // Set anew on each call and before saving, so the pictures land in the workflow subfolder of
    // the build's snapshot directory.
    qputenv("ORVANE_UI_SNAPSHOT_DIR", QByteArray(ORVANE_UI_SNAPSHOT_DIR) + "/workflow");
    return company_test::saveThemed(widget, name);
}

WorkflowInstance pendingInstance() {
    WorkflowInstance w;
    w.id = QStringLiteral("w1");
    w.templateId = QStringLiteral("t2");
    w.templateName = QStringLiteral("请假");
    w.title = QStringLiteral("年假三天");
    w.status = QStringLiteral("PENDING");
    w.scopeType = QStringLiteral("COMPANY");
    w.scopeId = kPanelCompany;
    w.scopeName = QStringLiteral("奥凡科技");
    // The repeated key and the row without a key matter to resubmission: of these three rows only
    // days = 4 may reach the start form.
    w.formData = {WorkflowFormValue{QStringLiteral("days"), QStringLiteral("天数"), QStringLiteral("3")},
                  WorkflowFormValue{QString(), QStringLiteral("无键"), QStringLiteral("x")},
                  WorkflowFormValue{QStringLiteral("days"), QStringLiteral("天数"), QStringLiteral("4")}};
    return w;
}

// The order of `args` depends on `kind`: an act holds action, comment and instance id, a transfer
// holds comment, instance id and receiver. The comment is thus at index 1 in the first and index 0
// in the second.
struct RepoCall {
    QString kind;  // "act" or "transfer"
    QStringList args;
};

// Answers details at once; holds an action's answer until the test releases it.
class PanelWorkflowRepository : public WorkflowRepository {
public:
    PanelWorkflowRepository() : WorkflowRepository(nullptr) {}
    WorkflowInstance detail = pendingInstance();
    QList<RepoCall> calls;
    // First loads and forced reloads are counted apart, so a test can tell which of the two ways
    // the panel took.
    int detailLoads = 0;
    int reloads = 0;
    bool hold = false;
    bool fail = false;
    // Replaced for each held request, so finish() must come after the request has been made; tests
    // wait for the entry in `calls` first.
    QPromise<void> release;

    QCoro::Task<WorkflowInstance> fetchDetail(QString) override {
        ++detailLoads;
        co_return detail;
    }
    QCoro::Task<WorkflowInstance> reloadDetail(QString) override {
        ++reloads;
        co_return detail;
    }
    QCoro::Task<WorkflowInstance> act(QString action, QString comment, QString instanceId) override {
        // Recorded before any waiting. QCoro tasks start running at once, so by the time a test
        // sees this entry a held request has its promise ready.
        calls << RepoCall{QStringLiteral("act"), {action, comment, instanceId}};
        co_return co_await answer(action == u"WITHDRAWN" ? QStringLiteral("WITHDRAWN") : action);
    }
    QCoro::Task<WorkflowInstance> forceTransfer(QString comment, QString instanceId, QString to) override {
        calls << RepoCall{QStringLiteral("transfer"), {comment, instanceId, to}};
        // A hand-over does not decide the request, so the answered status is still PENDING.
        co_return co_await answer(QStringLiteral("PENDING"));
    }

private:
    QCoro::Task<WorkflowInstance> answer(QString status) {
        // `hold` is read when the request arrives, `fail` only after the release.
        if (hold) {
            release = QPromise<void>();
            release.start();
            // The future is kept in a local variable so that it lives across the wait.
            QFuture<void> done = release.future();
            co_await done;
        }
        if (fail) throw ImApiException(QStringLiteral("[409] 该审批已被处理"));
        // `detail` itself is left alone; only the copy carries the new status and loses the
        // approve and withdraw rights. Opening the panel again therefore starts from the undecided
        // instance.
        WorkflowInstance answered = detail;
        answered.status = status;
        answered.canApprove = answered.canWithdraw = false;
        co_return answered;
    }
};

// The codes are granted in the same company as the scope of pendingInstance(); in another company
// they would not count for the panel under test.
CompanyRoleAccess accessWith(QStringList codes) {
    return CompanyRoleAccess(kPanelCompany, QStringLiteral("管理员"), false, {}, QStringLiteral("SELF"), std::move(codes));
}

class WorkflowDetailPanelTest : public ::testing::Test {
protected:
    void TearDown() override { close(); }

    // The window takes its child panel with it, and queued events run while the container still
    // exists; only then is the container disposed. It also copes with nothing having been opened,
    // as in the first open() of a test.
    void close() {
        panel.clear();
        window.reset();
        drainEvents();
        if (container) container->dispose();
        container.reset();
    }

    // Gives an empty text when there is no bar, so isEmpty() also stands for "nothing was
    // announced". Needs an open window.
    QString transientBar() const {
        auto* bar = window->findChild<QLabel*>(QStringLiteral("appTransientBar"));
        return bar ? bar->text() : QString();
    }

    // `realDialogs`: the comment and remark dialogs are the panel's own.
    WorkflowDetailSidePanel& open(const WorkflowInstance& detail, QStringList codes = {}, bool realDialogs = false) {
        // Lets one test open several panels in turn. `repo` and the lists of questions are not
        // reset here, so loops clear `calls` themselves or count on.
        close();
        repo->detail = detail;
        std::vector<Override> overrides;
        overrides.push_back(workflowRepositoryProvider.overrideWithValue(
            std::static_pointer_cast<WorkflowRepository>(repo)));
        // The flag and the list are read when the provider runs, not when it is overridden, but
        // tests still set them before open() because the panel or card may ask at any time after.
        overrides.push_back(companyScopeWorkflowTemplatesProvider.overrideWith(
            [this](ProviderRef&, const QString&) -> QCoro::Task<QList<WorkflowTemplate>> {
                if (templatesFail) throw ImApiException(QStringLiteral("[500] 模板读取失败"));
                co_return templates;
            }));
        // A signed-in session holding `codes` in the company: resubmitting selects the company.
        container = company_test::makeContainer(std::make_shared<company_test::FakeCompanyRepository>(),
                                                {accessWith(codes)}, std::move(overrides));
        window = std::make_unique<QWidget>();
        AppTheme::light().applyTo(window.get());
        // The window is exactly as wide as the panel, so the panel fills it and nothing beside it
        // catches a click.
        window->resize(WorkflowDetailSidePanel::kPanelWidth, 720);
        panel = new WorkflowDetailSidePanel(*container, detail.id, window.get());
        panel->resize(window->size());
        // Notes the question and the draft the panel offered, then hands the panel's own send
        // function to answer(), which plays the user.
        if (!realDialogs) panel->askComment = [this](QWidget*, bool approve, QString draft, WorkflowTextSend send) {
            asked << (approve ? QStringLiteral("通过") : QStringLiteral("驳回"));
            drafts << draft;
            return answer(typedComment, std::move(send));
        };
        // Always replaced, even with real dialogs; `confirm` is read when the question is asked.
        panel->confirmWithdraw = [this](QWidget*) -> QCoro::Task<bool> {
            asked << QStringLiteral("撤回");
            co_return confirm;
        };
        panel->pickSuccessor = [this](QWidget*, QString companyId) -> QCoro::Task<std::optional<QString>> {
            // The company id is part of the note, so a test also sees whose members the picker was
            // opened for.
            asked << QStringLiteral("选择:") + companyId;
            co_return successor;
        };
        if (!realDialogs) panel->askTransferRemark = [this](QWidget*, QString draft, WorkflowTextSend send) {
            asked << QStringLiteral("备注");
            drafts << draft;
            return answer(remark, std::move(send));
        };
        window->show();
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a function
        // without a result.
        EXPECT_TRUE(waitUntil([&] { return !panel->loading(); }));
        return *panel;
    }

    // A stand-in for a comment dialog: sends `typed` once (none: cancelled); a refusal is noted
    // and the dialog then cancelled.
    QCoro::Task<bool> answer(std::optional<QString> typed, WorkflowTextSend send) {
        // A cancelled dialog reports false and never calls `send`, so no request is made.
        if (!typed) co_return false;
        try {
            // The task is held in a variable while it is awaited, and both steps sit inside the
            // try, so a refusal ends up in `refusals` whichever of them throws.
            auto sending = send(*typed);
            co_await std::move(sending);
        } catch (...) {
            refusals << appFormErrorText(std::current_exception(), QStringLiteral("操作失败"));
            co_return false;
        }
        co_return true;
    }

    // Checks that the button exists and is enabled, since Qt ignores click() on a disabled button
    // and the test would then only time out later. A failed assertion leaves this helper, not the
    // test that called it.
    void click(const QString& label) {
        QPushButton* button = panel->actionButton(label);
        ASSERT_NE(button, nullptr) << label.toStdString();
        ASSERT_TRUE(button->isEnabled()) << label.toStdString();
        button->click();
    }

    std::shared_ptr<PanelWorkflowRepository> repo = std::make_shared<PanelWorkflowRepository>();
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    // Turns null by itself when the window deletes the panel.
    QPointer<WorkflowDetailSidePanel> panel;
    QStringList asked;
    QStringList drafts;  // what each comment or remark dialog was opened with
    QStringList refusals;  // what a refused request would show in its dialog
    // The blanks around the defaults here and in `remark` are deliberate: they make a missing trim
    // visible in what the repository receives.
    std::optional<QString> typedComment = QStringLiteral("  同意  ");
    bool confirm = true;
    std::optional<QString> successor = QStringLiteral("u9");
    std::optional<QString> remark = QStringLiteral(" 请假期间代办 ");
    QList<WorkflowTemplate> templates;
    bool templatesFail = false;
};

TEST_F(WorkflowDetailPanelTest, OffersEachActionOnlyUnderItsCondition) {
    struct Case {
        const char* name;
        bool canApprove, canWithdraw, canResubmit;
        const char* hint;
        const char* status;
        QStringList codes;
        QStringList labels;
    };
    const QStringList manage{QStringLiteral("WORKFLOW_MANAGE")};
    // Each row but the last isolates one condition. Being handed on cancels canApprove, and 转交
    // needs both the management right and a PENDING status. The last row sets every flag to fix
    // the order of the buttons; it also shows that canResubmit is followed even while the status
    // is PENDING.
    const QList<Case> cases = {
        {"approver", true, false, false, "", "PENDING", {}, {"驳回", "通过"}},
        {"approver whose task was handed on", true, false, false, "TRANSFERRED", "PENDING", {}, {}},
        {"initiator", false, true, false, "", "PENDING", {}, {"撤回"}},
        {"rejected initiator", false, false, true, "", "REJECTED", {}, {"修改并重新提交"}},
        {"pending, administrator", false, false, false, "", "PENDING", manage, {"转交"}},
        {"pending, member without the right", false, false, false, "", "PENDING", {"MEMBER_INVITE"}, {}},
        {"approved, administrator", false, false, false, "", "APPROVED", manage, {}},
        {"everything at once", true, true, true, "", "PENDING", manage,
         {"驳回", "通过", "撤回", "修改并重新提交", "转交"}},
    };
    for (const Case& c : cases) {
        WorkflowInstance w = pendingInstance();
        w.canApprove = c.canApprove;
        w.canWithdraw = c.canWithdraw;
        w.canResubmit = c.canResubmit;
        w.viewerHint = QString::fromUtf8(c.hint);
        w.status = QString::fromUtf8(c.status);
        open(w, c.codes);
        EXPECT_EQ(panel->actionLabels(), c.labels) << c.name;
    }
}

TEST_F(WorkflowDetailPanelTest, ForcedHandOverNeedsACompanyScope) {
    WorkflowInstance w = pendingInstance();
    // The same right and status offer 转交 when the scope is COMPANY, so the scope alone makes the
    // difference here.
    w.scopeType = QStringLiteral("PERSONAL");
    open(w, {QStringLiteral("WORKFLOW_MANAGE")});
    EXPECT_TRUE(panel->actionLabels().isEmpty());
}

TEST_F(WorkflowDetailPanelTest, ApproveRejectAndWithdrawAskFirstAndSendTrimmedComments) {
    WorkflowInstance w = pendingInstance();
    w.canApprove = w.canWithdraw = true;
    open(w);

    typedComment = QStringLiteral("   ");  // only blanks: sent without a comment
    click(QStringLiteral("通过"));
    // Both conditions are needed: the call is recorded before the answer arrives, and the panel's
    // instance changes only with the answer.
    ASSERT_TRUE(waitUntil([&] { return repo->calls.size() == 1 && !panel->requestRunning(); }));
    EXPECT_EQ(repo->calls[0].args, (QStringList{"APPROVED", "", "w1"}));
    // The answer replaces the instance: approved, and its actions are gone.
    EXPECT_EQ(panel->instance()->status, "APPROVED");
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("workflowStatusChip"))->text(), "已通过");
    EXPECT_TRUE(panel->actionLabels().isEmpty());

    // Brings back the pending instance with its buttons. The call count goes on, so this request
    // is found at index 1 and the next at index 2.
    open(w);
    typedComment = QStringLiteral("  材料不全 ");
    click(QStringLiteral("驳回"));
    ASSERT_TRUE(waitUntil([&] { return repo->calls.size() == 2 && !panel->requestRunning(); }));
    EXPECT_EQ(repo->calls[1].args, (QStringList{"REJECTED", "材料不全", "w1"}));

    open(w);
    click(QStringLiteral("撤回"));
    ASSERT_TRUE(waitUntil([&] { return repo->calls.size() == 3 && !panel->requestRunning(); }));
    EXPECT_EQ(repo->calls[2].args, (QStringList{"WITHDRAWN", "", "w1"}));
    // One question for each click, in click order: none of the three was sent unasked.
    EXPECT_EQ(asked, (QStringList{"通过", "驳回", "撤回"}));
}

TEST_F(WorkflowDetailPanelTest, CancelledDialogsSendNothingAndFreeTheButtons) {
    WorkflowInstance w = pendingInstance();
    w.canApprove = w.canWithdraw = true;
    open(w, {QStringLiteral("WORKFLOW_MANAGE")});
    // From here each question is answered with a refusal to go on; the buttons must come back each
    // time for the next click() to succeed.
    typedComment.reset();
    confirm = false;
    click(QStringLiteral("通过"));
    // There is no result to wait for, so the queued events are run to let a wrongly sent request
    // show itself.
    drainEvents();
    click(QStringLiteral("撤回"));
    drainEvents();
    successor.reset();  // the member picker closed without a choice
    click(QStringLiteral("转交"));
    drainEvents();
    // The first attempt stopped at the picker; this one gets past it and stops at the remark.
    successor = QStringLiteral("u9");
    remark.reset();  // "取消" in the remark dialog
    click(QStringLiteral("转交"));
    drainEvents();
    EXPECT_TRUE(repo->calls.isEmpty());
    // Traces both attempts: 选择:c1 appears twice but 备注 once, because the remark is asked for only
    // after a member was chosen.
    EXPECT_EQ(asked, (QStringList{"通过", "撤回", "选择:c1", "选择:c1", "备注"}));
    EXPECT_FALSE(panel->requestRunning());
    for (const QString& label : panel->actionLabels()) EXPECT_TRUE(panel->actionButton(label)->isEnabled());
}

TEST_F(WorkflowDetailPanelTest, ForcedHandOverSendsTheRemarkAndTheChosenMember) {
    // Uses the fixture's defaults: the picker returns u9 and the remark arrives without its outer
    // blanks.
    open(pendingInstance(), {QStringLiteral("WORKFLOW_MANAGE")});
    click(QStringLiteral("转交"));
    ASSERT_TRUE(waitUntil([&] { return repo->calls.size() == 1 && !panel->requestRunning(); }));
    EXPECT_EQ(repo->calls[0].kind, "transfer");
    EXPECT_EQ(repo->calls[0].args, (QStringList{"请假期间代办", "w1", "u9"}));
}

// The real comment and remark dialogs, answered through their own buttons: what was typed is
// sent although the dialogs ask to be deleted on close.
TEST_F(WorkflowDetailPanelTest, RealDialogsSendTheTypedCommentAndRemark) {
    WorkflowInstance w = pendingInstance();
    w.canApprove = true;
    struct Case {
        const char* button;
        const char* typed;
        RepoCall sent;
    };
    // The first text has blanks around it and the expected argument has none, so the real dialog's
    // path is checked for trimming as well.
    const QList<Case> cases = {
        {"通过", " 同意，注意交接 ", {"act", {"APPROVED", "同意，注意交接", "w1"}}},
        {"驳回", "材料不全", {"act", {"REJECTED", "材料不全", "w1"}}},
        {"转交", "请假期间代办", {"transfer", {"请假期间代办", "w1", "u9"}}},
    };
    for (const Case& c : cases) {
        open(w, {QStringLiteral("WORKFLOW_MANAGE")}, true);
        // The repository is kept from one case to the next, and the wait below looks for exactly
        // one call.
        repo->calls.clear();
        click(QString::fromUtf8(c.button));
        QDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // Only a visible dialog is accepted, so one that exists but has not been shown yet is
            // not typed into too early.
            for (QDialog* d : window->findChildren<QDialog*>())
                if (d->isVisible()) dialog = d;
            return dialog != nullptr;
        })) << c.button;
        auto* field = dialog->findChild<QPlainTextEdit*>();
        ASSERT_NE(field, nullptr);
        testing_support::commitText(field, QString::fromUtf8(c.typed));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("companyConfirmOk")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return repo->calls.size() == 1 && !panel->requestRunning(); })) << c.button;
        EXPECT_EQ(repo->calls[0].kind, c.sent.kind) << c.button;
        EXPECT_EQ(repo->calls[0].args, c.sent.args) << c.button;
    }
}

// The real dialogs send from inside: busy while the request runs, a refusal shown in the
// dialog with the server's reason and the text kept, closed only once the request went through.
TEST_F(WorkflowDetailPanelTest, RealDialogsStayOpenWithTheirTextWhileTheServerRefuses) {
    WorkflowInstance w = pendingInstance();
    w.canApprove = true;
    struct Case {
        const char* button;
        const char* status;  // of the answered instance
    };
    // The second value is the status after success. A hand-over leaves the request PENDING, so for
    // 转交 the closed dialog and the second call are the real evidence.
    for (const Case& c : {Case{"驳回", "REJECTED"}, Case{"通过", "APPROVED"}, Case{"转交", "PENDING"}}) {
        open(w, {QStringLiteral("WORKFLOW_MANAGE")}, true);
        repo->calls.clear();
        click(QString::fromUtf8(c.button));
        // Becomes null when the dialog is deleted, which the end of the loop relies on to tell
        // that it has closed.
        QPointer<QDialog> dialog;
        ASSERT_TRUE(waitUntil([&] {
            dialog = window->findChild<QDialog*>(QStringLiteral("workflowTextDialog"));
            return dialog && dialog->isVisible();
        })) << c.button;
        auto* field = dialog->findChild<QPlainTextEdit*>();
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("companyConfirmOk"));
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("workflowTextError"));
        ASSERT_TRUE(field && ok && error);
        const QString typed = QStringLiteral("请补充证件办理的预约单");
        testing_support::commitText(field, typed);
        // Set after the panel has loaded and before OK, so that precisely this request is held and
        // then refused.
        repo->hold = true;
        repo->fail = true;
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return repo->calls.size() == 1; })) << c.button;
        drainEvents();
        // Busy: still open, nothing to click or type, Escape does nothing.
        ASSERT_FALSE(dialog.isNull()) << c.button;
        EXPECT_TRUE(dialog->isVisible()) << c.button;
        EXPECT_FALSE(ok->isEnabled()) << c.button;
        EXPECT_FALSE(field->isEnabled()) << c.button;
        // Escape rejects an ordinary QDialog; here it would close the dialog on a request whose
        // outcome is still unknown.
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible()) << c.button;

        repo->release.finish();
        // OK coming back to life marks that the refusal has been handled; the checks that follow
        // would be too early before that.
        ASSERT_TRUE(waitUntil([&] { return ok->isEnabled(); })) << c.button;
        drainEvents();
        ASSERT_FALSE(dialog.isNull()) << c.button;
        EXPECT_TRUE(dialog->isVisible()) << c.button;
        EXPECT_TRUE(error->isVisible()) << c.button;
        EXPECT_TRUE(error->text().contains(QStringLiteral("该审批已被处理"))) << error->text().toStdString();
        EXPECT_EQ(field->toPlainText(), typed) << c.button;
        EXPECT_EQ(panel->instance()->status, "PENDING") << c.button;
        // The reason belongs in the dialog alone and must not be announced a second time in the
        // window.
        EXPECT_TRUE(transientBar().isEmpty()) << c.button;
        if (std::string(c.button) == "驳回") saveShot(dialog, QStringLiteral("comment-refused"));

        // Sent again from the same dialog: it goes through, the dialog closes, the panel shows it.
        repo->hold = false;
        repo->fail = false;
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull() && !panel->requestRunning(); })) << c.button;
        ASSERT_EQ(repo->calls.size(), 2) << c.button;
        // The comment sits at index 1 of an act and index 0 of a transfer. The full text arriving
        // here shows that the refusal lost nothing.
        EXPECT_EQ(repo->calls[1].args.value(repo->calls[1].kind == u"act" ? 1 : 0), typed) << c.button;
        EXPECT_EQ(panel->instance()->status, QString::fromUtf8(c.status)) << c.button;
    }
}

TEST_F(WorkflowDetailPanelTest, ButtonsWaitForTheRunningRequestAndAFailureKeepsTheInstance) {
    WorkflowInstance w = pendingInstance();
    w.canApprove = true;
    open(w);
    // The request stays suspended until release.finish() and then fails, which gives the test time
    // to look at the buttons in between.
    repo->hold = true;
    repo->fail = true;
    click(QStringLiteral("通过"));
    ASSERT_TRUE(waitUntil([&] { return repo->calls.size() == 1; }));
    EXPECT_TRUE(panel->requestRunning());
    EXPECT_FALSE(panel->actionButton(QStringLiteral("通过"))->isEnabled());
    EXPECT_FALSE(panel->actionButton(QStringLiteral("驳回"))->isEnabled());
    panel->actionButton(QStringLiteral("驳回"))->click();  // a disabled button: nothing is sent
    drainEvents();
    EXPECT_EQ(repo->calls.size(), 1);

    repo->release.finish();
    ASSERT_TRUE(waitUntil([&] { return !panel->requestRunning(); }));
    // A refusal must not touch the shown instance: the same status, buttons and order as before
    // the click.
    EXPECT_EQ(panel->instance()->status, "PENDING");
    EXPECT_EQ(panel->actionLabels(), (QStringList{"驳回", "通过"}));
    EXPECT_TRUE(panel->actionButton(QStringLiteral("通过"))->isEnabled());
    // The refusal is for the dialog to show, with the server's reason.
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_TRUE(refusals[0].contains(QStringLiteral("该审批已被处理"))) << refusals[0].toStdString();
    EXPECT_TRUE(transientBar().isEmpty());
    // The refused comment is offered again; once sent, or cancelled, it is gone.
    repo->hold = false;
    repo->fail = false;
    // The next dialog is cancelled, so the drafts run: empty at the first click, 同意 (the refused
    // text, trimmed) at the second, empty again at the third because cancelling discarded it.
    typedComment.reset();
    click(QStringLiteral("通过"));
    ASSERT_TRUE(waitUntil([&] { return !panel->requestRunning(); }));
    click(QStringLiteral("通过"));
    ASSERT_TRUE(waitUntil([&] { return !panel->requestRunning(); }));
    EXPECT_EQ(drafts, (QStringList{"", "同意", ""}));
}

TEST_F(WorkflowDetailPanelTest, AnAnswerForAClosedPanelIsDropped) {
    WorkflowInstance w = pendingInstance();
    w.canApprove = true;
    open(w);
    repo->hold = true;
    click(QStringLiteral("通过"));
    ASSERT_TRUE(waitUntil([&] { return repo->calls.size() == 1; }));
    // Deletes the panel while its request is still suspended; the fixture's window and repository
    // stay, so the answer has somewhere to come from.
    delete panel.data();
    ASSERT_TRUE(panel.isNull());
    repo->release.finish();  // the coroutine goes on without its panel
    drainEvents();
    // No repeat was sent. Running the events above without a crash is the other half of the check,
    // as the resumed coroutine no longer has a panel to write to.
    EXPECT_EQ(repo->calls.size(), 1);
}

TEST_F(WorkflowDetailPanelTest, RefreshAsksTheServerAgain) {
    open(pendingInstance());
    EXPECT_EQ(repo->detailLoads, 1);  // the first load may take the cache
    EXPECT_EQ(repo->reloads, 0);
    // Changes the server's side only; the panel shows the old status until it asks again.
    repo->detail.status = QStringLiteral("APPROVED");
    panel->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !panel->loading(); }));
    EXPECT_EQ(repo->reloads, 1);  // "刷新" never answers from the cache
    EXPECT_EQ(panel->instance()->status, "APPROVED");
}

// Another approver decides while the panel is open: the realtime update drops the cached
// detail, and the panel follows in place (no spinner) to a decided instance without buttons.
// An update naming another instance, or a failed load, leaves what is shown.
TEST_F(WorkflowDetailPanelTest, FollowsADecisionSomeoneElseMade) {
    WorkflowInstance mine = pendingInstance();
    mine.canApprove = true;
    open(mine);
    ASSERT_TRUE(panel->actionLabels().contains(QStringLiteral("通过")));
    repo->detail.status = QStringLiteral("APPROVED");
    repo->detail.canApprove = false;
    // Running the events afterwards gives a mistaken reload the chance to appear before the count
    // is checked.
    repo->dropDetails({QStringLiteral("other")});
    drainEvents();
    EXPECT_EQ(repo->reloads, 0);
    repo->dropDetails({mine.id});
    // Read straight after the drop: the new detail is fetched behind the one shown, without going
    // back to the loading state.
    EXPECT_FALSE(panel->loading());
    ASSERT_TRUE(waitUntil([&] { return panel->instance()->status == u"APPROVED"; }));
    EXPECT_EQ(repo->reloads, 1);
    EXPECT_FALSE(panel->actionLabels().contains(QStringLiteral("通过")));
    EXPECT_FALSE(panel->actionLabels().contains(QStringLiteral("驳回")));
}

TEST_F(WorkflowDetailPanelTest, ResubmitHandsTheContentToTheStartForm) {
    WorkflowTemplate leave;
    leave.id = QStringLiteral("t2");
    leave.name = QStringLiteral("请假");
    // An empty template stands first, so the right one must be found by its id and not by its
    // position.
    templates = {WorkflowTemplate{}, leave};
    WorkflowInstance w = pendingInstance();
    w.status = QStringLiteral("REJECTED");
    w.canResubmit = true;
    // Without a scope name the draft has to fall back to the general 公司审批 checked below.
    w.scopeName.clear();
    open(w);
    bool closed = false;
    QObject::connect(panel.data(), &WorkflowDetailSidePanel::closeRequested, [&] { closed = true; });
    click(QStringLiteral("修改并重新提交"));
    ASSERT_TRUE(waitUntil([&] { return container->read(workflowStartDraftProvider).has_value(); }));
    EXPECT_TRUE(closed);
    const WorkflowStartDraft draft = *container->read(workflowStartDraftProvider);
    EXPECT_EQ(draft.companyId, kPanelCompany);
    EXPECT_EQ(draft.companyName, "公司审批");
    EXPECT_EQ(draft.title, "年假三天");
    ASSERT_TRUE(draft.workflowTemplate.has_value());
    EXPECT_EQ(draft.workflowTemplate->id, "t2");
    // Empty keys are skipped, a later value of the same key wins.
    EXPECT_EQ(draft.initialValues, (QMap<QString, QString>{{"days", "4"}}));
    EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::workflow);
    // Waited for rather than read at once, since the company may be selected later than the draft
    // is set.
    EXPECT_TRUE(waitUntil([&] { return container->read(selectedCompanyIdProvider) == kPanelCompany; }));
}

TEST_F(WorkflowDetailPanelTest, ResubmitOutsideACompanyOnlySaysWhereToGo) {
    WorkflowInstance w = pendingInstance();
    w.canResubmit = true;
    // The start form works for a company, so with a personal scope no draft is made and a message
    // in the window is the only effect.
    w.scopeType = QStringLiteral("PERSONAL");
    open(w);
    click(QStringLiteral("修改并重新提交"));
    drainEvents();
    EXPECT_FALSE(container->read(workflowStartDraftProvider).has_value());
    EXPECT_EQ(transientBar(), QStringLiteral("当前作用域请在工作流中心重新发起"));
}

// The chat card's resubmit: the same start request, even when the template list fails.
TEST_F(WorkflowDetailPanelTest, TheCardResubmitsWithoutATemplateWhenTheListFails) {
    WorkflowInstance w = pendingInstance();
    w.status = QStringLiteral("REJECTED");
    w.canResubmit = true;
    templatesFail = true;
    open(w);
    // Puts the detail in the repository's cache, which is why the first facts() call below already
    // has it without waiting.
    repo->putDetail(w);
    WorkflowCardStore store(*container, window.get(), [] {});
    ChatMessageFields fields;
    fields.localId = QStringLiteral("m1");
    fields.msgType = QStringLiteral("workflow_card");
    // The payload still says PENDING although the detail is REJECTED; resubmission goes by the
    // detail.
    fields.content = QStringLiteral(R"({"instanceId":"w1","status":"PENDING"})");
    const ChatMessage message(fields);
    ASSERT_TRUE(store.facts(message).detail.has_value());
    store.resubmit(message);
    ASSERT_TRUE(waitUntil([&] { return container->read(workflowStartDraftProvider).has_value(); }));
    const WorkflowStartDraft draft = *container->read(workflowStartDraftProvider);
    EXPECT_EQ(draft.companyName, "奥凡科技");
    // A failed template list leaves the template out but does not stop the request: name, values
    // and section still arrive.
    EXPECT_FALSE(draft.workflowTemplate.has_value());
    EXPECT_EQ(draft.initialValues.value("days"), "4");
    EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::workflow);
}

}  // namespace

namespace {

// Encodes a one-colour square in memory, so the test can look for that colour in the drawn panel
// without a file or a network.
QByteArray solidPng(const QColor& colour) {
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What a reader sees of the initiator and of the chain: the initiator's avatar, the current
// node's icon, the approvers' pictures (fetched only over http or https) and a long comment
// in full.
TEST_F(WorkflowDetailPanelTest, ShowsTheInitiatorsAvatarTheApproversPicturesAndLongCommentsInFull) {
    QStringList fetched;
    AppImageLoader::instance().clearCache();
    // The loader is one shared instance and the lambda refers to the local list `fetched`, so it
    // must be taken out again before the test returns, as the last lines do.
    AppImageLoader::instance().setFetcher([&fetched](const QUrl& url) -> QCoro::Task<QByteArray> {
        fetched << url.toString();
        co_return solidPng(QColor(0xE0, 0x10, 0x10));
    });
    const QString longComment = QStringLiteral("材料基本齐全，但是请补充证件办理的预约单和单位出具的证明，") +
                                QStringLiteral("另外请在系统里把请假事由写得更具体一些，例如办理的是哪一类证件、") +
                                QStringLiteral("需要去哪个窗口、预计几点回到公司，以便部门安排交接工作。末尾");
    WorkflowInstance w = pendingInstance();
    w.initiatorName = QStringLiteral("李娜");
    w.initiatorAvatar = QStringLiteral("https://img.example.com/lina.png");
    w.currentNodeName = QStringLiteral("部门经理审批");
    WorkflowStep step;
    step.name = QStringLiteral("部门经理审批");
    step.status = QStringLiteral("DONE");
    // One approver for each kind of address: https is to be fetched, file and ftp are not.
    step.approvers = {WorkflowApprover{QStringLiteral("u1"), QStringLiteral("王强"),
                                       QStringLiteral("https://img.example.com/wq.png"), QStringLiteral("APPROVED"),
                                       longComment, QStringLiteral("2026-12-01 10:00"), QString()},
                      WorkflowApprover{QStringLiteral("u2"), QStringLiteral("张三"), QStringLiteral("file:///etc/passwd"),
                                       QStringLiteral("PENDING"), QString(), QString(), QString()},
                      WorkflowApprover{QStringLiteral("u3"), QStringLiteral("李四"), QStringLiteral("ftp://img.example.com/x.png"),
                                       QStringLiteral("PENDING"), QString(), QString(), QString()}};
    w.steps = {step};
    open(w);

    auto* avatar = panel->findChild<AppAvatar*>(QStringLiteral("workflowInitiatorAvatar"));
    ASSERT_NE(avatar, nullptr);
    EXPECT_TRUE(avatar->isVisible());
    EXPECT_EQ(avatar->name(), "李娜");
    EXPECT_EQ(avatar->imageUrl(), w.initiatorAvatar);
    EXPECT_EQ(avatar->avatarSize(), 32);
    auto* icon = panel->findChild<QLabel*>(QStringLiteral("workflowCurrentNodeIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("workflowCurrentNodeText"))->text(), "当前节点：部门经理审批");

    auto* timeline = panel->findChild<WorkflowApprovalTimeline*>();
    ASSERT_NE(timeline, nullptr);
    // The allowed picture having arrived shows that the loader was at work, so the missing file
    // and ftp requests below mean something.
    ASSERT_TRUE(waitUntil([&] { return !timeline->avatarImage(QStringLiteral("https://img.example.com/wq.png")).isNull(); }));
    drainEvents();
    EXPECT_FALSE(fetched.contains(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(fetched.contains(QStringLiteral("ftp://img.example.com/x.png")));
    EXPECT_TRUE(fetched.contains(QStringLiteral("https://img.example.com/wq.png")));
    // The picture is drawn in the first approver's avatar (24 wide, right of the rail and its gap).
    const QImage drawn = timeline->grab().toImage();
    // The grabbed image is measured in device pixels, so logical positions are multiplied by the
    // ratio before a pixel is read.
    const qreal ratio = drawn.devicePixelRatio();
    int avatarTop = -1;
    // Walks down the middle of the avatar column (x = 40 + 12, half of the 24 wide picture) to the
    // first clearly red pixel. The fetched square has red 224 and green 16, well inside the limits
    // of 200 and 60.
    for (int y = 0; y < timeline->height() && avatarTop < 0; ++y)
        if (drawn.pixelColor(qRound((40 + 12) * ratio), qRound(y * ratio)).red() > 200 &&
            drawn.pixelColor(qRound((40 + 12) * ratio), qRound(y * ratio)).green() < 60)
            avatarTop = y;
    EXPECT_GE(avatarTop, 0) << "the approver's picture is not drawn";

    // The long comment wraps: the timeline is as tall as its lines need at the panel's width,
    // and that is several lines more than the same chain with a short comment.
    WorkflowStep shortStep = step;
    // Changes the copy only; `step` and the panel's timeline keep the long comment.
    shortStep.approvers[0].comment = QStringLiteral("同意");
    WorkflowApprovalTimeline shortTimeline({shortStep});
    AppTheme::light().applyTo(&shortTimeline);
    const int line = QFontMetrics(AppTheme::light().font(AppTextRole::BodySmall)).height();
    // Both heights are taken at the same width, so the difference comes from the comment alone and
    // has to be at least two text lines.
    EXPECT_GE(timeline->heightForWidth(timeline->width()) - shortTimeline.heightForWidth(timeline->width()), 2 * line);
    EXPECT_GE(timeline->height(), timeline->heightForWidth(timeline->width()));
    saveShot(window.get(), QStringLiteral("side-panel-avatars"));
    AppImageLoader::instance().setFetcher({});
    AppImageLoader::instance().clearCache();
}

// Opened as the card opens it: over the window's right edge, following the window when it is
// resized (also while sliding in) or maximised; a quick second click opens no second panel and
// does not close the first.
TEST_F(WorkflowDetailPanelTest, ThePanelFollowsTheWindowAndOpensOnce) {
    WorkflowInstance w = pendingInstance();
    w.canApprove = true;
    open(w);
    // Removes the panel open() made but keeps its window and container, so that the function under
    // test can put up its own.
    delete panel.data();
    window->resize(1180, 760);
    ASSERT_TRUE(waitUntil([&] { return window->size() == QSize(1180, 760); }));

    auto first = testing_support::startTask(showWorkflowDetailSidePanel(window.get(), *container, QStringLiteral("w1")));
    auto* barrier = window->findChild<WorkflowPanelBarrier*>();
    ASSERT_NE(barrier, nullptr);
    // The second click of a double click: it lands on the layer beside the panel, then opens again.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(20, 20));
    auto second = testing_support::startTask(showWorkflowDetailSidePanel(window.get(), *container, QStringLiteral("w1")));
    // The second call finishes at once because a panel is already open, while the first lasts as
    // long as its panel does.
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(first->done);
    EXPECT_EQ(window->findChildren<WorkflowDetailSidePanel*>().size(), 1);

    // Resized while it slides in, then again, then maximised.
    window->resize(920, 640);
    // The empty QSize stands for maximising.
    for (const QSize size : {QSize(920, 640), QSize(1000, 700), QSize()}) {
        if (size.isEmpty()) {
            window->showMaximized();
        } else {
            window->resize(size);
        }
        drainEvents();
        // Read back from the window instead of taken from the list, as the size of a maximised
        // window is not known beforehand.
        const QSize now = window->size();
        auto* shown = window->findChild<WorkflowDetailSidePanel*>();
        ASSERT_NE(shown, nullptr);
        // Once any slide is over.
        const QRect docked(now.width() - 480, 0, 480, now.height());
        // The result is not used; if the time runs out, the two comparisons below fail and show
        // the actual geometry.
        waitUntil([&] { return barrier->geometry() == window->rect() && shown->geometry() == docked; }, 2000);
        EXPECT_EQ(barrier->geometry(), window->rect()) << now.width();
        EXPECT_EQ(shown->geometry(), docked) << now.width();
        EXPECT_TRUE(shown->actionButton(QStringLiteral("通过"))->isVisible());
    }
    window->showNormal();
    EXPECT_EQ(window->findChildren<WorkflowDetailSidePanel*>().size(), 1);
    EXPECT_FALSE(first->done);

    // A click beside the panel later closes it.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(waitUntil([&] { return first->done && window->findChildren<WorkflowPanelBarrier*>().isEmpty(); }));
}

}  // namespace

// A long form value and a long comment (a text area's worth) are shown whole: each view holds
// all of it, scrolls inside past its lines, and the wheel brings its last line into sight.
TEST_F(WorkflowDetailPanelTest, LongFormValuesAndCommentsReadToTheirLastCharacter) {
    // Sixty numbered lines and a closing mark, far more than either view can show at once; the
    // mark makes a lost ending visible in the comparison.
    QStringList lines;
    for (int i = 1; i <= 60; ++i) lines << QStringLiteral("第%1项：差旅报销明细，含交通、住宿与餐费。").arg(i);
    const QString text = lines.join(QLatin1Char('\n')) + QStringLiteral("（完）");
    WorkflowInstance w = pendingInstance();
    w.formData = {WorkflowFormValue{QStringLiteral("reason"), QStringLiteral("事由"), text}};
    WorkflowStep step;
    step.name = QStringLiteral("部门经理审批");
    step.status = QStringLiteral("DONE");
    step.approvers = {WorkflowApprover{QStringLiteral("u1"), QStringLiteral("王强"), QString(), QStringLiteral("APPROVED"),
                                       text, QStringLiteral("2026-12-01 10:00"), QString()}};
    w.steps = {step};
    open(w);
    drainEvents();
    for (const char* name : {"workflowFormValue", "workflowTimelineComment"}) {
        SCOPED_TRACE(name);
        auto* view = panel->findChild<AppFullText*>(QString::fromLatin1(name));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->fullText(), text);
        EXPECT_LE(view->height(), view->cappedHeight());
        QScrollBar* bar = view->verticalScrollBar();
        // A range above zero shows that the text really overflows the view; without it the
        // scrolling below would prove nothing.
        ASSERT_GT(bar->maximum(), 0);
        // Ends at the bottom or after 200 turns, so a view that ignores the wheel fails the test
        // instead of hanging it.
        for (int i = 0; i < 200 && bar->value() < bar->maximum(); ++i) {
            const QPoint at = view->viewport()->rect().center();
            // An angle of -120 is one notch downwards. The event goes to the viewport, where a
            // scroll area receives its wheel input.
            QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view->viewport(), &wheel);
        }
        drainEvents();
        // A separate cursor on the document finds the end without moving the view's own, which
        // could scroll the text and hide a wheel that stopped short.
        QTextCursor end(view->document());
        end.movePosition(QTextCursor::End);
        EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect(end).center()));
    }
    saveShot(window.get(), QStringLiteral("side-panel-long-texts"));
}
