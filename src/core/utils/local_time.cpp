/*
 * Turns instants into local date and clock readings and back, keeping one UTC offset together with
 * the stretch [from_, until_) it holds for. Lookups try that stretch first, then let refresh load
 * another, and fall back on Qt's own local time when the zone cannot serve. localTimeOf shares one
 * such batch per thread and replaces it once it is a second old.
 */
#include "core/utils/local_time.h"

#include <QElapsedTimer>

namespace orvane {

namespace {

constexpr qint64 kMSecsPerDay = 24LL * 3600 * 1000;
// Offsets from UTC stay under a day, so a clock reading further than that from a transition
// is neither skipped nor repeated by it.
constexpr qint64 kAmbiguousReadingMs = kMSecsPerDay;
constexpr qint64 kEpochJulianDay = 2440588;  // 1970-01-01
constexpr qint64 kSharedBatchLifeMs = 1000;

// The clock reading counted as if it were UTC: 1970-01-02 00:00:01 gives 1 * 86400000 + 1000 =
// 86401000.
qint64 wallClockMs(const QDateTime& time) {
    return (time.date().toJulianDay() - kEpochJulianDay) * kMSecsPerDay + time.time().msecsSinceStartOfDay();
}

}  // namespace

LocalTimeBatch::LocalTimeBatch() = default;

bool LocalTimeBatch::refresh(qint64 epochMs) {
    if (!usable_) return false;
    if (!zone_) {
        zone_ = QTimeZone::systemTimeZone();
        if (!zone_->isValid()) {
            usable_ = false;
            return false;
        }
    }
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC);
    const int offset = zone_->offsetFromUtc(at);
    // Qt's local times come from the C library, which reads the zone on its own: the batch is
    // used only while both agree.
    if (QDateTime::fromMSecsSinceEpoch(epochMs, Qt::LocalTime).offsetFromUtc() != offset) {
        // This lasts for the rest of the batch: a stretch loaded earlier still answers, and other
        // instants go to Qt.
        usable_ = false;
        return false;
    }
    // previousTransition looks strictly before its argument, so the extra millisecond lets a
    // transition exactly at epochMs count as the start of its own stretch.
    const QTimeZone::OffsetData previous = zone_->previousTransition(at.addMSecs(1));
    const QTimeZone::OffsetData next = zone_->nextTransition(at);
    const qint64 from =
        previous.atUtc.isValid() ? previous.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 until =
        next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    if (from > epochMs || until <= epochMs) {
        usable_ = false;
        return false;
    }
    from_ = from;
    until_ = until;
    offset_ = offset;
    return true;
}

int LocalTimeBatch::offsetAt(qint64 epochMs) {
    if ((epochMs >= from_ && epochMs < until_) || refresh(epochMs)) return offset_;
    return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::LocalTime).offsetFromUtc();
}

QDateTime LocalTimeBatch::fromMSecsSinceEpoch(qint64 epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::OffsetFromUTC, offsetAt(epochMs));
}

QDateTime LocalTimeBatch::toLocal(const QDateTime& time) {
    if (!time.isValid() || time.timeSpec() == Qt::LocalTime) return time;
    return fromMSecsSinceEpoch(time.toMSecsSinceEpoch());
}

qint64 LocalTimeBatch::toMSecsSinceEpoch(const QDateTime& time) {
    if (!time.isValid() || time.timeSpec() != Qt::LocalTime) return time.toMSecsSinceEpoch();
    const qint64 wall = wallClockMs(time);
    const auto inStretch = [&](qint64 utc) {
        return utc - kAmbiguousReadingMs >= from_ && utc + kAmbiguousReadingMs < until_;
    };
    if (until_ > from_ && inStretch(wall - offset_ * 1000LL)) return wall - offset_ * 1000LL;
    // The first guess used the offset of whatever stretch was loaded, zero at the start. refresh
    // may change offset_, so the instant is worked out and tested again.
    if (refresh(wall - offset_ * 1000LL) && inStretch(wall - offset_ * 1000LL))
        return wall - offset_ * 1000LL;
    return time.toMSecsSinceEpoch();
}

QDateTime localTimeOf(const QDateTime& time) {
    struct Shared {
        std::optional<LocalTimeBatch> batch;
        QElapsedTimer age;
    };
    thread_local Shared shared;
    // The timer starts together with the batch, so its age is read only once a batch exists.
    if (!shared.batch || shared.age.elapsed() >= kSharedBatchLifeMs) {
        shared.batch.emplace();
        shared.age.start();
    }
    return shared.batch->toLocal(time);
}

}  // namespace orvane
