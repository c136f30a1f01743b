// The open vault's store is handed to every process-wide service that reads or writes it: a
// later vault's store takes its place, a store deleted reads as no vault everywhere, and the
// store stays handed after its session went, for the writes the closing page handed over.
#include "core/tags/tag_service.h"
#include "main/home/home_page_nearby.h"
#include "main/vault/vault_session.h"
#include "main/vault/vault_store_bindings.h"
#include "services/graph/inferred_relation_service.h"
#include "services/history/repo_chat_history_vault.h"
#include "services/notes/encrypted_repo_note_store.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/saving/ink_stroke_store.h"
#include "services/saving/note_drafts.h"
#include "services/slides/slides_vault_access.h"
#include "services/vault/vault_fixture.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <memory>

namespace zd {
namespace {

// Every slot the store is handed to, named for the messages of a failed expectation.
QList<std::pair<const char *, StoreSlot *>> everySlot() {
    return {{"slides", &slidesDeckStore()},     {"inferred relations", &kg::inferredRelationStore()},
            {"ink", &inkVaultStore()},          {"drafts", &draftVaultStore()},
            {"chat history", &chatHistoryStore()}, {"notes", &notesVaultStore()},
            {"reminders", &reminderVaultStore()}, {"nearby import", &nearbyImportStore()}};
}

class VaultStoreBindingsTest : public test::VaultTest {};

TEST_F(VaultStoreBindingsTest, ASessionHandsItsStoreToEveryServiceAndALaterVaultsStoreTakesItsPlace) {
    // Not registered as the process's current store: the services have it only as handed.
    std::unique_ptr<EncryptedRepo> first = makeRepo({QStringLiteral("pw")}, false);
    std::unique_ptr<EncryptedRepo> second = makeRepo({QStringLiteral("pw")}, false);
    auto session = std::make_unique<VaultSession>(*first, vault, TagService::instance());
    for (const auto &[name, slot] : everySlot())
        EXPECT_EQ(slot->get(), first.get()) << name;
    // The page's last edits, handed over as it closes, still reach the store.
    session.reset();
    for (const auto &[name, slot] : everySlot())
        EXPECT_EQ(slot->get(), first.get()) << name;
    VaultSession next(*second, vault, TagService::instance());
    for (const auto &[name, slot] : everySlot())
        EXPECT_EQ(slot->get(), second.get()) << name;
}

TEST_F(VaultStoreBindingsTest, AStoreDeletedAfterItWasHandedReadsAsNoVault) {
    std::unique_ptr<EncryptedRepo> store = makeRepo({QStringLiteral("pw")}, false);
    handStoreToServices(*store);
    store.reset();
    for (const auto &[name, slot] : everySlot()) {
        EXPECT_EQ(slot->get(), nullptr) << name;
        EXPECT_THROW(slot->require(), StateError) << name;
    }
}

} // namespace
} // namespace zd
