#pragma once
// Reminder times as a person says them: "Today", "Tomorrow", a weekday for the coming
// days, "Yesterday", else a short date, then the time of day unless the reminder is
// all-day; and a passed time as how long it is overdue. Days count on the local calendar
// (a day of 23 or 25 hours is one day); overdue durations count elapsed time. The words
// follow the interface language (the display locale of utils/date_display.h).
#include <QString>
#include <QtGlobal>

namespace zd {

enum class AgendaLanguage { english, german, chinese };

// The display locale's language as the agenda words it: Chinese, German, else English
// (French shows the English texts).
AgendaLanguage agendaLanguage();

// The short weekday name, `weekday` 1 (Monday) to 7 (Sunday).
QString shortWeekdayName(int weekday, AgendaLanguage language);

QString formatHumanTime(qint64 timeMs, qint64 nowMs, bool isAllDay = false);
QString formatOverdueTime(qint64 timeMs, qint64 nowMs);

} // namespace zd
