#pragma once
// The agenda in the home page's library sidebar: it takes the list body's place while the
// calendar panel's list mode is the agenda, and redraws with every rebuild of the page.
class QWidget;

namespace zd {

class AgendaView;
class Clock;
class HomePageState;
class LibrarySidebar;

AgendaView *attachAgenda(HomePageState &state, LibrarySidebar &sidebar, QWidget *libraryList, Clock *clock);

} // namespace zd
