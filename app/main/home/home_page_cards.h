#pragma once
// The note card grid in the home page's library sidebar: a body of the list body slot,
// shown in the cards list mode with the notes in the titles list's order, and refilled with
// every rebuild of the page while it shows.
#include <QPoint>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace zd {

class HomePageState;
class LibraryBodySlot;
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

NoteCardGrid *attachCardGrid(HomePageState &state, LibrarySidebar &sidebar, LibraryBodySlot &slot,
                             LibraryListBody &list, HomeCardGridHooks hooks);

} // namespace zd
