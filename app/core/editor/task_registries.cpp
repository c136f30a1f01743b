#include "core/editor/task_registries.h"

#include <QHash>

namespace zd {

namespace {
QHash<QString, TaskReminderData> &reminders() {
    static QHash<QString, TaskReminderData> map;
    return map;
}
QHash<QString, qint64> &startNumbers() {
    static QHash<QString, qint64> map;
    return map;
}
} // namespace

std::optional<TaskReminderData> getTaskReminder(const QString &nodeId) {
    auto it = reminders().constFind(nodeId);
    if (it == reminders().constEnd())
        return std::nullopt;
    return *it;
}
void setTaskReminder(const QString &nodeId, const TaskReminderData &data) { reminders().insert(nodeId, data); }
void removeTaskReminder(const QString &nodeId) { reminders().remove(nodeId); }
void clearAllTaskReminders() { reminders().clear(); }
int taskReminderCount() { return int(reminders().size()); }

std::optional<qint64> listStartNumberOf(const QString &nodeId) {
    auto it = startNumbers().constFind(nodeId);
    if (it == startNumbers().constEnd())
        return std::nullopt;
    return *it;
}
void setListStartNumberOf(const QString &nodeId, qint64 start) { startNumbers().insert(nodeId, start); }
void clearListStartNumberOf(const QString &nodeId) { startNumbers().remove(nodeId); }

} // namespace zd
