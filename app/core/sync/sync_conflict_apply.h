#pragma once
// What the apply step does with a `conflict` entry before it keeps both versions: a note file
// is merged block by block through the vault's merge callback, a tag file through the tag
// file merge. The result plugs into the apply step's conflict hook.
#include "core/sync/note_block_merge.h"
#include "core/sync/sync_apply.h"
#include "core/sync/sync_client.h"

#include <functional>
#include <memory>

namespace zd::sync {

class TagFileSync;

// (path, local file, downloaded remote file, base copy or none) -> the merge's outcome. It
// may raise; the apply step then records the reason "error".
using BlockLevelMergeCallback =
    std::function<QCoro::Task<BlockMergeOutcome>(QString, QString, QString, std::optional<QString>)>;

struct ConflictHandlingConfig {
    std::shared_ptr<SyncClient> client; // the service's client
    BlockLevelMergeCallback onBlockLevelMerge; // unset: note files are never merged
    std::shared_ptr<TagFileSync> tagFiles;     // unset: tag files are never merged
    std::function<void(const QString &)> log;   // the service's notice callback
    std::function<void(const QString &)> error; // the service's error callback
};

// The hook for `SyncApplyCallbacks::conflictMergeHook`.
ConflictMergeHook makeConflictMergeHook(ConflictHandlingConfig config);

// The hook's work for one entry; see makeConflictMergeHook.
QCoro::Task<ConflictMergeResult> handleConflictBeforeKeepingBoth(ConflictHandlingConfig config,
                                                                 VaultSyncService &service, ApplyPass &pass,
                                                                 QString path, MergeEntry entry);

} // namespace zd::sync
