// The apply step of a round: carries the merge plan out on the vault folder and the remote,
// one path after the other. Every file it puts into the vault arrives whole: remote bytes go
// to a flushed temporary sibling, are checked against the row's hash when it has one, and
// only then are renamed over the local file; on any failure the old file stays.
#include "core/sync/vault_sync_service.h"

#include "core/crypto/crypto.h"
#include "core/sync/sync_errors.h"
#include "core/sync/sync_texts.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zd::sync {
namespace {

// Plan entries handled between two returns to the event loop. Entries that need no work count as
// well, so a plan of 3000 paths pauses at the 1024th and the 2048th.
constexpr int kApplyYieldEvery = 1024;

QString applyErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// applyDelete() leaves these files in place locally; the deletion on the remote still goes ahead
// for them.
bool isApplyMetaPath(const QString &rel) {
    return rel.startsWith(QLatin1StringView(".sync/")) || rel == QLatin1StringView("vault.meta.json") ||
           rel == QLatin1StringView("mk.json");
}

qint64 applyNowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Works on a descriptor of its own, so the caller must have closed or flushed its QFile first:
// data still in Qt's buffer would not be covered.
void fsyncPath(const QString &path, bool directory) {
    const int fd = ::open(QFile::encodeName(path).constData(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw IoError(QStringLiteral("Cannot open %1 to flush it: %2").arg(path, applyErrnoText()));
    const int rc = ::fsync(fd);
    // The text is taken before close(), which may overwrite errno.
    const QString why = rc != 0 ? applyErrnoText() : QString();
    ::close(fd);
    if (rc != 0)
        throw IoError(QStringLiteral("Cannot flush %1: %2").arg(path, why));
}

// Flushes the finished temporary file and renames it over the target; the target stays as
// it was when this raises.
void placeOver(const QString &temp, const QString &target) {
    // Flushed before the rename: otherwise a power cut could leave the final name pointing at
    // content that never reached the disk.
    fsyncPath(temp, false);
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
        throw IoError(QStringLiteral("Cannot put %1 in place: %2").arg(target, applyErrnoText()));
    try {
        fsyncPath(QFileInfo(target).absolutePath(), true);
    } catch (const IoError &e) {
        // The new content is in place; only its durability across a power cut is in doubt.
        qWarning("[Sync] folder not flushed after a replace: %s", qPrintable(e.message()));
    }
}

// A temporary that is already gone, as after a successful rename, is no error. A failed removal is
// only logged, so that cleaning up does not hide the failure that led here.
void removeTemporary(const QString &temp) {
    if (QFileInfo::exists(temp) && !QFile::remove(temp))
        qWarning("[Sync] cannot remove the temporary file %s", qPrintable(QFileInfo(temp).fileName()));
}

void ensureApplyFolder(const QString &folder) {
    if (!makeOwnerOnlyPath(folder))
        throw IoError(QStringLiteral("Cannot create the folder %1").arg(folder));
}

// Moves a file or folder, across file systems by copying when a rename cannot.
void moveAside(const QString &from, const QString &to) {
    // For a file, a failed rename for whatever reason leads to the copy; a folder is not copied
    // and raises instead. QFile::copy() does not overwrite, so an existing target raises as well.
    // If only the last removal fails, the file exists in both places and the caller gets an error.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return;
    if (QFileInfo(from).isDir())
        throw IoError(QStringLiteral("Rename failed"));
    if (!QFile::copy(from, to))
        throw IoError(QStringLiteral("Cannot copy %1 to %2").arg(from, to));
    if (!QFile::remove(from))
        throw IoError(QStringLiteral("Cannot remove %1 after copying it aside").arg(from));
}

} // namespace

// ---- pass state ------------------------------------------------------------------------------

void ApplyPass::defer(const QString &path) {
    // The set answers isDeferred() quickly, the list keeps the order; a path enters both only
    // once.
    if (m_deferredSet.contains(path))
        return;
    m_deferredSet.insert(path);
    m_deferredOrder.push_back(path);
}

// Writes what the pass learned back into the plan, after the walk over it. Deferred paths keep
// their row and get the action defer; measured paths get the row read from disk and keep their
// action. The second loop looks the action up again, so a path in both groups ends with the
// measured row and defer. Paths the plan does not hold are ignored.
void ApplyPass::close() {
    for (const QString &path : m_deferredOrder) {
        if (const MergeEntry *entry = m_plan.find(path))
            m_plan.insert(path, MergeEntry{entry->idx, MergeAction::defer});
    }
    for (const auto &[path, row] : m_backfilled) {
        if (const MergeEntry *entry = m_plan.find(path))
            m_plan.insert(path, MergeEntry{row, entry->action});
    }
}

// ---- note-file operations --------------------------------------------------------------------

bool VaultSyncService::isNotePayloadPath(const QString &rel) {
    return rel.startsWith(QLatin1StringView("notes/")) && rel.endsWith(QLatin1StringView(".json.enc"));
}

// Drops the folders and at most two extensions: "notes/n1.json.enc" gives "n1" and
// "notes/a.b.json.enc" gives "a.b". The result is empty for a name like ".json.enc", which callers
// must check.
QString VaultSyncService::noteIdOf(const QString &rel) {
    QString name = rel.section(QLatin1Char('/'), -1);
    for (int i = 0; i < 2; ++i) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            break;
        name.truncate(dot);
    }
    return name;
}

// The round stops when the service is disposed or when the shared stop epoch has moved since the
// round began; the epoch is compared for difference, so several stops count like one.
bool VaultSyncService::stopRequested() const {
    return m_disposed || m_epochAtStart != syncStopEpoch();
}

// Called after awaits, because the service may be closed or sync stopped while the coroutine is
// suspended; without it the pass would go on changing files afterwards.
void VaultSyncService::throwIfStopped() const {
    if (stopRequested())
        throw SyncStopped(m_disposed ? QStringLiteral("the vault's sync was closed during the round")
                                     : QStringLiteral("sync was stopped during the round"));
}

// None stands for a path that is no note, a note not there yet and a failed read alike. Callers
// then have no earlier version to compare with or to hand to the restore hook.
std::optional<QByteArray> VaultSyncService::readNoteBytesBeforeOverwrite(const QString &rel,
                                                                         const QString &file) const {
    if (!isNotePayloadPath(rel) || !QFileInfo(file).isFile())
        return std::nullopt;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("[Sync] cannot read %s before replacing it: %s", qPrintable(rel), qPrintable(f.errorString()));
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        qWarning("[Sync] cannot read %s before replacing it: %s", qPrintable(rel), qPrintable(f.errorString()));
        return std::nullopt;
    }
    return bytes;
}

// Every doubt counts as different: with no earlier bytes or a failed read, the editors are told of
// a replacement rather than left on old text. The size is compared first, which spares reading a
// file that cannot match.
bool VaultSyncService::sameBytesAfterDownload(const std::optional<QByteArray> &before, const QString &file) {
    if (!before)
        return false;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("[Sync] cannot read %s to compare it: %s", qPrintable(QFileInfo(file).fileName()),
                 qPrintable(f.errorString()));
        return false;
    }
    if (f.size() != before->size())
        return false;
    const QByteArray now = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        qWarning("[Sync] cannot read %s to compare it: %s", qPrintable(QFileInfo(file).fileName()),
                 qPrintable(f.errorString()));
        return false;
    }
    return now == *before;
}

// Keeps a copy of the note as both sides now have it, under its bare file name in the base folder.
// The path is remembered for this pass only; applyActions() clears the set at its start. A failure
// does not stop the pass.
void VaultSyncService::captureBaseNoteNow(const QString &rel, const QString &file) {
    if (!isNotePayloadPath(rel) || !QFileInfo(file).isFile())
        return;
    try {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw IoError(QStringLiteral("Cannot read %1: %2").arg(rel, in.errorString()));
        writeFileAtomic(baseNotesDir() + QLatin1Char('/') + rel.section(QLatin1Char('/'), -1), in.readAll());
        m_capturedBaseNotes.insert(rel);
    } catch (const std::exception &e) {
        // The round refreshes the base copies again after the pass.
        qWarning("[Sync] base copy of %s not taken: %s", qPrintable(rel), qPrintable(errorMessage(e)));
    }
}

void VaultSyncService::evictImageCacheForRel(const QString &rel) const {
    if (m_disposed || !m_config.apply.evictImageCache)
        return;
    const QStringList parts = QString(rel).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    // Whole path segments are compared, and the segment after "attachments" is handed over:
    // "attachments/n1/a.png" evicts "n1", while "myattachments/n1" evicts nothing.
    const qsizetype at = parts.indexOf(QStringLiteral("attachments"));
    if (at >= 0 && at + 1 < parts.size() && !parts[at + 1].isEmpty())
        m_config.apply.evictImageCache(parts[at + 1]);
}

void VaultSyncService::notifyLocalNoteReplaced(const QString &rel, bool fromSyncRound) const {
    if (m_disposed || !isNotePayloadPath(rel) || !m_config.apply.onNoteReplaced)
        return;
    const QString id = noteIdOf(rel);
    if (id.isEmpty())
        return;
    // The file is already replaced at this point, so an exception from the callback is logged and
    // must not end the pass.
    try {
        m_config.apply.onNoteReplaced(id, fromSyncRound);
    } catch (const std::exception &e) {
        qWarning("[Sync] telling editors that %s was replaced failed: %s", qPrintable(rel),
                 qPrintable(errorMessage(e)));
    }
}

void VaultSyncService::notifyLocalNoteDisplacedToCopy(const QString &rel, const QString &copyPath) const {
    if (m_disposed || !isNotePayloadPath(rel) || copyPath.isEmpty() || !m_config.apply.onNoteDisplaced)
        return;
    const QString id = noteIdOf(rel);
    if (id.isEmpty())
        return;
    try {
        m_config.apply.onNoteDisplaced(id, copyPath);
    } catch (const std::exception &e) {
        qWarning("[Sync] telling editors that %s became a conflict copy failed: %s", qPrintable(rel),
                 qPrintable(errorMessage(e)));
    }
}

// Hands the bytes from before the swap to the editor side and waits for it. Unlike the other
// callbacks, which are skipped silently when unset, a missing handler here is reported as an error
// in the sync log. Neither case ends the pass. The parameters are taken by value, so they live as
// long as the suspended coroutine.
QCoro::Task<void> VaultSyncService::notifyNoteFileSwapped(QString rel, std::optional<QByteArray> before) const {
    if (m_disposed || !isNotePayloadPath(rel))
        co_return;
    QString failure;
    if (!m_config.apply.onExternalNoteSwap) {
        failure = QStringLiteral("no editor reconciler is connected");
    } else {
        try {
            auto task = m_config.apply.onExternalNoteSwap(rel, std::move(before));
            co_await std::move(task);
        } catch (const std::exception &e) {
            failure = redactForLog(e);
        }
    }
    if (!failure.isNull()) {
        error(QStringLiteral("🔴 ") + rel +
              texts()->core_sync_reconciling_unsaved_edits_failed() +
              failure);
    }
}

void VaultSyncService::traceNoteFileWrite(const QString &kind, const QString &rel, const QString &file) const {
    const auto &cb = m_config.apply;
    // storageTraceOn() is asked before the file is opened, so a trace that is switched off costs
    // neither a read nor a hash.
    if (!cb.recordStorage || !cb.storageTraceOn || !cb.storageTraceOn())
        return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        cb.recordStorage(QStringLiteral("noteFileWrite"), kind + QStringLiteral("-trace-failed"), QStringLiteral("-"),
                         f.errorString());
        return;
    }
    const QByteArray bytes = f.readAll();
    const QString digest = crypto::sha256Hex(bytes);
    // Only the size and the first eight hex digits of the SHA-256 are recorded, no note content.
    cb.recordStorage(QStringLiteral("noteFileWrite"), kind, noteIdOf(rel),
                     QStringLiteral("size=%1 sha8=%2").arg(bytes.size()).arg(digest.left(8)));
}

// Writes the bytes to file + suffix and puts that over the file. On any failure the temporary is
// removed and the exception goes on to the caller, with the old file untouched as long as the
// rename has not happened.
void VaultSyncService::replaceThroughTemporary(const QString &file, const QByteArray &bytes, const QString &suffix) {
    const QString temp = file + suffix;
    try {
        QFile out(temp);
        if (!openOwnerOnly(out, QIODevice::WriteOnly | QIODevice::Truncate))
            throw IoError(QStringLiteral("Cannot write %1: %2").arg(temp, out.errorString()));
        // A short count means a failed write, and flush() brings out errors that buffering had
        // held back; both must be seen before the old file is replaced.
        if (out.write(bytes) != bytes.size() || !out.flush())
            throw IoError(QStringLiteral("Cannot write %1: %2").arg(temp, out.errorString()));
        // Closed before placeOver(), which opens the file again by its path to flush it to disk.
        out.close();
        placeOver(temp, file);
    } catch (...) {
        removeTemporary(temp);
        throw;
    }
}

// Gives placed, missing (the remote has no such file) or mismatch (the bytes are not those of the
// expected hash); every other failure is thrown. The local file changes only with placed. Without
// an expected hash any bytes are accepted.
QCoro::Task<DownloadOutcome> VaultSyncService::downloadOver(QString rel, QString file,
                                                            std::optional<QString> expectedHash) {
    // A short hidden sibling: same folder (so the rename stays on one file system), never
    // scanned or synced, and short enough for any file name the vault may hold.
    static std::atomic<quint64> serial{0};
    const QString temp = QFileInfo(file).absolutePath() + QStringLiteral("/.zd-download.") + atomicWriteToken() +
                         QLatin1Char('.') + QString::number(++serial) + QStringLiteral(".tmp");
    // Held until both possible temporaries are removed, then thrown again below.
    std::exception_ptr failure;
    DownloadOutcome outcome = DownloadOutcome::placed;
    try {
        co_await m_config.client->downloadFile(m_config.vaultId, rel, temp, expectedHash);
        // A stop that came during the transfer must be noticed before the rename, or a closed
        // vault would still get the new file.
        throwIfStopped();
        // Checked here too, whatever the client promised: only the row's bytes go in.
        if (expectedHash && sha256Of(temp) != expectedHash->toLower())
            outcome = DownloadOutcome::mismatch;
        else
            placeOver(temp, file);
    } catch (const DownloadMismatch &) {
        outcome = DownloadOutcome::mismatch;
    } catch (const std::exception &e) {
        if (isNotFound(e))
            outcome = DownloadOutcome::missing;
        else
            failure = std::current_exception();
    }
    removeTemporary(temp);
    removeTemporary(atomicTempSibling(temp)); // what a transport writing through the atomic writer left
    if (failure)
        std::rethrow_exception(failure);
    co_return outcome;
}

// Measures the file on disk for a planned row that has no hash, so that the index can record real
// values. Rows with a hash and deferred paths stay as they are. A failure is only logged and
// leaves the planned row.
void VaultSyncService::backfillIdxFromDisk(ApplyPass &pass, const QString &rel, const QString &file) const {
    const MergeEntry *planned = pass.plan().find(rel);
    if ((planned && planned->idx.hash) || pass.isDeferred(rel))
        return;
    try {
        const QFileInfo first(file);
        if (!first.isFile())
            return;
        const qint64 ts = first.lastModified().toMSecsSinceEpoch();
        const qint64 size = first.size();
        const QString digest = sha256Of(file);
        // Looked at a second time after hashing: if the time or size moved in between, the hash
        // may belong to other content than the row would claim.
        QFileInfo second(file);
        second.refresh();
        if (!second.isFile() || second.lastModified().toMSecsSinceEpoch() != ts || second.size() != size)
            return; // changed while hashed: the planned row stays
        pass.backfill(rel, Idx{ts, size, digest, false});
    } catch (const std::exception &e) {
        qWarning("[Sync] row of %s not measured: %s", qPrintable(rel), qPrintable(errorMessage(e)));
    }
}

void VaultSyncService::reportProgress(const ApplyPass &pass) const {
    if (!m_disposed && m_config.apply.onProgress)
        m_config.apply.onProgress(pass.uploadsPlanned, pass.downloadsPlanned, pass.uploadsDone, pass.downloadsDone);
}

// ---- the pass ---------------------------------------------------------------------------------

QCoro::Task<void> VaultSyncService::applyActions(MergeResult &plan, bool scanFallback, const Catalogue &local,
                                                 const Catalogue &remote) {
    // The set describes one pass; entries of an earlier one would pass for copies taken now.
    m_capturedBaseNotes.clear();
    if (m_config.client->supportsConditionalUploads())
        loadFileTags();
    ApplyPass pass(plan, scanFallback, local, remote);
    // Conflicts count as downloads, since keeping both versions fetches the remote one; deletions
    // are not counted. With 2 uploads, 3 downloads and 1 conflict the first report says 2 and 4
    // planned.
    for (const auto &[path, entry] : plan) {
        if (entry.action == MergeAction::upload)
            ++pass.uploadsPlanned;
        else if (entry.action == MergeAction::download || entry.action == MergeAction::conflict)
            ++pass.downloadsPlanned;
    }
    reportProgress(pass);

    // Kept rather than thrown at once, so that pass.close() still writes deferrals and measured
    // rows into the plan and the learned tags are stored before the caller sees the failure.
    std::exception_ptr failure;
    try {
        // A snapshot of the paths, because handling an entry may insert into the plan, as
        // uploadRefused() does.
        const QStringList paths = plan.keys();
        int seen = 0;
        for (const QString &rel : paths) {
            if (++seen % kApplyYieldEvery == 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            // Ends the walk quietly; what has been done so far still goes into the plan below.
            if (stopRequested())
                break;
            // A copy, not the pointer into the plan: the handlers keep using it across awaits
            // while the plan may change.
            const MergeEntry entry = *plan.find(rel);
            if (entry.action == MergeAction::noop || entry.action == MergeAction::defer)
                continue;
            if (skipPath(localFile(rel)))
                continue;
            co_await applyEntry(pass, rel, entry);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    pass.close();
    // After a stop nothing more is written to the vault's state; the tags stay in memory, still
    // marked as not stored.
    if (!stopRequested())
        saveFileTags();
    if (failure)
        std::rethrow_exception(failure);
}

void VaultSyncService::loadFileTags() {
    if (m_fileTagsLoaded)
        return;
    // Set before reading, so a missing or damaged file is tried only once per service, and a later
    // load cannot overwrite newer tags in memory.
    m_fileTagsLoaded = true;
    const QString file = fileTagsFile();
    if (!QFileInfo::exists(file))
        return;
    QFile f(file);
    // A file that cannot be opened and one that does not parse both end as none and take the same
    // path.
    const auto doc = f.open(QIODevice::ReadOnly) ? parseJson(f.readAll()) : std::nullopt;
    if (!doc || !doc->is_object()) {
        // Without them uploads fall back to the tag the remote gives at upload time.
        qWarning("[Sync] remote file version tags unreadable, starting without them");
        return;
    }
    for (const auto &[path, tag] : doc->items()) {
        if (tag.is_string())
            m_fileTags.insert(QString::fromStdString(path), QString::fromStdString(tag.get<std::string>()));
    }
}

void VaultSyncService::saveFileTags() {
    if (!m_fileTagsDirty)
        return;
    Json doc = Json::object();
    for (auto it = m_fileTags.cbegin(); it != m_fileTags.cend(); ++it)
        doc[it.key().toStdString()] = it.value().toStdString();
    try {
        writeFileAtomic(fileTagsFile(), dumpJson(doc));
        // Cleared only after the write succeeded; otherwise the next pass tries again.
        m_fileTagsDirty = false;
    } catch (const std::exception &e) {
        qWarning("[Sync] remote file version tags not stored: %s", qPrintable(errorMessage(e)));
    }
}

// Passing no tag forgets the one kept for the path. Callers use that when the remote version is no
// longer the one this device knew.
void VaultSyncService::rememberRemoteTag(const QString &rel, const std::optional<QString> &tag) {
    if (!m_config.client->supportsConditionalUploads())
        return;
    // A weak tag (a file the server saw change within the last second) is not kept: the
    // next upload asks the server for the current one.
    if (tag && !ResourceFingerprint::isWeakEtag(*tag))
        m_fileTags.insert(rel, *tag);
    else
        m_fileTags.remove(rel);
    m_fileTagsDirty = true;
}

// A failed read is only logged and the download goes on without a tag. rememberRemoteTag() then
// gets none and drops the old tag, which would no longer fit the new bytes.
QCoro::Task<std::optional<QString>> VaultSyncService::remoteTagBeforeDownload(const QString &rel) {
    if (!m_config.client->supportsConditionalUploads())
        co_return std::nullopt;
    // Read before the bytes: should the file change in between, the older tag only makes a
    // later upload a conflict, never an overwrite.
    std::optional<QString> tag;
    try {
        tag = co_await m_config.client->remoteFileEtag(m_config.vaultId, rel);
    } catch (const std::exception &e) {
        qWarning("[Sync] version tag of %s not read: %s", qPrintable(rel), qPrintable(redactForLog(e)));
    }
    co_return tag;
}

QCoro::Task<void> VaultSyncService::applyEntry(ApplyPass &pass, const QString &rel, const MergeEntry &entry) {
    switch (entry.action) {
    case MergeAction::upload:
        co_await applyUpload(pass, rel, entry);
        break;
    case MergeAction::download:
        co_await applyDownload(pass, rel, entry);
        break;
    case MergeAction::deleteFile:
        co_await applyDelete(pass, rel, entry);
        break;
    case MergeAction::conflict:
        co_await applyConflict(pass, rel, entry);
        break;
    case MergeAction::noop:
    case MergeAction::defer:
        break;
    }
}

QCoro::Task<void> VaultSyncService::applyUpload(ApplyPass &pass, const QString &rel, const MergeEntry &entry) {
    const QString file = localFile(rel);
    // A file that vanished since the scan is not uploaded, but still counts as done so that the
    // progress reaches its planned total.
    if (QFileInfo(file).isFile()) {
        if (rel.startsWith(QLatin1StringView("notes/")))
            traceNoteFileWrite(QStringLiteral("upload"), rel, file);
        // Noted before the bytes leave: after a crash the next round knows them as its own.
        {
            // The scan's hash stands while the file is as the scan saw it; only a file changed
            // since is read again.
            const QFileInfo info(file);
            const qint64 ts = info.lastModified().toMSecsSinceEpoch();
            // Time and size must both equal the scanned row for its hash to be reused. A file
            // scanned at 500 bytes that now has 512 is hashed again, so the pending note names the
            // bytes about to be sent.
            const bool asScanned = entry.idx.hash && entry.idx.alive() && entry.idx.ts == ts && entry.idx.size == info.size();
            const Idx *over = pass.remote().find(rel);
            notePendingVersion(true, rel, Idx{ts, info.size(), asScanned ? entry.idx.hash : sha256Of(file), false},
                               over && over->alive() ? over->hash : std::nullopt);
        }
        const bool conditional = m_config.client->supportsConditionalUploads();
        bool refused = false;
        if (conditional) {
            // Only over the version this device knows, or where there is no file yet; a
            // server without version tags keeps the plain upload.
            const Idx *remoteRow = pass.remote().find(rel);
            std::optional<UploadPrecondition> precondition;
            // A kept tag comes first: the upload succeeds only if the remote still has that
            // version.
            if (const auto known = m_fileTags.constFind(rel); known != m_fileTags.constEnd()) {
                precondition = UploadPrecondition{*known};
            } else if (!remoteRow || !remoteRow->alive()) {
                // The index knows no live file here, so the upload is allowed only if the remote
                // has none either. A file another device has just created makes it fail instead of
                // being overwritten.
                precondition = UploadPrecondition{std::nullopt};
            } else {
                const std::optional<QString> now = co_await m_config.client->remoteFileEtag(m_config.vaultId, rel);
                throwIfStopped();
                if (now)
                    precondition = UploadPrecondition{now};
            }
            try {
                if (precondition) {
                    auto task = m_config.client->uploadFileIf(m_config.vaultId, rel, file, *precondition);
                    co_await std::move(task);
                } else
                    co_await m_config.client->uploadFile(m_config.vaultId, rel, file);
            } catch (const std::exception &e) {
                // Only a refused precondition leads to the comparison and conflict steps; any
                // other failure ends the pass. The work is done after the handler because C++ does
                // not allow co_await inside a catch block.
                if (!isPreconditionFailed(e))
                    throw;
                refused = true;
            }
        } else {
            co_await m_config.client->uploadFile(m_config.vaultId, rel, file);
        }
        throwIfStopped();
        bool ownVersion = false;
        // A refusal does not yet mean a foreign change: the remote may hold an earlier upload of
        // this device, which may be overwritten.
        if (refused)
            ownVersion = co_await uploadOverOwnVersion(pass, rel, file);
        if (refused && !ownVersion) {
            // The upload is settled here; uploadRefused() adds a planned download of its own, so
            // both totals still add up.
            ++pass.uploadsDone;
            reportProgress(pass);
            co_await uploadRefused(pass, rel, entry);
            co_return;
        }
        // Skipped after a refusal because uploadOverOwnVersion() has already done this part
        // itself.
        if (!refused)
            co_await finishUpload(rel, file);
    }
    ++pass.uploadsDone;
    reportProgress(pass);
}

QCoro::Task<void> VaultSyncService::finishUpload(const QString &rel, const QString &file) {
    // Remote and local now hold the same bytes, which makes this version the new base for later
    // merges.
    captureBaseNoteNow(rel, file);
    log(QStringLiteral("↑ ") + rel);
    if (m_config.client->supportsConditionalUploads()) {
        std::optional<QString> tag;
        try {
            tag = co_await m_config.client->remoteFileEtag(m_config.vaultId, rel);
        } catch (const std::exception &e) {
            qWarning("[Sync] version tag of %s not read: %s", qPrintable(rel), qPrintable(redactForLog(e)));
        }
        // Before the tag is remembered, so that a stopped round changes no state. If only the tag
        // read failed, none is passed and the old tag, made stale by this upload, is forgotten.
        throwIfStopped();
        rememberRemoteTag(rel, tag);
    }
}

// Called after a refused upload. True means the remote now holds the local bytes, either already
// or through a second upload; false sends the caller to the conflict path. False is the answer
// whenever the remote version cannot be read or is not recognised, so an unknown version is not
// overwritten.
QCoro::Task<bool> VaultSyncService::uploadOverOwnVersion(ApplyPass &pass, const QString &rel, const QString &file) {
    // The remote version's tag first, then its bytes: should it change in between, the older
    // tag refuses the upload below, never overwrites. A weak tag (a file changed within the
    // last second) serves too: the client turns it into the same version's strong tag.
    const std::optional<QString> tag = co_await remoteTagBeforeDownload(rel);
    if (!tag)
        co_return false;
    // Kept in the state folder, so the fetched remote copy does not show up among the vault's
    // files. It is fetched without an expected hash, as finding its hash is the purpose.
    const QString probe = stateDir() + QStringLiteral("/own_upload_check.tmp");
    std::optional<QString> remoteHash;
    QString failure;
    try {
        co_await m_config.client->downloadFile(m_config.vaultId, rel, probe, std::nullopt);
        if (QFileInfo(probe).isFile())
            remoteHash = sha256Of(probe);
    } catch (const std::exception &e) {
        failure = redactForLog(e);
    }
    if (QFileInfo::exists(probe) && !QFile::remove(probe))
        qWarning("[Sync] the remote copy fetched to compare is not removed");
    throwIfStopped();
    if (!failure.isNull())
        log(QStringLiteral("⚠ ") + rel + QStringLiteral(": remote version not compared: ") + failure);
    if (!remoteHash)
        co_return false;
    const QString localHash = sha256Of(file);
    if (*remoteHash == localHash) {
        // This device's own upload of these bytes landed before a crash: nothing to do.
        rememberRemoteTag(rel, tag);
        captureBaseNoteNow(rel, file);
        co_return true;
    }
    const Idx *planned = pass.remote().find(rel);
    // The remote version is this device's to replace if the index row names it, which means that
    // only the tag was outdated, or if it is among the noted pending uploads. Example: an upload
    // of H1 landed, the round broke off and the file was edited to H2; the remote's H1 is found
    // among the pending uploads and H2 may go over it.
    const bool ours = (planned && planned->hash && *planned->hash == *remoteHash) || pendingUploadsOf(rel).contains(*remoteHash);
    if (!ours)
        co_return false;
    bool refused = false;
    try {
        auto task = m_config.client->uploadFileIf(m_config.vaultId, rel, file, UploadPrecondition{tag});
        co_await std::move(task);
    } catch (const std::exception &e) {
        if (!isPreconditionFailed(e))
            throw;
        // Someone wrote again between the tag read and this upload, so the version compared is
        // gone and the conflict path takes over.
        refused = true;
    }
    if (refused)
        co_return false;
    co_await finishUpload(rel, file);
    co_return true;
}

QCoro::Task<void> VaultSyncService::uploadRefused(ApplyPass &pass, const QString &rel, const MergeEntry &entry) {
    // Another device wrote the file after this round read the index: both versions are kept
    // now, and the index records the remote version as measured on disk.
    log(QStringLiteral("⚠ ") + rel +
        texts()->core_sync_changed_on_the_remote_during());
    // The kept tag has just proved outdated; left in place it would make the next upload fail too.
    rememberRemoteTag(rel, std::nullopt);
    ++pass.downloadsPlanned;
    // The hash is left out on purpose. The planned one belongs to the local file, and
    // downloadOver() would reject the other device's bytes against it. The empty hash also lets
    // backfillIdxFromDisk() measure the downloaded file, which it does only for rows without one.
    const MergeEntry asConflict{Idx{entry.idx.ts, 0, std::nullopt, false}, MergeAction::conflict};
    // Must be in the plan before the conflict is handled, because the measuring step looks the row
    // up there.
    pass.plan().insert(rel, asConflict);
    co_await applyConflict(pass, rel, asConflict);
    if (!pass.backfilled().contains(rel) && !pass.isDeferred(rel)) {
        // Nothing measured (the remote file went too): the index keeps what it had.
        const Idx *remoteRow = pass.remote().find(rel);
        // Puts the remote's row back in place of the hashless one, or the planned row when the
        // remote had none, and leaves the path to a later round.
        pass.plan().insert(rel, MergeEntry{remoteRow ? *remoteRow : entry.idx, MergeAction::conflict});
        pass.defer(rel);
    }
}

// Replaces the local file by the remote version, unless a note was edited after the scan. The
// order matters: read the old bytes, fetch, let the hook restore edits, refresh the base copy,
// tell the editors, measure the row.
QCoro::Task<void> VaultSyncService::applyDownload(ApplyPass &pass, const QString &rel, const MergeEntry &entry) {
    const QString file = localFile(rel);
    ensureApplyFolder(QFileInfo(file).absolutePath());
    const std::optional<QByteArray> before = readNoteBytesBeforeOverwrite(rel, file);
    if (before) {
        const Idx *scanned = pass.local().find(rel);
        // A hash other than the scanned one means the note was saved after the scan, so the plan
        // to download rests on an old state. The edit stays and the path is deferred. Only notes
        // are checked, since only for them are bytes read before.
        if (scanned && scanned->hash && crypto::sha256Hex(*before) != *scanned->hash) {
            pass.defer(rel);
            log(QStringLiteral("⏸ ") + rel +
                texts()->core_sync_local_edits_landed_during_sync());
            // Deferred and skipped paths count as done as well; otherwise the progress would never
            // reach the planned number.
            ++pass.downloadsDone;
            reportProgress(pass);
            co_return;
        }
    }

    ++m_localChanges.down;
    const std::optional<QString> tag = co_await remoteTagBeforeDownload(rel);
    const DownloadOutcome outcome = co_await downloadOver(rel, file, entry.idx.hash);
    if (outcome == DownloadOutcome::placed) {
        rememberRemoteTag(rel, tag);
        notePendingVersion(false, rel, entry.idx);
    }
    if (outcome == DownloadOutcome::missing) {
        log(QStringLiteral("⚠ ") + rel +
            texts()->core_sync_remote_file_not_found_skipped());
        // Only in a scan-fallback pass, and only for a live row without a hash, is the row
        // replaced by an empty one with time 0 and size 0. Other rows stay as planned.
        if (pass.scanFallback() && !entry.idx.hash && entry.idx.alive())
            pass.backfill(rel, Idx{0, 0, std::nullopt, false});
        ++pass.downloadsDone;
        reportProgress(pass);
        co_return;
    }
    if (outcome == DownloadOutcome::mismatch) {
        // The local file is untouched. Deferring keeps the index from claiming that this version
        // was applied.
        pass.defer(rel);
        log(QStringLiteral("⏸ ") + rel +
            texts()->core_sync_remote_bytes_do_not_match());
        ++pass.downloadsDone;
        reportProgress(pass);
        co_return;
    }
    traceNoteFileWrite(QStringLiteral("download"), rel, file);

    // The hook gets three versions: the downloaded file, the earlier local bytes and the last
    // common base. It must run before captureBaseNoteNow() below, which overwrites that base with
    // the new file.
    const QString baseCopy = baseNotesDir() + QLatin1Char('/') + rel.section(QLatin1Char('/'), -1);
    if (before && m_config.apply.onAfterDownloadRestore && QFileInfo(baseCopy).isFile()) {
        try {
            auto task = m_config.apply.onAfterDownloadRestore(rel, file, *before, baseCopy);
            const std::optional<QByteArray> restored = co_await std::move(task);
            throwIfStopped();
            if (restored) {
                // Goes in through a temporary too, so if the write fails the downloaded version
                // stays whole.
                replaceThroughTemporary(file, *restored, QStringLiteral(".restore.tmp"));
                traceNoteFileWrite(QStringLiteral("downloadRestore"), rel, file);
            }
        } catch (const SyncStopped &) {
            // Passed on explicitly: the general handler below would log the stop as a failed
            // restore and carry on with the pass.
            throw;
        } catch (const std::exception &e) {
            log(QStringLiteral("[mle-restore] ") + rel + QStringLiteral(": ") + errorMessage(e));
        }
    }

    evictImageCacheForRel(rel);
    captureBaseNoteNow(rel, file);
    // Compared after the restore, so a note that ends with the same bytes as before does not
    // disturb open editors.
    if (!sameBytesAfterDownload(before, file)) {
        notifyLocalNoteReplaced(rel, true);
        co_await notifyNoteFileSwapped(rel, before);
    }
    backfillIdxFromDisk(pass, rel, file);
    log(QStringLiteral("↓ ") + rel);
    ++pass.downloadsDone;
    reportProgress(pass);
}

// Moves the local file into the backup folder under its own relative path plus the time in ms:
// "notes/n1.json.enc" ends as "notes/n1.json.enc.deleted_1000". The time keeps repeated deletions
// of one path apart. For a note its history folder follows. Failures are thrown to applyDelete(),
// which logs them.
void VaultSyncService::moveLocalToBackups(const QString &rel, const MergeEntry &entry) {
    const QString file = localFile(rel);
    ++m_localChanges.del;
    const QString target =
        m_vaultDir + QStringLiteral("/daveruznotesBackups/") + rel + QStringLiteral(".deleted_") + QString::number(applyNowMs());
    ensureApplyFolder(QFileInfo(target).absolutePath());
    moveAside(file, target);
    log(texts()->core_sync_local_file_moved_to_trash() +
        rel);

    // Strips the last extension and then ".json" or ".md": "n1.json.enc" becomes "n1.json" and
    // then "n1", the name of the note's history folder.
    QString id = rel.section(QLatin1Char('/'), -1);
    const qsizetype dot = id.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        id.truncate(dot);
    if (id.endsWith(QLatin1StringView(".json")))
        id.chop(5);
    else if (id.endsWith(QLatin1StringView(".md")))
        id.chop(3);
    const QString history = m_vaultDir + QStringLiteral("/history/") + id;
    // The check for an empty id matters: for a name like ".json.enc" the path would be the history
    // folder itself, and the histories of all notes would be moved.
    if (rel.startsWith(QLatin1StringView("notes/")) && !id.isEmpty() && QFileInfo(history).isDir()) {
        const QString kept = m_vaultDir + QStringLiteral("/daveruznotesBackups/history");
        ensureApplyFolder(kept);
        moveAside(history, kept + QLatin1Char('/') + id + QStringLiteral(".deleted_") + QString::number(entry.idx.ts));
    }
}

// Handles both sides independently: the local file is moved aside and the remote one deleted if
// its row is live. A failure on either side is logged and neither keeps the other from being tried
// nor ends the pass.
QCoro::Task<void> VaultSyncService::applyDelete(ApplyPass &pass, const QString &rel, const MergeEntry &entry) {
    Q_UNUSED(pass);
    if (!isApplyMetaPath(rel) && QFileInfo::exists(localFile(rel))) {
        try {
            moveLocalToBackups(rel, entry);
        } catch (const std::exception &e) {
            qWarning("[Sync] local file %s not moved aside: %s", qPrintable(rel), qPrintable(errorMessage(e)));
        }
    }
    const Idx *remoteRow = pass.remote().find(rel);
    // Asked first because rememberRemoteTag() marks the tags as changed even when there is nothing
    // to remove, which would cause a needless write.
    if (m_fileTags.contains(rel))
        rememberRemoteTag(rel, std::nullopt);
    if (remoteRow && remoteRow->alive()) {
        QString failure;
        try {
            co_await m_config.client->deleteRemoteFile(m_config.vaultId, rel);
            log(texts()->core_sync_remote_file_deleted() +
                rel);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        if (!failure.isNull()) {
            error(texts()->core_sync_remote_delete_failed() +
                  rel + QStringLiteral(": ") + failure);
        }
    }
}

// Lets the merge hook try first and falls back to keeping both versions when there is no hook, it
// declines or it throws. If the hook reports the conflict as handled, nothing more happens here:
// progress and the planned row are then left to it.
QCoro::Task<void> VaultSyncService::applyConflict(ApplyPass &pass, const QString &rel, const MergeEntry &entry) {
    ++m_localChanges.conf;
    std::optional<QString> declineReason;
    if (m_config.apply.conflictMergeHook) {
        QString failure;
        try {
            auto task = m_config.apply.conflictMergeHook(*this, pass, rel, entry);
            const ConflictMergeResult result = co_await std::move(task);
            throwIfStopped();
            if (result.handled)
                co_return;
            declineReason = result.declineReason;
        } catch (const SyncStopped &) {
            throw;
        } catch (const std::exception &e) {
            failure = redactForLog(e);
        }
        if (!failure.isNull()) {
            log(QStringLiteral("[BlockMerge] ") + rel +
                texts()->core_sync_merge_attempt_failed() +
                failure);
            // Goes into the conflict record, so a merge that broke down can be told from one that
            // was declined for a reason of its own.
            declineReason = QStringLiteral("error");
        }
    }
    co_await keepBothVersions(pass, rel, entry, std::move(declineReason));
}

// Looks for an unresolved conflict copy of this path with the same bytes as the local file and
// gives its path, or an empty string. Sizes are compared first, and the local file is hashed at
// most once, when the first copy of equal size turns up. A copy that cannot be read is passed
// over.
QString VaultSyncService::openCopyHolding(const QString &rel, const QString &file) const {
    const qint64 size = QFileInfo(file).size();
    std::optional<QString> digest;
    for (const ConflictRecord &r : loadConflicts()) {
        if (r.resolved || r.originalPath != rel || QFileInfo(r.conflictPath).size() != size ||
            !QFileInfo(r.conflictPath).isFile())
            continue;
        try {
            if (!digest)
                digest = sha256Of(file);
            if (sha256Of(r.conflictPath) == *digest)
                return r.conflictPath;
        } catch (const std::exception &e) {
            qWarning("[Sync] conflict copy not compared: %s", qPrintable(redactForLog(e)));
        }
    }
    return QString();
}

// Saves the local version as a conflict copy, then downloads the remote one over the original
// path. A local file that is missing needs no copy, and the download simply fills the gap. Any
// failure to make the copy is thrown before the download starts.
QCoro::Task<void> VaultSyncService::keepBothVersions(ApplyPass &pass, QString rel, MergeEntry entry,
                                                     std::optional<QString> declineReason) {
    const QString file = localFile(rel);
    QString copyPath;
    if (QFileInfo(file).isFile())
        copyPath = openCopyHolding(rel, file);
    if (!copyPath.isEmpty()) {
        // A round that stopped after keeping this very version already made its copy.
        log(texts()->core_sync_conflict_local_copy_already_kept() +
            QFileInfo(copyPath).fileName());
    } else if (QFileInfo(file).isFile()) {
        // One time for both the file name and the record, so the two can be matched.
        const qint64 t = applyNowMs();
        const QString name = conflictCopyName(m_config.endpointFingerprint, rel, t);
        copyPath = conflictsDir() + QLatin1Char('/') + name;
        ensureApplyFolder(conflictsDir());
        // The copy is whole and flushed before anything replaces the local file; a failure
        // here leaves the pass with the local file untouched.
        writeFileAtomicStreamed(copyPath, [&file](const AtomicWriteSink &sink, const AtomicWritePatch &) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                throw IoError(QStringLiteral("Cannot read %1: %2").arg(file, in.errorString()));
            while (true) {
                // Pieces of 1 MiB keep a large attachment from being held in memory whole.
                const QByteArray piece = in.read(1 << 20);
                if (piece.isEmpty())
                    break;
                sink(piece);
            }
            // read() gives an empty piece both at the end and on an error. Without this check a
            // half-read file would pass for a complete copy, and the original would then be
            // replaced.
            if (in.error() != QFileDevice::NoError)
                throw IoError(QStringLiteral("Cannot read %1: %2").arg(file, in.errorString()));
        });
        log(texts()->core_sync_conflict_local_copy_saved_to() +
            name);
        // Recorded only once the copy exists, so no record points to a copy that was never
        // written.
        recordConflict(rel, copyPath, t, declineReason);
    }

    ensureApplyFolder(QFileInfo(file).absolutePath());
    // No check for late edits is needed as in applyDownload(): nothing is awaited since the copy
    // was made or found, and the copy holds the local version.
    const std::optional<QByteArray> before = readNoteBytesBeforeOverwrite(rel, file);
    const std::optional<QString> tag = co_await remoteTagBeforeDownload(rel);
    const DownloadOutcome outcome = co_await downloadOver(rel, file, entry.idx.hash);
    if (outcome == DownloadOutcome::placed) {
        rememberRemoteTag(rel, tag);
        notePendingVersion(false, rel, entry.idx);
    }
    if (outcome == DownloadOutcome::missing) {
        // The local file stays where it is, beside its copy, and the row is neither measured nor
        // deferred. After a refused upload, uploadRefused() sees this and defers the path itself.
        log(QStringLiteral("⚠ ") + rel +
            texts()->core_sync_remote_file_not_found_conflict());
        ++pass.downloadsDone;
        reportProgress(pass);
        co_return;
    }
    if (outcome == DownloadOutcome::mismatch) {
        pass.defer(rel);
        log(QStringLiteral("⏸ ") + rel +
            texts()->core_sync_remote_bytes_do_not_match());
        ++pass.downloadsDone;
        reportProgress(pass);
        co_return;
    }
    traceNoteFileWrite(QStringLiteral("keepBothDownload"), rel, file);
    evictImageCacheForRel(rel);
    captureBaseNoteNow(rel, file);
    if (!sameBytesAfterDownload(before, file)) {
        notifyLocalNoteReplaced(rel, true);
        // Tells the editors where the displaced text went; without a local file before the
        // download there is no copy to name.
        if (!copyPath.isEmpty())
            notifyLocalNoteDisplacedToCopy(rel, copyPath);
        co_await notifyNoteFileSwapped(rel, before);
    }
    // After a refused upload the row has no hash, so this is where the remote version's time, size
    // and hash are first learned.
    backfillIdxFromDisk(pass, rel, file);
    log(QStringLiteral("↓ ") + rel +
        texts()->core_sync_conflict_downloaded_remote_version());
    ++pass.downloadsDone;
    reportProgress(pass);
}

} // namespace zd::sync
