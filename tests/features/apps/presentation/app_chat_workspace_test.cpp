// The app chat workspace's session logic against fake requests: ids, bootstrap and the
// session's history, sending with the context token once, the session list and binding.

#include "features/apps/presentation/app_chat_workspace.h"

#include "core/errors/app_errors.h"
#include "core/widgets/ui_snapshot.h"
#include "features/providers/state_providers.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::U;
using testing_support::await;

namespace app_chat_workspace_test {

namespace {

// Drives a real AppChatWorkspace against a fake service object that records requests as text and
// answers from lists a test fills in. The fixture puts the fake into a provider container, builds
// the workspace on it and drains the event loop, so a test sets the fake's views before it calls
// open(). The test then acts on the workspace or its panel and compares the fake's log, the
// recorded routes and the workspace's own state. The binding prompt is either a scripted answer or
// the real dialog, and that too is chosen before open().
class FakeAppChatServices final : public AppChatServices {
public:
    QList<ConnectorView> views;  // bootstrap answers in order; the last repeats
    std::vector<ChatMessage> scopedHistory;
    std::vector<ChatMessage> unscopedHistory;
    bool redeemFails = false;
    // Holds the redeem until it fires.
    std::shared_ptr<QTimer> redeemGate;
    QStringList log;
    QList<AssistantMessageRoute> routes;

    QCoro::Task<ConnectorView> bootstrap(QString installationId, QString session,
                                         std::optional<QString> token) override {
        // A missing token is logged as a dash: "bootstrap:inst-1/desktop_42_1/-" is the
        // installation, the session and no token.
        log << QStringLiteral("bootstrap:%1/%2/%3").arg(installationId, session, token.value_or(QStringLiteral("-")));
        // Takes an answer off the front only while more than one is left, so the last one stays
        // for later bootstraps. An empty list gives a default ConnectorView instead of failing.
        const ConnectorView view = views.size() > 1 ? views.takeFirst() : views.value(0);
        co_return view;
    }
    QCoro::Task<ConnectorView> resolveView(QString, QString session, std::optional<QString> viewKey,
                                           std::optional<QString>) override {
        log << QStringLiteral("resolve:%1/%2").arg(session, viewKey.value_or(QStringLiteral("-")));
        // The answer ignores views and is the same for every key, so tests of sub-views look at
        // the logged request.
        co_return ConnectorView::fromJson(Json::parse(R"({"title":"list"})"));
    }
    QCoro::Task<void> reportInteraction(QString, std::optional<QString>, QString token, QString text, QString session,
                                        std::optional<Json>) override {
        log << QStringLiteral("report:%1/%2/%3").arg(token, text, session);
        co_return;
    }
    QCoro::Task<void> redeemBinding(QString code, QString installationId) override {
        log << QStringLiteral("redeem:%1/%2").arg(code, installationId);
        // Without a gate the redeem finishes without waiting. With one it stays suspended here
        // until the test starts the timer, and redeemFails is read only after that.
        if (redeemGate) co_await qCoro(redeemGate.get(), &QTimer::timeout);
        // Worded as the REST client words a refusal: the envelope's code before its message.
        if (redeemFails) throw ImApiException(QStringLiteral("[400] 授权码无效或已过期"));
    }
    QCoro::Task<std::vector<ChatMessage>> fetchHistory(Conversation, QString session, bool unscoped) override {
        log << QStringLiteral("history:%1/%2").arg(session, unscoped ? QStringLiteral("all") : QStringLiteral("one"));
        // The session id picks the answer while the log records the flag, so both can be checked:
        // an empty session with the flag set logs "history:/all".
        co_return session.isEmpty() ? unscopedHistory : scopedHistory;
    }
    QCoro::Task<void> sendText(Conversation, QString text, AssistantMessageRoute route) override {
        log << QStringLiteral("send:") + text;
        // Kept in sending order, one per message, so a test can see what the second send no longer
        // carries.
        routes << route;
        co_return;
    }
};

// The id doubles as server id and text. Session and surface type are the parameters because the
// history test filters on them.
ChatMessage botMessage(const QString& id, const QString& session, const QString& surfaceType = QStringLiteral("app_chat")) {
    ChatMessageFields f;
    f.localId = id;
    f.serverId = id;
    f.sentAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
    f.surfaceSessionId = session;
    f.surfaceType = surfaceType;
    f.msgType = QStringLiteral("text");
    f.contentText = id;
    f.syncState = MessageSyncState::Sent;
    return ChatMessage(std::move(f));
}

// The binding dialog answering at once: cancelled, or the code run through its request.
QCoro::Task<bool> answerCode(std::optional<QString> code, std::function<QCoro::Task<void>(QString)> redeem) {
    // No code stands for a cancelled prompt: the answer is false and no request is made.
    if (!code) co_return false;
    try {
        co_await redeem(*code);
    } catch (...) {
        // Any failure of the redeem becomes false, the same answer as a cancel, so the caller sees
        // no exception.
        co_return false;
    }
    co_return true;
}

class AppChatWorkspaceTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeAppChatServices> services = std::make_shared<FakeAppChatServices>();
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<AppChatWorkspace> workspace;
    // Read each time the prompt is asked, not when the workspace is opened, so a test can change
    // it between two attempts. Unset means the user cancels.
    std::optional<QString> code;
    // The workspace's own binding dialog instead of answerCode.
    bool realDialog = false;

    // Builds a new container and a new workspace. The container is replaced first, so a test that
    // opens twice must reset the earlier workspace beforehand: that one was built on the container
    // being destroyed.
    AppChatWorkspace& open() {
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            appChatServicesProvider.overrideWithValue(std::static_pointer_cast<AppChatServices>(services))});
        AppChatWorkspaceHooks hooks;
        hooks.withoutChat = true;
        // The frozen clock makes local session ids predictable and leaves only the counter to tell
        // two of them apart.
        hooks.nowMicros = [] { return qint64(42); };
        if (!realDialog) {
            // Holds a plain pointer to the fixture, which works because TearDown destroys the
            // workspace while the fixture still exists.
            hooks.promptCode = [this](QWidget*, std::function<QCoro::Task<void>(QString)> redeem) {
                return answerCode(code, std::move(redeem));
            };
        }
        workspace = std::make_unique<AppChatWorkspace>(
            *container, Conversation::appChatStub(QStringLiteral("bot-1"), U("客户助手")), QStringLiteral("inst-1"),
            QStringLiteral("bot-1"), std::move(hooks));
        testing_support::drainEvents();
        return *workspace;
    }
    void TearDown() override {
        // The workspace was constructed on the container, so it goes first. The events drained in
        // between let deferred work finish while the container is still there.
        workspace.reset();
        testing_support::drainEvents();
        container.reset();
    }
};

}  // namespace

// Closing the workspace tells everybody else that its panel went: a style sheet's cache that
// missed it kept the freed panel and touched it at the next application style sheet.
TEST_F(AppChatWorkspaceTest, ThePanelsEndIsHeardBeyondTheWorkspace) {
    services->views = {ConnectorView::fromJson(Json{{"state", "ready"}})};
    AppChatWorkspace& w = open();
    ASSERT_NE(w.panel(), nullptr);
    bool heard = false;
    // The result is checked right after the reset, with no event loop in between, so a panel whose
    // deletion was only scheduled would fail here.
    QObject::connect(w.panel(), &QObject::destroyed, [&heard] { heard = true; });
    workspace.reset();
    EXPECT_TRUE(heard);
}

TEST_F(AppChatWorkspaceTest, LocalIdsInOneMicrosecondStillDifferAndTheServersIdIsAdopted) {
    services->views = {ConnectorView::fromJson(Json{{"state", "ready"}})};
    AppChatWorkspace& w = open();
    // The view carries no session id, so the workspace keeps the one it made up: "desktop_", the
    // clock's 42 and a counter that starts at 1.
    EXPECT_EQ(services->log.first(), QStringLiteral("bootstrap:inst-1/desktop_42_1/-"));
    EXPECT_EQ(w.surfaceSessionId(), QStringLiteral("desktop_42_1"));
    // The clock still says 42, so only the counter moves, to 2.
    await(w.startNewSession());
    EXPECT_EQ(w.surfaceSessionId(), QStringLiteral("desktop_42_2"));

    // A session id from the server replaces the local one after trimming, " s-9 " becoming s-9,
    // and the session then counts as confirmed.
    services->views = {ConnectorView::fromJson(Json{{"surfaceSessionId", " s-9 "}})};
    await(w.startNewSession());
    EXPECT_EQ(w.surfaceSessionId(), QStringLiteral("s-9"));
    EXPECT_TRUE(w.isSessionConfirmed());
}

TEST_F(AppChatWorkspaceTest, AnEmptyViewShowsOlderAppChatMessagesUnscoped) {
    // scopedHistory stays empty, so neither the view nor its session has anything to show, and the
    // workspace turns to the wider read.
    services->views = {ConnectorView::fromJson(Json{{"state", "empty"}})};
    // Only old-1 may be left after filtering: side has a session id starting with "sidecar_", and
    // agent has no session and the surface type ai_agent.
    services->unscopedHistory = {botMessage(QStringLiteral("old-1"), QStringLiteral("s-1")),
                                 botMessage(QStringLiteral("side"), QStringLiteral("sidecar_x")),
                                 botMessage(QStringLiteral("agent"), QString(), QStringLiteral("ai_agent"))};
    AppChatWorkspace& w = open();
    EXPECT_TRUE(services->log.contains(QStringLiteral("history:/all")));
    EXPECT_TRUE(w.isUnscopedHistory());
    ASSERT_EQ(w.historyMessages().size(), 1);
    EXPECT_EQ(w.historyMessages().first().localId(), QStringLiteral("old-1"));
}

TEST_F(AppChatWorkspaceTest, SendingCarriesTheContextTokenOnce) {
    // One context has a token and the other only a label, the two cases that sending treats
    // differently below.
    services->views = {ConnectorView::fromJson(Json::parse(R"({"surfaceSessionId":"s-1","actions":[
        {"type":"selectContext","label":"客户A","contextToken":"ctx-a"},
        {"type":"selectContext","label":"仅标签"}]})"))};
    AppChatWorkspace& w = open();
    ASSERT_EQ(w.chips().size(), 2);
    // The action is given to the panel but the token is read from the workspace, so this also
    // checks that the panel passes a selection on.
    await(w.panel()->handleAction(ConnectorAction::fromJson(Json{{"type", "selectContext"}, {"contextToken", "ctx-a"}, {"label", "客户A"}})));
    EXPECT_EQ(w.selectedContextToken(), std::optional<QString>(QStringLiteral("ctx-a")));
    await(w.sendAppChatText(QStringLiteral("第一句")));
    await(w.sendAppChatText(QStringLiteral("第二句")));
    // The first message takes ctx-a and uses it up. The second goes out without a token, and the
    // workspace and the panel both drop the selected key, so the two stay in step.
    ASSERT_EQ(services->routes.size(), 2);
    EXPECT_EQ(services->routes[0].contextToken, std::optional<QString>(QStringLiteral("ctx-a")));
    EXPECT_EQ(services->routes[0].surfaceSessionId, std::optional<QString>(QStringLiteral("s-1")));
    EXPECT_EQ(services->routes[1].contextToken, std::nullopt);
    EXPECT_FALSE(w.selectedContextKey());
    EXPECT_FALSE(w.panel()->selectedContextKey());

    // Without a token the label serves as the key. Sending has nothing to use up here, so the
    // selection is still there afterwards.
    await(w.panel()->handleAction(ConnectorAction::fromJson(Json{{"type", "selectContext"}, {"label", "仅标签"}})));
    await(w.sendAppChatText(QStringLiteral("第三句")));
    EXPECT_EQ(w.selectedContextKey(), std::optional<QString>(U("仅标签")));
}

TEST_F(AppChatWorkspaceTest, SessionListMenuAndCallbacks) {
    services->views = {ConnectorView::fromJson(Json{{"state", "ready"}})};
    AppChatWorkspace& w = open();
    // The view offers no session list action, so the menu is off and asking for the history ends
    // in a notice.
    EXPECT_FALSE(w.menuButton()->isEnabled());
    await(w.openSessionHistory());
    EXPECT_EQ(w.notices(), (QStringList{U("暂无会话记录")}));

    // The workspace sees these actions only through another bootstrap, which the new session
    // triggers.
    services->views = {ConnectorView::fromJson(Json::parse(R"({"surfaceSessionId":"s-2","actions":[
        {"type":"openView","label":"全部会话","viewKey":"session.list"},
        {"type":"callback","label":"同步","callbackToken":"cb-1"}]})"))};
    await(w.startNewSession());
    EXPECT_TRUE(w.menuButton()->isEnabled());
    ASSERT_TRUE(w.historyAction());
    // An empty log lets the next check compare it whole: opening the list makes one resolve
    // request, with session s-2 and the view key, and nothing else.
    services->log.clear();
    await(w.openSessionHistory());
    EXPECT_EQ(services->log, (QStringList{"resolve:s-2/session.list"}));
    ASSERT_TRUE(w.panel()->subView());

    services->log.clear();
    w.panel()->closeSubView();
    await(w.panel()->handleAction(ConnectorAction::fromJson(Json{{"type", "callback"}, {"label", "同步"}, {"callbackToken", "cb-1"}})));
    // Expanding with nothing to show reads the older app chat messages as well.
    EXPECT_TRUE(services->log.contains(U("report:cb-1/同步/s-2")));
    EXPECT_TRUE(w.isExpanded());
    // The thinking state lives in the container under the conversation's local key, so an equal
    // stub built here reaches what the workspace set.
    EXPECT_TRUE(container->read(assistantThinkingProvider(Conversation::appChatStub(QStringLiteral("bot-1"), U("客户助手")).localKey())));
    // A callback without a token ends in a notice on the panel that names the missing field.
    await(w.panel()->handleAction(ConnectorAction::fromJson(Json{{"type", "callback"}, {"label", "x"}})));
    EXPECT_EQ(w.panel()->notices().last(), U("缺少 callbackToken"));
}

TEST_F(AppChatWorkspaceTest, BindingByCode) {
    services->views = {ConnectorView::fromJson(Json{{"state", "bind_required"}})};
    AppChatWorkspace& w = open();
    code.reset();
    EXPECT_FALSE(await(w.redeemBinding()));
    code = QStringLiteral(" CRM-2024 ");
    // The fake throws, answerCode turns that into false, and redeemBinding must hand the false on.
    services->redeemFails = true;
    EXPECT_FALSE(await(w.redeemBinding()));
    services->redeemFails = false;
    EXPECT_TRUE(await(w.redeemBinding()));
    EXPECT_EQ(w.notices().last(), U("绑定成功"));
    // answerCode passes the code on with its spaces, so the trimming to CRM-2024 happens in the
    // function the workspace gave it.
    EXPECT_TRUE(services->log.contains(QStringLiteral("redeem:CRM-2024/inst-1")));
}

// "去绑定" opens the code dialog, which stays with the code and the reason until the code is
// taken; the button waits meanwhile.
TEST_F(AppChatWorkspaceTest, TheBindingDialogKeepsTheCodeAndSaysWhyUntilTheCodeIsTaken) {
    // open() uses up the first view. The second answers the bootstrap after a successful redeem,
    // and its ready state takes the panel off the bind body.
    services->views = {ConnectorView::fromJson(Json{{"state", "bind_required"}}),
                       ConnectorView::fromJson(Json{{"state", "ready"}, {"title", "客户助手"}})};
    realDialog = true;
    AppChatWorkspace& w = open();
    ASSERT_EQ(w.panel()->bodyName(), QStringLiteral("bind"));
    auto* bind = qobject_cast<QPushButton*>(w.panel()->bindButton());
    ASSERT_TRUE(bind);
    bind->click();
    QDialog* dialog = nullptr;
    // The dialog is looked up by object name until it is visible, since click() may return before
    // it is shown.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        dialog = w.findChild<QDialog*>(QStringLiteral("appTextPrompt"));
        return dialog && dialog->isVisible();
    }));
    EXPECT_FALSE(bind->isEnabled());
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("appTextPromptField"));
    auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("appTextPromptConfirm"));
    auto* error = dialog->findChild<QLabel*>(QStringLiteral("appTextPromptError"));
    ASSERT_TRUE(field && confirm && error);
    // An empty field is refused by the dialog itself. The two redeem entries counted at the end
    // prove it: one refused, one accepted, none for this click.
    confirm->click();
    testing_support::drainEvents();
    EXPECT_EQ(error->text(), U("请输入授权码"));
    field->setText(QStringLiteral(" CRM-2024 "));
    services->redeemFails = true;
    // The focus starts in the field so that the check after the refusal has a known place to
    // compare with.
    field->setFocus();
    confirm->click();
    testing_support::drainEvents();
    EXPECT_TRUE(dialog->isVisible());
    // The server's reason without its code; the focus back in the field, which keeps its room.
    EXPECT_EQ(error->text(), U("授权码无效或已过期"));
    EXPECT_EQ(field->text(), QStringLiteral(" CRM-2024 "));
    EXPECT_EQ(QApplication::focusWidget(), field);
    // The error line needs room in the dialog, and the field must not be squeezed below its size
    // hint to make it.
    EXPECT_GE(field->height(), field->sizeHint().height());
    dialog->grab().save(ui_test::snapshotDir() + QStringLiteral("/app_chat_code_error.png"));
    EXPECT_FALSE(bind->isEnabled());
    services->redeemFails = false;
    confirm->click();
    // The body changes only when the second view has arrived, so this wait covers the redeem and
    // the bootstrap after it.
    ASSERT_TRUE(testing_support::waitUntil([&] { return w.panel()->bodyName() != QStringLiteral("bind"); }));
    EXPECT_EQ(w.notices().last(), U("绑定成功"));
    EXPECT_EQ(services->log.filter(QStringLiteral("redeem:")).size(), 2);
    // Lets a deferred deletion of the dialog run before looking for it.
    testing_support::drainEvents();
    EXPECT_EQ(w.findChild<QDialog*>(QStringLiteral("appTextPrompt")), nullptr);
}

// A sign-out deletes the app chat while its binding dialog is open or its code is redeemed.
TEST_F(AppChatWorkspaceTest, DeletingTheAppChatWhileTheBindingDialogIsOpenEndsTheWait) {
    // In the first pass the dialog waits for a code; in the second a redeem is suspended at the
    // gate.
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "open");
        services->views = {ConnectorView::fromJson(Json{{"state", "bind_required"}})};
        // The timer isn't started yet, so the redeem of the second pass can't finish by itself.
        services->redeemGate = std::make_shared<QTimer>();
        realDialog = true;
        AppChatWorkspace& w = open();
        qobject_cast<QPushButton*>(w.panel()->bindButton())->click();
        QDialog* dialog = nullptr;
        ASSERT_TRUE(testing_support::waitUntil([&] {
            dialog = w.findChild<QDialog*>(QStringLiteral("appTextPrompt"));
            return dialog && dialog->isVisible();
        }));
        if (running) {
            dialog->findChild<QLineEdit*>(QStringLiteral("appTextPromptField"))->setText(QStringLiteral("X-1"));
            dialog->findChild<QPushButton*>(QStringLiteral("appTextPromptConfirm"))->click();
            testing_support::drainEvents();
        }
        // A QPointer turns null when its object is destroyed, so it can still be asked after the
        // workspace has gone, unlike the plain pointer.
        QPointer<QDialog> watched(dialog);
        workspace.reset();
        testing_support::drainEvents();
        EXPECT_TRUE(watched.isNull());
        // Fires the gate after the workspace is gone. In the second pass this resumes the
        // suspended redeem, and whatever follows it must run without touching freed objects; in
        // the first pass no redeem waits on the timer.
        services->redeemGate->setSingleShot(true);
        services->redeemGate->start(0);
        testing_support::drainEvents();
    }
}

}  // namespace app_chat_workspace_test
