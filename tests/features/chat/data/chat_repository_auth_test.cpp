// Recovery of a realtime channel whose token the server refuses.
#include "chat_engine_fixture.h"

#include "devserver/realtime/dev_realtime_server.h"

using namespace chat_test;

namespace {

// Runs the chat engine against a local realtime server that can refuse the channel's upgrade, with
// a stubbed refresh route beside it. A successful refresh also lifts the refusal, so the reconnect
// after it gets through with the new token. The tests tell recovery from sign-out by counting
// refreshes and expiredCalls.
class RealtimeAuthTest : public ChatEngineTest {
protected:
    void SetUp() override {
        ChatEngineTest::SetUp();
        ASSERT_TRUE(server.listen(0));
        realtime->setUrl(QUrl(server.url()));
        routes["/im/auth/refresh"] = [this](const LocalHttpResponder::Request&) {
            ++refreshes;
            // A failed refresh returns before the refusal is lifted, so the server goes on
            // refusing upgrades.
            if (refreshStatus != 200) return LocalHttpResponder::json(refreshStatus, Json::object());
            server.setRefuseUpgrade(0);
            // The number runs one ahead of the count: the first refresh hands out tok2, the second
            // tok3.
            const std::string token = "tok" + std::to_string(refreshes + 1);
            return LocalHttpResponder::envelope({{"accessToken", token}, {"refreshToken", "r" + std::to_string(refreshes + 1)},
                                                 {"userId", "u1"}, {"deviceId", "dev-1"}});
        };
    }
    bool connected() const { return realtime->state() == RealtimeState::connected; }
    // The server drops the channel and refuses the reconnect that follows.
    void refuseNextReconnect() {
        server.setRefuseUpgrade(401);
        server.dropAll();
        ASSERT_TRUE(waitUntil([&] { return !connected(); }));
        // Taken before the clock moves, so the wait below needs a new refusal and is not met by
        // those from the start.
        const int refused = server.refusedUpgrades();
        // Moves only the channel's reconnect clock. Were this second counted in the gap, 29'000
        // would reach 30'000 and the session would not end.
        rtClock->advance(1'000);
        ASSERT_TRUE(waitUntil([&] { return server.refusedUpgrades() > refused; }));
    }

    // Refused at start and recovered; `gap` later refused again.
    void rejectTwice(qint64 gap) {
        server.setRefuseUpgrade(401);
        start();
        ASSERT_TRUE(waitUntil([&] { return refreshes == 1 && connected(); }));
        EXPECT_EQ(server.lastUpgradeRequest().token, QStringLiteral("tok2"));
        EXPECT_EQ(engine->session()->accessToken(), QStringLiteral("tok2"));
        EXPECT_EQ(api->session()->accessToken(), QStringLiteral("tok2"));
        clock->advance(gap);
        refuseNextReconnect();
    }

    // The callback hands back whatever token it gets, so refusals come from setRefuseUpgrade.
    devserver::DevRealtimeServer server{[](const QString& token) { return std::optional<QString>(token); }};
    int refreshes = 0;
    int refreshStatus = 200;
};

}  // namespace

TEST_F(RealtimeAuthTest, ARefusalTwentyNineSecondsAfterTheLastEndsTheSession) {
    rejectTwice(29'000);
    ASSERT_TRUE(waitUntil([&] { return expiredCalls == 1; }));
    EXPECT_EQ(refreshes, 1);
}

TEST_F(RealtimeAuthTest, ARefusalThirtySecondsAfterTheLastRefreshesAgain) {
    rejectTwice(30'000);
    // The limit itself counts as long enough: at exactly 30'000 the engine refreshes again.
    ASSERT_TRUE(waitUntil([&] { return refreshes == 2 && connected(); }));
    EXPECT_EQ(expiredCalls, 0);
    EXPECT_EQ(server.lastUpgradeRequest().token, QStringLiteral("tok3"));
}

TEST_F(RealtimeAuthTest, ARefreshThatFailsOnTheNetworkSideKeepsTheSession) {
    refreshStatus = 500;
    server.setRefuseUpgrade(401);
    start();
    ASSERT_TRUE(waitUntil([&] { return refreshes == 1; }));
    // Gives a late sign-out or token change time to show before the checks that neither happened.
    testing_support::drainEvents(20);
    EXPECT_EQ(engine->session()->accessToken(), QStringLiteral("tok"));
    EXPECT_EQ(expiredCalls, 0);
}

TEST_F(RealtimeAuthTest, ARefusedRefreshEndsTheSession) {
    // Unlike the 500 above, a 401 from the refresh route ends the session.
    refreshStatus = 401;
    server.setRefuseUpgrade(401);
    start();
    // The refresh endpoint calls the hook itself, the engine again: sign-in ignores the second.
    ASSERT_TRUE(waitUntil([&] { return expiredCalls == 2; }));
}

TEST_F(RealtimeAuthTest, RecoveryStillRunsAfterStopAndStart) {
    start();
    ASSERT_TRUE(waitUntil([&] { return connected(); }));
    await(engine->stop());
    server.setRefuseUpgrade(401);
    start();
    // The first start connected without a refresh, so this one belongs to the second start.
    ASSERT_TRUE(waitUntil([&] { return refreshes == 1 && connected(); }));
}

TEST_F(RealtimeAuthTest, ApplySessionGivesLaterReconnectsTheNewToken) {
    start();
    ASSERT_TRUE(waitUntil([&] { return connected(); }));
    engine->applySession(session("renewed", "r9"));
    // The token travels with the upgrade request, so only a new connection can show the renewed
    // one.
    server.dropAll();
    ASSERT_TRUE(waitUntil([&] { return !connected(); }));
    rtClock->advance(1'000);
    ASSERT_TRUE(waitUntil([&] { return connected(); }));
    EXPECT_EQ(server.lastUpgradeRequest().token, QStringLiteral("renewed"));
}
