#pragma once
// The home page's start of the work over the open vault's earlier master-key copies
// (main/vault/legacy_key_recovery_flow.h): a per-vault service that starts it, without
// waiting, right after the reminder services started for the vault.
#include "main/vault/vault_reinit.h"

namespace zd {

class HomePageState;

// Starts HomePageState::startLegacyKeyCopyMaintenance for every vault the page opens.
PerVaultService legacyKeyCopyVaultService(HomePageState &page);

} // namespace zd
