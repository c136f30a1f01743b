#pragma once
// What the Vault Center's repair section does on the home page: the note scan, the index
// repair and the registry recovery through the repair service over the open vault (the
// repairs after a backup), the move of broken notes to the trash, the sync state reset,
// the check for entries the vault cannot open, and the backup restore of the data section.
#include "views/maintenance/repair_section.h"

namespace zd {

class HomePageState;
class LibraryNoteActions;

RepairSectionInputs homePageRepairSectionInputs(HomePageState &state, LibraryNoteActions *actions);
// Makes every opening of the centre carry the repair section.
void installHomePageRepairSection(HomePageState &state, LibraryNoteActions *actions);

} // namespace zd
