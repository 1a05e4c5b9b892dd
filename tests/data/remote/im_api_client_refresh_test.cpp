/*
 * Drives the client's token refresh against a scripted local server and checks which calls are
 * sent again, which callbacks fire and which session remains. A test installs a RefreshServer,
 * sets a session and starts calls; a 401 takes the client to /im/auth/refresh, and the answer
 * there decides whether the call is sent again with the new token or ends with its 401. The
 * request log and the records of expired and refreshed sessions are fixture state, so the tests
 * that loop over cases reset the counters they compare.
 */
#include "im_api_client_test_support.h"

using namespace rest_test;
using orvane::ApiRequest;
using testing_support::await;

namespace {

// Answers 401 to every call not carrying "Bearer <valid>"; "/auth/refresh" answers
// `refreshReply` (rotating the refresh token) and makes `valid` the new access token.
struct RefreshServer {
    // The access token accepted right now. operator() does not change it, so a refresh reply must
    // hand out this same text for the re-sent call to succeed.
    QByteArray valid = "new";
    std::function<Reply(const Request&)> refreshReply = [](const Request&) {
        return LocalHttpResponder::envelope(
            {{"accessToken", "new"}, {"refreshToken", "r2"}, {"userId", "u1"}, {"deviceId", "dev-2"}});
    };
    // Empty by default, and then an authorized call gets its own path back. Set it to script the
    // answer to calls that have passed the token check.
    std::function<Reply(const Request&)> resendReply;

    Reply operator()(const Request& r) const {
        // Tested before the token, because the refresh request carries no Authorization header and
        // would otherwise get a 401 itself.
        if (r.path() == "/im/auth/refresh") return refreshReply(r);
        if (r.header("Authorization") != "Bearer " + valid) return LocalHttpResponder::json(401, {{"code", 401}});
        if (resendReply) return resendReply(r);
        return LocalHttpResponder::envelope({{"path", r.path().toStdString()}});
    }
};

// A refresh answer that never ends: its bytes keep coming, slowly.
Reply dribbleForever(const Request&) {
    Reply dribble;
    // With a drip due every 20 ms the connection is not silent for long, so a limit on inactivity
    // would not end this reply. The tests that use it rely on a total deadline or on destroying
    // the client.
    dribble.endless = true;
    dribble.dripIntervalMs = 20;
    return dribble;
}

}  // namespace

TEST_F(ClientFixture, ConcurrentUnauthorizedCallsShareOneRefresh) {
    RefreshServer handler;
    // std::ref makes the server call this very object, so it has to live for as long as requests
    // can arrive.
    server.setHandler(std::ref(handler));
    api.setSession(session("old"));
    // A QCoro task runs as soon as it is created, so all three calls are under way before the
    // first await and their 401 answers can overlap.
    auto a = api.requestMap(ApiRequest::get(QStringLiteral("/a")));
    auto b = api.requestMap(ApiRequest::post(QStringLiteral("/b"), Json{{"k", 1}}));
    auto c = api.requestMap(ApiRequest::get(QStringLiteral("/c")));
    EXPECT_EQ(await(std::move(a))["path"], "/im/a");
    EXPECT_EQ(await(std::move(b))["path"], "/im/b");
    EXPECT_EQ(await(std::move(c))["path"], "/im/c");
    EXPECT_EQ(countPath("/im/auth/refresh"), 1);
    // The shared refresh is reported once, not once per waiting call.
    ASSERT_EQ(refreshedSessions.size(), 1);
    EXPECT_EQ(api.session()->accessToken(), QStringLiteral("new"));
    EXPECT_EQ(expiredCalls, 0);
    // The refresh carried the old session's refresh token, device and platform, in order.
    for (const auto& r : server.requests) {
        if (r.path() == "/im/auth/refresh") {
            EXPECT_EQ(r.body, R"({"refreshToken":"r1","deviceId":"dev-1","platform":"pc"})");
            // The refresh token in the body identifies the session; the outdated access token is
            // not sent along.
            EXPECT_FALSE(r.hasHeader("Authorization"));
        }
    }
    // Re-sends carry the new token and device, and the body of the original call.
    const auto& last = server.requests.last();
    // The refresh answer names dev-2 where the old session had dev-1, so the device header shows
    // that the whole new session is in use, not just its access token.
    EXPECT_EQ(last.header("Authorization"), "Bearer new");
    EXPECT_EQ(last.header("X-Device-Id"), "dev-2");
    // The log may also hold the first send of /im/b with the old token, so the filter picks the
    // re-send.
    for (const auto& r : server.requests)
        if (r.path() == "/im/b" && r.header("Authorization") == "Bearer new") {
            EXPECT_EQ(r.body, R"({"k":1})");
        }
}

TEST_F(ClientFixture, CallWithoutAuthorizationIsResentWithCurrentToken) {
    RefreshServer handler;
    handler.valid = "tok";
    server.setHandler(std::ref(handler));
    api.setSession(session("tok"));
    // noAuth() leaves the token off the first send, which gives a 401 although the session's token
    // is good. The current token has not been tried yet, so the client sends the call again with
    // it and spends no refresh.
    await(api.requestNone(ApiRequest::get(QStringLiteral("/x")).noAuth()));
    EXPECT_EQ(countPath("/im/auth/refresh"), 0);
    EXPECT_EQ(server.requests.last().header("Authorization"), "Bearer tok");
}

TEST_F(ClientFixture, RefusedRefreshEndsTheSession) {
    RefreshServer handler;
    // A 401 from the refresh path itself means that the refresh token is refused. Unlike the
    // failures in the next test, this ends the session: the expired callback fires once and no new
    // session is reported.
    handler.refreshReply = [](const Request&) { return LocalHttpResponder::json(401, {{"code", 401}}); };
    server.setHandler(std::ref(handler));
    api.setSession(session("old"));
    const auto error = failureOf(api.requestNone(ApiRequest::get(QStringLiteral("/a"))));
    EXPECT_EQ(statusOf(error), 401);
    EXPECT_EQ(messageOf(error), ImApiClient::kSessionExpiredText);
    EXPECT_EQ(expiredCalls, 1);
    EXPECT_TRUE(refreshedSessions.isEmpty());
}

TEST_F(ClientFixture, FailuresDuringRefreshOrResendKeepTheUserSignedIn) {
    // Each case breaks a different step after the first 401. The setup function edits a fresh
    // RefreshServer, so settings do not leak into the next case.
    struct Case {
        const char* name;
        std::function<void(RefreshServer&)> setup;
    } cases[] = {
        {"refresh answers 500",
         [](RefreshServer& h) { h.refreshReply = [](const Request&) { return LocalHttpResponder::json(500, {}); }; }},
        {"refresh without access token",
         [](RefreshServer& h) {
             // The envelope reports success, yet an empty accessToken counts as a failed refresh
             // and not as a refusal, so the expired callback stays quiet.
             h.refreshReply = [](const Request&) { return LocalHttpResponder::envelope({{"accessToken", ""}}); };
         }},
        {"re-send answers 500",
         [](RefreshServer& h) { h.resendReply = [](const Request&) { return LocalHttpResponder::json(500, {}); }; }},
        {"re-send answers 401 again", [](RefreshServer& h) { h.valid = "never"; }},
    };
    for (const auto& c : cases) {
        // In the last case valid becomes "never" while the refresh still hands out "new", so the
        // re-sent call meets a second 401.
        RefreshServer handler;
        c.setup(handler);
        server.setHandler(std::ref(handler));
        // Set again for each case, because the two re-send cases get through their refresh and
        // leave the new token stored.
        api.setSession(session("old"));
        expiredCalls = 0;
        const auto error = failureOf(api.requestNone(ApiRequest::get(QStringLiteral("/a"))));
        EXPECT_EQ(statusOf(error), 401) << c.name;  // the first error, not the 500
        EXPECT_EQ(messageOf(error), ImApiClient::kSessionExpiredText) << c.name;
        EXPECT_EQ(expiredCalls, 0) << c.name;
    }
}

TEST_F(ClientFixture, RefreshThatNeverAnswersDoesNotStallTheQueue) {
    RefreshServer handler;
    handler.refreshReply = [](const Request&) {
        Reply silent;
        // No byte of this reply arrives, so the inactivity limit set below is what ends the
        // refresh.
        silent.hold = true;
        return silent;
    };
    server.setHandler(std::ref(handler));
    // Long enough for the first answers on a loaded machine; only the refresh stays silent.
    api.setInactivityTimeoutMs(1000);
    api.setSession(session("old"));
    auto first = api.requestNone(ApiRequest::get(QStringLiteral("/a")));
    // This call needs a refresh too, and it must end even though the first one's refresh gets no
    // answer.
    auto second = api.requestNone(ApiRequest::get(QStringLiteral("/b")));
    EXPECT_EQ(statusOf(failureOf(std::move(first))), 401);
    EXPECT_EQ(statusOf(failureOf(std::move(second))), 401);
    EXPECT_EQ(expiredCalls, 0);
    // A timeout does not tell whether the refresh token is still good, so the old session stays
    // stored for a later attempt.
    EXPECT_EQ(api.session()->accessToken(), QStringLiteral("old"));
}

TEST_F(ClientFixture, NoRefreshWithoutRefreshTokenOrOnSignInPaths) {
    RefreshServer handler;
    server.setHandler(std::ref(handler));
    // With an empty refresh token there is nothing to refresh with, so the first 401 ends the
    // session at once. expiredCalls becomes 1 here and must still be 1 after the loop.
    api.setSession(session("old", ""));
    EXPECT_EQ(messageOf(failureOf(api.requestNone(ApiRequest::get(QStringLiteral("/a"))))),
              ImApiClient::kSessionExpiredText);
    EXPECT_EQ(expiredCalls, 1);
    // A refresh token is in place again, so it is the path that keeps the next calls from
    // refreshing: a 401 there answers the sign-in itself.
    api.setSession(session("old"));
    for (const char* path : {"/auth/login", "/auth/qr-login/status"}) {
        const auto error = failureOf(api.requestNone(ApiRequest::post(QString::fromUtf8(path)).noAuth()));
        EXPECT_EQ(messageOf(error), ImApiClient::kSessionExpiredText) << path;
    }
    EXPECT_EQ(countPath("/im/auth/refresh"), 0);
    EXPECT_EQ(expiredCalls, 1);
}

TEST_F(ClientFixture, RefreshIsSingleFlightAndNeverResendsASpentToken) {
    RefreshServer handler;
    int refreshes = 0;
    handler.refreshReply = [&](const Request& r) {
        ++refreshes;
        // A rotating server: a spent refresh token is refused.
        if (r.json()["refreshToken"] != "r1") return LocalHttpResponder::json(401, {{"code", 401}});
        return LocalHttpResponder::envelope({{"accessToken", "new"}, {"refreshToken", "r2"}, {"userId", "u1"}});
    };
    server.setHandler(std::ref(handler));
    // Kept apart from the client, so that it can be passed in again once the client holds the
    // rotated session.
    const AuthSession old = session("old");
    api.setSession(old);
    // Both callers ask before an answer is in, so the second must join the running refresh.
    // Sending r1 twice would fail on a server that rotates its tokens.
    auto timer = api.refresh(old);
    auto realtime = api.refresh(old);
    EXPECT_EQ(await(std::move(timer)).accessToken(), QStringLiteral("new"));
    EXPECT_EQ(await(std::move(realtime)).accessToken(), QStringLiteral("new"));
    EXPECT_EQ(refreshes, 1);
    // Someone still holding the old session asks again after the rotation: no request.
    EXPECT_EQ(await(api.refresh(old)).refreshToken(), QStringLiteral("r2"));
    // Still one: the caller's r1 differs from the stored r2, so the rotation has already happened
    // and the stored session is the answer.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(expiredCalls, 0);
}

TEST_F(ClientFixture, ServerThatKeepsItsRefreshTokensIsAskedAtEveryRefresh) {
    RefreshServer handler;
    int refreshes = 0;
    // The access token changes with each answer, a1, a2, a3, while the refresh token stays r1. An
    // equal refresh token therefore does not prove that a session is current, and the client has
    // to ask again.
    handler.refreshReply = [&](const Request&) {
        ++refreshes;
        return LocalHttpResponder::envelope(
            {{"accessToken", "a" + std::to_string(refreshes)}, {"refreshToken", "r1"}, {"userId", "u1"}});
    };
    server.setHandler(std::ref(handler));
    api.setSession(session("a0"));
    const AuthSession first = await(api.refresh(*api.session()));
    const AuthSession second = await(api.refresh(first));
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(second.accessToken(), QStringLiteral("a2"));
    // Also a caller still holding an older session is answered by the server.
    EXPECT_EQ(await(api.refresh(session("a0"))).accessToken(), QStringLiteral("a3"));
    // The answer replaces the stored session even when the caller passed in an older one.
    EXPECT_EQ(api.session()->accessToken(), QStringLiteral("a3"));
}

// The user signs out, and another signs in, while the first user's refresh is on the way.
TEST_F(ClientFixture, RefreshThatEndsAfterTheUserChangedLandsNothing) {
    // Shares no value with the refresh answer, so a session written by the late refresh would show
    // in the comparison below.
    const AuthSession other(QStringLiteral("b-token"), QStringLiteral("rb"), QStringLiteral("u2"),
                            QStringLiteral("dev-9"));
    // Both outcomes matter: a late success must not store the first user's tokens, and a late
    // refusal must not sign the second user out.
    for (const bool refused : {false, true}) {
        RefreshServer handler;
        handler.valid = "new";
        handler.refreshReply = [&](const Request&) {
            // Changing the session inside the handler places the change of user exactly between
            // the sending of the refresh and the arrival of its reply.
            api.setSession(std::nullopt);
            api.setSession(other);
            if (refused) return LocalHttpResponder::json(401, {{"code", 401}});
            return LocalHttpResponder::envelope(
                {{"accessToken", "new"}, {"refreshToken", "r2"}, {"userId", "u1"}});
        };
        server.setHandler(std::ref(handler));
        api.setSession(session("old"));
        refreshedSessions.clear();
        expiredCalls = 0;
        const auto error = failureOf(api.requestNone(ApiRequest::get(QStringLiteral("/a"))));
        EXPECT_EQ(statusOf(error), 401) << refused;
        EXPECT_EQ(api.session(), other) << refused;
        EXPECT_TRUE(refreshedSessions.isEmpty()) << refused;
        EXPECT_EQ(expiredCalls, 0) << refused << ": the new user stays signed in";
        // The log is not cleared between the rounds, so in the second round this looks at the
        // requests of both.
        for (const auto& r : server.requests)
            EXPECT_NE(r.header("Authorization"), "Bearer new") << "never re-sent for the old user";
    }
}

TEST_F(ClientFixture, RefreshAnswerThatDribblesForeverDoesNotHoldTheQueue) {
    RefreshServer handler;
    handler.refreshReply = dribbleForever;
    server.setHandler(std::ref(handler));
    // This limit covers the whole request: about 15 drips of 20 ms fit into 300 ms before the
    // refresh is cut off.
    api.setRequestDeadlineMs(300);
    api.setSession(session("old"));
    // startTask notes the end and the failure of a call without waiting for it, so both calls can
    // be in flight together.
    const auto first = testing_support::startTask(api.requestNone(ApiRequest::get(QStringLiteral("/a"))));
    const auto second = testing_support::startTask(api.requestNone(ApiRequest::get(QStringLiteral("/b"))));
    // The 60 seconds are only a ceiling for slow machines. ASSERT stops the test before the
    // failure of an unfinished call is read.
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done && second->done; }, 60'000));
    EXPECT_EQ(statusOf(first->failure), 401);
    EXPECT_EQ(statusOf(second->failure), 401);
    EXPECT_EQ(expiredCalls, 0);
}

// Going away while a refresh holds the queue: the call waiting behind it ends with its own
// 401, not with the queue's internal "closed" error, and the refresh's own call ends too.
TEST_F(ClientFixture, ClosingWhileARefreshRunsEndsTheCallsWaitingBehindIt) {
    RefreshServer handler;
    handler.refreshReply = dribbleForever;
    server.setHandler(std::ref(handler));
    // The test needs a client of its own, because it destroys it halfway while the fixture's api
    // lives until the end.
    auto client = std::make_unique<ImApiClient>(server.url(QStringLiteral("/im")));
    client->setSession(session("old"));
    const auto first = testing_support::startTask(client->requestNone(ApiRequest::get(QStringLiteral("/a"))));
    const auto second = testing_support::startTask(client->requestNone(ApiRequest::get(QStringLiteral("/b"))));
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return countPath("/im/auth/refresh") == 1 && countPath("/im/b") == 1 && countPath("/im/a") == 1; },
        60'000));
    // A logged request does not mean that its 401 has arrived. Only this count shows that the
    // second call is really queued behind the refresh.
    ASSERT_TRUE(testing_support::waitUntil([&] { return client->callsWaitingForRefresh() == 1; }, 60'000));
    // If either call had ended by now, the checks after the reset would prove nothing about
    // closing.
    EXPECT_FALSE(first->done);
    EXPECT_FALSE(second->done);
    // Cuts off the endless refresh. Both coroutines must still run to their end although the
    // client they were started on is gone.
    client.reset();
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done && second->done; }, 10'000));
    EXPECT_EQ(statusOf(second->failure), 401);
    // Which error the refreshing call ends with is left open; it only has to fail.
    EXPECT_TRUE(first->failure);
}
