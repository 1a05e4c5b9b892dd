/*
 * Feeds jobs from coroutines to one thread through a queue guarded by mutex_. submit() wraps a
 * call so that its result is stored on the worker and the waiting coroutine is then resumed
 * through the event loop of replyContext_'s thread. Once refusing_ is set, new calls fail at once,
 * while stopping_ lets the loop finish the queue before it ends.
 */
#include "data/local/sqlite_worker.h"

#include <sqlite3.h>

SqliteWorker::SqliteWorker() : replyContext_(std::make_unique<QObject>()), thread_([this] { loop(); }) {}

SqliteWorker::~SqliteWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        refusing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Replies still posted to the context are dropped with it.
}

bool SqliteWorker::submit(std::shared_ptr<CallBase> call, std::coroutine_handle<> resume, bool last) {
    {
        std::lock_guard lock(mutex_);
        if (!refusing_ || last) {
            refusing_ = refusing_ || last;
            QObject* context = replyContext_.get();
            jobs_.push_back([this, call, resume, context] {
                call->execute(connection_);
                QMetaObject::invokeMethod(context, [resume] { resume.resume(); }, Qt::QueuedConnection);
            });
            wake_.notify_one();
            return true;
        }
    }
    // The false return resumes the coroutine at once, and take() then rethrows this error.
    call->refuse(std::make_exception_ptr(SqliteError::closed()));
    return false;
}

QCoro::Task<void> SqliteWorker::stop() {
    // A second stop() returns at once, even while the first is still waiting for the queue.
    if (isStopped()) co_return;
    std::function<void(Slot&)> close = [](Slot& slot) { slot.reset(); };
    auto call = std::make_shared<Call<void>>();
    call->job = std::move(close);
    std::shared_ptr<CallBase> base = call;
    // The close job is the last one taken: later jobs are refused.
    Awaiter awaiter{this, &base, true};
    co_await awaiter;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    call->take();
}

bool SqliteWorker::isStopped() const {
    std::lock_guard lock(mutex_);
    return refusing_;
}

void SqliteWorker::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // stopping_ alone does not end the loop: queued jobs run first, outside the lock so
            // that submit() is not held up.
            if (jobs_.empty()) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
    connection_.reset();
}
