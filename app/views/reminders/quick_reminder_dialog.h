#pragma once
// The dialog that creates a standalone reminder in a few keystrokes, or edits one: a title,
// an optional description, the reminder time picker, alert offsets and a colour. It builds
// the finished reminder and returns it; the caller stores it.
#include "models/reminders/standalone_reminder.h"
#include "utils/clock.h"
#include "views/reminders/reminder_time_picker.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <optional>

namespace zd {

struct QuickReminderResult {
    StandaloneReminder reminder;
};

struct QuickReminderInitial {
    std::optional<QDateTime> initialDate;
    std::optional<QString> linkedNoteId;
    std::optional<QString> linkedNoteTitle;
    std::optional<StandaloneReminder> existingReminder;
};

// A text box of a few lines that grows with its text up to `maxLines`; with `enterSubmits`
// Enter runs `submitted` instead of adding a line.
class ReminderTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    ReminderTextBox(int maxLines, bool enterSubmits, QWidget *parent = nullptr);

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fitHeight();
    int m_maxLines;
    bool m_enterSubmits;
};

class QuickReminderDialogState : public QWidget {
    Q_OBJECT
public:
    // The alert chips' offsets and the colour swatches (none first), in their order.
    static QList<int> alertOffsets();
    static QList<std::optional<QString>> swatchColors();

    QuickReminderDialogState(QuickReminderInitial initial, const Clock *clock, QWidget *parent = nullptr);

    bool isEditMode() const { return m_existing.has_value(); }
    bool detailsExpanded() const { return m_detailsExpanded; }
    bool showDescription() const { return m_showDescription; }
    QList<int> alertsBefore() const { return m_alertsBefore; }
    std::optional<QString> color() const { return m_color; }

    QLabel *title() const { return m_title; }
    QPushButton *closeButton() const { return m_close; }
    ReminderTextBox *titleField() const { return m_titleCtl; }
    QPushButton *descriptionToggle() const { return m_addNote; }
    ReminderTextBox *descriptionField() const { return m_descriptionCtl; }
    ReminderTimePicker *picker() const { return m_picker; }
    QWidget *alertsSection() const { return m_alerts; }
    QPushButton *alertChip(int minutes) const;
    QWidget *colorRow() const { return m_colors; }
    QPushButton *swatch(int index) const { return m_swatches.value(index); }
    QLabel *linkedNoteLabel() const { return m_linked; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

    void toggleAlert(int minutes);
    void chooseColor(const std::optional<QString> &color);
    void openDescription();
    // Builds the reminder; none (and the focus in the title field) while the title is blank,
    // and none while the picker shows a typed value it just refused.
    std::optional<QuickReminderResult> confirm();

signals:
    void finished(std::optional<QuickReminderResult> result);

private:
    void refresh();

    const Clock *m_clock;
    std::optional<QString> m_linkedNoteId;
    std::optional<QString> m_linkedNoteTitle;
    std::optional<StandaloneReminder> m_existing;
    bool m_detailsExpanded = false;
    bool m_showDescription = false;
    QList<int> m_alertsBefore;
    std::optional<QString> m_color;

    QLabel *m_title = nullptr;
    QPushButton *m_close = nullptr;
    ReminderTextBox *m_titleCtl = nullptr;
    QPushButton *m_addNote = nullptr;
    ReminderTextBox *m_descriptionCtl = nullptr;
    ReminderTimePicker *m_picker = nullptr;
    QWidget *m_alerts = nullptr;
    QList<std::pair<int, QPushButton *>> m_alertChips;
    QWidget *m_colors = nullptr;
    QList<QPushButton *> m_swatches;
    QLabel *m_linked = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};

class QuickReminderDialog {
public:
    // A new reminder; completes with it, or none when closed without "Create".
    static QCoro::Task<std::optional<QuickReminderResult>> show(QWidget *context, std::optional<QDateTime> initialDate,
                                                                std::optional<QString> linkedNoteId,
                                                                std::optional<QString> linkedNoteTitle,
                                                                const Clock *clock = nullptr);
    // An existing reminder, with its link; completes with the edited copy, or none.
    static QCoro::Task<std::optional<QuickReminderResult>> edit(QWidget *context, StandaloneReminder reminder,
                                                                const Clock *clock = nullptr);
    // The proposed date when it lies after now, else none.
    static std::optional<QDateTime> createInitialDate(const std::optional<QDateTime> &date, const QDateTime &now);
};

} // namespace zd
