// The app chat's rules without a screen: ids, history mapping, merge/sort/repair, the live
// filter and what the panel reads out of a view.

#include "features/apps/presentation/app_chat_session.h"

#include "support/scoped_time_zone.h"
#include "support/test_support.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::U;

namespace app_chat_session_test {

namespace {

Conversation botConversation() { return Conversation::appChatStub(QStringLiteral("bot-1"), U("客户助手")); }

// The mapping tests expect these values on each message: the session and installation ids as they
// are here, and "bot-1" as the sender of messages that are not the user's own.
AppChatHistoryContext context() {
    return AppChatHistoryContext{botConversation(), QStringLiteral("sess-9"), QStringLiteral("inst-1"),
                                 QStringLiteral("bot-1")};
}

// Local time, counted from nine o'clock: at(40) is 09:00:40 and at(-5) is 08:59:55.
QDateTime at(int secondsAfterNine) {
    return QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(secondsAfterNine);
}

ChatMessage message(const QString& id, int seconds, bool mine, const QString& session = QStringLiteral("sess-9"),
                    MessageSyncState state = MessageSyncState::Sent) {
    ChatMessageFields f;
    f.localId = id;
    // A "local:" prefix marks a message the server has not numbered, so it gets no server id.
    // Other ids serve as both.
    if (!id.startsWith(QLatin1String("local:"))) f.serverId = id;
    f.isMine = mine;
    f.sentAt = at(seconds);
    f.surfaceSessionId = session;
    f.syncState = state;
    f.msgType = QStringLiteral("text");
    // The id doubles as the text, so two messages with different ids also differ in content.
    f.contentText = id;
    return ChatMessage(std::move(f));
}

// Lists the ids in their present order, so one comparison checks order, count and identity
// together.
QStringList idsOf(const QList<ChatMessage>& list) {
    QStringList out;
    for (const ChatMessage& m : list) out << m.localId();
    return out;
}

ConnectorView viewOf(const char* json) { return ConnectorView::fromJson(Json::parse(json)); }

}  // namespace

TEST(AppChatSession, LocalIdsCountInBaseThirtySix) {
    EXPECT_EQ(appChatLocalSessionId(1700000000000000, 1), QStringLiteral("desktop_1700000000000000_1"));
    // The counter is written in base 36, so 10 becomes "a". With an equal stamp it is the counter
    // alone that keeps two ids apart.
    EXPECT_EQ(appChatLocalSessionId(5, 10), QStringLiteral("desktop_5_a"));
    EXPECT_NE(appChatLocalSessionId(5, 1), appChatLocalSessionId(5, 2));
}

TEST(AppChatSession, HistoryItemsMapToMessages) {
    const ConnectorView view = viewOf(R"({"blocks":[
        {"type":"messageHistory","items":[
            {"id":"m1","role":" Human ","text":"查一下客户","sendTime":"2026-03-01 09:00:05"},
            {"messageId":"m2","senderRole":"assistant","contentText":"好的","createdAt":"2026-03-01T09:00:09",
             "msgType":"card","actionConsumed":"TRUE ","consumedActionKey":" k1 "},
            {"role":"user","message":"无编号","timestamp":"2026-03-01T09:00:20"},
            "skipped"]},
        {"type":"section","blocks":[{"type":"messageHistory","items":[
            {"id":"m4","role":"assistant","text":"深处","sendTime":"2026-03-01T09:00:30","actionConsumed":1}]}]}]})");
    const QList<ChatMessage> list = appChatMessagesFromView(view, context(), at(999));
    // Three objects from the first block and one from the history nested in the section. The bare
    // string among the items is not an object and is passed over.
    ASSERT_EQ(list.size(), 4);
    // The role " Human " is matched without regard to spaces and capitals, and means the user just
    // as "user" does.
    EXPECT_TRUE(list[0].isMine());
    EXPECT_EQ(list[0].senderId(), QStringLiteral("self"));
    EXPECT_EQ(list[0].contentText(), U("查一下客户"));
    // The entry has plain text only, so the structured content is built from it as a single text
    // part.
    EXPECT_EQ(list[0].content(), QStringLiteral(R"([{"type":"text","value":"查一下客户"}])"));
    EXPECT_EQ(list[0].msgType(), QStringLiteral("text"));
    EXPECT_FALSE(list[1].isMine());
    EXPECT_EQ(list[1].senderId(), QStringLiteral("bot-1"));
    EXPECT_EQ(list[1].msgType(), QStringLiteral("card"));
    // The flag comes as the string "TRUE " here and as the number 1 in the last entry; both count
    // as true.
    EXPECT_TRUE(list[1].actionConsumed());
    EXPECT_EQ(list[1].consumedActionKey(), QStringLiteral("k1"));
    // An entry without an id gets one from the session and its place: the third item, counted from
    // zero, ends in 2. It has no server id, because the server never named it.
    EXPECT_EQ(list[2].localId(), QStringLiteral("app_session_sess-9_2"));
    EXPECT_FALSE(list[2].serverId().has_value());
    EXPECT_EQ(list[3].localId(), QStringLiteral("m4"));
    EXPECT_TRUE(list[3].actionConsumed());
    for (const ChatMessage& m : list) {
        EXPECT_EQ(m.surfaceSessionId(), QStringLiteral("sess-9"));
        EXPECT_EQ(m.installationId(), QStringLiteral("inst-1"));
        EXPECT_EQ(m.syncState(), MessageSyncState::Sent);
        EXPECT_EQ(m.status(), 1);
    }
}

TEST(AppChatSession, EntryWithoutTimeKeepsItsPlace) {
    const ConnectorView view = viewOf(R"({"blocks":[{"type":"messageHistory","items":[
        {"id":"1000000001","role":"user","text":"a","sendTime":"2026-03-01T09:00:00"},
        {"id":"1000000002","role":"assistant","text":"b","sendTime":"not a time"},
        {"id":"1000000003","role":"user","text":"c","sendTime":"2026-03-01T09:00:40"}]}]})");
    // The time passed in lies far behind the listed ones. If the unreadable entry were simply
    // stamped with it, "b" would end up after "c".
    const QList<ChatMessage> list = appChatMessagesFromView(view, context(), at(100000));
    EXPECT_EQ(idsOf(list), (QStringList{"1000000001", "1000000002", "1000000003"}));
    // The stamp it gets has to lie before 09:00:40, the time of the entry after it, so that a
    // later sort by time keeps its place.
    EXPECT_LT(list[1].sentAt(), at(40));
}

TEST(AppChatSession, SortByTimeThenIdsByValue) {
    // Three of the four share a second, which leaves their order to the ids. As text
    // "1000000000000" would come before "999999999999"; by value the twelve digits come first, and
    // ids that are not numbers follow.
    QList<ChatMessage> list{message(QStringLiteral("1000000000000"), 0, false),
                            message(QStringLiteral("999999999999"), 0, false),
                            message(QStringLiteral("abc"), 0, false), message(QStringLiteral("early"), -5, false)};
    sortAppChatMessages(list);
    EXPECT_EQ(idsOf(list), (QStringList{"early", "999999999999", "1000000000000", "abc"}));
}

TEST(AppChatSession, AnswersStampedBeforeTheirQuestionMoveAfterIt) {
    struct Case {
        const char* name;
        QList<ChatMessage> input;
        QStringList order;
    };
    // The numbers are seconds after nine. The limit is inclusive: 600 seconds early still moves,
    // 660 does not. In the last case a1 at 95 belongs to q0 at 97 and moves to 98, which is still
    // before q1 at 100.
    const Case cases[] = {
        {"five seconds early moves",
         {message("a1", 95, false), message("q1", 100, true)},
         {"q1", "a1"}},
        {"exactly ten minutes still moves",
         {message("a1", 0, false), message("q1", 600, true)},
         {"q1", "a1"}},
        {"eleven minutes stays",
         {message("a1", 0, false), message("q1", 660, true)},
         {"a1", "q1"}},
        {"an own message between stops it",
         {message("a1", 95, false), message("q0", 97, true), message("q1", 100, true)},
         {"q0", "a1", "q1"}},
    };
    for (const Case& c : cases) {
        QList<ChatMessage> sorted = c.input;
        // The repair is given a sorted list, as it looks for answers in front of their question.
        sortAppChatMessages(sorted);
        const QList<ChatMessage> repaired = repairAppChatAskAnswerOrder(sorted);
        EXPECT_EQ(idsOf(repaired), c.order) << c.name;
    }
    QList<ChatMessage> sorted{message("a1", 95, false), message("q1", 100, true)};
    const QList<ChatMessage> repaired = repairAppChatAskAnswerOrder(sorted);
    // The answer from second 95 gets the time of its question plus one: 100 + 1 = 101.
    EXPECT_EQ(repaired[1].sentAt(), at(101));
    // The input keeps its own times: only the shown copy moves.
    EXPECT_EQ(sorted[0].sentAt(), at(95));
}

TEST(AppChatSession, MergeKeepsOneCopyPerKeyTheLiveOneWins) {
    const ChatMessage history = message("5000000001", 10, false);
    ChatMessageChanges changes;
    changes.contentText = QStringLiteral("live copy");
    // The copy keeps the id and so the key; only the text tells it apart from the history version.
    const ChatMessage live = history.copyWith(changes);
    const QList<ChatMessage> merged =
        mergeAppChatSessionMessages({history, message("5000000000", 5, true)}, {live});
    ASSERT_EQ(merged.size(), 2);
    // Sorted by time, the message from second 5 is first, so index 1 is the one present in both
    // lists.
    EXPECT_EQ(merged[1].contentText(), QStringLiteral("live copy"));
}

// The order the rules name, worked out one comparison at a time: sorted, each answer within
// ten minutes before the question after it shifted to a second after that question, sorted
// again (both sorts stable).
QList<ChatMessage> referenceMerge(const QList<ChatMessage>& messages) {
    QList<ChatMessage> sorted = messages;
    // Stable, so messages that compare equal keep the order in which they came in.
    std::stable_sort(sorted.begin(), sorted.end(), appChatMessageLess);
    for (qsizetype q = 0; q < sorted.size(); ++q) {
        if (!sorted[q].isMine()) continue;
        const QDateTime asked = sorted[q].sentAt();
        // Walks back only as far as the previous own message. An answer therefore belongs to the
        // first question after it and is moved at most once.
        for (qsizetype a = q - 1; a >= 0 && !sorted[a].isMine(); --a) {
            const QDateTime answered = sorted[a].sentAt();
            // Skips answers with the same time as the question and those more than 600 seconds
            // older. One exactly 600 seconds older passes and is moved.
            if (!(answered < asked) || answered < asked.addSecs(-600)) continue;
            ChatMessageChanges changes;
            changes.sentAt = asked.addSecs(1);
            // Only the time changes here. The positions stay as they are until the second sort, so
            // the indexes of both loops remain valid.
            sorted[a] = sorted[a].copyWith(changes);
        }
    }
    std::stable_sort(sorted.begin(), sorted.end(), appChatMessageLess);
    return sorted;
}

// Questions with several answers stamped before them, answers landing on the same second as
// others, numeric and text ids, local and UTC times, all around a daylight-saving change:
// the merge gives the order and times of the rules above.
TEST(AppChatSession, MergeOrdersAsTheRulesSayAcrossADaylightSavingChange) {
    // Set before the messages are built, because toLocalTime() below uses the zone in force at
    // that moment.
    testing_support::ScopedTimeZone zone("Europe/Berlin");
    // 2026-03-29 01:00 UTC: the clocks go from 02:00 to 03:00.
    const QDateTime change(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC);
    QList<ChatMessage> history, live;
    for (int i = 0; i < 120; ++i) {
        ChatMessageFields f;
        const bool numeric = i % 3 != 0;
        // Number ids run through the remainder: i = 1 gives 1000000119. Multiples of three get
        // text ids instead, such as "t3", so both kinds of comparison occur.
        f.localId = numeric ? QString::number(1000000000LL + (i * 7919) % 200) : QStringLiteral("t%1").arg(i % 50);
        f.serverId = f.localId;
        f.isMine = i % 4 == 0;
        // Ten-second steps either side of the change, with repeats and some stamps early.
        const QDateTime utc = change.addSecs(qint64(i / 2) * 10 - 300 - (i % 8 == 1 ? 45 : 0));
        // The same instant in two notations: each fifth message stays in UTC, the others are in
        // Berlin time. Message 1 is stamped 345 seconds before the change, 45 seconds ahead of
        // question 0, and so has to move to 299 seconds before it.
        f.sentAt = i % 5 == 0 ? utc : utc.toLocalTime();
        f.msgType = QStringLiteral("text");
        f.contentText = QStringLiteral("m%1").arg(i);
        (i % 2 ? live : history).append(ChatMessage(std::move(f)));
    }
    // The keys decide which copy stays; the reference merges what the merge keeps.
    QList<ChatMessage> kept;
    // Holds the index in `kept` for each key. The name hides the helper at() for the rest of this
    // test.
    QHash<QString, qsizetype> at;
    for (const QList<ChatMessage>* list : {&history, &live}) {
        for (const ChatMessage& m : *list) {
            const QString key = appChatMessageKey(m);
            if (at.contains(key)) {
                // The history is read first, so a live message with the same key overwrites it in
                // place and keeps its position.
                kept[at[key]] = m;
            } else {
                at.insert(key, kept.size());
                kept.append(m);
            }
        }
    }
    const QList<ChatMessage> expected = referenceMerge(kept);
    const QList<ChatMessage> merged = mergeAppChatSessionMessages(history, live);
    ASSERT_EQ(merged.size(), expected.size());
    int moved = 0;
    for (qsizetype i = 0; i < merged.size(); ++i) {
        // The text "m" plus the number is different for each message, so it tells which one stands
        // here even where times are equal.
        EXPECT_EQ(merged[i].contentText(), expected[i].contentText()) << i;
        EXPECT_EQ(merged[i].sentAt(), expected[i].sentAt()) << i;
        // Compares the Berlin clock reading as well, where 01:59:59 is followed by 03:00:00.
        EXPECT_EQ(merged[i].sentAt().toLocalTime().toString(Qt::ISODate),
                  expected[i].sentAt().toLocalTime().toString(Qt::ISODate))
            << i;
        // Counts the messages whose time differs from the one they came with, which are those the
        // repair has shifted.
        if (merged[i].sentAt() != kept[at[appChatMessageKey(merged[i])]].sentAt()) ++moved;
    }
    EXPECT_GT(moved, 3) << "the fixture must move answers";
}

TEST(AppChatSession, LiveFilterBySession) {
    // One message for each reason to keep or drop: this session, another one, unsent without a
    // session, failed without a session, a sidecar session, and sent without a session.
    const QList<ChatMessage> stored{
        message("in", 1, false, QStringLiteral("sess-9")),
        message("other", 2, false, QStringLiteral("sess-8")),
        message("local:pending", 3, true, QString(), MessageSyncState::Pending),
        message("local:failed", 4, true, QString(), MessageSyncState::Failed),
        message("side", 5, false, QStringLiteral("sidecar_x")),
        message("plain", 6, false, QString()),
    };
    // The session id is trimmed before it is compared. A pending message without a session still
    // shows, since it has yet to be given one, but a failed or a sent one does not.
    EXPECT_EQ(idsOf(filterAppChatLiveMessages(stored, false, QStringLiteral(" sess-9 "))),
              (QStringList{"in", "local:pending"}));
    // Without a session id, only messages that have none themselves remain, whatever their sync
    // state.
    EXPECT_EQ(idsOf(filterAppChatLiveMessages(stored, false, QString())),
              (QStringList{"local:pending", "local:failed", "plain"}));
    // With the flag set, the session no longer matters and "sess-8" comes through as well; the
    // sidecar message is still left out.
    EXPECT_EQ(idsOf(filterAppChatLiveMessages(stored, true, QStringLiteral("sess-9"))),
              (QStringList{"in", "other", "local:pending", "local:failed", "plain"}));
}

TEST(AppChatSession, LiveSignatureFollowsSyncStateAndContent) {
    const ChatMessage pending = message("local:1", 1, true, QString(), MessageSyncState::Pending);
    ChatMessageChanges failed;
    failed.syncState = MessageSyncState::Failed;
    ChatMessageChanges edited;
    edited.content = QStringLiteral("new");
    // The reference value: a change of sync state or of content has to give a different signature.
    const QString base = appChatLiveSignature({pending});
    EXPECT_NE(base, appChatLiveSignature({pending.copyWith(failed)}));
    EXPECT_NE(base, appChatLiveSignature({pending.copyWith(edited)}));
    // A copy without changes gives the same signature, so it depends on the values and not on the
    // object.
    EXPECT_EQ(base, appChatLiveSignature({pending.copyWith({})}));
}

TEST(AppChatSession, PanelReadsSessionListMenuAndChips) {
    const ConnectorView view = viewOf(R"({
        "blocks":[{"type":"actionGrid","items":[
            {"label":"客户A","action":{"type":"selectContext","contextToken":"ctx-a"}},
            {"title":"仅标签","type":"selectContext"},
            {"label":"链接","action":{"type":"url","url":"https://x"}}]}],
        "actions":[
            {"type":"selectContext","contextToken":"ctx-a","label":"重复"},
            {"type":"openView","label":"历史会话","viewKey":"list"},
            {"type":"openView","label":"报表","viewKey":"report"},
            {"type":"newSession","label":"新会话"},
            {"type":"callback","label":"同步","callbackToken":"cb"},
            {"type":"url","label":"外链"}]})");
    const auto list = appChatSessionListAction(view);
    ASSERT_TRUE(list);
    // The report is an openView too, so the type alone does not decide which action leads to the
    // sessions.
    EXPECT_EQ(list->viewKey, QStringLiteral("list"));
    QStringList menu;
    for (const ConnectorAction& a : appChatMenuActions(view)) menu << a.label();
    // The menu keeps the order of the actions and leaves out the selectContext and the url entry.
    EXPECT_EQ(menu, (QStringList{U("历史会话"), U("报表"), U("新会话"), U("同步")}));
    const QList<ConnectorAction> chips = appChatContextChips(view);
    // The grid gives two chips. The entry in "actions" repeats the key ctx-a and is dropped, and
    // the url item is not a context.
    ASSERT_EQ(chips.size(), 2);
    // The first of two chips with the same key stays, so the label is not the one of the repeated
    // entry.
    EXPECT_EQ(chips[0].label(), U("客户A"));
    EXPECT_EQ(appChatChipKey(chips[0]), QStringLiteral("ctx-a"));
    // This item has no token and carries its name in "title", which serves as the label and so as
    // the key.
    EXPECT_EQ(appChatChipKey(chips[1]), U("仅标签"));

    EXPECT_FALSE(appChatSessionListAction(viewOf(R"({"actions":[{"type":"openView","label":"报表"}]})")));
    // The view may also be named by "key" instead of "viewKey", and "all_sessions" is enough
    // without a label.
    EXPECT_TRUE(appChatSessionListAction(viewOf(R"({"actions":[{"type":"openView","key":"all_sessions"}]})")));
}

}  // namespace app_chat_session_test
