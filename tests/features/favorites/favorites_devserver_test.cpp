// Against the development server: demo's seeded favourites arrive over three pages, demo adds
// a message of his chat with lina to his favourites and finds it in the favourites section
// under its category, and removes it again.
#include "features/favorites/presentation/favorites_workspace.h"

#include "app/composition/app_container.h"
#include "core/platform/preferences_store.h"
#include "data/remote/im_api_client.h"
#include "devserver/dev_server.h"
#include "features/favorites/presentation/favorite_list.h"
#include "features/providers/state_providers.h"
#include "support/test_support.h"

#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;
using testing_support::drainEvents;
using testing_support::waitUntil;

// The test drives a real FavoritesWorkspace over HTTP against a server started in the same
// process. The session is set on the client before the screen exists, since loading favourites
// needs demo's identity from the first request on. The steps build on each other: the count taken
// after the first load is the baseline for the add, and the added favourite is the one removed at
// the end.
TEST(FavoritesDevServerTest, DemoAddsAChatMessageAndFindsItUnderItsCategory) {
    devserver::DevServer server;
    ASSERT_TRUE(server.start(0));
    const AuthSession session = AuthSession::fromJson(server.issueSession(QStringLiteral("demo")));
    auto api = std::make_shared<ImApiClient>(server.baseUrl());
    api->setSession(session);
    QTemporaryDir dir;
    AppFixedValues values;
    values.preferences = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("demo.ini")));
    auto demo = makeAppContainer(values, {apiClientProvider.overrideWithValue(api)});

    QWidget window;
    window.resize(1000, 640);
    auto* screen = new FavoritesWorkspace(*demo, &window);
    screen->resize(window.size());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return screen->shown() == FavoritesWorkspace::Shown::List; }, 10000));
    // Kept as a baseline, so the checks after the add need no exact number of seeded favourites.
    const int seeded = int(screen->shownFavorites().size());
    EXPECT_GT(seeded, 200);  // three pages of 100
    EXPECT_EQ(server.requestsTo(QStringLiteral("/im/favorite/page")).size(), 3);
    const QString textTile = screen->tileText(FavoriteCategory::text);

    // The newest message of demo's chat with lina, as the message menu hands it over.
    const devserver::DemoThread* thread = server.data().privateThread(QStringLiteral("10001"), QStringLiteral("10002"));
    ASSERT_NE(thread, nullptr);
    const devserver::DemoMessage& newest = thread->messages.last();
    ChatMessageFields fields;
    fields.serverId = newest.id;
    fields.conversationType = ConversationType::Private;
    fields.content = newest.text;
    await(demo->read(favoritesRepositoryProvider)->add(ChatMessage(fields)));
    // The add went through the repository and not through the screen, so the provider is
    // invalidated to load the list again; the wait below then expects exactly one favourite more.
    demo->invalidate(favoritesProvider);

    ASSERT_TRUE(waitUntil([&] { return int(screen->shownFavorites().size()) == seeded + 1; }));
    EXPECT_NE(screen->tileText(FavoriteCategory::text), textTile);
    screen->chooseCategory(FavoriteCategory::text);
    screen->searchField()->setText(newest.text.left(6));
    const QList<MessageFavorite> found = screen->shownFavorites();
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.first().messageId, newest.id);
    EXPECT_EQ(found.first().title(), QStringLiteral("李娜"));
    screen->searchField()->clear();
    screen->chooseCategory(FavoriteCategory::recent);
    EXPECT_EQ(screen->shownFavorites().first().messageId, newest.id);

    // Answers yes at once, so no dialog waits for a user.
    screen->confirmRemove = [](QWidget*, MessageFavorite) -> QCoro::Task<bool> { co_return true; };
    await(screen->remove(screen->shownFavorites().first()));
    // The list may still hold the old entries when remove() returns, hence the wait. isEmpty() is
    // tested first because first() needs an element.
    ASSERT_TRUE(waitUntil([&] {
        return screen->shownFavorites().isEmpty() || screen->shownFavorites().first().messageId != newest.id;
    }));
    // The screen was built on *demo, so it goes before the container is disposed. Left to its
    // parent window, it would outlive that call.
    delete screen;
    drainEvents();
    demo->dispose();
}
