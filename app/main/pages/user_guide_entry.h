#pragma once
// The main window's way into the user guide: every user-guide entry (the global command, the
// activity bar's help menu, the settings dialog's help section) opens one more guide window.
namespace zd {

class HomePage;

// Returns at once; the window opens beside the main window.
void openHelpPage(HomePage &page);

} // namespace zd
