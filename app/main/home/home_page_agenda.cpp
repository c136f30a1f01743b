// The home page's reminder time texts, read on the page's clock, and the agenda's place in
// the library sidebar.
#include "main/home/home_page_agenda.h"

#include "main/agenda/agenda_time.h"
#include "main/agenda/agenda_view.h"
#include "main/home/home_page_state.h"
#include "main/agenda/agenda_texts.h"
#include "main/home/home_note_reminders.h"
#include "main/home/library_body_slot.h"
#include "main/home/note_tabs.h"
#include "views/dialogs/note_picker_dialog.h"
#include "views/reminders/note_reminder_dialog.h"
#include "views/reminders/quick_reminder_dialog.h"
#include "utils/detached_task.h"
#include "main/library/library_sidebar.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/system_notification_scheduler.h"

#include <QPointer>
#include <exception>

namespace zd {

QString HomePageState::formatHumanTime(qint64 timeMs, bool isAllDay) const {
    // The `zd::` qualifier reaches the free function. Without it the name would find this
    // two-argument member first, and the call with three arguments would not compile.
    return zd::formatHumanTime(timeMs, m_clock->nowMs(), isAllDay);
}

// Qualified for the same reason as above: the one-argument member would otherwise hide the free
// function that takes the current time as well.
QString HomePageState::formatOverdueTime(qint64 timeMs) const { return zd::formatOverdueTime(timeMs, m_clock->nowMs()); }

// Gathers what the agenda needs from the page, the sidebar and the reminder dialogs into one hooks
// record, then builds the view with it and registers the view in the slot. Page, sidebar and
// dialogs are held through QPointer, so a hook called after one of them is gone gives a neutral
// answer or does nothing. `clock` is captured as a plain pointer and must outlive the view and its
// hooks.
AgendaView *attachAgenda(HomePageState &state, LibrarySidebar &sidebar, LibraryBodySlot &slot, Clock *clock,
                         HomeNoteReminders *reminders) {
    AgendaViewHooks hooks;
    QPointer<HomePageState> page(&state);
    // A page that is gone reads as no notes, not shown and no session.
    hooks.notes = [page] { return page ? page->notes() : QList<std::shared_ptr<NoteEntry>>{}; };
    hooks.shown = [page] { return page && page->shown(); };
    hooks.session = [page] { return page ? page->session() : nullptr; };
    // A coroutine lambda's captures live in the closure, not in the coroutine's frame. `page` is
    // read only before the await, so nothing after the suspension depends on the closure; keep it
    // that way when adding steps.
    hooks.rescanLibrary = [page]() -> QCoro::Task<void> {
        if (!page)
            co_return;
        try {
            // A standard exception from the scan ends in a warning, so whoever awaits this hook
            // goes on as after a finished scan.
            co_await page->scan();
        } catch (const std::exception &e) {
            qWarning("[Agenda] rescanning the library failed: %s", e.what());
        }
    };
    hooks.scheduleNoteReminder = [](QString noteId, QDateTime at, QString title) {
        ReminderScheduler::instance().upsertReminder(noteId, at, QStringLiteral("note"), title);
    };
    hooks.rebuildSchedule = [](QString reason) { SystemNotificationScheduler::instance().rebuildSchedule(reason); };
    QPointer<LibrarySidebar> sidebarGuard(&sidebar);
    hooks.rebuildPage = [page] {
        if (page)
            page->rebuildWith({});
    };
    hooks.openNote = [page](std::shared_ptr<NoteEntry> note) {
        if (!page)
            return;
        // The hook returns nothing while opening a note is a task, so the task is run detached,
        // with the text naming it.
        runDetachedTask(page->tabs().openNoteInTab(std::move(note)), QStringLiteral("[Agenda] opening a note"));
    };
    hooks.sidebarWidth = [sidebarGuard] { return sidebarGuard ? sidebarGuard->sidebarWidth() : 0.0; };
    hooks.setSidebarWidth = [sidebarGuard](double width) {
        if (sidebarGuard)
            sidebarGuard->setSidebarWidth(width);
    };
    hooks.narrow = [sidebarGuard] { return sidebarGuard && sidebarGuard->isPhoneLayout(); };
    // Five hooks are set only in here. The last three use just the sidebar's window, yet they hang
    // on the same check, so editing and adding are offered together or not at all.
    if (reminders) {
        QPointer<HomeNoteReminders> dialogs(reminders);
        hooks.editStandaloneReminder = [dialogs](QString id) -> QCoro::Task<void> {
            if (!dialogs)
                co_return;
            auto edit = dialogs->editStandaloneReminder(id);
            co_await std::move(edit);
        };
        hooks.add.setReminderForNote = [dialogs](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
            if (!dialogs)
                co_return;
            auto set = dialogs->setReminderForNote(std::move(note));
            co_await std::move(set);
        };
        // Translates between the agenda's records and the dialog's, field by field in both
        // directions, so a new field has to be added on both sides. An empty result means the
        // sidebar is gone or the dialog gave no result; a dialog that ended with `cleared` set
        // still returns a choice, which keeps the two cases apart.
        hooks.noteReminderDialog = [sidebarGuard, clock](AgendaNoteReminderInitial initial)
            -> QCoro::Task<std::optional<AgendaNoteReminderChoice>> {
            if (!sidebarGuard)
                co_return std::nullopt;
            NoteReminderInitial in;
            in.dateTime = initial.dateTime;
            in.recurringPattern = initial.recurringPattern;
            in.recurringEndMs = initial.recurringEndMs;
            in.recurringDays = initial.recurringDays;
            // The top-level window is passed, not the sidebar itself. The guard is not read again
            // after the await, so the sidebar may go away while the dialog is open.
            auto dialog = NoteReminderDialog::show(sidebarGuard->window(), in, clock);
            const std::optional<NoteReminderResult> result = co_await std::move(dialog);
            if (!result)
                co_return std::nullopt;
            AgendaNoteReminderChoice choice;
            choice.dateTime = result->dateTime;
            choice.cleared = result->cleared;
            choice.recurringPattern = result->recurringPattern;
            choice.recurringEndMs = result->recurringEndMs;
            choice.recurringDays = result->recurringDays;
            co_return choice;
        };
        hooks.add.quickReminder = [sidebarGuard, clock](std::optional<QDateTime> initialDate)
            -> QCoro::Task<std::optional<StandaloneReminder>> {
            if (!sidebarGuard)
                co_return std::nullopt;
            auto dialog = QuickReminderDialog::show(sidebarGuard->window(), initialDate, std::nullopt, std::nullopt, clock);
            const std::optional<QuickReminderResult> result = co_await std::move(dialog);
            if (!result)
                co_return std::nullopt;
            co_return result->reminder;
        };
        // Takes pairs of id and title and returns only the id: if the user picks the pair ("n1",
        // "Plan"), the caller gets "n1". No pick gives an empty result.
        hooks.add.pickNote = [sidebarGuard](QList<std::pair<QString, QString>> notes) -> QCoro::Task<std::optional<QString>> {
            if (!sidebarGuard)
                co_return std::nullopt;
            QList<NotePickerItem> items;
            for (const auto &[id, title] : notes)
                items.append({id, title});
            const auto texts = agendaL10n();
            auto picker = NotePickerDialog::show(sidebarGuard->window(), texts->agenda_no_notes_found(), items,
                                                 texts->agenda_search_notes(), texts->agenda_untitled());
            const std::optional<std::pair<QString, QString>> chosen = co_await std::move(picker);
            if (!chosen)
                co_return std::nullopt;
            co_return chosen->first;
        };
    }
    // The hooks are moved into the view here, so each one must be set above this line.
    auto *agenda = new AgendaView(std::move(hooks), clock, sidebar.libraryPane());
    // The refresh closure holds the view as a plain pointer, so the slot must not run it after the
    // view is destroyed.
    slot.add(LibraryBody::agenda, agenda, [agenda] { agenda->rebuild(); });
    return agenda;
}

} // namespace zd
