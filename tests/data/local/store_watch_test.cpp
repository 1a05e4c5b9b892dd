#include "store_fixture.h"

using namespace store_test;

namespace {

class StoreWatchTest : public StoreTest {
protected:
    // Changes published so far have arrived, the queries they started have run and their
    // results have been delivered.
    void flush() {
        settle();
        await(db_->listConversations(QStringLiteral("flush")));
        settle();
    }
};

TEST_F(StoreWatchTest, TenChangesDuringOneQueryCauseExactlyOneMoreQuery) {
    int deliveries = 0;
    auto watch = db_->watchMessages(kAccount, kKey, [&](std::vector<ChatMessage>) { ++deliveries; });
    // The first query is queued on the worker and cannot have come back yet.
    for (int i = 0; i < 10; ++i) Q_EMIT db_->messagesChanged(kAccount, kKey);
    ASSERT_TRUE(testing_support::waitUntil([&] { return deliveries >= 2; }));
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
    EXPECT_EQ(lists.size(), 3u);

    watch->cancel();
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
    EXPECT_EQ(deliveries, 1);
    EXPECT_TRUE(last.empty());

    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    flush();
    EXPECT_EQ(deliveries, 2);

    ConversationFields system = conversation("peer").fields();
    system.isSystemAccount = true;
    await(db_->upsertConversations(kAccount, {Conversation(system)}));
    flush();
    EXPECT_EQ(deliveries, 2);

    system.preview = "新的";
    await(db_->upsertConversations(kAccount, {Conversation(system)}));
    flush();
    EXPECT_EQ(deliveries, 3);
    EXPECT_EQ(last[0].preview(), "新的");
}

TEST_F(StoreWatchTest, ClearingAnAccountRequeriesItsConversationsButNotItsMessages) {
    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    upsert({fromServer("1", 1000)});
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
    EXPECT_EQ(messageLists, 1);
    EXPECT_EQ(otherLists, 1);
}

TEST_F(StoreWatchTest, NothingArrivesAfterClose) {
    int deliveries = 0;
    auto watch = db_->watchMessages(kAccount, kKey, [&](auto) { ++deliveries; });
    auto closing = db_->close();
    await(std::move(closing));
    settle();
    EXPECT_EQ(deliveries, 0);
    Q_EMIT db_->messagesChanged(kAccount, kKey);
    settle();
    EXPECT_EQ(deliveries, 0);
}

TEST(StoreWatchLoop, AFailedQueryDeliversNothingButAChangeDuringItRunsAgain) {
    int runs = 0;
    int errors = 0;
    StoreWatch* self = nullptr;
    StoreWatch watch(
        [&](const bool&) -> QCoro::Task<void> {
            ++runs;
            if (runs == 1) {
                self->changed();
                self->changed();
                throw AppError(QStringLiteral("query failed"));
            }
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
