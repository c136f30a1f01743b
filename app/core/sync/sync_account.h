#pragma once
// Whether the settings name a usable sync account, and the one line that describes it.
#include <QString>

#include <optional>

namespace zd {
struct AppSettings;
}

namespace zd::sync {

// The LAN hub client can connect: fingerprint and host not blank, a port above 0.
bool isLanHubClientReady(const AppSettings &settings);
// What the command for joining a vault from a hub does: list the configured hub's vaults,
// list the vaults of the repository this computer serves, or first let the user pick a hub.
enum class HubJoinEntryMode { network, localRepo, none };
HubJoinEntryMode decideHubJoinEntryMode(const AppSettings &settings);
// The shared folder of "local_folder" is this computer's own hub repository.
bool isSelfHostedHubMembership(const AppSettings &settings);
// "lan_hub": the hub client is ready; "local_folder": a folder is set; any other provider:
// a WebDAV address is set.
bool isSyncAccountConfigured(const AppSettings &settings);
// "WebDAV · alice", "External Folder · Shared", "Local Sync · host:port", … in the interface
// language (given as "en", "de" or "zh"); none when nothing is bound.
std::optional<QString> syncAccountLabel(const AppSettings &settings, const QString &language);

} // namespace zd::sync
