#include "store_fixture.h"

using namespace store_test;

namespace {

constexpr qint64 kT = 1'700'000'000'000;

class MessageRowsTest : public StoreTest {};

TEST_F(MessageRowsTest, ABatchPublishesOnceAndThePreviewFollowsItsNewestMessage) {
    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    settle();
    changes_->clear();

    const auto promoted = upsert({fromServer("1", kT, "one"), fromServer("2", kT + 1, "two"),
                                  fromServer("3", kT - 5000, "three\r\nlines")});
    settle();
    EXPECT_TRUE(promoted.isEmpty());
    EXPECT_EQ(changes_->messages, QStringList{"u1/0:peer"});
    EXPECT_EQ(changes_->conversations, QStringList{"u1"});
    // Numbered in the order stored, whatever the send times; the preview is the last one's.
    EXPECT_EQ(localIds(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(list().back().seq(), 3);
    const auto stored = await(db_->findConversation(kAccount, kKey));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->preview(), "three · lines");
    EXPECT_EQ(stored->lastMessageAt()->toMSecsSinceEpoch(), kT - 5000);

    // A re-delivered older message does not move the preview.
    upsert({fromServer("1", kT, "one edited")});
    EXPECT_EQ(await(db_->findConversation(kAccount, kKey))->preview(), "three · lines");
    // A message without text previews as its type summary; a batch for another conversation
    // without a row creates none.
    Msg image = fromServer("4", kT + 2, "");
    image.type = "image";
    Msg elsewhere = fromServer("5", kT, "x");
    elsewhere.key = "1:nobody";
    upsert({image, elsewhere});
    EXPECT_EQ(await(db_->findConversation(kAccount, kKey))->preview(), "[图片]");
    EXPECT_FALSE(await(db_->findConversation(kAccount, "1:nobody")));

    changes_->clear();
    EXPECT_TRUE(await(db_->upsertMessages(kAccount, {})).isEmpty());
    settle();
    EXPECT_TRUE(changes_->messages.isEmpty());
    EXPECT_TRUE(changes_->conversations.isEmpty());
}

TEST_F(MessageRowsTest, TheServerCopyOfAnOwnUnsentTextTakesOverItsRow) {
    upsert({fromServer("0", kT - 10'000, "before"), echo("c1", kT - 1000, "  hi  ")});
    Msg copy = fromServer("s1", kT, "hi");
    copy.mine = true;
    const auto promoted = upsert({copy});
    EXPECT_EQ(promoted, QSet<QString>{"c1"});
    const auto rows = list();
    ASSERT_EQ(rows.size(), 2u);
    const ChatMessage& row = rows[1];
    EXPECT_EQ(row.localId(), "local:c1");
    EXPECT_EQ(row.clientId(), "c1");
    EXPECT_EQ(row.serverId(), "s1");
    EXPECT_EQ(row.seq(), 2);
    EXPECT_EQ(row.sentAt().toMSecsSinceEpoch(), kT);
    EXPECT_EQ(row.syncState(), MessageSyncState::Sent);
    EXPECT_EQ(row.status(), 1);
}

TEST_F(MessageRowsTest, AnUnsentTwinMatchesOnlyWithinItsWindow) {
    struct Case {
        MessageSyncState state;
        qint64 laterBySeconds;
        bool matches;
    } cases[] = {
        {MessageSyncState::Pending, 600, true},
        {MessageSyncState::Pending, 601, false},
        {MessageSyncState::Failed, 86'400, true},
        {MessageSyncState::Failed, 86'401, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString key = QStringLiteral("0:w%1").arg(n++);
        Msg pending = echo(QStringLiteral("c-") + key, kT);
        pending.key = key;
        pending.sync = c.state;
        Msg copy = fromServer(QStringLiteral("s-") + key, kT + c.laterBySeconds * 1000, "hello");
        copy.key = key;
        copy.mine = true;
        upsert({pending});
        const auto promoted = upsert({copy});
        EXPECT_EQ(promoted.size(), c.matches ? 1 : 0) << c.laterBySeconds;
        EXPECT_EQ(list(key).size(), c.matches ? 1u : 2u) << c.laterBySeconds;
    }
}

TEST_F(MessageRowsTest, OfTwoUnsentTwinsTheOlderIsMatchedFirstAndOnlyOwnCopiesMatch) {
    upsert({echo("b", kT + 5), echo("a", kT + 5), echo("c", kT)});
    Msg copy = fromServer("s1", kT + 10);
    copy.mine = true;
    EXPECT_EQ(upsert({copy}), QSet<QString>{"c"});
    EXPECT_EQ(upsert({[&] {
                  Msg m = copy;
                  m.localId = QStringLiteral("s2");
                  m.serverId = m.localId;
                  return m;
              }()}),
              QSet<QString>{"a"});
    // Someone else's message with the same text is a new row.
    upsert({fromServer("s3", kT + 10)});
    EXPECT_EQ(list().size(), 4u);
}

TEST_F(MessageRowsTest, AMergeKeepsTheFirstSendTimeOfOthersAndTakesTheNewOneOfOwn) {
    Msg other = fromServer("1", kT);
    Msg own = fromServer("2", kT);
    own.mine = true;
    upsert({other, own});
    other.sentAtMs = own.sentAtMs = kT + 60'000;
    upsert({other, own});
    const auto rows = list();
    EXPECT_EQ(rows[0].sentAt().toMSecsSinceEpoch(), kT);
    EXPECT_EQ(rows[1].sentAt().toMSecsSinceEpoch(), kT + 60'000);
}

TEST_F(MessageRowsTest, RecallRules) {
    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    // A recall before its message: stored recalled, previewed as recalled.
    await(db_->applyRecall(kAccount, "1"));
    upsert({fromServer("1", kT, "secret")});
    auto rows = list();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status(), 3);
    EXPECT_TRUE(rows[0].recallTime().has_value());
    EXPECT_EQ(await(db_->findConversation(kAccount, kKey))->preview(), "消息已撤回");

    // Only once: the next copy of another message is not recalled.
    upsert({fromServer("2", kT + 1, "plain")});
    EXPECT_EQ(list()[1].status(), 1);

    // A recalled row stays recalled when the server sends it again unrecalled, and keeps its
    // text while the server sends only the placeholder.
    Msg own = fromServer("3", kT + 2, "my words");
    own.mine = true;
    upsert({own});
    Msg recalled = own;
    recalled.status = 3;
    recalled.text = "[消息已撤回]";
    upsert({recalled});
    EXPECT_EQ(list()[2].contentText(), "my words");
    Msg again = own;
    again.text = "消息已撤回";
    upsert({again});
    EXPECT_EQ(list()[2].status(), 3);
    EXPECT_EQ(list()[2].contentText(), "my words");

    // applyRecall of a stored row publishes its conversation and leaves the preview alone.
    settle();
    changes_->clear();
    await(db_->applyRecall(kAccount, "2"));
    settle();
    EXPECT_EQ(changes_->messages, QStringList{"u1/0:peer"});
    EXPECT_TRUE(changes_->conversations.isEmpty());
    EXPECT_EQ(list()[1].status(), 3);
}

TEST_F(MessageRowsTest, EarlyRecallsAreRememberedUpToALimit) {
    for (int i = 0; i <= message_rows::PendingRecallSet::kLimit; ++i) await(db_->applyRecall(kAccount, QString::number(i)));
    upsert({fromServer("0", kT), fromServer("1", kT + 1),
            fromServer(QString::number(message_rows::PendingRecallSet::kLimit), kT + 2)});
    const auto rows = list();
    EXPECT_EQ(rows[0].status(), 1);  // the oldest was forgotten
    EXPECT_EQ(rows[1].status(), 3);
    EXPECT_EQ(rows[2].status(), 3);
}

TEST_F(MessageRowsTest, BlankIdsChangeNothing) {
    upsert({echo("c1", kT), fromServer("s1", kT)});
    settle();
    changes_->clear();
    await(db_->applyRecall(kAccount, "  "));
    EXPECT_FALSE(await(db_->applyReceipt(kAccount, " ", "", "s9", std::nullopt, 0, true)));
    await(db_->markOpenActionConsumedByServerId(kAccount, " ", "k"));
    Msg blank = fromServer("", kT);
    await(db_->markOpenActionConsumed(kAccount, blank, "k"));
    await(db_->markMessageFailed(kAccount, "", "x"));
    settle();
    EXPECT_TRUE(changes_->messages.isEmpty());
    // The blank recall was not remembered: a later message with a blank-looking id is not
    // recalled by it.
    upsert({fromServer("  ", kT)});
    for (const auto& m : list()) EXPECT_NE(m.status(), 3) << m.localId().toStdString();
    for (const auto& m : list()) EXPECT_FALSE(m.actionConsumed());
}

TEST_F(MessageRowsTest, AHistoryPageWithIdlessMessagesStoresEverythingElse) {
    Msg idless = fromServer("", kT);
    idless.serverId = QString();  // the server sent no id at all
    idless.clientId = QString();
    Msg noClient = fromServer("2", kT + 1);
    noClient.clientId = QString();
    Msg noClient2 = fromServer("3", kT + 2);
    noClient2.clientId = QString();
    upsert({fromServer("1", kT), idless, noClient, idless, noClient2});
    EXPECT_EQ(localIds(), (QStringList{"1", "2", "3"}));
    RawDb raw(path_);
    EXPECT_EQ(raw.value("SELECT COUNT(*) FROM messages WHERE client_id IS NULL"), "3");
}

TEST_F(MessageRowsTest, APageThatRedeliversAnEchoedMessageStoresCompletely) {
    // The echo is pending; the server's copy is already stored without the client id.
    upsert({echo("c1", kT, "hi"), fromServer("s1", kT + 5, "hi")});
    Msg copy = fromServer("s1", kT + 5, "hi");
    copy.clientId = "c1";
    copy.mine = true;
    upsert({fromServer("s0", kT - 1), copy, fromServer("s2", kT + 6)});
    const auto rows = list();
    QStringList ids;
    for (const auto& m : rows) ids.append(m.localId());
    EXPECT_EQ(ids, (QStringList{"s0", "s1", "s2"}));
    EXPECT_EQ(rows[1].clientId(), "c1");
    EXPECT_EQ(await(db_->findConversationKeyByClientId(kAccount, " c1 ")), kKey);
}

TEST_F(MessageRowsTest, Receipts) {
    // The plain case: the echo takes the server id and turns sent.
    upsert({echo("c1", kT)});
    EXPECT_TRUE(await(db_->applyReceipt(kAccount, " c1 ", "", "s1", QDateTime::fromMSecsSinceEpoch(kT + 9), 0, true)));
    auto row = list()[0];
    EXPECT_EQ(row.serverId(), "s1");
    EXPECT_EQ(row.status(), 1);
    EXPECT_EQ(row.syncState(), MessageSyncState::Sent);
    EXPECT_EQ(row.sentAt().toMSecsSinceEpoch(), kT + 9);

    // The server's copy was stored first: the echo goes, the server row takes the client id.
    upsert({echo("c2", kT + 20), fromServer("s2", kT + 21)});
    settle();
    changes_->clear();
    EXPECT_TRUE(await(db_->applyReceipt(kAccount, "c2", "", "s2", std::nullopt, 0, true)));
    settle();
    EXPECT_EQ(changes_->messages, QStringList{"u1/0:peer"});
    EXPECT_EQ(localIds(), (QStringList{"local:c1", "s2"}));
    EXPECT_EQ(list()[1].clientId(), "c2");

    // A failed receipt keeps the reason; an unknown client id changes nothing.
    upsert({echo("c3", kT + 30)});
    EXPECT_TRUE(await(db_->applyReceipt(kAccount, "c3", "对方已将你拉黑", "", std::nullopt, 4, false)));
    row = list().back();
    EXPECT_EQ(row.status(), 4);
    EXPECT_EQ(row.syncState(), MessageSyncState::Failed);
    EXPECT_EQ(row.failReason(), "对方已将你拉黑");
    EXPECT_FALSE(await(db_->applyReceipt(kAccount, "nobody", "", "", std::nullopt, 0, true)));
}

TEST_F(MessageRowsTest, ReceiptsNeverUndoARecall) {
    // The recall came before the sender's own receipt named the server id.
    upsert({echo("c1", kT, "first")});
    await(db_->applyRecall(kAccount, "s1"));
    EXPECT_TRUE(await(db_->applyReceipt(kAccount, "c1", "", "s1", std::nullopt, 0, true)));
    EXPECT_EQ(list()[0].status(), 3);
    EXPECT_EQ(list()[0].syncState(), MessageSyncState::Sent);
    // A recall after the receipt, then the same receipt late and a stray failure.
    upsert({echo("c2", kT + 1, "second")});
    EXPECT_TRUE(await(db_->applyReceipt(kAccount, "c2", "", "s2", std::nullopt, 0, true)));
    await(db_->applyRecall(kAccount, "s2"));
    EXPECT_TRUE(await(db_->applyReceipt(kAccount, "c2", "", "s2", std::nullopt, 0, true)));
    EXPECT_TRUE(await(db_->applyReceipt(kAccount, "c2", "late", "", std::nullopt, 4, false)));
    const ChatMessage row = list()[1];
    EXPECT_EQ(row.status(), 3);
    EXPECT_EQ(row.syncState(), MessageSyncState::Sent);
    EXPECT_EQ(row.failReason(), "");
    // The early recall was used up: the server's copy of the first stays recalled by its row,
    // and another message is not touched.
    Msg copy = fromServer("s1", kT, "first");
    copy.mine = true;
    upsert({copy, fromServer("s3", kT + 2)});
    EXPECT_EQ(list()[0].status(), 3);
    EXPECT_EQ(list()[2].status(), 1);
}

TEST_F(MessageRowsTest, AnotherDevicesCopyNeverTakesOverThisDevicesEcho) {
    upsert({echo("c1", kT, "ok")});
    // The user's phone sent the same text: its copy carries the phone's client id.
    Msg phone = fromServer("s9", kT + 500, "ok");
    phone.mine = true;
    phone.clientId = "d1";
    EXPECT_TRUE(upsert({phone}).isEmpty());
    EXPECT_EQ(localIds(), (QStringList{"local:c1", "s9"}));
    EXPECT_EQ(list()[0].syncState(), MessageSyncState::Pending);
    // This device's own receipt still finds its row.
    EXPECT_TRUE(await(db_->applyReceipt(kAccount, "c1", "", "s10", std::nullopt, 0, true)));
    EXPECT_EQ(list()[0].serverId(), "s10");
    EXPECT_EQ(list()[1].clientId(), "d1");
}

TEST_F(MessageRowsTest, TheServerCopyOfASendConfirmedWithoutIdTakesItsRow) {
    upsert({echo("c1", kT, "ok")});
    EXPECT_TRUE(await(db_->applyReceipt(kAccount, "c1", "", "", std::nullopt, 0, true)));
    ASSERT_EQ(list()[0].syncState(), MessageSyncState::Sent);
    Msg copy = fromServer("s1", kT + 300, "ok");
    copy.mine = true;
    upsert({copy});
    const auto rows = list();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].localId(), "local:c1");
    EXPECT_EQ(rows[0].serverId(), "s1");
    EXPECT_EQ(rows[0].clientId(), "c1");
    // A received message is never such a row: the same text from the peer is its own row.
    upsert({fromServer("s2", kT + 400, "ok")});
    EXPECT_EQ(list().size(), 2u);
}

TEST_F(MessageRowsTest, AMessageThatTookAnEchoByItsTextKeepsARowOfItsOwn) {
    // Another device's copy without client id takes the pending echo by its text; this
    // device's receipt then names another server id.
    upsert({echo("c1", kT, "ok")});
    Msg other = fromServer("s9", kT + 100, "ok");
    other.mine = true;
    upsert({other});
    ASSERT_EQ(localIds(), QStringList{"local:c1"});
    EXPECT_TRUE(await(db_->applyReceipt(kAccount, "c1", "", "s10", std::nullopt, 0, true)));
    auto rows = list();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].serverId(), "s10");
    EXPECT_EQ(rows[0].clientId(), "c1");
    EXPECT_EQ(rows[1].localId(), "s9");
    EXPECT_FALSE(rows[1].clientId().has_value());

    // The same, with this device's copy (and its client id) instead of the receipt.
    Msg echo2 = echo("c2", kT + 200, "hi");
    echo2.key = "0:two";
    Msg other2 = fromServer("s20", kT + 300, "hi");
    other2.key = "0:two";
    other2.mine = true;
    upsert({echo2});
    upsert({other2});
    Msg mine2 = fromServer("s21", kT + 400, "hi");
    mine2.key = "0:two";
    mine2.mine = true;
    mine2.clientId = "c2";
    upsert({mine2});
    QStringList ids;
    for (const auto& m : list("0:two")) ids.append(m.localId() + u'=' + m.serverId().value_or(QString()));
    EXPECT_EQ(ids, (QStringList{"local:c2=s21", "s20=s20"}));

    // This device's copy came first without client id and is stored on its own: its copy with
    // the client id takes the id from the taken echo, which stays as the other message.
    Msg echo3 = echo("c3", kT + 500, "yo");
    echo3.key = "0:three";
    Msg other3 = fromServer("s30", kT + 600, "yo");
    other3.key = "0:three";
    other3.mine = true;
    Msg mine3 = fromServer("s31", kT + 700, "yo");
    mine3.key = "0:three";
    mine3.mine = true;
    upsert({echo3});
    upsert({other3});
    upsert({mine3});
    mine3.clientId = "c3";
    upsert({mine3});
    ids.clear();
    for (const auto& m : list("0:three")) {
        ids.append(m.serverId().value_or(QString()) + u'/' + m.clientId().value_or(QStringLiteral("-")));
    }
    EXPECT_EQ(ids, (QStringList{"s30/-", "s31/c3"}));
}

// The server recalls a send before its receipt; its copy then comes with the placeholder for a
// text and without client id, so nothing but being the one send still waiting ties it to the
// echo. It takes the echo's row (one message, one row), keeps the text for re-editing and ends
// the wait, so a lost receipt leaves no failed bubble.
TEST_F(MessageRowsTest, TheRecalledCopyOfTheOneSendAwaitingItsReceiptTakesItsRow) {
    auto recalledCopy = [](const QString& id, qint64 at, const QString& key = kKey) {
        Msg copy = fromServer(id, at, "消息已撤回");
        copy.mine = true;
        copy.status = 3;
        copy.key = key;
        return copy;
    };
    struct Case {
        const char* name;
        bool recallFirst;
        bool receiptWithoutId;  // a receipt that named no server id came before the copy
    };
    int n = 0;
    for (const Case& c : {Case{"recall packet, then the page", true, false},
                          Case{"the page alone", false, false},
                          Case{"receipt without id, recall, page", true, true}}) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("0:case%1").arg(++n);
        Msg sent = echo("c-" + key, kT, "ok");
        sent.key = key;
        upsert({sent});
        if (c.receiptWithoutId) {
            ASSERT_TRUE(await(db_->applyReceipt(kAccount, "c-" + key, "", "", std::nullopt, 0, true)));
        }
        if (c.recallFirst) await(db_->applyRecall(kAccount, "s-" + key));
        const auto promoted = upsert({recalledCopy("s-" + key, kT + 5, key)});
        auto rows = list(key);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].localId(), "local:c-" + key);
        EXPECT_EQ(rows[0].serverId(), "s-" + key);
        EXPECT_EQ(rows[0].status(), 3);
        EXPECT_EQ(rows[0].syncState(), MessageSyncState::Sent);
        EXPECT_EQ(rows[0].contentText(), "ok");
        if (!c.receiptWithoutId) {
            EXPECT_EQ(promoted, QSet<QString>{"c-" + key});
        }
        // The receipt's time-out finds nothing pending; a late receipt keeps the row recalled.
        await(db_->markMessageFailed(kAccount, "c-" + key, "发送超时，请稍后重试"));
        EXPECT_TRUE(await(db_->applyReceipt(kAccount, "c-" + key, "", "s-" + key, std::nullopt, 0, true)));
        rows = list(key);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].status(), 3);
        EXPECT_EQ(rows[0].syncState(), MessageSyncState::Sent);
    }

    // Two sends waiting: which one was recalled is not to be guessed. The copy keeps a row of
    // its own until the receipt names it.
    upsert({echo("c1", kT, "ok"), echo("c2", kT + 1, "hi")});
    upsert({recalledCopy("s2", kT + 6)});
    EXPECT_EQ(localIds(), (QStringList{"local:c1", "local:c2", "s2"}));
    EXPECT_TRUE(await(db_->applyReceipt(kAccount, "c2", "", "s2", std::nullopt, 0, true)));
    EXPECT_EQ(localIds(), (QStringList{"local:c1", "s2"}));
    EXPECT_EQ(list()[0].syncState(), MessageSyncState::Pending);

    // A recalled message of long before is not the send waiting now, nor is a copy of another
    // device (its client id), of the peer, or one whose text says it is another message.
    Msg fresh = echo("c3", kT, "new");
    fresh.key = "0:three";
    upsert({fresh});
    Msg peer = recalledCopy("s5", kT + 5, "0:three");
    peer.mine = false;
    Msg phone = recalledCopy("s6", kT + 5, "0:three");
    phone.clientId = "d6";
    Msg worded = recalledCopy("s7", kT + 5, "0:three");
    worded.status = 1;
    worded.text = "other words";
    await(db_->applyRecall(kAccount, "s7"));
    upsert({recalledCopy("s4", kT - 3'600'000, "0:three"), peer, phone, worded});
    EXPECT_EQ(localIds("0:three"), (QStringList{"local:c3", "s4", "s5", "s6", "s7"}));
    EXPECT_EQ(list("0:three")[0].syncState(), MessageSyncState::Pending);
}

TEST_F(MessageRowsTest, AMessageStoredLateTakesItsPlaceInServerOrder) {
    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    upsert({fromServer("10", kT, "ten"), fromServer("13", kT + 3, "thirteen"), echo("c1", kT + 4, "mine")});
    // A gap closed after a live message, then one older than everything.
    upsert({fromServer("11", kT + 1, "eleven"), fromServer("12", kT + 2, "twelve")});
    upsert({fromServer("9", kT - 1, "nine")});
    EXPECT_EQ(localIds(), (QStringList{"9", "10", "11", "12", "13", "local:c1"}));
    QList<qint64> seqs;
    for (const auto& m : list()) seqs.append(m.seq());
    EXPECT_EQ(seqs, (QList<qint64>{1, 2, 3, 4, 5, 6}));
    // The preview stays with the newest message.
    EXPECT_EQ(await(db_->findConversation(kAccount, kKey))->preview(), "mine");
    // A message newer than all is appended as before.
    upsert({fromServer("14", kT + 5, "fourteen")});
    EXPECT_EQ(list().back().localId(), "14");
    EXPECT_EQ(list().back().seq(), 7);
}

// A server batch is merged in server order, whatever order it came in: one row per id, numbered
// by id, the later of two copies deciding the row's state, the preview on the newest. A batch
// holding an own send is stored as it came. A long shuffled batch keeps every row.
TEST_F(MessageRowsTest, AShuffledServerBatchIsStoredInServerOrder) {
    const auto recalledCopy = [](Msg m) {
        m.status = 3;
        m.text = QStringLiteral("[消息已撤回]");
        return m;
    };
    const auto seqsOf = [](const std::vector<ChatMessage>& rows) {
        QList<qint64> seqs;
        for (const auto& m : rows) seqs.append(m.seq());
        return seqs;
    };
    const Msg fifteen = fromServer("15", kT + 15, "fifteen");
    const auto shuffled = [&](const QString& key, bool withOwnSend) {
        std::vector<Msg> list{fromServer("13", kT + 13, "thirteen"), fifteen,
                              fromServer("10", kT + 10, "ten"),      fromServer("11", kT + 11, "eleven"),
                              recalledCopy(fifteen),                 fromServer("14", kT + 14, "fourteen"),
                              fromServer("12", kT + 12, "twelve")};
        if (withOwnSend) list.insert(list.begin() + 2, echo("c1", kT + 16, "mine"));
        std::vector<ChatMessage> out;
        for (Msg& m : list) {
            m.key = key;
            out.push_back(m.build());
        }
        return out;
    };

    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    await(db_->upsertMessages(kAccount, shuffled(kKey, false)));
    EXPECT_EQ(localIds(), (QStringList{"10", "11", "12", "13", "14", "15"}));
    EXPECT_EQ(seqsOf(list()), (QList<qint64>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(list().back().status(), 3);  // the later copy's state
    EXPECT_EQ(await(db_->findConversation(kAccount, kKey))->preview(), "消息已撤回");
    EXPECT_EQ(await(db_->findConversation(kAccount, kKey))->lastMessageAt()->toMSecsSinceEpoch(), kT + 15);

    // With an own send the batch is merged as it came: each server message still finds its
    // place among the server rows before it, and the send, which has no place in server
    // order, stays after them.
    const QString own = QStringLiteral("0:own");
    await(db_->upsertConversations(kAccount, {conversation("own")}));
    await(db_->upsertMessages(kAccount, shuffled(own, true)));
    QStringList stored;
    for (const auto& m : list(own)) stored << m.localId();
    EXPECT_EQ(stored, (QStringList{"10", "11", "12", "13", "14", "15", "local:c1"}));
    EXPECT_EQ(seqsOf(list(own)), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));

    // 10,000 in a shuffled order: every one stored once, numbered by id.
    constexpr int kGap = 10'000;
    std::vector<int> ids(kGap);
    for (int i = 0; i < kGap; ++i) ids[i] = 100'001 + i;
    for (std::size_t i = 0; i < ids.size(); ++i) std::swap(ids[i], ids[(i * 37 + 11) % ids.size()]);
    std::vector<ChatMessage> gap;
    for (const int id : ids) {
        Msg m = fromServer(QString::number(id), kT + id);
        m.key = QStringLiteral("0:gap");
        gap.push_back(m.build());
    }
    await(db_->upsertMessages(kAccount, std::move(gap)));
    RawDb raw(path_);
    const QStringList rows = raw.rows(QStringLiteral(
        "SELECT server_id, seq FROM messages WHERE conversation_key = '0:gap' ORDER BY seq"));
    ASSERT_EQ(rows.size(), kGap);
    for (int i = 0; i < kGap; ++i)
        ASSERT_EQ(rows[i], QString::number(100'001 + i) + u'|' + QString::number(i + 1)) << i;
}

TEST_F(MessageRowsTest, FailingAndExpiringPendingSends) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Msg other = echo("o1", now - 100'000);
    other.key = "0:other";
    Msg audit = echo("audit_1", now);
    audit.key = "0:audit";
    Msg auditLike = echo("auditX", now);
    auditLike.key = "0:audit";
    upsert({echo("old", now - 100'000), echo("new", now), other, audit, auditLike});
    settle();
    changes_->clear();

    await(db_->expirePendingMessages(kAccount, QDateTime::fromMSecsSinceEpoch(now - 20'000)));
    settle();
    // The deleted placeholders' conversations first, then those of the timed-out sends.
    ASSERT_EQ(changes_->messages.size(), 3);
    EXPECT_EQ(changes_->messages[0], "u1/0:audit");
    EXPECT_EQ(QSet<QString>(changes_->messages.begin() + 1, changes_->messages.end()),
              (QSet<QString>{"u1/0:peer", "u1/0:other"}));
    EXPECT_TRUE(changes_->conversations.isEmpty());
    EXPECT_EQ(localIds("0:audit"), QStringList{"local:auditX"});
    auto rows = list();
    EXPECT_EQ(rows[0].syncState(), MessageSyncState::Failed);
    EXPECT_EQ(rows[0].failReason(), "发送超时，请稍后重试");
    EXPECT_EQ(rows[1].syncState(), MessageSyncState::Pending);

    await(db_->markMessageFailed(kAccount, "new", "断网"));
    EXPECT_EQ(list()[1].status(), 4);
    EXPECT_EQ(await(db_->failPendingMessages(kAccount, " 0:audit ", "x")), 1);
    EXPECT_EQ(await(db_->failPendingMessages(kAccount, "0:audit", "x")), 0);
    EXPECT_EQ(await(db_->failPendingMessages(kAccount, " ", "x")), 0);
}

TEST_F(MessageRowsTest, OpenActionMarksTouchOnlyTheirAccount) {
    upsert({fromServer("1", kT)}, "u1");
    upsert({fromServer("1", kT)}, "u2");
    await(db_->markOpenActionConsumed("u1", fromServer("1", kT), "open"));
    EXPECT_TRUE(await(db_->listMessages("u1", kKey))[0].actionConsumed());
    EXPECT_EQ(await(db_->listMessages("u1", kKey))[0].consumedActionKey(), "open");
    EXPECT_FALSE(await(db_->listMessages("u2", kKey))[0].actionConsumed());
    await(db_->markOpenActionConsumedByServerId("u2", " 1 ", "b"));
    EXPECT_EQ(await(db_->listMessages("u2", kKey))[0].consumedActionKey(), "b");
    EXPECT_EQ(await(db_->listMessages("u1", kKey))[0].consumedActionKey(), "open");
}

TEST_F(MessageRowsTest, DeletingTheNewestMessageRecomputesThePreview) {
    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    upsert({fromServer("1", kT, "first"), fromServer("2", kT + 1, "second")});
    await(db_->applyRecall(kAccount, "1"));
    await(db_->deleteMessage(kAccount, fromServer("2")));
    auto stored = await(db_->findConversation(kAccount, kKey));
    EXPECT_EQ(stored->preview(), "消息已撤回");
    EXPECT_EQ(stored->lastMessageAt()->toMSecsSinceEpoch(), kT);
    settle();
    changes_->clear();
    await(db_->deleteMessage(kAccount, fromServer("1")));
    settle();
    EXPECT_EQ(changes_->messages, QStringList{"u1/0:peer"});
    EXPECT_EQ(changes_->conversations, QStringList{"u1"});
    stored = await(db_->findConversation(kAccount, kKey));
    EXPECT_EQ(stored->preview(), "");
    EXPECT_FALSE(stored->lastMessageAt().has_value());
}

TEST_F(MessageRowsTest, ARecordShownAtAnotherTimeIsStoredAtThatTime) {
    const ChatMessage moved = fromServer("7", kT).build().withSentAt(QDateTime::fromMSecsSinceEpoch(kT + 4000, Qt::UTC));
    await(db_->upsertMessages(kAccount, {moved}));
    const auto rows = list();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().sentAt().toMSecsSinceEpoch(), kT + 4000);
}

TEST_F(MessageRowsTest, TheListHoldsTheNewestHundredAfterTheClearedMark) {
    std::vector<ChatMessage> many;
    for (int i = 1; i <= 150; ++i) many.push_back(fromServer(QString::number(i), kT + i).build());
    await(db_->upsertMessages(kAccount, many));
    auto rows = list();
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front().localId(), "51");
    EXPECT_EQ(rows.back().localId(), "150");
    EXPECT_EQ(rows.back().seq(), 150);

    // A send time not after the epoch is never listed, even without a cleared mark.
    upsert({fromServer("epoch", 0)}, "u2");
    EXPECT_TRUE(await(db_->listMessages("u2", kKey)).empty());

    // Clearing the history hides everything up to now; older messages stored again stay hidden.
    await(db_->clearConversationMessages(kAccount, kKey));
    EXPECT_TRUE(list().empty());
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 60'000;
    upsert({fromServer("old", kT), fromServer("new", later)});
    EXPECT_EQ(localIds(), QStringList{"new"});
    EXPECT_TRUE(await(db_->containsServerMessage(kAccount, "old")));
    EXPECT_FALSE(await(db_->containsServerMessage(kAccount, " old")));
}

TEST_F(MessageRowsTest, AFailingBatchIsRolledBackWholeAndPublishesNothing) {
    upsert({fromServer("1", kT, "kept")});
    settle();
    changes_->clear();
    // The second message reuses the first one's local id under another server id.
    Msg clash = fromServer("2", kT);
    clash.localId = "1";
    EXPECT_THROW(upsert({fromServer("3", kT + 1), clash}), SqliteError);
    settle();
    EXPECT_EQ(localIds(), QStringList{"1"});
    EXPECT_EQ(list()[0].contentText(), "kept");
    EXPECT_TRUE(changes_->messages.isEmpty());
    EXPECT_TRUE(changes_->conversations.isEmpty());
}

TEST_F(MessageRowsTest, AnIncomingBatchKeepsEveryMessageButAFailingOne) {
    await(db_->upsertConversations(kAccount, {conversation("peer")}));
    // A recall that came before its message; the message then fails to store.
    await(db_->applyRecall(kAccount, "2"));
    await(db_->setSyncCursor(kAccount, kKey, "0"));
    settle();
    changes_->clear();
    // The second message reuses the first one's local id under another server id.
    Msg clash = fromServer("2", kT);
    clash.localId = "1";
    std::vector<IncomingMessage> incoming;
    incoming.push_back({fromServer("1", kT, "one"), IncomingMessage::Counters::unread});
    incoming.push_back({clash, IncomingMessage::Counters::mentionUnread});
    incoming.push_back({fromServer("3", kT + 1, "three"), IncomingMessage::Counters::mentionUnread});
    const IncomingBatchResult result = await(db_->ingestIncomingMessages(kAccount, std::move(incoming)));
    settle();
    EXPECT_EQ(result.outcomes, (std::vector<IncomingOutcome>{IncomingOutcome::stored, IncomingOutcome::notStored,
                                                            IncomingOutcome::stored}));
    EXPECT_EQ(localIds(), (QStringList{"1", "3"}));
    auto row = await(db_->findConversation(kAccount, kKey));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->unreadCount(), 2);
    EXPECT_EQ(row->mentionUnreadCount(), 1);
    EXPECT_EQ(row->preview(), "three");
    // Live messages say nothing of what came before them: the cursor stays for the delta sync.
    EXPECT_EQ(await(db_->getSyncCursor(kAccount, kKey)), "0");
    EXPECT_EQ(changes_->messages, QStringList{"u1/0:peer"});
    EXPECT_EQ(changes_->conversations, QStringList{"u1"});

    // The failed message kept its early recall; a message stored before counts nothing.
    incoming.clear();
    incoming.push_back({fromServer("2", kT + 2, "two"), IncomingMessage::Counters::unread});
    incoming.push_back({fromServer("1", kT, "one"), IncomingMessage::Counters::unread});
    const IncomingBatchResult again = await(db_->ingestIncomingMessages(kAccount, std::move(incoming)));
    EXPECT_EQ(again.outcomes,
              (std::vector<IncomingOutcome>{IncomingOutcome::stored, IncomingOutcome::storedBefore}));
    EXPECT_EQ(localIds(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(list()[1].status(), 3);
    row = await(db_->findConversation(kAccount, kKey));
    EXPECT_EQ(row->unreadCount(), 3);
    EXPECT_EQ(row->preview(), "three");

    // The open conversation's batch zeroes its counters.
    incoming.clear();
    incoming.push_back({fromServer("4", kT + 3), IncomingMessage::Counters::read});
    await(db_->ingestIncomingMessages(kAccount, std::move(incoming)));
    row = await(db_->findConversation(kAccount, kKey));
    EXPECT_EQ(row->unreadCount(), 0);
    EXPECT_EQ(row->mentionUnreadCount(), 0);
}

// The batch sort reads each id once; its order is the one compareSnowflakeIds gives, also for
// lists where that comparison is not transitive (a shorter text between two numbers) and among
// equal ids, which keep the batch's order.
TEST(OrderByServerId, GivesTheOrderOfTheComparisonItReplaces) {
    const std::vector<std::vector<const char*>> lists = {
        {"3", "1", "2"},
        {"100", "99", "1990000000000000002", "999", "-5", "0", "+7", "007"},
        {"abc", "abd", "zz", "aaa", "x100", "99", "", "b"},
        {"5", "a", "-1", "10", "9a", "9", "1a"},  // 5 < a < -1 < 5: no strict order
        {"99999999999999999999", "9223372036854775807", "-9223372036854775808", "18446744073709551615"},
        {" 12", "12", "12 ", "0x1F", "1e3", "١٢"},
        {"7", "7", "07", "7", "x", "x"},
    };
    for (const auto& list : lists) {
        for (int rotation = 0; rotation < int(list.size()); ++rotation) {
            std::vector<ChatMessage> messages;
            for (std::size_t i = 0; i < list.size(); ++i) {
                ChatMessageFields f;
                f.localId = QStringLiteral("m%1").arg(i);
                f.serverId = QString::fromUtf8(list[(i + std::size_t(rotation)) % list.size()]);
                messages.emplace_back(std::move(f));
            }
            std::vector<const ChatMessage*> expected;
            for (const ChatMessage& m : messages) expected.push_back(&m);
            std::vector<const ChatMessage*> ordered = expected;
            std::stable_sort(expected.begin(), expected.end(), [](const ChatMessage* a, const ChatMessage* b) {
                return compareSnowflakeIds(*a->serverId(), *b->serverId()) < 0;
            });
            message_rows::orderByServerId(ordered);
            EXPECT_EQ(ordered, expected) << list.front() << " rotated by " << rotation;
        }
    }
}

TEST(CompareSnowflakeIds, OrdersNumbersByValueAndOtherTextsByLength) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"99", "100", -1},
        {"100", "99", 1},
        {"100", "100", 0},
        {"1990000000000000002", "999", 1},
        {"abc", "abd", -1},
        {"zz", "aaa", -1},
        {"x100", "99", 1},
    };
    for (const Case& c : cases) {
        const int order = compareSnowflakeIds(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " vs " << c.b;
    }
}

}  // namespace
