#pragma once
// The editor command that shows a note's backlinks: in the rich editor it opens the toolbox
// on the links tab's "Incoming" segment; the Markdown source mode has no toolbox for it.
namespace zd {

class ToolboxController;

void showBacklinks(bool richMode, ToolboxController &controller);

} // namespace zd
