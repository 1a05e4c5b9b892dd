// The signed-in session against the development server. A change of account: demo signs in,
// every section is opened so that its data loads, demo signs out and lina signs in; nothing
// that was demo's may still show when lina's session begins, and nothing of demo's may be
// written to lina's account. A change of rights: the creator of a company manages it at once.
#include "root_devserver_fixture.h"

#include "app/composition/app_container.h"
#include "app/composition/sync_providers.h"
#include "app/desktop_root_view.h"
#include "core/platform/desktop_user_state.h"
#include "core/platform/desktop_window_manager.h"
#include "core/utils/async.h"
#include "devserver/dev_server.h"
#include "features/company/presentation/company_members_pane.h"
#include "features/company/presentation/company_roles_pane.h"
#include "features/company/presentation/company_settings_pane.h"
#include "features/company/presentation/company_workspace.h"
#include "features/company/presentation/company_workspace_dialogs.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/contacts/presentation/user_picker_dialog.h"
#include "features/share/presentation/open_share_dialog.h"
#include "features/providers/app_providers.h"
#include "features/providers/state_providers.h"
#include "support/offline_endpoints.h"
#include "support/test_support.h"

#include <QApplication>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;
using testing_support::waitUntil;

namespace {

const QString kDemoId = QStringLiteral("10001");
const QString kLinaId = QStringLiteral("10002");
const QString kAofan = QStringLiteral("20001");    // demo and lina
const QString kQinghe = QStringLiteral("20002");   // demo only
const QString kRdGroup = QStringLiteral("30001");  // 产品研发部

// One provider that holds a user's data, and whether it holds any now.
struct HeldData {
    QString name;
    std::function<bool(ProviderContainer&)> holds;
    std::function<void(ProviderContainer&)> ask;
};

template <typename P>
HeldData held(const P& provider) {
    return {provider.name(), [provider](ProviderContainer& c) {
                if (!c.exists(provider)) return false;
                const auto value = c.read(provider);
                return value.hasValue() || value.hasError();
            },
            [provider](ProviderContainer& c) { c.read(provider); }};
}

// Every per-user server value that demo's session loads, with the keys it loads them under.
std::vector<HeldData> serverData() {
    std::vector<HeldData> all{
        held(companiesProvider),        held(myCompanyInvitesProvider),   held(friendsProvider),
        held(groupsProvider),           held(friendRequestsProvider),     held(sentFriendRequestsProvider),
        held(accountSettingsProvider),  held(accountDevicesProvider),     held(myFeedbackProvider),
        held(favoritesProvider),        held(interactionUnreadCountProvider), held(currentUserProfileProvider),
        held(interactionNoticesProvider(-1)), held(workflowListProvider(QStringLiteral("todo"))),
        held(workflowListProvider(QStringLiteral("initiated"))), held(groupDetailProvider(kRdGroup)),
        held(groupMembersProvider(kRdGroup)), held(userProfileProvider(kLinaId)),
    };
    for (const QString& company : {kAofan, kQinghe}) {
        for (HeldData item : {held(companyDetailProvider(company)), held(companyContactsProvider(company)),
                              held(companyMembersProvider(company)), held(companyRolesProvider(company)),
                              held(companyAnnouncementsProvider(company)), held(companyStatisticsProvider(company)),
                              held(companyDepartmentsProvider(company)), held(companySubsidiariesProvider(company)),
                              held(companyInvitesProvider(company)), held(companyJoinRequestsProvider(company)),
                              held(companyWorkflowTemplatesProvider(company)),
                              held(workflowBusinessHistoryProvider(std::optional<QString>(company)))})
            all.push_back(std::move(item));
    }
    return all;
}

class UserChangeDevServerTest : public root_devserver_test::RootDevServerTest {
protected:
    void signIn(const char* account) {
        await(controller().login(QString::fromLatin1(account), QStringLiteral("demo123"), false, false,
                                 std::nullopt));
        ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Shell; }));
    }
    // Waits until every listed value has loaded (data or a refusal).
    bool settled(const std::vector<HeldData>& items) {
        const bool all = waitUntil(
            [&] {
                for (const HeldData& item : items) {
                    if (!item.holds(*container)) return false;
                }
                return true;
            },
            15'000);
        for (const HeldData& item : items) {
            if (!item.holds(*container)) ADD_FAILURE() << "not loaded: " << item.name.toStdString();
        }
        return all;
    }
    QStringList companyIds() {
        QStringList ids;
        for (const CompanySummary& company : await(container->future(companiesProvider))) ids << company.id;
        ids.sort();
        return ids;
    }

};

TEST_F(UserChangeDevServerTest, NothingOfThePreviousUserOutlivesHisSignOut) {
    signIn("demo");
    for (DesktopSection section : {DesktopSection::contacts, DesktopSection::company, DesktopSection::notifications,
                                   DesktopSection::favorites, DesktopSection::workflow, DesktopSection::profile}) {
        container->set(desktopSectionProvider, section);
        testing_support::drainEvents(20);
    }
    for (ProfilePage page : {ProfilePage::devices, ProfilePage::notifications, ProfilePage::feedback}) {
        container->set(profilePageProvider, page);
        testing_support::drainEvents(20);
    }
    // Whatever the screens did not ask for yet is asked for here, so every value holds demo's.
    const std::vector<HeldData> data = serverData();
    for (const HeldData& item : data) item.ask(*container);
    ASSERT_TRUE(settled(data));
    ASSERT_EQ(companyIds(), (QStringList{kAofan, kQinghe}));
    await(container->holder(selectedCompanyIdProvider)->controller().select(kQinghe));
    container->set(pendingShareShortCodeProvider, OneShotText("AbCd1234"));
    container->set(companyFocusViewProvider, OneShotText("members"));
    ConversationFields open;
    open.targetId = kLinaId;
    container->set(selectedConversationProvider, std::optional<Conversation>(Conversation(open)));
    container->set(selectedAppChatProvider, std::optional<SelectedAppChat>(SelectedAppChat{"i1", "b1", "0:1"}));

    // What lina's session sees in the moment it begins, before any of her loads could answer.
    QStringList leftOver;
    bool linaSeen = false;
    auto probe = container->listen(authControllerProvider, [&](const auto&, const AuthState& state) {
        if (!state.session || state.session->userId() != kLinaId || linaSeen) return;
        linaSeen = true;
        for (const HeldData& item : data) {
            if (item.holds(*container)) leftOver << item.name;
        }
        if (container->read(desktopSectionProvider) != DesktopSection::chats) leftOver << "desktopSectionProvider";
        if (container->read(profilePageProvider) != ProfilePage::account) leftOver << "profilePageProvider";
        if (container->read(pendingShareShortCodeProvider)) leftOver << "pendingShareShortCodeProvider";
        if (container->read(companyFocusViewProvider)) leftOver << "companyFocusViewProvider";
        if (container->read(selectedConversationProvider)) leftOver << "selectedConversationProvider";
        if (container->read(selectedAppChatProvider)) leftOver << "selectedAppChatProvider";
        if (container->read(selectedCompanyIdProvider) == std::optional<QString>(kQinghe))
            leftOver << "selectedCompanyIdProvider";
    });

    await(controller().logout());
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    server.clearRequests();
    signIn("lina");
    ASSERT_TRUE(linaSeen);
    EXPECT_TRUE(leftOver.isEmpty()) << "still demo's: " << leftOver.join(", ").toStdString();

    // Lina's own data arrives, and her selection is one of her companies.
    EXPECT_EQ(companyIds(), QStringList{kAofan});
    ASSERT_TRUE(waitUntil([&] { return container->read(selectedCompanyIdProvider).has_value(); }));
    testing_support::drainEvents(20);
    EXPECT_EQ(container->read(selectedCompanyIdProvider), std::optional<QString>(kAofan));
    EXPECT_EQ(preferences->getString(SelectedCompanyController::keyFor(kLinaId)), std::optional<QString>(kAofan));
    EXPECT_EQ(preferences->getString(SelectedCompanyController::keyFor(kDemoId)), std::optional<QString>(kQinghe));
    for (const CompanyInvite& invite : await(container->future(myCompanyInvitesProvider)))
        EXPECT_FALSE(invite.inviteeNickname.contains(QStringLiteral("陈晓明"))) << invite.companyName.toStdString();

    // Her session wrote nothing: no setting, no selection, no answer went out in her name.
    for (const devserver::RecordedRequest& request : server.requests()) {
        EXPECT_TRUE(request.method == "GET" || request.path.contains("/auth/"))
            << request.method.toStdString() << ' ' << request.target.toStdString();
    }
}

TEST_F(UserChangeDevServerTest, TheCreatorOfACompanyManagesItAtOnce) {
    signIn("demo");
    container->set(desktopSectionProvider, DesktopSection::company);
    CompanyWorkspace* workspace = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        workspace = root->currentScreen()->findChild<CompanyWorkspace*>();
        return workspace && workspace->shown() == CompanyWorkspace::Shown::Workspace;
    }, 10'000));
    QPointer<CompanyWorkspace> live(workspace);
    // The form as a user fills it; its request runs as the dialog runs it.
    workspace->createDialog = [](QWidget*, CompanyCreateDialog::Submit submit) -> QCoro::Task<bool> {
        CompanyCreateInput input;
        input.name = QStringLiteral("西湖云图科技有限公司");
        input.industry = QStringLiteral("互联网");
        co_await submit(input);
        co_return true;
    };
    fireAndForget(workspace->createCompany(), QStringLiteral("test.create"));
    ASSERT_TRUE(waitUntil([&] {
        const auto current = container->read(currentCompanyProvider);
        return current && current->name == QStringLiteral("西湖云图科技有限公司");
    }, 10'000));
    const QString created = container->read(currentCompanyProvider)->id;
    ASSERT_TRUE(waitUntil([&] { return live && live->selectedCompanyId() == created; }, 10'000));
    // The session names him the boss of the new company before the workspace shows it.
    ASSERT_TRUE(container->read(companyAccessProvider(created)).has_value());
    for (const char* view : {"settings", "members", "roles"})
        EXPECT_TRUE(live->availableViews().contains(QLatin1String(view))) << view;

    live->selectView(QStringLiteral("settings"));
    auto* settings = qobject_cast<CompanySettingsPane*>(live->pane());
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(waitUntil([&] { return settings->action(QStringLiteral("解散公司")) != nullptr; }, 10'000))
        << settings->shownTexts().join('|').toStdString();
    EXPECT_EQ(settings->action(QStringLiteral("退出公司")), nullptr);
    EXPECT_NE(settings->action(QStringLiteral("转让老板")), nullptr);

    live->selectView(QStringLiteral("members"));
    auto* members = qobject_cast<CompanyMembersPane*>(live->pane());
    ASSERT_NE(members, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !members->shownMembers().isEmpty(); }, 10'000));
    EXPECT_TRUE(members->importButton()->isVisibleTo(members));

    live->selectView(QStringLiteral("roles"));
    auto* roles = live->pane();
    ASSERT_NE(roles, nullptr);
    auto* newRole = roles->findChild<QPushButton*>(QStringLiteral("companyNewRole"));
    ASSERT_NE(newRole, nullptr);
    ASSERT_TRUE(waitUntil([&] { return newRole->isVisibleTo(roles); }, 10'000));
}

// A forced sign-out while dialogs wait for the user: a picker, a confirmation and the link
// confirmation each go with the shell they were opened on, every wait ends without an answer,
// and nothing reads a dialog after it went.
TEST_F(UserChangeDevServerTest, DialogsOpenAtAForcedSignOutGoWithTheShell) {
    signIn("demo");
    QWidget* shell = root->currentScreen();
    auto picker = testing_support::startTask(
        showUserPickerDialog(shell, *container, QStringLiteral("选择成员"), true));
    auto confirmation = testing_support::startTask(confirmCompanyAction(
        shell, QStringLiteral("删除"), true, QStringLiteral("确定删除这条公告吗？"), QStringLiteral("删除公告")));
    auto link = testing_support::startTask(showOpenShareDialogFor(*container, shell, QStringLiteral("AbCd1234")));
    QList<QPointer<QDialog>> open;
    ASSERT_TRUE(waitUntil([&] {
        open.clear();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) open << dialog;
        }
        return open.size() == 3;
    }));
    EXPECT_FALSE(picker->done || confirmation->done || link->done);

    // The server refuses the token: the session ends from inside a reply, as it does in use.
    container->read(apiClientProvider)->notifyAuthExpired();
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    ASSERT_TRUE(waitUntil([&] { return picker->done && confirmation->done && link->done; }));
    testing_support::drainEvents(5);
    EXPECT_FALSE(picker->failure || confirmation->failure || link->failure);
    EXPECT_EQ(*picker->value, std::nullopt);
    EXPECT_EQ(*confirmation->value, false);
    for (const QPointer<QDialog>& dialog : open) EXPECT_TRUE(dialog.isNull()) << dialog->objectName().toStdString();
}

}  // namespace
