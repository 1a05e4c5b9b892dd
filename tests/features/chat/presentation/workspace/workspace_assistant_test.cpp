// The sidecar assistant and the built-in AI sessions of the chat workspace, over fake
// services whose calls the tests hold and release.
#include "assistant_fakes.h"

#include "core/platform/desktop_user_state.h"
#include "core/platform/preferences_store.h"
#include "features/chat/presentation/workspace/ai_session_rows.h"
#include "features/chat/presentation/workspace/ai_session_sheet.h"
#include "features/chat/presentation/workspace/workspace_assistant.h"

#include "core/theme/app_theme.h"
#include "core/widgets/ui_snapshot.h"

#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

namespace workspace_test {
namespace {

using testing_support::await;
using testing_support::startTask;

// ---- the session's rows as messages ----

TEST(AiSessionRows, OnlyTurnsWithTextBecomeMessagesAndRepliesCarryTheSearchHitsBeforeThem) {
    // A fixed clock reading makes the fallback time exact: the row dated "yesterday" and the one
    // with no time at all must both come out as precisely this value, not as something close to
    // the time of the run.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-15T09:00:00"), Qt::ISODate);
    // Six rows go in and three messages come out: the system row, the blank user row and the tool
    // row yield none. Padding and case are part of the input: " r1 " has to give the id r1, and "
    // Assistant " has to count as the assistant role.
    const QList<AgentConversationMessage> rows = {
        agentRow(QStringLiteral(" r1 "), QStringLiteral("user"), QStringLiteral("帮我找上周的评审"),
                 QStringLiteral("2026-12-14 10:00:00")),
        agentRow(std::nullopt, QStringLiteral("system"), QStringLiteral("你是助手")),
        agentRow(std::nullopt, QStringLiteral("user"), QStringLiteral("   ")),
        [] {
            // The tool row has no bubble of its own. Its hits wait for the next assistant reply,
            // so the row after it carries one hit, and the later reply r6 carries none because the
            // hits are used up by then.
            auto tool = agentRow(std::nullopt, QStringLiteral("tool"), QStringLiteral("{}"));
            tool.toolName = QStringLiteral("message_search");
            tool.toolResult = QStringLiteral(R"({"hits":[{"id":"m7","contentText":"周三评审","sendTime":"2026-12-09 15:00:00"}]})");
            return tool;
        }(),
        agentRow(std::nullopt, QStringLiteral(" Assistant "), QStringLiteral("## 结果\n- **周三**的评审"),
                 QStringLiteral("yesterday")),
        agentRow(QStringLiteral("r6"), QStringLiteral("assistant"), QStringLiteral("  还有别的吗  ")),
    };
    const Conversation ai = aiChat();
    // "100" is the signed-in user's id. It becomes the sender of the user rows, while assistant
    // rows are sent by the built-in assistant's id.
    const std::vector<ChatMessage> mapped = mapAgentRowsToChatMessages(QStringLiteral("S"), rows, ai, "100", now);

    struct Expected {
        QString localId;
        bool mine;
        QString senderId;
        QString text;
        QDateTime sentAt;
        int hits;
    };
    const QString peer = QString::fromLatin1(kBuiltInAiAssistantUserId);
    // The position in ai_sess_S_4 counts through the whole row list from zero, skipped rows
    // included: the reply without an id sits at index 4 although it is the second message
    // produced. Counting the kept messages instead would give another id.
    const std::vector<Expected> expected = {
        {"ai_sess_S_r1", true, "100", "帮我找上周的评审", QDateTime::fromString("2026-12-14T10:00:00", Qt::ISODate), 0},
        // No id: its position; Markdown turned into plain text; an unreadable time is now.
        {"ai_sess_S_4", false, peer, "结果\n周三的评审", now, 1},
        // Not Markdown: kept untrimmed.
        {"ai_sess_S_r6", false, peer, "  还有别的吗  ", now, 0},
    };
    // This has to stop the test on a mismatch, because the loop below indexes mapped by the length
    // of expected.
    ASSERT_EQ(mapped.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ChatMessage& m = mapped[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(m.localId(), expected[i].localId);
        EXPECT_EQ(m.clientId(), expected[i].localId);
        // The row ids belong to the AI session and not to the chat's message store, so they show
        // up in the local and client ids and the server id stays unset.
        EXPECT_FALSE(m.serverId().has_value());
        EXPECT_EQ(m.isMine(), expected[i].mine);
        EXPECT_EQ(m.senderId(), expected[i].senderId);
        EXPECT_EQ(m.contentText(), expected[i].text);
        EXPECT_EQ(m.sentAt(), expected[i].sentAt);
        EXPECT_EQ(int(m.attachedSearchHits().size()), expected[i].hits);
        EXPECT_EQ(m.conversationKey(), ai.localKey());
        EXPECT_EQ(m.targetId(), peer);
        EXPECT_EQ(m.surfaceSessionId(), QStringLiteral("S"));
        EXPECT_EQ(m.surfaceType(), QStringLiteral("ai_agent"));
        EXPECT_EQ(m.status(), 1);
        EXPECT_EQ(m.syncState(), MessageSyncState::Sent);
        EXPECT_EQ(m.msgType(), QStringLiteral("text"));
    }
    EXPECT_EQ(mapped[0].content().toStdString(), R"([{"type":"text","value":"帮我找上周的评审"}])");
    EXPECT_EQ(mapped[1].attachedSearchHits()[0].contentText(), QStringLiteral("周三评审"));
}

// ---- the assistant over fake services ----

class AssistantTest : public ::testing::Test {
protected:
    // The sidecar app is listed second and its capability is padded and capitalised, so finding it
    // takes a search through the list and a tolerant comparison; taking the first app would give
    // inst-expense. The company is stored under user 100, the same id make() signs in with. One
    // test also calls this itself to start afresh.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        services = std::make_shared<FakeAssistantServices>();
        clock = std::make_shared<ManualClock>(1'800'000'000'000);
        preferences = std::make_shared<PreferencesStore>(dir.filePath("prefs.ini"));
        preferences->setString(SelectedCompanyController::keyFor("100"), "20001");
        services->apps = {installedApp("inst-expense", {"app_chat"}), installedApp("inst-side", {" Conversation_Sidecar "})};
        services->bots = {{"inst-side", "bot-9"}, {"inst-expense", "bot-5"}};
        services->rows.insert("s1", {agentRow(QStringLiteral("1"), "assistant", QStringLiteral("你好"))});
    }
    // The assistant was built on a reference to the container, so it has to go first. Draining
    // afterwards lets queued work finish while the fake services and the preferences are still
    // there.
    void TearDown() override {
        assistant.reset();
        container.reset();
        drainEvents();
    }

    // Call this once per SetUp(). A second call would replace the container while the earlier
    // assistant, built on it, still exists; a test that needs another assistant runs TearDown()
    // first. Settings that start() or a binding should find have to be in preferences or services
    // before those are called.
    WorkspaceAssistant& make(const Conversation& conversation) {
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            authControllerProvider.overrideWithValue(std::make_shared<AuthControllerHolder>(
                AuthState::signedIn(AuthSession("token", "refresh", "100", "device", "pc", 0, {})))),
            workspaceAssistantServicesProvider.overrideWithValue(
                std::static_pointer_cast<WorkspaceAssistantServices>(services)),
            preferencesProvider.overrideWithValue(preferences),
        });
        // The callbacks capture the fixture and write to its fields, which is how the tests see
        // redraws, focus changes, notices and questions. The fixture therefore has to outlive the
        // assistant, and TearDown() sees to that.
        WorkspaceAssistantHost host;
        host.redraw = [this] { ++redraws; };
        host.focusComposer = [this] { ++focuses; };
        host.notify = [this](const QString& text, int) { notices << text; };
        // The answer is read at the moment of asking, so a test can decline once and accept later
        // by changing confirmAnswer in between. It returns without suspending, and a question not
        // flagged as dangerous fails the test.
        host.confirm = [this](QString, QString text, QString, bool danger) -> QCoro::Task<bool> {
            EXPECT_TRUE(danger);
            asked << text;
            co_return confirmAnswer;
        };
        host.sendText = [this](const QString& text) { sent << text; };
        assistant = std::make_unique<WorkspaceAssistant>(*container, clock, conversation, false, std::move(host));
        assistant->setUserId("100");
        return *assistant;
    }

    // The group's remembered sidecar, restored and activated.
    WorkspaceAssistant& activeSidecar() {
        // The record has to be stored before start(), which is what restores it. Activation then
        // finds its installation, bot and session already known, so tests built on this helper
        // need no app or bot lookup set up.
        preferences->setString(SidecarRecord::preferenceKey(groupChat().localKey()),
                               R"({"installationId":"i1","botUserId":"b1","surfaceSessionId":"sidecar_30001"})");
        auto& a = make(groupChat());
        a.start();
        await(a.activateSidecar());
        return a;
    }
    // Reads the providers by conversation key and not through the assistant, so the marks of a
    // conversation that has been switched away from can still be checked.
    bool mark(bool thinking, const Conversation& c) {
        return thinking ? container->read(assistantThinkingProvider(c.localKey()))
                        : container->read(assistantInterruptedProvider(c.localKey()));
    }
    // No value means nothing was ever stored or the record was removed, which the tests tell apart
    // from a record that is kept but unusable.
    std::optional<QString> stored(const Conversation& c) {
        return preferences->getString(SidecarRecord::preferenceKey(c.localKey()));
    }

    // Declared first and so destroyed last, after the preferences store that works on a file
    // inside it. The directory is removed with the fixture.
    QTemporaryDir dir;
    std::shared_ptr<FakeAssistantServices> services;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<PreferencesStore> preferences;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<WorkspaceAssistant> assistant;
    QStringList notices;
    QStringList asked;
    QStringList sent;
    bool confirmAnswer = true;
    int redraws = 0;
    int focuses = 0;
};

// -- binding --

TEST_F(AssistantTest, ABindingRunsOnceForAllItsCallersAndShowsTheSessionsRows) {
    auto& a = make(aiChat());
    services->holds.insert("current", Gate{});
    // This is a copy of the gate in the hash, and opening it releases the held call, so copies
    // share their state. It is taken before the binding starts, which keeps a handle on the gate
    // whatever becomes of the hash entry.
    const Gate gate = services->holds.value("current");
    auto first = startTask(a.bindBuiltInAiActiveSession());
    auto second = startTask(a.bindBuiltInAiActiveSession());
    drainEvents();
    EXPECT_TRUE(a.isBinding());
    EXPECT_FALSE(first->done || second->done);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    // Two callers and one pair of requests: the second call joined the binding in flight. Separate
    // bindings would have asked for the current session twice.
    EXPECT_EQ(services->serverCalls(), (QStringList{"current", "rows:s1"}));
    EXPECT_FALSE(a.isBinding());
    EXPECT_TRUE(a.state().sessionBound);
    EXPECT_EQ(a.state().activeSessionId, QStringLiteral("s1"));
    ASSERT_EQ(a.state().sessionRows.size(), 1u);
    EXPECT_EQ(a.state().sessionRows[0].localId(), QStringLiteral("ai_sess_s1_1"));
    // A later call is a binding of its own.
    await(a.bindBuiltInAiActiveSession());
    EXPECT_EQ(services->serverCalls().count("current"), 2);
}

// Each switch of conversation raises the bind generation. A binding that resumes after its request
// finds the number changed and drops its result, so rows of the AI session can't land in the group
// chat that is now open.
TEST_F(AssistantTest, ABindingOvertakenByASwitchAppliesNothingToTheNewConversation) {
    auto& a = make(aiChat());
    services->holds.insert("rows:s1", Gate{});
    const Gate gate = services->holds.value("rows:s1");
    auto binding = startTask(a.bindBuiltInAiActiveSession());
    // Waiting for the rows request places the switch late in the binding: the current session has
    // been answered and its rows are still held, so there is a result that could be applied by
    // mistake.
    ASSERT_TRUE(waitUntil([&] { return services->calls.contains("rows:s1"); }));
    a.setConversation(groupChat());
    EXPECT_EQ(a.bindGeneration(), 1u);
    EXPECT_FALSE(a.isBinding());  // forgotten: the next conversation may bind at once
    // Taken after the switch, since the switch may redraw on its own account. What must not happen
    // is a further redraw from the overtaken binding.
    const int redrawsBefore = redraws;
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return binding->done; }));
    EXPECT_TRUE(a.state().sessionRows.empty());
    EXPECT_TRUE(a.state().activeSessionId.isEmpty());
    EXPECT_FALSE(a.state().sessionBound);
    EXPECT_EQ(redraws, redrawsBefore);
}

TEST_F(AssistantTest, WithoutACurrentSessionOneIsCreatedAndWhenEverythingFailsTheFirstSendTriesAgain) {
    // An id of spaces counts as no session, so the binding goes on to create one and then loads
    // the rows of s-new.
    services->current.id = QStringLiteral("  ");
    auto& a = make(aiChat());
    await(a.bindBuiltInAiActiveSession());
    EXPECT_EQ(services->serverCalls(), (QStringList{"current", "create:AI 助手", "rows:s-new"}));
    EXPECT_EQ(a.state().activeSessionId, QStringLiteral("s-new"));

    // Both calls fail: bound without a session, no rows, no message.
    services->calls.clear();
    // Going to another conversation and back drops the bound state. Without it s-new would still
    // be active, and the failures below would not start from an unbound conversation.
    a.setConversation(groupChat());
    a.setConversation(aiChat());
    services->failing = {"current", "create:AI 助手"};
    await(a.bindBuiltInAiActiveSession());
    EXPECT_EQ(services->serverCalls(), (QStringList{"current", "create:AI 助手"}));
    // A failed binding still counts as bound. This keeps afterRedraw(), which binds an unbound
    // conversation, from repeating the failing calls after each redraw; the retry is left to
    // prepareSend().
    EXPECT_TRUE(a.state().sessionBound);
    EXPECT_TRUE(a.state().activeSessionId.isEmpty());
    // The stored message passed in is left out as well: a bound AI chat shows the rows of its
    // session, and with no session there are none.
    EXPECT_TRUE(a.timelineMessages({message("9", "旧消息")}).empty());
    EXPECT_TRUE(notices.isEmpty());
    // Still failing: the send refuses.
    EXPECT_FALSE(await(a.prepareSend()));
    EXPECT_EQ(notices, QStringList{"会话未就绪，请稍后重试"});
    // The server is back: the send binds first and goes to the session found.
    services->failing.clear();
    services->current.id = QStringLiteral("s1");
    EXPECT_TRUE(await(a.prepareSend()));
    EXPECT_EQ(a.sendRoute(), AssistantMessageRoute::aiAgent("s1"));
}

TEST_F(AssistantTest, DeletingTheActiveSessionInTheSheetUnbindsAndTheNextRedrawBindsTheServersCurrent) {
    auto& a = make(aiChat());
    await(a.bindBuiltInAiActiveSession());
    // The two sessions cover the display fallbacks. s2 has an empty title, so a placeholder is
    // shown, and it lacks the first of its two times, so the second is used, with the T replaced
    // by a space. s1 is the active one and sits in row 1.
    services->sessions = {{"s2", "", std::nullopt, QStringLiteral("2026-12-14T08:30:00")},
                          {"s1", "会话一", QStringLiteral("2026-12-13T10:00:00"), std::nullopt}};
    // The task ends when the sheet closes, so it is started and not awaited; awaiting it here
    // would wait for a click that the test has yet to make.
    auto opening = startTask(a.openBuiltInAiSessionList());
    ASSERT_TRUE(waitUntil([&] { return a.sessionSheet() && a.sessionSheet()->isVisible(); }));
    AiSessionSheet* sheet = a.sessionSheet();
    auto* model = sheet->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0).data(AiSessionListModel::TitleRole).toString(), QStringLiteral("未命名对话"));
    EXPECT_EQ(model->index(0).data(AiSessionListModel::SubtitleRole).toString(), QStringLiteral("2026-12-14 08:30:00"));
    EXPECT_FALSE(model->index(0).data(AiSessionListModel::SelectedRole).toBool());
    EXPECT_TRUE(model->index(1).data(AiSessionListModel::SelectedRole).toBool());

    // Declined: nothing happens.
    confirmAnswer = false;
    QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {}, sheet->deleteButtonRect(1).center());
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked[0], QStringLiteral("确定删除「会话一」吗？此操作不可恢复。"));
    // A declined question should lead to nothing, which can't be waited for. Draining gives a
    // delete started by mistake the chance to show before the row count is checked.
    drainEvents();
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(a.state().activeSessionId, QStringLiteral("s1"));

    confirmAnswer = true;
    // Set before the delete so that a later binding finds s2. The delete itself doesn't choose a
    // successor: it clears the active session and the bound flag, and the rebinding is left to the
    // next redraw.
    services->current.id = QStringLiteral("s2");
    QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {}, sheet->deleteButtonRect(1).center());
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 1; }));
    EXPECT_TRUE(services->calls.contains("delete:s1"));
    EXPECT_TRUE(a.state().activeSessionId.isEmpty());
    EXPECT_FALSE(a.state().sessionBound);
    EXPECT_EQ(a.state().sessionRows.size(), 1u);  // until the next binding
    sheet->reject();
    ASSERT_TRUE(waitUntil([&] { return opening->done; }));

    // Stands in for the workspace's redraw. It starts the binding without handing back a task, so
    // the test waits for the bound flag instead.
    a.afterRedraw();
    ASSERT_TRUE(waitUntil([&] { return a.state().sessionBound; }));
    EXPECT_EQ(a.state().activeSessionId, QStringLiteral("s2"));
}

TEST_F(AssistantTest, ChoosingASessionInTheSheetSwitchesToItAndAnEmptyListSaysSo) {
    auto& a = make(aiChat());
    await(a.bindBuiltInAiActiveSession());
    // No sessions have been given to the fake at this point, so the sheet opens on its empty text.
    // Closing it without a choice must leave s1 active.
    auto empty = startTask(a.openBuiltInAiSessionList());
    ASSERT_TRUE(waitUntil([&] { return a.sessionSheet() && a.sessionSheet()->isVisible(); }));
    EXPECT_EQ(a.sessionSheet()->emptyText(), QStringLiteral("暂无历史对话"));
    a.sessionSheet()->reject();
    ASSERT_TRUE(waitUntil([&] { return empty->done; }));
    EXPECT_EQ(a.state().activeSessionId, QStringLiteral("s1"));

    services->sessions = {{"s2", "周报", std::nullopt, std::nullopt}};
    services->rows.insert("s2", {agentRow(QStringLiteral("a"), "user", QStringLiteral("写周报"))});
    auto choosing = startTask(a.openBuiltInAiSessionList());
    ASSERT_TRUE(waitUntil([&] { return a.sessionSheet() && a.sessionSheet()->isVisible(); }));
    QListView* list = a.sessionSheet()->list();
    // The point is in viewport coordinates, 20 pixels right of and 10 below the row's top left
    // corner. It has to miss the row's delete button, since a click there would ask about deleting
    // and not choose the session.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).topLeft() + QPoint(20, 10));
    ASSERT_TRUE(waitUntil([&] { return choosing->done; }));
    EXPECT_TRUE(services->calls.contains("activate:s2"));
    EXPECT_EQ(a.state().activeSessionId, QStringLiteral("s2"));
    ASSERT_EQ(a.state().sessionRows.size(), 1u);
    EXPECT_EQ(a.state().sessionRows[0].contentText(), QStringLiteral("写周报"));

    // The list is fetched before a sheet is shown, so on failure the task ends by itself with a
    // notice. That is why this opening can be awaited directly, unlike the ones above.
    services->failing = {"sessions"};
    await(a.openBuiltInAiSessionList());
    EXPECT_EQ(notices.last(), QStringLiteral("加载历史对话失败: 服务不可用"));
}

// The history sheet sits along the bottom of its window, and stays there, inside the window,
// as deletes shrink its list and the last one leaves the empty text (taller than one row); in
// either theme, at the smallest window.
TEST(AiSessionSheetPlacement, TheSheetStaysOnTheWindowsBottomEdgeAfterEachDelete) {
    ui_test::ApplicationThemeScope scope;
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        const char* themeName = theme->isDark() ? "dark" : "light";
        SCOPED_TRACE(themeName);
        scope.apply(*theme);
        QWidget window;
        window.resize(920, 640);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QList<AgentConversation> sessions;
        for (const char* id : {"s1", "s2", "s3"}) {
            AgentConversation session;
            session.id = QString::fromLatin1(id);
            session.title = QStringLiteral("会话 ") + session.id;
            sessions.append(session);
        }
        auto* sheet = new AiSessionSheet(sessions, QStringLiteral("s1"), &window);
        // Returning true at once stands for a confirmed and successful delete, without a question
        // or a service. The sheet takes the row out on that answer, which is what the row count
        // below waits for.
        sheet->setDeleteAction([](AgentConversation) -> QCoro::Task<bool> { co_return true; });
        sheet->open();
        ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
        // The window's area in screen coordinates, the same system as the geometry of the sheet,
        // which is a window of its own. It is read once the window is exposed and stays valid
        // because nothing moves the window afterwards.
        const QRect host(window.mapToGlobal(QPoint(0, 0)), window.size());
        int step = 0;
        // Draining comes first so that a resize or move queued by the last delete has been carried
        // out before the geometry is read. The sheet's height must follow its size hint, capped at
        // the window's height, with its bottom edge on the window's.
        const auto expectOnTheBottom = [&](const char* when) {
            SCOPED_TRACE(when);
            drainEvents();
            // The sheet's own area against the window's: the platform may draw a frame round either.
            const QRect placed = sheet->geometry();
            EXPECT_EQ(placed.bottom(), host.bottom());
            EXPECT_EQ(placed.height(), qMin(host.height(), sheet->sizeHint().height()));
            EXPECT_TRUE(host.contains(placed)) << placed.y() << "+" << placed.height() << " in " << host.y() << "+"
                                               << host.height();
            // The window with the sheet drawn where it lies, on a canvas with room below the
            // window's edge so that a sheet hanging off it shows as such.
            QImage canvas(window.width(), window.height() + 200, QImage::Format_ARGB32);
            // Magenta marks whatever was not drawn. The canvas is 920 by 840 for a window of 920
            // by 640, so the lowest 200 rows stay magenta unless the sheet hangs over the edge.
            canvas.fill(Qt::magenta);
            QPainter painter(&canvas);
            painter.drawPixmap(0, 0, window.grab());
            // Both rectangles are in screen coordinates, so the difference of their corners is the
            // sheet's place inside the window picture. It is drawn second to lie on top.
            painter.drawPixmap(placed.topLeft() - host.topLeft(), sheet->grab());
            painter.end();
            // The step counter starts again for each theme, so a full run writes four pictures per
            // theme, numbered 0 to 3: the opened sheet and one after each of the three deletes.
            canvas.save(ui_test::snapshotDir() + QStringLiteral("/ai-history-sheet-%1-%2.png").arg(themeName).arg(step++));
        };
        expectOnTheBottom("opened");
        // Three labels for the three sessions, so the last round empties the list. Row 0 is
        // clicked each time because the remaining rows move up; the first delete takes s1, the
        // session marked as active.
        for (const char* when : {"after a delete", "after another", "after the last"}) {
            const int rows = sheet->model()->rowCount();
            QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {}, sheet->deleteButtonRect(0).center());
            ASSERT_TRUE(waitUntil([&] { return sheet->model()->rowCount() == rows - 1; }));
            expectOnTheBottom(when);
        }
        EXPECT_EQ(sheet->emptyText(), QStringLiteral("暂无历史对话"));
        delete sheet;
    }
}

// -- the sidecar --

TEST_F(AssistantTest, ActivatingPicksTheSidecarAppRemembersItAndRoutesTextsToItsBot) {
    auto& a = make(groupChat());
    await(a.activateSidecar());
    EXPECT_TRUE(a.state().sidecarActive);
    // The order is fixed: find the company's apps, fetch the entry of the chosen installation to
    // learn its bot, and then register the session with that bot. The session id is made from the
    // conversation's target, 30001 giving sidecar_30001.
    EXPECT_EQ(services->calls, (QStringList{"apps:20001", "entry:inst-side", "register:sidecar_30001/1:30001/bot-9"}));
    EXPECT_EQ(stored(groupChat()),
              QStringLiteral(R"({"installationId":"inst-side","botUserId":"bot-9","surfaceSessionId":"sidecar_30001"})"));
    EXPECT_EQ(a.sendRoute(), AssistantMessageRoute::conversationSidecar("sidecar_30001", "inst-side", "bot-9", "30001",
                                                                        AssistantConversationType::group));
    EXPECT_EQ(focuses, 1);

    // Leaving and choosing the assistant again: the same session, its history, nothing written.
    a.exitSidecar();
    EXPECT_FALSE(a.state().sidecarActive);
    EXPECT_EQ(services->calls.last(), QStringLiteral("unregister:sidecar_30001"));
    // A marker that is not a valid record. If the second activation wrote the preference it would
    // be overwritten, and if it depended on reading it the sidecar would be lost; it works from
    // the state kept in memory.
    preferences->setString(SidecarRecord::preferenceKey(groupChat().localKey()), "kept");
    services->calls.clear();
    await(a.activateSidecar());
    drainEvents();
    // The app and entry lookups are not repeated, because leaving the sidecar keeps its
    // installation, bot and session. The history is loaded this time, as the session already
    // existed.
    EXPECT_EQ(services->calls, (QStringList{"register:sidecar_30001/1:30001/bot-9", "history:bot-9/sidecar_30001"}));
    EXPECT_EQ(stored(groupChat()), QStringLiteral("kept"));
}

TEST_F(AssistantTest, WithoutACapableAppTheFirstInstalledOneServesAndABlankTargetGetsALocalSession) {
    // The first app has a blank installation id and is passed over, so the first usable one is
    // inst-expense, even though it lacks the sidecar capability. A missing capability is thus no
    // refusal as long as some installation can be used.
    services->apps = {installedApp(" ", {}), installedApp("inst-expense", {"app_chat"})};
    auto& a = make(privateChat(QStringLiteral("  ")));
    await(a.activateSidecar());
    EXPECT_EQ(a.state().sidecarInstallationId, QStringLiteral("inst-expense"));
    EXPECT_EQ(a.state().sidecarBotUserId, QStringLiteral("bot-5"));
    EXPECT_EQ(a.state().sidecarSessionId, QStringLiteral("sidecar_local"));
}

TEST_F(AssistantTest, EachRefusalLeavesTheSidecarOffAndStoresNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString notice;
    };
    // The arrange steps capture the fixture and not the services, because SetUp() replaces the
    // services just before they run. The "no app" case has the right capability but a blank
    // installation id, which shows that the id is checked as well.
    const std::vector<Case> cases = {
        {"no company", [this] { preferences->remove(SelectedCompanyController::keyFor("100")); },
         QStringLiteral("请先选择公司后再使用助手")},
        {"no app", [this] { services->apps = {installedApp(" ", {"conversation_sidecar"})}; },
         QStringLiteral("当前公司尚未开通可用的业务助手")},
        {"no bot", [this] { services->bots.remove("inst-side"); }, QStringLiteral("助手未绑定 IM，无法使用")},
        {"apps fail", [this] { services->failing = {"apps:20001"}; }, QStringLiteral("打开助手失败：服务不可用")},
        {"entry fails", [this] { services->failing = {"entry:inst-side"}; }, QStringLiteral("打开助手失败：服务不可用")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case new services and writes the company back after the first case removed
        // it. The preferences file stays the same for all cases, so a record stored by one refusal
        // would also be seen by the next. The framework's own SetUp() and TearDown() still run
        // around the loop; resetting empty pointers again does nothing.
        SetUp();
        // SetUp() doesn't clear the recorded notices, and the check below compares the whole list.
        notices.clear();
        c.arrange();
        auto& a = make(groupChat());
        await(a.activateSidecar());
        EXPECT_FALSE(a.state().sidecarActive);
        EXPECT_FALSE(a.state().routeRegistered);
        EXPECT_EQ(notices, QStringList{c.notice});
        EXPECT_FALSE(stored(groupChat()).has_value());
        TearDown();
    }
}

TEST_F(AssistantTest, ARememberedSidecarIsRestoredWithoutBeingActivatedAndBadRecordsAreHandled) {
    const QString key = SidecarRecord::preferenceKey(groupChat().localKey());
    preferences->setString(key, R"({"installationId":"i1","botUserId":"b1","surfaceSessionId":"sidecar_30001"})");
    auto& a = make(groupChat());
    a.start();
    EXPECT_FALSE(a.state().sidecarActive);
    EXPECT_EQ(a.state().sidecarBotUserId, QStringLiteral("b1"));
    EXPECT_TRUE(services->calls.isEmpty());

    struct Case {
        QString value;
        bool kept;
    };
    // Text that can't be parsed is removed from the preferences. Valid JSON of the wrong shape, an
    // array or an object without its installation and session, is left in place. None of the three
    // gives a bot.
    for (const Case& c : {Case{"{broken", false}, Case{"[1,2]", true}, Case{R"({"botUserId":"b1"})", true}}) {
        SCOPED_TRACE(c.value.toStdString());
        preferences->setString(key, c.value);
        // Switching away and back clears the bot restored from the previous record. Otherwise b1
        // could remain in the state and hide what restoring the bad record does.
        a.setConversation(privateChat());
        a.setConversation(groupChat());
        a.restoreSidecarState();
        EXPECT_TRUE(a.state().sidecarBotUserId.isEmpty());
        EXPECT_EQ(preferences->getString(key).has_value(), c.kept);
    }
}

// -- the marks --

TEST_F(AssistantTest, TheThinkingTimerTurnsOffOnlyItsOwnConversationsMark) {
    // Each mark lasts 120 s from its own start. The first group is marked at 0 s and the second at
    // 60 s, so at 120 s the first goes out while the second, now on screen, stays, and at 180 s
    // the second follows. A timer aimed at the open conversation would clear the wrong one.
    const Conversation a1 = groupChat(QStringLiteral("30001"));
    const Conversation b1 = groupChat(QStringLiteral("30002"));
    auto& a = make(a1);
    a.setAssistantThinking();
    clock->advance(60'000);
    a.setConversation(b1);
    a.setAssistantThinking();
    EXPECT_TRUE(mark(true, a1));
    EXPECT_TRUE(mark(true, b1));
    clock->advance(60'000);  // 120 s after the first send
    EXPECT_FALSE(mark(true, a1));
    EXPECT_TRUE(mark(true, b1));
    clock->advance(60'000);
    EXPECT_FALSE(mark(true, b1));
}

TEST_F(AssistantTest, InterruptingTheSidecarBlocksSendingUntilANewSessionWithoutAnyServerCall) {
    auto& a = activeSidecar();
    a.setAssistantThinking();
    EXPECT_FALSE(await(a.prepareSend()));  // another assistant still thinking
    a.interruptAssistantReply();
    drainEvents();
    EXPECT_FALSE(mark(true, groupChat()));
    EXPECT_TRUE(a.isInterrupted());
    EXPECT_FALSE(await(a.prepareSend()));
    // Cleared here so that the check below covers starting the new session and the send that
    // follows: the sidecar does both without asking the server.
    services->calls.clear();
    await(a.startNewAiSession());
    EXPECT_FALSE(a.isInterrupted());
    EXPECT_TRUE(await(a.prepareSend()));
    EXPECT_TRUE(services->serverCalls().isEmpty());

    // The built-in assistant is never marked interrupted; its running task is cancelled.
    a.setConversation(aiChat());
    await(a.bindBuiltInAiActiveSession());
    a.setAssistantThinking();
    services->calls.clear();
    // Unlike the sidecar, the built-in assistant accepts a new text while it is still thinking.
    // Together with the interruption below this accounts for the two cancel calls expected at the
    // end.
    EXPECT_TRUE(await(a.prepareSend()));
    a.interruptAssistantReply();
    drainEvents();
    EXPECT_FALSE(a.isInterrupted());
    EXPECT_EQ(services->serverCalls(), (QStringList{"cancel", "cancel"}));
}

TEST_F(AssistantTest, ARepliesEndTheThinkingMarkOrReloadTheActiveSession) {
    auto& a = activeSidecar();
    a.setAssistantThinking();
    auto reply = [](const QString& id, const QString& session, bool mine = false) {
        ChatMessageFields f;
        f.localId = id;
        f.isMine = mine;
        f.surfaceSessionId = session;
        f.contentText = QStringLiteral("答复");
        return ChatMessage(f);
    };
    const QList<ChatMessage> before = {reply("1", "")};
    // Three arrivals, compared with the same earlier list: a message of another session and one of
    // the user's own leave the mark on, and a reply in the sidecar's session ends it. Reusing id 2
    // is fine because each call gets its own pair of lists.
    a.onStoredMessages(before, before + QList<ChatMessage>{reply("2", "sidecar_other")});
    EXPECT_TRUE(mark(true, groupChat()));
    a.onStoredMessages(before, before + QList<ChatMessage>{reply("2", "sidecar_30001", true)});
    EXPECT_TRUE(mark(true, groupChat()));
    a.onStoredMessages(before, before + QList<ChatMessage>{reply("2", "sidecar_30001")});
    EXPECT_FALSE(mark(true, groupChat()));

    a.setConversation(aiChat());
    await(a.bindBuiltInAiActiveSession());
    // The fake now holds a second row that the assistant hasn't loaded, so a growth from one row
    // to two proves that a reload took place. The rows request alone is expected, as the session
    // is already bound.
    services->rows["s1"].append(agentRow(QStringLiteral("2"), "assistant", QStringLiteral("新的回答")));
    services->calls.clear();
    a.onStoredMessages(before, before + QList<ChatMessage>{reply("2", "s1")});
    ASSERT_TRUE(waitUntil([&] { return a.state().sessionRows.size() == 2; }));
    EXPECT_EQ(services->serverCalls(), QStringList{"rows:s1"});
}


// ---- in the workspace ----

class RouteRecordingEngine : public FakeEngine {
public:
    // Filled in step with the engine's record of calls: entry 0 here is the route of the first
    // text sent. No value stands for a text sent without an assistant route.
    QList<std::optional<AssistantMessageRoute>> routes;
    QCoro::Task<void> sendText(Conversation c, QString text, std::optional<AssistantMessageRoute> route,
                               WorkspaceTextOptions options) override {
        // The route has to be copied before the next line moves it on to the base class.
        routes << route;
        return FakeEngine::sendText(std::move(c), std::move(text), std::move(route), std::move(options));
    }
};

// Runs the whole workspace with the assistant's services faked and an engine that records routes,
// so the tests can follow a click or a typed text through to the session or bot it is sent to.
class AssistantWorkspaceTest : public WorkspaceTest {
protected:
    void SetUp() override {
        // The base class goes first, since the engine is replaced after it and the file folder is
        // used from here on. The replacement comes before make(), and routed keeps the derived
        // type so that the tests can read the routes.
        WorkspaceTest::SetUp();
        routed = std::make_shared<RouteRecordingEngine>();
        engine = routed;
        services = std::make_shared<FakeAssistantServices>();
        preferences = std::make_shared<PreferencesStore>(files.filePath("prefs.ini"));
        preferences->setString(SelectedCompanyController::keyFor("100"), "20001");
        services->apps = {installedApp("inst-side", {"conversation_sidecar"})};
        services->bots = {{"inst-side", "bot-9"}};
        make({workspaceAssistantServicesProvider.overrideWithValue(
                  std::static_pointer_cast<WorkspaceAssistantServices>(services)),
              preferencesProvider.overrideWithValue(preferences)});
    }
    QToolButton* headerButton(const QString& tooltip) { return workspace->header()->button(tooltip); }
    // Returns the first push button found under the bar with this object name, or null if the bar
    // or its button isn't there. Callers click the result directly, so they first make sure the
    // bar is shown.
    QPushButton* barButton(const char* bar) {
        QWidget* strip = workspace->findChild<QWidget*>(QString::fromLatin1(bar));
        return strip ? strip->findChild<QPushButton*>() : nullptr;
    }
    // A bar that was never created counts as not shown, just like a hidden one, so this can be
    // asked at any time.
    bool barShown(const char* bar) {
        QWidget* strip = workspace->findChild<QWidget*>(QString::fromLatin1(bar));
        return strip && strip->isVisible();
    }

    std::shared_ptr<RouteRecordingEngine> routed;
    std::shared_ptr<FakeAssistantServices> services;
    std::shared_ptr<PreferencesStore> preferences;
};

TEST_F(AssistantWorkspaceTest, TheBuiltInAssistantBindsOnOpeningAndItsTextsGoToTheSession) {
    services->rows.insert("s1", {agentRow(QStringLiteral("1"), "assistant", QStringLiteral("你好，我是 AI 助手"))});
    auto& w = show(aiChat());
    EXPECT_EQ(w.header()->buttonTooltips(), (QStringList{"新会话", "历史对话", "搜索聊天记录", "聊天设置"}));
    // Feeds an empty message store, so the one message that appears in the timeline must come from
    // the rows of the bound session.
    feed({});
    ASSERT_TRUE(waitUntil([&] { return w.timeline()->inputs().messages.size() == 1; }));
    EXPECT_EQ(w.timeline()->inputs().messages[0].contentText(), QStringLiteral("你好，我是 AI 助手"));
    EXPECT_TRUE(w.timeline()->inputs().onPromptChip != nullptr);
    EXPECT_TRUE(w.timeline()->inputs().onStopAssistant != nullptr);

    // A prompt chip fills the composer and sends to the active session; the stop button shows.
    w.timeline()->inputs().onPromptChip(QStringLiteral("  总结今天的消息 "));
    ASSERT_TRUE(waitUntil([&] { return routed->calls.size() == 1; }));
    EXPECT_EQ(routed->calls[0], QStringLiteral("text:总结今天的消息"));
    EXPECT_EQ(routed->routes[0], AssistantMessageRoute::aiAgent("s1"));
    // The send button loses its usual label while the assistant is thinking. The label and the
    // mark are checked separately because one is what the user sees and the other is the shared
    // state behind it.
    ASSERT_TRUE(waitUntil([&] { return w.composer()->sendLabel() != QStringLiteral("发送"); }));
    EXPECT_TRUE(container->read(assistantThinkingProvider(aiChat().localKey())));

    // "新会话" starts a fresh session with no rows.
    headerButton(QStringLiteral("新会话"))->click();
    ASSERT_TRUE(waitUntil([&] { return w.assistant()->state().activeSessionId == QStringLiteral("s-new"); }));
    EXPECT_TRUE(w.timeline()->inputs().messages.empty());
    EXPECT_FALSE(container->read(assistantThinkingProvider(aiChat().localKey())));
}

TEST_F(AssistantWorkspaceTest, TheAssistantEntryOfTheMentionListOpensTheSidecarAndExitClosesIt) {
    members = {member("200", "李娜")};
    auto& w = show(groupChat());
    feed({});
    EXPECT_EQ(w.header()->buttonTooltips(), (QStringList{"搜索聊天记录", "群聊设置"}));
    w.composer()->textField()->setFocus();
    type("@");
    // Return takes the entry highlighted when the list opens. That is the assistant, placed ahead
    // of the member 李娜, so no arrow key is needed.
    QTest::keyClick(w.composer()->textField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return barShown("sidecarBar"); }));
    EXPECT_TRUE(w.assistant()->state().sidecarActive);
    EXPECT_EQ(w.header()->buttonTooltips(), (QStringList{"新会话", "搜索聊天记录", "群聊设置"}));
    EXPECT_TRUE(w.composer()->isAssistantStyle());

    // A reply target becomes a quote; the text goes to the bot alone.
    w.startReply(message("9", "周五发布"));
    const QString sender = QStringLiteral("李娜");  // named from the member list
    type("帮我写个通知");
    await(w.send());
    ASSERT_EQ(routed->calls.size(), 1);
    EXPECT_EQ(routed->calls[0], QStringLiteral("text:「引用消息」") + sender + QStringLiteral(": 周五发布\n帮我写个通知"));
    EXPECT_EQ(routed->routes[0], AssistantMessageRoute::conversationSidecar("sidecar_30001", "inst-side", "bot-9",
                                                                            "30001", AssistantConversationType::group));
    // The quoted text already travels inside the message, so no reply id is sent along with it.
    EXPECT_FALSE(routed->textOptions[0].replyToMessageId.has_value());

    // Stopping the reply replaces the composer by the interrupted bar; "新会话" brings it back.
    w.composer()->interruptRequested();
    // The interrupted mark hides the composer, so nothing can be typed until the bar's button
    // starts a new session and clears the mark.
    ASSERT_TRUE(waitUntil([&] { return barShown("assistantInterruptedBar"); }));
    EXPECT_FALSE(w.isComposerShown());
    barButton("assistantInterruptedBar")->click();
    ASSERT_TRUE(waitUntil([&] { return w.isComposerShown(); }));
    EXPECT_FALSE(barShown("assistantInterruptedBar"));

    // Leaving hides the bar at once, unregisters the session's route and takes the new-session
    // button out of the header, which returns to the buttons it had before the sidecar was opened.
    barButton("sidecarBar")->click();
    EXPECT_FALSE(barShown("sidecarBar"));
    EXPECT_EQ(services->calls.last(), QStringLiteral("unregister:sidecar_30001"));
    EXPECT_EQ(w.header()->buttonTooltips(), (QStringList{"搜索聊天记录", "群聊设置"}));
}

}  // namespace
}  // namespace workspace_test
