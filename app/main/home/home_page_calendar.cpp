/*
 * Builds the two calendar bodies of the library pane and registers each in the slot with the
 * closure that redraws it. Both views share the callbacks that open a note and show its menu; the
 * month view also gets hooks for saving settings and for working with reminders. Reminder commands
 * pass through an adapter that turns an action into either an agenda operation or one of the
 * page's dialogs. The optional collaborators decide which hooks are set and which actions the
 * adapter reports as supported.
 */
#include "main/home/home_page_calendar.h"

#include "core/settings/settings_service.h"
#include "main/agenda/agenda_add_reminder.h"
#include "main/agenda/agenda_item_actions.h"
#include "main/calendar/calendar_month_view.h"
#include "main/calendar/date_tree_view.h"
#include "main/home/home_page_host.h"
#include "main/home/home_page_state.h"
#include "main/home/library_body_slot.h"
#include "main/library/library_sidebar.h"

#include "main/home/home_note_reminders.h"
#include "utils/detached_task.h"

#include <QPointer>

namespace zd {

namespace {

// Turns the dismissal into a task without a result; the returned undo is dropped here. `actions`
// is taken by value, so the coroutine's frame keeps the operations alive until the dismissal ends.
QCoro::Task<void> calendarDismiss(std::shared_ptr<AgendaItemActions> actions, CalReminderItem item) {
    QCoro::Task<std::optional<AgendaUndo>> dismissing = actions->dismiss(std::move(item));
    co_await std::move(dismissing);
}

// A calendar card's reminder is dismissed, snoozed and rescheduled by the agenda's
// operations (with their undo toasts and failure toasts), and edited in the page's
// reminder dialogs.
class HomeCalendarReminderActions final : public CalendarReminderActions {
public:
    HomeCalendarReminderActions(std::shared_ptr<AgendaItemActions> agenda, HomeNoteReminders *reminders)
        : m_agenda(std::move(agenda)), m_reminders(reminders) {}
    // Editing needs either collaborator, since `run` has a route through each; the other listed
    // actions exist only as agenda operations. With neither collaborator every action is refused.
    bool supports(Action action) const override {
        switch (action) {
        case Action::editReminder:
            return m_agenda || m_reminders;
        case Action::dismiss:
        case Action::snooze:
        case Action::snoozeHour:
        case Action::reschedule:
        case Action::itemMenu:
            return bool(m_agenda);
        default:
            return false;
        }
    }
    void run(Action action, const CalReminderItem &item, std::shared_ptr<NoteEntry> note,
             std::optional<QPoint> anchor) override {
        // The launched closures capture this shared pointer, which keeps the operations alive
        // while they run. They also copy `item`, because the reference may be gone once this
        // method returns.
        const std::shared_ptr<AgendaItemActions> a = m_agenda;
        switch (action) {
        case Action::editReminder:
            // The order of the branches picks the route. A standalone reminder with an id opens
            // the page's dialog; a note's reminder goes to the agenda; what is left falls back to
            // the page's dialog for the note. So a note's reminder reaches that last branch when
            // there is no agenda.
            if (item.isStandalone && item.reminderId && m_reminders)
                runDetachedTask(m_reminders->editStandaloneReminder(*item.reminderId), QStringLiteral("[Calendar] editing a reminder"));
            else if (!item.isStandalone && a)
                a->launch([a, item] { return a->editNoteReminder(item); });
            else if (note && m_reminders)
                runDetachedTask(m_reminders->setReminderForNote(std::move(note)), QStringLiteral("[Calendar] a note's reminder"));
            return;
        case Action::dismiss:
            if (a)
                a->launch([a, item] { return calendarDismiss(a, item); });
            return;
        case Action::snooze:
            if (a)
                a->launch([a, item, anchor] { return a->snoozeWithMenu(item, anchor); });
            return;
        case Action::snoozeHour:
            // The hour counts from the clock's present time, not from the reminder's old time:
            // 3,600,000 ms is 60 × 60 × 1000, so a reminder due at 14:00 and snoozed at 14:20
            // moves to 15:20.
            if (a)
                a->launch([a, item] { return a->snoozeTo(item, QDateTime::fromMSecsSinceEpoch(a->nowMs() + 3'600'000)); });
            return;
        case Action::reschedule:
            if (a)
                a->launch([a, item] { return a->reschedule(item); });
            return;
        case Action::itemMenu:
            // Unlike the snooze menu, which accepts an empty anchor, this menu needs a point, so
            // without one nothing opens. The check also guards the dereference in the capture.
            if (a && anchor)
                a->launch([a, item, at = *anchor] { return a->showContextMenu(item, at); });
            return;
        default:
            return;
        }
    }

private:
    std::shared_ptr<AgendaItemActions> m_agenda;
    // Held weakly, unlike the agenda's operations: the dialogs may go away first, and the pointer
    // then reads as null.
    QPointer<HomeNoteReminders> m_reminders;
};

} // namespace

CalendarViews attachCalendarViews(HomePageState &state, LibrarySidebar &sidebar, LibraryBodySlot &slot, Clock *clock,
                                  std::function<void(std::shared_ptr<NoteEntry>)> openNote,
                                  std::function<void(std::shared_ptr<NoteEntry>, QPoint)> noteMenu,
                                  HomeNoteReminders *reminders,
                                  std::shared_ptr<AgendaItemActions> agendaActions,
                                  std::shared_ptr<AgendaAddReminder> adding) {
    QPointer<HomePageState> page(&state);
    CalendarMonthViewHooks hooks;
    // Copied, because the date tree's hooks take the same two callbacks by move further down.
    // Moving them here would leave the tree with moved-from functions.
    hooks.openNote = openNote;
    hooks.noteMenu = noteMenu;
    hooks.saveSettings = [page](const AppSettings &settings) {
        if (page)
            page->host().onSettingsChanged(settings);
    };
    hooks.actions = std::make_shared<HomeCalendarReminderActions>(std::move(agendaActions), reminders);
    if (adding) {
        // The agenda's adding flows store the reminder and show a failure in a toast.
        hooks.addReminderAt = [adding](QDateTime at) {
            runDetachedTask(adding->showQuickReminderDialog(std::move(at)), QStringLiteral("[Calendar] adding a reminder"));
        };
        hooks.addReminderMenuAt = [adding](QDateTime at, QWidget *anchor) {
            runDetachedTask(adding->showMenu(anchor, std::move(at)), QStringLiteral("[Calendar] the add-reminder menu"));
        };
    }
    // Checked now to decide whether the hook exists, and again inside it, as the dialogs may be
    // gone by the time a note is picked.
    if (reminders)
        hooks.setReminderForNote = [r = QPointer<HomeNoteReminders>(reminders)](std::shared_ptr<NoteEntry> note) {
            if (r)
                runDetachedTask(r->setReminderForNote(std::move(note)), QStringLiteral("[Calendar] a picked note's reminder"));
        };
    CalendarViews views;
    views.month = new CalendarMonthView(state, std::move(hooks), clock, sidebar.libraryPane());
    // The view's pointer is captured by value, since `views` is a local that ends with this
    // function.
    slot.add(LibraryBody::calendarMonth, views.month, [month = views.month] { month->rebuild(); });
    DateTreeViewHooks treeHooks;
    treeHooks.openNote = std::move(openNote);
    treeHooks.noteMenu = std::move(noteMenu);
    treeHooks.store = std::make_shared<DateTreeOpenGroups>(SettingsService::instance());
    views.dateTree = new DateTreeView(state, std::move(treeHooks), sidebar.libraryPane());
    // The date tree's view also shows the flat list, one group per day.
    slot.add(LibraryBody::dateTree, views.dateTree, [tree = views.dateTree] {
        // The mode is read at each refresh and set before the rebuild, so the rebuild already
        // draws the chosen form.
        tree->setFlatList(listMode == ListMode::flat);
        tree->rebuild();
    });
    return views;
}

} // namespace zd
