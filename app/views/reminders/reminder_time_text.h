#pragma once
// The words and readers of reminder times shared by the chips, the time picker and the
// dialogs: the chip's natural label, the picker's two-part summary, the typed date and time
// readers, the editable field texts and the custom weekday list. Every function that looks
// at the current time takes it as an argument, so the words can be checked at any moment.
#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QTime>

#include <optional>

namespace zd {

// Whole calendar days from b's local date to a's (positive when a is later); exact across
// daylight-saving changes, as both dates are counted at noon UTC.
int daysBetween(const QDate &a, const QDate &b);
int daysBetween(const QDateTime &a, const QDateTime &b);

// A typed date: "M/D" (current year), "M/D/Y" or "Y/M/D" (a first part of four or more
// characters), "-" instead of "/". Month 1–12, day 1–31; a day past the month's end rolls
// into the next month; the year stays as written. None for anything else.
std::optional<QDate> parseDate(const QString &text, int currentYear);
// A typed time: "H", "H:MM", either with "am"/"pm" in any case. Hour 0–23, minute 0–59.
std::optional<QTime> parseTime(const QString &text);

// The first Monday after the date, at 09:00 local time.
QDateTime nextMonday(const QDate &date);

// The short weekday word, 1 (Monday) to 7 (Sunday), and the weekday circle's label.
QString reminderWeekdayName(int weekday);
QString reminderWeekdayCircleLabel(int weekday);

// The chip's label: a day word (Today, Tomorrow, Yesterday, a weekday for 2–6 days ahead,
// else the month and day within now's year or the full date) with the time, or "All day ·"
// and the day word.
QString formatChipNaturalTime(qint64 atMs, bool isAllDay, const QDateTime &now);

struct TimeSummaryParts {
    QString datePart;
    std::optional<QString> timePart;
    QString toString() const;
    bool operator==(const TimeSummaryParts &) const = default;
};
// The picker's summary line: a day label and, unless all-day, the time of day.
TimeSummaryParts formatTimeSummaryParts(const QDateTime &at, bool isAllDay, const QDateTime &now);

// The texts of the editable fields: "3/7" within the current year, else "2026/3/7"; "09:05".
QString fmtDateEditable(const QDateTime &at, int currentYear);
QString fmtTimeEditable(const QDateTime &at);

// A custom weekday list read from its text ("5, 1,x,3" gives 1, 3, 5), and written back:
// ascending, joined by ",", only for the pattern "custom" with at least one day.
QSet<int> readCustomDays(const std::optional<QString> &text);
std::optional<QString> writeCustomDays(const std::optional<QString> &pattern, const QSet<int> &days);

// The lunar date of a day as the repeat hint shows it ("Lunar" and e.g. "正月初一"); none
// when the day cannot be converted.
std::optional<QString> lunarDateLabel(const QDate &date);

// The name of a repeat pattern key as the chips show it; an unknown key unchanged.
QString repeatPatternLabel(const std::optional<QString> &pattern);

} // namespace zd
