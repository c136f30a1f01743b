/*
 * Keeps the list of due reminders behind the floating panel and turns panel actions and
 * notification clicks into calls on the page. An entry's id ties together its place in the list,
 * its stored undo and its removal timer, so removing an entry clears all three. Slow actions run
 * as detached coroutines that take their own copy of the entry and check after a wait whether the
 * list is still in use before touching it. A successful Done either removes the entry or keeps it
 * as completed until the undo window closes.
 */
#include "main/home/home_in_app_reminders.h"

#include "services/reminders/notification_service.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QPointer>
#include <QtDebug>
#include <algorithm>

namespace zd {

InAppReminders::InAppReminders(InAppReminderPage &page, Clock *clock, QObject *parent)
    : QObject(parent), m_page(page), m_clock(clock ? clock : &Clock::system()) {}

InAppReminders::~InAppReminders() { dispose(); }

// Runs once; a second call, such as the destructor's after an explicit dispose, returns at the
// flag. The flag is a shared bool, so coroutines and timer callbacks holding it see the change
// even after this object is destroyed. The list itself is left as it was.
void InAppReminders::dispose() {
    if (!*m_alive)
        return;
    *m_alive = false;
    for (const quint64 t : std::as_const(m_removalTimers))
        m_clock->cancelTimer(t);
    m_removalTimers.clear();
    m_undo.clear();
}

bool InAppReminders::arrive(InAppReminderInfo reminder) {
    if (!*m_alive)
        return false;
    // Read before the duplicate check, because the caller gets the visibility answer for a
    // repeated reminder too. The entry already listed keeps its own `shownAt` and `status`.
    const bool visible = m_page.isCurrentScreen();
    const bool listed = std::any_of(m_list.cbegin(), m_list.cend(),
                                    [&](const InAppReminderInfo &r) { return r.id == reminder.id; });
    if (!listed) {
        reminder.shownAt = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs(), Qt::LocalTime);
        reminder.status.reset();
        m_list.prepend(std::move(reminder));
        emit changed();
    }
    return visible;
}

// Erases the handle along with cancelling the timer, so the map holds handles of pending timers
// and an id without one is simply ignored.
void InAppReminders::cancelRemovalTimer(const QString &id) {
    if (const auto it = m_removalTimers.find(id); it != m_removalTimers.end()) {
        m_clock->cancelTimer(*it);
        m_removalTimers.erase(it);
    }
}

// The undo and the timer go first, even when no entry with this id is listed. `changed` is emitted
// just when an entry really left, so repeated removals do not rebuild the panel.
void InAppReminders::removeInAppReminder(const QString &id) {
    m_undo.remove(id);
    cancelRemovalTimer(id);
    if (m_list.isEmpty())
        return;
    const auto it = std::find_if(m_list.begin(), m_list.end(), [&](const InAppReminderInfo &r) { return r.id == id; });
    if (it != m_list.end() && *m_alive) {
        m_list.erase(it);
        emit changed();
    }
}

void InAppReminders::markInAppReminderResolved(const QString &id, InAppUndoAction undo) {
    const auto it = std::find_if(m_list.begin(), m_list.end(), [&](const InAppReminderInfo &r) { return r.id == id; });
    // An entry closed while Done was still running is no longer here; its undo is then dropped and
    // no timer starts.
    if (it == m_list.end() || !*m_alive)
        return;
    m_undo.insert(id, std::move(undo));
    *it = it->copyWith(QStringLiteral("completed"));
    emit changed();
    // Without this, a timer from an earlier resolve of the same id would keep running and end the
    // new undo window too soon.
    cancelRemovalTimer(id);
    const std::weak_ptr<bool> alive = m_alive;
    // An entry resolved at 12:00:00 leaves the list at 12:00:05, taking its undo with it. The
    // callback checks the weak flag before it uses `this`, which may be gone by then.
    m_removalTimers.insert(id, m_clock->startTimer(kUndoWindowMs, [this, id, alive] {
        const std::shared_ptr<bool> held = alive.lock();
        if (!held || !*held)
            return;
        m_removalTimers.remove(id); // this timer has run; removing cancels nothing more
        removeInAppReminder(id);
    }));
}

// Describes the entry as a single fired, timed occurrence. What distinguishes the two kinds is
// `isStandalone` together with the ids copied from the entry.
CalReminderItem InAppReminders::itemOf(const InAppReminderInfo &entry) {
    CalReminderItem item;
    item.reminderId = entry.reminderId;
    item.noteId = entry.noteId;
    item.title = entry.title;
    item.startAtMs = entry.remindAtMs;
    item.isAllDay = false;
    item.isFired = true;
    item.isRecurring = false;
    item.isDueDate = false;
    item.isStandalone = entry.isStandalone;
    return item;
}

void InAppReminders::handleFloatingReminderAction(const InAppReminderInfo &entry, const QString &action) {
    if (action == QLatin1String("view")) {
        runDetachedTask(view(entry), QStringLiteral("[InAppReminder] view"));
    } else if (action == QLatin1String("complete")) {
        // With neither a note nor a standalone reminder id there is nothing to dismiss in the
        // agenda, so the entry just goes.
        if (!entry.noteId && !(entry.isStandalone && entry.reminderId)) {
            removeInAppReminder(entry.id);
            return;
        }
        runDetachedTask(complete(entry), QStringLiteral("[InAppReminder] complete"));
    } else if (action == QLatin1String("undo")) {
        // Taken out before the removal below, which would discard it. take() gives an empty
        // function when none is stored, so a second press of undo starts no task.
        const InAppUndoAction undo = m_undo.take(entry.id);
        cancelRemovalTimer(entry.id);
        removeInAppReminder(entry.id);
        if (undo)
            runDetachedTask(runUndo(QPointer<InAppReminders>(this), entry.id, undo), QStringLiteral("[InAppReminder] undo"));
    } else if (action == QLatin1String("close")) {
        removeInAppReminder(entry.id);
    }
}

QCoro::Task<void> InAppReminders::view(InAppReminderInfo entry) {
    // A copy of the shared flag lives in the frame, so it can be read after the wait even if this
    // object was destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    if (entry.noteId && m_page.hasNote(*entry.noteId)) {
        QCoro::Task<void> showing = m_page.showNote(*entry.noteId);
        co_await std::move(showing);
    }
    // The entry goes even when its note is not in the library and nothing was opened.
    if (*alive)
        removeInAppReminder(entry.id);
}

QCoro::Task<void> InAppReminders::complete(InAppReminderInfo entry) {
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<InAppUndoAction> undo;
    try {
        QCoro::Task<std::optional<InAppUndoAction>> dismissing = m_page.dismiss(itemOf(entry));
        undo = co_await std::move(dismissing);
    } catch (const std::exception &e) {
        // The entry stays pending, so Done can be pressed again.
        qWarning().noquote() << "[InAppReminder] Done failed for " + entry.id + ": " + errorMessage(e);
        if (*alive)
            m_page.showError(errorMessage(e));
        co_return;
    }
    // The dismissal has already taken effect here; with the page gone there is no entry left to
    // offer the undo on.
    if (!*alive)
        co_return;
    if (undo)
        markInAppReminderResolved(entry.id, std::move(*undo));
    else
        removeInAppReminder(entry.id);
}

// Static, with a guarded pointer, so that waiting for the snooze does not depend on this object. A
// failure is logged in either case and shown only while the list is in use.
QCoro::Task<void> InAppReminders::reportSnoozeFailure(QPointer<InAppReminders> self, QCoro::Task<void> snoozing) {
    const std::optional<QString> failure = co_await failureOf(std::move(snoozing));
    if (!failure)
        co_return;
    qWarning().noquote() << "[InAppReminder] snooze failed: " + *failure;
    if (self && self->shown())
        self->m_page.showError(*failure);
}

QCoro::Task<void> InAppReminders::runUndo(QPointer<InAppReminders> self, QString id, InAppUndoAction undo) {
    // `undo` is a parameter, so it lives in this frame until the undo has finished: the
    // task it returns may still read its captures after its first wait.
    QCoro::Task<void> undoing = undo();
    QCoro::Task<std::optional<QString>> checked = failureOf(std::move(undoing));
    const std::optional<QString> failure = co_await std::move(checked);
    if (!failure)
        co_return;
    qWarning().noquote() << "[InAppReminder] Undo failed for " + id + ": " + *failure;
    if (self && self->shown())
        self->m_page.showError(*failure);
}

void InAppReminders::handleFloatingReminderSnooze(const InAppReminderInfo &entry, SnoozeDuration duration) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs(), Qt::LocalTime);
    // Both snooze paths use this one reading of the clock. For a note the target is turned back
    // into a duration: 10:00 to 10:15 is passed on as 900,000 ms.
    const QDateTime target = snoozeTarget(duration, now);
    const QPointer<InAppReminders> self(this);
    if (entry.isStandalone && entry.reminderId) {
        CalReminderItem item = itemOf(entry);
        item.isStandalone = true;
        runDetachedTask(reportSnoozeFailure(self, m_page.snoozeStandaloneTo(item, target)),
                        QStringLiteral("[InAppReminder] snooze"));
        // The entry leaves at once, without waiting for the snooze to finish. A later failure
        // brings up an error but does not list the entry again.
        removeInAppReminder(entry.id);
        return;
    }
    if (entry.noteId)
        runDetachedTask(reportSnoozeFailure(self, m_page.snoozeNote(*entry.noteId, entry.title, now.msecsTo(target))),
                        QStringLiteral("[InAppReminder] snooze"));
    removeInAppReminder(entry.id);
}

void InAppReminders::handleNotificationClick(const QString &payload) {
    qInfo().noquote() << "[Notification] Clicked, payload: " + payload;
    const NotificationPayload p = NotificationService::parsePayload(payload);
    // Must give the id the entry was listed under: the reminder id if the payload has one, else
    // the note id, else the payload text itself.
    const QString entryId = p.reminderId ? *p.reminderId : p.noteId ? *p.noteId : payload;
    removeInAppReminder(entryId);
    QString target;
    if (p.type == QLatin1String("standalone")) {
        // A standalone reminder with no linked note has nothing to open, so the click only brings
        // the window forward.
        if (!p.linkedNoteId || p.linkedNoteId->isEmpty()) {
            m_page.bringWindowForward();
            return;
        }
        target = *p.linkedNoteId;
    } else {
        target = p.noteId ? *p.noteId : payload;
    }
    runDetachedTask(openTarget(target), QStringLiteral("[Notification] open the clicked reminder's note"));
}

QCoro::Task<void> InAppReminders::openTarget(QString noteId) {
    const std::shared_ptr<bool> alive = m_alive;
    if (!*alive)
        co_return;
    if (!m_page.hasNote(noteId)) {
        // The click may be for a note made since the library was listed.
        QCoro::Task<void> listing = m_page.refreshLibrary();
        co_await std::move(listing);
        // Checked again after the wait, since the page may have been disposed while the library
        // was being listed.
        if (!*alive || !m_page.hasNote(noteId))
            co_return; // a note no longer in the library: the window stays where it is
    }
    // Comes after the lookup, so the window is raised only for a note that was found.
    m_page.bringWindowForward();
    QCoro::Task<void> showing = m_page.showNote(noteId);
    co_await std::move(showing);
}

} // namespace zd
