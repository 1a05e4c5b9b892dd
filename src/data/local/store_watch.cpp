/*
 * Reruns a query when changed() reports something new, without two runs overlapping. The object
 * and its running loop share State, so the loop can finish after the StoreWatch is gone, and it
 * learns of that through cancelled. The flags carry no lock: calls and the loop's resumptions
 * belong on one thread.
 */
#include "data/local/store_watch.h"

#include "core/utils/async.h"

#include <QObject>

#include <vector>

struct StoreWatch::State {
    Query query;
    ErrorHandler onError;
    std::vector<QMetaObject::Connection> subscriptions;
    bool cancelled = false;
    bool inFlight = false;
    bool again = false;
};

StoreWatch::StoreWatch(Query query, ErrorHandler onError) : state_(std::make_shared<State>()) {
    state_->query = std::move(query);
    state_->onError = std::move(onError);
}

StoreWatch::~StoreWatch() { cancel(); }

void StoreWatch::start() { changed(); }

void StoreWatch::changed() {
    if (state_->cancelled) return;
    if (state_->inFlight) {
        state_->again = true;
        return;
    }
    orvane::fireAndForget(run(state_), QStringLiteral("StoreWatch"));
}

void StoreWatch::cancel() {
    if (state_->cancelled) return;
    state_->cancelled = true;
    for (const QMetaObject::Connection& subscription : state_->subscriptions) QObject::disconnect(subscription);
    // The loop may still hold the state; the callbacks go now, with what they captured.
    state_->onError = nullptr;
}

bool StoreWatch::isCancelled() const { return state_->cancelled; }

void StoreWatch::setSubscription(QMetaObject::Connection connection) {
    // Drops those from addSubscription() too, so set this one first.
    for (const QMetaObject::Connection& subscription : state_->subscriptions) QObject::disconnect(subscription);
    state_->subscriptions = {std::move(connection)};
}

void StoreWatch::addSubscription(QMetaObject::Connection connection) {
    // cancel() does its disconnecting only once, so a connection that comes later must be dropped
    // here.
    if (state_->cancelled) {
        QObject::disconnect(connection);
        return;
    }
    state_->subscriptions.push_back(std::move(connection));
}

QCoro::Task<void> StoreWatch::run(std::shared_ptr<State> state) {
    state->inFlight = true;
    do {
        // Cleared before the query starts, so a change that arrives during it is kept for another
        // pass.
        state->again = false;
        try {
            // A lambda coroutine reads its captures from the object it was called on, so this copy
            // in the frame must outlive the await.
            Query query = state->query;
            co_await query(state->cancelled);
        } catch (...) {
            // A failed query delivers nothing; a change that came meanwhile still runs again.
            if (!state->cancelled) {
                if (state->onError) {
                    state->onError(std::current_exception());
                } else {
                    orvane::reportUncaughtError(std::current_exception(), QStringLiteral("StoreWatch"));
                }
            }
        }
    } while (state->again && !state->cancelled);
    state->inFlight = false;
}
