/*
 * Stores imported notes in an encrypted vault and remembers their import keys. Writing a note
 * creates and persists it, stores its attachments and queues its id; flushing then takes the
 * queued ids and either journals their records or saves the whole index. The folder sync hold, the
 * queue and the journalled count are shared between the two, so a run of writes has to end with a
 * flush. The key ledger is a JSON array in a vault blob, read, extended and written back whole.
 */
#include "import/other_apps/notes/note_import_sink.h"

#include "core/tags/tag_service.h"
#include "services/notes/note_creation_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

#include <nlohmann/json.hpp>

namespace zd {

EncryptedRepoNoteImportSink::EncryptedRepoNoteImportSink(EncryptedRepo &store, TagService &tags)
    : m_store(store), m_tags(tags), m_attachmentWriter(&defaultAttachmentWriter) {}

EncryptedRepoNoteImportSink::~EncryptedRepoNoteImportSink() = default;

QCoro::Task<void> EncryptedRepoNoteImportSink::defaultAttachmentWriter(EncryptedRepo &store, QString noteId,
                                                                       ResolvedAttachment attachment) {
    co_await store.saveAttachment(attachment.bytes, noteId, attachment.resourceId, false);
}

// The order matters: the note is persisted before its attachments, which are stored under its id,
// and the id is queued only once all of them are written. An attachment error removes the note
// again and reaches the caller.
QCoro::Task<QString> EncryptedRepoNoteImportSink::writeNote(ImportedNoteWrite note, InitialDoc document) {
    EncryptedRepo &repo = m_store;
    if (!repo.isUnlocked())
        throw StateError(QStringLiteral("Vault not unlocked"));
    // The first note of a batch takes the hold and later ones reuse it until the flush. If the
    // vault root has changed, the old hold is released before one on the new root is taken.
    if (!m_folderSyncs || m_heldRoot != repo.rootPath()) {
        m_folderSyncs.reset();
        m_heldRoot = repo.rootPath();
        m_folderSyncs = std::make_unique<FolderSyncHold>(m_heldRoot);
    }
    const QStringList tagIds = m_tags.tagIdsForNewNote(note.tags);
    NoteCreateOptions createOptions;
    createOptions.createdMs = note.createdMs;
    createOptions.updatedMs = note.updatedMs;
    if (!note.importKey.isEmpty())
        createOptions.importKey = note.importKey;
    NoteCreationService &creation = NoteCreationService::instance();
    auto creating = creation.createInMemory(QStringLiteral("note"), QByteArray(), tagIds, note.title, repo.rootPath(),
                                            createOptions);
    const NoteCreationResult created = co_await creating;
    const QString id = created.record.id;
    NotePersistOptions persist;
    persist.initialDoc = std::move(document);
    persist.deferIndexSave = true;
    co_await creation.persistToStorage(created, std::move(persist));

    std::exception_ptr failure;
    try {
        for (const ResolvedAttachment &attachment : note.attachments) {
            QCoro::Task<void> writing = m_attachmentWriter(repo, id, attachment);
            co_await writing;
        }
    } catch (...) {
        // A catch block cannot contain co_await, so the error is kept here and the rollback, which
        // has to await, runs after the block.
        failure = std::current_exception();
    }
    if (failure) {
        qWarning().noquote() << "[NotesImport] attachment of" << id << "failed, removing the note:" << errorMessage(failure);
        try {
            co_await repo.moveToTrash(id);
            co_await repo.deleteForever(id);
            // Deleting a note leaves its attachment folder; the attachments written before
            // the failure go with the note.
            QDir attachments(QFileInfo(repo.notes().attPath(id, QStringLiteral("x"))).path());
            // removeRecursively reports failure by its return value and does not throw, so it
            // needs its own warning beside the catch below.
            if (attachments.exists() && !attachments.removeRecursively())
                qWarning().noquote() << "[NotesImport] rollback of " + id + " failed: attachments remain in " +
                                            attachments.path();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[NotesImport] rollback of " + id + " failed: " + errorMessage(e);
        }
        // The caller gets the attachment's error; a standard exception from the rollback is only
        // logged and does not replace it.
        std::rethrow_exception(failure);
    }
    // Kept without a flush to disk until the batch's durable write: an open after the
    // process was killed puts the note back in the index.
    try {
        co_await repo.index().journalBatchRecord(id);
    } catch (const std::exception &e) {
        // The note and its attachments are already stored, so a failed journal entry is logged and
        // the note still counts as written.
        qWarning().noquote() << "[NotesImport] batch journal of " + id + " failed: " + errorMessage(e);
    }
    m_batchIds.append(id);
    co_return id;
}

QCoro::Task<void> EncryptedRepoNoteImportSink::runBatch(std::function<QCoro::Task<void>()> action) {
    // The store writes each attachment record as it goes: there is no registry of resources
    // whose saves could be held, so the batch is the action itself.
    auto run = std::move(action);
    // The callable stays in this frame until the action ends, because a coroutine lambda reads its
    // captures from the closure object, which must outlive every suspension.
    co_await run();
}

QCoro::Task<QStringList> EncryptedRepoNoteImportSink::readLedger() {
    QStringList keys;
    try {
        const std::optional<QByteArray> bytes = co_await m_store.readVaultBlob(ledgerBlobKey());
        if (!bytes)
            co_return keys;
        // With exceptions turned off, malformed JSON gives a discarded value, which is not an
        // array and so ends in the warning below.
        const auto json = nlohmann::ordered_json::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
        if (!json.is_array()) {
            qWarning().noquote() << "[NotesImport] ledger read failed: not a list of keys";
            co_return keys;
        }
        for (const auto &item : json) {
            // An entry that is not a string is kept as its JSON text, so the number 42 reads as
            // the key "42".
            const QString key = item.is_string() ? QString::fromStdString(item.get<std::string>())
                                                 : QString::fromStdString(item.dump());
            if (!keys.contains(key))
                keys.append(key);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesImport] ledger read failed: " + errorMessage(e);
        // Keys gathered before the error are dropped, so the result is never a partial list.
        keys.clear();
    }
    co_return keys;
}

QCoro::Task<QSet<QString>> EncryptedRepoNoteImportSink::existingImportKeys() {
    EncryptedRepo &repo = m_store;
    QSet<QString> keys;
    const QList<IndexRecord> active = co_await repo.list();
    const QList<IndexRecord> trashed = co_await repo.listTrash();
    // Trashed notes count as imported too, and so does a ledger key that no note in either list
    // carries.
    for (const QList<IndexRecord> *records : {&active, &trashed})
        for (const IndexRecord &r : *records)
            if (!r.importKey.isEmpty())
                keys.insert(r.importKey);
    const QStringList ledger = co_await readLedger();
    for (const QString &key : ledger)
        if (!key.isEmpty())
            keys.insert(key);
    co_return keys;
}

QCoro::Task<void> EncryptedRepoNoteImportSink::recordImportKeys(QStringList keys) {
    QStringList ledger = co_await readLedger();
    QSet<QString> present(ledger.cbegin(), ledger.cend());
    for (const QString &key : keys) {
        // Also catches repeats within the new keys: a ledger of a, b given b, c, c becomes a, b,
        // c, with the stored order kept.
        if (key.isEmpty() || present.contains(key))
            continue;
        present.insert(key);
        ledger.append(key);
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const QString &key : ledger)
        json.push_back(key.toStdString());
    const std::string text = json.dump();
    co_await m_store.writeVaultBlob(ledgerBlobKey(), QByteArray::fromStdString(text));
}

QCoro::Task<void> EncryptedRepoNoteImportSink::flushIndex() {
    // The journal and index writes sync the held folders before they write; the hold ends
    // with the batch.
    EncryptedRepo &repo = m_store;
    // The queue is emptied before the first await, so an id added while this flush is suspended
    // goes to the next one.
    const QStringList ids = std::exchange(m_batchIds, {});
    std::exception_ptr failure;
    try {
        QList<IndexRecord> records;
        // With batches of 50, nineteen flushes journal 950 records; the twentieth would reach
        // 1000, so it collects nothing and saves the index instead. An empty batch takes that path
        // as well.
        if (m_journalled + ids.size() < kJournalledBeforeIndexSave)
            for (const QString &id : ids) {
                QCoro::Task<IndexRecord> reading = repo.index().getRecord(id);
                IndexRecord record = co_await reading;
                records.append(std::move(record));
            }
        if (records.isEmpty()) {
            co_await repo.index().saveIndex();
            m_journalled = 0;
        } else {
            co_await repo.index().journalDeferredIndexRecords(records);
            m_journalled += records.size();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The batch's records stay in the index, unsaved; the next flush carries them.
        m_batchIds = ids + m_batchIds;
        std::rethrow_exception(failure);
    }
    // Reached only on success: after a failed flush the hold stays, along with the ids put back in
    // the queue.
    m_folderSyncs.reset();
}

} // namespace zd
