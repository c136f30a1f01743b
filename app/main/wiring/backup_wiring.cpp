/*
 * Keeps at most one BackupScheduler in a process-wide slot and swaps it as vaults open, close or
 * change settings. Start and reconfigure both drop the old scheduler, then build a new one around
 * a BackupService made from the settings and arm the daily time if automatic backups are on. Start
 * also queues one delayed run. The flush callback handed over at start stays in the slot, so later
 * rebuilds and manual backups use it too.
 */
#include "main/wiring/backup_wiring.h"

#include "main/home/home_page_state.h"
#include "main/vault/vault_open_maintenance.h"
#include "services/backup/backup_scheduler.h"
#include "utils/detached_task.h"

#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace zd {

namespace backup_wiring_detail {

// A null `scheduler` doesn't mean that no vault is open: opening one with automatic backups off
// sets `flush` but builds no scheduler.
struct Current {
    std::unique_ptr<BackupScheduler> scheduler;
    QString vaultFolder;
    std::function<QCoro::Task<QStringList>()> flush;
    // Stops a library-open run that is still waiting when the vault changes.
    std::shared_ptr<bool> openRunLive;
};

// Lives as long as the process: a scheduler's timer must not be cancelled after the clock
// and the application are gone.
Current &current() {
    static Current *c = new Current;
    return *c;
}

QString languageOf(const AppSettings &settings) {
    return settings.locale == QLatin1String("system") ? QLocale::system().name() : settings.locale;
}

// The flag is cleared because the queued library-open timer can't be cancelled and holds its own
// reference to it. `flush` is left in place for the next rebuild.
void dropScheduler() {
    Current &c = current();
    if (c.openRunLive)
        *c.openRunLive = false;
    c.openRunLive.reset();
    if (c.scheduler)
        c.scheduler->dispose();
    c.scheduler.reset();
    c.vaultFolder.clear();
}

} // namespace backup_wiring_detail

using namespace backup_wiring_detail;

BackupService backupServiceFor(const AppSettings &settings, const QString &vaultFolder,
                               std::function<QCoro::Task<QStringList>()> flush) {
    BackupOptions o;
    // A negative day count is raised to 0 before the conversion: -3 gives 0 hours, 7 gives 168.
    o.retention = std::chrono::hours(24) * std::max(0, settings.backupKeepDays);
    o.maxCount = settings.backupMaxCount;
    o.zipLevel = settings.backupZipLevel;
    o.flushSaves = std::move(flush);
    return BackupService(vaultFolder, VaultOpenMaintenance::backupsDir(settings), o);
}

PerVaultService backupVaultService(HomePageState &page, std::function<QCoro::Task<QStringList>()> flush) {
    PerVaultService s;
    s.name = QStringLiteral("backups");
    const QPointer<HomePageState> p(&page);
    s.stop = []() -> QCoro::Task<void> {
        dropScheduler();
        co_return;
    };
    s.start = [p, flush](QString folder) -> QCoro::Task<void> {
        dropScheduler();
        Current &c = current();
        // Stored before the early returns, so openVaultBackupService still flushes when automatic
        // backups are off.
        c.flush = flush;
        if (!p)
            co_return;
        const AppSettings &settings = p->settings();
        if (!settings.autoBackupEnabled)
            co_return;
        c.vaultFolder = folder;
        BackupSchedulerOptions o;
        o.retryOnFail = true;
        o.language = languageOf(settings);
        c.scheduler = std::make_unique<BackupScheduler>(backupServiceFor(settings, folder, flush), o);
        c.scheduler->startDailyAt(settings.autoBackupHour, settings.autoBackupMinute);
        // Each start gets its own flag. If the vault is switched after 4 seconds, the first timer
        // finds its flag false and quits, even though a newer scheduler may already be in the
        // slot.
        auto live = std::make_shared<bool>(true);
        c.openRunLive = live;
        const bool force = settings.backupOnEveryOpen;
        QTimer::singleShot(10'000, [live, force] {
            if (!*live || !current().scheduler)
                return;
            // The scheduler goes in as a parameter because the coroutine frame keeps parameters,
            // while captures would die with the temporary lambda.
            runDetachedTask(
                [](BackupScheduler *scheduler, bool everyOpen) -> QCoro::Task<void> {
                    co_await scheduler->runOnLibraryOpen(everyOpen);
                }(current().scheduler.get(), force),
                QStringLiteral("[Backup] library-open backup"));
        });
        co_return;
    };
    return s;
}

void reconfigureBackupScheduler(HomePageState &page, const AppSettings &settings) {
    const std::optional<QString> folder = page.vaultFolder();
    if (!folder || folder->isEmpty())
        return;
    const std::function<QCoro::Task<QStringList>()> flush = current().flush;
    // Also cancels a library-open run that is still waiting.
    dropScheduler();
    Current &c = current();
    c.vaultFolder = *folder;
    c.flush = flush;
    BackupSchedulerOptions o;
    o.retryOnFail = settings.backupRetryOnFail;
    o.language = languageOf(settings);
    if (settings.notifyOnBackup) {
        const QPointer<HomePageState> p(&page);
        o.onSuccess = [p](const QString &message) {
            if (p)
                p->showToast(message);
        };
        o.onError = [p](const QString &error) {
            if (p)
                p->showToast(backupFailureText(error));
        };
    }
    // Built even with automatic backups off; that setting decides just whether the daily time is
    // armed.
    c.scheduler = std::make_unique<BackupScheduler>(backupServiceFor(settings, *folder, flush), o);
    if (settings.autoBackupEnabled)
        c.scheduler->startDailyAt(settings.autoBackupHour, settings.autoBackupMinute);
}

std::optional<BackupService> openVaultBackupService(HomePageState &page) {
    const std::optional<QString> folder = page.vaultFolder();
    if (!folder || folder->isEmpty())
        return std::nullopt;
    return backupServiceFor(page.settings(), *folder, current().flush);
}

// Borrowed pointer: the next start, stop or reconfigure can destroy the scheduler, so don't hold
// on to it.
BackupScheduler *currentBackupScheduler() { return current().scheduler.get(); }

} // namespace zd
