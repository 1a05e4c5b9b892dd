/*
 * Runs AuthController through the life of a session, after first checking its static rules for
 * timer delays, early refresh and error texts. Sessions come from a development server by login,
 * refresh or direct issue, pass through the repository into the secure store, and are handed to a
 * fake chat engine that records what it receives. Most timing runs on a clock that the tests
 * advance by hand, while server answers arrive through the real event loop, so a typical case
 * advances the clock and then waits for a visible effect. The recurring check is that controller
 * state, REST client, stored session and engine agree, above all when a logout overtakes a
 * refresh.
 */
#include "features/auth/data/auth_devserver_fixture.h"
#include "features/auth/state/auth_chat_engine.h"
#include "features/auth/state/auth_controller.h"

#include "core/errors/app_errors.h"

#include <QSignalSpy>

using auth_test::AuthDevServerTest;
using orvane::ApiRequest;
using orvane::AuthController;
using orvane::AuthRepository;
using orvane::AuthSession;
using orvane::AuthState;
using orvane::Json;
using testing_support::await;
using testing_support::waitUntil;

namespace {

const QString kUser = QStringLiteral("demo");
const QString kPassword = QStringLiteral("demo123");
constexpr qint64 kMinute = 60'000;

// Stands in for the chat engine and records its calls. The three records let a test tell a
// reconnect, which is a stop followed by a start, from a session swapped in place through
// applySession.
class FakeChatEngine : public orvane::AuthChatEngine {
public:
    QCoro::Task<void> start(AuthSession session) override {
        // Recorded before the possible throw, so starts counts failed attempts too. As this is a
        // coroutine, the exception reaches the caller when the task is awaited.
        starts.append(session);
        if (failStart) throw StateError(QStringLiteral("engine start failed"));
        co_return;
    }
    QCoro::Task<void> stop() override {
        ++stops;
        co_return;
    }
    void applySession(const AuthSession& session) override { applied.append(session); }

    QList<AuthSession> starts;
    QList<AuthSession> applied;
    int stops = 0;
    // Stays in force until a test clears it, so repeated starts keep failing.
    bool failStart = false;
};

// Copies a session with another expiry, for times the server would not hand out by itself. The
// fields are passed on one by one, so a field added to AuthSession has to be added here or the
// copy loses it.
AuthSession withExpiry(const AuthSession& s, qint64 expireAt) {
    return AuthSession(s.accessToken(), s.refreshToken(), s.userId(), s.deviceId(), s.platform(), expireAt,
                       s.companyRoles());
}

// Adds a controller and its engine to the server fixture. The engine is declared before the
// controller and so outlives it on destruction, which matters because the controller is built on a
// reference to it.
class ControllerTest : public AuthDevServerTest {
protected:
    // A controller over the fixture's repository; waits until its restore has ended.
    AuthController& start(std::shared_ptr<orvane::Clock> useClock = nullptr) {
        // Construction begins the restore, so a test must put its stored session, preferences and
        // server failures in place before calling start(). A null clock selects the fixture's
        // hand-driven one.
        controller = std::make_unique<AuthController>(*repo, engine, useClock ? useClock : clock);
        EXPECT_TRUE(waitUntil([&] { return !controller->state().isLoading; }));
        return *controller;
    }
    // Writes the session's JSON directly into the secure store, as an earlier run would have left
    // it, without going through a login.
    void storeProtected(const AuthSession& session) {
        await(secure->write(AuthRepository::kSecureSessionKey, QString::fromStdString(session.toJson().dump())));
    }
    std::optional<AuthSession> current() const { return controller->state().session; }
    // A later start of the application over the same files.
    AuthState stateOfNextStart() {
        // Client, preferences, secure store and repository are all built anew over the same paths,
        // so the result depends on what was persisted and not on the first controller's memory.
        // The separate engine keeps the counts in the fixture's engine unchanged.
        orvane::ImApiClient nextApi(server.baseUrl());
        PreferencesStore nextPrefs(prefsPath());
        auth_test::SwitchableSecureStore nextSecure(nextPrefs, dir.filePath("secure.key"));
        AuthRepository nextRepo(nextApi, nextPrefs, nextSecure);
        FakeChatEngine nextEngine;
        AuthController next(nextRepo, nextEngine, clock);
        EXPECT_TRUE(waitUntil([&] { return !next.state().isLoading; }));
        return next.state();
    }

    FakeChatEngine engine;
    std::unique_ptr<AuthController> controller;
};

TEST(AuthControllerRules, RefreshTimerDelay) {
    const qint64 now = 1'000'000'000;
    const AuthSession base(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("1"), QStringLiteral("d"));
    struct Case {
        qint64 expireAt;
        // Tells a token that has just arrived from one read back from storage. A stored token that
        // is due may be refreshed at once, but doing that with a fresh short-lived token would ask
        // the server again and again.
        bool issuedNow;
        qint64 delay;
    } cases[] = {
        {0, false, 30 * kMinute},                   // unknown: 30 minutes
        {-5, true, 30 * kMinute},                   // unknown
        {now + 60 * kMinute, false, 50 * kMinute},  // 10 minutes ahead of expiry
        {now + 60 * kMinute, true, 50 * kMinute},
        {now + 5 * kMinute, false, 0},       // a stored session already due
        {now - kMinute, false, 0},           // expired
        {now + 5 * kMinute, true, 150'000},  // a fresh 5-minute token: half of it
        {now + 10 * kMinute, true, 5 * kMinute},
        {now + 40'000, true, 30'000},                                    // never sooner than 30 s
        {now - kMinute, true, 30'000},                                   // expired on arrival (clock skew)
        {now + 2'147'483'648LL + 20 * kMinute, false, 2'147'483'648LL},  // 2^31 ms at most
    };
    // Worked rows: 60 minutes left minus the 10-minute lead gives 50. A fresh 10-minute token
    // would give 0 that way, so half its life, 5 minutes, is used. A fresh 40-second token has a
    // half of 20 s, which is raised to 30 s. In the last row 2^31 ms plus 20 minutes, less the
    // lead, is still above the cap and is cut to 2^31 ms.
    for (const Case& c : cases) {
        EXPECT_EQ(AuthController::refreshDelayMs(withExpiry(base, c.expireAt), now, c.issuedNow), c.delay)
            << c.expireAt << " " << c.issuedNow;
    }
}

// What a failed sign-in says: the server's refusal as the REST client words it, and every
// other failure as one Chinese sentence, never the client's class name or the socket's words.
TEST(AuthControllerRules, SignInFailureText) {
    using Kind = HttpClientException::Kind;
    // Given to the HTTP exceptions so that the exact comparison below would catch an address
    // leaking into the user's text.
    const QString url = QStringLiteral("http://127.0.0.1:1/im/auth/login");
    const struct {
        std::exception_ptr failure;
        QString text;
    } cases[] = {
        {std::make_exception_ptr(ImApiException(QStringLiteral("[400] 账号或密码错误"))),
         QStringLiteral("[400] 账号或密码错误")},
        {std::make_exception_ptr(HttpClientException(Kind::ConnectionError, url, QStringLiteral("连接被拒绝"),
                                                     0, std::nullopt, QStringLiteral("连接被拒绝"))),
         QStringLiteral("无法连接服务器，请确认后端已启动")},
        {std::make_exception_ptr(HttpClientException(Kind::ConnectTimeout, url, QStringLiteral("timed out"))),
         QStringLiteral("连接超时，请检查网络与后端地址")},
        {std::make_exception_ptr(HttpClientException(Kind::BadResponse, url, QStringLiteral("503"), 503)),
         QStringLiteral("服务暂时不可用（503），请确认后端已启动后重试")},
        {std::make_exception_ptr(HttpClientException(Kind::BadResponse, url, QStringLiteral("404"), 404)),
         QStringLiteral("登录失败，请稍后重试")},
        {std::make_exception_ptr(FormatError(QStringLiteral("Unexpected character"))),
         QStringLiteral("数据解析失败，请更新客户端后重试")},
    };
    // The two BadResponse rows show that the status decides the wording: 503 has a sentence of its
    // own that keeps the code, while 404 gets the general sign-in failure.
    for (const auto& c : cases) EXPECT_EQ(AuthController::failureText(c.failure), c.text);
}

TEST(AuthControllerRules, EarlyRefreshOnEntry) {
    const qint64 now = 1'000'000'000;
    const AuthSession base(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("1"), QStringLiteral("d"));
    // An expiry of 0 means unknown and counts as due. The limit is inclusive: exactly 10 minutes
    // left asks for a refresh, one millisecond more does not.
    EXPECT_TRUE(AuthController::shouldRefreshAccess(withExpiry(base, 0), now));
    EXPECT_TRUE(AuthController::shouldRefreshAccess(withExpiry(base, now + 10 * kMinute), now));
    EXPECT_FALSE(AuthController::shouldRefreshAccess(withExpiry(base, now + 10 * kMinute + 1), now));
    // Without a refresh token there is nothing to renew with, so the answer is no.
    const AuthSession noRefresh(QStringLiteral("a"), QString(), QStringLiteral("1"), QStringLiteral("d"));
    EXPECT_FALSE(AuthController::shouldRefreshAccess(noRefresh, now));
}

TEST_F(ControllerTest, RestoresTheProtectedSessionAndArmsTheTimer) {
    const AuthSession stored = issue();
    storeProtected(stored);
    start();

    EXPECT_EQ(current(), stored);
    EXPECT_EQ(api->session(), stored);
    EXPECT_EQ(engine.starts, QList<AuthSession>{stored});
    // The issued token lives longer than the 10-minute lead, so entering costs no refresh and the
    // timer is armed for the moment the lead begins.
    EXPECT_EQ(refreshRequests(), 0);
    EXPECT_EQ(clock->nextDueMs(), stored.accessTokenExpireAt() - 10 * kMinute);
}

TEST_F(ControllerTest, NothingStoredShowsTheLoginScreen) {
    QSignalSpy spy(&start(), &AuthController::stateChanged);
    EXPECT_EQ(controller->state(), AuthState::signedOut());
    // With no session there is nothing to renew, so no timer may be left waiting.
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(ControllerTest, SessionExpiringInFiveMinutesIsRefreshedOnEntry) {
    // The lifetime is switched between the two tokens: the stored one gets 5 minutes and falls
    // within the lead, its replacement gets 120 and does not.
    server.setAccessTokenLifetimeMs(5 * kMinute);
    const AuthSession stored = issue();
    server.setAccessTokenLifetimeMs(120 * kMinute);
    storeProtected(stored);
    start();

    EXPECT_EQ(refreshRequests(), 1);
    ASSERT_TRUE(current());
    EXPECT_NE(current()->accessToken(), stored.accessToken());
    // Exact equality is possible because the hand-driven clock stands still during the refresh.
    EXPECT_EQ(current()->accessTokenExpireAt(), clock->nowMs() + 120 * kMinute);
    EXPECT_EQ(storedSession(), current());
    EXPECT_EQ(engine.starts, QList<AuthSession>{*current()});  // started once, with the new session
}

TEST_F(ControllerTest, FailedEarlyRefreshStillEntersAndTheTimerTriesAtOnce) {
    server.setAccessTokenLifetimeMs(5 * kMinute);
    const AuthSession stored = issue();
    storeProtected(stored);
    // Makes one refresh answer 500. That is a failure and not a refusal, so the stored session
    // must survive it.
    server.failRequests(500, 1, QStringLiteral("/im/auth/refresh"));
    start();

    EXPECT_EQ(current(), stored);
    // The stored session has 5 minutes left, less than the lead, so its delay is 0 and the timer
    // is due now. Advancing by 0 then fires it without moving the time.
    EXPECT_EQ(clock->nextDueMs(), clock->nowMs());
    clock->advance(0);
    ASSERT_TRUE(waitUntil([&] { return current() && current()->refreshToken() != stored.refreshToken(); }));
    // One failed refresh on entry and one successful from the timer.
    EXPECT_EQ(refreshRequests(), 2);
}

TEST_F(ControllerTest, TimerRenewsTenMinutesBeforeExpiryAndRestartsTheEngine) {
    await(start().login(kUser, kPassword, false, false, std::nullopt));
    const AuthSession first = *current();
    const qint64 due = first.accessTokenExpireAt() - 10 * kMinute;
    ASSERT_EQ(clock->nextDueMs(), due);

    // Stops one millisecond short of the due time and lets events run, to show that nothing is
    // sent early; the next single millisecond must set the refresh off.
    clock->advance(due - 1 - clock->nowMs());
    testing_support::drainEvents();
    EXPECT_EQ(refreshRequests(), 0);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return current() && current()->refreshToken() != first.refreshToken(); }));

    const AuthSession second = *current();
    // A timer renewal reconnects the engine: one stop, then a start with the new session.
    EXPECT_EQ(engine.stops, 1);
    EXPECT_EQ(engine.starts.last(), second);
    EXPECT_EQ(storedSession(), second);
    EXPECT_EQ(api->session(), second);
    EXPECT_EQ(clock->nextDueMs(), second.accessTokenExpireAt() - 10 * kMinute);
}

TEST_F(ControllerTest, FailedRefreshIsRetriedEverySixtySeconds) {
    await(start().login(kUser, kPassword, false, false, std::nullopt));
    const AuthSession first = *current();
    server.failRequests(500, 2, QStringLiteral("/im/auth/refresh"));

    clock->advance(clock->nextDueMs() - clock->nowMs());
    // The request count rises as soon as the server sees the call, which is before the controller
    // has handled the answer. Waiting for a pending timer as well makes sure the retry is armed
    // before its due time is read.
    ASSERT_TRUE(waitUntil([&] { return refreshRequests() == 1 && clock->pendingCount() == 1; }));
    EXPECT_EQ(clock->nextDueMs(), clock->nowMs() + kMinute);
    clock->advance(kMinute);
    ASSERT_TRUE(waitUntil([&] { return refreshRequests() == 2 && clock->pendingCount() == 1; }));
    EXPECT_EQ(clock->nextDueMs(), clock->nowMs() + kMinute);
    EXPECT_EQ(current(), first);  // still signed in with the old session
    // The two prepared failures are used up, so the third attempt succeeds.
    clock->advance(kMinute);
    ASSERT_TRUE(waitUntil([&] { return current() && current()->refreshToken() != first.refreshToken(); }));
    EXPECT_EQ(refreshRequests(), 3);
}

TEST_F(ControllerTest, RestClientRefreshOn401IsStoredAppliedAndRearmsTheTimer) {
    await(start().login(kUser, kPassword, false, false, std::nullopt));
    const AuthSession first = *current();
    // Moves the time on so that the renewed token expires later than the first one; the check on
    // the re-armed timer would otherwise not tell the two apart.
    clock->advance(30 * kMinute);
    server.expireAccessTokens();

    // The expired token draws a 401, the client refreshes and repeats the call, so this await
    // succeeds as if nothing had happened.
    await(api->requestMap(ApiRequest::get(QStringLiteral("/user/me"))));

    EXPECT_EQ(refreshRequests(), 1);
    ASSERT_TRUE(current());
    EXPECT_NE(current()->refreshToken(), first.refreshToken());
    EXPECT_EQ(api->session(), current());
    EXPECT_EQ(storedSession(), current());
    EXPECT_EQ(engine.applied, QList<AuthSession>{*current()});
    EXPECT_EQ(engine.stops, 0);  // applied without reconnecting
    EXPECT_EQ(clock->nextDueMs(), current()->accessTokenExpireAt() - 10 * kMinute);
}

TEST_F(ControllerTest, RefusedRefreshLogsOut) {
    await(start().login(kUser, kPassword, false, false, std::nullopt));
    // After the rotation the server no longer accepts the refresh token held here, so the 401
    // leads to a refusal. Unlike a 500, which is retried, a refusal ends the session.
    server.rotateRefreshTokens();
    server.expireAccessTokens();

    EXPECT_NE(auth_test::failureOf(api->requestMap(ApiRequest::get(QStringLiteral("/user/me")))), nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->state() == AuthState::signedOut(); }));
    EXPECT_EQ(storedSessionText(), std::nullopt);
    EXPECT_EQ(engine.stops, 1);
    EXPECT_EQ(stateOfNextStart(), AuthState::signedOut());
}

TEST_F(ControllerTest, LogoutDuringTimerRefreshLeavesNoSession) {
    // Both flags are true, so a password and auto-login are in play. The last check of this test
    // therefore also shows that logging out keeps the next start from signing in by itself.
    await(start().login(kUser, kPassword, true, true, std::nullopt));
    // The delay holds the refresh open long enough for the logout to overtake it.
    server.setDelay(300, QStringLiteral("/im/auth/refresh"));
    clock->advance(clock->nextDueMs() - clock->nowMs());
    ASSERT_TRUE(waitUntil([&] { return refreshRequests() == 1; }));

    await(controller->logout());
    EXPECT_EQ(controller->state(), AuthState::signedOut());
    // The condition is never true, so this simply runs the event loop for 600 ms, twice the delay,
    // and the late answer arrives within it.
    waitUntil([] { return false; }, 600);  // the refresh answers meanwhile

    EXPECT_EQ(controller->state(), AuthState::signedOut());
    EXPECT_EQ(storedSessionText(), std::nullopt);
    EXPECT_EQ(api->session(), std::nullopt);
    EXPECT_EQ(engine.starts.size(), 1);  // never restarted with the late session
    EXPECT_EQ(clock->pendingCount(), 0);
    EXPECT_EQ(stateOfNextStart(), AuthState::signedOut());
}

TEST_F(ControllerTest, LogoutDuringRestClientRefreshLeavesNoSession) {
    await(start().login(kUser, kPassword, false, false, std::nullopt));
    server.expireAccessTokens();
    server.setDelay(300, QStringLiteral("/im/auth/refresh"));
    // Started without being awaited, so that the logout can run while the client's refresh is
    // still open.
    auto request = auth_test::startTask(api->requestMap(ApiRequest::get(QStringLiteral("/user/me"))));
    ASSERT_TRUE(waitUntil([&] { return refreshRequests() == 1; }));

    await(controller->logout());
    // Wait until the request has ended, whatever its result; before that the late session could
    // still land after the checks.
    ASSERT_TRUE(waitUntil([&] { return request->done; }));

    EXPECT_EQ(controller->state(), AuthState::signedOut());
    EXPECT_EQ(storedSessionText(), std::nullopt);
    EXPECT_EQ(api->session(), std::nullopt);
    EXPECT_TRUE(engine.applied.isEmpty());
    EXPECT_EQ(stateOfNextStart(), AuthState::signedOut());
}

// A refresh joined by a second caller hands both the renewed session (QCoro moves from a
// returned lvalue, so the client must return copies).
TEST_F(ControllerTest, TimerAndRestClientShareOneRefresh) {
    await(start().login(kUser, kPassword, false, false, std::nullopt));
    const AuthSession first = *current();
    server.setDelay(300, QStringLiteral("/im/auth/refresh"));
    clock->advance(clock->nextDueMs() - clock->nowMs());  // the timer's refresh is under way
    // The access token becomes invalid while the timer's refresh is still open, so the 401 of the
    // next request has to join that refresh instead of sending its own.
    server.expireAccessTokens();
    auto request = auth_test::startTask(api->requestMap(ApiRequest::get(QStringLiteral("/user/me"))));

    // The two starts are the login and the restart after the timer's refresh. Waiting for both
    // sides avoids checking while one of them still holds the old session.
    ASSERT_TRUE(waitUntil([&] { return request->done && engine.starts.size() == 2; }));
    EXPECT_EQ(request->failure, nullptr) << (request->failure ? errorText(request->failure) : QString()).toStdString();
    EXPECT_EQ(refreshRequests(), 1);
    ASSERT_TRUE(current());
    EXPECT_NE(current()->refreshToken(), first.refreshToken());
    EXPECT_EQ(api->session(), current());
    EXPECT_EQ(storedSession(), current());
}

// A server with four-minute tokens that keeps its refresh tokens.
TEST_F(ControllerTest, ShortLivedTokensAreRenewedAtHalfTheirLifetimeNotContinuously) {
    server.setRefreshRotation(false);
    server.setAccessTokenLifetimeMs(4 * kMinute);
    await(start().login(kUser, kPassword, false, false, std::nullopt));
    // Four minutes is less than the 10-minute lead, so the login itself may cause a refresh. The
    // count is taken as a base and the rounds are measured from it.
    const int atEntry = refreshRequests();  // a token within the lead is renewed on entry
    EXPECT_EQ(clock->nextDueMs() - clock->nowMs(), 2 * kMinute);
    for (int round = 1; round <= 2; ++round) {
        const AuthSession before = *current();
        clock->advance(2 * kMinute);
        // The server keeps its refresh token here, so only the access token shows that a renewal
        // has happened.
        ASSERT_TRUE(waitUntil([&] { return current() && current()->accessToken() != before.accessToken(); }))
            << round;
        testing_support::drainEvents();
        EXPECT_EQ(refreshRequests(), atEntry + round) << "every renewal asks the server";
        EXPECT_EQ(current()->refreshToken(), before.refreshToken());
        // Each fresh 4-minute token is due again after half its life, 2 minutes, and not at once.
        EXPECT_EQ(clock->nextDueMs() - clock->nowMs(), 2 * kMinute) << round;
    }
}

// User A's refresh (on a 401) answers only after A signed out and B signed in.
TEST_F(ControllerTest, RefreshOfASignedOutUserNeverLandsOnTheNextUser) {
    await(start().login(kUser, kPassword, false, false, std::nullopt));
    const AuthSession first = *current();
    server.expireAccessTokens();
    // Long enough for the logout and the second login to finish before the first user's refresh is
    // answered.
    server.setDelay(1500, QStringLiteral("/im/auth/refresh"));
    auto request = auth_test::startTask(api->requestMap(ApiRequest::get(QStringLiteral("/user/me"))));
    ASSERT_TRUE(waitUntil([&] { return refreshRequests() == 1; }));

    await(controller->logout());
    await(controller->login(QStringLiteral("lina"), kPassword, false, false, std::nullopt));
    const std::optional<AuthSession> next = current();
    ASSERT_TRUE(next);
    // The test would prove nothing if both logins gave the same user, so this is asserted first.
    ASSERT_NE(next->userId(), first.userId());
    ASSERT_TRUE(waitUntil([&] { return request->done; }, 30'000));
    testing_support::drainEvents(20);

    // The first user's request must fail, and not be repeated with the second user's session.
    EXPECT_NE(request->failure, nullptr);
    EXPECT_EQ(current(), next);
    EXPECT_EQ(api->session(), next);
    EXPECT_EQ(storedSession(), next);
    EXPECT_TRUE(engine.applied.isEmpty());
}

TEST_F(ControllerTest, AutoLoginWithTheRememberedPassword) {
    // Logs in through the repository, not the controller, to leave a remembered password behind.
    // Removing the session then makes the auto-login path the only way in.
    await(repo->login(kUser, kPassword, true, true, std::nullopt));
    await(secure->remove(AuthRepository::kSecureSessionKey));  // no stored session left
    // Taken after the preparing login, which the server has counted too.
    const int before = loginRequests();
    start();

    EXPECT_EQ(loginRequests(), before + 1);
    ASSERT_TRUE(current());
    EXPECT_EQ(engine.starts.size(), 1);
    EXPECT_EQ(storedSession(), current());
}

TEST_F(ControllerTest, AutoLoginFallsBackToTheDefaultSourceWhenTheSourceIsGone) {
    await(repo->login(kUser, kPassword, true, true, std::nullopt));
    await(secure->remove(AuthRepository::kSecureSessionKey));
    // A remembered source the server does not know. The login must still succeed, and its last
    // request must leave the field out.
    prefs->setString(AuthRepository::kSourceAppIdKey, QStringLiteral("retired-app"));
    start();

    ASSERT_TRUE(current());
    const auto last = server.requestsTo(QStringLiteral("/im/auth/login")).last();
    EXPECT_FALSE(Json::parse(last.body.toStdString()).contains("sourceAppId"));
}

TEST_F(ControllerTest, FailedAutoLoginShowsTheServerMessage) {
    await(repo->login(kUser, kPassword, true, true, std::nullopt));
    await(secure->remove(AuthRepository::kSecureSessionKey));
    // Replaces the remembered password with one the server refuses, so the automatic login is
    // tried and fails.
    await(secure->write(AuthRepository::kSecurePasswordKey, QStringLiteral("wrong")));
    start();

    EXPECT_FALSE(controller->state().session);
    ASSERT_TRUE(controller->state().error);
    EXPECT_FALSE(controller->state().error->isEmpty());
    // The user must see the server's own message and not the exception's stock text, and the saved
    // password must remain in place.
    EXPECT_NE(*controller->state().error, ImApiException::kFixedText);
    EXPECT_EQ(await(repo->loadSavedLogin()).password, QStringLiteral("wrong"));
}

TEST_F(ControllerTest, LegacyPlainSessionIsMigratedAndGoneFromThePreferencesFile) {
    const AuthSession session = issue();
    // Puts the session in the preferences as plain text under the legacy key, where the restore
    // has to find it.
    prefs->setString(AuthRepository::kLegacySessionKey, QString::fromStdString(session.toJson().dump()));
    start();

    EXPECT_EQ(current(), session);
    EXPECT_EQ(storedSession(), session);
    // Looks at the raw file, because a token left on disk in plain text would not show through the
    // preferences' own interface. Neither the key nor the token may remain.
    EXPECT_FALSE(prefsFileText().contains(AuthRepository::kLegacySessionKey));
    EXPECT_FALSE(prefsFileText().contains(session.accessToken()));
}

TEST_F(ControllerTest, DistantExpiryArmsTheLongestDelay) {
    // With the 10-minute lead taken off, 10 minutes above the cap remain, so the timer is armed
    // for exactly 2^31 ms.
    const AuthSession stored = withExpiry(issue(), clock->nowMs() + 2'147'483'648LL + 20 * kMinute);
    storeProtected(stored);
    start();
    EXPECT_EQ(clock->nextDueMs(), clock->nowMs() + 2'147'483'648LL);
}

TEST_F(ControllerTest, DistantExpiryOnTheSystemClockDoesNotFireEarly) {
    // 2^31 ms does not fit a Qt timer; an overflowed interval would fire at once.
    const AuthSession stored =
        withExpiry(issue(), QDateTime::currentMSecsSinceEpoch() + 2'147'483'648LL + 20 * kMinute);
    storeProtected(stored);
    // Uses the system clock in place of the hand-driven one, which is why the expiry above is
    // counted from the real time.
    start(orvane::Clock::system());
    // A plain wait of 200 ms; a timer that fired at once would have sent its refresh by then.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(refreshRequests(), 0);
    EXPECT_EQ(current(), stored);
}

TEST_F(ControllerTest, FailedSignInKeepsTheMessageAndAFailedEngineStartIsShownUntilARetryWorks) {
    start();
    await(controller->login(kUser, QStringLiteral("nope"), false, false, std::nullopt));
    ASSERT_TRUE(controller->state().error);
    EXPECT_NE(*controller->state().error, ImApiException::kFixedText);
    EXPECT_FALSE(controller->state().isLoading);
    EXPECT_FALSE(controller->state().engineError);

    // Signed in all the same, with the engine's failure to show.
    engine.failStart = true;
    // The login succeeds although the engine does not start. The earlier sign-in error is cleared,
    // and the engine's failure goes into engineError, apart from error.
    await(controller->login(kUser, kPassword, false, false, std::nullopt));
    EXPECT_TRUE(current());
    EXPECT_FALSE(controller->state().error);
    ASSERT_TRUE(controller->state().engineError);
    EXPECT_TRUE(controller->state().engineError->contains(QStringLiteral("engine start failed")));

    await(controller->retryChatEngine());  // fails again
    // One start from the login and one from the retry: failed starts are counted as well.
    EXPECT_EQ(engine.starts.size(), 2);
    EXPECT_TRUE(controller->state().engineError);
    engine.failStart = false;
    await(controller->retryChatEngine());
    EXPECT_EQ(engine.starts.size(), 3);
    EXPECT_EQ(engine.starts.last(), *current());
    EXPECT_FALSE(controller->state().engineError);
}

TEST_F(ControllerTest, ExpiryReportWithoutASessionDoesNothing) {
    start();
    server.expireAccessTokens();
    // Set on the client behind the controller's back, so the client has a session while the
    // controller is signed out.
    api->setSession(issue());  // a session the controller has not published
    // Both tokens are made useless after the session was issued, so the request gets a 401, the
    // refresh is refused and the client reports an expiry the controller has no session for.
    server.rotateRefreshTokens();
    server.expireAccessTokens();
    EXPECT_NE(auth_test::failureOf(api->requestMap(ApiRequest::get(QStringLiteral("/user/me")))), nullptr);
    testing_support::drainEvents();
    EXPECT_EQ(controller->state(), AuthState::signedOut());
    EXPECT_EQ(engine.stops, 0);
}

TEST_F(ControllerTest, QrSessionIsEnteredAndStored) {
    start();
    const AuthSession session = issue(QStringLiteral("lina"));
    await(controller->loginWithDesktopQr(session, true));
    EXPECT_EQ(current(), session);
    EXPECT_EQ(storedSession(), session);
    // The second argument of loginWithDesktopQr ends up as the stored auto-login choice.
    EXPECT_EQ(prefs->getBool(AuthRepository::kAutoLoginKey), true);
}

}  // namespace

TEST_F(ControllerTest, RenewingRightsTakesTheServersNewCompanyRolesWithoutRestartingTheEngine) {
    await(start().login(kUser, kPassword, false, false, std::nullopt));
    const AuthSession first = *current();
    ASSERT_NE(first.roleFor(QStringLiteral("20002")), nullptr);
    // Demo leaves the company where he is a plain member.
    server.companies().company(QStringLiteral("20002"))->members.removeIf(
        [&](const auto& m) { return m.userId == first.userId(); });

    await(controller->renewRights());

    ASSERT_TRUE(current());
    EXPECT_EQ(current()->roleFor(QStringLiteral("20002")), nullptr);
    // The role in the other company must survive, which shows that the roles were replaced by the
    // server's list and not merely emptied.
    EXPECT_NE(current()->roleFor(QStringLiteral("20001")), nullptr);
    EXPECT_EQ(refreshRequests(), 1);
    EXPECT_EQ(storedSession(), current());
    EXPECT_EQ(engine.stops, 0);
    // New roles reach the engine through applySession, so the connection stays up while the
    // session changes.
    EXPECT_EQ(engine.applied, QList<AuthSession>{*current()});
}
