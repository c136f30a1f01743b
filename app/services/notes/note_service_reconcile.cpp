// The note service's side of note files replaced from outside the editor (sync, direct
// rewrites): the disk generation and lineage of open notes, and what becomes of a pending
// save that a replacement made stale.
#include "services/notes/block_level_merge.h"
#include "core/tags/tag_service.h"
#include "utils/lifetime.h"
#include "services/notes/note_service.h"
#include "services/notes/note_store.h"
#include "core/diagnostics/diagnostic_log.h"
#include "services/vault/primary_json_util.h"
#include "utils/errors.h"

#include <QDebug>
#include <QMetaObject>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

const QString kReconcile = QStringLiteral("reconcilePJ");

// Logs one outcome of a reconciliation under the shared kReconcile label; detail carries the
// reason or the error text where there is one.
void storageLine(const QString &result, const QString &noteId, const std::optional<QString> &detail = std::nullopt) {
    DiagnosticLog::instance().recordStorage(kReconcile, result, noteId, std::nullopt, detail);
}

// Counts the top-level entries of doc.root and gives 0 for any other shape, so a malformed
// document counts as small and is hashed at once by onEditorDocLoaded.
qint64 rootSize(const SharedJson &doc) {
    const Json &d = doc.get();
    if (d.is_object() && d.contains("doc") && d["doc"].is_object() && d["doc"].contains("root") && d["doc"]["root"].is_array())
        return static_cast<qint64>(d["doc"]["root"].size());
    return 0;
}

} // namespace

// Returns the hash of the document that the open editor's content descends from, or nullopt when
// none is known. A written document is hashed only on first demand and then replaced by its hash,
// so later calls take the first branch.
std::optional<QString> NoteService::lineageHash(const QString &noteId) {
    if (const auto it = m_lineageCanonHash.constFind(noteId); it != m_lineageCanonHash.constEnd())
        return *it;
    if (const auto it = m_lineageWrittenDoc.constFind(noteId); it != m_lineageWrittenDoc.constEnd()) {
        // Hash before removing: the iterator dies with the entry, and a throw here leaves the
        // document in place for another try.
        const QString hash = canonHashOf(*it);
        m_lineageWrittenDoc.remove(noteId);
        m_lineageCanonHash.insert(noteId, hash);
        return hash;
    }
    return std::nullopt;
}

// Marks the note as open, restarts its lineage from the loaded document and returns the disk
// generation that the editor now stands on. The load count raised here is what onEditorClosed
// compares to recognise an outdated close.
qint64 NoteService::onEditorDocLoaded(const QString &noteId, const std::optional<SharedJson> &loadedPrimaryJson) {
    m_openEditorNoteIds.insert(noteId);
    ++m_editorLoads[noteId];
    m_lineageBaseBytes.remove(noteId);
    m_lineageBaseUnverified.remove(noteId);
    const auto pending = m_pendingSaves.constFind(noteId);
    // A waiting save with a real edit still descends from the earlier lineage, so that lineage
    // must survive this load. A reload re-emit does not count as such an edit.
    const bool realSavePending = pending != m_pendingSaves.constEnd() && pending->origin != PrimaryJsonWriteOrigin::reloadReemit;
    if (!realSavePending) {
        m_lineageWrittenDoc.remove(noteId);
        m_lineageCanonHash.remove(noteId);
        // The cut is by top-level entries: 999 are hashed inline, 1000 go through the event queue.
        if (loadedPrimaryJson && rootSize(*loadedPrimaryJson) >= 1000) {
            // A large document's hash is taken after the load has been shown.
            const SharedJson loaded = *loadedPrimaryJson;
            // The queued call runs later, so it holds its own copy of the document and checks this
            // token before it touches any member.
            std::weak_ptr<bool> alive = m_alive;
            QMetaObject::invokeMethod(
                this,
                [this, alive, noteId, loaded] {
                    if (!stillAlive(alive))
                        return;
                    try {
                        const auto state = m_diskStates.constFind(noteId);
                        const Json &meta = loaded.get().contains("meta") ? loaded.get()["meta"] : Json();
                        // A missing or non-numeric updated_at becomes -1, which sends the code to
                        // hashing the loaded document unless the recorded state holds -1 too.
                        const qint64 loadedAt =
                            meta.is_object() && meta.contains("updated_at") && meta["updated_at"].is_number()
                                ? meta["updated_at"].get<qint64>()
                                : -1;
                        const std::optional<PrimaryJsonDiskState> disk = diskState(noteId);
                        // Equal timestamps let the recorded hash stand in for a costly new one.
                        // With 500 loaded and 500 recorded it is reused; with 600 recorded the
                        // loaded document itself is hashed.
                        if (state != m_diskStates.constEnd() && disk && disk->updatedAt == loadedAt)
                            m_lineageCanonHash.insert(noteId, disk->canonHash);
                        else
                            m_lineageCanonHash.insert(noteId, canonHashOf(loaded));
                    } catch (const std::exception &e) {
                        qWarning().noquote() << QStringLiteral("[NoteService] lineage of %1 not taken: %2").arg(noteId, errorMessage(e));
                    }
                },
                Qt::QueuedConnection);
        } else if (loadedPrimaryJson) {
            try {
                m_lineageCanonHash.insert(noteId, canonHashOf(*loadedPrimaryJson));
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[NoteService] lineage of %1 not taken: %2").arg(noteId, errorMessage(e));
            }
        }
    }
    return diskGenOf(noteId);
}

// Forgets the lineage of a closed note. If the note was loaded again since the close was issued,
// say count 3 against loadsAtClose 2, the call does nothing, so it cannot wipe the state of the
// newer editor. Without a count it closes unconditionally.
void NoteService::onEditorClosed(const QString &noteId, std::optional<qint64> loadsAtClose) {
    if (loadsAtClose && editorLoadCount(noteId) != *loadsAtClose)
        return;
    m_openEditorNoteIds.remove(noteId);
    m_lineageCanonHash.remove(noteId);
    m_lineageWrittenDoc.remove(noteId);
    m_lineageBaseBytes.remove(noteId);
    m_lineageBaseUnverified.remove(noteId);
}

// Drops generations, lineage and open marks for all notes at once. The load counters are not
// reset, so they keep rising and a late close can still be told from a current one.
void NoteService::resetSwapReconcileState() {
    m_diskGenerations.clear();
    m_lineageCanonHash.clear();
    m_lineageWrittenDoc.clear();
    m_lineageBaseBytes.clear();
    m_lineageBaseUnverified.clear();
    m_openEditorNoteIds.clear();
}

// Handles a note file replaced from outside. The replacement is recorded first, then the replaced
// bytes are kept as a merge base if they match the editor's lineage, and reconciliation comes last
// because it needs both.
QCoro::Task<void> NoteService::handleExternalNoteSwap(QString noteId, std::optional<QByteArray> previousBytes) {
    recordOutsideReplacement(noteId);
    const bool interested = m_pendingSaves.contains(noteId) || m_openEditorNoteIds.contains(noteId);
    // Only the first matching version is kept. If the editor loaded A and the disk goes from A to
    // B to C, the first swap stores A and the second must not overwrite it with B, from which the
    // edit does not descend.
    if (interested && previousBytes && !m_lineageBaseBytes.contains(noteId)) {
        try {
            const std::optional<QString> lineage = lineageHash(noteId);
            NoteStore *store = NoteStore::current();
            if (lineage && store && !store->isUnlocked()) {
                // Locked: the bytes cannot be checked now; the reconciliation after the
                // unlock checks them before merging.
                m_lineageBaseBytes.insert(noteId, *previousBytes);
                m_lineageBaseUnverified.insert(noteId);
            } else if (lineage && store) {
                const std::optional<SharedJson> before = co_await store->decryptPrimaryJsonContent(noteId, *previousBytes);
                // The replaced file may already differ from what the editor loaded; merging
                // against such a base would misread which side made a change.
                if (before && canonHashOf(*before) == *lineage)
                    m_lineageBaseBytes.insert(noteId, *previousBytes);
            }
        } catch (const std::exception &e) {
            // A failure here costs only the merge base. Reconciliation still runs and can fall
            // back to a conflict copy.
            qWarning().noquote() << QStringLiteral("[NoteService] replaced version of %1 not kept: %2").arg(noteId, errorMessage(e));
        }
    }
    co_await reconcileStalePending(noteId);
}

// Acts only on a pending save whose expected disk generation no longer matches the current one.
// With a locked or absent store the save stays queued, untouched, for a later call.
QCoro::Task<void> NoteService::reconcileStalePending(QString noteId) {
    const auto it = m_pendingSaves.constFind(noteId);
    if (it == m_pendingSaves.constEnd() || !it->expectedDiskGen || *it->expectedDiskGen == diskGenOf(noteId))
        co_return;
    NoteStore *store = NoteStore::current();
    if (!store || !store->isUnlocked())
        co_return;
    // The save leaves the map before the first wait, so an edit arriving meanwhile can queue under
    // the same id, and its timer is cancelled so that it does not fire for the stale save.
    PrimaryJsonPending pending = m_pendingSaves.take(noteId);
    cancelTimer(noteId);
    if (pending.origin == PrimaryJsonWriteOrigin::reloadReemit)
        co_return;
    const bool resolved = co_await resolveStalePending(pending);
    if (resolved)
        co_return;
    // A newer save took the slot during the wait, so the old one cannot go back without
    // overwriting it and is reported as lost. Otherwise it returns unchanged, with its old
    // expected generation, for another attempt.
    if (m_pendingSaves.contains(noteId))
        reportStalePendingLoss(noteId, QStringLiteral("displaced-during-reconcile"));
    else
        m_pendingSaves.insert(noteId, pending);
}

// Tries to merge the stale save into the file on disk and, where that is not possible, hands it
// over as a conflict copy. True means the edit is stored one way or the other; false, also after
// an exception, tells reconcileStalePending to keep it.
QCoro::Task<bool> NoteService::resolveStalePending(PrimaryJsonPending pending) {
    const QString noteId = pending.noteId;
    try {
        // Starts as true so that a missing store or a failed query counts as password-protected:
        // no merge is tried and the edit goes to a conflict copy.
        bool notePassword = true;
        try {
            if (NoteStore *store = NoteStore::current())
                notePassword = co_await store->hasNotePassword(noteId);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NoteService] note password of %1 unknown: %2").arg(noteId, errorMessage(e));
        }
        // These bytes were stored while the store was locked. They get the hash check now, and a
        // missing lineage, failed decryption or different hash removes them, which leads to the
        // no-lineage-base reason below.
        if (m_lineageBaseUnverified.contains(noteId)) {
            m_lineageBaseUnverified.remove(noteId);
            const std::optional<QString> lineage = lineageHash(noteId);
            const QByteArray bytes = m_lineageBaseBytes.value(noteId);
            std::optional<SharedJson> before;
            if (lineage)
                before = co_await NoteStore::to().decryptPrimaryJsonContent(noteId, bytes);
            if (!before || canonHashOf(*before) != *lineage)
                m_lineageBaseBytes.remove(noteId);
        }
        const auto base = m_lineageBaseBytes.constFind(noteId);
        const bool hasBase = base != m_lineageBaseBytes.constEnd();
        std::optional<SharedJson> merged;
        // The bytes are passed by value, so the merge keeps its own copy even if the map changes
        // while it waits.
        if (!notePassword && hasBase)
            merged = co_await mergeStalePendingWithDisk(pending, *base);
        if (merged)
            co_return co_await writeReconciledMerge(noteId, *merged);
        const QString reason = notePassword ? QStringLiteral("np-locked")
                               : !hasBase   ? QStringLiteral("no-lineage-base")
                                            : QStringLiteral("merge-failed");
        co_return co_await emitStalePendingArtifact(pending, reason);
    } catch (...) {
        // A failed merge write also ends here, without trying a conflict copy; the save goes back
        // to the caller.
        storageLine(QStringLiteral("error"), noteId, errorMessage(std::current_exception()));
    }
    co_return false;
}

// Three-way merge of the replaced version, the pending edit and the current file. Gives nullopt if
// either stored version cannot be read or the block merge yields no result.
QCoro::Task<std::optional<SharedJson>> NoteService::mergeStalePendingWithDisk(PrimaryJsonPending pending, QByteArray baseBytes) {
    NoteStore &store = NoteStore::to();
    const QString noteId = pending.noteId;
    const std::optional<SharedJson> base = co_await store.decryptPrimaryJsonContent(noteId, baseBytes);
    if (!base)
        co_return std::nullopt;
    const std::optional<SharedJson> disk = co_await store.readPrimaryJson(noteId, std::nullopt);
    if (!disk)
        co_return std::nullopt;
    const Json baseCanon = canonicalizePrimaryJson(base->get());
    const Json diskCanon = canonicalizePrimaryJson(disk->get());
    qint64 diskUpdated = 0;
    if (diskCanon.contains("meta") && diskCanon["meta"].is_object() && diskCanon["meta"].contains("updated_at") &&
        diskCanon["meta"]["updated_at"].is_number())
        diskUpdated = diskCanon["meta"]["updated_at"].get<qint64>();

    // The local side starts as a copy of the disk version, so only its doc and updated_at can
    // differ from it and other metadata raises no conflict.
    Json local = diskCanon;
    Json doc = Json::object();
    // Set first as a default; a payload_kind in the pending document overwrites it in the loop.
    doc["payload_kind"] = "blocks_v2_primary";
    if (pending.doc.get().is_object())
        for (auto it = pending.doc.get().begin(); it != pending.doc.get().end(); ++it)
            doc[it.key()] = it.value();
    local["doc"] = canonicalizePrimaryJson(doc);
    Json meta = diskCanon.contains("meta") && diskCanon["meta"].is_object() ? diskCanon["meta"] : Json::object();
    const qint64 now = m_clock.nowMs();
    // Keeps the local time strictly above the disk's even if the clock lags: disk 1000 and now 900
    // give 1001, while now 1500 gives 1500.
    meta["updated_at"] = diskUpdated >= now ? diskUpdated + 1 : now;
    local["meta"] = meta;

    BlockLevelMergeResult result = blockLevelMerge(baseCanon, local, diskCanon, now);
    if (!result.merged)
        co_return std::nullopt;
    co_return SharedJson(std::move(*result.merged));
}

// Writes the merged document and brings the service's caches in line with it. Only a failed write
// throws; once the file is written, later failures are logged, since a false or a throw would
// requeue an edit that is already stored.
QCoro::Task<bool> NoteService::writeReconciledMerge(QString noteId, SharedJson merged) {
    NoteStoreWriteOptions w;
    w.mutateMeta = [](IndexRecord &) {};
    // The mark covers exactly the duration of the write. The exception is held back so that the
    // mark is removed on failure too, before the rethrow.
    m_selfWriteIds.insert(noteId);
    std::exception_ptr error;
    try {
        co_await NoteStore::to().writePrimaryJson(noteId, merged, std::move(w));
    } catch (...) {
        error = std::current_exception();
    }
    m_selfWriteIds.remove(noteId);
    if (error)
        std::rethrow_exception(error);
    m_lastWrittenAt.insert(noteId, m_clock.nowMs());
    m_lastContentHash.remove(noteId);
    m_storedFrom.remove(noteId);
    cacheStore(noteId, merged);
    try {
        recordDiskState(noteId, merged);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteService] recordDiskState of %1 failed: %2").arg(noteId, errorMessage(e));
    }
    // The file now holds a merge result rather than the document the editor descends from, so the
    // old lineage no longer applies.
    m_lineageCanonHash.remove(noteId);
    m_lineageWrittenDoc.remove(noteId);
    if (onPrimaryJsonWritten) {
        try {
            onPrimaryJsonWritten(noteId);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NoteService] onPrimaryJsonWritten hook failed: ") + errorMessage(e);
        }
    }
    storageLine(QStringLiteral("merged"), noteId);
    co_return true;
}

// Hands the edit to a conflict-copy sink and returns whether the sink kept it.
// onStalePendingArtifact takes precedence and receives a fully built document;
// stalePendingArtifact receives the pending save itself. With neither set, the result is false.
QCoro::Task<bool> NoteService::emitStalePendingArtifact(PrimaryJsonPending pending, QString reason) {
    const QString noteId = pending.noteId;
    if (!onStalePendingArtifact && !stalePendingArtifact) {
        storageLine(QStringLiteral("artifact-no-sink"), noteId, reason);
        co_return false;
    }
    bool kept = false;
    if (onStalePendingArtifact) {
        const NoteMeta &meta = pending.entry->meta();
        PrimaryJsonBuildOptions opt = buildOptionsFor(meta, noteId, false);
        opt.diskTagCreatedAt.reset();
        const SharedJson document(zd::buildV2PrimaryJson(pending.doc.get(), meta, noteId, opt, m_clock.nowMs(),
                                                      tagsOf(pending.tags, "Keeping a conflict copy")));
        kept = co_await onStalePendingArtifact(noteId, document, reason);
    } else {
        kept = co_await stalePendingArtifact(pending, reason);
    }
    storageLine(kept ? QStringLiteral("artifact") : QStringLiteral("artifact-failed"), noteId, reason);
    co_return kept;
}

// Last resort when an edit could be neither merged nor kept. The log entries come before the
// optional hook, so the loss is on record even if the hook throws.
void NoteService::reportStalePendingLoss(const QString &noteId, const QString &reason) {
    storageLine(QStringLiteral("lost"), noteId, reason);
    qWarning().noquote() << QStringLiteral("[NoteService] an unsaved edit of %1 could not be preserved (%2)").arg(noteId, reason);
    if (!onStalePendingLost)
        return;
    try {
        onStalePendingLost(noteId, reason);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteService] onStalePendingLost hook failed: ") + errorMessage(e);
    }
}

// Handles a stale save pushed out by another one: no merge is tried, only a conflict copy. The
// service may be destroyed during the wait, so alive is checked before self is used again, in the
// catch block as well.
QCoro::Task<void> NoteService::resolveDisplacedStalePending(NoteService *self, PrimaryJsonPending pending,
                                                            std::weak_ptr<bool> alive) {
    if (pending.origin == PrimaryJsonWriteOrigin::reloadReemit)
        co_return;
    const QString noteId = pending.noteId;
    try {
        const bool kept = co_await self->emitStalePendingArtifact(pending, QStringLiteral("displaced"));
        if (!stillAlive(alive))
            co_return;
        if (!kept)
            self->reportStalePendingLoss(noteId, QStringLiteral("displaced-artifact-failed"));
    } catch (const std::exception &e) {
        if (!stillAlive(alive))
            co_return;
        qWarning().noquote() << QStringLiteral("[NoteService] displaced edit of %1: %2").arg(noteId, errorMessage(e));
        self->reportStalePendingLoss(noteId, QStringLiteral("displaced-artifact-error"));
    }
}

} // namespace zd
