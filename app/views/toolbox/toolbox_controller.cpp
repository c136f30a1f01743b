/*
 * Holds the toolbox's open state and tab, and emits changed() after updating them so that
 * listeners read the new values.
 */
#include "views/toolbox/toolbox_controller.h"

#include <algorithm>

namespace zd {

void ToolboxController::open(std::optional<int> tab) {
    m_open = true;
    // Without a tab the last one is kept; otherwise 9 becomes 4 and -1 becomes 0.
    if (tab)
        m_tab = std::clamp(*tab, 0, kToolboxTabCount - 1);
    emit changed();
}

void ToolboxController::close() {
    m_open = false;
    emit changed();
}

void ToolboxController::toggle() {
    if (m_open)
        close();
    else
        open();
}

void ToolboxController::switchTab(int tab) {
    if (tab < 0 || tab >= kToolboxTabCount || tab == m_tab)
        return;
    m_tab = tab;
    emit changed();
}

void ToolboxController::openLinks() {
    // Set before open(), whose signal may make listeners read it.
    m_linksSegment = 0;
    open(kToolboxLinks);
}

void ToolboxController::openPageStyle(StyleScope scope) {
    open(kToolboxPageStyle);
    scopeRequest.set(scope);
}

void ToolboxController::openPageHeader() {
    open(kToolboxPageStyle);
    headerSegmentRequest.set(true);
}

void ToolboxController::initFromSettings(bool, int lastTab) { m_tab = std::clamp(lastTab, 0, kToolboxTabCount - 1); }

} // namespace zd
