#include "main/home/home_page_calendar.h"

#include "core/settings/settings_service.h"
#include "main/calendar/calendar_month_view.h"
#include "main/calendar/date_tree_view.h"
#include "main/home/home_page_host.h"
#include "main/home/home_page_state.h"
#include "main/library/library_sidebar.h"

#include "l10n/localization_scope.h"
#include "main/home/home_note_reminders.h"
#include "services/reminders/reminder_store.h"
#include "services/reminders/system_notification_scheduler.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/reminders/quick_reminder_dialog.h"

#include <QPointer>
#include <QVBoxLayout>
#include <exception>

namespace zd {

namespace {

// Editing a calendar card's reminder goes through the page's reminder dialogs.
class HomeCalendarReminderActions final : public CalendarReminderActions {
public:
    explicit HomeCalendarReminderActions(HomeNoteReminders *reminders) : m_reminders(reminders) {}
    bool supports(Action action) const override { return action == Action::editReminder && m_reminders; }
    void run(Action action, const CalReminderItem &item, std::shared_ptr<NoteEntry> note) override {
        if (action != Action::editReminder || !m_reminders)
            return;
        if (item.isStandalone && item.reminderId)
            runDetachedTask(m_reminders->editStandaloneReminder(*item.reminderId), QStringLiteral("[Calendar] editing a reminder"));
        else if (note)
            runDetachedTask(m_reminders->setReminderForNote(std::move(note)), QStringLiteral("[Calendar] a note's reminder"));
    }

private:
    QPointer<HomeNoteReminders> m_reminders;
};

QCoro::Task<void> calendarAddReminder(QPointer<HomePageState> page, QDateTime at, Clock *clock) {
    if (!page || !page->shown())
        co_return;
    try {
        QCoro::Task<std::optional<QuickReminderResult>> asking =
            QuickReminderDialog::show(page->dialogParent(), at, std::nullopt, std::nullopt, clock);
        const std::optional<QuickReminderResult> result = co_await std::move(asking);
        if (!result || !page)
            co_return;
        QCoro::Task<StandaloneReminder> creating = ReminderStore::instance().create(result->reminder);
        co_await std::move(creating);
        SystemNotificationScheduler::instance().rebuildSchedule(QStringLiteral("standalone_created"));
        if (page && page->shown())
            page->rebuildWith([] {});
    } catch (const std::exception &e) {
        const QString message = errorMessage(e);
        qWarning().noquote() << QStringLiteral("[Calendar] storing a new reminder failed: ") + message;
        if (page && page->shown())
            page->showToast(S::current().rem_save_failed(message));
    }
}

} // namespace

CalendarViews attachCalendarViews(HomePageState &state, LibrarySidebar &sidebar, QWidget *libraryList, Clock *clock,
                                  std::function<void(std::shared_ptr<NoteEntry>)> openNote,
                                  std::function<void(std::shared_ptr<NoteEntry>, QPoint)> noteMenu,
                                  HomeNoteReminders *reminders, std::function<bool()> listShowsNoResults) {
    QPointer<HomePageState> page(&state);
    CalendarMonthViewHooks hooks;
    hooks.openNote = openNote;
    hooks.noteMenu = noteMenu;
    hooks.saveSettings = [page](const AppSettings &settings) {
        if (page)
            page->host().onSettingsChanged(settings);
    };
    hooks.actions = std::make_shared<HomeCalendarReminderActions>(reminders);
    hooks.addReminderAt = [page, clock](QDateTime at) {
        runDetachedTask(calendarAddReminder(page, std::move(at), clock), QStringLiteral("[Calendar] adding a reminder"));
    };
    if (reminders)
        hooks.setReminderForNote = [r = QPointer<HomeNoteReminders>(reminders)](std::shared_ptr<NoteEntry> note) {
            if (r)
                runDetachedTask(r->setReminderForNote(std::move(note)), QStringLiteral("[Calendar] a picked note's reminder"));
        };
    CalendarViews views;
    views.month = new CalendarMonthView(state, std::move(hooks), clock, sidebar.libraryPane());
    views.month->hide();
    sidebar.listBodySlot()->addWidget(views.month, 1);
    DateTreeViewHooks treeHooks;
    treeHooks.openNote = std::move(openNote);
    treeHooks.noteMenu = std::move(noteMenu);
    treeHooks.store = std::make_shared<DateTreeOpenGroups>(SettingsService::instance());
    views.dateTree = new DateTreeView(state, std::move(treeHooks), sidebar.libraryPane());
    views.dateTree->hide();
    sidebar.listBodySlot()->addWidget(views.dateTree, 1);

    QPointer<QWidget> list(libraryList);
    QPointer<LibrarySidebar> side(&sidebar);
    QPointer<CalendarMonthView> month(views.month);
    QPointer<DateTreeView> tree(views.dateTree);
    const auto place = [month, tree, list, side, page, noResults = std::move(listShowsNoResults)] {
        if (!side || !page || !month || !tree)
            return;
        const bool vault = page->vaultFolder().has_value();
        const bool monthOn = vault && side->activeActivity() == ActivityItem::calendar && listMode == ListMode::calendar;
        const bool treeOn = vault && side->activeActivity() == ActivityItem::library && listMode == ListMode::dateTree
                            && !(noResults && noResults());
        // The agenda places the list in its own mode.
        if (list && listMode != ListMode::agenda)
            list->setVisible(!monthOn && !treeOn);
        month->setVisible(monthOn);
        tree->setVisible(treeOn);
        if (monthOn)
            month->rebuild();
        if (treeOn)
            tree->rebuild();
    };
    QObject::connect(&state, &HomePageState::rebuilt, views.month, place);
    QObject::connect(&sidebar, &LibrarySidebar::listModeChanged, views.month, place);
    place();
    return views;
}

} // namespace zd
