#pragma once
// The open vault's store as one process-wide service was handed it: the code that opens a
// vault binds its store, in place of the vault's before. A store deleted under the slot reads
// as no vault.
#include <QPointer>

namespace zd {

class EncryptedRepo;

class StoreSlot {
public:
    // Holds `store` in place of the one bound before.
    void bind(EncryptedRepo &store);
    // The bound store; none before a vault opened, after it closed or once it was deleted.
    EncryptedRepo *get() const;
    // The bound store; raises StateError "EncryptedRepo not initialized. ..." without one.
    EncryptedRepo &require() const;

private:
    QPointer<EncryptedRepo> m_store;
};

// Raises the one StateError of "no vault store open" ("EncryptedRepo not initialized. ...").
[[noreturn]] void throwNoOpenStore();
// `store` itself; raises that error when it is none.
EncryptedRepo &requireStore(EncryptedRepo *store);

} // namespace zd
