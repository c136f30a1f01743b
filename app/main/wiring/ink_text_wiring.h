#pragma once
// Binds the ink text service to the open vault: its store's calls, the store's news of
// written ink blobs, and the derived index that takes the recognised text.
#include "main/vault/vault_reinit.h"

#include <functional>

namespace zd {

// Starts the service for each opened vault (after the derived index) without waiting for
// its scan, with the recognition setting `recognitionEnabled` reads, and stops it with the
// vault.
PerVaultService inkTextVaultService(std::function<bool()> recognitionEnabled);

} // namespace zd
