#pragma once
// The model behind the agenda's edit mode: the reminders it lists as editable rows, plus the
// ids of rows the user deleted. It lives in memory only; nothing reaches the reminder store
// or the note index until the host saves, reading the created rows, the modified rows and
// the deleted ids. Cancelling drops the session.
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace zd {

class Clock;

struct EditableReminderRow {
    QString id;         // reminder id, note id "_" start ms, or a fresh UUID for a new row
    QString sourceType; // "standalone", "note", "task_due" or "new"
    std::optional<QString> reminderId;
    std::optional<QString> noteId;
    QString title;
    std::optional<qint64> startAtMs;
    std::optional<qint64> endAtMs;
    bool isAllDay = false;
    std::optional<QString> recurringPattern;
    std::optional<QString> recurringDays;
    std::optional<qint64> recurringEndMs;
    bool isCompleted = false;
    std::optional<QString> color;
    bool isModified = false; // stays set once set
    bool isNew = false;

    // An empty row starting at the next quarter hour strictly after now (local time).
    static std::shared_ptr<EditableReminderRow> newRow(const Clock *clock = nullptr);
};

using EditableReminderRowPtr = std::shared_ptr<EditableReminderRow>;

class AgendaEditSession {
public:
    // Holds the very rows handed in, so host and editor see the same rows.
    explicit AgendaEditSession(QList<EditableReminderRowPtr> rows, const Clock *clock = nullptr);

    const QList<EditableReminderRowPtr> &rows() const { return m_rows; }
    const QList<QString> &deletedIds() const { return m_deletedIds; }
    EditableReminderRowPtr find(const QString &id) const;

    EditableReminderRowPtr addNewRow();
    void deleteRow(const QString &id);
    void toggleComplete(const QString &id);

    int dirtyCount() const;
    bool isDirty() const { return dirtyCount() > 0; }
    // New rows whose trimmed title is not empty, in row order.
    QList<EditableReminderRowPtr> createdRows() const;
    // Modified rows that are not new, in row order.
    QList<EditableReminderRowPtr> modifiedRows() const;

private:
    QList<EditableReminderRowPtr> m_rows;
    QList<QString> m_deletedIds;
    const Clock *m_clock;
};

} // namespace zd
