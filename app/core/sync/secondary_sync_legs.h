#pragma once
// The extra sync endpoints ("legs") of the open vault, from the settings' extra bindings.
// Each leg has a sync service of its own over the same vault folder and vault id, with its
// own remote index state, and runs full two-way rounds. Legs never run on their own: after
// a round of the primary endpoint they run one after another, each at most once every
// 300 s, and they give way to the primary. Their failures show on the status board and in
// the activity log, never in the primary's status.
#include "core/settings/app_settings.h"
#include "core/sync/connection_profiles.h"
#include "core/sync/secondary_leg_status.h"
#include "core/sync/sync_apply.h"
#include "core/sync/sync_conflict_apply.h"
#include "core/sync/vault_sync_service.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {
class Clock;
}

namespace zd::sync {

class SyncActivityLog;
class SyncClient;
class TagFileSync;
class WebDavClient;

// A vault's sync service over `config`, as every endpoint has it: its conflicts merge note
// files block by block and, with `mergeTagFiles`, tag files under the vault key before both
// versions are kept; its persisted state is loaded.
struct VaultSyncBuild {
    std::shared_ptr<VaultSyncService> service;
    std::shared_ptr<TagFileSync> tagFiles; // none without the tag-file merge
};
VaultSyncBuild buildVaultSyncService(VaultSyncServiceConfig config, BlockLevelMergeCallback onBlockLevelMerge,
                                     bool mergeTagFiles,
                                     std::function<std::optional<crypto::SecretKey>()> getVaultKey);

// What every leg of one configuration shares with the primary endpoint.
struct SecondaryLegsSetup {
    QString vaultDir;
    QString vaultId;
    QString primaryFingerprint;
    // The primary's round configuration without anything endpoint-specific: vault, key,
    // device, apply callbacks, pre-round flush, key check, vault metadata items. Each leg
    // sets its own client, fingerprint, label and log lines, and has no progress, no
    // after-round callback, no label channel and no scheduler.
    VaultSyncServiceConfig shared;
    // Conflicts: note files merge block by block; tag files merge under the vault key.
    BlockLevelMergeCallback onBlockLevelMerge;
    bool mergeTagFiles = false;
    std::function<std::optional<crypto::SecretKey>()> getVaultKey;
};

class SecondarySyncLegs : public std::enable_shared_from_this<SecondarySyncLegs> {
public:
    struct Hooks {
        std::function<AppSettings()> getSettings;         // required
        std::function<SyncActivityLog *()> activityLog;   // the open vault's (may give none)
        std::function<bool()> primaryRoundInFlight;       // required
        Clock *clock = nullptr;                           // the system clock when none
        SecondaryLegStatusBoard *board = nullptr;         // the process board when none
    };

    static constexpr qint64 kMinGapMs = 300'000;

    explicit SecondarySyncLegs(Hooks hooks);
    ~SecondarySyncLegs();

    // Replaces the legs by those of the current extra bindings; unusable bindings are
    // skipped with a log line.
    QCoro::Task<void> setup(SecondaryLegsSetup setup);
    // The WebDAV client of a leg; none (logged) without url, user or stored secret.
    QCoro::Task<std::shared_ptr<SyncClient>> buildWebDavClient(ConnectionProfile profile, QString fingerprint);
    // One walk over the legs (nothing while one runs); see the header comment.
    QCoro::Task<void> run();
    // Starts run() without waiting; its failure is logged.
    void startRun();
    // What the legs' rounds changed in the vault since the last call; resets their counts.
    SyncLocalChanges takeLocalChanges();
    // Disposes every leg and its client, adding what they changed to `carried`, and empties
    // the board.
    void dispose(SyncLocalChanges &carried);

    int count() const { return int(m_legs.size()); }
    bool running() const { return m_running; }
    QStringList fingerprints() const;
    VaultSyncService *serviceOf(const QString &fingerprint) const;

private:
    struct Leg {
        QString fp;
        QString label;
        std::shared_ptr<VaultSyncService> service;
        std::shared_ptr<TagFileSync> tagFiles;
    };
    static QCoro::Task<void> runWalk(std::shared_ptr<SecondarySyncLegs> self);
    void release(SyncLocalChanges &carried);
    void logLine(const QString &shortId, const QString &label, const QString &line) const;
    void errorLine(const QString &shortId, const QString &label, const QString &line) const;
    void publishSuccess(const QString &fp);
    void publishFailure(const QString &fp, const QString &error);
    SecondaryLegStatusBoard &board() const;
    Clock &clock() const;

    Hooks m_hooks;
    QString m_vaultDir;
    std::vector<Leg> m_legs;
    QHash<QString, std::shared_ptr<WebDavClient>> m_webDavClients;
    QHash<QString, qint64> m_lastAttemptMs;
    bool m_running = false;
    // Moves on with every setup and disposal: a walk or setup of an older generation stops.
    quint64 m_generation = 0;
};

} // namespace zd::sync
