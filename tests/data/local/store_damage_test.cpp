#include "store_damage.h"
#include "store_fixture.h"

#include <QDir>
#include <QFileInfo>

using namespace store_test;
using store_damage::Damage;

namespace {

const QString kOther = QStringLiteral("u2");

// A store as a running client leaves it: three hundred messages from the server (the index
// spans several pages), two own messages that never went out, a used card action, a cleared
// history, and another account's unsent message.
void fill(const QString& path) {
    auto db = await(LocalDatabase::openAt(path));
    std::vector<ChatMessage> messages;
    for (int i = 1; i <= 300; ++i) {
        messages.push_back(fromServer(QStringLiteral("s%1").arg(i), 1'700'000'000'000 + i,
                                      QStringLiteral("message number %1 with some words in it").arg(i)));
    }
    await(db->upsertMessages(kAccount, messages));
    Msg failed = echo(QStringLiteral("c2"), 1'700'000'100'000);
    failed.sync = MessageSyncState::Failed;
    failed.status = 4;
    await(db->upsertMessages(kAccount, batch({echo(QStringLiteral("c1"), 1'700'000'100'001), failed})));
    await(db->markOpenActionConsumed(kAccount, messages.front(), QStringLiteral("approve")));
    await(db->upsertConversations(kAccount, {conversation(QStringLiteral("peer")), conversation(QStringLiteral("other"))}));
    await(db->clearConversationMessages(kAccount, QStringLiteral("0:other")));
    await(db->upsertMessages(kOther, batch({echo(QStringLiteral("c9"), 1'700'000'100'002)})));
    await(db->close());
}

class StoreDamageTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        await(db_->close());
        db_.reset();
        changes_.reset();
    }
};

}  // namespace

// Whether the open step or a later statement meets the damage, the file is moved aside, a new
// one takes its place, the statement runs on it, and the report names what only the old file held.
TEST_F(StoreDamageTest, ADamagedFileIsReplacedWhicheverStatementMeetsIt) {
    struct Case {
        Damage damage;
        bool replaced;
        bool whileOpen;       // met by a statement after the open
        bool messagesReadable;  // the report could count the old file's messages
    } cases[] = {
        // The open step reads neither the table's rows nor this index: a later statement meets them.
        {Damage::messagesTable, true, true, false},
        {Damage::serverIdIndex, true, true, true},
        {Damage::truncated, true, false, false},
        // SQLite takes a file of no bytes for a new database: nothing to move, nothing lost.
        {Damage::zeroLength, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(store_damage::nameOf(c.damage));
        const QString path = dir_.filePath(QStringLiteral("%1/store.sqlite").arg(int(c.damage)));
        QDir().mkpath(QFileInfo(path).absolutePath());
        fill(path);
        store_damage::damage(path, c.damage);

        db_ = await(LocalDatabase::openAt(path));
        int announced = 0;
        QObject::connect(db_.get(), &LocalDatabase::fileReplaced, [&] { ++announced; });
        // What the chat engine does first after sign-in, then a message arriving.
        EXPECT_NO_THROW(await(db_->expirePendingMessages(kAccount, QDateTime::fromMSecsSinceEpoch(0))));
        EXPECT_NO_THROW(await(db_->listConversations(kAccount)));
        bool known = true;
        EXPECT_NO_THROW(known = await(db_->containsServerMessage(kAccount, QStringLiteral("s150"))));
        EXPECT_NO_THROW(await(db_->upsertMessages(kAccount, batch({fromServer(QStringLiteral("new"), 1'800'000'000'000)}))));
        settle();
        EXPECT_EQ(localIds(), QStringList{"new"});
        EXPECT_FALSE(known);

        EXPECT_EQ(db_->replacementCount(), c.replaced ? 1 : 0);
        EXPECT_EQ(announced, c.whileOpen ? 1 : 0);
        const auto reports = db_->takeUntoldReplacements(kAccount);
        ASSERT_EQ(reports.size(), c.replaced ? 1u : 0u);
        EXPECT_TRUE(db_->takeUntoldReplacements(kAccount).empty());  // told once
        if (c.replaced) {
            const DamagedStoreReport& report = reports.front();
            EXPECT_TRUE(report.movedTo.startsWith(path + ".corrupt-")) << report.movedTo.toStdString();
            EXPECT_TRUE(QFile::exists(report.movedTo));
            const DamagedStoreReport::Held held = report.heldBy(kAccount);
            if (c.messagesReadable) {
                EXPECT_EQ(held.unsentMessages, 2);
                EXPECT_EQ(held.usedCardActions, 1);
                EXPECT_EQ(report.heldBy(kOther).unsentMessages, 1);
                EXPECT_EQ(held.clearedHistories, 1);
            } else if (c.damage == Damage::messagesTable) {
                EXPECT_EQ(held.unsentMessages, std::nullopt);
                EXPECT_EQ(held.usedCardActions, std::nullopt);
                EXPECT_EQ(held.clearedHistories, 1);  // its own table is intact
            }
            EXPECT_EQ(db_->takeUntoldReplacements(kOther).size(), 1u);  // each account hears of it
        }
        RawDb raw(path);
        EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
        await(db_->close());
        db_.reset();
    }
}

// A full disk fails a batch of incoming messages as a whole: none is left out silently, and
// a recall waiting for one of them still waits for the next try.
TEST_F(StoreDamageTest, AFullDiskFailsTheWholeIncomingBatchAndKeepsPendingRecalls) {
    db_ = await(LocalDatabase::openAt(path_));
    await(db_->upsertConversations(kAccount, {conversation(QStringLiteral("peer"))}));
    await(db_->applyRecall(kAccount, QStringLiteral("s3")));  // before its message
    await(db_->withConnection([](SqliteConnection& db) {
        const qint64 pages = db.queryInteger("PRAGMA page_count");
        db.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages).toUtf8().constData());
    }));
    std::vector<IncomingMessage> incoming;
    for (int i = 1; i <= 60; ++i) {
        incoming.push_back(IncomingMessage{fromServer(QStringLiteral("s%1").arg(i), 1'700'000'000'000 + i,
                                                      QString(200, u'x')),
                                           IncomingMessage::Counters::unread});
    }
    bool full = false;
    try {
        await(db_->ingestIncomingMessages(kAccount, incoming));
    } catch (const SqliteError& error) {
        full = error.isDiskFull();
    }
    EXPECT_TRUE(full);
    EXPECT_TRUE(list().empty());

    await(db_->withConnection([](SqliteConnection& db) { db.exec("PRAGMA max_page_count = 1073741823"); }));
    await(db_->ingestIncomingMessages(kAccount, incoming));
    const auto stored = list();
    ASSERT_EQ(stored.size(), 60u);
    for (const ChatMessage& m : stored) EXPECT_EQ(m.status() == 3, m.serverId() == QStringLiteral("s3"));
}
