#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>

namespace devserver {

// Ids of one kind. Seeded rows take small fixed ids, so a client that kept them finds the same
// rows after a restart; once the seed is laid out, ids follow the wall clock in microseconds
// (at least one step per id), so a server started again, with or without its data folder,
// never hands out an id it gave before.
class IdSequence {
public:
    explicit IdSequence(qint64 first) : next_(first) {}

    qint64 take() {
        const qint64 id = followClock_ ? std::max(next_, clockMicros()) : next_;
        next_ = id + 1;
        return id;
    }
    void followClock() { followClock_ = true; }
    qint64 next() const { return next_; }
    // A restored sequence never goes back below what it would hand out now.
    void restore(qint64 next) { next_ = std::max(next_, next); }

private:
    static qint64 clockMicros() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    qint64 next_;
    bool followClock_ = false;
};

}  // namespace devserver
