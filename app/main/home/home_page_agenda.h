#pragma once
// The agenda in the home page's library sidebar: it takes the list body's place while the
// calendar panel's list mode is the agenda, and redraws with every rebuild of the page.
// While the library's search finds no note (`listShowsNoResults`), the list stays and
// shows that instead.
#include <functional>

class QWidget;

namespace zd {

class AgendaView;
class Clock;
class HomeNoteReminders;
class HomePageState;
class LibrarySidebar;

// `reminders` opens the reminder dialogs of notes and standalone reminders; without it the
// agenda's editors and "New Reminder" stay out of reach.
AgendaView *attachAgenda(HomePageState &state, LibrarySidebar &sidebar, QWidget *libraryList, Clock *clock,
                         std::function<bool()> listShowsNoResults = {}, HomeNoteReminders *reminders = nullptr);

} // namespace zd
