/*
 * Picks the next notifications from the note index and the standalone reminders, and registers
 * each with the notification service and as an in-app timer. Requests are merged by a short delay,
 * run one at a time, and replace the whole schedule. A fired timer checks that its reminder still
 * stands, delivers it and asks for another rebuild, which lets later items move up into the
 * limited list. Standalone reminders whose time passed recently can be delivered afterwards, with
 * receipts preventing a second delivery. The generation number, raised by each cancellation, stops
 * a rebuild that was overtaken while it was suspended.
 */
#include "services/reminders/system_notification_scheduler.h"

#include "services/reminders/delivery_receipts.h"
#include "services/reminders/notification_service.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QtDebug>
#include <algorithm>
#include <vector>

namespace zd {

SystemNotificationScheduler &SystemNotificationScheduler::instance() {
    static SystemNotificationScheduler scheduler;
    return scheduler;
}

// An FNV-1a style hash over the UTF-16 units of "<source id>:<time>". The same source and time
// give the same id in any run, so a catch-up computes the id the schedule used. The kind is not
// part of the text, so two kinds of one note at one instant share an id.
int SystemNotificationScheduler::notificationIdFor(const QString &sourceId, qint64 fireMs) {
    const QString text = sourceId + QLatin1Char(':') + QString::number(fireMs);
    quint32 h = 2166136261u;
    // The mask keeps 31 bits at each step, so the result fits an int and is never negative; the
    // unsigned multiplication wraps by definition.
    for (const QChar c : text)
        h = ((h ^ c.unicode()) * 16777619u) & 2147483647u;
    return int(h);
}

// A snooze of the current occurrence overrides everything else, including the all-day rule.
qint64 SystemNotificationScheduler::standaloneFireAtMs(const StandaloneReminder &r) {
    if (const std::optional<qint64> snoozed = r.getOccurrenceSnoozedUntil(r.startAtMs))
        return *snoozed;
    if (!r.isAllDay)
        return r.startAtMs;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(r.startAtMs, Qt::LocalTime);
    // An all-day reminder fires at nine in the morning, local time, on its start date: a start at
    // 00:00 on 5 March gives 09:00 on 5 March.
    return QDateTime(start.date(), QTime(9, 0), Qt::LocalTime).toMSecsSinceEpoch();
}

QString SystemNotificationScheduler::standaloneTitle(const StandaloneReminder &r) {
    if (!r.title.isEmpty())
        return r.title;
    if (r.linkedNoteTitleSnapshot && !r.linkedNoteTitleSnapshot->isEmpty())
        return *r.linkedNoteTitleSnapshot;
    // Left empty: the notification's wording then stands in for it (the product name with the
    // "full" level) and the in-app panel shows its own "Untitled Reminder".
    return QString();
}

// Only times strictly after now qualify, and the result is ordered earliest first.
QList<ScheduledItem> SystemNotificationScheduler::nextUpcoming(const QList<IndexRecord> &records,
                                                               const QList<StandaloneReminder> &reminders,
                                                               qint64 now) {
    // Candidates are gathered as (time, position) pairs and only the earliest 48 are built
    // into items; ties keep the order of gathering (index order, then the standalone ones).
    enum Kind : quint8 { Note, Task, Standalone };
    struct Candidate {
        qint64 at;
        qint32 pos;
        // An index into records or reminders, depending on kind, so candidates beyond the limit
        // cost no copy of their titles and ids.
        qint32 source;
        Kind kind;
    };
    std::vector<Candidate> cands;
    cands.reserve(size_t(records.size()) + size_t(reminders.size()));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const IndexRecord &r = records[i];
        if (r.trashed)
            continue;
        // The fired mark silences the note reminder only; the due reminder of the same record is
        // judged separately below, so one record can give two candidates.
        if (r.remindAt && !r.remindFiredMs && *r.remindAt > now)
            cands.push_back({*r.remindAt, qint32(cands.size()), qint32(i), Note});
        if (r.dueDate && r.reminderMinutes) {
            // Minutes become milliseconds: 15 minutes are 900,000 ms, so a task due at 10:00 is
            // announced at 09:45. A stored value of 0 announces it at the due time, while an
            // absent one means no reminder.
            const qint64 at = *r.dueDate - *r.reminderMinutes * 60'000;
            if (at > now)
                cands.push_back({at, qint32(cands.size()), qint32(i), Task});
        }
    }
    for (qsizetype i = 0; i < reminders.size(); ++i) {
        const StandaloneReminder &s = reminders[i];
        if (s.status != ReminderStatus::active || s.isOccurrenceHandled(s.startAtMs))
            continue;
        const qint64 at = standaloneFireAtMs(s);
        if (at > now)
            cands.push_back({at, qint32(cands.size()), qint32(i), Standalone});
    }
    const auto earlier = [](const Candidate &a, const Candidate &b) {
        // partial_sort is not stable, so the position has to decide between equal times.
        return a.at != b.at ? a.at < b.at : a.pos < b.pos;
    };
    // Capped by the number of candidates, since the sort's middle must not lie past the end. Of 60
    // candidates the 48 earliest come out sorted, and the order of the other 12 is unspecified and
    // not read.
    const size_t keep = std::min(cands.size(), size_t(kMaxItems));
    std::partial_sort(cands.begin(), cands.begin() + qsizetype(keep), cands.end(), earlier);
    QList<ScheduledItem> out;
    out.reserve(qsizetype(keep));
    for (size_t i = 0; i < keep; ++i) {
        const Candidate &c = cands[i];
        ScheduledItem item;
        if (c.kind == Standalone) {
            const StandaloneReminder &s = reminders[c.source];
            item.sourceId = s.id;
            item.title = standaloneTitle(s);
            item.kind = QStringLiteral("standalone");
            item.linkedNoteId = s.linkedNoteId;
        } else {
            const IndexRecord &r = records[c.source];
            item.sourceId = r.id;
            item.title = r.title;
            item.kind = c.kind == Note ? QStringLiteral("note") : QStringLiteral("task");
        }
        item.setFireAt(c.at);
        // Hashed from the effective fire time, so a snoozed reminder gets another id than its
        // original time had.
        item.notificationId = notificationIdFor(item.sourceId, c.at);
        out.append(std::move(item));
    }
    return out;
}

// Each call restarts the delay, so a burst of changes leads to one rebuild, run after the last of
// them and logged with its reason.
void SystemNotificationScheduler::rebuildSchedule(const QString &reason) {
    if (m_rebuildTimer)
        m_clock->cancelTimer(m_rebuildTimer);
    m_rebuildTimer = m_clock->startTimer(kCoalesceMs, [this, reason] {
        // Non-zero means a rebuild is pending; clearing it first keeps a later call from
        // cancelling a timer that has already run.
        m_rebuildTimer = 0;
        runDetachedTask(rebuildNow(reason), QStringLiteral("[SysNotifScheduler] rebuild"));
    });
}

// Two rebuilds interleaved at their suspension points would cancel and arm each other's timers, so
// a second caller leaves a mark and returns before its request is served. Three requests during
// one run cause a single further run.
QCoro::Task<void> SystemNotificationScheduler::rebuildNow(QString reason) {
    if (m_rebuilding) {
        // One more rebuild after the running one, with the latest reason.
        m_rerun = true;
        m_rerunReason = reason;
        co_return;
    }
    m_rebuilding = true;
    QString current = reason;
    for (;;) {
        co_await runRebuild(current);
        if (!m_rerun)
            break;
        // Cleared before the next run starts, so a request arriving during that run is not lost.
        m_rerun = false;
        current = m_rerunReason;
    }
    m_rebuilding = false;
}

// A source set in m_indexSource replaces the bound vault's index.
QCoro::Task<QList<IndexRecord>> SystemNotificationScheduler::readIndex() {
    if (m_indexSource)
        co_return co_await m_indexSource();
    co_return co_await readReminderIndex();
}

void SystemNotificationScheduler::armTimer(const ScheduledItem &item, qint64 delayMs) {
    // A repeated notification id (a note and a task item of one note at one instant) keeps
    // only the later item's timer.
    if (const auto it = m_timers.find(item.notificationId); it != m_timers.end()) {
        m_clock->cancelTimer(*it);
        m_timers.erase(it);
    }
    const int id = item.notificationId;
    // The item is captured by value, so the callback does not depend on m_items, which a rebuild
    // replaces.
    const Clock::TimerId timer = m_clock->startTimer(delayMs, [this, item, id] {
        // Removed before handling starts, so m_timers holds only timers that have yet to fire.
        m_timers.remove(id);
        runDetachedTask(onZonedTimerFire(item), QStringLiteral("[SysNotifScheduler] timer"));
    });
    m_timers.insert(id, timer);
}

QCoro::Task<void> SystemNotificationScheduler::runRebuild(QString reason) {
    ++m_rebuildsRun;
    qInfo().noquote() << "[SysNotifScheduler] Rebuilding schedule, reason=" + reason +
                             ", enabled=" + (m_enabled ? QStringLiteral("true") : QStringLiteral("false"));
    // Nothing is cancelled here, because updateEnabled already did that when it switched the
    // schedule off.
    if (!m_enabled)
        co_return;
    try {
        // Reading and choosing come before cancelAll, so a failing read, such as one with a locked
        // vault, leaves the present schedule in place.
        const QList<IndexRecord> records = co_await readIndex();
        ReminderStore &store = ReminderStore::instance();
        // The store's own list, shared rather than copied: only active ones are scheduled.
        const QList<StandaloneReminder> reminders = store.isOpen() ? store.listAll() : QList<StandaloneReminder>();
        const QList<ScheduledItem> upcoming = nextUpcoming(records, reminders, m_clock->nowMs());
        co_await cancelAll();
        // Taken after cancelAll, which raises the number itself; a value from before it would
        // differ at the first check and end the loop.
        const quint64 generation = m_generation;
        NotificationService &notifications = NotificationService::instance();
        for (const ScheduledItem &item : upcoming) {
            // The clock is read anew for each item because the earlier ones were awaited; an item
            // that came due meanwhile is passed over.
            const qint64 now = m_clock->nowMs();
            if (item.fireAtMs() <= now)
                continue;
            const NotificationContent content =
                notifications.buildNotificationContent(item.title, m_privacyLevel, item.kind);
            const QString payload = NotificationService::buildPayload(item.linkedNoteId, item.sourceId, item.kind);
            co_await notifications.scheduleZonedNotification(item.notificationId, content.title, content.body,
                                                             payload, item.fireAt);
            // Checked between the wait and armTimer, so no in-app timer is armed for a schedule
            // that was cancelled during the wait.
            if (generation != m_generation)
                co_return; // cancelled meanwhile (vault switch, dispose)
            // The delay is measured after the wait: for a fire time of 10,000 and a clock at 4,000
            // it is 6,000 ms.
            armTimer(item, item.fireAtMs() - m_clock->nowMs());
        }
        m_items = upcoming;
        qInfo().noquote() << "[SysNotifScheduler] Scheduled " + QString::number(m_timers.size()) + " of " +
                                 QString::number(m_items.size()) + " items (zonedSchedule + in-app timer)";
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SysNotifScheduler] Rebuild failed: " + errorMessage(e);
    }
}

// The timer may have been armed long ago, so the present state is checked before showing. Each way
// out asks for a rebuild, which removes this item and fills its place.
QCoro::Task<void> SystemNotificationScheduler::onZonedTimerFire(ScheduledItem item) {
    // This refers into the by-value parameter, which lives in the coroutine's frame, so it stays
    // valid across the waits below.
    const QString &id = item.sourceId;
    if (item.kind == QLatin1String("standalone")) {
        ReminderStore &store = ReminderStore::instance();
        // With the store closed the status cannot be checked, and the reminder goes on to
        // delivery.
        if (store.isOpen()) {
            const std::optional<StandaloneReminder> r = store.get(id);
            if (!r || r->status != ReminderStatus::active) {
                rebuildSchedule(QStringLiteral("skip_inactive:") + id);
                co_return;
            }
        }
    } else {
        // The in-app scheduler shows the note's reminders itself when it holds their timer.
        if (ReminderScheduler::instance().holdsTimer(id, item.kind, item.fireAtMs())) {
            qInfo().noquote() << "[SysNotifScheduler] Left to the in-app scheduler: " + id;
            rebuildSchedule(QStringLiteral("skip_inapp:") + id);
            co_return;
        }
        try {
            const QList<IndexRecord> records = co_await readIndex();
            // A note that was deleted or moved to the trash since the timer was armed is not
            // announced.
            const auto it = std::find_if(records.begin(), records.end(),
                                         [&](const IndexRecord &r) { return r.id == id && !r.trashed; });
            if (it == records.end()) {
                rebuildSchedule(QStringLiteral("not_found:") + id);
                co_return;
            }
            // The mark may have come from another device through sync. It belongs to the note
            // reminder, so a task item is not held back by it.
            if (item.kind == QLatin1String("note") && it->remindFiredMs) {
                rebuildSchedule(QStringLiteral("skip_duplicate:") + id);
                co_return;
            }
        } catch (const std::exception &e) {
            // A failed read does not stop the delivery: the notification is shown without the
            // check.
            qWarning().noquote() << "[SysNotifScheduler] Zoned CAS check failed: " + errorMessage(e);
        }
    }
    NotificationService &notifications = NotificationService::instance();
    // The order of the conditions matters: releaseScheduledOsId is called only for a standalone
    // reminder while the application is not in the foreground.
    const bool shownBySystem = item.kind == QLatin1String("standalone") && !notifications.appIsForeground() &&
                               notifications.releaseScheduledOsId(item.notificationId);
    co_await deliver(item, shownBySystem);
    qInfo().noquote() << QStringLiteral("[SysNotifScheduler] Timer fired — show() + in-app panel: ") + id;
    rebuildSchedule(QStringLiteral("zoned_fired:") + id);
}

// Returns false when nothing was shown because this occurrence was already delivered. Note and
// task items use no receipt; onZonedTimerFire has its own checks for them.
QCoro::Task<bool> SystemNotificationScheduler::deliver(ScheduledItem item, bool osTrackDelivers) {
    if (item.kind == QLatin1String("standalone")) {
        // The fire time is part of the key, so a reminder delivered at 1000 and snoozed to 4000
        // counts as new at 4000.
        DeliveryKey key{item.sourceId, item.fireAtMs(), 0};
        DeliveryReceiptStore &receipts = DeliveryReceiptStore::instance();
        if (receipts.isDelivered(key)) {
            qInfo().noquote() << "[SysNotifScheduler] Already delivered on this device: " + item.sourceId;
            co_return false;
        }
        // Recorded before showing, so another attempt that starts while the notification is being
        // shown finds the receipt.
        co_await receipts.record(key);
    }
    co_await NotificationService::instance().showScheduledNotification(
        item.linkedNoteId, item.sourceId, item.title, item.notificationId, osTrackDelivers, m_privacyLevel,
        item.fireAtMs(), item.kind);
    co_return true;
}

QCoro::Task<void> SystemNotificationScheduler::catchUpMissedStandalone() {
    ReminderStore &store = ReminderStore::instance();
    if (!m_enabled || !store.isOpen())
        co_return;
    const qint64 now = m_clock->nowMs();
    const qint64 windowStart = now - kCatchUpWindowMs;
    int count = 0;
    // The loop runs over its own list, which lives until the loop ends, so changes to the store
    // during a wait do not disturb it.
    for (const StandaloneReminder &r : store.listPending()) {
        if (r.status != ReminderStatus::active || r.isOccurrenceHandled(r.startAtMs))
            continue;
        const qint64 at = standaloneFireAtMs(r);
        // The window includes its start and excludes now: with now at 10,000 and a window of
        // 4,000, times from 6,000 to 9,999 are caught up.
        if (at < windowStart || at >= now)
            continue;
        ScheduledItem item;
        item.sourceId = r.id;
        item.title = standaloneTitle(r);
        item.setFireAt(at);
        // The same id the schedule would have used for this reminder and time.
        item.notificationId = notificationIdFor(r.id, at);
        item.kind = QStringLiteral("standalone");
        item.linkedNoteId = r.linkedNoteId;
        if (co_await deliver(item, false))
            ++count;
    }
    if (count > 0)
        qInfo().noquote() << "[SysNotifScheduler] Caught up " + QString::number(count) + " missed standalone reminders";
}

// Matches by source id, which covers the note's own and task items but not standalone reminders
// linked to the note, as those carry their own id. What was handed to the notification service
// stays there until the next cancelAll.
void SystemNotificationScheduler::cancelForNote(const QString &noteId) {
    int cancelled = 0;
    for (const ScheduledItem &item : std::as_const(m_items)) {
        if (item.sourceId != noteId)
            continue;
        // An item can lack a timer, because it has fired or because another item with the same id
        // was cancelled just before, so only timers found are counted.
        if (const auto it = m_timers.find(item.notificationId); it != m_timers.end()) {
            m_clock->cancelTimer(*it);
            m_timers.erase(it);
            ++cancelled;
        }
    }
    m_items.removeIf([&](const ScheduledItem &item) { return item.sourceId == noteId; });
    if (cancelled > 0)
        qInfo().noquote() << "[SysNotifScheduler] Cancelled " + QString::number(cancelled) + " timers for note " + noteId;
}

void SystemNotificationScheduler::cancelTimers() {
    for (const Clock::TimerId t : std::as_const(m_timers))
        m_clock->cancelTimer(t);
    m_timers.clear();
    m_items.clear();
}

QCoro::Task<void> SystemNotificationScheduler::cancelAll() {
    // The number is raised and the timers go before the wait, so a suspended rebuild arms nothing
    // more and no old timer fires while the service is still cancelling.
    ++m_generation;
    cancelTimers();
    co_await NotificationService::instance().cancelScheduledNotifications();
}

QCoro::Task<void> SystemNotificationScheduler::cancelAllForVault() {
    co_await cancelAll();
    qInfo().noquote() << "[SysNotifScheduler] Cancelled all timers for vault switch";
}

void SystemNotificationScheduler::updateEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    // Set before the rebuild is requested, since runRebuild does nothing while disabled. When
    // switching off, cancelAll also stops a rebuild under way through the generation number.
    m_enabled = enabled;
    if (enabled)
        rebuildSchedule(QStringLiteral("enabled_changed"));
    else
        runDetachedTask(cancelAll(), QStringLiteral("[SysNotifScheduler] cancel all"));
}

// Not a coroutine: timers and generation are settled on return, while the notification service
// finishes its part in a detached task.
void SystemNotificationScheduler::dispose() {
    if (m_rebuildTimer)
        m_clock->cancelTimer(m_rebuildTimer);
    m_rebuildTimer = 0;
    // Keeps a rebuild that is still running from starting another one after this call.
    m_rerun = false;
    ++m_generation;
    cancelTimers();
    runDetachedTask(NotificationService::instance().cancelScheduledNotifications(),
                    QStringLiteral("[SysNotifScheduler] cancel scheduled notifications"));
}

void SystemNotificationScheduler::resetForTesting() {
    // Must come before m_clock is replaced, because timers have to be cancelled on the clock that
    // started them.
    dispose();
    m_enabled = true;
    m_privacyLevel = QStringLiteral("strict");
    m_rebuildsRun = 0;
    m_rebuilding = false;
    m_indexSource = {};
    m_clock = &Clock::system();
}

} // namespace zd
