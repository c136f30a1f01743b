/*
 * Adapts the vault's EncryptedRepo to the NoteStore interface, so the note services need not know
 * the repo. Most calls go straight on to the repo, its notes or its index, with conversions where
 * the two sides use different types. The install function registers a provider that looks up the
 * bound repo on each call and keeps one adapter for as long as that repo stays bound.
 */
#include "services/notes/encrypted_repo_note_store.h"

#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"

#include <QPointer>
#include <memory>
#include <nlohmann/json.hpp>

namespace zd {

bool EncryptedRepoNoteStore::isUnlocked() const {
    return m_repo.isUnlocked();
}

QCoro::Task<bool> EncryptedRepoNoteStore::hasNotePassword(QString noteId) {
    co_return co_await m_repo.index().hasNotePassword(noteId);
}

// The repo takes the file's content as text, so the bytes are read as UTF-8 first. No document
// from the repo gives no value here.
QCoro::Task<std::optional<SharedJson>> EncryptedRepoNoteStore::decryptPrimaryJsonContent(QString noteId, QByteArray fileBytes) {
    std::optional<Json> doc = co_await m_repo.notes().decryptPrimaryJsonContent(noteId, QString::fromUtf8(fileBytes));
    if (!doc)
        co_return std::nullopt;
    co_return SharedJson(std::move(*doc));
}

QString EncryptedRepoNoteStore::rootPath() const {
    return m_repo.rootPath();
}

QCoro::Task<std::optional<SharedJson>> EncryptedRepoNoteStore::readPrimaryJson(QString noteId,
                                                                           std::optional<QString> npPassword) {
    std::optional<Json> doc = co_await m_repo.notes().readPrimaryJson(noteId, npPassword);
    if (!doc)
        co_return std::nullopt;
    co_return SharedJson(std::move(*doc));
}

// Options are copied member by member between two separate types, so an option added to one has no
// effect until it is copied here too.
QCoro::Task<void> EncryptedRepoNoteStore::writePrimaryJson(QString noteId, SharedJson document, NoteStoreWriteOptions options) {
    PrimaryJsonWriteOptions o;
    o.preEncodedJson = options.preEncodedJson;
    o.mutateMeta = options.mutateMeta;
    o.silent = options.silent;
    o.deferIndexSave = options.deferIndexSave;
    co_await m_repo.notes().writePrimaryJson(noteId, std::move(document), std::move(o));
}

bool EncryptedRepoNoteStore::primaryJsonExists(const QString &noteId) const {
    return m_repo.notes().primaryJsonExists(noteId);
}

QCoro::Task<void> EncryptedRepoNoteStore::updateIndexMeta(QString noteId, std::function<void(IndexRecord &)> edit,
                                                          bool force) {
    co_await m_repo.updateIndexMeta(noteId, std::move(edit), force);
}

QCoro::Task<Wrapped> EncryptedRepoNoteStore::wrapDek(QByteArray masterKey, QByteArray noteKey) {
    // Without a key of the caller's, the store wraps under its own master key, which never
    // leaves it.
    if (masterKey.isEmpty())
        co_return co_await m_repo.notes().wrapNoteKey(noteKey);
    // The qualifier picks the free function; the bare name would find this member and call itself
    // without end.
    co_return co_await zd::wrapDek(masterKey, noteKey);
}

QCoro::Task<QString> EncryptedRepoNoteStore::encryptTextWithDek(QByteArray noteKey, QString text) {
    // Qualified for the same reason as in wrapDek: the member has the same name and parameters.
    co_return co_await zd::encryptTextWithDek(noteKey, text);
}

QCoro::Task<QByteArray> EncryptedRepoNoteStore::sealBytesWithDek(QByteArray noteKey, QByteArray utf8) {
    co_return co_await zd::sealWithDek(std::move(noteKey), std::move(utf8));
}

// Passes the content on as given; sealAndSaveBytes is the call that takes a note key and unsealed
// bytes.
QCoro::Task<void> EncryptedRepoNoteStore::atomicSaveBytes(QString path, QByteArray content) {
    co_await m_repo.writeBytes(std::move(path), std::move(content));
}

QCoro::Task<void> EncryptedRepoNoteStore::sealAndSaveBytes(QByteArray noteKey, QString path, QByteArray utf8) {
    co_await m_repo.notes().writeSealed(std::move(path), std::move(noteKey), std::move(utf8));
}

QCoro::Task<void> EncryptedRepoNoteStore::atomicSavePublic(QString path, QString content) {
    co_await m_repo.atomicSavePublic(path, content);
}

void EncryptedRepoNoteStore::insertIndexRecord(const IndexRecord &record) {
    m_repo.index().insertIndexRecord(record);
}

QCoro::Task<void> EncryptedRepoNoteStore::saveIndexPublic() {
    co_await m_repo.index().saveIndex();
}

QCoro::Task<void> EncryptedRepoNoteStore::flushDeferredIndexSave() {
    co_await m_repo.index().flushScheduledIndexSave();
}

void EncryptedRepoNoteStore::recordWrittenDocument(const QString &noteId, const Json &document) {
    m_repo.notes().recordWriterGate(noteId, m_repo.notes().primaryJsonPath(noteId), document);
}

// One slot for the whole process, made at first use and returned by reference, so the vault that
// binds a repo and the provider that reads it share it.
StoreSlot &notesVaultStore() {
    static StoreSlot slot;
    return slot;
}

void EncryptedRepoNoteStore::install() {
    NoteStore::setProvider([]() -> NoteStore * {
        // A QPointer, so a new store at the address of a discarded one is not mistaken for it.
        static QPointer<EncryptedRepo> wrapped;
        static std::unique_ptr<EncryptedRepoNoteStore> adapter;
        EncryptedRepo *repo = notesVaultStore().get();
        // With no repo bound the adapter is dropped at once, since it holds a plain reference to
        // the repo it was made for.
        if (!repo) {
            adapter.reset();
            wrapped = nullptr;
            return nullptr;
        }
        // A newly bound repo gets a new adapter, and the old one is destroyed. A pointer returned
        // earlier therefore holds only until a call that finds another repo or none.
        if (repo != wrapped) {
            adapter = std::make_unique<EncryptedRepoNoteStore>(*repo);
            wrapped = repo;
        }
        return adapter.get();
    });
    NoteFiles::setOutsideWriteHook([](const QString &noteId) { NoteStore::notifyOutsideWrite(noteId); });
}

} // namespace zd
