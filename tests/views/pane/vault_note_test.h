#pragma once
// A vault opened in the file service, in a temporary folder, holding one note (`m_note`)
// made and written straight in the vault, for the pane tests to open.
#include "support/handed_note_tags.h"
#include "services/files/file_service.h"
#include "services/notes/encrypted_repo_note_store.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/ink_stroke_store.h"
#include "services/saving/note_drafts.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "core/tags/tag_service.h"
#include "views/pane/editor_pane.h"

#include <gtest/gtest.h>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QTemporaryDir>

namespace zd::test {

// The pane's way to the vault a test opened: the process's tag service and open store.
inline std::shared_ptr<PaneVault> openedPaneVault() {
    struct Opened final : PaneVault {
        TagService *tags() override { return &TagService::instance(); }
        NoteIndex *noteIndex() override {
            EncryptedRepo *repo = EncryptedRepo::currentOrNull();
            return repo ? &repo->index() : nullptr;
        }
        EncryptedRepo *store() override { return EncryptedRepo::currentOrNull(); }
    };
    return std::make_shared<Opened>();
}

class VaultNoteTest : public ::testing::Test {
protected:
    static QString password() { return QStringLiteral("pane test password"); }

    explicit VaultNoteTest(QString title = QStringLiteral("Note")) : m_title(std::move(title)) {}

    // Inputs of a pane over the opened vault and nothing else.
    static EditorPaneInputs paneInputs() {
        EditorPaneInputs inputs;
        inputs.vault = openedPaneVault();
        return inputs;
    }

    void SetUp() override {
        FileService::instance().resetForTesting();
        const QString folder = m_root.filePath(QStringLiteral("vault"));
        QDir().mkpath(folder);
        QCoro::waitFor(FileService::instance().init(folder, [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return password();
        }));
        EncryptedRepo &repo = FileService::instance().repo();
        // The store handed to the process-wide services, as the open vault's session does.
        inkVaultStore().bind(repo);
        draftVaultStore().bind(repo);
        notesVaultStore().bind(repo);
        const QByteArray mk = deriveMkFromParamsNow(password(), *repo.mkParams());
        auto &creation = NoteCreationService::instance();
        m_note = QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), mk, {}, m_title, repo.rootPath()));
        QCoro::waitFor(creation.persistToStorage(m_note, {}));
    }
    void TearDown() override {
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        NoteService::instance().clearAllPrimaryJsonCache();
        FileService::instance().resetForTesting();
    }

    QString m_title;
    QTemporaryDir m_root;
    NoteCreationResult m_note;
    // The tests' tags, handed to the note service as an open vault's session hands them.
    test::HandedNoteTags m_handedNoteTags;
};

} // namespace zd::test
