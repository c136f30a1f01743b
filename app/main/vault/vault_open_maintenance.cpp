#include "main/vault/vault_open_maintenance.h"

#include "core/inbound/inbound_file_service.h"

#include "l10n/localization_scope.h"
#include "core/ai/chat_history/chat_history_service.h"
#include "core/cleanup/temp_sweeper.h"

#include "main/vault/vault_session.h"
#include "services/files/file_service.h"
#include "services/history/vault_history.h"
#include "services/vault/encrypted_repo.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zd {

QString VaultOpenMaintenance::backupsDir(const AppSettings &settings) {
    const QString chosen = settings.backupDir.value_or(QString()).trimmed();
    return chosen.isEmpty() ? defaultBackupsDir() : chosen;
}

QString VaultOpenMaintenance::trashDir(const std::optional<QString> &vaultFolder) {
    if (!vaultFolder || vaultFolder->isEmpty())
        throw StateError(S::current().main_vault_no_vault_open());
    const QString dir = QDir(*vaultFolder).filePath(QStringLiteral(".trash"));
    if (!makeOwnerOnlyPath(dir))
        throw IoError(S::current().main_vault_cannot_create_trash_folder(dir));
    return dir;
}

QCoro::Task<qsizetype> VaultOpenMaintenance::cleanupTrashOlderThanDays(VaultSession *session, Clock *clock) {
    Clock &c = clock ? *clock : Clock::system();
    EncryptedRepo *store = storeOf(session);
    if (!store || !store->isUnlocked())
        co_return 0;
    const qint64 cutoffMs = c.nowMs() - kTrashKeepMs;
    try {
        const qsizetype gone = co_await store->deleteTrashedBefore(cutoffMs);
        if (gone > 0)
            qInfo().noquote() << QStringLiteral("[Vault] trash: %1 notes older than 30 days deleted").arg(gone);
        co_return gone;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Vault] trash clean-up failed: ") + errorMessage(e);
    }
    co_return 0;
}

QCoro::Task<void> VaultOpenMaintenance::runVaultOpenMaintenance(QString vaultPath) {
    try {
        EncryptedRepo &store = FileService::instance().repo();
        QSet<QString> live;
        const QList<IndexRecord> records = co_await store.list();
        for (const IndexRecord &r : records)
            live.insert(r.id);
        const QList<IndexRecord> trashed = co_await store.listTrash();
        for (const IndexRecord &r : trashed)
            live.insert(r.id);
        // A note made a moment ago may have its history before its record is saved.
        live.unite(store.index().pendingInsertIds());
        const std::shared_ptr<NoteHistoryService> history = historyForStore(store);
        co_await history->reconcileAll(vaultPath);
        const int removed = co_await history->purgeOrphans(vaultPath, live);
        if (removed > 0)
            qInfo().noquote() << QStringLiteral("[History] purged %1 orphan history dirs").arg(removed);
        // The chat's session index is made to agree with its session files.
        co_await AiChatHistoryService::instance().reconcileAll(vaultPath);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Vault] open maintenance failed: ") + errorMessage(e);
    }
    // Files opened with the application wait for this point, also when a step above failed:
    // a broken history must not keep them queued until they expire.
    InboundFileService &inbound = InboundFileService::instance();
    inbound.markBootSettled();
    try {
        co_await inbound.drainPending();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Inbound] drain failed: ") + errorMessage(e);
    }
    // What package shares left in the temporary folder goes, sparing the files handed to
    // the application that still wait to be imported; it never raises.
    setTransientKeepSetProvider([] { return InboundFileService::instance().activePaths(); });
    QCoro::Task<void> sweeping = sweepTransientArtifactsOnVaultOpen();
    co_await std::move(sweeping);
}

} // namespace zd
