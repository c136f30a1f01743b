// This build has neither the create-vault form nor the vault folder rules: the screens
// that host the form show none, and the open-vault dialog does not open.
#include "views/onboarding/create_vault_form_host.h"
#include "views/onboarding/open_vault_rules.h"

namespace zd {

CreateVaultFormFactory defaultCreateVaultFormFactory() {
    return {};
}

OpenVaultPathRules defaultOpenVaultPathRules() {
    return {};
}

} // namespace zd
