#include "core/sync/secondary_sync_legs.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_activity_log.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_clients.h"
#include "core/sync/sync_scheduler.h"
#include "core/sync/tag_file_sync.h"
#include "core/sync/webdav_client.h"
#include "core/sync/webdav_sync_adapter.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QSet>

namespace zd::sync {

namespace {

QString legTrimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

void legDiag(const QString &line) { qInfo().noquote() << line; }

} // namespace

VaultSyncBuild buildVaultSyncService(VaultSyncServiceConfig config, BlockLevelMergeCallback onBlockLevelMerge,
                                     bool mergeTagFiles,
                                     std::function<std::optional<crypto::SecretKey>()> getVaultKey) {
    VaultSyncBuild built;
    if (mergeTagFiles) {
        TagFileSyncConfig tagConfig;
        tagConfig.cipher = TagFileCipher([getVaultKey]() -> std::optional<QByteArray> {
            const std::optional<crypto::SecretKey> key = getVaultKey ? getVaultKey() : std::nullopt;
            if (!key)
                return std::nullopt;
            return key->bytes();
        });
        built.tagFiles = std::make_shared<TagFileSync>(std::move(tagConfig));
    }
    ConflictHandlingConfig handling;
    handling.onBlockLevelMerge = std::move(onBlockLevelMerge);
    handling.tagFiles = built.tagFiles;
    installConflictHandling(config, std::move(handling));
    built.service = std::make_shared<VaultSyncService>(std::move(config));
    if (built.tagFiles)
        built.tagFiles->bindTo(*built.service);
    built.service->loadPersistedState();
    return built;
}

SecondarySyncLegs::SecondarySyncLegs(Hooks hooks) : m_hooks(std::move(hooks)) {}

// A walk may hold the last reference after the controller and its board are gone: only
// the services and clients are let go here, the board is left alone.
SecondarySyncLegs::~SecondarySyncLegs() {
    SyncLocalChanges dropped;
    release(dropped);
}

SecondaryLegStatusBoard &SecondarySyncLegs::board() const {
    return m_hooks.board ? *m_hooks.board : SecondaryLegStatusBoard::instance();
}

Clock &SecondarySyncLegs::clock() const { return m_hooks.clock ? *m_hooks.clock : Clock::system(); }

QStringList SecondarySyncLegs::fingerprints() const {
    QStringList out;
    for (const Leg &leg : m_legs)
        out << leg.fp;
    return out;
}

VaultSyncService *SecondarySyncLegs::serviceOf(const QString &fingerprint) const {
    for (const Leg &leg : m_legs)
        if (leg.fp == fingerprint)
            return leg.service.get();
    return nullptr;
}

void SecondarySyncLegs::logLine(const QString &shortId, const QString &label, const QString &line) const {
    qInfo().noquote() << QStringLiteral("[SecondaryLeg ") + shortId + QStringLiteral("] ") + line;
    const SyncActivityType type = SyncActivityLog::classify(line);
    if (type == SyncActivityType::syncComplete)
        return;
    if (SyncActivityLog *activity = m_hooks.activityLog ? m_hooks.activityLog() : nullptr)
        activity->record(type, line + QStringLiteral(" · ") + label);
}

void SecondarySyncLegs::errorLine(const QString &shortId, const QString &label, const QString &line) const {
    qWarning().noquote() << QStringLiteral("[SecondaryLeg ") + shortId + QStringLiteral("] ERROR: ") + line;
    if (SyncActivityLog *activity = m_hooks.activityLog ? m_hooks.activityLog() : nullptr)
        activity->record(SyncActivityType::error, line + QStringLiteral(" · ") + label);
}

QCoro::Task<std::shared_ptr<SyncClient>> SecondarySyncLegs::buildWebDavClient(ConnectionProfile profile,
                                                                             QString fingerprint) {
    const std::weak_ptr<SecondarySyncLegs> alive = weak_from_this();
    const QString url = profile.url.trimmed();
    const QString user = profile.user.trimmed();
    // The secret comes from the secure store only; it never enters a log line.
    QCoro::Task<std::optional<QString>> readTask = ConnectionSecretStorage::read(profile.id);
    const std::optional<QString> password = co_await std::move(readTask);
    if (alive.expired())
        co_return std::shared_ptr<SyncClient>();
    if (url.isEmpty() || user.isEmpty() || !password || password->isEmpty()) {
        legDiag(QStringLiteral("[SyncCtrl] secondary webdav ") + redactId(profile.id) +
                QStringLiteral(": missing url/user/password — skipped"));
        co_return std::shared_ptr<SyncClient>();
    }
    {
        // The vaults folder must exist below the base; a failure here shows in the leg's round.
        auto probe =
            std::make_shared<WebDavClient>(normalizeSyncBaseUrl(url), *password, user, profile.skipCertVerification);
        QString failure;
        try {
            QCoro::Task<void> ensure = probe->ensureDir(kWebDavVaultsFolder);
            co_await std::move(ensure);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        if (!failure.isNull())
            legDiag(QStringLiteral("[SyncCtrl] secondary webdav: ensure vaults folder: ") + failure);
        probe->close();
    }
    if (alive.expired())
        co_return std::shared_ptr<SyncClient>();
    auto client = std::make_shared<WebDavClient>(webDavVaultsBaseUrl(url), *password, user,
                                                 profile.skipCertVerification);
    if (const auto old = m_webDavClients.value(fingerprint); old && !old->closed())
        old->close();
    m_webDavClients.insert(fingerprint, client);
    co_return std::make_shared<WebDavSyncAdapter>(client);
}

QCoro::Task<void> SecondarySyncLegs::setup(SecondaryLegsSetup setup) {
    const std::weak_ptr<SecondarySyncLegs> alive = weak_from_this();
    SyncLocalChanges carriedByOld;
    dispose(carriedByOld);
    const quint64 generation = m_generation;
    m_vaultDir = setup.vaultDir;
    const AppSettings settings = m_hooks.getSettings();
    const QList<SyncBinding> bindings = syncBindingsOf(settings);
    if (bindings.isEmpty())
        co_return;
    const QList<ConnectionProfile> profiles = profilesOf(settings);
    QSet<QString> seen;
    for (const SyncBinding &binding : bindings) {
        if (!binding.isComplete()) {
            legDiag(QStringLiteral("[SyncCtrl] secondary binding incomplete (") + binding.provider +
                    QStringLiteral(") — skipped"));
            continue;
        }
        if (binding.provider == QStringLiteral("lan_hub")) {
            legDiag(QStringLiteral("[SyncCtrl] secondary lan_hub not supported yet — skipped"));
            continue;
        }
        std::optional<ConnectionProfile> profile;
        if (binding.provider == QStringLiteral("webdav")) {
            for (const ConnectionProfile &p : profiles)
                if (binding.connectionProfileId && p.id == *binding.connectionProfileId &&
                    p.kind == ConnectionKind::webdav) {
                    profile = p;
                    break;
                }
            if (!profile) {
                legDiag(QStringLiteral("[SyncCtrl] secondary webdav profile not found — skipped"));
                continue;
            }
        }
        const QString folder = legTrimmed(binding.localFolderPath);
        const QString fp = endpointFingerprintFor(binding.provider, setup.vaultId,
                                                  profile ? profile->url.trimmed() : QString(),
                                                  profile ? profile->user.trimmed() : QString(), folder,
                                                  legTrimmed(binding.lanHubFingerprint).toLower());
        if (fp == setup.primaryFingerprint) {
            legDiag(QStringLiteral("[SyncCtrl] secondary binding equals primary — skipped"));
            continue;
        }
        if (seen.contains(fp))
            continue; // a second binding of an endpoint already set up

        std::shared_ptr<SyncClient> client;
        if (binding.provider == QStringLiteral("webdav")) {
            QCoro::Task<std::shared_ptr<SyncClient>> build = buildWebDavClient(*profile, fp);
            client = co_await std::move(build);
            if (alive.expired() || generation != m_generation)
                co_return;
        } else if (binding.provider == QStringLiteral("local_folder")) {
            if (!QFileInfo(folder).isDir()) {
                legDiag(QStringLiteral("[SyncCtrl] secondary folder missing — skipped"));
                continue;
            }
            client = std::make_shared<LocalFolderSyncAdapter>(folder);
        }
        if (!client)
            continue;

        const QString label =
            profile && !profile->name.trimmed().isEmpty() ? profile->name.trimmed() : binding.provider;
        const QString shortId = fp.left(8);
        VaultSyncServiceConfig sc = setup.shared;
        sc.client = client;
        sc.endpointFingerprint = fp;
        sc.backendLabel = label;
        const std::weak_ptr<SecondarySyncLegs> weak = alive;
        sc.log = [weak, shortId, label](const QString &line) {
            if (const auto self = weak.lock())
                self->logLine(shortId, label, line);
            else
                qInfo().noquote() << QStringLiteral("[SecondaryLeg ") + shortId + QStringLiteral("] ") + line;
        };
        sc.error = [weak, shortId, label](const QString &line) {
            if (const auto self = weak.lock())
                self->errorLine(shortId, label, line);
            else
                qWarning().noquote() << QStringLiteral("[SecondaryLeg ") + shortId + QStringLiteral("] ERROR: ") + line;
        };
        // Only the primary reports progress, runs after-round work, carries the vault label
        // and talks to a scheduler.
        sc.apply.onProgress = nullptr;
        sc.onAfterRound = nullptr;
        sc.vaultMeta.localLabel = nullptr;
        sc.vaultMeta.applyRemoteLabel = nullptr;
        sc.onRoundSucceeded = nullptr;
        sc.onRemoteSessionBusy = nullptr;
        sc.onRemoteSessionTaken = nullptr;
        sc.onPreRoundFlush = nullptr;
        sc.decorateFailure = nullptr;
        VaultSyncBuild built =
            buildVaultSyncService(std::move(sc), setup.onBlockLevelMerge, setup.mergeTagFiles, setup.getVaultKey);
        m_legs.push_back(Leg{fp, label, built.service, built.tagFiles});
        seen.insert(fp);

        QCoro::Task<std::optional<SecondaryLegStatus>> loadTask = loadSecondaryLegStatus(setup.vaultDir, fp);
        std::optional<SecondaryLegStatus> status = co_await std::move(loadTask);
        if (alive.expired() || generation != m_generation)
            co_return;
        if (!status || status->label != label) {
            SecondaryLegStatus fresh;
            fresh.fp = fp;
            fresh.label = label;
            fresh.configuredAt = QDateTime::fromMSecsSinceEpoch(clock().nowMs());
            if (status)
                fresh.lastSuccessAt = status->lastSuccessAt;
            status = fresh;
            runDetachedTask(saveSecondaryLegStatus(setup.vaultDir, fresh),
                            QStringLiteral("[SyncCtrl] writing a leg status"));
        }
        board().publish(*status);
    }
    if (!m_legs.empty())
        legDiag(QStringLiteral("[SyncCtrl] %1 secondary leg(s) ready").arg(m_legs.size()));
}

void SecondarySyncLegs::startRun() { runDetachedTask(run(), QStringLiteral("[SyncCtrl] secondary rotation")); }

QCoro::Task<void> SecondarySyncLegs::run() {
    if (m_legs.empty() || m_running)
        co_return;
    QCoro::Task<void> walk = runWalk(shared_from_this());
    co_await std::move(walk);
}

QCoro::Task<void> SecondarySyncLegs::runWalk(std::shared_ptr<SecondarySyncLegs> self) {
    self->m_running = true;
    const quint64 generation = self->m_generation;
    const std::vector<Leg> snapshot = self->m_legs;
    std::exception_ptr walkFailure;
    try {
        for (const Leg &leg : snapshot) {
            if (generation != self->m_generation)
                break;
            if (self->m_hooks.primaryRoundInFlight())
                break; // the rest waits for the next primary round
            if (leg.service->roundInFlight())
                continue;
            const qint64 now = self->clock().nowMs();
            if (const auto last = self->m_lastAttemptMs.constFind(leg.fp);
                last != self->m_lastAttemptMs.constEnd() && now - *last < kMinGapMs)
                continue;
            self->m_lastAttemptMs.insert(leg.fp, now);
            QString failure;
            try {
                QCoro::Task<void> round = leg.service->syncNow();
                co_await std::move(round);
            } catch (const std::exception &e) {
                failure = errorMessage(e);
                if (failure.isEmpty())
                    failure = QStringLiteral("unknown error");
            }
            if (generation != self->m_generation)
                break;
            if (failure.isNull())
                self->publishSuccess(leg.fp);
            else
                self->publishFailure(leg.fp, failure);
        }
    } catch (...) {
        walkFailure = std::current_exception();
    }
    self->m_running = false;
    if (walkFailure)
        std::rethrow_exception(walkFailure);
}

void SecondarySyncLegs::publishSuccess(const QString &fp) {
    const auto found = board().statuses().constFind(fp);
    if (found == board().statuses().constEnd())
        return;
    SecondaryLegStatus next = *found;
    next.lastSuccessAt = QDateTime::fromMSecsSinceEpoch(clock().nowMs());
    next.lastError.reset();
    board().publish(next);
    runDetachedTask(saveSecondaryLegStatus(m_vaultDir, next), QStringLiteral("[SyncCtrl] writing a leg status"));
}

void SecondarySyncLegs::publishFailure(const QString &fp, const QString &error) {
    const auto found = board().statuses().constFind(fp);
    if (found != board().statuses().constEnd()) {
        SecondaryLegStatus next = *found;
        next.lastError = shortLegError(error);
        board().publish(next);
    }
    qWarning().noquote() << QStringLiteral("[SyncCtrl] secondary leg ") + fp.left(8) + QStringLiteral(" failed: ") +
                                error;
}

SyncLocalChanges SecondarySyncLegs::takeLocalChanges() {
    SyncLocalChanges out;
    for (const Leg &leg : m_legs) {
        addAllLocalChanges(out, leg.service->localChanges());
        resetLocalChanges(leg.service->localChanges());
    }
    return out;
}

void SecondarySyncLegs::dispose(SyncLocalChanges &carried) {
    release(carried);
    board().clear();
}

void SecondarySyncLegs::release(SyncLocalChanges &carried) {
    ++m_generation;
    for (Leg &leg : m_legs) {
        addAllLocalChanges(carried, leg.service->localChanges());
        resetLocalChanges(leg.service->localChanges());
        leg.service->dispose();
    }
    m_legs.clear();
    for (const std::shared_ptr<WebDavClient> &client : std::as_const(m_webDavClients))
        if (client && !client->closed())
            client->close();
    m_webDavClients.clear();
    m_lastAttemptMs.clear();
}

} // namespace zd::sync
