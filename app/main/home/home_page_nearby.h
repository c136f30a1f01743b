#pragma once
// The home page's part in nearby transfer: what the transfer service renders and imports
// through, and what it tells the library when notes arrived.
#include "services/vault/store_slot.h"
#include "views/nearby/nearby_send_dialog.h"

#include <QCoro/QCoroTask>
#include <QStringList>

namespace zd {

class HomePageState;
class NearbyTransferService;

// The store received notes packages are imported into: the open vault binds it.
StoreSlot &nearbyImportStore();

// Sets the service's hooks: notes rendered into a notes package from the open vault, received
// packages imported into it as new copies (the library rescans afterwards), the device name
// from the settings, and the auto-lock held off while rendering or importing.
void installHomeNearbyHooks(HomePageState &state, NearbyTransferService &service);

// The home page's send-to-device command: nothing for no notes; once the vault is unlocked
// ("Send to device") the hooks are set and the nearby send dialog opens for the notes (ids
// and titles in selection order, "Untitled" already put for a note without one) with the
// caller's share-as-file action. Completes when the dialog has closed.
QCoro::Task<void> sendHomeNotesToDevice(HomePageState &state, QStringList noteIds, QStringList noteTitles,
                                        NearbyShareAsFile shareAsFile, NearbyTransferService &service);

// The home page's receive command: once the vault is unlocked ("Receive from nearby device")
// the hooks are set and the receive panel opens; a received note opens from its "Open"
// button, and a new device name goes into the settings file.
QCoro::Task<void> openHomeNearbyReceivePanel(HomePageState &state, NearbyTransferService &service);

} // namespace zd
