/*
 * Ties one vault's store, folder and tags together: making a session hands the store to the
 * process-wide services, and the free functions let callers that may hold no session get a null
 * pointer, an exception or the unloaded tags.
 */
#include "main/vault/vault_session.h"

#include "l10n/localization_scope.h"
#include "core/tags/tag_service.h"
#include "main/vault/vault_store_bindings.h"
#include "models/note/note_tag_resolver.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

namespace zd {

VaultSession::VaultSession(EncryptedRepo &store, QString folder, TagService &tags)
    : m_store(&store), m_folder(std::move(folder)), m_tags(tags), m_tagBindings(tags) {
    handStoreToServices(store);
}

EncryptedRepo &VaultSession::store() const {
    // The QPointer turns null when the store is deleted, so a late caller gets a StateError
    // instead of a dangling reference.
    if (m_store.isNull())
        throw StateError(QStringLiteral("the store of the vault ") + m_folder + QStringLiteral(" is closed"));
    return *m_store;
}

EncryptedRepo *storeOf(const VaultSession *session) {
    return session && session->storeAlive() ? &session->store() : nullptr;
}

VaultSession &requireSession(VaultSession *session) {
    if (!session)
        throw StateError(S::current().main_vault_no_vault_open());
    return *session;
}

NoteTagResolver &tagsOf(VaultSession *session) {
    if (session)
        return session->tags();
    return unloadedTagResolver();
}

} // namespace zd
