// A reply reaches the other client through the development server with its quote, live and
// from the history of a fresh client.
#include "chat_devserver_fixture.h"

using namespace chat_test;

namespace {


// Returns a copy of the first match in list order, so each test message needs its own text to be
// found without doubt. The empty result lets a waitUntil condition ask again until the message has
// arrived.
std::optional<ChatMessage> firstWithText(const std::vector<ChatMessage>& list, const QString& text) {
    for (const ChatMessage& m : list)
        if (m.contentText() == text) return m;
    return std::nullopt;
}

class ChatReplyDevServerTest : public ChatEngineDevServerTest {
protected:
    void SetUp() override {
        ChatEngineDevServerTest::SetUp();
        demo->start();
        lina->start();
    }
};

TEST_F(ChatReplyDevServerTest, AReplyReachesTheReceiverWithItsQuoteLiveAndFromHistory) {
    const QString question = QStringLiteral("周五的评审改到几点？");
    await(lina->engine->sendText(lina->conversation(kLinaDemoKey), question));
    // The end of sendText on lina's side does not show that demo has the message, so demo's own
    // list is watched. The same chat goes by a different key on each side.
    ASSERT_TRUE(waitUntil([&] { return firstWithText(demo->messages(kDemoLinaKey), question).has_value(); }));
    const ChatMessage quoted = *firstWithText(demo->messages(kDemoLinaKey), question);
    // The reply names its quote by server id, and checkQuote dereferences the id, so the test
    // stops here without one.
    ASSERT_TRUE(quoted.serverId());

    ChatRepository::TextSendOptions reply;
    reply.replyToMessageId = quoted.serverId();
    reply.replyToSenderName = QStringLiteral("李娜");
    reply.replyToContent = question;
    await(demo->engine->sendText(demo->conversation(kDemoLinaKey), QStringLiteral("下午三点"), std::nullopt, reply));
    ASSERT_TRUE(waitUntil([&] { return firstWithText(lina->messages(kLinaDemoKey), QStringLiteral("下午三点")).has_value(); }));
    // Compares with the values captured above, so the live copy and the one from history must pass
    // the same three checks.
    auto checkQuote = [&](const ChatMessage& m) {
        EXPECT_EQ(m.replyToMessageId(), *quoted.serverId());
        EXPECT_EQ(m.replySenderName(), QStringLiteral("李娜"));
        EXPECT_EQ(m.replyContent(), question);
    };
    {
        SCOPED_TRACE("live");
        checkQuote(*firstWithText(lina->messages(kLinaDemoKey), QStringLiteral("下午三点")));
    }

    // A client that starts without a store reads the quote from the server's history.
    Client fresh(server, realtimeServer, "lina");
    fresh.start();
    await(fresh.engine->openConversation(fresh.conversation(kLinaDemoKey)));
    const auto fromHistory = firstWithText(fresh.messages(kLinaDemoKey), QStringLiteral("下午三点"));
    // Ends the test before the dereference below if the history did not bring the reply.
    ASSERT_TRUE(fromHistory);
    {
        SCOPED_TRACE("history");
        checkQuote(*fromHistory);
    }
    // The engine is disposed before the database is closed, so that it is done with its store by
    // then.
    await(fresh.engine->dispose());
    await(fresh.db->close());

    // A quote of a message from another conversation is not served.
    ChatRepository::TextSendOptions foreign;
    foreign.replyToMessageId = QStringLiteral("999999");
    await(demo->engine->sendText(demo->conversation(kDemoLinaKey), QStringLiteral("无关"), std::nullopt, foreign));
    ASSERT_TRUE(waitUntil([&] { return firstWithText(lina->messages(kLinaDemoKey), QStringLiteral("无关")).has_value(); }));
    // The message itself must still arrive; only its reply id comes back empty.
    EXPECT_TRUE(firstWithText(lina->messages(kLinaDemoKey), QStringLiteral("无关"))->replyToMessageId().isEmpty());
}

}  // namespace
