#pragma once
// The note library share of the home page: the state that decides which notes the library
// lists and in which order (search keyword, filters, sort order), the pipeline from the
// vault's notes to the base list, the view filters, the keyword score and the orders; the
// pin order of pinned notes with its file "pin_order.json"; and range selection on top of
// the multi-selection. The home page state derives from it and answers the few questions
// it asks of its owner (rebuild, on screen, clock, settings, vault folder, current note).
#include "core/derived/search_result.h"
#include "core/settings/app_settings.h"
#include "models/note/note_meta.h"
#include "utils/clock.h"
#include "views/note_list_menu/multi_select_state.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class NoteEntry;
class NoteTagResolver;

enum class NoteSortBy { updated, created, title, remindAt, fileSize };
enum class FocusFilter { none, today, recent7, pinned };
enum class ExplorerSubView { main, filter };

// The library's sort order, one for the whole process; every start begins with `updated`.
extern NoteSortBy noteSortBy;


// Services of other areas the library consults. An empty function means the service is
// absent: no derived index (no derived hits), no embeddings (no semantic merge), no note
// visibility for the assistant, no linked reminders.
struct LibraryServices {
    std::function<bool()> derivedInitialized;
    std::function<QList<SearchResult>(const QString &keyword, int limit)> derivedSearch;
    std::function<bool()> embeddingsAvailable;
    std::function<void(bool showHidden)> setAiNoteVisibility;
    std::function<std::optional<qint64>(const NoteEntry &note)> linkedReminderAtMs;
};

struct TimeRange {
    QDateTime start;
    QDateTime end;
};

class HomePageLibrary : public NoteMultiSelectMixin {
public:
    static constexpr qint64 kIndexStampDebounceMs = 1500;
    static constexpr qint64 kRangeFlashMs = 150;
    static constexpr int kDerivedSearchLimit = 50;
    static constexpr qint64 kUnorderedPinPosition = 1 << 20;

    explicit HomePageLibrary(Clock *clock);
    ~HomePageLibrary() override;
    HomePageLibrary(const HomePageLibrary &) = delete;
    HomePageLibrary &operator=(const HomePageLibrary &) = delete;

    void setLibraryServices(LibraryServices services) { m_services = std::move(services); }
    const LibraryServices &libraryServices() const { return m_services; }

    // ---- library list state; every setter makes its change inside one rebuild
    const NoteList &notes() const { return m_notes; }
    void setNotes(NoteList notes);
    // What the scan knows of the list it hands over: the first `pinned` notes are the pinned
    // ones, the others come newest first by updated time, and `hidden` of them are hidden.
    struct ScannedOrder {
        qsizetype pinned;
        qsizetype hidden;
    };
    // Sets the notes the scan made, with what it knows of them. The facts hold only during
    // the rebuild this call makes: no one else holds the new notes, so nothing has changed
    // them yet, and the passes of that rebuild need not read every note to know them again.
    void setScannedNotes(NoteList notes, qsizetype pinned, qsizetype hidden);
    // The scan's facts of `list` when it is the list being handed over right now (the notes
    // themselves, not a copy narrowed from them).
    std::optional<ScannedOrder> scannedOrderOf(const NoteList &list) const;
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    const std::optional<NoteKind> &kindFilter() const { return m_kindFilter; }
    void setKindFilter(const std::optional<NoteKind> &kind);
    const std::optional<QString> &taskStatusFilter() const { return m_taskStatusFilter; }
    void setTaskStatusFilter(const std::optional<QString> &status);
    const std::optional<QString> &taskPriorityFilter() const { return m_taskPriorityFilter; }
    void setTaskPriorityFilter(const std::optional<QString> &priority);
    FocusFilter focusFilter() const { return m_focusFilter; }
    void setFocusFilter(FocusFilter filter);
    bool pinnedOnly() const { return m_pinnedOnly; }
    void setPinnedOnly(bool on);
    bool showHidden() const { return m_showHidden; }
    // Also tells the assistant's note visibility, so it reads hidden notes exactly while
    // the library shows them.
    void setShowHidden(bool show);
    const std::optional<bool> &lockedFilter() const { return m_lockedFilter; }
    void setLockedFilter(const std::optional<bool> &locked);
    const std::optional<TimeRange> &timeRange() const { return m_timeRange; }
    void setTimeRange(const std::optional<TimeRange> &range);
    const QSet<QString> &tagFilters() const { return m_tagFilters; }
    void setTagFilters(const QSet<QString> &tags);
    bool sidebarCollapsed() const { return m_sidebarCollapsed; }
    void setSidebarCollapsed(bool collapsed);
    // The pinned card over the lists: hidden down to its header, or expanded to every
    // pinned note. Hiding it folds it as well.
    bool pinnedHidden() const { return m_pinnedHidden; }
    bool pinnedExpanded() const { return m_pinnedExpanded; }
    void togglePinnedHidden();
    void togglePinnedExpanded();
    bool searchBarHidden() const { return m_searchBarHidden; }
    void setSearchBarHidden(bool hidden);
    ExplorerSubView explorerSubView() const { return m_explorerSubView; }
    void setExplorerSubView(ExplorerSubView view);
    // Semantic hits (note ids, best first), written by the semantic search.
    const QStringList &semanticResults() const { return m_semanticResults; }
    void setSemanticResults(const QStringList &noteIds);
    const QSet<QString> &keywordHitIds() const { return m_keywordHitIds; }
    const QHash<QString, SearchResult> &derivedSearchHits() const { return m_derivedSearchHits; }
    const QString &derivedSearchKeyword() const { return m_derivedSearchKeyword; }
    // The derived index changed: the next filtering searches it again.
    void invalidateDerivedHits() { m_derivedSearchKeyword.clear(); }
    bool indexStampPending(const QString &noteId) const { return m_indexStampTimers.contains(noteId); }

    // ---- the pipeline
    // The search text trimmed and lower-cased; active when not empty.
    QString keyword() const;
    // The base list: the keyword and base filters over `notes`, or the semantic merge.
    NoteList filtered();
    NoteList filteredSemanticMerged(const QString &keyword);
    bool noteMatchesKeyword(const NoteEntry &note, const QString &keyword) const;
    bool dtInRange(const QDateTime &instant) const;
    NoteList applyFocusFilter(const NoteList &notes) const;
    NoteList applyRoleFilter(const NoteList &notes) const;
    NoteList applyTaskFilters(const NoteList &notes) const;
    // The view filter chain in one walk: hidden, focus, kind, task status and priority,
    // tags (when `withTags`), pinned only.
    NoteList applyViewFilters(const NoteList &notes, bool withTags) const;
    double searchScore(const NoteEntry &note, const QString &keyword) const;
    static int countOccurrences(const QString &text, const QString &keyword);
    int compareBySort(const NoteEntry &a, const NoteEntry &b) const;
    static qint64 notePrimaryJsonSize(const NoteEntry &note);
    // Orders `list` by score (higher first) while `keyword` is active; equal scores, and
    // every pair without a keyword, by `fallback` (negative: a first). Scores and file
    // sizes are taken once per note.
    using NoteComparison = std::function<int(const NoteEntry &, const NoteEntry &)>;
    void sortByScoreThen(NoteList &list, const QString &keyword, const NoteComparison &fallback) const;
    // `compareBySort` with each note's file size read once (for `fileSize`).
    NoteComparison sortComparison(const NoteList &list) const;
    // The selection list: range selection and select-all walk it.
    NoteList getDisplayedNotesList();
    static QString noteIdFromPath(const QString &path);
    void onNoteIndexStamped(const QString &noteId, qint64 updatedAtMs);
    // The creation instant in ms: createdMs, else the updated time.
    static qint64 creationMs(const NoteEntry &note);
    static int compareUpdatedNewestFirst(const NoteEntry &a, const NoteEntry &b);

    // ---- pin order
    const QMap<QString, qint64> &pinOrder() const { return m_pinOrder; }
    std::optional<QString> pinOrderFile() const;
    QCoro::Task<void> loadPinOrder();
    QCoro::Task<void> savePinOrder();
    qint64 nextPinOrderIndex() const;
    // Pins or unpins the current note, keeps its position in the pin order file, saves the
    // note and orders the library anew.
    QCoro::Task<void> togglePin();
    // Library order: pinned notes first by pin position, then newest updated first.
    static int compareLibraryOrder(const NoteEntry &a, const NoteEntry &b, const QMap<QString, qint64> &pinOrder);
    void sortNotesInLibraryOrder();

    // ---- range selection
    const std::optional<QString> &selectionAnchorPath() const { return m_selectionAnchorPath; }
    void setSelectionAnchorPath(const std::optional<QString> &path) { m_selectionAnchorPath = path; }
    const QSet<QString> &rangeFlashPaths() const { return m_rangeFlashPaths; }
    bool rangeFlashActive() const { return m_rangeFlashActive; }
    void selectNoteRange(const QString &anchorPath, const QString &targetPath);

    // Cancels the library's timers (the page is going away).
    void disposeLibrary();
    // The local time of the library's clock (what "today" and "this month" mean to it).
    QDateTime libraryNow() const { return nowLocal(); }

protected:
    // Runs `change` inside one rebuild of the page.
    virtual void libraryRebuild(const std::function<void()> &change) = 0;
    virtual bool libraryShown() const = 0;
    virtual const AppSettings &librarySettings() const = 0;
    virtual std::optional<QString> libraryVaultDir() const = 0;
    virtual std::shared_ptr<NoteEntry> libraryCurrentNote() const = 0;
    // The current note's save (not forced); true when written.
    virtual QCoro::Task<bool> librarySaveCurrent() = 0;
    // The open vault's tags, which name the notes' tag ids.
    virtual const NoteTagResolver &libraryTags() const = 0;

    void selectionRebuild(const std::function<void()> &change) override { libraryRebuild(change); }

private:
    // Lower-cased texts of one note for keyword work, kept while the note's texts are the
    // same strings, so a search per keystroke lower-cases only what changed.
    struct KeywordTexts {
        QString title;
        QStringList tags;
        QString body;
        QString lowTitle;
        QString lowTags;
        QString lowTitleTags;
        QString lowBody;
        bool valid = false;
        bool bodyLowered = false;
        // The occurrences of `countedKeyword` in the lowered texts above, kept while they
        // stand: the list is ranked again with the same keyword whenever it is rebuilt.
        QString countedKeyword;
        int titleHits = 0;
        int tagHits = 0;
        int bodyHits = -1; // -1: the body was not counted
    };
    const KeywordTexts &keywordTexts(const NoteEntry &note, bool withBody) const;
    // Lowers the note's body into `t` unless `t` holds it lowered already.
    static void lowerBody(KeywordTexts &t, const NoteEntry &note);
    void pruneKeywordTexts() const;
    void refreshDerivedHits(const QString &keyword);
    static bool inRangeMs(qint64 instantMs, qint64 startMs, qint64 endMs);
    bool passesViewFilters(const NoteEntry &note, const QDateTime &now, bool withTags) const;
    bool passesFocus(const NoteEntry &note, const QDateTime &now) const;
    bool passesRole(const NoteEntry &note) const;
    bool passesTask(const NoteEntry &note) const;
    bool embeddingsAvailable() const;
    std::optional<qint64> reminderAtMs(const NoteEntry &note) const;
    QDateTime nowLocal() const;

    Clock *m_clock;
    LibraryServices m_services;
    NoteList m_notes;
    std::optional<ScannedOrder> m_scannedOrder; // while setScannedNotes hands a list over
    QString m_searchText;
    std::optional<NoteKind> m_kindFilter;
    std::optional<QString> m_taskStatusFilter;
    std::optional<QString> m_taskPriorityFilter;
    FocusFilter m_focusFilter = FocusFilter::none;
    bool m_pinnedOnly = false;
    bool m_showHidden = false;
    std::optional<bool> m_lockedFilter;
    std::optional<TimeRange> m_timeRange;
    QSet<QString> m_tagFilters;
    QHash<QString, SearchResult> m_derivedSearchHits;
    QString m_derivedSearchKeyword;
    QHash<QString, Clock::TimerId> m_indexStampTimers;
    bool m_sidebarCollapsed = false;
    bool m_searchBarHidden = false;
    bool m_pinnedHidden = false;
    bool m_pinnedExpanded = false;
    ExplorerSubView m_explorerSubView = ExplorerSubView::main;
    QStringList m_semanticResults;
    QSet<QString> m_keywordHitIds;
    QMap<QString, qint64> m_pinOrder;
    std::optional<QString> m_selectionAnchorPath;
    QSet<QString> m_rangeFlashPaths;
    bool m_rangeFlashActive = false;
    QList<Clock::TimerId> m_rangeFlashTimers;
    mutable QHash<const NoteEntry *, KeywordTexts> m_keywordTexts;
    // False once the library is gone; flows that wait check it before touching it again.
    std::shared_ptr<bool> m_libraryAlive = std::make_shared<bool>(true);
};

} // namespace zd
