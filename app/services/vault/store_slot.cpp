#include "services/vault/store_slot.h"

#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

namespace zd {

void StoreSlot::bind(EncryptedRepo &store) {
    m_store = &store;
}

EncryptedRepo *StoreSlot::get() const {
    return m_store.data();
}

EncryptedRepo &StoreSlot::require() const {
    return requireStore(m_store.data());
}

void throwNoOpenStore() {
    throw StateError(QStringLiteral("EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to."));
}

EncryptedRepo &requireStore(EncryptedRepo *store) {
    if (!store)
        throwNoOpenStore();
    return *store;
}

} // namespace zd
