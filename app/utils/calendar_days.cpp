/*
 * Converts between local wall-clock dates and instants, so that steps of a day follow the calendar
 * instead of adding 24 hours. Day stepping, day starts and the month grid find a date first, then
 * pass it to localDateTimeFromWallClock, which searches for the matching instant. That search and
 * the ISO text both take the zone's offset from offsetMsAt.
 */
#include "utils/calendar_days.h"

#include <cstdio>

#include <ctime>
#include <mutex>

namespace zd {
namespace {

// The local zone's offset from UTC in milliseconds at an instant.
qint64 offsetMsAt(qint64 utcMs) {
    static std::once_flag once;
    // localtime_r need not read the zone settings itself, so tzset runs once before the first
    // conversion.
    std::call_once(once, [] { tzset(); });
    // Rounds down before 1970 too: -1 ms becomes second -1, where plain division would give 0.
    const qint64 sec = utcMs >= 0 ? utcMs / 1000 : -((-utcMs + 999) / 1000);
    const time_t t = static_cast<time_t>(sec);
    struct tm out {};
    if (!localtime_r(&t, &out))
        return 0;
    return static_cast<qint64>(out.tm_gmtoff) * 1000;
}

} // namespace

QDateTime localDateTimeFromWallClock(const QDate &date, const QTime &time) {
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    const qint64 wallMs = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    constexpr qint64 kDay = 86'400'000;
    // The wall time is read as if it were UTC, so the offsets a day either side bracket a nearby
    // zone change.
    const qint64 before = offsetMsAt(wallMs - kDay);
    const qint64 after = offsetMsAt(wallMs + kDay);
    qint64 best = 0;
    bool found = false;
    for (qint64 offset : {before, after}) {
        const qint64 candidate = wallMs - offset;
        if (candidate + offsetMsAt(candidate) != wallMs)
            continue;
        // A repeated time matches both offsets; the earlier instant wins.
        if (!found || candidate < best)
            best = candidate;
        found = true;
    }
    if (!found) {
        // Skipped by the zone: the earlier (smaller) offset puts the time past the gap by
        // as much as it lies inside it.
        best = wallMs - std::min(before, after);
    }
    return QDateTime::fromMSecsSinceEpoch(best, Qt::LocalTime);
}

QDateTime addCalendarDays(const QDateTime &dateTime, qint64 days) {
    if (!dateTime.isValid())
        return dateTime;
    if (dateTime.timeSpec() != Qt::LocalTime)
        return dateTime.addDays(days);
    return localDateTimeFromWallClock(dateTime.date().addDays(days), dateTime.time());
}

QDateTime calendarDayStart(const QDateTime &dateTime, qint64 days) {
    if (!dateTime.isValid())
        return QDateTime();
    return localDateTimeFromWallClock(dateTime.date().addDays(days), QTime(0, 0));
}

QList<QDateTime> calendarMonthGridDays(const QDateTime &inMonth, int firstDayOfWeek) {
    QList<QDateTime> days;
    if (!inMonth.isValid())
        return days;
    const QDate first(inMonth.date().year(), inMonth.date().month(), 1);
    // Qt numbers weekdays 1 = Monday … 7 = Sunday; 7 and 0 both name Sunday here.
    const int lead = ((first.dayOfWeek() - firstDayOfWeek) % 7 + 7) % 7;
    days.reserve(42);
    // Six weeks always suffice: at most 6 leading days plus 31. If the 1st is a Wednesday and
    // weeks start on Sunday (7), lead is 3.
    for (int i = 0; i < 42; ++i)
        days.append(localDateTimeFromWallClock(first.addDays(i - lead), QTime(0, 0)));
    return days;
}

QString isoLocalWithMs(const QDateTime &at) {
    if (at.timeSpec() != Qt::LocalTime)
        return at.toString(Qt::ISODateWithMs);
    return isoLocalWithMs(at.toMSecsSinceEpoch());
}

QString isoLocalWithMs(qint64 utcMs) {
    const qint64 wall = utcMs + offsetMsAt(utcMs);
    qint64 days = wall / 86'400'000;
    qint64 msOfDay = wall % 86'400'000;
    // Division truncates towards zero, so -1 ms must become day -1 at 23:59:59.999.
    if (msOfDay < 0) {
        msOfDay += 86'400'000;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const qint64 z = days + 719468;
    // Years start in March here, putting the leap day last; an era is 400 years. Day 0 gives era
    // 4, yoe 369, doy 306, mp 10: 1 January 1970.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // The fixed four-digit format covers only years 0 to 9999.
    if (year < 0 || year > 9999)
        return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).toString(Qt::ISODateWithMs);
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", int(year), month, day,
                                int(msOfDay / 3'600'000), int(msOfDay / 60'000 % 60), int(msOfDay / 1000 % 60),
                                int(msOfDay % 1000));
    return QString::fromLatin1(buf, n);
}

} // namespace zd
