#include "core/utils/serial_queue.h"

#include <QMetaObject>

namespace orvane {

SerialQueue::~SerialQueue() { close(); }

void SerialQueue::close() {
    state_->closed = true;
    // A waiter left suspended would never end; each resumes now and fails with Closed. One
    // already handed to the event loop fails the same way when it resumes.
    const std::deque<std::coroutine_handle<>> waiters = std::exchange(state_->waiters, {});
    for (const std::coroutine_handle<> waiter : waiters) waiter.resume();
}

void SerialQueue::release(const std::shared_ptr<State>& state) {
    if (state->waiters.empty() || state->closed) {
        state->busy = false;
        return;
    }
    auto next = state->waiters.front();
    state->waiters.pop_front();
    // Resume from the event loop, not from inside the finishing job, so long chains never
    // nest one coroutine's resumption in another's stack.
    resumeLater(state, next);
}

void SerialQueue::resumeLater(const std::shared_ptr<State>& state, std::coroutine_handle<> handle) {
    // The suspended job holds the state, and with it the context that delivers the call.
    QMetaObject::invokeMethod(
        &state->context, [handle]() { handle.resume(); }, Qt::QueuedConnection);
}

}  // namespace orvane
