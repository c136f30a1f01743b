#pragma once
// The home page's way into the about dialog (from the settings dialog's help page, the help
// menu and the menu bar): the dialog opens with the stored automatic-check and developer-mode
// settings, and the page stores what the dialog changes.
#include <QCoro/QCoroTask>

namespace zd {

class HomePage;

// Opens the about dialog over the page; completes when it has closed.
QCoro::Task<void> showAboutDialogFromSettings(HomePage &page);

// The automatic update check of the page's start, without force.
void startAutomaticUpdateCheck();

// The page's settings record takes over the time of every good update check, so that its
// next save keeps the time the check stored.
void followUpdateCheckTimes(HomePage &page);

} // namespace zd
