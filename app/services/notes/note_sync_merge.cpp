/*
 * Runs sync's note merge and layout restore against an open encrypted store. Both entry coroutines
 * turn the file path into a note id, pass the same gates (unlocked, index record present,
 * master-key wrap present, no note password), decrypt the versions, hand plain JSON to the sync
 * core and seal what comes back. Neither writes a note file: the caller gets bytes, a decline
 * reason or none. The factories at the end bind these coroutines and the index operations to a
 * store getter, which is asked again on each call.
 */
#include "services/notes/note_sync_merge.h"

#include "core/diagnostics/diagnostic_log.h"
#include "services/sync_join/cloud_join_checks.h"
#include "core/sync/sync_layout_restore.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/store_slot.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFileInfo>

namespace zd {

namespace {

using sync::BlockMergeDeclineReason;
using sync::BlockMergeOutcome;

BlockMergeOutcome declined(BlockMergeDeclineReason reason) {
    BlockMergeOutcome out;
    out.declineReason = reason;
    return out;
}

} // namespace

// Takes the part after the last slash and cuts at the last dot, at most twice. "x/ab.c.d" gives
// "ab", "ab.c" also gives "ab", and "a.b.c.d" keeps "a.b". A path ending in a slash, or a name
// such as ".c", gives an empty id, which both callers reject before they touch the store.
QString noteIdOfNoteFile(const QString &rel) {
    QString name = rel.section(QLatin1Char('/'), -1);
    for (int i = 0; i < 2; ++i) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            break;
        name.truncate(dot);
    }
    return name;
}

// The paths come by value because the coroutine frame must own them across the awaits. The store
// is only referenced, so it has to stay open until the task finishes. A decline is a normal
// outcome with a reason and no merged bytes; errors thrown by the store pass through to the
// awaiting caller.
QCoro::Task<BlockMergeOutcome> mergeNoteBlocksForSync(std::optional<QString> baseFile, QString localFile, QString rel,
                                                      QString remoteFile, EncryptedRepo &store) {
    const QString id = noteIdOfNoteFile(rel);
    if (id.isEmpty())
        co_return declined(BlockMergeDeclineReason::badPath);
    if (!store.isUnlocked())
        co_return declined(BlockMergeDeclineReason::vaultLocked);
    const bool record = co_await store.index().hasIndexRecord(id);
    if (!record)
        co_return declined(BlockMergeDeclineReason::recordMissing);
    const bool mkWrap = co_await store.index().hasMkWrap(id);
    if (!mkWrap)
        co_return declined(BlockMergeDeclineReason::mkWrapMissing);
    // A note with its own password stops here, before any file is read, because this path has no
    // password to hand to the decryption.
    const bool notePassword = co_await store.index().hasNotePassword(id);
    if (notePassword)
        co_return declined(BlockMergeDeclineReason::npLocked);
    if (!QFileInfo(localFile).isFile() || !QFileInfo(remoteFile).isFile())
        co_return declined(BlockMergeDeclineReason::fileMissing);
    const std::optional<Json> local = co_await store.notes().decryptPrimaryJsonFile(id, localFile);
    const std::optional<Json> remote = co_await store.notes().decryptPrimaryJsonFile(id, remoteFile);
    if (!local || !remote)
        co_return declined(BlockMergeDeclineReason::decryptFailed);
    // Keeps two cases apart that look the same to the merge, which gets a null base in both: no
    // base file was given, or one was given and did not decrypt. Only the second sets the flag,
    // and neither ends the merge, unlike an unreadable local or remote version.
    std::optional<Json> base;
    bool baseUnreadable = false;
    if (baseFile) {
        base = co_await store.notes().decryptPrimaryJsonFile(id, *baseFile);
        baseUnreadable = !base;
    }

    // The base pointer refers to the optional held in this frame, so that optional must stay
    // unchanged until the call returns.
    const sync::NoteDocumentMerge merge =
        sync::mergeNoteDocumentsForSync(base ? &*base : nullptr, *local, *remote, QDateTime::currentMSecsSinceEpoch());
    // Logged before the decline check, so a restore is on record even when the merge itself then
    // declines.
    if (!merge.restoreReport.isEmpty())
        DiagnosticLog::instance().recordStorage(QStringLiteral("mleRestore"), QStringLiteral("conflict-branch"), id,
                                                std::nullopt, merge.restoreReport);
    // The reason is dereferenced without a check: the merge has to set one whenever it returns no
    // note.
    if (!merge.mergedNote)
        co_return declined(*merge.declineReason);
    const std::optional<QString> sealed = co_await store.notes().encryptPrimaryJsonContent(id, *merge.mergedNote);
    if (!sealed)
        co_return declined(BlockMergeDeclineReason::encryptFailed);
    BlockMergeOutcome out;
    out.mergedBytes = sealed->toUtf8();
    out.mergedBlockCount = merge.mergedBlockCount;
    out.baseUnreadable = baseUnreadable;
    co_return out;
}

// Stricter than the merge about the base: a missing, absent or unreadable one ends the restore,
// since all three versions are needed to tell which fields to put back. Every early exit returns
// none without logging anything.
QCoro::Task<std::optional<QByteArray>> restoreMleFieldsAfterDownload(std::optional<QString> baseFile,
                                                                     QString downloadedFile, QByteArray localBefore,
                                                                     QString rel, EncryptedRepo &store) {
    const QString id = noteIdOfNoteFile(rel);
    if (id.isEmpty() || !store.isUnlocked() || !baseFile)
        co_return std::nullopt;
    const bool record = co_await store.index().hasIndexRecord(id);
    if (!record)
        co_return std::nullopt;
    const bool mkWrap = co_await store.index().hasMkWrap(id);
    if (!mkWrap)
        co_return std::nullopt;
    const bool notePassword = co_await store.index().hasNotePassword(id);
    if (notePassword)
        co_return std::nullopt;
    if (!QFileInfo(downloadedFile).isFile() || !QFileInfo(*baseFile).isFile())
        co_return std::nullopt;
    const std::optional<Json> downloaded = co_await store.notes().decryptPrimaryJsonFile(id, downloadedFile);
    // This device's version comes from the bytes passed in, not from a file, because the caller
    // took them before the download. The sealed form is text, hence the conversion from UTF-8.
    const std::optional<Json> local = co_await store.notes().decryptPrimaryJsonContent(id, QString::fromUtf8(localBefore));
    const std::optional<Json> base = co_await store.notes().decryptPrimaryJsonFile(id, *baseFile);
    if (!downloaded || !local || !base)
        co_return std::nullopt;
    const sync::MleRestoreResult restored = sync::restoreMleFields(&*base, *local, *downloaded);
    // An empty report means no field was put back. Returning none here avoids sealing the same
    // content again, which would give the caller new bytes for an unchanged note. A report that is
    // not empty must come with a restored document, which is dereferenced below.
    if (restored.report.isEmpty())
        co_return std::nullopt;
    DiagnosticLog::instance().recordStorage(QStringLiteral("mleRestore"), QStringLiteral("download-branch"), id,
                                            std::nullopt, restored.report.toString());
    const std::optional<QString> sealed = co_await store.notes().encryptPrimaryJsonContent(id, *restored.restored);
    if (!sealed)
        co_return std::nullopt;
    co_return sealed->toUtf8();
}

sync::BlockLevelMergeCallback noteBlockMergeCallback(std::function<EncryptedRepo *()> store,
                                                     std::function<void(int)> mergedBlocks) {
    // The captures live in the closure and not in the coroutine frame, so the callback object must
    // outlive the task it returns: mergedBlocks is still read after the await. The getter runs at
    // the start of each merge, so a store opened after this callback was made is found.
    return [store = std::move(store), mergedBlocks = std::move(mergedBlocks)](
               QString rel, QString localFile, QString remoteFile,
               std::optional<QString> baseFile) -> QCoro::Task<BlockMergeOutcome> {
        EncryptedRepo &repo = requireStore(store ? store() : nullptr);
        const BlockMergeOutcome outcome = co_await mergeNoteBlocksForSync(std::move(baseFile), std::move(localFile),
                                                                          std::move(rel), std::move(remoteFile), repo);
        // Runs for declined outcomes too, so the receiver is called once for each merge that
        // finishes without throwing.
        if (mergedBlocks)
            mergedBlocks(outcome.mergedBlockCount);
        co_return outcome;
    };
}

std::function<QCoro::Task<std::optional<QByteArray>>(QString, QString, QByteArray, QString)>
afterDownloadRestoreCallback(std::function<EncryptedRepo *()> store) {
    // The base path arrives as a plain string and so always becomes a set optional. An empty path
    // is therefore turned away by the file check in the restore, not by its test for a missing
    // base. As above, the closure must outlive the task.
    return [store = std::move(store)](QString rel, QString downloadedFile, QByteArray before,
                                      QString baseFile) -> QCoro::Task<std::optional<QByteArray>> {
        EncryptedRepo &repo = requireStore(store ? store() : nullptr);
        co_return co_await restoreMleFieldsAfterDownload(std::move(baseFile), std::move(downloadedFile),
                                                         std::move(before), std::move(rel), repo);
    };
}

namespace {
// An empty getter and a getter that returns null are treated alike: both raise.
EncryptedRepo &openStore(const std::function<EncryptedRepo *()> &store) {
    EncryptedRepo *repo = store ? store() : nullptr;
    if (!repo)
        throw StateError(QStringLiteral("FileService not initialized"));
    return *repo;
}
// The index works on plain Json and the sync core on OwnedJson. These two helpers copy item by
// item, keeping order and duplicates, so neither side shares storage with the other's list.
QList<Json> plainItems(const sync::MetaItems &items) {
    QList<Json> out;
    out.reserve(items.size());
    for (const OwnedJson &item : items)
        out << item.get();
    return out;
}
sync::MetaItems ownedItems(const QList<Json> &items) {
    sync::MetaItems out;
    out.reserve(items.size());
    for (const Json &item : items)
        out << OwnedJson(item);
    return out;
}
} // namespace

// Each source holds its own copy of the getter and resolves the store when called, so the struct
// can be built before a store is open. The coroutine sources keep a reference to that store across
// their await, and it must not be closed meanwhile.
sync::VaultMetaSources vaultMetaSourcesFor(std::function<EncryptedRepo *()> store) {
    sync::VaultMetaSources sources;
    sources.localItems = [store] { return ownedItems(openStore(store).index().exportIndexItemsForSync()); };
    sources.ownItemsFilter = [store](sync::MetaItems items) -> QCoro::Task<sync::MetaItems> {
        EncryptedRepo &repo = openStore(store);
        const QList<Json> own = co_await repo.index().filterOwnVaultItems(plainItems(items));
        co_return ownedItems(own);
    };
    sources.writeLocalIndex = [store](sync::MetaItems items) -> QCoro::Task<void> {
        EncryptedRepo &repo = openStore(store);
        co_await repo.index().mergeIndexFromSync(plainItems(items));
    };
    // Answers false where the other sources raise: no store or a locked one simply means the wrap
    // does not open. The unlocked test must stay ahead of the key access, which short-circuiting
    // ensures.
    sources.mkWrapOpens = [store](const Json &wrap) {
        EncryptedRepo *repo = store ? store() : nullptr;
        return repo && repo->isUnlocked() && sync::mkWrapOpensWith(repo->tagFileKey())(wrap);
    };
    return sources;
}

} // namespace zd
