#pragma once
// Calendar arithmetic on the local wall clock. A wall-clock time that the local zone skips
// (the hour lost when clocks go forward) resolves to the instant after the gap: 02:30 on a
// day that jumps from 02:00 to 03:00 becomes 03:30. A time the zone passes twice (the hour
// repeated when clocks go back) resolves to its first instant. Qt's own resolution of such
// times differs between versions, so it is done here from the zone's offsets.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QTime>

namespace zd {

// The local date-time showing `date` and `time` on the wall clock, by the rule above.
QDateTime localDateTimeFromWallClock(const QDate &date, const QTime &time);

// `days` calendar days after `dateTime` with the same time of day (hour to milliseconds): a
// UTC date-time stays UTC; a local one is rebuilt from its local fields, so the wall-clock
// time survives a daylight-saving change.
QDateTime addCalendarDays(const QDateTime &dateTime, qint64 days);

// Local midnight starting the calendar day `days` days after the calendar day of `dateTime`
// (its own fields: a UTC date-time counts by its UTC date); the result is local time.
QDateTime calendarDayStart(const QDateTime &dateTime, qint64 days);

// The 42 days (six weeks) of a month grid for the month holding `inMonth`, each at local
// midnight: the grid starts on `firstDayOfWeek` (0 = Sunday … 6 = Saturday, 7 also Sunday)
// on or before the 1st and runs into the next month.
QList<QDateTime> calendarMonthGridDays(const QDateTime &inMonth, int firstDayOfWeek);

// `at` as Qt's ISO form with milliseconds writes it ("yyyy-MM-ddTHH:mm:ss.zzz" for a local
// time), from one zone-offset lookup rather than a formatted date and time.
QString isoLocalWithMs(const QDateTime &at);
// The same for the local time of an instant, from one local-time lookup.
QString isoLocalWithMs(qint64 utcMs);

} // namespace zd
