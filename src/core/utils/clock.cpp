/*
 * Provides one-shot timers over real time and over a hand-driven clock. The system clock wraps a
 * QTimer, so its calls need a running event loop in their thread; the manual clock keeps calls in
 * an ordered map that advance() drains. sleep() works on either through schedule().
 */
#include "core/utils/clock.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace orvane {
namespace {

// Keeps each slice within the int that QTimer takes, about 12.4 days. A 30-day delay runs as two
// full slices and one of 444516354 ms.
constexpr qint64 kMaxTimerSliceMs = INT_MAX / 2;

class QtScheduledCall : public ScheduledCall {
public:
    QtScheduledCall(qint64 delayMs, std::function<void()> callback)
        : remaining_(std::max<qint64>(0, delayMs)), callback_(std::move(callback)) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { onSlice(); });
        arm();
    }
    void cancel() override {
        timer_.stop();
        active_ = false;
    }
    bool isActive() const override { return active_; }

private:
    void arm() {
        const qint64 slice = std::min(remaining_, kMaxTimerSliceMs);
        // Subtracted at the start of the slice, so a zero in onSlice() means the whole delay has
        // passed.
        remaining_ -= slice;
        timer_.start(static_cast<int>(slice));
    }
    void onSlice() {
        if (remaining_ > 0) {
            arm();
            return;
        }
        active_ = false;
        // A copy on the stack outlives this object, which the callback may destroy: a resumed
        // sleep() does so when its frame ends.
        auto callback = callback_;
        callback();  // may destroy this
    }

    QTimer timer_;
    qint64 remaining_;
    bool active_ = true;
    std::function<void()> callback_;
};

class SystemClock : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    std::unique_ptr<ScheduledCall> schedule(qint64 delayMs, std::function<void()> callback) override {
        return std::make_unique<QtScheduledCall>(delayMs, std::move(callback));
    }
};

}  // namespace

QCoro::Task<void> Clock::sleep(qint64 delayMs) {
    struct Awaiter {
        Clock* clock;
        qint64 delay;
        std::unique_ptr<ScheduledCall>* call;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            *call = clock->schedule(delay, [handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };
    // A named awaiter holding plain pointers: GCC 12 destroys temporaries in co_await
    // expressions twice.
    std::unique_ptr<ScheduledCall> call;
    // The handle must stay in the coroutine frame, as dropping it would cancel the wake-up.
    Awaiter awaiter{this, delayMs, &call};
    co_await awaiter;
}

std::shared_ptr<Clock> Clock::system() {
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

// Holds the map weakly, so a handle may outlive its clock.
class ManualClock::Call : public ScheduledCall {
public:
    using Map = std::map<std::pair<qint64, quint64>, std::function<void()>>;
    Call(std::weak_ptr<Map> map, std::pair<qint64, quint64> key) : map_(std::move(map)), key_(key) {}
    ~Call() override { cancel(); }
    void cancel() override {
        if (auto map = map_.lock()) map->erase(key_);
    }
    bool isActive() const override {
        auto map = map_.lock();
        return map && map->count(key_) > 0;
    }

private:
    std::weak_ptr<Map> map_;
    std::pair<qint64, quint64> key_;
};

ManualClock::ManualClock(qint64 startMs)
    : now_(startMs), pending_(std::make_shared<std::map<std::pair<qint64, quint64>, std::function<void()>>>()) {}

std::unique_ptr<ScheduledCall> ManualClock::schedule(qint64 delayMs, std::function<void()> callback) {
    // The id breaks ties: calls due at the same time fire in the order they were scheduled.
    const auto key = std::make_pair(now_ + std::max<qint64>(0, delayMs), nextId_++);
    (*pending_)[key] = std::move(callback);
    return std::make_unique<Call>(pending_, key);
}

void ManualClock::advance(qint64 ms) {
    const qint64 target = now_ + ms;
    // The front is read again each round, so calls added by callbacks count too. From 0, a call
    // that repeats every 10 ms fires at 10 and 20 during advance(25).
    while (!pending_->empty() && pending_->begin()->first.first <= target) {
        auto it = pending_->begin();
        // Time doesn't step back for a call that setNow() has already passed.
        now_ = std::max(now_, it->first.first);
        auto callback = std::move(it->second);
        // Erased before it runs, so the callback sees itself as no longer pending and may change
        // the map.
        pending_->erase(it);
        callback();
    }
    now_ = target;
}

int ManualClock::pendingCount() const { return static_cast<int>(pending_->size()); }

qint64 ManualClock::nextDueMs() const { return pending_->empty() ? -1 : pending_->begin()->first.first; }

}  // namespace orvane
