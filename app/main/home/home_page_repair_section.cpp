/*
 * Binds the buttons of the repair section to the open vault. homePageRepairSectionInputs builds
 * one coroutine callback for each action, and installHomePageRepairSection hands a fresh set to
 * every maintenance panel that opens, adding the backup restore there. The callbacks hold the page
 * and the note actions through QPointer, because either can be destroyed while a backup or a
 * repair is awaited. The repairs follow one order: check that a vault is open, make a backup,
 * fetch the store again, then repair.
 */
#include "main/home/home_page_repair_section.h"

#include "core/derived/derived_service.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_maintenance.h"
#include "main/home/home_page_repair_flows.h"
#include "main/home/home_page_state.h"
#include "main/library/library_note_actions.h"
#include "main/vault/vault_session.h"
#include "main/wiring/backup_wiring.h"
#include "services/backup/backup_service.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"
#include "ui/common/fixed_confirm.h"
#include "views/maintenance/data_section.h"

#include <QDebug>
#include <QPointer>

namespace zd {

namespace {

// Fetches the store of the open vault, or raises StateError when the page is gone, has no vault
// folder, or no store is loaded. Callers rely on this to dereference `self` and its vault folder
// right afterwards, as long as nothing is awaited in between.
EncryptedRepo &openStore(const QPointer<HomePageState> &state) {
    if (!state || !state->vaultFolder() || !FileService::instance().hasRepo())
        throw StateError(QStringLiteral("FileService not initialized"));
    return FileService::instance().repo();
}

// A copy of the vault before a repair. When it cannot be made the user decides whether the
// repair goes on without it; a "no" raises OperationCancelled.
QCoro::Task<void> safetyBackup(QPointer<HomePageState> state) {
    // A null string means the backup succeeded, so the code after the catch block can tell the
    // outcomes apart. The question has to be asked there, since C++ does not allow co_await inside
    // a catch handler.
    QString failure;
    try {
        // A page already gone ends the helper quietly; the caller's next openStore then raises, so
        // no repair starts.
        if (!state)
            co_return;
        std::optional<BackupService> service = openVaultBackupService(*state);
        if (!service)
            throw StateError(S::current().home_no_vault_is_open());
        QCoro::Task<QString> backing = service->createBackup();
        (void)co_await std::move(backing);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
        qWarning().noquote() << QStringLiteral("[VaultCenter] safety backup before a repair failed: ") + failure;
    }
    if (failure.isNull())
        co_return;
    // With the page gone nobody can agree to go on without a backup, so this counts as a "no".
    if (!state)
        throw OperationCancelled(S::current().rsec_backup_failed_title());
    FixedConfirmTexts texts;
    texts.title = S::current().rsec_backup_failed_title();
    texts.text = S::current().rsec_backup_failed_text(failure);
    texts.no = S::current().rsec_cancel();
    texts.yes = S::current().rsec_repair_anyway();
    texts.objectName = QStringLiteral("repairBackupFailed");
    QCoro::Task<bool> asking = askFixedConfirm(state->dialogParent(), texts);
    if (!co_await std::move(asking))
        throw OperationCancelled(S::current().rsec_backup_failed_title());
}

} // namespace

RepairSectionInputs homePageRepairSectionInputs(HomePageState &state, LibraryNoteActions *actions) {
    RepairSectionInputs in;
    QPointer<HomePageState> self(&state);
    QPointer<LibraryNoteActions> library(actions);
    // The callbacks are coroutine lambdas whose captures live in the function object, not in the
    // coroutine frame. The object stored in the inputs must therefore outlive a task it has
    // started. The scan makes no backup; the three repairs below each make one first.
    in.onScanNotes = [self](RepairProgress progress) -> QCoro::Task<RepairNoteReport> {
        RepairService service(openStore(self), DerivedService::instance());
        QCoro::Task<RepairNoteReport> scanning = service.scanNotes(std::move(progress));
        co_return co_await std::move(scanning);
    };
    in.onRepairIndex = [self](RepairProgress progress) -> QCoro::Task<RepairIndexReport> {
        // Called just for its check: with no vault open the action fails here, before a backup is
        // tried or the user is asked anything.
        openStore(self);
        QCoro::Task<void> backing = safetyBackup(self);
        co_await std::move(backing);
        // Fetched anew because the vault may have been closed during the backup or its question; a
        // reference from before the wait could be stale.
        RepairService service(openStore(self), DerivedService::instance());
        QCoro::Task<RepairIndexReport> repairing = service.repairIndex(*self->vaultFolder(), std::move(progress));
        co_return co_await std::move(repairing);
    };
    in.onRecoverRegistry = [self](RepairProgress progress) -> QCoro::Task<RepairIndexReport> {
        openStore(self);
        QCoro::Task<void> backing = safetyBackup(self);
        co_await std::move(backing);
        RepairService service(openStore(self), DerivedService::instance());
        QCoro::Task<RepairIndexReport> recovering = service.recoverRegistry(std::move(progress));
        RepairIndexReport report = co_await std::move(recovering);
        // The page rescans its notes only after a successful recovery. The report is returned
        // either way, so a failed recovery still reaches the section.
        if (report.ok() && self) {
            QCoro::Task<void> scanning = self->scan();
            co_await std::move(scanning);
        }
        co_return report;
    };
    in.onQuarantineNotes = [self, library](RepairNoteReport report) -> QCoro::Task<RepairNoteReport> {
        openStore(self);
        QStringList problems;
        // The ids are collected now because the report is moved into the service further down.
        for (const NoteCheckResult &r : report.results)
            if (r.status == NoteCheckStatus::invalid || r.status == NoteCheckStatus::unreadable)
                problems << r.noteId;
        // The notes are prepared before the backup and before the move, while they are still in
        // place.
        if (!problems.isEmpty() && library) {
            QCoro::Task<void> preparing = library->prepareNotesForTrash(problems);
            co_await std::move(preparing);
        }
        QCoro::Task<void> backing = safetyBackup(self);
        co_await std::move(backing);
        RepairService service(openStore(self), DerivedService::instance());
        QCoro::Task<RepairNoteReport> moving = service.quarantineInvalid(std::move(report));
        RepairNoteReport moved = co_await std::move(moving);
        QStringList gone;
        // Takes the ids from the result, not from the request: if three notes were broken and two
        // could be moved, `gone` holds two, and the third is not tidied away as if it were
        // trashed.
        for (const NoteCheckResult &r : moved.results)
            if (r.quarantined)
                gone << r.noteId;
        if (library) {
            QCoro::Task<void> tidying = library->afterNotesTrashed(gone);
            co_await std::move(tidying);
        }
        co_return moved;
    };
    in.onRebuildSyncState = [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        QCoro::Task<void> resetting = self->repairFlows().resetSyncStateForCurrentVault();
        co_await std::move(resetting);
    };
    in.onCheckUnopenableEntries = [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        QCoro::Task<void> checking = self->repairFlows().diagnoseForeignIndexEntries();
        co_await std::move(checking);
    };
    return in;
}

void installHomePageRepairSection(HomePageState &state, LibraryNoteActions *actions) {
    QPointer<HomePageState> self(&state);
    QPointer<LibraryNoteActions> library(actions);
    // The installer stays in the page's list and runs for a panel later, so it captures guarded
    // pointers and not the references passed in.
    state.maintenance().sectionInstallers.append([self, library](MaintenanceCenterPanel &panel) {
        if (!self)
            return;
        RepairSectionInputs in = homePageRepairSectionInputs(*self, library.data());
        // "Select Backup File" is the data section's restore, with its confirmation.
        QPointer<MaintenanceCenterPanelState> panelState(&panel.state());
        // The data section is looked up when the button is pressed, not while installing, so the
        // order in which sections are added to the panel does not matter. With no panel or no data
        // section the action does nothing.
        in.onRestoreBackup = [panelState](QWidget *context) -> QCoro::Task<void> {
            DataSection *data = panelState ? panelState->findChild<DataSection *>() : nullptr;
            if (!data)
                co_return;
            QCoro::Task<void> restoring = data->doRestoreBackup(context);
            co_await std::move(restoring);
        };
        RepairSection::install(panel, std::move(in));
    });
}

} // namespace zd
