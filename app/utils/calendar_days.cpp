#include "utils/calendar_days.h"

#include <ctime>
#include <mutex>

namespace zd {
namespace {

// The local zone's offset from UTC in milliseconds at an instant.
qint64 offsetMsAt(qint64 utcMs) {
    static std::once_flag once;
    std::call_once(once, [] { tzset(); });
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
    const qint64 before = offsetMsAt(wallMs - kDay);
    const qint64 after = offsetMsAt(wallMs + kDay);
    qint64 best = 0;
    bool found = false;
    for (qint64 offset : {before, after}) {
        const qint64 candidate = wallMs - offset;
        if (candidate + offsetMsAt(candidate) != wallMs)
            continue;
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

} // namespace zd
