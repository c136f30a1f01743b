#pragma once
// When a reminder counts as overdue. A timed reminder is overdue from one millisecond after
// its time; an all-day one from the first moment of the day after its last day; a note
// reminder that fired stays overdue until it is handled.
#include <QtGlobal>
#include <optional>

namespace zd {

// The last millisecond at which the reminder is not yet overdue.
qint64 overdueBoundaryMs(std::optional<qint64> endMs, bool isAllDay, qint64 reminderMs);

bool isReminderOverdue(qint64 reminderMs, std::optional<qint64> endMs, bool isAllDay, bool fired, qint64 nowMs);

} // namespace zd
