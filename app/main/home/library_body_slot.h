#pragma once
// The library pane's list body: one view per kind of body (the titles list, the card grid,
// the calendar month, the date tree, the agenda), of which exactly one shows. Every view
// registers here once; after each rebuild of the page and each change of the list mode the
// slot picks the body from the list mode, the navigation dimension and the page's state,
// hides all the others and shows that one. Nothing depends on the order of registration.
#include "main/library/nav_prefs.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace zd {

class HomePageState;
class LibrarySidebar;

enum class LibraryBody { titles, cards, calendarMonth, dateTree, agenda };

struct LibraryBodyInputs {
    bool vaultOpen = false;
    // The titles list shows the search's empty state: a keyword matched no note.
    bool searchFoundNothing = false;
    NavDimension dimension = NavDimension::all;
    ListMode mode = ListMode::titles;
};

// The body that shows for these inputs. Without a vault, and while a search finds nothing
// outside the calendar, it is the titles list (it shows the blank body or the empty state).
// The calendar, date tree and agenda modes show their views in any dimension; the tag
// dimension and the tag tree mode show the titles list; the flat mode shows the date tree's
// view as its day-group list.
LibraryBody libraryBodyFor(const LibraryBodyInputs &in);

class LibraryBodySlot : public QObject {
    Q_OBJECT
public:
    LibraryBodySlot(HomePageState &state, LibrarySidebar &sidebar, QObject *parent = nullptr);

    // Puts `view` into the sidebar's list body slot, hidden until its body is picked.
    // `refresh` runs each time the body is placed as the shown one, before it shows.
    void add(LibraryBody body, QWidget *view, std::function<void()> refresh = {});
    // The titles list: its `refresh` runs at every placing, first, since the other bodies
    // and the choice read it; `showsNoResults` answers whether it then shows the search's
    // empty state. Neither runs once the view is gone.
    void addTitlesList(QWidget *view, std::function<void()> refresh, std::function<bool()> showsNoResults);

    // Picks and shows the body now (also run on every rebuild and list mode change).
    void place();
    // The body placed last.
    LibraryBody shown() const { return m_shown; }
    QWidget *view(LibraryBody body) const;

private:
    struct Entry {
        QPointer<QWidget> view;
        std::function<void()> refresh;
    };

    QPointer<HomePageState> m_state;
    QPointer<LibrarySidebar> m_sidebar;
    QHash<LibraryBody, Entry> m_bodies;
    std::function<void()> m_titlesRefresh;
    std::function<bool()> m_noResults;
    LibraryBody m_shown = LibraryBody::titles;
    bool m_placing = false;
    bool m_placeAgain = false;
};

} // namespace zd
