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

struct LanHubStatus {
    bool running = false;
    std::optional<QString> address;
    std::optional<int> port;
    std::optional<LanHubStartFailure> failure;
};

} // namespace zd
