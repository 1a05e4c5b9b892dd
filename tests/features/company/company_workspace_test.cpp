// The company workspace and its panes offscreen over a scripted repository: the views per
// access entry, the one-shot requests, the panes' tables, filters, dialogs and guards.
#include "features/company/presentation/company_workspace.h"
#include "features/company/presentation/company_approvals_pane.h"
#include "features/company/presentation/company_info_panes.h"
#include "features/company/presentation/company_member_dialogs.h"
#include "features/company/presentation/company_members_pane.h"
#include "features/company/presentation/company_overview_pane.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/company_workspace_dialogs.h"

#include "company_test_support.h"
#include "core/utils/async.h"
#include "core/widgets/app_form_submit.h"
#include "core/widgets/widget_test_support.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"

#include <gtest/gtest.h>

using namespace company_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// The role here is only the display text on the company card. What a user may open comes from the
// access entries given to make(), so a test can set the two against each other.
CompanySummary summaryOf(const QString& id, const QString& name, const QString& role = {}, qint64 members = 0) {
    CompanySummary c;
    c.id = id;
    c.name = name;
    c.roleName = role;
    c.memberCount = members;
    return c;
}

// Message and time are left unset, which lets the panes' fallbacks for missing values show. The
// default user id suits tests that don't look at it; a test of the name fallback passes its own.
CompanyJoinRequest joinRequest(const QString& id, const QString& nick, const QString& status,
                               const QString& userId = QStringLiteral("u1")) {
    CompanyJoinRequest r;
    r.id = id;
    r.applicantNickname = nick;
    r.applicantUserId = userId;
    r.status = status;
    return r;
}

CompanyRoleRecord role(const QString& id, const QString& name) {
    CompanyRoleRecord r;
    r.id = id;
    r.roleName = name;
    return r;
}

// Builds the entry that decides which views and actions one company offers. Either the boss flag
// or single codes grant rights; a company without such an entry gets the views every member has.
CompanyRoleAccess accessIn(const QString& companyId, bool boss, QStringList codes) {
    return CompanyRoleAccess(companyId, QStringLiteral("星河科技"), boss, {}, QStringLiteral("COMPANY"),
                             std::move(codes));
}

// Answers from public fields that a test may change between calls. Each override first writes its
// arguments to calls, so a refused request is counted as well, and only then waits or throws.
// Failures are optionals: a value makes the next calls throw an ImApiException with that text,
// reset() makes them succeed again.
class WorkspaceRepo : public FakeCompanyRepository {
public:
    QCoro::Task<QList<CompanyJoinRequest>> fetchJoinRequests(QString companyId) override {
        calls << QStringLiteral("joinRequests ") + companyId;
        // The answer is a snapshot: changing the script afterwards leaves the rows a pane has
        // already loaded as they were, until it asks again.
        QList<CompanyJoinRequest> copy = joinRequests;
        co_return copy;
    }
    QCoro::Task<void> handleJoinRequest(bool accept, QString companyId, QString requestId) override {
        calls << QStringLiteral("handle %1 %2 %3").arg(accept ? "accept" : "reject", companyId, requestId);
        // The gate comes before the failure check, so a test can hold the request open, look at
        // the busy state, and still choose the outcome before it opens the gate.
        if (actionGate) co_await actionGate->wait();
        if (actionFailure) throw ImApiException(*actionFailure);
    }
    QCoro::Task<CompanyDetail> create(QString name, QString description, QString industry, QString scale,
                                      QString address, bool isPublic) override {
        // Puts the whole form into one entry, with empty fields kept between the separators, so a
        // single comparison checks each value and its position, down to "public" or "private".
        calls << QStringList{QStringLiteral("create"), name, description, industry, scale, address,
                             isPublic ? QStringLiteral("public") : QStringLiteral("private")}
                     .join(QLatin1Char('|'));
        if (actionGate) co_await actionGate->wait();
        if (actionFailure) throw ImApiException(*actionFailure);
        CompanyDetail made;
        made.id = QStringLiteral("c9");
        made.companyName = name;
        co_return made;
    }
    QCoro::Task<CompanyStatistics> fetchStatistics(QString companyId) override {
        calls << QStringLiteral("statistics ") + companyId;
        CompanyStatistics copy = statistics;
        co_return copy;
    }
    QCoro::Task<QList<CompanyAuditRecord>> fetchAuditLog(QString companyId) override {
        calls << QStringLiteral("audit ") + companyId;
        QList<CompanyAuditRecord> copy = audit;
        co_return copy;
    }
    QCoro::Task<QString> exportAuditLog(QString companyId) override {
        calls << QStringLiteral("export ") + companyId;
        // Separate from actionFailure, so that a refused export is scripted without affecting the
        // member and join actions.
        if (exportFailure) throw ImApiException(*exportFailure);
        QString copy = exportText;
        co_return copy;
    }
    QCoro::Task<CompanyContacts> fetchContacts(QString companyId) override {
        calls << QStringLiteral("contacts ") + companyId;
        CompanyContacts copy = contacts;
        co_return copy;
    }
    QCoro::Task<QList<CompanyRoleRecord>> fetchRoles(QString companyId) override {
        calls << QStringLiteral("roles ") + companyId;
        // Has its own failure, because the role dialog loads the roles before it saves: a test can
        // break the loading and then prove that no assignment is sent.
        if (rolesFailure) throw ImApiException(*rolesFailure);
        QList<CompanyRoleRecord> copy = roles;
        co_return copy;
    }
    QCoro::Task<void> assignMemberRoles(QString companyId, QString userId, QStringList ids) override {
        // The ids are joined in the order they arrive, so an expectation such as "[r3,r2]" checks
        // the order as well as the set.
        calls << QStringLiteral("assign %1 %2 [%3]").arg(companyId, userId, ids.join(','));
        if (actionFailure) throw ImApiException(*actionFailure);
        co_return;
    }
    QCoro::Task<void> removeMember(QString companyId, QString userId) override {
        calls << QStringLiteral("remove %1 %2").arg(companyId, userId);
        if (actionFailure) throw ImApiException(*actionFailure);
        co_return;
    }
    QCoro::Task<void> importMembers(QString companyId, QStringList ids) override {
        calls << QStringLiteral("import %1 [%2]").arg(companyId, ids.join(','));
        if (actionFailure) throw ImApiException(*actionFailure);
        co_return;
    }
    QCoro::Task<void> editMember(QString companyId, QString userId, QString no, QString job) override {
        // The brackets make an empty value visible: a cleared job title is logged as "[]" and
        // cannot be confused with a value that was not sent.
        calls << QStringLiteral("edit %1 %2 [%3] [%4]").arg(companyId, userId, no, job);
        if (actionFailure) throw ImApiException(*actionFailure);
        co_return;
    }

    QList<CompanyJoinRequest> joinRequests;
    CompanyStatistics statistics;
    QList<CompanyAuditRecord> audit;
    QString exportText;
    std::optional<QString> exportFailure;
    CompanyContacts contacts;
    QList<CompanyRoleRecord> roles;
    std::optional<QString> rolesFailure;
};

// The to-do list the overview's card counts: a number of entries, or a failure.
struct TodoScript {
    int count = 0;
    bool fail = false;
};

class WorkspaceTest : public ::testing::Test {
protected:
    // Wires the scripted repository and to-do list into a new container and shows the window. Data
    // the first load should see must be set before the widgets are built. A test may call it again
    // for another set of rights, after deleting its widgets and disposing the previous container.
    void make(QList<CompanyRoleAccess> roles, std::vector<Override> extra = {}) {
        auto todo = todo_;
        extra.push_back(workflowListProvider.overrideWith([todo](ProviderRef&, const QString&) {
            return loadTodo(todo->count, todo->fail);
        }));
        container = makeContainer(repo, std::move(roles), std::move(extra));
        window.resize(1100, 720);
        window.show();
    }
    // A coroutine with its parameters by value: they are copied into its frame and stay valid
    // while the task runs. The throw also reaches the caller through the task, as a failed request
    // would, because the co_return below makes the whole function a coroutine.
    static QCoro::Task<Json> loadTodo(int count, bool fail) {
        if (fail) throw ImApiException(QStringLiteral("待办服务不可用"));
        Json list = Json::array();
        for (int i = 0; i < count; ++i) list.push_back(Json{{"id", i}});
        co_return list;
    }
    // Widgets placed in a window without a layout keep the size they are given, so this one is
    // sized to fill it. Draining the events afterwards lets work that waits for the first showing
    // begin before the test goes on.
    template <typename W>
    W* show(W* widget) {
        widget->resize(window.size());
        widget->show();
        drainEvents();
        return widget;
    }
    // Widgets and dialogs were built on *container, so they go first and the container is disposed
    // last. The second loop finds dialogs that are not direct children of the window. The null
    // check is for a test that never calls make(), such as the one for the switch dialog.
    void TearDown() override {
        for (auto* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) delete w;
        drainEvents();
        if (container) container->dispose();
    }
    std::shared_ptr<WorkspaceRepo> repo = std::make_shared<WorkspaceRepo>();
    std::shared_ptr<TodoScript> todo_ = std::make_shared<TodoScript>();
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
};

}  // namespace

// ---- workspace ----

TEST_F(WorkspaceTest, ARoleNameNeverUnlocksAViewWithoutAnAccessEntry) {
    // The second company's role text is "BOSS", yet make({}) supplies no access entry for either
    // company. Both must therefore end with the same six views; if the text were read as a right,
    // the second would offer more.
    repo->companies = {summaryOf("c1", "星河科技", QStringLiteral("非管理员"), 12),
                       summaryOf("c2", "远山贸易", QStringLiteral("BOSS"), 3)};
    make({});
    auto* ws = show(new CompanyWorkspace(*container, &window));
    ASSERT_TRUE(waitUntil([&] { return ws->shown() == CompanyWorkspace::Shown::Workspace; }));
    const QStringList everyMember{"公司概览", "组织通讯录", "公司邀请", "发现公司", "公司公告", "公司设置"};
    EXPECT_EQ(ws->navigationLabels(), everyMember);
    EXPECT_EQ(ws->cardRole(), QStringLiteral("非管理员"));
    EXPECT_EQ(ws->cardCount(), QStringLiteral("12 人"));
    ws->chooseCompany("c2");
    ASSERT_TRUE(waitUntil([&] { return ws->selectedCompanyId() == "c2"; }));
    EXPECT_EQ(ws->navigationLabels(), everyMember);
}

TEST_F(WorkspaceTest, OneShotsAreTakenAfterTheFirstFrameAndCleared) {
    repo->companies = {summaryOf("c1", "星河科技"), summaryOf("c2", "远山贸易")};
    // Only c1 may see statistics, while the requests ask for c2 with statistics. A view checked
    // against the company that is current before the switch would be accepted wrongly; checked
    // against c2 it has to fall back to the overview.
    make({accessIn("c1", false, {"STATISTICS_VIEW"}), accessIn("c2", false, {})});
    container->set(companyFocusCompanyIdProvider, OneShotText(QStringLiteral("c2")));
    container->set(companyFocusViewProvider, OneShotText(QStringLiteral("statistics")));
    auto* ws = new CompanyWorkspace(*container, &window);
    // Not shown yet: the requests wait.
    drainEvents();
    // Draining events is not enough to take the requests; the workspace has to be shown first.
    // Taking them earlier would clear them before there is a pane to apply them to.
    EXPECT_TRUE(isPending(container->read(companyFocusViewProvider)));
    show(ws);
    ASSERT_TRUE(waitUntil([&] { return ws->selectedCompanyId() == "c2"; }));
    EXPECT_FALSE(isPending(container->read(companyFocusViewProvider)));
    EXPECT_FALSE(isPending(container->read(companyFocusCompanyIdProvider)));
    // c2 offers no statistics: the focus view ended on the overview.
    EXPECT_EQ(ws->currentView(), "overview");
    EXPECT_EQ(ws->paneIdentity(), "c2:overview");

    // While shown: a name in other capitals is dropped, an offered one becomes current.
    container->set(companyFocusViewProvider, OneShotText(QStringLiteral("Invitations")));
    drainEvents();
    EXPECT_FALSE(isPending(container->read(companyFocusViewProvider)));
    EXPECT_EQ(ws->currentView(), "overview");
    // The same view in its exact spelling. The request before it was cleared although it had no
    // effect, so it cannot come back and compete with this one.
    container->set(companyFocusViewProvider, OneShotText(QStringLiteral("invitations")));
    ASSERT_TRUE(waitUntil([&] { return ws->currentView() == "invitations"; }));
    EXPECT_EQ(ws->paneIdentity(), "c2:invitations");
}

TEST_F(WorkspaceTest, ThePaneIsBuiltAfreshWhenTheCompanyChangesUnderTheSameView) {
    repo->companies = {summaryOf("c1", "星河科技"), summaryOf("c2", "远山贸易")};
    make({});
    auto* ws = show(new CompanyWorkspace(*container, &window));
    ASSERT_TRUE(waitUntil([&] { return ws->shown() == CompanyWorkspace::Shown::Workspace; }));
    ws->selectView("contacts");
    auto* first = qobject_cast<CompanyContactsPane*>(ws->pane());
    ASSERT_NE(first, nullptr);
    // Leaves a trace in the old pane: if the workspace reused it for the second company, this text
    // would still be in the search field at the end.
    first->toolbar()->searchField()->setText("张");
    // QPointer turns null when its widget is destroyed, so the test can ask about the old pane
    // without touching freed memory.
    QPointer<QWidget> old(first);
    // A focus request changes the company and keeps the view.
    container->set(companyFocusCompanyIdProvider, OneShotText(QStringLiteral("c2")));
    ASSERT_TRUE(waitUntil([&] { return ws->paneIdentity() == "c2:contacts"; }));
    // The new identity can be in place while the old widget still waits for a deferred deletion;
    // this gives that deletion its turn before the check.
    drainEvents();
    EXPECT_TRUE(old.isNull());
    auto* fresh = qobject_cast<CompanyContactsPane*>(ws->pane());
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->keyword().isEmpty());
}

TEST_F(WorkspaceTest, EmptyListAndCreateWithABlankNameStaysOpen) {
    make({});
    auto* ws = show(new CompanyWorkspace(*container, &window));
    ASSERT_TRUE(waitUntil([&] { return ws->shown() == CompanyWorkspace::Shown::Empty; }));
    saveThemed(ws, "company-workspace-empty");
    QStringList sent;
    // Built directly with its own submit callback, so the test sees what the dialog passes on
    // without a repository in between.
    CompanyCreateDialog dialog(
        [&sent](CompanyCreateInput input) -> QCoro::Task<void> {
            sent << input.name;
            co_return;
        },
        &window);
    dialog.show();
    // Spaces alone count as no name: the dialog stays open and the callback is not called.
    dialog.nameField()->setText("   ");
    dialog.createButton()->click();
    drainEvents();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(sent.isEmpty());
    // The surrounding spaces are removed before the input is handed over. After the callback has
    // finished the dialog closes and input() holds what was sent, with the public option set
    // because nobody changed it.
    dialog.nameField()->setText("  新公司 ");
    dialog.createButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(sent, QStringList{"新公司"});
    ASSERT_TRUE(dialog.input().has_value());
    EXPECT_TRUE(dialog.input()->isPublic);
}

// A company list that failed to load says so: nothing was operated, so never "操作失败".
TEST_F(WorkspaceTest, AFailedCompanyListSaysTheListFailedToLoad) {
    // An exception pointer can carry different exception types, and the type matters here: the
    // text of a transport error is replaced by the list's own message, while the text of an
    // ImApiException is shown as it is.
    repo->mineFailure = std::make_exception_ptr(HttpClientException(
        HttpClientException::Kind::BadResponse, QStringLiteral("http://127.0.0.1:1/im/company/my/list"),
        QStringLiteral("The request returned an invalid status code of 404."), 404));
    make({});
    auto* ws = show(new CompanyWorkspace(*container, &window));
    ASSERT_TRUE(waitUntil([&] { return ws->shown() == CompanyWorkspace::Shown::Error; }));
    EXPECT_EQ(ws->stateArea()->stateText(), QStringLiteral("公司列表加载失败，请稍后重试"));
    // The server's own reason stays the reason.
    repo->mineFailure = std::make_exception_ptr(ImApiException(QStringLiteral("公司服务维护中")));
    ws->stateArea()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return ws->stateArea()->stateText() == QStringLiteral("公司服务维护中"); }));
    // A null pointer lets the list load again. No companies are scripted, so the successful retry
    // ends in the empty state and not in the workspace.
    repo->mineFailure = nullptr;
    ws->stateArea()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return ws->shown() == CompanyWorkspace::Shown::Empty; }));
}

TEST_F(WorkspaceTest, CreateRefusedByTheServerKeepsTheFormOpenAsTyped) {
    make({});
    auto* ws = show(new CompanyWorkspace(*container, &window));
    ASSERT_TRUE(waitUntil([&] { return ws->shown() == CompanyWorkspace::Shown::Empty; }));
    // The button is found by its text among those that are visible, because the workspace may also
    // hold buttons for states that are not showing.
    QPushButton* start = nullptr;
    for (auto* b : ws->findChildren<QPushButton*>())
        if (b->text().contains("创建公司") && b->isVisible()) start = b;
    ASSERT_NE(start, nullptr);
    start->click();
    auto* dialog = openDialog<CompanyCreateDialog>("companyCreateDialog");
    ASSERT_NE(dialog, nullptr);

    // The dialog takes no more than the server does.
    dialog->nameField()->setText(QString(60, QChar(0x661f)));
    // Sixty characters are set and fifty remain, so the limit holds for text put in by code and
    // not only for typed keys.
    EXPECT_EQ(dialog->nameField()->text().size(), 50);
    dialog->nameField()->setText("星河科技");
    dialog->descriptionField()->setPlainText("做星星的公司");
    dialog->industryField()->setText("互联网");
    dialog->scaleField()->setText("50-100人");
    dialog->addressField()->setText("杭州");
    // Changed from its default, which is public; a form that was rebuilt after the refusal would
    // show it ticked again.
    dialog->publicBox()->setChecked(false);

    // The gate keeps the request unanswered while the busy state is checked. The failure is
    // already set but is thrown only once the gate opens.
    repo->actionGate = std::make_shared<Gate<bool>>();
    repo->actionFailure = "公司名称已被占用";
    dialog->createButton()->click();
    drainEvents();
    // Busy: still open, nothing to press twice.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->createButton()->isEnabled());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    saveThemed(dialog, "company-create-busy");
    repo->actionGate->open(true);
    // Without this reset the second attempt below would meet the same gate object; with no gate
    // the fake answers straight away.
    repo->actionGate.reset();
    ASSERT_TRUE(waitUntil([&] { return !dialog->form()->errorText().isEmpty(); }));
    drainEvents();
    EXPECT_EQ(dialog->form()->errorText(), "公司名称已被占用");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->createButton()->isEnabled());
    EXPECT_EQ(dialog->nameField()->text(), "星河科技");
    EXPECT_EQ(dialog->descriptionField()->toPlainText(), "做星星的公司");
    EXPECT_EQ(dialog->industryField()->text(), "互联网");
    EXPECT_EQ(dialog->scaleField()->text(), "50-100人");
    EXPECT_EQ(dialog->addressField()->text(), "杭州");
    EXPECT_FALSE(dialog->publicBox()->isChecked());
    // The refusal belongs inside the form, next to what was typed; a message bar in the window
    // behind it would report it twice.
    EXPECT_TRUE(barTexts(window).isEmpty());
    saveThemed(dialog, "company-create-refused");

    // On success the dialog is destroyed as well as closed, so the raw pointer must not be used
    // after the wait below.
    QPointer<CompanyCreateDialog> gone(dialog);
    repo->actionFailure.reset();
    dialog->nameField()->setText("星河科技2");
    dialog->createButton()->click();
    ASSERT_TRUE(waitUntil([&] { return gone.isNull(); }));
    // The refused attempt was logged too, which makes two. The last entry proves that the
    // corrected name went out together with the fields kept from the first attempt.
    EXPECT_EQ(repo->count("create"), 2);
    EXPECT_EQ(repo->calls.filter("create").last(), "create|星河科技2|做星星的公司|互联网|50-100人|杭州|private");
    ASSERT_TRUE(waitUntil([&] { return barTexts(window).contains("公司“星河科技2”已创建"); }))
        << barTexts(window).join(",").toStdString();
}

TEST_F(WorkspaceTest, FullWorkspaceScreens) {
    repo->companies = {summaryOf("c1", "星河科技", QStringLiteral("管理员"), 60), summaryOf("c2", "远山贸易", {}, 0)};
    // Being boss opens all sixteen views without a single permission code in the entry.
    make({accessIn("c1", true, {})});
    auto* ws = show(new CompanyWorkspace(*container, &window));
    ASSERT_TRUE(waitUntil([&] { return ws->shown() == CompanyWorkspace::Shown::Workspace; }));
    EXPECT_EQ(ws->availableViews().size(), 16);
    drainEvents(3);
    saveThemed(ws, "company-workspace-overview");
    ws->selectView("departments");
    EXPECT_EQ(ws->pane()->objectName(), "companyDepartmentsPane");
}

// ---- overview ----

TEST_F(WorkspaceTest, OverviewBadgeCountsTheToDoList) {
    struct Case {
        int count;
        QString badge;
        QString text;
    };
    // The badge and the line beside it treat large numbers differently: at 100 the badge stops at
    // "99+" while the text still gives 100. At 0 the badge shows "0" and the line describes the
    // card instead of giving a number.
    for (const Case& c : QList<Case>{{0, "0", "请假、报销等待办审批"}, {99, "99", "待我处理的审批: 99"},
                                     {100, "99+", "待我处理的审批: 100"}}) {
        // The script is set before make() and the pane, and each round ends by disposing its
        // container, so a count loaded for one case cannot be reused in the next.
        todo_->count = c.count;
        make({});
        auto* pane = show(new CompanyOverviewPane(*container, "c1", {summaryOf("c1", "星河科技", {}, 0)}, std::nullopt,
                                                  {}, &window));
        ASSERT_TRUE(waitUntil([&] { return pane->oaText() == c.text; })) << pane->oaText().toStdString();
        EXPECT_EQ(pane->badgeText(), c.badge);
        // A round dot or a pill lying down, never an upright oval.
        auto* badge = pane->findChild<QLabel*>(QStringLiteral("companyOaBadge"));
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->height(), 28);
        // With the height fixed at 28, a width of at least 28 gives a circle for one digit and a
        // wider pill for "99+".
        EXPECT_GE(badge->width(), badge->height());
        delete pane;
        container->dispose();
    }
}

TEST_F(WorkspaceTest, OverviewAFailedToDoListIsNoZero) {
    todo_->fail = true;
    make({});
    auto* pane = show(new CompanyOverviewPane(*container, "c1", {}, std::nullopt, {}, &window));
    ASSERT_TRUE(waitUntil([&] { return pane->oaRetryButton()->isVisibleTo(pane); })) << pane->oaText().toStdString();
    EXPECT_EQ(pane->oaText(), QStringLiteral("待办审批加载失败"));
    // An empty badge, because "0" would claim that nothing is waiting when the number is not
    // known.
    EXPECT_EQ(pane->badgeText(), "");
    EXPECT_TRUE(pane->oaRetryButton()->isVisibleTo(pane));
    // The override reads the script at each load, so the retry on the same pane and container
    // finds two entries.
    todo_->fail = false;
    todo_->count = 2;
    pane->oaRetryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pane->badgeText() == "2"; }));
}

TEST_F(WorkspaceTest, OverviewIdentityRowsAndShortcuts) {
    // The repository's detail and the company list carry different names, which shows where the
    // pane takes the name from: the detail while the list is empty, the list's entry once it has
    // one.
    repo->detail.companyName = QStringLiteral("星河科技（详情）");
    make({});
    QStringList opened;
    CompanyOverviewActions actions;
    actions.openView = [&](const QString& v) { opened << v; };
    // While the list reloads: the detail's name, an empty line, only the footer.
    auto* pane = show(new CompanyOverviewPane(*container, "c1", {}, accessIn("c1", false, {}), actions, &window));
    ASSERT_TRUE(waitUntil([&] { return pane->identityName() == QStringLiteral("星河科技（详情）"); }));
    EXPECT_EQ(pane->identitySubtitle(), "");
    EXPECT_TRUE(pane->companyRowNames().isEmpty());
    EXPECT_EQ(pane->shortcutLabels(), QStringList({"通讯录", "公告"}));
    delete pane;

    pane = show(new CompanyOverviewPane(*container, "c1",
                                        {summaryOf("c1", "星河科技", QStringLiteral("管理员"), 0),
                                         summaryOf("c2", "远山贸易", {}, 5)},
                                        accessIn("c1", false, {"JOIN_REQUEST_HANDLE", "MEMBER_EDIT"}), actions,
                                        &window));
    EXPECT_EQ(pane->identityName(), "星河科技");
    // A count of 0 is left out of the identity line but written in the rows: there the first
    // company reads "管理员 · 0 人". The second has no role text, so its row holds the count alone.
    EXPECT_EQ(pane->identitySubtitle(), "管理员");  // no count for 0
    EXPECT_EQ(pane->companyRowSubtitles(), QStringList({"管理员 · 0 人", "5 人"}));
    EXPECT_EQ(pane->companyRowTags(), QStringList({"主身份", "成员"}));
    // The two codes add the members and approvals shortcuts to the two everyone has, and the order
    // on the pane is fixed, not the order of the codes.
    EXPECT_EQ(pane->shortcutLabels(), QStringList({"成员", "通讯录", "公告", "加入审批"}));
    pane->clickIdentity();
    EXPECT_TRUE(pane->clickShortcut("加入审批"));
    EXPECT_EQ(opened, QStringList({"settings", "approvals"}));
    // This card leaves the company section: it sets the desktop section through the container
    // instead of calling openView, so opened gains no entry.
    pane->clickOaCard();
    EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::workflow);
    saveThemed(pane, "company-overview");
}

// ---- join approvals ----

TEST_F(WorkspaceTest, ApprovalsTabsAndFooter) {
    // One request per kind of status. Only the exact "pending" is open; the accepted, expired and
    // empty ones and the capitalised "Pending" count as done, which gives 1 and 4 rows.
    repo->joinRequests = {joinRequest("r1", "小周", "pending"), joinRequest("r2", "", "accepted"),
                          joinRequest("r3", "老李", "expired"), joinRequest("r4", "阿明", ""),
                          joinRequest("r5", "Pending", "Pending")};
    make({accessIn("c1", false, {"JOIN_REQUEST_HANDLE"})});
    auto* pane = show(new CompanyApprovalsPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowCount() == 1; }));
    EXPECT_EQ(pane->footerText(), "共 1 条");
    EXPECT_EQ(pane->table()->cellTexts(0).mid(0, 2), QStringList({"小周", "申请加入公司"}));
    saveThemed(pane, "company-approvals");
    pane->tabButton("done")->click();
    ASSERT_EQ(pane->table()->rowCount(), 4);
    EXPECT_EQ(pane->footerText(), "共 4 条");
    QStringList labels;
    // The status sits in the last column as a button label. In the order r2 to r5 this gives
    // accepted, handled, nothing for the empty status, and handled again for "Pending".
    for (int r = 0; r < 4; ++r) labels << pane->table()->cell(r, 3).buttons[0].label;
    EXPECT_EQ(labels, QStringList({"已同意", "已处理", "", "已处理"}));
    EXPECT_EQ(pane->table()->cellTexts(0)[0], "未命名用户");
    // This request has neither a message nor a time, so the detail shows the standard sentence and
    // a dash, with the status last.
    QDialog* detail = pane->showRequestDetail(pane->shownRequests()[0]);
    QStringList values;
    for (auto* l : detail->findChildren<AppFullText*>("detailValue")) values << l->fullText();
    EXPECT_EQ(values, QStringList({"申请加入公司", "—", "已同意"}));
    delete detail;
}

TEST_F(WorkspaceTest, ApprovalsOneDecisionAtATimeNamingTheApplicant) {
    // The first applicant has no nickname, so the question must name the user id 10042; the second
    // is the one used to try a decision while the first is still running.
    repo->joinRequests = {joinRequest("r1", "", "pending", "10042"), joinRequest("r2", "小周", "pending")};
    make({accessIn("c1", false, {"JOIN_REQUEST_HANDLE"})});
    auto* pane = show(new CompanyApprovalsPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowCount() == 2; }));
    QStringList asked;
    // Records label, message and the destructive flag, then agrees. Rejecting is marked as
    // destructive and accepting is not, which shows as 1 and 0 at the end of the recorded texts.
    pane->confirm = [&](QWidget*, QString label, bool destructive, QString message, QString) -> QCoro::Task<bool> {
        asked << QStringLiteral("%1|%2|%3").arg(label, message).arg(destructive);
        co_return true;
    };
    // Keeps the first decision unanswered, so that the checks below run while it is still out.
    repo->actionGate = std::make_shared<Gate<bool>>();
    ASSERT_TRUE(pane->table()->clickButton(0, "reject"));
    ASSERT_TRUE(waitUntil([&] { return repo->count("handle") == 1; }));
    EXPECT_EQ(asked, QStringList({"拒绝|确认拒绝 10042 的加入申请？|1"}));
    // Every decision button is off while the answer is out, and a second decision does nothing.
    EXPECT_FALSE(pane->table()->cell(1, 3).buttons[0].enabled);
    // Passes if the click is refused or if it sends nothing; what matters is that no second
    // request reaches the repository.
    EXPECT_FALSE(pane->table()->clickButton(1, "accept") && repo->count("handle") > 1);
    // Calls the method itself, past the disabled buttons, to prove that the guard is in handle()
    // too. The await returns although the gate is still closed, since this call does not get as
    // far as a request.
    testing_support::await(pane->handle(pane->shownRequests()[1], true));
    EXPECT_EQ(repo->count("handle"), 1);
    // Still in time, because the fake looks at the failure only after the gate has opened.
    repo->actionFailure = QStringLiteral("该申请已处理");
    repo->actionGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return barTexts(window).contains(QStringLiteral("该申请已处理")); }));
    EXPECT_TRUE(pane->table()->cell(1, 3).buttons[0].enabled);
    EXPECT_EQ(repo->count("joinRequests"), 1);  // nothing reloaded after a failure

    // With gate and failure gone the same pane must work again: the guard has been released by the
    // failed decision, and a successful one reloads the list, the second load in all.
    repo->actionGate.reset();
    repo->actionFailure.reset();
    testing_support::await(pane->handle(pane->shownRequests()[1], true));
    EXPECT_EQ(asked.last(), "同意|确认允许 小周 加入公司？|0");
    ASSERT_TRUE(waitUntil([&] { return repo->count("joinRequests") == 2; }));
}

// The company's head count on the card follows a join approved here and a member removed
// here, without leaving the section.
TEST_F(WorkspaceTest, TheHeadCountFollowsJoinsAndRemovals) {
    repo->companies = {summaryOf("c1", "星河科技", QStringLiteral("管理员"), 60)};
    repo->joinRequests = {joinRequest("r1", "小周", "pending")};
    repo->members = {member("u1", "张三")};
    make({accessIn("c1", true, {})});
    auto* ws = show(new CompanyWorkspace(*container, &window));
    ASSERT_TRUE(waitUntil([&] { return ws->shown() == CompanyWorkspace::Shown::Workspace; }));
    EXPECT_EQ(ws->cardCount(), "60 人");

    ws->selectView("approvals");
    auto* approvals = qobject_cast<CompanyApprovalsPane*>(ws->pane());
    ASSERT_TRUE(approvals);
    ASSERT_TRUE(waitUntil([&] { return approvals->table()->rowCount() == 1; }));
    approvals->confirm = [](QWidget*, QString, bool, QString, QString) -> QCoro::Task<bool> {
        co_return true;
    };
    // Changed at the source only. The card can reach 61 only if the workspace asks for the company
    // list again after the approval; counting up locally is not what the test scripts.
    repo->companies[0].memberCount = 61;
    testing_support::await(approvals->handle(approvals->shownRequests()[0], true));
    EXPECT_TRUE(waitUntil([&] { return ws->cardCount() == "61 人"; })) << ws->cardCount().toStdString();

    ws->selectView("members");
    auto* members = qobject_cast<CompanyMembersPane*>(ws->pane());
    ASSERT_TRUE(members);
    ASSERT_TRUE(waitUntil([&] { return members->table()->rowCount() == 1; }));
    repo->companies[0].memberCount = 60;
    // Started without waiting, because manageMember() does not finish until its confirmation is
    // answered and that happens on the next line. Awaiting it here would keep the test from ever
    // pressing the button.
    fireAndForget(members->manageMember(repo->members[0], "remove"));
    ASSERT_TRUE(pressIn("companyConfirmDialog", "companyConfirmOk"));
    EXPECT_TRUE(waitUntil([&] { return ws->cardCount() == "60 人"; })) << ws->cardCount().toStdString();
}

// ---- members ----

TEST_F(WorkspaceTest, MembersMenuFollowsTheRightsAndRemovalAsksFirst) {
    // The second member has no nickname, department, job or role, so its row shows the placeholder
    // name and dashes.
    repo->members = {member("u1", "张三", "研发部", "工程师", "人事"), member("u2", "", {}, {}, {})};
    make({accessIn("c1", false, {"MEMBER_EDIT"})});
    auto* pane = show(new CompanyMembersPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowCount() == 2; }));
    EXPECT_FALSE(pane->importButton()->isVisibleTo(pane));
    EXPECT_EQ(pane->table()->cellTexts(1).mid(0, 3), QStringList({"未命名成员", "—", "—"}));
    QStringList labels;
    for (const auto& [label, value] : pane->menuEntries()) labels << label;
    EXPECT_EQ(labels, QStringList({"详情", "发消息", "编辑成员"}));

    // Without MEMBER_REMOVE at the time of the action: refused, nothing sent.
    testing_support::await(pane->manageMember(repo->members[0], "remove"));
    EXPECT_TRUE(barTexts(window).contains(QStringLiteral("无权限移除成员")));
    EXPECT_EQ(repo->count("remove"), 0);
    delete pane;
    container->dispose();

    // The same members with a boss entry. The earlier pane and container are gone by now, so the
    // menu is built from the new rights alone.
    make({accessIn("c1", true, {})});
    pane = show(new CompanyMembersPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowCount() == 2; }));
    EXPECT_TRUE(pane->importButton()->isVisibleTo(pane));
    labels.clear();
    for (const auto& [label, value] : pane->menuEntries()) labels << label;
    EXPECT_EQ(labels, QStringList({"详情", "发消息", "编辑成员", "设置角色", "移除成员"}));
    saveThemed(pane, "company-members");
    fireAndForget(pane->manageMember(repo->members[0], "remove"));
    // Cancelling must leave the member in place; the same action is then started again and
    // confirmed.
    ASSERT_TRUE(pressIn("companyConfirmDialog", "companyConfirmCancel"));
    drainEvents();
    EXPECT_EQ(repo->count("remove"), 0);
    // Taken before the confirmed removal, so the wait can ask for exactly one more load without
    // depending on how many the pane made while it was built.
    const int loads = repo->count("members");
    fireAndForget(pane->manageMember(repo->members[0], "remove"));
    ASSERT_TRUE(pressIn("companyConfirmDialog", "companyConfirmOk"));
    ASSERT_TRUE(waitUntil([&] { return repo->count("remove c1 u1") == 1 && repo->count("members") == loads + 1; }));

    // The search keeps the query trimmed and lower-cased.
    pane->searchField()->setText("  研发部 ");
    EXPECT_EQ(pane->query(), "研发部");
    // One row is left because only the first member has this department; the second has none.
    EXPECT_EQ(pane->table()->rowCount(), 1);
    pane->searchField()->setText("nobody");
    EXPECT_EQ(pane->area()->stateText(), "没有匹配的成员");
}

TEST_F(WorkspaceTest, MembersImportSendsThePickedIdsAndShowsAFailure) {
    repo->members = {member("u1", "张三")};
    make({accessIn("c1", false, {"MEMBER_IMPORT", "MEMBER_INVITE"})});
    auto* pane = show(new CompanyMembersPane(*container, "c1", &window));
    // Replaces the user picker and returns two ids that are not in sorted order. The log "[u7,u3]"
    // then proves that the order of picking is kept.
    pane->pickUsers = [](QWidget*, ProviderContainer&, QString) -> QCoro::Task<std::optional<QList<UserSearchResult>>> {
        UserSearchResult a, b;
        a.userId = "u7";
        b.userId = "u3";
        co_return QList<UserSearchResult>{a, b};
    };
    // The import is sent and fails, so the test covers both the request and the message shown to
    // the user.
    repo->actionFailure = QStringLiteral("导入失败：用户已在公司");
    testing_support::await(pane->importMembers());
    EXPECT_EQ(repo->count("import c1 [u7,u3]"), 1);
    EXPECT_TRUE(barTexts(window).contains(QStringLiteral("导入失败：用户已在公司")));
}

// ---- member dialogs ----

TEST_F(WorkspaceTest, RoleDialogTicksTheCurrentRolesAndSendsNothingUnchanged) {
    repo->roles = {role("r1", "人事"), role("r2", "财务"), role("r3", "管理员")};
    make({accessIn("c1", true, {})});
    // The record holds role names in one text and no ids, so the dialog has to split it at the
    // comma and match both names against the loaded roles.
    const CompanyMemberRecord m = member("u1", "张三", {}, {}, QStringLiteral("人事, 管理员"));
    auto* dialog = new CompanyRoleAssignDialog(*container, "c1", m, &window);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return dialog->saveButton()->isVisible(); }));
    // The first row stands for having no role; the loaded roles follow in the order the repository
    // gave them.
    EXPECT_EQ(dialog->rowTitles(), QStringList({"普通成员", "人事", "财务", "管理员"}));
    EXPECT_EQ(dialog->tickedTitles(), QStringList({"人事", "管理员"}));
    saveThemed(dialog, "company-role-dialog");
    // The ticks equal the member's present roles, so save() has nothing to send.
    testing_support::await(dialog->save());
    EXPECT_EQ(repo->count("assign"), 0);

    auto* second = new CompanyRoleAssignDialog(*container, "c1", m, &window);
    second->show();
    ASSERT_TRUE(waitUntil([&] { return second->saveButton()->isVisible(); }));
    // Starting from r1 and r3, r2 is added and r1 removed. The rows still list them in their own
    // order, but the request carries r3, which was kept, before r2, which is new: "[r3,r2]".
    second->setRoleTicked("r2", true);
    second->setRoleTicked("r1", false);
    EXPECT_EQ(second->tickedTitles(), QStringList({"财务", "管理员"}));
    testing_support::await(second->save());
    EXPECT_EQ(repo->count("assign c1 u1 [r3,r2]"), 1);
    // Choosing the plain member row clears the other ticks, since it excludes having a role.
    second->setPlainMember(true);
    EXPECT_EQ(second->tickedTitles(), QStringList({"普通成员"}));
}

TEST_F(WorkspaceTest, RoleDialogTicksRolesByIdAndKeepsANameWithASeparator) {
    // One role name contains a slash and its first half is a role of its own, r3. Splitting
    // "人事/行政" at the slash would tick r3, a role the member does not have.
    repo->roles = {role("r1", "人事/行政"), role("r2", "财务"), role("r3", "人事")};
    struct Case {
        const char* label;
        QString roleName;
        QStringList roleIds;
        QStringList ticked;
    };
    // Ids decide when they are present. Without them the whole text is tried as one role name,
    // which finds r1 although the name contains a separator.
    const QList<Case> cases{
        {"ids", "人事/行政", {"r1"}, {"人事/行政"}},
        {"ids beat the joined names", "人事/行政, 财务", {"r1", "r2"}, {"人事/行政", "财务"}},
        {"no ids: the whole name", "人事/行政", {}, {"人事/行政"}},
    };
    // Each case has its own container and dialog; the dialog is deleted first because it was built
    // on that container.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        make({accessIn("c1", true, {})});
        CompanyMemberRecord m = member("u1", "张三", {}, {}, c.roleName);
        m.roleIds = c.roleIds;
        auto* dialog = new CompanyRoleAssignDialog(*container, "c1", m, &window);
        dialog->show();
        ASSERT_TRUE(waitUntil([&] { return dialog->saveButton()->isVisible(); }));
        EXPECT_EQ(dialog->tickedTitles(), c.ticked);
        delete dialog;
        container->dispose();
    }
    // Ticking another role keeps the one with the separator in what is sent.
    make({accessIn("c1", true, {})});
    CompanyMemberRecord m = member("u1", "张三", {}, {}, "人事/行政");
    m.roleIds = {"r1"};
    auto* dialog = new CompanyRoleAssignDialog(*container, "c1", m, &window);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return dialog->saveButton()->isVisible(); }));
    // Adding r2 to r1 must send both, as the request carries the complete set of roles: losing r1
    // here would take it from the member.
    dialog->setRoleTicked("r2", true);
    testing_support::await(dialog->save());
    EXPECT_EQ(repo->count("assign c1 u1 [r1,r2]"), 1) << repo->calls.join(" ; ").toStdString();
}

TEST_F(WorkspaceTest, RoleDialogWithoutTheRolesOffersNoSave) {
    repo->rolesFailure = QStringLiteral("角色加载失败");
    make({accessIn("c1", true, {})});
    auto* dialog = new CompanyRoleAssignDialog(*container, "c1", member("u1", "张三", {}, {}, "人事"), &window);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return dialog->errorText() == QStringLiteral("角色加载失败"); }));
    // Without the list there is nothing to tick. Since an assignment sends the complete set,
    // saving from this state could clear the member's roles, so the button is hidden and a direct
    // call to save() sends nothing either.
    EXPECT_FALSE(dialog->saveButton()->isVisible());
    testing_support::await(dialog->save());
    EXPECT_EQ(repo->count("assign"), 0);
}

TEST_F(WorkspaceTest, MemberDetailShowsItsRowsAndButtonsPerRight) {
    // An entry without codes gives no right to edit or remove, and the dialog then has no such
    // buttons at all: button() returns null instead of a disabled one.
    make({accessIn("c1", false, {})});
    CompanyMemberRecord m = member("u1", "张三");
    CompanyMemberDetailDialog plain(*container, "c1", m, &window);
    EXPECT_EQ(plain.roleChip(), "");
    EXPECT_EQ(plain.rowTexts(), QStringList({"工号: —", "职位: —", "部门: —", "角色: —"}));
    EXPECT_EQ(plain.button(CompanyMemberDetailDialog::Choice::edit), nullptr);
    EXPECT_EQ(plain.button(CompanyMemberDetailDialog::Choice::remove), nullptr);
    container->dispose();
    make({accessIn("c1", true, {})});
    // A role name brings up the chip, and a join time adds a row that is missing above, where it
    // was unset. The row shows the date without the time of day.
    m.roleName = "人事";
    m.joinTime = QDateTime(QDate(2025, 5, 6), QTime(10, 0));
    CompanyMemberDetailDialog full(*container, "c1", m, &window);
    EXPECT_EQ(full.roleChip(), "人事");
    EXPECT_EQ(full.rowTexts().last(), "加入时间: 2025-05-06");
    EXPECT_NE(full.button(CompanyMemberDetailDialog::Choice::remove), nullptr);
    saveThemed(&full, "company-member-detail");
}

TEST_F(WorkspaceTest, EditDialogStaysOpenWithTheErrorAndSendsTrimmed) {
    make({accessIn("c1", true, {})});
    CompanyMemberEditDialog dialog(*container, "c1", member("u1", "张三"), &window);
    dialog.show();
    // What is sent and what is shown differ on purpose: the request carries "A-7" without its
    // spaces, while after the failure the field still holds the text exactly as typed.
    dialog.employeeNoField()->setText("  A-7 ");
    dialog.jobTitleField()->setText("");
    repo->actionFailure = QStringLiteral("工号已存在");
    testing_support::await(dialog.save());
    EXPECT_EQ(repo->count("edit c1 u1 [A-7] []"), 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.errorText(), QStringLiteral("工号已存在"));
    EXPECT_EQ(dialog.employeeNoField()->text(), "  A-7 ");
}

// ---- contacts, statistics, audit ----

TEST_F(WorkspaceTest, ContactsTwoColumnsFrom520AndExpansionByLevel) {
    auto person = [](const QString& id, const QString& name) {
        CompanyMember m;
        m.userId = id;
        m.nickname = name;
        return m;
    };
    // Three nested levels, numbered from 0, with one member at the bottom. Levels 0 and 1 start
    // open and level 2 closed, so the deepest member is counted but not listed.
    CompanyDepartment deep;
    deep.id = "d3";
    deep.name = "三级组";
    deep.level = 2;
    deep.members = {person("9", "深处")};
    CompanyDepartment mid;
    mid.id = "d2";
    mid.name = "测试组";
    mid.level = 1;
    mid.children = {deep};
    CompanyDepartment top;
    top.id = "d1";
    top.name = "研发部";
    top.members = {person("1", "张三"), person("2", "李四"), person("3", "王五")};
    top.children = {mid};
    repo->contacts.leaders = {person("0", "老板")};
    repo->contacts.departments = {top};
    make({});
    auto* pane = show(new CompanyContactsPane(*container, summaryOf("c1", "星河科技", {}, 60), &window));
    ASSERT_TRUE(waitUntil([&] { return !pane->lines().isEmpty(); }));
    // The part of the width that does not belong to the member area. Adding it to 519 or 520 puts
    // the area itself exactly on either side of the limit.
    const int chrome = pane->width() - pane->memberAreaWidth();
    pane->resize(519 + chrome, 600);
    drainEvents();
    ASSERT_EQ(pane->memberAreaWidth(), 519);
    // At 519 each member has a line of its own. The top department's 4 is its three direct members
    // plus the one at the bottom of the tree; the middle one has no members itself and shows that
    // same 1.
    EXPECT_EQ(pane->lineTexts(), QStringList({"星河科技 · 60 人", "公司领导", "老板", "▾ 研发部  4人", "张三", "李四",
                                              "王五", "▾ 测试组  1人", "▸ 三级组  1人"}));
    pane->resize(520 + chrome, 600);
    drainEvents();
    // One pixel more pairs the members: three of them fill one full line and half of the next, so
    // index 4 and 5 now cover what took three lines before.
    EXPECT_EQ(pane->lineTexts().mid(4, 2), QStringList({"张三 | 李四", "王五"}));
    saveThemed(pane, "company-contacts");
    EXPECT_FALSE(pane->memberRect("2").isEmpty());
    // A click on a department opens it.
    const int row = int(pane->lineTexts().indexOf(QStringLiteral("▸ 三级组  1人")));
    ASSERT_GE(row, 0);
    const QRect line = pane->view()->visualRect(pane->view()->model()->index(row, 0));
    EXPECT_TRUE(pane->clickAt(line.center()));
    EXPECT_TRUE(pane->lineTexts().contains("深处"));
    pane->toolbar()->searchField()->setText("  没有 ");
    EXPECT_EQ(pane->area()->stateText(), "没有匹配的成员或部门");
}

TEST_F(WorkspaceTest, ContactsDrawTheMembersPictures) {
    // Swaps the image source for a fake one, so the picture arrives without a network; its address
    // below ends in the colour the test expects to see.
    ui_test::installFakeImages();
    CompanyMember withPicture;
    withPicture.userId = "1";
    withPicture.nickname = "张三";
    withPicture.avatarUrl = "test://ok/ff0000";
    CompanyMember without;
    without.userId = "2";
    without.nickname = "李四";
    CompanyDepartment top;
    top.id = "d1";
    top.name = "研发部";
    top.members = {withPicture, without};
    repo->contacts.departments = {top};
    make({});
    auto* pane = show(new CompanyContactsPane(*container, summaryOf("c1", "星河科技", {}, 2), &window));
    ASSERT_TRUE(waitUntil([&] { return !pane->memberRect("1").isEmpty(); }));
    // Reads one pixel 16 to the right of the member's left edge at half the height, a point inside
    // the avatar. It is taken from the viewport because memberRect() is compared in the view's
    // coordinates.
    const auto centreOf = [&](const QString& id) {
        const QRect r = pane->memberRect(id);
        return pane->view()->viewport()->grab().toImage().pixelColor(r.left() + 16, r.center().y());
    };
    // The picture replaces the letter tile once it has loaded; without one the tile stays.
    ASSERT_TRUE(waitUntil([&] { return centreOf("1") == QColor(Qt::red); }));
    EXPECT_NE(centreOf("2"), QColor(Qt::red));
    saveThemed(pane, "company-contacts-avatars");
    // The loader is one instance for the whole process. Fetcher and cache are reset so that the
    // fake pictures do not reach tests that run later.
    AppImageLoader::instance().setFetcher({});
    AppImageLoader::instance().clearCache();
}

TEST_F(WorkspaceTest, StatisticsInTheirOrder) {
    // Three values that differ from each other and from the default of the rest, placed at the
    // first, second and last position, so a metric shown in the wrong place is noticed.
    repo->statistics.activeMemberCount = 60;
    repo->statistics.newJoin7dCount = 3;
    repo->statistics.announcementCount = 9;
    make({});
    auto* pane = show(new CompanyStatisticsPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->metricTexts().size() == 9; }));
    EXPECT_EQ(pane->metricTexts().first(), "在职成员: 60");
    EXPECT_EQ(pane->metricTexts()[1], "近 7 天新加入: 3");
    EXPECT_EQ(pane->metricTexts().last(), "已发布公告: 9");
    saveThemed(pane, "company-statistics");
}

// The platform's save dialog is awaited on the pane: it answers the chosen file, and a sign-out
// deleting the pane while it is open ends the export with nothing written.
TEST_F(WorkspaceTest, AuditExportDialogIsAwaitedAndEndsWithThePane) {
    repo->exportText = QStringLiteral("操作,对象\n");
    make({});
    auto* pane = show(new CompanyAuditPane(*container, "20001", &window));
    QStringList written;
    // Takes the real file dialog but replaces the writing, so the test can see which path would be
    // written without creating a file.
    pane->exportFile = CompanyExportFile::platform();
    pane->exportFile.write = [&](const QString& path, const QString&) { written << path; };
    QTemporaryDir dir;
    // Waits until the pane's file dialog is visible. If that does not happen it returns what it
    // found last, which may be null, so the callers assert on the result.
    const auto openDialog = [&]() -> QFileDialog* {
        QFileDialog* dialog = nullptr;
        waitUntil([&] {
            dialog = pane->findChild<QFileDialog*>();
            return dialog && dialog->isVisible();
        });
        return dialog;
    };

    // Started and not awaited: the export stops at the dialog, which this same function has to
    // answer first.
    auto exporting = testing_support::startTask(pane->exportLog());
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(exporting->done);  // waits on the client's loop, not one of its own
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("导出审计日志"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList({"CSV (*.csv)"}));
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith("company-audit-20001.csv"));
    const QString target = dir.filePath("audit.csv");
    dialog->selectFile(target);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog keeps its accept() protected
    ASSERT_TRUE(waitUntil([&] { return exporting->done; }));
    EXPECT_FALSE(exporting->failure);
    EXPECT_EQ(written, QStringList({target}));

    exporting = testing_support::startTask(pane->exportLog());
    // Watched through a QPointer, because the dialog is a child of the pane and is destroyed
    // together with it.
    QPointer<QFileDialog> open = openDialog();
    ASSERT_FALSE(open.isNull());
    // Deletes the pane from the event loop while its export is suspended at the dialog. The task
    // still has to finish, without an exception and without another write, so the list keeps its
    // one path.
    pane->deleteLater();
    ASSERT_TRUE(waitUntil([&] { return exporting->done; }));
    EXPECT_FALSE(exporting->failure);
    EXPECT_TRUE(open.isNull());
    EXPECT_EQ(written.size(), 1);
    drainEvents();
}

// A log longer than the pane scrolls down only: its rows are as wide as the list's viewport,
// not as the list with its scroll bar.
TEST_F(WorkspaceTest, ALongAuditLogScrollsDownOnly) {
    // Thirty entries are more than the window's height of 720 can show, so the vertical scroll bar
    // must appear and take its share of the width.
    for (int i = 0; i < 30; ++i) {
        CompanyAuditRecord e;
        e.action = "MEMBER_REMOVE";
        e.operatorNickname = "王经理";
        e.targetName = QStringLiteral("成员%1").arg(i);
        e.ip = "10.0.0.8";
        repo->audit << e;
    }
    make({});
    auto* pane = show(new CompanyAuditPane(*container, "20001", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->rowTexts().size() == 30; }));
    drainEvents();
    auto* list = pane->findChild<QListView*>(QStringLiteral("companyAuditList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    // QRect::right() is the last column inside the rectangle, so a row as wide as the viewport
    // ends at width - 1 and not at width.
    EXPECT_LE(list->visualRect(list->model()->index(0, 0)).right(), list->viewport()->width() - 1);
}

TEST_F(WorkspaceTest, AuditExportWritesUtf8AndShowsFailures) {
    CompanyAuditRecord e;
    e.action = "MEMBER_REMOVE";
    e.operatorNickname = "王经理";
    e.targetName = "小李";
    e.ip = "10.0.0.8";
    repo->audit = {e};
    repo->exportText = QStringLiteral("操作,对象\n移除成员,小李\n");
    make({});
    // The id contains characters that do not belong in a file name. Two dots and a slash become
    // one underscore each, which gives the "___20001" in the suggested name below.
    auto* pane = show(new CompanyAuditPane(*container, "../20001", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->rowTexts().size() == 1; }));
    EXPECT_EQ(pane->rowTexts()[0], QStringLiteral("移除成员 | 王经理  ·  小李 | 10.0.0.8"));
    saveThemed(pane, "company-audit");
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv");
    QStringList asked;
    // Replaces only the choice of the path and keeps the real writing, so the file's bytes can be
    // compared with the text in UTF-8.
    pane->exportFile.choosePath = [&](QWidget*, QString title, QString suggested) -> QCoro::Task<QString> {
        asked << title + "|" + suggested;
        co_return path;
    };
    testing_support::await(pane->exportLog());
    EXPECT_EQ(asked, QStringList({"导出审计日志|company-audit-___20001.csv"}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), repo->exportText.toUtf8());
    EXPECT_TRUE(barTexts(window).contains(QStringLiteral("审计日志已导出")));

    // An empty answer opens no dialog and says so; a refused one shows its error.
    repo->exportText.clear();
    testing_support::await(pane->exportLog());
    // Still one question asked: both the empty and the refused export end before a path is chosen,
    // so nobody picks a file that would not be written.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(barTexts(window).contains(QStringLiteral("暂无可导出的审计日志")));
    repo->exportFailure = QStringLiteral("无权限导出审计日志");
    testing_support::await(pane->exportLog());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(barTexts(window).contains(QStringLiteral("无权限导出审计日志")));
    // A path that cannot be written is reported too.
    repo->exportFailure.reset();
    // The text must not be empty this time, otherwise the export would end before it reaches the
    // path; the folder in that path does not exist, so opening the file fails.
    repo->exportText = "x";
    pane->exportFile.choosePath = [&](QWidget*, QString, QString) -> QCoro::Task<QString> {
        co_return dir.filePath("missing/dir/out.csv");
    };
    testing_support::await(pane->exportLog());
    EXPECT_TRUE(waitUntil([&] {
        // Compares the beginning only, since the rest of the message may vary with the path and
        // the system.
        for (const QString& t : barTexts(window))
            if (t.startsWith(QStringLiteral("无法写入文件"))) return true;
        return false;
    }));
}

// A few companies show whole with no scroll bar; many scroll up and down only. The current
// company's row is tinted and carries a check mark that lies inside the visible rows.
TEST_F(WorkspaceTest, SwitchDialogFitsItsRowsAndMarksTheCurrentCompany) {
    ui_test::ApplicationThemeScope theme;
    window.show();
    for (const AppTheme* variant : {&AppTheme::light(), &AppTheme::dark()}) {
        theme.apply(*variant);
        // Two companies fit without scrolling and twelve do not; the list shows up to six rows
        // before its vertical bar appears.
        for (const int count : {2, 12}) {
            SCOPED_TRACE(QStringLiteral("%1 companies, %2")
                             .arg(count)
                             .arg(variant->isDark() ? "dark" : "light")
                             .toStdString());
            QList<CompanySummary> companies;
            for (int i = 1; i <= count; ++i)
                companies << summaryOf(QStringLiteral("c%1").arg(i),
                                       QStringLiteral("星河科技第%1分公司").arg(i), QStringLiteral("管理员"));
            auto* dialog = new CompanySwitchDialog(companies, "c2", &window);
            dialog->show();
            drainEvents();
            auto* scroll = dialog->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
            EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), count > 6);
            const QRect viewport = scroll->viewport()->rect();
            const QList<QWidget*> rows = scroll->widget()->findChildren<QWidget*>("companySwitchRow");
            ASSERT_EQ(rows.size(), count);
            for (int i = 0; i < std::min(count, 6); ++i) {
                // Translates the row into viewport coordinates, so the check tells whether all of
                // it is visible and not merely whether it exists. With twelve companies only the
                // first six are held to this.
                const QRect row(rows[i]->mapTo(scroll->viewport(), QPoint(0, 0)), rows[i]->size());
                EXPECT_TRUE(viewport.contains(row)) << "row " << i << " is cut";
            }
            // The companies are numbered from 1, so "c2" is the row at index 1 and the only one
            // that may be marked.
            for (int i = 0; i < count; ++i) EXPECT_EQ(rows[i]->property("selectedRow").toBool(), i == 1) << i;
            auto* check = rows[1]->findChild<QLabel*>("companySwitchCheck");
            ASSERT_NE(check, nullptr);
            EXPECT_TRUE(check->isVisible());
            EXPECT_TRUE(
                viewport.contains(QRect(check->mapTo(scroll->viewport(), QPoint(0, 0)), check->size())));
            EXPECT_EQ(rows[0]->findChild<QLabel*>("companySwitchCheck"), nullptr);
            // The tint: the current row's background differs from the row above it.
            const QImage shot = dialog->grab().toImage();
            const QPoint inFirst = rows[0]->mapTo(dialog, QPoint(rows[0]->width() / 2, 2));
            const QPoint inCurrent = rows[1]->mapTo(dialog, QPoint(rows[1]->width() / 2, 2));
            EXPECT_NE(shot.pixelColor(inFirst * shot.devicePixelRatio()),
                      shot.pixelColor(inCurrent * shot.devicePixelRatio()));
            shot.save(ui_test::snapshotDir() + QStringLiteral("/company-switch-%1-%2.png")
                                                   .arg(count)
                                                   .arg(variant->isDark() ? "dark" : "light"));
            delete dialog;
            drainEvents();
        }
    }
}

TEST_F(WorkspaceTest, MainPanesFollowAnApplicationThemeSwitch) {
    repo->companies = {summaryOf("c1", "星河科技", QStringLiteral("管理员"), 60)};
    CompanyDepartment top;
    top.id = "d1";
    top.name = "研发部";
    // Hides the helper of the same name within this test: departments hold CompanyMember values,
    // whereas the shared helper makes the records of the members pane.
    const auto member = [](const QString& id, const QString& nick) {
        CompanyMember m;
        m.userId = id;
        m.nickname = nick;
        return m;
    };
    top.members = {member("1", "张三"), member("2", "李四")};
    repo->contacts.departments = {top};
    CompanyAuditRecord record;
    record.action = "MEMBER_REMOVE";
    record.operatorNickname = "王经理";
    repo->audit = {record};
    ui_test::ApplicationThemeScope theme;
    theme.apply(AppTheme::light());
    make({accessIn("c1", true, {})});
    // The workspace, the address book and the audit log, each filling `host` once loaded.
    const auto build = [&](QWidget* host) {
        QList<QWidget*> panes;
        auto* ws = new CompanyWorkspace(*container, host);
        auto* contacts = new CompanyContactsPane(*container, summaryOf("c1", "星河科技", {}, 60), host);
        auto* audit = new CompanyAuditPane(*container, "c1", host);
        for (QWidget* pane : {static_cast<QWidget*>(ws), static_cast<QWidget*>(contacts), static_cast<QWidget*>(audit)}) {
            pane->resize(700, 420);
            pane->show();
            panes << pane;
        }
        // A picture taken during loading would differ for reasons other than the theme, so the
        // company list, the address book and the log must all be there first.
        EXPECT_TRUE(waitUntil([&] {
            return ws->shown() == CompanyWorkspace::Shown::Workspace && !contacts->lines().isEmpty() &&
                   audit->rowTexts().size() == 1;
        }));
        drainEvents(3);
        return panes;
    };
    const auto grabAll = [](const QList<QWidget*>& panes) {
        QList<QImage> images;
        for (QWidget* pane : panes) images << pane->grab().toImage();
        return images;
    };
    const QList<QWidget*> panes = build(&window);
    // Kept as the reference for the way back: after two switches the same panes must look like
    // this again.
    const QList<QImage> light = grabAll(panes);
    for (QWidget* pane : panes) EXPECT_TRUE(ui_test::rendersInVariant(pane, false)) << "built light";

    theme.apply(AppTheme::dark());
    QWidget fresh;
    fresh.resize(window.size());
    fresh.show();
    // These panes are created after the switch and so have had no other theme. They are the
    // standard for the older ones, which must have changed every colour they took when they were
    // built.
    const QList<QImage> builtDark = grabAll(build(&fresh));
    const QList<QImage> switched = grabAll(panes);
    for (int i = 0; i < panes.size(); ++i) {
        EXPECT_TRUE(ui_test::rendersInVariant(panes[i], true)) << "after the switch to dark";
        EXPECT_TRUE(ui_test::sameRendering(switched[i], builtDark[i], panes[i]->objectName() + "-switched-dark"));
    }
    // The lists themselves are dark, not only the chrome around them.
    EXPECT_TRUE(ui_test::rendersInVariant(panes[1]->findChild<QListView*>("companyContactsList"), true));
    EXPECT_TRUE(ui_test::rendersInVariant(panes[2]->findChild<QListView*>("companyAuditList"), true));

    theme.apply(AppTheme::light());
    // Switching back must leave nothing of the dark theme behind, so the same panes are compared
    // with their own first pictures.
    const QList<QImage> back = grabAll(panes);
    for (int i = 0; i < panes.size(); ++i)
        EXPECT_TRUE(ui_test::sameRendering(back[i], light[i], panes[i]->objectName() + "-back-light"));
}
