#pragma once
// The sync service of one vault towards one endpoint: what a round needs to read the
// remote catalogue (with its directory-scan fallbacks and probes), scan the local vault,
// keep the base state in ".sync", and publish the sealed remote index.
#include "core/crypto/crypto.h"
#include "core/sync/encrypted_index_codec.h"
#include "core/sync/sync_client.h"
#include "core/sync/sync_index.h"
#include "core/sync/sync_merge.h"
#include "core/sync/sync_paths.h"
#include "core/sync/vault_meta_sync.h"

#include <QSet>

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
};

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

class VaultSyncService {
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

private:
    void log(const QString &text) const;
    void error(const QString &text) const;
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
};

} // namespace zd::sync
