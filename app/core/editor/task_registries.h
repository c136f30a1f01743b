#pragma once
// What list items and tasks carry beside their nodes: a task's due date and reminder lead time
// and an ordered item's custom start number, keyed by node id. Each open document has its own
// (the editor state owns it), so two windows — or two notes that share node ids, as duplicated
// notes do — never read or clear each other's entries. The block reader fills it; the writers
// and the list view read it.
#include <QHash>
#include <QString>

#include <optional>

namespace zd {

struct TaskReminderData {
    std::optional<qint64> dueDateMs;
    std::optional<qint64> reminderMinutesBefore;
    bool operator==(const TaskReminderData &) const = default;
};

class ListTaskRegistry {
public:
    std::optional<TaskReminderData> getTaskReminder(const QString &nodeId) const;
    // A record with neither a due date nor a lead time removes the entry.
    void setTaskReminder(const QString &nodeId, const TaskReminderData &data);
    void removeTaskReminder(const QString &nodeId) {
        if (m_reminders.remove(nodeId))
            ++m_reminderRevision;
    }
    // Empties this document's reminders (before a whole read of the document).
    void clearAllTaskReminders() {
        if (!m_reminders.isEmpty())
            ++m_reminderRevision;
        m_reminders.clear();
    }
    // Counts the changes of reminders, so a writer knows whether a task's may have changed.
    quint64 reminderRevision() const { return m_reminderRevision; }
    int taskReminderCount() const { return int(m_reminders.size()); }
    const QHash<QString, TaskReminderData> &taskReminders() const { return m_reminders; }

    std::optional<qint64> listStartNumberOf(const QString &nodeId) const;
    void setListStartNumberOf(const QString &nodeId, qint64 start) {
        m_startNumbers.insert(nodeId, start);
        ++m_startRevision;
    }
    void clearListStartNumberOf(const QString &nodeId) {
        if (m_startNumbers.remove(nodeId))
            ++m_startRevision;
    }
    // Counts the changes of start numbers, so a view knows to number its lists again.
    quint64 startNumberRevision() const { return m_startRevision; }
    bool hasListStartNumbers() const { return !m_startNumbers.isEmpty(); }

private:
    QHash<QString, TaskReminderData> m_reminders;
    QHash<QString, qint64> m_startNumbers;
    quint64 m_reminderRevision = 0;
    quint64 m_startRevision = 0;
};

} // namespace zd
