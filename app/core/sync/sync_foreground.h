#pragma once
// When the app comes back to the foreground (or a remote change is noticed) a round may
// start soon, but not during a round and not over and over as the user flips windows.
// When it goes to the background, overlapping flushes tell the host once, after the last.
#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace zd {
class Clock;
}

namespace zd::sync {

enum class ForegroundSyncSkipReason { notConfigured, busy, throttled };
QString foregroundSkipReasonName(ForegroundSyncSkipReason reason);

// Times are milliseconds since the epoch.
std::optional<ForegroundSyncSkipReason> decideForegroundSync(bool isConfigured, bool isBusy,
                                                             std::optional<qint64> lastRunAtMs,
                                                             std::chrono::milliseconds throttle, qint64 nowMs);
// A fifth of the sync interval in whole seconds, at least 60 s.
std::chrono::milliseconds foregroundSyncThrottleFor(int intervalSeconds);

class ForegroundSyncTrigger {
public:
    std::function<bool()> isConfigured;
    std::function<bool()> isBusy;
    std::function<std::chrono::milliseconds()> throttle;
    std::function<void()> onTrigger;

    explicit ForegroundSyncTrigger(Clock &clock);
    // Starts a round (without waiting for it) unless a rule says to skip; the reason is
    // returned and a skipped attempt changes nothing.
    std::optional<ForegroundSyncSkipReason> maybeTrigger();
    std::optional<qint64> lastTriggerAtMs() const { return m_lastTriggerAt; }

private:
    Clock &m_clock;
    std::optional<qint64> m_lastTriggerAt;
};

class BackgroundFlushCoordinator {
public:
    std::function<QCoro::Task<void>()> onFlushed;

    void begin() { ++m_depth; }
    // Runs onFlushed when this was the last flush still running (an unmatched end too).
    QCoro::Task<void> end();
    int depth() const { return m_depth; }

private:
    int m_depth = 0;
};

} // namespace zd::sync
