/*
 * Looks up and stores task reminders and list start numbers by node id, answering with an empty
 * optional for an id that has no entry.
 */
#include "core/editor/task_registries.h"

namespace zd {

std::optional<TaskReminderData> ListTaskRegistry::getTaskReminder(const QString &nodeId) const {
    auto it = m_reminders.constFind(nodeId);
    if (it == m_reminders.constEnd())
        return std::nullopt;
    return *it;
}

void ListTaskRegistry::setTaskReminder(const QString &nodeId, const TaskReminderData &data) {
    if (!data.dueDateMs && !data.reminderMinutesBefore) {
        removeTaskReminder(nodeId);
        return;
    }
    // Writing an equal record again must not raise the revision, or a writer comparing revisions
    // would take an unchanged task for a changed one.
    const auto it = m_reminders.constFind(nodeId);
    if (it != m_reminders.cend() && *it == data)
        return;
    m_reminders.insert(nodeId, data);
    ++m_reminderRevision;
}

std::optional<qint64> ListTaskRegistry::listStartNumberOf(const QString &nodeId) const {
    auto it = m_startNumbers.constFind(nodeId);
    if (it == m_startNumbers.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace zd
