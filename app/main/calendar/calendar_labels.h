#pragma once
// What the calendar month view and the library's date tree share: the day key that names a
// calendar day in every per-day map, the short month names of the interface language, the
// calendar colours, and the small label under a day number (a Chinese lunar date, festival
// or solar term, or a United States holiday), with its bounded cache.
#include <QColor>
#include <QDate>
#include <QHash>
#include <QString>
#include <optional>

namespace zd {

struct ColorScheme;

// The day key: the year without leading zeros, "-", the month and the day in two digits
// (987-03-05, 2024-11-20).
QString calendarDayKey(const QDate &date);

// The short month name in the interface language; a number outside 1 … 12 as a number.
QString localizedMonthName(int month);

namespace CalColors {
QColor cellHover(const ColorScheme &scheme);
QColor noteCreated(const ColorScheme &scheme);
QColor todayFill(const ColorScheme &scheme);
} // namespace CalColors

// The primary-fixed colour and the colour on it, falling back to primary and on-primary.
QColor primaryFixedOf(const ColorScheme &scheme);
QColor onPrimaryFixedOf(const ColorScheme &scheme);

// The United States holiday of a date (English in every language), or none.
std::optional<QString> usHoliday(const QDate &date);

// The Chinese solar term falling on a date in China's time (UTC+8), or the empty text.
QString chineseSolarTerm(const QDate &date);

// The label of a day without a cache: a US holiday when `us` is on and the day has one;
// else, when `lunar` is on, the lunar festival, solar term, month name (on day 1) or day name.
QString computeCalendarDayLabel(const QDate &date, bool lunar, bool us);

// Labels by day, kept while the home page lives; emptied when it would grow past 601 entries.
class CalendarLabelCache {
public:
    static constexpr int kMaxEntries = 600;
    QString text(const QDate &date, bool lunar, bool us);
    int size() const { return int(m_texts.size()); }

private:
    QHash<QString, QString> m_texts;
};

} // namespace zd
