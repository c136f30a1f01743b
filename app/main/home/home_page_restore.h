#pragma once
// The home page's whole-vault restore ("Vault Package (.nbk)" import and Repair → Restore
// Backup): the system pickers, the "Import Complete" question and the toasts of the page
// around the checked restore of services/backup/restore_flow.h.
#include "services/backup/restore_flow.h"

#include <QCoro/QCoroTask>

class QWidget;

namespace zd {

class HomePageState;

// The seams of the restore flow over the page: dialogs open over `view`.
WholeVaultRestoreUi homePageRestoreUi(HomePageState &state, QWidget *view);

// One run of the restore; raises nothing (every outcome is a toast or the question).
QCoro::Task<void> importWholeVaultPackage(HomePageState &state, QWidget *view);
// The same run for Repair → Restore Backup, whose result line tells the outcome: raises the
// failure's text as a StateError, and OperationCancelled when nothing was picked.
QCoro::Task<void> restoreBackupReportingOutcome(HomePageState &state, QWidget *view);

} // namespace zd
