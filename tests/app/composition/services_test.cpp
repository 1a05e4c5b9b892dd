/*
 * Resolves the app's services through one container and checks how they are wired: which objects
 * are shared, which errors come up when a fixed value is missing, and how the session travels from
 * the chat engine to the API client. A test builds the container first and then reads providers
 * from it, so stored preferences that the first read must see are written before that. Coroutines
 * are run to their end with await, while results that arrive later through the event loop are
 * polled with waitUntil.
 */
#include "composition_fixture.h"
#include "core/network/local_http_responder.h"

using namespace composition_test;
using testing_support::await;

namespace {

// Answers from its own counter and uses nothing of the base class, so it can be built with a null
// argument.
class CountingAccountRepository : public AccountRepository {
public:
    using AccountRepository::AccountRepository;
    QCoro::Task<AccountSettings> fetchSettings() override {
        // Counted before the comparison: the first call sees 1 and answers true, the second sees 2
        // and answers false. The replies differ, so a remembered first reply would show.
        ++requests;
        AccountSettings settings;
        settings.notifyMessage = requests == 1;
        co_return settings;
    }
    int requests = 0;
};

// Runs the body and turns its outcome into text: the message of a std::exception, "?" for anything
// else thrown, an empty string when nothing was thrown. A contains() check on the result therefore
// also fails if the expected error never came.
QString messageOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("?");
    }
    return {};
}

}  // namespace

TEST_F(CompositionTest, ServicesAreMadeOnceAndTheEngineDrivesTheSharedRealtimeClient) {
    auto& container = make();
    auto chat = container.read(chatRepositoryProvider);
    EXPECT_EQ(chat, container.read(chatRepositoryProvider));
    // The engine must hold the very client that other readers get; with a second instance, a
    // session or address set on one would not reach the other.
    EXPECT_EQ(chat->realtimeClient(), container.read(realtimeClientProvider));
    EXPECT_EQ(chat->apiClient(), container.read(apiClientProvider));
    EXPECT_EQ(container.read(companyRepositoryProvider), container.read(companyRepositoryProvider));
    EXPECT_EQ(container.read(companyRepositoryProvider)->api(), container.read(apiClientProvider));
    EXPECT_EQ(container.read(authRepositoryProvider), container.read(authRepositoryProvider));
    EXPECT_EQ(container.read(preferencesProvider), preferences_);
}

TEST_F(CompositionTest, MissingFixedValuesNameThemselves) {
    // Built directly instead of with make(), so that none of the fixed values is given.
    container_ = makeAppContainer({});
    auto& c = *container_;
    // The error of the database that the repository depends on has to come through to the reader
    // with its text intact.
    EXPECT_TRUE(messageOf([&] { c.read(chatRepositoryProvider); }).contains("LocalDatabase must be overridden"));
    EXPECT_TRUE(messageOf([&] { c.read(preferencesProvider); }).contains("PreferencesStore must be overridden"));
    EXPECT_TRUE(messageOf([&] { c.read(desktopNotificationServiceProvider); })
                    .contains("DesktopNotificationService must be overridden"));
    EXPECT_TRUE(messageOf([&] { c.read(desktopDeepLinkServiceProvider); })
                    .contains("DesktopDeepLinkService must be overridden"));
}

TEST_F(CompositionTest, EachAccountSettingsLoadIsANewRequest) {
    auto repository = std::make_shared<CountingAccountRepository>(nullptr);
    auto& container = make({accountRepositoryProvider.overrideWithValue(repository)});
    // Taken from the engine rather than called on the repository, so that the hand-over of the
    // override is covered as well.
    auto loader = container.read(chatRepositoryProvider)->accountSettingsLoader();
    auto first = await(loader());
    auto second = await(loader());
    EXPECT_EQ(repository->requests, 2);
    // Both are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->notifyMessage);
    EXPECT_FALSE(second->notifyMessage);
}

TEST_F(CompositionTest, DisposingTheRootDisposesTheEngineButLeavesTheDatabaseOpen) {
    auto& container = make();
    // Both services are taken before the disposal because their state is asked after it.
    auto chat = container.read(chatRepositoryProvider);
    auto media = container.read(desktopMediaServiceProvider);
    container.dispose();
    // The engine may finish its disposal after dispose() has returned, hence the wait.
    ASSERT_TRUE(testing_support::waitUntil([&] { return chat->isDisposed(); }));
    EXPECT_TRUE(media->isDisposed());
    EXPECT_TRUE(database_->isOpen());
}

TEST_F(CompositionTest, TheSignInControllerStartsFromTheStoredStateAndReachesSignedOut) {
    // The real controller: nothing stored, so the restore ends signed out.
    auto& container = make({}, false);
    auto holder = container.holder(authControllerProvider);
    ASSERT_NE(holder->controller(), nullptr);
    // Only once loading is over does the check below speak about the outcome of the restore and
    // not about the state before it.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !container.read(authControllerProvider).isLoading; }));
    EXPECT_FALSE(container.read(authControllerProvider).isSignedIn());
}

TEST_F(CompositionTest, EngineCarriesTheSessionAndPausesTheHeartbeatOnce) {
    auto& container = make();
    auto chat = container.read(chatRepositoryProvider);
    auto api = container.read(apiClientProvider);
    // Uses applySession() alone, without start(): the session must be on the shared API client as
    // soon as the call returns.
    chat->applySession(sessionFor("u1"));
    ASSERT_TRUE(api->session().has_value());
    EXPECT_EQ(api->session()->userId(), "u1");
    chat->setBackgroundPaused(true);
    EXPECT_TRUE(chat->isBackgroundPaused());
    openWithoutServer(*chat, "7");
    EXPECT_EQ(chat->openConversationKey(), std::optional<QString>("0:7"));
    chat->closeConversation();
    EXPECT_FALSE(chat->openConversationKey().has_value());
}

TEST_F(CompositionTest, LiveListsFailWithoutASessionAndReactionsOfLocalMessagesNeedNoRequest) {
    auto& container = make();
    auto conversations = container.read(conversationsProvider);
    // Checked right after the first read, with no wait: the missing start shows as an error value,
    // and read() itself does not throw it.
    ASSERT_TRUE(conversations.hasError());
    EXPECT_TRUE(conversations.errorText().contains("ChatRepository has not been started"));

    ChatMessageFields fields;
    fields.localId = "local:1";
    auto reactions = container.read(messageReactionsProvider(ChatMessage(fields)));
    // Served at once, no call into the engine (which would fail "not available yet").
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return !container.read(messageReactionsProvider(ChatMessage(fields))).isLoading();
    }));
    // Having no reactions is an empty JSON array, not null.
    EXPECT_EQ(container.read(messageReactionsProvider(ChatMessage(fields))).value(), Json::array());
    EXPECT_TRUE(await(container.future(companyScopeWorkflowTemplatesProvider(QString()))).isEmpty());
}

TEST_F(CompositionTest, TheFavouritesLoadReachesTheServerThroughTheSharedClient) {
    LocalHttpResponder server;
    server.setHandler([](const LocalHttpResponder::Request&) {
        // The id is sent as the number 7 and expected below as the text "7", so the parsing has to
        // convert it.
        return LocalHttpResponder::envelope({{"list", Json::array({{{"id", 7}, {"msgType", "text"}}})}, {"total", 1}});
    });
    auto& container = make();
    // Set before the favourites are read, since that read starts the request. "/im" plus
    // "/favorite/page" gives the path checked at the end.
    container.read(apiClientProvider)->setBaseUrl(server.url(QStringLiteral("/im")));
    const MessageFavoritePage page = await(container.future(favoritesProvider));
    ASSERT_EQ(page.items.size(), 1);
    EXPECT_EQ(page.items[0].id, QStringLiteral("7"));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].path(), QByteArray("/im/favorite/page"));
}

TEST_F(CompositionTest, StartingTheEngineHandsOverTheSessionAndConnectsWithoutWaiting) {
    auto& container = make();
    auto chat = container.read(chatRepositoryProvider);
    auto realtime = container.read(realtimeClientProvider);
    realtime->setUrl(QUrl("ws://127.0.0.1:1/ws"));  // refused at once; the client retries later
    // Paused on purpose, so that the check after start() proves that starting lifts the pause.
    chat->setBackgroundPaused(true);

    await(chat->start(sessionFor("u1")));
    ASSERT_TRUE(container.read(apiClientProvider)->session().has_value());
    EXPECT_EQ(container.read(apiClientProvider)->session()->userId(), "u1");
    EXPECT_FALSE(chat->isBackgroundPaused());
    EXPECT_NE(realtime->state(), RealtimeState::disconnected);
    // The store's first answer arrives from its worker thread.
    EXPECT_TRUE(testing_support::waitUntil([&] { return !container.read(conversationsProvider).isLoading(); }));
    EXPECT_FALSE(container.read(conversationsProvider).hasError());

    // Gives stop() an open conversation to close; without it the check for an empty key would
    // prove nothing.
    openWithoutServer(*chat, "7");
    await(chat->stop());
    EXPECT_FALSE(chat->openConversationKey().has_value());
    EXPECT_FALSE(chat->session().has_value());
    EXPECT_EQ(realtime->state(), RealtimeState::disconnected);
}

TEST_F(CompositionTest, GeneralAndShortcutSettingsComeFromTheStoreAndFollowTheirChanges) {
    // Stored before the container exists, so the first read of each provider has to pick them up.
    preferences_->setBool(QStringLiteral("desktop_close_to_tray"), false);
    preferences_->setString(QStringLiteral("desktop_shortcut_global_search"), QStringLiteral("control+shift+id:49"));
    auto& c = make();
    EXPECT_FALSE(c.read(desktopGeneralPrefsProvider).closeToTray);
    EXPECT_FALSE(c.read(desktopGeneralPrefsProvider).launchAtStartup);
    // Key id 49 is the character '1', and the two modifiers in the stored text become the two true
    // flags.
    EXPECT_EQ(c.read(desktopShortcutPrefsProvider).globalSearch, DesktopShortcutBinding('1', true, true));
    EXPECT_EQ(c.read(desktopShortcutPrefsProvider).conversationSearch,
              DesktopShortcutPrefsState::kDefaultConversationSearch);

    QList<bool> closeToTray;
    // Told only of changes: the list ends up as {true}, without the false that was read first.
    auto subscription = c.listen(desktopGeneralPrefsProvider, [&](const auto&, const DesktopGeneralPrefsState& next) {
        closeToTray << next.closeToTray;
    });
    await(c.holder(desktopGeneralPrefsProvider)->controller().setCloseToTray(true));
    EXPECT_EQ(closeToTray, QList<bool>{true});
    EXPECT_EQ(preferences_->getBool(QStringLiteral("desktop_close_to_tray")), true);

    await(c.holder(desktopShortcutPrefsProvider)->controller().resetDefaults());
    EXPECT_EQ(c.read(desktopShortcutPrefsProvider).globalSearch, DesktopShortcutPrefsState::kDefaultGlobalSearch);
}
