/*
 * Turns reminder times, repeat patterns and weekday lists into localized text, and reads typed
 * dates, times and lists back into values. The functions keep no state: words come from
 * S::current() at the moment of the call, so a text made earlier must be asked for again after a
 * language change. Day labels first count calendar days with daysBetween and then choose a word by
 * that count. The editable date and time texts are written in forms that parseDate and parseTime
 * accept.
 */
#include "views/reminders/reminder_time_text.h"

#include "l10n/localization_scope.h"
#include "services/reminders/lunar_calendar.h"
#include "utils/date_display.h"

#include <QList>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>

namespace zd {

namespace {

// A decimal whole number with nothing else around it (no sign, no blanks).
std::optional<int> remTextWholeNumber(const QString &part) {
    // Nine digits at most keep the value, up to 999999999, inside an int, so toInt below cannot
    // overflow.
    if (part.isEmpty() || part.size() > 9)
        return std::nullopt;
    for (const QChar c : part)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return part.toInt();
}

bool remTextIsChinese() { return S::current().localeName.startsWith(QLatin1String("zh")); }

// Unlike the chip's label, this one has a separate word for two days ahead, so weekday names start
// at three.
QString remTextDayLabel(const QDateTime &at, const QDateTime &now) {
    const int d = daysBetween(at, now);
    switch (d) {
    case 0:
        return S::current().rem_today();
    case 1:
        return S::current().rem_tomorrow();
    case 2:
        return S::current().rem_day_after_tomorrow();
    case -1:
        return S::current().rem_yesterday();
    default:
        break;
    }
    const QDate date = at.date();
    // Only days ahead get a weekday name; three days ago falls through to the month and day.
    if (d >= 3 && d <= 6)
        return reminderWeekdayName(date.dayOfWeek());
    if (date.year() == now.date().year())
        return S::current().rem_month_day(date.month(), date.day());
    return S::current().rem_full_date(date.year(), date.month(), date.day());
}

} // namespace

// Both noons are in UTC, where days have equal length, so the difference is a whole multiple of
// 86,400,000 ms and the division drops nothing.
int daysBetween(const QDate &a, const QDate &b) {
    const QDateTime noonA(a, QTime(12, 0), Qt::UTC);
    const QDateTime noonB(b, QTime(12, 0), Qt::UTC);
    return int((noonA.toMSecsSinceEpoch() - noonB.toMSecsSinceEpoch()) / 86'400'000);
}

// The clock time plays no part: from 23:59 to 00:01 the next day counts as 1. Each date is read in
// its value's own time zone, so both should use the same one.
int daysBetween(const QDateTime &a, const QDateTime &b) { return daysBetween(a.date(), b.date()); }

std::optional<QDate> parseDate(const QString &text, int currentYear) {
    if (text.isEmpty())
        return std::nullopt;
    // One slash anywhere makes "/" the separator. "2026/3-7" then splits into "2026" and "3-7" and
    // is refused, so the two signs cannot be mixed.
    const QChar separator = text.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('-');
    const QStringList parts = text.split(separator);
    std::optional<int> year, month, day;
    if (parts.size() == 2) {
        year = currentYear;
        month = remTextWholeNumber(parts[0]);
        day = remTextWholeNumber(parts[1]);
    } else if (parts.size() == 3) {
        // The length of the first part decides the order: "2026/3/7" starts with the year,
        // "3/7/2026" ends with it. Parts are not trimmed, so blanks around a number make the text
        // unreadable.
        if (parts[0].size() >= 4) {
            year = remTextWholeNumber(parts[0]);
            month = remTextWholeNumber(parts[1]);
            day = remTextWholeNumber(parts[2]);
        } else {
            month = remTextWholeNumber(parts[0]);
            day = remTextWholeNumber(parts[1]);
            year = remTextWholeNumber(parts[2]);
        }
    } else {
        return std::nullopt;
    }
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    const QDate first(*year, *month, 1);
    if (!first.isValid()) // the year 0, which the calendar does not have
        return std::nullopt;
    // Counting on from the first of the month gives the roll-over: 2/31 in 2026 is 1 February plus
    // 30 days, which is 3 March. Building the date directly from 31 would give an invalid one.
    const QDate result = first.addDays(*day - 1);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

std::optional<QTime> parseTime(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    // Lower case and trimming come first so that the suffix test finds "PM " as well as "pm".
    QString rest = text.toLower().trimmed();
    enum { none, afternoon, morning } mark = none;
    if (rest.endsWith(QLatin1String("pm"))) {
        rest.chop(2);
        mark = afternoon;
    } else if (rest.endsWith(QLatin1String("am"))) {
        rest.chop(2);
        mark = morning;
    }
    // Removes the blank left between number and suffix; "9:05 pm" is "9:05 " here, and the number
    // reader accepts no blanks.
    rest = rest.trimmed();
    std::optional<int> hour, minute;
    // A text with a colon splits into at least two parts, so parts[1] exists. An empty part, as in
    // ":30", is refused by the number reader.
    if (rest.contains(QLatin1Char(':'))) {
        const QStringList parts = rest.split(QLatin1Char(':'));
        hour = remTextWholeNumber(parts[0]);
        minute = remTextWholeNumber(parts[1]);
    } else {
        hour = remTextWholeNumber(rest);
        minute = 0;
    }
    if (!hour || !minute || *hour > 23 || *minute > 59)
        return std::nullopt;
    int h = *hour;
    // "3pm" becomes 15 and "12am" becomes 0, while "12pm" stays 12. An hour above 12 keeps its
    // value whatever the mark.
    if (mark == afternoon && h < 12)
        h += 12;
    else if (mark == morning && h == 12)
        h = 0;
    return QTime(h, *minute);
}

QDateTime nextMonday(const QDate &date) {
    // Starting one day on means that a Monday gives the Monday a week later, not itself.
    QDate day = date.addDays(1);
    while (day.dayOfWeek() != Qt::Monday)
        day = day.addDays(1);
    return QDateTime(day, QTime(9, 0));
}

// A number outside 1 to 7 comes back as digits, so the label is not left blank.
QString reminderWeekdayName(int weekday) {
    const AppLocalizations &s = S::current();
    switch (weekday) {
    case 1: return s.rem_wd_mon();
    case 2: return s.rem_wd_tue();
    case 3: return s.rem_wd_wed();
    case 4: return s.rem_wd_thu();
    case 5: return s.rem_wd_fri();
    case 6: return s.rem_wd_sat();
    case 7: return s.rem_wd_sun();
    default: return QString::number(weekday);
    }
}

QString reminderWeekdayCircleLabel(int weekday) {
    const AppLocalizations &s = S::current();
    switch (weekday) {
    case 1: return s.rem_wd_circle_mon();
    case 2: return s.rem_wd_circle_tue();
    case 3: return s.rem_wd_circle_wed();
    case 4: return s.rem_wd_circle_thu();
    case 5: return s.rem_wd_circle_fri();
    case 6: return s.rem_wd_circle_sat();
    case 7: return s.rem_wd_circle_sun();
    default: return QString::number(weekday);
    }
}

// The time stamp becomes local time, so now must be local too for the day count to be right. Two
// days ahead already gets a weekday name here.
QString formatChipNaturalTime(qint64 atMs, bool isAllDay, const QDateTime &now) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(atMs);
    const int d = daysBetween(at, now);
    QString day;
    if (d == 0)
        day = S::current().rem_today();
    else if (d == 1)
        day = S::current().rem_tomorrow();
    else if (d == -1)
        day = S::current().rem_yesterday();
    else if (d >= 2 && d <= 6)
        day = reminderWeekdayName(at.date().dayOfWeek());
    else if (at.date().year() == now.date().year())
        day = monthDayText(at);
    else
        day = dateText(at);
    // The all-day word leads here, whereas formatTimeSummaryParts puts it after the day.
    if (isAllDay)
        return S::current().rem_all_day() + QStringLiteral(" \u00B7 ") + day;
    return day + QLatin1Char(' ') + timeText(at);
}

QString TimeSummaryParts::toString() const {
    return timePart ? datePart + QStringLiteral(", ") + *timePart : datePart;
}

TimeSummaryParts formatTimeSummaryParts(const QDateTime &at, bool isAllDay, const QDateTime &now) {
    const QString label = remTextDayLabel(at, now);
    // Without a timePart, toString returns datePart alone, so the all-day word has to be part of
    // it.
    if (isAllDay)
        return {label + QStringLiteral(" \u00B7 ") + S::current().rem_all_day(), std::nullopt};
    if (!remTextIsChinese())
        return {label, timeText(at)};
    // The hour picks the period word: 0–5, 6–11, 12–17 and 18–23.
    const int hour = at.time().hour();
    QString period;
    if (hour < 6)
        period = S::current().rem_period_dawn();
    else if (hour < 12)
        period = S::current().rem_period_morning();
    else if (hour < 18)
        period = S::current().rem_period_afternoon();
    else
        period = S::current().rem_period_night();
    // Hours 0 and 12 both show as 12, and 21 shows as 9. With the padded minute, 21:05 ends in
    // "9:05" after the night word.
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return {label, period + QLatin1Char(' ') + QString::number(twelve) + QLatin1Char(':') +
                       QStringLiteral("%1").arg(at.time().minute(), 2, 10, QLatin1Char('0'))};
}

// parseDate reads both forms back when given the same currentYear; the long form needs a year of
// four digits to be recognised by its first part.
QString fmtDateEditable(const QDateTime &at, int currentYear) {
    const QDate d = at.date();
    if (d.year() == currentYear)
        return QStringLiteral("%1/%2").arg(d.month()).arg(d.day());
    return QStringLiteral("%1/%2/%3").arg(d.year()).arg(d.month()).arg(d.day());
}

QString fmtTimeEditable(const QDateTime &at) {
    return QStringLiteral("%1:%2")
        .arg(at.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(at.time().minute(), 2, 10, QLatin1Char('0'));
}

// Pieces that are not numbers are skipped and repeated ones merge. The range is not checked, so a
// number outside 1 to 7 stays in the set.
QSet<int> readCustomDays(const std::optional<QString> &text) {
    QSet<int> days;
    if (!text || text->isEmpty())
        return days;
    for (const QString &piece : text->split(QLatin1Char(','))) {
        bool ok = false;
        const int n = piece.trimmed().toInt(&ok, 10);
        if (ok)
            days.insert(n);
    }
    return days;
}

std::optional<QString> writeCustomDays(const std::optional<QString> &pattern, const QSet<int> &days) {
    // An empty optional differs from "custom", so a missing pattern also ends here.
    if (pattern != QStringLiteral("custom") || days.isEmpty())
        return std::nullopt;
    // A QSet has no fixed order; sorting gives equal sets equal text.
    QList<int> sorted(days.begin(), days.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (int d : sorted)
        parts << QString::number(d);
    return parts.join(QLatin1Char(','));
}

std::optional<QString> lunarDateLabel(const QDate &date) {
    const std::optional<LunarDate> lunar = solarToLunar(date);
    // These limits also guard the table lookups below, which index by month and day.
    if (!lunar || lunar->month < 1 || lunar->month > 12 || lunar->day < 1 || lunar->day > 30)
        return std::nullopt;
    static const char16_t *const months[] = {u"正", u"二", u"三", u"四", u"五", u"六",
                                             u"七", u"八", u"九", u"十", u"冬", u"腊"};
    static const char16_t *const digits[] = {u"一", u"二", u"三", u"四", u"五",
                                             u"六", u"七", u"八", u"九", u"十"};
    const int d = lunar->day;
    QString day;
    // Days 1–10, 11–19 and 21–29 each combine a prefix with a digit: 15 takes digits[4] for "十五"
    // and 25 takes digits[4] for "廿五". Days 20 and 30 fit no such pair and are written whole.
    if (d <= 10)
        day = QStringLiteral("初") + QString::fromUtf16(digits[d - 1]);
    else if (d < 20)
        day = QStringLiteral("十") + QString::fromUtf16(digits[d - 11]);
    else if (d == 20)
        day = QStringLiteral("二十");
    else if (d < 30)
        day = QStringLiteral("廿") + QString::fromUtf16(digits[d - 21]);
    else
        day = QStringLiteral("三十");
    QString month = QString::fromUtf16(months[lunar->month - 1]);
    if (lunar->isLeapMonth)
        month.prepend(QStringLiteral("闰"));
    return S::current().rem_lunar() + month + QStringLiteral("月") + day;
}

QString repeatPatternLabel(const std::optional<QString> &pattern) {
    const AppLocalizations &s = S::current();
    // An empty key means the same as none, as it does in the popover.
    if (!pattern || pattern->isEmpty())
        return s.rem_no_repeat();
    const QString &p = *pattern;
    if (p == QLatin1String("daily")) return s.rem_pattern_daily();
    if (p == QLatin1String("weekdays")) return s.rem_pattern_weekdays();
    if (p == QLatin1String("weekly")) return s.rem_pattern_weekly();
    if (p == QLatin1String("biweekly")) return s.rem_pattern_biweekly();
    if (p == QLatin1String("monthly")) return s.rem_pattern_monthly();
    if (p == QLatin1String("yearly")) return s.rem_pattern_yearly();
    if (p == QLatin1String("custom")) return s.rem_pattern_custom();
    return p;
}

} // namespace zd
