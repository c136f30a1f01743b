// The home page's focus area and signals bar: with no note open the empty editor area shows
// the focus stack (or the welcome panel on the first start of a day) and the sidebar's foot
// the signals bar; their entries open notes, set the library's filters and lead to the
// agenda; opening a note hides the area and closing it brings the area back.
#include "main/home/home_focus_area.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/library/library_sidebar.h"
#include "models/note/note_entry.h"
#include "models/reminders/standalone_reminder.h"
#include "ui/library/focus_stack.h"
#include "ui/library/signals_bar.h"
#include "ui/library/welcome_panel.h"
#include "utils/clock.h"
#include "utils/date_display.h"
#include "support/pseudo_texts.h"
#include "support/wait_until.h"

#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

#include <ctime>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace zd;

namespace focus_area_test {

// Checks the home page's empty editor area at two levels. The counting tests call the static
// functions of HomeFocusArea directly with hand-made notes and a given time. The widget tests
// build a whole HomePage on a manual clock through PageFixture, click its real widgets and read
// the result back from the page state. Clicks may take effect only after the event loop has run,
// so many checks poll with waitUntil. The list mode, the string table, the display locale and the
// TZ variable are shared by the whole process, so the code that changes them also puts them back.
const QDateTime kNowTime(QDate(2026, 3, 10), QTime(12, 0));
const qint64 kNow = kNowTime.toMSecsSinceEpoch();
constexpr qint64 kHour = 3'600'000;
constexpr qint64 kDay = 24 * kHour;

// Builds an entry in memory, with its path under the same /vault folder that PageFixture gives the
// page. The id also serves as file name, and the welcome panel test expects to read it on the
// note's card. updatedMs gets a value here, which lets the time zone test dereference it
// unchecked.
std::shared_ptr<NoteEntry> note(const QString &id, qint64 updatedMs, bool pinned = false, bool hidden = false) {
    auto meta = std::make_shared<NoteMeta>(id);
    meta->updatedMs = updatedMs;
    meta->pinned = pinned;
    meta->hidden = hidden;
    return std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/") + id + QStringLiteral(".md"), meta, QString());
}

// The table's language (and the display locale) for `name` while it lives.
struct LocaleScope {
    explicit LocaleScope(const QString &name) : root(std::make_unique<QObject>()) {
        setDisplayLocale(name);
        auto *scope = new LocalizationScope(root.get());
        scope->load(QLocale(name));
        S::init(root.get());
    }
    // The body runs before the root member is destroyed, so the string table is reset while the
    // object it was initialised with still exists.
    ~LocaleScope() {
        S::resetForTesting();
        setDisplayLocale(QString());
    }
    std::unique_ptr<QObject> root;
};

// A test that needs a certain language declares its LocaleScope or PseudoLanguage before this
// fixture. Locals are destroyed in reverse order, so the page is gone before its texts are.
struct PageFixture {
    ManualClock clock{kNow};
    // The page keeps a pointer to the clock, so the clock must stay declared above it: members are
    // built in order and destroyed in reverse.
    HomePage page{AppSettings(), std::make_unique<PageHomePageHost>(), &clock};
    // Seen from noon on 10 March, these fall at 11:00 today, noon yesterday, 30 days back and
    // 11:00 today again. The hidden note shares its time with the first one, so a count that
    // forgot to leave it out would show 2 for today instead of 1.
    NoteList notes{note(QStringLiteral("today"), kNow - kHour), note(QStringLiteral("yesterday"), kNow - kDay),
                   note(QStringLiteral("pinned"), kNow - 30 * kDay, true), note(QStringLiteral("hidden"), kNow - kHour, false, true)};
    PageFixture() {
        // The list mode is a global that outlives a page, and one test leaves it on agenda. It is
        // set both here and in the destructor, so neither an earlier nor a later test affects the
        // other.
        listMode = ListMode::titles;
        page.state().setVaultFolder(QStringLiteral("/vault"));
        page.state().setNotes(notes);
        page.resize(1200, 700);
        page.show();
        // An EXPECT is needed because the ASSERT macros return from the enclosing function, which
        // a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    ~PageFixture() { listMode = ListMode::titles; }
    HomeFocusArea &area() { return *page.focusArea(); }
    template <class T = QWidget> T *child(const char *name) { return page.findChild<T *>(QString::fromLatin1(name)); }
};

} // namespace focus_area_test

using namespace focus_area_test;

TEST(HomeFocusArea, CountsFollowTheDayBoundaries) {
    // Half past midnight separates the calendar day from the last 24 hours: 23:59 is only 31
    // minutes ago yet belongs to yesterday, while a note an hour ahead, at 01:30, still belongs to
    // today.
    const QDateTime now(QDate(2026, 3, 10), QTime(0, 30));
    const qint64 n = now.toMSecsSinceEpoch();
    const NoteList notes{
        note(QStringLiteral("a"), n - 10 * 60'000),                                                  // today
        note(QStringLiteral("b"), QDateTime(QDate(2026, 3, 9), QTime(23, 59)).toMSecsSinceEpoch()), // yesterday 23:59
        note(QStringLiteral("c"), n - 7 * kDay, true),                                               // exactly seven days
        note(QStringLiteral("d"), n + kHour),                                                        // less than a day ahead
    };
    const HomeFocusArea::FocusCounts c = HomeFocusArea::countFocus(notes, now);
    EXPECT_EQ(c.today, 2) << "a, and d whose local date is today";
    EXPECT_EQ(c.recent, 1) << "yesterday 23:59 is in the last seven days, not today; seven days ago is not";
    // The week is today's two notes plus the one from yesterday. Note c is exactly seven days old
    // and drops out, yet it still makes up the pinned count below, which does not depend on age.
    EXPECT_EQ(c.week, 3);
    EXPECT_EQ(c.pinned, 1);
    // The limit of 2 cuts the list after sorting: d lies an hour ahead and comes first, then a
    // from ten minutes ago, although a stands first in the input.
    EXPECT_EQ(HomeFocusArea::newestFirst(notes, 2), (NoteList{notes[3], notes[0]}));
}

// The today count is the number of notes whose local date is today, in zones whose day
// starts at midnight and in one where a clock change skips the midnight hour, at the
// bounds of the day and over the days around it.
TEST(HomeFocusArea, TodayCountMatchesEachNotesLocalDate) {
    // A null value means TZ was not set at all, which differs from set but empty. The end of the
    // test uses this to choose between removing the variable and restoring it.
    const QByteArray zoneBefore = qgetenv("TZ");
    const struct {
        const char *zone;
        QDate day;
    } cases[] = {
        {"UTC", QDate(2026, 3, 10)},
        {"Europe/Berlin", QDate(2026, 3, 29)},  // the clocks go forward at 02:00
        {"Europe/Berlin", QDate(2026, 10, 25)}, // and back at 03:00
        {"America/Havana", QDate(2026, 3, 8)},  // forward at midnight: the day starts at 01:00
        {"America/Havana", QDate(2026, 11, 1)}, // back at 01:00
    };
    for (const auto &c : cases) {
        qputenv("TZ", c.zone);
        // The C library keeps the zone it has read, so it must be told to read TZ again after each
        // change, including the final restore.
        tzset();
        // startOfDay gives the first moment that exists on that date, which is 01:00 for Havana on
        // 8 March. Taking the next day's start as the end, rather than adding 24 hours, keeps the
        // bounds right for days of 23 or 25 hours.
        const QDateTime start = c.day.startOfDay();
        const QDateTime next = c.day.addDays(1).startOfDay();
        ASSERT_TRUE(start.isValid() && next.isValid()) << c.zone;
        const qint64 s = start.toMSecsSinceEpoch(), e = next.toMSecsSinceEpoch();
        NoteList notes;
        // Of these six, s, s + 1 and e - 1 lie inside the day; s - 1, e and e + 1 lie outside. The
        // end is therefore exclusive.
        for (const qint64 at : {s - 1, s, s + 1, e - 1, e, e + 1})
            notes << note(QStringLiteral("edge"), at);
        // A step of 37 minutes is no divisor of an hour, so the notes land on shifting minutes. A
        // 24-hour day gets about 39 of them, with two more days covered on either side.
        for (qint64 at = s - 2 * kDay; at < e + 2 * kDay; at += 37 * 60'000)
            notes << note(QStringLiteral("spread"), at);
        // The first moment, five hours later and the last millisecond share one local date, so the
        // count must not change with the time of day.
        for (const QDateTime &now : {start, start.addMSecs(kHour * 5), next.addMSecs(-1)}) {
            int expected = 0;
            for (const auto &n : notes)
                expected += QDateTime::fromMSecsSinceEpoch(*n->meta().updatedMs).date() == now.date();
            EXPECT_EQ(HomeFocusArea::countFocus(notes, now).today, expected) << c.zone << " " << now.toString().toStdString();
            // Guards against a comparison of zero with zero: the three edge notes inside the day
            // already bring the expected number to 3.
            EXPECT_GT(expected, 2) << c.zone;
        }
    }
    if (zoneBefore.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zoneBefore);
    tzset();
}

TEST(HomeFocusArea, SignalCountsTable) {
    const qint64 now = kNow;
    // Starts from a plain note and lets each row change only the fields it is about. The note's
    // own update time stays at kNow, so it cannot explain a difference between rows.
    const auto with = [](std::function<void(NoteMeta &)> set) {
        auto n = note(QStringLiteral("x"), kNow);
        set(n->meta());
        return n;
    };
    // The rows fix the limit between seven days and some hours, which still counts, and eight full
    // days, which does not. A reminder counts once it has fired, even if its time is tomorrow; a
    // due date counts without the note being a task, unless the status is completed.
    const struct {
        const char *what;
        std::shared_ptr<NoteEntry> entry;
        int reminders, tasks;
    } cases[] = {
        {"fired reminder tomorrow", with([](NoteMeta &m) { m.remindAtMs = kNow + kDay; m.remindFiredMs = kNow; }), 1, 0},
        {"fired reminder 7 days ago", with([](NoteMeta &m) { m.remindAtMs = kNow - 7 * kDay - kHour; m.remindFiredMs = kNow; }), 1, 0},
        {"fired reminder 8 days ago", with([](NoteMeta &m) { m.remindAtMs = kNow - 8 * kDay; m.remindFiredMs = kNow; }), 0, 0},
        {"reminder not fired", with([](NoteMeta &m) { m.remindAtMs = kNow - kHour; }), 0, 0},
        {"plain note past due", with([](NoteMeta &m) { m.dueDateMs = kNow - kHour; }), 0, 1},
        {"open task 7 days and hours ago", with([](NoteMeta &m) { m.kind = NoteKind::Task; m.dueDateMs = kNow - 7 * kDay - 5 * kHour; }), 0, 1},
        {"task due 8 days ago", with([](NoteMeta &m) { m.kind = NoteKind::Task; m.dueDateMs = kNow - 8 * kDay; }), 0, 0},
        {"completed task past due", with([](NoteMeta &m) { m.kind = NoteKind::Task; m.taskStatus = QStringLiteral("completed"); m.dueDateMs = kNow - kHour; }), 0, 0},
        {"due tomorrow", with([](NoteMeta &m) { m.dueDateMs = kNow + kDay; }), 0, 0},
    };
    for (const auto &c : cases) {
        // Each row is counted in a list of its own, so a wrong result cannot be cancelled out by
        // another row.
        const HomeFocusArea::SignalCounts counts = HomeFocusArea::countSignals({c.entry}, now, {});
        EXPECT_EQ(counts.noteReminders, c.reminders) << c.what;
        EXPECT_EQ(counts.overdueTasks, c.tasks) << c.what;
    }
    StandaloneReminder past;
    past.startAtMs = now - kHour;
    StandaloneReminder later;
    later.startAtMs = now + kHour;
    // Only the reminder that started an hour ago counts; the one an hour ahead does not.
    EXPECT_EQ(HomeFocusArea::countSignals({}, now, {past, later}).standaloneReminders, 1);
}

TEST(HomeFocusArea, NoNoteOpenShowsTheFocusStackAndTheSignalsBar) {
    LocaleScope english(QStringLiteral("en_US"));
    PageFixture f;
    ASSERT_TRUE(f.page.focusArea());
    QWidget *area = f.area().focusArea();
    ASSERT_TRUE(test::waitUntil([&] { return area->isVisible(); }));
    FocusStack *stack = f.area().focusStack();
    ASSERT_TRUE(stack && stack->isVisible());
    // No preferences have been loaded in this test, and without them the welcome panel does not
    // appear even though the page has notes.
    EXPECT_EQ(f.area().welcomePanel(), nullptr);
    EXPECT_EQ(stack->inputs().todayCount, 1) << "the hidden note is not counted";
    EXPECT_EQ(stack->inputs().recentCount, 1);
    EXPECT_EQ(stack->inputs().pinnedCount, 1);
    EXPECT_TRUE(stack->inputs().collapsed) << "the stack starts folded";
    SignalsBar *bar = f.area().signalsBar();
    ASSERT_TRUE(bar && bar->isVisible());
    EXPECT_TRUE(f.page.sidebar()->libraryPane()->isAncestorOf(bar));
    EXPECT_EQ(bar->noteCountLabel()->text(), QStringLiteral("3 notes"));

    // Unfolding is the user's choice and is kept in the navigation preferences.
    QTest::mouseClick(stack->collapsedBar(), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(test::waitUntil([&] { return !f.area().focusStack()->inputs().collapsed; }));
    EXPECT_EQ(f.page.navPrefs().focusStackCollapsed, std::optional<bool>(false));
    // The stack is asked for again after its inputs changed instead of reusing the earlier
    // pointer, and the lookups further down do the same. The short wait lets pending events run
    // before a child is searched for.
    stack = f.area().focusStack();
    QTest::qWait(1);
    // The Today pill narrows the library to today's notes; the signals bar counts them.
    auto *today = stack->findChild<FocusPill *>(QStringLiteral("focusPill_today"));
    ASSERT_TRUE(today);
    QTest::mouseClick(today, Qt::LeftButton, {}, today->rect().center());
    EXPECT_EQ(f.page.state().focusFilter(), FocusFilter::today);
    // Three visible notes shrink to the one from 11:00 today; the hidden note of the same time
    // stays out here too.
    ASSERT_TRUE(test::waitUntil([&] { return bar->noteCountLabel()->text() == QStringLiteral("1 note"); }));
    // "This Month" sets the date range and opens the filter view.
    QTest::qWait(1);
    auto *month = f.area().focusStack()->findChild<QPushButton *>(QStringLiteral("quickChipThisMonth"));
    ASSERT_TRUE(month);
    QTest::mouseClick(month, Qt::LeftButton);
    ASSERT_TRUE(f.page.state().timeRange().has_value());
    EXPECT_EQ(f.page.state().timeRange()->start, QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    // The range includes its end: one millisecond before 1 April, so 31 March 23:59:59.999. The
    // month comes from the manual clock, not from the day the test runs.
    EXPECT_EQ(f.page.state().timeRange()->end, QDateTime(QDate(2026, 4, 1), QTime(0, 0)).addMSecs(-1));
    EXPECT_EQ(f.page.state().explorerSubView(), ExplorerSubView::filter);
    // The Today pill was clicked earlier, yet the count is one and not two once the month is
    // chosen.
    EXPECT_EQ(HomeFocusArea::activeFilterCount(f.page.state()), 1);
    // Clearing drops the date range (task filters would stay).
    QTest::qWait(1);
    auto *clear = f.area().focusStack()->findChild<QToolButton *>(QStringLiteral("focusClearFilters"));
    ASSERT_TRUE(clear);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_FALSE(f.page.state().timeRange().has_value());
    // The bell leads to the agenda of the calendar panel.
    QTest::mouseClick(bar->reminderBell(), Qt::LeftButton);
    EXPECT_EQ(f.page.sidebar()->activeActivity(), ActivityItem::calendar);
    EXPECT_EQ(listMode, ListMode::agenda);
    EXPECT_FALSE(area->isVisible()) << "the focus area belongs to the library panel";
}

TEST(HomeFocusArea, WelcomePanelOnTheFirstStartOfADayOpensNotes) {
    LocaleScope english(QStringLiteral("en_US"));
    PageFixture f;
    // Loading the preferences is what brings up the panel, so this loader stands in for the stored
    // ones and returns defaults. It captures nothing, so the coroutine does not depend on the
    // lambda object staying alive.
    f.page.loadNavPrefs([]() -> QCoro::Task<std::optional<NavPrefs>> { co_return NavPrefs{}; });
    ASSERT_TRUE(test::waitUntil([&] { return f.area().welcomePanel() && f.area().welcomePanel()->isVisible(); }));
    WelcomePanel *panel = f.area().welcomePanel();
    EXPECT_EQ(panel->greetingLabel()->text(), QStringLiteral("Hello there"));
    EXPECT_EQ(panel->todayCountLabel()->text(), QStringLiteral("1"));
    // The week holds today and yesterday. The pinned note is 30 days old and not counted, but it
    // still gets one of the three cards below.
    EXPECT_EQ(panel->weekCountLabel()->text(), QStringLiteral("2"));
    const QList<QWidget *> cards = panel->noteCards();
    ASSERT_EQ(cards.size(), 3) << "the hidden note is left out";
    EXPECT_EQ(static_cast<QPushButton *>(cards[0])->text(), QStringLiteral("today"));
    EXPECT_EQ(f.page.state().lastWelcomePanelDate(), QStringLiteral("2026-03-10"));
    // A card opens its note; the editor takes the empty area's place.
    QTest::mouseClick(cards[1], Qt::LeftButton);
    // The cards run from newest to oldest, so the second one is yesterday's note, which is also
    // the second in the fixture's list.
    ASSERT_TRUE(test::waitUntil([&] { return f.page.state().currentNote() == f.notes[1]; }));
    EXPECT_FALSE(f.area().focusArea()->isVisible());
    // No note current again (as when the last tab closes): the area is back.
    f.page.state().clearCurrentNote();
    ASSERT_TRUE(test::waitUntil([&] { return f.area().focusArea()->isVisible(); }));
    ASSERT_TRUE(test::waitUntil([&] { return f.area().welcomePanel() != nullptr; }));
    // Collapsing gives way to the focus stack.
    QTest::mouseClick(f.area().welcomePanel()->collapseButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return f.area().welcomePanel() == nullptr; }));
    EXPECT_FALSE(f.page.state().welcomePanelExpanded());
    EXPECT_TRUE(f.area().focusStack()->isVisible());
}

TEST(HomeFocusArea, WelcomePanelStaysAwayOnceTheStackWasFolded) {
    PageFixture f;
    f.page.loadNavPrefs([]() -> QCoro::Task<std::optional<NavPrefs>> {
        NavPrefs prefs;
        prefs.focusStackCollapsed = true;
        co_return prefs;
    });
    // That something does not appear cannot be polled for, so the test gives the loader a fixed
    // time to finish before it looks.
    QTest::qWait(50);
    EXPECT_FALSE(f.page.state().welcomePanelExpanded());
    EXPECT_EQ(f.area().welcomePanel(), nullptr);
}

TEST(HomeFocusArea, EveryTextComesFromTheTable) {
    test::PseudoLanguage pseudo;
    PageFixture f;
    f.page.loadNavPrefs([]() -> QCoro::Task<std::optional<NavPrefs>> { co_return NavPrefs{}; });
    ASSERT_TRUE(test::waitUntil([&] { return f.area().welcomePanel() != nullptr; }));
    // Note titles are the user's own text and carry no mark from the table. The hidden note's
    // title is deliberately absent here, so it would be reported if it showed up in the area.
    const auto userData = [](const QString &text) {
        return text == QStringLiteral("today") || text == QStringLiteral("yesterday") || text == QStringLiteral("pinned");
    };
    auto unmarked = test::unmarkedTexts(f.area().focusArea(), userData);
    EXPECT_TRUE(unmarked.empty()) << test::describe(unmarked);
    // The area holds either the panel or the stack, so it is scanned once in each state to cover
    // the texts of both.
    f.page.state().collapseWelcomePanel();
    ASSERT_TRUE(test::waitUntil([&] { return f.area().focusStack() && f.area().focusStack()->isVisible(); }));
    unmarked = test::unmarkedTexts(f.area().focusArea(), userData);
    EXPECT_TRUE(unmarked.empty()) << test::describe(unmarked);
    // No exception is passed for the bar, so even a note's title would be reported there.
    unmarked = test::unmarkedTexts(f.area().signalsBar());
    EXPECT_TRUE(unmarked.empty()) << test::describe(unmarked);
}
