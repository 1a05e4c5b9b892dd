/*
 * Follows the QR sign-in from fetching a code through polling its status to signing in, being
 * refused, expiring or failing. Tests change the server's answer first and then advance the manual
 * clock, because a poll reads whatever the server holds when it is sent. Most of them begin by
 * waiting until one status request has been made and answered; from there each step of the clock
 * stands for one poll. The counts of requests per path show whether the flow polled, skipped or
 * stopped.
 */
#include "login_screen_fixture.h"

#include "features/auth/presentation/qr_login_flow.h"
#include "features/auth/presentation/qr_login_panel.h"

#include <QPushButton>
#include <QTest>

using login_test::LoginScreenTest;
using orvane::LoginScreen;
using orvane::QrLoginPanel;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

const QString kStatusPath = QStringLiteral("/im/auth/qr-login/status");
const QString kCreatePath = QStringLiteral("/im/auth/qr-login/create");

}  // namespace

// Checks the text rules without a screen. An error overrides the status, and whether a code is
// already there picks between "二维码加载失败" and "网络连接异常". An unknown status falls back to the line for
// scanning, and a missing nickname drops the name together with the blank after it.
TEST(QrLoginPanelLines, StatusLines) {
    struct Case {
        QString status;
        QString nickname;
        bool error;
        bool challenge;
        QString line;
    };
    const Case cases[] = {
        {QStringLiteral("LOADING"), {}, false, false, QStringLiteral("正在获取二维码")},
        {QStringLiteral("WAITING_SCAN"), {}, false, true, QStringLiteral("请使用手机端扫码登录")},
        {QStringLiteral("WAITING_CONFIRMATION"), QStringLiteral("陈晓明"), false, true,
         QStringLiteral("陈晓明 已扫码，请在手机端确认")},
        {QStringLiteral("WAITING_CONFIRMATION"), {}, false, true, QStringLiteral("已扫码，请在手机端确认")},
        {QStringLiteral("AUTHORIZED"), {}, false, true, QStringLiteral("已确认，正在登录")},
        {QStringLiteral("REJECTED"), {}, false, true, QStringLiteral("手机端已拒绝本次登录")},
        {QStringLiteral("EXPIRED"), {}, false, true, QStringLiteral("二维码已过期")},
        {QStringLiteral("SOMETHING_NEW"), {}, false, true, QStringLiteral("请使用手机端扫码登录")},
        {QStringLiteral("LOAD_FAILED"), {}, true, false, QStringLiteral("二维码加载失败，正在重试")},
        {QStringLiteral("WAITING_SCAN"), {}, true, true, QStringLiteral("网络连接异常，正在重试")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QrLoginPanel::statusLine(c.status, c.nickname, c.error, c.challenge), c.line)
            << c.status.toStdString();
}

TEST_F(LoginScreenTest, ConfirmedQrCodeSignsIn) {
    LoginScreen& s = open();
    QTest::mouseClick(s.modeButton(), Qt::LeftButton);
    ASSERT_TRUE(s.isQrMode());
    EXPECT_EQ(s.modeButton()->text(), QStringLiteral("账号登录"));
    // Read straight after the click, before any wait lets the challenge arrive.
    EXPECT_TRUE(s.qrPanel()->isSpinnerShown());
    EXPECT_EQ(s.qrPanel()->statusText(), QStringLiteral("正在获取二维码"));

    // The first poll runs as soon as the code is shown, the next ones every 1500 ms.
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(kStatusPath).size() == 1 && !s.qrFlow()->pollInFlight(); }));
    EXPECT_TRUE(s.qrPanel()->isImageShown());
    EXPECT_FALSE(s.qrPanel()->isSpinnerShown());
    EXPECT_EQ(s.qrPanel()->statusText(), QStringLiteral("请使用手机端扫码登录"));
    EXPECT_EQ(s.qrPanel()->hintText(), QStringLiteral("打开手机端扫一扫"));
    EXPECT_FALSE(s.qrPanel()->isCoverShown());

    // The scan is registered before the clock moves; in the opposite order the poll could still
    // bring the old status.
    ASSERT_TRUE(server.scanQr(QString(), QStringLiteral("demo")));
    clock->advance(orvane::QrLoginFlow::kPollIntervalMs);
    ASSERT_TRUE(waitUntil([&] { return s.qrFlow()->status() == QStringLiteral("WAITING_CONFIRMATION"); }));
    EXPECT_TRUE(s.qrPanel()->statusText().endsWith(QStringLiteral("已扫码，请在手机端确认")));
    EXPECT_TRUE(s.qrPanel()->hintText().isEmpty());
    // One poll on showing the code and one from the single step of the clock. Time spent in the
    // waits adds none, since the flow's timer runs on the manual clock.
    EXPECT_EQ(server.requestsTo(kStatusPath).size(), 2);

    ASSERT_TRUE(server.confirmQr(QString(), QStringLiteral("demo"), true));
    // The status can change before the poll counts as finished, and a tick during a running poll
    // is skipped, so advancing too early would lose this step.
    ASSERT_TRUE(waitUntil([&] { return !s.qrFlow()->pollInFlight(); }));
    clock->advance(orvane::QrLoginFlow::kPollIntervalMs);
    ASSERT_TRUE(waitUntil([&] { return controller->state().isSignedIn(); }));
    EXPECT_EQ(s.qrPanel()->statusText(), QStringLiteral("已确认，正在登录"));
    EXPECT_FALSE(s.qrFlow()->hasPendingTimer());
    // Signing in by code turns automatic sign-in on, though its box was not ticked here.
    EXPECT_TRUE(prefs->getBool(orvane::AuthRepository::kAutoLoginKey).value_or(false));
}

TEST_F(LoginScreenTest, RejectedQrCodeStopsPollingUnderTheRefreshCover) {
    LoginScreen& s = open();
    s.switchMode();
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(kStatusPath).size() == 1 && !s.qrFlow()->pollInFlight(); }));
    ASSERT_TRUE(server.rejectQr(QString()));
    clock->advance(orvane::QrLoginFlow::kPollIntervalMs);
    ASSERT_TRUE(waitUntil([&] { return s.qrFlow()->status() == QStringLiteral("REJECTED"); }));
    EXPECT_EQ(s.qrPanel()->statusText(), QStringLiteral("手机端已拒绝本次登录"));
    EXPECT_TRUE(s.qrPanel()->statusIsRed());
    EXPECT_TRUE(s.qrPanel()->isCoverShown());
    EXPECT_FALSE(s.qrFlow()->hasPendingTimer());
    // Ten intervals would bring ten more polls if the timer were still running; the count has to
    // stay at 2.
    clock->advance(10 * orvane::QrLoginFlow::kPollIntervalMs);
    drainEvents();
    EXPECT_EQ(server.requestsTo(kStatusPath).size(), 2);
    EXPECT_FALSE(controller->state().isSignedIn());

    // "刷新二维码" asks for a new code at once.
    const QString oldTicket = s.qrFlow()->challenge()->ticket;
    QTest::mouseClick(s.qrPanel()->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.qrFlow()->status() == QStringLiteral("WAITING_SCAN"); }));
    EXPECT_NE(s.qrFlow()->challenge()->ticket, oldTicket);
    EXPECT_FALSE(s.qrPanel()->isCoverShown());
}

TEST_F(LoginScreenTest, ExpiredQrCodeShowsAGreyLine) {
    // Set before the code is requested. A lifetime of 1000 ms is shorter than the poll interval of
    // 1500 ms, so one step of the clock goes past it.
    server.setQrLifetimeMs(1000);
    LoginScreen& s = open();
    s.switchMode();
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(kStatusPath).size() == 1 && !s.qrFlow()->pollInFlight(); }));
    clock->advance(orvane::QrLoginFlow::kPollIntervalMs);
    ASSERT_TRUE(waitUntil([&] { return s.qrFlow()->status() == QStringLiteral("EXPIRED"); }));
    EXPECT_EQ(s.qrPanel()->statusText(), QStringLiteral("二维码已过期"));
    // Expiry is an ordinary end and stays grey, while a refusal is red; both stop the timer and
    // offer the refresh cover.
    EXPECT_FALSE(s.qrPanel()->statusIsRed());
    EXPECT_TRUE(s.qrPanel()->isCoverShown());
    EXPECT_FALSE(s.qrFlow()->hasPendingTimer());
}

TEST_F(LoginScreenTest, SlowStatusAnswersNeverOverlap) {
    LoginScreen& s = open();
    s.switchMode();
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(kStatusPath).size() == 1 && !s.qrFlow()->pollInFlight(); }));
    // Slowed only after the first poll has been answered, so the delay applies to the one started
    // next.
    server.setDelay(300, kStatusPath);
    clock->advance(orvane::QrLoginFlow::kPollIntervalMs);
    // The clock runs due timers inside advance(), so the request is under way as soon as the call
    // returns.
    ASSERT_TRUE(s.qrFlow()->pollInFlight());
    clock->advance(orvane::QrLoginFlow::kPollIntervalMs);  // skipped, not queued
    clock->advance(orvane::QrLoginFlow::kPollIntervalMs);
    ASSERT_TRUE(waitUntil([&] { return !s.qrFlow()->pollInFlight(); }));
    drainEvents();
    // Three steps of the clock, but one request beyond the first: the second and third steps fell
    // into the running poll. Queued ticks would have made it 4.
    EXPECT_EQ(server.requestsTo(kStatusPath).size(), 2);
    EXPECT_TRUE(s.qrFlow()->hasPendingTimer());
}

TEST_F(LoginScreenTest, FailedChallengeRetriesEveryThreeSeconds) {
    // Two failures cover the first attempt and its automatic retry; the third request, made by the
    // button, succeeds.
    server.failRequests(500, 2, kCreatePath);
    LoginScreen& s = open();
    s.switchMode();
    ASSERT_TRUE(waitUntil([&] { return s.qrFlow()->status() == QStringLiteral("LOAD_FAILED"); }));
    EXPECT_EQ(s.qrPanel()->statusText(), QStringLiteral("二维码加载失败，正在重试"));
    EXPECT_TRUE(s.qrPanel()->statusIsRed());
    EXPECT_TRUE(s.qrPanel()->isCoverShown());
    EXPECT_TRUE(s.qrPanel()->isSpinnerShown());

    // Stops one millisecond short of the delay to show that the retry is not early, then adds the
    // last one.
    clock->advance(orvane::QrLoginFlow::kRetryDelayMs - 1);
    drainEvents();
    EXPECT_EQ(server.requestsTo(kCreatePath).size(), 1);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(kCreatePath).size() == 2 &&
                                       s.qrFlow()->status() == QStringLiteral("LOAD_FAILED"); }));
    // A press on "刷新二维码" cancels the pending retry and asks at once.
    QTest::mouseClick(s.qrPanel()->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.qrFlow()->status() == QStringLiteral("WAITING_SCAN") ||
                                       s.qrFlow()->challenge().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return !s.qrFlow()->pollInFlight(); }));
    // The clock stands still after the second failure, so the third request can only come from the
    // press.
    EXPECT_EQ(server.requestsTo(kCreatePath).size(), 3);
    EXPECT_FALSE(s.qrPanel()->statusIsRed());
}

TEST_F(LoginScreenTest, FailedPollShowsANetworkLineOverTheCode) {
    LoginScreen& s = open();
    s.switchMode();
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(kStatusPath).size() == 1 && !s.qrFlow()->pollInFlight(); }));
    // A single failure, so the poll after it succeeds and can clear the error.
    server.failRequests(503, 1, kStatusPath);
    clock->advance(orvane::QrLoginFlow::kPollIntervalMs);
    ASSERT_TRUE(waitUntil([&] { return s.qrFlow()->errorText().has_value(); }));
    EXPECT_EQ(s.qrPanel()->statusText(), QStringLiteral("网络连接异常，正在重试"));
    EXPECT_TRUE(s.qrPanel()->statusIsRed());
    // A failed poll does not invalidate the code: it stays in view and polling goes on, unlike a
    // failed challenge, which puts the cover up.
    EXPECT_TRUE(s.qrPanel()->isImageShown());
    EXPECT_TRUE(s.qrFlow()->hasPendingTimer());
    ASSERT_TRUE(waitUntil([&] { return !s.qrFlow()->pollInFlight(); }));
    clock->advance(orvane::QrLoginFlow::kPollIntervalMs);
    ASSERT_TRUE(waitUntil([&] { return !s.qrFlow()->errorText().has_value(); }));
    EXPECT_EQ(s.qrPanel()->statusText(), QStringLiteral("请使用手机端扫码登录"));
}

TEST_F(LoginScreenTest, LeavingQrModeDropsAChallengeUnderWay) {
    // Holds the answer back for 200 ms, which leaves time to go back to account mode while the
    // request is open.
    server.setDelay(200, kCreatePath);
    LoginScreen& s = open();
    s.switchMode();
    // The server must have received the request before the switch, otherwise this would test a
    // flow that had not started.
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(kCreatePath).size() == 1; }));
    s.switchMode();
    EXPECT_FALSE(s.isQrMode());
    // Wait out the delayed answer (and the image fetched after it, were it used).
    QTest::qWait(400);
    drainEvents();
    EXPECT_FALSE(s.qrFlow()->challenge().has_value());
    EXPECT_FALSE(s.qrFlow()->hasPendingTimer());
    clock->advance(10 * orvane::QrLoginFlow::kPollIntervalMs);
    drainEvents();
    EXPECT_TRUE(server.requestsTo(kStatusPath).isEmpty());
}

// Both switches happen without returning to the event loop. The flow starts from there and not
// inside switchMode(), so the second switch comes in time to prevent the request.
TEST_F(LoginScreenTest, SwitchingBackBeforeTheFlowStartsRequestsNothing) {
    LoginScreen& s = open();
    s.switchMode();
    s.switchMode();
    drainEvents();
    EXPECT_TRUE(server.requestsTo(kCreatePath).isEmpty());
}

TEST_F(LoginScreenTest, ClosingTheScreenCancelsTheQrTimer) {
    LoginScreen& s = open();
    s.switchMode();
    // The screen is destroyed below by the test itself, so TearDown finds none and skips its own
    // wait for a running poll.
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo(kStatusPath).size() == 1 && !s.qrFlow()->pollInFlight(); }));
    ASSERT_GT(clock->pendingCount(), 0);
    // The controller was given the same clock and may have timers of its own, so the count is
    // compared with its earlier value and not with zero.
    const int before = clock->pendingCount();
    // Destroys the screen, so s must not be used after this line.
    screen.reset();
    EXPECT_LT(clock->pendingCount(), before);
    // A timer left behind would fire here and send another status request.
    clock->advance(10 * orvane::QrLoginFlow::kPollIntervalMs);
    drainEvents();
    EXPECT_EQ(server.requestsTo(kStatusPath).size(), 1);
}
