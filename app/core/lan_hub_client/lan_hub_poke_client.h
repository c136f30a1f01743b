#pragma once
// The long poll of a vault synced through a LAN hub: one "/v2/poke" request stays open at a
// time, and soon after the hub reports that the vault's index changed a sync round starts
// (after a random delay of up to a second, at least three seconds after the last one this
// client started). A change reported while a round runs is not lost: one retry tries again
// when the gap has passed. Failures back off from one second up to five minutes.
#include "core/lan_hub_client/lan_hub_sync_adapter.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zd {
class Clock;
}

namespace zd::sync {

struct LanHubPokeResult {
    // The hub's index differs from the ETag that was sent.
    bool changed = false;
    // The hub's current index ETag, as it reported it.
    std::optional<QString> etag;
};

// None after no failure; then 1 s, 2 s, 4 s, … doubling, and 300 s from the tenth on.
std::chrono::milliseconds pokeBackoffFor(int failures);

namespace LanHubPoke {
// One long poll over the adapter (session token, 40 s limit). A status other than 200
// raises HttpError("GET poke => " + status); an answer that is no JSON object raises
// FormatError.
QCoro::Task<LanHubPokeResult> pokeOnce(std::shared_ptr<LanHubSyncAdapter> adapter, QString vaultId,
                                       std::optional<QString> since);
} // namespace LanHubPoke

class LanHubPokeClient {
public:
    static constexpr std::chrono::milliseconds kThrottle{3000};
    static constexpr std::chrono::milliseconds kMaxJitter{1000};
    static constexpr std::chrono::milliseconds kMinRetryDelay{200};
    // A hub that answers a held poll at once every time is not holding it: the next poll
    // waits until this long after the previous one started.
    static constexpr std::chrono::milliseconds kMinPollGap{1000};

    using PokeFn = std::function<QCoro::Task<LanHubPokeResult>(std::optional<QString> since)>;

    LanHubPokeClient(std::shared_ptr<LanHubSyncAdapter> adapter, std::function<bool()> isConfigured,
                     std::function<bool()> isBusy, std::function<void()> onTrigger, QString vaultId);
    // Tests give their own clock.
    LanHubPokeClient(std::shared_ptr<LanHubSyncAdapter> adapter, std::function<bool()> isConfigured,
                     std::function<bool()> isBusy, std::function<void()> onTrigger, QString vaultId, Clock &clock);
    ~LanHubPokeClient();
    LanHubPokeClient(const LanHubPokeClient &) = delete;
    LanHubPokeClient &operator=(const LanHubPokeClient &) = delete;

    // Starts the loop; does nothing while it runs.
    QCoro::Task<void> start();
    // Ends the loop (an open poll runs to its end and its answer is dropped), cancels the
    // retry and forgets the pending change.
    QCoro::Task<void> stop();

    bool running() const;
    const std::optional<QString> &sinceEtag() const;
    const std::optional<QString> &pendingEtag() const;
    int consecutiveFailures() const;
    std::optional<qint64> lastTriggerAtMs() const;
    bool retryArmed() const;

    // Tests: the poll itself, the adapter's last index ETag and the jitter draw (0..1000 ms).
    void setPokeForTesting(PokeFn poke);
    void setLastIndexEtagForTesting(std::function<std::optional<QString>()> source);
    void setJitterForTesting(std::function<int()> draw);

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace zd::sync
