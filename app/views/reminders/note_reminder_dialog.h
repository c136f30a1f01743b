#pragma once
// The dialog in which the user sets, changes or removes a note's own reminder: a header,
// the reminder time picker and Clear (when the note has a reminder), Cancel and Confirm.
// It only returns the choice; the caller stores it in the note's index record. A note
// reminder has no all-day form, so the picker offers no all-day switch here.
#include "utils/clock.h"
#include "views/reminders/reminder_time_picker.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPushButton>
#include <QWidget>

#include <optional>

namespace zd {

struct NoteReminderResult {
    std::optional<QDateTime> dateTime;
    bool cleared = false;
    std::optional<QString> recurringPattern;
    std::optional<qint64> recurringEndMs;
    std::optional<QString> recurringDays;
};

struct NoteReminderInitial {
    std::optional<QDateTime> dateTime;
    std::optional<QString> recurringPattern;
    std::optional<qint64> recurringEndMs;
    std::optional<QString> recurringDays;
};

// The dialog's body.
class NoteReminderDialogState : public QWidget {
    Q_OBJECT
public:
    NoteReminderDialogState(const NoteReminderInitial &initial, const Clock *clock, QWidget *parent = nullptr);

    bool isEditMode() const { return m_editMode; }
    ReminderTimePicker *picker() const { return m_picker; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

    // The choice; none (the dialog stays open) while a typed value was just refused.
    std::optional<NoteReminderResult> confirm();

signals:
    void finished(std::optional<NoteReminderResult> result);

private:
    bool m_editMode;
    ReminderTimePicker *m_picker = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};

class NoteReminderDialog {
public:
    // Completes with the choice, or none when the dialog is closed without Confirm or Clear.
    static QCoro::Task<std::optional<NoteReminderResult>> show(QWidget *context, NoteReminderInitial initial,
                                                               const Clock *clock = nullptr);
};

} // namespace zd
