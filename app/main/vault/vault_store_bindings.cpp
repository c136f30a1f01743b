/*
 * Points the process-wide store holders at the vault just opened, then lets the ink store write
 * what it had held back.
 */
#include "main/vault/vault_store_bindings.h"

#include "main/home/home_page_nearby.h"
#include "services/graph/inferred_relation_service.h"
#include "services/history/repo_chat_history_vault.h"
#include "services/notes/encrypted_repo_note_store.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/saving/ink_stroke_store.h"
#include "services/saving/note_drafts.h"
#include "services/slides/slides_vault_access.h"
#include "services/vault/encrypted_repo.h"

namespace zd {

void handStoreToServices(EncryptedRepo &store) {
    slidesDeckStore().bind(store);
    kg::inferredRelationStore().bind(store);
    // Bound ahead of the retry at the end, which writes the ink sets held for this vault.
    inkVaultStore().bind(store);
    draftVaultStore().bind(store);
    notesVaultStore().bind(store);
    reminderVaultStore().bind(store);
    chatHistoryStore().bind(store);
    nearbyImportStore().bind(store);
    // Ink sets held for this vault, or whose write failed, are written now.
    InkStrokeStore::instance().retryHeldWrites();
}

} // namespace zd
