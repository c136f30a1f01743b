#pragma once
// The home page's part in nearby transfer: what the transfer service renders and imports
// through, and what it tells the library when notes arrived.
namespace zd {

class HomePageState;
class NearbyTransferService;

// Sets the service's hooks: notes rendered into a notes package from the open vault, received
// packages imported into it as new copies (the library rescans afterwards), the device name
// from the settings, and the auto-lock held off while rendering or importing.
void installHomeNearbyHooks(HomePageState &state, NearbyTransferService &service);

} // namespace zd
