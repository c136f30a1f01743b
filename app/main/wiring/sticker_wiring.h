#pragma once
// Binds the sticker stores to the open vault: the machine's material library is opened
// with each vault (once per process), a vault's older sticker library is copied into it, and
// the recently used stickers follow the vault.
#include "main/vault/vault_reinit.h"

namespace zd {

PerVaultService stickerVaultService();

} // namespace zd
