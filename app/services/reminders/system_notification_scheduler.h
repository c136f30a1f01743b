#pragma once
// Keeps the desktop's schedule of notifications in step with the reminders: the next
// upcoming note reminders, task due reminders and standalone reminders (at most 48) are
// each registered with the notification service and armed as an in-app timer. When a
// timer expires the item is looked at again, delivered and the schedule rebuilt. Each
// standalone occurrence is delivered at most once on a device (delivery receipts), and
// standalone reminders missed within the last 7 days are delivered late (catch-up).
//
// Rebuild requests are coalesced over 200 ms; a request that arrives while a rebuild runs
// starts one more rebuild after it, so two rebuilds never interleave and no item holds two
// timers. A "note" or "task" item whose note the in-app scheduler holds a timer for at the
// same time is left to that scheduler, so each reminder is shown once per device.
// One scheduler per process.
#include "models/reminders/standalone_reminder.h"
#include "services/vault/index_record.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zd {

struct ScheduledItem {
    QString sourceId;
    QString title;
    QDateTime fireAt;
    int notificationId = 0;
    QString kind; // "note", "task" or "standalone"
    std::optional<QString> linkedNoteId;
    qint64 fireMs = 0; // fireAt in ms, kept so the hot paths need no time-zone lookups
    qint64 fireAtMs() const { return fireMs; }
    void setFireAt(qint64 ms) {
        fireMs = ms;
        fireAt = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    }
};

class SystemNotificationScheduler {
public:
    static SystemNotificationScheduler &instance();
    static constexpr int kMaxItems = 48;
    static constexpr qint64 kCoalesceMs = 200;
    static constexpr qint64 kCatchUpWindowMs = 604'800'000; // 7 days

    // The 31-bit FNV-1a id of "<sourceId>:<fireMs>".
    static int notificationIdFor(const QString &sourceId, qint64 fireMs);
    // The upcoming items after `nowMs`, earliest first, at most 48; `reminders` are the
    // standalone ones (none when the reminder store is not open).
    static QList<ScheduledItem> nextUpcoming(const QList<IndexRecord> &records,
                                             const QList<StandaloneReminder> &reminders, qint64 nowMs);
    static qint64 standaloneFireAtMs(const StandaloneReminder &reminder);
    // The title a standalone reminder's notification carries: its own, else its linked note's
    // title snapshot, else empty.
    static QString standaloneTitle(const StandaloneReminder &reminder);

    // Seams: the clock of timers and "now"; the index records (default: the current store's
    // records not in the trash).
    void setClock(Clock *clock) { m_clock = clock ? clock : &Clock::system(); }
    Clock &clock() const { return *m_clock; }
    void setIndexSource(std::function<QCoro::Task<QList<IndexRecord>>()> source) { m_indexSource = std::move(source); }

    void rebuildSchedule(const QString &reason);
    // Runs one rebuild now (or after the one running); used by the coalescing timer.
    QCoro::Task<void> rebuildNow(QString reason);
    QCoro::Task<void> catchUpMissedStandalone();
    void cancelForNote(const QString &noteId);
    QCoro::Task<void> cancelAllForVault();
    void updateEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    void setPrivacyLevel(const QString &level) { m_privacyLevel = level; }
    QString privacyLevel() const { return m_privacyLevel; }
    void dispose();

    QCoro::Task<void> onZonedTimerFire(ScheduledItem item);
    QCoro::Task<bool> deliver(ScheduledItem item, bool osTrackDelivers = false);

    const QList<ScheduledItem> &items() const { return m_items; }
    int timerCount() const { return int(m_timers.size()); }
    bool rebuildPending() const { return m_rebuildTimer != 0 || m_rerun; }
    bool rebuilding() const { return m_rebuilding; }
    int rebuildsRun() const { return m_rebuildsRun; }
    // Forgets everything (tests).
    void resetForTesting();

private:
    QCoro::Task<void> runRebuild(QString reason);
    QCoro::Task<void> cancelAll();
    void cancelTimers();
    QCoro::Task<QList<IndexRecord>> readIndex();
    void armTimer(const ScheduledItem &item, qint64 delayMs);

    Clock *m_clock = &Clock::system();
    std::function<QCoro::Task<QList<IndexRecord>>()> m_indexSource;
    Clock::TimerId m_rebuildTimer = 0;
    QHash<int, Clock::TimerId> m_timers;
    QList<ScheduledItem> m_items;
    bool m_enabled = true;
    QString m_privacyLevel = QStringLiteral("strict");
    bool m_rebuilding = false;
    bool m_rerun = false;
    QString m_rerunReason;
    int m_rebuildsRun = 0;
    quint64 m_generation = 0; // bumped by dispose and cancel all: a rebuild of an older one arms nothing
};

} // namespace zd
