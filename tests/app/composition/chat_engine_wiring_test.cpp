// The chat engine inside the composition root: a realtime channel whose token the server
// refuses recovers by itself, and a renewed session reaches the realtime client.
#include "composition_fixture.h"
#include "core/network/local_http_responder.h"
#include "devserver/realtime/dev_realtime_server.h"

using namespace composition_test;
using testing_support::await;
using testing_support::LocalHttpResponder;
using testing_support::waitUntil;

TEST_F(CompositionTest, ARefusedRealtimeTokenIsRefreshedAndARenewedSessionReachesTheChannel) {
    LocalHttpResponder rest;
    devserver::DevRealtimeServer server([](const QString& token) { return std::optional<QString>(token); });
    ASSERT_TRUE(server.listen(0));
    int refreshes = 0;
    rest.setHandler([&](const LocalHttpResponder::Request& r) {
        if (r.path() != "/im/auth/refresh") return LocalHttpResponder::envelope(Json::array());
        ++refreshes;
        server.setRefuseUpgrade(0);
        return LocalHttpResponder::envelope(
            {{"accessToken", "fresh"}, {"refreshToken", "refresh2"}, {"userId", "u1"}, {"deviceId", "device"}});
    });
    auto& c = make();
    c.read(apiClientProvider)->setBaseUrl(rest.url(QStringLiteral("/im")));
    auto realtime = c.read(realtimeClientProvider);
    realtime->setUrl(QUrl(server.url()));
    auto chat = c.read(chatRepositoryProvider);

    server.setRefuseUpgrade(401);
    await(chat->start(sessionFor("u1", QStringLiteral("stale"))));
    ASSERT_TRUE(waitUntil([&] { return realtime->state() == RealtimeState::connected; }));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(server.lastUpgradeRequest().token, QStringLiteral("fresh"));
    EXPECT_EQ(c.read(apiClientProvider)->session()->accessToken(), QStringLiteral("fresh"));

    // A session renewed elsewhere (sign-in's refresh) is the one the next reconnect presents.
    chat->applySession(sessionFor("u1", QStringLiteral("renewed")));
    server.dropAll();
    ASSERT_TRUE(waitUntil([&] { return server.upgradeAttempts() == 3 && realtime->state() == RealtimeState::connected; },
                          10'000));
    EXPECT_EQ(server.lastUpgradeRequest().token, QStringLiteral("renewed"));
    await(chat->stop());
}
