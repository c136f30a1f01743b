#pragma once
// Process-wide registries keyed by node id: task reminders and custom list start numbers.
// The block reader fills them; the writers read them.
#include <QString>

#include <optional>

namespace zd {

struct TaskReminderData {
    std::optional<qint64> dueDateMs;
    std::optional<qint64> reminderMinutesBefore;
    bool operator==(const TaskReminderData &) const = default;
};

std::optional<TaskReminderData> getTaskReminder(const QString &nodeId);
void setTaskReminder(const QString &nodeId, const TaskReminderData &data);
void removeTaskReminder(const QString &nodeId);
void clearAllTaskReminders();
int taskReminderCount();

std::optional<qint64> listStartNumberOf(const QString &nodeId);
void setListStartNumberOf(const QString &nodeId, qint64 start);
void clearListStartNumberOf(const QString &nodeId);

} // namespace zd
