#pragma once
// The automatic backups of the open vault: one backup scheduler, built when a vault opens and
// dropped when it closes, and rebuilt when the settings change.
#include "core/settings/app_settings.h"
#include "main/vault/vault_reinit.h"
#include "services/backup/backup_service.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd {

class HomePageState;
class BackupScheduler;

// The backup service of `vaultFolder` as the settings describe it: the backups folder
// (`backupDir` trimmed, else the default), retention days, count kept and Deflate level;
// `flush` finishes the vault's pending writes first.
BackupService backupServiceFor(const AppSettings &settings, const QString &vaultFolder,
                               std::function<QCoro::Task<QStringList>()> flush = {});

// The backup service of the open vault, flushing its pending writes first ("Backup Now");
// none without an open vault.
std::optional<BackupService> openVaultBackupService(HomePageState &page);

// Starts and stops the open vault's scheduler with the vault: when automatic backups are on,
// the daily backup is armed and, 10 seconds after the vault opened, a library-open run made
// (every time or once a day, by `backupOnEveryOpen`). Failures are logged.
PerVaultService backupVaultService(HomePageState &page, std::function<QCoro::Task<QStringList>()> flush);

// After the settings changed: the open vault's scheduler is rebuilt from `settings`, with the
// retry setting, a toast for each outcome when `notifyOnBackup` is on, and re-armed when
// automatic backups are on. No library-open run. Nothing happens without an open vault.
void reconfigureBackupScheduler(HomePageState &page, const AppSettings &settings);

// The scheduler of the open vault, or null (tests).
BackupScheduler *currentBackupScheduler();

} // namespace zd
