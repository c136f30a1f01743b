#pragma once
// Dates and times as the application shows them, in the interface language's locale:
// ICU skeletons ("yMMMd", "jm", "MMMd", …) resolved to that locale's patterns, with
// narrow and ordinary no-break spaces turned into plain spaces. A locale that cannot
// format falls back to "en_US". Values are shown in their own time zone, as given.
#include <QDate>
#include <QDateTime>
#include <QString>

namespace zd {

// The locale the functions format in: the current translation's, set when the
// translations load; the default locale until then.
void setDisplayLocale(const QString &localeName);
QString displayLocale();

// Medium date ("Dec 17, 2026"), skeleton yMMMd.
QString dateText(const QDateTime &dateTime);
QString dateText(const QDate &date);
// Hour and minute in the locale's clock ("3:05 PM", "15:05"), skeleton jm.
QString timeText(const QDateTime &dateTime);
// dateText followed by timeText.
QString dateTimeText(const QDateTime &dateTime);
// Abbreviated month and day ("Dec 17"), skeleton MMMd; and with the time after it.
QString monthDayText(const QDateTime &dateTime);
QString monthDayTimeText(const QDateTime &dateTime);
// Numeric year and month, skeleton yM.
QString yearMonthNumericText(const QDateTime &dateTime);

// The short forms for dates near `now`: within now's year the month and day, else the
// full form.
QString smartDateText(const QDateTime &dateTime, const QDateTime &now = QDateTime::currentDateTime());
QString smartDateTimeText(const QDateTime &dateTime, const QDateTime &now = QDateTime::currentDateTime());
// Numeric: month and day (skeleton Md) within now's year, else the locale's yMd with a
// two-digit year.
QString shortDateText(const QDateTime &dateTime, const QDateTime &now = QDateTime::currentDateTime());
// The date on a stamp: "MM.dd" in Chinese, else the abbreviated month and day in capitals.
QString stampDate(const QDateTime &dateTime);

// Resolves the display locale's patterns of the skeletons above ahead, on any thread: the
// first date shown in a process otherwise waits for ICU to read its data.
void warmUpDateTexts();

} // namespace zd
