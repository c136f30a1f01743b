#pragma once
// What the note services need of the open vault's encrypted store, one operation per
// store call they make. EncryptedRepo satisfies it through a thin adapter; tests use an
// in-memory store. No current store means this process is a child window.
#include "models/note/shared_json.h"
#include "services/vault/index_record.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace zd {

struct NoteStoreWriteOptions {
    std::optional<QByteArray> preEncodedJson; // the document's JSON text (UTF-8)
    std::function<void(IndexRecord &)> mutateMeta;
    bool silent = false;
    bool deferIndexSave = false;
};

class NoteStore {
public:
    virtual ~NoteStore() = default;

    virtual QString rootPath() const = 0;

    // None when the note has no stored document; raises on decryption failures.
    virtual QCoro::Task<std::optional<SharedJson>> readPrimaryJson(QString noteId, std::optional<QString> npPassword) = 0;
    // Encrypts and writes the document atomically, then edits and saves the index record.
    virtual QCoro::Task<void> writePrimaryJson(QString noteId, SharedJson document, NoteStoreWriteOptions options) = 0;
    virtual bool primaryJsonExists(const QString &noteId) const = 0;
    virtual QCoro::Task<void> updateIndexMeta(QString noteId, std::function<void(IndexRecord &)> edit, bool force) = 0;

    // Creation of new notes. An empty master key stands for the store's own.
    virtual QCoro::Task<Wrapped> wrapDek(QByteArray masterKey, QByteArray noteKey) = 0;
    virtual QCoro::Task<QString> encryptTextWithDek(QByteArray noteKey, QString text) = 0;
    virtual QCoro::Task<void> atomicSavePublic(QString path, QString content) = 0;
    // The same two for text already in UTF-8 (a serialised document, its box) without a
    // round trip through QString; stores that only have the text forms get it converted.
    virtual QCoro::Task<QByteArray> sealBytesWithDek(QByteArray noteKey, QByteArray utf8);
    virtual QCoro::Task<void> atomicSaveBytes(QString path, QByteArray content);
    // Seals the text under the note key and writes the box atomically: the two above, or one
    // step that never holds the whole box in stores that can.
    virtual QCoro::Task<void> sealAndSaveBytes(QByteArray noteKey, QString path, QByteArray utf8);
    virtual void insertIndexRecord(const IndexRecord &record) = 0;
    virtual QCoro::Task<void> saveIndexPublic() = 0;
    // Writes an index save that deferred note saves left due; stores that save at once
    // have none.
    virtual QCoro::Task<void> flushDeferredIndexSave();
    // Tells the store what a note file written through atomicSavePublic holds (its
    // writer gate then needs no read of it); stores without such a gate ignore it.
    virtual void recordWrittenDocument(const QString &noteId, const Json &document);
    // What reconciling an outside swap of a note file needs: whether a master key is in
    // memory, whether the note has its own password (stores that cannot tell answer true,
    // so nothing is merged), and the stored document in a note file's bytes (none when they
    // do not decrypt).
    virtual bool isUnlocked() const;
    virtual QCoro::Task<bool> hasNotePassword(QString noteId);
    virtual QCoro::Task<std::optional<SharedJson>> decryptPrimaryJsonContent(QString noteId, QByteArray fileBytes);

    // The store of the open vault, or null. Raising accessor: the store's own
    // "not initialized" state error.
    static NoteStore *current();
    static NoteStore &to();
    static void setCurrent(NoteStore *store);
    // Asks `provider` for the current store whenever none was set directly.
    static void setProvider(std::function<NoteStore *()> provider);
    // The store calls this after every write of a stored document.
    static void setOutsideWriteHook(std::function<void(const QString &noteId)> hook);
    static void notifyOutsideWrite(const QString &noteId);
};

} // namespace zd
