// Against the development server: demo creates an approval form in the templates pane, with a
// select field and two approval steps (a role by its code, then a chosen member), through the
// real editor and dialogs; lina then finds it among the forms she can start, starts it, and
// both steps name the approvers the editor chose.
#include "devserver/dev_server.h"
#include "features/workflow/presentation/form_field_options_editor.h"
#include "features/workflow/presentation/workflow_template_dialogs.h"
#include "features/workflow/presentation/workflow_templates_pane.h"

#include "core/widgets/app_select.h"
#include "core/widgets/app_select_menu.h"
#include "data/remote/im_api_client.h"
#include "features/company/company_test_support.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/workflow/data/workflow_repository.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using company_test::openDialog;
using testing_support::drainEvents;
using testing_support::waitUntil;

// Both ids must exist in the development server's demo data: the company the form belongs to, and
// the member chosen for the second step.
const QString kFormCompany = QStringLiteral("20001");  // demo is an administrator there
const QString kAccountant = QStringLiteral("10004");

// Chooses by the option's stored value, not its visible label. The item clicked has the same index
// as the matching option, so the menu must list its items in the order of options(). A value that
// no option has clicks nothing and leaves the select as it was.
void pickOption(AppSelect* select, const QString& value) {
    select->openMenu();
    drainEvents();
    ASSERT_NE(select->menu(), nullptr);
    for (int i = 0; i < select->options().size(); ++i)
        if (select->options()[i].value.toString() == value) QTest::mouseClick(select->menu()->item(i), Qt::LeftButton, {}, QPoint(20, 20));
    drainEvents();
}

// The window is declared after the server, so it is destroyed first, and what still hangs under it
// goes while the server object exists.
class WorkflowTemplatesDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server must be running before apiFor reads its base URL.
        ASSERT_TRUE(server.start(0));
        window.resize(1000, 760);
        window.show();
    }
    void TearDown() override {
        // Only direct children are listed, because deleting one also deletes its own children; a
        // recursive list would still hold those pointers and delete them again.
        for (auto* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
        drainEvents();
    }
    // Takes a session straight from the server, so no login screen or password is involved. Each
    // call makes its own client, which lets two users act side by side in one test. The optional
    // second argument hands the session back to callers that need the user's id.
    std::shared_ptr<ImApiClient> apiFor(const char* username, AuthSession* session = nullptr) {
        auto api = std::make_shared<ImApiClient>(server.baseUrl());
        const AuthSession s = AuthSession::fromJson(server.issueSession(QString::fromLatin1(username)));
        api->setSession(s);
        if (session) *session = s;
        return api;
    }
    // The container gets the real repository over the user's client, so the pane's requests reach
    // the server, and an auth state that is already signed in with the same session.
    std::unique_ptr<ProviderContainer> signIn(const char* username) {
        AuthSession session;
        auto api = apiFor(username, &session);
        // Static, so one directory serves every call and is removed when the process ends. The
        // file is named after the user, which keeps the preferences of different users apart.
        static QTemporaryDir dir;
        AppFixedValues values;
        values.preferences = std::make_shared<PreferencesStore>(dir.filePath(QString::fromLatin1(username) + ".ini"));
        return makeAppContainer(
            values, {workflowRepositoryProvider.overrideWithValue(std::make_shared<WorkflowRepository>(api)),
                     authControllerProvider.overrideWithValue(
                         std::make_shared<AuthControllerHolder>(AuthState::signedIn(session)))});
    }
    // Sends the whole text as one key press, so "carType" arrives in a single event. Selecting
    // first makes it replace the old content. Unlike setText, this goes the way of user input and
    // also emits textEdited.
    static void type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
    }

    devserver::DevServer server;
    QWidget window;
};

TEST_F(WorkflowTemplatesDevServerTest, DemoBuildsAFormLinaStartsItAndTheStepsNameTheChosenApprovers) {
    auto demo = signIn("demo");
    auto* pane = new WorkflowTemplatesPane(*demo, kFormCompany, &window);
    pane->resize(window.size());
    pane->show();
    // The server may or may not hold forms for this company already, so both the grid and the
    // empty message count as loaded. An error runs into the timeout.
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = pane->area()->shown();
        return shown == CompanyStateArea::Shown::Content || shown == CompanyStateArea::Shown::Message;
    })) << pane->messageText().toStdString();
    // Compared later as before + 1, so the test does not depend on how many forms the demo data
    // has.
    const int before = static_cast<int>(pane->shownTemplates().size());

    pane->createButton()->click();
    auto* editor = openDialog<WorkflowTemplateEditor>(QStringLiteral("workflowTemplateEditor"));
    ASSERT_NE(editor, nullptr);
    type(editor->nameEdit(), QStringLiteral("用车申请"));
    type(editor->categoryEdit(), QStringLiteral("admin"));

    // Step 1: the default node, edited to the HR specialists by their role code.
    editor->nodeRows()[0].edit->click();
    auto* first = openDialog<WorkflowNodeDialog>(QStringLiteral("workflowNodeDialog"));
    ASSERT_NE(first, nullptr);
    type(first->nameEdit(), QStringLiteral("人事审核"));
    type(first->rolesEdit(), QStringLiteral("HR_SPECIALIST"));
    first->okButton()->click();
    ASSERT_TRUE(waitUntil([&] { return editor->nodes()[0].name == QStringLiteral("人事审核"); }));

    // Step 2: the accountant, chosen by hand.
    editor->addNodeButton()->click();
    auto* second = openDialog<WorkflowNodeDialog>(QStringLiteral("workflowNodeDialog"));
    ASSERT_NE(second, nullptr);
    // Must be set before chooseButton is clicked: the click then gets this answer and no member
    // picker opens. The lambda needs no capture, as kAccountant has namespace scope.
    second->pickMembers = [](QWidget*) -> QCoro::Task<std::optional<QStringList>> {
        co_return QStringList{kAccountant};
    };
    type(second->nameEdit(), QStringLiteral("财务审批"));
    pickOption(second->approverSelect(), QStringLiteral("USER"));
    second->chooseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return second->chosenMembers() == QStringList{kAccountant}; }));
    second->okButton()->click();
    ASSERT_TRUE(waitUntil([&] { return editor->nodes().size() == 2; }));
    // Only the name, the approver kind and the member were set, so "或签" is the mode a new node
    // starts with.
    EXPECT_EQ(editor->nodeRows()[1].summary->text(), QStringLiteral("审批 · 1 位指定成员 · 或签"));

    // A required select with two options.
    editor->addFieldButton()->click();
    auto* fieldDialog = openDialog<WorkflowFieldDialog>(QStringLiteral("workflowFieldDialog"));
    ASSERT_NE(fieldDialog, nullptr);
    type(fieldDialog->labelEdit(), QStringLiteral("用车类型"));
    type(fieldDialog->keyEdit(), QStringLiteral("carType"));
    pickOption(fieldDialog->typeSelect(), QStringLiteral("select"));
    // Read only after the type became "select", the kind of field that has options. The first row
    // is there without a click; the second needs addButton.
    ASSERT_NE(fieldDialog->optionsEditor(), nullptr);
    type(fieldDialog->optionsEditor()->rowEdit(0), QStringLiteral("市内用车"));
    fieldDialog->optionsEditor()->addButton()->click();
    type(fieldDialog->optionsEditor()->rowEdit(1), QStringLiteral("长途用车"));
    fieldDialog->requiredSwitch()->click();
    fieldDialog->okButton()->click();
    ASSERT_TRUE(waitUntil([&] { return editor->fields().size() == 1; }));
    EXPECT_EQ(editor->fieldRows()[0].summary->text(), QStringLiteral("carType · 单选 · 必填"));

    editor->saveButton()->click();
    // The pane counts as acting while the editor is open, so a save that fails ends in this
    // timeout and prints the editor's error.
    ASSERT_TRUE(waitUntil([&] { return !pane->acting(); }, 10000)) << editor->errorText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return static_cast<int>(pane->shownTemplates().size()) == before + 1; }));
    const auto made = std::find_if(pane->shownTemplates().begin(), pane->shownTemplates().end(),
                                   [](const WorkflowTemplate& t) { return t.name == QStringLiteral("用车申请"); });
    ASSERT_NE(made, pane->shownTemplates().end());

    // lina finds the form among those she may start and starts it.
    AuthSession linaSession;
    // lina works through a repository alone, without a pane, against the same server.
    WorkflowRepository lina(apiFor("lina", &linaSession));
    const QList<WorkflowTemplate> startable = testing_support::await(lina.fetchCompanyScopeTemplates(kFormCompany));
    const auto form = std::find_if(startable.begin(), startable.end(),
                                   [](const WorkflowTemplate& t) { return t.name == QStringLiteral("用车申请"); });
    ASSERT_NE(form, startable.end());
    ASSERT_EQ(form->form.size(), 1);
    EXPECT_EQ(form->form[0].options, QStringList({QStringLiteral("市内用车"), QStringLiteral("长途用车")}));
    // The answer repeats the key and label typed in the editor, and its value is one of the two
    // options.
    const WorkflowInstance started = testing_support::await(
        lina.start({{QStringLiteral("carType"), QStringLiteral("用车类型"), QStringLiteral("长途用车")}}, kFormCompany, *form,
                   QStringLiteral("去宁波见客户")));
    ASSERT_EQ(started.steps.size(), 2);
    EXPECT_EQ(started.steps[0].name, QStringLiteral("人事审核"));
    EXPECT_EQ(started.steps[0].status, QStringLiteral("CURRENT"));
    // The expected approvers come from the server's own company data: every member with the
    // HR_SPECIALIST role except lina, who started the form. QStringList compares in order, so the
    // step must list them in member order.
    QStringList hr;
    const devserver::DemoCompany* company = server.companies().company(kFormCompany);
    for (const auto& m : company->members)
        for (const QString& roleId : m.roleIds)
            if (company->role(roleId)->code == QLatin1String("HR_SPECIALIST") && m.userId != linaSession.userId())
                hr.append(m.userId);
    // Without this, two empty lists would compare equal and the check below would prove nothing.
    ASSERT_FALSE(hr.isEmpty());
    QStringList firstApprovers;
    for (const WorkflowApprover& a : started.steps[0].approvers) firstApprovers.append(a.userId);
    EXPECT_EQ(firstApprovers, hr);
    ASSERT_EQ(started.steps[1].approvers.size(), 1);
    EXPECT_EQ(started.steps[1].approvers[0].userId, kAccountant);
    EXPECT_EQ(started.steps[1].name, QStringLiteral("财务审批"));
}

}  // namespace
