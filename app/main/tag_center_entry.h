#pragma once
// The home page's way into the tag center: a button in the library's header row that opens
// the tag center over the window with the loaded notes' tags.
class QToolButton;
class QWidget;

namespace zd {

class HomePageLibrary;

// The header-row button that opens the tag center; `library` outlives it.
QToolButton *makeTagCenterButton(HomePageLibrary &library, QWidget *parent);

} // namespace zd
