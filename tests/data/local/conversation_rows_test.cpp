/*
 * Checks how conversations are stored, ordered, counted, cleared and deleted, by writing through
 * db_ and reading the rows back through the same store. Announcements of changes gather in
 * changes_ and arrive after the write itself. A test that inspects them therefore calls settle()
 * and clears the list before the step under test, then settles again before looking. Sync cursors
 * and the mark of a cleared history are covered here too, since deleting or clearing a
 * conversation affects them.
 */
#include "store_fixture.h"

using namespace store_test;

namespace {

// Starts from the fixture's conversation for `target`, so a field that `edit` leaves alone keeps
// the fixture's value.
Conversation withFields(const QString& target, const std::function<void(ConversationFields&)>& edit) {
    ConversationFields f = conversation(target).fields();
    edit(f);
    return Conversation(std::move(f));
}

std::optional<QDateTime> at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

class ConversationRowsTest : public StoreTest {
protected:
    // Titles in the order the store returns them; nothing is sorted here, so a comparison tests
    // the store's own ordering.
    QStringList order() {
        QStringList titles;
        for (const auto& c : await(db_->listConversations(kAccount))) titles.append(c.title());
        return titles;
    }
};

TEST_F(ConversationRowsTest, AWrittenRowReplacesTheStoredOneWhole) {
    const Conversation full = withFields("peer", [](ConversationFields& f) {
        f.type = ConversationType::Group;
        f.title = "群";
        f.avatarUrl = "http://a/x.png";
        f.preview = "image: 你好\n\n世界";
        f.lastMessageAt = at(1000);
        f.unreadCount = 5;
        f.mentionUnreadCount = 2;
        f.isPinned = f.isMuted = f.isStrongNotify = f.isSystemAccount = true;
        f.memberAvatars = {"a.png", "b.png"};
    });
    await(db_->upsertConversations(kAccount, {full}));
    auto stored = await(db_->findConversation(kAccount, "1:peer"));
    ASSERT_TRUE(stored);
    // The preview is the one field expected to differ from what was written: "image: 你好\n\n世界"
    // comes back as "你好 · 世界", without the prefix and with the line breaks joined.
    EXPECT_EQ(stored->rowSignature(), Conversation(full.fields()).copyWith({.preview = "你好 · 世界"}).rowSignature());
    EXPECT_TRUE(stored->isSystemAccount());
    EXPECT_EQ(stored->type(), ConversationType::Group);

    // The type has to be Group again, because it is part of the key: a default conversation would
    // be "0:peer" and leave the row "1:peer" as it was.
    await(db_->upsertConversations(kAccount, {withFields("peer", [](ConversationFields& f) {
                                       f.type = ConversationType::Group;
                                   })}));
    stored = await(db_->findConversation(kAccount, "1:peer"));
    EXPECT_EQ(stored->unreadCount(), 0);
    EXPECT_FALSE(stored->isPinned());
    EXPECT_FALSE(stored->lastMessageAt().has_value());
    EXPECT_TRUE(stored->memberAvatars().isEmpty());
    EXPECT_FALSE(await(db_->findConversation("u2", "1:peer")).has_value());
}

// Strong notification comes before pinning, and pinning before time. Among pinned rows the later
// message leads and a row without a time is last. "alpha" and "Beta" tie at 500 and fall back to
// the title regardless of case; a plain byte comparison, or the order of writing, would put "Beta"
// first.
TEST_F(ConversationRowsTest, TheListOrder) {
    await(db_->upsertConversations(
        kAccount, {
                      withFields("1", [](auto& f) { f.title = "plain new", f.lastMessageAt = at(900); }),
                      withFields("2", [](auto& f) { f.title = "pinned none", f.isPinned = true; }),
                      withFields("3", [](auto& f) { f.title = "Beta", f.isPinned = true, f.lastMessageAt = at(500); }),
                      withFields("4", [](auto& f) { f.title = "alpha", f.isPinned = true, f.lastMessageAt = at(500); }),
                      withFields("5", [](auto& f) { f.title = "strong", f.isStrongNotify = true; }),
                      withFields("6", [](auto& f) { f.title = "plain old", f.lastMessageAt = at(100); }),
                  }));
    EXPECT_EQ(order(), (QStringList{"strong", "alpha", "Beta", "pinned none", "plain new", "plain old"}));
}

TEST_F(ConversationRowsTest, CountersAndReadMarks) {
    await(db_->upsertConversations(kAccount, {conversation("a"), conversation("b")}));
    settle();
    changes_->clear();
    await(db_->incrementConversationUnread(kAccount, "0:a", true));
    await(db_->incrementConversationUnread(kAccount, "0:a"));
    await(db_->incrementConversationUnread(kAccount, "0:b"));
    await(db_->incrementConversationUnread(kAccount, "0:missing", true));
    settle();
    // Four calls give four announcements, the one for the missing conversation included, although
    // that call creates no row.
    EXPECT_EQ(changes_->conversations.size(), 4);
    auto a = await(db_->findConversation(kAccount, "0:a"));
    // Both calls count as unread, but only the one passing true counts as a mention, hence 2 and
    // 1.
    EXPECT_EQ(a->unreadCount(), 2);
    EXPECT_EQ(a->mentionUnreadCount(), 1);
    EXPECT_FALSE(await(db_->findConversation(kAccount, "0:missing")));

    await(db_->markConversationRead(kAccount, "0:a"));
    EXPECT_EQ(await(db_->findConversation(kAccount, "0:a"))->unreadCount(), 0);
    EXPECT_EQ(await(db_->findConversation(kAccount, "0:b"))->unreadCount(), 1);
    await(db_->markAllConversationsRead(kAccount));
    EXPECT_EQ(await(db_->findConversation(kAccount, "0:b"))->unreadCount(), 0);
}

TEST_F(ConversationRowsTest, SyncCursorsOnlyMoveForward) {
    // The steps share one cursor, so their order matters. Advancing from "99" to "100" shows that
    // ids compare as numbers, since as text "100" sorts lower. "set" may go back, here to "7",
    // while a blank id changes nothing in either call.
    struct Step {
        const char* call;  // "advance" or "set"
        const char* id;
        const char* cursor;  // afterwards
    } steps[] = {
        {"advance", " ", ""},   {"advance", "99", "99"}, {"advance", "100", "100"},
        {"advance", "99", "100"}, {"set", "7", "7"},      {"set", "  ", "7"},
    };
    for (const Step& step : steps) {
        if (QByteArray(step.call) == "set") {
            await(db_->setSyncCursor(kAccount, kKey, step.id));
        } else {
            await(db_->advanceSyncCursor(kAccount, kKey, step.id));
        }
        EXPECT_EQ(await(db_->getSyncCursor(kAccount, kKey)), QString::fromLatin1(step.cursor)) << step.call << step.id;
    }
    await(db_->clearSyncCursor(kAccount, kKey));
    EXPECT_EQ(await(db_->getSyncCursor(kAccount, kKey)), "");
}

TEST_F(ConversationRowsTest, DeletingAConversationKeepsItsMessagesForItsReturn) {
    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    upsert({fromServer("1", 1000)});
    await(db_->clearConversationMessages(kAccount, kKey));
    // A minute ahead of the clock, so that "2" is dated after the clearing that has just been
    // done.
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 60'000;
    upsert({fromServer("2", later)});
    await(db_->setSyncCursor(kAccount, kKey, "2"));
    settle();
    changes_->clear();
    await(db_->deleteConversation(kAccount, kKey));
    settle();
    EXPECT_EQ(changes_->conversations, QStringList{"u1"});
    EXPECT_FALSE(await(db_->findConversation(kAccount, kKey)));
    EXPECT_EQ(await(db_->getSyncCursor(kAccount, kKey)), "");
    // The cleared mark went with it: what is stored is listed again.
    upsert({fromServer("3", 2000)});
    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    EXPECT_EQ(localIds(), (QStringList{"2", "3"}));
}

// Clearing removes the messages and the cursor but leaves the conversation's row alone, which is
// why its preview still reads "hello" and no conversation change is announced.
TEST_F(ConversationRowsTest, ClearingHistoryAnnouncesMessagesOnly) {
    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    upsert({fromServer("1", 1000)});
    await(db_->setSyncCursor(kAccount, kKey, "1"));
    settle();
    changes_->clear();
    await(db_->clearConversationMessages(kAccount, kKey));
    settle();
    EXPECT_EQ(changes_->messages, QStringList{"u1/0:peer"});
    EXPECT_TRUE(changes_->conversations.isEmpty());
    EXPECT_EQ(await(db_->getSyncCursor(kAccount, kKey)), "");
    EXPECT_FALSE(await(db_->containsServerMessage(kAccount, "1")));
    EXPECT_EQ(await(db_->findConversation(kAccount, kKey))->preview(), "hello");
}

TEST_F(ConversationRowsTest, MemberAvatarsAreReadLeniently) {
    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    struct Case {
        const char* stored;
        QStringList avatars;
    } cases[] = {
        {"not json", {}},
        {"[\" \", 5, \" b.png \", null]", {"5", "b.png", "null"}},
        {"{\"a\": 1}", {}},
        {"  ", {}},
        {"[]", {}},
    };
    // A second connection to the same file puts in column values that the store's own calls would
    // not write. The UPDATE needs no WHERE, as the table holds a single conversation.
    RawDb raw(path_);
    for (const Case& c : cases) {
        raw.exec(QStringLiteral("UPDATE conversations SET member_avatars = '%1'").arg(QString::fromUtf8(c.stored)));
        EXPECT_EQ(await(db_->findConversation(kAccount, kKey))->memberAvatars(), c.avatars) << c.stored;
    }
}

}  // namespace
