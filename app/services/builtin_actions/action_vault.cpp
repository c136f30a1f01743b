/*
 * Finds the store and tag service for an action or its undo. The public lookups pass the pointer
 * from the context or payload to a helper that raises StateError on null, so callers get a
 * reference.
 */
#include "services/builtin_actions/action_vault.h"

#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

namespace zd::builtin {

namespace {

EncryptedRepo &storeOrRaise(EncryptedRepo *store) {
    if (!store)
        throw StateError(QStringLiteral(
            "EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to."));
    return *store;
}

TagService &tagsOrRaise(TagService *tags) {
    if (!tags)
        throw StateError(QStringLiteral("The action was given no tag service"));
    return *tags;
}

} // namespace

EncryptedRepo &vaultStoreOf(const WorkspaceContext &context) { return storeOrRaise(context.vaultStore.data()); }

TagService &tagsOf(const WorkspaceContext &context) { return tagsOrRaise(context.tags); }

EncryptedRepo &vaultStoreOf(const UndoPayload &payload) { return storeOrRaise(payload.vaultStore.data()); }

TagService &tagsOf(const UndoPayload &payload) { return tagsOrRaise(payload.tags); }

// Copies the store and tags from the context, so that the lookups on the payload give the undo the
// ones its action used.
UndoPayload undoIn(const WorkspaceContext &context, QString actionName, SharedJson params, SharedJson undoData) {
    return UndoPayload{std::move(actionName), std::move(params), std::move(undoData), context.vaultStore, context.tags};
}

} // namespace zd::builtin
