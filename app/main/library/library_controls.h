#pragma once
// The small operations over the library list state that the search bar, the filter panel
// and the shortcuts share: the count and reset of the active filter groups, clearing and
// opening the search, the sidebar flag, the sort order, and the search field's pauses
// (200 ms from the last keystroke to the list refresh, then 500 ms to the semantic search).
// Each change is a state change inside one rebuild of the page; none computes a list.
#include "ui/library/home_page_library.h"
#include "utils/clock.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace zd {

class HomePageState;

// The library controls' own texts, in English, Chinese and German (French shows English).
enum class LibraryText {
    searchHint,
    searchSettings,
    clearFilters,
    newNote,
    semanticFailed,
    keywordSearch,
    semanticSearchAi,
    filtersCleared,
    sort,
};
QString libraryText(LibraryText text, const QLocale &locale = QLocale());
// S + " semantic results" in the locale's form.
QString semanticResultsText(int count, const QLocale &locale = QLocale());
QString sortOrderLabel(NoteSortBy order, const QLocale &locale = QLocale());
// The five orders in menu order.
const QList<NoteSortBy> &sortOrders();
// The count shown in the result pill: digits, or "99+" from 100 on.
QString resultCountText(int count);

class LibraryControls : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSearchRefreshMs = 200;
    static constexpr qint64 kSemanticSearchMs = 500;
    static constexpr qint64 kFiltersClearedMs = 2'000;

    // Services of other areas; an empty function means the service is absent.
    struct Hooks {
        // Starts the semantic search of the current keyword.
        std::function<void()> executeSemanticSearch;
        // Makes the library the current activity.
        std::function<void()> selectLibraryActivity;
        // Saves the navigation preferences (sidebar and search bar flags among them).
        std::function<void()> saveNavPrefs;
        // The page body is in its phone layout.
        std::function<bool()> isPhoneLayout;
        // Shows a snack bar for the given time.
        std::function<void(const QString &text, qint64 durationMs)> showSnack;
    };

    LibraryControls(HomePageState &state, Clock *clock = nullptr, Hooks hooks = {}, QObject *parent = nullptr);
    ~LibraryControls() override;

    HomePageState &state() { return m_state; }
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    Hooks &hooks() { return m_hooks; }

    // ---- filters
    // The number of active filter groups (tags, kind, time, advanced, priority, status),
    // 0..6; the focus filter and the keyword are not counted.
    static int getActiveFilterDimensionCount(const HomePageLibrary &library);
    int getActiveFilterDimensionCount() const;
    // Every filter group reset in one rebuild; focus filter, keyword and order stay.
    void clearAllFilters();

    // ---- search
    // The search field's text (its keyword is this trimmed and lower-cased once the
    // refresh has run).
    const QString &searchFieldText() const { return m_fieldText; }
    // The user changed the field: the list refresh waits 200 ms from now.
    void onSearchEdited(const QString &text);
    // Empties the field and the semantic state in one rebuild; the filters stay.
    void clearLibrarySearch();
    // Shows the library with its sidebar and search bar and puts the focus in the field.
    void openSearchActivity();
    bool refreshPending() const { return m_refreshTimer.has_value(); }
    bool semanticSearchPending() const { return m_semanticTimer.has_value(); }
    // Stops both pauses (a vault switch, the page going away).
    void cancelSearchTimers();

    bool semanticAvailable() const;
    bool semanticSearching() const { return m_semanticSearching; }
    bool semanticFailed() const { return m_semanticFailed; }
    void setSemanticSearching(bool searching);
    void setSemanticFailed(bool failed);

    // ---- sidebar, sort, new note
    // No rebuild when the value is the current one.
    void setSidebarCollapsed(bool collapsed);
    void setSortBy(NoteSortBy order);
    // New Note from the window chrome: in the phone layout an open sidebar closes first.
    void newNoteFromChrome(const std::function<void()> &newNoteFlow);

signals:
    // The program set the field's text (no pause starts).
    void searchFieldTextSet(const QString &text);
    void searchFocusRequested();

private:
    void onRebuilt();
    void onRefreshDue();

    HomePageState &m_state;
    Clock *m_clock;
    Hooks m_hooks;
    QString m_fieldText;
    std::optional<Clock::TimerId> m_refreshTimer;
    std::optional<Clock::TimerId> m_semanticTimer;
    bool m_semanticSearching = false;
    bool m_semanticFailed = false;
    std::optional<QString> m_vaultSeen;
};

} // namespace zd
