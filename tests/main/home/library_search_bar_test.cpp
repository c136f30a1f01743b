// The library search bar and list controls: the pause between typing and the narrowed
// list, the result pill and status line, clearing, filters counted and reset, the sort
// menu, opening the search from the keyboard and the New Note button.
#include "core/overlay/app_toast.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/library/library_chrome.h"
#include "main/library/library_controls.h"
#include "main/library/library_search_bar.h"
#include "models/note/note_entry.h"
#include "ui/common/frosted_menu.h"
#include "utils/clock.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QToolButton>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace zd;

namespace search_bar_test {

// The moment each ManualClock here starts from. The date and time are taken in the local zone, so
// the number differs between machines; the tests depend on differences from it, not on its value.
const qint64 kBarNow = QDateTime(QDate(2024, 3, 10), QTime(12, 0)).toMSecsSinceEpoch();

// The id becomes the file name, so "a" is stored as "/vault/a.md.enc". The tests compare
// NoteEntry::id() with the bare "a", which means id() has to drop both the folder and the
// ".md.enc" ending.
std::shared_ptr<NoteEntry> note(const QString &id, const QString &title, qint64 updated = kBarNow,
                                QStringList tags = {}) {
    auto meta = std::make_shared<NoteMeta>(title);
    meta->updatedMs = updated;
    meta->tags = std::move(tags);
    return std::make_shared<NoteEntry>(QStringLiteral("/vault/") + id + QStringLiteral(".md.enc"), meta, QString(),
                                       std::nullopt, false);
}

// Keeps the list's order, so a comparison with the result checks the sequence of the notes as well
// as which ones are present.
QStringList ids(const NoteList &list) {
    QStringList out;
    for (const auto &n : list)
        out << n->id();
    return out;
}

// A shown window holding the bar and the sort button over a page state with a vault.
struct Fixture {
    // Declaration order matters: state takes pageHost and the clock's address, and controls takes
    // state. Members are destroyed in reverse, so the window and its child widgets go first, while
    // the objects they were built on still exist.
    ManualClock clock{kBarNow};
    DefaultHomePageHost pageHost;
    HomePageState state{AppSettings(), pageHost, &clock};
    LibraryControls controls{state, &clock};
    QWidget window;
    // Plain pointers because the window is the Qt parent of both widgets and deletes them.
    LibrarySearchBar *bar = nullptr;
    LibrarySortButton *sort = nullptr;
    int semanticSearches = 0;
    QStringList snacks;

    // An empty list stands for the four default notes, so a fixture cannot start with no notes.
    // Their ages rise in steps of one second from d, the newest, to a, the oldest, while the
    // titles run in another order, which lets a test tell sorting by time from sorting by title.
    explicit Fixture(NoteList notes = {}) {
        state.setVaultFolder(QStringLiteral("/vault"));
        state.setNotes(notes.isEmpty() ? NoteList{note("a", "Apple pie", kBarNow - 4000), note("b", "Banana", kBarNow - 3000),
                                                  note("c", "Apricot jam", kBarNow - 2000), note("d", "Cherry", kBarNow - 1000)}
                                       : notes);
        // Counts the request and produces no hits. Tests that need semantic hits put them into the
        // state with setSemanticResults.
        controls.hooks().executeSemanticSearch = [this] { ++semanticSearches; };
        // Folds text and duration into one string, for example "Filters cleared @2000", so one
        // comparison checks both.
        controls.hooks().showSnack = [this](const QString &text, qint64 ms) {
            snacks << text + QStringLiteral(" @") + QString::number(ms);
        };
        auto *layout = new QVBoxLayout(&window);
        bar = new LibrarySearchBar(controls, &window);
        sort = new LibrarySortButton(controls, &window);
        layout->addWidget(bar);
        layout->addWidget(sort);
        layout->addStretch();
        window.resize(420, 300);
        window.show();
        // A constructor cannot use the ASSERT macros, because they return from the function. If
        // the window is not exposed the failure is recorded and the test body still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Runs before the members are destroyed, so an open menu is closed while the window still
    // exists. noteSortBy is global and outlives the fixture; without the reset a test that picks
    // another order would change the starting order of the next one.
    ~Fixture() {
        dismissFrostedMenu();
        noteSortBy = NoteSortBy::updated;
    }
    // Sends key events instead of setting the text, so the field sees an edit by the user, which
    // is what starts the pause. The keys go in at the cursor or replace a selection, so a test
    // that wants a fresh word presses Ctrl+A first.
    void type(const QString &text) {
        bar->field()->setFocus();
        QTest::keyClicks(bar->field(), text);
    }
    QStringList listed() { return ids(state.filtered()); }
};

} // namespace search_bar_test

using namespace search_bar_test;


// Typed keys narrow the list 200 ms after the last one, in one rebuild, never before.
TEST(LibrarySearchBar, TypingNarrowsTheListTwoHundredMsAfterTheLastKey) {
    Fixture f;
    // Created after the fixture, so the rebuilds caused by setting the vault and the notes are not
    // counted.
    QSignalSpy rebuilds(&f.state, &HomePageState::rebuilt);
    f.type(QStringLiteral("a"));
    // The first key falls at 0 ms and the second at 150, inside the first pause, so the pause
    // starts again. The list is still whole at 349 ms and narrows at 350, which is 150 + 200.
    f.clock.advance(150);
    f.type(QStringLiteral("p"));
    EXPECT_EQ(f.bar->field()->text(), QStringLiteral("ap"));
    f.clock.advance(199);
    EXPECT_EQ(f.listed().size(), 4) << "349 ms after the first key, 199 after the last: not yet";
    EXPECT_TRUE(f.state.searchText().isEmpty());
    EXPECT_EQ(rebuilds.count(), 0);
    f.clock.advance(1);
    // "ap" is found in Apple pie and Apricot jam, whatever the case. The result comes in the order
    // of the stored list: newest first would put c before a, and that sorting is a separate step.
    EXPECT_EQ(f.listed(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(f.state.keyword(), QStringLiteral("ap"));
    EXPECT_EQ(rebuilds.count(), 1) << "one refresh for the burst of keys";
    EXPECT_EQ(f.bar->resultPill()->text(), QStringLiteral("2"));
    EXPECT_EQ(f.bar->resultPill()->toolTip(), QStringLiteral("Clear Filters"));
    // Goes far past the pause to show that no second refresh is still waiting.
    f.clock.advance(5'000);
    EXPECT_EQ(rebuilds.count(), 1);
    EXPECT_EQ(f.semanticSearches, 0) << "semantic search unavailable: none starts";
    EXPECT_FALSE(f.bar->statusProgressShown());
    EXPECT_TRUE(f.bar->statusText().isEmpty());
}

// The pill follows the field text at once and counts the base list; "99+" from 100;
// no match colours it as an error; a text of spaces shows the whole list's count.
TEST(LibrarySearchBar, ResultPillCountsTheBaseList) {
    // The pairs sit on both sides of the limit: 99 is still written out, 100 is the first count
    // shortened to "99+".
    for (const auto &[count, text] : std::vector<std::pair<int, const char *>>{
             {0, "0"}, {1, "1"}, {99, "99"}, {100, "99+"}, {250, "99+"}})
        EXPECT_EQ(resultCountText(count), QString::fromUtf8(text)) << count;

    Fixture f;
    EXPECT_FALSE(f.bar->resultPill()->isVisible()) << "no pill while the field is empty";
    f.type(QStringLiteral("   "));
    EXPECT_TRUE(f.bar->resultPill()->isVisible());
    // After the pause the three spaces give an empty keyword, so nothing is narrowed and the count
    // is that of the four default notes.
    f.clock.advance(200);
    EXPECT_TRUE(f.state.keyword().isEmpty());
    EXPECT_EQ(f.bar->resultPill()->text(), QStringLiteral("4"));
    EXPECT_FALSE(f.bar->resultPill()->property("noMatch").toBool());
    // Selects the spaces so that the next keys replace them; otherwise the field would hold "
    // zzz".
    QTest::keyClick(f.bar->field(), Qt::Key_A, Qt::ControlModifier);
    f.type(QStringLiteral("zzz"));
    f.clock.advance(200);
    EXPECT_EQ(f.bar->resultPill()->text(), QStringLiteral("0"));
    EXPECT_TRUE(f.bar->resultPill()->property("noMatch").toBool());

    // 120 titles that contain "match" in another case, enough to pass the limit of 99 through the
    // real list and not just through resultCountText.
    NoteList many;
    for (int i = 0; i < 120; ++i)
        many << note(QStringLiteral("n%1").arg(i), QStringLiteral("Match %1").arg(i));
    Fixture big(many);
    big.type(QStringLiteral("match"));
    big.clock.advance(200);
    EXPECT_EQ(big.bar->resultPill()->text(), QStringLiteral("99+"));
}

// A tap on the pill empties the field and the semantic state in one rebuild; the filters
// stay and no pause starts.
TEST(LibrarySearchBar, ClearingTheSearchRestoresTheList) {
    Fixture f;
    // The fixture pins no note, yet the list below still holds Cherry and later four notes. The
    // focus filter therefore leaves filtered() alone, and it is set here to show that clearing the
    // search does not touch it.
    f.state.setFocusFilter(FocusFilter::pinned);
    f.state.setKindFilter(NoteKind::Note);
    f.controls.setSemanticFailed(true);
    f.type(QStringLiteral("cherry"));
    f.clock.advance(200);
    ASSERT_EQ(f.listed(), QStringList{QStringLiteral("d")});
    // Starts after the refresh for "cherry", so the one rebuild counted belongs to the click.
    QSignalSpy rebuilds(&f.state, &HomePageState::rebuilt);
    QTest::mouseClick(f.bar->resultPill(), Qt::LeftButton);
    EXPECT_EQ(rebuilds.count(), 1);
    EXPECT_TRUE(f.bar->field()->text().isEmpty());
    EXPECT_TRUE(f.state.searchText().isEmpty());
    EXPECT_EQ(f.listed().size(), 4);
    EXPECT_FALSE(f.bar->resultPill()->isVisible());
    EXPECT_FALSE(f.controls.semanticFailed());
    EXPECT_EQ(f.state.focusFilter(), FocusFilter::pinned);
    EXPECT_EQ(f.state.kindFilter(), std::optional<NoteKind>(NoteKind::Note));
    EXPECT_FALSE(f.controls.refreshPending()) << "a change by the program starts no pause";
    // Emptying the field from code must not look like typing. If it did, a 200 ms timer would be
    // left here and would cause a second rebuild.
    EXPECT_EQ(f.clock.pendingTimers(), 0);
}

// With semantic search available: one semantic search 500 ms after the refresh (700 ms
// after the last key), and the status line's cases in order.
TEST(LibrarySearchBar, StatusLineAndSemanticPause) {
    Fixture f;
    // The third entry answers whether semantic search is available; the others stay empty. With it
    // the controls start the longer pause after a refresh.
    f.state.setLibraryServices({{}, {}, [] { return true; }, {}, {}});
    f.type(QStringLiteral("ap"));
    // The first refresh comes at 200 ms, so a semantic search would be due at 700. The key at 500
    // cancels that; its own refresh comes at 700 and the search is due at 1200. The clock stops at
    // 1199 to see none, then moves one more.
    f.clock.advance(200);
    f.clock.advance(300);
    f.type(QStringLiteral("r"));
    f.clock.advance(200 + 499);
    EXPECT_EQ(f.semanticSearches, 0) << "a key within the pause postpones the semantic search";
    f.clock.advance(1);
    EXPECT_EQ(f.semanticSearches, 1);

    // "apr" matches Apricot jam alone. The semantic count is 0 because the fixture's hook delivers
    // no results.
    EXPECT_EQ(f.bar->statusText(), QStringLiteral("Keyword search: 1  ·  Semantic search (AI): 0"))
        << "keyword hits alone";
    // Note c is a keyword hit too and is still counted on the semantic side, so the two numbers
    // may overlap.
    f.state.setSemanticResults({QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b")});
    EXPECT_EQ(f.bar->statusText(), QStringLiteral("Keyword search: 1  ·  Semantic search (AI): 3"));
    // The flags are piled up to check which one wins. A failure hides the counts, and a running
    // search hides the failure as well, showing progress with no text, although the failure flag
    // and the three results are still set.
    f.controls.setSemanticFailed(true);
    EXPECT_EQ(f.bar->statusText(), libraryText(LibraryText::semanticFailed));
    f.controls.setSemanticSearching(true);
    EXPECT_TRUE(f.bar->statusProgressShown());
    EXPECT_TRUE(f.bar->statusText().isEmpty());
    // Both flags are dropped so that the result counts can show again in the next step.
    f.controls.setSemanticSearching(false);
    f.controls.setSemanticFailed(false);

    QTest::keyClick(f.bar->field(), Qt::Key_A, Qt::ControlModifier);
    f.type(QStringLiteral("zzz"));
    // Only the keyword refresh happens here, since the semantic search for "zzz" would need
    // another 500 ms. The three results set earlier therefore still count.
    f.clock.advance(200);
    EXPECT_EQ(f.bar->statusText(), QStringLiteral("3 semantic results")) << "no keyword hit";
    // The locale is passed in, so singular and plural can be checked without changing the default
    // language.
    EXPECT_EQ(semanticResultsText(1, QLocale(QLocale::German)), QStringLiteral("1 semantischer Treffer"));
    EXPECT_EQ(semanticResultsText(3, QLocale(QLocale::German)), QStringLiteral("3 semantische Treffer"));

    QTest::keyClick(f.bar->field(), Qt::Key_A, Qt::ControlModifier);
    f.type(QStringLiteral("  "));
    f.clock.advance(200);
    f.controls.setSemanticFailed(true);
    EXPECT_TRUE(f.bar->statusText().isEmpty()) << "blank text: no failure line";
}

// The search icon takes the primary colour while semantic search is available; rebuilds
// that change no colour leave the bar's style sheets and icons as they are (no new polish).
TEST(LibrarySearchBar, SearchIconFollowsSemanticSearchAndRebuildsKeepTheStyle) {
    Fixture f;
    // Both widgets are looked up by object name, so renaming them in the bar makes the lookup
    // return null and stops the test at the check below.
    auto *searchIcon = f.bar->findChild<QToolButton *>(QStringLiteral("searchSettingsButton"));
    auto *fieldBox = f.bar->findChild<QWidget *>(QStringLiteral("librarySearchFieldBox"));
    ASSERT_TRUE(searchIcon && fieldBox);
    // QIcon has no equality operator, so the icons are compared by their rendered pixels.
    const auto iconImage = [&] { return searchIcon->icon().pixmap(20, 20).toImage(); };
    const QImage plain = iconImage();
    // Counts restyling from outside the widgets. Returning false passes each event on, so the
    // watched widgets behave as usual.
    struct StyleChanges : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::StyleChange || e->type() == QEvent::Polish)
                ++count;
            return false;
        }
    } changes;
    // Installed once the window is shown, so the first polish of the widgets is not counted.
    fieldBox->installEventFilter(&changes);
    f.bar->newNoteButton()->installEventFilter(&changes);
    for (int i = 0; i < 3; ++i)
        f.state.rebuildWith({});
    EXPECT_EQ(changes.count, 0) << "rebuilds without a colour change restyle nothing";
    EXPECT_EQ(iconImage(), plain);
    // Semantic search becomes available: the next rebuild tints the icon.
    f.state.setLibraryServices({{}, {}, [] { return true; }, {}, {}});
    f.state.rebuildWith({});
    EXPECT_NE(iconImage(), plain);
    // Empty services take the availability away again, and the icon has to return to exactly the
    // pixels it started with.
    f.state.setLibraryServices({});
    f.state.rebuildWith({});
    EXPECT_EQ(iconImage(), plain);
}

// The field's rounded ground is drawn at the field's size in the scheme's field colour (at
// 0.35 over the page), also after the field grows and after the scheme changes (the drawn
// ground is kept between paints).
TEST(LibrarySearchBar, FieldGroundFollowsTheFieldsSizeAndTheSchemesColour) {
    Fixture f;
    auto *fieldBox = f.bar->findChild<QWidget *>(QStringLiteral("librarySearchFieldBox"));
    ASSERT_TRUE(fieldBox);
    const auto centre = [](const QImage &image) { return image.pixelColor(image.width() / 2, image.height() / 2); };
    // Four pixels from the right edge at half height lies inside the ground, because rounding cuts
    // away just the corners above and below.
    const auto centreRight = [](const QImage &image) { return image.pixelColor(image.width() - 4, image.height() / 2); };
    // The scheme's field colour laid over the page's ground.
    const auto expectedGround = [&] {
        const ColorScheme s = library_chrome::schemeFor(f.bar);
        const QColor field = s.surfaceContainerHigh.value_or(s.surface);
        const QColor page = fieldBox->palette().color(QPalette::Window);
        // Blends one colour channel: 200 over 100 gives 70 + 65 = 135.
        const auto mix = [](int over, int under) { return int(std::lround(over * 0.35 + under * 0.65)); };
        return QColor(mix(field.red(), page.red()), mix(field.green(), page.green()), mix(field.blue(), page.blue()));
    };
    // Allows a difference of 2 per channel, as painting a translucent colour may round differently
    // from the sum above.
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
    };
    const QImage before = fieldBox->grab().toImage();
    const QColor ground = centre(before);
    EXPECT_TRUE(near(ground, expectedGround())) << ground.name().toStdString() << " " << expectedGround().name().toStdString();
    const QColor outside = before.pixelColor(0, 0); // cut off by the rounded corner
    EXPECT_NE(ground, outside);
    EXPECT_EQ(centreRight(before), ground);

    const int narrow = fieldBox->width();
    f.window.resize(f.window.width() + 160, f.window.height());
    // The layout gives the field its new width through the event loop, so the test waits. It asks
    // for more than 100 of the 160 added pixels and so does not depend on the exact share the
    // field gets.
    ASSERT_TRUE(test::waitUntil([&] { return fieldBox->width() > narrow + 100; }));
    // A ground kept at the old width would end about 100 pixels short of the column sampled here,
    // so this catches a drawn ground that is not renewed when the size changes.
    const QImage wider = fieldBox->grab().toImage();
    EXPECT_EQ(centreRight(wider), ground) << "the ground reaches the right end of the grown field";
    EXPECT_EQ(wider.pixelColor(wider.width() - 1, 0), outside) << "with its corner rounded there";

    // Setting the palette on the window passes it down to the bar and the field. The size stays
    // the same, so the kept ground has to be renewed because of its colour alone.
    QPalette dark = f.window.palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    f.window.setPalette(dark);
    f.state.rebuildWith({});
    const QImage darker = fieldBox->grab().toImage();
    EXPECT_TRUE(near(centre(darker), expectedGround()))
        << "the dark scheme's ground: " << centre(darker).name().toStdString() << " " << expectedGround().name().toStdString();
    EXPECT_EQ(centre(darker), centreRight(darker));
}

// Active filter groups are counted once each; the reset keeps focus, keyword and order.
TEST(LibraryControls, FilterGroupsCountedAndCleared) {
    Fixture f;
    f.state.setFocusFilter(FocusFilter::today);
    f.state.setSearchText(QStringLiteral("x"));
    EXPECT_EQ(f.controls.getActiveFilterDimensionCount(), 0) << "focus filter and keyword are not groups";
    f.state.setPinnedOnly(true);
    f.state.setShowHidden(true);
    EXPECT_EQ(f.controls.getActiveFilterDimensionCount(), 1) << "pinned and hidden are one group";
    // Six more filters are set, but the count rises by five, from 1 to 6, so one of them adds no
    // group of its own.
    f.state.setLockedFilter(true);
    f.state.setTagFilters({QStringLiteral("t")});
    f.state.setKindFilter(NoteKind::Note);
    // Both ends are practically the same moment. For the count it matters that a range is set, not
    // what it covers.
    f.state.setTimeRange(TimeRange{QDateTime::currentDateTime(), QDateTime::currentDateTime()});
    f.state.setTaskPriorityFilter(QStringLiteral("high"));
    f.state.setTaskStatusFilter(QStringLiteral("done"));
    EXPECT_EQ(f.controls.getActiveFilterDimensionCount(), 6);
    // Moved away from the default so that a reset of the order would be noticed below.
    noteSortBy = NoteSortBy::title;

    // Watching starts after the setters, so the rebuild counted comes from the reset alone.
    QSignalSpy rebuilds(&f.state, &HomePageState::rebuilt);
    f.controls.clearAllFilters();
    EXPECT_EQ(rebuilds.count(), 1) << "one rebuild for the whole reset";
    EXPECT_EQ(f.controls.getActiveFilterDimensionCount(), 0);
    EXPECT_FALSE(f.state.showHidden());
    EXPECT_FALSE(f.state.pinnedOnly());
    EXPECT_FALSE(f.state.lockedFilter());
    EXPECT_EQ(f.state.focusFilter(), FocusFilter::today);
    EXPECT_EQ(f.state.searchText(), QStringLiteral("x"));
    EXPECT_EQ(noteSortBy, NoteSortBy::title);
    f.controls.clearAllFilters();
    EXPECT_EQ(f.snacks, (QStringList{QStringLiteral("Filters cleared @2000"), QStringLiteral("Filters cleared @2000")}))
        << "shown also when nothing was set";
}

// The sort menu marks the current order; choosing another reorders and lights the icon.
TEST(LibraryControls, SortChoiceReorders) {
    Fixture f;
    // Sorts a copy of the filtered list with the state's own comparison, because filtered() keeps
    // the stored order. The copy leaves the state's list untouched.
    auto order = [&f] {
        NoteList list = f.state.filtered();
        f.state.sortByScoreThen(list, QString(), f.state.sortComparison(list));
        return ids(list);
    };
    EXPECT_EQ(order(), (QStringList{"d", "c", "b", "a"})) << "newest modified first";
    // The button is dimmed while the default order, updated, is in force, and lit once title is
    // chosen.
    EXPECT_TRUE(f.sort->dimmed());
    EXPECT_EQ(f.sort->toolTip(), QStringLiteral("Sort"));
    QTest::mouseClick(f.sort, Qt::LeftButton);
    QWidget *panel = openFrostedMenuPanel();
    ASSERT_TRUE(panel);
    QWidget *title = nullptr;
    QStringList labels;
    // Finds the menu rows by accessible name among the visible widgets inside the panel. A row and
    // a widget within it may carry the same name, so a label already seen is skipped, and the
    // first widget named for the title order is the one clicked later.
    for (QWidget *w : panel->window()->findChildren<QWidget *>())
        if (w->isVisible() && sortOrders().size() && w->parentWidget() && panel->isAncestorOf(w)) {
            for (NoteSortBy o : sortOrders())
                if (w->accessibleName() == sortOrderLabel(o) && !labels.contains(w->accessibleName())) {
                    labels << w->accessibleName();
                    if (o == NoteSortBy::title)
                        title = w;
                }
        }
    // Five different labels are expected, one for each order on offer.
    EXPECT_EQ(labels.size(), 5);
    ASSERT_TRUE(title);
    QSignalSpy rebuilds(&f.state, &HomePageState::rebuilt);
    QTest::mouseClick(title, Qt::LeftButton);
    EXPECT_EQ(noteSortBy, NoteSortBy::title);
    EXPECT_EQ(rebuilds.count(), 1);
    EXPECT_EQ(order(), (QStringList{"a", "c", "b", "d"})) << "Apple pie, Apricot jam, Banana, Cherry";
    EXPECT_FALSE(f.sort->dimmed());
}

// Opening the search from anywhere shows sidebar and bar and focuses the field; Ctrl+P
// does it on the home page.
TEST(LibraryControls, OpenSearchActivityShowsAndFocusesTheField) {
    Fixture f;
    int saves = 0;
    f.controls.hooks().saveNavPrefs = [&] { ++saves; };
    // Starts with both sidebar and bar put away, so that opening the search has to undo two
    // settings and still cause a single rebuild.
    f.state.setSidebarCollapsed(true);
    f.state.setSearchBarHidden(true);
    // This test does not advance the fixture's clock; it waits while the bar's height changes, so
    // that movement does not depend on the manual clock.
    EXPECT_TRUE(zd::test::waitUntil([&] { return !f.bar->isVisible(); })) << "hidden after the collapse";
    EXPECT_EQ(f.bar->height(), 0);
    QSignalSpy rebuilds(&f.state, &HomePageState::rebuilt);
    f.controls.openSearchActivity();
    EXPECT_EQ(rebuilds.count(), 1);
    EXPECT_FALSE(f.state.sidebarCollapsed());
    EXPECT_FALSE(f.state.searchBarHidden());
    EXPECT_TRUE(f.bar->isVisible());
    // The bar is visible at once but has not reached its height. The check must come straight
    // after the call, before events are processed and the growth goes on.
    EXPECT_LT(f.bar->height(), LibrarySearchBar::kFieldHeight) << "grows over 200 ms";
    EXPECT_TRUE(zd::test::waitUntil([&] { return QApplication::focusWidget() == f.bar->field(); }));
    EXPECT_TRUE(zd::test::waitUntil([&] { return f.bar->height() >= LibrarySearchBar::kFieldHeight + 12; }))
        << f.bar->height();
    // Two navigation settings changed, but they are saved once.
    EXPECT_EQ(saves, 1);

    // openSearchActivity has already opened the sidebar, so this sets the value it has.
    f.controls.setSidebarCollapsed(false);
    EXPECT_EQ(rebuilds.count(), 1) << "the current value: no rebuild";
    f.controls.setSidebarCollapsed(true);
    EXPECT_EQ(rebuilds.count(), 2);
}

// Uses a whole HomePage in place of the fixture, so the hooks are the ones the page itself
// connects.
TEST(LibraryControls, CtrlPOnTheHomePageOpensTheSearch) {
    ManualClock clock(kBarNow);
    HomePage page(AppSettings(), std::make_unique<PageHomePageHost>(), &clock);
    page.state().setVaultFolder(QStringLiteral("/vault"));
    page.state().setSearchBarHidden(true);
    page.resize(600, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // A shortcut reaches a window only while it is active, and focusWidget() is null when no
    // widget of the application has the focus.
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    // With no focused widget yet, the page itself receives the key.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &page;
    QTest::keyClick(target, Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(page.state().searchBarHidden());
    ASSERT_TRUE(page.searchBar());
    EXPECT_TRUE(zd::test::waitUntil([&] { return QApplication::focusWidget() == page.searchBar()->field(); }));

    // No test hook stands in for showSnack here, so the reset's message has to come through to the
    // AppToast instance with its text and its 2000 ms.
    page.libraryControls().clearAllFilters();
    const auto &toast = AppToast::instance().message();
    ASSERT_TRUE(toast.has_value());
    EXPECT_EQ(toast->text, QStringLiteral("Filters cleared"));
    EXPECT_EQ(toast->durationMs, 2000);
}

// New Note shows only with a flow; in the phone layout it closes an open sidebar first.
TEST(LibrarySearchBar, NewNoteButton) {
    Fixture f;
    EXPECT_FALSE(f.bar->newNoteButton()->isVisible());
    // Notes the sidebar's state at the moment the flow runs. Looking at it after the click would
    // not show whether the sidebar closed before or after the flow.
    std::vector<bool> sidebarAtFlow;
    f.bar->setNewNoteFlow([&] { sidebarAtFlow.push_back(f.state.sidebarCollapsed()); });
    EXPECT_TRUE(f.bar->newNoteButton()->isVisible());
    EXPECT_EQ(f.bar->newNoteButton()->toolTip(), QStringLiteral("New Note"));
    QTest::mouseClick(f.bar->newNoteButton(), Qt::LeftButton);
    EXPECT_EQ(sidebarAtFlow, std::vector<bool>{false}) << "desk layout: the sidebar stays";
    // Replaced after the bar was built and between two clicks, so the layout has to be asked for
    // at each click and not remembered.
    f.controls.hooks().isPhoneLayout = [] { return true; };
    QTest::mouseClick(f.bar->newNoteButton(), Qt::LeftButton);
    EXPECT_EQ(sidebarAtFlow, (std::vector<bool>{false, true})) << "phone layout: closed before the flow";
}

// Without a vault the bar is an 8-high gap; a vault switch empties the search and drops
// the pending pause.
TEST(LibrarySearchBar, VaultlessGapAndVaultSwitch) {
    Fixture f;
    f.type(QStringLiteral("apple"));
    // No time has passed since the last key, so the 200 ms pause is still running when the vault
    // changes.
    f.state.setVaultFolder(QStringLiteral("/other"));
    EXPECT_FALSE(f.controls.refreshPending());
    EXPECT_TRUE(f.bar->field()->text().isEmpty());
    // Well past the 200 ms: a pause that survived the switch would have put "apple" into the new
    // vault's search by now.
    f.clock.advance(1000);
    EXPECT_TRUE(f.state.searchText().isEmpty());
    // No vault at all, unlike the switch above. The height is waited for because it need not be
    // reached at once.
    f.state.setVaultFolder(std::nullopt);
    EXPECT_TRUE(zd::test::waitUntil([&] { return f.bar->height() == LibrarySearchBar::kNoVaultGap; }))
        << f.bar->height();
    EXPECT_FALSE(f.bar->field()->isVisible());
}

// The bar's texts follow a change of language at the next rebuild of the page.
TEST(LibrarySearchBar, TextsFollowALanguageChangeAtTheNextRebuild) {
    Fixture f;
    EXPECT_EQ(f.bar->field()->placeholderText(), QStringLiteral("Search title/content/tags…"));
    EXPECT_EQ(f.sort->toolTip(), QStringLiteral("Sort"));
    // The window's language, as the application sets it when the setting changes.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("zh_CN")));
    f.state.rebuildWith({});
    EXPECT_EQ(f.bar->field()->placeholderText(), QString::fromUtf8("搜索 标题/正文/标签…"));
    EXPECT_EQ(f.sort->toolTip(), QString::fromUtf8("排序"));
    QLocale::setDefault(before);
    f.state.rebuildWith({});
    EXPECT_EQ(f.bar->field()->placeholderText(), QStringLiteral("Search title/content/tags…"));
}
