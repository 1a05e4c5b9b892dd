#include "core/utils/local_time.h"

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using orvane::LocalTimeBatch;
using ScopedZone = testing_support::ScopedTimeZone;

namespace {

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC();
}

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

struct Case {
    const char* instant;  // ISO 8601 with its zone
    const char* local;    // the clock reading in the test's zone
    int offset;           // seconds east of UTC
};

// One batch converts every instant in order, so the cached stretch must follow each
// daylight-saving change (forward, backward, and back across it again).
void expectBatch(const Case* begin, const Case* end) {
    LocalTimeBatch batch;
    for (const Case* c = begin; c != end; ++c) {
        const QDateTime instant = QDateTime::fromString(QString::fromLatin1(c->instant), Qt::ISODateWithMs);
        ASSERT_TRUE(instant.isValid()) << c->instant;
        const QDateTime local = batch.toLocal(instant);
        EXPECT_EQ(local.toString(kFormat), QString::fromLatin1(c->local)) << c->instant;
        EXPECT_EQ(local.offsetFromUtc(), c->offset) << c->instant;
        EXPECT_EQ(local.toMSecsSinceEpoch(), instant.toMSecsSinceEpoch()) << c->instant;
        // Qt's own conversion, which asks the C library each time, agrees.
        EXPECT_EQ(local.toString(kFormat), instant.toLocalTime().toString(kFormat)) << c->instant;
        EXPECT_EQ(local.date(), instant.toLocalTime().date()) << c->instant;
    }
}

TEST(LocalTimeBatch, FollowsDaylightSavingChangesInsideOneBatch) {
    {
        ScopedZone zone("Europe/Berlin");
        const Case cases[] = {
            {"2026-03-28T12:00:00Z", "2026-03-28 13:00:00.000", 3600},
            {"2026-03-29T00:59:59.999Z", "2026-03-29 01:59:59.999", 3600},
            {"2026-03-29T01:00:00Z", "2026-03-29 03:00:00.000", 7200},  // the hour skipped
            {"2026-03-29T00:30:00Z", "2026-03-29 01:30:00.000", 3600},  // back before it
            {"2026-07-01T10:00:00+08:00", "2026-07-01 04:00:00.000", 7200},
            {"2026-10-25T00:30:00Z", "2026-10-25 02:30:00.000", 7200},  // the hour repeated, first
            {"2026-10-25T01:30:00Z", "2026-10-25 02:30:00.000", 3600},  // and again
            {"2000-01-01T00:00:00Z", "2000-01-01 01:00:00.000", 3600},
            {"2099-07-01T00:00:00Z", "2099-07-01 02:00:00.000", 7200},  // past the zone file's table
        };
        expectBatch(std::begin(cases), std::end(cases));
    }
    {
        ScopedZone zone("America/New_York");
        const Case cases[] = {
            {"2026-03-08T06:59:59Z", "2026-03-08 01:59:59.000", -5 * 3600},
            {"2026-03-08T07:00:00Z", "2026-03-08 03:00:00.000", -4 * 3600},
            {"2026-11-01T05:30:00Z", "2026-11-01 01:30:00.000", -4 * 3600},
            {"2026-11-01T06:30:00Z", "2026-11-01 01:30:00.000", -5 * 3600},
            {"2026-03-01T12:00:00Z", "2026-03-01 07:00:00.000", -5 * 3600},
        };
        expectBatch(std::begin(cases), std::end(cases));
    }
    {
        ScopedZone zone("UTC");
        const Case cases[] = {
            {"2026-03-29T01:00:00+02:00", "2026-03-28 23:00:00.000", 0},
            {"1969-12-31T23:59:59Z", "1969-12-31 23:59:59.000", 0},
        };
        expectBatch(std::begin(cases), std::end(cases));
    }
}

TEST(LocalTimeBatch, LocalAndInvalidTimesComeBackUnchanged) {
    ScopedZone zone("Europe/Berlin");
    LocalTimeBatch batch;
    const QDateTime local(QDate(2026, 5, 1), QTime(8, 0), Qt::LocalTime);
    EXPECT_EQ(batch.toLocal(local).timeSpec(), Qt::LocalTime);
    EXPECT_EQ(batch.toLocal(local), local);
    EXPECT_FALSE(batch.toLocal(QDateTime()).isValid());
}

// A clock reading in local time goes back to its instant; a reading a transition skips or
// repeats gets QDateTime's own answer.
TEST(LocalTimeBatch, LocalReadingsToInstants) {
    ScopedZone zone("Europe/Berlin");
    const QTime times[] = {QTime(12, 0), QTime(2, 30), QTime(1, 59, 59, 999), QTime(3, 0)};
    const QDate days[] = {QDate(2026, 3, 27),  QDate(2026, 3, 29), QDate(2026, 3, 30), QDate(2026, 10, 25),
                          QDate(2026, 10, 24), QDate(2026, 6, 1),  QDate(1999, 12, 31)};
    LocalTimeBatch batch;
    for (const QDate& day : days) {
        for (const QTime& time : times) {
            const QDateTime local(day, time, Qt::LocalTime);
            EXPECT_EQ(batch.toMSecsSinceEpoch(local), local.toMSecsSinceEpoch())
                << qPrintable(local.toString(kFormat));
        }
    }
    EXPECT_EQ(batch.toMSecsSinceEpoch(utc("2026-03-29T01:00:00Z")),
              utc("2026-03-29T01:00:00Z").toMSecsSinceEpoch());
    EXPECT_EQ(batch.offsetAt(utc("2026-07-01T00:00:00Z").toMSecsSinceEpoch()), 7200);
    EXPECT_EQ(batch.offsetAt(utc("2026-12-01T00:00:00Z").toMSecsSinceEpoch()), 3600);
}

}  // namespace
