#include "services/reminders/lunar_calendar.h"

#include <QDateTime>
#include <QtDebug>
#include <memory>
#include <unicode/ucal.h>

namespace zd {
namespace {

struct CalendarCloser {
    void operator()(UCalendar *c) const { ucal_close(c); }
};

// One calendar per thread, opened on first use. Dates are taken at noon UTC, so the zone
// of the device plays no part in which day is meant.
UCalendar *chineseCalendar() {
    thread_local std::unique_ptr<UCalendar, CalendarCloser> cal = [] {
        UErrorCode status = U_ZERO_ERROR;
        static const UChar utc[] = {u'U', u'T', u'C', 0};
        UCalendar *c = ucal_open(utc, -1, "zh@calendar=chinese", UCAL_DEFAULT, &status);
        if (U_FAILURE(status)) {
            qWarning().noquote() << "[LunarCalendar] cannot open the Chinese calendar:" << u_errorName(status);
            if (c)
                ucal_close(c);
            c = nullptr;
        }
        return std::unique_ptr<UCalendar, CalendarCloser>(c);
    }();
    return cal.get();
}

qint64 noonUtcMs(const QDate &date) {
    return QDateTime(date, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
}

} // namespace

std::optional<LunarDate> solarToLunar(const QDate &date) {
    UCalendar *cal = chineseCalendar();
    if (!cal || !date.isValid())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    ucal_clear(cal);
    ucal_setMillis(cal, static_cast<UDate>(noonUtcMs(date)), &status);
    LunarDate l;
    l.era = ucal_get(cal, UCAL_ERA, &status);
    l.year = ucal_get(cal, UCAL_YEAR, &status);
    l.month = ucal_get(cal, UCAL_MONTH, &status) + 1;
    l.isLeapMonth = ucal_get(cal, UCAL_IS_LEAP_MONTH, &status) != 0;
    l.day = ucal_get(cal, UCAL_DATE, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return l;
}

std::optional<QDate> lunarToSolar(const LunarDate &lunar) {
    UCalendar *cal = chineseCalendar();
    if (!cal || lunar.month < 1 || lunar.month > 12 || lunar.day < 1 || lunar.day > 30)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    ucal_clear(cal);
    ucal_setAttribute(cal, UCAL_LENIENT, 0);
    ucal_set(cal, UCAL_ERA, lunar.era);
    ucal_set(cal, UCAL_YEAR, lunar.year);
    ucal_set(cal, UCAL_MONTH, lunar.month - 1);
    ucal_set(cal, UCAL_IS_LEAP_MONTH, lunar.isLeapMonth ? 1 : 0);
    ucal_set(cal, UCAL_DATE, lunar.day);
    ucal_set(cal, UCAL_HOUR_OF_DAY, 12);
    const UDate ms = ucal_getMillis(cal, &status);
    ucal_setAttribute(cal, UCAL_LENIENT, 1);
    if (U_FAILURE(status))
        return std::nullopt;
    const QDate solar = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC).date();
    // ICU may still move a date that does not exist onto a neighbour (a leap flag on a month
    // that has no leap month this year, a 30th in a month of 29 days); such a date counts
    // only after an exact round trip. Every year has months 1 to 12 of at least 29 days, so
    // any other date exists and needs no check.
    if (!lunar.isLeapMonth && lunar.day <= 29)
        return solar;
    const std::optional<LunarDate> back = solarToLunar(solar);
    if (!back || !(*back == lunar))
        return std::nullopt;
    return solar;
}

LunarDate nextLunarYear(LunarDate lunar) {
    if (++lunar.year > 60) {
        lunar.year = 1;
        ++lunar.era;
    }
    return lunar;
}

} // namespace zd
