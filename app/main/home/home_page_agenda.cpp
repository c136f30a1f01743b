// The home page's reminder time texts, read on the page's clock, and the agenda's place in
// the library sidebar.
#include "main/home/home_page_agenda.h"

#include "main/agenda/agenda_time.h"
#include "main/agenda/agenda_view.h"
#include "main/home/home_page_state.h"
#include "main/home/note_tabs.h"
#include "utils/detached_task.h"
#include "main/library/library_sidebar.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/system_notification_scheduler.h"

#include <QPointer>
#include <QVBoxLayout>
#include <exception>

namespace zd {

QString HomePageState::formatHumanTime(qint64 timeMs, bool isAllDay) const {
    return zd::formatHumanTime(timeMs, m_clock->nowMs(), isAllDay);
}

QString HomePageState::formatOverdueTime(qint64 timeMs) const { return zd::formatOverdueTime(timeMs, m_clock->nowMs()); }

AgendaView *attachAgenda(HomePageState &state, LibrarySidebar &sidebar, QWidget *libraryList, Clock *clock,
                         std::function<bool()> listShowsNoResults) {
    AgendaViewHooks hooks;
    QPointer<HomePageState> page(&state);
    hooks.notes = [page] { return page ? page->notes() : QList<std::shared_ptr<NoteEntry>>{}; };
    hooks.shown = [page] { return page && page->shown(); };
    hooks.session = [page] { return page ? page->session() : nullptr; };
    hooks.rescanLibrary = [page]() -> QCoro::Task<void> {
        if (!page)
            co_return;
        try {
            co_await page->scan();
        } catch (const std::exception &e) {
            qWarning("[Agenda] rescanning the library failed: %s", e.what());
        }
    };
    hooks.scheduleNoteReminder = [](QString noteId, QDateTime at, QString title) {
        ReminderScheduler::instance().upsertReminder(noteId, at, QStringLiteral("note"), title);
    };
    hooks.rebuildSchedule = [](QString reason) { SystemNotificationScheduler::instance().rebuildSchedule(reason); };
    hooks.rebuildPage = [page] {
        if (page)
            page->rebuildWith({});
    };
    hooks.openNote = [page](std::shared_ptr<NoteEntry> note) {
        if (!page)
            return;
        runDetachedTask(page->tabs().openNoteInTab(std::move(note)), QStringLiteral("[Agenda] opening a note"));
    };
    QPointer<LibrarySidebar> sidebarGuard(&sidebar);
    hooks.narrow = [sidebarGuard] { return sidebarGuard && sidebarGuard->isPhoneLayout(); };
    auto *agenda = new AgendaView(std::move(hooks), clock, sidebar.libraryPane());
    agenda->hide();
    sidebar.listBodySlot()->addWidget(agenda, 1);
    QPointer<QWidget> list(libraryList);
    QPointer<LibrarySidebar> side(&sidebar);
    const auto place = [agenda, list, side, page, noResults = std::move(listShowsNoResults)] {
        if (!side || !page)
            return;
        const bool on = page->vaultFolder().has_value() && side->activeActivity() == ActivityItem::calendar &&
                        listMode == ListMode::agenda && !(noResults && noResults());
        if (list)
            list->setVisible(!on);
        agenda->setVisible(on);
        if (on)
            agenda->rebuild();
    };
    QObject::connect(&state, &HomePageState::rebuilt, agenda, place);
    QObject::connect(&sidebar, &LibrarySidebar::listModeChanged, agenda, place);
    place();
    return agenda;
}

} // namespace zd
