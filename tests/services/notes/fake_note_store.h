/*
 * Lets a test steer and observe a note store: the gates hold a write until the test completes
 * them, the fail flags turn index and file writes into IoError, and the public counters, lists and
 * maps show what got through. A new note goes through atomicSavePublic, then insertIndexRecord,
 * then saveIndexPublic, and the state after each step stays visible if the next one fails.
 */
#pragma once
// An in-memory index over plain JSON note files, written through the atomic writer, for
// driving the note services without the encrypted store.
#include "services/notes/completion.h"
#include "services/notes/note_store.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>

namespace zd::test {

class FakeNoteStore : public NoteStore {
public:
    explicit FakeNoteStore(QString root) : m_root(std::move(root)) { QDir().mkpath(m_root + "/notes"); }
    ~FakeNoteStore() override {
        // A store made later may already be current, so only this store's own registration is
        // cleared.
        if (NoteStore::current() == this)
            NoteStore::setCurrent(nullptr);
    }

    QString rootPath() const override { return m_root; }
    QString pathOf(const QString &id) const { return m_root + "/notes/" + id + ".json.enc"; }

    QCoro::Task<std::optional<SharedJson>> readPrimaryJson(QString noteId, std::optional<QString>) override;

    QCoro::Task<void> writePrimaryJson(QString noteId, SharedJson document, NoteStoreWriteOptions options) override;

    bool primaryJsonExists(const QString &noteId) const override { return QFile::exists(pathOf(noteId)); }

    QCoro::Task<void> updateIndexMeta(QString noteId, std::function<void(IndexRecord &)> edit, bool) override {
        // Tested before the lookup, so failIndex raises for an unknown id too; without it, an
        // unknown id adds no record and no save.
        if (failIndex)
            throw IoError("disk full");
        if (!records.contains(noteId))
            co_return;
        edit(records[noteId]);
        ++indexSaves;
    }

    QCoro::Task<Wrapped> wrapDek(QByteArray, QByteArray key) override {
        co_return Wrapped{QString::fromLatin1(key.toBase64()), "bm9uY2U=", "bWFj"};
    }
    // The readable prefix replaces encryption, so tests can strip four characters and parse the
    // rest.
    QCoro::Task<QString> encryptTextWithDek(QByteArray, QString text) override { co_return "box:" + text; }
    QCoro::Task<void> atomicSavePublic(QString path, QString content) override {
        if (saveGate)
            co_await Completion::wait(saveGate);
        // Read after the wait, so a test can still set the flag while a save is held at the gate.
        if (failFileWrite)
            throw IoError("disk full");
        writeFileAtomic(path, content.toUtf8());
        files.insert(path, content);
    }
    void insertIndexRecord(const IndexRecord &record) override {
        // Newest first; a second insert of the same id would repeat it here while records keeps
        // one entry.
        order.prepend(record.id);
        records.insert(record.id, record);
        pendingInserts << record.id;
    }
    QCoro::Task<void> saveIndexPublic() override {
        if (failIndex)
            throw IoError("index write failed");
        ++indexSaves;
        // Reached only by a save that succeeds, so after a failed one the ids are still listed as
        // pending.
        pendingInserts.clear();
        co_return;
    }

    QString m_root;
    int reads = 0;
    int writes = 0;
    int indexSaves = 0;
    bool failIndex = false;
    bool failFileWrite = false;
    QStringList writeLog;
    CompletionPtr gate;
    CompletionPtr saveGate;
    NoteStoreWriteOptions lastOptions;
    QHash<QString, IndexRecord> records;
    QStringList order;
    QStringList pendingInserts;
    QHash<QString, QString> files;
};

} // namespace zd::test
