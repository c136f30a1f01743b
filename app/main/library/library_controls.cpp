/*
 * Drives the library's search field, filters and sorting on top of the HomePageState, and supplies
 * their translated texts. Typed text is held here first and reaches the state after a pause; a
 * second pause then leads to the semantic search when embeddings are available. Changes that
 * belong together go through one rebuildWith call. The two timers are shared by typing, vault
 * changes and destruction, and each of these cancels them through cancelSearchTimers.
 */
#include "main/library/library_controls.h"

#include "main/home/home_page_state.h"
#include "l10n/app_localizations.h"
#include "main/library/library_chrome.h"

namespace zd {

using namespace library_chrome;

QString libraryText(LibraryText text, const QLocale &locale) {
    switch (text) {
    case LibraryText::searchHint:
        return textsFor(locale)->library_search_title_content_tags();
    case LibraryText::searchSettings:
        return textsFor(locale)->library_search_settings();
    case LibraryText::clearFilters:
        return textsFor(locale)->library_clear_filters();
    case LibraryText::newNote:
        return textsFor(locale)->library_new_note();
    case LibraryText::semanticFailed:
        return textsFor(locale)->library_semantic_search_request_failed_showing();
    case LibraryText::keywordSearch:
        return textsFor(locale)->library_keyword_search();
    case LibraryText::semanticSearchAi:
        return textsFor(locale)->library_semantic_search_ai();
    case LibraryText::filtersCleared:
        return textsFor(locale)->library_filters_cleared();
    case LibraryText::sort:
        return textsFor(locale)->library_sort();
    }
    // The switch has no default, so a compiler can warn about an unhandled enumerator; a value
    // outside the enumeration gives an empty text.
    return {};
}

QString semanticResultsText(int count, const QLocale &locale) { return textsFor(locale)->library_semantic_results(count); }

QString sortOrderLabel(NoteSortBy order, const QLocale &locale) {
    switch (order) {
    case NoteSortBy::updated:
        return textsFor(locale)->library_modified_time();
    case NoteSortBy::created:
        return textsFor(locale)->library_created_time();
    case NoteSortBy::title:
        return textsFor(locale)->library_title();
    case NoteSortBy::remindAt:
        return textsFor(locale)->library_reminder_time();
    case NoteSortBy::fileSize:
        return textsFor(locale)->library_file_size();
    }
    return {};
}

const QList<NoteSortBy> &sortOrders() {
    static const QList<NoteSortBy> orders{NoteSortBy::updated, NoteSortBy::created, NoteSortBy::title,
                                          NoteSortBy::remindAt, NoteSortBy::fileSize};
    return orders;
}

// The cap starts at 100: 99 gives "99", while 100 and 2500 both give "99+".
QString resultCountText(int count) { return count >= 100 ? QStringLiteral("99+") : QString::number(count); }

// The field text starts from the state's search text and the seen vault from its current folder,
// so the first rebuild is not taken for a vault change. A null clock means the system clock.
LibraryControls::LibraryControls(HomePageState &state, Clock *clock, Hooks hooks, QObject *parent)
    : QObject(parent), m_state(state), m_clock(clock ? clock : &Clock::system()), m_hooks(std::move(hooks)),
      m_fieldText(state.searchText()), m_vaultSeen(state.vaultFolder()) {
    connect(&m_state, &HomePageState::rebuilt, this, &LibraryControls::onRebuilt);
    // A new note is listed first and opened: a search it cannot match yet would hide it.
    connect(&m_state, &HomePageState::newNoteListed, this, [this] {
        // The field and the state can differ during the pause, so both are checked; a pending
        // refresh counts too, as after the field was just emptied.
        if (!m_fieldText.isEmpty() || !m_state.searchText().isEmpty() || m_refreshTimer)
            clearLibrarySearch();
    });
}

// The timer callbacks hold a bare `this`, so none may be left to fire after destruction.
LibraryControls::~LibraryControls() { cancelSearchTimers(); }

// Counts kinds of filter, not single values, so the result runs from 0 to 6. Three tags with a
// time range give 2.
int LibraryControls::getActiveFilterDimensionCount(const HomePageLibrary &library) {
    int count = 0;
    if (!library.tagFilters().isEmpty())
        ++count;
    if (library.kindFilter())
        ++count;
    if (library.timeRange())
        ++count;
    // Pinned, hidden and locked share one dimension: all three together still add 1.
    if (library.pinnedOnly() || library.showHidden() || library.lockedFilter())
        ++count;
    if (library.taskPriorityFilter())
        ++count;
    if (library.taskStatusFilter())
        ++count;
    return count;
}

int LibraryControls::getActiveFilterDimensionCount() const { return getActiveFilterDimensionCount(m_state); }

// Resets the filters but leaves the search text and the sort order alone. The notice goes to the
// snack hook if there is one, otherwise to the page's toast.
void LibraryControls::clearAllFilters() {
    m_state.rebuildWith([this] {
        m_state.setTimeRange(std::nullopt);
        m_state.setKindFilter(std::nullopt);
        m_state.setTagFilters({});
        m_state.setPinnedOnly(false);
        m_state.setShowHidden(false);
        m_state.setLockedFilter(std::nullopt);
        m_state.setTaskStatusFilter(std::nullopt);
        m_state.setTaskPriorityFilter(std::nullopt);
    });
    const QString text = libraryText(LibraryText::filtersCleared);
    if (m_hooks.showSnack)
        m_hooks.showSnack(text, kFiltersClearedMs);
    else
        m_state.showToast(text);
}

void LibraryControls::onSearchEdited(const QString &text) {
    m_fieldText = text;
    // A key replaces the pending refresh, and a semantic search still waiting would look
    // for a text that is gone: it waits for the next refresh.
    cancelSearchTimers();
    // Each edit starts the pause afresh, so several keys typed within kSearchRefreshMs of one
    // another lead to one refresh, with the last text.
    m_refreshTimer = m_clock->startTimer(kSearchRefreshMs, [this] { onRefreshDue(); });
}

void LibraryControls::onRefreshDue() {
    // The timer has fired, so its handle is dropped first; a later cancel would otherwise be given
    // a spent timer.
    m_refreshTimer.reset();
    if (!m_state.shown())
        return;
    // The keyword search gets the text at once, whether or not a semantic search follows.
    m_state.setSearchText(m_fieldText);
    if (!semanticAvailable())
        return;
    if (m_semanticTimer)
        m_clock->cancelTimer(*m_semanticTimer);
    // The page is checked again when this fires, since it may have been hidden during the second
    // pause.
    m_semanticTimer = m_clock->startTimer(kSemanticSearchMs, [this] {
        m_semanticTimer.reset();
        if (m_state.shown() && m_hooks.executeSemanticSearch)
            m_hooks.executeSemanticSearch();
    });
}

// Empties the field and the state together: the signal tells the field, then text, semantic
// results and both semantic flags change in one rebuild.
void LibraryControls::clearLibrarySearch() {
    m_fieldText.clear();
    emit searchFieldTextSet(m_fieldText);
    m_state.rebuildWith([this] {
        m_state.setSearchText(QString());
        m_state.setSemanticResults({});
        m_semanticSearching = false;
        m_semanticFailed = false;
    });
}

void LibraryControls::openSearchActivity() {
    m_state.rebuildWith([this] {
        if (m_hooks.selectLibraryActivity)
            m_hooks.selectLibraryActivity();
        m_state.setSidebarCollapsed(false);
        if (m_state.searchBarHidden())
            m_state.setSearchBarHidden(false);
    });
    // Focus is requested after the sidebar has been opened and the search bar unhidden, so that
    // the field is there to take it.
    emit searchFocusRequested();
    if (m_hooks.saveNavPrefs)
        m_hooks.saveNavPrefs();
}

// Resetting the handles makes a repeated call harmless and marks that nothing is pending.
void LibraryControls::cancelSearchTimers() {
    if (m_refreshTimer)
        m_clock->cancelTimer(*m_refreshTimer);
    if (m_semanticTimer)
        m_clock->cancelTimer(*m_semanticTimer);
    m_refreshTimer.reset();
    m_semanticTimer.reset();
}

// The embeddings check is optional; without one, semantic search counts as unavailable.
bool LibraryControls::semanticAvailable() const {
    const auto &available = m_state.libraryServices().embeddingsAvailable;
    return available && available();
}

void LibraryControls::setSemanticSearching(bool searching) {
    m_state.rebuildWith([&] { m_semanticSearching = searching; });
}

void LibraryControls::setSemanticFailed(bool failed) {
    m_state.rebuildWith([&] { m_semanticFailed = failed; });
}

void LibraryControls::setSidebarCollapsed(bool collapsed) {
    if (collapsed == m_state.sidebarCollapsed())
        return;
    m_state.setSidebarCollapsed(collapsed);
}

void LibraryControls::setSortBy(NoteSortBy order) {
    // The lambda captures only `order`: noteSortBy does not belong to this object, so the order is
    // not kept per instance.
    m_state.rebuildWith([order] { noteSortBy = order; });
}

void LibraryControls::newNoteFromChrome(const std::function<void()> &newNoteFlow) {
    // On a phone layout an open sidebar is collapsed before the new note flow starts. A missing
    // isPhoneLayout hook counts as no phone.
    if (m_hooks.isPhoneLayout && m_hooks.isPhoneLayout() && !m_state.sidebarCollapsed())
        setSidebarCollapsed(true);
    if (newNoteFlow)
        newNoteFlow();
}

void LibraryControls::onRebuilt() {
    // Another vault: its search starts empty and the pauses of the old one are dropped.
    if (m_state.vaultFolder() == m_vaultSeen)
        return;
    // Stored before the search is cleared, because clearing rebuilds the state: if that leads back
    // here, the folders already match and the call returns.
    m_vaultSeen = m_state.vaultFolder();
    // Cancelled before clearing, so a refresh pending from the old vault cannot run in the new
    // one.
    cancelSearchTimers();
    if (!m_fieldText.isEmpty() || !m_state.searchText().isEmpty())
        clearLibrarySearch();
}

} // namespace zd
