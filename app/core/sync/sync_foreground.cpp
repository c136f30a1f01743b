/*
 * Decides whether a sync round may start now and remembers when the last one did. The trigger
 * gathers the clock and its callbacks' answers, hands them to a pure decision function and records
 * the time only when nothing forbids the round. Separately, a counter pairs the begin and end of
 * flushes and awaits its callback when the count is back at zero.
 */
#include "core/sync/sync_foreground.h"

#include "utils/clock.h"

namespace zd::sync {

QString foregroundSkipReasonName(ForegroundSyncSkipReason reason) {
    switch (reason) {
    case ForegroundSyncSkipReason::notConfigured: return QStringLiteral("notConfigured");
    case ForegroundSyncSkipReason::busy: return QStringLiteral("busy");
    case ForegroundSyncSkipReason::throttled: return QStringLiteral("throttled");
    }
    return {};
}

std::optional<ForegroundSyncSkipReason> decideForegroundSync(bool isConfigured, bool isBusy,
                                                             std::optional<qint64> lastRunAtMs,
                                                             std::chrono::milliseconds throttle, qint64 nowMs) {
    if (!isConfigured)
        return ForegroundSyncSkipReason::notConfigured;
    if (isBusy)
        return ForegroundSyncSkipReason::busy;
    // A clock that went back gives a negative gap, which also counts as too soon.
    if (lastRunAtMs && nowMs - *lastRunAtMs < throttle.count())
        return ForegroundSyncSkipReason::throttled;
    return std::nullopt;
}

std::chrono::milliseconds foregroundSyncThrottleFor(int intervalSeconds) {
    const int fifth = intervalSeconds / 5;
    return std::chrono::seconds(fifth < 60 ? 60 : fifth);
}

ForegroundSyncTrigger::ForegroundSyncTrigger(Clock &clock) : m_clock(clock) {}

std::optional<ForegroundSyncSkipReason> ForegroundSyncTrigger::maybeTrigger() {
    const qint64 now = m_clock.nowMs();
    // An unset callback answers false, so nothing starts until isConfigured is set.
    const bool configured = isConfigured && isConfigured();
    const bool busy = isBusy && isBusy();
    // Without a throttle callback the gap is that of a 900 s interval: 900 / 5 = 180 s.
    const std::chrono::milliseconds gap = throttle ? throttle() : foregroundSyncThrottleFor(900);
    if (const auto reason = decideForegroundSync(configured, busy, m_lastTriggerAt, gap, now))
        return reason;
    // Stamped before the callback, so a call made from inside onTrigger is already measured
    // against this run.
    m_lastTriggerAt = now;
    if (onTrigger)
        onTrigger();
    return std::nullopt;
}

QCoro::Task<void> BackgroundFlushCoordinator::end() {
    // Clamped so that an unmatched end cannot push the depth below zero and upset the count of
    // later flushes.
    m_depth = m_depth > 0 ? m_depth - 1 : 0;
    if (m_depth == 0 && onFlushed)
        co_await onFlushed();
}

} // namespace zd::sync
