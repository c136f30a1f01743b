/*
 * Turns the library's displayed notes into the numbers and callbacks of three widgets: the welcome
 * panel and the focus stack, which take turns in one area, and the signals bar. A refresh reads
 * the page state, drops hidden notes, counts with the static functions and hands each widget it
 * shows a fresh set of inputs. The callbacks in those inputs change the page state inside
 * rebuildWith, or the navigation preferences through the hooks. The state's signals then lead back
 * to refresh, so no count is kept between two runs. Widgets are held in QPointers because their Qt
 * parents own them.
 */
#include "main/home/home_focus_area.h"
#include "main/home/home_page_conflicts.h"

#include "core/ai/ai_service.h"
#include "core/sync/sync_status.h"
#include "main/home/home_page_maintenance.h"
#include "main/home/home_page_state.h"
#include "main/home/home_page_sync.h"
#include "main/library/library_sidebar.h"
#include "models/note/note_entry.h"
#include "models/reminders/standalone_reminder.h"
#include "services/notes/signal_service.h"
#include "services/reminders/reminder_store.h"
#include "ui/common/material_icons.h"
#include "ui/library/focus_stack.h"
#include "ui/library/note_tile_content.h"
#include "ui/library/signals_bar.h"
#include "ui/library/status_dots.h"
#include "ui/library/welcome_panel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace zd {

namespace {

constexpr qint64 kDayMs = 86'400'000;
constexpr int kFocusAreaMaxWidth = 560;
constexpr qsizetype kPreviewNotes = 3;

// A note without an updated time is treated as updated at the epoch: it sorts behind every note
// with a later time, and its age in days is far outside the seven-day window.
qint64 updatedMsOf(const NoteEntry &note) {
    return note.meta().updatedMs.value_or(0);
}

QDate localDateOf(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).date();
}

// In seconds, while the instants here are in milliseconds; localDayBounds divides its margin by
// 1000 before comparing the two.
int localOffsetAt(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
}

// The first instant of `day` in local time and the first of the day after, when an instant
// has that local date exactly between them. Not so (nullopt) when the zone's offset changes
// within three hours of either midnight or by more than three hours over the day: a clock
// change of up to three hours elsewhere in the day cannot move a time across midnight.
std::optional<std::pair<qint64, qint64>> localDayBounds(const QDate &day) {
    constexpr qint64 kMargin = 3 * 3'600'000;
    // startOfDay gives the first instant that exists on that day, which is not 00:00 where a clock
    // change skips midnight.
    const QDateTime start = day.startOfDay();
    const QDateTime next = day.addDays(1).startOfDay();
    if (!start.isValid() || !next.isValid())
        return std::nullopt;
    const qint64 a = start.toMSecsSinceEpoch();
    const qint64 b = next.toMSecsSinceEpoch();
    // The offset is probed three hours either side of both midnights; a day of six hours or less
    // would put the two inner probes in the wrong order. Example: clocks go from UTC+1 to UTC+2 at
    // 02:00, so the offset is 3600 at a - 3 h and 7200 at a + 3 h, and the caller has to take each
    // note's local date instead.
    if (b - a <= 2 * kMargin || localOffsetAt(a - kMargin) != localOffsetAt(a + kMargin) ||
        localOffsetAt(b - kMargin) != localOffsetAt(b + kMargin) ||
        std::abs(localOffsetAt(a + kMargin) - localOffsetAt(b - kMargin)) > kMargin / 1000)
        return std::nullopt;
    // Checks both edges against the real conversion: a and b - 1 must fall on the day, a - 1 and b
    // must not.
    if (localDateOf(a) != day || localDateOf(a - 1) == day || localDateOf(b - 1) != day || localDateOf(b) == day)
        return std::nullopt;
    // Half-open: a belongs to the day, b to the next one.
    return std::pair{a, b};
}

// A title that is empty or only spaces gives way to the file name without its folders, so that the
// chip still has a label.
QString chipTitle(const NoteEntry &note) {
    const QString title = note.title().trimmed();
    if (!title.isEmpty())
        return title;
    return QFileInfo(note.file()).fileName();
}

} // namespace

// The counts overlap on purpose: today and recent exclude each other, while week and pinned are
// counted independently of both. With now at noon, a note updated at 20:00 yesterday is 16 hours
// old, so days is 0 but the date differs; it adds to recent and week, not to today.
HomeFocusArea::FocusCounts HomeFocusArea::countFocus(const NoteList &notes, const QDateTime &now) {
    FocusCounts c;
    const QDate today = now.date();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // The instants whose local date is today, taken once rather than a local date per note
    // (a time-zone look-up each); on a day with a clock change near midnight each note's
    // local date is taken.
    const std::optional<std::pair<qint64, qint64>> bounds = localDayBounds(today);
    const bool bounded = bounds.has_value();
    // The zeros are placeholders: without bounds the loop takes the date comparison and does not
    // read them.
    const qint64 todayFrom = bounded ? bounds->first : 0;
    const qint64 todayUntil = bounded ? bounds->second : 0;
    for (const auto &n : notes) {
        const qint64 updated = updatedMsOf(*n);
        // Whole 24-hour days, truncated toward zero: a time less than a day ahead counts too.
        const qint64 days = (nowMs - updated) / kDayMs;
        const bool isToday = bounded ? updated >= todayFrom && updated < todayUntil
                                     : QDateTime::fromMSecsSinceEpoch(updated).date() == today;
        // Measured in spans of 24 hours back from now, not in calendar days: 6 days 23 hours gives
        // 6 and counts, exactly 7 days gives 7 and does not.
        const bool withinWeek = days >= 0 && days <= 6;
        if (isToday)
            ++c.today;
        else if (withinWeek)
            ++c.recent;
        if (withinWeek)
            ++c.week;
        if (n->meta().pinned)
            ++c.pinned;
    }
    return c;
}

// Sorts a copy, so the caller's list keeps its order. The sort is stable: notes with equal times,
// such as those with none, stay in the order the library gave them.
NoteList HomeFocusArea::newestFirst(const NoteList &notes, qsizetype limit) {
    NoteList sorted = notes;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto &a, const auto &b) { return updatedMsOf(*a) > updatedMsOf(*b); });
    // Guarded so that resize can only shorten; growing the list would add null notes.
    if (sorted.size() > limit)
        sorted.resize(limit);
    return sorted;
}

// The two note checks are independent, so one note can add to both noteReminders and overdueTasks.
HomeFocusArea::SignalCounts HomeFocusArea::countSignals(const NoteList &notes, qint64 nowMs,
                                                        const QList<StandaloneReminder> &pending) {
    SignalCounts c;
    for (const auto &n : notes) {
        const NoteMeta &m = n->meta();
        // Only a reminder that has fired counts. Its age is cut to whole days: 7 days 23 hours is
        // still 7 and counts, 8 days is not.
        if (m.remindAtMs && m.remindFiredMs && (nowMs - *m.remindAtMs) / kDayMs <= 7)
            ++c.noteReminders;
        if (m.dueDateMs) {
            // Completion matters only for notes of the task kind; a due date on another kind
            // counts whatever its taskStatus says, and a task without a status is taken as not
            // completed.
            const bool completedTask = m.kind == NoteKind::Task && m.taskStatus.value_or(QString()) == QLatin1String("completed");
            if (!completedTask && *m.dueDateMs < nowMs && (nowMs - *m.dueDateMs) / kDayMs <= 7)
                ++c.overdueTasks;
        }
    }
    // No age limit here, unlike the notes above: a pending reminder counts for as long as its
    // start lies in the past.
    for (const StandaloneReminder &r : pending)
        if (r.startAtMs < nowMs)
            ++c.standaloneReminders;
    return c;
}

// Adds each condition as 0 or 1, so five chosen tags still count as one filter. The list must
// match what onClearFilters resets in showFocusStack, or clearing would leave a count behind.
int HomeFocusArea::activeFilterCount(const HomePageLibrary &library) {
    int count = 0;
    count += library.kindFilter().has_value();
    count += !library.tagFilters().isEmpty();
    count += library.timeRange().has_value();
    count += library.showHidden();
    count += library.pinnedOnly();
    count += library.lockedFilter().has_value();
    return count;
}

HomeFocusArea::HomeFocusArea(HomePageState &state, LibrarySidebar &sidebar, QVBoxLayout &emptyStateLayout, Hooks hooks,
                             Clock &clock, QObject *parent)
    : QObject(parent), m_state(state), m_statePtr(&state), m_sidebar(sidebar), m_hooks(std::move(hooks)), m_clock(clock) {
    // The layout must already sit on a widget, since parentWidget is null before that and the area
    // would have no parent.
    auto *host = emptyStateLayout.parentWidget();
    m_area = new QWidget(host);
    m_area->setObjectName(QStringLiteral("focusArea"));
    m_area->setMaximumWidth(kFocusAreaMaxWidth);
    auto *areaLayout = new QVBoxLayout(m_area);
    areaLayout->setContentsMargins(0, 12, 0, 0);
    emptyStateLayout.insertWidget(0, m_area, 0, Qt::AlignHCenter | Qt::AlignTop);

    // The signals bar: the activity signal, the sync state and (while hosting is on) the LAN
    // hub, over the sync status the page's sync part publishes.
    auto *hub = new SmartSignalHub(SignalService::instance(), 12);
    SyncStatusDot::Actions sync;
    const auto openSyncSection = [this] { m_state.maintenance().runOpenMaintenanceCenter(QStringLiteral("sync")); };
    sync.onTap = openSyncSection;
    sync.onConflictTap = [this] { m_state.conflicts().runOpenConflictManager(); };
    sync.onErrorTap = openSyncSection;
    sync.onSetupTap = openSyncSection;
    auto *dot = new SyncStatusDot(std::move(sync), 12);
    m_syncDot = dot;
    sync::SyncStatusService &status = m_state.vaultSync().syncStatus();
    // Set directly, so the dot is right from the start without waiting for a change to reach the
    // listener.
    dot->setStatus(status.status());
    // The listener is held by the status service and the dot by the bar in the sidebar, so the dot
    // may go first; the QPointer then turns the call into nothing.
    m_syncListener = status.addListener([dot = QPointer<SyncStatusDot>(dot)](const sync::SyncStatus &now) {
        if (dot)
            dot->setStatus(now);
    });
    m_bar = new SignalsBar(hub, dot);
    sidebar.footerSlot()->addWidget(m_bar);

    connect(&m_state, &HomePageState::rebuilt, this, &HomeFocusArea::refresh);
    connect(&m_state, &HomePageState::currentNoteChanged, this, &HomeFocusArea::refresh);
    connect(&m_state, &HomePageState::settingsChanged, this, &HomeFocusArea::refresh);
    // The signals tell only of later changes; the first content is filled in here.
    refresh();
}

// Asks m_statePtr and not the reference m_state, because the QPointer turns null when the page
// state is destroyed first. A zero id stands for no listener. The widgets are left to their Qt
// parents.
HomeFocusArea::~HomeFocusArea() {
    // The sync part goes with the page state; its listener is removed only while it lives.
    if (m_statePtr && m_syncListener)
        m_statePtr->vaultSync().syncStatus().removeListener(m_syncListener);
}

// With the setting off nothing happens at all, so the check for a date change is not started
// either.
void HomeFocusArea::greetIfDue(const NavPrefs &prefs) {
    if (!m_state.settings().enableWelcomePanel)
        return;
    // The first ten characters of the ISO text are the local date as yyyy-MM-dd, the time being
    // cut off.
    const QString today = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()).toString(Qt::ISODate).left(10);
    if (prefs.welcomePanelDue(today, true))
        m_state.onDayCheckTick();
    // Started even when no greeting is due now, so that the next change of date is noticed.
    m_state.startCrossDayCheck();
}

void HomeFocusArea::dropWelcomePanel() {
    // Often asked from one of the panel's own buttons: it goes once that click is over.
    if (WelcomePanel *panel = m_welcome) {
        // Cleared before the deletion takes place, so that a showWelcomePanel in the meantime
        // makes a new panel and does not fill the dying one. It is hidden at once because
        // deleteLater waits for the event loop.
        m_welcome = nullptr;
        panel->hide();
        panel->deleteLater();
    }
}

// The shared source of both strips: unless the page shows hidden notes, they are left out of the
// counts and the previews.
NoteList HomeFocusArea::visibleNotes() const {
    const NoteList displayed = m_state.filtered();
    if (m_state.showHidden())
        return displayed;
    NoteList out;
    out.reserve(displayed.size());
    for (const auto &n : displayed)
        if (!n->meta().hidden)
            out.append(n);
    return out;
}

void HomeFocusArea::refresh() {
    refreshFocusArea();
    refreshSignalsBar();
}

void HomeFocusArea::refreshFocusArea() {
    // Null once the host widget has been destroyed and taken the area with it.
    if (!m_area)
        return;
    const bool libraryShown = m_sidebar.activeActivity() == ActivityItem::library;
    const bool shown = libraryShown && !m_state.currentNote() && m_state.vaultFolder().has_value();
    if (!shown) {
        // A new panel asks for its moment again the next time it shows.
        dropWelcomePanel();
        m_area->hide();
        return;
    }
    // Read once, so that the choice of today and the ages of the notes rest on the same instant.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs());
    const NoteList visible = visibleNotes();
    if (m_state.settings().enableWelcomePanel && m_state.welcomePanelExpanded())
        showWelcomePanel(visible, now);
    else
        showFocusStack(visible, now);
    m_area->show();
}

void HomeFocusArea::showWelcomePanel(const NoteList &visible, const QDateTime &now) {
    // The stack is kept for reuse, while the welcome panel is deleted whenever the stack takes its
    // place.
    if (m_stack)
        m_stack->hide();
    const FocusCounts counts = countFocus(visible, now);
    WelcomePanel::Inputs in;
    in.todayCount = counts.today;
    in.weekCount = counts.week;
    in.recentNotes = newestFirst(visible, WelcomePanel::kMaxRecentNotes);
    in.onOpenNote = [this](const std::shared_ptr<NoteEntry> &note) {
        if (m_hooks.openNote)
            m_hooks.openNote(note);
    };
    in.onCollapse = [this] { m_state.collapseWelcomePanel(); };
    // A panel that is already there takes the new inputs; one is built only after dropWelcomePanel
    // or on first use.
    if (m_welcome) {
        m_welcome->setInputs(std::move(in));
    } else {
        AiService &ai = AiService::instance();
        m_welcome = new WelcomePanel(std::move(in), &ai, WelcomeMomentCache::instance(), m_clock, m_area);
        m_area->layout()->addWidget(m_welcome);
    }
    m_welcome->show();
}

void HomeFocusArea::showFocusStack(const NoteList &visible, const QDateTime &now) {
    dropWelcomePanel();
    const FocusCounts counts = countFocus(visible, now);
    FocusStackInputs in;
    in.todayCount = counts.today;
    in.recentCount = counts.recent;
    in.pinnedCount = counts.pinned;
    in.focusFilter = m_state.focusFilter();
    in.onFocusFilterChanged = [this](FocusFilter filter) { m_state.setFocusFilter(filter); };
    // Used only during this call; the callbacks ask the hook again when they run. Without the hook
    // the quick filters are shown expanded and the stack collapsed.
    NavPrefs *prefs = m_hooks.navPrefs ? &m_hooks.navPrefs() : nullptr;
    in.quickFiltersExpanded = prefs ? prefs->quickFilterExpanded : true;
    in.onToggleQuickFilters = [this] {
        if (!m_hooks.navPrefs)
            return;
        NavPrefs &p = m_hooks.navPrefs();
        p.quickFilterExpanded = !p.quickFilterExpanded;
        if (m_hooks.saveNavPrefs)
            m_hooks.saveNavPrefs();
        // Put off until the event loop runs again, since refresh gives the stack new inputs, this
        // callback among them, while it is still being carried out. With this object as context,
        // the call is dropped if the object is gone by then.
        QTimer::singleShot(0, this, &HomeFocusArea::refresh);
    };
    in.activeFilterCount = activeFilterCount(m_state);
    in.onClearFilters = [this] {
        // All six resets go into one rebuildWith. They are the filters activeFilterCount adds up,
        // so a filter added there needs a reset here.
        m_state.rebuildWith([this] {
            m_state.setTimeRange(std::nullopt);
            m_state.setTagFilters({});
            m_state.setKindFilter(std::nullopt);
            m_state.setPinnedOnly(false);
            m_state.setLockedFilter(std::nullopt);
            // Also turns the assistant's view of hidden notes off.
            m_state.setShowHidden(false);
        });
    };
    in.onOpenFilters = [this] { openFilterView(); };
    in.onQuickMore = [this] { openFilterView(); };
    in.onQuickToday = [this] {
        // The clock is read at the click, not at the refresh, so a stack left open past midnight
        // still picks the right day.
        const QDate today = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()).date();
        const QDateTime start(today, QTime(0, 0));
        // The range ends on the day's last millisecond, 23:59:59.999, and so does not touch the
        // next day.
        setDateRange(start, QDateTime(today.addDays(1), QTime(0, 0)).addMSecs(-1));
    };
    in.onQuickThisMonth = [this] {
        const QDate today = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()).date();
        const QDate first(today.year(), today.month(), 1);
        // Adding a month to the first is exact in every month: from 1 December it gives 1 January,
        // and one millisecond less is the end of 31 December.
        setDateRange(QDateTime(first, QTime(0, 0)), QDateTime(first.addMonths(1), QTime(0, 0)).addMSecs(-1));
    };
    in.previewNotes = newestFirst(visible, kPreviewNotes);
    in.previewBuilder = [this](const std::shared_ptr<NoteEntry> &note, QWidget *parent) { return buildPreviewChip(note, parent); };
    in.collapsed = prefs && prefs->focusStackCollapsed ? *prefs->focusStackCollapsed : true;
    // Captures the state that was shown, because the preference may still be unset: unset shows as
    // collapsed, so the first toggle stores false.
    in.onToggleCollapsed = [this, wasCollapsed = in.collapsed] {
        if (!m_hooks.navPrefs)
            return;
        // Set by the user from now on, so it is saved.
        m_hooks.navPrefs().focusStackCollapsed = !wasCollapsed;
        if (m_hooks.saveNavPrefs)
            m_hooks.saveNavPrefs();
        QTimer::singleShot(0, this, &HomeFocusArea::refresh);
    };
    if (!m_stack) {
        m_stack = new FocusStack(m_area);
        m_area->layout()->addWidget(m_stack);
    }
    m_stack->setInputs(std::move(in));
}

QWidget *HomeFocusArea::buildPreviewChip(const std::shared_ptr<NoteEntry> &note, QWidget *parent) {
    auto *chip = new QPushButton(parent);
    chip->setObjectName(QStringLiteral("focusPreviewChip"));
    chip->setCursor(Qt::PointingHandCursor);
    // A kind without an icon of its own gets that of a plain note.
    const char32_t icon = NoteTiles::kindIcons().value(note->meta().kind, NoteTiles::kindIcons().value(NoteKind::Note));
    const QString title = chipTitle(*note);
    // Without the icon font the prefix stays empty, as the icon's code point would not show as an
    // icon.
    const QString prefix = MaterialIcons::available() ? MaterialIcons::text(icon) + QLatin1Char(' ') : QString();
    chip->setText(prefix + title);
    chip->setToolTip(title);
    chip->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 3px 8px; border-radius: 10px; }"));
    // The callback shares ownership of the note, so the entry stays alive for the chip even after
    // the library has replaced its list.
    QObject::connect(chip, &QPushButton::clicked, this, [this, note] {
        if (m_hooks.openNote)
            m_hooks.openNote(note);
    });
    return chip;
}

void HomeFocusArea::openFilterView() {
    m_state.rebuildWith([this] {
        m_sidebar.setActiveActivity(ActivityItem::library);
        m_state.setExplorerSubView(ExplorerSubView::filter);
    });
}

void HomeFocusArea::setDateRange(const QDateTime &start, const QDateTime &end) {
    // Captures start and end by reference, which holds only while rebuildWith runs the function
    // before it returns.
    m_state.rebuildWith([&] {
        m_state.setTimeRange(TimeRange{start, end});
        m_sidebar.setActiveActivity(ActivityItem::library);
        m_state.setExplorerSubView(ExplorerSubView::filter);
    });
}

void HomeFocusArea::refreshSignalsBar() {
    if (!m_bar)
        return;
    // Narrower than the focus area's list: the focus, role and task filters are applied on top, so
    // the bar's note count can be lower than the number of notes counted there.
    const NoteList visible = m_state.applyTaskFilters(m_state.applyRoleFilter(m_state.applyFocusFilter(visibleNotes())));
    const qint64 nowMs = m_clock.nowMs();
    ReminderStore &reminders = ReminderStore::instance();
    // While the reminder store is not open an empty list is passed, and the standalone count is 0.
    const SignalCounts counts = countSignals(visible, nowMs, reminders.isOpen() ? reminders.listPending() : QList<StandaloneReminder>());
    SignalsBarInputs in;
    in.noteCount = int(visible.size());
    in.overdueNoteReminders = counts.noteReminders;
    in.overdueTasks = counts.overdueTasks;
    in.overdueStandaloneReminders = counts.standaloneReminders;
    in.onReminderTap = [this] {
        m_state.rebuildWith([this] { m_sidebar.setActiveActivity(ActivityItem::calendar); });
        // The calendar is made the active activity before its list mode is switched, and the
        // preferences are saved last, after both changes.
        m_sidebar.switchToListMode(ListMode::agenda);
        if (m_hooks.saveNavPrefs)
            m_hooks.saveNavPrefs();
    };
    if (QWidget *top = m_bar->window())
        in.windowWidth = top->width();
    m_bar->setInputs(std::move(in));
    // Hosting a LAN hub is a setting; this build runs no hub, so the dot says it is not serving.
    if (m_state.settings().lanHubServeEnabled && !m_bar->lanHubDot())
        m_bar->setLanHubDot(new LanHubServeDot(m_bar->dotSize()));
    else if (!m_state.settings().lanHubServeEnabled && m_bar->lanHubDot())
        m_bar->setLanHubDot(nullptr);
}

} // namespace zd
