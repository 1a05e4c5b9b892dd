#include "core/errors/app_errors.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/serial_queue.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <climits>

using namespace orvane;
using testing_support::await;

TEST(SerialQueue, RunsJobsOneAfterAnotherInOrderAndSurvivesFailures) {
    SerialQueue queue;
    ManualClock clock;
    QStringList trace;
    auto job = [&](QString name, qint64 delay, bool fail) -> QCoro::Task<void> {
        co_await queue.run([&, name, delay, fail]() -> QCoro::Task<void> {
            trace << name + QStringLiteral(":start");
            co_await clock.sleep(delay);
            trace << name + QStringLiteral(":end");
            if (fail) throw StateError(name);
        });
    };
    bool failed = false;
    auto a = job(QStringLiteral("a"), 30, false);
    auto b = [&]() -> QCoro::Task<void> {
        try {
            co_await job(QStringLiteral("b"), 10, true);
        } catch (const StateError&) {
            failed = true;
        }
    }();
    auto c = job(QStringLiteral("c"), 0, false);
    EXPECT_EQ(queue.waiting(), 2);
    for (int i = 0; i < 10 && !c.isReady(); ++i) {
        clock.advance(30);
        testing_support::drainEvents();
    }
    EXPECT_TRUE(c.isReady());
    EXPECT_TRUE(failed);
    EXPECT_EQ(trace, (QStringList{"a:start", "a:end", "b:start", "b:end", "c:start", "c:end"}));
    EXPECT_FALSE(queue.busy());
}

TEST(SerialQueue, ReturnsTheJobValue) {
    SerialQueue queue;
    auto value = await(queue.run([]() -> QCoro::Task<int> { co_return 7; }));
    EXPECT_EQ(value, 7);
}

TEST(ManualClock, FiresInDueOrderAndCancels) {
    ManualClock clock(1000);
    QStringList fired;
    auto late = clock.schedule(500, [&] { fired << "late"; });
    auto early = clock.schedule(100, [&] { fired << "early"; });
    auto cancelled = clock.schedule(200, [&] { fired << "cancelled"; });
    cancelled->cancel();
    EXPECT_EQ(clock.nextDueMs(), 1100);
    clock.advance(1000);
    EXPECT_EQ(fired, (QStringList{"early", "late"}));
    EXPECT_EQ(clock.nowMs(), 2000);
    EXPECT_FALSE(late->isActive());
}

TEST(SystemClock, LongDelayIsArmedWithoutOverflow) {
    bool fired = false;
    auto call = Clock::system()->schedule(qint64(INT_MAX) * 3, [&] { fired = true; });
    testing_support::drainEvents();
    EXPECT_TRUE(call->isActive());
    EXPECT_FALSE(fired);
    call->cancel();
    EXPECT_FALSE(call->isActive());
}

TEST(FireAndForget, EscapedErrorReachesTheHandler) {
    QString seen;
    auto previous = setUncaughtErrorHandler([&](const QString& text, const QString&) { seen = text; });
    fireAndForget([]() -> QCoro::Task<void> {
        throw StateError(QStringLiteral("boom"));
        co_return;
    }());
    setUncaughtErrorHandler(previous);
    EXPECT_EQ(seen, QStringLiteral("Bad state: boom"));
}

TEST(AppErrors, ImApiExceptionTextHidesTheMessage) {
    ImApiException a(QStringLiteral("one")), b(QStringLiteral("two"));
    EXPECT_EQ(a.text(), b.text());
    EXPECT_EQ(a.message(), QStringLiteral("one"));
    HttpClientException http(HttpClientException::Kind::BadResponse, QStringLiteral("https://x/im/a?b=1"),
                             QStringLiteral("status 404"), 404);
    EXPECT_TRUE(http.text().startsWith(HttpClientException::kTypeName));
    EXPECT_EQ(http.path(), QStringLiteral("/im/a"));
}
