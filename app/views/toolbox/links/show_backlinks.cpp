/*
 * Passes the command on to the controller in rich mode; otherwise returns.
 */
#include "views/toolbox/links/show_backlinks.h"

#include "views/toolbox/toolbox_controller.h"

namespace zd {

void showBacklinks(bool richMode, ToolboxController &controller) {
    if (richMode)
        controller.openLinks();
}

} // namespace zd
