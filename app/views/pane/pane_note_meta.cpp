/*
 * Applies changes from the note's header to its metadata and gets them stored, by two routes.
 * Cover, header style and drop cap change the note, mark it dirty and ask for a save through the
 * host's hooks. Task fields and the due date change the note at once and, for a vault note, then
 * write the index record, putting the old values back if that fails. The asynchronous methods
 * share `m_alive`: each copies it before waiting and checks it before using the host again. The
 * host's hooks are optional and are tested before each call.
 */
#include "views/pane/pane_note_meta.h"

#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/system_notification_scheduler.h"
#include "services/saving/pane_save_road.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/index_record.h"
#include "core/overlay/app_toast.h"
#include "utils/errors.h"
#include "views/pane/pane_resources.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QPromise>

namespace zd {

namespace {

bool metaStoredInVault(const NoteEntry &note) { return note.file().endsWith(QLatin1String(".md.enc")); }

// Turns the callback-style picker into something a coroutine can await. `pick` is a reference into
// the caller's host, so it is used only before the wait, after which that host may be gone.
QCoro::Task<QStringList> pickOneCoverFile(const std::function<void(bool, std::function<void(const QStringList &)>)> &pick) {
    // Shared because std::function needs a copyable callback and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<QStringList>>();
    QFuture<QStringList> future = promise->future();
    promise->start();
    pick(true, [promise](const QStringList &paths) {
        promise->addResult(paths);
        promise->finish();
    });
    QStringList paths = co_await future;
    co_return paths;
}

} // namespace

PaneNoteMeta::PaneNoteMeta(Host host) : m_host(std::move(host)) {}

// Coroutines still waiting hold their own copy of this flag, so they can read it after this object
// is gone.
PaneNoteMeta::~PaneNoteMeta() { *m_alive = false; }

void PaneNoteMeta::fail(const QString &what, const QString &error) {
    DiagnosticLog::instance().record(QStringLiteral("[EditorPane] ") + what + QStringLiteral(": ") + error);
    const QString message = S::current().pane_meta_not_saved(error);
    if (m_host.showError)
        m_host.showError(message);
    else
        AppToast::instance().show(message);
}

// The note is marked dirty before the hooks run, so each of them finds it in its changed state.
void PaneNoteMeta::afterHeaderFieldChange(NoteEntry &note) {
    note.setDirty(true);
    if (m_host.refresh)
        m_host.refresh();
    if (m_host.onChanged)
        m_host.onChanged();
    if (m_host.triggerSettingsSave)
        m_host.triggerSettingsSave();
}

// Returns the id only if the cover was really set on a note; a failed import, an empty id or no
// shown note gives none. `source` is taken by value and lives in the coroutine, so the pointers
// from get_if stay valid across the waits.
QCoro::Task<std::optional<QString>> PaneNoteMeta::handleCoverImageImport(CoverImageSource source) {
    std::optional<QString> id;
    if (!m_host.resources)
        co_return id;
    const std::shared_ptr<bool> alive = m_alive;
    try {
        if (auto *path = std::get_if<CoverImageFromPath>(&source)) {
            QCoro::Task<std::optional<QString>> importing = m_host.resources->importFileAsResource(path->path);
            id = co_await importing;
        } else if (auto *bytes = std::get_if<CoverImageFromBytes>(&source)) {
            QCoro::Task<std::optional<QString>> importing = m_host.resources->importBytesAsResource(bytes->bytes);
            id = co_await importing;
        } else if (auto *url = std::get_if<CoverImageFromUrl>(&source)) {
            QCoro::Task<std::optional<QString>> importing = m_host.resources->downloadAndImportUrl(url->url);
            id = co_await importing;
        }
    } catch (const std::exception &e) {
        // Uses only the log and no member, so it needs no check of `alive`.
        DiagnosticLog::instance().record(QStringLiteral("[EditorPane] Failed to import cover image: ") + errorMessage(e));
        co_return std::nullopt;
    }
    // From here on the host is used again, which is allowed only while this object exists.
    if (!*alive)
        co_return std::nullopt;
    const std::shared_ptr<NoteEntry> note = m_host.note ? m_host.note() : nullptr;
    if (!id || id->isEmpty() || !note)
        co_return std::nullopt;
    note->meta().coverImageId = *id;
    afterHeaderFieldChange(*note);
    co_return id;
}

QCoro::Task<std::optional<QString>> PaneNoteMeta::handleCoverImagePick() {
    if (!m_host.pickFiles || !m_host.resources)
        co_return std::nullopt;
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<QStringList> picking = pickOneCoverFile(m_host.pickFiles);
    const QStringList paths = co_await picking;
    // An empty list means nothing was chosen, and it ends quietly without a log entry. It is
    // tested here because first() needs at least one path.
    if (paths.isEmpty() || !*alive)
        co_return std::nullopt;
    std::optional<QString> id;
    try {
        QCoro::Task<std::optional<QString>> importing = m_host.resources->importFileAsResource(paths.first());
        id = co_await importing;
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[EditorPane] Failed to pick cover image: ") + errorMessage(e));
        co_return std::nullopt;
    }
    if (!*alive)
        co_return std::nullopt;
    if (!id || id->isEmpty()) {
        DiagnosticLog::instance().record(QStringLiteral("[EditorPane] Failed to import cover image"));
        co_return std::nullopt;
    }
    const std::shared_ptr<NoteEntry> note = m_host.note ? m_host.note() : nullptr;
    if (!note)
        co_return std::nullopt;
    note->meta().coverImageId = *id;
    afterHeaderFieldChange(*note);
    co_return id;
}

void PaneNoteMeta::handleCoverImageRemove() {
    const std::shared_ptr<NoteEntry> note = m_host.note ? m_host.note() : nullptr;
    if (!note)
        return;
    const std::optional<QString> cover(note->meta().coverImageId);
    // A missing id and an empty one both count as no cover, so removing twice does not mark the
    // note dirty again.
    if (!cover || cover->isEmpty())
        return;
    note->meta().coverImageId = std::optional<QString>();
    afterHeaderFieldChange(*note);
}

void PaneNoteMeta::handleHeaderStyleChanged(HeaderStyle style) {
    const std::shared_ptr<NoteEntry> note = m_host.note ? m_host.note() : nullptr;
    if (!note)
        return;
    const QString id = headerStyleId(style);
    // A note without a stored style differs from each id, so its first choice is stored whichever
    // style it is.
    if (std::optional<QString>(note->meta().headerPresetId) == std::optional<QString>(id))
        return;
    note->meta().headerPresetId = id;
    afterHeaderFieldChange(*note);
}

void PaneNoteMeta::handleDropCapChanged(bool on) {
    const std::shared_ptr<NoteEntry> note = m_host.note ? m_host.note() : nullptr;
    if (!note || note->meta().dropCapEnabled == on)
        return;
    // The value is set before the editor is rebuilt, so the rebuild finds it in the note's
    // metadata. The rebuild takes the place of the plain refresh that the other header fields use.
    note->meta().dropCapEnabled = on;
    note->setDirty(true);
    // What was typed reaches the draft before the editor goes; the new editor opens with it.
    if (m_host.flushDraftNow)
        m_host.flushDraftNow();
    if (m_host.rebuildEditor)
        m_host.rebuildEditor();
    if (m_host.onChanged)
        m_host.onChanged();
    if (m_host.triggerSettingsSave)
        m_host.triggerSettingsSave();
}

QCoro::Task<void> PaneNoteMeta::handleTaskStatusChanged(QString status) {
    QCoro::Task<void> storing = storeTaskField(std::move(status), true);
    co_await storing;
}

QCoro::Task<void> PaneNoteMeta::handleTaskPriorityChanged(QString priority) {
    QCoro::Task<void> storing = storeTaskField(std::move(priority), false);
    co_await storing;
}

// Serves both task fields: `status` picks the member of the note, the member of the index record
// and the log text, so these three choices must stay in step.
QCoro::Task<void> PaneNoteMeta::storeTaskField(QString value, bool status) {
    const std::shared_ptr<NoteEntry> note = m_host.note ? m_host.note() : nullptr;
    if (!note)
        co_return;
    BoxedOptional<QString> NoteMeta::*field = status ? &NoteMeta::taskStatus : &NoteMeta::taskPriority;
    // Kept for putting back if the index write fails; an unchanged value ends here without any
    // write.
    const std::optional<QString> previous(note->meta().*field);
    if (previous == std::optional<QString>(value))
        co_return;
    note->meta().*field = value;
    // The new value shows before the vault has answered, so the user does not wait for the write.
    if (m_host.refresh)
        m_host.refresh();
    const std::shared_ptr<bool> alive = m_alive;
    if (metaStoredInVault(*note)) {
        EncryptedRepo *repo = m_host.store ? m_host.store() : nullptr;
        try {
            // Thrown inside the try so that a missing store takes the same way back as a failed
            // write.
            if (!repo)
                throw StateError(S::current().pane_no_vault_store_open());
            QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
            // The edit captures its values by copy and so depends on neither this object nor the
            // note when it runs.
            edits.insert(EditorPaneSaveRoad::noteIdFromPath(note->file()), [value, status](IndexRecord &record) {
                (status ? record.taskStatus : record.taskPriority) = value;
            });
            QCoro::Task<void> updating = repo->batchUpdateMeta(std::move(edits));
            co_await updating;
        } catch (const std::exception &e) {
            // The index keeps the old value: so does the note, and the user learns why.
            note->meta().*field = previous;
            // The note is put back before this check because it can outlive the pane; only the
            // refresh and the message need the pane.
            if (!*alive)
                co_return;
            if (m_host.refresh)
                m_host.refresh();
            fail(status ? QStringLiteral("Task status not saved") : QStringLiteral("Task priority not saved"), errorMessage(e));
            co_return;
        }
    }
    if (*alive && m_host.onChanged)
        m_host.onChanged();
}

// No result and a cleared one both leave `due` and `minutes` empty, which removes the date, the
// lead time and the reminder together.
QCoro::Task<void> PaneNoteMeta::handleDueDateChanged(std::optional<DueDateResult> result) {
    const std::shared_ptr<NoteEntry> note = m_host.note ? m_host.note() : nullptr;
    if (!note)
        co_return;
    std::optional<QDateTime> due;
    std::optional<int> minutes;
    if (result && !result->isCleared) {
        due = result->dueDate;
        minutes = result->reminderMinutesBefore;
    }
    NoteMeta &meta = note->meta();
    const std::optional<qint64> dueMs = due ? std::optional<qint64>(due->toMSecsSinceEpoch()) : std::nullopt;
    // The reminder time is not compared, since it follows from these two values.
    if (meta.dueDateMs == dueMs && meta.reminderMinutesBefore == minutes)
        co_return;
    // A due time of 10:00 with 30 minutes gives 10:00 minus 1800000 ms, so 9:30; 0 minutes gives
    // the due time itself. Without a due date or a lead time there is no reminder. The product is
    // taken in 64 bits because a 32-bit int would overflow from 35792 minutes, about 25 days.
    const std::optional<qint64> remindAt =
        dueMs && minutes ? std::optional<qint64>(*dueMs - qint64(*minutes) * 60 * 1000) : std::nullopt;
    // All three old values are kept, so a failed write puts back a matching set rather than a new
    // date with an old reminder.
    const std::optional<qint64> previousDue = meta.dueDateMs;
    const std::optional<int> previousMinutes = meta.reminderMinutesBefore;
    const std::optional<qint64> previousRemindAt = meta.remindAtMs;
    meta.setDueDate(due);
    meta.reminderMinutesBefore = minutes;
    meta.remindAtMs = remindAt;
    if (m_host.refresh)
        m_host.refresh();
    const std::shared_ptr<bool> alive = m_alive;
    if (metaStoredInVault(*note)) {
        const QString noteId = EditorPaneSaveRoad::noteIdFromPath(note->file());
        EncryptedRepo *repo = m_host.store ? m_host.store() : nullptr;
        try {
            if (!repo)
                throw StateError(S::current().pane_no_vault_store_open());
            QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
            // The three fields go into the record in one edit, as the reminder time is derived
            // from the other two.
            edits.insert(noteId, [dueMs, minutes, remindAt](IndexRecord &record) {
                record.dueDate = dueMs;
                record.reminderMinutes = minutes ? std::optional<qint64>(*minutes) : std::nullopt;
                record.remindAt = remindAt;
            });
            QCoro::Task<void> updating = repo->batchUpdateMeta(std::move(edits));
            co_await updating;
        } catch (const std::exception &e) {
            NoteMeta &now = note->meta();
            now.dueDateMs = previousDue;
            now.reminderMinutesBefore = previousMinutes;
            now.remindAtMs = previousRemindAt;
            if (!*alive)
                co_return;
            if (m_host.refresh)
                m_host.refresh();
            fail(QStringLiteral("Due date not saved"), errorMessage(e));
            co_return;
        }
        // Reached only after the index has taken the change, so a failed write leaves the old
        // reminder in place. It uses the note and the two schedulers but no member, and so runs
        // even if the pane has closed during the wait.
        if (!remindAt)
            ReminderScheduler::instance().cancelReminder(noteId);
        else
            ReminderScheduler::instance().upsertReminder(noteId, QDateTime::fromMSecsSinceEpoch(*remindAt), QStringLiteral("note"),
                                                         note->title());
        // Comes after the reminder was set or cancelled, so the rebuilt schedule can take the
        // change into account.
        SystemNotificationScheduler::instance().rebuildSchedule(QStringLiteral("task_due_date"));
    }
    if (*alive && m_host.onChanged)
        m_host.onChanged();
}

} // namespace zd
