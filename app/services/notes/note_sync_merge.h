#pragma once
// The vault side of sync's note merges: decrypting the versions of a note with the open
// store's keys, merging them block by block (layout fields an older writer dropped put back
// first), and sealing the result; and the same layout restore after a plain download.
#include "core/sync/note_block_merge.h"
#include "core/sync/sync_conflict_apply.h"
#include "core/sync/vault_meta_sync.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

class EncryptedRepo;

// The note id of a note file path: its file name without the two extensions.
QString noteIdOfNoteFile(const QString &rel);

// Declines, in this order: an empty note id, a locked vault, no index record, no master-key
// wrap, a note password, a missing local or remote file, a version that does not decrypt,
// a merge that declines (including a block both sides changed differently), a failed
// encryption. A base that does not decrypt is left out and reported as unreadable.
QCoro::Task<sync::BlockMergeOutcome> mergeNoteBlocksForSync(std::optional<QString> baseFile, QString localFile,
                                                            QString rel, QString remoteFile, EncryptedRepo &store);

// The downloaded file's content with this device's layout fields restored, or none when
// nothing needed restoring or a precondition fails (the download then stays as it is).
QCoro::Task<std::optional<QByteArray>> restoreMleFieldsAfterDownload(std::optional<QString> baseFile,
                                                                     QString downloadedFile, QByteArray localBefore,
                                                                     QString rel, EncryptedRepo &store);

// The sync service's block-merge callback over the store the getter gives; raises a
// StateError while no store is open. `mergedBlocks`, when given, receives each merge's count.
sync::BlockLevelMergeCallback noteBlockMergeCallback(std::function<EncryptedRepo *()> store,
                                                     std::function<void(int)> mergedBlocks = {});
// The apply step's after-download restore over the same store.
std::function<QCoro::Task<std::optional<QByteArray>>(QString, QString, QByteArray, QString)>
afterDownloadRestoreCallback(std::function<EncryptedRepo *()> store);

// The vault metadata sync's side of the store the getter gives: its index records, the ones
// that belong to this vault, the merged list taken back into the index, and whether a key
// wrap opens with the store's master key. Each raises a StateError while no store is open.
sync::VaultMetaSources vaultMetaSourcesFor(std::function<EncryptedRepo *()> store);

} // namespace zd
