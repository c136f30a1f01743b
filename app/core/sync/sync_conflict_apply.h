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
struct VaultSyncServiceConfig;

// (path, local file, downloaded remote file, base copy or none) -> the merge's outcome. It
// may raise; the apply step then records the reason "error".
using BlockLevelMergeCallback =
    std::function<QCoro::Task<BlockMergeOutcome>(QString, QString, QString, std::optional<QString>)>;

struct ConflictHandlingConfig {
    BlockLevelMergeCallback onBlockLevelMerge; // unset: note files are never merged
    std::shared_ptr<TagFileSync> tagFiles;     // unset: tag files are never merged
};

// The hook for `SyncApplyCallbacks::conflictMergeHook`. It reaches the remote through the
// service's client and writes the service's log and error lines.
ConflictMergeHook makeConflictMergeHook(ConflictHandlingConfig config);

// Installs the hook into a service's config and, with tag files, the tag-file steps of a
// round: after each read of the remote index the plain-text tag files of older versions are
// fetched (and, once the vault has joined, leftovers removed from the remote); after the apply
// step the tag base copies follow the settled plan.
void installConflictHandling(VaultSyncServiceConfig &config, ConflictHandlingConfig handling);

// The hook's work for one entry; see makeConflictMergeHook.
QCoro::Task<ConflictMergeResult> handleConflictBeforeKeepingBoth(ConflictHandlingConfig config,
                                                                 VaultSyncService &service, ApplyPass &pass,
                                                                 QString path, MergeEntry entry);

} // namespace zd::sync
