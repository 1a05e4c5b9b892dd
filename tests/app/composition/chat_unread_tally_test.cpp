#include "app/composition/conversation_unread_tally.h"

#include "composition_fixture.h"

using namespace composition_test;

namespace {

Conversation row(int i, qint64 unread, qint64 mentions = 0, bool muted = false, bool strong = false,
                 const QString& serverId = {}) {
    ConversationFields fields;
    fields.targetId = QString::number(i);
    fields.serverId = serverId.isEmpty() ? QStringLiteral("c%1").arg(i) : serverId;
    fields.unreadCount = unread;
    fields.mentionUnreadCount = mentions;
    fields.isMuted = muted;
    fields.isStrongNotify = strong;
    return Conversation(fields);
}

// 1,000 conversations with one unread message each, and five that count otherwise: a system
// notice and a welcome row (none), a muted one (its 2 mentions), a muted one with strong
// notification (its 3 unread) and one with a negative count (none). Total 995 + 2 + 3 = 1000.
QList<Conversation> longList() {
    QList<Conversation> list{row(9001, 5, 0, false, false, "system:0"),
                             row(9002, 4, 0, false, false, "welcome:0"), row(9003, 7, 2, true),
                             row(9004, 3, 0, true, true), row(9005, -2)};
    for (int i = 0; i < 995; ++i) list.append(row(i, 1));
    return list;
}

}  // namespace

// A message for one conversation, a read one, a deleted one: each moves the total by those rows
// alone, without looking at the others.
TEST(ChatUnreadTally, AChangeOrARemovalMovesTheTotalByItsRowsAlone) {
    ConversationUnreadTally tally;
    QList<Conversation> list = longList();
    EXPECT_EQ(tally.update(list), 1000);
    qint64 counted = tally.rowsCounted();

    // A message for a conversation in the middle: it moves to the top with 10 unread.
    const Conversation changed = list.at(500).copyWith({.unreadCount = 10});
    list.removeAt(500);
    list.prepend(changed);
    EXPECT_EQ(tally.update(list), 1009);
    EXPECT_EQ(tally.rowsCounted() - counted, 2);  // the record that went and the one that came
    counted = tally.rowsCounted();

    // The muted conversation is deleted, the strong one read in place.
    list.removeAt(3);  // row 9003, after the moved one and the two client-made rows
    list[3] = list.at(3).copyWith({.unreadCount = 0});  // row 9004
    EXPECT_EQ(tally.update(list), 1009 - 2 - 3);
    EXPECT_EQ(tally.rowsCounted() - counted, 3);

    // An empty list, then the list again: counted whole each time.
    EXPECT_EQ(tally.update({}), 0);
    EXPECT_EQ(tally.update(list), 1004);
}

// Random small changes, several at a time: the running total always equals a count of the
// whole list.
TEST(ChatUnreadTally, RunningTotalEqualsAWholeCountThroughRandomChanges) {
    ConversationUnreadTally tally;
    QList<Conversation> list = longList();
    tally.update(list);
    quint32 seed = 11;
    auto next = [&seed](int bound) {
        seed = seed * 1'103'515'245u + 12'345u;
        return int((seed >> 8) % quint32(bound));
    };
    for (int round = 0; round < 300; ++round) {
        for (int edits = 1 + next(3); edits > 0; --edits) {
            const int at = next(int(list.size()));
            switch (next(4)) {
                case 0: {  // a message: up with new counts
                    const Conversation c = list.at(at).copyWith({.unreadCount = next(30) - 2,
                                                                 .isMuted = next(3) == 0,
                                                                 .mentionUnreadCount = next(3)});
                    list.removeAt(at);
                    list.insert(next(at + 1), c);
                    break;
                }
                case 1:
                    list[at] = list.at(at).copyWith({.unreadCount = 0});
                    break;
                case 2:
                    if (list.size() > 50) list.removeAt(at);
                    break;
                default:
                    list.insert(at, row(10'000 + round * 4 + edits, next(9)));
                    break;
            }
        }
        ConversationUnreadTally whole;
        ASSERT_EQ(tally.update(list), whole.update(list)) << "round " << round;
    }
    EXPECT_LT(tally.rowsCounted(), 300 * 20);  // a few rows a round, never the whole list
}

// Through the providers: the badge follows the store's lists by their changes, and a new user
// starts a new tally counting the new user's list.
TEST_F(CompositionTest, ChatBadgeIsARunningTotalThatStartsAgainForANewUser) {
    std::optional<StreamSink<QList<Conversation>>> sink;
    auth_->publish(AuthState::signedIn(sessionFor("u1")));
    auto& c = make({conversationsProvider.overrideWith(
        [&](ProviderRef&, StreamSink<QList<Conversation>> s) { sink.emplace(s); })});
    c.read(authSessionCleanupProvider);
    c.read(chatUnreadBadgeProvider);
    ASSERT_TRUE(sink.has_value());

    QList<Conversation> list = longList();
    sink->add(list);
    EXPECT_EQ(c.read(chatUnreadBadgeProvider), 1000);
    const auto tally = c.read(chatUnreadTallyProvider);
    const qint64 counted = tally->rowsCounted();
    list[700] = list.at(700).copyWith({.unreadCount = 0});
    sink->add(list);
    EXPECT_EQ(c.read(chatUnreadBadgeProvider), 999);
    EXPECT_EQ(tally->rowsCounted() - counted, 2);

    auth_->publish(AuthState::signedIn(sessionFor("u2")));
    testing_support::drainEvents();
    c.read(chatUnreadBadgeProvider);
    sink->add(QList<Conversation>{row(1, 4), row(2, 6, 1, true)});
    EXPECT_EQ(c.read(chatUnreadBadgeProvider), 5);
    EXPECT_NE(c.read(chatUnreadTallyProvider), tally);  // the previous user's list is let go
}

// From a short list that grows: the table of counted records is grown and loses entries many
// times over, and still every round is counted by its changed rows alone (a record lost in the
// table would send it back to a whole count) to the same total as a count of the whole list.
TEST(ChatUnreadTally, RunningTotalMatchesAWholeCountThroughManyChanges) {
    ConversationUnreadTally tally;
    QList<Conversation> list;
    for (int i = 0; i < 10; ++i) list.append(row(i, i % 3));
    quint32 seed = 11;
    const auto next = [&seed](int bound) {
        seed = seed * 1'103'515'245u + 12'345u;
        return int((seed >> 8) % quint32(bound));
    };
    int fresh = 1000;
    for (int round = 0; round < 600; ++round) {
        const int changes = 1 + next(4);
        for (int k = 0; k < changes; ++k) {
            const int at = next(int(list.size()));
            switch (next(4)) {
            case 0: {
                const Conversation moved = list.at(at).copyWith({.unreadCount = next(5)});
                list.removeAt(at);
                list.prepend(moved);
                break;
            }
            case 1: list[at] = list.at(at).copyWith({.unreadCount = 0}); break;
            case 2:
                if (list.size() > 5 && next(2) == 0) list.removeAt(at);  // the list grows on the whole
                break;
            default: list.insert(at, row(fresh++, next(3))); break;
            }
        }
        qint64 whole = 0;
        for (const Conversation& c : list) whole += ConversationUnreadTally::countOf(c);
        const qint64 counted = tally.rowsCounted();
        ASSERT_EQ(tally.update(list), whole) << "round " << round;
        if (round > 0) {
            ASSERT_LE(tally.rowsCounted() - counted, 2 * changes) << "round " << round;
        }
    }
}
