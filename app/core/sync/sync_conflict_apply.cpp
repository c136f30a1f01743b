#include "core/sync/sync_conflict_apply.h"

#include "core/crypto/crypto.h"
#include "core/sync/sync_texts.h"
#include "core/sync/tag_file_sync.h"
#include "core/sync/vault_sync_service.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zd::sync {

namespace {

void removeScratch(const QString &path) {
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qWarning("[BlockMerge] scratch file %s not removed", qPrintable(QFileInfo(path).fileName()));
}

std::optional<QByteArray> readIfThere(const QString &file) {
    QFile f(file);
    if (!f.exists())
        return std::nullopt;
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("[BlockMerge] cannot read %s: %s", qPrintable(QFileInfo(file).fileName()), qPrintable(f.errorString()));
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        qWarning("[BlockMerge] cannot read %s: %s", qPrintable(QFileInfo(file).fileName()), qPrintable(f.errorString()));
        return std::nullopt;
    }
    return bytes;
}

// Records the merged file's row, measured after its upload, unless it changed in between:
// the planned row is the remote version's, which the merge replaced.
void recordMergedRow(ApplyPass &pass, const QString &path, const QString &file, const QFileInfo &first,
                     const QByteArray &bytes) {
    QFileInfo second(file);
    second.refresh();
    if (second.isFile() && second.lastModified() == first.lastModified() &&
        second.lastModified().timeSpec() == first.lastModified().timeSpec() && second.size() == first.size() &&
        first.size() == bytes.size())
        pass.backfill(path, Idx{first.lastModified().toMSecsSinceEpoch(), first.size(), crypto::sha256Hex(bytes), false});
}

// After this device's own upload: the remote version it now knows, so that its next upload of
// the file is not refused as if another device had written it.
QCoro::Task<void> rememberUploadedTag(VaultSyncService &service, QString path) {
    std::optional<QString> tag;
    try {
        tag = co_await service.client()->remoteFileEtag(service.vaultId(), path);
    } catch (const std::exception &e) {
        qWarning("[BlockMerge] version tag of %s not read: %s", qPrintable(path), qPrintable(service.redactForLog(e)));
    }
    service.rememberRemoteTag(path, tag);
}

} // namespace

ConflictMergeHook makeConflictMergeHook(ConflictHandlingConfig config) {
    return [config = std::move(config)](VaultSyncService &service, ApplyPass &pass, QString path,
                                        MergeEntry entry) -> QCoro::Task<ConflictMergeResult> {
        co_return co_await handleConflictBeforeKeepingBoth(config, service, pass, std::move(path), std::move(entry));
    };
}

void installConflictHandling(VaultSyncServiceConfig &config, ConflictHandlingConfig handling) {
    if (std::shared_ptr<TagFileSync> tags = handling.tagFiles) {
        config.afterRemoteRead = [tags](Catalogue remote, bool joining) -> QCoro::Task<void> {
            co_await tags->pullUnmigratedPlaintextTagFiles(remote);
            if (!joining)
                co_await tags->purgeLegacyPlaintextTagFiles(remote);
        };
        config.afterApply = [tags](const MergeResult &plan) { tags->saveBaseTagFiles(plan); };
    }
    config.apply.conflictMergeHook = makeConflictMergeHook(std::move(handling));
}

QCoro::Task<ConflictMergeResult> handleConflictBeforeKeepingBoth(ConflictHandlingConfig config,
                                                                 VaultSyncService &service, ApplyPass &pass,
                                                                 QString path, MergeEntry entry) {
    Q_UNUSED(entry);
    const QString file = service.localFile(path);
    const QString fileName = path.section(QLatin1Char('/'), -1);
    ConflictMergeResult result;

    if (config.onBlockLevelMerge && VaultSyncService::isNotePayloadPath(path) && QFileInfo(file).isFile()) {
        const QString scratch = service.stateDir() + QStringLiteral("/merge_tmp/") + fileName;
        makeOwnerOnlyPath(QFileInfo(scratch).absolutePath());
        std::optional<BlockMergeOutcome> merged;
        std::optional<QByteArray> mergedBack;
        QFileInfo first;
        const bool conditional = service.client()->supportsConditionalUploads();
        // The version the merge starts from: the merged file replaces only that one.
        const std::optional<QString> mergedFrom = co_await service.remoteTagBeforeDownload(path);
        try {
            const Idx *remoteRow = pass.remote().find(path);
            const std::optional<QString> expected = remoteRow ? remoteRow->hash : std::nullopt;
            co_await service.client()->downloadFile(service.vaultId(), path, scratch, expected);
            const QString baseCopy = service.baseNotesDir() + QLatin1Char('/') + fileName;
            std::optional<QString> base;
            if (QFileInfo(baseCopy).isFile())
                base = baseCopy;
            auto task = config.onBlockLevelMerge(path, file, scratch, base);
            BlockMergeOutcome outcome = co_await std::move(task);
            if (!outcome.mergedBytes) {
                const std::optional<QString> reason =
                    outcome.declineReason ? std::optional<QString>(blockMergeDeclineReasonName(*outcome.declineReason))
                                          : std::nullopt;
                service.log(QStringLiteral("⚠ ") + path +
                                texts()->core_sync_not_auto_merged() +
                                blockMergeDeclineLabel(reason.value_or(QString())) +
                                texts()->core_sync_text());
                removeScratch(scratch);
                result.declineReason = reason;
                co_return result; // both versions are kept
            }
            const std::optional<QByteArray> before = readIfThere(file);
            VaultSyncService::replaceThroughTemporary(file, *outcome.mergedBytes, QStringLiteral(".merge.tmp"));
            service.traceNoteFileWrite(QStringLiteral("mergeRename"), path, file);
            service.notifyLocalNoteReplaced(path, true);
            co_await service.notifyNoteFileSwapped(path, before);
            first = QFileInfo(file);
            if (!first.isFile())
                throw IoError(QStringLiteral("the merged file %1 is gone").arg(path));
            mergedBack = readIfThere(file);
            merged = std::move(outcome);
        } catch (...) {
            // The apply step logs the failure and keeps both versions with the reason "error".
            removeScratch(scratch);
            throw;
        }

        QString uploadFailure;
        try {
            service.traceNoteFileWrite(QStringLiteral("mergeUpload"), path, file);
            if (mergedBack) {
                // Over the remote version the merge took in.
                const Idx *over = pass.remote().find(path);
                service.notePendingVersion(true, path,
                                           Idx{first.lastModified().toMSecsSinceEpoch(), first.size(),
                                               crypto::sha256Hex(*mergedBack), false},
                                           over && over->alive() ? over->hash : std::nullopt);
            }
            if (conditional && mergedFrom) {
                // Another device writing the file meanwhile refuses this upload (412): the
                // merge stays local and the next round meets, and merges, the new version.
                auto upload = service.client()->uploadFileIf(service.vaultId(), path, file, UploadPrecondition{mergedFrom});
                co_await std::move(upload);
            } else {
                co_await service.client()->uploadFile(service.vaultId(), path, file);
            }
            service.captureBaseNoteNow(path, file);
        } catch (const std::exception &e) {
            uploadFailure = service.redactForLog(e);
        }
        if (uploadFailure.isNull() && conditional)
            co_await rememberUploadedTag(service, path);
        if (!uploadFailure.isNull()) {
            // The merged file stays in place of the local version; the next round uploads it.
            service.error(QStringLiteral("⚠ ") + path +
                                 texts()->core_sync_merged_locally_but_the_upload() +
                                 uploadFailure + texts()->core_sync_text());
        } else if (mergedBack) {
            recordMergedRow(pass, path, file, first, *mergedBack);
        }
        if (uploadFailure.isNull()) {
            service.log(QStringLiteral("🔀 ") + path +
                            texts()->core_sync_block_level_merge_succeeded());
            if (merged->baseUnreadable)
                service.log(QStringLiteral("⚠ ") + path +
                                texts()->core_sync_baseline_unreadable_merged_from_the());
        }
        removeScratch(scratch);
        ++pass.downloadsDone;
        service.reportProgress(pass);
        result.handled = true;
        co_return result;
    }

    if (config.tagFiles && TagFileSync::isMergeableTagFile(path) && QFileInfo(file).isFile()) {
        const TagMergeOutcome outcome = co_await config.tagFiles->tryTagFileMerge(path, file);
        if (outcome == TagMergeOutcome::merged) {
            if (service.client()->supportsConditionalUploads())
                co_await rememberUploadedTag(service, path);
            // The merged file went up: its row, not the remote version's, goes into the index,
            // or the other devices would never fetch the merge.
            const QFileInfo first(file);
            if (const std::optional<QByteArray> bytes = readIfThere(file); bytes && first.isFile())
                recordMergedRow(pass, path, file, first, *bytes);
            ++pass.downloadsDone;
            service.reportProgress(pass);
            result.handled = true;
            co_return result;
        }
        if (outcome == TagMergeOutcome::deferred) {
            pass.defer(path);
            result.handled = true;
            co_return result;
        }
    }
    co_return result;
}

} // namespace zd::sync
