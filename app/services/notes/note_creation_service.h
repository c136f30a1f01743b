#pragma once
// Makes new notes of the open vault in two halves: everything in memory first (so the
// note can be shown and edited at once), then its stored document, index record and
// index on disk. Saves and drafts of a note opened before it was persisted wait for it.
#include "models/note/shared_json.h"
#include "models/note/note_entry.h"
#include "services/notes/completion.h"
#include "services/vault/index_record.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QStringList>
#include <memory>
#include <optional>

namespace zd {

struct NoteCreationResult {
    std::shared_ptr<NoteEntry> entry;
    IndexRecord record;
    QByteArray dek;
};

struct NoteCreateOptions {
    std::optional<qint64> createdMs;
    std::optional<qint64> updatedMs;
    std::optional<QString> origin;
    std::optional<QString> importKey;
};

struct InitialDoc {
    SharedJson blocks; // block id to block object
    QStringList root;
};

struct NotePersistOptions {
    std::optional<QString> initialContent;
    std::optional<InitialDoc> initialDoc;
    std::optional<SharedJson> metaOverrides;
    bool deferIndexSave = false;
};

class NoteCreationService {
public:
    static NoteCreationService &instance();

    // An empty master key: the note key is wrapped by the open store under its own.
    QCoro::Task<NoteCreationResult> createInMemory(QString kind, QByteArray masterKey, QStringList tagIds,
                                                   QString title, QString vaultRoot, NoteCreateOptions options = {});
    // Raises the error of a failed step after signalling it.
    QCoro::Task<void> persistToStorage(const NoteCreationResult &result, NotePersistOptions options = {});

    CompletionPtr beginOpenBeforePersist(const QString &noteId);
    void endOpenBeforePersist(const QString &noteId);
    // The open-before-persist signal of the note, or null.
    CompletionPtr pendingCreation(const QString &noteId) const;
    // Waits for every persist running now; raises the error of one that failed.
    QCoro::Task<void> awaitInflightPersists();

    // A persist that failed is kept with its note, so that the note's next save writes it
    // first (an open new note keeps what is typed into it). Completes at once when the note
    // has no failed persist; raises while it keeps failing or its vault is not open.
    QCoro::Task<void> retryFailedPersist(QString noteId);
    bool hasFailedPersist(const QString &noteId) const { return m_failed.contains(noteId); }
    // The vault closed: its failed persists are dropped with their note keys.
    void forgetFailedPersists() { m_failed.clear(); }

    // The stored document of a new note (exposed for the agent's batch creation).
    static Json buildNewNoteDocument(const IndexRecord &record, const Json &docBody, const std::optional<SharedJson> &metaOverrides);
    static Json buildNewNoteDocument(const IndexRecord &record, Json &&docBody, const std::optional<SharedJson> &metaOverrides);
    // One block per line of plain text.
    static Json plainTextToBlocks(const QString &text);
    static Json emptyParagraphDoc();

private:
    // How far a persist got: the note file written, the record in the store's index.
    struct PersistStage {
        bool fileWritten = false;
        bool recordInserted = false;
    };
    struct FailedPersist {
        NoteCreationResult result;
        NotePersistOptions options;
        QString storeRoot;
        std::shared_ptr<PersistStage> stage;
        CompletionPtr retrying;
    };
    QCoro::Task<void> persistStep(NoteCreationResult result, NotePersistOptions options,
                                  std::shared_ptr<PersistStage> stage);
    QCoro::Task<void> runPersist(NoteCreationResult result, NotePersistOptions options,
                                 std::shared_ptr<PersistStage> stage);

    QList<CompletionPtr> m_inflight;
    QHash<QString, FailedPersist> m_failed;
    QHash<QString, CompletionPtr> m_openBeforePersist;
};

} // namespace zd
