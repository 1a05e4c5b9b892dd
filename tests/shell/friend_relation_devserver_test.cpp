// Two clients against the development server, each the whole client in its own window with its
// own store and preferences: 许阳 asks 陈晓明 (demo) to be friends, demo agrees in his 通讯录,
// and 许阳's 通讯录, open all along, lists demo without a press on 刷新.
#include "app/composition/app_container.h"
#include "app/desktop_root_view.h"
#include "core/notifications/desktop_notification_service.h"
#include "core/platform/desktop_window_manager.h"
#include "core/platform/preferences_store.h"
#include "data/local/local_database.h"
#include "devserver/dev_server.h"
#include "devserver/realtime/dev_chat_link.h"
#include "devserver/realtime/dev_realtime_server.h"
#include "features/contacts/presentation/contact_lists.h"
#include "features/contacts/presentation/contacts_workspace.h"
#include "features/providers/app_providers.h"
#include "features/providers/state_providers.h"
#include "shell/application_rail.h"
#include "shell/desktop_shell.h"
#include "support/offline_endpoints.h"
#include "support/test_support.h"

#include <QDir>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;
using testing_support::waitUntil;

namespace friend_relation_test {
namespace {

// The promise is started and finished before its future is handed out, so anyone waiting on it
// finds it done already.
QFuture<void> drawnAtOnce() {
    QPromise<void> done;
    done.start();
    done.finish();
    return done.future();
}

// One user's client: the composition root and its root view in a window, signed in, on 通讯录.
struct Client {
    // The steps run in the order the app needs: store and preferences feed the container, the
    // container feeds the root view, and sign-in waits for the login screen. Checks are EXPECT_
    // because gtest's ASSERT_ macros can't be used in a constructor, so the test itself asserts
    // that contacts is set.
    explicit Client(const QString& user) {
        database = await(LocalDatabase::openAt(dir.filePath("db.sqlite")));
        preferences = std::make_shared<PreferencesStore>(dir.filePath("prefs.ini"));
        toasts = std::make_shared<DesktopNotificationService>(nullptr);
        container = makeAppContainer({database, preferences, toasts, nullptr});
        window.resize(1180, 760);
        window.show();
        root = std::make_unique<RevovuZerizDesktopApp>(*container, &manager, &drawnAtOnce, &window);
        root->show();
        EXPECT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
        // Signs in through the controller rather than the form; the root view must then move to
        // the shell by itself.
        await(container->holder(authControllerProvider)
                  ->controller()
                  ->login(user, "demo123", false, false, std::nullopt));
        EXPECT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Shell; }));
        root->resize(window.size());
        shell = qobject_cast<DesktopShell*>(root->currentScreen());
        EXPECT_TRUE(
            waitUntil([&] { return shell->rail()->connectionStatus()->labelText() == "在线"; }, 15'000));
        QTest::mouseClick(shell->rail()->button(DesktopSection::contacts), Qt::LeftButton);
        // The lambda both stores the pointer and tests it, so the wait ends with contacts already
        // set.
        EXPECT_TRUE(
            waitUntil([&] { return (contacts = shell->findChild<ContactsWorkspace*>()) != nullptr; }));
    }
    // The view was built on the container, so it goes first. Events still queued are run before
    // the store is closed.
    ~Client() {
        root.reset();
        container->dispose();
        testing_support::drainEvents();
        await(database->close());
    }
    // The list's rows have come (or its empty state).
    bool settled(ContactListPane* pane) const {
        // Any other state counts as unsettled, so an empty list can be told from one that has not
        // loaded yet.
        return pane->shown() == ContactListPane::Shown::rows ||
               pane->shown() == ContactListPane::Shown::empty;
    }
    // Returns the index of the first row with this id, or -1 when there is none.
    int rowOf(ContactListPane* pane, const QString& id) const {
        const auto& rows = pane->model()->rows();
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[size_t(i)].id == id) return i;
        return -1;
    }

    // Members are destroyed in reverse order, so the temporary folder outlives the store and
    // preferences kept in it, and root goes before the window and manager it was given.
    QTemporaryDir dir;
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<DesktopNotificationService> toasts;
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
    QtDesktopWindowManager manager{&window};
    std::unique_ptr<RevovuZerizDesktopApp> root;
    DesktopShell* shell = nullptr;
    ContactsWorkspace* contacts = nullptr;
};

class FriendRelationDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 asks the system for a free port, so the addresses can only be read once both
        // servers are listening.
        ASSERT_TRUE(server.start(0));
        ASSERT_TRUE(realtimeServer.listen(0));
        devserver::linkChat(server, realtimeServer);
        qputenv("ORVANE_API_BASE_URL", server.baseUrl().toUtf8());
        qputenv("ORVANE_WS_URL", realtimeServer.url().toUtf8());
    }
    // Environment variables belong to the process and outlast this fixture's servers, so they must
    // not be left for the next test.
    void TearDown() override { testing_support::useOfflineEndpoints(); }

    devserver::DevServer server;
    // Tokens are looked up in the API server, so one login serves both servers. The lambda reaches
    // into server, which is declared first and therefore destroyed last.
    devserver::DevRealtimeServer realtimeServer{
        [this](const QString& t) { return server.userForAccessToken(t); }};
};

}  // namespace

TEST_F(FriendRelationDevServerTest, TheSenderOfARequestSeesTheNewFriendOnceItIsAccepted) {
    Client xu(QStringLiteral("xuyang"));
    ASSERT_NE(xu.contacts, nullptr);
    FriendsList* xuFriends = xu.contacts->friendsList();
    ASSERT_TRUE(waitUntil([&] { return xu.settled(xuFriends); }, 15'000));
    // Starting from an empty list proves that the row found later is new.
    ASSERT_EQ(xuFriends->shown(), ContactListPane::Shown::empty);
    EXPECT_EQ(xuFriends->stateText(), QStringLiteral("暂无好友"));
    // 10001 is the id later looked for in the sender's list, and the greeting is what identifies
    // the request on the other side.
    await(xu.container->read(contactsRepositoryProvider)
              ->applyFriend(QStringLiteral("10001"), QStringLiteral("我是许阳")));

    // Opened after the request was sent, while the first client stays alive in the same process.
    Client demo(QStringLiteral("demo"));
    ASSERT_NE(demo.contacts, nullptr);
    demo.contacts->selectView(ContactView::requests);
    FriendRequestsList* requests = demo.contacts->requestsList();
    int row = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto& rows = requests->model()->rows();
            for (int i = 0; i < int(rows.size()); ++i)
                if (rows[size_t(i)].subtitle == QStringLiteral("我是许阳")) row = i;
            return row >= 0;
        },
        15'000));
    ASSERT_TRUE(requests->model()->rows()[size_t(row)].pending);
    // visualRect is in viewport coordinates, but the accept area is worked out from the row's own
    // origin. A row at (0, 64) sized 300 by 64 is passed as (0, 0) sized 300 by 64; only its size
    // matters.
    const QRect rect = requests->view()->visualRect(requests->model()->index(row));
    requests->clickRow(row, ContactRowDelegate::acceptRect(QRect(QPoint(0, 0), rect.size())).center());
    ASSERT_TRUE(waitUntil(
        [&] { return requests->model()->rows()[size_t(row)].statusText == QStringLiteral("已同意"); },
        15'000));

    // 许阳 presses nothing: his list learns of the new friend from the server.
    ASSERT_TRUE(waitUntil([&] { return xu.rowOf(xuFriends, QStringLiteral("10001")) >= 0; }, 15'000))
        << xuFriends->stateText().toStdString();
    EXPECT_EQ(xuFriends->shown(), ContactListPane::Shown::rows);
    testing_support::drainEvents();
    // An unset or empty variable falls back to the folder compiled in.
    const QString folder = qEnvironmentVariableIsEmpty("ORVANE_UI_SNAPSHOT_DIR")
                               ? QStringLiteral(ORVANE_UI_SNAPSHOT_DIR)
                               : qEnvironmentVariable("ORVANE_UI_SNAPSHOT_DIR");
    ASSERT_TRUE(QDir().mkpath(folder));
    xu.window.grab().save(folder + QStringLiteral("/friend-accepted-sender.png"));
}

}  // namespace friend_relation_test
