// Against the development server and its realtime channel: lina sends demo a friend request,
// demo's notice centre and rail badge show it as it arrives, demo accepts it in place and
// finds lina among his friends.
#include "features/notices/presentation/notifications_workspace.h"

#include "app/composition/sync_providers.h"
#include "core/notifications/desktop_notification_service.h"
#include "data/local/local_database.h"
#include "data/remote/im_api_client.h"
#include "devserver/dev_server.h"
#include "devserver/realtime/dev_chat_link.h"
#include "devserver/realtime/dev_realtime_server.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/notices/presentation/notice_list.h"
#include "notices_test_support.h"

#include <gtest/gtest.h>

using namespace notices_test;
using testing_support::await;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Runs one friend request through two real local servers and two accounts. Demo has a full
// container with the notice screen and a badge watcher; lina has only an API client. Her request
// reaches demo over the realtime channel, which reloads the list and the count, and demo's click
// on the row goes back through the API. The connection must be up before she sends, and everything
// is taken down in reverse at the end.
const QString kDemo = QStringLiteral("10001");
const QString kLina = QStringLiteral("10002");

}  // namespace

TEST(NoticesDevServerTest, LinasFriendRequestArrivesWithTheBadgeAndAcceptingMakesThemFriends) {
    devserver::DevServer server;
    ASSERT_TRUE(server.start(0));
    // The lambda keeps a reference to the server, which is declared first and so is destroyed
    // after the realtime server.
    devserver::DevRealtimeServer realtime([&](const QString& token) { return server.userForAccessToken(token); });
    ASSERT_TRUE(realtime.listen(0));
    devserver::linkChat(server, realtime);
    // The two must not be friends at the start, or the last check would pass without the request
    // being accepted.
    server.contacts().removeFriend(kDemo, kLina);

    const AuthSession session = AuthSession::fromJson(server.issueSession(QStringLiteral("demo")));
    QTemporaryDir dir;
    AppFixedValues values;
    values.database = await(LocalDatabase::openAt(QStringLiteral(":memory:")));
    values.preferences = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("demo.ini")));
    values.notifications = std::make_shared<DesktopNotificationService>(nullptr);
    // The container starts signed in with the issued session, so no login runs.
    auto demo = makeAppContainer(values, {authControllerProvider.overrideWithValue(std::make_shared<AuthControllerHolder>(
                                              AuthState::signedIn(session)))});
    auto api = demo->read(apiClientProvider);
    api->setBaseUrl(server.baseUrl());
    api->setSession(session);
    // Both addresses have to be set before the chat starts, because starting it opens the
    // connection.
    demo->read(realtimeClientProvider)->setUrl(QUrl(realtime.url()));
    auto chat = demo->read(chatRepositoryProvider);
    await(chat->start(session));
    ASSERT_TRUE(waitUntil([&] { return demo->read(realtimeClientProvider)->state() == RealtimeState::connected; }));

    // What the shell keeps: the realtime reloads and the rail's badge.
    auto window = std::make_unique<QWidget>();
    window->resize(900, 600);
    // -1 means that no count has arrived yet.
    int badge = -1;
    std::vector<Subscription> kept;
    kept.push_back(demo->watch(workflowRealtimeSyncProvider, window.get(), [](const auto&) {}));
    kept.push_back(demo->watch(noticeUnreadBadgeProvider, window.get(), [&](int count) { badge = count; }));
    auto* screen = new NotificationsWorkspace(*demo, window.get());
    screen->resize(window->size());
    window->show();
    ASSERT_TRUE(waitUntil([&] { return !screen->rowTitles().isEmpty() && badge > 0; }));
    // The test does not assume how many unread notices the server starts with: from 3 it expects 4
    // after the request and 3 again after the answer.
    const int before = badge;
    EXPECT_FALSE(screen->rowTitles().contains(QStringLiteral("李娜 请求添加你为好友")));

    ImApiClient linaApi(server.baseUrl());
    linaApi.setSession(AuthSession::fromJson(server.issueSession(QStringLiteral("lina"))));
    await(linaApi.applyFriend(kDemo, QStringLiteral("我是李娜")));

    // The list and the badge are loaded separately, so one wait covers both. value(0) gives an
    // empty string while the list is empty, which keeps the polling valid.
    ASSERT_TRUE(waitUntil([&] {
        return screen->rowTitles().value(0) == QStringLiteral("李娜 请求添加你为好友") && badge == before + 1;
    }));
    // A copy, so that it does not depend on the model, which reloads after the answer.
    const NoticeRowView row = screen->list()->noticeModel()->rowView(0);
    EXPECT_TRUE(row.actionable && row.unread);
    EXPECT_EQ(row.content, QStringLiteral("我是李娜"));

    screen->list()->clickAt(screen->list()->answerButtonRect(0, true).center());
    ASSERT_TRUE(waitUntil([&] {
        return !screen->list()->noticeModel()->rowView(0).actionable && badge == before;
    }));
    // Drops the cached friends, so that the future below loads them from the server again.
    demo->invalidate(friendsProvider);
    const QList<FriendContact> friends = await(demo->future(friendsProvider));
    EXPECT_TRUE(std::any_of(friends.begin(), friends.end(), [](const FriendContact& f) { return f.friendId == kLina; }));

    // The watches end before the window they are tied to, the screen goes before its container,
    // and the database is closed last.
    kept.clear();
    window.reset();
    drainEvents();
    await(chat->stop());
    demo->dispose();
    drainEvents();
    await(values.database->close());
}
