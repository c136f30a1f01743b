/*
 * Asks for a reminder in a dialog, writes it to the note's index record and then brings the
 * in-memory note, the scheduler and the library list into line with it. The order matters: the
 * record is written first, so a failed write throws before the note or its timer is touched.
 * Editing a standalone reminder follows the same pattern with the reminder store and the system
 * notification schedule. Dialogs and writes are waited for, and a guarded pointer tells afterwards
 * whether the object, and with it the host, still exists.
 */
#include "main/home/home_note_reminders.h"

#include "l10n/localization_scope.h"
#include "main/home/home_page_state.h"
#include "main/vault/vault_session.h"
#include "models/note/note_entry.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/reminders/system_notification_scheduler.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/index_record.h"
#include "services/vault/note_index.h"
#include "services/vault/store_slot.h"
#include "utils/errors.h"
#include "views/reminders/note_reminder_dialog.h"
#include "views/reminders/quick_reminder_dialog.h"

#include <QDebug>
#include <QPointer>

namespace zd {

QWidget *HomePageReminderHost::dialogParent() const { return m_state->dialogParent(); }
EncryptedRepo *HomePageReminderHost::store() const { return storeOf(m_state->session()); }
bool HomePageReminderHost::shown() const { return m_state->shown(); }
QCoro::Task<void> HomePageReminderHost::rescan() {
    QCoro::Task<void> scanning = m_state->scan();
    co_await std::move(scanning);
}
void HomePageReminderHost::redraw() { m_state->rebuildWith({}); }
void HomePageReminderHost::toast(const QString &message) { m_state->showToast(message); }

namespace {

// Works out the task reminder from the stored record, not from the note in memory. Failures are
// caught here, so a clearing that is already stored is not reported to the user as a failed save.
QCoro::Task<void> rearmTaskReminder(EncryptedRepo &store, QString noteId, QString title, qint64 nowMs) {
    try {
        QCoro::Task<IndexRecord> reading = store.index().getRecord(noteId);
        const IndexRecord record = co_await std::move(reading);
        // A task reminder needs a due date and a positive lead time; without both there is nothing
        // to arm.
        if (!record.dueDate || !record.reminderMinutes || *record.reminderMinutes <= 0)
            co_return;
        // The lead time is in minutes and the due date in milliseconds: due at 12:00 with 30
        // minutes gives 1,800,000 ms earlier, 11:30. A moment that is not in the future is left
        // unarmed.
        const qint64 at = *record.dueDate - *record.reminderMinutes * 60'000;
        if (at > nowMs)
            ReminderScheduler::instance().upsertReminder(noteId, QDateTime::fromMSecsSinceEpoch(at), QStringLiteral("task"), title);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteReminder] The task reminder of ") + noteId +
                                    QStringLiteral(" was not armed again: ") + errorMessage(e);
    }
}

} // namespace

HomeNoteReminders::HomeNoteReminders(std::unique_ptr<NoteReminderHost> host, const Clock *clock, QObject *parent)
    : QObject(parent), m_host(std::move(host)), m_clock(clock ? clock : &Clock::system()) {}

HomeNoteReminders::~HomeNoteReminders() = default;

QCoro::Task<void> HomeNoteReminders::setReminderForNote(std::shared_ptr<NoteEntry> note) {
    if (!note)
        co_return;
    // Becomes null if this object is destroyed while the dialog is open; it is tested before the
    // result is stored.
    QPointer<HomeNoteReminders> self(this);
    const QString noteId = note->id();
    const NoteMeta &meta = note->meta();
    // The note's own reminder comes first. A linked standalone one is looked for only when the
    // note has none, and editing it then replaces the note dialog altogether.
    if (!meta.remindAtMs) {
        if (const std::optional<StandaloneReminder> linked = noteLinkedActiveReminder(noteId)) {
            QCoro::Task<void> editing = editStandaloneReminder(linked->id);
            co_await std::move(editing);
            co_return;
        }
    }
    // Filled from the note before the dialog opens, so an existing reminder is shown with its
    // repeat settings. Without one the date stays unset.
    NoteReminderInitial initial;
    if (meta.remindAtMs)
        initial.dateTime = QDateTime::fromMSecsSinceEpoch(*meta.remindAtMs);
    initial.recurringPattern = std::optional<QString>(meta.recurringPattern);
    initial.recurringEndMs = meta.recurringEndMs;
    initial.recurringDays = std::optional<QString>(meta.recurringDays);
    QCoro::Task<std::optional<NoteReminderResult>> asking = NoteReminderDialog::show(m_host->dialogParent(), initial, m_clock);
    const std::optional<NoteReminderResult> result = co_await std::move(asking);
    // No result means the dialog gave no choice, so nothing is written. Removing a reminder is a
    // result of its own, with `cleared` set.
    if (!self || !result)
        co_return;
    QCoro::Task<void> storing = storeReminderResult(std::move(note), *result);
    co_await std::move(storing);
}

QCoro::Task<void> HomeNoteReminders::storeReminderResult(std::shared_ptr<NoteEntry> note, NoteReminderResult chosenResult) {
    if (!note)
        co_return;
    QPointer<HomeNoteReminders> self(this);
    const QString noteId = note->id();
    const std::optional<NoteReminderResult> result = chosenResult;
    // Past this check a result that is not `cleared` has a time, which the dereferences of
    // `dateTime` below rely on.
    if (!result->cleared && !result->dateTime)
        co_return;
    // The title goes to the scheduler; a blank or whitespace-only one is replaced by the localized
    // untitled text.
    const QString title = note->title().trimmed().isEmpty() ? S::current().library_untitled() : note->title();
    try {
        // Inside the try, so an exception raised here ends in the same log line and toast as a
        // failed write.
        EncryptedRepo &store = requireStore(self->m_host->store());
        QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
        if (result->cleared) {
            // The repeat fields and the fired mark go together with the time, so no part of the
            // old reminder stays in the record.
            edits.insert(noteId, [](IndexRecord &r) {
                r.remindAt.reset();
                r.remindFiredMs.reset();
                r.recurringPattern.clear();
                r.recurringEnd.reset();
                r.recurringDays.clear();
            });
        } else {
            const qint64 at = result->dateTime->toMSecsSinceEpoch();
            const NoteReminderResult chosen = *result;
            // Captures the time and the choice by value, as the edit is handed to a coroutine. The
            // fired mark is reset so that the new time does not inherit the old one's fired state.
            edits.insert(noteId, [at, chosen](IndexRecord &r) {
                r.remindAt = at;
                r.remindFiredMs.reset();
                r.recurringPattern = chosen.recurringPattern.value_or(QString());
                r.recurringEnd = chosen.recurringEndMs;
                r.recurringDays = chosen.recurringDays.value_or(QString());
            });
        }
        // Everything below depends on this write. If it throws, the note in memory and the armed
        // timer stay as they were.
        QCoro::Task<void> writing = store.batchUpdateMeta(std::move(edits));
        co_await std::move(writing);
        // The entry the editor shows follows the stored record at once (its header marks).
        note->meta().remindAtMs = result->cleared ? std::nullopt : std::optional<qint64>(result->dateTime->toMSecsSinceEpoch());
        note->notifyChanged();
        if (result->cleared) {
            ReminderScheduler::instance().cancelReminder(noteId);
            // That cancels the task's due reminder too, which is a timer of its own: it is
            // armed again from the record, so clearing the note's reminder keeps it.
            QCoro::Task<void> rearming = rearmTaskReminder(store, noteId, title, m_clock->nowMs());
            co_await std::move(rearming);
        } else
            ReminderScheduler::instance().upsertReminder(noteId, *result->dateTime, QStringLiteral("note"), title);
        // The record is stored and the scheduler updated by now; what is left goes through the
        // host, which this object owns.
        if (!self)
            co_return;
        QCoro::Task<void> scanning = self->m_host->rescan();
        co_await std::move(scanning);
    } catch (const std::exception &e) {
        const QString message = errorMessage(e);
        qWarning().noquote() << QStringLiteral("[NoteReminder] Set ERROR: ") + message;
        // The log line above is written regardless, but the toast needs a page that is still
        // shown.
        if (self && self->m_host->shown())
            self->m_host->toast(S::current().rem_save_failed(message));
    }
}

QCoro::Task<void> HomeNoteReminders::editStandaloneReminder(QString id) {
    const std::optional<StandaloneReminder> stored = ReminderStore::instance().get(id);
    if (!stored)
        co_return;
    // The dialog and the store update are both waits, so this pointer is tested after each of
    // them.
    QPointer<HomeNoteReminders> self(this);
    try {
        QCoro::Task<std::optional<QuickReminderResult>> asking = QuickReminderDialog::edit(m_host->dialogParent(), *stored, m_clock);
        const std::optional<QuickReminderResult> result = co_await std::move(asking);
        if (!self || !result)
            co_return;
        QCoro::Task<void> updating = ReminderStore::instance().update(result->reminder);
        co_await std::move(updating);
        // Runs after the update so the schedule is rebuilt from the edited reminder, and before
        // the check below, so it happens even if the page has closed meanwhile.
        SystemNotificationScheduler::instance().rebuildSchedule(QStringLiteral("standalone_edited"));
        if (self && self->m_host->shown())
            self->m_host->redraw();
    } catch (const std::exception &e) {
        const QString message = errorMessage(e);
        qWarning().noquote() << QStringLiteral("[QuickReminder] Edit ERROR: ") + message;
        if (self && self->m_host->shown())
            self->m_host->toast(S::current().rem_save_failed(message));
    }
}

} // namespace zd
