// What one person's message carries to the other through the development server: a mention
// reaches the mentioned member's counters (live and after the next poll), and a reply
// reaches the receiver with its quote (live and from the history of a fresh client).
#include "chat_devserver_fixture.h"

using namespace chat_test;

namespace {

const QString kGroupKey = QStringLiteral("1:30001");  // 产品研发部: demo, lina and others
const QString kLinaDemoKey = QStringLiteral("0:10001");  // as lina sees it

std::optional<ChatMessage> withText(const std::vector<ChatMessage>& list, const QString& text) {
    for (const ChatMessage& m : list)
        if (m.contentText() == text) return m;
    return std::nullopt;
}

qint64 mentionsOnServer(Client& client, const QString& targetId) {
    for (const Conversation& c : await(client.api->fetchConversations()))
        if (c.targetId() == targetId) return c.mentionUnreadCount();
    return -1;
}

class ChatMentionReplyDevServerTest : public ChatEngineDevServerTest {
protected:
    void SetUp() override {
        ChatEngineDevServerTest::SetUp();
        demo->start();
        lina->start();
    }
    // Runs one poll of `client` to its end.
    void poll(Client& client) {
        client.clock->advance(ChatRepository::kPollIntervalMs);
        ASSERT_TRUE(waitUntil([&] { return client.engine->isPollPending(); }));
        ASSERT_TRUE(waitUntil([&] { return !client.engine->isPollPending(); }));
        testing_support::drainEvents(20);
    }
};

TEST_F(ChatMentionReplyDevServerTest, AMentionCountsForTheMentionedMemberOnlyAndOutlastsThePoll) {
    const qint64 linaBefore = lina->conversation(kGroupKey).mentionUnreadCount();
    ChatRepository::TextSendOptions options;
    options.mentionLabels.insert(kLina, QStringLiteral("娜娜"));
    await(demo->engine->sendText(demo->conversation(kGroupKey), QStringLiteral("@[10002] 看下排期"), std::nullopt,
                                 options));
    ASSERT_TRUE(waitUntil([&] { return withText(lina->messages(kGroupKey), QStringLiteral("@娜娜 看下排期")).has_value(); }));
    testing_support::drainEvents(20);
    EXPECT_EQ(lina->conversation(kGroupKey).mentionUnreadCount(), linaBefore + 1);
    EXPECT_EQ(mentionsOnServer(*lina, QStringLiteral("30001")), linaBefore + 1);
    EXPECT_EQ(mentionsOnServer(*demo, QStringLiteral("30001")), 0);  // the sender is not mentioned

    // A mention of somebody else counts as unread for lina, not as a mention.
    const qint64 unread = lina->conversation(kGroupKey).unreadCount();
    ChatRepository::TextSendOptions other;
    other.mentionLabels.insert(QStringLiteral("10003"), QStringLiteral("王强"));
    await(demo->engine->sendText(demo->conversation(kGroupKey), QStringLiteral("@[10003] 你呢"), std::nullopt, other));
    ASSERT_TRUE(waitUntil([&] { return lina->conversation(kGroupKey).unreadCount() == unread + 1; }));

    // The poll brings the server's counts: the mention stays.
    poll(*lina);
    EXPECT_EQ(lina->conversation(kGroupKey).mentionUnreadCount(), linaBefore + 1);
    EXPECT_EQ(lina->conversation(kGroupKey).unreadCount(), unread + 1);

    // Reading the conversation clears it, here and on the server.
    await(lina->engine->openConversation(lina->conversation(kGroupKey)));
    ASSERT_TRUE(waitUntil([&] { return mentionsOnServer(*lina, QStringLiteral("30001")) == 0; }));
    EXPECT_EQ(lina->conversation(kGroupKey).mentionUnreadCount(), 0);
}

TEST_F(ChatMentionReplyDevServerTest, AReplyReachesTheReceiverWithItsQuoteLiveAndFromHistory) {
    const QString question = QStringLiteral("周五的评审改到几点？");
    await(lina->engine->sendText(lina->conversation(kLinaDemoKey), question));
    ASSERT_TRUE(waitUntil([&] { return withText(demo->messages(kDemoLinaKey), question).has_value(); }));
    const ChatMessage quoted = *withText(demo->messages(kDemoLinaKey), question);
    ASSERT_TRUE(quoted.serverId());

    ChatRepository::TextSendOptions reply;
    reply.replyToMessageId = quoted.serverId();
    reply.replyToSenderName = QStringLiteral("李娜");
    reply.replyToContent = question;
    await(demo->engine->sendText(demo->conversation(kDemoLinaKey), QStringLiteral("下午三点"), std::nullopt, reply));
    ASSERT_TRUE(waitUntil([&] { return withText(lina->messages(kLinaDemoKey), QStringLiteral("下午三点")).has_value(); }));
    auto checkQuote = [&](const ChatMessage& m) {
        EXPECT_EQ(m.replyToMessageId(), *quoted.serverId());
        EXPECT_EQ(m.replySenderName(), QStringLiteral("李娜"));
        EXPECT_EQ(m.replyContent(), question);
    };
    {
        SCOPED_TRACE("live");
        checkQuote(*withText(lina->messages(kLinaDemoKey), QStringLiteral("下午三点")));
    }

    // A client that starts without a store reads the quote from the server's history.
    Client fresh(server, realtimeServer, "lina");
    fresh.start();
    await(fresh.engine->openConversation(fresh.conversation(kLinaDemoKey)));
    const auto fromHistory = withText(fresh.messages(kLinaDemoKey), QStringLiteral("下午三点"));
    ASSERT_TRUE(fromHistory);
    {
        SCOPED_TRACE("history");
        checkQuote(*fromHistory);
    }
    await(fresh.engine->dispose());
    await(fresh.db->close());

    // A quote of a message from another conversation is not served.
    ChatRepository::TextSendOptions foreign;
    foreign.replyToMessageId = QStringLiteral("999999");
    await(demo->engine->sendText(demo->conversation(kDemoLinaKey), QStringLiteral("无关"), std::nullopt, foreign));
    ASSERT_TRUE(waitUntil([&] { return withText(lina->messages(kLinaDemoKey), QStringLiteral("无关")).has_value(); }));
    EXPECT_TRUE(withText(lina->messages(kLinaDemoKey), QStringLiteral("无关"))->replyToMessageId().isEmpty());
}

}  // namespace
