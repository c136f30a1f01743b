#pragma once
// The calendar month view and the date tree in the home page's library sidebar: bodies of
// the list body slot, each shown in its list mode and redrawn with every rebuild of the page
// while it shows. A reminder is added from the calendar through the agenda's adding flows
// (`adding`) and acted on through its operations (`agendaActions`).
#include <functional>
#include <memory>

class QPoint;

namespace zd {

class AgendaAddReminder;
class AgendaItemActions;
class CalendarMonthView;
class Clock;
class DateTreeView;
class HomeNoteReminders;
class HomePageState;
class LibraryBodySlot;
class LibrarySidebar;
class NoteEntry;

struct CalendarViews {
    CalendarMonthView *month = nullptr;
    DateTreeView *dateTree = nullptr;
};

CalendarViews attachCalendarViews(HomePageState &state, LibrarySidebar &sidebar, LibraryBodySlot &slot, Clock *clock,
                                  std::function<void(std::shared_ptr<NoteEntry>)> openNote,
                                  std::function<void(std::shared_ptr<NoteEntry>, QPoint)> noteMenu,
                                  HomeNoteReminders *reminders,
                                  std::shared_ptr<AgendaItemActions> agendaActions = nullptr,
                                  std::shared_ptr<AgendaAddReminder> adding = nullptr);

} // namespace zd
