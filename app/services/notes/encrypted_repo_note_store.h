#pragma once
// Serves the note services from the EncryptedRepo the open vault bound.
#include "services/notes/note_store.h"
#include "services/vault/store_slot.h"

namespace zd {

class EncryptedRepo;

// The store the note services read and write once installed: the open vault binds it.
StoreSlot &notesVaultStore();

class EncryptedRepoNoteStore : public NoteStore {
public:
    explicit EncryptedRepoNoteStore(EncryptedRepo &repo) : m_repo(repo) {}

    QString rootPath() const override;
    QCoro::Task<std::optional<SharedJson>> readPrimaryJson(QString noteId, std::optional<QString> npPassword) override;
    QCoro::Task<void> writePrimaryJson(QString noteId, SharedJson document, NoteStoreWriteOptions options) override;
    bool primaryJsonExists(const QString &noteId) const override;
    QCoro::Task<void> updateIndexMeta(QString noteId, std::function<void(IndexRecord &)> edit, bool force) override;
    QCoro::Task<Wrapped> wrapDek(QByteArray masterKey, QByteArray noteKey) override;
    QCoro::Task<QString> encryptTextWithDek(QByteArray noteKey, QString text) override;
    QCoro::Task<QByteArray> sealBytesWithDek(QByteArray noteKey, QByteArray utf8) override;
    QCoro::Task<void> atomicSaveBytes(QString path, QByteArray content) override;
    QCoro::Task<void> sealAndSaveBytes(QByteArray noteKey, QString path, QByteArray utf8) override;
    QCoro::Task<void> atomicSavePublic(QString path, QString content) override;
    void insertIndexRecord(const IndexRecord &record) override;
    QCoro::Task<void> saveIndexPublic() override;
    QCoro::Task<void> flushDeferredIndexSave() override;
    void recordWrittenDocument(const QString &noteId, const Json &document) override;
    bool isUnlocked() const override;
    QCoro::Task<bool> hasNotePassword(QString noteId) override;
    QCoro::Task<std::optional<SharedJson>> decryptPrimaryJsonContent(QString noteId, QByteArray fileBytes) override;

    // Makes the store bound in notesVaultStore() the note services' store from now on, and
    // routes its outside-write notifications to them.
    static void install();

private:
    EncryptedRepo &m_repo;
};

} // namespace zd
