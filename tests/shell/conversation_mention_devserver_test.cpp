// A mention as the mentioned member meets it, with two clients (demo and lina) against the
// development server: lina's row of the group carries the "@" mark and the group is under
// "@我", live and after the next poll; a mention of somebody else is only unread for her.
#include "features/chat/data/chat_devserver_fixture.h"
#include "shell/conversation_pane.h"

#include <QPushButton>

using namespace chat_test;

namespace {

const QString kGroupKey = QStringLiteral("1:30001");  // 产品研发部: demo, lina and others

qint64 mentionsOnServer(Client& client, const QString& targetId) {
    for (const Conversation& c : await(client.api->fetchConversations()))
        if (c.targetId() == targetId) return c.mentionUnreadCount();
    return -1;
}

class ConversationMentionDevServerTest : public ChatEngineDevServerTest {
protected:
    void SetUp() override {
        ChatEngineDevServerTest::SetUp();
        demo->start();
        lina->start();
        ConversationPane::Callbacks callbacks;
        callbacks.onTab = [this](const QString& tab) { pane->setFilter({}, tab); };
        pane = std::make_unique<ConversationPane>(std::move(callbacks));
        pane->resize(280, 640);
        pane->show();
    }
    // Runs one poll of `client` to its end.
    void poll(Client& client) {
        client.clock->advance(ChatRepository::kPollIntervalMs);
        ASSERT_TRUE(waitUntil([&] { return client.engine->isPollPending(); }));
        ASSERT_TRUE(waitUntil([&] { return !client.engine->isPollPending(); }));
        testing_support::drainEvents(20);
    }
    // Lina's list as her pane shows it under "@我": the keys of its rows, with their marks.
    QStringList mentionTab() {
        const auto listed = await(lina->db->listConversations(kLina));
        pane->setConversations(QList<Conversation>(listed.begin(), listed.end()));
        pane->tabButton(QStringLiteral("mention"))->click();
        QStringList rows;
        for (const Conversation& c : pane->model()->rows())
            rows << c.localKey() + QLatin1Char(' ') + mentionBadgeText(c.mentionUnreadCount());
        return rows;
    }

    std::unique_ptr<ConversationPane> pane;
};

TEST_F(ConversationMentionDevServerTest, AMentionMarksTheMentionedMembersRowAndOutlastsThePoll) {
    ASSERT_EQ(pane->tabButton(QStringLiteral("mention"))->text(), QStringLiteral("@我"));
    ASSERT_EQ(lina->conversation(kGroupKey).mentionUnreadCount(), 0);
    ChatRepository::TextSendOptions options;
    options.mentionLabels.insert(kLina, QStringLiteral("娜娜"));
    await(demo->engine->sendText(demo->conversation(kGroupKey), QStringLiteral("@[10002] 看下排期"), std::nullopt,
                                 options));
    const auto arrived = [&](const QString& text) {
        for (const ChatMessage& m : lina->messages(kGroupKey))
            if (m.contentText() == text) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return arrived(QStringLiteral("@娜娜 看下排期")); }));
    testing_support::drainEvents(20);
    EXPECT_EQ(mentionTab(), QStringList{kGroupKey + QStringLiteral(" @")});
    EXPECT_EQ(mentionsOnServer(*lina, QStringLiteral("30001")), 1);
    EXPECT_EQ(mentionsOnServer(*demo, QStringLiteral("30001")), 0);  // the sender is not mentioned

    // A mention of somebody else is unread for lina, not a mention.
    const qint64 unread = lina->conversation(kGroupKey).unreadCount();
    ChatRepository::TextSendOptions other;
    other.mentionLabels.insert(QStringLiteral("10003"), QStringLiteral("王强"));
    await(demo->engine->sendText(demo->conversation(kGroupKey), QStringLiteral("@[10003] 你呢"), std::nullopt, other));
    ASSERT_TRUE(waitUntil([&] { return lina->conversation(kGroupKey).unreadCount() == unread + 1; }));

    // The poll brings the server's counts: the mark stays, and only one mention counts.
    poll(*lina);
    EXPECT_EQ(mentionTab(), QStringList{kGroupKey + QStringLiteral(" @")});
    EXPECT_EQ(lina->conversation(kGroupKey).unreadCount(), unread + 1);

    // Reading the conversation clears it, here and on the server.
    await(lina->engine->openConversation(lina->conversation(kGroupKey)));
    ASSERT_TRUE(waitUntil([&] { return mentionsOnServer(*lina, QStringLiteral("30001")) == 0; }));
    EXPECT_EQ(mentionTab(), QStringList());
}

}  // namespace
