/*
 * Exercises the coroutine helpers: a queue that runs jobs one at a time, the clocks, the runners
 * that keep a callable alive, and the reporting of errors nobody awaits. Most queue tests share a
 * pattern: start the jobs, advance a ManualClock to finish a sleep, then drain the event loop so
 * that the next job can begin. The traces record the order in which bodies really ran. Captures
 * matter throughout, since a coroutine lambda keeps its captures in the closure and not in its
 * frame.
 */
#include "core/errors/app_errors.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/serial_queue.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <utility>
#include <vector>

using namespace orvane;
using testing_support::await;

TEST(SerialQueue, RunsJobsOneAfterAnotherInOrderAndSurvivesFailures) {
    SerialQueue queue;
    ManualClock clock;
    QStringList trace;
    auto job = [&](QString name, qint64 delay, bool fail) -> QCoro::Task<void> {
        // `name`, `delay` and `fail` are copied into the closure, while the queue, clock and trace
        // are reached by reference and must outlive every step.
        auto step = [&, name, delay, fail]() -> QCoro::Task<void> {
            trace << name + QStringLiteral(":start");
            co_await clock.sleep(delay);
            trace << name + QStringLiteral(":end");
            if (fail) throw StateError(name);
        };
        auto turn = queue.run(step);
        co_await turn;
    };
    bool failed = false;
    auto a = job(QStringLiteral("a"), 30, false);
    // Named: the closure must outlive the task, which reads `job` and `failed` from it.
    auto catching = [&]() -> QCoro::Task<void> {
        try {
            co_await job(QStringLiteral("b"), 10, true);
        } catch (const StateError&) {
            failed = true;
        }
    };
    auto b = catching();
    auto c = job(QStringLiteral("c"), 0, false);
    // "a" started at once and is asleep on the clock; "b" and "c" are queued behind it. The
    // running job is not counted as waiting.
    EXPECT_EQ(queue.waiting(), 2);
    // Each round moves the clock by the longest delay, 30, and drains the loop so the next job
    // starts. The limit of 10 makes a stuck queue fail the test instead of hanging it.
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

// Destroying the queue treats its jobs differently: the waiting one ends with Closed and its body
// never runs, while the one already started keeps its own course and still delivers its value when
// the clock wakes it.
TEST(SerialQueue, DestroyingItEndsWaitingJobsUnrunAndLetsTheRunningOneFinish) {
    auto queue = std::make_unique<SerialQueue>();
    ManualClock clock;
    QStringList ran;
    auto job = [&](QString name) {
        return queue->run([&, name]() -> QCoro::Task<QString> {
            ran << name;
            co_await clock.sleep(10);
            co_return name;
        });
    };
    const auto running = testing_support::startTask(job(QStringLiteral("a")));
    const auto waiting = testing_support::startTask(job(QStringLiteral("b")));
    ASSERT_EQ(queue->waiting(), 1);
    queue.reset();
    // Ended by the destruction itself: nothing would ever resume it later.
    ASSERT_TRUE(waiting->done);
    ASSERT_TRUE(waiting->failure);
    EXPECT_THROW(std::rethrow_exception(waiting->failure), SerialQueue::Closed);
    EXPECT_FALSE(running->done);
    clock.advance(10);
    testing_support::drainEvents();
    ASSERT_TRUE(running->done);
    EXPECT_EQ(running->value, QStringLiteral("a"));
    EXPECT_EQ(ran, QStringList{QStringLiteral("a")});
}

TEST(SerialQueue, AJobHandedOnWhenTheQueueWentNeverRuns) {
    auto queue = std::make_unique<SerialQueue>();
    ManualClock clock;
    QStringList ran;
    auto job = [&](QString name) {
        return queue->run([&, name]() -> QCoro::Task<void> {
            ran << name;
            co_await clock.sleep(10);
        });
    };
    const auto first = testing_support::startTask(job(QStringLiteral("a")));
    const auto next = testing_support::startTask(job(QStringLiteral("b")));
    // The loop is deliberately not drained yet: "b" has left the waiting list, hence the count of
    // 0 below, but its body has not begun.
    clock.advance(10);  // "a" ends and hands the queue to "b" through the event loop
    ASSERT_TRUE(first->done);
    ASSERT_EQ(queue->waiting(), 0);
    queue.reset();
    // Only now would the hand-over reach "b". It must notice that the queue is gone and end with
    // Closed, so `ran` still holds just "a".
    testing_support::drainEvents();
    ASSERT_TRUE(next->done);
    ASSERT_TRUE(next->failure);
    EXPECT_THROW(std::rethrow_exception(next->failure), SerialQueue::Closed);
    EXPECT_EQ(ran, QStringList{QStringLiteral("a")});
}

// A job that waits for the next turn of the loop runs on after what the loop held already,
// keeps the queue meanwhile, and is resumed even when the queue went in between.
TEST(SerialQueue, ANextTurnLetsTheLoopRunFirstAndKeepsTheQueue) {
    auto queue = std::make_unique<SerialQueue>();
    QObject context;
    QStringList trace;
    // Posted before the first job starts, so it is already in the loop when that job asks for its
    // next turn and must come out between "a:start" and "a:end".
    QMetaObject::invokeMethod(&context, [&] { trace << QStringLiteral("posted"); }, Qt::QueuedConnection);
    const auto first = testing_support::startTask(queue->run([&]() -> QCoro::Task<void> {
        trace << QStringLiteral("a:start");
        SerialQueue::Turn turn = queue->nextTurn();
        co_await turn;
        trace << QStringLiteral("a:end");
    }));
    const auto second = testing_support::startTask(queue->run([&]() -> QCoro::Task<void> {
        trace << QStringLiteral("b");
        co_return;
    }));
    // A job on an idle queue starts inside run() itself, before any event is processed.
    EXPECT_EQ(trace, QStringList{QStringLiteral("a:start")});
    EXPECT_EQ(queue->waiting(), 1);
    testing_support::drainEvents();
    EXPECT_TRUE(first->done && second->done);
    EXPECT_EQ(trace, (QStringList{QStringLiteral("a:start"), QStringLiteral("posted"), QStringLiteral("a:end"),
                                  QStringLiteral("b")}));

    trace.clear();
    // `q` is a copy of the raw pointer, used only up to nextTurn(), which runs before the reset
    // below. After the co_await the body touches nothing of the queue.
    const auto gone = testing_support::startTask(queue->run([&, q = queue.get()]() -> QCoro::Task<void> {
        SerialQueue::Turn turn = q->nextTurn();
        co_await turn;
        trace << QStringLiteral("resumed");
    }));
    queue.reset();
    testing_support::drainEvents();
    EXPECT_TRUE(gone->done);
    EXPECT_EQ(trace, QStringList{QStringLiteral("resumed")});
}

// Each runner is handed a coroutine callable whose closure lives on the heap and is dropped
// right after the hand-over; the body reads its captures only after it resumed. A runner that
// does not keep its own copy until the task ends reads freed memory (the sanitizer build
// stops on it; others may read garbage or crash).
TEST(CoroutineCallables, RunnersKeepTheCallableUntilItsTaskEnds) {
    using Start = std::function<QCoro::Task<void>(std::function<QCoro::Task<void>()>&, SerialQueue&)>;
    // The runners take `fn` by reference, so keeping the callable alive is left to the helper
    // under test and not to this table. The last entry returns a task that is done at once; there
    // only `seen` shows that the body finished.
    const std::vector<std::pair<const char*, Start>> runners{
        {"SerialQueue::run", [](auto& fn, SerialQueue& queue) { return queue.run(fn); }},
        {"callHeld", [](auto& fn, SerialQueue&) { return callHeld(fn); }},
        {"fireAndForget",
         [](auto& fn, SerialQueue&) -> QCoro::Task<void> {
             fireAndForget(fn);
             co_return;
         }},
    };
    for (const auto& [name, start] : runners) {
        SCOPED_TRACE(name);
        ManualClock clock;
        SerialQueue queue;
        QString seen;
        std::function<QCoro::Task<void>()> fn = [&clock, &seen,
                                                 text = QStringLiteral("kept")]() -> QCoro::Task<void> {
            co_await clock.sleep(10);
            seen = text;
        };
        const auto pending = testing_support::startTask(start(fn, queue));
        // Destroys the caller's closure while the body is asleep. The clock then wakes the body,
        // which reads `text` and has to find it in the helper's copy.
        fn = nullptr;
        clock.advance(10);
        testing_support::drainEvents();
        EXPECT_EQ(seen, QStringLiteral("kept"));
        EXPECT_TRUE(pending->done);
        EXPECT_FALSE(pending->failure);
    }
}

TEST(ManualClock, FiresInDueOrderAndCancels) {
    ManualClock clock(1000);
    QStringList fired;
    auto late = clock.schedule(500, [&] { fired << "late"; });
    auto early = clock.schedule(100, [&] { fired << "early"; });
    auto cancelled = clock.schedule(200, [&] { fired << "cancelled"; });
    cancelled->cancel();
    // The clock starts at 1000, so "early" is due at 1100 and "late" at 1500. Advancing by 1000
    // reaches 2000 and passes both; they fire by due time, not in the order they were scheduled.
    EXPECT_EQ(clock.nextDueMs(), 1100);
    clock.advance(1000);
    EXPECT_EQ(fired, (QStringList{"early", "late"}));
    EXPECT_EQ(clock.nowMs(), 2000);
    EXPECT_FALSE(late->isActive());
}

TEST(SystemClock, LongDelayIsArmedWithoutOverflow) {
    bool fired = false;
    // Converted to qint64 before multiplying, as the product does not fit an int. It is about 74
    // days in milliseconds; cut down to an int it could turn negative or short and fire early.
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
        // Never reached, but its presence makes the lambda a coroutine, so the exception is stored
        // in the task instead of leaving the call directly.
        co_return;
    }());
    // Restored before the test ends because the handler writes to the local `seen`. The loop is
    // not drained first, so the error has to be reported during the call above.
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
