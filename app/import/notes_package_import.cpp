/*
 * Brings a notes package into the open vault as new notes. The bytes are parsed on a worker
 * thread, the space is checked, and the notes are encrypted into a staging folder under the
 * vault's "temp". Only then does commit move the files into place, write the decoration blobs and
 * save the index last. If commit fails, what it added is taken back and the error goes on to the
 * caller. The staging folder is cleared on success and on failure, and sweepStaleImportStaging
 * removes one that was left behind.
 */
#include "import/notes_package_import.h"

#include "core/tags/tag_hierarchy_transfer.h"
#include "import/note_copy_reid.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "utils/atomic_file.h"
#include "utils/file_names.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>
#include <nlohmann/json.hpp>

#include <exception>
#include <typeinfo>

namespace zd {

namespace package_import {

void makeFolder(const QString &path) {
    if (!makeOwnerOnlyPath(path))
        throw IoError(QStringLiteral("Cannot create the folder ") + path);
}

// QFile::rename does not replace an existing file, so a clash at the destination raises an error
// and the vault's file stays.
void moveFile(const QString &from, const QString &to) {
    if (!QFile::rename(from, to))
        throw IoError(QStringLiteral("Cannot move ") + from + QStringLiteral(" to ") + to);
}

// Rethrows the stored exception to learn its dynamic type. The name is for the log only, as its
// form depends on the compiler.
QString typeNameOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromLatin1(typeid(e).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

} // namespace package_import

using namespace package_import;

// ---------------------------------------------------------------- store operations

EncryptedRepo &NotesPackageImportOps::store() const {
    // The repository is asked for on each call and not kept, so an operation after it has gone
    // raises StateError.
    EncryptedRepo *repo = m_store ? m_store() : nullptr;
    if (!repo)
        throw StateError(QStringLiteral(
            "EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to."));
    return *repo;
}

QString NotesPackageImportOps::vaultRootPath() const { return store().rootPath(); }
bool NotesPackageImportOps::isUnlocked() const { return store().isUnlocked(); }
QCoro::Task<Wrapped> NotesPackageImportOps::wrapNoteKey(QByteArray noteKey) const {
    return store().notes().wrapNoteKey(std::move(noteKey));
}
QCoro::Task<void> NotesPackageImportOps::atomicSave(QString path, QString content) {
    return store().atomicSavePublic(std::move(path), std::move(content));
}
QCoro::Task<void> NotesPackageImportOps::writeDecorationBlob(QString sha256Hex, QByteArray bytes) {
    // commit looks for this same path with ".enc.json" added when it decides whether the blob was
    // there before.
    return store().writeVaultBlob(QStringLiteral("decoration_blobs/") + sha256Hex + QStringLiteral(".png"),
                                              std::move(bytes));
}
void NotesPackageImportOps::insertIndexRecord(const IndexRecord &record) { store().index().insertIndexRecord(record); }
void NotesPackageImportOps::withdrawIndexRecords(const QSet<QString> &noteIds) {
    store().index().withdrawIndexRecords(noteIds);
}
QCoro::Task<void> NotesPackageImportOps::saveIndex() { return store().index().saveIndex(); }

// ---------------------------------------------------------------- free space

PackageNeedsMoreSpaceError::PackageNeedsMoreSpaceError(qint64 neededBytes, qint64 freeBytes)
    : IoError(QStringLiteral("not enough free space for the notes package: it needs about %1 bytes, the disk has %2 free")
                  .arg(neededBytes)
                  .arg(freeBytes)),
      m_needed(neededBytes), m_free(freeBytes) {}

// Adds up what the sealed notes, attachments and decorations will take on disk. It is an estimate
// for the free space check and writes nothing.
qint64 estimatedVaultBytes(const ParsedNotesPackage &parsed) {
    // A sealed box is the base64 text of the cipher bytes with a small header.
    const auto sealed = [](qint64 plain) { return plain / 3 * 4 + 4 + 512; };
    qint64 total = 0;
    for (const ParsedNote &note : parsed.notes) {
        // Markdown is counted at three bytes per UTF-16 unit, the most that UTF-8 needs, so the
        // text need not be encoded just to measure it.
        total += sealed(note.primaryJson ? qint64(dumpJson(note.primaryJson->get()).size())
                                         : qint64(note.markdown.value_or(QString()).size()) * 3);
        for (const auto &[key, bytes] : note.attachments)
            total += sealed(bytes.size());
        total += 1024; // the index record
    }
    for (const auto &[hash, bytes] : parsed.decorations)
        total += sealed(bytes.size());
    return total;
}

// ---------------------------------------------------------------- engine

NotesPackageImportEngine::NotesPackageImportEngine(NotesPackageImportOps &ops, UuidSource uuids,
                                                   NotesPackageLimits limits)
    : m_ops(ops), m_uuids(uuids ? std::move(uuids) : UuidSource(&newRandomUuid)), m_limits(limits) {}

// Parses away from the calling thread. The worker owns the bytes and copies of the version and
// limits, so it does not touch the engine.
QCoro::Task<ParsedNotesPackage> NotesPackageImportEngine::parseAndValidate(QByteArray bytes) const {
    const QString version = NoteFiles::appVersion();
    const NotesPackageLimits limits = m_limits;
    // A worker's error arrives wrapped; the caller gets the reader's own error.
    QFuture<std::shared_ptr<ParsedNotesPackage>> future = QtConcurrent::run([bytes = std::move(bytes), version, limits] {
        return std::make_shared<ParsedNotesPackage>(parseNotesPackage(bytes, version, limits));
    });
    std::exception_ptr failure;
    std::shared_ptr<ParsedNotesPackage> parsed;
    try {
        parsed = co_await future;
    } catch (const QUnhandledException &e) {
        // Qt wraps an exception that it cannot carry across threads itself. The inner one is taken
        // out, and the wrapper is kept only when it holds none.
        failure = e.exception() ? e.exception() : std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*parsed);
}

// The checks run from cheap to costly, and nothing is written before all have passed: vault
// unlocked, package valid, enough space. After staging starts, a failure is held back until the
// cleanup at the end is done.
QCoro::Task<NotesPackageImportResult> NotesPackageImportEngine::importPackage(QByteArray bytes) {
    if (!m_ops.isUnlocked())
        throw StateError(QStringLiteral("Vault not unlocked — cannot import"));
    ParsedNotesPackage parsed = co_await parseAndValidate(std::move(bytes));
    NotesPackageImportResult result;
    // Set before the early return, so a package with no notes to import still reports what was
    // skipped.
    result.skipped = parsed.skipped;
    if (parsed.notes.isEmpty())
        co_return result;

    const QString root = m_ops.vaultRootPath();
    const qint64 needed = estimatedVaultBytes(parsed);
    const std::optional<qint64> free = m_limits.freeBytes ? m_limits.freeBytes(root) : freeBytesAt(root);
    // An unknown amount of free space does not stop the import. With a known amount, needing
    // exactly what is free still passes.
    if (!free)
        qWarning().noquote() << "[NotesPackageImport] free space unknown at" << root << ": importing about" << needed
                             << "bytes unchecked";
    else if (needed > *free)
        throw PackageNeedsMoreSpaceError(needed, *free);
    const QString temp = QDir(root).filePath(QStringLiteral("temp"));
    const bool tempExisted = QFileInfo::exists(temp);
    // The "import-" prefix is what sweepStaleImportStaging looks for, so the two must stay the
    // same. The random part keeps separate imports apart.
    const QString staging = QDir(temp).filePath(QStringLiteral("import-") + m_uuids());
    std::exception_ptr failure;
    try {
        QList<StagedNote> staged = co_await stageNotes(parsed.notes, staging);
        co_await commit(staged, parsed.decorations, root);
        // The ids are reported only after commit has returned, so the result never lists notes
        // that were rolled back.
        for (const StagedNote &note : std::as_const(staged))
            result.noteIds.append(note.noteId);
        result.imported = staged.size();
    } catch (...) {
        failure = std::current_exception();
    }
    // The tag hierarchy comes after the notes are committed. An error here is logged and the
    // import still counts as done.
    if (!failure && parsed.manifest) {
        std::exception_ptr mergeFailure;
        try {
            co_await mergeTagHierarchyManifestIntoService(*parsed.manifest, m_ops.vaultTags ? m_ops.vaultTags() : nullptr);
        } catch (...) {
            mergeFailure = std::current_exception();
        }
        if (mergeFailure)
            qWarning().noquote() << "[NotesPackageImport] tag hierarchy merge failed (" + typeNameOf(mergeFailure) + ")"
                                 << errorMessage(mergeFailure);
    }
    // Reached with or without a failure. After a good commit only the emptied folders and unused
    // leftovers are here.
    if (QDir dir(staging); dir.exists() && !dir.removeRecursively())
        qWarning().noquote() << "[NotesPackageImport] staging folder left for the next sweep:" << staging;
    // The "temp" folder this import made goes again when nothing else came into it.
    if (!tempExisted && QFileInfo::exists(temp) && !QDir().rmdir(temp) && QDir(temp).isEmpty())
        qWarning().noquote() << "[NotesPackageImport] cannot remove the empty folder" << temp;
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

// Encrypts the notes into the staging folder and works out their final paths, without touching the
// vault's "notes" folder or its index. The first loops prepare ids and titles for the whole set;
// the last one writes.
QCoro::Task<QList<StagedNote>> NotesPackageImportEngine::stageNotes(QList<ParsedNote> notes, QString stagingFolder) {
    const QString notesStage = QDir(stagingFolder).filePath(QStringLiteral("notes"));
    makeFolder(notesStage);
    const QString root = m_ops.vaultRootPath();

    QStringList newIds;
    // All new ids are drawn before any note is rewritten, since the first note may link to the
    // last. newIds[i] belongs to notes[i] throughout.
    for (qsizetype i = 0; i < notes.size(); ++i)
        newIds.append(m_uuids());
    ReIdRefContext context;
    QList<std::pair<QString, QStringList>> titles;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const ParsedNote &note = notes[i];
        context.noteIdMap.insert(note.record.id, newIds[i]);
        // A Markdown note gets a new note id but no block map, as it has no blocks to re-key.
        if (note.primaryJson)
            context.blockIdMaps.insert(note.record.id, planBlockIdMap(note.primaryJson->get()));
        titles.append({note.record.id, QStringList{note.record.title} + note.record.aliases});
    }
    context.titleToNoteId = ReIdRefContext::uniqueTitles(titles);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    QList<StagedNote> staged;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const ParsedNote &note = notes[i];
        const QString newId = newIds[i];
        // Each note has its own key. It encrypts the note and its attachments, and the index
        // record receives it in wrapped form.
        const QByteArray noteKey = randBytes(32);
        const Wrapped wrap = co_await m_ops.wrapNoteKey(noteKey);
        QString payload;
        QString fileName;
        if (note.primaryJson) {
            Json copy = deepCopyAndReId(note.primaryJson->get(), context, note.record.id);
            copy["note_id"] = toStd(newId);
            // Only the update time changes here; a creation time in the document stays as it came.
            if (copy.contains("meta") && copy["meta"].is_object())
                copy["meta"]["updated_at"] = now;
            copy["derived"] = nullptr;
            payload = co_await encryptWithDek(noteKey, dumpJson(copy));
            fileName = newId + QStringLiteral(".json.enc");
        } else {
            payload = co_await encryptTextWithDek(noteKey, note.markdown.value_or(QString()));
            fileName = newId + QStringLiteral(".md.enc");
        }
        StagedNote out;
        out.noteId = newId;
        out.noteFile.stagedPath = QDir(notesStage).filePath(fileName);
        co_await m_ops.atomicSave(out.noteFile.stagedPath, payload);
        out.noteFile.finalPath = QDir(QDir(root).filePath(QStringLiteral("notes"))).filePath(fileName);

        if (!note.attachments.isEmpty()) {
            // The attachment folder is named by the new note id, which lets rollback remove the
            // whole folder without a list of its files.
            const QString attStage = QDir(QDir(stagingFolder).filePath(QStringLiteral("attachments"))).filePath(newId);
            makeFolder(attStage);
            const QString attFinal = QDir(QDir(root).filePath(QStringLiteral("notes/attachments"))).filePath(newId);
            QSet<QString> used;
            for (const auto &[key, bytes] : note.attachments) {
                // Only the last part of the key is used: "a/b/pic.png" becomes "pic.png". A key
                // ending in '/' gives an empty name and is skipped, and of two keys with the same
                // last part the first wins.
                const QString name = key.section(QLatin1Char('/'), -1);
                if (name.isEmpty() || used.contains(name))
                    continue;
                used.insert(name);
                const QString box = co_await encryptWithDek(noteKey, bytes);
                StagedFile file{fileInFolder(attStage, name + QStringLiteral(".enc")),
                                fileInFolder(attFinal, name + QStringLiteral(".enc"))};
                co_await m_ops.atomicSave(file.stagedPath, box);
                out.attachmentFiles.append(file);
            }
        }
        // The creation time is taken from the package, while the import time goes in as a separate
        // value.
        IndexRecord record = IndexRecord::make(newId, note.record.kind, note.record.title, note.record.tags,
                                               note.record.pinned, false, false, note.record.created, now, wrap);
        record.aliases = note.record.aliases;
        out.indexRecord = std::move(record);
        staged.append(std::move(out));
    }
    co_return staged;
}

// Moves the files first, then writes the blobs, and touches the index last, so that a record is
// not added before its files are in place. Each step notes what it added, for the way back.
QCoro::Task<void> NotesPackageImportEngine::commit(QList<StagedNote> staged, OrderedMap<QByteArray> decorations,
                                                   QString vaultRoot) {
    QSet<QString> inserted;
    QStringList addedBlobs;
    const QString blobFolder = QDir(vaultRoot).filePath(QStringLiteral("decoration_blobs"));
    // Has to be read before the first blob is written, as that write may create the folder.
    const bool blobFolderExisted = QFileInfo::exists(blobFolder);
    std::exception_ptr failure;
    try {
        makeFolder(QDir(vaultRoot).filePath(QStringLiteral("notes")));
        for (const StagedNote &note : std::as_const(staged)) {
            moveFile(note.noteFile.stagedPath, note.noteFile.finalPath);
            for (const StagedFile &file : note.attachmentFiles) {
                // Runs for each attachment, so makeFolder has to accept a folder that is already
                // there.
                makeFolder(QFileInfo(file.finalPath).absolutePath());
                moveFile(file.stagedPath, file.finalPath);
            }
        }
        for (const auto &[hash, bytes] : decorations) {
            // A blob the vault already held stays on a failure; one this import added goes.
            const QString file = QDir(vaultRoot).filePath(QStringLiteral("decoration_blobs/") + hash +
                                                           QStringLiteral(".png.enc.json"));
            // Must be asked before the write; afterwards the file would exist in both cases and a
            // rollback could not tell them apart.
            const bool existed = QFile::exists(file);
            co_await m_ops.writeDecorationBlob(hash, bytes);
            if (!existed)
                addedBlobs.append(file);
        }
        for (const StagedNote &note : std::as_const(staged)) {
            m_ops.insertIndexRecord(note.indexRecord);
            // Recorded after the insert has returned, so only records that went in are withdrawn
            // later.
            inserted.insert(note.noteId);
        }
        // The last step that can fail; once it returns, the import stands.
        co_await m_ops.saveIndex();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    qWarning().noquote() << "[NotesPackageImport] commit failed, taking the imported notes back:" << errorMessage(failure);
    // The records go before the files, so the index does not name notes whose files are already
    // deleted.
    if (!inserted.isEmpty())
        m_ops.withdrawIndexRecords(inserted);
    rollback(staged, vaultRoot);
    for (const QString &file : std::as_const(addedBlobs))
        if (!QFile::remove(file))
            qWarning().noquote() << "[NotesPackageImport] rollback cannot remove" << file;
    // rmdir removes only an empty folder. A refusal because something else is inside is expected
    // and stays silent; the warning is for an empty folder that would not go.
    if (!blobFolderExisted && QFileInfo::exists(blobFolder) && !QDir().rmdir(blobFolder) && QDir(blobFolder).isEmpty())
        qWarning().noquote() << "[NotesPackageImport] rollback cannot remove" << blobFolder;
    // importPackage catches this, clears the staging folder and raises it again.
    std::rethrow_exception(failure);
}

// Covers the whole staged list, even when commit stopped halfway. A note not yet moved has nothing
// at its final path and is passed over. A file that cannot be removed is logged, and the loop goes
// on with the rest.
void NotesPackageImportEngine::rollback(const QList<StagedNote> &staged, const QString &vaultRoot) const {
    for (const StagedNote &note : staged) {
        if (QFile::exists(note.noteFile.finalPath) && !QFile::remove(note.noteFile.finalPath))
            qWarning().noquote() << "[NotesPackageImport] rollback cannot remove" << note.noteFile.finalPath;
        QDir attachments(QDir(QDir(vaultRoot).filePath(QStringLiteral("notes/attachments"))).filePath(note.noteId));
        if (attachments.exists() && !attachments.removeRecursively())
            qWarning().noquote() << "[NotesPackageImport] rollback cannot remove" << attachments.path();
    }
}

// Removes every "import-" folder under "temp", with no test of whether one is in use, so it must
// not run during an import.
void sweepStaleImportStaging(const QString &vaultRoot) {
    const QDir temp(QDir(vaultRoot).filePath(QStringLiteral("temp")));
    if (!temp.exists())
        return;
    // Hidden folders are listed too; plain files are not.
    const QStringList folders = temp.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : folders) {
        // Other folders in "temp" belong to other work and stay.
        if (!name.startsWith(QLatin1String("import-")))
            continue;
        QDir folder(temp.filePath(name));
        if (!folder.removeRecursively())
            qWarning().noquote() << "[NotesPackageImport] cannot remove the stale staging folder" << folder.path();
    }
}

} // namespace zd
