#pragma once
// What one pass over a merge plan carries while it applies the plan to the vault folder and
// the remote, and the callbacks through which the pass tells the rest of the app about
// replaced notes. The pass itself is VaultSyncService::applyActions.
#include "core/sync/sync_index.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zd::sync {

class VaultSyncService;

// What the rounds changed in the vault folder since the status line last read it.
struct SyncLocalChanges {
    int down = 0; // downloads started
    int del = 0;  // local files moved away by a delete
    int conf = 0; // conflict entries met
    bool vmeta = false;     // the local index was rewritten from the remote vault metadata
    bool untracked = false; // some round's counts are unknown: take it as a change
};

// The state of one apply pass; gone when the pass ends.
class ApplyPass {
public:
    ApplyPass(MergeResult &plan, bool scanFallback, const Catalogue &local, const Catalogue &remote)
        : m_plan(plan), m_scanFallback(scanFallback), m_local(local), m_remote(remote) {}

    MergeResult &plan() { return m_plan; }
    bool scanFallback() const { return m_scanFallback; }
    const Catalogue &local() const { return m_local; }
    const Catalogue &remote() const { return m_remote; }

    // The transfer of the path waits for the next round: the path leaves the pass as `defer`.
    void defer(const QString &path);
    bool isDeferred(const QString &path) const { return m_deferredSet.contains(path); }
    // A row measured on disk during the pass; it replaces the planned row at the end.
    void backfill(const QString &path, const Idx &row) { m_backfilled.insert(path, row); }
    const Catalogue &backfilled() const { return m_backfilled; }
    // Writes the deferrals and the measured rows into the plan (the closing step).
    void close();

    int uploadsPlanned = 0;
    int downloadsPlanned = 0;
    int uploadsDone = 0;
    int downloadsDone = 0;

private:
    MergeResult &m_plan;
    bool m_scanFallback;
    const Catalogue &m_local;
    const Catalogue &m_remote;
    std::vector<QString> m_deferredOrder;
    QSet<QString> m_deferredSet;
    Catalogue m_backfilled;
};

// What the conflict merge hook did with a `conflict` entry.
struct ConflictMergeResult {
    // True: the hook settled the entry itself (merged and uploaded, or deferred) and counted
    // its progress; the apply step does nothing more for it. False: both versions are kept.
    bool handled = false;
    // Why no automatic merge was made; recorded with the conflict copy.
    std::optional<QString> declineReason;
};

// The single place where block-level note merges and tag-file merges plug into the apply
// step's conflict path. Called for every `conflict` entry before both versions are kept.
// It may use the service's note-file operations and the pass (defer, backfill, counters).
// An error it raises is logged and the entry falls back to keeping both versions.
using ConflictMergeHook =
    std::function<QCoro::Task<ConflictMergeResult>(VaultSyncService &service, ApplyPass &pass, QString path,
                                                   MergeEntry entry)>;

// How a download over a local file ended.
enum class DownloadOutcome {
    placed,   // the local file now holds the remote bytes
    missing,  // the remote file is not there ("404"); the local file is unchanged
    mismatch, // the bytes did not hash to the row; the local file is unchanged
};

// Callbacks the apply step uses; each may be unset.
struct SyncApplyCallbacks {
    // uploadsPlanned, downloadsPlanned, uploadsDone, downloadsDone.
    std::function<void(int, int, int, int)> onProgress;
    // (path, local file, bytes before the download, base copy file): bytes that restore the
    // note's own layout fields over the downloaded file, or none.
    std::function<QCoro::Task<std::optional<QByteArray>>(QString, QString, QByteArray, QString)> onAfterDownloadRestore;
    // (note id, from a sync round)
    std::function<void(const QString &, bool)> onNoteReplaced;
    // (note id, conflict copy path)
    std::function<void(const QString &, const QString &)> onNoteDisplaced;
    // (path, bytes before the swap or none): lets open editors reconcile unsaved edits.
    std::function<QCoro::Task<void>(QString, std::optional<QByteArray>)> onExternalNoteSwap;
    // Drops cached images of a note whose attachments changed.
    std::function<void(const QString &noteId)> evictImageCache;
    // The diagnostics storage trace: whether it is on, and (action, result, note id, detail).
    std::function<bool()> storageTraceOn;
    std::function<void(const QString &, const QString &, const QString &, const QString &)> recordStorage;
    // The number of unresolved conflicts after a resolution (0: synced).
    std::function<void(int)> onConflictCountChanged;
    ConflictMergeHook conflictMergeHook;
};

} // namespace zd::sync
