// Lifecycle, polling and conversation sync of the chat engine.
#include "chat_engine_fixture.h"
#include "core/channel/method_channel.h"
#include "core/lifecycle/fake_desktop_window_manager.h"
#include "core/notifications/desktop_notification_service.h"
#include "core/notifications/fake_toast_facility.h"

#include <QUrlQuery>

using namespace chat_test;

TEST_F(ChatEngineTest, OperationsNeedAStartedEngine) {
    QString error;
    engine->watchConversations([](std::vector<Conversation>) {},
                               [&](std::exception_ptr e) {
                                   try {
                                       std::rethrow_exception(e);
                                   } catch (const StateError& s) {
                                       error = s.message();
                                   }
                               });
    EXPECT_EQ(error, QStringLiteral("ChatRepository has not been started"));
    EXPECT_THROW(await(engine->syncConversations()), StateError);
    EXPECT_THROW(await(engine->openConversation(conversation("7"))), StateError);
    start();
    await(engine->stop());
    EXPECT_THROW(await(engine->syncConversations()), StateError);
}

TEST_F(ChatEngineTest, StartExpiresRestoredSendsAtOnceAndAgainAfterTwentySeconds) {
    const qint64 t0 = clock->nowMs();
    putMessage(pendingSend("old", "0:42", t0 - 30'000));
    putMessage(pendingSend("recent", "0:42", t0 - 8'000));
    start();
    EXPECT_EQ(byClientId("0:42", "old")->syncState(), MessageSyncState::Failed);
    EXPECT_EQ(byClientId("0:42", "old")->failReason(), QStringLiteral("发送超时，请稍后重试"));
    EXPECT_EQ(byClientId("0:42", "recent")->syncState(), MessageSyncState::Pending);
    clock->advance(19'999);
    testing_support::drainEvents();
    EXPECT_EQ(byClientId("0:42", "recent")->syncState(), MessageSyncState::Pending);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return byClientId("0:42", "recent")->syncState() == MessageSyncState::Failed; }));
}

TEST_F(ChatEngineTest, StopEndsEveryTimer) {
    putMessage(pendingSend("recent", "0:42", clock->nowMs() - 8'000));
    start();
    await(engine->stop());
    const int lists = listRequests();
    EXPECT_FALSE(engine->isPolling());
    clock->advance(60'000);
    testing_support::drainEvents();
    EXPECT_EQ(listRequests(), lists);
    EXPECT_EQ(byClientId("0:42", "recent")->syncState(), MessageSyncState::Pending);  // the next start expires it
}

TEST_F(ChatEngineTest, NothingTheEngineScheduledRunsAfterDispose) {
    putMessage(pendingSend("recent", "0:42", clock->nowMs() - 8'000));
    start();
    await(engine->dispose());
    const int lists = listRequests();
    clock->advance(60'000);
    testing_support::drainEvents();
    EXPECT_EQ(listRequests(), lists);
    EXPECT_EQ(byClientId("0:42", "recent")->syncState(), MessageSyncState::Pending);
}

// Signing out destroys the engine with a poll's request still out; the request then fails as
// its client closes, and the poll must end without reaching into the engine.
TEST_F(ChatEngineTest, APollFailingAfterTheEngineWentLeavesTheEngineAlone) {
    start();
    routes["/im/conversation/my/list"] = [](const LocalHttpResponder::Request&) {
        LocalHttpResponder::Reply reply;
        reply.hold = true;
        return reply;
    };
    const int before = listRequests();
    engine->enqueuePoll();
    ASSERT_TRUE(waitUntil([&] { return listRequests() == before + 1; }));
    await(engine->dispose());
    engine.reset();
    api.reset();
    testing_support::drainEvents(20);
}

TEST_F(ChatEngineTest, PollRunsEveryTenSecondsAndPausingTwiceThenResumingPollsOnce) {
    start();
    const int first = listRequests();
    clock->advance(10'000);
    ASSERT_TRUE(waitUntil([&] { return listRequests() == first + 1; }));

    engine->setBackgroundPaused(true);
    engine->setBackgroundPaused(true);
    EXPECT_FALSE(engine->isPolling());
    clock->advance(30'000);
    testing_support::drainEvents();
    EXPECT_EQ(listRequests(), first + 1);

    engine->setBackgroundPaused(false);
    ASSERT_TRUE(waitUntil([&] { return listRequests() == first + 2; }));  // one poll at once
    clock->advance(10'000);
    ASSERT_TRUE(waitUntil([&] { return listRequests() == first + 3; }));
    testing_support::drainEvents(20);
    EXPECT_EQ(listRequests(), first + 3);  // exactly one timer runs
}

TEST_F(ChatEngineTest, ResumingAnEngineThatNeverStartedStartsNothing) {
    engine->setBackgroundPaused(true);
    engine->setBackgroundPaused(false);
    EXPECT_FALSE(engine->isPolling());
    clock->advance(30'000);
    testing_support::drainEvents();
    EXPECT_EQ(listRequests(), 0);
}

TEST_F(ChatEngineTest, TicksDuringARunningPollQueueAtMostOneMore) {
    start();
    const int before = listRequests();
    // The first call starts a poll that waits on the store; the others find it running.
    for (int i = 0; i < 5; ++i) engine->enqueuePoll();
    ASSERT_TRUE(waitUntil([&] { return !engine->isPollPending(); }));
    EXPECT_EQ(listRequests(), before + 2);
}

TEST_F(ChatEngineTest, WelcomeOnlyForAnAccountWithoutConversations) {
    start();
    ASSERT_TRUE(waitUntil([&] { return row("0:0").has_value() && messages("0:0").size() == 1; }));
    EXPECT_EQ(row("0:0")->title(), QStringLiteral("欢迎"));
    EXPECT_EQ(row("0:0")->serverId(), QStringLiteral("welcome:0"));
    ASSERT_TRUE(waitUntil([&] { return unread("0:0") == 1; }));
    EXPECT_TRUE(messages("0:0")[0].contentText().startsWith(QStringLiteral("欢迎使用zizIM！\n\n")));

    // A later start writes nothing more.
    await(engine->stop());
    start();
    testing_support::drainEvents(20);
    EXPECT_EQ(messages("0:0").size(), 1u);
    EXPECT_EQ(unread("0:0"), 1);
}

TEST_F(ChatEngineTest, NoWelcomeBesideASystemNotice) {
    ConversationFields notice;
    notice.serverId = QStringLiteral("system:0");
    notice.targetId = QStringLiteral("0");
    notice.title = QStringLiteral("系统通知");
    put(Conversation(notice));
    start();
    testing_support::drainEvents(20);
    EXPECT_EQ(row("0:0")->title(), QStringLiteral("系统通知"));
    EXPECT_TRUE(messages("0:0").empty());
}

TEST_F(ChatEngineTest, DeltaSyncSeedsFollowsTheCursorAndReseedsAStaleOne) {
    start();
    const Conversation peer = conversation("42");
    routes["/im/message/private/history"] = [](const auto&) {
        return LocalHttpResponder::envelope({{"list", {messageJson("100", "42", "a"), messageJson("99", "u1", "mine")}}});
    };
    auto fresh = await(engine->syncConversationDelta(session(), peer));
    ASSERT_EQ(fresh.size(), 1u);  // own messages are stored, never returned
    EXPECT_EQ(fresh[0].serverId(), QStringLiteral("100"));
    EXPECT_EQ(messages("0:42").size(), 2u);
    EXPECT_EQ(cursor("0:42"), QStringLiteral("100"));

    int afterCalls = 0;
    routes["/im/message/private/history-after"] = [&](const LocalHttpResponder::Request& r) {
        ++afterCalls;
        EXPECT_TRUE(r.target.contains(QByteArray(QByteArray("messageId=") + QByteArray::number(afterCalls == 1 ? 100 : 140))));
        Json list = Json::array();
        const int from = afterCalls == 1 ? 101 : 141;
        for (int id = from; id < from + (afterCalls == 1 ? 40 : 2); ++id) list.push_back(messageJson(std::to_string(id), "42", "x"));
        return LocalHttpResponder::envelope({{"list", list}, {"hasMore", afterCalls == 1}});
    };
    fresh = await(engine->syncConversationDelta(session(), peer));
    EXPECT_EQ(afterCalls, 2);
    EXPECT_EQ(fresh.size(), 42u);
    EXPECT_EQ(cursor("0:42"), QStringLiteral("142"));

    // A cursor the server no longer knows: dropped, then the latest page seeds a new one.
    routes["/im/message/private/history-after"] = [](const auto&) {
        return LocalHttpResponder::envelope(nullptr, 400, "bad cursor");
    };
    routes["/im/message/private/history"] = [](const auto&) {
        return LocalHttpResponder::envelope({{"list", {messageJson("95", "42", "new")}}});
    };
    fresh = await(engine->syncConversationDelta(session(), peer));
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(cursor("0:42"), QStringLiteral("95"));  // cleared, then set afresh (advancing never goes back)

    // A bad list is no stale cursor: it fails the sync and keeps the cursor.
    routes["/im/message/private/history-after"] = [](const auto&) {
        return LocalHttpResponder::envelope({{"list", "x"}});
    };
    EXPECT_THROW(await(engine->syncConversationDelta(session(), peer)), FormatError);
    EXPECT_EQ(cursor("0:42"), QStringLiteral("95"));
}

// A server that ignores the page size answers the whole gap after the cursor at once, says
// no more follows, and may list it in any order. The answer is kept whole, so one request takes
// in the gap (and one more, answered empty, proves the end: a "no more" after an answer longer
// than the page proves nothing), and the server sends each message once: the work grows with
// the gap, not with its square, and a gap past what the page count once reached (200 pages of
// 40) comes in whole too.
TEST_F(ChatEngineTest, AGapAnsweredWholeIsTakenInWholeWhateverItsOrder) {
    start();
    const struct Row {
        const char* target;
        const char* order;
        int first;  // server ids are the account's, not the conversation's
        int gap;
    } rows[] = {{"42", "oldest first", 1001, 95},
                {"43", "newest first", 2001, 95},
                {"44", "shuffled", 100001, 10'000}};
    for (const Row& row : rows) {
        const int first = row.first;
        const Conversation peer = conversation(row.target);
        const QString key = peer.localKey();
        await(db->setSyncCursor(kAccount, key, QString::number(first - 1)));
        std::vector<int> ids;
        for (int id = first; id < first + row.gap; ++id) ids.push_back(id);
        if (row.order == std::string_view("newest first")) std::reverse(ids.begin(), ids.end());
        if (row.order == std::string_view("shuffled"))
            for (std::size_t i = 0; i < ids.size(); ++i) std::swap(ids[i], ids[(i * 37 + 11) % ids.size()]);
        int requests = 0;
        std::size_t sent = 0;
        routes["/im/message/private/history-after"] = [&](const LocalHttpResponder::Request& r) {
            ++requests;
            const QUrlQuery query(QUrl(QString::fromLatin1(r.target)).query());
            EXPECT_EQ(query.queryItemValue("pageSize"), QStringLiteral("40"));
            const int after = query.queryItemValue("messageId").toInt();
            Json list = Json::array();
            for (int id : ids)
                if (id > after) list.push_back(messageJson(std::to_string(id), row.target, "m"));
            sent += list.size();
            return LocalHttpResponder::envelope({{"list", list}, {"hasMore", false}});
        };

        const auto fresh = await(engine->syncConversationDelta(session(), peer));
        QStringList expected;
        for (int id = first; id < first + row.gap; ++id) expected << QString::number(id);
        QStringList stored;
        for (const ChatMessage& m : messages(key)) stored << m.serverId().value_or(QString());
        // The store lists its newest window; the returned messages below cover the whole gap.
        ASSERT_GE(stored.size(), std::min<qsizetype>(row.gap, 95)) << row.order;
        EXPECT_EQ(stored, expected.mid(expected.size() - stored.size())) << row.order;
        QStringList returned;
        for (const ChatMessage& m : fresh) returned << m.serverId().value_or(QString());
        std::sort(returned.begin(), returned.end());  // in the server's order
        EXPECT_EQ(returned, expected) << row.order;
        EXPECT_EQ(cursor(key), expected.last()) << row.order;
        EXPECT_EQ(requests, 2) << row.order;
        EXPECT_EQ(sent, std::size_t(row.gap)) << row.order;
    }
}

TEST_F(ChatEngineTest, DeltaSyncSkipsAnUndecodableMessageAndStopsWhenTheCursorStays) {
    start();
    const Conversation peer = conversation("42");
    await(db->setSyncCursor(kAccount, QStringLiteral("0:42"), QStringLiteral("100")));
    Json broken = messageJson("101", "42", "x");
    broken["contentText"] = Json{{"not", "text"}};
    ASSERT_ANY_THROW(ChatMessage::fromApi(peer, kAccount, broken));
    int calls = 0;
    routes["/im/message/private/history-after"] = [&](const auto&) {
        ++calls;
        // The first page holds the broken message; later pages repeat the same one forever.
        if (calls == 1)
            return LocalHttpResponder::envelope(
                {{"list", {broken, messageJson("102", "42", "ok")}}, {"hasMore", true}});
        return LocalHttpResponder::envelope({{"list", {messageJson("102", "42", "ok")}}, {"hasMore", true}});
    };
    const auto fresh = await(engine->syncConversationDelta(session(), peer));
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].serverId(), QStringLiteral("102"));
    EXPECT_EQ(cursor("0:42"), QStringLiteral("102"));
    EXPECT_EQ(calls, 2);  // the repeated page did not move the cursor: stop
}

// After a restart the first sync stores the server's list, so the poll sees no change however
// much arrived meanwhile: the catch-up at start, on every connect and, when one failed, at the
// next poll takes in the history after the cursor. A cursor that live messages never got
// starts at the oldest of them.
TEST_F(ChatEngineTest, TheCatchUpTakesInWhatThePollCallsUnchanged) {
    put(conversation("42"));
    put(conversation("43"));
    std::vector<ChatMessage> stored{ChatMessage::fromApi(conversation("42"), kAccount, messageJson("5", "42", "old")),
                                    ChatMessage::fromApi(conversation("43"), kAccount, messageJson("30", "43", "live"))};
    await(db->upsertMessages(kAccount, std::move(stored)));
    await(db->setSyncCursor(kAccount, QStringLiteral("0:42"), QStringLiteral("5")));
    serverList = Json::array({conversationJson("42", 0, 2, "2024-05-01T11:00:00"),
                              conversationJson("43", 0, 1, "2024-05-01T11:00:00"),
                              // Its newest stored message is newer than the list says: nothing owed.
                              conversationJson("44", 0, 0, "2024-04-01T11:00:00")});
    await(db->upsertMessages(kAccount, {ChatMessage::fromApi(conversation("44"), kAccount,
                                                             messageJson("70", "44", "x", "2024-04-02T00:00:00"))}));
    int newest = 7;
    bool failing = false;
    routes["/im/message/private/history-after"] = [&](const LocalHttpResponder::Request& r) {
        if (failing) return LocalHttpResponder::json(500, Json::object());
        EXPECT_FALSE(r.target.contains("targetId=44"));
        const int after = QUrlQuery(QUrl(QString::fromLatin1(r.target)).query()).queryItemValue("messageId").toInt();
        Json list = Json::array();
        if (r.target.contains("targetId=43")) {
            if (after == 30) list.push_back(messageJson("31", "43", "gap"));
        } else {
            for (int id = after + 1; id <= newest; ++id) list.push_back(messageJson(std::to_string(id), "42", "m"));
        }
        return LocalHttpResponder::envelope({{"list", list}, {"hasMore", false}});
    };
    start();
    ASSERT_TRUE(waitUntil([&] { return !engine->isHandlingPackets() && !engine->isCatchUpOwed(); }));
    EXPECT_EQ(messages("0:42").size(), 3u);
    EXPECT_EQ(cursor("0:42"), QStringLiteral("7"));
    EXPECT_EQ(messages("0:43").size(), 2u);
    EXPECT_EQ(cursor("0:43"), QStringLiteral("31"));
    EXPECT_EQ(unread("0:42"), 2);  // the server's count: what the delta sync brings is in it
    await(engine->pollIncomingMessages());
    EXPECT_EQ(messages("0:42").size(), 3u);

    // A reconnect: what the channel missed is fetched.
    newest = 8;
    Q_EMIT realtime->stateChanged(RealtimeState::connected);
    ASSERT_TRUE(waitUntil([&] { return messages("0:42").size() == 4u && !engine->isHandlingPackets(); }));

    // A catch-up that fails is owed to the next poll.
    failing = true;
    Q_EMIT realtime->stateChanged(RealtimeState::connected);
    ASSERT_TRUE(waitUntil([&] { return !engine->isHandlingPackets(); }));
    EXPECT_TRUE(engine->isCatchUpOwed());
    failing = false;
    newest = 9;
    engine->enqueuePoll();
    ASSERT_TRUE(waitUntil([&] {
        return messages("0:42").size() == 5u && !engine->isPollPending() && !engine->isHandlingPackets();
    }));
    EXPECT_FALSE(engine->isCatchUpOwed());
}

// Opening marks the conversation read only once its history is in: a failed sync leaves the
// count and the server's read mark alone.
TEST_F(ChatEngineTest, OpeningMarksReadOnlyOnceTheHistoryIsIn) {
    start();
    serverList = Json::array({conversationJson("42", 0, 3, "2024-05-01T11:00:00")});
    await(engine->syncConversations());
    await(db->setSyncCursor(kAccount, QStringLiteral("0:42"), QStringLiteral("1")));
    routes["/im/message/private/history-after"] = [](const auto&) { return LocalHttpResponder::json(500, Json::object()); };
    await(engine->openConversation(conversation("42")));
    testing_support::drainEvents(20);
    EXPECT_EQ(unread("0:42"), 3);
    EXPECT_EQ(hits["/im/message/private/read"], 0);

    routes["/im/message/private/history-after"] = [](const auto&) {
        return LocalHttpResponder::envelope({{"list", {messageJson("2", "42", "missed")}}, {"hasMore", false}});
    };
    await(engine->openConversation(conversation("42")));
    EXPECT_EQ(messages("0:42").size(), 1u);
    EXPECT_EQ(unread("0:42"), 0);
    ASSERT_TRUE(waitUntil([&] { return hits["/im/message/private/read"] == 1; }));
}

namespace {

// The server's messages of one conversation, ids first + 0 .. first + count - 1, and a
// history-after route over them answering `perAnswer` at a time. `honest` says hasMore when
// more follow; otherwise the answer always says no more follows, as a server that ignores the
// page size may. Counts how often each cursor was asked and the read marks seen at each ask.
struct GapServer {
    int first = 0;
    int count = 0;
    int perAnswer = 40;
    bool honest = true;
    std::string sender;
    std::map<int, int> asked;
    int readsWhileWalking = 0;
    std::function<int()> reads;

    LocalHttpResponder::Reply answer(const LocalHttpResponder::Request& r) {
        const int after = QUrlQuery(QUrl(QString::fromLatin1(r.target)).query()).queryItemValue("messageId").toInt();
        ++asked[after];
        const int from = std::max(after + 1, first);
        const int last = first + count - 1;
        const int to = std::min(last, from + perAnswer - 1);
        if (to < last) readsWhileWalking += reads();  // a read mark before the last message is served
        Json list = Json::array();
        for (int id = from; id <= to; ++id) list.push_back(messageJson(std::to_string(id), sender, "m"));
        return LocalHttpResponder::envelope({{"list", list}, {"hasMore", honest && to < last}});
    }
};

}  // namespace

// A server that ignores the page size answers 150 at a time and says no more follows. An
// answer longer than the page asked for says nothing of what follows it, so the walk goes on
// until an empty answer: the whole gap is stored, the opened conversation is marked read only
// after that, and its walk and the catch-up's take turns rather than fetching the gap twice.
TEST_F(ChatEngineTest, AGapServedPastThePageSizeIsWalkedToTheServersEndBeforeItIsMarkedRead) {
    start();
    const struct Row {
        const char* target;
        ConversationType type;
        const char* historyPath;
        const char* readPath;
        int first;
    } rows[] = {{"42", ConversationType::Private, "/im/message/private/history-after", "/im/message/private/read", 1001},
                {"7", ConversationType::Group, "/im/group/7/message/history-after", "/im/group/7/message/read-all", 5001}};
    for (const Row& row : rows) {
        const Conversation opened = conversation(row.target, row.type);
        const QString key = opened.localKey();
        constexpr int kGap = 617;
        GapServer server{row.first, kGap, 150, false, row.target, {}, 0, {}};
        server.reads = [&] { return hits[row.readPath]; };
        routes[row.historyPath] = [&](const LocalHttpResponder::Request& r) { return server.answer(r); };
        serverList = Json::array({conversationJson(row.target, row.type == ConversationType::Group ? 1 : 0, kGap,
                                                   "2024-05-01T11:00:00")});
        await(engine->syncConversations());
        await(db->setSyncCursor(kAccount, key, QString::number(row.first - 1)));

        // The catch-up of a reconnect and the user's click, at once.
        Q_EMIT realtime->stateChanged(RealtimeState::connected);
        await(engine->openConversation(opened));
        ASSERT_TRUE(waitUntil([&] { return !engine->isHandlingPackets() && hits[row.readPath] >= 1; })) << row.target;
        int stored = 0;
        for (int id = row.first; id < row.first + kGap; ++id)
            stored += await(db->containsServerMessage(kAccount, QString::number(id))) ? 1 : 0;
        EXPECT_EQ(stored, kGap) << row.target;
        EXPECT_EQ(cursor(key), QString::number(row.first + kGap - 1)) << row.target;
        EXPECT_EQ(server.readsWhileWalking, 0) << row.target;
        // Each cursor that brought messages was asked once; only the end is asked by both.
        for (const auto& [after, times] : server.asked)
            if (after < row.first + kGap - 1) {
                EXPECT_EQ(times, 1) << row.target << " after " << after;
            }
        engine->closeConversation();
    }
}

// An honest server and a conversation more than the page cap behind: the opened conversation's
// walk stops at the cap with messages still missing, so it is not marked read; the catch-up
// goes on from where it stopped and marks it read once it reaches the end. Meanwhile a live
// message in it is stored but marks nothing on the server.
TEST_F(ChatEngineTest, AnOpenedChatPastThePageCapIsMarkedReadOnlyOnceAWalkReachesTheEnd) {
    start();
    constexpr int kGap = ChatRepository::kMaxDeltaPages * ImApiClient::kHistoryPageSize + 500;
    GapServer server{1001, kGap, ImApiClient::kHistoryPageSize, true, "42", {}, 0, {}};
    server.reads = [&] { return hits["/im/message/private/read"]; };
    routes["/im/message/private/history-after"] = [&](const LocalHttpResponder::Request& r) { return server.answer(r); };
    serverList = Json::array({conversationJson("42", 0, kGap, "2024-05-01T11:00:00")});
    await(engine->syncConversations());
    await(db->setSyncCursor(kAccount, QStringLiteral("0:42"), QStringLiteral("1000")));

    await(engine->openConversation(conversation("42")));
    EXPECT_EQ(cursor("0:42"), QString::number(1000 + ChatRepository::kMaxDeltaPages * ImApiClient::kHistoryPageSize));
    await(engine->handlePacket(Json{{"messageType", "single"}, {"id", "99000"}, {"senderId", "42"},
                                    {"receiverId", "u1"}, {"messageContent", {{"contentText", "live"}}}}));
    testing_support::drainEvents(20);
    EXPECT_EQ(hits["/im/message/private/read"], 0);

    Q_EMIT realtime->stateChanged(RealtimeState::connected);
    ASSERT_TRUE(waitUntil([&] { return !engine->isHandlingPackets() && hits["/im/message/private/read"] == 1; }));
    EXPECT_EQ(cursor("0:42"), QString::number(1000 + kGap));
    EXPECT_EQ(server.readsWhileWalking, 0);
    EXPECT_TRUE(await(db->containsServerMessage(kAccount, QString::number(1000 + kGap))));
    for (const auto& [after, times] : server.asked) EXPECT_EQ(times, 1) << "after " << after;
}

// A message after the cursor larger than the reader's byte bound is kept, alone if it must be,
// so the cursor moves past it and what came after it is asked for next.
TEST_F(ChatEngineTest, AMessageOverTheByteBoundIsKeptAndTheWalkGoesOn) {
    start();
    const Conversation peer = conversation("42");
    await(db->setSyncCursor(kAccount, QStringLiteral("0:42"), QStringLiteral("100")));
    const std::string huge(std::size_t(ImApiClient::kHistoryRunMaxBytes) + 1024, 'h');
    int requests = 0;
    routes["/im/message/private/history-after"] = [&](const LocalHttpResponder::Request& r) {
        ++requests;
        const int after = QUrlQuery(QUrl(QString::fromLatin1(r.target)).query()).queryItemValue("messageId").toInt();
        Json list = Json::array();
        if (after < 101) list.push_back(messageJson("101", "42", huge));
        if (after < 103) {
            list.push_back(messageJson("103", "42", "c"));
            list.push_back(messageJson("102", "42", "b"));
        }
        return LocalHttpResponder::envelope({{"list", list}, {"hasMore", false}});
    };
    const auto fresh = await(engine->syncConversationDelta(session(), peer));
    EXPECT_EQ(fresh.size(), 3u);
    EXPECT_EQ(cursor("0:42"), QStringLiteral("103"));
    for (const char* id : {"101", "102", "103"})
        EXPECT_TRUE(await(db->containsServerMessage(kAccount, QString::fromLatin1(id)))) << id;
    EXPECT_EQ(requests, 2);
}

TEST_F(ChatEngineTest, PollSyncsChangedConversationsZeroesTheOpenOneAndReadsSettingsOnce) {
    start();
    put(conversation("42"));
    put(conversation("43"));
    put(conversation("44"));
    await(db->setSyncCursor(kAccount, QStringLiteral("0:42"), QStringLiteral("1")));
    await(db->setSyncCursor(kAccount, QStringLiteral("0:43"), QStringLiteral("1")));
    // The open conversation's own sync stores a message of 10:00; the server then reports 11:00.
    serverList = Json::array({conversationJson("42", 0, 3, "2024-05-01T11:00:00"),
                              conversationJson("43", 0, 1, "2024-05-01T10:00:00"), conversationJson("44", 0, 0)});
    int served = 0;
    routes["/im/message/private/history-after"] = [&](const LocalHttpResponder::Request& r) {
        const std::string peer = r.target.contains("targetId=42") ? "42" : "43";
        const std::string id = std::to_string(++served * 100 + (peer == "42" ? 42 : 43));
        return LocalHttpResponder::envelope({{"list", {messageJson(id, peer, "hi")}}, {"hasMore", false}});
    };
    await(engine->openConversation(conversation("42")));
    ASSERT_TRUE(waitUntil([&] { return hits["/im/message/private/read"] == 1; }));
    const int readsBefore = hits["/im/message/private/read"];
    settingsLoads = 0;
    await(engine->pollIncomingMessages());
    EXPECT_EQ(unread("0:42"), 0);  // open: zeroed
    EXPECT_EQ(unread("0:43"), 1);
    EXPECT_EQ(messages("0:43").size(), 1u);
    EXPECT_EQ(messages("0:42").size(), 2u);
    EXPECT_EQ(settingsLoads, 1);  // two conversations with news, one read of the settings
    ASSERT_TRUE(waitUntil([&] { return hits["/im/message/private/read"] == readsBefore + 1; }));

    // A failed settings read ends the poll: later conversations wait for the next one.
    clock->advance(ChatRepository::kSettingsReuseMs);
    settingsFail = true;
    serverList = Json::array({conversationJson("42", 0, 5, "2024-05-02T10:00:00"),
                              conversationJson("43", 0, 2, "2024-05-02T10:00:00")});
    const int afterBefore = hits["/im/message/private/history-after"];
    EXPECT_ANY_THROW(await(engine->pollIncomingMessages()));
    EXPECT_EQ(hits["/im/message/private/history-after"], afterBefore + 1);
}

// The poll's toasts name the conversation and show its newest new message: the type's summary
// for a message without text, the mention prefix in a group that mentions the account.
TEST_F(ChatEngineTest, PollToastsShowTheTitleAndTheNewestMessage) {
    LocalBinaryMessenger messenger;
    FakeDesktopWindowManager window;
    window.focusedState = true;  // a focused window is not flashed
    auto owned = std::make_unique<FakeToastFacility>();
    FakeToastFacility* facility = owned.get();
    auto toasts = std::make_shared<DesktopNotificationService>(&messenger, std::move(owned), &window);
    await(toasts->initialize());
    TestEngine poller(
        db, api, std::make_shared<ImRealtimeClient>(std::make_shared<ManualClock>()), toasts, [this]() -> QCoro::Task<std::optional<AccountSettings>> { co_return settings; },
        clock);
    poller.applySession(session());
    for (const char* key : {"0:42", "0:43", "1:30", "1:31"}) await(db->setSyncCursor(kAccount, key, "1"));
    serverList = Json::array({conversationJson("42", 0, 2, "2024-05-01T11:00:00"),
                              conversationJson("43", 0, 1, "2024-05-01T11:00:00"),
                              conversationJson("30", 1, 1, "2024-05-01T11:00:00"),
                              conversationJson("31", 1, 1, "2024-05-01T11:00:00", /*muted=*/1)});
    std::map<std::string, Json> pages{
        {"42", Json::array({messageJson("10", "42", "最新的", "2024-05-01T10:05:00"),
                            messageJson("9", "42", "旧的", "2024-05-01T10:00:00")})},
        {"43", Json::array({{{"id", "11"}, {"senderId", "43"}, {"msgType", "image"}, {"contentText", ""},
                             {"content", R"({"url":"https://x/y.png"})"}, {"sendTime", "2024-05-01T10:00:00"}}})},
        {"30", Json::array({messageJson("12", "7", "@所有人 开会")})},
        {"31", Json::array({messageJson("13", "7", "静音群")})},
    };
    auto page = [&](const std::string& target) {
        return LocalHttpResponder::envelope({{"list", pages[target]}, {"hasMore", false}});
    };
    routes["/im/message/private/history-after"] = [&](const LocalHttpResponder::Request& r) {
        return page(r.target.contains("targetId=42") ? "42" : "43");
    };
    routes["/im/group/30/message/history-after"] = [&](const auto&) { return page("30"); };
    routes["/im/group/31/message/history-after"] = [&](const auto&) { return page("31"); };

    await(poller.pollIncomingMessages());
    QStringList seen;
    for (const auto& toast : facility->shown) seen << toast.title + u'|' + toast.body;
    EXPECT_EQ(seen, (QStringList{"T42|最新的", "T43|[图片]", "T30|[有人@你] @所有人 开会"}));

    // Opened, or read elsewhere, a conversation's toasts are no longer active: the service
    // would otherwise keep every one that timed out.
    const auto activeKeys = [&] {
        QStringList keys;
        for (const QString& id : toasts->activeToastIds()) keys << id.section(u':', 1, 2);
        return keys;
    };
    ASSERT_EQ(activeKeys(), (QStringList{"0:42", "0:43", "1:30"}));
    await(poller.openConversation(conversation("42")));
    EXPECT_EQ(activeKeys(), (QStringList{"0:43", "1:30"}));
    await(poller.handlePacket(Json{{"messageType", "sync"},
                                   {"subType", "conversation_read"},
                                   {"payload", {{"targetId", "30"}, {"conversationType", 1}}}}));
    EXPECT_EQ(activeKeys(), QStringList{"0:43"});
    await(poller.handlePacket(
        Json{{"messageType", "sync"}, {"subType", "message_read"}, {"payload", {{"readAll", true}}}}));
    EXPECT_TRUE(activeKeys().isEmpty());

    // With message toasts switched off the poll stores and shows nothing.
    facility->shown.clear();
    settings = AccountSettings();
    settings->notifyMessage = false;
    clock->advance(ChatRepository::kSettingsReuseMs);
    serverList = Json::array({conversationJson("42", 0, 3, "2024-05-01T12:00:00")});
    pages["42"] = Json::array({messageJson("14", "42", "再来", "2024-05-01T12:00:00")});
    await(poller.pollIncomingMessages());
    EXPECT_EQ(messages("0:42").size(), 3u);
    EXPECT_TRUE(facility->shown.isEmpty());
    await(poller.dispose());
}
