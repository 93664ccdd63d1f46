#include "core/utils/budget_period.h"

#include "support/local_time_zone.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvanto;
using orvanto::test::LocalTimeZone;

namespace {

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

TEST(BudgetPeriod, MonthBoundariesInLocalTime)
{
    const struct
    {
        const char *name;
        const char *zone;
        const char *now;        // an instant, with its UTC offset
        const char *monthStart; // the instant the budget's month began
        const char *nextStart;
    } cases[] = {
            {"last second of a month", "Europe/Berlin", "2026-12-31T23:59:59.999+01:00",
             "2026-12-01T00:00:00+01:00", "2027-01-01T00:00:00+01:00"},
            {"first second of the next", "Europe/Berlin", "2027-01-01T00:00:00+01:00",
             "2027-01-01T00:00:00+01:00", "2027-02-01T00:00:00+01:00"},
            // 23:30 UTC on the 31st is already the next month east of Greenwich, not west of it.
            {"east of UTC", "Asia/Tokyo", "2026-12-31T23:30:00Z", "2027-01-01T00:00:00+09:00",
             "2027-02-01T00:00:00+09:00"},
            {"west of UTC", "America/New_York", "2027-01-01T03:30:00Z", "2026-12-01T00:00:00-05:00",
             "2027-01-01T00:00:00-05:00"},
            // Clocks go forward on 29 March: the month began in winter time, the next in summer.
            {"a month with a DST change", "Europe/Berlin", "2026-03-29T12:00:00+02:00",
             "2026-03-01T00:00:00+01:00", "2026-04-01T00:00:00+02:00"},
            {"a month that ends in winter time", "America/New_York", "2026-11-15T12:00:00-05:00",
             "2026-11-01T00:00:00-04:00", "2026-12-01T00:00:00-05:00"},
            // Midnight of 1 October 2023 did not exist there: the month began at 01:00.
            {"midnight skipped by DST", "America/Asuncion", "2023-10-01T04:00:00Z",
             "2023-10-01T01:00:00-03:00", "2023-11-01T00:00:00-03:00"},
            {"the second before the skipped midnight", "America/Asuncion", "2023-10-01T03:59:59Z",
             "2023-09-01T00:00:00-04:00", "2023-10-01T01:00:00-03:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const LocalTimeZone zone(c.zone);
        const QDateTime now = utc(c.now).toLocalTime();
        ASSERT_TRUE(now.isValid());
        EXPECT_EQ(monthStart(now).toMSecsSinceEpoch(), utc(c.monthStart).toMSecsSinceEpoch())
                << monthStart(now).toString(Qt::ISODate).toStdString();
        EXPECT_EQ(nextMonthStart(now).toMSecsSinceEpoch(), utc(c.nextStart).toMSecsSinceEpoch())
                << nextMonthStart(now).toString(Qt::ISODate).toStdString();
        // The same instant given in UTC belongs to the same local month.
        EXPECT_EQ(monthStart(now.toUTC()), monthStart(now));
    }
}

TEST(BudgetPeriod, StatusAgainstTheLimit)
{
    const struct
    {
        double spend;
        double limit;
        bool block;
        const char *level;
    } cases[] = {
            {8.4999, 10.0, true, "ok"},  {8.5, 10.0, true, "near"},     {9.99, 10.0, false, "near"},
            {10.0, 10.0, false, "over"}, {10.0, 10.0, true, "blocked"}, {50.0, 0.0, true, "ok"},
            {50.0, -1.0, true, "ok"},    {0.0, 10.0, true, "ok"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BudgetStatus::evaluate(c.spend, c.limit, c.block).levelName(), c.level)
                << c.spend << " of " << c.limit;
    }
}

TEST(BudgetPeriod, WatchTellsWhenTheMonthTurnsAndNotBefore)
{
    const LocalTimeZone zone("Europe/Berlin");
    QDateTime now = utc("2026-12-31T23:59:59.500+01:00").toLocalTime();
    MonthWatch watch;
    watch.setClock([&now] { return now; });
    QSignalSpy turned(&watch, &MonthWatch::monthChanged);

    // Armed for just after midnight, not for an hour later.
    EXPECT_GE(watch.nextCheckInMs(), 500);
    EXPECT_LE(watch.nextCheckInMs(), 1000);
    watch.check();
    EXPECT_EQ(turned.count(), 0);

    now = utc("2027-01-01T00:00:00.010+01:00").toLocalTime();
    watch.check();
    EXPECT_EQ(turned.count(), 1);
    EXPECT_EQ(watch.currentMonthStart(), monthStart(now));
    // Far from the next boundary it still looks at the clock every hour.
    EXPECT_EQ(watch.nextCheckInMs(), 60 * 60 * 1000);
    watch.check();
    EXPECT_EQ(turned.count(), 1);

    // A clock set back to another month counts as a turn as well.
    now = utc("2026-11-20T10:00:00+01:00").toLocalTime();
    watch.check();
    EXPECT_EQ(turned.count(), 2);
}

} // namespace
