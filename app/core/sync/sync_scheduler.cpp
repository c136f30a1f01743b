/*
 * Keeps sync rounds on one vault folder apart and decides when they run. The guard tracks held
 * folders by canonical path and backs each hold with a file lock; freeing a hold resumes the
 * oldest waiting coroutine inside the same call. The scheduler turns push requests, heartbeats and
 * barrier retries into clock timers, whose callbacks run one shared round coroutine that awaits
 * the sync hook and publishes the status. A failure count links the two ends: rounds update it,
 * and the heartbeat delay grows with it. Timers and suspended rounds can outlast the scheduler, so
 * they check a weak life token before touching members.
 */
#include "core/sync/sync_scheduler.h"

#include "core/settings/vault_paths.h"
#include "core/sync/sync_errors.h"
#include "core/sync/sync_status.h"
#include "utils/atomic_file.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zd::sync {

// ---- session guard ----

struct SyncSessionGuard::Waiter {
    std::function<void()> resume;
    bool woken = false;
};

SyncSessionGuard &SyncSessionGuard::instance() {
    static SyncSessionGuard guard;
    return guard;
}

namespace {

// Awaits the wake-up of one waiter.
struct WakeAwaiter {
    // Typed as void because Waiter is a private nested type that this namespace-scope struct
    // cannot name.
    std::shared_ptr<void> keep;
    std::function<void(std::function<void()>)> install;
    std::function<bool()> ready;
    bool await_ready() const { return ready(); }
    // Hands the coroutine handle to the waiter as a plain callback, so wakeNext can continue the
    // coroutine without knowing about coroutines.
    void await_suspend(std::coroutine_handle<> h) {
        install([h] { h.resume(); });
    }
    void await_resume() const {}
};

} // namespace

// Takes the path by value because the coroutine can stay suspended after the caller's string is
// gone.
QCoro::Task<void> SyncSessionGuard::acquire(QString vaultDir) {
    const QString key = canonVaultPath(vaultDir);
    // A loop rather than a single check: being woken is a chance to try again, not ownership. If
    // the key is held again by then, the coroutine queues once more with a new waiter.
    while (m_held.contains(key)) {
        auto waiter = std::make_shared<Waiter>();
        m_waiters[key].push_back(waiter);
        WakeAwaiter awaiter{waiter, [waiter](std::function<void()> resume) { waiter->resume = std::move(resume); },
                            [waiter] { return waiter->woken; }};
        co_await awaiter;
    }
    // Nothing suspends between the check above and this insert, or from here to the end, so two
    // coroutines cannot both take the key. Every failure below has to undo the insert.
    m_held.insert(key);

    const QString stateDir = vaultDir + QStringLiteral("/.sync");
    const QString lockFile = stateDir + QStringLiteral("/lock");
    QString failure;
    int fd = -1;
    if (!makeOwnerOnlyPath(stateDir)) {
        failure = QStringLiteral("Cannot create the sync folder %1").arg(stateDir);
    } else {
        // Close-on-exec keeps a started child program from inheriting the descriptor, which would
        // keep the lock alive after this process closes its own copy. Truncating is harmless
        // because the lock is on the file, not on its contents.
        fd = ::open(QFile::encodeName(lockFile).constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            failure = QStringLiteral("Cannot open the sync lock: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved before close, which may overwrite errno.
            const int why = errno;
            ::close(fd);
            fd = -1;
            failure = why == EWOULDBLOCK
                          ? QStringLiteral("Another sync of this vault is running")
                          : QStringLiteral("Cannot take the sync lock: %1").arg(QString::fromLocal8Bit(std::strerror(why)));
        }
    }
    if (fd < 0) {
        // The key must go before the wake-up: wakeNext runs the next waiter at once, and it would
        // queue again if it still found the key held. That waiter then makes its own attempt at
        // the lock file, and the exception below reaches only this caller.
        m_held.remove(key);
        wakeNext(key);
        throw IoError(failure);
    }
    m_lockFds.insert(key, fd);
}

// Call it once per successful acquire. The next waiter may already hold the guard when this
// returns, so a second call would free that waiter's hold.
void SyncSessionGuard::release(const QString &vaultDir) {
    const QString key = canonVaultPath(vaultDir);
    if (!m_held.remove(key))
        return;
    const int fd = m_lockFds.take(key);
    if (fd > 0) {
        // Closing the descriptor drops the lock as well; failures leave nothing to undo.
        if (::flock(fd, LOCK_UN) != 0)
            qWarning("[SyncGuard] unlock failed: %s", std::strerror(errno));
        if (::close(fd) != 0)
            qWarning("[SyncGuard] close failed: %s", std::strerror(errno));
    }
    wakeNext(key);
}

bool SyncSessionGuard::isHeld(const QString &vaultDir) const { return m_held.contains(canonVaultPath(vaultDir)); }

void SyncSessionGuard::wakeNext(const QString &key) {
    auto it = m_waiters.find(key);
    if (it == m_waiters.end())
        return;
    // The waiter is unlinked before it is resumed because the resumed coroutine may change
    // m_waiters, which can invalidate the iterator.
    std::shared_ptr<Waiter> first = it->front();
    it->pop_front();
    if (it->empty())
        m_waiters.erase(it);
    // Set before resuming, so that a waiter without a callback yet sees it in await_ready and does
    // not suspend.
    first->woken = true;
    if (first->resume) {
        auto resume = std::move(first->resume);
        resume();
    }
}

// ---- local change records ----

void addAllLocalChanges(SyncLocalChanges &into, const SyncLocalChanges &other) {
    into.down += other.down;
    into.del += other.del;
    into.conf += other.conf;
    into.vmeta = into.vmeta || other.vmeta;
    into.untracked = into.untracked || other.untracked;
}

// A missing record means the changes are unknown, not absent, so it marks the whole result
// untracked. For example, {down 2}, no record, {down 1, del 1} gives down 3, del 1, untracked. An
// empty list gives an unchanged record.
SyncLocalChanges mergeLocalChanges(const QList<std::optional<SyncLocalChanges>> &records) {
    SyncLocalChanges out;
    for (const auto &record : records) {
        if (record) {
            addAllLocalChanges(out, *record);
        } else {
            SyncLocalChanges unknown;
            unknown.untracked = true;
            addAllLocalChanges(out, unknown);
        }
    }
    return out;
}

void resetLocalChanges(SyncLocalChanges &changes) { changes = SyncLocalChanges{}; }

QString localChangesToString(const SyncLocalChanges &c) {
    if (c.untracked)
        return QStringLiteral("SyncLocalChanges(untracked)");
    return QStringLiteral("SyncLocalChanges(down=%1 del=%2 conf=%3 vmeta=%4)")
        .arg(c.down)
        .arg(c.del)
        .arg(c.conf)
        .arg(c.vmeta ? QStringLiteral("true") : QStringLiteral("false"));
}

// Untracked counts as a change because the counters cannot prove that nothing happened.
bool localChangesChangedVault(const SyncLocalChanges &c) {
    return c.untracked || c.down != 0 || c.del != 0 || c.conf != 0 || c.vmeta;
}

// ---- failure texts ----

QString friendlyErrorMessage(const QString &text, bool authRequired) {
    // The groups below are tried in order and the first match wins, so a failed host lookup that
    // also says "No address associated" reads as network unavailable, not as server not found.
    const auto any = [&text](std::initializer_list<const char *> words) {
        for (const char *w : words)
            if (text.contains(QLatin1String(w), Qt::CaseSensitive))
                return true;
        return false;
    };
    if (authRequired || text.contains(QLatin1String("401")))
        return QStringLiteral("Authentication failed");
    if (any({"SocketException", "Connection refused", "No address associated", "Network is unreachable",
             "connection refused", "Network unreachable", "Host unreachable"}))
        return QStringLiteral("Network unavailable");
    if (any({"TimeoutException", "timed out"}))
        return QStringLiteral("Connection timed out");
    if (any({"HandshakeException", "CERTIFICATE_VERIFY_FAILED", "SSL handshake failed", "certificate"}))
        return QStringLiteral("SSL certificate error");
    if (any({"500", "502", "503", "504"}))
        return QStringLiteral("Server error");
    if (any({"Failed host lookup", "getaddrinfo", "Host not found", "not found: host"}))
        return QStringLiteral("Server not found");
    if (text.size() <= 60)
        return text;
    // 57 characters plus three dots keep the result at the 60-character limit.
    return text.left(57) + QStringLiteral("...");
}

QString friendlyErrorMessage(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const AuthRequired &e) {
        return friendlyErrorMessage(errorMessage(e), true);
    } catch (const std::exception &e) {
        return friendlyErrorMessage(errorMessage(e), false);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// ---- scheduler ----

SyncScheduler::SyncScheduler(Hooks hooks, Clock &clock, SyncStatusService *status, int heartbeatIntervalSeconds)
    : m_hooks(std::move(hooks)), m_clock(clock), m_status(status),
      m_heartbeatIntervalMs(qint64(heartbeatIntervalSeconds > 0 ? heartbeatIntervalSeconds : 900) * 1000) {}

SyncScheduler::~SyncScheduler() {
    dispose();
    // Cleared only while it still points here, so a slot that has since been given to another
    // scheduler stays intact.
    if (m_clearedSlot && *m_clearedSlot == this)
        *m_clearedSlot = nullptr;
}

bool SyncScheduler::stopped() const { return m_disposed || (m_hooks.stopped && m_hooks.stopped()); }

void SyncScheduler::dispose() {
    m_disposed = true;
    if (m_pushTimer)
        m_clock.cancelTimer(*m_pushTimer);
    if (m_heartbeatTimer)
        m_clock.cancelTimer(*m_heartbeatTimer);
    m_pushTimer.reset();
    m_heartbeatTimer.reset();
}

bool SyncScheduler::pushArmed() const { return m_pushTimer && m_clock.isActive(*m_pushTimer); }
bool SyncScheduler::heartbeatArmed() const { return m_heartbeatTimer && m_clock.isActive(*m_heartbeatTimer); }

// Each request restarts the short wait, but the time left until the deadline caps it. With the
// first request at 0 ms and another at 9,000 ms, 1,000 ms remain, which is less than 1,500, so the
// round starts at 10,000 ms. A new request also gives barrier retries a full set of attempts
// again.
void SyncScheduler::schedulePushSoon() {
    if (m_flushInProgress)
        return;
    m_barrierRetries = 0;
    const qint64 now = m_clock.nowMs();
    if (!m_firstPendingChangeAt)
        m_firstPendingChangeAt = now;
    qint64 delay = kPushDeadlineMs - (now - *m_firstPendingChangeAt);
    if (delay >= kPushDebounceMs)
        delay = kPushDebounceMs;
    if (delay < 0)
        delay = 0;
    armPushRound(delay);
}

// Push requests and barrier retries share one timer, so arming either replaces the other. With a
// round count given, the callback does nothing if the count has grown: armed at 7 and firing at 8,
// another round has already done the work.
void SyncScheduler::armPushRound(qint64 delayMs, std::optional<int> skipIfRoundCompletedSince) {
    if (m_pushTimer)
        m_clock.cancelTimer(*m_pushTimer);
    const std::weak_ptr<int> life = m_life;
    m_pushTimer = m_clock.startTimer(delayMs, [this, life, skipIfRoundCompletedSince] {
        if (life.expired())
            return;
        m_pushTimer.reset();
        // Ends the current burst, so the next request starts a new deadline.
        m_firstPendingChangeAt.reset();
        if (stopped())
            return;
        if (skipIfRoundCompletedSince && m_hooks.roundsCompleted() > *skipIfRoundCompletedSince)
            return;
        timerRound(false);
    });
}

QCoro::Task<void> SyncScheduler::timerRound(bool heartbeat) {
    const std::weak_ptr<int> life = m_life;
    if (m_status)
        m_status->setSyncing();
    std::exception_ptr failure;
    try {
        co_await m_hooks.syncNow();
    } catch (...) {
        failure = std::current_exception();
    }
    // The scheduler may have been destroyed while the round was suspended; no member may be read
    // before this check.
    if (life.expired())
        co_return;
    if (stopped()) {
        // The service went or was disposed during the round: its outcome is no longer this
        // vault's status.
        if (failure)
            qWarning("[SyncSched] a round of a stopped sync failed: %s", qPrintable(friendlyErrorMessage(failure)));
        co_return;
    }
    if (!failure) {
        m_consecutiveFailures = 0;
        if (m_hooks.afterRound) {
            QString afterFailure;
            try {
                co_await m_hooks.afterRound();
            } catch (const std::exception &e) {
                afterFailure = errorMessage(e);
            }
            if (!afterFailure.isNull())
                qWarning("[SyncSched] after-round step failed: %s", qPrintable(afterFailure));
            if (life.expired())
                co_return;
        }
        // Read after the after-round step, so conflicts it settles or adds are counted.
        const int conflicts = m_hooks.unresolvedConflicts ? m_hooks.unresolvedConflicts() : 0;
        if (m_status) {
            if (conflicts < 1)
                m_status->setSynced();
            else
                m_status->setConflict(conflicts);
        }
    } else {
        // Counted before the heartbeat is re-armed below, so the next wait already reflects this
        // failure.
        ++m_consecutiveFailures;
        publishFailureStatus(failure);
    }
    // Push rounds leave the heartbeat timer alone. A heartbeat round re-arms it only here, so the
    // early returns above end the chain.
    if (heartbeat)
        scheduleNextHeartbeat();
}

void SyncScheduler::startHeartbeat() {
    if (m_heartbeatTimer)
        m_clock.cancelTimer(*m_heartbeatTimer);
    m_heartbeatTimer.reset();
    m_consecutiveFailures = 0;
    scheduleNextHeartbeat();
}

// Doubles per failure and stops growing at 32 times the interval. With 900 s, one failure gives 30
// minutes, and five or more give 8 hours.
qint64 SyncScheduler::heartbeatDelayAfterFailures(int failures) const {
    if (failures <= 0)
        return m_heartbeatIntervalMs;
    return m_heartbeatIntervalMs * (qint64(1) << std::min(failures, 5));
}

void SyncScheduler::scheduleNextHeartbeat() {
    if (stopped())
        return;
    if (m_heartbeatTimer)
        m_clock.cancelTimer(*m_heartbeatTimer);
    const std::weak_ptr<int> life = m_life;
    m_heartbeatTimer = m_clock.startTimer(heartbeatDelayAfterFailures(m_consecutiveFailures), [this, life] {
        if (life.expired())
            return;
        m_heartbeatTimer.reset();
        if (stopped())
            return;
        timerRound(true);
    });
}

void SyncScheduler::noteRoundSucceeded() {
    if (m_consecutiveFailures == 0)
        return;
    m_consecutiveFailures = 0;
    // Replaces a long wait chosen after failures with the normal one. With no timer waiting, the
    // heartbeat is either not running or in its own round, which re-arms it at the end.
    if (m_heartbeatTimer)
        scheduleNextHeartbeat();
}

qint64 SyncScheduler::barrierRetryBaseDelay(int attempt) {
    const int n = std::clamp(attempt, 1, 5);
    return 3000 * (qint64(1) << (n - 1));
}

qint64 SyncScheduler::withJitter(qint64 ms, std::optional<double> r) {
    double draw = 0;
    if (r) {
        draw = *r;
    } else {
        std::mt19937_64 generator(std::random_device{}());
        draw = std::uniform_real_distribution<double>(0.0, 1.0)(generator);
    }
    const double j = std::round(double(ms) * 0.4 * (2 * draw - 1)); // halves away from zero
    return std::max<qint64>(0, ms + qint64(j));
}

void SyncScheduler::armBarrierRetry() {
    if (stopped())
        return;
    if (m_barrierRetries >= kMaxBarrierRetries)
        return;
    ++m_barrierRetries;
    // The counter was raised first, so the first retry uses attempt 1, a base of 3,000 ms.
    armPushRound(withJitter(barrierRetryBaseDelay(m_barrierRetries)), m_hooks.roundsCompleted());
}

QString SyncScheduler::decorateFailureText(const QString &text) const {
    // Includes the failure being reported, which timerRound counts only after the sync hook has
    // thrown. With one earlier failure and a 900 s interval, the note says #2 and about 60
    // minutes.
    const int n = m_consecutiveFailures + 1;
    if (n <= 1)
        return text;
    const qint64 minutes = heartbeatDelayAfterFailures(n) / 60'000;
    return text + QStringLiteral(" (consecutive failure #%1, next retry in ~%2 min)").arg(n).arg(minutes);
}

void SyncScheduler::publishFailureStatus(const std::exception_ptr &error) {
    if (!m_status)
        return;
    bool auth = false;
    bool unreachable = false;
    // Rethrowing is how the stored exception's type is recovered; anything outside std::exception
    // leaves both flags false and ends as a general error.
    try {
        std::rethrow_exception(error);
    } catch (const AuthRequired &) {
        auth = true;
    } catch (const std::exception &e) {
        unreachable = isTransportUnreachableError(e);
    } catch (...) {
    }
    if (auth)
        m_status->setError(QStringLiteral("Authentication failed"));
    else if (unreachable)
        m_status->setOffline();
    else
        m_status->setError(friendlyErrorMessage(error));
}

} // namespace zd::sync
