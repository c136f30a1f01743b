/*
 * Backs the in-app reminder panel with the real home page: it looks notes up in the state's list,
 * switches the editor, rescans the library and raises the main window. Dismissals and snoozes go
 * to one AgendaItemActions object, built in the constructor from hooks that read the session,
 * notes and visibility at the moment they are called. The state and the window are held through
 * QPointer, so most calls turn into no-ops or empty answers once those are destroyed.
 */
#include "main/home/home_in_app_reminder_page.h"

#include "main/agenda/agenda_item_actions.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/reminders/system_notification_scheduler.h"
#include "ui/common/covering_route_watcher.h"

#include <QApplication>
#include <QWidget>

namespace zd {
namespace {

// Walks the list in order, skipping null entries, and returns a shared pointer so the note
// outlives a later relisting. A null state gives the same answer as an unknown id.
std::shared_ptr<NoteEntry> inAppLibraryNote(const HomePageState *state, const QString &noteId) {
    if (!state)
        return nullptr;
    for (const std::shared_ptr<NoteEntry> &note : state->notes())
        if (note && note->id() == noteId)
            return note;
    return nullptr;
}

} // namespace

HomeInAppReminderPage::HomeInAppReminderPage(HomePageState &state, QWidget *window, Clock *clock)
    : m_state(&state), m_window(window) {
    // The hooks capture this guarded pointer by value, not `this`, because a running action holds
    // the actions object alive and may call them after the page is gone. They then answer null, an
    // empty list or false.
    const QPointer<HomePageState> page(&state);
    AgendaActionHooks hooks;
    hooks.session = [page] { return page ? page->session() : nullptr; };
    hooks.notes = [page] { return page ? page->notes() : QList<std::shared_ptr<NoteEntry>>{}; };
    hooks.rebuildSchedule = [](QString reason) { SystemNotificationScheduler::instance().rebuildSchedule(reason); };
    hooks.rescanLibrary = [page]() -> QCoro::Task<void> {
        if (page)
            co_await page->scan();
    };
    hooks.rebuildPage = [page] {
        if (page)
            page->rebuildWith({});
    };
    hooks.shown = [page] { return page && page->shown(); };
    m_actions = std::make_shared<AgendaItemActions>(std::move(hooks), clock, window);
}

HomeInAppReminderPage::~HomeInAppReminderPage() = default;

bool HomeInAppReminderPage::isCurrentScreen() const {
    return !coveringRouteWatcher().covered() && !QApplication::activeModalWidget();
}

bool HomeInAppReminderPage::hasNote(const QString &noteId) const { return inAppLibraryNote(m_state, noteId) != nullptr; }

QCoro::Task<void> HomeInAppReminderPage::showNote(QString noteId) {
    const std::shared_ptr<NoteEntry> note = inAppLibraryNote(m_state, noteId);
    if (!note || !m_state)
        co_return;
    // `note` stays in the coroutine frame until the switch has finished, even if the library drops
    // its entry meanwhile.
    QCoro::Task<void> switching = m_state->switchToNote(note);
    co_await std::move(switching);
}

QCoro::Task<void> HomeInAppReminderPage::refreshLibrary() {
    if (m_state)
        co_await m_state->scan();
}

void HomeInAppReminderPage::bringWindowForward() {
    QWidget *top = m_window ? m_window->window() : nullptr;
    if (!top)
        return;
    // show() alone leaves a minimized window minimized, so it is restored before being raised and
    // activated.
    if (top->isMinimized())
        top->showNormal();
    top->show();
    top->raise();
    top->activateWindow();
}

QCoro::Task<std::optional<InAppUndoAction>> HomeInAppReminderPage::dismiss(CalReminderItem item) {
    // The panel offers its own Undo, so the agenda's undo toast stays away.
    const std::shared_ptr<AgendaItemActions> actions = m_actions;
    // The local `actions` copy keeps the object alive across the wait, even if this page is
    // destroyed before the dismissal ends.
    QCoro::Task<std::optional<AgendaUndo>> dismissing = actions->dismiss(std::move(item), false);
    const std::optional<AgendaUndo> undo = co_await std::move(dismissing);
    if (!undo)
        co_return std::nullopt;
    co_return InAppUndoAction(*undo);
}

QCoro::Task<void> HomeInAppReminderPage::snoozeStandaloneTo(CalReminderItem item, QDateTime target) {
    if (!item.isStandalone || !item.reminderId)
        co_return;
    const std::shared_ptr<AgendaItemActions> actions = m_actions;
    QCoro::Task<void> snoozing = actions->snoozeTo(std::move(item), std::move(target));
    co_await std::move(snoozing);
}

// The panel knows only the id, title and duration, so a minimal fired item is built here. The
// target is counted from the actions' own clock: 600,000 ms asked for at 10:00 gives 10:10.
QCoro::Task<void> HomeInAppReminderPage::snoozeNote(QString noteId, QString title, qint64 durationMs) {
    const std::shared_ptr<AgendaItemActions> actions = m_actions;
    CalReminderItem item;
    item.noteId = noteId;
    item.title = title;
    item.isFired = true;
    QCoro::Task<void> snoozing = actions->snoozeTo(item, QDateTime::fromMSecsSinceEpoch(actions->nowMs() + durationMs));
    co_await std::move(snoozing);
}

void HomeInAppReminderPage::showError(const QString &message) {
    if (m_state && m_state->shown())
        m_state->showToast(message);
}

} // namespace zd
