/*
 * Runs the realtime client against a DevRealtimeServer and checks what each side sees over a
 * connection's life: upgrade, version handshake, text or binary traffic, heartbeat, loss and
 * reconnect. Timers follow the fixture's clock, so a test advances it to reach a deadline and then
 * uses waitUntil for the socket traffic that follows in real time. Server behaviour has to be set
 * before the connect or push it should affect. Results collect in packets, states, logs and
 * authRejections, and since these add up, counts include what earlier steps of the same test
 * produced.
 */
#include "realtime_fixture.h"
#include "support/offline_endpoints.h"

#include "core/protocol/frame_codec.h"
#include "core/utils/async.h"

using namespace realtime_test;
using testing_support::await;
using testing_support::waitUntil;
namespace proto = orvane::protocol;

TEST_F(RealtimeFixture, TextModeWhenServerStaysOnVersionOne) {
    server->setHandshakeReply(DevRealtimeServer::HandshakeReply::StayText);
    connectAndSettle();
    EXPECT_FALSE(client->isBinaryMode());
    // The client asks for the newer version even here; it is the server's answer that keeps the
    // connection on text.
    EXPECT_EQ(server->handshakeRequests(), 1);

    client->send(chatPacket("c-1"));
    ASSERT_TRUE(waitUntil([&] { return server->received().size() == 1; }));
    EXPECT_FALSE(server->received()[0].binary);
    EXPECT_EQ(server->received()[0].userId, "alice") << "token checked via query and bearer header";
    EXPECT_EQ(server->received()[0].packet, chatPacket("c-1"));
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 1; }));
    EXPECT_EQ(packets[0]["messageType"], "receipt");
    EXPECT_EQ(packets[0]["clientId"], "c-1");

    // Arrays are dropped; a JSON string holding an object is decoded once more.
    server->sendRawText("alice", QStringLiteral("[1,2]"));
    server->sendRawText("alice", QStringLiteral(R"("{\"messageType\":\"sync\",\"n\":1}")"));
    // This id is above 2^53, so passing it through a double would change its last digits.
    // Comparing the dumped text shows it stayed an integer.
    server->pushToUser("alice", Packet{{"messageType", "single"}, {"id", 1234567890123456789}});
    // The count is three because the receipt is already there and the array adds nothing.
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 3; }));
    EXPECT_EQ(packets[1].dump(), R"({"messageType":"sync","n":1})");
    EXPECT_EQ(packets[2]["id"].dump(), "1234567890123456789");

    // Text-mode heartbeat: the v1 ping every 20 s.
    advance(20'000);
    ASSERT_TRUE(waitUntil([&] { return server->textPings() == 1; }));
    advance(20'000);
    ASSERT_TRUE(waitUntil([&] { return server->textPings() == 2; }));
    EXPECT_EQ(server->binaryHeartbeats(), 0);
    // The whole sequence is compared, so a repeated state or a brief drop during the heartbeats
    // would fail here.
    EXPECT_EQ(states, (std::vector<RealtimeState>{RealtimeState::disconnected, RealtimeState::connecting,
                                                  RealtimeState::connected}));
}

TEST_F(RealtimeFixture, BinaryModeAfterHandshakeWithGzipAndAes) {
    connectAndSettle();
    ASSERT_TRUE(client->isBinaryMode());
    EXPECT_EQ(server->binaryConnections(), 1);

    // A long run of one character compresses well. The server has to get back the identical packet
    // after undoing both compression and encryption.
    client->send(chatPacket("c-1", std::string(4000, 'x')));
    ASSERT_TRUE(waitUntil([&] { return server->received().size() == 1; }));
    EXPECT_TRUE(server->received()[0].binary);
    EXPECT_EQ(server->received()[0].packet, chatPacket("c-1", std::string(4000, 'x')));
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 1; }));
    EXPECT_EQ(packets[0]["clientId"], "c-1");

    // Binary heartbeat: one 16-byte type-4 frame every 20 s.
    advance(20'000);
    ASSERT_TRUE(waitUntil([&] { return server->binaryHeartbeats() == 1; }));
    // The two heartbeats exclude each other: a binary connection sends no text ping, just as the
    // text test counts no binary ones.
    EXPECT_EQ(server->textPings(), 0);

    // A corrupt frame is dropped with a log line; the connection stays and carries on.
    server->corruptNextFrame();
    server->pushToUser("alice", Packet{{"messageType", "sync"}, {"n", 1}});
    // The first push uses up the corruption, so n 1 is lost and n 2 arrives. With the earlier
    // receipt that makes two packets.
    server->pushToUser("alice", Packet{{"messageType", "sync"}, {"n", 2}});
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 2; }));
    EXPECT_EQ(packets[1]["n"], 2);
    EXPECT_TRUE(logs->contains(QStringLiteral("v2 inbound frame dropped (")));
    EXPECT_EQ(client->state(), RealtimeState::connected);

    // Frames split into small WebSocket fragments are reassembled.
    server->setSplitFrameSize(7);
    // A bare heartbeat frame is already 16 bytes, so with fragments of 7 bytes this packet has to
    // arrive in many pieces.
    server->pushToUser("alice", Packet{{"messageType", "sync"}, {"n", 3}, {"pad", std::string(3000, 'p')}});
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 3; }));
    EXPECT_EQ(packets[2]["n"], 3);

    // Type-0 garbage keeps the mode; a type-5 frame yields nothing.
    server->sendRawBinary("alice", proto::encodeFrameFull(0, 0, "not json"));
    server->sendRawBinary("alice", proto::encodeFrameFull(0, 5, "{}"));
    // A valid packet sent last acts as a marker. Messages on one connection keep their order, so
    // once n 4 is in, both frames before it have been handled, and a count of four shows that they
    // produced nothing.
    server->pushToUser("alice", Packet{{"messageType", "sync"}, {"n", 4}});
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 4; }));
    EXPECT_EQ(packets[3]["n"], 4);
    EXPECT_TRUE(logs->contains(QStringLiteral("v2 handshake parse failed")));
    EXPECT_TRUE(client->isBinaryMode());

    // Malformed UTF-8 loses that frame only; a gzip bomb is refused at the inflate cap.
    QString uncaught;
    // The UTF-8 failure is reported through the uncaught-error handler rather than checked in the
    // log. The test installs its own handler to capture the text and puts the previous one back
    // afterwards.
    auto previous = orvane::setUncaughtErrorHandler([&](const QString& text, const QString&) { uncaught = text; });
    // The byte 0xff cannot occur in valid UTF-8. Flags of 0 mark the payload as neither compressed
    // nor encrypted, so the bad byte reaches the text decoder directly.
    server->sendRawBinary("alice", proto::encodeFrameFull(0, 1, QByteArray("{\"a\":\"\xff\"}")));
    // 17 << 20 is 17 MiB of spaces, 1 MiB over the 16 MiB cap. It compresses to a small frame, so
    // only the inflated size can cause the refusal.
    server->sendRawBinary("alice", proto::encodeFrameFull(proto::kFlagGzip, 1,
                                                          proto::gzipCompress(QByteArray(17 << 20, ' '))));
    server->pushToUser("alice", Packet{{"messageType", "sync"}, {"n", 5}});
    // Inflating 16 MiB takes a while on a busy machine: wait for the packet behind it.
    ASSERT_TRUE(waitUntil([&] { return packets.size() == 5; }, 120'000));
    orvane::setUncaughtErrorHandler(previous);
    EXPECT_EQ(packets[4]["n"], 5);
    EXPECT_TRUE(uncaught.contains(QStringLiteral("UTF-8"))) << uncaught.toStdString();
    EXPECT_TRUE(logs->contains(QStringLiteral("gunzip output over")));
    EXPECT_EQ(client->state(), RealtimeState::connected);
}

TEST_F(RealtimeFixture, UnansweredHandshakeFlushesQueuedPacketsAsTextAfterThreeSeconds) {
    server->setHandshakeReply(DevRealtimeServer::HandshakeReply::Ignore);
    // The connect finishes once the socket is open, before the server has answered the handshake,
    // which leaves the client connected but still undecided about its format.
    await(client->connect(kAlice));
    ASSERT_TRUE(client->isHandshakePending());
    client->send(chatPacket("c-1"));
    client->send(chatPacket("c-2"));
    // Packets wait here because the client cannot yet know whether to write them as text or
    // binary.
    EXPECT_EQ(client->pendingCount(), 2);
    // The wait ends at 3,000 ms exactly: nothing is written after 2,999, and one more millisecond
    // flushes both packets in the order they were sent.
    advance(2'999);
    EXPECT_EQ(server->received().size(), 0u);
    advance(1);
    ASSERT_TRUE(waitUntil([&] { return server->received().size() == 2; }));
    EXPECT_FALSE(server->received()[0].binary);
    EXPECT_EQ(server->received()[0].packet["clientId"], "c-1");
    EXPECT_EQ(server->received()[1].packet["clientId"], "c-2");
    EXPECT_TRUE(logs->contains(QStringLiteral("v2 handshake timeout, stay v1 text mode")));
}

TEST_F(RealtimeFixture, LateHandshakeReplySwitchesTheRestOfTheConnection) {
    server->setHoldHandshakeReplies(true);
    await(client->connect(kAlice));
    client->send(chatPacket("early"));
    // The handshake wait runs out here, so the queued packet goes out as text although the server
    // may still answer.
    advance(3'000);
    ASSERT_TRUE(waitUntil([&] { return server->received().size() == 1; }));
    EXPECT_FALSE(server->received()[0].binary);

    advance(2'000);  // the reply comes 5 s after connecting
    server->releaseHandshakeReplies();
    ASSERT_TRUE(waitUntil([&] { return client->isBinaryMode(); }));
    // The switch affects only what is sent from now on; the early packet has already gone out as
    // text and is not repeated.
    client->send(chatPacket("late"));
    ASSERT_TRUE(waitUntil([&] { return server->received().size() == 2; }));
    EXPECT_TRUE(server->received()[1].binary);
    EXPECT_EQ(server->received()[1].packet["clientId"], "late");
}

TEST_F(RealtimeFixture, QueueKeepsFirstHundredInOrderAndFlushesThemAfterHandshake) {
    server->setHoldUpgrades(true);
    // The connect cannot finish while the server holds the upgrade, so awaiting it here would
    // block the test.
    orvane::fireAndForget(client->connect(kAlice));
    ASSERT_TRUE(waitUntil([&] { return server->heldUpgrades() == 1; }));
    // 105 packets meet a limit of 100: q-0 to q-99 are kept, while q-100 to q-104 are dropped on
    // arrival instead of pushing out older ones.
    for (int i = 0; i < 105; ++i) client->send(chatPacket("q-" + std::to_string(i)));
    EXPECT_EQ(client->pendingCount(), 100);
    server->releaseHeldUpgrades();
    ASSERT_TRUE(waitUntil([&] { return server->received().size() == 100; }));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(server->received()[i].packet["clientId"], "q-" + std::to_string(i));
        EXPECT_TRUE(server->received()[i].binary) << "written after the handshake switched to binary";
    }
    // Absence can only be checked after a late packet has had time to arrive, so pending events
    // run first.
    testing_support::drainEvents();
    EXPECT_FALSE(serverGotClientId("q-100"));
}

TEST_F(RealtimeFixture, ReconnectsWithBackoffAndResetsAfterSuccess) {
    connectAndSettle();
    // 503 is not an authentication refusal, so the client keeps trying. It is set before the drop
    // so that the first retry already meets it.
    server->setRefuseUpgrade(503);
    server->dropAll();
    ASSERT_TRUE(waitUntil([&] { return client->state() == RealtimeState::disconnected; }));
    std::vector<qint64> delays;
    for (int i = 0; i < 7; ++i) {
        delays.push_back(nextDelay());
        const int attempts = server->upgradeAttempts();
        advance(delays.back());
        // All three conditions are needed before the next pass: the attempt was made, it has
        // failed, and a new timer is set. Otherwise nextDelay could be read before the next retry
        // is scheduled.
        ASSERT_TRUE(waitUntil([&] { return server->upgradeAttempts() == attempts + 1 && nextDelay() > 0 &&
                                           client->state() == RealtimeState::disconnected; }));
    }
    // The delay doubles from 1 s and stops growing at 32 s, which the seventh value confirms by
    // repeating the sixth.
    EXPECT_EQ(delays, (std::vector<qint64>{1'000, 2'000, 4'000, 8'000, 16'000, 32'000, 32'000}));
    EXPECT_TRUE(std::count(states.begin(), states.end(), RealtimeState::reconnecting) >= 7);

    server->setRefuseUpgrade(0);
    advance(nextDelay());
    ASSERT_TRUE(waitUntil([&] { return client->state() == RealtimeState::connected; }));
    testing_support::waitUntil([&] { return client->isBinaryMode(); });
    // The spacing starts again at 1 s only once the connection has stayed up for 30 s.
    advance(29'999);
    // Seven refused attempts and the successful eighth are still counted one millisecond before
    // the 30 s are over.
    EXPECT_EQ(client->reconnectAttempts(), 8);
    advance(1);
    EXPECT_EQ(client->reconnectAttempts(), 0);
    server->closeAll();
    ASSERT_TRUE(waitUntil([&] { return client->state() == RealtimeState::disconnected; }));
    EXPECT_EQ(nextDelay(), 1'000);
    // Neither the refusals with 503 nor the lost connections count as a rejected session.
    EXPECT_EQ(authRejections, 0);
}

TEST_F(RealtimeFixture, ServerThatDropsEveryConnectionAtOnceIsRetriedEverMoreSlowly) {
    // Dropped by the server as soon as the client has it open.
    QObject::connect(client.get(), &ImRealtimeClient::stateChanged, &context, [this](RealtimeState state) {
        // Dropping inside the state signal ends each connection right after it opens, long before
        // the 30 s that would reset the backoff.
        if (state == RealtimeState::connected) server->dropAll();
    });
    await(client->connect(kAlice));
    std::vector<qint64> delays;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(
            waitUntil([&] { return client->state() == RealtimeState::disconnected && nextDelay() > 0; }));
        delays.push_back(nextDelay());
        const int attempts = server->upgradeAttempts();
        clock->advance(delays.back());
        ASSERT_TRUE(waitUntil([&] { return server->upgradeAttempts() == attempts + 1; }));
    }
    // The delays double although every attempt reached the connected state, so success alone does
    // not restart the spacing.
    EXPECT_EQ(delays, (std::vector<qint64>{1'000, 2'000, 4'000, 8'000}));
}

TEST_F(RealtimeFixture, SilentServerIsDroppedAtTheThirdPingTick) {
    connectAndSettle();
    server->freezeAll();
    for (int tick = 1; tick <= 2; ++tick) {
        // The checks fall at 20 s and 40 s. Two ticks without an answer are tolerated, and the
        // third, at 60 s, ends the connection.
        clock->advance(20'000);
        testing_support::drainEvents();
        EXPECT_EQ(client->state(), RealtimeState::connected) << tick;
    }
    clock->advance(20'000);
    ASSERT_TRUE(waitUntil([&] { return client->state() == RealtimeState::disconnected; }));
    EXPECT_TRUE(logs->contains(QStringLiteral("realtime server silent")));
    // Handled as any lost connection: a reconnect follows.
    EXPECT_EQ(nextDelay(), 1'000);
    // The server has to answer again before the retry, or the new connection would meet the same
    // silence.
    server->setSilent(false);
    advance(1'000);
    ASSERT_TRUE(waitUntil([&] { return client->state() == RealtimeState::connected; }));
}

TEST_F(RealtimeFixture, OversizedInboundMessageClosesTheConnection) {
    server->setHandshakeReply(DevRealtimeServer::HandshakeReply::StayText);
    connectAndSettle();
    // The pad alone is 17 MiB. Unlike an oversized gzip frame, which costs only itself, a text
    // message of this size ends the whole connection.
    const std::string pad(17 << 20, 'p');
    server->sendRawText("alice", QString::fromStdString(R"({"messageType":"sync","pad":")" + pad + R"("})"));
    ASSERT_TRUE(waitUntil([&] { return client->state() == RealtimeState::disconnected; }, 120'000));
    testing_support::drainEvents();
    // Nothing of the refused message is published, not even a part of it.
    EXPECT_TRUE(packets.empty());
}

TEST_F(RealtimeFixture, OpeningTimesOutAfterTenSecondsAndRetries) {
    server->setHoldUpgrades(true);
    orvane::fireAndForget(client->connect(kAlice));
    ASSERT_TRUE(waitUntil([&] { return server->heldUpgrades() == 1; }));
    // The limit is 10,000 ms: the client is still connecting at 9,999 and gives up with the next
    // millisecond.
    advance(9'999);
    EXPECT_EQ(client->state(), RealtimeState::connecting);
    advance(1);
    EXPECT_EQ(client->state(), RealtimeState::disconnected);
    // An opening that timed out is treated like any first failure and is retried after 1 s.
    EXPECT_EQ(nextDelay(), 1'000);
    ASSERT_TRUE(waitUntil([&] { return server->heldUpgrades() == 0; })) << "the timed-out socket was aborted";
    server->setHoldUpgrades(false);
    advance(1'000);
    ASSERT_TRUE(waitUntil([&] { return client->state() == RealtimeState::connected; }));
}

// Runs the test below once for each status given at the instantiation, so 401 and 403 must behave
// alike.
class RefusedUpgrade : public RealtimeFixture, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedUpgrade, StopsReconnectingAndCallsTheHookOnce) {
    server->setRefuseUpgrade(GetParam());
    await(client->connect(kAlice));
    EXPECT_EQ(client->state(), RealtimeState::disconnected);
    ASSERT_TRUE(waitUntil([&] { return authRejections == 1; }));
    EXPECT_EQ(clock->pendingCount(), 0) << "no reconnect scheduled";
    // Two minutes is well past the longest backoff of 32 s, so a retry scheduled by mistake would
    // show up as a second upgrade attempt.
    advance(120'000);
    EXPECT_EQ(server->upgradeAttempts(), 1);
    EXPECT_TRUE(logs->contains(QStringLiteral("ws handshake rejected with auth failure")));

    // The hook's answer: connect again with a fresh session.
    server->setRefuseUpgrade(0);
    // The refusal stops only the automatic retries. An explicit connect works again on the same
    // client, and the hook's count stays at one.
    connectAndSettle();
    EXPECT_EQ(client->state(), RealtimeState::connected);
    EXPECT_EQ(authRejections, 1);
}

INSTANTIATE_TEST_SUITE_P(AuthStatuses, RefusedUpgrade, ::testing::Values(401, 403));

TEST_F(RealtimeFixture, UnknownTokenIsRefusedWith401) {
    // No refusal is configured here: the server turns the upgrade down by itself because it does
    // not know the token.
    await(client->connect(AuthSession(QStringLiteral("nope"), {}, QStringLiteral("x"), {})));
    ASSERT_TRUE(waitUntil([&] { return authRejections == 1; }));
    EXPECT_EQ(server->refusedUpgrades(), 1);
}

TEST_F(RealtimeFixture, TokenGoesInQueryAndBearerHeaderKeepingOtherQueryItems) {
    connectAndSettle();
    const auto& request = server->lastUpgradeRequest();
    EXPECT_EQ(request.path, "/ws/chat");
    EXPECT_EQ(request.queryToken, kAlice.accessToken());
    EXPECT_EQ(request.bearerToken, kAlice.accessToken());
    // The server's record keeps the token apart in queryToken, so query shows just the item that
    // was already in the URL.
    EXPECT_EQ(request.query, "room=main");
}

TEST(RealtimeUrl, EnvironmentOverridesTheBuildSetting) {
    qunsetenv("ORVANE_WS_URL");
    // ORVANE_WS_URL is both a macro from the build and the name of an environment variable. With
    // the variable unset, the macro's value must be used.
    EXPECT_EQ(ImRealtimeClient::defaultUrl(), QUrl(QStringLiteral(ORVANE_WS_URL)));
    qputenv("ORVANE_WS_URL", "ws://127.0.0.1:9/ws/chat");
    EXPECT_EQ(ImRealtimeClient::defaultUrl(), QUrl(QStringLiteral("ws://127.0.0.1:9/ws/chat")));
    // The environment belongs to the whole process, so the endpoints are set again for the tests
    // that run later.
    testing_support::useOfflineEndpoints();
}

TEST(RefusedUpgradeStatus, ReadsTheStatusFromTheSocketErrorText) {
    EXPECT_EQ(orvane::refusedUpgradeStatus(QStringLiteral(
                  "QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized).")),
              401);
    EXPECT_EQ(orvane::refusedUpgradeStatus(QStringLiteral("Unhandled http status code: 403 (Forbidden).")), 403);
    // A text without a status gives 0, which is no HTTP status, so a plain network failure cannot
    // be mistaken for a refusal.
    EXPECT_EQ(orvane::refusedUpgradeStatus(QStringLiteral("Connection refused")), 0);
}

TEST_F(RealtimeFixture, NothingOfASignedOutUserIsWrittenAfterDisconnect) {
    // A connect still opening when sign-out comes, with a packet queued under that user.
    server->setHoldUpgrades(true);
    orvane::fireAndForget(client->connect(kAlice));
    ASSERT_TRUE(waitUntil([&] { return server->heldUpgrades() == 1; }));
    client->send(chatPacket("alice-secret"));
    // Disconnecting has to empty the queue even though the connect is still in progress, or the
    // packet would go out under the next session.
    await(client->disconnect());
    EXPECT_EQ(client->pendingCount(), 0);
    client->send(chatPacket("alice-after-signout"));
    EXPECT_EQ(client->pendingCount(), 0) << "no session: nothing kept for the next user";

    // The held upgrade is let go only after the sign-out, so the abandoned opening gets its chance
    // to complete late. It must neither write anything nor take the place of the next connection.
    server->releaseHeldUpgrades();
    server->setHoldUpgrades(false);
    connectAndSettle(kBob);
    client->send(chatPacket("bob-1"));
    ASSERT_TRUE(waitUntil([&] { return serverGotClientId("bob-1"); }));
    // Bob's packet proves the new connection works; the extra time lets any leftover of the
    // earlier session show itself before its absence is checked.
    testing_support::drainEvents(20);
    EXPECT_FALSE(serverGotClientId("alice-secret"));
    EXPECT_FALSE(serverGotClientId("alice-after-signout"));
    EXPECT_EQ(receivedFrom("alice"), 0);
    // A single connection remains, so the abandoned socket did not stay open beside Bob's.
    EXPECT_EQ(server->connectionCount(), 1);
    EXPECT_EQ(client->state(), RealtimeState::connected);
}

TEST_F(RealtimeFixture, DisconnectDuringHandshakeDropsQueuedPackets) {
    server->setHoldHandshakeReplies(true);
    await(client->connect(kAlice));
    client->send(chatPacket("queued"));
    EXPECT_EQ(client->pendingCount(), 1);
    await(client->disconnect());
    EXPECT_EQ(client->state(), RealtimeState::disconnected);
    server->releaseHandshakeReplies();
    // A minute covers both the 3 s handshake wait, which would flush the queue as text, and the
    // first several backoff delays. Neither may act after a disconnect.
    advance(60'000);
    EXPECT_EQ(server->upgradeAttempts(), 1) << "no reconnect after disconnect";

    // The same user signs in again: what was queued before the sign-out stays unsent.
    server->setHoldHandshakeReplies(false);
    connectAndSettle(kAlice);
    client->send(chatPacket("after"));
    ASSERT_TRUE(waitUntil([&] { return serverGotClientId("after"); }));
    testing_support::drainEvents(20);
    EXPECT_FALSE(serverGotClientId("queued"));
}

TEST_F(RealtimeFixture, AesReplyWithoutUsableKeyStaysOnText) {
    for (const char* key : {"", "AAAAAAAAAAAAAAAAAAAAAA=="}) {  // empty, 16 bytes
        server->setHandshakeReply(DevRealtimeServer::HandshakeReply::Custom);
        server->setCustomHandshakeReply(
            Packet{{"version", 2}, {"compression", "gzip"}, {"encryption", "aes256"}, {"sessionKey", key}});
        // Each pass counts from one, so packets recorded in the previous pass have to go first.
        server->clearReceived();
        connectAndSettle();
        // The reply asks for encryption that cannot be set up, so it is rejected as a whole. The
        // client does not go binary with compression alone.
        EXPECT_FALSE(client->isBinaryMode()) << key;
        client->send(chatPacket(std::string("k-") + key));
        ASSERT_TRUE(waitUntil([&] { return server->received().size() == 1; }));
        EXPECT_FALSE(server->received()[0].binary) << "never flagged encrypted while plain";
        await(client->disconnect());
    }
    EXPECT_TRUE(logs->contains(QStringLiteral("v2 handshake apply failed")));
}

TEST_F(RealtimeFixture, GzipOnlyAndPlainBinaryModes) {
    for (auto reply : {DevRealtimeServer::HandshakeReply::Gzip, DevRealtimeServer::HandshakeReply::Plain}) {
        server->setHandshakeReply(reply);
        server->clearReceived();
        // The receipt of the previous pass would satisfy the wait below at once, before this
        // pass's packet had arrived.
        packets.clear();
        connectAndSettle();
        ASSERT_TRUE(client->isBinaryMode());
        client->send(chatPacket("m"));
        ASSERT_TRUE(waitUntil([&] { return packets.size() == 1; }));
        EXPECT_TRUE(server->received()[0].binary);
        await(client->disconnect());
    }
}

TEST_F(RealtimeFixture, PausedHeartbeatSendsNothingUntilResumed) {
    server->setHandshakeReply(DevRealtimeServer::HandshakeReply::StayText);
    client->setHeartbeatPaused(true);
    connectAndSettle();
    // A minute spans three heartbeat intervals, so a heartbeat that ignored the pause would have
    // been seen.
    advance(60'000);
    EXPECT_EQ(server->textPings(), 0);
    client->setHeartbeatPaused(false);
    // One full interval after resuming brings exactly one ping; the ticks missed during the pause
    // are not made up.
    advance(20'000);
    ASSERT_TRUE(waitUntil([&] { return server->textPings() == 1; }));

    await(client->disconnect());
    client->setHeartbeatPaused(true);
    client->setHeartbeatPaused(false);  // resuming while disconnected starts nothing
    // The clock holds no timer at all, so the disconnect also cleared the heartbeat and planned no
    // reconnect.
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(RealtimeFixture, LateStateListenerGetsCurrentStateFirst) {
    connectAndSettle();
    // The state changes of the connect are delivered before the listener exists, so what it sees
    // first is the current state handed over on registration.
    testing_support::drainEvents();
    std::vector<RealtimeState> seen;
    QObject listener;
    client->watchStates(&listener, [&](RealtimeState state) { seen.push_back(state); });
    testing_support::drainEvents();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), RealtimeState::connected);
}

TEST_F(RealtimeFixture, DisposeStopsPublishing) {
    connectAndSettle();
    await(client->dispose());
    // The count is taken after dispose has finished: state changes during it are allowed, later
    // ones are not.
    const size_t before = states.size();
    testing_support::drainEvents();
    EXPECT_EQ(states.size(), before);
    EXPECT_EQ(client->state(), RealtimeState::disconnected);
}

TEST_F(RealtimeFixture, DestroyingTheClientWhileOpeningOrConnectedIsSafe) {
    server->setHoldUpgrades(true);
    // The started task is held separately from the client, so its outcome can still be read after
    // the client is gone.
    const auto opening = testing_support::startTask(client->connect(kAlice));
    ASSERT_TRUE(waitUntil([&] { return server->heldUpgrades() == 1; }));
    client.reset();
    EXPECT_TRUE(opening->done);  // the connect ends with its client, never left waiting
    EXPECT_FALSE(opening->failure);
    // A timer left behind by the destroyed client would fire here, on the clock that outlives it.
    advance(60'000);
    server->setHoldUpgrades(false);

    client = std::make_unique<ImRealtimeClient>(clock);
    // A new client does not know the test server, so the URL has to be set before it connects.
    client->setUrl(QUrl(server->url()));
    connectAndSettle();
    client.reset();
    advance(60'000);
    // Destroying a connected client also has to close its socket, which the server notices only
    // after some event processing.
    EXPECT_TRUE(waitUntil([&] { return server->connectionCount() == 0; }));
    // The fixture is left with a client again, as it had when the test began.
    client = std::make_unique<ImRealtimeClient>(clock);
}
