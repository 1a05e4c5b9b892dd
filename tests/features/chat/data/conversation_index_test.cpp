// The engine's index of conversations by type and target, kept current from the store's journal.
#include "features/chat/data/conversation_index.h"

#include "data/local/store_damage.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;

namespace {

const QString kIndexAccount = QStringLiteral("u1");

// The server id comes from the target alone, so the private "a" and the group "a" both carry "sa"
// and only their type keeps them apart.
Conversation indexedConversation(const QString& target, ConversationType type = ConversationType::Private,
                          bool muted = false) {
    ConversationFields f;
    f.serverId = QStringLiteral("s") + target;
    f.targetId = target;
    f.type = type;
    f.title = target;
    f.isMuted = muted;
    return Conversation(std::move(f));
}

// The key "0:" plus target is the one the private conversation with that target has, so a message
// for "a" lands in "0:a". The sender is the target, which makes it incoming.
ChatMessage indexedIncoming(const QString& id, const QString& target) {
    ChatMessageFields f;
    f.localId = id;
    f.serverId = id;
    f.conversationKey = QStringLiteral("0:") + target;
    f.targetId = target;
    f.senderId = target;
    f.msgType = QStringLiteral("text");
    f.contentText = QStringLiteral("hello");
    f.sentAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    f.status = 1;
    f.syncState = MessageSyncState::Sent;
    return ChatMessage(std::move(f));
}

// The path is kept beside the open store so that a test can close the store, change the file on
// disk and open it again.
class ConversationIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.filePath(QStringLiteral("store.sqlite"));
        db_ = await(LocalDatabase::openAt(path_));
    }
    void TearDown() override {
        if (db_) await(db_->close());
        testing_support::drainEvents();
    }
    void put(std::vector<Conversation> list) { await(db_->upsertConversations(kIndexAccount, std::move(list))); }
    // Brings the index up to date; the rows it read for that.
    int update(ConversationIndex& index, const QString& account = kIndexAccount) {
        // rowsRead() is a running total, so the difference is the cost of this one update.
        const int before = index.rowsRead();
        await(index.update(account));
        return index.rowsRead() - before;
    }

    QTemporaryDir dir_;
    QString path_;
    std::shared_ptr<LocalDatabase> db_;
};

}  // namespace

TEST_F(ConversationIndexTest, FindsByTypeAndTargetThroughEveryRowChange) {
    put({indexedConversation("a"), indexedConversation("g", ConversationType::Group)});
    // Made after the rows were written: the first update has to read what is already there, both
    // rows, and the second finds nothing new.
    ConversationIndex index(db_);
    EXPECT_EQ(update(index), 2);
    ASSERT_TRUE(index.find(ConversationType::Private, "a"));
    EXPECT_FALSE(index.find(ConversationType::Group, "a"));
    EXPECT_TRUE(index.find(ConversationType::Group, "g"));
    EXPECT_EQ(update(index), 0);

    // Counters and previews are no business of the index: it reads nothing for them.
    std::vector<IncomingMessage> batch{{indexedIncoming("m1", "a"), IncomingMessage::Counters::unread}};
    await(db_->ingestIncomingMessages(kIndexAccount, batch));
    await(db_->markConversationRead(kIndexAccount, "0:a"));
    await(db_->markAllConversationsRead(kIndexAccount));
    EXPECT_EQ(update(index), 0);

    // A written row is read again, and only it.
    put({indexedConversation("b"), indexedConversation("a", ConversationType::Private, true)});
    // Two of the three rows: "b" is new and "a" was written again as muted, while the group "g"
    // stayed untouched and is not read.
    EXPECT_EQ(update(index), 2);
    ASSERT_TRUE(index.find(ConversationType::Private, "b"));
    EXPECT_TRUE(index.find(ConversationType::Private, "a")->isMuted());

    // The same target as a group, and a new target: rows of their own.
    put({indexedConversation("a", ConversationType::Group), indexedConversation("a2")});
    update(index);
    EXPECT_TRUE(index.find(ConversationType::Group, "a"));
    EXPECT_TRUE(index.find(ConversationType::Private, "a2"));
    EXPECT_TRUE(index.find(ConversationType::Private, "a"));

    await(db_->deleteConversation(kIndexAccount, "0:b"));
    // A deletion costs one row as well, and the conversation must vanish from both lookups, the
    // one by type and target and the one by key.
    EXPECT_EQ(update(index), 1);
    EXPECT_FALSE(index.find(ConversationType::Private, "b"));
    EXPECT_FALSE(index.find("0:b"));

    // Another account starts from its own rows.
    EXPECT_EQ(update(index, "u2"), 0);
    // "u2" has no conversations. Finding "a" here would mean that rows of the account before were
    // still held.
    EXPECT_FALSE(index.find(ConversationType::Private, "a"));
    await(db_->clearAccount(kIndexAccount));
    // Back to the first account, now cleared: the "a" that the index held for it earlier must not
    // return.
    update(index);
    EXPECT_FALSE(index.find(ConversationType::Private, "a"));
}

TEST_F(ConversationIndexTest, AStoreFileReplacedForDamageEmptiesIt) {
    // The damage hits the table of these messages. The conversation stands in another table and
    // can still be read afterwards, as the first lookup below demands.
    std::vector<ChatMessage> messages;
    for (int i = 0; i < 300; ++i) messages.push_back(indexedIncoming(QStringLiteral("m%1").arg(i), "a"));
    await(db_->upsertMessages(kIndexAccount, messages));
    put({indexedConversation("a")});
    // The store is closed before its file is damaged and then opened again, so the damage is met
    // through a fresh connection.
    await(db_->close());
    store_damage::damage(path_, store_damage::Damage::messagesTable);
    db_ = await(LocalDatabase::openAt(path_));

    ConversationIndex index(db_);
    update(index);
    ASSERT_TRUE(index.find(ConversationType::Private, "a"));
    // The first statement that meets the damage replaces the file.
    await(db_->listMessages(kIndexAccount, "0:a"));
    testing_support::drainEvents();
    // Without a replacement the last check would prove nothing, so the test stops here if none
    // took place.
    ASSERT_EQ(db_->replacementCount(), 1);
    // The index has followed the old file up to now. It must notice that the new one is a
    // different store and drop "a", although no deletion of that row was ever written.
    update(index);
    EXPECT_FALSE(index.find(ConversationType::Private, "a"));
}
