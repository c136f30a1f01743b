#include "main/home/library_body_slot.h"

#include "main/home/home_page_state.h"
#include "main/library/library_sidebar.h"

#include <QVBoxLayout>
#include <QWidget>

namespace zd {

LibraryBody libraryBodyFor(const LibraryBodyInputs &in) {
    if (!in.vaultOpen)
        return LibraryBody::titles;
    // The month keeps showing while a search finds nothing; every other mode says so.
    if (in.mode == ListMode::calendar)
        return LibraryBody::calendarMonth;
    if (in.searchFoundNothing)
        return LibraryBody::titles;
    if (in.mode == ListMode::dateTree)
        return LibraryBody::dateTree;
    if (in.mode == ListMode::agenda)
        return LibraryBody::agenda;
    // The tag dimension shows its tag views whatever the mode; they are listed as titles.
    if (in.dimension == NavDimension::tags)
        return LibraryBody::titles;
    if (in.mode == ListMode::cardGrid)
        return LibraryBody::cards;
    // The day-group list is the date tree's view in its flat form.
    if (in.mode == ListMode::flat)
        return LibraryBody::dateTree;
    return LibraryBody::titles;
}

LibraryBodySlot::LibraryBodySlot(HomePageState &state, LibrarySidebar &sidebar, QObject *parent)
    : QObject(parent), m_state(&state), m_sidebar(&sidebar) {
    connect(&state, &HomePageState::rebuilt, this, &LibraryBodySlot::place);
    connect(&sidebar, &LibrarySidebar::listModeChanged, this, &LibraryBodySlot::place);
}

void LibraryBodySlot::add(LibraryBody body, QWidget *view, std::function<void()> refresh) {
    if (!view || !m_sidebar)
        return;
    view->setVisible(m_shown == body);
    if (m_sidebar->listBodySlot()->indexOf(view) < 0)
        m_sidebar->listBodySlot()->addWidget(view, 1);
    m_bodies.insert(body, Entry{view, std::move(refresh)});
}

void LibraryBodySlot::addTitlesList(QWidget *view, std::function<void()> refresh, std::function<bool()> showsNoResults) {
    m_titlesRefresh = std::move(refresh);
    m_noResults = std::move(showsNoResults);
    add(LibraryBody::titles, view);
}

QWidget *LibraryBodySlot::view(LibraryBody body) const {
    const auto it = m_bodies.constFind(body);
    return it == m_bodies.cend() ? nullptr : it->view.data();
}

void LibraryBodySlot::place() {
    if (!m_state || !m_sidebar)
        return;
    // A body's refresh may rebuild the page; that placing runs once this one is done.
    if (m_placing) {
        m_placeAgain = true;
        return;
    }
    m_placing = true;
    // A refresh that asks again every time must not keep the loop going.
    constexpr int kMaxRounds = 3;
    int rounds = 0;
    do {
        m_placeAgain = false;
        // The list's refresh and its answer are read only while the list itself is there.
        const bool titlesAlive = view(LibraryBody::titles) != nullptr;
        if (titlesAlive && m_titlesRefresh)
            m_titlesRefresh();
        LibraryBodyInputs in;
        in.vaultOpen = m_state->vaultFolder().has_value();
        in.searchFoundNothing = titlesAlive && m_noResults && m_noResults();
        in.dimension = m_sidebar->navDimension();
        in.mode = listMode;
        LibraryBody pick = libraryBodyFor(in);
        // A body whose view is not registered (or gone) leaves its place to the titles list.
        if (!view(pick))
            pick = LibraryBody::titles;
        // All others hidden first, so that two bodies never show at once.
        for (auto it = m_bodies.cbegin(); it != m_bodies.cend(); ++it)
            if (it.key() != pick && it->view)
                it->view->hide();
        m_shown = pick;
        const auto chosen = m_bodies.constFind(pick);
        if (chosen == m_bodies.cend() || !chosen->view)
            continue;
        if (chosen->refresh)
            chosen->refresh();
        if (chosen->view)
            chosen->view->show();
    } while (m_placeAgain && ++rounds < kMaxRounds && m_state && m_sidebar);
    m_placing = false;
}

} // namespace zd
