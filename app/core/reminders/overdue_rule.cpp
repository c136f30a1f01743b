/*
 * Judges a reminder overdue by comparing the current time strictly with a boundary, which for
 * all-day reminders is the end of a local calendar day.
 */
#include "core/reminders/overdue_rule.h"

#include "utils/calendar_days.h"

#include <QDateTime>

namespace zd {

qint64 overdueBoundaryMs(std::optional<qint64> endMs, bool isAllDay, qint64 reminderMs) {
    if (!isAllDay)
        return reminderMs;
    const QDate day = QDateTime::fromMSecsSinceEpoch(endMs.value_or(reminderMs), Qt::LocalTime).date();
    const QDateTime last = localDateTimeFromWallClock(day, QTime(23, 59, 59, 999));
    // Without a valid local end of day, the reminder's own time is the boundary.
    return last.isValid() ? last.toMSecsSinceEpoch() : reminderMs;
}

bool isReminderOverdue(qint64 reminderMs, std::optional<qint64> endMs, bool isAllDay, bool fired, qint64 nowMs) {
    if (fired)
        return true;
    return nowMs > overdueBoundaryMs(endMs, isAllDay, reminderMs);
}

} // namespace zd
