#pragma once
// The sync service of one vault towards one endpoint: what a round needs to read the
// remote catalogue (with its directory-scan fallbacks and probes), scan the local vault,
// keep the base state in ".sync", and publish the sealed remote index.
#include "core/crypto/crypto.h"
#include "core/sync/encrypted_index_codec.h"
#include "core/sync/sync_apply.h"
#include "core/sync/sync_conflicts.h"
#include "core/sync/sync_client.h"
#include "core/sync/sync_index.h"
#include "core/sync/sync_merge.h"
#include "core/sync/sync_paths.h"
#include "core/sync/vault_meta_sync.h"

#include <QSet>

#include <chrono>
#include <functional>
#include <memory>

namespace zd::sync {

struct VaultSyncServiceConfig {
    QString vaultDir;                    // the local vault folder
    QString vaultId;                     // the remote folder the vault is bound to
    std::shared_ptr<SyncClient> client;
    crypto::SecretKey masterKey;
    QString endpointFingerprint;         // 64 lower-case hex digits: the endpoint's own state folder
    std::function<void(const QString &)> log;   // notices
    std::function<void(const QString &)> error; // errors and warnings
    bool syncReminders = false;
    VaultMetaSources vaultMeta;          // the store's side of the vault metadata sync
    QString backendLabel;                // the sync provider's name, carried into conflict records
    QString deviceId;                    // this device, written into the remote session marker
    SyncApplyCallbacks apply;            // what the apply step tells the rest of the app
    // Flushes pending note saves before a round; a failure is reported and the round goes on.
    std::function<QCoro::Task<void>()> preRoundFlush;
    // Syncs the vault's metadata at the end of a round; a failure is logged.
    std::function<QCoro::Task<void>(VaultSyncService &)> syncVaultMeta;
    // The remote key check: the local "mk.json" fingerprint (empty: none), and the handler
    // told of a different remote one (true: the vault adopted it). Both or neither.
    std::function<QCoro::Task<QString>()> readLocalMkFingerprint;
    std::function<QCoro::Task<bool>(QString)> onMkJsonChanged;
    // Tag-file steps of a round: right after each read of the remote index (with whether the
    // vault is still joining), and after the apply step with the settled plan (a failure
    // there is logged, the round goes on).
    std::function<QCoro::Task<void>(Catalogue remote, bool joining)> afterRemoteRead;
    std::function<void(const MergeResult &)> afterApply;
    // Run after the extra round that calls during a round asked for.
    std::function<QCoro::Task<void>()> onAfterRound;
    // The wait before the single retry after a refused index write.
    std::chrono::milliseconds publishRetryDelay{1500};
    // Scheduling hooks (sync_scheduler.h), each optional: a round ended well; another device
    // holds the remote session; this device passed the session check; the pre-round flush
    // starts (true) and ends (false); the text of a failure line before it is sent.
    std::function<void()> onRoundSucceeded;
    std::function<void()> onRemoteSessionBusy;
    std::function<void()> onRemoteSessionTaken;
    std::function<void(bool)> onPreRoundFlush;
    std::function<QString(const QString &)> decorateFailure;
};

// Rounds of every service stop at their next check once this moves on.
quint64 syncStopEpoch();
void raiseSyncStopEpoch();

// The remote side of a round.
struct RemoteIndexResult {
    Catalogue files;
    std::optional<QString> etag;  // none whenever a scan contributed
    bool scanFallback = false;    // the catalogue is, or was laid over with, a directory scan
    std::optional<RemoteScanView> scanView;
    bool readInClear = false;     // the index was plain (accepted once for an endpoint never seen sealed)
    // Cloud-drive copies of the sealed index whose rows were folded in (newer "ts" wins). The
    // merge holds back deletions while they exist (scanFallback is set); the round publishes
    // the folded index even when nothing else changed, then deletes them.
    QStringList foldedCopies;
};

// Owned through a shared_ptr, a round keeps its service (and with it the client, the
// callbacks and the state) alive until it ends, even when its owner lets it go meanwhile.
class VaultSyncService : public std::enable_shared_from_this<VaultSyncService> {
public:
    explicit VaultSyncService(VaultSyncServiceConfig config);

    const QString &vaultDir() const { return m_vaultDir; }
    const QString &vaultId() const { return m_config.vaultId; }
    QString stateDir() const;         // ".sync" in the vault folder
    QString endpointStateDir() const; // ".sync/endpoints/<fingerprint>", or ".sync" itself
    QString baseIndexFile() const;
    QString etagFile() const;
    QString linkStateFile() const;
    QString conflictsFile() const;
    QString baseNotesDir() const;
    bool encryptedVault() const { return m_options.encryptedVault; }

    // Path rules of this vault.
    bool isSafeRelPath(const QString &rel) const { return paths::isSafeRelPath(m_vaultDir, rel); }
    static bool isLocalScanExcluded(const QString &rel) { return paths::isLocalScanExcluded(rel); }
    bool skipPath(const QString &absolutePath) const { return paths::skipPath(m_vaultDir, absolutePath, m_options); }
    bool skipScanDir(const QString &relDir) const { return paths::skipScanDir(m_vaultDir, relDir, m_options); }
    bool keepsRow(const QString &rel) const { return isSafeRelPath(rel) && !isLocalScanExcluded(rel); }

    // ---- remote index ----
    // Seals the version-3 document of `files` and writes it; a stale `expectedToken` raises
    // the "412" HttpError of the client.
    QCoro::Task<void> writeRemoteIndex(Catalogue files, std::optional<QString> expectedToken);
    // Fails only when the client cannot read "index.json" at all.
    QCoro::Task<RemoteIndexResult> readRemoteIndex();
    QCoro::Task<RemoteScanView> scanRemoteForFiles();
    QCoro::Task<void> scanRemoteSubdirRecursive(RemoteScanView &view, QString dir, qint64 startMs, int depth);
    static Catalogue healIndexWithScan(const Catalogue &files, const Catalogue &scanFiles);
    static bool indexContentEquals(const Catalogue &a, const Catalogue &b) { return sync::indexContentEquals(a, b); }
    // After the folded index was published: removes the cloud-drive copies it took in.
    QCoro::Task<void> dropFoldedIndexCopies(QStringList names);
    ProbeGate &falseEmptyProbe() { return m_falseEmptyProbe; }
    ProbeGate &attachmentsProbe() { return m_attachmentsProbe; }
    // Whether an index of this endpoint was ever opened with the key: from then on a plain
    // index (or copy) is refused instead of taken as an upgrade.
    bool remoteSeenSealed() const { return m_remoteSeenSealed; }

    // ---- local side and base state ----
    QCoro::Task<Catalogue> scanLocalAsIndex(std::optional<Catalogue> previousIndex);
    // Never fails: an unreadable base is empty.
    QCoro::Task<Catalogue> readBaseIndex();
    Catalogue injectLocalDeletionsAsTombstones(const Catalogue &base, const Catalogue &local) const;
    Catalogue baseIndexFrom(const MergeResult &merge, const Catalogue &oldBase) const;
    QCoro::Task<void> writeBaseIndex(Catalogue files);
    QCoro::Task<void> persistEtag(std::optional<QString> token);
    QCoro::Task<void> saveBaseNotes(MergeResult merge);
    QSet<QString> &capturedBaseNotes() { return m_capturedBaseNotes; }
    // Versions this device moved in rounds whose base catalogue is not written yet: a file it
    // put on the remote (published in the index or not) or a remote version it placed here.
    // A round stopped by a crash leaves them behind; the next round's base takes them in, so
    // that this device's own upload or download is never taken for another device's change.
    // An upload names the remote version it goes over (`over`), when the remote had one.
    void notePendingVersion(bool uploaded, const QString &rel, const Idx &row,
                            const std::optional<QString> &over = std::nullopt) const;
    // Hashes this device put on the remote for `rel` since the base was last written.
    QSet<QString> pendingUploadsOf(const QString &rel) const;
    // `base` with the pending versions laid over: a placed download becomes the base row, an
    // upload does once the remote index holds it; while the index still names the version an
    // upload went over, that version is the base (the local file, which replaced it, goes up
    // again instead of meeting it as a conflict).
    Catalogue withPendingVersions(Catalogue base, const Catalogue &remote) const;
    // The remote as a first pass left it, for a merge once more after its publish was
    // refused: the index read again (`again`), where each path the pass carried out and that
    // index still holds as the first read did (`firstRead`) takes the pass's row. The pass's
    // own uploads and merges are on the remote already, though no index names them yet.
    static Catalogue remoteAfterOwnPass(const Catalogue &again, const Catalogue &firstRead, const MergeResult &plan);
    // After the base catalogue was written: nothing is pending any more.
    void clearPendingVersions() const;

    // ---- merge ----
    // The vault's merge settings: its folder and skip list, the service's callbacks, and the
    // remote-bytes probe below.
    merge::MergeContext mergeContext() const;
    QCoro::Task<MergeResult> threeWayMerge(Catalogue base, Catalogue local, Catalogue remote, bool scanFallback);
    bool shouldAbortForCatastrophicDeletes(const MergeResult &result, const Catalogue &base, const Catalogue &remote,
                                           const std::optional<RemoteScanView> &scanView, const Catalogue &localScan,
                                           bool scanFallback) const;
    MergeResult deferAllDeletesOnFallback(const MergeResult &result, const Catalogue &base,
                                          const std::optional<RemoteScanView> &scanView) const;
    // The SHA-256 of the remote file's current bytes, fetched into ".sync" and removed again;
    // none (logged) when it cannot be read.
    QCoro::Task<std::optional<QString>> remoteContentHash(QString rel) const;

    // Whether the vault is still joining (its first rounds only pull); set by the round.
    bool bootstrapping() const { return m_bootstrap; }
    void setBootstrapping(bool on) { m_bootstrap = on; }
    // The first pull-only round succeeded: clears the flag and records "attached" in the link
    // state. A failed write is logged; the round goes on.
    void markAttached();

    // Merges the index records with the remote "vault_meta.enc" (vault_meta_sync.h); run by
    // the round after the base index is written. Nothing for a vault that is not encrypted.
    QCoro::Task<void> syncVaultMeta();

    // Lower-case hex SHA-256 of a file's bytes, read as a stream; raises IoError.
    static QString sha256Of(const QString &path);

    // ---- applying a plan ----
    // Carries the plan out on the vault folder and the remote, entry by entry; writes the
    // deferrals and the rows it measured back into the plan before it returns or raises.
    QCoro::Task<void> applyActions(MergeResult &plan, bool scanFallback, const Catalogue &local,
                                   const Catalogue &remote);
    SyncLocalChanges &localChanges() { return m_localChanges; }
    bool stopRequested() const;
    // Raises SyncStopped once a stop was requested: called where a round resumes from a wait
    // and would next write into the vault or call back into the app.
    void throwIfStopped() const;
    void dispose() { m_disposed = true; }
    bool disposed() const { return m_disposed; }
    const SyncApplyCallbacks &applyCallbacks() const { return m_config.apply; }
    const std::shared_ptr<SyncClient> &client() const { return m_config.client; }
    // The remote file's version tag before a download, and the version this device now knows
    // (kept once the download or its own upload landed); shared with the conflict handling.
    QCoro::Task<std::optional<QString>> remoteTagBeforeDownload(const QString &rel);
    void rememberRemoteTag(const QString &rel, const std::optional<QString> &tag);
    // The service's log and error lines (the sync activity log files them by leading symbol).
    void log(const QString &text) const;
    void error(const QString &text) const;
    const QString &endpointFingerprint() const { return m_config.endpointFingerprint; }
    QString localFile(const QString &rel) const { return m_vaultDir + QLatin1Char('/') + rel; }

    // Note-file operations of the apply step, shared with the conflict handling.
    static bool isNotePayloadPath(const QString &rel);
    static QString noteIdOf(const QString &rel);
    std::optional<QByteArray> readNoteBytesBeforeOverwrite(const QString &rel, const QString &file) const;
    static bool sameBytesAfterDownload(const std::optional<QByteArray> &before, const QString &file);
    void captureBaseNoteNow(const QString &rel, const QString &file);
    void evictImageCacheForRel(const QString &rel) const;
    void notifyLocalNoteReplaced(const QString &rel, bool fromSyncRound = true) const;
    void notifyLocalNoteDisplacedToCopy(const QString &rel, const QString &copyPath) const;
    QCoro::Task<void> notifyNoteFileSwapped(QString rel, std::optional<QByteArray> before) const;
    void traceNoteFileWrite(const QString &kind, const QString &rel, const QString &file) const;
    // Fetches the remote file into a flushed temporary sibling of `file`, checks it against
    // `expectedHash` when given, and only then renames it over `file`; the old file stays on
    // a missing remote file, a mismatch or any error (which is raised).
    QCoro::Task<DownloadOutcome> downloadOver(QString rel, QString file, std::optional<QString> expectedHash);
    // Replaces `file` with `bytes` through the flushed sibling file + `suffix` and a rename.
    static void replaceThroughTemporary(const QString &file, const QByteArray &bytes, const QString &suffix);
    // A row of the file's current state unless the plan already has a hashed row for it,
    // it is deferred, or it changed while being hashed.
    void backfillIdxFromDisk(ApplyPass &pass, const QString &rel, const QString &file) const;
    void reportProgress(const ApplyPass &pass) const;
    // Keeps the local file as a conflict copy with its record, then puts the remote version
    // in its place.
    QCoro::Task<void> keepBothVersions(ApplyPass &pass, QString rel, MergeEntry entry,
                                       std::optional<QString> declineReason);

    // ---- conflict copies and records ----
    static QString conflictCopyName(const QString &endpointFp, const QString &rel, qint64 timeMs);
    QString conflictsDir() const { return m_vaultDir + QStringLiteral("/conflicts"); }
    // Never fails; a damaged file is set aside (reported) and reads as no records.
    QList<ConflictRecord> loadConflicts() const;
    int getUnresolvedConflictCount() const;
    // Appends an unresolved record; a failure is reported, never raised.
    void recordConflict(const QString &originalPath, const QString &copyPath, qint64 timeMs,
                        std::optional<QString> declineReason);
    bool saveStalePendingConflict(const QByteArray &content, const QString &noteId);
    void resolveConflict(const QString &copyPath, const QString &resolution);
    // Puts the copy in place of the current file (kept as ".before_conflict_resolve"),
    // through a checked temporary sibling, then resolves the record; raises on failure.
    QCoro::Task<void> useConflictVersion(QString copyPath);
    QString redactForLog(const std::exception &e) const;
    QString redactForLog(const QString &text) const;
    // Atomic replacement of conflicts.json; raises IoError.
    void saveConflicts(const QList<ConflictRecord> &records) const;
    // Runs `action` holding the record file's lock (also against other processes).
    void withConflictsJsonLock(const std::function<void()> &action) const;
    // Copies in the "conflicts" folder that no record names (after a damaged record file).
    QStringList conflictCopiesWithoutRecord() const;

    // ---- rounds ----
    // Runs one round, or joins the round in flight (then one more round follows it).
    QCoro::Task<void> syncNow();
    QCoro::Task<void> doSyncNow();
    // Reads the link state: a vault without a local index that was never attached pulls first.
    void loadPersistedState();
    bool hasLocalIndex() const;
    int roundsCompleted() const { return m_roundsCompleted; }
    bool roundInFlight() const { return m_inFlight != nullptr; }

private:
    QCoro::Task<void> applyEntry(ApplyPass &pass, const QString &rel, const MergeEntry &entry);
    QCoro::Task<void> applyDownload(ApplyPass &pass, const QString &rel, const MergeEntry &entry);
    QCoro::Task<void> applyUpload(ApplyPass &pass, const QString &rel, const MergeEntry &entry);
    QCoro::Task<void> applyDelete(ApplyPass &pass, const QString &rel, const MergeEntry &entry);
    QCoro::Task<void> applyConflict(ApplyPass &pass, const QString &rel, const MergeEntry &entry);
    QCoro::Task<void> uploadRefused(ApplyPass &pass, const QString &rel, const MergeEntry &entry);
    // A refused upload over a remote file that holds this device's own bytes (its local file,
    // the version the plan was made against, or an upload of a round that never published):
    // done, or put again over the version now there. False when another device wrote it.
    QCoro::Task<bool> uploadOverOwnVersion(ApplyPass &pass, const QString &rel, const QString &file);
    QCoro::Task<void> finishUpload(const QString &rel, const QString &file);
    QString pendingVersionsFile() const;
    // The remote file's version tag before a download, kept once the download lands.
    void loadFileTags();
    void saveFileTags();
    QString fileTagsFile() const { return endpointStateDir() + QStringLiteral("/file_etags.json"); }
    void moveLocalToBackups(const QString &rel, const MergeEntry &entry);
    // The copy of an open conflict of `rel` that holds exactly the bytes of `file`, if any.
    QString openCopyHolding(const QString &rel, const QString &file) const;
    std::optional<QList<ConflictRecord>> readConflictsFile() const;
    QString conflictsLockFile() const;
    QCoro::Task<void> runGuardedRound(bool &otherDeviceSyncing);
    // Publishes the plan's rows over the index `read` gave. Refused (another device published
    // meanwhile), it merges once more against the new index and publishes that; false when
    // that is refused too. `nextBase` is the base the plan leaves, and the retry's on success.
    QCoro::Task<bool> publish(const MergeResult &plan, const RemoteIndexResult &read, Catalogue &nextBase);
    QCoro::Task<void> bootstrapRound(const Catalogue &base, const Catalogue &local, const RemoteIndexResult &remote);
    QCoro::Task<bool> remoteKeyCheck();
    void keepLocalBeforePull(const QString &rel);
    void reportSyncError(const std::exception_ptr &error);
    void scheduleRerun();
    void runAfterApply(const MergeResult &plan);

private:
    QCoro::Task<RemoteIndexResult> fullScanResult();
    QCoro::Task<RemoteIndexResult> healedResult(Catalogue files);
    QCoro::Task<void> foldSealedCopies(RemoteIndexResult &result);
    void markRemoteSealed();
    // The kept rows of a decoded index; none when it has no usable "files" (incompatible).
    std::optional<Catalogue> catalogueOfDecoded(DecodedIndex &decoded) const;
    QString sealedMarkerFile() const;

    VaultSyncServiceConfig m_config;
    QString m_vaultDir;
    paths::SkipOptions m_options;
    EncryptedIndexCodec m_codec;
    ProbeGate m_falseEmptyProbe;
    ProbeGate m_attachmentsProbe;
    QSet<QString> m_capturedBaseNotes;
    bool m_remoteSeenSealed = false;
    bool m_bootstrap = false;
    bool m_disposed = false;
    quint64 m_epochAtStart = 0;
    SyncLocalChanges m_localChanges;
    int m_roundsCompleted = 0;
    bool m_authFailureReported = false;
    struct InFlight;
    std::shared_ptr<InFlight> m_inFlight;
    bool m_rerunRequested = false;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    // Version tags of remote files as this device last wrote or fetched them: an upload
    // replaces the remote file only while it still has that version.
    QHash<QString, QString> m_fileTags;
    bool m_fileTagsLoaded = false;
    bool m_fileTagsDirty = false;

    // What the last round read, kept so that a round in which nothing changed does not do
    // the same work again. The remote index text as last opened and the rows it gave: the
    // same text opens to the same rows.
    struct OpenedRemoteIndex {
        QString text;
        Catalogue rows;
        bool readInClear = false;
    };
    std::optional<OpenedRemoteIndex> m_lastRemoteIndex;
    // The bytes of the base index as last read and the rows they gave.
    struct ReadBaseIndex {
        QByteArray bytes;
        Catalogue rows;
    };
    std::optional<ReadBaseIndex> m_lastBaseIndex;
    // The remote "vault_meta.enc" as last opened.
    std::shared_ptr<std::optional<VaultMetaOpened>> m_lastVaultMeta = std::make_shared<std::optional<VaultMetaOpened>>();

public:
    // The identity and change times of a folder: any entry added, removed or renamed in it
    // moves its change times on.
    struct FolderStamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const FolderStamp &) const = default;
    };

private:
    // The names in "base_notes" as last listed, taken again while the folder's stamp stays
    // the same; kept only from a listing made once the folder had stood still long enough
    // for a later change to move its times on.
    struct BaseNotesListing {
        FolderStamp stamp;
        QSet<QString> names;
    };
    std::optional<BaseNotesListing> m_baseNotesListing;

public:
    // The folder's stamp; none when it cannot be examined or is no folder.
    static std::optional<FolderStamp> folderStampOf(const QByteArray &folder);
    // Whether a listing of the folder begun at `listedAtNs` (wall clock, ns since the epoch)
    // while it had `stamp` holds as long as the stamp stays the same.
    static bool listingOutlastsChanges(const QByteArray &folder, const FolderStamp &stamp, qint64 listedAtNs);
};

} // namespace zd::sync
