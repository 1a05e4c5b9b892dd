#include "core/utils/serial_queue.h"

#include <QMetaObject>

namespace orvane {

SerialQueue::~SerialQueue() { state_->destroyed = true; }

void SerialQueue::release(const std::shared_ptr<State>& state) {
    if (state->waiters.empty() || state->destroyed) {
        state->busy = false;
        return;
    }
    auto next = state->waiters.front();
    state->waiters.pop_front();
    // Resume from the event loop, not from inside the finishing job, so long chains never
    // nest one coroutine's resumption in another's stack.
    QMetaObject::invokeMethod(
        &state->context, [next]() { next.resume(); }, Qt::QueuedConnection);
}

}  // namespace orvane
