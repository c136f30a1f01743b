#pragma once
// The agenda in the home page's library sidebar: a body of the list body slot, shown in the
// agenda list mode and redrawn with every rebuild of the page while it shows.

namespace zd {

class AgendaView;
class Clock;
class HomeNoteReminders;
class HomePageState;
class LibraryBodySlot;
class LibrarySidebar;

// `reminders` opens the reminder dialogs of notes and standalone reminders; without it the
// agenda's editors and "New Reminder" stay out of reach.
AgendaView *attachAgenda(HomePageState &state, LibrarySidebar &sidebar, LibraryBodySlot &slot, Clock *clock,
                         HomeNoteReminders *reminders = nullptr);

} // namespace zd
