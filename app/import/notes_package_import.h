#pragma once
// Imports the notes of a portable notes package into the open vault as new, independent
// copies: the package is read and checked whole first, then every note is staged encrypted
// in a private folder under the vault's "temp", the staged files are moved into place and
// the index saved (a failure moves them out again and leaves the index as it was), and the
// package's tag hierarchy is merged last.
#include "import/notes_package_reader.h"
#include "services/vault/index_record.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace zd {

class EncryptedRepo;
class TagService;

// What the import uses of the vault store the getter gives when a member runs; each member
// raises the store's "not initialized" state error while it gives none. Tests override
// members to fail.
class NotesPackageImportOps {
public:
    explicit NotesPackageImportOps(std::function<EncryptedRepo *()> store) : m_store(std::move(store)) {}
    virtual ~NotesPackageImportOps() = default;
    // The open vault's tag service the package's tag hierarchy is merged into, read when an
    // import merges it; without one the hierarchy is not merged.
    std::function<TagService *()> vaultTags;
    virtual QString vaultRootPath() const;
    virtual bool isUnlocked() const;
    virtual QCoro::Task<Wrapped> wrapNoteKey(QByteArray noteKey) const;
    virtual QCoro::Task<void> atomicSave(QString path, QString content);
    // Stores the image as the vault blob "decoration_blobs/" + hash + ".png".
    virtual QCoro::Task<void> writeDecorationBlob(QString sha256Hex, QByteArray bytes);
    virtual void insertIndexRecord(const IndexRecord &record);
    // Takes records inserted by this import out of the open index again (before it was saved).
    virtual void withdrawIndexRecords(const QSet<QString> &noteIds);
    virtual QCoro::Task<void> saveIndex();

private:
    EncryptedRepo &store() const;
    std::function<EncryptedRepo *()> m_store;
};

// The vault's disk has less free space than the package's notes need; nothing was written.
class PackageNeedsMoreSpaceError : public IoError {
public:
    PackageNeedsMoreSpaceError(qint64 neededBytes, qint64 freeBytes);
    qint64 neededBytes() const { return m_needed; }
    qint64 freeBytes() const { return m_free; }

private:
    qint64 m_needed;
    qint64 m_free;
};

// About the bytes the notes take in the vault once encrypted, attachments and decorations
// included.
qint64 estimatedVaultBytes(const ParsedNotesPackage &parsed);

struct StagedFile {
    QString stagedPath;
    QString finalPath;
};

struct StagedNote {
    QString noteId; // the new id
    StagedFile noteFile;
    QList<StagedFile> attachmentFiles;
    IndexRecord indexRecord;
};

struct NotesPackageImportResult {
    qint64 imported = 0;
    qint64 skipped = 0;
    QStringList noteIds; // the new ids, in the order of the package's index items
};

// The engine and its store operations must outlive every import it runs.
class NotesPackageImportEngine {
public:
    using UuidSource = std::function<QString()>;
    explicit NotesPackageImportEngine(NotesPackageImportOps &ops, UuidSource uuids = {},
                                      NotesPackageLimits limits = {});

    // Raises StateError "Vault not unlocked — cannot import" while locked, the reader's
    // errors for a refused package (nothing written), PackageNeedsMoreSpaceError when the
    // vault's disk cannot take the notes (nothing written), and any file or store error after the
    // staged files and inserted records were taken back.
    QCoro::Task<NotesPackageImportResult> importPackage(QByteArray bytes);

    // Reads and checks the package on a worker thread; see parseNotesPackage.
    QCoro::Task<ParsedNotesPackage> parseAndValidate(QByteArray bytes) const;
    QCoro::Task<QList<StagedNote>> stageNotes(QList<ParsedNote> notes, QString stagingFolder);
    QCoro::Task<void> commit(QList<StagedNote> staged, OrderedMap<QByteArray> decorations, QString vaultRoot);
    // Removes the moved note files and attachment folders of these notes; never raises.
    void rollback(const QList<StagedNote> &staged, const QString &vaultRoot) const;

private:
    NotesPackageImportOps &m_ops;
    UuidSource m_uuids;
    NotesPackageLimits m_limits;
};

// Removes the folders "temp/import-*" an interrupted import left in the vault; never raises
// (a folder that cannot be removed is logged and the sweep goes on).
void sweepStaleImportStaging(const QString &vaultRoot);

} // namespace zd
