/*
 * Starts a detached task that opens a guide window, handing it the page's locale and the main
 * window's current size, and does nothing when the page has no child-window object to open it
 * with.
 */
#include "main/pages/user_guide_entry.h"

#include "l10n/localization_scope.h"
#include "main/child_windows/guide_windows.h"
#include "main/home/home_page.h"
#include "main/home/home_page_child_windows.h"
#include "main/home/home_page_state.h"
#include "utils/detached_task.h"

namespace zd {

void openHelpPage(HomePage &page) {
    HomePageChildWindows *windows = page.childWindows();
    if (!windows)
        return;
    // The guide shows the language the main window has.
    runDetachedTask(popoutGuideWindow(windows->platform(), page.state().settings().locale, S::current().help_user_guide(),
                                      page.window()->size()),
                    QStringLiteral("[Main] user guide"));
}

} // namespace zd
