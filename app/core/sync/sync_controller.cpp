/*
 * Keeps one primary sync service running for the open vault and replaces it when the vault, its
 * id, the endpoint, the bindings or the vault's sync config change. A configuration pass compares
 * these keys, resets local sync state for a new endpoint, builds a client and starts the service
 * with its scheduler and first round. Later rounds come from the scheduler, a remote watcher or a
 * direct call; afterwards local changes are reported and the extra endpoints run. Waits can
 * outlast the controller, so coroutines and callbacks hold a weak reference to m_life to notice
 * that it is gone.
 */
#include "core/sync/sync_controller.h"
#include "core/sync/tag_file_sync.h"

#include "core/lan_hub_client/lan_hub_poke_client.h"
#include "core/lan_hub_client/lan_hub_reachability.h"
#include "core/lan_hub_client/lan_hub_sync_adapter.h"
#include "core/settings/vault_paths.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/secondary_sync_legs.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_clients.h"
#include "core/sync/sync_errors.h"
#include "core/sync/sync_scheduler.h"
#include "core/sync/vault_sync_service.h"
#include "core/sync/webdav_client.h"
#include "utils/atomic_file.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zd::sync {

namespace {

// A missing file and one that cannot be opened both give an empty text, which callers treat as
// "not set"; only the second is logged.
QString readTrimmed(const QString &path) {
    QFile f(path);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("[SyncCtrl] cannot read %s: %s", qPrintable(QFileInfo(path).fileName()), qPrintable(f.errorString()));
        return {};
    }
    return QString::fromUtf8(f.readAll()).trimmed();
}

bool knownProvider(const QString &provider) {
    return provider == QStringLiteral("webdav") || provider == QStringLiteral("local_folder") ||
           provider == QStringLiteral("lan_hub");
}

// An unset and a blank setting both become the empty text, so they lead to the same endpoint
// fingerprint.
QString trimmedOpt(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

// A scheduled round of a service that may be gone by then; the round itself holds the
// service until it ends.
QCoro::Task<void> scheduledRoundOf(std::shared_ptr<VaultSyncService> service) {
    // The service is null when the scheduler's weak reference had already lapsed; the task then
    // ends without a round.
    if (service)
        co_await service->syncNow();
}

} // namespace

// The secondary legs are held by a shared pointer, so the hooks that reach into the controller
// test m_life before they touch a member. The settings getter and the clock are handed over as
// they are.
SyncController::SyncController(SyncControllerConfig config) : m_config(std::move(config)) {
    SecondarySyncLegs::Hooks hooks;
    hooks.getSettings = m_config.getSettings;
    const std::weak_ptr<int> life = m_life;
    hooks.activityLog = [this, life]() -> SyncActivityLog * { return life.expired() ? nullptr : m_activityLog.get(); };
    hooks.primaryRoundInFlight = [this, life] { return !life.expired() && m_service && m_service->roundInFlight(); };
    hooks.clock = m_config.clock;
    hooks.board = m_config.legBoard;
    m_legs = std::make_shared<SecondarySyncLegs>(std::move(hooks));
}

SyncController::~SyncController() { dispose(); }

Clock &SyncController::clock() const { return m_config.clock ? *m_config.clock : Clock::system(); }

void SyncController::log(const QString &line) const {
    qInfo().noquote() << line;
    if (m_config.onSyncLog)
        m_config.onSyncLog(line);
}

// ---- configuration ----

QCoro::Task<void> SyncController::configureSyncForCurrentVault() {
    // Passes never overlap. A call during a pass only leaves a request and returns at once,
    // without waiting for the result; however many calls arrive meanwhile, a single further pass
    // follows.
    if (m_configuring) {
        m_reconfigureRequested = true;
        co_return;
    }
    m_configuring = true;
    const std::weak_ptr<int> life = m_life;
    std::exception_ptr failure;
    try {
        co_await doConfigureSyncForCurrentVault();
    } catch (...) {
        // The exception is parked so that the flags are reset and a requested pass still runs;
        // co_await is not allowed inside a catch handler.
        failure = std::current_exception();
    }
    if (life.expired())
        co_return;
    m_configuring = false;
    // Cleared before the next pass, so that a request made during it counts again. The parked
    // failure is rethrown only after that pass; if that pass throws as well, its exception goes
    // out instead.
    if (m_reconfigureRequested) {
        m_reconfigureRequested = false;
        if (!m_config.isMounted || m_config.isMounted())
            co_await configureSyncForCurrentVault();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SyncController::doConfigureSyncForCurrentVault() {
    ++m_passes;
    const std::weak_ptr<int> life = m_life;
    // A one-time delay: this pass ends at once, and 150 ms later the timer goes through the public
    // method, so the guard against overlapping passes applies to the late run too.
    if (m_deferNextRun) {
        m_deferNextRun = false;
        clock().startTimer(150, [this, life] {
            if (life.expired() || (m_config.isMounted && !m_config.isMounted()))
                return;
            runDetachedTask(configureSyncForCurrentVault(), QStringLiteral("[SyncCtrl] deferred configuration"));
        });
        co_return;
    }
    const std::optional<QString> vaultDirOpt = m_config.getVaultDir();
    if (!vaultDirOpt || vaultDirOpt->isEmpty())
        co_return;
    const QString vaultDir = *vaultDirOpt;
    const AppSettings settings = m_config.getSettings();
    const VaultSyncConfig vaultConfig = VaultSyncConfig::loadSync(vaultDir);
    const QString provider = settings.syncProvider;

    // With an unknown provider or sync switched off the service goes, and the keys are cleared so
    // that they describe no setup.
    if (!knownProvider(provider) || !vaultConfig.enabled) {
        carryOverAndDisposeService();
        m_configuredKeys.clear();
        m_config.status->setNotConfigured();
        co_return;
    }

    // The stored id wins; the fingerprint is computed only without it. startSyncForVault writes
    // this file after a first round that went through.
    QString vaultId = readTrimmed(vaultDir + QStringLiteral("/.sync/active_vault_id"));
    if (vaultId.isEmpty() && m_config.fingerprintOf)
        vaultId = (co_await m_config.fingerprintOf(vaultDir)).trimmed();
    if (life.expired())
        co_return;
    if (vaultId.isEmpty()) {
        log(QStringLiteral("[SyncCtrl] ⚠ vaultId is empty for %1, aborting sync").arg(vaultDir));
        m_config.status->setNotConfigured();
        co_return;
    }

    const QString canonical = canonVaultPath(vaultDir);
    const QString endpointFp =
        endpointFingerprintFor(provider, vaultId, trimmedOpt(settings.webdavUrl), trimmedOpt(settings.webdavUser),
                               trimmedOpt(settings.localFolderPath), trimmedOpt(settings.lanHubFingerprint).toLower());
    const QString bindingsKey = bindingsKeyOf(syncBindingsOf(settings));
    const QString configKey = vaultConfigKeyOf(vaultConfig);
    // The five values that identify a running setup. The pass ends early only if all are unchanged
    // and a service exists: stopAllSyncsImmediate drops the service but leaves the keys, and the
    // next pass must then build again.
    const QStringList keys{canonical, vaultId, endpointFp, bindingsKey, configKey};
    if (keys == m_configuredKeys && m_service)
        co_return;

    // The local sync state belongs to one endpoint: a different one starts afresh.
    const std::optional<QString> marker = co_await readEndpointFingerprint(vaultDir);
    if (life.expired())
        co_return;
    // Without a marker the present sync state is taken to belong to this endpoint, and nothing is
    // reset.
    if (!marker) {
        co_await writeEndpointFingerprint(vaultDir, endpointFp);
    } else if (*marker != endpointFp) {
        // The old service is let go and the session guard taken before any state is deleted. An
        // exception from the reset is parked so that the guard is released on both outcomes; a
        // guard left taken would block later users of this vault.
        carryOverAndDisposeService();
        co_await SyncSessionGuard::instance().acquire(vaultDir);
        std::exception_ptr resetFailure;
        SyncStateResetResult reset;
        try {
            reset = co_await resetSyncState(vaultDir);
        } catch (...) {
            resetFailure = std::current_exception();
        }
        SyncSessionGuard::instance().release(vaultDir);
        if (life.expired())
            co_return;
        // The waits above leave time to open another vault; the pass then ends without touching
        // the status, which concerns the new vault by now.
        const std::optional<QString> now = m_config.getVaultDir();
        if (!now || canonVaultPath(*now) != canonical)
            co_return;
        // The new fingerprint is written only after a clean reset. Written earlier, it would make
        // state left over from the old endpoint pass as the new one's on the next comparison.
        if (resetFailure || !reset.clean()) {
            log(QStringLiteral("[SyncCtrl] endpoint changed but reset incomplete — skipping sync this round"));
            m_config.status->setNotConfigured();
            co_return;
        }
        if (reset.keptConflictRecords)
            log(QStringLiteral("[SyncCtrl] endpoint changed — unresolved conflicts stay listed"));
        co_await writeEndpointFingerprint(vaultDir, endpointFp);
    }
    co_await cleanupLegacyFlatBinding(vaultDir);
    if (life.expired())
        co_return;

    m_config.status->setConnecting();
    std::shared_ptr<SyncClient> client = co_await buildSyncClientFromSettings();
    if (life.expired())
        co_return;
    if (!client) {
        m_config.status->setNotConfigured();
        co_return;
    }
    // When the endpoint is unchanged, this pass lets the old service go only here, once a new
    // client exists.
    carryOverAndDisposeService();
    co_await startSyncForVault(vaultDir, vaultId, client, endpointFp);
    if (life.expired())
        co_return;
    // Also reached when startSyncForVault gave up early, for instance on a locked vault. That does
    // no harm to the next pass: m_service is empty then, so equal keys alone do not end it.
    m_configuredKeys = keys;
    // startSyncForVault returns after the first round, so the watchers do not run alongside it.
    restartPokeClient(vaultId);
}

// Builds service, scheduler and extra endpoints, runs the first round and registers the vault. The
// parameters are values because references could dangle across the waits. A failed first round is
// not thrown to the caller; it shows in the status only.
QCoro::Task<void> SyncController::startSyncForVault(QString vaultDir, QString vaultId,
                                                    std::shared_ptr<SyncClient> client, QString endpointFp) {
    const std::weak_ptr<int> life = m_life;
    const VaultSyncConfig vaultConfig = VaultSyncConfig::loadSync(vaultDir);
    // Judged before the first round, so an index file that arrives during the round does not
    // change the answer used further down.
    const bool encrypted = QFileInfo::exists(vaultDir + QStringLiteral("/index.json.enc"));
    const std::optional<crypto::SecretKey> key = m_config.getVaultKey ? m_config.getVaultKey() : std::nullopt;
    if (!key) {
        log(QStringLiteral("[SyncCtrl] the vault is locked: no key for sync"));
        m_config.status->setNotConfigured();
        co_return;
    }

    m_activityLog = std::make_shared<SyncActivityLog>(vaultDir);
    co_await m_activityLog->load();
    if (life.expired())
        co_return;
    const QString deviceId = getOrCreateDeviceId();
    const AppSettings settings = m_config.getSettings();

    // The service and its scheduler refer to each other through this shared slot.
    auto slot = std::make_shared<SyncScheduler *>(nullptr);
    VaultSyncServiceConfig sc;
    sc.vaultDir = vaultDir;
    sc.vaultId = vaultId;
    sc.client = client;
    sc.masterKey = *key;
    sc.endpointFingerprint = endpointFp;
    const std::weak_ptr<SyncActivityLog> activity = m_activityLog;
    // A round may outlive the controller that started it: its lines then reach only the
    // diagnostics log. After a switch to another vault they stay out of that vault's
    // activity log.
    sc.log = [this, activity, life](const QString &line) {
        if (life.expired()) {
            qInfo().noquote() << QStringLiteral("[SyncCtrl] after the controller closed: ") + line;
            return;
        }
        if (m_config.onSyncLog)
            m_config.onSyncLog(line);
        if (const auto open = activity.lock(); open && open == m_activityLog)
            open->record(SyncActivityLog::classify(line), line);
    };
    sc.error = [this, activity, life](const QString &line) {
        if (life.expired()) {
            qWarning().noquote() << QStringLiteral("[SyncCtrl] after the controller closed: ") + line;
            return;
        }
        if (m_config.onSyncError)
            m_config.onSyncError(line);
        if (const auto open = activity.lock(); open && open == m_activityLog)
            open->record(SyncActivityType::error, line);
    };
    sc.syncReminders = vaultConfig.syncReminders;
    sc.vaultMeta = m_config.vaultMeta;
    // Index records (titles, key wraps) travel in the endpoint's vault metadata after each round.
    if (m_config.vaultMeta.localItems)
        sc.syncVaultMeta = [](VaultSyncService &service) -> QCoro::Task<void> { co_await service.syncVaultMeta(); };
    sc.deviceId = deviceId;
    sc.apply = m_config.apply;
    sc.preRoundFlush = m_config.preRoundFlush;
    // The two callbacks belong together: with only one of them set, the service gets neither.
    if (onMkJsonChanged && readLocalMkFingerprint) {
        sc.onMkJsonChanged = onMkJsonChanged;
        sc.readLocalMkFingerprint = readLocalMkFingerprint;
    }
    // The extra endpoints share everything so far; the rest belongs to the primary.
    SecondaryLegsSetup legs;
    legs.vaultDir = vaultDir;
    legs.vaultId = vaultId;
    legs.primaryFingerprint = endpointFp;
    // The copy must be taken at this point. Everything set on `sc` below, such as the label
    // channel, the progress display and the scheduler callbacks, stays with the primary; copied
    // later, the extra endpoints would drive the primary's status and retries.
    legs.shared = sc;
    legs.onBlockLevelMerge = m_config.onBlockLevelMerge;
    legs.mergeTagFiles = m_config.mergeTagFiles;
    legs.getVaultKey = m_config.getVaultKey;
    wireVaultLabelChannel(sc.vaultMeta);
    sc.backendLabel = settings.syncProvider;
    SyncStatusService *status = m_config.status;
    auto userProgress = m_config.apply.onProgress;
    // The status shows what is left: with 5 uploads planned and 2 done it gets 3. The status
    // object is captured as a plain pointer, so it has to outlive every round, including one that
    // outlasts the controller.
    sc.apply.onProgress = [status, userProgress](int upPlanned, int downPlanned, int upDone, int downDone) {
        status->setSyncing(upPlanned - upDone, downPlanned - downDone);
        if (userProgress)
            userProgress(upPlanned, downPlanned, upDone, downDone);
    };
    sc.onAfterRound = [this, life]() -> QCoro::Task<void> {
        if (!life.expired())
            co_await afterPrimarySync();
    };
    // Here and in the callbacks below, *slot is null until the scheduler exists and again once it
    // is destroyed. Each callback tests it, because a retired service may finish a round without
    // its scheduler.
    sc.onRoundSucceeded = [slot] {
        if (*slot)
            (*slot)->noteRoundSucceeded();
    };
    sc.onRemoteSessionBusy = [slot] {
        if (*slot)
            (*slot)->armBarrierRetry();
    };
    sc.onRemoteSessionTaken = [slot] {
        if (*slot)
            (*slot)->resetBarrierRetries();
    };
    sc.onPreRoundFlush = [slot](bool on) {
        if (*slot)
            (*slot)->setFlushInProgress(on);
    };
    sc.decorateFailure = [slot](const QString &text) { return *slot ? (*slot)->decorateFailureText(text) : text; };

    // Conflicts: notes merge block by block, tag files merge, before both versions are kept.
    VaultSyncBuild built =
        buildVaultSyncService(std::move(sc), m_config.onBlockLevelMerge, m_config.mergeTagFiles, m_config.getVaultKey);
    std::shared_ptr<VaultSyncService> service = built.service;
    std::shared_ptr<TagFileSync> tagFiles = built.tagFiles;
    // The scheduler reaches its service through a weak reference (as the service reaches the
    // scheduler through the slot the scheduler clears): a round it starts holds the service
    // until that round ends, whoever lets the service go meanwhile.
    const std::weak_ptr<VaultSyncService> weakService = service;
    SyncScheduler::Hooks hooks;
    hooks.syncNow = [weakService] { return scheduledRoundOf(weakService.lock()); };
    hooks.roundsCompleted = [weakService] {
        const auto s = weakService.lock();
        return s ? s->roundsCompleted() : 0;
    };
    // A service that is already gone counts as having no rounds and no conflicts, and as stopped
    // in the hook below, so the scheduler needs no case of its own for it.
    hooks.unresolvedConflicts = [weakService] {
        const auto s = weakService.lock();
        return s ? s->getUnresolvedConflictCount() : 0;
    };
    hooks.stopped = [weakService] {
        const auto s = weakService.lock();
        return !s || s->stopRequested();
    };
    hooks.afterRound = [this, life]() -> QCoro::Task<void> {
        if (!life.expired())
            co_await afterPrimarySync();
    };
    auto scheduler = std::make_unique<SyncScheduler>(hooks, clock(), status, vaultConfig.intervalSeconds);
    *slot = scheduler.get();
    // Together with the line above this must come before the first round; until the slot is
    // filled, the service's callbacks have no effect.
    scheduler->clearOnDestruction(slot);

    m_vaultId = vaultId;
    m_activeClient = client;
    scheduler->startHeartbeat();
    // The waits since the caller's own call may have let another service in, so the current one is
    // retired again. This also disposes of the extra endpoints and therefore has to precede
    // m_legs->setup; the other way round it would tear down the new ones.
    carryOverAndDisposeService();
    m_service = service;
    m_tagFiles = tagFiles;
    m_scheduler = std::move(scheduler);
    m_intervalSeconds = vaultConfig.intervalSeconds;

    // The extra endpoints; they run after the primary's rounds, the first one included.
    std::optional<QString> legsFailure;
    // A failure here is only logged: the primary endpoint syncs without the extra ones.
    try {
        QCoro::Task<void> setupTask = m_legs->setup(std::move(legs));
        co_await std::move(setupTask);
    } catch (const std::exception &e) {
        legsFailure = errorMessage(e);
    }
    if (legsFailure)
        qWarning().noquote() << QStringLiteral("[SyncCtrl] setting up the secondary endpoints failed: ") + *legsFailure;
    if (life.expired())
        co_return;

    // First round.
    std::exception_ptr failure;
    status->setSyncing();
    try {
        co_await service->syncNow();
        if (!life.expired())
            co_await afterPrimarySync();
    } catch (...) {
        // Parked until it is known whether the controller still lives and the service was not
        // stopped; a failure of a round nobody waits for any more must not reach the status.
        failure = std::current_exception();
    }
    if (life.expired())
        co_return;
    if (service->stopRequested()) {
        // The vault closed or switched, or sync stopped, during the first round: nothing more
        // is written for it, and the status belongs to whatever runs now.
        log(QStringLiteral("[SyncCtrl] sync of %1 stopped during its first round").arg(vaultDir));
        co_return;
    }
    if (failure) {
        status->setError(friendlyErrorMessage(failure));
        co_return;
    }
    const int conflicts = service->getUnresolvedConflictCount();
    if (conflicts < 1)
        status->setSynced();
    else
        status->setConflict(conflicts);

    try {
        // Stored only after a round without failure; open conflicts do not prevent it. The next
        // configuration pass reads the id from here instead of computing it, and if the write
        // fails it computes it again.
        writeFileAtomic(vaultDir + QStringLiteral("/.sync/active_vault_id"), vaultId.toUtf8());
    } catch (const std::exception &e) {
        log(QStringLiteral("[SyncCtrl] persist active_vault_id: ") + errorMessage(e));
    }

    // For an encrypted vault the local mk.json is uploaded only when the remote has none, so an
    // existing remote one is not replaced here. A failure is logged and the start goes on.
    if (encrypted && QFileInfo::exists(vaultDir + QStringLiteral("/mk.json"))) {
        QString mkFailure;
        try {
            if (!co_await client->remoteFileExists(vaultId, QStringLiteral("mk.json")))
                co_await pushMkJson(vaultDir);
        } catch (const std::exception &e) {
            mkFailure = errorMessage(e);
        }
        if (!mkFailure.isNull())
            log(QStringLiteral("[SyncCtrl] ensure cloud mk.json: ") + mkFailure);
        if (life.expired())
            co_return;
    }

    // Registration at the endpoint; its failures never stop the start.
    QString label = readTrimmed(vaultDir + QStringLiteral("/.sync/vault.label"));
    if (label.isEmpty())
        label = QFileInfo(vaultDir).fileName();
    std::optional<QDateTime> labelTime;
    // Only a valid ISO date counts as the label's time. Anything else leaves it unset, and
    // adoptNewerCloudDisplayName then takes any dated name from the registry.
    if (const auto meta = parseJson(readTrimmed(vaultDir + QStringLiteral("/.sync/vault.label.meta")).toUtf8());
        meta && meta->is_object() && meta->contains("displayNameUpdatedAt") && (*meta)["displayNameUpdatedAt"].is_string()) {
        const QDateTime t = QDateTime::fromString(
            QString::fromStdString((*meta)["displayNameUpdatedAt"].get<std::string>()), Qt::ISODateWithMs);
        if (t.isValid())
            labelTime = t;
    }
    const AppSettings now = m_config.getSettings();
    QString regFailure;
    try {
        // The settings are read again because they may have changed during the round. A LAN hub
        // has no registration step here; its vault name travels with the rounds, see
        // vaultLabelChannelApplies.
        if (now.syncProvider == QStringLiteral("local_folder")) {
            const QString folder = trimmedOpt(now.localFolderPath);
            if (!folder.isEmpty())
                co_await updateSentinelRegistry(folder, vaultId, label, encrypted);
        } else if (now.syncProvider == QStringLiteral("webdav")) {
            co_await registerVaultInCloud(label, labelTime, vaultId, encrypted);
            // Tested between the two calls because the registration before it waits, and this
            // method uses the controller.
            if (!life.expired())
                co_await adoptNewerCloudDisplayName(vaultId, labelTime);
        }
    } catch (const std::exception &e) {
        regFailure = errorMessage(e);
    }
    if (!regFailure.isNull())
        qWarning().noquote() << QStringLiteral("[SyncCtrl] registration failed: ") + regFailure;
}

// WebDAV is left out because vault names there are exchanged through the registry after the first
// round, in adoptNewerCloudDisplayName.
bool SyncController::vaultLabelChannelApplies() const {
    const QString provider = m_config.getSettings().syncProvider;
    return provider == QStringLiteral("lan_hub") || provider == QStringLiteral("local_folder");
}

// Both callbacks are cleared first, so whatever the configuration brought along does not stay in
// place for a provider without this channel. They are then set together or not at all.
void SyncController::wireVaultLabelChannel(VaultMetaSources &sources) {
    sources.localLabel = nullptr;
    sources.applyRemoteLabel = nullptr;
    if (!vaultLabelChannelApplies() || !m_config.readVaultLabelWithTime)
        return;
    const auto read = m_config.readVaultLabelWithTime;
    // Captures a copy of the reader and not the controller, so it needs no life test, unlike the
    // callback below.
    sources.localLabel = [read]() -> std::optional<VaultLabel> { return read(); };
    const std::weak_ptr<int> life = m_life;
    // The round goes on while the page stores the name.
    sources.applyRemoteLabel = [this, life](const VaultLabel &label) {
        if (life.expired() || !onCloudDisplayNamePulled)
            return;
        runDetachedTask(onCloudDisplayNamePulled(label.text, label.updatedAt),
                        QStringLiteral("[SyncCtrl] adopting the vault label of another device"));
    };
}

QCoro::Task<void> SyncController::adoptNewerCloudDisplayName(QString vaultId, std::optional<QDateTime> localTime) {
    if (!onCloudDisplayNamePulled)
        co_return;
    const std::weak_ptr<int> life = m_life;
    const auto pulled = co_await pullCloudDisplayName(vaultId);
    // The callback is tested a second time because it may have been removed during the wait. A
    // registry name without a time is ignored, as it could not be compared.
    if (life.expired() || !pulled || !pulled->second || !onCloudDisplayNamePulled)
        co_return;
    // Last writer wins: an equal or older registry name leaves this device's name alone.
    if (localTime && !(*localTime < *pulled->second))
        co_return;
    // Example: with a local time of 10:00, a registry name from 10:05 is adopted, while one from
    // 10:00 or 09:55 has already returned above. Without a local time a dated registry name is
    // taken.
    co_await onCloudDisplayNamePulled(pulled->first, pulled->second);
}

// Collects the local changes, reports them and starts the extra endpoints. Several paths lead
// here, such as the service's own callback, the scheduler and runSyncCycle. Changes are cleared as
// they are taken, so a second call after the same round does not report them twice.
QCoro::Task<void> SyncController::afterPrimarySync() {
    const std::weak_ptr<int> life = m_life;
    QList<std::optional<SyncLocalChanges>> parts;
    // Changes carried over from services already retired come first, so what they did still
    // reaches the listener.
    parts.append(m_carriedLocalChanges);
    if (m_service) {
        parts.append(m_service->localChanges());
        resetLocalChanges(m_service->localChanges());
    }
    // What the extra endpoints' rounds changed is reported with the primary's.
    parts.append(m_legs->takeLocalChanges());
    const SyncLocalChanges merged = mergeLocalChanges(parts);
    // Cleared before the wait below; clearing afterwards would also wipe changes that a service
    // retired during the wait had added.
    resetLocalChanges(m_carriedLocalChanges);
    if (m_config.onAfterSync) {
        QString failure;
        try {
            co_await m_config.onAfterSync(merged);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        if (!failure.isNull())
            qWarning().noquote() << QStringLiteral("[SyncCtrl] onAfterSync failed: ") + failure;
    }
    if (life.expired())
        co_return;
    // After the wait is a good moment to free retired services whose last round has ended
    // meanwhile.
    reapRetired();
    // Tested again because the service may have been retired while the listener ran; without a
    // primary the extra endpoints do not start.
    if (m_service)
        m_legs->startRun();
}

// Runs one round and turns its result into status and outcome; a failure of the round is returned,
// not thrown.
QCoro::Task<SyncCycleOutcome> SyncController::runSyncCycle() {
    if (!m_service)
        co_return SyncCycleOutcome::skipped;
    const std::weak_ptr<int> life = m_life;
    // An own reference keeps the service alive through the wait, even when m_service is replaced
    // meanwhile.
    std::shared_ptr<VaultSyncService> service = m_service;
    SyncStatusService *status = m_config.status;
    status->setSyncing();
    std::exception_ptr failure;
    try {
        co_await service->syncNow();
        if (!life.expired())
            co_await afterPrimarySync();
    } catch (...) {
        failure = std::current_exception();
    }
    // With the controller gone the status is left alone, and the outcome tells only whether the
    // round threw; open conflicts are not looked up.
    if (life.expired())
        co_return failure ? SyncCycleOutcome::failed : SyncCycleOutcome::ok;
    // Comes before the failure is looked at, so an error caused by stopping the service does not
    // appear as a sync error.
    if (service->stopRequested())
        co_return SyncCycleOutcome::skipped; // the status belongs to whatever runs now
    if (!failure) {
        const int conflicts = service->getUnresolvedConflictCount();
        if (conflicts < 1) {
            status->setSynced();
            co_return SyncCycleOutcome::ok;
        }
        status->setConflict(conflicts);
        co_return SyncCycleOutcome::conflict;
    }
    const AppSettings failedSettings = m_config.getSettings();
    if (failedSettings.syncProvider == QStringLiteral("lan_hub") && isLanHubUnreachableError(failure)) {
        // Tell a hub that is off from this device having left the hub's network.
        const QString host = trimmedOpt(failedSettings.lanHubHost);
        // Read before the wait, so it is the value from the time of the failure.
        const std::optional<QDateTime> lastSync = status->status().lastSyncAt;
        QCoro::Task<QStringList> listing = currentPrivateIpv4s();
        // Listing the device's addresses can take a while, hence the life test after it.
        const QStringList local = co_await std::move(listing);
        if (life.expired())
            co_return SyncCycleOutcome::failed;
        if (classifyLanHubUnreachable(host, local) == LanHubUnreachableKind::offNetwork)
            status->setHubOffNetwork(lastSync);
        else
            status->setHubOffline(lastSync);
        co_return SyncCycleOutcome::failed;
    }
    try {
        // Rethrown to sort it by type. The specific types have to stand before std::exception,
        // which would otherwise catch them first. The handlers may not wait, so the hub case,
        // which does, is dealt with above.
        std::rethrow_exception(failure);
    } catch (const StateError &e) {
        // Recognised by its wording: if the client's message changes, a closed client shows up as
        // an ordinary error instead of a disconnect.
        if (errorMessage(e).contains(QStringLiteral("Client is closed"))) {
            status->setDisconnected();
            co_return SyncCycleOutcome::clientClosed;
        }
        status->setError(friendlyErrorMessage(failure));
    } catch (const AuthRequired &) {
        status->setError(QStringLiteral("Authentication failed"));
    } catch (const std::exception &e) {
        if (isTransportUnreachableError(e))
            status->setOffline();
        else
            status->setError(friendlyErrorMessage(failure));
    } catch (...) {
        status->setError(QStringLiteral("unknown error"));
    }
    co_return SyncCycleOutcome::failed;
}

void SyncController::schedulePushSoon() {
    if (m_service && m_scheduler)
        m_scheduler->schedulePushSoon();
}

// ---- watchers ----

void SyncController::stopWatchers() {
    // Stops the watchers but leaves the objects in place; restartPokeClient and dispose destroy
    // them afterwards, stopAllSyncsImmediate does not.
    if (m_pokeClient)
        runDetachedTask(m_pokeClient->stop(), QStringLiteral("[SyncCtrl] stop poke client"));
    if (m_probe)
        m_probe->stop();
    if (m_repoWatch)
        m_repoWatch->stop();
}

// Sets up the one watcher that fits the provider: a probe for WebDAV, a folder watch for a local
// folder, a poke client for a LAN hub. The old ones go first, so at most one is active. Each
// reacts to a remote change by running runSyncCycle.
void SyncController::restartPokeClient(const QString &vaultId) {
    stopWatchers();
    m_pokeClient.reset();
    m_probe.reset();
    m_repoWatch.reset();
    const AppSettings settings = m_config.getSettings();
    const std::weak_ptr<int> life = m_life;
    // These two use the controller without a life test, so a watcher must not call them after the
    // controller is gone.
    const auto isConfigured = [this] { return m_service != nullptr; };
    const auto isSyncing = [this] { return m_service && m_service->roundInFlight(); };
    if (settings.syncProvider == QStringLiteral("webdav") && m_activeClient && m_service) {
        m_config.status->clearRemoteProbeUnsupported();
        auto probe = std::make_unique<RemoteChangeProbe>(clock());
        std::shared_ptr<SyncClient> client = m_activeClient;
        // The shared reference keeps the client alive while a request is under way, even if the
        // controller has dropped it.
        probe->fetchFingerprint = [client, vaultId] { return client->remoteChangeFingerprint(vaultId); };
        probe->takeSelfWritten = [client] { return client->takeSelfWrittenFingerprint(); };
        probe->isConfigured = isConfigured;
        probe->isSyncing = isSyncing;
        SyncStatusService *status = m_config.status;
        // Only the halt for an unsupported remote is shown in the status; other reasons leave it
        // unchanged.
        probe->onHalt = [status](RemoteProbeHalt halt) {
            if (halt == RemoteProbeHalt::unsupported)
                status->markRemoteProbeUnsupported();
        };
        probe->onChange = [this, life] {
            if (life.expired())
                return;
            // The controller is passed as a parameter and not captured: a coroutine copies its
            // parameters into its frame, whereas captures live in the lambda object, which is gone
            // after this statement.
            runDetachedTask([](SyncController *self) -> QCoro::Task<void> { (void)co_await self->runSyncCycle(); }(this),
                            QStringLiteral("[SyncCtrl] probe-triggered sync"));
        };
        m_probe = std::move(probe);
        // Starts with the last state reported by onAppLifecycleState, which may have come before
        // there was a probe.
        m_probe->start(m_probeAppState);
        log(QStringLiteral("[SyncCtrl] remote change probe started for ") + vaultId);
    } else if (settings.syncProvider == QStringLiteral("local_folder") && !trimmedOpt(settings.localFolderPath).isEmpty() &&
               m_service) {
        auto watch = std::make_unique<LocalRepoWatchClient>(clock());
        watch->root = trimmedOpt(settings.localFolderPath);
        watch->vaultId = vaultId;
        watch->isConfigured = isConfigured;
        watch->isSyncing = isSyncing;
        auto adapter = std::dynamic_pointer_cast<LocalFolderSyncAdapter>(m_activeClient);
        // If the active client is not a local folder adapter, the cast gave null and the watch
        // learns of no fingerprint of its own.
        watch->selfWrittenFingerprint = [adapter]() -> std::optional<QString> {
            return adapter ? adapter->lastIndexFingerprint() : std::nullopt;
        };
        // Lets the callback recognise its watch after the round: the configuration may have
        // replaced it meanwhile, so the pointer is compared with m_repoWatch before it is used.
        LocalRepoWatchClient *rawWatch = watch.get();
        watch->onChange = [this, life, rawWatch] {
            if (life.expired())
                return;
            // Nobody awaits this task; it starts at once and runs on by itself. It therefore has
            // to catch its own exceptions, since no caller would see them.
            [](SyncController *self, std::weak_ptr<int> alive, LocalRepoWatchClient *w) -> QCoro::Task<void> {
                QString failure;
                try {
                    (void)co_await self->runSyncCycle();
                } catch (const std::exception &e) {
                    failure = errorMessage(e);
                }
                if (!failure.isNull())
                    qWarning().noquote() << QStringLiteral("[SyncCtrl] repo-watch-triggered sync failed: ") + failure;
                // The order of the tests matters: `self` may be read only once the controller is
                // known to live, and `w` only once it is known to be the current watch. This point
                // is also reached after a failed round.
                if (!alive.expired() && self->m_repoWatch.get() == w)
                    w->markSelfSynced();
            }(this, life, rawWatch);
        };
        m_repoWatch = std::move(watch);
        m_repoWatch->start();
        log(QStringLiteral("[SyncCtrl] local repo watch started for ") + vaultId);
    } else if (settings.syncProvider == QStringLiteral("lan_hub") && m_hubAdapter && m_service) {
        auto poke = std::make_unique<LanHubPokeClient>(
            m_hubAdapter, isConfigured, isSyncing,
            [this, life] {
                if (life.expired())
                    return;
                runDetachedTask([](SyncController *self) -> QCoro::Task<void> { (void)co_await self->runSyncCycle(); }(this),
                                QStringLiteral("[SyncCtrl] poke-triggered sync"));
            },
            vaultId, clock());
        m_pokeClient = std::move(poke);
        runDetachedTask(m_pokeClient->start(), QStringLiteral("[SyncCtrl] start poke client"));
        log(QStringLiteral("[SyncCtrl] poke client started for ") + vaultId);
    }
}

// A probe that has halted does not count as active, even if it still calls itself running.
bool SyncController::remoteProbeActive() const { return m_probe && m_probe->running() && !m_probe->halt(); }
bool SyncController::repoWatchActive() const { return m_repoWatch && m_repoWatch->running(); }
bool SyncController::pokeClientActive() const { return m_pokeClient && m_pokeClient->running(); }

void SyncController::onAppLifecycleState(RemoteProbeAppState state) {
    // Kept even without a running probe, so that the next one starts in the right state.
    m_probeAppState = state;
    if (m_probe && m_probe->running())
        m_probe->setAppState(state);
}

// ---- stopping ----

void SyncController::reapRetired() {
    // Erasing an entry frees the service together with its scheduler.
    std::erase_if(m_retired, [](const auto &entry) { return !entry.first->roundInFlight(); });
}

// Retires the current service without waiting for its round. The extra endpoints go first, even
// when there is no primary service, and hand over their changes. The service's changes are added
// to m_carriedLocalChanges, so the next afterPrimarySync reports them although the service is
// gone.
void SyncController::carryOverAndDisposeService() {
    // The extra endpoints live only as long as the primary service.
    m_legs->dispose(m_carriedLocalChanges);
    if (!m_service)
        return;
    addAllLocalChanges(m_carriedLocalChanges, m_service->localChanges());
    resetLocalChanges(m_service->localChanges());
    m_service->dispose();
    if (m_scheduler)
        m_scheduler->dispose();
    // A round still running keeps its service until it ends.
    m_retired.emplace_back(std::move(m_service), std::move(m_scheduler));
    m_service.reset();
    m_tagFiles.reset();
    m_scheduler.reset();
    reapRetired();
}

// Stops everything without waiting for a running round; although it returns a task, it contains no
// wait. m_configuredKeys stays as it is, and the missing service makes the next configuration pass
// build anew. A pending delay of the next pass is dropped too.
QCoro::Task<void> SyncController::stopAllSyncsImmediate() {
    raiseSyncStopEpoch();
    carryOverAndDisposeService();
    m_deferNextRun = false;
    stopWatchers();
    if (m_webDavClient)
        m_webDavClient->close();
    m_webDavClient.reset();
    closeHubAdapter();
    m_activeClient.reset();
    m_config.status->setDisconnected();
    co_return;
}

// Looks every 50 ms, for 10 seconds at most, and returns without saying whether the round ended,
// so a caller that must know has to check. Only the current service is watched, not the rounds of
// retired ones.
QCoro::Task<void> SyncController::waitForActiveSyncToFinish() {
    const std::weak_ptr<int> life = m_life;
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 10'000;
    while (!life.expired() && m_service && m_service->roundInFlight() &&
           QDateTime::currentMSecsSinceEpoch() < deadline)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
}

// The destructor calls this too, so after an explicit call it runs twice and each step must bear
// repetition. Unlike stopAllSyncsImmediate it does not set a status itself.
void SyncController::dispose() {
    carryOverAndDisposeService();
    m_configuredKeys.clear();
    stopWatchers();
    m_pokeClient.reset();
    m_probe.reset();
    m_repoWatch.reset();
    closeHubAdapter();
    if (m_webDavClient)
        m_webDavClient->close();
    m_webDavClient.reset();
    m_activeClient.reset();
}

std::optional<QDateTime> SyncController::lastSyncTime() const { return m_config.status->status().lastSyncAt; }

std::optional<QString> SyncController::statusString() const {
    // There is no default label, so a compiler can warn when a new state is not handled here. The
    // three offline states share one word, and states without a word of their own give none.
    switch (m_config.status->status().state) {
    case SyncState::syncing:
        return QStringLiteral("syncing");
    case SyncState::synced:
        return QStringLiteral("idle");
    case SyncState::conflict:
        return QStringLiteral("conflict");
    case SyncState::error:
        return QStringLiteral("error");
    case SyncState::offline:
    case SyncState::hubOffline:
    case SyncState::hubOffNetwork:
        return QStringLiteral("offline");
    case SyncState::notConfigured:
    case SyncState::disconnected:
    case SyncState::connecting:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zd::sync
