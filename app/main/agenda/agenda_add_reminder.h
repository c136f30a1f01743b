#pragma once
// Adding reminders from the agenda: a small menu asking for a standalone reminder or one
// for a note the user picks, and the quick reminder dialog that creates a standalone
// reminder and stores it.
#include "main/agenda/agenda_item_actions.h"
#include "models/reminders/standalone_reminder.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zd {

class NoteEntry;

struct AgendaAddHooks {
    // The quick reminder dialog: the new reminder, none when closed without one.
    std::function<QCoro::Task<std::optional<StandaloneReminder>>(std::optional<QDateTime> initialDate)> quickReminder;
    // The note picker over (id, title) pairs: the chosen id, none when closed.
    std::function<QCoro::Task<std::optional<QString>>(QList<std::pair<QString, QString>> notes)> pickNote;
    // Sets the reminder of a library note (its own dialog).
    std::function<QCoro::Task<void>(std::shared_ptr<NoteEntry> note)> setReminderForNote;
};

class AgendaAddReminder : public std::enable_shared_from_this<AgendaAddReminder> {
public:
    AgendaAddReminder(std::shared_ptr<AgendaItemActions> actions, AgendaAddHooks hooks);

    // The menu under `anchor`; completes when the chosen flow has ended.
    QCoro::Task<void> showMenu(QWidget *anchor, std::optional<QDateTime> initialDate = std::nullopt);
    // Creates a standalone reminder through the quick reminder dialog. A failure is logged
    // and shown; it does not reach the caller.
    QCoro::Task<void> showQuickReminderDialog(std::optional<QDateTime> initialDate = std::nullopt);

private:
    std::shared_ptr<AgendaItemActions> m_actions;
    AgendaAddHooks m_hooks;
};

} // namespace zd
