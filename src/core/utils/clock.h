#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>

namespace orvane {

// A pending one-shot call; cancelled when cancel() is called or the handle is destroyed.
class ScheduledCall {
public:
    virtual ~ScheduledCall() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Time and one-shot timers, injectable so that rules about "now" and long delays can be
// tested without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    // Epoch milliseconds.
    virtual qint64 nowMs() const = 0;
    // Calls `callback` once after `delayMs` (negative counts as 0). Delays longer than a
    // Qt timer holds are re-armed, never overflowed.
    virtual std::unique_ptr<ScheduledCall> schedule(qint64 delayMs, std::function<void()> callback) = 0;

    // Completes after `delayMs`.
    QCoro::Task<void> sleep(qint64 delayMs);

    static std::shared_ptr<Clock> system();
};

// A clock that only moves when told; timers fire in due order during advance().
class ManualClock : public Clock {
public:
    explicit ManualClock(qint64 startMs = 1'700'000'000'000);
    qint64 nowMs() const override { return now_; }
    std::unique_ptr<ScheduledCall> schedule(qint64 delayMs, std::function<void()> callback) override;
    void setNow(qint64 ms) { now_ = ms; }
    // Moves time forward, firing every call that falls due on the way, in order.
    void advance(qint64 ms);
    int pendingCount() const;
    // Due time of the earliest pending call, or -1.
    qint64 nextDueMs() const;

private:
    struct Entry;
    class Call;
    qint64 now_;
    quint64 nextId_ = 0;
    std::shared_ptr<std::map<std::pair<qint64, quint64>, std::function<void()>>> pending_;
};

}  // namespace orvane
