#pragma once
// A vault opened with the password "pw" and registered, with the note store reading and
// writing through it and the tests' tag service handed to the note service. Fixtures that keep services over the vault reset them in their own
// TearDown before calling this one's.
#include "services/notes/encrypted_repo_note_store.h"
#include "services/notes/note_store.h"
#include "services/vault/vault_fixture.h"
#include "support/handed_note_tags.h"

namespace zd::test {

class UnlockedVaultTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = makeRepo({QStringLiteral("pw")}, true);
        wait(repo->init(vault));
        // Handed to the note services, as the open vault's session does.
        notesVaultStore().bind(*repo);
        EncryptedRepoNoteStore::install();
    }
    void TearDown() override {
        repo.reset();
        NoteStore::setProvider({});
        VaultTest::TearDown();
    }

    std::unique_ptr<EncryptedRepo> repo;
    HandedNoteTags handedNoteTags;
};

} // namespace zd::test
