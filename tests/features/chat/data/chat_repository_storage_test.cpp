// The engine over a store that fails under it: a damaged file replaced at open or by a later
// statement, and a disk that refuses incoming messages for a while.
#include "chat_engine_fixture.h"
#include "data/local/sqlite_connection.h"
#include "data/local/store_damage.h"

#include <QTemporaryDir>

#include <cstdio>

using namespace chat_test;
using store_damage::Damage;

namespace {

Json singleMessage(const std::string& id, const char* sender, const std::string& text, int second = 0) {
    char time[32];
    std::snprintf(time, sizeof time, "2024-05-01T11:00:%02d", second);
    return Json{{"messageType", "single"}, {"id", id},           {"senderId", sender},
                {"receiverId", "u1"},      {"sendTime", time}, {"messageContent", {{"contentText", text}}}};
}

// The history page of every private conversation: one message "h<target>".
LocalHttpResponder::Reply historyOf(const LocalHttpResponder::Request& r) {
    const QByteArray target = r.target.mid(r.target.indexOf("targetId=") + 9).split('&').first();
    const std::string id = "h" + target.toStdString();
    return LocalHttpResponder::envelope({{"list", {messageJson(id, target.toStdString(), "from history")}}});
}

QStringList serverIds(const std::vector<ChatMessage>& list) {
    QStringList ids;
    for (const ChatMessage& m : list) ids << m.serverId().value_or(QString());
    return ids;
}

class DamagedStoreEngineTest : public ChatEngineTest, public ::testing::WithParamInterface<Damage> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        storePath = dir.filePath(QStringLiteral("store.sqlite"));
        // What an earlier run stored, then the damage.
        auto earlier = await(LocalDatabase::openAt(storePath));
        std::vector<Conversation> list{conversation("42"), conversation("43")};
        await(earlier->upsertConversations(kAccount, list));
        std::vector<ChatMessage> old;
        for (int i = 1; i <= 200; ++i) {
            ChatMessageFields f;
            f.localId = QStringLiteral("old%1").arg(i);
            f.serverId = f.localId;
            f.conversationKey = QStringLiteral("0:42");
            f.targetId = QStringLiteral("42");
            f.senderId = QStringLiteral("42");
            f.msgType = QStringLiteral("text");
            f.content = f.contentText = QStringLiteral("an old message with a few words");
            f.sentAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000 + i);
            old.push_back(ChatMessage(std::move(f)));
        }
        await(earlier->upsertMessages(kAccount, old));
        await(earlier->upsertMessages(kAccount, {pendingSend("c1")}));
        await(earlier->close());
        store_damage::damage(storePath, GetParam());
        ChatEngineTest::SetUp();
        serverList = Json::array({conversationJson("42", 0, 0, "2024-05-01T10:00:00"),
                                  conversationJson("43", 0, 0, "2024-05-01T10:00:00")});
        routes["/im/message/private/history"] = historyOf;
    }
    QTemporaryDir dir;
};

}  // namespace

// Found at open or by the first statement that reads the damage: the engine goes on over a new
// file and fills it again, the list and every conversation's newest page.
TEST_P(DamagedStoreEngineTest, TheEngineGoesOnOverANewFileAndResyncs) {
    start();
    ASSERT_TRUE(engine->storageNotice() == std::nullopt);
    await(engine->handlePacket(singleMessage("900", "42", "live")));
    waitUntil([&] { return messages("0:42").size() == 2 && messages("0:43").size() == 1; });
    QStringList ids = serverIds(messages("0:42"));
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"900", "h42"}));
    EXPECT_EQ(serverIds(messages("0:43")), QStringList{"h43"});
    EXPECT_EQ(db->replacementCount(), 1);
    const auto reports = db->takeUntoldReplacements(kAccount);
    ASSERT_EQ(reports.size(), 1u);
    if (GetParam() == Damage::serverIdIndex) {
        EXPECT_EQ(reports[0].heldBy(kAccount).unsentMessages, 1);
    }

    // One resync per replacement: a restart of the engine asks for no history again.
    const int pages = hits["/im/message/private/history"];
    await(engine->stop());
    start();
    testing_support::drainEvents(20);
    EXPECT_EQ(hits["/im/message/private/history"], pages);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedStoreEngineTest,
                         ::testing::Values(Damage::truncated, Damage::messagesTable, Damage::serverIdIndex),
                         [](const auto& info) {
                             switch (info.param) {
                             case Damage::truncated: return "TruncatedAtOpen";
                             case Damage::messagesTable: return "TableLater";
                             default: return "IndexLater";
                             }
                         });

// Incoming messages the disk refuses are kept, the user is told, and once storing works again
// they are stored in order and their conversation is delta-synced.
TEST_F(ChatEngineTest, IncomingMessagesADiskRefusesAreKeptAndStoredLater) {
    start();
    put(conversation("42"));
    put(conversation("43"));
    QStringList notices;
    QObject::connect(engine.get(), &ChatRepository::storageNoticeChanged,
                     [&] { notices << engine->storageNotice().value_or(QStringLiteral("-")); });
    await(db->withConnection([](SqliteConnection& c) {
        c.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(c.queryInteger("PRAGMA page_count")).toUtf8().constData());
    }));
    const std::string words(300, 'w');
    std::vector<Json> first;
    for (int i = 1; i <= 40; ++i) first.push_back(singleMessage(std::to_string(i), "42", words, i));
    await(engine->handlePackets(std::move(first)));
    std::vector<Json> second{singleMessage("41", "43", words, 41), singleMessage("42", "42", words, 42)};
    await(engine->handlePackets(std::move(second)));
    EXPECT_TRUE(messages("0:42").empty() && messages("0:43").empty());
    EXPECT_EQ(engine->unstoredCount(), 42);
    EXPECT_EQ(notices, QStringList{ChatRepository::kDiskFullText});

    // Still full at the first try; space comes back before the second.
    clock->advance(ChatRepository::kStoreRetryMs);
    ASSERT_TRUE(waitUntil([&] { return !engine->isHandlingPackets(); }));
    EXPECT_EQ(engine->unstoredCount(), 42);
    await(db->withConnection([](SqliteConnection& c) { c.exec("PRAGMA max_page_count = 1073741823"); }));
    // The delta sync of both conversations follows.
    const int deltas = hits["/im/message/private/history-after"];
    clock->advance(ChatRepository::kStoreRetryMs);
    ASSERT_TRUE(waitUntil([&] { return hits["/im/message/private/history-after"] == deltas + 2; }));
    ASSERT_TRUE(waitUntil([&] { return !engine->isPollPending(); }));

    QStringList expected;
    for (int i = 1; i <= 40; ++i) expected << QString::number(i);
    expected << "42";
    EXPECT_EQ(serverIds(messages("0:42")), expected);
    EXPECT_EQ(serverIds(messages("0:43")), QStringList{"41"});
    EXPECT_EQ(unread("0:42"), 41);
    EXPECT_EQ(engine->unstoredCount(), 0);
    EXPECT_EQ(notices, (QStringList{ChatRepository::kDiskFullText, "-"}));
}

// The catch-up at start stores the server's list first: a disk that refuses it is told as every
// refused write is, the catch-up stays owed and is the retry's try, so the notice stays while
// the disk still refuses and goes once the list is stored.
TEST_F(ChatEngineTest, ACatchUpTheDiskRefusesAtStartRaisesTheNotice) {
    QStringList notices;
    QObject::connect(engine.get(), &ChatRepository::storageNoticeChanged,
                     [&] { notices << engine->storageNotice().value_or(QStringLiteral("-")); });
    await(db->withConnection([](SqliteConnection& c) {
        c.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(c.queryInteger("PRAGMA page_count")).toUtf8().constData());
    }));
    // More than the free room of the file's pages.
    serverList = Json::array();
    for (int i = 0; i < 300; ++i) serverList.push_back(conversationJson(std::to_string(100 + i), 0, 0, "2024-05-01T10:00:00"));
    start();
    EXPECT_EQ(notices, QStringList{ChatRepository::kDiskFullText});
    EXPECT_TRUE(engine->isCatchUpOwed());

    clock->advance(ChatRepository::kStoreRetryMs);
    ASSERT_TRUE(waitUntil([&] { return !engine->isHandlingPackets(); }));
    EXPECT_EQ(notices, QStringList{ChatRepository::kDiskFullText});
    EXPECT_TRUE(engine->isCatchUpOwed());

    await(db->withConnection([](SqliteConnection& c) { c.exec("PRAGMA max_page_count = 1073741823"); }));
    clock->advance(ChatRepository::kStoreRetryMs);
    // Then every conversation is delta-synced: 300 requests, not waited for here.
    ASSERT_TRUE(waitUntil([&] { return !engine->storageNotice() && !engine->isCatchUpOwed(); }));
    EXPECT_EQ(notices, (QStringList{ChatRepository::kDiskFullText, "-"}));
    EXPECT_GE(await(db->listConversations(kAccount)).size(), 300u);  // and maybe the welcome row
}
