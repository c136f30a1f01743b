#pragma once
// A reminder of its own, kept one file per reminder in the vault's "reminders" folder,
// optionally linked to a note, with per-occurrence exceptions so that one occurrence of a
// series can be snoozed, skipped, dismissed or completed without changing the series.
// Every time is milliseconds since the epoch.
#include "utils/json_util.h"

#include <QList>
#include <QString>
#include <optional>

namespace zd {

enum class ReminderSource { standalone, linkedNote };
enum class ReminderStatus { active, completed, dismissed };

QString reminderSourceName(ReminderSource source);
QString reminderStatusName(ReminderStatus status);

struct OccurrenceException {
    qint64 occurrenceStartMs = 0;
    QString action; // "snoozed", "skipped", "dismissed" or "completed"
    qint64 actionAtMs = 0;
    std::optional<qint64> rescheduledToMs; // kept as read; nothing sets it
    std::optional<qint64> snoozedUntilMs;

    Json toJson() const;
    // Raises FormatError on a missing required key or a wrongly typed value.
    static OccurrenceException fromJson(const Json &j);
    bool operator==(const OccurrenceException &) const = default;
};

struct StandaloneReminder {
    QString id;
    QString title;
    std::optional<QString> description;
    qint64 startAtMs = 0;
    std::optional<qint64> endAtMs;
    bool isAllDay = false;
    QList<int> alertsBefore{0};
    std::optional<QString> recurringPattern;
    std::optional<QString> recurringDays;
    std::optional<qint64> recurringEndMs;
    std::optional<QString> linkedNoteId;
    std::optional<QString> linkedNoteTitleSnapshot;
    ReminderSource source = ReminderSource::standalone;
    ReminderStatus status = ReminderStatus::active;
    std::optional<qint64> completedMs;
    std::optional<qint64> dismissedMs;
    QList<OccurrenceException> exceptions;
    std::optional<QString> color;
    qint64 createdMs = 0;
    qint64 updatedMs = 0;

    // The stored form, keys in their fixed order, optional keys only when present.
    Json toJson() const;
    // Raises FormatError on a missing required key ("id", "start_at", "created_at",
    // "updated_at") or a value of the wrong JSON type.
    static StandaloneReminder fromJson(const Json &j);

    struct Changes {
        std::optional<QString> title;
        std::optional<QString> description;
        std::optional<qint64> startAtMs;
        std::optional<qint64> endAtMs;
        std::optional<bool> isAllDay;
        std::optional<QList<int>> alertsBefore;
        std::optional<QString> recurringPattern;
        std::optional<QString> recurringDays;
        std::optional<qint64> recurringEndMs;
        std::optional<ReminderStatus> status;
        std::optional<qint64> dismissedMs;
        std::optional<QList<OccurrenceException>> exceptions;
        std::optional<QString> color;
        std::optional<qint64> updatedMs;
        bool clearCompletedMs = false;
        bool clearDismissedMs = false;
    };
    // A copy with the given fields replaced; identity, link, source and creation time stay.
    // The copy's exception list is its own (implicit sharing detaches on append).
    StandaloneReminder copyWith(const Changes &changes) const;
    // An unchanged snapshot (undo keeps one).
    StandaloneReminder copyWith() const { return *this; }

    bool isRecurring() const { return recurringPattern && !recurringPattern->isEmpty(); }
    // An occurrence is handled once it has a "completed" or "dismissed" exception.
    bool isOccurrenceHandled(qint64 occurrenceStartMs) const;
    // The snooze time of the latest "snoozed" exception of the occurrence that has one.
    std::optional<qint64> getOccurrenceSnoozedUntil(qint64 occurrenceStartMs) const;

    bool operator==(const StandaloneReminder &) const = default;
};

} // namespace zd
