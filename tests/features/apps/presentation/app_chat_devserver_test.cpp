// The customer-records app end to end over the real composition root, signed in as demo
// against the development server in-process: entered from the market, bound with the code,
// its form filled and sent from the app chat, the bot's answer shown in the conversation, and
// the session found again under "全部会话" after the client starts again.

#include "features/apps/presentation/app_chat_workspace.h"
#include "support/offline_endpoints.h"

#include "app/composition/app_container.h"
#include "core/notifications/desktop_notification_service.h"
#include "core/platform/preferences_store.h"
#include "data/local/local_database.h"
#include "data/remote/realtime/im_realtime_client.h"
#include "core/theme/app_theme.h"
#include "core/widgets/ui_snapshot.h"
#include "devserver/dev_server.h"
#include "devserver/realtime/dev_chat_link.h"
#include "devserver/realtime/dev_realtime_server.h"
#include "features/account/presentation/plugins_pane.h"
#include "features/apps/presentation/connector_view_widget.h"
#include "features/chat/data/chat_repository.h"
#include "features/chat/presentation/timeline/message_timeline.h"
#include "features/chat/presentation/workspace/chat_workspace.h"
#include "features/chat/presentation/workspace/chat_workspace_banners.h"
#include "features/chat/presentation/workspace/message_composer.h"
#include "features/providers/app_providers.h"
#include "features/providers/controller_holders.h"
#include "features/providers/state_providers.h"
#include "support/layout_guard.h"
#include "support/test_support.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;
using testing_support::waitUntil;

namespace app_chat_devserver_test {

namespace {

QString snapshotFolder() {
    const QString dir = QStringLiteral(ORVANE_UI_SNAPSHOT_DIR) + QStringLiteral("/apps");
    QDir().mkpath(dir);
    return dir;
}

class AppChatDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start(0));
        server.setAssistantReplyDelayMs(0);
        ASSERT_TRUE(realtimeServer.listen(0));
        devserver::linkChat(server, realtimeServer);
        qputenv("ORVANE_API_BASE_URL", server.baseUrl().toUtf8());
        qputenv("ORVANE_WS_URL", realtimeServer.url().toUtf8());
        startClient();
    }
    void TearDown() override {
        stopClient();
        testing_support::useOfflineEndpoints();
    }

    void startClient() {
        database = await(LocalDatabase::openAt(dir.filePath("db.sqlite")));
        preferences = std::make_shared<PreferencesStore>(dir.filePath("prefs.ini"));
        toasts = std::make_shared<DesktopNotificationService>(nullptr);
        container = makeAppContainer({database, preferences, toasts, nullptr});
        await(container->holder(authControllerProvider)->controller()->login("demo", "demo123", false, false,
                                                                             std::nullopt));
        chat = container->read(chatRepositoryProvider);
        ASSERT_TRUE(waitUntil([&] { return chat->realtimeClient()->state() == RealtimeState::connected; }, 15000));
        await(container->holder(selectedCompanyIdProvider)->controller().select(QStringLiteral("20001")));
        window = std::make_unique<QWidget>();
        window->resize(900, 680);
    }
    void stopClient() {
        workspace.reset();
        pane.reset();
        window.reset();
        chat.reset();
        if (container) container->dispose();
        testing_support::drainEvents();
        container.reset();
        if (database) await(database->close());
        database.reset();
    }

    AppChatWorkspace& openWorkspace() {
        const auto selected = container->read(selectedAppChatProvider);
        const auto conversation = container->read(selectedConversationProvider);
        EXPECT_TRUE(selected && conversation);
        workspace = std::make_unique<AppChatWorkspace>(*container, *conversation, selected->installationId,
                                                       selected->botUserId, AppChatWorkspaceHooks{}, window.get());
        workspace->resize(900, 680);
        window->show();
        // Settled once the newest session is resumed and the conversation shows.
        EXPECT_TRUE(waitUntil(
            [&] { return workspace->panel() && !workspace->panel()->isBusy() && workspace->isExpanded(); }, 15000));
        testing_support::drainEvents();
        return *workspace;
    }

    // Enters the customer-records app from the market, bound with the demo code.
    void enterCrm() {
        PluginsPane::Environment env = PluginsPane::defaultEnvironment(*container);
        env.promptCode = [](QWidget*, QString, PluginsPane::Environment::Submit redeem) {
            return redeem(QStringLiteral("CRM-2024")).then([] { return true; });
        };
        pane = std::make_unique<PluginsPane>(std::move(env));
        ASSERT_TRUE(waitUntil([&] { return !pane->catalog().isEmpty() && !pane->isLoading(); }, 15000));
        for (int i = 0; i < pane->catalog().size(); ++i) {
            if (pane->catalog()[i].pluginId == QLatin1String("crm")) pane->selectRow(i);
        }
        await(pane->onCta());
        ASSERT_TRUE(container->read(selectedAppChatProvider)) << pane->notices().join(QLatin1Char('|')).toStdString();
    }

    bool showsText(const QString& text) const {
        for (const ChatMessage& m : workspace->sessionMessages()) {
            if (m.contentText().contains(text) || m.displayText().contains(text)) return true;
        }
        return false;
    }

    void snapshot(const QString& name) {
        // As in the running client, the application carries the variant and the screen follows.
        ui_test::ApplicationThemeScope application;
        for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
            application.apply(*theme);
            theme->applyTo(window.get());
            testing_support::drainEvents(3);
            window->grab().save(snapshotFolder() + QLatin1Char('/') + name +
                                (theme->isDark() ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        }
        AppTheme::light().applyTo(window.get());
    }

    QTemporaryDir dir;
    devserver::DevServer server;
    devserver::DevRealtimeServer realtimeServer{[this](const QString& t) { return server.userForAccessToken(t); }};
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<DesktopNotificationService> toasts;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<ChatRepository> chat;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<PluginsPane> pane;
    std::unique_ptr<AppChatWorkspace> workspace;
};

}  // namespace

TEST_F(AppChatDevServerTest, EnterFromTheMarketBindSubmitTheFormAndFindTheSessionAfterARestart) {
    // The market: the customer-records app is enabled; entering it asks for the code.
    PluginsPane::Environment env = PluginsPane::defaultEnvironment(*container);
    QStringList asked;
    env.promptCode = [&](QWidget*, QString name, PluginsPane::Environment::Submit redeem) {
        asked << name;
        return redeem(QStringLiteral("CRM-2024")).then([] { return true; });
    };
    pane = std::make_unique<PluginsPane>(std::move(env));
    ASSERT_TRUE(waitUntil([&] { return !pane->catalog().isEmpty() && !pane->isLoading(); }, 15000));
    int crmRow = -1;
    for (int i = 0; i < pane->catalog().size(); ++i) {
        if (pane->catalog()[i].pluginId == QLatin1String("crm")) crmRow = i;
    }
    ASSERT_GE(crmRow, 0);
    pane->selectRow(crmRow);
    await(pane->onCta());
    EXPECT_EQ(asked.size(), 1);
    ASSERT_TRUE(container->read(selectedAppChatProvider)) << pane->notices().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::chats);

    // The app chat: bound now, so the workbench loads and the newest session is resumed.
    AppChatWorkspace& w = openWorkspace();
    ASSERT_TRUE(w.panel()->view()) << w.panel()->error().value_or(QString()).toStdString();
    EXPECT_NE(w.panel()->bodyName(), QStringLiteral("bind"));
    const QString session = w.surfaceSessionId();
    EXPECT_TRUE(session.startsWith(QLatin1String("s-"))) << session.toStdString();

    // The form, opened on the workbench, filled and sent.
    await(w.panel()->handleAction(
        ConnectorAction::fromJson(Json{{"type", "openView"}, {"viewKey", "customer.create"}})));
    ASSERT_TRUE(w.panel()->subView());
    ConnectorViewWidget* form = w.panel()->viewWidget();
    form->storeValue(QStringLiteral("name"), "晨曦传媒");
    form->emitAction(0, false);
    ASSERT_TRUE(waitUntil([&] { return showsText(QStringLiteral("晨曦传媒")); }, 15000))
        << w.panel()->notices().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(w.isExpanded());
    EXPECT_EQ(w.surfaceSessionId(), session);
    ASSERT_TRUE(w.chat());
    EXPECT_TRUE(waitUntil([&] { return w.chat()->timeline()->model()->rowCount() > 0; }, 15000));
    // The bot is an interactive system account: once its profile is in, its chat still offers
    // the composer and no relation banner.
    const QString bot = container->read(selectedAppChatProvider)->botUserId;
    ASSERT_TRUE(waitUntil([&] { return container->read(userProfileProvider(bot)).hasValue(); }, 15000));
    testing_support::drainEvents();
    EXPECT_TRUE(w.chat()->composer()->isVisibleTo(w.chat()));
    EXPECT_FALSE(w.chat()->relationBanner()->isVisibleTo(w.chat())) << w.chat()->relationBanner()->text().toStdString();
    snapshot(QStringLiteral("app_chat_conversation"));
    w.panel()->closeSubView();
    w.collapseConversation();
    snapshot(QStringLiteral("app_chat_workbench"));

    // A new start of the client: the session is still listed under "全部会话".
    stopClient();
    startClient();
    // The shell resolves the bot's installation when it opens the conversation; done here as it does.
    const auto resolved = await(container->read(companyRepositoryProvider)
                                    ->resolveAppInstallationByBot(QStringLiteral("10010"), QStringLiteral("20001")));
    ASSERT_FALSE(resolved.installationId.isEmpty());
    const Conversation stub = Conversation::appChatStub(resolved.botUserId, QStringLiteral("客户档案助手"));
    container->set(selectedConversationProvider, std::optional<Conversation>(stub));
    container->set(selectedAppChatProvider, std::optional<SelectedAppChat>(SelectedAppChat{
                                                 resolved.installationId, resolved.botUserId, stub.localKey()}));
    ASSERT_TRUE(container->read(selectedAppChatProvider));
    AppChatWorkspace& again = openWorkspace();
    ASSERT_TRUE(again.historyAction());
    await(again.openSessionHistory());
    ASSERT_TRUE(again.panel()->subView());
    const std::string listed = again.panel()->subView()->blocks.dump();
    EXPECT_NE(listed.find(session.toStdString()), std::string::npos) << listed;
}

// The conversation of an app chat whose history cannot be loaded says so with "重试" where the
// messages go, instead of an empty chat; "重试" loads it again.
TEST_F(AppChatDevServerTest, AFailedHistoryLoadSaysSoInTheTimelineAndRetryLoadsIt) {
    ASSERT_NO_FATAL_FAILURE(enterCrm());
    const auto selected = container->read(selectedAppChatProvider);
    const auto conversation = container->read(selectedConversationProvider);
    ASSERT_TRUE(selected && conversation) << pane->notices().join(QLatin1Char('|')).toStdString();

    server.failRequests(500, -1, QStringLiteral("/im/message/private/history"));
    workspace = std::make_unique<AppChatWorkspace>(*container, *conversation, selected->installationId,
                                                   selected->botUserId, AppChatWorkspaceHooks{}, window.get());
    workspace->resize(900, 680);
    window->show();
    // Settled once the newest session is resumed and its conversation shows.
    ASSERT_TRUE(waitUntil(
        [&] {
            return workspace->panel() && !workspace->panel()->isBusy() && workspace->isExpanded() &&
                   workspace->historyError().has_value();
        },
        15000));
    ChatWorkspace* chat = workspace->chat();
    ASSERT_TRUE(chat);
    testing_support::drainEvents();
    ASSERT_NE(chat->externalErrorPage(), nullptr);
    EXPECT_EQ(chat->timelinePage(), chat->externalErrorPage());
    EXPECT_TRUE(chat->externalErrorPage()->isVisible());
    auto* retry = chat->findChild<QPushButton*>(QStringLiteral("externalLoadRetry"));
    ASSERT_TRUE(retry && retry->isVisible());
    bool said = false;
    for (QLabel* label : chat->externalErrorPage()->findChildren<QLabel*>())
        said = said || label->text() == QStringLiteral("会话记录加载失败，请检查网络后重试");
    EXPECT_TRUE(said);
    snapshot(QStringLiteral("app_chat_history_error"));
    EXPECT_TRUE(workspace->isExpanded());
    EXPECT_TRUE(retry->isVisible());

    server.clearFaults();
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return !workspace->historyError() && chat->timelinePage() == chat->timeline(); }, 15000));
}

// The room the shell leaves the app chat in a window of `size`: the rail (150 wide at first),
// the conversation list (312) and the dividers beside them (5 and 6) take the left.
QSize appChatRoom(QSize size) { return QSize(size.width() - (150 + 5 + 312 + 6), size.height()); }

// The app chat fills the room it has at the smallest and the default window, in both themes:
// a sub-view reaches down to the bottom, the customer's header keeps "负责人 陈晓明" whole on
// one line, and the suggestion chips above the composer show whole. "能力" after a saved form
// shows the form as the app now holds it, never the old draft.
TEST_F(AppChatDevServerTest, TheAppChatFillsItsRoomAndShowsASavedFormAsTheAppHoldsIt) {
    enterCrm();
    AppChatWorkspace& w = openWorkspace();
    const auto open = [&](const char* key, const std::string& token = {}) {
        Json action{{"type", "openView"}, {"viewKey", key}};
        if (!token.empty()) action["viewToken"] = token;
        await(w.panel()->handleAction(ConnectorAction::fromJson(action)));
        testing_support::drainEvents();
    };
    ui_test::ApplicationThemeScope application;
    for (const QSize size : layout_guard::windowSizes()) {
        for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
            const QString tag = QStringLiteral("%1x%2-%3")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(theme->isDark() ? QStringLiteral("dark") : QStringLiteral("light"));
            SCOPED_TRACE(tag.toStdString());
            application.apply(*theme);
            theme->applyTo(window.get());
            window->resize(appChatRoom(size));
            w.resize(appChatRoom(size));
            w.collapseConversation();
            testing_support::drainEvents(3);
            const auto save = [&](const QString& name) {
                window->grab().save(snapshotFolder() + QStringLiteral("/app_chat_fill_%1_%2.png").arg(name, tag));
            };

            // The customer list, a sub-view: down to the bottom, but for the page's margin.
            open("customer.list");
            ASSERT_TRUE(w.panel()->subView());
            QWidget* view = w.panel()->viewWidget();
            const int viewBottom = view->mapTo(&w, QPoint(0, view->height())).y();
            EXPECT_GE(viewBottom, w.height() - 24) << viewBottom << " of " << w.height();
            save(QStringLiteral("list"));

            // A customer's file: the owner's line stays whole.
            const Json& rows = w.panel()->subView()->blocks.at(1).at("items");
            open("customer.detail", rows.at(0).at("viewToken").get<std::string>());
            const QString owner = QStringLiteral("负责人 陈晓明");
            QLabel* ownerLabel = nullptr;
            for (QLabel* label : w.panel()->findChildren<QLabel*>())
                if (label->text() == owner && label->isVisibleTo(&w)) ownerLabel = label;
            ASSERT_TRUE(ownerLabel);
            EXPECT_GE(ownerLabel->contentsRect().width(), ownerLabel->fontMetrics().horizontalAdvance(owner));
            EXPECT_LT(ownerLabel->height(), 2 * ownerLabel->fontMetrics().lineSpacing());
            const QStringList faults = layout_guard::faults(w.panel(), {{QStringLiteral("connectorViewScroll")}, {}});
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            save(QStringLiteral("detail"));

            // The conversation with the suggestion chips over the composer.
            w.panel()->closeSubView();
            w.expandConversation();
            testing_support::drainEvents(3);
            AppChatContextChipsBar* chips = w.composerChips();
            ASSERT_TRUE(chips && chips->isVisibleTo(&w));
            auto* scroll = chips->findChild<QScrollArea*>();
            ASSERT_TRUE(scroll);
            const QList<QPushButton*> buttons = chips->findChildren<QPushButton*>(QStringLiteral("appChatChip"));
            ASSERT_FALSE(buttons.isEmpty());
            for (QPushButton* chip : buttons) {
                const QRect shown(chip->mapTo(scroll->viewport(), QPoint(0, 0)), chip->size());
                EXPECT_GE(shown.top(), 0) << chip->text().toStdString();
                EXPECT_LE(shown.bottom(), scroll->viewport()->height() - 1) << chip->text().toStdString();
            }
            const int chipsBottom = chips->mapTo(&w, QPoint(0, chips->height())).y();
            EXPECT_LE(chipsBottom, w.height());
            save(QStringLiteral("chat"));
        }
    }

    // A new customer saved from the form: "能力" shows the form as the app answers it now, empty.
    w.collapseConversation();
    testing_support::drainEvents();
    open("customer.create");
    ConnectorViewWidget* form = w.panel()->viewWidget();
    auto* name = qobject_cast<QLineEdit*>(form->fieldOf(QStringLiteral("name")));
    ASSERT_TRUE(name);
    name->setFocus();
    testing_support::commitText(name, QStringLiteral("晨曦传媒"));
    ASSERT_EQ(form->draft().value("name", Json()), "晨曦传媒");
    form->emitAction(0, false);
    ASSERT_TRUE(waitUntil([&] { return showsText(QStringLiteral("晨曦传媒")) && !w.panel()->isBusy(); }, 15000))
        << w.panel()->notices().join(QLatin1Char('|')).toStdString();
    testing_support::drainEvents();
    ASSERT_TRUE(w.isExpanded());
    w.capabilityButton()->click();
    testing_support::drainEvents();
    EXPECT_FALSE(w.isExpanded());
    ASSERT_TRUE(w.panel()->subView());
    EXPECT_EQ(w.panel()->subView()->title, QStringLiteral("新建客户"));
    name = qobject_cast<QLineEdit*>(w.panel()->viewWidget()->fieldOf(QStringLiteral("name")));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QString());
    EXPECT_TRUE(w.panel()->viewWidget()->draft().value("name", Json()).is_null());
}

}  // namespace app_chat_devserver_test
