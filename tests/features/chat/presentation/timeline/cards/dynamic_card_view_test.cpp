// What a dynamic card shows and what a click on it does: looks and headers, the reveal as
// drawn, buttons and their locked states, the editors and pickers of its inputs. Each card
// kind is also rendered to the snapshot folder.
#include "cards_test_support.h"

#include "core/widgets/app_select_menu.h"
#include "features/chat/presentation/timeline/cards/card_input_editors.h"

#include <QCalendarWidget>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

using namespace cards_test;

namespace {

// Adds the real view and its editors to the card fixture, all working on one store, so a click,
// the draft it leads to and the next layout see the same state. The pickers are replaced by
// answers set in advance.
struct ViewFixture : CardFixture {
    // The start values the pickers were opened with, in order, so a test can check what the user
    // would have seen first.
    std::vector<DatePickerStart> dateStarts;
    std::vector<QTime> timeStarts;
    // What the pickers return. Left empty, they act like a picker closed without a choice.
    std::optional<QDate> dateAnswer;
    std::optional<QTime> timeAnswer;
    // Must stand before `view`, which is built from it, because members are initialized in the
    // order of their declaration. It is still empty at that point; the constructor body fills the
    // shared object afterwards.
    std::shared_ptr<CardEnvironment> env = std::make_shared<CardEnvironment>();
    QWidget viewport;
    CardInputEditors* editors;
    DynamicCardView view{env};

    ViewFixture() {
        CardPickers pickers;
        // The lambda only forwards to a member coroutine. As a coroutine itself it would read its
        // capture from the lambda object, which may be gone by the time it resumes; the member
        // keeps its own copy of `start`.
        pickers.pickDate = [this](QWidget*, DatePickerStart start) -> QCoro::Task<std::optional<QDate>> {
            return answerDate(start);
        };
        pickers.pickTime = [this](QWidget*, QTime start) -> QCoro::Task<std::optional<QTime>> { return answerTime(start); };
        editors = new CardInputEditors(&store, pickers, &viewport);
        env->store = &store;
        env->port = port;
        env->pickers = pickers;
        env->editors = editors;
        viewport.resize(480, 900);
        // A child widget counts as visible only when its parents are shown, and a test below asks
        // that of an editor.
        viewport.show();
    }
    // Notes the start and finishes without waiting for anything, so the answer has to be set
    // before the click that opens the picker.
    QCoro::Task<std::optional<QDate>> answerDate(DatePickerStart start) {
        dateStarts.push_back(start);
        co_return dateAnswer;
    }
    QCoro::Task<std::optional<QTime>> answerTime(QTime start) {
        timeStarts.push_back(start);
        co_return timeAnswer;
    }
    // Lays the card out 380 wide and collects the texts it would draw, in drawing order. The
    // height passed in is 0 because the layout works out how far down the card reaches.
    std::vector<CardText> texts(const ChatMessage& m) {
        return laidOutTexts([&](CardCanvas& c) { layoutDynamicCard(c, QRect(0, 0, 380, 0), store.stateFor(m)); });
    }
    // The 2000 pixels of height leave ample room below the cards tested here. The click helpers
    // pass the same rectangle, so the areas found here lie where the click looks for them.
    std::vector<CardHit> hits(const ChatMessage& m) { return view.hits(m, QRect(0, 0, 380, 2000), {}); }
    std::vector<CardHit> hitsOf(const ChatMessage& m, CardHitKind kind) {
        std::vector<CardHit> out;
        for (const CardHit& h : hits(m))
            if (h.kind == kind) out.push_back(h);
        return out;
    }
    // Clicks the middle of the input's own hit area, so the view has to find it again from the
    // point alone. An input without an area, such as a locked one, gives false and nothing is
    // clicked.
    bool clickInput(const ChatMessage& m, int index) {
        for (const CardHit& h : hitsOf(m, CardHitKind::input))
            if (h.index == index) return view.click(m, QRect(0, 0, 380, 2000), h.rect.center(), &viewport);
        return false;
    }
    // The same for a button. `index` is its place in the payload's "actions", not its place on the
    // card.
    bool clickAction(const ChatMessage& m, int index) {
        for (const CardHit& h : hitsOf(m, CardHitKind::action))
            if (h.index == index) return view.click(m, QRect(0, 0, 380, 2000), h.rect.center(), &viewport);
        return false;
    }
};

// Shared by several tests, which address its parts by index: inputs 0 select, 1 date-time, 2 date,
// 3 text area, 4 locked; actions 0 later and 1 save. Changing the order breaks those tests.
const char* kFormPayload = R"({"header": {"title": "新建跟进记录", "subtitle": "来自 CRM 助手"},
    "blocks": [{"type": "text", "value": "请确认以下信息后保存"}],
    "inputs": [
      {"id": "stage", "type": "select", "label": "跟进阶段", "required": true,
       "options": [{"value": "s1", "label": "初次接触"}, {"value": "s2", "label": "意向明确"}, {"value": "", "label": "空"}]},
      {"id": "visitAt", "type": "datetime", "label": "拜访时间", "value": "2024-05-06 07:08:00"},
      {"id": "day", "type": "date", "label": "日期"},
      {"id": "note", "type": "textarea", "label": "备注", "maxLength": 20},
      {"id": "phone", "type": "text", "label": "电话", "inputType": "tel", "isEnabled": false, "value": "138****0000"}],
    "actions": [{"label": "稍后", "id": "later", "callbackToken": "t"},
                {"label": "保存", "style": "PRIMARY", "id": "save", "callbackToken": "t"}]})";

}  // namespace

TEST(DynamicCardLooks, TitlesHeadersAndWhatIsDrawn) {
    ViewFixture f;
    // All payloads use the same message id, so this also relies on the store starting afresh
    // whenever the content changes.
    auto shown = [&](const char* payload) { return textsOf(f.texts(cardMessage(QStringLiteral("looks"), parse(payload)))); };
    // The title falls back to the message's display text; a header that is no map is ignored.
    EXPECT_EQ(shown(R"({"blocks": []})"), QStringList({"卡片"}));
    EXPECT_EQ(shown(R"({"header": "x", "title": "标题", "blocks": []})"), QStringList({"标题"}));
    // A header that is a map wins even when its title is empty, so the title beside it is not used
    // as a fallback.
    EXPECT_EQ(shown(R"({"header": {"title": ""}, "title": "不显示"})"), QStringList());
    // A form without title or badge still says what it asks.
    const QStringList form = shown(R"({"header": {"title": ""}, "inputs": [{"id": "a", "label": "名称"}]})");
    EXPECT_TRUE(form.contains(QStringLiteral("待确认")));
    EXPECT_TRUE(form.contains(QStringLiteral("待确认保存")));
    EXPECT_TRUE(form.contains(QStringLiteral("本次准备保存的内容")));
    // Twelve of fifteen blocks are drawn.
    Json many = Json::array();
    // The names count from 0, so 段落11 is the twelfth block and the last one drawn, and 段落12 is the
    // first one left out.
    for (int i = 0; i < 15; ++i) many.push_back({{"type", "text"}, {"value", QStringLiteral("段落%1").arg(i).toStdString()}});
    const QStringList fifteen = textsOf(f.texts(cardMessage(QStringLiteral("many"), Json{{"title", "长卡片"}, {"blocks", many}})));
    EXPECT_TRUE(fifteen.contains(QStringLiteral("段落11")));
    EXPECT_FALSE(fifteen.contains(QStringLiteral("段落12")));
    // A credit report among the first twelve blocks replaces the whole card; in 13th place it does not.
    Json blocks = many;
    // Index 3 is well inside the first twelve. The card also has an input, whose form heading must
    // disappear along with everything else.
    blocks[3] = parse(R"({"type": "creditReport", "profile": {"name": "韩梅梅"}})");
    const QStringList credit = textsOf(f.texts(cardMessage(QStringLiteral("credit"), Json{{"blocks", blocks},
        {"inputs", Json::array({{{"id", "x"}}})}})));
    EXPECT_TRUE(credit.contains(QStringLiteral("基础资料")));
    EXPECT_FALSE(credit.contains(QStringLiteral("本次准备保存的内容")));
    blocks = many;
    // Index 12 is the 13th place, just past the limit, so the block is not taken into account at
    // all.
    blocks[12] = parse(R"({"type": "creditReport"})");
    EXPECT_FALSE(textsOf(f.texts(cardMessage(QStringLiteral("late"), Json{{"blocks", blocks}}))).contains(QStringLiteral("基础资料")));
}

TEST(DynamicCardLooks, TheRevealHidesButtonsAndUntypedNotices) {
    ViewFixture f;
    // The time in the id keeps it from meeting a typed key that is already remembered, and the age
    // of one second makes the card type.
    const ChatMessage m = cardMessage(QStringLiteral("reveal-view-%1").arg(QDateTime::currentMSecsSinceEpoch()),
        parse(R"({"title": "提醒", "blocks": [{"type": "text", "value": "ab"}, {"type": "notice", "kind": "warning", "value": "cd"}],
                  "actions": [{"label": "知道了", "id": "ok", "callbackToken": "t"}]})"), 1);
    // The title stands there from the start and is not part of the typing. Just the cursor follows
    // it, as no character has been typed.
    EXPECT_EQ(textsOf(f.texts(m)), QStringList({"提醒", "▋"}));
    EXPECT_TRUE(f.hitsOf(m, CardHitKind::action).empty());
    // Four characters in all go at one per tick, so two ticks finish "ab" exactly and leave "cd"
    // untouched.
    f.clock->advance(kTypingTickMs * 2);
    EXPECT_EQ(textsOf(f.texts(m)), QStringList({"提醒", "ab", "▋"}));  // the notice's turn has not come: no box
    f.clock->advance(kTypingTickMs * 2);
    // The fourth tick completes the text. The cursor goes and the button comes at that moment,
    // without waiting for a further tick.
    EXPECT_EQ(textsOf(f.texts(m)), QStringList({"提醒", "ab", "cd", "知道了"}));
    EXPECT_EQ(f.hitsOf(m, CardHitKind::action).size(), 1u);
    // Without a reveal an empty notice still draws its box.
    CardCanvas c(nullptr, AppTheme::light());
    const ChatMessage old = cardMessage(QStringLiteral("empty-notice"), parse(R"({"blocks": [{"type": "notice"}]})"));
    const ChatMessage bare = cardMessage(QStringLiteral("no-notice"), parse(R"({"blocks": []})"));
    // The margin of 20 means that a real box was added and not just a little spacing.
    EXPECT_GT(layoutDynamicCard(c, QRect(0, 0, 360, 0), f.store.stateFor(old)),
              layoutDynamicCard(c, QRect(0, 0, 360, 0), f.store.stateFor(bare)) + 20);
}

TEST(DynamicCardLooks, FormButtonsAndTheirLockedStates) {
    ViewFixture f;
    const ChatMessage m = cardMessage(QStringLiteral("buttons"), parse(kFormPayload));
    auto actions = f.hitsOf(m, CardHitKind::action);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].index, 0);  // the secondary "稍后" spans the width
    // Two buttons on a form are stacked, each as wide as the other, instead of sharing a row.
    EXPECT_EQ(actions[0].rect.width(), actions[1].rect.width());
    // QRect's bottom() is the last row inside the rectangle, so 1 is added to reach the edge, and
    // then the gap of 8. A button from 100 with a height of 40 has its bottom at 139, and the next
    // one starts at 148.
    EXPECT_EQ(actions[1].rect.top(), actions[0].rect.bottom() + 1 + 8);
    const QStringList texts = textsOf(f.texts(m));
    EXPECT_TRUE(texts.contains(QStringLiteral("新建跟进记录")));
    // The star of a required input is a text of its own, apart from the label. The next two checks
    // cover the hints of an empty select and an empty date.
    EXPECT_TRUE(texts.contains(QStringLiteral(" *")));
    EXPECT_TRUE(texts.contains(QStringLiteral("请选择")));
    EXPECT_TRUE(texts.contains(QStringLiteral("请选择日期")));
    EXPECT_TRUE(texts.contains(QStringLiteral("2024-05-06 07:08:00")));

    // With three buttons the first two share a row and the third goes below them. As with the
    // bottom edge, right() needs 1 added before the gap of 8.
    const ChatMessage three = cardMessage(QStringLiteral("three"), parse(R"({"inputs": [{"id": "a"}],
        "actions": [{"label": "一"}, {"label": "二"}, {"label": "三"}]})"));
    const auto row = f.hitsOf(three, CardHitKind::action);
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[0].rect.top(), row[1].rect.top());
    EXPECT_EQ(row[1].rect.left(), row[0].rect.right() + 1 + 8);
    EXPECT_GT(row[2].rect.top(), row[0].rect.top());

    // While the report runs, and once consumed, nothing on the card takes a click.
    f.reporter.hold = true;
    // The stage is required, so without this draft the click would stop at the validation and no
    // report would start.
    f.store.setDraft(m, QStringLiteral("stage"), "s1");
    ASSERT_TRUE(f.clickAction(m, 1));
    ASSERT_TRUE(waitUntil([&] { return f.reporter.pending != nullptr; }));
    EXPECT_TRUE(f.hitsOf(m, CardHitKind::action).empty());
    // The text area can be edited at other times, so it is the running report that takes its hit
    // area away. No editor may open either.
    EXPECT_FALSE(f.clickInput(m, 3));
    EXPECT_EQ(f.editors->current(), nullptr);
    f.reporter.release();
    // The rest of the report runs through the event loop, so the state has to be awaited before it
    // is read.
    ASSERT_TRUE(waitUntil([&] { return !f.store.stateFor(m).submitting; }));
    EXPECT_TRUE(f.store.stateFor(m).consumed);
    EXPECT_TRUE(f.hitsOf(m, CardHitKind::action).empty());
    EXPECT_FALSE(f.clickInput(m, 3));
}

TEST(DynamicCardLooks, AConsumedChoiceCardMarksTheChosenRow) {
    ViewFixture f;
    // The message arrives already consumed and nobody clicks here, so the mark can come only from
    // the key in the message and not from a remembered index.
    const ChatMessage m = cardMessage(QStringLiteral("chosen"), parse(R"({"title": "请选择套餐", "actions": [
        {"label": "基础版", "description": "适合小团队", "id": "basic", "callbackToken": "t"},
        {"label": "专业版", "id": "pro", "callbackToken": "t"}]})"), 3600, "dynamic_card",
        [](ChatMessageFields& m) {
            m.actionConsumed = true;
            m.consumedActionKey = QStringLiteral("pro");
        });
    const auto texts = f.texts(m);
    // The mark follows the label of the row whose id is "pro". The other row keeps its description
    // and gets none.
    EXPECT_EQ(textsOf(texts), QStringList({"请选择套餐", "基础版", "适合小团队", "专业版", "已选择"}));
    EXPECT_EQ(findText(texts, QStringLiteral("已选择"))->color, QColor(0xFF0F62FE));
    EXPECT_TRUE(f.hitsOf(m, CardHitKind::action).empty());
}

// A dynamic card is white in both themes, so its words are the light theme's ink also while the
// dark theme is in force: a choice card's title and subtitle and a form's description read on it
// (they were drawn in the dark theme's near-white and could not be read).
TEST(DynamicCardLooks, TextsReadOnTheWhiteCardInTheDarkTheme) {
    ViewFixture f;
    const struct {
        const char* name;
        const char* payload;
        const char* text;
    } cases[] = {
        {"choice title", R"({"title": "选择回访方式", "header": {"subtitle": "客户上次表示本周有空"},
            "actions": [{"label": "电话回访", "id": "a", "callbackToken": "t"}, {"label": "上门拜访", "id": "b", "callbackToken": "t"}]})",
         "选择回访方式"},
        {"choice subtitle", R"({"title": "选择回访方式", "header": {"subtitle": "客户上次表示本周有空"},
            "actions": [{"label": "电话回访", "id": "a", "callbackToken": "t"}, {"label": "上门拜访", "id": "b", "callbackToken": "t"}]})",
         "客户上次表示本周有空"},
        {"form description", kFormPayload, "请确认以下信息后保存"},
    };
    MessageKindContext dark;
    dark.theme = &AppTheme::dark();
    for (const auto& c : cases) {
        const ChatMessage m = cardMessage(QString::fromUtf8(c.name), parse(c.payload));
        // The measured size serves both the layout and the painting, so the place found for the
        // text is the place where it is painted.
        const QSize size = f.view.measure(m, 380, dark);
        // Only the position is taken from this layout. The colour is judged from the painted
        // pixels, which also show what lies behind the text.
        const std::vector<CardText> texts =
            laidOutTexts([&](CardCanvas& canvas) { layoutDynamicCard(canvas, QRect(QPoint(0, 0), size), f.store.stateFor(m)); });
        const CardText* placed = findText(texts, QString::fromUtf8(c.text));
        ASSERT_NE(placed, nullptr) << c.name;
        QImage image(size, QImage::Format_ARGB32);
        image.fill(AppTheme::dark().colors().pageBackground);
        {
            // The painter must be gone before the pixels are read, hence the inner block.
            QPainter painter(&image);
            f.view.paint(painter, QRect(QPoint(0, 0), size), m, dark);
        }
        // The darkest pixel where the text lies: ink on white is dark, near-white ink is not.
        int darkest = 255;
        // Reading a pixel outside an image is not valid, so the text's area is cut to the image
        // first. The loops include the last row and column because QRect's edges are inclusive.
        const QRect area = placed->rect.intersected(image.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) darkest = qMin(darkest, qGray(image.pixel(x, y)));
        // The grey scale goes from 0 for black to 255 for white. Near-white ink on the white card
        // would leave the darkest value far above 140.
        EXPECT_LT(darkest, 140) << c.name;
    }
}

TEST(CardEditors, TextDraftsLiveInTheStoreNotTheEditor) {
    ViewFixture f;
    const ChatMessage m = cardMessage(QStringLiteral("edit"), parse(kFormPayload));
    ASSERT_TRUE(f.clickInput(m, 3));
    auto* area = qobject_cast<QPlainTextEdit*>(f.editors->current());
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->isVisible());
    const QString typed = QStringLiteral("客户希望下周再联系，周三下午最方便，可上门拜访");
    // Setting the text from code raises the same change signal as typing does, so the draft is
    // written without any key events. The text has 23 characters, which puts it over the limit.
    area->setPlainText(typed);
    // Capped at "maxLength" 20.
    EXPECT_EQ(dynamicInputText(f.store.stateFor(m).card.inputs[3], f.store.stateFor(m).draft).size(), 20);
    // The editor goes (as when the row scrolls away); a fresh object of the same message finds the draft.
    f.editors->close();
    drainEvents();
    const ChatMessage again = m.copyWith({});
    // The editor is closed, so the card draws the draft itself. What it shows is the shortened
    // text, the first 20 characters.
    EXPECT_TRUE(textsOf(f.texts(again)).contains(typed.left(20)));
    ASSERT_TRUE(f.clickInput(again, 3));
    // A newly opened editor is filled from the draft and not from the server's value, which is
    // empty here.
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(f.editors->current())->toPlainText().size(), 20);
    // A locked input opens nothing.
    EXPECT_FALSE(f.clickInput(m, 4));
}

TEST(CardEditors, SelectMenuAndPickersWriteDrafts) {
    ViewFixture f;
    const ChatMessage m = cardMessage(QStringLiteral("pick"), parse(kFormPayload));
    ASSERT_TRUE(f.clickInput(m, 0));
    auto* menu = qobject_cast<AppSelectMenu*>(f.editors->current());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->itemCount(), 2);  // the option without a value is left out
    // Sends the menu's signal instead of clicking a row. Row 1 is the second option, since the one
    // left out stood last.
    Q_EMIT menu->chosen(1);
    // The draft keeps the option's value, while the card shows its label, as the next line checks.
    EXPECT_EQ(json::textOf(f.store.stateFor(m).draft["stage"]), QStringLiteral("s2"));
    EXPECT_TRUE(textsOf(f.texts(m)).contains(QStringLiteral("意向明确")));

    // The date-time picker starts on the value's day, then at its time.
    f.dateAnswer = QDate(2024, 6, 1);
    f.timeAnswer = QTime(9, 5);
    ASSERT_TRUE(f.clickInput(m, 1));
    // The time is asked for only after the date has been answered, so this wait covers both steps.
    ASSERT_TRUE(waitUntil([&] { return !f.timeStarts.empty(); }));
    EXPECT_EQ(f.dateStarts[0].initial, QDate(2024, 5, 6));
    EXPECT_EQ(f.timeStarts[0], QTime(7, 8));
    // Both answers become one value, with the seconds as 00. It is written after the time picker
    // has returned, so it has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return json::textOf(f.store.stateFor(m).draft["visitAt"]) == u"2024-06-01 09:05:00"; }));
    // A picker closed without a value changes nothing.
    f.dateAnswer.reset();
    ASSERT_TRUE(f.clickInput(m, 2));
    // There is no change to wait for, so the pending events are simply run before checking that
    // nothing was written.
    drainEvents();
    // The key is missing altogether. An empty text here would count as a value chosen by the user.
    EXPECT_FALSE(f.store.stateFor(m).draft.contains("day"));
}

TEST(CardPickers, DateDialogOffersItsClampedRange) {
    QWidget parent;
    // The dialog is owned twice, by its parent and by the pointer. That works because the pointer
    // is declared after the parent and so goes first, and a deleted child takes itself off its
    // parent's list.
    std::unique_ptr<QDialog> dialog(makeDatePickerDialog(&parent, datePickerStart(QStringLiteral("1990-02-03"), QDate(2026, 12, 15))));
    auto* calendar = dialog->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->selectedDate(), QDate(2000, 1, 1));
    EXPECT_EQ(calendar->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2036, 1, 1));
    // The result is read from the dialog's widgets, so the dialog does not have to be run or
    // accepted first.
    EXPECT_EQ(pickedDate(dialog.get()), QDate(2000, 1, 1));
    std::unique_ptr<QDialog> clock(makeTimePickerDialog(&parent, QTime(7, 8)));
    EXPECT_EQ(pickedTime(clock.get()), QTime(7, 8));
    QStringList buttons;
    for (auto* b : clock->findChildren<QPushButton*>()) buttons << b->text();
    // The order in which the buttons are found does not matter here, so they are sorted before
    // comparing.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"取消", "确定"}));
}

TEST(CardSnapshots, EveryCardKind) {
    ViewFixture f;
    // Each name becomes the name of a picture. The last two cards share one schema and differ in
    // their data: one has activities, tasks and an insight, the other a credit part with risk
    // hints.
    const std::vector<std::pair<QString, ChatMessage>> cards = {
        {"customer-card", cardMessage(QStringLiteral("s-customer"), parse(R"({"title": "上海明远科技有限公司", "subtitle": "重点客户 · 华东区",
            "linkUrl": "https://crm.example/c/1", "schema": {"fields": [{"key": "contact", "label": "联系人"},
            {"key": "phone", "label": "电话"}, {"key": "owner", "label": "负责人"}, {"key": "stage", "label": "阶段"}]},
            "data": {"contact": "王敏", "phone": "138****5678", "owner": "李雷"}})"), 3600, "customer_card")},
        {"form-card", cardMessage(QStringLiteral("s-form"), parse(kFormPayload))},
        {"choice-card", cardMessage(QStringLiteral("s-choice"), parse(R"({"title": "选择回访方式", "header": {"subtitle": "请选择一种"},
            "actions": [{"label": "电话回访", "description": "今天下午", "id": "call", "callbackToken": "t"},
                        {"label": "上门拜访", "id": "visit", "callbackToken": "t"}]})"))},
        {"plain-card", cardMessage(QStringLiteral("s-plain"), parse(R"({"title": "合同到期提醒", "blocks": [
            {"type": "text", "value": "合同 HT-2026-031 将于 12 月 31 日到期。"}, {"type": "notice", "kind": "warning", "value": "请尽快联系客户续签"},
            {"type": "divider"}, {"type": "keyValue", "items": [{"label": "客户", "value": "明远科技"}, {"label": "金额", "value": "¥120,000"}]}],
            "actions": [{"label": "查看合同", "type": "open_url", "url": "https://crm.example/ht/31"}, {"label": "复制编号", "type": "copy", "value": "HT-2026-031"}]})"))},
        {"summary-card", cardMessage(QStringLiteral("s-summary"), parse(R"({"schema": "customer_summary_v1", "data": {"facts": {
            "profile": {"name": "韩梅梅", "customerNo": "C-2088", "mobileMasked": "139****2088", "customerLevelLabel": "A 类",
            "riskLevelLabel": "低", "customerStageLabel": "意向客户", "ownerUserName": "李雷", "profileCompleteness": 80, "remarkSummary": "偏好线上沟通"},
            "recentActivities": [{"followAt": "12-10 14:00", "followTypeLabel": "电话", "summary": "确认了报价"}],
            "openTasks": [{"title": "发送合同", "overdue": true, "dueTime": "12-12"}]},
            "insight": {"currentJudgement": "购买意向明确", "interactionHeat": {"level": "HIGH", "reason": "一周内三次互动"},
            "nextStep": {"action": "安排签约", "suggestedTime": "本周五"}}, "meta": {"generatedAt": "2026-12-15 09:30"}}})"))},
        {"credit-report", cardMessage(QStringLiteral("s-credit"), parse(R"({"schema": "customer_summary_v1", "data": {"facts": {
            "profile": {"name": "李雷", "customerNo": "C-1001", "customerStageLabel": "签约", "riskLevelLabel": "中风险",
            "mobileMasked": "138****1234", "ownerUserName": "王敏", "profileCompleteness": 95},
            "credit": {"available": true, "totalDebt": 560000, "monthlyPayment": 8600.5, "creditTotal": 200000, "creditUsed": 150000,
            "creditUsageRate": 75, "loanBalance": 410000, "totalUsageRate": 62.35, "loanUsageRate": "58", "query12m": 9, "query6m": 5,
            "query3m": 3, "query1m": 1, "installmentCount": 12, "reportDate": "2026-11-30",
            "riskHintsJson": [{"type": "逾期", "level": "高风险", "desc": "近 3 个月有 2 次逾期记录"}, {"type": "查询", "level": "中风险", "desc": "近期查询次数偏多"},
            {"type": "负债", "level": "提示", "desc": "负债率处于正常范围"}]}}}})"))},
    };
    const QString dir = QStringLiteral(ORVANE_UI_SNAPSHOT_DIR) + QStringLiteral("/timeline-cards");
    // Creates missing parent folders too, and does nothing when the folder is already there.
    QDir().mkpath(dir);
    CustomerCardView customer(f.env);
    for (const auto& [name, message] : cards) {
        // The cast gives both branches of the choice a common type. The two views are different
        // classes, and without it they could not be bound to one reference.
        const MessageKindView& view = message.msgType() == u"customer_card" ? static_cast<const MessageKindView&>(customer) : f.view;
        const MessageKindContext context{&AppTheme::light(), false};
        const QSize size = view.measure(message, 480, context);
        // A card that collapsed to almost nothing fails here. As an assertion it ends the test, so
        // the cards after it are not drawn.
        ASSERT_GT(size.height(), 40) << name.toStdString();
        // The extra 32 pixels are a margin of 16 on each side, which is why the card is painted
        // from (16, 16).
        QImage image(size + QSize(32, 32), QImage::Format_ARGB32);
        image.fill(QColor(0xFFF2F4F8));
        QPainter painter(&image);
        view.paint(painter, QRect(QPoint(16, 16), size), message, context);
        // Painting has to end before the image is saved.
        painter.end();
        // Only the saving is checked. The pictures are there to be looked at and are not compared
        // with earlier ones.
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
}
