// The global search against the development server, signed in as demo over the real
// composition root: a word of a group message opens the group's timeline at that message;
// a user hit of a listed private chat keeps its pin and mute; "周" fills every section.
#include "app/composition/app_container.h"
#include "support/offline_endpoints.h"
#include "devserver/dev_server.h"
#include "devserver/realtime/dev_chat_link.h"
#include "devserver/realtime/dev_realtime_server.h"
#include "features/chat/data/chat_repository.h"
#include "features/chat/presentation/timeline/message_timeline.h"
#include "features/chat/presentation/workspace/chat_workspace.h"
#include "features/providers/state_providers.h"
#include "features/search/presentation/search_results_list.h"
#include "features/search/presentation/search_workspace.h"
#include "support/test_support.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Runs the search screen and the chat timeline against local servers with a real login. SetUp
// prepares the server's data, points the client at it, signs in and waits for the realtime
// connection. A test then searches, clicks a hit and reads which conversation was selected and
// whether a message is waiting to be located, a request the timeline takes up and clears. The last
// test skips the screens and asks the search repository directly. This limit is for waits that
// depend on the servers.
constexpr int kWaitMs = 15000;
const QString kDemoId = QStringLiteral("10001");

class SearchDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start(0));
        ASSERT_TRUE(realtimeServer.listen(0));
        devserver::linkChat(server, realtimeServer);
        // Demo's chat with lina is pinned and muted on the server.
        devserver::DemoThread* withLina = server.data().threadByConversationId(QStringLiteral("40001"));
        ASSERT_TRUE(withLina);
        // Pin and mute are stored by user id, so they hold for demo's side only. They are set
        // before the login so that the first list of conversations already carries them.
        withLina->topFor.insert(kDemoId, 1);
        withLina->muteFor.insert(kDemoId, 1);
        // The addresses reach the client through the environment, so they have to be set before
        // the container is built.
        qputenv("ORVANE_API_BASE_URL", server.baseUrl().toUtf8());
        qputenv("ORVANE_WS_URL", realtimeServer.url().toUtf8());
        database = await(LocalDatabase::openAt(dir.filePath("db.sqlite")));
        preferences = std::make_shared<PreferencesStore>(dir.filePath("prefs.ini"));
        toasts = std::make_shared<DesktopNotificationService>(nullptr);
        container = makeAppContainer({database, preferences, toasts, nullptr});
        await(container->holder(authControllerProvider)->controller()->login("demo", "demo123", false, false,
                                                                             std::nullopt));
        chat = container->read(chatRepositoryProvider);
        // The tests start only once the connection is up, so messages sent later can arrive.
        ASSERT_TRUE(waitUntil([&] { return chat->realtimeClient()->state() == RealtimeState::connected; }, kWaitMs));
        window.resize(860, 640);
        window.show();
    }
    void TearDown() override {
        // The widgets refer to the container and go first; the database is closed after it. At the
        // end the environment is pointed away from these servers, which the next test will not
        // have.
        delete timeline;
        delete search;
        container->dispose();
        drainEvents();
        await(database->close());
        testing_support::useOfflineEndpoints();
    }

    // Gives nothing while the list is still loading or has no such chat, so it can be polled. A
    // key is the kind and the id: "1:30001" is a group, "0:10002" a private chat with that user.
    std::optional<Conversation> listed(const QString& key) {
        const auto value = container->read(conversationsProvider);
        if (const QList<Conversation>* list = value.valueOrNull())
            for (const Conversation& c : *list)
                if (c.localKey() == key) return c;
        return std::nullopt;
    }
    // The search workspace with the answer for `keyword` shown.
    SearchWorkspace& searchFor(const QString& keyword) {
        search = new SearchWorkspace(*container, [this] { ++closes; }, clock, &window);
        search->resize(780, 640);
        search->show();
        search->field()->setText(keyword);
        // The clock is moved by hand past the typing delay, so the search starts without a real
        // pause.
        clock->advance(SearchWorkspace::kDebounceMs);
        // EXPECT is used because a function that returns a value cannot contain ASSERT; the
        // screen's error text is added to the failure.
        EXPECT_TRUE(waitUntil([&] { return search->body() == SearchWorkspace::Body::results; }, kWaitMs))
            << search->errorText().toStdString();
        return *search;
    }
    void click(int row) {
        auto* view = search->resultsView();
        // A real mouse event at the centre of the row, so hit testing is part of the check.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->rowRect(row).center());
        drainEvents();
    }

    QTemporaryDir dir;
    devserver::DevServer server;
    // The lambda reads the server, which is declared above and so is destroyed later.
    devserver::DevRealtimeServer realtimeServer{[this](const QString& t) { return server.userForAccessToken(t); }};
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<DesktopNotificationService> toasts;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<ChatRepository> chat;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QWidget window;
    SearchWorkspace* search = nullptr;
    ChatWorkspace* timeline = nullptr;
    // Counts how often the search asked to be closed.
    int closes = 0;
};

}  // namespace

TEST_F(SearchDevServerTest, AGroupMessageHitOpensTheGroupTimelineAtThatMessage) {
    // The group has to be listed first, as the selection below is expected to have the server's id
    // and not one starting with "local:".
    ASSERT_TRUE(waitUntil([&] { return listed(QStringLiteral("1:30001")).has_value(); }, kWaitMs));
    SearchWorkspace& w = searchFor(QStringLiteral("回归测试"));
    auto* model = w.resultsModel();
    ASSERT_EQ(model->result().messages.size(), 1);
    // A copy, since its id is still needed after the click.
    const SearchMessageHit hit = model->result().messages[0];
    EXPECT_EQ(hit.groupId, QStringLiteral("30001"));
    const int row = model->rowOf(SearchRowKind::message, 0);
    EXPECT_EQ(model->index(row).data().toString(), QStringLiteral("产品研发部 · 刘洋"));
    click(row);
    EXPECT_EQ(closes, 1);
    const auto selected = container->read(selectedConversationProvider);
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->localKey(), QStringLiteral("1:30001"));
    EXPECT_FALSE(selected->serverId().startsWith(QStringLiteral("local:")));
    // No timeline exists yet, so the request to locate the message must still be waiting.
    EXPECT_EQ(container->read(pendingChatLocateProvider),
              PendingChatLocate(ChatLocate{QStringLiteral("1:30001"), hit.messageId}));

    // The chats section shows the selected conversation and locates the message.
    timeline = new ChatWorkspace(*container, *selected, ChatWorkspace::Options{}, ChatWorkspaceHooks{}, &window);
    timeline->resize(860, 640);
    timeline->show();
    ASSERT_TRUE(waitUntil([&] { return timeline->highlightedMessageId() == hit.messageId; }, kWaitMs));
    EXPECT_FALSE(isPending(container->read(pendingChatLocateProvider)));
    auto* rows = timeline->timeline()->model();
    // The highlight gives only an id, so the rows are searched for the text to show that the
    // message was really loaded.
    bool shown = false;
    for (int i = 0; i < rows->rowCount(); ++i)
        shown = shown || rows->index(i).data().toString().contains(QStringLiteral("登录模块的回归测试"));
    EXPECT_TRUE(shown);
}

// With 产品研发部 already open, its hit locates the message at once (the selection does not
// change), and the next message in the chat does not jump back to it.
TEST_F(SearchDevServerTest, AHitInTheChatAlreadyOpenLocatesAtOnceAndOnlyOnce) {
    ASSERT_TRUE(waitUntil([&] { return listed(QStringLiteral("1:30001")).has_value(); }, kWaitMs));
    const Conversation group = *listed(QStringLiteral("1:30001"));
    // Selecting the group by hand and building its timeline sets up the case in which a hit
    // changes no selection.
    container->set(selectedConversationProvider, std::optional<Conversation>(group));
    timeline = new ChatWorkspace(*container, group, ChatWorkspace::Options{}, ChatWorkspaceHooks{}, &window);
    timeline->resize(860, 640);
    timeline->show();
    ASSERT_TRUE(waitUntil([&] { return timeline->timeline()->model()->rowCount() > 0; }, kWaitMs));
    drainEvents();
    // Opening the chat may show notices of its own, so only the increase is checked.
    const qsizetype before = timeline->notices().size();

    SearchWorkspace& w = searchFor(QStringLiteral("回归测试"));
    ASSERT_EQ(w.resultsModel()->result().messages.size(), 1);
    const SearchMessageHit hit = w.resultsModel()->result().messages[0];
    click(w.resultsModel()->rowOf(SearchRowKind::message, 0));
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(waitUntil([&] { return timeline->highlightedMessageId() == hit.messageId; }, kWaitMs));
    EXPECT_FALSE(isPending(container->read(pendingChatLocateProvider)));
    // Exactly one more: the message was located once.
    ASSERT_EQ(timeline->notices().size(), before + 1);
    EXPECT_EQ(timeline->notices().last().text, QStringLiteral("已定位到该消息"));

    // The highlight ends; a message sent into the chat afterwards locates nothing.
    ASSERT_TRUE(waitUntil([&] { return !timeline->highlightedMessageId().has_value(); }, kWaitMs));
    // Taken before sending, so the wait below ends when the new message has its row.
    const int rows = timeline->timeline()->model()->rowCount();
    await(chat->sendText(group, QStringLiteral("之后的一条")));
    ASSERT_TRUE(waitUntil([&] { return timeline->timeline()->model()->rowCount() > rows; }, kWaitMs));
    // Gives a second jump time to happen before the two checks that there was none.
    drainEvents();
    EXPECT_EQ(timeline->notices().size(), before + 1);
    EXPECT_FALSE(timeline->highlightedMessageId().has_value());
}

TEST_F(SearchDevServerTest, AUserHitOfAListedPrivateChatKeepsItsPinAndMute) {
    ASSERT_TRUE(waitUntil([&] { return listed(QStringLiteral("0:10002")).has_value(); }, kWaitMs));
    // Shows that the pin set on the server has arrived, so a missing pin later would be the
    // click's doing.
    ASSERT_TRUE(listed(QStringLiteral("0:10002"))->isPinned());
    SearchWorkspace& w = searchFor(QStringLiteral("lina"));
    const int row = w.resultsModel()->rowOf(SearchRowKind::user, 0);
    ASSERT_EQ(w.resultsModel()->result().users.size(), 1);
    click(row);
    // A message hit closes the search, but a user hit leaves it open.
    EXPECT_EQ(closes, 0);
    const auto selected = container->read(selectedConversationProvider);
    ASSERT_TRUE(selected.has_value());
    // The id of the thread prepared in SetUp, so the click selected the existing chat and did not
    // start a new one.
    EXPECT_EQ(selected->serverId(), QStringLiteral("40001"));
    EXPECT_TRUE(selected->isPinned());
    EXPECT_TRUE(selected->isMuted());
    ASSERT_TRUE(waitUntil([&] { return chat->openConversationKey() == QStringLiteral("0:10002"); }, kWaitMs));
    drainEvents(20);
    // Read again after the chat was opened, because opening must not overwrite the pin, the mute
    // or the id in the list.
    const auto stored = listed(QStringLiteral("0:10002"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->isPinned());
    EXPECT_TRUE(stored->isMuted());
    EXPECT_EQ(stored->serverId(), QStringLiteral("40001"));
}

TEST_F(SearchDevServerTest, TheArchiveFillsEverySectionForACommonCharacter) {
    // Added here only, so the other tests keep their single hits.
    server.seedSearchArchive();
    const GlobalSearchResult result = await(container->read(searchRepositoryProvider)->searchAll(QStringLiteral("周")));
    EXPECT_EQ(result.users.size(), 30);
    EXPECT_EQ(result.groups.size(), 30);
    EXPECT_EQ(result.messages.size(), 30);
    for (const SearchMessageHit& hit : result.messages) EXPECT_TRUE(hit.contentText.contains(QStringLiteral("周")));
    // Demo does not find himself among the users.
    for (const SearchUserHit& hit : result.users) EXPECT_NE(hit.userId, kDemoId);
    // Newest first.
    for (int i = 1; i < result.messages.size(); ++i)
        EXPECT_GE(*result.messages[i - 1].sendTime, *result.messages[i].sendTime);
}
