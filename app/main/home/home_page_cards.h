#pragma once
// The note card grid in the home page's library sidebar: it takes the list body's place
// while the library's list mode is cards, shows the notes in the list's order, and follows
// every rebuild of the page. While the search finds nothing the list stays and says so.
#include <QPoint>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace zd {

class HomePageState;
class LibraryListBody;
class LibrarySidebar;
class NoteCardGrid;
class NoteEntry;

struct HomeCardGridHooks {
    // The page's open of a listed note, and its note menu at a global point.
    // Taps open through it one after another, so the note tapped last ends up open.
    std::function<QCoro::Task<void>(std::shared_ptr<NoteEntry>)> openNote;
    // The page's rebuild once the opens are done.
    std::function<void()> rebuildPage;
    std::function<void(std::shared_ptr<NoteEntry>, QPoint)> noteMenu;
};

NoteCardGrid *attachCardGrid(HomePageState &state, LibrarySidebar &sidebar, LibraryListBody &list,
                             HomeCardGridHooks hooks);

} // namespace zd
