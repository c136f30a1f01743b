#pragma once
// The time rules every part of the reminder system shares: the next occurrence of a
// repeating reminder, stepping a series until an occurrence is no longer past, and
// advancing a recurring standalone reminder past one occurrence. All arithmetic is done on
// the local wall clock; weekdays are 1 = Monday … 7 = Sunday.
//
// Patterns: "daily", "weekly", "biweekly" (same wall-clock time, seconds kept), "monthly"
// and "yearly" (day clamped to the target month, so a series drifts: 31 Jan → 28 Feb →
// 28 Mar), "weekdays", "custom" (weekday numbers "1,3,5"), "lunar_yearly" (same lunar
// month and day next lunar year; a 30th day the month lacks becomes its last day, a leap
// month the year lacks falls back to the same solar date next year). Any other text: none.
#include "models/reminders/standalone_reminder.h"

#include <QDateTime>
#include <functional>
#include <optional>

namespace zd {

std::optional<QDateTime> computeNextOccurrence(qint64 fromMs, const std::optional<QString> &customDays,
                                               std::optional<qint64> endMs, const QString &pattern);

// The first occurrence after `fromMs` that is no longer past (by default: after now).
std::optional<QDateTime> computeNextOccurrenceAfter(qint64 fromMs, const QDateTime &now,
                                                    const std::optional<QString> &customDays,
                                                    std::optional<qint64> endMs, const QString &pattern,
                                                    std::function<bool(const QDateTime &)> isStillPast = {});

// The reminder moved past its current occurrence, which is recorded as an exception with
// the action; a series that is over becomes dismissed.
StandaloneReminder advanceRecurringStandalone(const StandaloneReminder &reminder, const QString &action,
                                              const QDateTime &now);

} // namespace zd
