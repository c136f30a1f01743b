#pragma once
// The open vault's summary strips: the focus area in the empty editor area while no note is
// current (the welcome panel while the page shows it, else the focus stack) and the signals
// bar at the foot of the library sidebar. This part counts what they show from the library's
// displayed notes and carries out what their entries ask for.
#include "main/library/nav_prefs.h"
#include "ui/library/focus_stack.h"
#include "ui/library/home_page_library.h"
#include "ui/library/signals_bar.h"
#include "ui/library/status_dots.h"
#include "ui/library/welcome_panel.h"
#include "utils/clock.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;
class QVBoxLayout;

namespace zd {

class HomePageState;
class LibrarySidebar;
class NoteEntry;
struct StandaloneReminder;

class HomeFocusArea : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Opens a note the way the library list does.
        std::function<void(std::shared_ptr<NoteEntry>)> openNote;
        // The page's navigation preferences, to change and then save.
        std::function<NavPrefs &()> navPrefs;
        std::function<void()> saveNavPrefs;
    };

    // Counts of the focus stack and the welcome panel over the displayed notes.
    struct FocusCounts {
        int today = 0;  // updated today
        int recent = 0; // not today, but within the last seven days
        int week = 0;   // within the last seven days, today included
        int pinned = 0;
    };
    static FocusCounts countFocus(const NoteList &notes, const QDateTime &now);
    // The notes newest first by updated time, at most `limit`.
    static NoteList newestFirst(const NoteList &notes, qsizetype limit);

    struct SignalCounts {
        int noteReminders = 0;
        int overdueTasks = 0;
        int standaloneReminders = 0;
    };
    static SignalCounts countSignals(const NoteList &notes, qint64 nowMs, const QList<StandaloneReminder> &pending);
    // Library filters the stack counts: kind, tags, date range, hidden shown, pinned only,
    // locked notes (task filters are not counted).
    static int activeFilterCount(const HomePageLibrary &library);

    // Places the focus area at the top of `emptyStateLayout` and the signals bar in the
    // sidebar's footer; both follow the page's rebuilds.
    HomeFocusArea(HomePageState &state, LibrarySidebar &sidebar, QVBoxLayout &emptyStateLayout, Hooks hooks,
                  Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~HomeFocusArea() override;

    QWidget *focusArea() const { return m_area; }
    WelcomePanel *welcomePanel() const { return m_welcome; }
    FocusStack *focusStack() const { return m_stack; }
    SignalsBar *signalsBar() const { return m_bar; }
    void refresh();
    // Once the library shows with the restored preferences: the welcome panel greets on the
    // first start of a day (unless the user ever folded the focus stack), and from then on
    // whenever the date changes.
    void greetIfDue(const NavPrefs &prefs);

private:
    NoteList visibleNotes() const;
    void refreshFocusArea();
    void refreshSignalsBar();
    void showWelcomePanel(const NoteList &visible, const QDateTime &now);
    void showFocusStack(const NoteList &visible, const QDateTime &now);
    void dropWelcomePanel();
    QWidget *buildPreviewChip(const std::shared_ptr<NoteEntry> &note, QWidget *parent);
    void openFilterView();
    void setDateRange(const QDateTime &start, const QDateTime &end);

    HomePageState &m_state;
    QPointer<HomePageState> m_statePtr;
    LibrarySidebar &m_sidebar;
    Hooks m_hooks;
    Clock &m_clock;
    QPointer<QWidget> m_area;
    QPointer<WelcomePanel> m_welcome;
    QPointer<FocusStack> m_stack;
    QPointer<SignalsBar> m_bar;
    QPointer<SyncStatusDot> m_syncDot;
    int m_syncListener = 0;
    bool m_refreshQueued = false;
};

} // namespace zd
