#pragma once
// The application's own services behind the vault password prompts: the master password
// dialog in unlock mode and the unlock throttle of the application data folder.
#include "main/vault/vault_password_prompts.h"

class QWidget;

namespace zd {

// Fills the dialog and throttle services that `services` leaves empty; dialogs open over
// `parent` while it exists.
VaultPromptServices withVaultPromptDialogs(VaultPromptServices services, QWidget *parent);

} // namespace zd
