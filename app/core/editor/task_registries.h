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

std::optional<TaskReminderData> qxGetTaskReminder(const QString &nodeId);
void qxSetTaskReminder(const QString &nodeId, const TaskReminderData &data);
void qxRemoveTaskReminder(const QString &nodeId);
void qxClearAllTaskReminders();
int qxTaskReminderCount();

std::optional<qint64> qxGetListStartNumber(const QString &nodeId);
void qxSetListStartNumber(const QString &nodeId, qint64 start);
void qxClearListStartNumber(const QString &nodeId);

} // namespace zd
