#pragma once
// One reminder that fell due while the application runs, as the home page lists it for
// the floating reminder panel, and the snooze choices the panel offers.
#include <QDateTime>
#include <QString>
#include <optional>

namespace zd {

struct InAppReminderInfo {
    QString id;           // the note id (note and task reminders) or the standalone reminder's id
    QString title;        // may be empty
    QString reminderType; // "note", "task" or "standalone"
    std::optional<QString> noteId;
    std::optional<QString> reminderId;
    QDateTime shownAt; // when it entered the list
    qint64 remindAtMs = 0;
    bool isStandalone = false;
    std::optional<QString> status; // "completed" once Done succeeded; none while pending

    bool resolved() const { return status.has_value(); }
    InAppReminderInfo copyWith(std::optional<QString> newStatus) const {
        InAppReminderInfo copy = *this;
        copy.status = std::move(newStatus);
        return copy;
    }
};

// In this order; the order is the index the panel's menus carry.
enum class SnoozeDuration { min5, min15, min30, hour1, hour2, tomorrow };
inline constexpr int kSnoozeDurationCount = 6;

// The local time a snooze choice moves a reminder to, from `now`: minutes and hours
// ahead, or 09:00 of the next calendar day.
inline QDateTime snoozeTarget(SnoozeDuration d, const QDateTime &now) {
    switch (d) {
    case SnoozeDuration::min5:
        return now.addSecs(5 * 60);
    case SnoozeDuration::min15:
        return now.addSecs(15 * 60);
    case SnoozeDuration::min30:
        return now.addSecs(30 * 60);
    case SnoozeDuration::hour1:
        return now.addSecs(3600);
    case SnoozeDuration::hour2:
        return now.addSecs(2 * 3600);
    case SnoozeDuration::tomorrow:
        break;
    }
    const QDateTime local = now.toLocalTime();
    return QDateTime(local.date().addDays(1), QTime(9, 0), Qt::LocalTime);
}

} // namespace zd
