#pragma once
// Connects the open vault to its sync endpoint: each configuration pass decides from the
// settings and the vault's own sync config whether sync runs, checks the endpoint is the one
// the vault synced with, builds the client of the provider, creates the vault's sync service
// with its scheduler, runs a first round, registers the vault at the endpoint and starts the
// change watcher of the provider. Afterwards it runs rounds on demand and maps their
// results to the sync status.
#include "core/crypto/crypto.h"
#include "core/settings/app_settings.h"
#include "core/sync/sync_activity_log.h"
#include "core/sync/sync_apply.h"
#include "core/sync/sync_conflict_apply.h"
#include "core/sync/sync_status.h"
#include "core/sync/sync_watchers.h"
#include "core/sync/vault_meta_sync.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zd {
class Clock;
}

namespace zd::sync {

class SyncClient;
class SyncScheduler;
class VaultSyncService;
class TagFileSync;
class WebDavClient;
class LocalFolderSyncAdapter;
class LanHubSyncAdapter;
class LanHubPokeClient;
class SecondarySyncLegs;
class SecondaryLegStatusBoard;

enum class SyncCycleOutcome { skipped, ok, conflict, clientClosed, failed };

// What the controller needs of the rest of the app. Every callback may be left empty unless
// said otherwise.
struct SyncControllerConfig {
    std::function<AppSettings()> getSettings;                   // required
    std::function<std::optional<QString>()> getVaultDir;        // required: the open vault
    // The vault id of a folder when ".sync/active_vault_id" is missing (empty: unknown).
    std::function<QCoro::Task<QString>(QString)> fingerprintOf;
    std::function<bool()> isMounted;
    std::function<QCoro::Task<void>(SyncLocalChanges)> onAfterSync;
    std::function<std::optional<crypto::SecretKey>()> getVaultKey; // required for a round
    SyncApplyCallbacks apply;          // note replaced/displaced/swapped, download restore, progress
    VaultMetaSources vaultMeta;        // the store's side of the vault metadata sync
    // Both sides changed a note: its blocks are merged through the store (unset: both kept).
    BlockLevelMergeCallback onBlockLevelMerge;
    // Both sides changed the tag graph or styles: merged under the vault key.
    bool mergeTagFiles = false;
    std::function<void(const QString &)> onSyncLog;
    std::function<void(const QString &)> onSyncError;
    std::function<QCoro::Task<void>()> preRoundFlush;
    // The vault's display name and when it last changed (none: never, or unreadable); an
    // empty name without an open vault. Read by the rounds of the shared-folder and LAN hub
    // transports, whose vault metadata carries the name.
    std::function<VaultLabel()> readVaultLabelWithTime;
    // Platform preferences (the device id); QSettings of the application when empty.
    std::function<std::optional<QString>(const QString &)> readPreference;
    std::function<void(const QString &, const QString &)> writePreference;
    // The keychain read of the WebDAV password; SyncKeychain when empty.
    std::function<QCoro::Task<std::optional<QString>>(QString)> readPassword;
    Clock *clock = nullptr;            // the system clock when none
    SyncStatusService *status = nullptr; // required
    // Where the extra endpoints publish their statuses; the process board when none.
    SecondaryLegStatusBoard *legBoard = nullptr;
};

class SyncController {
public:
    explicit SyncController(SyncControllerConfig config);
    ~SyncController();
    SyncController(const SyncController &) = delete;
    SyncController &operator=(const SyncController &) = delete;

    // Hooks the home page assigns after construction.
    // Another device's newer display name (and its change time, when known): the page
    // stores it as the vault's label.
    std::function<QCoro::Task<void>(QString, std::optional<QDateTime>)> onCloudDisplayNamePulled;
    std::function<QCoro::Task<bool>(QString)> onMkJsonChanged;
    std::function<QCoro::Task<QString>()> readLocalMkFingerprint;

    // One configuration pass at a time; requests during a pass cause exactly one more.
    QCoro::Task<void> configureSyncForCurrentVault();
    QCoro::Task<SyncCycleOutcome> runSyncCycle();
    // A push round soon after a local save (nothing without a service).
    void schedulePushSoon();
    QCoro::Task<void> stopAllSyncsImmediate();
    QCoro::Task<void> waitForActiveSyncToFinish();
    void setDeferSyncNextRun() { m_deferNextRun = true; }
    void dispose();

    std::optional<QDateTime> lastSyncTime() const;
    std::optional<QString> statusString() const;
    bool remoteProbeActive() const;
    bool repoWatchActive() const;
    bool pokeClientActive() const;
    void onAppLifecycleState(RemoteProbeAppState state);

    VaultSyncService *service() const { return m_service.get(); }
    SyncScheduler *scheduler() const { return m_scheduler.get(); }
    SyncActivityLog *activityLog() const { return m_activityLog.get(); }
    // The extra endpoints of the current configuration.
    SecondarySyncLegs &secondaryLegs() const { return *m_legs; }
    int intervalSeconds() const { return m_intervalSeconds; }
    int configurationPasses() const { return m_passes; }

    // ---- endpoint operations ----
    QCoro::Task<std::shared_ptr<SyncClient>> buildSyncClientFromSettings();
    QCoro::Task<std::shared_ptr<WebDavClient>> buildWebDavClient();
    QCoro::Task<void> registerVaultInCloud(QString displayName, std::optional<QDateTime> nameTime, QString vaultId,
                                           bool isEncrypted = true);
    QCoro::Task<std::optional<std::pair<QString, std::optional<QDateTime>>>> pullCloudDisplayName(QString vaultId);
    QCoro::Task<void> updateSentinelRegistry(QString folder, QString vaultId, QString label, bool encrypted);
    QCoro::Task<void> pushMkJson(QString vaultDir);
    QCoro::Task<std::optional<QString>> fetchCloudVaultMeta();
    QString getOrCreateDeviceId();
    // Whether the vault's label travels in the rounds' vault metadata: true for the shared
    // folder and the LAN hub (WebDAV carries it in the server's registry instead).
    bool vaultLabelChannelApplies() const;

private:
    QCoro::Task<void> doConfigureSyncForCurrentVault();
    QCoro::Task<void> startSyncForVault(QString vaultDir, QString vaultId, std::shared_ptr<SyncClient> client,
                                        QString endpointFp);
    // The label channel of the service's vault metadata (nothing when it does not apply).
    void wireVaultLabelChannel(VaultMetaSources &sources);
    // Registration's second half over WebDAV: the registry's name replaces the local one
    // when it changed later than it.
    QCoro::Task<void> adoptNewerCloudDisplayName(QString vaultId, std::optional<QDateTime> localTime);
    QCoro::Task<void> afterPrimarySync();
    void restartPokeClient(const QString &vaultId);
    void stopWatchers();
    void carryOverAndDisposeService();
    void reapRetired();
    QCoro::Task<std::shared_ptr<SyncClient>> buildWebDavSyncClient(AppSettings settings);
    std::shared_ptr<SyncClient> buildLocalFolderSyncClient(const AppSettings &settings);
    QCoro::Task<std::shared_ptr<SyncClient>> buildLanHubSyncClient(AppSettings settings);
    void closeHubAdapter();
    void log(const QString &line) const;
    Clock &clock() const;

    SyncControllerConfig m_config;
    std::shared_ptr<VaultSyncService> m_service;
    std::shared_ptr<TagFileSync> m_tagFiles;
    std::unique_ptr<SyncScheduler> m_scheduler;
    // Services disposed while a round still ran; freed once the round has ended.
    std::vector<std::pair<std::shared_ptr<VaultSyncService>, std::unique_ptr<SyncScheduler>>> m_retired;
    std::shared_ptr<SyncClient> m_activeClient;
    std::shared_ptr<WebDavClient> m_webDavClient;
    std::unique_ptr<RemoteChangeProbe> m_probe;
    std::unique_ptr<LocalRepoWatchClient> m_repoWatch;
    std::shared_ptr<LanHubSyncAdapter> m_hubAdapter;
    std::unique_ptr<LanHubPokeClient> m_pokeClient;
    RemoteProbeAppState m_probeAppState = RemoteProbeAppState::active;
    std::shared_ptr<SyncActivityLog> m_activityLog;
    SyncLocalChanges m_carriedLocalChanges;
    std::optional<QString> m_deviceId;
    QString m_vaultId;
    QStringList m_configuredKeys; // vault path, vault id, endpoint, bindings, vault config
    int m_intervalSeconds = 900;
    bool m_deferNextRun = false;
    bool m_configuring = false;
    bool m_reconfigureRequested = false;
    int m_passes = 0;
    std::shared_ptr<SecondarySyncLegs> m_legs;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace zd::sync
