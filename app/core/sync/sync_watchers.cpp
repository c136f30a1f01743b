/*
 * Polls the remote copy of the vault on timers and calls onChange when its fingerprint differs
 * from the last one known. The server probe goes from timer to tick() to the probe() coroutine and
 * back to scheduleNext(), with one request out at a time; a halt ends this cycle until start()
 * runs again. The folder watch compares within tick() and re-arms its timer afterwards. A change
 * that may not start a round yet leaves the known fingerprint alone, so a later check finds it
 * again. Set isConfigured, isSyncing, onChange and, for the probe, fetchFingerprint before
 * starting: they are called without a check.
 */
#include "core/sync/sync_watchers.h"

#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_errors.h"
#include "core/sync/sync_foreground.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <QDebug>

#include <algorithm>
#include <vector>

namespace zd::sync {

using std::chrono::milliseconds;

QString remoteProbeAppStateName(RemoteProbeAppState state) {
    switch (state) {
    case RemoteProbeAppState::active:
        return QStringLiteral("RemoteProbeAppState.active");
    case RemoteProbeAppState::inactive:
        return QStringLiteral("RemoteProbeAppState.inactive");
    case RemoteProbeAppState::background:
        return QStringLiteral("RemoteProbeAppState.background");
    }
    return {};
}

QString remoteProbeHaltName(RemoteProbeHalt halt) {
    return halt == RemoteProbeHalt::unsupported ? QStringLiteral("RemoteProbeHalt.unsupported")
                                                : QStringLiteral("RemoteProbeHalt.authRequired");
}

// Slows the pace on a slow connection: five median round trips, at most 30 s, once that exceeds
// the base. With a base of 2000 ms, a median of 300 ms keeps 2000, 600 ms gives 3000 and 8000 ms
// gives 30000.
milliseconds remoteProbeIntervalFor(milliseconds base, std::optional<milliseconds> medianRtt) {
    if (!medianRtt)
        return base;
    const milliseconds m = *medianRtt * 5;
    if (base < m)
        return std::min(m, milliseconds(30'000));
    return base;
}

milliseconds remoteProbeBackoff(int failures) {
    if (failures < 1)
        return milliseconds(0);
    // The wait doubles from 2 s: 2000, 4000, 8000, 16000, 32000, then 60000 where the sixth
    // failure would give 64000. Limiting the shift to 10 keeps a long run of failures from
    // overflowing.
    const qint64 ms = 2000LL << std::min(failures - 1, 10);
    return milliseconds(std::min<qint64>(ms, 60'000));
}

// ---- remote change probe ----

RemoteChangeProbe::RemoteChangeProbe(Clock &clock) : m_clock(clock) {}
RemoteChangeProbe::~RemoteChangeProbe() { cancelTimer(); }

void RemoteChangeProbe::cancelTimer() {
    if (m_timer)
        m_clock.cancelTimer(*m_timer);
    m_timer.reset();
}

bool RemoteChangeProbe::timerArmed() const { return m_timer && m_clock.isActive(*m_timer); }

std::optional<milliseconds> RemoteChangeProbe::medianRtt() const {
    if (m_rttSamples.empty())
        return std::nullopt;
    std::vector<milliseconds> sorted(m_rttSamples.begin(), m_rttSamples.end());
    std::sort(sorted.begin(), sorted.end());
    // With an even number of samples this is the upper of the two middle ones: 100 and 300 ms give
    // 300.
    return sorted[sorted.size() / 2];
}

std::optional<milliseconds> RemoteChangeProbe::currentInterval() const {
    switch (m_appState) {
    case RemoteProbeAppState::active:
        return remoteProbeIntervalFor(cadence.activeInterval, medianRtt());
    case RemoteProbeAppState::inactive:
        return remoteProbeIntervalFor(cadence.inactiveInterval, medianRtt());
    case RemoteProbeAppState::background:
        return std::nullopt;
    }
    return std::nullopt;
}

void RemoteChangeProbe::recordRtt(milliseconds rtt) {
    if (rtt.count() <= 0)
        return;
    m_rttSamples.push_back(rtt);
    if (m_rttSamples.size() > 5)
        m_rttSamples.pop_front();
}

void RemoteChangeProbe::scheduleNext() {
    cancelTimer();
    if (!m_running || m_halt)
        return;
    std::optional<milliseconds> wait = currentInterval();
    if (!wait)
        return;
    // The backoff replaces the interval and is not added to it.
    if (m_failures > 0)
        wait = remoteProbeBackoff(m_failures);
    const std::weak_ptr<int> life = m_life;
    m_timer = m_clock.startTimer(wait->count(), [this, life] {
        if (life.expired())
            return;
        m_timer.reset();
        tick();
    });
}

void RemoteChangeProbe::kick() {
    if (m_appState == RemoteProbeAppState::background)
        return;
    // probe() sees the flag when it ends and asks once more right away, however many kicks came in
    // meanwhile.
    if (m_inFlight) {
        m_kickPending = true;
        return;
    }
    cancelTimer();
    tick();
}

void RemoteChangeProbe::tick() {
    if (!m_running || m_halt || m_inFlight)
        return;
    if (!isConfigured() || isSyncing()) {
        scheduleNext();
        return;
    }
    m_inFlight = true;
    probe(); // runs on: it ends by clearing m_inFlight
}

QCoro::Task<void> RemoteChangeProbe::probe() {
    const std::weak_ptr<int> life = m_life;
    bool auth = false;
    QString failure;
    try {
        // Own writes go into the known fingerprint before the fetch, so that the answer does not
        // pass for another device's change. Without a known fingerprint the value taken is
        // dropped.
        if (takeSelfWritten) {
            if (const auto self = takeSelfWritten(); self && m_lastFingerprint)
                m_lastFingerprint = m_lastFingerprint->mergedWithSelfWritten(*self);
        }
        const std::optional<RemoteFingerprint> answer = co_await fetchFingerprint();
        // The probe may have been destroyed during the await, and its members with it.
        if (life.expired())
            co_return;
        if (m_running && !m_halt) {
            m_failures = 0;
            if (!answer) {
                haltWith(RemoteProbeHalt::unsupported);
            } else {
                recordRtt(answer->rtt());
                if (!m_lastFingerprint) {
                    m_lastFingerprint = answer; // the first sight never starts a round
                } else if (!answer->sameAs(*m_lastFingerprint)) {
                    const auto skip = decideForegroundSync(isConfigured(), isSyncing(), m_lastTriggerAt,
                                                           minTriggerGap, m_clock.nowMs());
                    if (!skip) {
                        m_lastTriggerAt = m_clock.nowMs();
                        m_lastFingerprint = answer;
                        onChange();
                    }
                }
            }
        }
    } catch (const AuthRequired &) {
        auth = true;
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // Needed again: the fetch may have thrown after the probe was destroyed, or onChange() may
    // have destroyed it.
    if (life.expired())
        co_return;
    if (auth) {
        haltWith(RemoteProbeHalt::authRequired);
    } else if (!failure.isNull()) {
        ++m_failures;
        qWarning().noquote() << QStringLiteral("[RemoteProbe] probe failed (#%1): %2").arg(m_failures).arg(failure);
    }
    m_inFlight = false;
    if (m_kickPending) {
        m_kickPending = false;
        if (m_running && !m_halt) {
            cancelTimer();
            tick();
            co_return;
        }
    }
    scheduleNext();
}

// An exception from onHalt is only logged, so that probe() still gets to clear m_inFlight.
void RemoteChangeProbe::haltWith(RemoteProbeHalt reason) {
    m_halt = reason;
    cancelTimer();
    m_kickPending = false;
    qWarning().noquote() << QStringLiteral("[RemoteProbe] halted: ") + remoteProbeHaltName(reason);
    if (!onHalt)
        return;
    try {
        onHalt(reason);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[RemoteProbe] onHalt threw: ") + errorMessage(e);
    }
}

// Forgets what the earlier run learned, so the next answer only sets the fingerprint to compare
// with. m_inFlight stays as it is: with a request still out, kick() just marks a further probe. In
// the background nothing is fetched until setAppState() reports another state.
void RemoteChangeProbe::start(RemoteProbeAppState state) {
    stop();
    m_running = true;
    m_halt.reset();
    m_appState = state;
    m_lastFingerprint.reset();
    m_failures = 0;
    m_rttSamples.clear();
    m_lastTriggerAt.reset();
    kick();
}

void RemoteChangeProbe::stop() {
    cancelTimer();
    m_running = false;
    m_kickPending = false;
}

void RemoteChangeProbe::setAppState(RemoteProbeAppState state) {
    const RemoteProbeAppState old = m_appState;
    m_appState = state;
    if (!m_running || m_halt)
        return;
    if (state == RemoteProbeAppState::active && old != RemoteProbeAppState::active)
        kick();
    else
        scheduleNext();
}

// ---- shared folder watch ----

LocalRepoWatchClient::LocalRepoWatchClient(Clock &clock) : m_clock(clock) {}
LocalRepoWatchClient::~LocalRepoWatchClient() { stop(); }

// If no fingerprint can be had yet, the first one to appear counts as a change, unlike in the
// server probe.
void LocalRepoWatchClient::start() {
    stop();
    m_lastFingerprint = LocalFolderSyncAdapter::repoIndexFingerprint(root, vaultId);
    arm();
}

void LocalRepoWatchClient::arm() {
    const std::weak_ptr<int> life = m_life;
    m_timer = m_clock.startTimer(interval.count(), [this, life] {
        if (life.expired())
            return;
        m_timer.reset();
        tick();
        // onChange(), called from tick(), may have destroyed the watch or started it anew; in the
        // second case a timer already runs, and another would double the checks.
        if (!life.expired() && !m_timer)
            arm(); // periodic until stopped
    });
}

void LocalRepoWatchClient::stop() {
    if (m_timer)
        m_clock.cancelTimer(*m_timer);
    m_timer.reset();
}

void LocalRepoWatchClient::markSelfSynced() { m_lastFingerprint = LocalFolderSyncAdapter::repoIndexFingerprint(root, vaultId); }

void LocalRepoWatchClient::tick() {
    try {
        const std::optional<QString> fp = LocalFolderSyncAdapter::repoIndexFingerprint(root, vaultId);
        // A missing fingerprint is no change and keeps the old one, so an index that comes back
        // unaltered starts nothing.
        if (!fp || fp == m_lastFingerprint)
            return;
        if (selfWrittenFingerprint && selfWrittenFingerprint() == fp) {
            m_lastFingerprint = fp;
            return;
        }
        if (decideForegroundSync(isConfigured(), isSyncing(), m_lastTriggerAt, minTriggerGap, m_clock.nowMs()))
            return;
        m_lastTriggerAt = m_clock.nowMs();
        m_lastFingerprint = fp;
        onChange();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[LocalRepoWatch] tick failed: ") + errorMessage(e);
    }
}

} // namespace zd::sync
