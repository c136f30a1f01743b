#pragma once
// What the Vault Center's data section does on the home page: backups of the open vault
// through the backup service with the settings' folder, retention and level, the backups
// folder, the automatic-backup summary, the whole-vault package export and the restore.
#include "views/maintenance/data_section.h"

class QWidget;

namespace zd {

class HomePageState;

DataSectionInputs homePageDataSectionInputs(HomePageState &state, QWidget *view);
// Makes every opening of the centre carry the data section; dialogs open over `view`.
void installHomePageDataSection(HomePageState &state, QWidget *view);

} // namespace zd
