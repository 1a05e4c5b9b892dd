// The host panel's state machine against fake callbacks: start, resuming, actions, chips,
// callbacks, the bind-required screen and the guards of overlapping requests.

#include "features/apps/presentation/app_chat_host_panel.h"
#include "features/apps/presentation/connector_view_parts.h"

#include "core/errors/app_errors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/ui_snapshot.h"
#include "features/apps/presentation/connector_view_widget.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::U;

namespace app_chat_panel_test {

namespace {

// Turns a JSON literal into the same type the panel gets from its callbacks, so a test can write
// an app's answer as text.
ConnectorView viewOf(const char* json) { return ConnectorView::fromJson(Json::parse(json)); }

// The counts in the tests come from here: two selectContext items give two chips, one with a token
// and one with only a label, and two actions give a menu of two. Changing an entry shifts the
// expected sizes and chip positions.
const char* kWorkbench = R"({"state":"ready","title":"客户助手","message":"今天想处理什么？",
    "blocks":[{"type":"actionGrid","items":[
        {"label":"客户A","action":{"type":"selectContext","contextToken":"ctx-a"}},
        {"label":"仅标签","action":{"type":"selectContext"}}]}],
    "actions":[{"type":"openView","label":"报表","viewKey":"report"},
               {"type":"callback","label":"同步","callbackToken":"cb-1"}]})";

// A request the test answers when it wants.
struct Gate {
    // Shared, since the waiting coroutine and the test both hold the gate. The timer serves only
    // as a signal to await; nothing starts it before release().
    std::shared_ptr<QTimer> timer = std::make_shared<QTimer>();
    ConnectorView answer;
    // Takes precedence over `answer` when set. Either one has to be filled in before the event
    // loop runs after release(), because gated() reads them on waking.
    std::exception_ptr failure;
    void release() {
        timer->setSingleShot(true);
        // A zero timeout fires from the event loop, not from inside release(). The waiting load
        // goes on only once the test drains events or waits.
        timer->start(0);
    }
};

// Takes the shared pointer by value, so the coroutine frame keeps the gate and its timer alive
// across the suspension.
QCoro::Task<ConnectorView> gated(std::shared_ptr<Gate> gate) {
    co_await qCoro(gate->timer.get(), &QTimer::timeout);
    if (gate->failure) std::rethrow_exception(gate->failure);
    co_return gate->answer;
}

// Finishes without suspending, so a load answered this way needs no release.
QCoro::Task<ConnectorView> ready(ConnectorView view) { co_return view; }
// The co_return after the throw is never reached, but it makes the function a coroutine. The error
// is therefore kept in the task and comes out where the task is awaited, not at the call.
QCoro::Task<ConnectorView> failing(QString text) {
    throw AppError(text);
    co_return ConnectorView{};
}

// Stands in for everything around the panel: it answers the requests and records what the panel
// reports. The callbacks capture its address, so it must stay in place and outlive each panel
// built from them.
struct Fake {
    // Answers of loadView in order; the last one repeats. A gate instead when `gateLoads`.
    QList<ConnectorView> loads{viewOf(kWorkbench)};
    bool gateLoads = false;
    // One gate per load in the order of the calls, so gates[0] belongs to the first gated load and
    // gates[1] to the next.
    QList<std::shared_ptr<Gate>> gates;
    // May stay empty: callbacks() then answers with a plain sub-view.
    std::function<QCoro::Task<ConnectorView>(ConnectorAction)> resolve;
    // Has no default answer. A test that sends a callback action sets it first, since calling an
    // empty std::function throws.
    std::function<QCoro::Task<std::optional<ConnectorView>>(ConnectorAction)> submit;
    bool redeemAnswer = false;

    // One entry per call, in call order. Comparing the whole list therefore checks the sequence
    // and also that nothing else was called.
    QStringList log;
    QList<std::optional<QString>> loadTokens;
    QList<ConnectorAction> menu;
    QList<ConnectorAction> chips;
    std::optional<QString> contextToken, contextKey;
    // Counts the notices themselves, because clearing an already empty selection leaves the two
    // optionals unchanged.
    int contextChanges = 0;
    AppChatActionHandler handler;

    AppChatPanelCallbacks callbacks() {
        AppChatPanelCallbacks c;
        c.loadView = [this](std::optional<QString> token, std::optional<QString> session) {
            // A dash marks an absent value: a load without token or session is logged as
            // "load:-/-", one with both as "load:tok-7/s-7".
            log << QStringLiteral("load:") + token.value_or(QStringLiteral("-")) + QLatin1Char('/') +
                       session.value_or(QStringLiteral("-"));
            loadTokens << token;
            // A gated load leaves `loads` untouched; its answer comes from the gate the test fills
            // in.
            if (gateLoads) {
                auto gate = std::make_shared<Gate>();
                gates << gate;
                return gated(gate);
            }
            // With two views queued, the first load takes one and the second and later loads all
            // get the other. The list must hold at least one view, as first() needs an element.
            const ConnectorView view = loads.size() > 1 ? loads.takeFirst() : loads.first();
            return ready(view);
        };
        c.resolveView = [this](ConnectorAction action) {
            log << QStringLiteral("resolve:") + action.viewKey;
            return resolve ? resolve(std::move(action)) : ready(viewOf(R"({"title":"子视图"})"));
        };
        c.submitCallback = [this](ConnectorAction action) {
            log << QStringLiteral("callback:") + action.callbackToken();
            return submit(std::move(action));
        };
        // A coroutine lambda reaches its captures through the closure object. The log line runs
        // before any suspension, while that closure is still there.
        c.onSessionChanged = [this](ConnectorView, QString token) -> QCoro::Task<void> {
            log << QStringLiteral("session:") + token;
            co_return;
        };
        c.onPrepareNewSession = [this] { log << QStringLiteral("prepare"); };
        c.onContextChanged = [this](std::optional<QString> token, std::optional<QString> key) {
            contextToken = token;
            contextKey = key;
            ++contextChanges;
        };
        c.onMenuActions = [this](QList<ConnectorAction> actions) { menu = actions; };
        c.onContextChips = [this](QList<ConnectorAction> list) { chips = list; };
        c.registerActionHandler = [this](AppChatActionHandler h) { handler = std::move(h); };
        c.onRedeemBinding = [this]() -> QCoro::Task<bool> {
            // The answer is read when the panel calls, so a test can change redeemAnswer after the
            // panel was built.
            log << QStringLiteral("redeem");
            co_return redeemAnswer;
        };
        c.onExpandConversation = [this] { log << QStringLiteral("expand"); };
        c.onCollapseConversation = [this] { log << QStringLiteral("collapse"); };
        // Agrees at once, so link actions reach openUrl without a dialog to answer.
        c.confirmUrl = [](QWidget*, const QString&) -> QCoro::Task<bool> { co_return true; };
        c.openUrl = [this](const QUrl& url) { log << QStringLiteral("open:") + url.toString(); };
        return c;
    }
};

// A nullopt stands for an accepted callback that brings no view of its own.
QCoro::Task<std::optional<ConnectorView>> callbackAnswer(std::optional<ConnectorView> view) { co_return view; }
// Same shape as failing(): the unreachable co_return keeps the error inside the task until it is
// awaited.
QCoro::Task<std::optional<ConnectorView>> callbackFailure() {
    throw AppError(QStringLiteral("提交失败"));
    co_return std::nullopt;
}

ConnectorAction actionOf(const char* json) { return ConnectorAction::fromJson(Json::parse(json)); }

class AppChatHostPanelTest : public ::testing::Test {
protected:
    // Declared before the panel so that it is destroyed after it. The panel still calls
    // registerActionHandler while it goes, and that writes into this object.
    Fake fake;
    std::unique_ptr<AppChatHostPanel> panel;

    // Draining the events lets the first load run. With ungated answers the panel has settled on
    // return; with gateLoads it is still waiting for gates[0].
    AppChatHostPanel& start(bool expanded = false) {
        panel = std::make_unique<AppChatHostPanel>(fake.callbacks(), std::nullopt, expanded);
        testing_support::drainEvents();
        return *panel;
    }
    // Waits until the action has finished, so it suits answers that arrive without the test's
    // help. The gated tests use startTask instead and release the load themselves.
    void act(const char* json) {
        testing_support::await(panel->handleAction(actionOf(json)));
        testing_support::drainEvents();
    }
};

}  // namespace

TEST_F(AppChatHostPanelTest, StartLoadsTheWorkbenchAndHandsOnMenuAndChips) {
    AppChatHostPanel& p = start();
    // The session notice is sent even for a load without a token, and then carries an empty one.
    EXPECT_EQ(fake.log, (QStringList{"load:-/-", "session:"}));
    EXPECT_FALSE(p.isBusy());
    EXPECT_EQ(p.bodyName(), QStringLiteral("content"));
    ASSERT_EQ(fake.menu.size(), 2);
    ASSERT_EQ(fake.chips.size(), 2);
    EXPECT_EQ(fake.contextChanges, 1);  // a reload clears the selection with notice
    EXPECT_TRUE(fake.handler);
    panel.reset();
    EXPECT_FALSE(fake.handler);  // unregistered when the panel goes
}

TEST_F(AppChatHostPanelTest, StartResumesTheLatestSessionFromTheSessionList) {
    // Two loads are queued: the first view offers the session list, the second is the resumed
    // session itself.
    fake.loads = {viewOf(R"({"actions":[{"type":"openView","label":"历史会话","viewKey":"sessions"}]})"),
                  viewOf(R"({"surfaceSessionId":"s-7"})")};
    fake.resolve = [](ConnectorAction) {
        return ready(viewOf(R"({"blocks":[{"type":"list","items":[
            {"action":{"type":"switchSession","sessionInitToken":"tok-7","surfaceSessionId":"s-7"}}]}]})"));
    };
    start();
    // The whole path in one list: the plain load, the lookup of the session list, then the switch
    // with the token and session id from its only entry. The expand comes last, after the session
    // was loaded.
    EXPECT_EQ(fake.log, (QStringList{"load:-/-", "session:", "resolve:sessions", "prepare", "load:tok-7/s-7",
                                     "session:tok-7", "expand"}));
    ASSERT_TRUE(panel->lastSessionListAction());
}

TEST_F(AppChatHostPanelTest, SessionActions) {
    start();
    fake.log.clear();
    // A token of nothing but spaces counts as missing, and the switch is dropped before any
    // callback is made.
    act(R"({"type":"switchSession","sessionInitToken":"   "})");
    EXPECT_TRUE(fake.log.isEmpty());
    act(R"({"type":"newSession"})");
    // Without a token the conversation collapses before the load; with one, as in the next step,
    // it expands after the load.
    EXPECT_EQ(fake.log, (QStringList{"prepare", "collapse", "load:-/-", "session:"}));
    fake.log.clear();
    act(R"({"type":"newSession","sessionInitToken":"t2"})");
    EXPECT_EQ(fake.log, (QStringList{"prepare", "load:t2/-", "session:t2", "expand"}));
    fake.log.clear();
    // Here the session id sits inside "surface", while the resume test above has it flat as
    // surfaceSessionId. Both forms reach loadView as the second argument.
    act(R"({"type":"resumeSession","sessionInitToken":"t3","surface":{"sessionId":"s3"}})");
    EXPECT_EQ(fake.log, (QStringList{"prepare", "load:t3/s3", "session:t3", "expand"}));
}

TEST_F(AppChatHostPanelTest, ChipsSelectAndDeselect) {
    start(true);
    act(R"({"type":"selectContext","contextToken":"ctx-a","label":"客户A"})");
    EXPECT_EQ(fake.contextToken, std::optional<QString>(QStringLiteral("ctx-a")));
    // The key is the token when the action has one, and the label otherwise, as the label-only
    // chip below shows.
    EXPECT_EQ(panel->selectedContextKey(), std::optional<QString>(QStringLiteral("ctx-a")));
    EXPECT_EQ(panel->chipsBar()->hintText(), U("已选择：客户A（再点一次取消）"));
    // The same action a second time takes the selection back, and both optionals are reported
    // empty.
    act(R"({"type":"selectContext","contextToken":"ctx-a","label":"客户A"})");
    EXPECT_EQ(fake.contextToken, std::nullopt);
    EXPECT_EQ(fake.contextKey, std::nullopt);
    EXPECT_EQ(panel->chipsBar()->hintText(), U("直接描述需求即可，以下仅供参考"));
    act(R"({"type":"selectContext","label":"仅标签"})");
    EXPECT_EQ(fake.contextToken, std::nullopt);
    EXPECT_EQ(fake.contextKey, std::optional<QString>(U("仅标签")));
    // Positions count from zero in the order of the chips, so 1 is the label-only item of
    // kWorkbench.
    EXPECT_EQ(panel->chipsBar()->selectedPositions(), (QList<int>{1}));
}

TEST_F(AppChatHostPanelTest, SelectingFromTheWorkbenchLooksForTheSessionAndExpands) {
    start(false);
    fake.log.clear();
    act(R"({"type":"selectContext","contextToken":"ctx-a","label":"客户A"})");
    // The exact match also says that selecting made no load, no resolve and no session notice.
    EXPECT_EQ(fake.log, (QStringList{"expand"}));
}

TEST_F(AppChatHostPanelTest, CallbacksAreSentOnceRetriedAfterFailureAndRefreshTheSubView) {
    start();
    // A failed submit must not mark the token as used, otherwise the retry below would be refused.
    fake.submit = [](ConnectorAction) { return callbackFailure(); };
    act(R"({"type":"callback","callbackToken":"cb-1"})");
    EXPECT_EQ(panel->notices(), (QStringList{U("提交失败")}));
    EXPECT_FALSE(panel->isBusy());
    fake.submit = [](ConnectorAction) { return callbackAnswer(std::nullopt); };
    act(R"({"type":"callback","callbackToken":"cb-1"})");
    act(R"({"type":"callback","callbackToken":"cb-1"})");
    // Three clicks but two requests: the failed one and the accepted one. The third is stopped in
    // the panel and only leaves a notice.
    EXPECT_EQ(fake.log.filter(QStringLiteral("callback:")).size(), 2);
    EXPECT_EQ(panel->notices().last(), U("该操作已提交，请勿重复点击"));
    // Without a token there is nothing to recognise a repeat by, so both clicks are sent and the
    // count goes from 2 to 4.
    act(R"({"type":"callback"})");
    act(R"({"type":"callback"})");
    EXPECT_EQ(fake.log.filter(QStringLiteral("callback:")).size(), 4);

    act(R"({"type":"openView","viewKey":"report"})");
    ASSERT_TRUE(panel->subView());
    EXPECT_TRUE(panel->backBar()->isVisibleTo(panel.get()));
    // The chips belong to the workbench and are withdrawn while a sub-view covers it; closing the
    // sub-view hands the two back.
    EXPECT_TRUE(fake.chips.isEmpty());
    fake.log.clear();
    fake.resolve = [](ConnectorAction) { return ready(viewOf(R"({"title":"刷新后"})")); };
    act(R"({"type":"callback","callbackToken":"cb-2"})");
    // The open sub-view is resolved again with its own key, and the workbench below is not loaded.
    EXPECT_EQ(fake.log, (QStringList{"callback:cb-2", "resolve:report"}));
    EXPECT_EQ(panel->subView()->title, U("刷新后"));
    panel->closeSubView();
    EXPECT_FALSE(panel->subView());
    EXPECT_EQ(fake.chips.size(), 2);
}

// What was typed into a form stays while the app has not taken it: a failed save keeps it.
// Once a save succeeded, the form shows what the app answers, even when it is the very same
// form again (a new-customer form comes back empty), so reopening it never shows the old
// draft; a different form starts from its own values.
TEST_F(AppChatHostPanelTest, AFormShowsTheAppsValuesOnceSavedAndKeepsTheDraftOfAFailedSave) {
    const auto form = [](const char* title, const char* input, const char* value) {
        Json field{{"id", input}, {"label", input}, {"type", "text"}};
        // An empty value leaves the key out altogether, so the form arrives as one that has no
        // value of its own.
        if (*value) field["value"] = value;
        return ConnectorView::fromJson(Json{
            {"title", title},
            {"inputs", Json::array({field})},
            {"actions", Json::array({Json{{"type", "callback"}, {"label", "保存"}, {"callbackToken", "cb"}}})}});
    };
    // Shared with the resolve lambda, so assigning to *answer changes what the next refresh of the
    // sub-view brings.
    auto answer = std::make_shared<ConnectorView>(form("新建客户", "name", ""));
    fake.resolve = [answer](ConnectorAction) { return ready(*answer); };
    start();
    act(R"({"type":"openView","viewKey":"customer.create"})");
    ASSERT_TRUE(panel->subView());
    // An ASSERT inside a lambda leaves only the lambda, so a missing field is recorded as a
    // failure but the test body goes on.
    const auto type = [&](const QString& text) {
        auto* field = qobject_cast<QLineEdit*>(panel->viewWidget()->fieldOf(QStringLiteral("name")));
        ASSERT_TRUE(field);
        field->setFocus();
        field->clear();
        testing_support::commitText(field, text);
        // Checks that the text really reached the draft. Without this, the later checks for an
        // empty draft could pass with nothing ever typed.
        ASSERT_EQ(panel->viewWidget()->draft().value("name", Json()), text.toStdString());
    };
    const auto shown = [&](const char* input) {
        // Looks the field up again on each call, because a refresh may have replaced the widget.
        // The marker text keeps a missing field apart from an empty one.
        auto* field = qobject_cast<QLineEdit*>(panel->viewWidget()->fieldOf(QString::fromUtf8(input)));
        return field ? field->text() : QStringLiteral("<no field>");
    };
    type(QStringLiteral("晨曦传媒"));

    fake.submit = [](ConnectorAction) { return callbackFailure(); };
    act(R"({"type":"callback","callbackToken":"cb-fail"})");
    EXPECT_EQ(shown("name"), QStringLiteral("晨曦传媒"));

    // The same form, unchanged, as the app answers after saving.
    fake.submit = [](ConnectorAction) { return callbackAnswer(std::nullopt); };
    act(R"({"type":"callback","callbackToken":"cb-1"})");
    // The refreshed form equals the one on screen, so comparing the two forms cannot be what
    // clears the draft; the successful save has to do it.
    EXPECT_TRUE(panel->viewWidget()->draft().empty());
    EXPECT_EQ(shown("name"), QString());

    type(QStringLiteral("星河医疗"));
    *answer = form("新建客户", "name", "星河医疗（已保存）");
    act(R"({"type":"callback","callbackToken":"cb-2"})");
    // The app's value replaces the typed one, although the title and the input id are the same as
    // before.
    EXPECT_EQ(shown("name"), QStringLiteral("星河医疗（已保存）"));

    type(QStringLiteral("草稿"));
    *answer = form("客户详情", "note", "");
    act(R"({"type":"callback","callbackToken":"cb-3"})");
    ASSERT_EQ(panel->subView()->title, QStringLiteral("客户详情"));
    // The title and the input id have both changed, so the draft kept under "name" must not carry
    // over to "note".
    EXPECT_TRUE(panel->viewWidget()->draft().empty());
    EXPECT_EQ(shown("note"), QString());
}

// A reload that brings the same form again (a new session) keeps what was typed: the app has
// not taken it yet.
TEST_F(AppChatHostPanelTest, AReloadOfTheSameFormKeepsTheDraft) {
    // A single queued view repeats, so the load made by newSession brings an equal form.
    fake.loads = {ConnectorView::fromJson(Json{
        {"title", "登记"},
        {"inputs", Json::array({Json{{"id", "name"}, {"label", "名称"}, {"type", "text"}}})},
        {"actions", Json::array({Json{{"type", "callback"}, {"label", "保存"}, {"callbackToken", "cb"}}})}})};
    start();
    auto* field = qobject_cast<QLineEdit*>(panel->viewWidget()->fieldOf(QStringLiteral("name")));
    ASSERT_TRUE(field);
    field->setFocus();
    testing_support::commitText(field, QStringLiteral("晨曦传媒"));
    act(R"({"type":"newSession"})");
    // Shows that the new session was really started; otherwise the text could survive simply
    // because nothing happened.
    EXPECT_TRUE(fake.log.contains(QStringLiteral("prepare")));
    // Fetched afresh, since the earlier pointer may belong to a widget that the reload replaced.
    field = qobject_cast<QLineEdit*>(panel->viewWidget()->fieldOf(QStringLiteral("name")));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("晨曦传媒"));
}

// A sub-view without inputs or callbacks is drawn as a form with its blocks: the list under
// "共 12 位客户" shows the twelve customers.
TEST_F(AppChatHostPanelTest, ASubViewShowsItsBlocksAsAForm) {
    Json rows = Json::array();
    for (int i = 1; i <= 12; ++i)
        rows.push_back(Json{
            {"title", "客户" + std::to_string(i)}, {"type", "openView"}, {"viewKey", "customer.detail"}});
    const Json list{
        {"title", "客户列表"},
        {"message", "共 12 位客户"},
        {"blocks", Json::array({Json{{"type", "list"}, {"items", rows}}})},
        {"actions", Json::array({Json{{"type", "openView"}, {"label", "新建客户"}, {"viewKey", "c"}}})}};
    fake.resolve = [list](ConnectorAction) { return ready(ConnectorView::fromJson(list)); };
    start();
    // The label and key of this action do not matter to the fake, which answers every resolve with
    // the list.
    act(R"({"type":"openView","label":"查找客户","viewKey":"customer.list"})");
    ASSERT_TRUE(panel->subView());
    EXPECT_EQ(panel->viewWidget()->body(), ConnectorBody::Form);
    auto* shown = panel->viewWidget()->findChild<ConnectorListBlock*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->rowCount(), 12);
    // Rows count from zero, so row 11 is the twelfth customer and shows that the last row is there
    // too.
    EXPECT_EQ(shown->rowTitle(11), U("客户12"));
    panel->closeSubView();
    testing_support::drainEvents();
    EXPECT_FALSE(panel->subView());
}

TEST_F(AppChatHostPanelTest, LinksOpenOnlyWithAScheme) {
    start();
    act(R"({"type":"url","url":"https://crm.example.com/a"})");
    EXPECT_EQ(fake.log.last(), QStringLiteral("open:https://crm.example.com/a"));
    act(R"({"type":"open_url","url":"crm.example.com"})");
    // The count stays at the one entry of the first link: an address without a scheme never
    // reaches openUrl.
    EXPECT_EQ(fake.log.filter(QStringLiteral("open:")).size(), 1);
}

TEST_F(AppChatHostPanelTest, BindRequiredScreen) {
    // The state is recognised in spite of its spaces and capitals, and the text block does not
    // turn the screen into content. The blank message makes the panel use its own wording.
    fake.loads = {viewOf(R"({"state":" Bind_Required ","message":"  ","blocks":[{"type":"text","text":"x"}]})")};
    start();
    EXPECT_EQ(panel->bodyName(), QStringLiteral("bind"));
    EXPECT_EQ(panel->bindMessage()->text(), U("请先绑定 CRM 账号并开通 AI 助手权限"));
    fake.redeemAnswer = true;
    fake.loads = {viewOf(kWorkbench)};
    fake.log.clear();
    static_cast<QAbstractButton*>(panel->bindButton())->click();
    testing_support::drainEvents();
    // A successful redeem leads straight to a fresh load without token or session, and its view
    // replaces the bind screen.
    EXPECT_EQ(fake.log, (QStringList{"redeem", "load:-/-", "session:"}));
    EXPECT_EQ(panel->bodyName(), QStringLiteral("content"));
}

TEST_F(AppChatHostPanelTest, AFailedReloadKeepsTheViewAndAFailedFirstLoadShowsTheError) {
    // A copy with only loadView replaced; the other callbacks still write into the shared fake.
    auto failingCallbacks = fake.callbacks();
    failingCallbacks.loadView = [](std::optional<QString>, std::optional<QString>) {
        return failing(QStringLiteral("网络不可用"));
    };
    AppChatHostPanel first(failingCallbacks, std::nullopt, false);
    testing_support::drainEvents();
    EXPECT_EQ(first.bodyName(), QStringLiteral("error"));
    EXPECT_EQ(first.errorLabel()->text(), U("网络不可用"));

    // Set only now, so that the first load of the second panel waits on gates[0] and its reload on
    // gates[1].
    fake.gateLoads = true;
    start();
    fake.gates[0]->answer = viewOf(kWorkbench);
    fake.gates[0]->release();
    testing_support::drainEvents();
    // Started without waiting for it, because the reload cannot finish before the gate below is
    // released.
    auto again = testing_support::startTask(panel->reload());
    fake.gates[1]->failure = std::make_exception_ptr(AppError(QStringLiteral("网络不可用")));
    fake.gates[1]->release();
    ASSERT_TRUE(testing_support::waitUntil([&] { return again->done; }));
    // With a view already on screen the error does not take its place; the title and the menu of
    // the earlier load stay as well.
    EXPECT_EQ(panel->bodyName(), QStringLiteral("content"));
    EXPECT_EQ(panel->view()->title, U("客户助手"));
    EXPECT_EQ(fake.menu.size(), 2);
}

TEST_F(AppChatHostPanelTest, BusyPanelIgnoresExpandAndANewerReloadWins) {
    fake.gateLoads = true;
    start();
    ASSERT_EQ(fake.gates.size(), 1);
    // There is no earlier view to keep showing, so the first load leaves only the spinner.
    EXPECT_EQ(panel->bodyName(), QStringLiteral("spinner"));
    fake.gates[0]->answer = viewOf(kWorkbench);
    fake.gates[0]->release();
    testing_support::drainEvents();
    ASSERT_FALSE(panel->isBusy());

    // Two reloads overlap; the older answers last and is dropped.
    auto older = testing_support::startTask(panel->reload(QStringLiteral("old")));
    auto newer = testing_support::startTask(panel->reload(QStringLiteral("new")));
    // Both reloads reached loadView although they overlap. gates[1] belongs to "old" and gates[2]
    // to "new".
    ASSERT_EQ(fake.gates.size(), 3);
    // Drops the two load entries, so the empty log below speaks for the two expand attempts alone.
    fake.log.clear();
    panel->requestExpand();  // busy: nothing
    QTest::mouseClick(static_cast<QAbstractButton*>(panel->expandLink()), Qt::LeftButton);
    testing_support::drainEvents();
    EXPECT_TRUE(fake.log.isEmpty());
    fake.gates[2]->answer = viewOf(R"({"title":"新"})");
    fake.gates[2]->release();
    ASSERT_TRUE(testing_support::waitUntil([&] { return newer->done; }));
    fake.gates[1]->answer = viewOf(R"({"title":"旧"})");
    fake.gates[1]->release();
    ASSERT_TRUE(testing_support::waitUntil([&] { return older->done; }));
    EXPECT_EQ(panel->view()->title, U("新"));
    // The older answer is dropped entirely: it neither replaces the view nor reports its session.
    EXPECT_EQ(fake.log, (QStringList{"session:new"}));
}

TEST_F(AppChatHostPanelTest, Snapshots) {
    // The name in quotes is the environment variable; the bare one is a macro that the build has
    // to define as a string.
    qputenv("ORVANE_UI_SNAPSHOT_DIR", QByteArray(ORVANE_UI_SNAPSHOT_DIR) + "/apps");
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        ui_test::ThemedHost host(*theme, QSize(520, 420));
        // The host window is the parent and deletes the panel at the end of each round, before the
        // fake goes.
        auto* p = new AppChatHostPanel(fake.callbacks(), std::nullopt, false, host.window.get());
        host.add(p);
        host.layout->setStretchFactor(p, 1);
        host.show();
        testing_support::drainEvents();
        host.save(QStringLiteral("app_chat_panel"), *theme);
    }
}

TEST_F(AppChatHostPanelTest, FollowsAnApplicationThemeSwitch) {
    ui_test::ApplicationThemeScope theme;
    theme.apply(AppTheme::light());
    // A window with the panel on its workbench.
    const auto open = [&](QWidget& window) {
        window.resize(520, 420);
        auto* layout = new QVBoxLayout(&window);
        // Owned by the window passed in. Both windows are locals of the test, so their panels go
        // before the fixture's fake.
        auto* p = new AppChatHostPanel(fake.callbacks(), std::nullopt, false, &window);
        layout->addWidget(p);
        window.show();
        testing_support::drainEvents();
        EXPECT_EQ(p->bodyName(), QStringLiteral("content"));
    };
    QWidget window;
    open(window);
    // Kept as the reference for the last step, which compares the window with its own first
    // picture.
    const QImage light = window.grab().toImage();
    EXPECT_TRUE(ui_test::rendersInVariant(&window, false));

    theme.apply(AppTheme::dark());
    // Built after the switch, so it shows what a panel created in dark looks like. Equal pictures
    // mean that the older window kept nothing of the light theme.
    QWidget fresh;
    open(fresh);
    EXPECT_TRUE(ui_test::rendersInVariant(&window, true));
    EXPECT_TRUE(ui_test::sameRendering(window.grab().toImage(), fresh.grab().toImage(), "app-chat-switched-dark"));

    theme.apply(AppTheme::light());
    // The way back is checked too, since a colour set during the switch to dark could otherwise
    // remain.
    EXPECT_TRUE(ui_test::sameRendering(window.grab().toImage(), light, "app-chat-back-light"));
}

}  // namespace app_chat_panel_test
