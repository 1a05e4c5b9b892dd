// The per-card state of dynamic cards: the typing reveal, following new message objects and
// running actions against a fake chat engine.
#include "cards_test_support.h"

using namespace cards_test;

namespace {

// Each block repeats the same text, so the number of characters to type is the text's length times
// `blocks`: 94 letters in 10 blocks make 940.
Json textCard(const QString& text, int blocks = 1) {
    Json list = Json::array();
    for (int i = 0; i < blocks; ++i) list.push_back({{"type", "text"}, {"value", text.toStdString()}});
    return Json{{"title", "通知"}, {"blocks", list}};
}

// A unique id per test run: the process-wide typed keys would remember a reused one.
QString freshId(const char* base) {
    // One counter serves every base, so two calls never give the same id in one process, even with
    // the same base: "ten-1", then "long-2".
    static int counter = 0;
    return QStringLiteral("%1-%2").arg(QString::fromLatin1(base)).arg(++counter);
}

}  // namespace

TEST(TypingReveal, TenCharactersTakeTenTicks) {
    // The fixture's clock moves only when the test advances it, so ticks are counted exactly and
    // nothing waits in real time.
    CardFixture f;
    const ChatMessage m = cardMessage(freshId("ten"), textCard(QStringLiteral("0123456789")), 1);
    const DynamicCardState& s = f.store.stateFor(m);
    ASSERT_TRUE(s.typingActive);
    // The reveal begins with nothing shown; the first character comes with the first tick and not
    // with the first look at the state.
    EXPECT_EQ(s.typedChars, 0);
    // Ten characters are well under the 94 at which the rate is still one per tick, so the count
    // shown equals the number of ticks passed.
    for (int tick = 1; tick <= 10; ++tick) {
        f.clock->advance(kTypingTickMs);
        EXPECT_EQ(f.store.stateFor(m).typedChars, tick);
    }
    // The text is complete on the tenth tick, but the timer is still due once more. Done and no
    // longer ticking are two separate moments.
    EXPECT_TRUE(f.store.stateFor(m).typingDone());
    EXPECT_TRUE(typedMessageKeys().contains(m.localId()));
    f.clock->advance(kTypingTickMs);  // the closing tick stops the timer
    EXPECT_FALSE(f.store.ticking());
    // Seen again (scrolled back, or redrawn from a fresh object): never types again.
    DynamicCardStore other(f.clock);
    // This second store has no state for the card, so only the process-wide set of typed keys can
    // tell it that the message was already revealed.
    EXPECT_FALSE(other.stateFor(m).typingActive);
}

TEST(TypingReveal, LongTextsEndAfterNinetyFourTicks) {
    // The rate is the total divided by 94, rounded up and at least 1. So 94 characters go one at a
    // time, 95 already need two per tick, and 940 need ten. An empty text still gets 1, never 0.
    EXPECT_EQ(typingCharsPerTick(0), 1);
    EXPECT_EQ(typingCharsPerTick(94), 1);
    EXPECT_EQ(typingCharsPerTick(95), 2);
    EXPECT_EQ(typingCharsPerTick(940), 10);
    CardFixture f;
    const ChatMessage m = cardMessage(freshId("long"), textCard(QString(94, QLatin1Char('x')), 10), 0);
    // The total runs over all the blocks together: 10 blocks of 94 letters. The reveal is one
    // count for the card, not one for each block.
    EXPECT_EQ(f.store.stateFor(m).typingTotal, 940);
    int ticks = 0;
    // The limit of 200 keeps a reveal that never finishes from hanging the test; it then fails on
    // the count below.
    while (!f.store.stateFor(m).typingDone() && ticks < 200) {
        f.clock->advance(kTypingTickMs);
        ++ticks;
        if (ticks == 1) {
            EXPECT_EQ(f.store.stateFor(m).typedChars, 10);
        }
    }
    // 940 characters at ten per tick end on tick 94 exactly, the same length as a text of 94
    // characters.
    EXPECT_EQ(ticks, 94);
}

TEST(TypingReveal, EmojiAreNeverSplit) {
    // A family (joined by zero-width joiners), a flag and a skin-toned thumb: three characters.
    const QString text = QString::fromUtf8("👨‍👩‍👧🇨🇳👍🏽好");
    // The three emoji and the one Chinese character after them make four clusters. In UTF-16 the
    // family alone takes 8 units and the whole text 17, so counting units would give a very
    // different reveal.
    EXPECT_EQ(graphemeClusters(text).size(), 4);
    CardFixture f;
    const ChatMessage m = cardMessage(freshId("emoji"), textCard(text), 0);
    // Asks the store again on every call, so it sees the count after the latest tick. The key
    // "b:0" names the first block, and the cut is made for that block's own segment.
    const auto shown = [&] {
        const DynamicCardState& s = f.store.stateFor(m);
        return revealSegment(s.segments, s.typingActive, s.typedChars, QStringLiteral("b:0"), text);
    };
    EXPECT_EQ(shown(), QString());
    QStringList steps;
    for (int i = 0; i < 4; ++i) {
        f.clock->advance(kTypingTickMs);
        steps << shown();
    }
    // Each tick adds one whole cluster. A cut by UTF-16 units would show half a surrogate pair or
    // a family with members missing on the way.
    EXPECT_EQ(steps, QStringList({QString::fromUtf8("👨‍👩‍👧"), QString::fromUtf8("👨‍👩‍👧🇨🇳"),
                                  QString::fromUtf8("👨‍👩‍👧🇨🇳👍🏽"), text}));
}

TEST(TypingReveal, WhoTypesAndWhoShowsAtOnce) {
    // `age` is in seconds, and a negative one puts the message in the future. `tweak` changes
    // message fields before the message is built and may be empty; `types` is whether a reveal is
    // expected.
    struct Case {
        const char* name;
        qint64 age;
        Json payload;
        std::function<void(ChatMessageFields&)> tweak;
        bool types;
    };
    const Json text = textCard(QStringLiteral("你好"));
    // The only text sits inside a section, so the reveal has to look for text in nested blocks and
    // not just at the top level.
    const Json section = parse(R"({"blocks": [{"type": "section", "blocks": [{"type": "text", "value": "嵌套"}]}]})");
    // The age limit is exclusive: 44 seconds still types, 45 does not. The later rows that show at
    // once are all brand new, so something other than age must stop them: the sender, consumption,
    // inputs, an identity block, or no text to type.
    const Case cases[] = {
        {"44 s old", 44, text, {}, true},
        {"45 s old", 45, text, {}, false},
        {"from the future", -30, text, {}, true},
        {"own", 0, text, [](ChatMessageFields& m) { m.isMine = true; }, false},
        {"consumed", 0, text, [](ChatMessageFields& m) { m.actionConsumed = true; }, false},
        {"with inputs", 0, parse(R"({"blocks": [{"type": "text", "value": "x"}], "inputs": [{"id": "a"}]})"), {}, false},
        {"summary", 0, parse(R"({"blocks": [{"type": "text", "value": "x"}, {"type": "keyValue", "style": "identity"}]})"), {}, false},
        {"no text", 0, parse(R"({"blocks": [{"type": "divider"}]})"), {}, false},
        {"nested text", 0, section, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row, together with a fresh id, keeps the state and typed key of
        // one case from deciding the next.
        CardFixture f;
        EXPECT_EQ(f.store.stateFor(cardMessage(freshId("who"), c.payload, c.age, "dynamic_card", c.tweak)).typingActive, c.types);
    }
}

TEST(TypingReveal, BlocksPastTheTwelfthLengthenTheReveal) {
    CardFixture f;
    // Fifteen blocks of two characters give a total of 30, although the parsed card keeps only
    // twelve blocks. The segments still run up to "b:14". Those twelve hold 24 characters, so at
    // one per tick the reveal goes on for six more ticks after they are complete.
    const ChatMessage m = cardMessage(freshId("fifteen"), textCard(QStringLiteral("ab"), 15), 0);
    const DynamicCardState& s = f.store.stateFor(m);
    EXPECT_EQ(s.card.blocks.size(), 12u);
    EXPECT_EQ(s.typingTotal, 30);
    EXPECT_EQ(s.segments.back().key, QStringLiteral("b:14"));
}

TEST(CardState, FollowsConsumptionButResetsOnNewContent) {
    CardFixture f;
    const Json form = parse(R"({"inputs": [{"id": "name", "value": "原值"}], "actions": [{"id": "ok", "callbackToken": "t"}]})");
    const ChatMessage m = cardMessage(QStringLiteral("follow"), form);
    // The draft differs from the server's value, so the checks below can tell which of the two the
    // card shows.
    f.store.setDraft(m, QStringLiteral("name"), "草稿");
    // Read after the draft is set, so the later comparisons hold whatever setting a draft does to
    // the counter.
    const int revision = f.store.stateFor(m).draftRevision;

    ChatMessageChanges consume;
    consume.actionConsumed = true;
    consume.consumedActionKey = QStringLiteral("ok");
    // A copy with the same id and content but another consumed flag. The store has to recognise it
    // as the same card and take over just the flag.
    const ChatMessage consumed = m.copyWith(consume);
    const DynamicCardState& kept = f.store.stateFor(consumed);
    EXPECT_TRUE(kept.consumed);
    EXPECT_EQ(dynamicInputText(kept.card.inputs[0], kept.draft), QStringLiteral("草稿"));
    // An unchanged revision shows that the drafts were carried along and not rebuilt.
    EXPECT_EQ(kept.draftRevision, revision);

    // A new object that says it is not consumed forgets the chosen option.
    ChatMessageChanges release;
    release.actionConsumed = false;
    // A consumed card refuses its actions, so the one report below proves that the state followed
    // the flag back to false.
    f.run(consumed.copyWith(release), 0);
    EXPECT_EQ(f.reporter.calls.size(), 1u);

    const Json changed = parse(R"({"inputs": [{"id": "name", "value": "新值"}], "actions": []})");
    ChatMessageChanges edit;
    edit.content = QString::fromStdString(changed.dump());
    // Different content under the same id starts the card afresh: the draft is dropped, the
    // server's new value shows, and the revision goes up by exactly one.
    const DynamicCardState& reset = f.store.stateFor(m.copyWith(edit));
    EXPECT_EQ(dynamicInputText(reset.card.inputs[0], reset.draft), QStringLiteral("新值"));
    EXPECT_EQ(reset.draftRevision, revision + 1);
    // The run above had chosen option 0. That index means nothing in the new content, which has no
    // actions at all.
    EXPECT_FALSE(reset.selectedIndex.has_value());
}

TEST(CardActions, ChoiceCardReportsAndMarksTheChosenOption) {
    CardFixture f;
    // Both options carry the same label and token, so neither can tell them apart. One is named by
    // "id" and the other by "key", which are both accepted.
    const Json payload = parse(R"({"title": "选择方案", "actions": [
        {"label": "方案", "id": "a1", "callbackToken": "tok"},
        {"label": "方案", "key": "a2", "callbackToken": "tok", "meta": {"source": "crm"}}]})");
    const ChatMessage m = cardMessage(QStringLiteral("choice"), payload);
    const DynamicCardState& s = f.store.stateFor(m);
    ASSERT_EQ(s.card.look(), DynamicCardLook::choice);
    // With equal labels the rows are told apart by number, counted from 1: index 1 becomes 候选 2.
    // The same hint returns in the reported text below.
    EXPECT_EQ(dynamicChoiceHint(s.card.actions, 0), QStringLiteral("候选 1"));
    EXPECT_EQ(dynamicChoiceHint(s.card.actions, 1), QStringLiteral("候选 2"));

    f.run(m, 1);
    ASSERT_EQ(f.reporter.calls.size(), 1u);
    EXPECT_EQ(f.reporter.calls[0].key, QStringLiteral("a2"));
    EXPECT_EQ(f.reporter.calls[0].text, QStringLiteral("选择方案（候选 2）"));
    // The action's own "meta" is kept and the token is added to it, so the receiver finds both in
    // one object.
    EXPECT_EQ(f.reporter.calls[0].meta, parse(R"({"source": "crm", "callbackToken": "tok"})"));
    EXPECT_EQ(f.thinking, QStringList({"0:u2=true"}));  // stays set until the reply comes
    const DynamicCardState& after = f.store.stateFor(m);
    // `m` itself never says it is consumed. The store marks the card after a successful report,
    // without waiting for a new message object.
    EXPECT_TRUE(after.consumed);
    EXPECT_EQ(after.selectedIndex, 1);
    // Consumed: nothing more is reported.
    f.run(m, 0);
    EXPECT_EQ(f.reporter.calls.size(), 1u);
}

TEST(CardActions, WhichActionIsMarkedChosen) {
    // Actions 0 and 1 share a key, action 2 has another key but the same value as its id, and
    // action 3 is named only through its page parameters.
    const Json actions = parse(R"([{"key": "k"}, {"key": "k"}, {"key": "x", "id": "k"}, {"pageParams": {"actionId": "p"}}])");
    const std::vector<Json> list(actions.begin(), actions.end());
    auto marked = [&](const QString& consumedKey, std::optional<int> selected = std::nullopt) {
        QList<int> out;
        for (int i = 0; i < int(list.size()); ++i)
            if (isDynamicActionSelected(list, i, selected, consumedKey)) out << i;
        return out;
    };
    // Of two actions with the same key only the first is marked. Action 2 is marked as well,
    // because its id matches even though its key does not.
    EXPECT_EQ(marked(QStringLiteral("k")), QList<int>({0, 2}));
    // Spaces around the consumed key are ignored, and "pageParams.actionId" counts as a name of
    // the action.
    EXPECT_EQ(marked(QStringLiteral(" p ")), QList<int>({3}));
    // Without a key and without an index nothing is marked.
    EXPECT_EQ(marked(QString()), QList<int>());
    // An index marks its row without any key, which also reaches action 1, the duplicate that a
    // key cannot pick out.
    EXPECT_EQ(marked(QString(), 1), QList<int>({1}));
    // Choice cards need two callbacks and no inputs.
    EXPECT_FALSE(isDynamicChoiceCard({list[0]}, Json::object()));
    EXPECT_FALSE(isDynamicChoiceCard(list, parse(R"({"inputs": [1]})")));
    // A copy action is no callback, so just one callback is left here. The next line shows that
    // "APP.CALLBACK" under "action" does count, whatever its case.
    EXPECT_FALSE(isDynamicChoiceCard({list[0], parse(R"({"type": "copy"})")}, Json::object()));
    EXPECT_TRUE(isDynamicChoiceCard({list[0], parse(R"({"action": "APP.CALLBACK"})")}, Json::object()));
}

TEST(CardActions, PageParamsStandInForIdAndToken) {
    CardFixture f;
    const ChatMessage m = cardMessage(QStringLiteral("params"), parse(R"({"actions": [
        {"label": "确认", "pageParams": {"actionId": "confirm-7", "callbackToken": "cb-1", "orderId": 42}}]})"));
    f.run(m, 0);
    ASSERT_EQ(f.reporter.calls.size(), 1u);
    EXPECT_EQ(f.reporter.calls[0].key, QStringLiteral("confirm-7"));
    EXPECT_EQ(f.reporter.calls[0].text, QStringLiteral("确认"));
    // The page parameters appear twice: spread over the top level, and whole under "pageParams".
    // The number 42 stays a number in both places.
    EXPECT_EQ(f.reporter.calls[0].meta.dump(), parse(R"({"actionId": "confirm-7", "callbackToken": "cb-1", "orderId": 42,
        "pageParams": {"actionId": "confirm-7", "callbackToken": "cb-1", "orderId": 42}})").dump());
}

TEST(CardActions, RefusedBeforeReporting) {
    CardFixture f;
    // The raw string needs its own delimiter J because the URL contains a bracket followed by a
    // quote, which would end a plain one.
    const ChatMessage m = cardMessage(QStringLiteral("refused"), parse(R"J({"actions": [
        {"id": "a"}, {"callbackToken": "t"}, {"type": "webhook"},
        {"type": "OPEN_URL", "url": "javascript:alert(1)"}, {"type": "copy", "value": "单号 A-1"}]})J"));
    f.run(m, 0);
    f.run(m, 1);
    f.run(m, 2);
    // The id is checked before the token: action 2 has neither and gets the missing-id notice,
    // while action 0 has an id but no token and counts as expired.
    EXPECT_EQ(f.notices, QStringList({kExpiredActionText, kMissingActionIdText, kMissingActionIdText}));
    f.run(m, 3);
    f.run(m, 4);
    EXPECT_EQ(f.opened, QStringList({"javascript:alert(1)"}));  // the port's URL rule refuses it
    EXPECT_EQ(f.copied, QStringList({"单号 A-1"}));
    // Opening a link and copying are done on the spot. They neither report nor use the card up, so
    // it stays open for further clicks.
    EXPECT_TRUE(f.reporter.calls.empty());
    EXPECT_FALSE(f.store.stateFor(m).consumed);
}

TEST(CardActions, FormValidatesReportsValuesAndLocksWhileSubmitting) {
    CardFixture f;
    // The save button is action 1 and the link is action 0. The last input has no id, so there is
    // no name to report it under.
    const ChatMessage m = cardMessage(QStringLiteral("form"), parse(R"({"title": "跟进记录",
        "inputs": [
          {"id": "stage", "type": "select", "label": "阶段", "required": true,
           "options": [{"value": "s1", "label": "初次接触"}, {"value": "s2", "label": "意向明确"}]},
          {"id": "amount", "type": "number", "label": "金额"},
          {"id": "ratio", "type": "number", "label": "比例"},
          {"id": "note", "type": "textarea", "label": "备注"},
          {"type": "text", "label": "无编号"}],
        "actions": [{"label": "取消", "type": "url", "url": "https://crm.example"},
                    {"label": "保存", "style": "primary", "id": "save", "callbackToken": "tok"}]})"));
    // A required empty select blocks the callback, but not the link.
    f.run(m, 1);
    EXPECT_TRUE(f.reporter.calls.empty());
    // The message is built from the input's label but stored under its id.
    EXPECT_EQ(f.store.stateFor(m).errorFor(QStringLiteral("stage")), QStringLiteral("阶段不能为空"));
    f.run(m, 0);
    EXPECT_EQ(f.opened.size(), 1);
    // Editing the input takes its message away.
    f.store.setDraft(m, QStringLiteral("stage"), "意向明确");  // a label stands for its option
    EXPECT_EQ(f.store.stateFor(m).errorFor(QStringLiteral("stage")), QString());
    f.store.setDraft(m, QStringLiteral("amount"), "12");
    f.store.setDraft(m, QStringLiteral("ratio"), "1.5");

    // While `hold` is set the report stays pending until `release`, which gives the test time to
    // look at the card halfway through.
    f.reporter.hold = true;
    auto running = testing_support::startTask(f.store.runAction(m, 1, f.port));
    // The state may only be read once the report has really begun; `pending` is the sign for that.
    ASSERT_TRUE(waitUntil([&] { return f.reporter.pending != nullptr; }));
    EXPECT_TRUE(f.store.stateFor(m).submitting);
    EXPECT_FALSE(dynamicInputEnabled(f.store.stateFor(m).card.inputs[0], true, false));
    // A second click while submitting is refused at once.
    auto second = testing_support::startTask(f.store.runAction(m, 1, f.port));
    // Already done although the first report is still held, so the second run did not queue behind
    // it. The count of calls stays at one.
    EXPECT_TRUE(second->done);
    EXPECT_EQ(f.reporter.calls.size(), 1u);
    f.reporter.release();
    ASSERT_TRUE(waitUntil([&] { return running->done; }));

    const auto& call = f.reporter.calls[0];
    EXPECT_EQ(call.key, QStringLiteral("save"));
    // Number inputs are sent as numbers when their text is one: "12" becomes 12 and "1.5" becomes
    // 1.5. The untouched note goes as an empty string, and the input without id is left out.
    // Comparing the dumped text also tells 12 from 12.0.
    EXPECT_EQ(call.meta["values"].dump(),
              parse(R"({"stage": "s2", "amount": 12, "ratio": 1.5, "note": ""})").dump());
    // The text for people uses labels where the values above use codes, 意向明确 for "s2", and it
    // skips the empty note.
    EXPECT_EQ(call.text, QStringLiteral("保存\n阶段：意向明确\n金额：12\n比例：1.5"));
    EXPECT_TRUE(f.store.stateFor(m).consumed);
    EXPECT_FALSE(f.store.stateFor(m).submitting);
}

TEST(CardActions, ANonNumericServerValueIsReportedAsText) {
    const Json inputs = parse(R"([{"id": "code", "type": "number", "value": "A-7"}, {"id": "n", "type": "number", "value": "-3"},
        {"id": "e", "type": "number", "value": "null"}])");
    const std::vector<Json> list(inputs.begin(), inputs.end());
    // No drafts are given, so the server's values are used. "A-7" is no number and stays text,
    // "-3" becomes a number, and the word "null" counts as empty.
    EXPECT_EQ(collectDynamicValues(list, Json::object()).dump(), parse(R"({"code": "A-7", "n": -3, "e": ""})").dump());
}

TEST(CardActions, AFailedReportKeepsDraftsAndEnablesTheCardAgain) {
    CardFixture f;
    const ChatMessage m = cardMessage(QStringLiteral("fails"), parse(R"({"inputs": [{"id": "n", "label": "姓名"}],
        "actions": [{"id": "save", "callbackToken": "t"}]})"));
    f.store.setDraft(m, QStringLiteral("n"), "韩梅梅");
    f.reporter.failure = QStringLiteral("卡片已过期");
    f.run(m, 0);
    EXPECT_EQ(f.notices, QStringList({"error:卡片已过期"}));
    // A failed report brings no reply that could end the thinking state, so it is switched off
    // here. After a success it is left on.
    EXPECT_EQ(f.thinking, QStringList({"0:u2=true", "0:u2=false"}));
    const DynamicCardState& s = f.store.stateFor(m);
    EXPECT_FALSE(s.submitting);
    EXPECT_FALSE(s.consumed);
    // The user's text survives the failure, so the form can be sent again without typing it anew.
    EXPECT_EQ(dynamicInputText(s.card.inputs[0], s.draft), QStringLiteral("韩梅梅"));
    EXPECT_TRUE(dynamicInputEnabled(s.card.inputs[0], s.submitting, s.consumed));
}

TEST(CardActions, AReportOutlivingTheTimelineStillCompletes) {
    CardFixture f;
    // A store of its own on the heap, so that the test can destroy it while the report is running;
    // the fixture's store lives until the end.
    auto store = std::make_unique<DynamicCardStore>(f.clock);
    const ChatMessage m = cardMessage(QStringLiteral("gone"), parse(R"({"actions": [{"id": "a", "callbackToken": "t"}]})"));
    f.reporter.hold = true;
    f.reporter.failure = QStringLiteral("网络错误");
    auto running = testing_support::startTask(store->runAction(m, 0, f.port));
    ASSERT_TRUE(waitUntil([&] { return f.reporter.pending != nullptr; }));
    // From here on the running action has no store to write to. It may only finish through the
    // port.
    store.reset();
    f.reporter.release();
    ASSERT_TRUE(waitUntil([&] { return running->done; }));
    EXPECT_FALSE(running->failure);
    EXPECT_TRUE(f.notices.isEmpty());  // no notice for a card no longer shown
    // The thinking state belongs to the chat and not to the card, so it must be cleared even when
    // the card is gone.
    EXPECT_EQ(f.thinking.last(), QStringLiteral("0:u2=false"));
}

TEST(CardPickerStart, DatesClampedIntoTheOfferedRange) {
    const QDate today(2026, 12, 15);
    struct Case {
        const char* value;
        QDate initial;
    };
    // A time after the date is ignored. Dates outside the range move to its nearer end, so 1999
    // gives the first day of 2000, and text that is no date starts on today.
    const Case cases[] = {
        {"2024-05-06", QDate(2024, 5, 6)},
        {"2024-05-06 07:08:00", QDate(2024, 5, 6)},
        {"1999-12-31", QDate(2000, 1, 1)},
        {"2099-01-01", QDate(2036, 1, 1)},
        {"明天", today},
        {"", today},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const DatePickerStart start = datePickerStart(QString::fromUtf8(c.value), today);
        EXPECT_EQ(start.initial, c.initial);
        EXPECT_EQ(start.first, QDate(2000, 1, 1));
        // The range ends on 1 January ten years after today's year: 2026 gives 2036. The start is
        // fixed and does not depend on today.
        EXPECT_EQ(start.last, QDate(2036, 1, 1));
    }
    EXPECT_EQ(timePickerStart(QStringLiteral("07:08"), QTime(12, 30)), QTime(7, 8));
    // Text that is no time starts on the given current time with its seconds dropped: 12:30:15
    // becomes 12:30. The next line shows that an hour out of range, 25:00, falls back in the same
    // way.
    EXPECT_EQ(timePickerStart(QStringLiteral("7点"), QTime(12, 30, 15)), QTime(12, 30));
    EXPECT_EQ(timePickerStart(QStringLiteral("25:00"), QTime(12, 30)), QTime(12, 30));
    EXPECT_EQ(parseDynamicDateTime(QStringLiteral("2024-05-06 07:08:00")), QDateTime(QDate(2024, 5, 6), QTime(7, 8)));
    // The written form is the one the parser above accepts, so a picked value can be read back as
    // the start of the next pick. The seconds are written as 00.
    EXPECT_EQ(formatPickedDateTime(QDate(2024, 5, 6), QTime(7, 8)), QStringLiteral("2024-05-06 07:08:00"));
}
