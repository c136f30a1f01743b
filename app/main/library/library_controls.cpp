#include "main/library/library_controls.h"

#include "main/home/home_page_state.h"
#include "main/library/library_chrome.h"

namespace zd {

using namespace library_chrome;

QString libraryText(LibraryText text, const QLocale &locale) {
    switch (text) {
    case LibraryText::searchHint:
        return pick({u"Search title/content/tags…", u"搜索 标题/正文/标签…", u"Notizen durchsuchen …"}, locale);
    case LibraryText::searchSettings:
        return pick({u"Search settings…", u"搜索设置…", u"Sucheinstellungen …"}, locale);
    case LibraryText::clearFilters:
        return pick({u"Clear Filters", u"清空筛选", u"Filter zurücksetzen"}, locale);
    case LibraryText::newNote:
        return pick({u"New Note", u"新建笔记", u"Neue Notiz"}, locale);
    case LibraryText::semanticFailed:
        return pick({u"Semantic search request failed — showing keyword results only. Check your network or AI settings.",
                     u"语义搜索请求失败，本次只显示关键词结果。请检查网络或 AI 设置。",
                     u"Semantische Suche fehlgeschlagen – es werden nur Stichworttreffer angezeigt. Prüfe dein Netzwerk "
                     u"oder die KI-Einstellungen."},
                    locale);
    case LibraryText::keywordSearch:
        return pick({u"Keyword search", u"关键词搜索", u"Stichwortsuche"}, locale);
    case LibraryText::semanticSearchAi:
        return pick({u"Semantic search (AI)", u"语义搜索 (AI)", u"Semantische Suche (KI)"}, locale);
    case LibraryText::filtersCleared:
        return pick({u"Filters cleared", u"已清除筛选", u"Filter gelöscht"}, locale);
    case LibraryText::sort:
        return pick({u"Sort", u"排序", u"Sortieren"}, locale);
    }
    return {};
}

QString semanticResultsText(int count, const QLocale &locale) {
    const QString n = QString::number(count);
    switch (locale.language()) {
    case QLocale::Chinese:
        return n + QStringLiteral(" 个语义匹配");
    case QLocale::German:
        return n + (count == 1 ? QStringLiteral(" semantischer Treffer") : QStringLiteral(" semantische Treffer"));
    default:
        return n + QStringLiteral(" semantic results");
    }
}

QString sortOrderLabel(NoteSortBy order, const QLocale &locale) {
    switch (order) {
    case NoteSortBy::updated:
        return pick({u"Modified time", u"修改时间", u"Änderungsdatum"}, locale);
    case NoteSortBy::created:
        return pick({u"Created time", u"创建时间", u"Erstellungsdatum"}, locale);
    case NoteSortBy::title:
        return pick({u"Title", u"标题", u"Titel"}, locale);
    case NoteSortBy::remindAt:
        return pick({u"Reminder time", u"提醒时间", u"Erinnerungszeit"}, locale);
    case NoteSortBy::fileSize:
        return pick({u"File size", u"文件大小", u"Dateigröße"}, locale);
    }
    return {};
}

const QList<NoteSortBy> &sortOrders() {
    static const QList<NoteSortBy> orders{NoteSortBy::updated, NoteSortBy::created, NoteSortBy::title,
                                          NoteSortBy::remindAt, NoteSortBy::fileSize};
    return orders;
}

QString resultCountText(int count) { return count >= 100 ? QStringLiteral("99+") : QString::number(count); }

LibraryControls::LibraryControls(HomePageState &state, Clock *clock, Hooks hooks, QObject *parent)
    : QObject(parent), m_state(state), m_clock(clock ? clock : &Clock::system()), m_hooks(std::move(hooks)),
      m_fieldText(state.searchText()), m_vaultSeen(state.vaultFolder()) {
    connect(&m_state, &HomePageState::rebuilt, this, &LibraryControls::onRebuilt);
    // A new note is listed first and opened: a search it cannot match yet would hide it.
    connect(&m_state, &HomePageState::newNoteListed, this, [this] {
        if (!m_fieldText.isEmpty() || !m_state.searchText().isEmpty() || m_refreshTimer)
            clearLibrarySearch();
    });
}

LibraryControls::~LibraryControls() { cancelSearchTimers(); }

int LibraryControls::getActiveFilterDimensionCount(const HomePageLibrary &library) {
    int count = 0;
    if (!library.tagFilters().isEmpty())
        ++count;
    if (library.kindFilter())
        ++count;
    if (library.timeRange())
        ++count;
    if (library.pinnedOnly() || library.showHidden() || library.lockedFilter())
        ++count;
    if (library.taskPriorityFilter())
        ++count;
    if (library.taskStatusFilter())
        ++count;
    return count;
}

int LibraryControls::getActiveFilterDimensionCount() const { return getActiveFilterDimensionCount(m_state); }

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
    m_refreshTimer = m_clock->startTimer(kSearchRefreshMs, [this] { onRefreshDue(); });
}

void LibraryControls::onRefreshDue() {
    m_refreshTimer.reset();
    if (!m_state.shown())
        return;
    m_state.setSearchText(m_fieldText);
    if (!semanticAvailable())
        return;
    if (m_semanticTimer)
        m_clock->cancelTimer(*m_semanticTimer);
    m_semanticTimer = m_clock->startTimer(kSemanticSearchMs, [this] {
        m_semanticTimer.reset();
        if (m_state.shown() && m_hooks.executeSemanticSearch)
            m_hooks.executeSemanticSearch();
    });
}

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
    emit searchFocusRequested();
    if (m_hooks.saveNavPrefs)
        m_hooks.saveNavPrefs();
}

void LibraryControls::cancelSearchTimers() {
    if (m_refreshTimer)
        m_clock->cancelTimer(*m_refreshTimer);
    if (m_semanticTimer)
        m_clock->cancelTimer(*m_semanticTimer);
    m_refreshTimer.reset();
    m_semanticTimer.reset();
}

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
    m_state.rebuildWith([order] { noteSortBy = order; });
}

void LibraryControls::newNoteFromChrome(const std::function<void()> &newNoteFlow) {
    if (m_hooks.isPhoneLayout && m_hooks.isPhoneLayout() && !m_state.sidebarCollapsed())
        setSidebarCollapsed(true);
    if (newNoteFlow)
        newNoteFlow();
}

void LibraryControls::onRebuilt() {
    // Another vault: its search starts empty and the pauses of the old one are dropped.
    if (m_state.vaultFolder() == m_vaultSeen)
        return;
    m_vaultSeen = m_state.vaultFolder();
    cancelSearchTimers();
    if (!m_fieldText.isEmpty() || !m_state.searchText().isEmpty())
        clearLibrarySearch();
}

} // namespace zd
