/*
 * Runs the real client composition and its root view against a development server in the same
 * process, and checks the switch between login screen and shell, the window mode that goes with
 * each, share links, background pausing and the live conversation list. SetUp prepares the
 * environment and a container but builds no root, so a test can swap the container first and then
 * calls makeRoot(). Signing in changes the auth state, the root follows it, and the tests poll
 * with waitUntil for the result. TearDown takes the root down before the container, and the
 * container before the database.
 */
#include "app/composition/app_container.h"
#include "support/offline_endpoints.h"
#include "features/providers/app_providers.h"
#include "features/providers/state_providers.h"
#include "app/desktop_root_view.h"
#include "core/channel/method_channel.h"
#include "core/deeplink/desktop_deep_link_service.h"
#include "core/notifications/desktop_notification_service.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_select.h"
#include "core/platform/desktop_window_manager.h"
#include "devserver/dev_server.h"
#include "devserver/realtime/dev_chat_link.h"
#include "shell/conversation_list_model.h"
#include "shell/conversation_pane.h"
#include "shell/application_rail.h"
#include "shell/desktop_shell.h"
#include "features/share/presentation/open_share_dialog.h"
#include "support/test_support.h"

#include <QCoro/QCoroFuture>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QPromise>
#include <QStackedLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;
using testing_support::waitUntil;

namespace {

// Returns a future that is already finished, so whatever the root view waits for through it goes
// on without a real event. Without finish() the QPromise destructor would cancel the future
// instead.
QFuture<void> readyNow() {
    QPromise<void> done;
    done.start();
    done.finish();
    return done.future();
}

// The real composition root against the development server, in a temporary home.
class RootViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(0));
        // The server was started on port 0, so its address is known only now. Both variables must
        // be set before makeAppContainer, because a composed container does not pick up a later
        // change; useRealtime() composes a new one for that reason.
        qputenv("ORVANE_API_BASE_URL", server.baseUrl().toUtf8());
        qputenv("ORVANE_WS_URL", "ws://127.0.0.1:1/ws/chat");  // nobody listens: no realtime here
        database = await(LocalDatabase::openAt(dir.filePath("db.sqlite")));
        preferences = std::make_shared<PreferencesStore>(dir.filePath("prefs.ini"));
        toasts = std::make_shared<DesktopNotificationService>(nullptr);
        // The fourth entry is the deep link service; null means that no link started the client.
        // The tests about share links dispose this container and compose another with a service.
        container = makeAppContainer({database, preferences, toasts, nullptr});
        window.resize(450, 720);
    }
    // The order matters: the root was built on the container, and the container was composed with
    // the database. Draining events in between lets work queued by the disposal run while the
    // database is still open. Just the current container is disposed here, so a test that replaces
    // it disposes the earlier one itself.
    void TearDown() override {
        root.reset();
        container->dispose();
        testing_support::drainEvents();
        await(database->close());
        testing_support::useOfflineEndpoints();
    }
    // Kept out of SetUp because the root is bound to the container it is given: replace the
    // container before this call, not after it.
    void makeRoot() {
        root = std::make_unique<RevovuZerizDesktopApp>(*container, &manager, &readyNow, &window);
    }
    // Looks the controller up in the current container on every call, so a reference kept from
    // before a container swap must not be used afterwards.
    AuthController& controller() { return *container->holder(authControllerProvider)->controller(); }
    // Starts the realtime side of the server and composes the client again to use it.
    void useRealtime() {
        // Call this before makeRoot(), since it disposes the container a root would be using. The
        // port is again chosen at listen time, so the URL can be exported only after it.
        ASSERT_TRUE(realtimeServer.listen(0));
        devserver::linkChat(server, realtimeServer);
        qputenv("ORVANE_WS_URL", realtimeServer.url().toUtf8());
        container->dispose();
        container = makeAppContainer({database, preferences, toasts, nullptr});
    }
    // A switch of the server's admin interface, as a person would call it; true on HTTP 200.
    bool callAdminSwitch(const QString& pathAndQuery) {
        QNetworkAccessManager network;
        // The reply is declared after its manager and is therefore destroyed first; the other way
        // round the manager would delete its child and the pointer would delete it again. A failed
        // connection has no status attribute, which reads as 0 and gives false, as does a reply
        // that takes over ten seconds.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(server.origin() + pathAndQuery))));
        if (!waitUntil([&] { return reply->isFinished(); }, 10'000)) return false;
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }

    devserver::DevServer server;
    // The lambda asks the HTTP server who owns an access token, so both servers agree on the
    // signed-in users. It reaches that server through this, which is why server is declared
    // earlier and destroyed later.
    devserver::DevRealtimeServer realtimeServer{[this](const QString& t) { return server.userForAccessToken(t); }};
    QTemporaryDir dir;
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<DesktopNotificationService> toasts;
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
    QtDesktopWindowManager manager{&window};
    // Declared last so that it is destroyed before the container, window and manager it was built
    // with, even if TearDown did not reset it.
    std::unique_ptr<RevovuZerizDesktopApp> root;
};

}  // namespace

TEST_F(RootViewTest, SignedOutShowsTheLoginScreenInTheSmallFixedWindow) {
    makeRoot();
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    // The screen can change while window changes are still queued; size and resizability are
    // compared once none are pending.
    ASSERT_TRUE(waitUntil([&] { return root->windowModes().pending() == 0; }));
    // SetUp already gave the window this size, so this checks that it was kept. The test never
    // shows the window itself, so the visibility check below covers the root doing so.
    EXPECT_EQ(window.size(), QSize(450, 720));
    EXPECT_FALSE(manager.isResizable());
    EXPECT_TRUE(window.isVisible());
    QStringList texts;
    for (auto* label : root->currentScreen()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("ziz")) << texts.join('|').toStdString();
}

TEST_F(RootViewTest, SigningInSwitchesToTheShellAndTheWorkspaceWindowAndBackOnLogout) {
    makeRoot();
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    await(controller().login("demo", "demo123", false, false, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Shell; }));
    ASSERT_TRUE(waitUntil([&] { return root->windowModes().pending() == 0; }));
    EXPECT_EQ(window.size(), QSize(1180, 760));
    EXPECT_EQ(window.minimumSize(), QSize(920, 620));
    EXPECT_TRUE(manager.isResizable());

    await(controller().logout());
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    ASSERT_TRUE(waitUntil([&] { return root->windowModes().pending() == 0; }));
    // A QWidget cannot be made smaller than its minimum size, so a width of 450 also proves that
    // the shell's minimum width of 920 was lifted on the way back.
    EXPECT_EQ(window.size(), QSize(450, 720));
}

// A cold start from a share link: the code comes before anyone signs in, and the share dialog
// opens once the user has signed in, once, with the rest of the reset done before the shell.
TEST_F(RootViewTest, AShareLinkThatStartedTheClientOpensOnceAfterSignIn) {
    LocalBinaryMessenger messenger;
    auto deepLinks = std::make_shared<DesktopDeepLinkService>(&messenger, QStringList{"orvaneim://share/AbCd1234"});
    container->dispose();
    container = makeAppContainer({database, preferences, toasts, deepLinks});
    window.show();
    makeRoot();
    root->show();  // the screens act only while a user can see them
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    ASSERT_TRUE(waitUntil([&] { return container->read(pendingShareShortCodeProvider).has_value(); }));
    // Any section other than chats would do: the reset at sign-in must visibly change it.
    container->set(desktopSectionProvider, DesktopSection::workflow);
    std::optional<DesktopSection> sectionAtSwitch;
    auto* stack = qobject_cast<QStackedLayout*>(root->layout());
    ASSERT_NE(stack, nullptr);
    // Records the section at the very moment the stack first shows the shell. Reading it after the
    // wait below would also pass if the reset came late, after the shell had already seen the old
    // choice.
    QObject::connect(stack, &QStackedLayout::currentChanged, root.get(), [&] {
        if (root->screen() == RevovuZerizDesktopApp::Screen::Shell && !sectionAtSwitch)
            sectionAtSwitch = container->read(desktopSectionProvider);
    });
    await(controller().login("demo", "demo123", false, false, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Shell; }));
    ASSERT_TRUE(sectionAtSwitch.has_value());
    EXPECT_EQ(*sectionAtSwitch, DesktopSection::chats) << "the shell saw what was chosen before the sign-in";

    const auto shareDialogs = [] {
        QList<OpenShareDialog*> open;
        // Qt also lists hidden top-level widgets, so a dialog counts only while it is visible.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<OpenShareDialog*>(widget); dialog && dialog->isVisible()) open << dialog;
        return open;
    };
    ASSERT_TRUE(waitUntil([&] { return !shareDialogs().isEmpty(); })) << "the link was dropped at sign-in";
    EXPECT_EQ(shareDialogs().front()->inputField()->text(), QStringLiteral("AbCd1234"));
    EXPECT_FALSE(container->read(pendingShareShortCodeProvider).has_value());
    // Gives a second dialog the chance to appear before the count; without this the check for
    // exactly one could pass too early.
    testing_support::drainEvents();
    EXPECT_EQ(shareDialogs().size(), 1);
    // The messenger lives on this test's stack and is gone before TearDown runs, so the service
    // that was given it is disposed here.
    deepLinks->dispose();
}

TEST_F(RootViewTest, LoginScreenOffersTheSourcesOfTheComposedProvider) {
    container->dispose();
    // Holds the source list back until the test calls finish(), which makes the loading state
    // observable. It is shared because a QPromise cannot be copied, and both the test and the
    // override need it.
    auto release = std::make_shared<QPromise<void>>();
    release->start();
    container = makeAppContainer(
        {database, preferences, toasts, nullptr},
        {loginSourcesProvider.overrideWith([release](ProviderRef&) -> QCoro::Task<QList<LoginSource>> {
            // Captures belong to the lambda object and not to the coroutine's frame, so release is
            // read before the suspension and not touched after it.
            QFuture<void> released = release->future();
            co_await released;
            co_return LoginSource::withDefault({LoginSource(QStringLiteral("zeta"), QStringLiteral("泽塔账号"))});
        })});
    makeRoot();
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    // A QPointer turns null if the root replaces its login screen. The wait below then ends at
    // once and the assertion after it reports the loss, instead of the test reading a deleted
    // screen.
    QPointer<LoginScreen> login = qobject_cast<LoginScreen*>(root->currentScreen());
    ASSERT_NE(login, nullptr);
    testing_support::drainEvents();
    EXPECT_EQ(login->sourceSelect()->options().size(), 1);  // the default source while loading
    release->finish();
    ASSERT_TRUE(waitUntil([&] { return !login || login->sourceSelect()->options().size() == 2; }));
    ASSERT_TRUE(login);
    // withDefault puts the default source at index 0, so the one supplied source makes two options
    // and stands at index 1.
    EXPECT_EQ(login->sourceSelect()->options()[1].value.toString(), QStringLiteral("zeta"));
    EXPECT_EQ(login->sourceSelect()->options()[1].label, QStringLiteral("泽塔账号"));
    // The override replaces the provider's own loading, so the server must not have been asked for
    // sources.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/im/auth/login-sources")).isEmpty());
}

TEST_F(RootViewTest, BackgroundPausesTheChatEngineOnce) {
    makeRoot();
    auto chat = container->read(chatRepositoryProvider);
    root->onAppLifecycleState(RevovuZerizDesktopApp::Lifecycle::Hidden);
    EXPECT_TRUE(chat->isBackgroundPaused());
    root->onAppLifecycleState(RevovuZerizDesktopApp::Lifecycle::Paused);
    EXPECT_TRUE(chat->isBackgroundPaused());
    // Two background states came in a row but just one return follows. If pauses were counted, one
    // would still be held here and the engine would stay paused.
    root->onAppLifecycleState(RevovuZerizDesktopApp::Lifecycle::Inactive);
    EXPECT_FALSE(chat->isBackgroundPaused());
}

TEST_F(RootViewTest, LoginScreenDrivesTheSwitchToTheWorkspace) {
    window.show();
    makeRoot();
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    auto* login = qobject_cast<LoginScreen*>(root->currentScreen());
    ASSERT_NE(login, nullptr);
    // The saved login loads asynchronously; typing starts after it so that its arrival cannot
    // disturb the fields.
    ASSERT_TRUE(waitUntil([&] { return login->savedLoginLoaded(); }));

    login->accountField()->setText("demo");
    login->passwordField()->setText("wrong-password");
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        // The current screen is looked up on every poll, and again after the wait, because a
        // pointer taken before the failed attempt need not still be the screen shown.
        auto* screen = qobject_cast<LoginScreen*>(root->currentScreen());
        return screen && screen->errorText().contains("账号或密码错误");
    }));
    login = qobject_cast<LoginScreen*>(root->currentScreen());
    EXPECT_EQ(window.size(), QSize(450, 720));

    login->accountField()->setText("demo");
    login->passwordField()->setText("demo123");
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Shell; }));
    ASSERT_TRUE(waitUntil([&] { return root->windowModes().pending() == 0; }));
    EXPECT_EQ(window.size(), QSize(1180, 760));
}

TEST_F(RootViewTest, ShareCodeOfTheStartArgumentsBecomesAPendingRequest) {
    LocalBinaryMessenger messenger;
    auto deepLinks = std::make_shared<DesktopDeepLinkService>(&messenger, QStringList{"orvaneim://share/AbCd1234"});
    container->dispose();
    container = makeAppContainer({database, preferences, toasts, deepLinks});
    makeRoot();
    // Nobody signs in here, so the code stays pending and can be read; the cold start test above
    // shows it being consumed after sign-in.
    ASSERT_TRUE(waitUntil([&] { return container->read(pendingShareShortCodeProvider).has_value(); }));
    EXPECT_EQ(container->read(pendingShareShortCodeProvider), OneShotText("AbCd1234"));
    deepLinks->dispose();
}

TEST_F(RootViewTest, TheSignedInShellAlwaysHasAWayOutThroughTheAccountMenu) {
    window.show();
    makeRoot();
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    await(controller().login("demo", "demo123", false, false, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Shell; }));
    auto* shell = qobject_cast<DesktopShell*>(root->currentScreen());
    ASSERT_NE(shell, nullptr);

    shell->rail()->accountMenu()->toggleMenu();
    QMenu* menu = shell->rail()->accountMenu()->menu();
    ASSERT_TRUE(waitUntil([&] { return menu && menu->isVisible(); }));
    // The title label is only part of a menu row, so the click goes to its parent, the row. If no
    // title matches, nothing is clicked and the wait for the dialog fails.
    for (auto* label : menu->findChildren<QLabel*>("menuRowTitle")) {
        if (label->text() == "退出登录") QTest::mouseClick(label->parentWidget(), Qt::LeftButton);
    }
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->findChild<QLabel*>("dialogText")->text(), "确定退出当前账号？");
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == "退出") button->click();
    }
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    EXPECT_FALSE(container->read(authControllerProvider).isSignedIn());
}

namespace {

// The rows of the shell's conversation list as a user reads them: title and unread badge.
QStringList rowsWithBadges(const ConversationListModel& model) {
    QStringList rows;
    for (const Conversation& c : model.rows()) {
        // The badge text is empty for a conversation without unread messages, so 赵敏 with one
        // unread reads "赵敏(1)", while a read conversation is its bare title.
        const QString badge = unreadBadgeText(c.unreadCount());
        rows << (badge.isEmpty() ? c.title() : c.title() + QLatin1Char('(') + badge + QLatin1Char(')'));
    }
    return rows;
}

}  // namespace

TEST_F(RootViewTest, ShellShowsSeededConversationsAndAPushedMessageRaisesItsBadge) {
    useRealtime();
    makeRoot();
    window.show();
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    await(controller().login("demo", "demo123", false, false, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Shell; }));
    auto* shell = qobject_cast<DesktopShell*>(root->currentScreen());
    ASSERT_NE(shell, nullptr);
    ConversationListModel& model = *shell->pane()->model();

    // Every list the user saw, in the store's order: pinned first, then the latest message.
    QList<QStringList> seen;
    // The list is recorded from the start and after every update because the seeded state is
    // short-lived: once the first row opens by itself, "产品研发部(1)" loses its badge, and a look at
    // the current rows could miss it.
    seen << rowsWithBadges(model);
    QObject::connect(&model, &ConversationListModel::rowsApplied, shell, [&] { seen << rowsWithBadges(model); });
    // The friend list's remark names lina's row.
    const QStringList seeded{"产品研发部(1)", "娜娜(3)", "赵敏(1)", "王强(1)", "周末羽毛球群", "AI 助手(1)"};
    ASSERT_TRUE(waitUntil([&] { return seen.contains(seeded); }, 15'000)) << seen.value(seen.size() - 1).join(' ').toStdString();
    // The first row opens by itself, which reads it.
    ASSERT_TRUE(waitUntil([&] { return rowsWithBadges(model).value(0) == "产品研发部"; }, 15'000))
        << rowsWithBadges(model).join(' ').toStdString() << " open: "
        << (container->read(selectedConversationProvider) ? container->read(selectedConversationProvider)->localKey().toStdString() : "none");
    // The push below is meant to arrive over the realtime link, so the client must be connected
    // first.
    ASSERT_TRUE(waitUntil([&] { return shell->rail()->connectionStatus()->labelText() == "在线"; }, 15'000));

    // A message from 赵敏 moves her row up under the pinned one and raises its badge.
    ASSERT_TRUE(callAdminSwitch("/__dev/chat/push?from=zhaomin&to=demo&text=hello"));
    // Compared with the seeded list, 赵敏 goes from third to second place and from 1 to 2 unread,
    // and 娜娜 drops to third with her 3 unchanged.
    const QStringList pushed{"产品研发部", "赵敏(2)", "娜娜(3)", "王强(1)", "周末羽毛球群", "AI 助手(1)"};
    ASSERT_TRUE(waitUntil([&] { return rowsWithBadges(model) == pushed; }, 15'000))
        << rowsWithBadges(model).join(' ').toStdString();

    // Opening her conversation clears the badge here and on the server.
    QListView* list = shell->pane()->listView();
    // Index 1 is her row only after the move checked above. visualRect gives viewport coordinates,
    // so the click goes to the viewport and not to the list itself.
    const QRect row = list->visualRect(model.index(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(waitUntil([&] { return rowsWithBadges(model).value(1) == "赵敏"; }, 15'000))
        << rowsWithBadges(model).join(' ').toStdString();
    EXPECT_EQ(container->read(selectedConversationProvider)->title(), "赵敏");
    auto api = container->read(apiClientProvider);
    // Fetches the conversations anew on each poll, since the server may learn of the reading later
    // than the local badge clears. A missing conversation gives -1, so it cannot pass for one with
    // nothing unread.
    auto unreadOnServer = [&] {
        for (const Conversation& c : await(api->fetchConversations()))
            if (c.title() == "赵敏") return c.unreadCount();
        return qint64(-1);
    };
    ASSERT_TRUE(waitUntil([&] { return unreadOnServer() == 0; }, 15'000));
}
