#pragma once
// Watchers that start a round soon after another device changed the remote copy of the open
// vault: a probe of the WebDAV index and metadata fingerprints whose pace follows the app
// state and the server's round trips, and a check of the shared folder's "index.json"
// size and time every 2 s. Both ignore this device's own writes and leave the decision
// whether a round may start now to the foreground rule.
#include "core/sync/sync_client.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace zd {
class Clock;
}

namespace zd::sync {

enum class RemoteProbeAppState { active, inactive, background };
enum class RemoteProbeHalt { unsupported, authRequired };
QString remoteProbeAppStateName(RemoteProbeAppState state); // "RemoteProbeAppState.active"
QString remoteProbeHaltName(RemoteProbeHalt halt);          // "RemoteProbeHalt.unsupported"

struct RemoteProbeCadence {
    std::chrono::milliseconds activeInterval{2000};
    std::chrono::milliseconds inactiveInterval{10000};
};

std::chrono::milliseconds remoteProbeIntervalFor(std::chrono::milliseconds base,
                                                 std::optional<std::chrono::milliseconds> medianRtt);
std::chrono::milliseconds remoteProbeBackoff(int failures);

class RemoteChangeProbe {
public:
    std::function<QCoro::Task<std::optional<RemoteFingerprint>>()> fetchFingerprint;
    std::function<std::optional<RemoteFingerprint>()> takeSelfWritten;
    std::function<bool()> isConfigured;
    std::function<bool()> isSyncing;
    std::function<void()> onChange;
    std::function<void(RemoteProbeHalt)> onHalt;
    RemoteProbeCadence cadence;
    std::chrono::milliseconds minTriggerGap{3000};

    explicit RemoteChangeProbe(Clock &clock);
    ~RemoteChangeProbe();
    RemoteChangeProbe(const RemoteChangeProbe &) = delete;
    RemoteChangeProbe &operator=(const RemoteChangeProbe &) = delete;

    void start(RemoteProbeAppState state);
    void stop();
    void setAppState(RemoteProbeAppState state);
    void kick();

    bool running() const { return m_running; }
    std::optional<RemoteProbeHalt> halt() const { return m_halt; }
    bool timerArmed() const;
    std::optional<std::chrono::milliseconds> currentInterval() const;
    std::optional<std::chrono::milliseconds> medianRtt() const;
    int failures() const { return m_failures; }

private:
    void scheduleNext();
    void tick();
    QCoro::Task<void> probe();
    void recordRtt(std::chrono::milliseconds rtt);
    void haltWith(RemoteProbeHalt reason);
    void cancelTimer();

    Clock &m_clock;
    std::optional<quint64> m_timer;
    bool m_running = false;
    bool m_inFlight = false;
    bool m_kickPending = false;
    std::optional<RemoteProbeHalt> m_halt;
    RemoteProbeAppState m_appState = RemoteProbeAppState::active;
    std::optional<RemoteFingerprint> m_lastFingerprint;
    std::optional<qint64> m_lastTriggerAt;
    int m_failures = 0;
    std::deque<std::chrono::milliseconds> m_rttSamples;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

class LocalRepoWatchClient {
public:
    QString root;
    QString vaultId;
    std::function<bool()> isConfigured;
    std::function<bool()> isSyncing;
    std::function<void()> onChange;
    std::function<std::optional<QString>()> selfWrittenFingerprint;
    std::chrono::milliseconds interval{2000};
    std::chrono::milliseconds minTriggerGap{3000};

    explicit LocalRepoWatchClient(Clock &clock);
    ~LocalRepoWatchClient();
    LocalRepoWatchClient(const LocalRepoWatchClient &) = delete;
    LocalRepoWatchClient &operator=(const LocalRepoWatchClient &) = delete;

    void start();
    void stop();
    void markSelfSynced();
    void tick();
    bool running() const { return m_timer.has_value(); }

private:
    void arm();
    Clock &m_clock;
    std::optional<quint64> m_timer;
    std::optional<QString> m_lastFingerprint;
    std::optional<qint64> m_lastTriggerAt;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace zd::sync
