#include "main/vault/vault_store_bindings.h"

#include "services/graph/inferred_relation_service.h"
#include "services/slides/slides_vault_access.h"
#include "services/vault/encrypted_repo.h"

namespace zd {

void handStoreToServices(EncryptedRepo &store) {
    slidesDeckStore().bind(store);
    kg::inferredRelationStore().bind(store);
}

} // namespace zd
