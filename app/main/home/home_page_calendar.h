#pragma once
// The calendar month view and the date tree in the home page's library sidebar: each takes
// the list body's place while its list mode is active (the calendar in the calendar panel,
// the date tree in the library panel), and redraws with every rebuild of the page. A
// reminder is added from the calendar through the agenda's adding flows (`adding`) and
// acted on through its operations (`agendaActions`). While the library's search
// finds no note (`listShowsNoResults`), the date tree leaves the list in place to say so;
// the calendar keeps its month.
#include <functional>
#include <memory>

class QPoint;
class QWidget;

namespace zd {

class AgendaAddReminder;
class AgendaItemActions;
class CalendarMonthView;
class Clock;
class DateTreeView;
class HomeNoteReminders;
class HomePageState;
class LibrarySidebar;
class NoteEntry;

struct CalendarViews {
    CalendarMonthView *month = nullptr;
    DateTreeView *dateTree = nullptr;
};

CalendarViews attachCalendarViews(HomePageState &state, LibrarySidebar &sidebar, QWidget *libraryList, Clock *clock,
                                  std::function<void(std::shared_ptr<NoteEntry>)> openNote,
                                  std::function<void(std::shared_ptr<NoteEntry>, QPoint)> noteMenu,
                                  HomeNoteReminders *reminders, std::function<bool()> listShowsNoResults = {},
                                  std::shared_ptr<AgendaItemActions> agendaActions = nullptr,
                                  std::shared_ptr<AgendaAddReminder> adding = nullptr);

} // namespace zd
