// The store's trash: moving notes there, restoring them and deleting them for good.
#include "l10n/localization_scope.h"
#include "services/vault/encrypted_repo.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <filesystem>
#include <system_error>

namespace zd {

namespace {

// Moving to the trash and deleting go through this list, while restoreFromTrash spells the
// suffixes out itself; a new suffix has to be added in both places or such files stay behind in
// the trash on restore.
const QStringList &noteFileSuffixes() {
    static const QStringList suffixes{QStringLiteral(".json.enc"), QStringLiteral(".md.enc"), QStringLiteral(".md")};
    return suffixes;
}

// A note id names files and folders of the vault: it must stay one plain name.
bool isPlainNoteId(const QString &id) {
    // Ids are joined straight onto folder paths. With "..", historyDirOf would yield the vault
    // root, and deleteTrashFiles removes that folder with all its contents.
    return !id.trimmed().isEmpty() && id != QLatin1String(".") && id != QLatin1String("..") &&
           !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char('\\')) && !id.contains(QChar(0));
}

// Moves the file over any file of the same name at the target; raises IoError on failure.
void moveReplacing(const QString &from, const QString &to) {
    std::error_code ec;
    // UTF-16 keeps names outside ASCII intact. A rename does not copy between file systems, so the
    // notes and trash folders have to share one. The error_code form keeps filesystem_error from
    // being thrown, so a failed move reaches callers as IoError.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()), ec);
    if (ec)
        throw IoError(QStringLiteral("Cannot move %1 to %2: %3")
                          .arg(from, to, QString::fromLocal8Bit(ec.message().c_str())));
}

// A missing file is an error here too, so the caller tests for existence first.
void removeFile(const QString &path) {
    QFile f(path);
    if (!f.remove())
        throw IoError(QStringLiteral("Cannot delete %1: %2").arg(path, f.errorString()));
}

} // namespace

QString EncryptedRepo::historyDirOf(const QString &noteId) const {
    return QDir(QDir(m_root).filePath(QStringLiteral("history"))).filePath(noteId);
}

// Shared start of the single-note operations. The id is checked before ensureUnlocked is awaited,
// so a malformed one fails without that step. The batch methods do not use this, because they
// judge ids one by one.
QCoro::Task<void> EncryptedRepo::beginTrashOperation(const QString &noteId) {
    requireUnlocked(&AppLocalizations::services_vault_locked_modifications_prohibited);
    if (!isPlainNoteId(noteId))
        throw StateError(QStringLiteral("Invalid note id: ") + noteId);
    co_await ensureUnlocked(S::current().services_enter_password_manage_trash());
}

// Changes the files and the in-memory index only; the caller has to save the index afterwards. It
// never suspends, so both change in one go. If a move throws, a record that existed before is not
// yet marked and keeps its old flag.
void EncryptedRepo::moveToTrashUnsaved(const QString &noteId, qint64 nowMs) {
    auto placeholder = [&](const QString &title) {
        std::optional<Wrapped> mk;
        if (!m_index.records().isEmpty())
            mk = m_index.records().first().mkWrap;
        IndexRecord r = IndexRecord::make(noteId, QStringLiteral("note"), title, {}, false, false, false, nowMs, nowMs, mk);
        r.trashed = true;
        m_index.records().append(r);
        m_index.pendingInsertIds().insert(noteId);
        m_index.unsyncedInsertIds().insert(noteId);
    };
    // An id without a record still gets one, titled with its first 8 characters: "3f2a9c71-04bd"
    // becomes "3f2a9c71". Without a record, restoreFromTrash and deleteForever would refuse the
    // note.
    if (!findRecord(noteId))
        placeholder(noteId.left(8));
    // A suffix with no file is skipped, and a note with no file at all is still marked as trashed
    // below.
    for (const QString &suffix : noteFileSuffixes()) {
        const QString from = QDir(m_notesDir).filePath(noteId + suffix);
        if (QFileInfo::exists(from))
            moveReplacing(from, QDir(m_trashDir).filePath(noteId + suffix));
    }
    if (IndexRecord *r = findRecord(noteId)) {
        r->trashed = true;
        // This is the time of trashing from here on: deleteTrashedBefore compares it with its
        // cutoff.
        r->updated = nowMs;
    } else {
        placeholder(QString());
    }
}

// The id is taken by value so that it lives in the coroutine frame across the awaits; a reference
// could outlive the caller's string.
QCoro::Task<void> EncryptedRepo::moveToTrash(QString noteId) {
    co_await beginTrashOperation(noteId);
    // The index is read again only when the id is unknown in memory.
    if (!findRecord(noteId))
        co_await m_indexStore.loadIndex();
    moveToTrashUnsaved(noteId, QDateTime::currentMSecsSinceEpoch());
    co_await m_indexStore.saveIndex();
    // Sent after the save has completed, so a save that throws sends no signal.
    emit notesTrashed(QStringList{noteId});
}

QCoro::Task<TrashBatchResult> EncryptedRepo::batchMoveToTrash(QStringList noteIds) {
    requireUnlocked(&AppLocalizations::services_vault_locked_modifications_prohibited);
    co_await ensureUnlocked(S::current().services_enter_password_manage_trash());
    // One timestamp for the whole batch, so its notes reach the cutoff of deleteTrashedBefore
    // together.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    TrashBatchResult result;
    for (const QString &id : std::as_const(noteIds)) {
        // A failure costs only this note: its id goes to failedIds and the loop carries on.
        try {
            if (!isPlainNoteId(id))
                throw StateError(QStringLiteral("Invalid note id: ") + id);
            if (!findRecord(id))
                co_await m_indexStore.loadIndex();
            moveToTrashUnsaved(id, now);
            ++result.moved;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] batchMoveToTrash: note" << id << "not moved:" << errorMessage(e);
            result.failedIds << id;
        }
    }
    // The index is saved once for the whole batch; when nothing moved there is neither a save nor
    // a signal.
    if (result.moved > 0) {
        co_await m_indexStore.saveIndex();
        QStringList moved;
        for (const QString &id : std::as_const(noteIds))
            if (!result.failedIds.contains(id))
                moved << id;
        emit notesTrashed(moved);
    }
    co_return result;
}

QCoro::Task<void> EncryptedRepo::restoreFromTrash(QString noteId) {
    co_await beginTrashOperation(noteId);
    // Checked before any file moves, so that no file returns to the notes folder without a record
    // to list it.
    if (!findRecord(noteId))
        throw StateError(QStringLiteral("Index missing record for id=") + noteId);
    bool movedEncrypted = false;
    for (const QString &suffix : {QStringLiteral(".json.enc"), QStringLiteral(".md.enc")}) {
        const QString from = QDir(m_trashDir).filePath(noteId + suffix);
        if (QFileInfo::exists(from)) {
            moveReplacing(from, QDir(m_notesDir).filePath(noteId + suffix));
            movedEncrypted = true;
        }
    }
    const QString plain = QDir(m_trashDir).filePath(noteId + QStringLiteral(".md"));
    const bool hasPlain = QFileInfo::exists(plain);
    if (hasPlain)
        moveReplacing(plain, QDir(m_notesDir).filePath(noteId + QStringLiteral(".md")));
    // With no file in any form the record is left as it was, still trashed.
    if (!movedEncrypted && !hasPlain)
        throw StateError(QStringLiteral("Trash file missing for id=") + noteId);
    IndexRecord *r = findRecord(noteId);
    if (!r)
        throw StateError(QStringLiteral("Index missing record for id=") + noteId);
    r->trashed = false;
    r->updated = QDateTime::currentMSecsSinceEpoch();
    co_await m_indexStore.saveIndex();
}

// A file that cannot be deleted raises, while leftover history only logs a warning and the note
// still counts as deleted. Missing files are skipped, so a second attempt after a partial failure
// can finish the job.
void EncryptedRepo::deleteTrashFiles(const QString &noteId) {
    for (const QString &suffix : noteFileSuffixes()) {
        const QString path = QDir(m_trashDir).filePath(noteId + suffix);
        if (QFileInfo::exists(path))
            removeFile(path);
    }
    const QString history = historyDirOf(noteId);
    if (QFileInfo(history).isDir() && !QDir(history).removeRecursively())
        qWarning().noquote() << "[EncryptedRepo] history of a deleted note not fully removed:" << noteId;
}

QCoro::Task<void> EncryptedRepo::deleteForever(QString noteId) {
    co_await beginTrashOperation(noteId);
    if (!findRecord(noteId))
        throw StateError(QStringLiteral("Index missing record for id=") + noteId);
    // Files go first: if one cannot be deleted, the exception leaves the record in place and the
    // note can be deleted again later.
    deleteTrashFiles(noteId);
    m_index.records().removeIf([&](const IndexRecord &r) { return r.id == noteId; });
    co_await m_indexStore.saveIndex();
}

QCoro::Task<qsizetype> EncryptedRepo::deleteAllTrashed() {
    requireUnlocked(&AppLocalizations::services_vault_locked_modifications_prohibited);
    co_await ensureUnlocked(S::current().services_enter_password_manage_trash());
    // Ids are copied out first, and an empty trash returns before anything is written.
    QStringList ids;
    for (const IndexRecord &r : std::as_const(m_index.records()))
        if (r.trashed)
            ids << r.id;
    if (ids.isEmpty())
        co_return 0;
    qsizetype deleted = 0;
    for (const QString &id : std::as_const(ids)) {
        if (!isPlainNoteId(id)) {
            qWarning().noquote() << "[EncryptedRepo] deleteAllTrashed: record with an unusable id dropped, no file touched";
            continue;
        }
        try {
            deleteTrashFiles(id);
            ++deleted;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] deleteAllTrashed: note" << id << "not deleted:" << errorMessage(e);
        }
    }
    m_index.records().removeIf([](const IndexRecord &r) { return r.trashed; });
    co_await m_indexStore.saveIndex();
    co_return deleted;
}

QCoro::Task<qsizetype> EncryptedRepo::deleteTrashedBefore(qint64 cutoffMs) {
    requireUnlocked(&AppLocalizations::services_vault_locked_modifications_prohibited);
    co_await ensureUnlocked(S::current().services_enter_password_manage_trash());
    QSet<QString> gone;
    for (const IndexRecord &r : std::as_const(m_index.records())) {
        // The cutoff is exclusive: with cutoffMs 1000, a note trashed at 999 goes and one at 1000
        // stays. A record with an unusable id is passed over and kept.
        if (!r.trashed || r.updated >= cutoffMs || !isPlainNoteId(r.id))
            continue;
        try {
            // The loop holds a reference into the record list, so the list must not change here.
            // Deleted ids are gathered in `gone` and their records removed afterwards; a note
            // whose deletion failed keeps its record for the next run.
            deleteTrashFiles(r.id);
            gone.insert(r.id);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EncryptedRepo] expired trash entry" << r.id << "not deleted:" << errorMessage(e);
        }
    }
    if (gone.isEmpty())
        co_return 0;
    m_index.records().removeIf([&](const IndexRecord &r) { return r.trashed && gone.contains(r.id); });
    co_await m_indexStore.saveIndex();
    co_return gone.size();
}

} // namespace zd
