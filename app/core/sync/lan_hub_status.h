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
struct LanHubStatus {
    bool running = false;
    LanHubAdvertiseState advertise = LanHubAdvertiseState::off;
    std::optional<QString> address;
    std::optional<int> port;
    std::optional<QString> fingerprint;
    std::optional<LanHubStartFailure> failure;
    friend bool operator==(const LanHubStatus &, const LanHubStatus &) = default;
};

} // namespace zd
