#pragma once
// What the Vault Center's trash section does on the home page: it lists, reads, restores and
// deletes the open vault's trashed notes through its store, and rescans the library after
// every change.
#include "views/maintenance/trash_section.h"

namespace zd {

class HomePageState;

TrashSectionInputs homePageTrashSectionInputs(HomePageState &state);
// Makes every opening of the centre carry the trash section.
void installHomePageTrashSection(HomePageState &state);

} // namespace zd
