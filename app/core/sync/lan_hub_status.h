#pragma once
// Whether this computer serves the sync repository to the other devices on the local
// network, and why starting that failed.
#include <QString>

#include <optional>

namespace zd {

enum class LanHubStartFailure {
    repoNotConfigured,
    repoNotWritable,
    identityUnavailable,
    noLanInterface,
    portUnavailable,
    repoInUse,
    repoConflictsWithVault,
};

// Whether the running hub is announced on the local network.
enum class LanHubAdvertiseState {
    off,
    advertising,
    failed, // the hub serves, but its announcement did not start
};

// Running, with address, port, fingerprint and advertise state; or not running, with the
// failure of the last start when it failed.
// (The advertise state and fingerprint come last so that records written field by field
// before they existed keep their meaning.)
struct LanHubStatus {
    bool running = false;
    std::optional<QString> address;
    std::optional<int> port;
    std::optional<LanHubStartFailure> failure;
    LanHubAdvertiseState advertise = LanHubAdvertiseState::off;
    std::optional<QString> fingerprint;
    friend bool operator==(const LanHubStatus &, const LanHubStatus &) = default;
};

} // namespace zd
