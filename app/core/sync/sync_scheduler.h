#pragma once
// When a vault's rounds run and how they are kept apart: one round (or maintenance action)
// per vault folder at a time, in this process and across processes; a push round shortly
// after local saves; a heartbeat round on the vault's interval with a longer wait after
// failures; jittered retries while another device holds the remote session.
#include "core/sync/sync_apply.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace zd {
class Clock;
}

namespace zd::sync {

class SyncStatusService;

// Serialises work on a vault folder. Inside the process waiters queue first in, first out;
// across processes an exclusive lock on ".sync/lock" makes a second holder fail at once.
// The guard has no owner: whoever releases it frees it for the next waiter.
class SyncSessionGuard {
public:
    static SyncSessionGuard &instance();

    // Completes once the guard of the vault is taken; raises IoError (freeing the guard for
    // the next waiter) when the lock file cannot be created, opened or locked, also when
    // another process holds it.
    QCoro::Task<void> acquire(QString vaultDir);
    // Frees the guard; nothing when it is not held. The lock file stays on disk.
    void release(const QString &vaultDir);
    bool isHeld(const QString &vaultDir) const;
    // Lets the oldest waiter of the canonical path try again.
    void wakeNext(const QString &key);

private:
    SyncSessionGuard() = default;
    struct Waiter;
    QSet<QString> m_held;
    QHash<QString, int> m_lockFds;
    QHash<QString, std::list<std::shared_ptr<Waiter>>> m_waiters;
};

// Local change records: what rounds changed in the vault since they were last taken.
SyncLocalChanges mergeLocalChanges(const QList<std::optional<SyncLocalChanges>> &records);
void addAllLocalChanges(SyncLocalChanges &into, const SyncLocalChanges &other);
void resetLocalChanges(SyncLocalChanges &changes);
QString localChangesToString(const SyncLocalChanges &changes);
// Whether a receiver should treat the record as a change of the local vault.
bool localChangesChangedVault(const SyncLocalChanges &changes);

// The short status text of a failure (not localised).
QString friendlyErrorMessage(const std::exception_ptr &error);
QString friendlyErrorMessage(const QString &text, bool authRequired);

// The timers of one vault service. Time comes from the Clock; all steps run on the event loop.
class SyncScheduler {
public:
    static constexpr qint64 kPushDebounceMs = 1500;
    static constexpr qint64 kPushDeadlineMs = 10'000;
    static constexpr int kMaxBarrierRetries = 5;

    struct Hooks {
        std::function<QCoro::Task<void>()> syncNow;      // the service's round (coalesced)
        std::function<int()> roundsCompleted;
        std::function<int()> unresolvedConflicts;
        std::function<bool()> stopped;                   // disposed or gone, or the stop epoch moved on
        std::function<QCoro::Task<void>()> afterRound;   // optional; its failure is logged
    };

    SyncScheduler(Hooks hooks, Clock &clock, SyncStatusService *status, int heartbeatIntervalSeconds);
    ~SyncScheduler();
    // `slot` points at this scheduler for callers that outlive it (a round still running
    // after its controller went): the scheduler sets it to null when it goes.
    void clearOnDestruction(std::shared_ptr<SyncScheduler *> slot) { m_clearedSlot = std::move(slot); }
    SyncScheduler(const SyncScheduler &) = delete;
    SyncScheduler &operator=(const SyncScheduler &) = delete;

    // A push round soon: 1,500 ms after the last request, never later than 10 s after the first.
    void schedulePushSoon();
    void armPushRound(qint64 delayMs, std::optional<int> skipIfRoundCompletedSince = std::nullopt);
    bool pushArmed() const;
    // The round's own pre-round flush is saving notes: push requests are ignored meanwhile.
    void setFlushInProgress(bool on) { m_flushInProgress = on; }

    void startHeartbeat();
    qint64 heartbeatDelayAfterFailures(int failures) const;
    void scheduleNextHeartbeat();
    bool heartbeatArmed() const;
    void noteRoundSucceeded();

    // Another device holds the remote session: try again 3, 6, 12, 24, 48 s later (±40 %).
    void armBarrierRetry();
    void resetBarrierRetries() { m_barrierRetries = 0; }
    int barrierRetries() const { return m_barrierRetries; }
    static qint64 barrierRetryBaseDelay(int attempt);
    // `r` in [0, 1) replaces the random draw (tests).
    static qint64 withJitter(qint64 ms, std::optional<double> r = std::nullopt);

    // The error line of a failed round with the consecutive-failure note added.
    QString decorateFailureText(const QString &text) const;
    void publishFailureStatus(const std::exception_ptr &error);

    int consecutiveFailures() const { return m_consecutiveFailures; }
    // Cancels both timers; no timer is armed afterwards.
    void dispose();

private:
    std::shared_ptr<SyncScheduler *> m_clearedSlot;
    QCoro::Task<void> timerRound(bool heartbeat);
    bool stopped() const;

    Hooks m_hooks;
    Clock &m_clock;
    SyncStatusService *m_status;
    qint64 m_heartbeatIntervalMs;
    std::optional<quint64> m_pushTimer;
    std::optional<quint64> m_heartbeatTimer;
    std::optional<qint64> m_firstPendingChangeAt;
    int m_consecutiveFailures = 0;
    int m_barrierRetries = 0;
    bool m_flushInProgress = false;
    bool m_disposed = false;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace zd::sync
