#pragma once
// Sync follows the open vault: configured once a vault is open, stopped before another
// opens or the vault locks.
#include "main/vault/vault_reinit.h"

namespace zd {

class HomePageState;

PerVaultService syncVaultService(HomePageState &page);

} // namespace zd
