#include "main/home/home_in_app_reminder_page.h"

#include "main/home/home_page_state.h"
#include "main/vault/vault_session.h"
#include "models/note/note_entry.h"
#include "services/reminders/recurrence.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/reminders/system_notification_scheduler.h"
#include "services/vault/encrypted_repo.h"
#include "ui/common/covering_route_watcher.h"
#include "utils/errors.h"

#include <QApplication>
#include <QWidget>
#include <QtDebug>

namespace zd {
namespace {

std::shared_ptr<NoteEntry> libraryNote(const HomePageState *state, const QString &noteId) {
    if (!state)
        return nullptr;
    for (const std::shared_ptr<NoteEntry> &note : state->notes())
        if (note && note->id() == noteId)
            return note;
    return nullptr;
}

void rebuildSystemSchedule(const QString &reason) { SystemNotificationScheduler::instance().rebuildSchedule(reason); }

// What a note's reminder looked like before Done, written back by its undo.
struct InAppNoteSnapshot {
    qint64 remindAtMs = 0;
    std::optional<qint64> firedMs;
    QString recurringPattern;
    QString recurringDays;
    std::optional<qint64> recurringEnd;
    std::optional<qint64> dueDate;
    std::optional<qint64> reminderMinutes;
};

QCoro::Task<void> undoNoteDismissal(QPointer<HomePageState> state, QString noteId, QString title,
                                    InAppNoteSnapshot snap, std::optional<QString> archiveId) {
    if (archiveId && ReminderStore::instance().isOpen()) {
        QCoro::Task<void> deleting = ReminderStore::instance().deleteReminder(*archiveId);
        co_await std::move(deleting);
    }
    EncryptedRepo *repo = state ? storeOf(state->session()) : nullptr;
    if (!repo)
        throw StateError(QStringLiteral("No vault is open"));
    QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
    edits.insert(noteId, [snap](IndexRecord &r) {
        r.remindAt = snap.remindAtMs;
        r.remindFiredMs = snap.firedMs;
        r.recurringPattern = snap.recurringPattern;
        r.recurringDays = snap.recurringDays;
        r.recurringEnd = snap.recurringEnd;
        r.dueDate = snap.dueDate;
        r.reminderMinutes = snap.reminderMinutes;
    });
    QCoro::Task<void> writing = repo->batchUpdateMeta(std::move(edits));
    co_await std::move(writing);
    ReminderScheduler &scheduler = ReminderScheduler::instance();
    if (!snap.firedMs && snap.remindAtMs > scheduler.nowMs())
        scheduler.upsertReminder(noteId, QDateTime::fromMSecsSinceEpoch(snap.remindAtMs, Qt::LocalTime),
                                 QStringLiteral("note"), title);
    if (state)
        co_await state->scan();
}

QCoro::Task<void> undoStandaloneDismissal(QPointer<HomePageState> state, StandaloneReminder snapshot) {
    QCoro::Task<void> writing = ReminderStore::instance().update(snapshot);
    co_await std::move(writing);
    rebuildSystemSchedule(QStringLiteral("standalone_undo_dismiss"));
    if (state)
        co_await state->scan();
}

} // namespace

HomeInAppReminderPage::HomeInAppReminderPage(HomePageState &state, QWidget *window) : m_state(&state), m_window(window) {}

bool HomeInAppReminderPage::isCurrentScreen() const {
    return !coveringRouteWatcher().covered() && !QApplication::activeModalWidget();
}

bool HomeInAppReminderPage::hasNote(const QString &noteId) const { return libraryNote(m_state, noteId) != nullptr; }

QCoro::Task<void> HomeInAppReminderPage::showNote(QString noteId) {
    const std::shared_ptr<NoteEntry> note = libraryNote(m_state, noteId);
    if (!note || !m_state)
        co_return;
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
    if (top->isMinimized())
        top->showNormal();
    top->show();
    top->raise();
    top->activateWindow();
}

QCoro::Task<std::optional<InAppUndoAction>> HomeInAppReminderPage::dismiss(CalReminderItem item) {
    const QPointer<HomePageState> state = m_state;
    ReminderStore &store = ReminderStore::instance();
    const qint64 now = ReminderScheduler::instance().nowMs();
    if (item.isStandalone && item.reminderId) {
        const std::optional<StandaloneReminder> found = store.get(*item.reminderId);
        if (!found)
            co_return std::nullopt;
        const StandaloneReminder snapshot = *found;
        StandaloneReminder changed = *found;
        if (found->isRecurring()) {
            changed = advanceRecurringStandalone(*found, QStringLiteral("dismissed"),
                                                 QDateTime::fromMSecsSinceEpoch(now, Qt::LocalTime));
        } else {
            changed.status = ReminderStatus::dismissed;
            changed.dismissedMs = now;
            changed.updatedMs = now;
        }
        QCoro::Task<void> writing = store.update(changed);
        co_await std::move(writing);
        rebuildSystemSchedule(QStringLiteral("standalone_dismissed"));
        co_return InAppUndoAction([state, snapshot]() { return undoStandaloneDismissal(state, snapshot); });
    }
    if (!item.noteId)
        co_return std::nullopt;
    const QString noteId = *item.noteId;
    EncryptedRepo *repo = state ? storeOf(state->session()) : nullptr;
    if (!repo)
        throw StateError(QStringLiteral("No vault is open"));
    InAppNoteSnapshot snap;
    snap.remindAtMs = item.startAtMs;
    if (item.isFired)
        snap.firedMs = now;
    QCoro::Task<QList<IndexRecord>> listing = repo->list();
    const QList<IndexRecord> records = co_await std::move(listing);
    for (const IndexRecord &r : records) {
        if (r.id != noteId)
            continue;
        snap.recurringPattern = r.recurringPattern;
        snap.recurringDays = r.recurringDays;
        snap.recurringEnd = r.recurringEnd;
        snap.dueDate = r.dueDate;
        snap.reminderMinutes = r.reminderMinutes;
        break;
    }
    QCoro::Task<std::optional<QString>> dismissing = ReminderScheduler::instance().dismissReminder(noteId);
    const std::optional<QString> archiveId = co_await std::move(dismissing);
    if (state)
        co_await state->scan();
    const QString title = item.title;
    co_return InAppUndoAction(
        [state, noteId, title, snap, archiveId]() { return undoNoteDismissal(state, noteId, title, snap, archiveId); });
}

QCoro::Task<void> HomeInAppReminderPage::snoozeStandaloneTo(CalReminderItem item, QDateTime target) {
    if (!item.reminderId)
        co_return;
    ReminderStore &store = ReminderStore::instance();
    const std::optional<StandaloneReminder> found = store.get(*item.reminderId);
    if (!found)
        co_return;
    const qint64 now = ReminderScheduler::instance().nowMs();
    const qint64 to = target.toMSecsSinceEpoch();
    StandaloneReminder changed = *found;
    if (found->isRecurring()) {
        OccurrenceException snoozed;
        snoozed.occurrenceStartMs = item.startAtMs;
        snoozed.action = QStringLiteral("snoozed");
        snoozed.actionAtMs = now;
        snoozed.snoozedUntilMs = to;
        changed.exceptions.append(snoozed);
    } else {
        changed.startAtMs = to;
    }
    changed.updatedMs = now;
    QCoro::Task<void> writing = store.update(changed);
    co_await std::move(writing);
    rebuildSystemSchedule(QStringLiteral("snoozed_from_menu"));
}

QCoro::Task<void> HomeInAppReminderPage::snoozeNote(QString noteId, QString title, qint64 durationMs) {
    QCoro::Task<void> snoozing = ReminderScheduler::instance().snoozeReminder(noteId, title, durationMs);
    co_await std::move(snoozing);
}

void HomeInAppReminderPage::showError(const QString &message) {
    if (m_state && m_state->shown())
        m_state->showToast(message);
}

} // namespace zd
