#pragma once
// The home page's "Import all vaults": the bundle picker, the registration of the vaults it
// brought in, the page's vault switch and its toasts around the import-all-vaults flow
// (ui/backup), with the default vaults root as the place for the new vault folders.
#include "ui/backup/import_all_vaults_flow.h"

#include <QCoro/QCoroTask>

class QWidget;

namespace zd {

class HomePageState;

// The flow's callbacks over the page; dialogs open over `view`.
ImportAllVaultsCallbacks homePageImportAllVaultsCallbacks(HomePageState &state, QWidget *view);

// Each imported vault joins the recent vaults with a bookmark (a failure for one is logged
// and skipped), then the page's list of other vaults is read again.
QCoro::Task<void> registerImportedVaults(HomePageState &state, std::vector<ImportedVault> vaults);

// One run of the flow; raises nothing.
QCoro::Task<void> importAllVaultsFromBundle(HomePageState &state, QWidget *view);

} // namespace zd
