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
    if (m_store.isNull())
        throw StateError(QStringLiteral(
            "EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to."));
    return *m_store;
}

} // namespace zd
