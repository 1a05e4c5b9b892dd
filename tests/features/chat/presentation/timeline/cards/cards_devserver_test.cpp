// Cards in the timeline against the development server: lina's form card is filled and
// submitted through the painted timeline, her choice card answered, and after the client
// restarts (a fresh store reading the server's history, a fresh timeline) both show as used,
// the choice with the option taken.
#include "features/chat/data/chat_devserver_fixture.h"
#include "features/chat/presentation/timeline/timeline_fixture.h"

#include "core/widgets/app_select_menu.h"
#include "features/chat/presentation/timeline/cards/card_environment.h"
#include "features/chat/presentation/timeline/cards/card_input_editors.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

namespace {

using chat_test::Client;
using namespace orvane;
using testing_support::drainEvents;
using testing_support::waitUntil;

// Runs a development server, its realtime side and one or more clients in a single process, and
// drives the painted timeline with real clicks. Tests find a card's row first, then ask the card
// view for its clickable parts at the row's current place on screen.
class CardsDevServerTest : public timeline_test::TimelineTest {
protected:
    void SetUp() override {
        TimelineTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so tests can count on both
        // servers being up and linked.
        ASSERT_TRUE(server.start(0));
        ASSERT_TRUE(realtimeServer.listen(0));
        devserver::linkChat(server, realtimeServer);
    }
    void TearDown() override {
        // The timeline goes first, then each client's engine, and its database only after the
        // engine is disposed.
        TimelineTest::TearDown();
        for (auto& c : clients) {
            testing_support::await(c->engine->dispose());
            testing_support::await(c->db->close());
        }
        drainEvents();
    }

    Client& startDemo() {
        // Clients are held by pointer, so a reference returned earlier stays valid when a later
        // call grows the vector. An older client is not stopped here; it runs on until TearDown.
        clients.push_back(std::make_unique<Client>(server, realtimeServer, "demo"));
        clients.back()->start();
        return *clients.back();
    }

    // A timeline showing demo's chat with lina, its cards reporting through `client`.
    std::shared_ptr<CardEnvironment> showChat(Client& client) {
        // The previous window is dropped, and its pending events run, before a new timeline is
        // shown.
        window.reset();
        drainEvents();
        show();
        // The empty deleter makes this a pointer that does not own: the client keeps its engine,
        // so the cards' port must not be used after the client is gone.
        std::shared_ptr<ChatRepository> chat(client.engine.get(), [](ChatRepository*) {});
        CardActionPort port = makeCardActionPort(chatRepositoryReporter(chat), nullptr, timeline,
                                                 containerThinkingFlag(*container));
        auto environment = attachCardKinds(*timeline, port, dialogCardPickers(), Clock::system());
        refresh(client);
        return environment;
    }
    void refresh(Client& client) {
        // Messages are handed over as a snapshot. Call this again after a change in the client, or
        // the timeline keeps showing the old ones.
        setInputs(inputs(client.messages(chat_test::kDemoLinaKey), client.conversation(chat_test::kDemoLinaKey)));
    }

    int cardCount(Client& client) {
        int n = 0;
        for (const ChatMessage& m : client.messages(chat_test::kDemoLinaKey))
            n += m.msgType() == QLatin1String("dynamic_card") ? 1 : 0;
        return n;
    }
    int rowOfType(Client& client, const char* type, int nth = 0) {
        // The type test comes first, so nth counts down on matching messages only. With nth 1 the
        // first card lowers it to 0 and the second one is returned. Without a match the result is
        // -1.
        for (const ChatMessage& m : client.messages(chat_test::kDemoLinaKey))
            if (m.msgType() == QLatin1String(type) && nth-- == 0) return rowOf(m.localId());
        return -1;
    }
    // The row must hold a message, as nothing is checked here.
    const ChatMessage& rowMessage(int row) { return *timeline->model()->row(row).message; }
    // The card's box in the list's viewport.
    QRect bodyOf(int row) {
        // Scroll before measuring: the row's rectangle depends on the scroll position. The card
        // geometry starts at the row's own corner and is then moved to where the row lies.
        timeline->listView()->scrollTo(timeline->model()->index(row));
        drainEvents();
        const QRect rect = timeline->listView()->visualRect(timeline->model()->index(row));
        return MessageTimelineDelegate::geometry(*timeline->model(), row, rect.width(), AppTheme::light())
            .body.translated(rect.topLeft());
    }
    std::vector<CardHit> hitsOf(int row, const std::shared_ptr<CardEnvironment>& environment) {
        // The rectangles fit the scroll position that bodyOf has just set, so they are asked for
        // anew before each click.
        return DynamicCardView(environment).hits(rowMessage(row), bodyOf(row), {&AppTheme::light(), false});
    }
    // Clicks the part with this kind and index. When there is none the test is marked as failed
    // but goes on.
    void clickHit(int row, const std::shared_ptr<CardEnvironment>& environment, CardHitKind kind, int index) {
        for (const CardHit& hit : hitsOf(row, environment)) {
            if (hit.kind == kind && hit.index == index) {
                click(hit.rect);
                return;
            }
        }
        ADD_FAILURE() << "no part " << int(kind) << ":" << index;
    }
    // Lays the card out apart from the timeline, at a fixed width of 380, and returns its texts in
    // the order they are placed. The state comes from the environment's store, so drafts, error
    // messages and the used mark show up as well.
    QStringList cardTexts(int row, const std::shared_ptr<CardEnvironment>& environment) {
        std::vector<CardText> texts;
        CardCanvas canvas(nullptr, AppTheme::light());
        canvas.logTexts(&texts);
        layoutDynamicCard(canvas, QRect(0, 0, 380, 0), environment->store->stateFor(rowMessage(row)));
        QStringList out;
        for (const CardText& t : texts) out << t.text;
        return out;
    }

    devserver::DevServer server;
    // The callback reads `server` at each call. Members are destroyed in reverse order, so clients
    // go first, then this server, and `server` last.
    devserver::DevRealtimeServer realtimeServer{[this](const QString& t) { return server.userForAccessToken(t); }};
    std::vector<std::unique_ptr<Client>> clients;
};

}  // namespace

TEST_F(CardsDevServerTest, AFilledFormAndAChosenOptionStayUsedAfterARestart) {
    Client& demo = startDemo();
    ASSERT_TRUE(server.pushCardMessage(QStringLiteral("form"), QStringLiteral("lina"), QStringLiteral("demo")));
    ASSERT_TRUE(server.pushCardMessage(QStringLiteral("choice"), QStringLiteral("lina"), QStringLiteral("demo")));
    // The chat holds its earlier history too: wait for both cards themselves.
    ASSERT_TRUE(waitUntil([&] { return cardCount(demo) >= 2; }, 15000));
    auto environment = showChat(demo);
    // The form was pushed first, so it is card 0 and the choice is card 1. This relies on the
    // earlier history holding no card of this type.
    const int form = rowOfType(demo, "dynamic_card", 0);
    const int choice = rowOfType(demo, "dynamic_card", 1);
    ASSERT_GE(form, 0);
    ASSERT_GE(choice, 0);
    EXPECT_TRUE(cardTexts(form, environment).contains(QStringLiteral("本次准备保存的内容")));

    // Submitting without the required stage shows its message under it and sends nothing.
    clickHit(form, environment, CardHitKind::action, 1);
    drainEvents();
    EXPECT_TRUE(cardTexts(form, environment).contains(QStringLiteral("跟进阶段不能为空")));
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/im/client/open-action")).isEmpty());

    // The stage from its menu, a note typed into the text area.
    clickHit(form, environment, CardHitKind::input, 0);
    // The stage input opens a menu as its editor, where the note input below opens a text area.
    // The cast checks that the right one came up.
    auto* menu = qobject_cast<AppSelectMenu*>(environment->editors->current());
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->item(1), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(cardTexts(form, environment).contains(QStringLiteral("意向明确")));
    EXPECT_FALSE(cardTexts(form, environment).contains(QStringLiteral("跟进阶段不能为空")));
    clickHit(form, environment, CardHitKind::input, 3);
    auto* note = qobject_cast<QPlainTextEdit*>(environment->editors->current());
    ASSERT_NE(note, nullptr);
    // The whole text travels in one key event without a real key; the editor inserts the text the
    // event carries.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("客户周五签约"));
    QCoreApplication::sendEvent(note, &typed);
    drainEvents();
    snapshot(QStringLiteral("cards-form-filled"));

    clickHit(form, environment, CardHitKind::action, 1);
    // The report is asynchronous, so the test waits for the store to mark the form as used before
    // it looks at the requests.
    ASSERT_TRUE(waitUntil([&] { return environment->store->stateFor(rowMessage(form)).consumed; }, 15000));
    // Exactly one report may exist: the refused first attempt must not have been sent late.
    const auto reports = server.requestsTo(QStringLiteral("/im/client/open-action"));
    ASSERT_EQ(reports.size(), 1);
    const Json body = Json::parse(reports[0].body.toStdString());
    EXPECT_EQ(body["actionKey"], "save");
    // The values carry the option's own value "intent" and a plain number for the amount, while
    // the display text below uses the option's label 意向明确.
    EXPECT_EQ(body["meta"]["values"].dump(),
              Json::parse(R"({"stage": "intent", "visitAt": "2026-12-18 14:30:00", "amount": 120000, "note": "客户周五签约"})").dump());
    EXPECT_EQ(body["displayText"], "确认保存\n跟进阶段：意向明确\n下次拜访：2026-12-18 14:30:00\n预计金额（元）：120000\n备注：客户周五签约");
    // Used: no part of the form takes a click any more.
    refresh(demo);
    EXPECT_EQ(hitsOf(form, environment).size(), 4u);  // the four inputs, all locked
    // A locked input still yields a hit, so the click lands on it, but no editor may open.
    clickHit(form, environment, CardHitKind::input, 3);
    EXPECT_EQ(environment->editors->current(), nullptr);

    clickHit(choice, environment, CardHitKind::action, 1);
    // The count includes the form's report, so the choice makes it 2.
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(QStringLiteral("/im/client/open-action")).size() == 2; }, 15000));
    // Waits until the answer stands on the message itself, not only in the requests, before a
    // second client reads the history.
    ASSERT_TRUE(waitUntil([&] {
        for (const ChatMessage& m : demo.messages(chat_test::kDemoLinaKey))
            if (m.consumedActionKey() == u"visit") return true;
        return false;
    }, 15000));

    // Restart: a new client with an empty store reads the history from the server.
    Client& again = startDemo();
    // The conversation has to be in the new client's own database before it can be looked up and
    // opened.
    ASSERT_TRUE(waitUntil([&] {
        return testing_support::await(again.db->findConversation(again.session.userId(), chat_test::kDemoLinaKey)).has_value();
    }, 15000));
    testing_support::await(again.engine->openConversation(again.conversation(chat_test::kDemoLinaKey)));
    ASSERT_TRUE(waitUntil([&] { return cardCount(again) >= 2; }, 15000));
    environment = showChat(again);
    const int formAfter = rowOfType(again, "dynamic_card", 0);
    const int choiceAfter = rowOfType(again, "dynamic_card", 1);
    EXPECT_TRUE(environment->store->stateFor(rowMessage(formAfter)).consumed);
    // The form keeps its inputs, but no action may be offered any more.
    for (const CardHit& hit : hitsOf(formAfter, environment)) EXPECT_EQ(hit.kind, CardHitKind::input);
    const QStringList chosen = cardTexts(choiceAfter, environment);
    // From the chosen option on, the order is its title, its description, the mark, then the next
    // option. The mark thus belongs to 上门拜访 and not to 发送邮件.
    EXPECT_EQ(chosen.mid(chosen.indexOf(QStringLiteral("上门拜访"))), QStringList({"上门拜访", "周四下午", "已选择", "发送邮件"}));
    for (const CardHit& hit : hitsOf(choiceAfter, environment)) EXPECT_NE(hit.kind, CardHitKind::action);
    snapshot(QStringLiteral("cards-after-restart"));
}
