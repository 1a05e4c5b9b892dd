// Against the development server: demo approves a pending join request in the company
// workspace and finds the new member in the members pane; in the company where demo is a
// plain member the statistics and audit views are not offered and the server refuses them.
#include "devserver/dev_server.h"
#include "features/company/presentation/company_approvals_pane.h"
#include "features/company/presentation/company_members_pane.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/company_workspace.h"

#include "company_test_support.h"
#include "data/remote/im_api_client.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace company_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// The two companies carry opposite expectations for the same user: in 20001 demo may decide join
// requests and list members, in 20002 demo holds a plain membership without statistics or audit
// rights.
const QString kAdminCompany = QStringLiteral("20001");
const QString kMemberCompany = QStringLiteral("20002");

class CompanyWorkspaceDevServerTest : public ::testing::Test {
protected:
    // A fatal assertion here makes googletest skip the test body, so signIn() runs only against a
    // server that has started and has a base URL to give.
    void SetUp() override {
        ASSERT_TRUE(server.start(0));
        window.resize(1200, 760);
        window.show();
    }
    // Gives the server-issued session to both the API client and the auth controller, so requests
    // and interface act as the same user. The repository stays in the fixture because the test
    // later calls the server through it, past the workspace.
    std::unique_ptr<ProviderContainer> signIn(const char* username) {
        auto api = std::make_shared<ImApiClient>(server.baseUrl());
        const AuthSession session = AuthSession::fromJson(server.issueSession(QString::fromLatin1(username)));
        api->setSession(session);
        // Static, so the directory outlives this call and the preferences file inside it stays
        // usable while the returned container lives; the user name keeps the files of different
        // users apart.
        static QTemporaryDir dir;
        AppFixedValues values;
        values.preferences =
            std::make_shared<PreferencesStore>(dir.filePath(QString::fromLatin1(username) + "-ws.ini"));
        repository = std::make_shared<CompanyRepository>(api);
        return makeAppContainer(values, {companyRepositoryProvider.overrideWithValue(repository),
                                         authControllerProvider.overrideWithValue(
                                             std::make_shared<AuthControllerHolder>(AuthState::signedIn(session)))});
    }
    // Catches widgets a test left in the window. findChildren() returns its own list, so deleting
    // children while walking it is fine.
    void TearDown() override {
        for (auto* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
        drainEvents();
    }
    devserver::DevServer server;
    std::shared_ptr<CompanyRepository> repository;
    QWidget window;
};

// Counts only an ImApiException as a refusal. A task that completes gives false, and another kind
// of exception passes through and fails the test instead of looking like a refusal.
template <typename T>
bool refused(QCoro::Task<T> task) {
    try {
        testing_support::await(std::move(task));
    } catch (const ImApiException&) {
        return true;
    }
    return false;
}

}  // namespace

TEST_F(CompanyWorkspaceDevServerTest, DemoApprovesAJoinRequestAndIsAPlainMemberElsewhere) {
    auto demo = signIn("demo");
    // Both requests are set before the workspace exists and wait until it takes them, so it opens
    // directly on 20001:approvals.
    demo->set(companyFocusCompanyIdProvider, OneShotText(kAdminCompany));
    demo->set(companyFocusViewProvider, OneShotText(QStringLiteral("approvals")));
    auto* ws = new CompanyWorkspace(*demo, &window);
    ws->resize(window.size());
    ws->show();
    ASSERT_TRUE(waitUntil([&] { return ws->paneIdentity() == kAdminCompany + ":approvals"; }, 10000))
        << ws->paneIdentity().toStdString();
    auto* approvals = qobject_cast<CompanyApprovalsPane*>(ws->pane());
    ASSERT_NE(approvals, nullptr);
    ASSERT_TRUE(waitUntil([&] { return approvals->table()->rowCount() > 0; }, 10000));
    // Copied before the click, because accepting removes the row from the list this element comes
    // from.
    const CompanyJoinRequest request = approvals->shownRequests().first();
    const QString name = request.applicantNickname;
    ASSERT_FALSE(name.isEmpty());
    QString asked;
    // Stands in for the confirmation dialog: it answers yes at once and keeps the message for the
    // comparison below.
    approvals->confirm = [&asked](QWidget*, QString, bool, QString message, QString) -> QCoro::Task<bool> {
        asked = message;
        co_return true;
    };
    const int pendingBefore = approvals->table()->rowCount();
    ASSERT_TRUE(approvals->table()->clickButton(0, "accept"));
    ASSERT_TRUE(waitUntil([&] { return approvals->table()->rowCount() == pendingBefore - 1; }, 10000));
    EXPECT_EQ(asked, QStringLiteral("确认允许 ") + name + QStringLiteral(" 加入公司？"));
    approvals->selectTab(QStringLiteral("done"));
    bool accepted = false;
    // The done tab can hold requests decided earlier, so both the id and the new status must
    // match.
    for (const CompanyJoinRequest& r : approvals->shownRequests())
        accepted = accepted || (r.id == request.id && r.status == QLatin1String("accepted"));
    EXPECT_TRUE(accepted);

    ws->selectView(QStringLiteral("members"));
    auto* members = qobject_cast<CompanyMembersPane*>(ws->pane());
    ASSERT_NE(members, nullptr);
    ASSERT_TRUE(waitUntil([&] { return members->table()->rowCount() > 0; }, 10000));
    members->searchField()->setText(name);
    ASSERT_TRUE(waitUntil([&] {
        for (const CompanyMemberRecord& m : members->shownMembers())
            if (m.nickname == name) return true;
        return false;
    }));

    // Where demo is a plain member.
    ws->chooseCompany(kMemberCompany);
    ASSERT_TRUE(waitUntil([&] { return ws->selectedCompanyId() == kMemberCompany; }));
    EXPECT_FALSE(ws->availableViews().contains(QStringLiteral("statistics")));
    EXPECT_FALSE(ws->availableViews().contains(QStringLiteral("audit")));
    EXPECT_TRUE(ws->availableViews().contains(QStringLiteral("settings")));
    // Hiding a view is only the client's side; these calls go straight to the server with the same
    // session.
    EXPECT_TRUE(refused(repository->fetchStatistics(kMemberCompany)));
    EXPECT_TRUE(refused(repository->fetchAuditLog(kMemberCompany)));
    EXPECT_TRUE(refused(repository->exportAuditLog(kMemberCompany)));
    // The workspace was built on *demo, so it goes before the container is disposed.
    delete ws;
    drainEvents();
    demo->dispose();
}
