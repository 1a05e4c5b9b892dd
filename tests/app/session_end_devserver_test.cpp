// A forced sign-out against the development server (the access token expired and its refresh
// refused) while a dialog or a menu of the session is open: the session ends whole. What was
// open goes with the shell, and the sign-in window takes what the user types.
#include "root_devserver_fixture.h"

#include "app/composition/app_container.h"
#include "app/desktop_root_view.h"
#include "core/platform/desktop_window_manager.h"
#include "core/utils/async.h"
#include "data/remote/im_api_client.h"
#include "devserver/dev_server.h"
#include "features/account/presentation/plugins_pane.h"
#include "features/apps/presentation/app_chat_workspace.h"
#include "features/auth/presentation/login_screen.h"
#include "features/providers/app_providers.h"
#include "features/providers/state_providers.h"
#include "shell/application_rail.h"
#include "shell/conversation_list_model.h"
#include "shell/conversation_pane.h"
#include "shell/desktop_shell.h"
#include "support/offline_endpoints.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;
using testing_support::waitUntil;

namespace session_end_test {

namespace {

// The visible top-level windows besides the main one.
QList<QWidget*> otherVisibleWindows(const QWidget* main) {
    // Open menus are top-level widgets too, so this finds them as well as dialogs.
    QList<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != main && widget->isVisible()) found << widget;
    return found;
}

// Names each window by class and object name for failure messages; a plain QMenu called
// appChatMenu would read "QMenu#appChatMenu".
QString describe(const QList<QWidget*>& windows) {
    QStringList names;
    for (QWidget* w : windows) names << QString::fromLatin1(w->metaObject()->className()) + u'#' + w->objectName();
    return names.join(u", ");
}

class SessionEndDevServerTest : public root_devserver_test::RootDevServerTest {
protected:
    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failure
    // therefore does not stop here, and the caller must check the result for null.
    DesktopShell* signIn() {
        await(container->holder(authControllerProvider)->controller()->login(
            QStringLiteral("demo"), QStringLiteral("demo123"), false, false, std::nullopt));
        EXPECT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Shell; }));
        auto* shell = qobject_cast<DesktopShell*>(root->currentScreen());
        EXPECT_TRUE(shell && waitUntil([&] { return shell->isVisible(); }));
        return shell;
    }

    // The token expires and its refresh is refused; the next request of the client signs it out.
    void forceSignOut() {
        // Both halves are needed, and before the request: with only the access token expired, the
        // client could renew it and the session would go on.
        server.rotateRefreshTokens();
        server.expireAccessTokens();
        auto request = testing_support::startTask(
            container->read(apiClientProvider)->requestMap(ApiRequest::get(QStringLiteral("/user/me"))));
        // Only the end of the request matters, not its result. It runs as a started task so that
        // its failure stays in the task object and does not break off the test.
        ASSERT_TRUE(waitUntil([&] { return request->done; }));
        ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    }

    // The customer-records app of the selected company, bound as a user binds it, opened in the
    // shell's chat area.
    AppChatWorkspace* openAppChat(DesktopShell& shell) {
        await(container->holder(selectedCompanyIdProvider)->controller().select(QStringLiteral("20001")));
        PluginsPane::Environment env = PluginsPane::defaultEnvironment(*container);
        // Stands in for the dialog that asks for a code: it redeems a fixed one straight away and
        // reports true once that is done, so no extra window opens.
        env.promptCode = [](QWidget*, QString, PluginsPane::Environment::Submit redeem) {
            return redeem(QStringLiteral("CRM-2024")).then([] { return true; });
        };
        auto pane = std::make_unique<PluginsPane>(std::move(env));
        // The row is picked by its plugin id from the loaded catalog, so the load must be over
        // before the search.
        EXPECT_TRUE(waitUntil([&] { return !pane->catalog().isEmpty() && !pane->isLoading(); }, 15000));
        for (int i = 0; i < pane->catalog().size(); ++i)
            if (pane->catalog()[i].pluginId == QLatin1String("crm")) pane->selectRow(i);
        // Runs the pane's main action on the selected row, which reaches promptCode above. The
        // pane is then dropped, as the opened app is looked for in the shell.
        await(pane->onCta());
        pane.reset();
        AppChatWorkspace* app = nullptr;
        const bool shown = waitUntil([&] {
            app = shell.findChild<AppChatWorkspace*>();
            // The menu button must be enabled as well, because the caller clicks it next and a
            // disabled button ignores click().
            return app && app->isVisible() && app->menuButton()->isEnabled();
        }, 15000);
        EXPECT_TRUE(shown);
        return app;
    }

};

}  // namespace

TEST_F(SessionEndDevServerTest, AForcedSignOutClosesEveryDialogAndMenuOfTheSession) {
    struct Case {
        const char* what;
        // Opens it in the shell and answers its window once it shows.
        std::function<QWidget*(DesktopShell&)> open;
    };
    // Finds a visible dialog by object name, or null; the cases poll it because their dialogs may
    // open later than the call that asks for them.
    const auto visibleDialog = [](const QString& name) -> QWidget* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(widget) && widget->isVisible() && widget->objectName() == name) return widget;
        return nullptr;
    };
    const std::vector<Case> cases{
        {"全局搜索",
         [&](DesktopShell& shell) -> QWidget* {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, QStringLiteral("k"));
             EXPECT_TRUE(shell.handleShortcutKey(key));
             QWidget* found = nullptr;
             EXPECT_TRUE(waitUntil([&] { return (found = visibleDialog(QStringLiteral("globalSearchDialog"))); }));
             return found;
         }},
        {"删除会话",
         [&](DesktopShell& shell) -> QWidget* {
             // The action below takes the first conversation, so at least one row must have
             // loaded.
             EXPECT_TRUE(waitUntil([&] { return shell.pane()->model()->rowCount() > 0; }, 15000));
             // The action waits for the user's answer to the confirmation, which this test never
             // gives. Awaiting it here would block before the sign-out could happen.
             fireAndForget(shell.handleConversationAction(shell.pane()->model()->at(0), ConversationAction::remove),
                           QStringLiteral("test.delete"));
             QWidget* found = nullptr;
             EXPECT_TRUE(waitUntil([&] {
                 for (QWidget* widget : QApplication::topLevelWidgets()) {
                     if (!qobject_cast<QDialog*>(widget) || !widget->isVisible()) continue;
                     // This dialog is recognised by its confirm button reading 删除 and not by its
                     // own object name.
                     auto* confirm = widget->findChild<QPushButton*>(QStringLiteral("confirmButton"));
                     if (confirm && confirm->text() == QStringLiteral("删除")) found = widget;
                 }
                 return found != nullptr;
             }));
             return found;
         }},
        {"扫一扫",
         [&](DesktopShell& shell) -> QWidget* {
             shell.rail()->chooseAddEntry(QStringLiteral("scan"));
             QWidget* found = nullptr;
             EXPECT_TRUE(waitUntil([&] { return (found = visibleDialog(QStringLiteral("qrScanDialog"))); }));
             return found;
         }},
        {"应用会话的更多菜单",
         [&](DesktopShell& shell) -> QWidget* {
             AppChatWorkspace* app = openAppChat(shell);
             if (!app) return nullptr;
             app->menuButton()->click();
             QMenu* menu = nullptr;
             EXPECT_TRUE(waitUntil([&] {
                 menu = app->findChild<QMenu*>(QStringLiteral("appChatMenu"));
                 return menu && menu->isVisible();
             }));
             return menu;
         }},
    };

    // The cases share one root and one container, so every round after the first also shows that a
    // new session can start after a forced sign-out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopShell* shell = signIn();
        ASSERT_NE(shell, nullptr);
        // The QPointer becomes null when the widget is deleted, which is how the check below tells
        // a destroyed window from one that was merely hidden.
        QPointer<QWidget> opened = c.open(*shell);
        ASSERT_TRUE(opened);

        forceSignOut();
        // Lets deferred deletions run before the pointer is examined.
        testing_support::drainEvents();
        EXPECT_TRUE(opened.isNull()) << "still there: " << opened->metaObject()->className();
        // Catches windows the case did not return, such as a second dialog opened along with the
        // first.
        const QList<QWidget*> left = otherVisibleWindows(&window);
        EXPECT_TRUE(left.isEmpty()) << "windows of the old session: " << describe(left).toStdString();

        // The sign-in window takes the password, typed as the window system delivers keys (a
        // window under a modal one gets none).
        auto* login = qobject_cast<LoginScreen*>(root->currentScreen());
        ASSERT_NE(login, nullptr);
        // Starts from an empty field, so the text compared at the end comes from the typed keys
        // alone.
        login->passwordField()->clear();
        login->passwordField()->setFocus();
        // A QByteArray is walked by its size, seven characters here; looping over a plain string
        // literal would also send its terminating zero as a key.
        for (const char key : QByteArrayLiteral("demo123")) QTest::keyClick(window.windowHandle(), key);
        testing_support::drainEvents();
        EXPECT_EQ(login->passwordField()->text(), QStringLiteral("demo123"));
    }
}

}  // namespace session_end_test
