// The home page's side of sync: one controller for the whole run, pointed at the open
// vault; local saves ask it for a push round; a round that changed the vault reloads the
// index and the library.
#include "core/derived/derived_service.h"
#include "l10n/localization_scope.h"
#include "core/sync/sync_activity_log.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_scheduler.h"
#include "core/sync/sync_status.h"
#include "core/sync/vault_sync_service.h"
#include "main/home/home_page_conflicts.h"
#include "main/home/home_page_key_rotation.h"
#include "main/home/home_page_locks.h"
#include "main/home/home_page_state.h"
#include "main/home/home_page_sync.h"
#include "main/home/home_page_tags.h"
#include "main/home/home_page_vault_label.h"
#include "main/vault/vault_password_prompts.h"
#include "main/wiring/sync_wiring.h"
#include "main/vault/vault_reinit.h"
#include "services/notes/note_service.h"
#include "services/notes/note_sync_merge.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPointer>

namespace zd {

HomePageSync::HomePageSync(HomePageState &state) : m_state(state) {}

HomePageSync::~HomePageSync() = default;

void HomePageSync::dispose() {
    if (m_syncController) {
        NoteService::instance().onPrimaryJsonWritten = nullptr;
        NoteService::instance().reemitProbes().onReemitProbe = nullptr;
        NoteService::instance().onStalePendingArtifact = nullptr;
        NoteService::instance().onStalePendingLost = nullptr;
        m_syncController->dispose();
    }
}

sync::SyncStatusService &HomePageSync::syncStatus() {
    if (!m_syncStatus)
        m_syncStatus = std::make_unique<sync::SyncStatusService>();
    return *m_syncStatus;
}

void HomePageSync::ensureSyncController() {
    if (m_syncController)
        return;
    const auto alive = m_state.m_alive;
    sync::SyncControllerConfig c;
    c.getSettings = [this] { return m_state.m_settings; };
    c.getVaultDir = [this]() -> std::optional<QString> {
        if (m_state.m_locks->autoLocked())
            return std::nullopt; // a locked vault does not sync
        return m_state.m_vaultFolder;
    };
    c.fingerprintOf = [](QString folder) -> QCoro::Task<QString> { co_return VaultReinit::fingerprintOf(folder); };
    c.isMounted = [alive] { return *alive; };
    c.getVaultKey = [this, alive]() -> std::optional<crypto::SecretKey> {
        EncryptedRepo *repo = *alive ? storeOf(m_state.session()) : nullptr;
        if (!repo)
            return std::nullopt;
        const crypto::SecretKey key = repo->tagFileKey();
        if (key.isNull())
            return std::nullopt;
        return key;
    };
    c.onAfterSync = [this, alive](sync::SyncLocalChanges changes) -> QCoro::Task<void> {
        if (*alive)
            co_await refreshAfterSyncRound(changes);
    };
    // The store's side of the round: index records travel in the vault metadata, notes
    // changed on both sides merge block by block, tag files merge, a downloaded note keeps
    // this device's layout fields.
    const auto store = [this, alive]() -> EncryptedRepo * { return *alive ? storeOf(m_state.session()) : nullptr; };
    c.vaultMeta = vaultMetaSourcesFor(store);
    c.onBlockLevelMerge = noteBlockMergeCallback(store, [this, alive](int merged) {
        if (*alive)
            m_autoMergedChanges += merged;
    });
    c.mergeTagFiles = true;
    c.apply.onAfterDownloadRestore = afterDownloadRestoreCallback(store);
    c.apply.onNoteReplaced = [this, alive](const QString &noteId, bool fromSyncRound) {
        if (!*alive)
            return;
        m_replacedNoteIds.insert(noteId);
        if (!fromSyncRound) {
            // Outside a round (a conflict resolved by taking the copy): at once.
            const QSet<QString> ids = std::exchange(m_replacedNoteIds, {});
            m_state.m_host->reloadEditorsOfNotes(ids);
        }
    };
    // A conflict settled in the conflict dialogs changes the published count at once.
    c.apply.onConflictCountChanged = [this, alive](int open) {
        if (*alive)
            syncStatus().setConflictCountBetweenRounds(open);
    };
    c.apply.onNoteDisplaced = [this, alive](const QString &noteId, const QString &copyPath) {
        if (*alive)
            m_displacedNotices.insert(noteId, copyPath);
    };
    c.apply.onExternalNoteSwap = [](QString rel, std::optional<QByteArray> before) -> QCoro::Task<void> {
        QString noteId = rel.section(QLatin1Char('/'), -1);
        if (noteId.endsWith(QStringLiteral(".json.enc")))
            noteId.chop(9);
        if (!noteId.isEmpty())
            co_await NoteService::instance().handleExternalNoteSwap(noteId, std::move(before));
    };
    c.preRoundFlush = []() -> QCoro::Task<void> { co_await NoteService::instance().flushAllPrimaryJsonBarrier(true); };
    c.readVaultLabelWithTime = [this, alive]() -> sync::VaultLabel {
        return *alive ? m_state.vaultLabel().openVaultLabelWithTime() : sync::VaultLabel{};
    };
    c.status = &syncStatus();
    m_syncController = std::make_unique<sync::SyncController>(std::move(c));
    // Another device renamed the vault later than this one did.
    m_syncController->onCloudDisplayNamePulled = [this, alive](QString name,
                                                               std::optional<QDateTime> time) -> QCoro::Task<void> {
        if (*alive)
            co_await m_state.vaultLabel().adoptPulledVaultLabel(std::move(name), time);
    };
    // A password changed on another device: the round waits for the new one.
    m_syncController->readLocalMkFingerprint = [this, alive]() -> QCoro::Task<QString> {
        co_return *alive ? localMkFingerprint(m_state.m_vaultFolder) : QString();
    };
    m_syncController->onMkJsonChanged = [this, alive](QString text) {
        RemoteKeyRotationHooks hooks;
        hooks.pageShown = [alive] { return *alive; };
        hooks.store = [this, alive]() -> EncryptedRepo * { return *alive ? storeOf(m_state.session()) : nullptr; };
        hooks.vaultFolder = [this, alive]() -> std::optional<QString> {
            return *alive ? m_state.m_vaultFolder : std::nullopt;
        };
        hooks.askPassword = [this, alive](QString prompt) -> QCoro::Task<std::optional<QString>> {
            if (!*alive || !m_state.m_vaultFolder)
                co_return std::nullopt;
            const QString folder = *m_state.m_vaultFolder;
            const std::optional<QString> typed =
                co_await m_state.passwordPrompts().askMasterPasswordDialog(folder, prompt, false);
            co_return typed;
        };
        hooks.fetchCloudVaultMeta = [this, alive]() -> QCoro::Task<std::optional<QString>> {
            if (!*alive || !m_syncController)
                co_return std::nullopt;
            const std::optional<QString> meta = co_await m_syncController->fetchCloudVaultMeta();
            co_return meta;
        };
        hooks.markKdfDowngradeDetected = [this, alive] {
            if (*alive)
                syncStatus().markKdfDowngradeDetected();
        };
        hooks.snack = [this, alive](QString message) {
            if (*alive)
                m_state.showToast(message);
        };
        return adoptRemoteKeyFile(std::move(text), std::move(hooks));
    };
    // The remote change probe follows the app's state: fast in front, slow behind other
    // windows, paused while hidden.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const auto apply = [this, alive](Qt::ApplicationState state) {
            if (!*alive || !m_syncController)
                return;
            switch (state) {
            case Qt::ApplicationActive:
                m_syncController->onAppLifecycleState(sync::RemoteProbeAppState::active);
                break;
            case Qt::ApplicationInactive:
                m_syncController->onAppLifecycleState(sync::RemoteProbeAppState::inactive);
                break;
            default:
                m_syncController->onAppLifecycleState(sync::RemoteProbeAppState::background);
                break;
            }
        };
        QObject::connect(app, &QGuiApplication::applicationStateChanged, &m_state, apply);
    }
}

QCoro::Task<void> HomePageSync::refreshAfterSyncRound(sync::SyncLocalChanges changes) {
    const auto alive = m_state.m_alive;
    if (sync::localChangesChangedVault(changes)) {
        // What the round changed on disk: the index, the tags, the reminders, the library and
        // the derived indexes are read again.
        QString failure;
        try {
            if (EncryptedRepo *repo = *alive ? storeOf(m_state.session()) : nullptr)
                co_await repo->index().loadIndex();
            if (*alive && m_state.m_vaultFolder) {
                const QString folder = *m_state.m_vaultFolder;
                co_await m_state.tagService().loadTagStyles(folder);
            }
            if (ReminderStore::instance().isOpen())
                co_await ReminderStore::instance().loadAll();
            if (*alive)
                co_await m_state.scan();
            if (DerivedService::instance().isInitialized())
                co_await DerivedService::instance().rebuildAll();
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        if (!failure.isNull())
            qWarning().noquote() << QStringLiteral("[SyncCtrl] onAfterSync refresh failed: ") + failure;
    }
    if (!*alive)
        co_return;
    // Editors showing a note whose file the round replaced load it again.
    const QSet<QString> replaced = std::exchange(m_replacedNoteIds, {});
    if (!replaced.isEmpty())
        m_state.m_host->reloadEditorsOfNotes(replaced);
    // Local versions moved aside into conflict copies are announced once.
    // A note shown in an editor gets the notice there; the others are counted for one toast.
    const QHash<QString, QString> displaced = std::exchange(m_displacedNotices, {});
    int copies = 0;
    for (auto it = displaced.begin(); it != displaced.end(); ++it)
        if (!it.value().isEmpty() &&
            !m_state.m_host->showDisplacedNotice(it.key(), it.value()))
            ++copies;
    if (copies > 0)
        m_state.showToast(S::current().home_sync_conflict_copies(copies));
    m_state.vaultLabel().pullCloudVaultLabelAfterRound();
    if (m_autoMergedChanges > 0) {
        const int merged = std::exchange(m_autoMergedChanges, 0);
        if (sync::SyncActivityLog *activity = m_syncController ? m_syncController->activityLog() : nullptr)
            activity->record(sync::SyncActivityType::merge, QStringLiteral("Auto-merged %1 change(s)").arg(merged));
    }
}

QCoro::Task<void> HomePageSync::configureSyncForCurrentVault() {
    ensureSyncController();
    const auto alive = m_state.m_alive;
    co_await m_syncController->configureSyncForCurrentVault();
    if (!*alive)
        co_return;
    // Every stored-note write asks for a push round soon.
    NoteService::instance().onPrimaryJsonWritten = [this, alive](const QString &) {
        if (*alive && m_syncController)
            m_syncController->schedulePushSoon();
    };
    // Re-emit probe results are shown in the sync activity log; a drift as an error.
    NoteService::instance().reemitProbes().onReemitProbe = [this, alive](const QString &noteId, const QString &result,
                                                                         const QString &detail) {
        if (!*alive || !m_syncController)
            return;
        if (sync::SyncActivityLog *activity = m_syncController->activityLog())
            activity->record(result == QLatin1String("drift") ? sync::SyncActivityType::error : sync::SyncActivityType::info,
                             ReemitProbes::activityText(noteId, result, detail));
    };
    wireStalePendingReconcile();
}

// An unsaved edit that a replaced note file left behind and that could not be merged in is
// kept as a conflict copy of the vault; one that could not even be kept is told in the log.
void HomePageSync::wireStalePendingReconcile() {
    const auto alive = m_state.m_alive;
    NoteService::instance().onStalePendingArtifact = [this, alive](QString noteId, SharedJson document,
                                                                   QString) -> QCoro::Task<bool> {
        try {
            EncryptedRepo *repo = *alive ? storeOf(m_state.session()) : nullptr;
            if (!repo)
                co_return false;
            QCoro::Task<std::optional<QString>> encrypting = repo->notes().encryptPrimaryJsonContent(noteId, document.get());
            const std::optional<QString> encrypted = co_await std::move(encrypting);
            if (!encrypted || !*alive || !m_syncController || !m_syncController->service())
                co_return false;
            const bool kept = m_syncController->service()->saveStalePendingConflict(encrypted->toUtf8(), noteId);
            if (kept)
                runDetachedTask(m_state.conflicts().refreshConflictPaths(), QStringLiteral("[Conflicts] reading the conflict paths"));
            co_return kept;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[StalePending] 🔴 artifact failed: %1 %2").arg(noteId, errorMessage(e));
        }
        co_return false;
    };
    NoteService::instance().onStalePendingLost = [this, alive](const QString &noteId, const QString &reason) {
        if (!*alive || !m_syncController)
            return;
        if (sync::SyncActivityLog *activity = m_syncController->activityLog())
            activity->record(sync::SyncActivityType::error, S::current().home_sync_unsaved_edit_lost(noteId.left(8), reason));
    };
}

QCoro::Task<void> HomePageSync::stopAllSyncsImmediate() {
    if (!m_syncController)
        co_return;
    const auto alive = m_state.m_alive;
    co_await m_syncController->waitForActiveSyncToFinish();
    if (!*alive || !m_syncController)
        co_return;
    co_await m_syncController->stopAllSyncsImmediate();
    m_syncController->setDeferSyncNextRun();
}

QCoro::Task<void> HomePageSync::restoreSyncAfterAbortedSwitch() {
    // The switch did not happen: the open vault syncs again.
    co_await configureSyncForCurrentVault();
}

} // namespace zd

namespace zd {

PerVaultService syncVaultService(HomePageState &page) {
    PerVaultService s;
    s.name = QStringLiteral("sync");
    const QPointer<HomePageState> p(&page);
    s.stop = [p]() -> QCoro::Task<void> {
        if (p)
            co_await p->vaultSync().stopAllSyncsImmediate();
    };
    s.start = [p](QString) -> QCoro::Task<void> {
        if (p)
            co_await p->vaultSync().configureSyncForCurrentVault();
    };
    return s;
}

} // namespace zd
