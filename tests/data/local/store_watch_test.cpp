/*
 * Checks when the store's watches query again and what they then deliver. A test registers a
 * callback, changes the store, lets the change travel through with flush() and compares the number
 * of callbacks. The flush between two steps matters, since changes that arrive while a query is
 * under way are merged into one further query. The watch that updates single conversation rows is
 * compared with listConversations, whose order is the reference. The query loop is also tested
 * alone, with a hand-made query that fails.
 */
#include "store_fixture.h"

using namespace store_test;

namespace {

class StoreWatchTest : public StoreTest {
protected:
    // Changes published so far have arrived, the queries they started have run and their
    // results have been delivered.
    void flush() {
        settle();
        // The first settle lets the change signals queue their queries. This read is queued behind
        // them, so once it has answered they have run, and the second settle hands out their
        // results. Its own result is dropped; it is there for its place in the queue.
        await(db_->listConversations(QStringLiteral("flush")));
        settle();
    }
};

// The signals are emitted by hand and no row changes. The first delivery answers the query already
// queued, and the second stands for all ten signals together.
TEST_F(StoreWatchTest, TenChangesDuringOneQueryCauseExactlyOneMoreQuery) {
    int deliveries = 0;
    auto watch = db_->watchMessages(kAccount, kKey, [&](std::vector<ChatMessage>) { ++deliveries; });
    // The first query is queued on the worker and cannot have come back yet.
    for (int i = 0; i < 10; ++i) Q_EMIT db_->messagesChanged(kAccount, kKey);
    ASSERT_TRUE(testing_support::waitUntil([&] { return deliveries >= 2; }));
    // waitUntil returns at the second delivery. Without this flush a third one still on its way
    // would go unnoticed.
    flush();
    EXPECT_EQ(deliveries, 2);
}

TEST_F(StoreWatchTest, AMessageWatchFollowsItsOwnConversationUntilCancelled) {
    std::vector<std::vector<ChatMessage>> lists;
    auto watch = db_->watchMessages(kAccount, kKey, [&](std::vector<ChatMessage> list) { lists.push_back(list); });
    flush();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].empty());

    upsert({fromServer("1", 1000)});
    flush();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].size(), 1u);

    // Three changes that must not wake the watch: another conversation of the same account, the
    // same account name replaced by u2, and a conversation row instead of a message.
    Msg elsewhere = fromServer("2", 1000);
    elsewhere.key = "0:other";
    upsert({elsewhere});
    upsert({fromServer("3", 1000)}, "u2");
    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    flush();
    EXPECT_EQ(lists.size(), 2u);

    // Every result is delivered, equal or not.
    await(db_->applyRecall(kAccount, "none-such"));
    await(db_->markOpenActionConsumed(kAccount, fromServer("1"), "k"));
    flush();
    // The two calls above are followed by a single flush and together bring one more delivery,
    // from two lists to three.
    EXPECT_EQ(lists.size(), 3u);

    watch->cancel();
    // The same kind of write brought a delivery before the cancel, so the unchanged count is due
    // to the cancel.
    upsert({fromServer("4", 1000)});
    flush();
    EXPECT_EQ(lists.size(), 3u);
}

TEST_F(StoreWatchTest, AConversationWatchDeliversOnlyWhenTheListSignatureChanges) {
    int deliveries = 0;
    std::vector<Conversation> last;
    auto watch = db_->watchConversations(kAccount, [&](std::vector<Conversation> list) {
        ++deliveries;
        last = list;
    });
    flush();
    // An empty list is still delivered the first time, so a caller learns that the query has
    // finished.
    EXPECT_EQ(deliveries, 1);
    EXPECT_TRUE(last.empty());

    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    flush();
    EXPECT_EQ(deliveries, 2);

    // Starts from the same fields as the stored row, so isSystemAccount is the one difference. The
    // row is written, but that flag is not part of the signature and the count stays at 2.
    ConversationFields system = conversation("peer").fields();
    system.isSystemAccount = true;
    await(db_->upsertConversations(kAccount, {Conversation(system)}));
    flush();
    EXPECT_EQ(deliveries, 2);

    // The flag stays set from the step before, so the delivery that follows can only come from the
    // new preview.
    system.preview = "新的";
    await(db_->upsertConversations(kAccount, {Conversation(system)}));
    flush();
    EXPECT_EQ(deliveries, 3);
    EXPECT_EQ(last[0].preview(), "新的");
}

TEST_F(StoreWatchTest, ClearingAnAccountRequeriesItsConversationsButNotItsMessages) {
    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    upsert({fromServer("1", 1000)});
    // Lets the signals of the set-up writes pass before the watches exist; otherwise they could
    // add deliveries to the counts of 1 below.
    settle();
    int conversationLists = 0;
    int messageLists = 0;
    int otherLists = 0;
    auto conversations = db_->watchConversations(kAccount, [&](auto) { ++conversationLists; });
    auto messages = db_->watchMessages(kAccount, kKey, [&](auto) { ++messageLists; });
    auto other = db_->watchConversations("u2", [&](auto) { ++otherLists; });
    flush();
    EXPECT_EQ(conversationLists, 1);
    EXPECT_EQ(messageLists, 1);

    await(db_->clearAccount(kAccount));
    flush();
    EXPECT_EQ(conversationLists, 2);
    // The message watch gets no new list when its account is cleared, so code showing messages
    // can't rely on it to see them go. The u2 watch shows that the signal is limited to the
    // cleared account.
    EXPECT_EQ(messageLists, 1);
    EXPECT_EQ(otherLists, 1);
}

TEST_F(StoreWatchTest, NothingArrivesAfterClose) {
    int deliveries = 0;
    auto watch = db_->watchMessages(kAccount, kKey, [&](auto) { ++deliveries; });
    // The close starts before the event loop runs again, while the watch's first query is still
    // outstanding. Its result must not reach the callback either.
    auto closing = db_->close();
    await(std::move(closing));
    settle();
    EXPECT_EQ(deliveries, 0);
    // The database object outlives its close, so the signal can still be emitted; the watch must
    // no longer answer it.
    Q_EMIT db_->messagesChanged(kAccount, kKey);
    settle();
    EXPECT_EQ(deliveries, 0);
}

TEST(StoreWatchLoop, AFailedQueryDeliversNothingButAChangeDuringItRunsAgain) {
    int runs = 0;
    int errors = 0;
    // The query lambda needs the watch that is being constructed with it, so it goes through this
    // pointer. The pointer must be set before start(), which leads to the first run.
    StoreWatch* self = nullptr;
    StoreWatch watch(
        [&](const bool&) -> QCoro::Task<void> {
            ++runs;
            // The first run reports two changes and then fails. The failure must not swallow them,
            // and they count as one: a single second run follows, giving 2 runs and 1 error.
            if (runs == 1) {
                self->changed();
                self->changed();
                throw AppError(QStringLiteral("query failed"));
            }
            // Makes the lambda a coroutine, so the throw above is stored in its task and surfaces
            // where the task is awaited.
            co_return;
        },
        [&](std::exception_ptr) { ++errors; });
    self = &watch;
    watch.start();
    testing_support::drainEvents();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(errors, 1);
    watch.cancel();
    watch.changed();
    EXPECT_EQ(runs, 2);
}

}  // namespace

namespace {

// Reduces a list to its keys in order, so two lists can be compared for order and membership and a
// mismatch prints readable keys.
QStringList keysOf(const std::vector<Conversation>& list) {
    QStringList keys;
    for (const Conversation& c : list) keys << c.localKey();
    return keys;
}

// Without `lastAt` the time stays as conversation() leaves it; the tests below use this for rows
// that have had no message.
Conversation shaped(const QString& target, const QString& title, std::optional<qint64> lastAt, bool pinned = false,
                    bool strong = false) {
    ConversationFields f = conversation(target, title).fields();
    if (lastAt) f.lastMessageAt = QDateTime::fromMSecsSinceEpoch(*lastAt);
    f.isPinned = pinned;
    f.isStrongNotify = strong;
    return Conversation(std::move(f));
}

}  // namespace

TEST_F(StoreWatchTest, OneNewMessageReadsAndDeliversOnlyItsConversationsRow) {
    std::vector<Conversation> list;
    // Each row is one second older than the one before, so p150 starts in the middle of the list.
    // With 300 rows a full read can't be mistaken for the single row expected below.
    for (int i = 0; i < 300; ++i)
        list.push_back(shaped(QStringLiteral("p%1").arg(i), QStringLiteral("t%1").arg(i), 1'700'000'000'000 - i * 1000LL));
    await(db_->upsertConversations(kAccount, list));
    std::vector<std::pair<bool, QStringList>> updates;
    QStringList shown;
    auto watch = db_->watchConversationRows(kAccount, [&](const ConversationListUpdate& update) {
        updates.emplace_back(update.whole, update.changedKeys);
        shown = keysOf(update.list);
    });
    flush();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0].first);

    // Taken after the first whole read, so that its rows don't count.
    const qint64 readBefore = db_->conversationRowsRead();
    // Later than every stored time, the newest being 1'700'000'000'000, so the row has to move
    // from the middle to the top.
    Msg late = fromServer("m1", 1'800'000'000'000, "news");
    late.key = "0:p150";
    upsert({late});
    flush();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_FALSE(updates[1].first);
    EXPECT_EQ(updates[1].second, QStringList{"0:p150"});
    // The watch read one row; the check below reads the whole list once more.
    EXPECT_EQ(db_->conversationRowsRead() - readBefore, 1);
    EXPECT_EQ(shown.first(), "0:p150");
    EXPECT_EQ(shown, keysOf(await(db_->listConversations(kAccount))));

    // A change that leaves every shown field as it was reads its row and delivers nothing.
    ConversationFields system = (await(db_->findConversation(kAccount, "0:p7")))->fields();
    system.isSystemAccount = true;
    await(db_->upsertConversations(kAccount, {Conversation(system)}));
    flush();
    EXPECT_EQ(updates.size(), 2u);
}

// The watch places a changed row by the store's order instead of reading the list: after
// every kind of change the watched list is the one the store lists.
TEST_F(StoreWatchTest, TheWatchedListKeepsTheStoresOrderThroughEveryChange) {
    // Five rows share this time, so their titles decide, and b and c are even equal once case is
    // folded. In UTF-16 U+1F600 begins with the unit D83D, below FF01, while in UTF-8 it begins
    // with F0, above the EF of U+FF01.
    constexpr qint64 kT = 1'700'000'000'000;
    // Titles that SQLite orders differently from a plain UTF-16 comparison: ASCII case is
    // folded, and a character beyond U+FFFF comes after U+FF01.
    await(db_->upsertConversations(
        kAccount, {shaped("a", "beta", kT), shaped("b", "Alpha", kT), shaped("c", "alpha", kT), shaped("d", "\U0001F600", kT),
                   shaped("e", QString::fromUtf8("\uFF01"), kT), shaped("f", "zeta", std::nullopt),
                   shaped("g", "Zeta", std::nullopt), shaped("h", "mid", kT + 5), shaped("i", "same", kT - 5),
                   shaped("j", "same", kT - 5)}));
    std::vector<Conversation> shown;
    int wholeReads = 0;
    auto watch = db_->watchConversationRows(kAccount, [&](const ConversationListUpdate& update) {
        shown = update.list;
        wholeReads += update.whole ? 1 : 0;
    });
    flush();
    ASSERT_EQ(keysOf(shown), keysOf(await(db_->listConversations(kAccount))));

    // The steps build on each other and must keep their order: "message deleted" removes the n1
    // that "new message" stored, and "unpinned" takes back "pinned".
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"pinned", [&] { await(db_->upsertConversations(kAccount, {shaped("i", "same", kT - 5, true)})); }},
        {"strong notify", [&] { await(db_->upsertConversations(kAccount, {shaped("f", "zeta", std::nullopt, false, true)})); }},
        {"renamed by case", [&] { await(db_->upsertConversations(kAccount, {shaped("c", "ALPHA", kT)})); }},
        {"new message", [&] {
             // Gives g, which had no time, the time kT + 1: between h at kT + 5 and the rows at
             // kT.
             Msg m = fromServer("n1", kT + 1, "x");
             m.key = "0:g";
             upsert({m});
         }},
        {"unread", [&] { await(db_->incrementConversationUnread(kAccount, "0:a")); }},
        {"new row", [&] { await(db_->upsertConversations(kAccount, {shaped("k", "alpha", kT)})); }},
        {"deleted", [&] { await(db_->deleteConversation(kAccount, "0:h")); }},
        {"message deleted", [&] {
             Msg m = fromServer("n1", kT + 1, "x");
             m.key = "0:g";
             await(db_->deleteMessage(kAccount, m));
         }},
        {"unpinned", [&] { await(db_->upsertConversations(kAccount, {shaped("i", "same", kT - 5)})); }},
        {"all read", [&] { await(db_->markAllConversationsRead(kAccount)); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        // One flush per step, so each change is placed on its own and a wrong position is reported
        // under the step that caused it.
        flush();
        EXPECT_EQ(keysOf(shown), keysOf(await(db_->listConversations(kAccount))));
    }
    // Counting whole reads shows that the other nine steps were placed row by row; comparing the
    // lists alone would also pass if each step read everything again.
    EXPECT_EQ(wholeReads, 2);  // the first list and "all read"
}
