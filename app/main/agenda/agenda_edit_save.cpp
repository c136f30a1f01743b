/*
 * Turns agenda entries into editable rows and writes an edit session back. Building the rows
 * copies each entry and adds the recurrence from the reminder store or the note's metadata. Saving
 * handles deleted ids, then new rows, then changed rows; a write is awaited before the next
 * begins, and its error is counted rather than thrown on. Standalone reminders go to the reminder
 * store, note reminders and due dates to the note index. Edited note rows reach the in-app
 * scheduler through the resync at the end.
 */
#include "main/agenda/agenda_edit_save.h"

#include "core/overlay/app_toast.h"
#include "main/agenda/agenda_texts.h"
#include "models/note/note_entry.h"
#include "services/reminders/recurrence.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/index_record.h"
#include "utils/detached_task.h"

namespace zd {

namespace {

// Note metadata may hold an empty string where a row expects none.
std::optional<QString> editTextOrNone(const std::optional<QString> &text) {
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

QList<EditableReminderRowPtr> agendaEditRows(const QList<CalReminderItem> &items,
                                             const QList<std::shared_ptr<NoteEntry>> &notes) {
    QHash<QString, std::shared_ptr<NoteEntry>> byId;
    for (const auto &note : notes)
        byId.insert(note->id(), note);
    const ReminderStore &store = ReminderStore::instance();
    QList<EditableReminderRowPtr> rows;
    rows.reserve(items.size());
    for (const CalReminderItem &item : items) {
        auto row = std::make_shared<EditableReminderRow>();
        row->id = item.itemKey();
        // The order of the tests decides: a standalone entry stays standalone even if it is also a
        // due date. saveAgendaEdits picks the place to write to by this string.
        row->sourceType = item.isStandalone ? QStringLiteral("standalone")
                          : item.isDueDate  ? QStringLiteral("task_due")
                                            : QStringLiteral("note");
        row->reminderId = item.reminderId;
        row->noteId = item.noteId;
        row->title = item.title;
        row->startAtMs = item.startAtMs;
        row->endAtMs = item.endAtMs;
        row->isAllDay = item.isAllDay;
        row->color = item.color;
        if (item.isStandalone) {
            if (item.reminderId && store.isOpen())
                if (const std::optional<StandaloneReminder> stored = store.get(*item.reminderId)) {
                    row->recurringPattern = stored->recurringPattern;
                    row->recurringDays = stored->recurringDays;
                    row->recurringEndMs = stored->recurringEndMs;
                }
        } else if (item.noteId && byId.contains(*item.noteId)) {
            const NoteMeta &meta = byId.value(*item.noteId)->meta();
            row->recurringPattern = editTextOrNone(std::optional<QString>(meta.recurringPattern));
            row->recurringDays = editTextOrNone(std::optional<QString>(meta.recurringDays));
            row->recurringEndMs = meta.recurringEndMs;
        }
        rows.append(std::move(row));
    }
    return rows;
}

QCoro::Task<AgendaEditSaveResult> saveAgendaEdits(std::shared_ptr<AgendaItemActions> actions,
                                                  std::shared_ptr<AgendaEditSession> session,
                                                  std::function<void()> leaveMode) {
    AgendaEditSaveResult result;
    ReminderStore &store = ReminderStore::instance();
    // Called after a tried write; rows that are passed over never reach it, so they are in neither
    // count. The reference holds because result lives in the same coroutine frame as this lambda.
    const auto count = [&result](const std::optional<QString> &failure) {
        if (failure) {
            ++result.failed;
            qWarning().noquote() << QStringLiteral("[Agenda] saving an edited reminder failed: ") + *failure;
        } else {
            ++result.saved;
        }
    };
    // Deleted rows: a standalone reminder, else a note's own reminder ("<note id>_<ms>").
    for (const QString &id : session->deletedIds()) {
        // Asking the store first settles the kind, since a deleted id carries no source type.
        if (store.get(id)) {
            auto attempt = failureOf(store.deleteReminder(id));
            count(co_await std::move(attempt));
            continue;
        }
        // The note id may contain underscores itself, so only the last part is cut off:
        // "a_b_1700000000000" splits into three parts and gives "a_b". An id without an underscore
        // is passed over.
        QStringList parts = id.split(u'_');
        if (parts.size() < 2)
            continue;
        parts.removeLast();
        const QString noteId = parts.join(u'_');
        if (!actions->libraryNote(noteId))
            continue;
        // Parameters instead of captures: they are copied into the coroutine frame, while the
        // closure ends with this statement, before the task is awaited. The alert is cancelled
        // only after the index write succeeded, so a failed write leaves it in place.
        auto attempt = failureOf([](std::shared_ptr<AgendaItemActions> a, QString note) -> QCoro::Task<void> {
            QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
            edits.insert(note, [](IndexRecord &r) {
                r.remindAt.reset();
                r.remindFiredMs.reset();
                r.recurringPattern.clear();
                r.recurringEnd.reset();
                r.recurringDays.clear();
            });
            auto write = a->repo().batchUpdateMeta(std::move(edits));
            co_await std::move(write);
            ReminderScheduler::instance().cancelReminder(note);
        }(actions, noteId));
        count(co_await std::move(attempt));
    }
    const qint64 now = actions->nowMs();
    for (const EditableReminderRowPtr &row : session->createdRows()) {
        StandaloneReminder r;
        r.id = row->id;
        r.title = row->title.trimmed();
        r.startAtMs = row->startAtMs.value_or(now);
        r.endAtMs = row->endAtMs;
        r.isAllDay = row->isAllDay;
        r.recurringPattern = row->recurringPattern;
        r.recurringDays = row->recurringDays;
        r.recurringEndMs = row->recurringEndMs;
        r.color = row->color;
        r.alertsBefore = {0};
        r.createdMs = now;
        r.updatedMs = now;
        auto attempt = failureOf([](StandaloneReminder rem) -> QCoro::Task<void> {
            auto create = ReminderStore::instance().create(rem);
            co_await std::move(create);
        }(r));
        count(co_await std::move(attempt));
    }
    for (const EditableReminderRowPtr &row : session->modifiedRows()) {
        // A copy, because the rows are shared with the editor and could change while a write is
        // awaited.
        const EditableReminderRow edited = *row;
        if (edited.sourceType == QLatin1String("standalone") && edited.reminderId) {
            const std::optional<StandaloneReminder> stored = store.get(*edited.reminderId);
            if (!stored)
                continue;
            StandaloneReminder r = *stored;
            // Compared before the fields are overwritten. Exceptions name occurrences by their
            // start time, so they are dropped when the pattern or the days change; a new end date
            // alone keeps them.
            const bool recurrenceChanged = r.recurringPattern != edited.recurringPattern ||
                                           r.recurringDays != edited.recurringDays;
            r.title = edited.title;
            if (edited.startAtMs)
                r.startAtMs = *edited.startAtMs;
            r.endAtMs = edited.endAtMs;
            r.isAllDay = edited.isAllDay;
            r.recurringPattern = edited.recurringPattern;
            r.recurringDays = edited.recurringDays;
            r.recurringEndMs = edited.recurringEndMs;
            r.updatedMs = now;
            if (recurrenceChanged)
                r.exceptions.clear();
            // isRecurring() sees the pattern assigned just above. Completing a recurring reminder
            // advances it with the action "completed", while a one-time reminder is closed with
            // status and time. Statuses other than active and completed are not touched.
            if (edited.isCompleted && r.status == ReminderStatus::active) {
                if (r.isRecurring()) {
                    r = advanceRecurringStandalone(r, QStringLiteral("completed"), QDateTime::fromMSecsSinceEpoch(now));
                } else {
                    r.status = ReminderStatus::completed;
                    r.completedMs = now;
                }
            } else if (!edited.isCompleted && r.status == ReminderStatus::completed) {
                r.status = ReminderStatus::active;
                r.completedMs.reset();
            }
            auto attempt = failureOf(store.update(r));
            count(co_await std::move(attempt));
        } else if ((edited.sourceType == QLatin1String("note") || edited.sourceType == QLatin1String("task_due")) &&
                   edited.noteId) {
            const bool due = edited.sourceType == QLatin1String("task_due");
            auto attempt = failureOf(
                [](std::shared_ptr<AgendaItemActions> a, EditableReminderRow e, bool isDue) -> QCoro::Task<void> {
                    QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
                    // A due-date row writes the date and nothing else, so the note's own reminder
                    // and recurrence stay. For a note row the fired mark is reset along with the
                    // new time, so that the reminder counts as not yet fired. In both cases a
                    // missing start time clears the stored one.
                    edits.insert(*e.noteId, [e, isDue](IndexRecord &r) {
                        if (isDue) {
                            r.dueDate = e.startAtMs;
                            return;
                        }
                        r.remindAt = e.startAtMs;
                        r.remindFiredMs.reset();
                        r.recurringPattern = e.recurringPattern.value_or(QString());
                        r.recurringDays = e.recurringDays.value_or(QString());
                        r.recurringEnd = e.recurringEndMs;
                    });
                    auto write = a->repo().batchUpdateMeta(std::move(edits));
                    co_await std::move(write);
                }(actions, edited, due));
            count(co_await std::move(attempt));
        }
    }
    // The edits of note rows above set no alerts themselves, so the scheduler reads the index
    // again. The save does not wait for that task, and the counts do not include its errors.
    if (result.saved > 0) {
        runDetachedTask(ReminderScheduler::instance().resyncFromIndex(), QStringLiteral("[Agenda] resync after saving"));
        actions->rebuildSchedule(QStringLiteral("agenda_quick_editor_save"));
    }
    // With the page gone the writes still stand; only leaving the mode and the toast are left out.
    // leaveMode runs after failures too.
    if (!actions->pageShown())
        co_return result;
    if (leaveMode)
        leaveMode();
    SnackBarDescription bar;
    const auto texts = agendaL10n();
    if (result.failed > 0) {
        bar.content = texts->agenda_saved_failed(result.saved, result.failed);
        AppToast::instance().showLegacySnackBar(bar, 4'000);
    } else {
        bar.content = texts->agenda_saved_changes(result.saved);
        AppToast::instance().showLegacySnackBar(bar, 2'000);
    }
    co_return result;
}

} // namespace zd
