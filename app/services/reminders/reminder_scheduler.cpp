/*
 * Runs the in-app timers of note reminders and carries each change through to the vault index, the
 * desktop schedule and the history. m_timers holds at most one timer per note and kind, "note" or
 * "task". resyncFromIndex rebuilds the timers from the index; a timer that runs out enters
 * onTimerFired, which marks or advances the record and then notifies; snoozing and dismissing edit
 * the record and adjust the timers to match. Records read from the index are copies, so they can
 * be out of date after a co_await, and changes go through edit functions handed to updateOne. The
 * store slot has to be bound before the index is used.
 */
#include "services/reminders/reminder_scheduler.h"

#include "services/reminders/notification_service.h"
#include "services/reminders/recurrence.h"
#include "services/reminders/reminder_history.h"
#include "services/reminders/reminder_store.h"
#include "services/reminders/system_notification_scheduler.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QUuid>
#include <QtDebug>
#include <algorithm>

namespace zd {
namespace {

// A trashed note counts as not found, so its reminders neither fire nor get edited. The record is
// returned as a copy and stays usable after the list is gone.
std::optional<IndexRecord> findRecord(const QList<IndexRecord> &records, const QString &noteId) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const IndexRecord &r) { return r.id == noteId && !r.trashed; });
    if (it == records.end())
        return std::nullopt;
    return *it;
}

// Parameters are taken by value because this is a coroutine: references to a caller's temporaries
// could dangle once it suspends.
QCoro::Task<void> updateOne(QString noteId, EncryptedRepo::IndexRecordEdit edit) {
    QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
    edits.insert(noteId, std::move(edit));
    co_await reminderVaultStore().require().batchUpdateMeta(std::move(edits));
}

bool isRecurring(const IndexRecord &r) {
    return !r.recurringPattern.isEmpty();
}

// The index stores "no days" as an empty string, while the recurrence functions take an optional.
std::optional<QString> daysOf(const IndexRecord &r) {
    if (r.recurringDays.isEmpty())
        return std::nullopt;
    return r.recurringDays;
}

QString isoLocal(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(Qt::ISODate);
}

QString flag(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

QDateTime local(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

} // namespace

// One slot for the whole process, handed out by reference, so that scheduler methods and the code
// following index writes look at the same store.
StoreSlot &reminderVaultStore() {
    static StoreSlot slot;
    return slot;
}

// Raises StateError on a locked vault before listing, so callers get an error instead of a list
// they might mistake for "no reminders".
QCoro::Task<QList<IndexRecord>> readReminderIndex() {
    EncryptedRepo &repo = reminderVaultStore().require();
    if (!repo.isUnlocked())
        throw StateError(QStringLiteral("Vault not unlocked"));
    co_return co_await repo.list();
}

ReminderScheduler &ReminderScheduler::instance() {
    static ReminderScheduler scheduler;
    return scheduler;
}

void ReminderScheduler::requestOsResync(const QString &reason) {
    SystemNotificationScheduler::instance().rebuildSchedule(reason);
}

// The time must match as well as the key: a timer armed for 09:00 is not the one wanted for 09:05.
// This is how a follow-up to the scheduler's own index write avoids arming the same timer twice.
bool ReminderScheduler::holdsTimer(const QString &noteId, const QString &type, qint64 atMs) const {
    const auto it = m_timers.constFind(keyOf(noteId, type));
    // An entry stays until its firing has ended, so a timer that is firing still counts.
    return it != m_timers.constEnd() && it->atMs == atMs;
}

std::optional<qint64> ReminderScheduler::timerAt(const QString &noteId, const QString &type) const {
    const auto it = m_timers.constFind(keyOf(noteId, type));
    if (it == m_timers.constEnd())
        return std::nullopt;
    return it->atMs;
}

// Touches only the in-app timer. The desktop schedule is not rebuilt here, so a caller that needs
// it to follow has to ask for that itself.
void ReminderScheduler::cancelKind(const QString &noteId, const QString &type) {
    const auto it = m_timers.find(keyOf(noteId, type));
    if (it == m_timers.end())
        return;
    m_clock->cancelTimer(it->timer);
    m_timers.erase(it);
}

// The rebuild is requested even if no timer was armed, since the desktop schedule may still hold
// something for the note.
void ReminderScheduler::cancelReminder(const QString &noteId) {
    bool had = m_timers.contains(keyOf(noteId, QStringLiteral("note"))) ||
               m_timers.contains(keyOf(noteId, QStringLiteral("task")));
    cancelKind(noteId, QStringLiteral("note"));
    cancelKind(noteId, QStringLiteral("task"));
    if (had)
        qInfo().noquote() << "[ReminderScheduler] Cancelled reminder for " + noteId;
    requestOsResync(QStringLiteral("cancel:") + noteId);
}

// Leaves the desktop schedule alone; resyncFromIndex asks for one rebuild at the end of its pass.
void ReminderScheduler::cancelAllReminders() {
    for (const Armed &a : std::as_const(m_timers))
        m_clock->cancelTimer(a.timer);
    m_timers.clear();
    qInfo().noquote() << "[ReminderScheduler] Cancelled all reminders";
}

void ReminderScheduler::resetForTesting() {
    for (const Armed &a : std::as_const(m_timers))
        m_clock->cancelTimer(a.timer);
    m_timers.clear();
    m_clock = &Clock::system();
    m_privacyLevel = QStringLiteral("strict");
    onReminderFired = {};
}

// The old timer of this kind goes first, even when the new time turns out to have passed, so a
// stale time cannot fire. A delay of exactly 0 still starts a timer; only a negative one is turned
// away.
void ReminderScheduler::arm(const QString &noteId, qint64 atMs, const QString &type, const QString &title) {
    cancelKind(noteId, type);
    const qint64 delay = atMs - m_clock->nowMs();
    if (delay < 0) {
        qInfo().noquote() << "[ReminderScheduler] Reminder time already passed: " + noteId;
        return;
    }
    qInfo().noquote() << "[ReminderScheduler] Scheduling " + type + " reminder for " + noteId + " in " +
                             QString::number(delay / 60'000) + " minutes";
    // The callback needs its own timer id, which is known only once startTimer has returned. The
    // shared cell is captured first and filled afterwards, and it outlives this call.
    auto timer = std::make_shared<Clock::TimerId>(0);
    *timer = m_clock->startTimer(delay, [this, noteId, title, type, timer] {
        qInfo().noquote() << "[ReminderScheduler] ⏰ Timer callback fired for " + noteId;
        runDetachedTask(onTimerFired(noteId, title, type, *timer),
                        QStringLiteral("[ReminderScheduler] ❌ _onTimerFired error"));
    });
    m_timers.insert(keyOf(noteId, type), Armed{*timer, atMs});
}

// The desktop schedule is asked to rebuild whether or not the time has passed, while arm starts an
// in-app timer only for a time that has not.
void ReminderScheduler::upsertReminder(const QString &noteId, const QDateTime &at, const QString &type,
                                       const QString &title) {
    cancelKind(noteId, type);
    requestOsResync(QStringLiteral("cancel:") + noteId);
    requestOsResync(QStringLiteral("upsert:") + noteId);
    arm(noteId, at.toMSecsSinceEpoch(), type, title);
}

// Runs in two independent stages, first the index write and then the notification, followed by
// clean-up that both share. The early returns in the first stage skip all of the rest, including
// the notification, and so have to call forget themselves.
QCoro::Task<void> ReminderScheduler::onTimerFired(QString noteId, QString title, QString type, Clock::TimerId timer) {
    qInfo().noquote() << "[ReminderScheduler] Reminder fired: noteId=" + noteId + ", type=" + type;
    // Compares the timer id because the key may already belong to a successor: after a recurring
    // reminder is advanced, arm has stored the next timer under the same key, and erasing by key
    // alone would lose track of it.
    const auto forget = [this, noteId, type, timer] {
        const auto it = m_timers.find(keyOf(noteId, type));
        if (it != m_timers.end() && it->timer == timer)
            m_timers.erase(it);
    };
    try {
        const QList<IndexRecord> records = co_await readReminderIndex();
        const std::optional<IndexRecord> rec = findRecord(records, noteId);
        if (!rec) {
            qInfo().noquote() << "[ReminderScheduler] CAS: note " + noteId + " not found, skipping";
            forget();
            co_return;
        }
        // A task's due reminder is the note reminder only when "remind_at" is the due date.
        const bool ownsNoteReminder = type == QLatin1String("note") ||
                                      (rec->remindAt && rec->dueDate && *rec->remindAt == *rec->dueDate);
        if (ownsNoteReminder) {
            // A fired mark in the index means this occurrence has been dealt with, so it is not
            // notified a second time.
            if (rec->remindFiredMs) {
                qInfo().noquote() << "[ReminderScheduler] CAS: already fired by another device, skipping " + noteId;
                forget();
                co_return;
            }
            const bool recurring = isRecurring(*rec);
            std::optional<QDateTime> next;
            // Counts from the scheduled time, not from now, so a late callback does not shift the
            // series: a daily 09:00 reminder firing at 09:00:04 moves to 09:00 the next day.
            if (recurring && rec->remindAt)
                next = computeNextOccurrence(*rec->remindAt, daysOf(*rec), rec->recurringEnd, rec->recurringPattern);
            const qint64 now = m_clock->nowMs();
            const std::optional<qint64> nextMs =
                next ? std::optional<qint64>(next->toMSecsSinceEpoch()) : std::nullopt;
            // Advancing clears the fired mark, otherwise the next occurrence would be skipped as
            // already fired. Without a next occurrence the time stays and the mark is set.
            const EncryptedRepo::IndexRecordEdit edit1 = [now, nextMs](IndexRecord &r) {
                if (nextMs) {
                    r.remindAt = *nextMs;
                    r.remindFiredMs.reset();
                } else {
                    r.remindFiredMs = now;
                }
            };
            co_await updateOne(noteId, edit1);
            // Arming comes after the index write: if the write throws, no timer is set for a time
            // the index does not hold.
            if (nextMs) {
                arm(noteId, *nextMs, QStringLiteral("note"), title);
                co_await ReminderHistoryService::instance().record(QStringLiteral("auto_advanced"), noteId,
                                                                   *rec->remindAt, title, nextMs);
                qInfo().noquote() << "[ReminderScheduler] Recurring: advanced " + noteId + " to " + isoLocal(*nextMs);
            }
            qInfo().noquote() << "[ReminderScheduler] CAS: wrote for " + noteId + " (recurring=" + flag(recurring) + ")";
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ReminderScheduler] CAS write failed: " + errorMessage(e);
    }
    // A separate try, so a failed write above does not by itself cost the user the notification.
    // If the index cannot be read here either, nothing is shown.
    try {
        qInfo().noquote() << "[ReminderScheduler] Checking taskStatus before notification for " + noteId;
        // Read again because the task may have been completed while the steps above were
        // suspended.
        const QList<IndexRecord> records = co_await readReminderIndex();
        const std::optional<IndexRecord> rec = findRecord(records, noteId);
        if (rec && rec->taskStatus == QLatin1String("completed")) {
            qInfo().noquote() << "[ReminderScheduler] Skipping notification for completed task " + noteId;
        } else {
            co_await NotificationService::instance().showReminderNotification(noteId, title, m_privacyLevel, type);
            qInfo().noquote() << "[ReminderScheduler] ✅ Notification sent for " + noteId;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ReminderScheduler] ❌ Notification failed: " + errorMessage(e);
    }
    // Reached after failures in either stage too, so the desktop schedule is refreshed in those
    // cases as well.
    SystemNotificationScheduler::instance().cancelForNote(noteId);
    requestOsResync(QStringLiteral("fired:") + noteId);
    if (onReminderFired) {
        // An exception from the callback is held here so that forget still runs.
        try {
            onReminderFired(noteId, type);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[ReminderScheduler] ❌ onReminderFired failed: " + errorMessage(e);
        }
    }
    // Comes last so that holdsTimer goes on recognising this timer while its firing is in
    // progress.
    forget();
}

// Reads the record afresh, since the list held by resyncFromIndex may have aged during earlier
// awaits. A recurring reminder is only marked as fired here; moving it on is left to the branch
// for fired reminders in a later resync.
QCoro::Task<void> ReminderScheduler::fireMissedReminder(QString noteId, QString title) {
    qInfo().noquote() << "[ReminderScheduler] Firing missed reminder for " + noteId;
    try {
        const QList<IndexRecord> records = co_await readReminderIndex();
        const std::optional<IndexRecord> rec = findRecord(records, noteId);
        if (!rec || rec->remindFiredMs) {
            qInfo().noquote() << "[ReminderScheduler] CAS: missed reminder already handled for " + noteId;
            co_return;
        }
        const qint64 now = m_clock->nowMs();
        const EncryptedRepo::IndexRecordEdit edit2 = [now](IndexRecord &r) { r.remindFiredMs = now; };
        // The mark is written before the notification. If showing it then fails, the reminder is
        // not repeated at the next resync; if the write fails, nothing is shown.
        co_await updateOne(noteId, edit2);
        co_await NotificationService::instance().showReminderNotification(noteId, title, m_privacyLevel,
                                                                          QStringLiteral("note"));
        qInfo().noquote() << "[ReminderScheduler] ✅ Missed notification sent for " + noteId;
        if (onReminderFired)
            onReminderFired(noteId, QStringLiteral("note"));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ReminderScheduler] ❌ Missed reminder failed: " + errorMessage(e);
    }
}

// Starts from no timers at all, so those of deleted or changed notes do not linger. An error that
// reaches the outer catch ends the pass, and the timers armed up to then stay.
QCoro::Task<void> ReminderScheduler::resyncFromIndex() {
    qInfo().noquote() << "[ReminderScheduler] Resyncing reminders from index...";
    cancelAllReminders();
    try {
        const QList<IndexRecord> records = co_await readReminderIndex();
        const qint64 now = m_clock->nowMs();
        int scheduled = 0, missed = 0, silent = 0;
        for (const IndexRecord &r : records) {
            if (r.trashed)
                continue;
            if (r.remindAt) {
                const qint64 t = *r.remindAt;
                if (t > now) {
                    arm(r.id, t, QStringLiteral("note"), r.title);
                    ++scheduled;
                } else if (!r.remindFiredMs) {
                    // Whole days by integer division: 7 days and 23 hours gives 7 and is still
                    // announced, while 8 full days gives 8 and is marked as fired without a
                    // notification.
                    if ((now - t) / 86'400'000 > 7) {
                        const EncryptedRepo::IndexRecordEdit edit3 = [now](IndexRecord &x) { x.remindFiredMs = now; };
                        co_await updateOne(r.id, edit3);
                        ++silent;
                    } else {
                        co_await fireMissedReminder(r.id, r.title);
                        ++missed;
                    }
                } else if (isRecurring(r)) {
                    // The reminder has fired but was not moved on. One step is computed from its
                    // stored time and taken only if it lies in the future: a daily reminder fired
                    // yesterday at 09:00 is advanced to today 09:00 when the resync runs at 08:00.
                    const std::optional<QDateTime> next =
                        computeNextOccurrence(t, daysOf(r), r.recurringEnd, r.recurringPattern);
                    if (next && next->toMSecsSinceEpoch() > now) {
                        const qint64 nextMs = next->toMSecsSinceEpoch();
                        const EncryptedRepo::IndexRecordEdit edit4 = [nextMs](IndexRecord &x) {
                            x.remindAt = nextMs;
                            x.remindFiredMs.reset();
                        };
                        co_await updateOne(r.id, edit4);
                        arm(r.id, nextMs, QStringLiteral("note"), r.title);
                        // Records t, the time before the move, next to the new one.
                        co_await ReminderHistoryService::instance().record(QStringLiteral("auto_advanced"), r.id, t,
                                                                           r.title, nextMs);
                        qInfo().noquote() << "[ReminderScheduler] Resync: advanced recurring " + r.id + " to " +
                                                 isoLocal(nextMs);
                        ++scheduled;
                    }
                }
            }
            // Independent of the block above, so one note can hold both a "note" and a "task"
            // timer. A due date of 10:00 with 15 minutes gives 09:45. A task time that has passed
            // is not caught up.
            if (r.dueDate && r.reminderMinutes) {
                const qint64 at = *r.dueDate - *r.reminderMinutes * 60'000;
                if (at > now) {
                    arm(r.id, at, QStringLiteral("task"), r.title);
                    ++scheduled;
                }
            }
        }
        qInfo().noquote() << "[ReminderScheduler] Scheduled " + QString::number(scheduled) + " reminders from " +
                                 QString::number(records.size()) + " notes (missed=" + QString::number(missed) +
                                 ", silentMarked=" + QString::number(silent) + ")";
        co_await SystemNotificationScheduler::instance().catchUpMissedStandalone();
        // Requested after the index edits and the standalone catch-up, so that the rebuild follows
        // their changes.
        requestOsResync(QStringLiteral("resync"));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ReminderScheduler] resyncFromIndex failed: " + errorMessage(e);
    }
}

// Counts from now, not from the reminder's old time: 600,000 ms chosen at 09:10 gives 09:20. There
// is no try here, so a failed index write reaches the caller before a timer is armed or history
// written.
QCoro::Task<void> ReminderScheduler::snoozeReminder(QString noteId, QString title, qint64 durationMs) {
    const qint64 until = m_clock->nowMs() + durationMs;
    const EncryptedRepo::IndexRecordEdit edit5 = [until](IndexRecord &r) {
        r.remindAt = until;
        // Without this the snoozed timer would find the old fired mark and skip its notification.
        r.remindFiredMs.reset();
    };
    co_await updateOne(noteId, edit5);
    arm(noteId, until, QStringLiteral("note"), title);
    requestOsResync(QStringLiteral("snooze:") + noteId);
    co_await ReminderHistoryService::instance().record(QStringLiteral("snoozed"), noteId, until, title, until);
    qInfo().noquote() << "[ReminderScheduler] Snoozed reminder for " + noteId + " to " + isoLocal(until);
}

// Keeps a finished note reminder as a standalone one, linked to the note and already dismissed.
// Returns the id of the new entry, or none when the reminder store is not open; callers pass that
// on and dismiss all the same.
QCoro::Task<std::optional<QString>> ReminderScheduler::archiveNoteLevelReminder(QString noteId, qint64 atMs,
                                                                                 QString title) {
    ReminderStore &store = ReminderStore::instance();
    if (!store.isOpen())
        co_return std::nullopt;
    const qint64 now = m_clock->nowMs();
    StandaloneReminder r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.title = title;
    r.startAtMs = atMs;
    r.isAllDay = false;
    r.alertsBefore = {0};
    r.linkedNoteId = noteId;
    r.linkedNoteTitleSnapshot = title;
    r.source = ReminderSource::linkedNote;
    r.status = ReminderStatus::dismissed;
    r.dismissedMs = now;
    r.createdMs = now;
    r.updatedMs = now;
    const StandaloneReminder created = co_await store.create(r);
    co_return created.id;
}

// Takes one of two paths: a recurring reminder with an occurrence left is moved on, and the rest
// are removed from the record. Both archive the old time first and return the archive's id. The
// timer is cancelled before the first await, so it cannot go off while the index is being read.
QCoro::Task<std::optional<QString>> ReminderScheduler::dismissReminder(QString noteId) {
    cancelKind(noteId, QStringLiteral("note"));
    const QList<IndexRecord> records = co_await reminderVaultStore().require().list();
    const std::optional<IndexRecord> rec = findRecord(records, noteId);
    if (!rec)
        co_return std::nullopt;
    const qint64 now = m_clock->nowMs();
    if (isRecurring(*rec) && rec->remindAt) {
        // Steps past now as well as past the stored time: a daily 09:00 reminder from Monday
        // dismissed on Wednesday at 10:00 goes to Thursday. If the stored time is still ahead, the
        // occurrence after it is taken.
        const std::optional<QDateTime> next = computeNextOccurrenceAfter(*rec->remindAt, local(now), daysOf(*rec),
                                                                         rec->recurringEnd, rec->recurringPattern);
        if (next) {
            const qint64 old = *rec->remindAt;
            const qint64 nextMs = next->toMSecsSinceEpoch();
            // Archived before the index is changed, because the edit replaces the old time.
            const std::optional<QString> archived = co_await archiveNoteLevelReminder(noteId, old, rec->title);
            const EncryptedRepo::IndexRecordEdit edit6 = [old, nextMs](IndexRecord &r) {
                r.remindAt = nextMs;
                r.remindFiredMs.reset();
                // A due date equal to the reminder time belongs to the same event and moves with
                // it; a different due date stays as it is.
                if (r.dueDate && *r.dueDate == old)
                    r.dueDate = nextMs;
            };
            co_await updateOne(noteId, edit6);
            arm(noteId, nextMs, QStringLiteral("note"), rec->title);
            requestOsResync(QStringLiteral("dismiss_advance:") + noteId);
            co_await ReminderHistoryService::instance().record(QStringLiteral("dismissed"), noteId, old, rec->title,
                                                               nextMs);
            qInfo().noquote() << "[ReminderScheduler] Dismiss+advance recurring " + noteId + " to " + isoLocal(nextMs);
            co_return archived;
        }
    }
    // Also reached by a recurring series with no occurrence left, which is why the edit below
    // clears the recurrence fields too.
    std::optional<QString> archived;
    const std::optional<qint64> old = rec->remindAt;
    if (old)
        archived = co_await archiveNoteLevelReminder(noteId, *old, rec->title);
    const EncryptedRepo::IndexRecordEdit edit7 = [old](IndexRecord &r) {
        // Compares with the captured old time, so the due date goes only if it was the reminder
        // itself. A separate due date keeps its minutes and its task timer.
        const bool dueWasReminder = old && r.dueDate && *r.dueDate == *old;
        r.remindAt.reset();
        r.remindFiredMs.reset();
        r.recurringPattern.clear();
        r.recurringEnd.reset();
        r.recurringDays.clear();
        if (dueWasReminder) {
            r.dueDate.reset();
            r.reminderMinutes.reset();
        }
    };
    co_await updateOne(noteId, edit7);
    // The due date was removed along with the reminder, so its task timer has to go as well.
    if (old && rec->dueDate && *rec->dueDate == *old)
        cancelKind(noteId, QStringLiteral("task"));
    SystemNotificationScheduler::instance().cancelForNote(noteId);
    requestOsResync(QStringLiteral("dismiss:") + noteId);
    // A note without a reminder time leaves no history entry.
    if (old)
        co_await ReminderHistoryService::instance().record(QStringLiteral("dismissed"), noteId, *old, rec->title);
    qInfo().noquote() << "[ReminderScheduler] Dismissed reminder for " + noteId;
    co_return archived;
}

// Removes the due date and its lead time but leaves remindAt and the "note" timer untouched.
// Returns none, with no change made, if the note is missing, trashed or has no due date.
QCoro::Task<std::optional<QString>> ReminderScheduler::dismissDueDate(QString noteId) {
    const QList<IndexRecord> records = co_await reminderVaultStore().require().list();
    const std::optional<IndexRecord> rec = findRecord(records, noteId);
    if (!rec || !rec->dueDate)
        co_return std::nullopt;
    const qint64 due = *rec->dueDate;
    const std::optional<QString> archived = co_await archiveNoteLevelReminder(noteId, due, rec->title);
    const EncryptedRepo::IndexRecordEdit edit8 = [](IndexRecord &r) {
        r.dueDate.reset();
        r.reminderMinutes.reset();
    };
    co_await updateOne(noteId, edit8);
    // Cancelled only after the write has succeeded, so a failed write leaves the task timer in
    // place for the due date that is still stored.
    cancelKind(noteId, QStringLiteral("task"));
    requestOsResync(QStringLiteral("dismiss_due:") + noteId);
    co_await ReminderHistoryService::instance().record(QStringLiteral("dismissed"), noteId, due, rec->title);
    qInfo().noquote() << "[ReminderScheduler] Dismissed due date for " + noteId;
    co_return archived;
}

} // namespace zd
