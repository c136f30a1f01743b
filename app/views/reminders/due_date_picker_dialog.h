#pragma once
// The small dialog in which a task item gets a due date, a time of day and how long before
// it to be reminded: a month calendar, a time field, a lead-time list and Clear (when the
// task has a due date), Cancel and Confirm.
#include "utils/clock.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

struct DueDateResult {
    QDateTime dueDate;
    std::optional<int> reminderMinutesBefore;
    bool isCleared = false;
    // A cleared result: the flag, `now` as a placeholder due date and no lead time.
    static DueDateResult cleared(const QDateTime &now);
};

struct ReminderOption {
    std::optional<int> minutes;
    std::function<QString()> label;
};

class DueDatePickerDialogState : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 360;

    DueDatePickerDialogState(std::optional<QDateTime> initialDueDate, std::optional<int> initialLeadMinutes,
                             const Clock *clock, QWidget *parent = nullptr);

    QDate selectedDate() const { return m_selectedDate; }
    QTime selectedTime() const { return m_selectedTime; }
    std::optional<int> selectedLead() const { return m_lead; }
    const QList<ReminderOption> &reminderOptions() const { return m_options; }
    QDateTime combinedDateTime() const;

    QCalendarWidget *calendar() const { return m_calendar; }
    QPushButton *timeButton() const { return m_timeButton; }
    QComboBox *leadBox() const { return m_leadBox; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }
    QWidget *buttonRow() const { return m_buttonRow; }

    void pickTime();
    DueDateResult confirm() const;

signals:
    void finished(std::optional<DueDateResult> result);

private:
    void refresh();

    const Clock *m_clock;
    QDate m_selectedDate;
    QTime m_selectedTime;
    std::optional<int> m_lead;
    QList<ReminderOption> m_options;
    QCalendarWidget *m_calendar = nullptr;
    QPushButton *m_timeButton = nullptr;
    QComboBox *m_leadBox = nullptr;
    QPushButton *m_close = nullptr;
    QWidget *m_buttonRow = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};

class DueDatePickerDialog {
public:
    // Completes with the choice, or none when cancelled or closed.
    static QCoro::Task<std::optional<DueDateResult>> show(QWidget *context, std::optional<QDateTime> initialDueDate,
                                                          std::optional<int> initialLeadMinutes,
                                                          const Clock *clock = nullptr);
};

} // namespace zd
