#pragma once

// Local wall-clock times for a batch of instants (a list's rows, a merge, a count). Qt's own
// conversions ask the C library for the zone at every call, and with TZ unset each of those
// also checks /etc/localtime on disk. A batch looks the system zone's offset up once per
// stretch between two of its transitions instead, so a daylight-saving change inside the
// batch is still honoured. Make one per batch, on the stack: the zone is read when the batch
// is made, so a later change of the system zone reaches the next batch.

#include <QDateTime>
#include <QTimeZone>

#include <limits>
#include <optional>

namespace orvane {

class LocalTimeBatch {
public:
    LocalTimeBatch();

    // The same instant as local time: the date and clock reading toLocalTime() gives, held as
    // an offset from UTC so that reading or formatting it needs no further lookup. Local and
    // invalid times come back unchanged.
    QDateTime toLocal(const QDateTime& time);
    // The local time of an instant in milliseconds since the epoch (see toLocal).
    QDateTime fromMSecsSinceEpoch(qint64 epochMs);
    // Milliseconds since the epoch of `time`, a local time included (QDateTime's own answer
    // for one close to a transition, where a clock reading may be ambiguous).
    qint64 toMSecsSinceEpoch(const QDateTime& time);
    // The system zone's offset from UTC in seconds at the instant.
    int offsetAt(qint64 epochMs);

private:
    // Makes [from_, until_) the stretch holding `epochMs`; false when the zone cannot be used.
    bool refresh(qint64 epochMs);

    std::optional<QTimeZone> zone_;  // read on first need
    bool usable_ = true;
    qint64 from_ = 0;
    qint64 until_ = 0;  // empty until the first lookup
    int offset_ = 0;
};

// For one row's text where no batch is at hand (a painted row, a label rule): the conversion
// of LocalTimeBatch::toLocal through a batch kept per thread and made afresh every second,
// so a change of the system zone shows within a second.
QDateTime localTimeOf(const QDateTime& time);

}  // namespace orvane
