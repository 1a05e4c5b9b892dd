// Two signed-in clients on the development server: lina starts a leave request in demo's
// company; demo sees the workflow card in their chat and approves it there; lina's card and
// her list of initiated approvals show "已通过" once the realtime update has arrived.
#include "features/chat/data/chat_devserver_fixture.h"
#include "features/chat/presentation/timeline/timeline_fixture.h"

#include "app/composition/sync_providers.h"
#include "features/workflow/presentation/workflow_message_card.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

using chat_test::Client;
using namespace orvane;
using testing_support::drainEvents;
using testing_support::waitUntil;

const QString kWfCompany = QStringLiteral("20001");

// One client's chat with the other, in a window of its own.
struct WorkflowChatView {
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    MessageTimeline* timeline = nullptr;
    WorkflowCardStore* store = nullptr;
    // Stand-ins for the conversation search above the chat and the composer below it.
    QLineEdit* search = nullptr;
    QLineEdit* composer = nullptr;
};

class WorkflowCardDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(0));
        ASSERT_TRUE(realtimeServer.listen(0));
        devserver::linkChat(server, realtimeServer);
    }
    void TearDown() override {
        views.clear();
        drainEvents();
        for (auto& c : clients) {
            testing_support::await(c->engine->dispose());
            testing_support::await(c->db->close());
        }
        drainEvents();
    }
    Client& start(const char* username) {
        clients.push_back(std::make_unique<Client>(server, realtimeServer, username));
        clients.back()->start();
        return *clients.back();
    }
    WorkflowChatView& show(Client& client, const QString& key) {
        auto view = std::make_unique<WorkflowChatView>();
        std::vector<Override> overrides;
        overrides.push_back(friendsProvider.overrideWithValue(AsyncValue<QList<FriendContact>>::data({})));
        overrides.push_back(currentUserProfileProvider.overrideWithValue(
            AsyncValue<std::optional<UserProfile>>::data(std::nullopt)));
        overrides.push_back(conversationsProvider.overrideWithValue(AsyncValue<QList<Conversation>>::data({})));
        overrides.push_back(workflowRepositoryProvider.overrideWithValue(std::make_shared<WorkflowRepository>(client.api)));
        overrides.push_back(realtimeClientProvider.overrideWithValue(client.realtime));
        overrides.push_back(preferencesProvider.overrideWithValue(
            std::make_shared<PreferencesStore>(dir.filePath(client.session.userId() + ".ini"))));
        overrides.push_back(authControllerProvider.overrideWithValue(
            std::make_shared<AuthControllerHolder>(AuthState::signedIn(client.session))));
        overrides.push_back(messageKindServicesProvider.overrideWithValue(
            std::static_pointer_cast<MessageKindServices>(std::make_shared<kinds_test::FakeServices>())));
        view->container = std::make_unique<ProviderContainer>(std::move(overrides));
        view->window = std::make_unique<QWidget>();
        AppTheme::light().applyTo(view->window.get());
        view->window->setFixedSize(480, 720);
        auto* layout = new QVBoxLayout(view->window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view->search = new QLineEdit(view->window.get());
        view->search->setObjectName(QStringLiteral("conversationSearch"));
        layout->addWidget(view->search);
        view->timeline = new MessageTimeline(*view->container, std::make_shared<timeline_test::FakeActions>(),
                                             Clock::system(), view->window.get());
        layout->addWidget(view->timeline);
        view->composer = new QLineEdit(view->window.get());
        view->composer->setObjectName(QStringLiteral("composer"));
        layout->addWidget(view->composer);
        view->store = attachWorkflowCardKind(*view->timeline, *view->container);
        view->store->focusReturn = [composer = view->composer] { composer->setFocus(Qt::OtherFocusReason); };
        view->window->show();
        MessageTimelineInputs in;
        in.conversation = client.conversation(key);
        in.messages = client.messages(key);
        view->timeline->setInputs(std::move(in));
        drainEvents(10);
        views.push_back(std::move(view));
        return *views.back();
    }
    static std::optional<ChatMessage> lastCard(Client& client, const QString& key) {
        std::optional<ChatMessage> card;
        for (const ChatMessage& m : client.messages(key))
            if (m.msgType() == QLatin1String("workflow_card")) card = m;
        return card;
    }
    // The card's box in the list's viewport.
    static QRect cardBox(WorkflowChatView& view, const ChatMessage& card) {
        const int row = view.timeline->model()->rowOfId(card.localId());
        EXPECT_GE(row, 0);
        view.timeline->listView()->scrollTo(view.timeline->model()->index(row));
        drainEvents();
        const QRect rect = view.timeline->listView()->visualRect(view.timeline->model()->index(row));
        const TimelineRowGeometry g =
            MessageTimelineDelegate::geometry(*view.timeline->model(), row, rect.width(), AppTheme::light());
        return g.bodyParts.content.translated(rect.topLeft() + g.body.topLeft());
    }

    devserver::DevServer server;
    devserver::DevRealtimeServer realtimeServer{[this](const QString& t) { return server.userForAccessToken(t); }};
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<std::unique_ptr<WorkflowChatView>> views;
    QTemporaryDir dir;
};

}  // namespace

TEST_F(WorkflowCardDevServerTest, LinaStartsDemoApprovesInTheChatAndLinaSeesItApproved) {
    Client& demo = start("demo");
    Client& lina = start("lina");

    // lina starts a leave request in demo's company; its first step falls to the administrators.
    WorkflowRepository linaRepository(lina.api);
    const QList<WorkflowTemplate> templates =
        testing_support::await(linaRepository.fetchCompanyScopeTemplates(kWfCompany));
    const auto leave = std::find_if(templates.begin(), templates.end(),
                                    [](const WorkflowTemplate& t) { return t.name == QStringLiteral("请假"); });
    ASSERT_NE(leave, templates.end());
    const QList<WorkflowFormValue> values{{"leaveType", "请假类型", "年假"},
                                          {"startDate", "开始日期", "2026-12-21"},
                                          {"endDate", "结束日期", "2026-12-22"},
                                          {"days", "请假天数", "2"},
                                          {"reason", "请假事由", "回老家探亲"}};
    const WorkflowInstance started =
        testing_support::await(linaRepository.start(values, kWfCompany, *leave, QStringLiteral("李娜的年假")));
    EXPECT_EQ(started.status, "PENDING");
    EXPECT_TRUE(started.canWithdraw);

    // demo sees the card in the chat with lina and approves it there.
    ASSERT_TRUE(waitUntil([&] { return lastCard(demo, chat_test::kDemoLinaKey).has_value(); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return lastCard(lina, chat_test::kLinaDemoKey).has_value(); }, 15000));
    WorkflowChatView& demoView = show(demo, chat_test::kDemoLinaKey);
    WorkflowChatView& linaView = show(lina, chat_test::kLinaDemoKey);
    linaView.container->read(workflowRealtimeSyncProvider);
    const ChatMessage demoCard = *lastCard(demo, chat_test::kDemoLinaKey);
    const ChatMessage linaCard = *lastCard(lina, chat_test::kLinaDemoKey);
    ASSERT_TRUE(waitUntil([&] { return demoView.store->facts(demoCard).detail.has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return linaView.store->facts(linaCard).detail.has_value(); }));
    EXPECT_EQ(workflowCardActions(demoView.store->facts(demoCard)), WorkflowCardActions::approveReject);
    EXPECT_EQ(workflowCardActions(linaView.store->facts(linaCard)), WorkflowCardActions::withdraw);
    EXPECT_EQ(workflowCardTitle(demoView.store->facts(demoCard)), QStringLiteral("李娜提交的李娜的年假"));
    auto linaList = linaView.container->read(workflowListProvider(QStringLiteral("initiated")));
    ASSERT_TRUE(waitUntil([&] {
        linaList = linaView.container->read(workflowListProvider(QStringLiteral("initiated")));
        return linaList.hasValue();
    }));
    ASSERT_FALSE(workflowInstancesOf(linaList.value()).isEmpty());
    EXPECT_EQ(workflowInstancesOf(linaList.value()).first().status, "PENDING");
    demoView.window->grab().save(chat_test::snapshotFolder(QStringLiteral("workflow")) + "/card_pending.png");

    // "通过" sits at the right of the two buttons above "查看详情".
    const QRect box = cardBox(demoView, demoCard);
    const QPoint approve(box.right() - 12 - 40, box.bottom() - 12 - 36 - 10 - 18);
    QTest::mouseClick(demoView.timeline->listView()->viewport(), Qt::LeftButton, {}, approve);
    ASSERT_TRUE(waitUntil([&] {
        const auto facts = demoView.store->facts(demoCard);
        return facts.detail && facts.detail->status == u"APPROVED";
    }));
    EXPECT_EQ(workflowCardActions(demoView.store->facts(demoCard)), WorkflowCardActions::none);

    // lina's card and list follow the realtime update.
    ASSERT_TRUE(waitUntil([&] {
        const auto facts = linaView.store->facts(linaCard);
        return facts.detail && facts.detail->status == u"APPROVED";
    }));
    EXPECT_EQ(workflowCardStatusLabel(linaView.store->facts(linaCard).status()), QStringLiteral("已通过"));
    EXPECT_EQ(workflowResultFootnote(linaView.store->facts(linaCard))->sentence,
              QStringLiteral("陈晓明通过了审批：李娜提交的李娜的年假"));
    ASSERT_TRUE(waitUntil([&] {
        const auto list = linaView.container->read(workflowListProvider(QStringLiteral("initiated")));
        return list.hasValue() && !list.isLoading() && workflowInstancesOf(list.value()).first().status == u"APPROVED";
    }));
    linaView.window->grab().save(chat_test::snapshotFolder(QStringLiteral("workflow")) + "/card_approved.png");
}

// A withdrawn request leaves nobody waiting on it: neither the initiator's answer nor the
// approver's fresh copy lists a pending approver, and the card names no one as 待审批.
TEST_F(WorkflowCardDevServerTest, AWithdrawalLeavesNoApproverPending) {
    Client& demo = start("demo");
    Client& lina = start("lina");
    WorkflowRepository linaRepository(lina.api);
    const QList<WorkflowTemplate> templates =
        testing_support::await(linaRepository.fetchCompanyScopeTemplates(kWfCompany));
    const auto leave = std::find_if(templates.begin(), templates.end(), [](const WorkflowTemplate& t) {
        return t.name == QStringLiteral("请假");
    });
    ASSERT_NE(leave, templates.end());
    const QList<WorkflowFormValue> values{{"leaveType", "请假类型", "年假"},
                                          {"startDate", "开始日期", "2026-12-21"},
                                          {"endDate", "结束日期", "2026-12-22"},
                                          {"days", "请假天数", "2"},
                                          {"reason", "请假事由", "回老家探亲"}};
    const WorkflowInstance started = testing_support::await(
        linaRepository.start(values, kWfCompany, *leave, QStringLiteral("李娜的年假")));
    const WorkflowInstance withdrawn =
        testing_support::await(linaRepository.act(QStringLiteral("WITHDRAWN"), {}, started.id));
    WorkflowRepository demoRepository(demo.api);
    const WorkflowInstance approverCopy = testing_support::await(demoRepository.fetchDetail(started.id));
    EXPECT_FALSE(approverCopy.canApprove);
    for (const WorkflowInstance& copy : {withdrawn, approverCopy}) {
        EXPECT_EQ(copy.status, "WITHDRAWN");
        for (const WorkflowStep& step : copy.steps)
            for (const WorkflowApprover& a : step.approvers)
                EXPECT_NE(a.action, "PENDING") << step.name.toStdString() << " " << a.nickname.toStdString();
        WorkflowCardFacts facts;
        facts.detail = copy;
        EXPECT_FALSE(workflowLatestActionLine(facts).contains(QStringLiteral("待审批")))
            << workflowLatestActionLine(facts).toStdString();
    }
}

namespace {

// Types `text` into `w` as a key event with text (keyClicks aborts on non-ASCII).
void typeInto(QWidget* w, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

QPlainTextEdit* commentEditor(WorkflowChatView& view) {
    for (auto* e : view.timeline->listView()->viewport()->findChildren<QPlainTextEdit*>(
             QStringLiteral("workflowCommentEditor")))
        return e;
    return nullptr;
}

}  // namespace

// lina starts a request; demo types a comment into the card, which stays on the card as the
// timeline scrolls, rejects, and the server refuses once: the comment survives the refusal and
// goes with the second try, which lina's card shows; the decided card keeps no comment field.
TEST_F(WorkflowCardDevServerTest, DemoRejectsWithACommentThatSurvivesARefusal) {
    Client& demo = start("demo");
    Client& lina = start("lina");
    WorkflowRepository linaRepository(lina.api);
    const QList<WorkflowTemplate> templates =
        testing_support::await(linaRepository.fetchCompanyScopeTemplates(kWfCompany));
    const auto leave = std::find_if(templates.begin(), templates.end(),
                                    [](const WorkflowTemplate& t) { return t.name == QStringLiteral("请假"); });
    ASSERT_NE(leave, templates.end());
    const QList<WorkflowFormValue> values{{"leaveType", "请假类型", "事假"},
                                          {"startDate", "开始日期", "2026-12-24"},
                                          {"endDate", "结束日期", "2026-12-24"},
                                          {"days", "请假天数", "1"},
                                          {"reason", "请假事由", "办理证件"}};
    const WorkflowInstance started =
        testing_support::await(linaRepository.start(values, kWfCompany, *leave, QStringLiteral("李娜的事假")));
    ASSERT_TRUE(waitUntil([&] {
        const auto card = lastCard(demo, chat_test::kDemoLinaKey);
        return card && workflowPayloadInstanceId(card->payload()) == started.id;
    }, 15000));
    ASSERT_TRUE(waitUntil([&] { return lastCard(lina, chat_test::kLinaDemoKey).has_value(); }, 15000));
    WorkflowChatView& demoView = show(demo, chat_test::kDemoLinaKey);
    WorkflowChatView& linaView = show(lina, chat_test::kLinaDemoKey);
    linaView.container->read(workflowRealtimeSyncProvider);
    const ChatMessage demoCard = *lastCard(demo, chat_test::kDemoLinaKey);
    const ChatMessage linaCard = *lastCard(lina, chat_test::kLinaDemoKey);
    ASSERT_TRUE(waitUntil([&] { return demoView.store->facts(demoCard).detail.has_value(); }));
    ASSERT_EQ(workflowCardActions(demoView.store->facts(demoCard)), WorkflowCardActions::approveReject);

    // The comment field opens over the card's comment box and takes what demo types. demo's
    // window is the one clicked in, so it is the active one (lina's was shown last).
    demoView.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(demoView.window.get()));
    QWidget* viewport = demoView.timeline->listView()->viewport();
    QRect box = cardBox(demoView, demoCard);
    const int buttonsTop = box.bottom() - 12 - 36 - 10 - 36;
    const QPoint commentPoint(box.left() + 40, buttonsTop - 8 - 22);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, commentPoint);
    QPointer<QPlainTextEdit> editor = commentEditor(demoView);
    ASSERT_FALSE(editor.isNull());
    ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }));
    const QString comment = QStringLiteral("请补充证件办理的预约单，谢谢");
    typeInto(editor, comment);
    EXPECT_EQ(demoView.store->comment(demoCard.localId()), comment);
    // Two lines at most, in the card: its box is two lines high and it wraps.
    EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_GE(editor->height(), 2 * editor->fontMetrics().lineSpacing());
    EXPECT_LT(editor->height(), 4 * editor->fontMetrics().lineSpacing());
    demoView.window->grab().save(chat_test::snapshotFolder(QStringLiteral("workflow")) + "/card_comment.png");

    // It moves with the card when the timeline scrolls. The card's place is read again here: a
    // message that arrived meanwhile may have moved the timeline since the click.
    box = cardBox(demoView, demoCard);
    QScrollBar* bar = demoView.timeline->listView()->verticalScrollBar();
    const int offset = editor->geometry().top() - box.top();
    ASSERT_GT(bar->value(), 40);
    bar->setValue(bar->value() - 40);
    drainEvents();
    const int row = demoView.timeline->model()->rowOfId(demoCard.localId());
    const QRect rowRect = demoView.timeline->listView()->visualRect(demoView.timeline->model()->index(row));
    const TimelineRowGeometry g =
        MessageTimelineDelegate::geometry(*demoView.timeline->model(), row, rowRect.width(), AppTheme::light());
    const QRect moved = g.bodyParts.content.translated(rowRect.topLeft() + g.body.topLeft());
    EXPECT_EQ(moved.top(), box.top() + 40);
    EXPECT_EQ(editor->geometry().top() - moved.top(), offset);

    // Disabled while the card is busy.
    server.setDelay(400, QStringLiteral("/im/workflow/approve"));
    server.failRequests(500, 1, QStringLiteral("/im/workflow/approve"));
    demoView.store->act(demoCard, QStringLiteral("REJECTED"));
    EXPECT_TRUE(demoView.store->busy(demoCard.localId()));
    EXPECT_FALSE(editor->isEnabled());
    // The field gives its focus back to the composer, never to the next widget of the window
    // (the conversation search, where the next keys would filter the list).
    EXPECT_EQ(QApplication::focusWidget(), demoView.composer);
    // The server refuses: the comment is still there, in the store and in the field.
    ASSERT_TRUE(waitUntil([&] { return !demoView.store->busy(demoCard.localId()); }, 10000));
    server.clearFaults();
    EXPECT_EQ(demoView.store->comment(demoCard.localId()), comment);
    drainEvents();
    ASSERT_FALSE(editor.isNull()) << "the field closed while the card was busy";
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_EQ(editor->toPlainText(), comment);
    EXPECT_EQ(demoView.store->facts(demoCard).detail->status, "PENDING");

    // "驳回" on the card sends it again, with the comment. This time the chat has no composer (a
    // stranger's, a push-only peer's): the field's focus stays with the card's list, never
    // passing on to the conversation search.
    demoView.composer->hide();
    editor->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }));
    box = cardBox(demoView, demoCard);
    const QPoint reject(box.left() + 12 + 40, box.bottom() - 12 - 36 - 10 - 18);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, reject);
    EXPECT_EQ(QApplication::focusWidget(), demoView.timeline->listView());
    ASSERT_TRUE(waitUntil([&] {
        const auto facts = demoView.store->facts(demoCard);
        return facts.detail && facts.detail->status == u"REJECTED";
    }, 10000));
    EXPECT_NE(QApplication::focusWidget(), demoView.search);
    EXPECT_EQ(QApplication::focusWidget(), demoView.timeline->listView());
    EXPECT_TRUE(demoView.store->comment(demoCard.localId()).isEmpty());
    // Decided, the card has no comment box: the field, left without the focus by the refusal,
    // goes with it and covers nothing of the card ("查看详情" takes its clicks again).
    drainEvents();
    EXPECT_TRUE(editor.isNull()) << "an empty comment field stays over the decided card";
    box = cardBox(demoView, demoCard);
    for (QWidget* child : viewport->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(child->isVisible() && child->geometry().intersects(box)) << child->objectName().toStdString();
    const WorkflowInstance stored = testing_support::await(linaRepository.reloadDetail(started.id));
    QStringList comments;
    for (const WorkflowStep& s : stored.steps)
        for (const WorkflowApprover& a : s.approvers)
            if (!a.comment.isEmpty()) comments << a.comment;
    EXPECT_EQ(comments, QStringList{comment});
    ASSERT_TRUE(waitUntil([&] {
        const auto facts = linaView.store->facts(linaCard);
        return facts.detail && facts.detail->status == u"REJECTED";
    }, 10000));
    EXPECT_EQ(workflowCardStatusLabel(linaView.store->facts(linaCard).status()), QStringLiteral("已驳回"));
}
