/*
 * Wraps the reminder time picker in a dialog with a header and buttons and returns what the user
 * decided. The form is filled from the note's present reminder, if there is one, and leaves all
 * date and recurrence editing to the picker. Its buttons emit finished(), whose handler in show()
 * stores the result in a shared slot and pops the route; the coroutine waiting there then returns
 * the slot.
 */
#include "views/reminders/note_reminder_dialog.h"

#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "views/reminders/reminder_dialog_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace zd {

NoteReminderDialogState::NoteReminderDialogState(const NoteReminderInitial &initial, const Clock *clock, QWidget *parent)
    : QWidget(parent), m_editMode(initial.dateTime.has_value()) {
    setObjectName(QStringLiteral("noteReminderDialog"));
    const ColorScheme s = brandScheme(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(S::current().rem_set_reminder(), this);
    title->setObjectName(QStringLiteral("noteReminderTitle"));
    QFont bold = title->font();
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    m_close = new QPushButton(MaterialIcons::text(0xE5CD), this);
    m_close->setObjectName(QStringLiteral("noteReminderClose"));
    m_close->setFont(MaterialIcons::font(18));
    m_close->setFlat(true);
    m_close->setFixedSize(28, 28);
    header->addWidget(title, 1);
    header->addWidget(m_close);
    column->addLayout(header);

    ReminderTimePickerOptions options;
    options.initialDateTime = initial.dateTime;
    options.initialRecurringPattern = initial.recurringPattern;
    options.initialRecurringEndMs = initial.recurringEndMs;
    options.initialRecurringDays = initial.recurringDays;
    options.initiallyExpanded = m_editMode;
    options.offerAllDay = false;
    options.clock = clock;
    m_picker = new ReminderTimePicker(std::move(options), this);
    column->addWidget(m_picker);

    auto *buttons = new QHBoxLayout;
    m_clear = new QPushButton(S::current().rem_clear(), this);
    m_clear->setObjectName(QStringLiteral("noteReminderClear"));
    m_clear->setFlat(true);
    m_clear->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(s.error)));
    m_clear->setVisible(m_editMode);
    m_cancel = new QPushButton(S::current().rem_cancel(), this);
    m_cancel->setObjectName(QStringLiteral("noteReminderCancel"));
    m_cancel->setFlat(true);
    m_confirm = new QPushButton(S::current().rem_confirm(), this);
    m_confirm->setObjectName(QStringLiteral("noteReminderConfirm"));
    m_confirm->setDefault(true);
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    connect(m_close, &QPushButton::clicked, this, [this] { emit finished(std::nullopt); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { emit finished(std::nullopt); });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // Only the flag is set and the date and recurrence fields stay empty, so the caller has to
        // test the flag before it reads the date.
        NoteReminderResult cleared;
        cleared.cleared = true;
        emit finished(cleared);
    });
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // When confirm() gives nothing, no signal is sent and the dialog stays open for the user
        // to correct the entry.
        if (std::optional<NoteReminderResult> result = confirm())
            emit finished(std::move(result));
    });
}

std::optional<NoteReminderResult> NoteReminderDialogState::confirm() {
    // Pending input has to be committed before the getters below are read, otherwise a value still
    // being typed would be missing from the result.
    if (!m_picker->commitPendingInput())
        return std::nullopt;
    NoteReminderResult result;
    result.dateTime = m_picker->selectedDateTime();
    result.recurringPattern = m_picker->recurringPattern();
    result.recurringEndMs = m_picker->recurringEndMs();
    result.recurringDays = m_picker->recurringDays();
    return result;
}

QCoro::Task<std::optional<NoteReminderResult>> NoteReminderDialog::show(QWidget *context, NoteReminderInitial initial,
                                                                        const Clock *clock) {
    // The route returns only a yes or no, so the full result is passed through this slot, which
    // the handler and the coroutine own together.
    auto slot = std::make_shared<std::optional<NoteReminderResult>>();
    DialogBuilder builder = [initial, clock, slot](QWidget *parent) -> QWidget * {
        auto *state = new NoteReminderDialogState(initial, clock);
        QObject::connect(state, &NoteReminderDialogState::finished, state,
                         [state, slot](std::optional<NoteReminderResult> result) {
                             *slot = std::move(result);
                             // The slot is filled before this call because popping the route lets
                             // the waiting coroutine continue.
                             DialogRoute::pop(state, QVariant(slot->has_value()));
                         });
        return reminderDialogFrame(state, parent, ReminderDialogFrameStyle{400, 40, 24, 20});
    };
    std::optional<QVariant> closed = co_await showMovableDialog(context, std::move(builder));
    // A dialog dismissed without a route result ends here. Cancel passes this check and returns
    // the slot, which holds none as well.
    if (!closed)
        co_return std::nullopt;
    co_return *slot;
}

} // namespace zd
