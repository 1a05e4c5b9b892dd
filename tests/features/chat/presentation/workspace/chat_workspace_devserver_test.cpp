// The chat workspace over the real composition root, signed in as demo against the
// development server in-process: a text with an emoji and a mention goes out by Enter, shows
// pending until its receipt and sent after it, and a message lina sends arrives in the list.
#include "chat_workspace_fixture.h"
#include "support/offline_endpoints.h"
#include "snapshot_folder.h"

#include "app/composition/app_container.h"
#include "devserver/dev_server.h"
#include "devserver/realtime/dev_chat_link.h"
#include "devserver/realtime/dev_realtime_server.h"
#include "features/chat/data/chat_repository.h"
#include "features/chat/presentation/workspace/conversation_settings_dialog.h"
#include "features/chat/presentation/workspace/group_edit_dialog.h"
#include "features/chat/presentation/workspace/group_members_dialog.h"
#include "features/chat/presentation/workspace/workspace_assistant.h"
#include "features/chat/presentation/timeline/kinds/message_kind_text.h"
#include "features/chat/presentation/workspace/conversation_search_dialog.h"
#include "features/chat/presentation/workspace/conversation_search_results.h"
#include "features/contacts/data/contacts_repository.h"
#include "features/share/data/share_repository.h"
#include "features/share/presentation/open_share_dialog.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "data/local/sqlite_connection.h"

#include <QLineEdit>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

namespace workspace_test {
namespace {

using testing_support::await;

// Kept under the build tree's snapshot folder for a person to look at.
QString snapshotPath(const QString& name) {
    // The compile-time folder is only a fallback: a value already in the environment wins. Once
    // set here it stays set for the rest of the process, so later calls skip this step.
    if (qEnvironmentVariableIsEmpty("ORVANE_UI_SNAPSHOT_DIR")) qputenv("ORVANE_UI_SNAPSHOT_DIR", ORVANE_UI_SNAPSHOT_DIR);
    return chat_test::snapshotFolder(QStringLiteral("chat-workspace")) + QLatin1Char('/') + name;
}

// Another user's client in the same process, signed in against the same server: its own
// store, preferences and composition root, and a window for its dialogs.
struct OtherClient {
    // Takes no server address of its own. It relies on the ones SetUp() put in the process
    // environment, so build it inside a test body while the fixture's servers are running. The
    // store and preferences come first because the container is made from them, and login is
    // awaited, so the client is signed in once the constructor returns.
    explicit OtherClient(const QString& user) {
        database = await(LocalDatabase::openAt(dir.filePath("db.sqlite")));
        preferences = std::make_shared<PreferencesStore>(dir.filePath("prefs.ini"));
        toasts = std::make_shared<DesktopNotificationService>(nullptr);
        container = makeAppContainer({database, preferences, toasts, nullptr});
        await(container->holder(authControllerProvider)
                  ->controller()
                  ->login(user, "demo123", false, false, std::nullopt));
        window.resize(900, 640);
        window.show();
    }
    // The container is disposed while the store is still open, then the events it leaves queued
    // are run, and only then is the database closed. Closing earlier could leave that late work
    // with a closed store. The members themselves are destroyed after this body.
    ~OtherClient() {
        container->dispose();
        drainEvents();
        await(database->close());
    }
    // Declared first, so destroyed last: the folder is deleted after the members whose files live
    // in it are gone.
    QTemporaryDir dir;
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<DesktopNotificationService> toasts;
    std::unique_ptr<ProviderContainer> container;
    // Declared last, so destroyed first: dialogs parented to it go while the container object they
    // were given still exists.
    QWidget window;
};

// Gives each test a fresh pair of in-process servers, an empty store and a container signed in as
// demo. A test usually calls open() to put a ChatWorkspace on the window, acts through its widgets
// or pushes from the server side, then polls with waitUntil() for the effect, since replies,
// receipts and syncs arrive through the event loop. rowWith() and markOf() read the result from
// the timeline's model, not from pixels.
class WorkspaceDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<QWidget>();
        ASSERT_TRUE(server.start(0));
        ASSERT_TRUE(realtimeServer.listen(0));
        devserver::linkChat(server, realtimeServer);
        // The servers are started with 0 instead of a fixed port, so their addresses are known
        // only now. They must be in the environment before the container is made and login runs.
        qputenv("ORVANE_API_BASE_URL", server.baseUrl().toUtf8());
        qputenv("ORVANE_WS_URL", realtimeServer.url().toUtf8());
        database = await(LocalDatabase::openAt(dir.filePath("db.sqlite")));
        preferences = std::make_shared<PreferencesStore>(dir.filePath("prefs.ini"));
        toasts = std::make_shared<DesktopNotificationService>(nullptr);
        container = makeAppContainer({database, preferences, toasts, nullptr});
        auto holder = container->holder(authControllerProvider);
        await(holder->controller()->login("demo", "demo123", false, false, std::nullopt));
        chat = container->read(chatRepositoryProvider);
        // A finished login does not mean the realtime connection is up. Tests push messages from
        // the server and expect them to arrive, so none may begin before this state is reached.
        ASSERT_TRUE(waitUntil([&] { return chat->realtimeClient()->state() == RealtimeState::connected; }, 15000));
    }
    // The order matters. The workspace is a Qt child of the window, so if the window went first it
    // would delete the workspace and the unique_ptr would delete it a second time. Widgets go
    // before the container they use, and the database closes after the queued events have run. The
    // endpoint variables belong to the whole process, so they are replaced at the end and do not
    // keep pointing at servers that are about to stop.
    void TearDown() override {
        workspace.reset();
        window.reset();
        container->dispose();
        drainEvents();
        await(database->close());
        testing_support::useOfflineEndpoints();
    }

    // Finds a conversation by its local key, where "1:" starts a group's key and "0:" a private
    // chat's, as in "1:30001". It watches the list because the list may still be loading: updates
    // without a value are skipped until one holds the key. If none does in 15 seconds, the test is
    // marked failed and privateChat() is returned so that the caller still has an object.
    Conversation conversation(const QString& key) {
        std::optional<Conversation> found;
        auto sub = container->watch(conversationsProvider, window.get(), [&](const AsyncValue<QList<Conversation>>& v) {
            if (const auto* list = v.valueOrNull()) {
                for (const Conversation& c : *list) {
                    if (c.localKey() == key) found = c;
                }
            }
        });
        // EXPECT is used because googletest's ASSERT macros return without a value and do not
        // compile in a function that returns one. The same holds for the other helpers here that
        // return something.
        EXPECT_TRUE(waitUntil([&] { return found.has_value(); }, 15000)) << key.toStdString();
        return found.value_or(privateChat());
    }

    // Selects the conversation, waits for the repository to open it, and only then builds the
    // workspace. The returned reference points into the fixture's member, so it dangles after
    // workspace.reset() or another open().
    ChatWorkspace& open(const QString& key, bool waitForRows = true) {
        window->resize(860, 640);
        const Conversation c = conversation(key);
        container->set(selectedConversationProvider, std::optional<Conversation>(c));
        await(chat->openConversation(c));
        // The new workspace is fully built before the assignment destroys an earlier one. A test
        // that opens a chat twice should reset the member first, or both exist on the window for a
        // moment.
        workspace = std::make_unique<ChatWorkspace>(*container, c, ChatWorkspace::Options{}, ChatWorkspaceHooks{},
                                                    window.get());
        workspace->resize(860, 640);
        window->show();
        // A chat with no messages would fail here after 15 seconds, so callers that expect an
        // empty timeline pass false.
        if (waitForRows) {
            EXPECT_TRUE(waitUntil([&] { return workspace->timeline()->model()->rowCount() > 0; }, 15000));
        }
        return *workspace;
    }

    // The row of the first message whose shown text holds `text`, or -1.
    int rowWith(const QString& text) const {
        // Searches from row 0 and stops at the first row that contains the text, so a test's text
        // must not also occur in an older message. Row numbers shift as messages arrive, so look
        // the row up again after each wait.
        auto* model = workspace->timeline()->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->index(i).data().toString().contains(text)) return i;
        }
        return -1;
    }
    // The send-state mark of that row as its tooltip tells it: "发送中", a failure, "" once sent.
    std::optional<QString> markOf(const QString& text) const {
        // A missing row gives nullopt, which is different from the empty mark of a sent message. A
        // wait for markOf(text) == QString() therefore cannot succeed just because the message is
        // not in the list.
        const int row = rowWith(text);
        if (row < 0) return std::nullopt;
        return workspace->timeline()->model()->index(row).data(MessageTimelineModel::SendStateTipRole).toString();
    }

    QTemporaryDir dir;
    devserver::DevServer server;
    // Access tokens are resolved by the HTTP server, so one login serves both connections. It is
    // declared after `server` because its callback uses that object, and so it is destroyed before
    // it.
    devserver::DevRealtimeServer realtimeServer{[this](const QString& t) { return server.userForAccessToken(t); }};
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<DesktopNotificationService> toasts;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<ChatRepository> chat;
    std::unique_ptr<QWidget> window;
    // Declared after the window, its Qt parent, so that even without TearDown() the child would be
    // destroyed first.
    std::unique_ptr<ChatWorkspace> workspace;
};

TEST_F(WorkspaceDevServerTest, EnterSendsAMentionAndAnEmojiFromPendingToSentAndLinasMessageArrives) {
    auto& w = open(QStringLiteral("1:30001"));
    ASSERT_TRUE(waitUntil([&] { return w.header()->subtitleText().endsWith(QStringLiteral(" 人")); }, 15000));
    auto* field = w.composer()->textField();
    field->setFocus();
    // The three inserts build a single message. The mention carries the user id 10002 beside the
    // visible name, and the emoji must exist in the catalog because the lookup result is
    // dereferenced unchecked.
    w.controller()->insertText(QStringLiteral("周五评审 "));
    ASSERT_TRUE(w.controller()->insertMention(QStringLiteral("李娜"), false, QStringLiteral("10002")));
    ASSERT_TRUE(w.controller()->insertEmoji(*EmojiCatalog::lookup(QStringLiteral("微笑"))));

    // With receipts held, the pending state lasts until the test lets it go. Otherwise the message
    // could go from pending to sent between two polls and the wait below would miss it.
    server.setHoldReceipts(true);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return markOf(QStringLiteral("周五评审")) == QStringLiteral("发送中"); }, 15000));
    // The composer is emptied while the message is still pending; it does not wait for the
    // receipt.
    EXPECT_TRUE(w.controller()->text().isEmpty());
    const QString shown = w.timeline()->model()->index(rowWith(QStringLiteral("周五评审"))).data().toString();
    EXPECT_TRUE(shown.contains(QStringLiteral("@李娜"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("[微笑]"))) << shown.toStdString();
    server.setHoldReceipts(false);
    // Exactly one receipt was being held, so Enter sent one message. A double send would give 2.
    EXPECT_EQ(server.releaseReceipts(), 1);
    ASSERT_TRUE(waitUntil([&] { return markOf(QStringLiteral("周五评审")) == QString(); }, 15000));

    // The recipient is left empty and the group number is given, which addresses the group. The
    // private chat test does the reverse, with demo as recipient and no group.
    ASSERT_TRUE(server.pushChatMessage(QStringLiteral("lina"), QString(), QStringLiteral("30001"),
                                       QStringLiteral("收到，周五见")));
    ASSERT_TRUE(waitUntil([&] { return rowWith(QStringLiteral("收到，周五见")) >= 0; }, 15000));
    const int linas = rowWith(QStringLiteral("收到，周五见"));
    auto* model = w.timeline()->model();
    // Her name above the bubble is demo's remark for her.
    EXPECT_EQ(model->index(linas).data(MessageTimelineModel::NameLineRole).toString(), QStringLiteral("娜娜"));
    EXPECT_EQ(linas, model->rowCount() - 1);  // the newest, at the bottom
    EXPECT_TRUE(waitUntil([&] { return w.timeline()->scrollOffset() == 0; }));
    drainEvents();
    w.grab().save(snapshotPath(QStringLiteral("group-chat.png")));
}

// demo replies in the group to a message of lina's: the quote over demo's own bubble names her
// while it is sent, once the server took it, and after the chat is opened again from history.
TEST_F(WorkspaceDevServerTest, AReplyInAGroupNamesTheQuotedAuthorBeforeAndAfterTheServersCopy) {
    auto& w = open(QStringLiteral("1:30001"));
    ASSERT_TRUE(server.pushChatMessage(QStringLiteral("lina"), QString(), QStringLiteral("30001"),
                                       QStringLiteral("发布清单已更新")));
    ASSERT_TRUE(waitUntil([&] { return rowWith(QStringLiteral("发布清单已更新")) >= 0; }, 15000));
    // Copied out of the model, because the rows change once the reply is added and this message is
    // still needed then.
    const ChatMessage linas = *w.timeline()->model()->row(rowWith(QStringLiteral("发布清单已更新"))).message;
    ASSERT_TRUE(linas.serverId().has_value());
    w.startReply(linas);
    // The quote uses 李娜, her own name, although demo's remark for her, 娜娜, is what the name line
    // above her bubbles shows. The two must not be swapped.
    const QString expected = QStringLiteral("回复 李娜：发布清单已更新");
    // Reads through the fixture's `workspace` member and not through `w`, because it is called
    // again after the chat has been reopened and `w` no longer refers to a live object. The
    // bracketed texts tell a missing row from a row without a quote when a comparison fails.
    const auto quoteOf = [&](const QString& text) -> QString {
        const int row = rowWith(text);
        if (row < 0) return QStringLiteral("(no row)");
        const auto header = messageReferenceHeader(*workspace->timeline()->model()->row(row).message, nullptr);
        return header ? header->text : QStringLiteral("(no quote)");
    };

    server.setHoldReceipts(true);
    w.composer()->textField()->setFocus();
    w.controller()->insertText(QStringLiteral("收到，我来核对"));
    QTest::keyClick(w.composer()->textField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return markOf(QStringLiteral("收到，我来核对")) == QStringLiteral("发送中"); }, 15000));
    EXPECT_EQ(quoteOf(QStringLiteral("收到，我来核对")), expected);
    server.setHoldReceipts(false);
    EXPECT_EQ(server.releaseReceipts(), 1);
    ASSERT_TRUE(waitUntil([&] { return markOf(QStringLiteral("收到，我来核对")) == QString(); }, 15000));
    EXPECT_EQ(quoteOf(QStringLiteral("收到，我来核对")), expected);

    // Opened again: the history's copy says the same.
    workspace.reset();
    // Runs what the destroyed workspace left queued before a new one is built on the same window.
    // From here on `w` must not be used.
    drainEvents();
    open(QStringLiteral("1:30001"));
    ASSERT_TRUE(waitUntil([&] { return rowWith(QStringLiteral("收到，我来核对")) >= 0; }, 15000));
    EXPECT_EQ(quoteOf(QStringLiteral("收到，我来核对")), expected);
}

TEST_F(WorkspaceDevServerTest, APrivateChatWithAFriendRendersWithTheComposer) {
    auto& w = open(QStringLiteral("0:10002"));
    EXPECT_TRUE(w.isComposerShown());
    EXPECT_EQ(w.header()->titleText(), w.conversation().title());
    ASSERT_TRUE(server.pushChatMessage(QStringLiteral("lina"), QStringLiteral("demo"), QString(),
                                       QStringLiteral("下午有空吗")));
    ASSERT_TRUE(waitUntil([&] { return rowWith(QStringLiteral("下午有空吗")) >= 0; }, 15000));
    drainEvents();
    w.grab().save(snapshotPath(QStringLiteral("private-chat.png")));
}

// A send the full disk refuses says so in Chinese: never the store's own English text.
TEST_F(WorkspaceDevServerTest, ASendTheFullDiskRefusesIsToldInChinese) {
    auto& w = open(QStringLiteral("0:10002"));
    // The page limit is set to the number of pages the file already has, so SQLite cannot grow it,
    // and a write that needs a new page fails as it would on a full disk.
    await(database->withConnection([](SqliteConnection& c) {
        c.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(c.queryInteger("PRAGMA page_count")).toUtf8().constData());
    }));
    w.composer()->textField()->setFocus();
    // 3000 of these characters take 9000 bytes in UTF-8, more than two pages at SQLite's default
    // page size of 4096. A short text might still fit into free space on an existing page and be
    // stored without an error.
    w.controller()->insertText(QString(3000, u'满'));
    QTest::keyClick(w.composer()->textField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !w.notices().isEmpty(); }, 15000));
    const WorkspaceNotice notice = w.notices().last();
    EXPECT_EQ(notice.text, SqliteError::kDiskFullText);
    EXPECT_TRUE(notice.error);
    EXPECT_FALSE(notice.text.contains(u"Sqlite")) << notice.text.toStdString();
    // Raises the limit to 2^30 - 1 pages, so that writes made during teardown can succeed again.
    await(database->withConnection([](SqliteConnection& c) { c.exec("PRAGMA max_page_count = 1073741823"); }));
}

TEST_F(WorkspaceDevServerTest, TheBuiltInAssistantAnswersInItsSession) {
    server.setAssistantReplyDelayMs(50);
    // Passes false because a new session has no rows, and waiting for some would fail.
    auto& w = open(QStringLiteral("0:") + QString::fromLatin1(kBuiltInAiAssistantUserId), false);
    // The session is bound some time after the workspace is built, so its id is read only after
    // this wait. The id is kept to check at the end that the reply did not move the chat to
    // another session.
    ASSERT_TRUE(waitUntil([&] { return w.assistant()->state().sessionBound; }, 15000));
    const QString session = w.assistant()->state().activeSessionId;
    ASSERT_FALSE(session.isEmpty());
    EXPECT_EQ(w.header()->subtitleText(), QStringLiteral("系统助手"));
    // A new session has no rows yet: the timeline offers its prompt chips.
    ASSERT_TRUE(waitUntil([&] { return w.timeline()->model()->rowCount() == 0; }, 15000));

    auto* field = w.composer()->textField();
    field->setFocus();
    w.controller()->insertText(QStringLiteral("你好"));
    QTest::keyClick(field, Qt::Key_Return);
    // The reply arrives as a message of the session; the rows are read again, Markdown
    // shown as plain text.
    ASSERT_TRUE(waitUntil([&] { return w.assistant()->state().sessionRows.size() == 2; }, 15000));  // prompt, reply
    EXPECT_LT(rowWith(QStringLiteral("你好")), rowWith(QStringLiteral("我可以帮你总结聊天")));
    // The timeline ends the thinking mark when the reply shows.
    ASSERT_TRUE(waitUntil([&] { return !container->read(assistantThinkingProvider(w.conversation().localKey())); }, 15000));
    ASSERT_GE(rowWith(QStringLiteral("我可以帮你总结聊天")), 0);
    EXPECT_EQ(w.assistant()->state().activeSessionId, session);
    // The row was found by its words; the absence of "**" shows that the Markdown markers were
    // removed and not displayed.
    EXPECT_FALSE(w.timeline()->model()->index(rowWith(QStringLiteral("我可以帮你总结聊天"))).data().toString().contains(
        QStringLiteral("**")));
    drainEvents();
    w.grab().save(snapshotPath(QStringLiteral("ai-assistant.png")));
}

TEST_F(WorkspaceDevServerTest, TheSidecarBotAnswersInsideTheGroupForTheUserAlone) {
    server.setAssistantReplyDelayMs(50);
    // The company is selected before the chat is opened, so the workspace starts with it already
    // in place.
    await(container->holder(selectedCompanyIdProvider)->controller().select(QStringLiteral("20001")));
    auto& w = open(QStringLiteral("1:30001"));
    auto* field = w.composer()->textField();
    field->setFocus();
    // Return after a lone "@" does not send a message here: it turns the sidecar on, which the
    // next wait checks. The second Return, further down, sends the question.
    w.controller()->insertText(QStringLiteral("@"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w.assistant()->state().sidecarActive; }, 15000));
    // The session id is built from the group's number, so the sidecar session belongs to this
    // group: 30001 gives "sidecar_30001".
    EXPECT_EQ(w.assistant()->state().sidecarSessionId, QStringLiteral("sidecar_30001"));

    w.controller()->insertText(QStringLiteral("帮我整理会议纪要"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return rowWith(QStringLiteral("奥凡业务助手】收到")) >= 0; }, 15000));
    // The mark ends once the reply is handled, which can be an event after its row shows.
    EXPECT_TRUE(waitUntil([&] { return !container->read(assistantThinkingProvider(QStringLiteral("1:30001"))); }, 15000));
    // Only the sender and the bot saw it: lina's group history has neither.
    const Json page = server.data().historyPageJson(QStringLiteral("10002"), *server.data().groupThread("30001"), 1, 50).value();
    // -1 means that the question's words are nowhere in the history page fetched for user 10002,
    // who is lina.
    EXPECT_EQ(QString::fromStdString(page.dump()).indexOf(QStringLiteral("会议纪要")), -1);
    drainEvents();
    w.grab().save(snapshotPath(QStringLiteral("sidecar-light.png")));
    AppTheme::dark().applyTo(window.get());
    drainEvents();
    w.grab().save(snapshotPath(QStringLiteral("sidecar-dark.png")));
    // Puts the light theme back, so the dark one is applied only for the second picture.
    AppTheme::light().applyTo(window.get());
}

TEST_F(WorkspaceDevServerTest, HistorySearchFindsAMessageAndLocatesItInTheTimeline) {
    auto& w = open(QStringLiteral("1:30001"));
    w.header()->button(QStringLiteral("搜索聊天记录"))->click();
    ConversationSearchDialog* dialog = nullptr;
    // The pointer is assigned inside the polled condition, so it is set and the dialog is visible
    // once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (dialog = w.findChild<ConversationSearchDialog*>()) && dialog->isVisible(); }));
    EXPECT_EQ(dialog->headerText(), QStringLiteral("产品研发部的聊天记录"));
    dialog->searchField()->setText(QStringLiteral("消息同步"));
    ASSERT_TRUE(waitUntil([&] { return dialog->resultsState() == ConversationSearchDialog::ResultsState::hits; }, 15000));
    // Exactly one hit is required, which also makes first() and row 0 below valid.
    ASSERT_EQ(dialog->resultsModel()->rowCount(), 1);
    // Taken as a copy, because choosing the hit closes the dialog and its model goes with it.
    const ConversationSearchHit found = dialog->resultsModel()->hits().first();
    EXPECT_EQ(dialog->resultsModel()->index(0).data(SearchResultsModel::NameRole).toString(), QStringLiteral("陈晓明"));
    drainEvents();
    dialog->grab().save(snapshotPath(QStringLiteral("history-search.png")));

    auto* view = dialog->resultsView();
    // Item views receive mouse events on their viewport, so the click is sent there, at the middle
    // of the row's rectangle.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->rowRect(0).center());
    ASSERT_TRUE(waitUntil([&] { return w.highlightedMessageId() == found.effectiveMessageId(); }));
    EXPECT_GE(rowWith(QStringLiteral("我这边消息同步的问题已经修复")), 0);
    // The notice speaks of a message "you" sent because the hit's author, 陈晓明, is demo.
    EXPECT_TRUE(w.notices().contains(WorkspaceNotice{QStringLiteral("已定位到你发送的消息"), 2000, false}));
    EXPECT_TRUE(waitUntil([&] { return !w.findChild<ConversationSearchDialog*>(); }));
}

TEST_F(WorkspaceDevServerTest, TheHeadersSettingsSheetPinsAndMutesAGroupAndTheConversationListFollows) {
    const Conversation c = conversation(QStringLiteral("1:30001"));
    // The targets are the opposite of the current flags, so the test does not depend on how the
    // group starts. If it starts unpinned, `pinned` is true and the switch must first show false.
    const bool pinned = !c.isPinned();
    const bool muted = !c.isMuted();
    std::optional<Conversation> listed;
    // Keeps the latest listed copy of this group throughout the test, so the last wait can see the
    // change arrive in the list and not only in the sheet.
    auto sub = container->watch(conversationsProvider, window.get(), [&](const AsyncValue<QList<Conversation>>& v) {
        if (const auto* list = v.valueOrNull())
            for (const Conversation& row : *list)
                if (row.localKey() == c.localKey()) listed = row;
    });
    container->set(selectedConversationProvider, std::optional<Conversation>(c));
    window->resize(1000, 700);
    // Built directly instead of through open(), since only the header and its sheet are used and
    // no message rows have to be loaded.
    workspace = std::make_unique<ChatWorkspace>(*container, c, ChatWorkspace::Options{}, ChatWorkspaceHooks{}, window.get());
    workspace->resize(1000, 700);
    window->show();
    QToolButton* settings = workspace->header()->button(QStringLiteral("群聊设置"));
    ASSERT_NE(settings, nullptr);
    settings->click();
    ConversationSettingsDialog* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<ConversationSettingsDialog*>()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !sheet->memberTiles().isEmpty(); }, 15000));
    EXPECT_EQ(sheet->summaryName(), QStringLiteral("产品研发部"));

    ASSERT_EQ(sheet->pinSwitch()->isChecked(), !pinned);
    sheet->pinSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->conversation().isPinned() == pinned && !sheet->isBusy(); }, 15000));
    // The sheet has to be idle and the mute switch enabled before the next click. Qt ignores a
    // click on a disabled button, and the mute change would then never start.
    ASSERT_TRUE(waitUntil([&] { return sheet->pinSwitch()->isChecked() == pinned && sheet->muteSwitch()->isEnabled(); }));
    sheet->muteSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->conversation().isMuted() == muted && !sheet->isBusy(); }, 15000));
    EXPECT_EQ(container->read(selectedConversationProvider)->isPinned(), pinned);
    EXPECT_EQ(container->read(selectedConversationProvider)->isMuted(), muted);
    // The flags reach the store through the list sync that follows each change.
    ASSERT_TRUE(waitUntil([&] { return listed && listed->isPinned() == pinned && listed->isMuted() == muted; }, 15000));
    drainEvents();
    window->grab().save(snapshotPath(QStringLiteral("group-settings.png")));
    sheet->closeButton()->click();
    EXPECT_TRUE(waitUntil([&] { return window->findChild<ConversationSettingsDialog*>() == nullptr; }));
}

// While demo has the badminton group open (its sheet seen once, so its answers are kept), 王强
// joins it on his own client: the group tip brings the header to 4 人 without reopening, and the
// sheet opened afterwards counts and shows him.
TEST_F(WorkspaceDevServerTest, AMemberWhoJoinsElsewhereReachesTheHeaderAndTheSheet) {
    auto& w = open(QStringLiteral("1:30002"));
    ASSERT_TRUE(waitUntil([&] { return w.header()->subtitleText() == QStringLiteral("3 人"); }, 15000))
        << w.header()->subtitleText().toStdString();
    // Returns null if no sheet appears, so callers assert on the result before using it.
    const auto openSheet = [&]() -> ConversationSettingsDialog* {
        w.header()->button(QStringLiteral("群聊设置"))->click();
        ConversationSettingsDialog* sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (sheet = window->findChild<ConversationSettingsDialog*>()) != nullptr; }));
        return sheet;
    };
    ConversationSettingsDialog* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->summaryLine() == QStringLiteral("群聊 · 3 人"); }, 15000));
    sheet->closeButton()->click();
    // The old sheet must be gone before the next one is opened, or findChild() could return it
    // again and the later checks would read the wrong dialog.
    ASSERT_TRUE(waitUntil([&] { return window->findChild<ConversationSettingsDialog*>() == nullptr; }));

    // Only an API client with a session issued directly by the server: no login, store or window
    // is needed to join a group from elsewhere.
    auto wang = std::make_shared<ImApiClient>(server.baseUrl());
    wang->setSession(AuthSession::fromJson(server.issueSession(QStringLiteral("wangqiang"))));
    EXPECT_EQ(await(wang->joinGroup(QStringLiteral("30002"), std::nullopt)), QStringLiteral("joined"));

    ASSERT_TRUE(waitUntil([&] { return w.header()->subtitleText() == QStringLiteral("4 人"); }, 15000))
        << w.header()->subtitleText().toStdString();
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->summaryLine() == QStringLiteral("群聊 · 4 人"); }, 15000))
        << sheet->summaryLine().toStdString();
    // The tiles are joined into one string so that a single search finds the name in any of them,
    // whatever else a tile's text holds.
    ASSERT_TRUE(waitUntil([&] { return sheet->memberTiles().join(u',').contains(QStringLiteral("王强")); }, 15000))
        << sheet->memberTiles().join(u',').toStdString();
    sheet->closeButton()->click();
}

// demo has the badminton group's 群聊设置 open while 许阳, on his own client, joins it through
// the link demo shared: the open sheet counts and shows him, and the header says 4 人.
TEST_F(WorkspaceDevServerTest, AJoinByShareLinkReachesTheOpenSheetAndTheHeader) {
    auto& w = open(QStringLiteral("1:30002"));
    ASSERT_TRUE(waitUntil([&] { return w.header()->subtitleText() == QStringLiteral("3 人"); }, 15000))
        << w.header()->subtitleText().toStdString();
    w.header()->button(QStringLiteral("群聊设置"))->click();
    // The sheet must stay open while another client signs in and joins. If it closes meanwhile,
    // the QPointer turns null, and the wait below reports "sheet closed" instead of reading a
    // deleted dialog.
    QPointer<ConversationSettingsDialog> sheet;
    ASSERT_TRUE(
        waitUntil([&] { return (sheet = window->findChild<ConversationSettingsDialog*>()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return sheet->summaryLine() == QStringLiteral("群聊 · 3 人"); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return !sheet->memberTiles().isEmpty(); }, 15000));
    EXPECT_FALSE(sheet->memberTiles().join(u',').contains(QStringLiteral("许阳")));
    const ShareLink link =
        await(container->read(shareRepositoryProvider)->createGroupInvite(QStringLiteral("30002"), {}));

    OtherClient xu(QStringLiteral("xuyang"));
    // The task ends only when the dialog is finished with, so it is started and not awaited.
    // Awaiting it here would block before the button could be pressed.
    auto opening =
        testing_support::startTask(showOpenShareDialogFor(*xu.container, &xu.window, link.shortCode));
    OpenShareDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            dialog = xu.window.findChild<OpenShareDialog*>();
            // The button may be pressed only when the preview has loaded and the button is
            // enabled, so all three conditions are polled together.
            return dialog && dialog->preview() && dialog->actionButton()->isEnabled();
        },
        15000));
    ASSERT_EQ(dialog->actionButton()->text(), QStringLiteral("加入群聊"));
    dialog->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return opening->done; }, 15000));
    EXPECT_EQ(xu.window.findChild<OpenShareDialog*>(), nullptr);

    ASSERT_TRUE(
        waitUntil([&] { return sheet && sheet->summaryLine() == QStringLiteral("群聊 · 4 人"); }, 15000))
        << (sheet ? sheet->summaryLine().toStdString() : "sheet closed");
    ASSERT_TRUE(
        waitUntil([&] { return sheet->memberTiles().join(u',').contains(QStringLiteral("许阳")); }, 15000))
        << sheet->memberTiles().join(u',').toStdString();
    EXPECT_TRUE(waitUntil([&] { return w.header()->subtitleText() == QStringLiteral("4 人"); }, 15000))
        << w.header()->subtitleText().toStdString();
    drainEvents();
    window->grab().save(snapshotPath(QStringLiteral("group-sheet-after-link-join.png")));
    sheet->closeButton()->click();
}

TEST_F(WorkspaceDevServerTest, AnAdministratorUploadsAGroupPictureAndSavesItWithTheServersAddress) {
    auto repository = container->read(contactsRepositoryProvider);
    const GroupContact group = await(repository->fetchGroupDetail(QStringLiteral("30001")));
    const QString picture = dir.filePath(QStringLiteral("avatar.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(picture));
    GroupEditDialog dialog(*container, group, window.get());
    // Replaces the file picker, which would wait for a person, with a coroutine that returns the
    // path at once. The captured path lives in the lambda, which the dialog holds while
    // pickAvatar() runs.
    dialog.pickImageFile = [picture](QWidget*) -> QCoro::Task<QString> { co_return picture; };
    dialog.show();
    await(dialog.pickAvatar());
    ASSERT_TRUE(dialog.newAvatarUrl().has_value());
    // Removing the path from the base URL leaves its scheme, host and port. A picture address that
    // starts with them points at the server and not at the local file.
    EXPECT_TRUE(dialog.newAvatarUrl()->startsWith(QUrl(server.baseUrl()).adjusted(QUrl::RemovePath).toString()))
        << dialog.newAvatarUrl()->toStdString();
    EXPECT_EQ(dialog.avatar()->imageUrl(), *dialog.newAvatarUrl());
    // The upload only sets the dialog's new address. The group itself is changed by saving, and
    // saved() stays empty until that has succeeded.
    dialog.saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog.saved().has_value(); }, 15000)) << dialog.errorText().toStdString();
    EXPECT_EQ(dialog.saved()->avatar, *dialog.newAvatarUrl());
}

TEST_F(WorkspaceDevServerTest, AnAdministratorRemovesAMemberFromTheMemberList) {
    GroupMembersDialog dialog(*container, QStringLiteral("30001"), QStringLiteral("10001"), true, window.get());
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return dialog.model()->rowCount() == 5; }, 15000));
    // Copied out of the model, because the member's row disappears with the removal and the name
    // is still needed for the last check.
    std::optional<GroupMemberContact> target;
    for (const GroupMemberContact& m : dialog.model()->members())
        if (m.userId == QStringLiteral("10005")) target = m;
    ASSERT_TRUE(target.has_value());
    // remove() waits for an answer to its prompt, so it is started without awaiting. Awaiting it
    // would block before the confirm button could be clicked.
    fireAndForget(dialog.remove(*target), QStringLiteral("test.remove"));
    ASSERT_TRUE(waitUntil([&] { return dialog.prompt() && dialog.prompt()->isVisible(); }));
    dialog.prompt()->findChild<QPushButton*>(QStringLiteral("promptConfirm"))->click();
    // The count goes from 5 to 4, and the dialog must also be idle, so the check below sees the
    // finished state.
    ASSERT_TRUE(waitUntil([&] { return dialog.model()->rowCount() == 4 && !dialog.isBusy(); }, 15000));
    EXPECT_FALSE(dialog.shownMembers().contains(target->effectiveDisplayName()));
}

// lina, the owner, removes demo from the badminton group while demo has it open: the tip reaches
// demo's open chat at once, the header stops counting the members (demo's client can no longer
// load them), and what demo sends there afterwards fails with the server's reason. The server
// no longer lists the group for demo; the list keeps what it stored (a sync replaces the rows it
// lists and removes none).
TEST_F(WorkspaceDevServerTest, AMemberRemovedElsewhereSeesTheTipAndCannotSendThere) {
    auto& w = open(QStringLiteral("1:30002"));
    ASSERT_TRUE(waitUntil([&] { return w.header()->subtitleText() == QStringLiteral("3 人"); }, 15000))
        << w.header()->subtitleText().toStdString();
    auto lina = std::make_shared<ImApiClient>(server.baseUrl());
    lina->setSession(AuthSession::fromJson(server.issueSession(QStringLiteral("lina"))));
    // 10001 is demo's user id. The call is made with lina's session, so demo's client learns of it
    // only from the server.
    await(lina->removeGroupMember(QStringLiteral("30002"), QStringLiteral("10001")));
    ASSERT_TRUE(waitUntil([&] { return rowWith(QStringLiteral("李娜 将 陈晓明 移出了群聊")) >= 0; }, 15000));
    EXPECT_TRUE(waitUntil([&] { return w.header()->subtitleText().isEmpty(); }, 15000))
        << "the header still reads " << w.header()->subtitleText().toStdString();

    w.composer()->textField()->setFocus();
    w.controller()->insertText(QStringLiteral("还能发吗"));
    QTest::keyClick(w.composer()->textField(), Qt::Key_Return);
    // Returns the row's failure reason, or a placeholder while the message is not listed yet, so
    // the failure output tells the two cases apart.
    const auto failure = [&] {
        const int row = rowWith(QStringLiteral("还能发吗"));
        return row < 0 ? QStringLiteral("(no row)")
                       : w.timeline()->model()->index(row).data(MessageTimelineModel::FailReasonRole).toString();
    };
    ASSERT_TRUE(waitUntil([&] { return failure() == QStringLiteral("你不是该群成员"); }, 15000))
        << failure().toStdString() << " / " << markOf(QStringLiteral("还能发吗")).value_or(QString()).toStdString();
    drainEvents();
    w.grab().save(snapshotPath(QStringLiteral("group-chat-after-removal.png")));

    for (const Conversation& c : await(chat->apiClient()->fetchConversations()))
        EXPECT_NE(c.localKey(), QStringLiteral("1:30002"));
    // The sync is run explicitly so that the next check sees the store after the server's shorter
    // list was applied. The lookup takes the owner's user id and the conversation key, and the row
    // must still be there.
    await(chat->syncConversations());
    EXPECT_TRUE(await(database->findConversation(QStringLiteral("10001"), QStringLiteral("1:30002"))).has_value());
}

}  // namespace
}  // namespace workspace_test
