#pragma once
// Binds the LAN hub to the open vault: the hub learns the vault's folder (its repository
// folder may not overlap it) and follows the settings each time a vault is set up or
// reopened and each time the settings change.
#include "main/vault/vault_reinit.h"

namespace zd {

class HomePageState;
class LanHubService;

PerVaultService lanHubVaultService(HomePageState &page, LanHubService &service);

} // namespace zd
