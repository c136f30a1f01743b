/*
 * Turns a date into the small text under its day number, and supplies the day keys, month names
 * and colours used around it. A label is chosen by trying sources in order: United States holiday,
 * lunar festival, solar term, then the lunar month or day name. Solar terms are calculated from
 * the sun's position, while lunar dates come from solarToLunar. The cache in front of this keeps
 * finished labels under a key made of both switches and the day key.
 */
#include "main/calendar/calendar_labels.h"

#include "l10n/app_localizations.h"
#include "services/reminders/lunar_calendar.h"
#include "theme/color_scheme.h"
#include "utils/date_display.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <cmath>

namespace zd {

namespace {

// The display locale is read on each call, so a changed language shows up in the next month name
// requested.
std::unique_ptr<AppLocalizations> calendarLabelTexts() { return localizationsOrEnglish(QLocale(displayLocale())); }

// Multiplies the alpha the colour already has instead of replacing it: a colour at 0.5 with
// opacity 0.06 ends at 0.03. The colour is a copy, so the scheme keeps its own.
QColor calWithOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// The sun's apparent ecliptic longitude in degrees (0 … 360) at an instant, by the
// low-precision solar theory (good to about 0.01°, a quarter of an hour of the sun's path).
double calSunLongitude(qint64 utcMs) {
    constexpr double kPi = 3.14159265358979323846;
    const double rad = kPi / 180.0;
    // Milliseconds become days, counted from the Julian date of the Unix epoch: utcMs 0 gives
    // 2440587.5. The next line turns that into Julian centuries from the J2000 epoch, negative for
    // earlier dates.
    const double julianDay = double(utcMs) / 86'400'000.0 + 2440587.5;
    const double t = (julianDay - 2451545.0) / 36525.0;
    const double meanLongitude = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
    const double meanAnomaly = (357.52911 + 35999.05029 * t - 0.0001537 * t * t) * rad;
    const double centre = (1.914602 - 0.004817 * t - 0.000014 * t * t) * std::sin(meanAnomaly)
                          + (0.019993 - 0.000101 * t) * std::sin(2 * meanAnomaly)
                          + 0.000289 * std::sin(3 * meanAnomaly);
    const double node = (125.04 - 1934.136 * t) * rad;
    const double apparent = meanLongitude + centre - 0.00569 - 0.00478 * std::sin(node);
    // std::fmod keeps the sign of its first argument, so earlier dates can give a negative
    // remainder. At t = -0.01 the mean longitude is about -79.5, which wraps to 280.5.
    const double wrapped = std::fmod(apparent, 360.0);
    return wrapped < 0 ? wrapped + 360.0 : wrapped;
}

// Solar terms by the sun's longitude, from 0° (the spring equinox) in steps of 15°.
const char *const kCalSolarTerms[24] = {
    "春分", "清明", "谷雨", "立夏", "小满", "芒种", "夏至", "小暑", "大暑", "立秋", "处暑", "白露",
    "秋分", "寒露", "霜降", "立冬", "小雪", "大雪", "冬至", "小寒", "大寒", "立春", "雨水", "惊蛰",
};

const char *const kCalLunarMonths[12] = {"正", "二", "三", "四", "五", "六", "七", "八", "九", "十", "冬", "腊"};

// Joins a tens sign and a unit sign: day 5 gives 初五, day 15 十五 and day 21 廿一. Days 10, 20 and 30
// are handled first because their unit sign is empty and the tens sign alone would be left.
// Anything outside 1 to 30 gives an empty text before the tables are indexed.
QString calLunarDayName(int day) {
    static const char *const kTens[] = {"初", "十", "廿", "三"};
    static const char *const kUnits[] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};
    if (day == 10)
        return QStringLiteral("初十");
    if (day == 20)
        return QStringLiteral("二十");
    if (day == 30)
        return QStringLiteral("三十");
    if (day < 1 || day > 30)
        return QString();
    return QString::fromUtf8(kTens[day / 10]) + QString::fromUtf8(kUnits[day % 10]);
}

QString calLunarFestival(const QDate &date, const LunarDate &lunar) {
    // A leap month repeats the number of the month before it, so without this test a festival such
    // as 5/5 would appear twice in that year.
    if (!lunar.isLeapMonth) {
        struct Festival {
            int month, day;
            const char *name;
        };
        static const Festival kFestivals[] = {{1, 1, "春节"}, {1, 15, "元宵节"}, {2, 2, "龙头节"}, {5, 5, "端午节"},
                                              {7, 7, "七夕节"}, {8, 15, "中秋节"}, {9, 9, "重阳节"}, {12, 8, "腊八节"}};
        for (const Festival &f : kFestivals)
            if (f.month == lunar.month && f.day == lunar.day)
                return QString::fromUtf8(f.name);
    }
    // A lunar month has 29 or 30 days, so the eve has no fixed day number and is found by
    // converting the following date. If that conversion yields nothing, the day gets no festival.
    if (lunar.month == 12 && !lunar.isLeapMonth) {
        // The last day of the twelfth month: the next day opens the new year.
        const std::optional<LunarDate> next = solarToLunar(date.addDays(1));
        if (next && next->month == 1 && next->day == 1 && !next->isLeapMonth)
            return QStringLiteral("除夕");
    }
    return QString();
}

} // namespace

QString calendarDayKey(const QDate &date) {
    return QString::number(date.year()) + QLatin1Char('-') + QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'))
           + QLatin1Char('-') + QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString localizedMonthName(int month) {
    const auto t = calendarLabelTexts();
    switch (month) {
    case 1: return t->calendar_month_jan();
    case 2: return t->calendar_month_feb();
    case 3: return t->calendar_month_mar();
    case 4: return t->calendar_month_apr();
    case 5: return t->calendar_month_may();
    case 6: return t->calendar_month_jun();
    case 7: return t->calendar_month_jul();
    case 8: return t->calendar_month_aug();
    case 9: return t->calendar_month_sep();
    case 10: return t->calendar_month_oct();
    case 11: return t->calendar_month_nov();
    case 12: return t->calendar_month_dec();
    default: return QString::number(month);
    }
}

QColor CalColors::cellHover(const ColorScheme &scheme) { return calWithOpacity(scheme.onSurface, 0.06); }
QColor CalColors::noteCreated(const ColorScheme &scheme) { return calWithOpacity(scheme.onSurface, 0.3); }
QColor CalColors::todayFill(const ColorScheme &scheme) { return calWithOpacity(primaryFixedOf(scheme), 0.08); }

// The application's schemes carry no fixed roles; the primary ones stand in.
QColor primaryFixedOf(const ColorScheme &scheme) { return scheme.primary; }
QColor onPrimaryFixedOf(const ColorScheme &scheme) { return scheme.onPrimary; }

std::optional<QString> usHoliday(const QDate &date) {
    if (!date.isValid())
        return std::nullopt;
    const int month = date.month();
    const int day = date.day();
    const int weekday = date.dayOfWeek();
    // Which occurrence of its weekday this day is within the month: days 1 to 7 give 1, and day 15
    // gives 14 / 7 + 1 = 3. A third Monday therefore always lies between the 15th and the 21st.
    const int n = (day - 1) / 7 + 1;
    struct Fixed {
        int month, day;
        const char *label;
    };
    static const Fixed kFixed[] = {{1, 1, "New Year"},    {2, 14, "Valentine"}, {3, 17, "St.Patrick"},
                                   {6, 19, "Juneteenth"}, {7, 4, "July 4"},     {10, 31, "Halloween"},
                                   {11, 11, "Veterans"},  {12, 24, "Xmas Eve"}, {12, 25, "Christmas"},
                                   {12, 31, "NewYearEve"}};
    for (const Fixed &f : kFixed)
        if (f.month == month && f.day == day)
            return QString::fromUtf8(f.label);
    // Numbered as QDate::dayOfWeek counts, from Monday = 1 to Sunday = 7. The last Monday of May
    // needs its own test below, since it can be the fourth or the fifth; day + 7 > 31 holds from
    // the 25th on.
    constexpr int kMonday = 1, kThursday = 4, kSunday = 7;
    struct ByWeekday {
        int month, weekday, n;
        const char *label;
    };
    static const ByWeekday kByWeekday[] = {{1, kMonday, 3, "MLK Day"},   {2, kMonday, 3, "Presidents"},
                                           {5, kSunday, 2, "Mother's"},  {6, kSunday, 3, "Father's"},
                                           {9, kMonday, 1, "Labor Day"}, {10, kMonday, 2, "Columbus"},
                                           {11, kThursday, 4, "ThanksGv"}};
    for (const ByWeekday &r : kByWeekday)
        if (r.month == month && r.weekday == weekday && r.n == n)
            return QString::fromUtf8(r.label);
    // The last Monday of May.
    if (month == 5 && weekday == kMonday && day + 7 > 31)
        return QStringLiteral("Memorial");
    return std::nullopt;
}

QString chineseSolarTerm(const QDate &date) {
    if (!date.isValid())
        return QString();
    // A fixed offset without daylight saving, so each day is exactly 86'400'000 ms long and the
    // end of one day is the start of the next.
    const QTimeZone china(8 * 3600);
    const qint64 start = QDateTime(date, QTime(0, 0), china).toMSecsSinceEpoch();
    const double from = calSunLongitude(start);
    const double to = calSunLongitude(start + 86'400'000);
    // The sun moves about 1° a day: a term falls on the day when a multiple of 15° lies in
    // [from, to), the span wrapping at 360°.
    const double span = to >= from ? to - from : to + 360.0 - from;
    // The first multiple of 15° at or after the day's start. From 359.6° to 0.6° the span is 1.0
    // and next is 360, only 0.4 away, so the term falls on this day. A multiple reached exactly at
    // midnight belongs to the day that begins then, because the comparison below excludes the end
    // of the span.
    const double next = std::ceil(from / 15.0) * 15.0;
    if (next - from >= span)
        return QString();
    // The remainder brings 360° back to index 0: 360 / 15 = 24, and 24 % 24 = 0, the spring
    // equinox.
    const int index = int(std::lround(next / 15.0)) % 24;
    return QString::fromUtf8(kCalSolarTerms[index]);
}

QString computeCalendarDayLabel(const QDate &date, bool lunar, bool us) {
    if (us)
        if (const std::optional<QString> holiday = usHoliday(date))
            return *holiday;
    if (!lunar)
        return QString();
    // A date that cannot be converted gets no label at all; its solar term is not tried either.
    const std::optional<LunarDate> lunarDate = solarToLunar(date);
    if (!lunarDate)
        return QString();
    const QString festival = calLunarFestival(date, *lunarDate);
    if (!festival.isEmpty())
        return festival.size() <= 4 ? festival : festival.left(3);
    const QString term = chineseSolarTerm(date);
    if (!term.isEmpty())
        return term;
    // Reached only when no festival or term claimed the day, so the first day of month 1 shows 春节
    // and not its month name. A leap fourth month reads 闰四月. The range test guards the index into
    // the month table.
    if (lunarDate->day == 1) {
        const int m = lunarDate->month;
        if (m < 1 || m > 12)
            return QString();
        return (lunarDate->isLeapMonth ? QStringLiteral("闰") : QString()) + QString::fromUtf8(kCalLunarMonths[m - 1])
               + QStringLiteral("月");
    }
    return calLunarDayName(lunarDate->day);
}

QString CalendarLabelCache::text(const QDate &date, bool lunar, bool us) {
    if (!lunar && !us)
        return QString();
    // Both switches belong to the key because they change the label of the same day, as in
    // "true|false|2024-11-20". The language is left out, since these labels are the same in every
    // language.
    const QString key = QLatin1String(lunar ? "true" : "false") + QLatin1Char('|') + QLatin1String(us ? "true" : "false")
                        + QLatin1Char('|') + calendarDayKey(date);
    const auto found = m_texts.constFind(key);
    // Testing for the entry and not for a non-empty text lets days without a label be served from
    // the cache too.
    if (found != m_texts.constEnd())
        return *found;
    const QString label = computeCalendarDayLabel(date, lunar, us);
    // Checked before inserting, so the map may reach 601 entries; the next new label then empties
    // it and becomes its only entry.
    if (m_texts.size() > kMaxEntries)
        m_texts.clear();
    m_texts.insert(key, label);
    return label;
}

} // namespace zd
