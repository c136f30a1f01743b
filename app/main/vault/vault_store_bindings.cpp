#include "main/vault/vault_store_bindings.h"

#include "services/slides/slides_vault_access.h"
#include "services/vault/encrypted_repo.h"

namespace zd {

void handStoreToServices(EncryptedRepo &store) {
    slidesDeckStore().bind(store);
}

} // namespace zd
