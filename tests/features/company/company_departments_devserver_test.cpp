// Against the development server: demo creates a department under another in the departments
// view, moves a member into it, makes lina its leader, and after signing in again finds all
// three on the server.
#include "devserver/dev_server.h"
#include "features/company/presentation/company_department_detail_pane.h"
#include "features/company/presentation/company_department_leaders_dialog.h"
#include "features/company/presentation/company_department_tree_pane.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/company_text_dialog.h"

#include "company_test_support.h"
#include "core/utils/async.h"
#include "core/widgets/app_select.h"
#include "data/remote/im_api_client.h"

#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

using namespace company_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// The company each pane in this test opens. The signed-in user must see at least one department in
// it, because openPane waits for a list that is not empty.
const QString kDeptCompany = QStringLiteral("20001");
// Departments are looked up by this name, so no department may carry it beforehand: the wait after
// the form is confirmed would otherwise end at once on the wrong one.
const QString kNewName = QStringLiteral("测试新部门");

class DepartmentsDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so nothing runs against a server
        // that did not start.
        ASSERT_TRUE(server.start(0));
        window.resize(1200, 760);
        window.show();
    }
    // Builds a new API client, session, repository and container on each call, so a second sign-in
    // shares no container state with the first. The repository member then points to the newest
    // one.
    std::unique_ptr<ProviderContainer> signIn(const char* username) {
        auto api = std::make_shared<ImApiClient>(server.baseUrl());
        const AuthSession session = AuthSession::fromJson(server.issueSession(QString::fromLatin1(username)));
        api->setSession(session);
        // Static, so the directory outlives the containers made from it. The counter goes up
        // before use: the first sign-in gets dept-1.ini, the second dept-2.ini, and neither reads
        // the other's preferences.
        static QTemporaryDir dir;
        static int made = 0;
        AppFixedValues values;
        values.preferences = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("dept-%1.ini").arg(++made)));
        repository = std::make_shared<CompanyRepository>(api);
        // The session is put straight into the container as a signed-in state, so no login form
        // has to be gone through.
        return makeAppContainer(values, {companyRepositoryProvider.overrideWithValue(repository),
                                         authControllerProvider.overrideWithValue(
                                             std::make_shared<AuthControllerHolder>(AuthState::signedIn(session)))});
    }
    void TearDown() override {
        // Direct children suffice, as deleting a widget deletes its descendants too. A recursive
        // list would go on to pointers already freed.
        for (auto* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
        drainEvents();
    }
    CompanyDepartmentsPane* openPane(ProviderContainer& container) {
        auto* pane = new CompanyDepartmentsPane(container, kDeptCompany, &window);
        pane->resize(window.size());
        pane->show();
        // An ASSERT macro returns without a value and cannot stand in a function that returns a
        // pointer, hence EXPECT.
        EXPECT_TRUE(waitUntil([&] { return !pane->flattened().isEmpty(); }, 10000));
        return pane;
    }
    // Returns a copy of the first match, which stays valid when the pane loads its list again.
    static std::optional<CompanyDepartmentRecord> named(const CompanyDepartmentsPane* pane, const QString& name) {
        for (const auto& d : pane->flattened())
            if (d.name == name) return d;
        return std::nullopt;
    }
    // Members are destroyed in reverse order: the window goes first, then the repository, and the
    // server last.
    devserver::DevServer server;
    std::shared_ptr<CompanyRepository> repository;
    QWidget window;
};

}  // namespace

TEST_F(DepartmentsDevServerTest, DemoBuildsADepartmentWithAMemberAndALeader) {
    auto demo = signIn("demo");
    auto* pane = openPane(*demo);
    // A copy, since parent.id is still compared after this pane has been deleted.
    const CompanyDepartmentRecord parent = pane->flattened().first();

    // Create the child.
    fireAndForget(pane->runAction(parent, QStringLiteral("child")), QStringLiteral("test"));
    // The action was started without being awaited, because the form it opens needs the input
    // given below.
    auto* form = openDialog<CompanyFormDialog>(QStringLiteral("companyFormDialog"));
    ASSERT_NE(form, nullptr);
    form->field(0)->setText(kNewName);
    form->okButton()->click();
    ASSERT_TRUE(waitUntil([&] { return named(pane, kNewName).has_value(); }, 10000));
    const CompanyDepartmentRecord created = *named(pane, kNewName);
    EXPECT_EQ(created.parentId, parent.id);

    // Move a member of a department that has some into it.
    std::optional<CompanyDepartmentRecord> source;
    // Takes the first department with members. The new one is ruled out by id, so that source and
    // target of the move differ.
    for (const auto& d : pane->flattened())
        if (d.memberCount > 0 && d.id != created.id) {
            source = d;
            break;
        }
    ASSERT_TRUE(source.has_value());
    pane->select(source->id);
    ASSERT_NE(pane->detail(), nullptr);
    // The members are checked as well as the loading flag, because first() below needs a list that
    // is not empty.
    ASSERT_TRUE(waitUntil([&] { return !pane->detail()->isLoading() && !pane->detail()->members().isEmpty(); }, 10000));
    const DepartmentMemberRecord moved = pane->detail()->members().first();
    fireAndForget(pane->detail()->action(moved, QStringLiteral("move")), QStringLiteral("test"));
    // A QPointer turns null if the dialog is deleted on closing, so the wait below accepts both a
    // deleted and a hidden dialog.
    QPointer<CompanyDepartmentMoveDialog> move =
        openDialog<CompanyDepartmentMoveDialog>(QStringLiteral("companyDepartmentMoveDialog"));
    ASSERT_NE(move, nullptr);
    move->targetSelect()->setValue(created.id);
    move->okButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !move || !move->isVisible(); }, 10000));

    // lina becomes its leader.
    fireAndForget(pane->runAction(created, QStringLiteral("leaders")), QStringLiteral("test"));
    QPointer<CompanyDepartmentAssigneesDialog> leaders =
        openDialog<CompanyDepartmentAssigneesDialog>(QStringLiteral("companyDepartmentAssigneesDialog"));
    ASSERT_NE(leaders, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !leaders->isLoading(); }, 10000));
    // Replaces the member picker with a coroutine that answers at once, so no further dialog has
    // to be operated. It must be set before pick() runs.
    leaders->pickMembers = [](QWidget*, ProviderContainer&, CompanyMemberPickerOptions)
        -> QCoro::Task<std::optional<QList<CompanyMemberRecord>>> {
        co_return QList<CompanyMemberRecord>{member(QStringLiteral("10002"), QStringLiteral("李娜"))};
    };
    // Awaited, so that the choice is in the dialog before the save button is clicked.
    testing_support::await(leaders->pick());
    leaders->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !leaders || !leaders->isVisible(); }, 10000))
        << (leaders ? leaders->errorText().toStdString() : std::string());

    // Signed in afresh, the server holds all three.
    delete pane;
    // Runs what is still queued after the pane's deletion while its container still exists; only
    // then is the container disposed of.
    drainEvents();
    demo->dispose();
    auto again = signIn("demo");
    auto* reloaded = openPane(*again);
    const auto found = named(reloaded, kNewName);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->parentId, parent.id);
    EXPECT_EQ(found->leaderNickname, QStringLiteral("李娜"));
    // The moved member alone is counted: making lina the leader must not add a second one.
    EXPECT_EQ(found->memberCount, 1);
    reloaded->select(found->id);
    // The detail pane may not exist yet right after select(), so the condition tests the pointer
    // first.
    ASSERT_TRUE(waitUntil([&] { return reloaded->detail() && reloaded->detail()->members().size() == 1; }, 10000));
    EXPECT_EQ(reloaded->detail()->members().first().userId, moved.userId);
    EXPECT_TRUE(reloaded->detail()->propertyRows().contains(QStringLiteral("部门负责人: 李娜")));
    delete reloaded;
    drainEvents();
    again->dispose();
}
