// Against the development server: demo invites xuyang, who belongs to no company, from the
// invitations pane and sees the invitation as sent; xuyang accepts it in his invitations
// dialog and then finds the company in his company switcher.
#include "devserver/dev_server.h"
#include "features/company/presentation/company_invites_pane.h"
#include "features/company/presentation/company_switcher.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/my_company_invites_dialog.h"

#include "company_test_support.h"
#include "data/remote/im_api_client.h"

#include <gtest/gtest.h>

using namespace company_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Runs two signed-in users in one process against a real server object, so an invitation travels
// through the API client and back into both users' widgets. Each user has a separate container
// with its own client and session, and the server is the only place where one user's action can
// reach the other. The test therefore waits on what a widget shows before it reads rows or moves
// on. Widgets are built from a container and must be deleted before that container is disposed.
const QString kCompany = QStringLiteral("20001");  // 杭州奥凡科技有限公司, demo is its admin
const QString kXuyang = QStringLiteral("10009");

class CompanyInvitesDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(0));
        // Start from no invitation at all for xuyang.
        server.companies().company(kCompany)->invites.removeIf(
            [](const auto& i) { return i.inviteeId == kXuyang; });
        window.resize(900, 600);
        window.show();
    }
    // The server must already be started, because its base URL and the issued session are read
    // here. The repository and the signed-in state are overridden from the same session, so
    // requests and interface agree on who the user is.
    std::unique_ptr<ProviderContainer> signIn(const char* username) {
        auto api = std::make_shared<ImApiClient>(server.baseUrl());
        const AuthSession session = AuthSession::fromJson(server.issueSession(QString::fromLatin1(username)));
        api->setSession(session);
        // Static, so the directory is shared by both calls and outlives the containers; the user
        // name in the file name keeps the two users' preferences apart.
        static QTemporaryDir dir;
        AppFixedValues values;
        values.preferences =
            std::make_shared<PreferencesStore>(dir.filePath(QString::fromLatin1(username) + ".ini"));
        return makeAppContainer(
            values, {companyRepositoryProvider.overrideWithValue(std::make_shared<CompanyRepository>(api)),
                     authControllerProvider.overrideWithValue(
                         std::make_shared<AuthControllerHolder>(AuthState::signedIn(session)))});
    }
    // A failed ASSERT returns before the deletes at the end of the test, so whatever is still
    // parented to the window is removed here.
    void TearDown() override {
        for (auto* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
        drainEvents();
    }
    devserver::DevServer server;
    QWidget window;
};

}  // namespace

TEST_F(CompanyInvitesDevServerTest, DemoInvitesXuyangWhoAcceptsAndFindsTheCompany) {
    auto demo = signIn("demo");
    auto* pane = new CompanyInvitesPane(*demo, kCompany, &window);
    pane->resize(window.size());
    pane->show();
    ASSERT_TRUE(waitUntil([&] { return pane->tabsShown(); })) << pane->bodyText().toStdString();
    ASSERT_TRUE(pane->inviteButton()->isVisibleTo(pane));  // demo holds the invite right there
    // Stands in for the user search dialog: the coroutine returns one chosen user at once, so
    // invite() goes on without any window to click through.
    pane->pickUser = [](QWidget*, ProviderContainer&) -> QCoro::Task<std::optional<QList<UserSearchResult>>> {
        UserSearchResult chosen;
        chosen.userId = kXuyang;
        chosen.nickname = QStringLiteral("许阳");
        co_return QList<UserSearchResult>{chosen};
    };
    testing_support::await(pane->invite());
    // Reads the table afresh on every call, since a reload may replace the rows. It matches by
    // prefix because the cell can carry more text after the name. With no match it returns an
    // empty list, so callers test isEmpty() before taking element 1.
    const auto sentRow = [&] {
        CompanyTable* t = pane->sentTable();
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->cellTexts(r)[0].startsWith(QStringLiteral("许阳"))) return t->cellTexts(r);
        return QStringList();
    };
    ASSERT_TRUE(waitUntil([&] { return pane->tabsShown() && !sentRow().isEmpty(); }));
    EXPECT_EQ(sentRow()[1], QStringLiteral("已发送"));

    auto xuyang = signIn("xuyang");
    auto* anchor = new CompanySwitcherAnchor(*xuyang, true, &window);
    anchor->show();
    // Waits for the company list to arrive, so the name below is judged on a loaded list and not
    // on a request still under way.
    ASSERT_TRUE(waitUntil([&] { return xuyang->read(companiesProvider).hasValue(); }));
    EXPECT_EQ(anchor->currentName(), QStringLiteral("未加入企业"));

    auto* dialog = new MyCompanyInvitesDialog(*xuyang, &window);
    dialog->show();
    // Both conditions are needed before row 0 is read and clicked: the row must exist and the
    // table must be the part on show.
    ASSERT_TRUE(waitUntil([&] {
        return dialog->table()->rowCount() == 1 &&
               dialog->body()->shown() == CompanyStateArea::Shown::Content;
    }));
    EXPECT_EQ(dialog->table()->cellTexts(0)[0], QStringLiteral("杭州奥凡科技有限公司"));
    ASSERT_TRUE(dialog->table()->clickButton(0, "accept"));
    ASSERT_TRUE(waitUntil([&] { return barTexts(*dialog).contains(QStringLiteral("已接受邀请")); }));
    ASSERT_TRUE(waitUntil([&] { return dialog->bodyText() == QStringLiteral("暂无待处理的公司邀请"); }));

    // Nothing is invalidated by the test on this side; accepting in the dialog has to refresh the
    // switcher, which shares the container.
    ASSERT_TRUE(waitUntil([&] { return anchor->currentName() == QStringLiteral("杭州奥凡科技有限公司"); }));
    anchor->toggle();
    ASSERT_NE(anchor->menu(), nullptr);
    EXPECT_TRUE(anchor->menu()->rowNames().contains(QStringLiteral("杭州奥凡科技有限公司")));

    // Demo's list reads the invitation as accepted after a reload.
    demo->invalidate(companyInvitesProvider(kCompany));
    // Demo's container cannot know what happened in the other one, hence the invalidation above.
    // The old rows may still be on show at first, so the wait is for the new status text.
    ASSERT_TRUE(waitUntil([&] {
        return pane->tabsShown() && !sentRow().isEmpty() && sentRow()[1] == QStringLiteral("已加入");
    }));
    delete dialog;
    delete anchor;
    delete pane;
    drainEvents();
    xuyang->dispose();
    demo->dispose();
}
