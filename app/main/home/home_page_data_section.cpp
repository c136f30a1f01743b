/*
 * Connects the home page's backup, import and clean-up flows to the Data section of the
 * maintenance centre. Installation leaves two hooks on the page's maintenance object: one fills
 * the decoration inputs, the other builds the section's inputs when a panel is set up. Those
 * inputs mix settings values read at that moment with callbacks that look up the page and the
 * vault when they are used. The callbacks hold the page and the view through QPointer, because a
 * panel's buttons may be pressed after either is gone.
 */
#include "main/home/home_page_data_section.h"
#include "main/home/home_page_maintenance.h"
#include "l10n/localization_scope.h"

#include "main/wiring/backup_wiring.h"
#include "main/home/home_page_data_actions.h"
#include "main/home/home_page_restore.h"
#include "main/home/home_page_state.h"
#include "main/home/home_page_vault_bundle.h"
#include "main/vault/vault_folders.h"
#include "main/vault/vault_open_maintenance.h"
#include "core/stickers/material_library_service.h"
#include "services/backup/backup_service.h"
#include "services/backup/material_library_backup.h"
#include "services/vault_registry/sandbox_migration_service.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace zd {

namespace {

// The open vault's backup service; raises without an open vault.
BackupService openVaultBackupServiceOrFail(HomePageState &state) {
    std::optional<BackupService> service = openVaultBackupService(state);
    if (!service)
        throw StateError(S::current().home_no_vault_is_open());
    // Moved out of the optional, so the caller owns the service and can keep it in its coroutine
    // frame across awaits.
    return std::move(*service);
}

} // namespace

// Builds the values and callbacks of one panel. Several callbacks are coroutine lambdas, whose
// captures live in the callback object and not in the coroutine frame, so that object must outlive
// the task it started.
DataSectionInputs homePageDataSectionInputs(HomePageState &state, QWidget *view) {
    DataSectionInputs in;
    QPointer<HomePageState> self(&state);
    QPointer<QWidget> owner(view);
    const AppSettings &s = state.settings();
    // Has no handler of its own: a missing vault or a failed backup is raised to whoever awaits
    // the task, and success yields what createBackup returned.
    in.onBackupNow = [self]() -> QCoro::Task<QString> {
        if (!self)
            throw StateError(S::current().home_no_vault_is_open());
        BackupService service = openVaultBackupServiceOrFail(*self);
        const QString archive = co_await service.createBackup();
        co_return archive;
    };
    in.onOpenBackupsFolder = [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        // Read from the settings at the click, so a folder changed after the panel was built is
        // the one that opens.
        const QString folder = VaultOpenMaintenance::backupsDir(self->settings());
        if (!makeOwnerOnlyPath(folder))
            throw IoError(QStringLiteral("Cannot create the backups folder ") + folder);
        co_await openInFileExplorer(folder);
    };
    in.loadLastBackupAt = [self]() -> QCoro::Task<std::optional<QDateTime>> {
        // Stays empty when the page is gone or no vault is open, so this case does not reach the
        // call that would raise.
        std::optional<QDateTime> at;
        if (self && self->vaultFolder())
            at = openVaultBackupServiceOrFail(*self).lastBackupAt();
        co_return at;
    };
    in.onChangeAutoBackup = [self] {
        if (self)
            self->maintenance().runOpenSettingsCenter(QStringLiteral("backup"));
    };
    // These values are a snapshot and do not follow later settings changes; a newly built panel
    // reads them again.
    in.autoBackupOn = s.autoBackupEnabled;
    in.autoBackupTime = data_section::autoBackupTimeText(s.autoBackupHour, s.autoBackupMinute);
    in.keepDays = s.backupKeepDays;
    in.backupsFolderLabel = data_section::backupsFolderLabel(VaultOpenMaintenance::backupsDir(s));
    // Creates the same archive as the backup callback above, but handles the outcome itself:
    // failures are caught and shown as a toast, so the awaiting panel sees no exception.
    in.onExportVaultPackage = [self]() -> QCoro::Task<void> {
        if (!self || !self->vaultFolder())
            co_return;
        BackupService service = openVaultBackupServiceOrFail(*self);
        QString archive;
        QString failure;
        try {
            archive = co_await service.createBackup();
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        if (!self)
            co_return;
        if (!failure.isNull()) {
            qWarning().noquote() << QStringLiteral("[VaultCenter] vault package export failed: ") + failure;
            self->showToast(S::current().home_export_failed(failure));
        } else {
            // Only the file name is shown, without the folder it lies in.
            self->showToast(S::current().home_export_complete(QFileInfo(archive).fileName()));
        }
    };
    in.onImportVaultPackage = [self, owner]() -> QCoro::Task<void> {
        if (self)
            co_await importWholeVaultPackage(*self, owner);
    };
    in.onImportNotesPackage = [self, owner]() -> QCoro::Task<void> {
        if (self)
            co_await importNotesPackage(*self, owner);
    };
    in.onCleanAttachments = [self, owner]() -> QCoro::Task<void> {
        if (self)
            co_await cleanGlobalOrphans(*self, owner);
    };
    in.onHideLegacyAttachmentNames = [self, owner]() -> QCoro::Task<void> {
        if (self)
            co_await hideLegacyAttachmentNamesFlow(*self, owner);
    };
    // All vaults of a bundle from the old app, offered where this build imports them.
    if (ScVaultMigration::role() == ScMigrationRole::importIntoNew)
        in.onImportAllVaults = [self, owner]() -> QCoro::Task<void> {
            if (!self)
                co_return;
            QCoro::Task<void> flow = importAllVaultsFromBundle(*self, owner.data());
            co_await std::move(flow);
        };
    // Repair → Restore Backup: its result line tells whether the restore went through.
    in.onRestoreBackup = [self, owner]() -> QCoro::Task<void> {
        if (self)
            co_await restoreBackupReportingOutcome(*self, owner);
    };
    return in;
}

// Call it once per page: the decoration hook is simply replaced by a second call, but the section
// installer is appended and would then run twice for each panel.
void installHomePageDataSection(HomePageState &state, QWidget *view) {
    // The decorations block exports and imports the device's material library.
    state.maintenance().fillDecorationInputs = [](MaintenanceCenterInputs &in) {
        in.decorations.exportZip = []() -> QCoro::Task<std::optional<QByteArray>> {
            // Made anew for each export and kept in the coroutine frame until it ends. No page is
            // captured, since the library belongs to the device and not to the open vault.
            MaterialLibraryBackup backup(MaterialLibraryService::instance());
            std::optional<QByteArray> archive = co_await backup.exportZip();
            co_return archive;
        };
        in.decorations.importZip = [](QByteArray bytes) -> QCoro::Task<DecorationImportCounts> {
            MaterialLibraryBackup backup(MaterialLibraryService::instance());
            const MaterialLibraryBackupReport report = co_await backup.importZip(std::move(bytes));
            // Copies the report field by field into the type the decorations block expects, the
            // error included, so a partly failed import still shows its counts.
            DecorationImportCounts counts;
            counts.imported = report.imported;
            counts.skipped = report.skipped;
            counts.failed = report.failed;
            counts.error = report.error;
            co_return counts;
        };
    };
    QPointer<HomePageState> self(&state);
    QPointer<QWidget> owner(view);
    // The inputs are built when the installer runs, not when it is registered, so each panel
    // starts from the settings of that moment. Once the page is gone the installer adds nothing.
    state.maintenance().sectionInstallers.append([self, owner](MaintenanceCenterPanel &panel) {
        if (self)
            DataSection::install(panel, homePageDataSectionInputs(*self, owner));
    });
}

} // namespace zd
