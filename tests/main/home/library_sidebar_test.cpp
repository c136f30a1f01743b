// The library sidebar of the open vault: the wide layout's resizable, collapsible sidebar
// and activity bar, the narrow layout's sliding pane, panel selection, list modes per
// dimension, and what of it the navigation preferences keep.
#include "core/settings/settings_service.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/library/library_controls.h"
#include "main/library/library_search_bar.h"
#include "main/library/library_sidebar.h"
#include "ui/library_filter/library_filter_panel.h"
#include "ui/common/material_icons.h"
#include "support/qcoro_wait.h"
#include "ui/library/library_list_body.h"
#include "utils/clock.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

using namespace zd;

namespace sidebar_test {

// A shown sidebar over a page state with a vault; saves of the preferences are counted.
struct Fixture {
    ManualClock clock{1'700'000'000'000};
    DefaultHomePageHost pageHost;
    HomePageState state{AppSettings(), pageHost, &clock};
    LibraryControls controls{state, &clock};
    LibrarySidebar *sidebar = nullptr;
    QWidget *content = nullptr;
    int saves = 0;

    explicit Fixture(int width = 1000) {
        listMode = ListMode::titles;
        state.setVaultFolder(QStringLiteral("/vault"));
        LibrarySidebar::Hooks hooks;
        hooks.saveNavPrefs = [this] { ++saves; };
        controls.hooks().saveNavPrefs = [this] { ++saves; };
        sidebar = new LibrarySidebar(controls, hooks);
        controls.hooks().isPhoneLayout = [this] { return sidebar->isPhoneLayout(); };
        controls.hooks().selectLibraryActivity = [this] { sidebar->setActiveActivity(ActivityItem::library); };
        content = new QWidget;
        content->setObjectName(QStringLiteral("content"));
        sidebar->setMainContent(content);
        sidebar->resize(width, 600);
        sidebar->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sidebar));
        QTest::qWait(1);
    }
    ~Fixture() {
        delete sidebar;
        listMode = ListMode::titles;
    }
    template <class T = QWidget> T *child(const char *name) { return sidebar->findChild<T *>(QString::fromLatin1(name)); }
    QWidget *pane() { return sidebar->libraryPane(); }
    QWidget *main() { return child("mainArea"); }
    // Drags the widget's centre horizontally by dx in steps of `step`, `msPerStep` apart.
    // Each move is placed in the strip's current frame: the strip moves under the pointer.
    void drag(QWidget *w, int dx, int step = 10, int msPerStep = 100) { dragOf(w, dx, step, msPerStep); }
    static void dragOf(QWidget *w, int dx, int step = 10, int msPerStep = 100) {
        const QPoint start = w->mapToGlobal(w->rect().center());
        QTest::mousePress(w, Qt::LeftButton, {}, w->mapFromGlobal(start));
        int moved = 0;
        while (moved != dx) {
            const int d = std::abs(dx - moved) < step ? dx - moved : (dx > 0 ? step : -step);
            moved += d;
            QTest::mouseMove(w, w->mapFromGlobal(start + QPoint(moved, 0)), msPerStep);
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, w->mapFromGlobal(start + QPoint(moved, 0)));
    }
};

} // namespace sidebar_test

using namespace sidebar_test;

TEST(SidebarPanelSelection, SelectAndRestore) {
    SidebarPanelSelection s;
    EXPECT_FALSE(s.select(ActivityItem::graph));
    EXPECT_EQ(s.current, ActivityItem::library);
    EXPECT_FALSE(s.select(ActivityItem::more));
    EXPECT_FALSE(s.select(ActivityItem::more)) << "more twice keeps current";
    EXPECT_TRUE(s.moreOpen);
    EXPECT_EQ(s.active(), ActivityItem::more);
    EXPECT_FALSE(s.select(ActivityItem::graph)) << "graph changes nothing, also with the more panel open";
    EXPECT_TRUE(s.moreOpen);
    EXPECT_FALSE(s.select(ActivityItem::library)) << "the current item closes the more panel only";
    EXPECT_FALSE(s.moreOpen);
    EXPECT_TRUE(s.select(ActivityItem::calendar));
    EXPECT_EQ(s.current, ActivityItem::calendar);

    const struct {
        std::optional<QString> activity, dimension;
        ActivityItem expected;
    } cases[] = {
        {QStringLiteral("graph"), QStringLiteral("tags"), ActivityItem::library},
        {QStringLiteral("more"), std::nullopt, ActivityItem::library},
        {QStringLiteral("tags"), QStringLiteral("time"), ActivityItem::tags},
        {std::nullopt, QStringLiteral("time"), ActivityItem::calendar},
        {std::nullopt, QStringLiteral("tags"), ActivityItem::tags},
        {std::nullopt, std::nullopt, ActivityItem::library},
    };
    for (const auto &c : cases) {
        SidebarPanelSelection r;
        r.current = ActivityItem::calendar;
        r.moreOpen = true;
        r.restore(c.activity, c.dimension);
        EXPECT_EQ(r.current, c.expected) << c.activity.value_or("-").toStdString() << " " << c.dimension.value_or("-").toStdString();
        EXPECT_FALSE(r.moreOpen);
    }
}

TEST(LibrarySidebar, ModeTabsAndTheirLabels) {
    EXPECT_EQ(LibrarySidebar::allowedModesFor(NavDimension::all),
              (QList<ListMode>{ListMode::titles, ListMode::cardGrid, ListMode::dateTree}));
    EXPECT_EQ(LibrarySidebar::allowedModesFor(NavDimension::time), (QList<ListMode>{ListMode::calendar, ListMode::agenda}));
    EXPECT_TRUE(LibrarySidebar::allowedModesFor(NavDimension::tags).isEmpty());
    EXPECT_EQ(iconAndLabelForListMode(ListMode::cardGrid), std::make_pair(char32_t(0xe871), QStringLiteral("Cards")));
    EXPECT_EQ(iconAndLabelForListMode(ListMode::dateTree), std::make_pair(char32_t(0xe97a), QStringLiteral("Date Tree")));
}

// Wide window: activity bar, then the sidebar box (pane inside its 12 margins) and its
// 6-wide handle, then the main area; the handle drags the width within 240..800 and saves once
// the drag ends.
TEST(LibrarySidebar, WideLayoutResizesByDragWithinItsLimits) {
    Fixture f(1200);
    ASSERT_FALSE(f.sidebar->isPhoneLayout());
    EXPECT_TRUE(f.sidebar->activityBar()->isVisible());
    EXPECT_EQ(f.sidebar->activityBar()->width(), 48);
    EXPECT_EQ(f.pane()->geometry(), QRect(48 + 12, 12, 380 - 24, 600 - 12));
    auto *handle = f.child("sidebarResizeHandle");
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->x(), 48 + 380);
    EXPECT_EQ(f.main()->x(), 48 + 380 + 6);
    EXPECT_TRUE(f.content->isVisible());

    f.drag(handle, 100);
    EXPECT_DOUBLE_EQ(f.sidebar->sidebarWidth(), 480);
    EXPECT_EQ(f.pane()->width(), 480 - 24);
    EXPECT_EQ(f.main()->x(), 48 + 480 + 6);
    EXPECT_EQ(f.saves, 1) << "saved at the end of the drag only";

    f.drag(handle, 600, 50);
    EXPECT_DOUBLE_EQ(f.sidebar->sidebarWidth(), 800) << "stops at 800";
    f.drag(f.child("sidebarResizeHandle"), -50);
    EXPECT_DOUBLE_EQ(f.sidebar->sidebarWidth(), 750) << "dragging back moves at once, no slack beyond the limit";
    f.drag(f.child("sidebarResizeHandle"), -900, 100);
    EXPECT_DOUBLE_EQ(f.sidebar->sidebarWidth(), 240) << "stops at 240";
    EXPECT_EQ(f.pane()->width(), 240 - 24);
    EXPECT_EQ(f.saves, 4);
}

// The tab at the main area's left edge collapses the sidebar and brings it back at the width
// it had; it shows while hovered, saves nothing by itself, and the next save keeps both.
TEST(LibrarySidebar, CollapseTabHidesAndRestoresWithTheWidthRemembered) {
    Fixture f(1200);
    f.drag(f.child("sidebarResizeHandle"), 120);
    ASSERT_DOUBLE_EQ(f.sidebar->sidebarWidth(), 500);
    const int savesBefore = f.saves;
    auto *strip = f.child("sidebarCollapseStrip");
    auto *tab = f.child<QToolButton>("sidebarCollapseTab");
    ASSERT_TRUE(strip && tab);
    EXPECT_EQ(strip->x(), f.main()->x());
    EXPECT_EQ(strip->width(), 24);
    auto *fade = static_cast<QGraphicsOpacityEffect *>(tab->graphicsEffect());
    EXPECT_DOUBLE_EQ(fade->opacity(), 0) << "invisible until hovered";
    QTest::mouseMove(strip, QPoint(5, 5));
    EXPECT_TRUE(zd::test::waitUntil([&] { return fade->opacity() >= 0.999; })) << fade->opacity();

    QTest::mouseClick(tab, Qt::LeftButton);
    EXPECT_TRUE(f.state.sidebarCollapsed());
    EXPECT_FALSE(f.pane()->isVisible());
    EXPECT_FALSE(f.child("sidebarResizeHandle")->isVisible());
    EXPECT_EQ(f.main()->x(), 48) << "the main area takes the sidebar's room";
    EXPECT_EQ(f.child("sidebarCollapseStrip")->x(), 48);
    EXPECT_EQ(f.saves, savesBefore) << "the tab saves nothing by itself";

    NavPrefs saved;
    f.sidebar->storeInto(saved);
    EXPECT_TRUE(saved.sidebarCollapsed);
    EXPECT_DOUBLE_EQ(saved.sidebarWidth, 500);

    QTest::mouseClick(tab, Qt::LeftButton);
    EXPECT_FALSE(f.state.sidebarCollapsed());
    EXPECT_TRUE(f.pane()->isVisible());
    EXPECT_EQ(f.pane()->width(), 500 - 24) << "back at the width it had";
    EXPECT_EQ(f.main()->x(), 48 + 500 + 6);
}

// What the preferences keep comes back in a new sidebar: a stored width of 100 shows 240, the
// collapsed flag, the panel and the list mode remembered per dimension.
TEST(LibrarySidebar, PreferencesRoundTrip) {
    const Json stored = Json::parse(R"({"lastActivity":"calendar","viewPrefs":{"all":"cardGrid","time":"agenda"},
                                        "sidebarWidth":100,"sidebarCollapsed":true})");
    NavPrefs prefs = NavPrefs::fromJson(stored);
    {
        Fixture f(1200);
        f.sidebar->restore(prefs);
        EXPECT_TRUE(f.state.sidebarCollapsed());
        EXPECT_EQ(f.sidebar->panelSelection().current, ActivityItem::calendar);
        EXPECT_EQ(listMode, ListMode::agenda);
        EXPECT_DOUBLE_EQ(f.sidebar->clampedSidebarWidth(), 240);
        EXPECT_FALSE(f.pane()->isVisible());
        f.controls.setSidebarCollapsed(false);
        EXPECT_EQ(f.pane()->width(), 240 - 24) << "a stored width of 100 shows a 240-wide sidebar";
        f.sidebar->storeInto(prefs);
    }
    const NavPrefs again = NavPrefs::fromJson(prefs.toJson());
    EXPECT_FALSE(again.sidebarCollapsed);
    EXPECT_DOUBLE_EQ(again.sidebarWidth, 240);
    EXPECT_EQ(again.activity, ActivityItem::calendar);
    EXPECT_EQ(again.viewPrefs.value(NavDimension::all), ListMode::cardGrid);
    EXPECT_EQ(again.viewPrefs.value(NavDimension::time), ListMode::agenda);
}

// Narrow windows: under 635 the pane leaves the row and slides over the main area from the
// left above a scrim; the first switch collapses an open sidebar after the frame.
TEST(LibrarySidebar, NarrowWindowSlidesThePane) {
    Fixture f(635);
    EXPECT_FALSE(f.sidebar->isPhoneLayout()) << "635 is wide";
    f.sidebar->resize(634, 600);
    EXPECT_FALSE(f.sidebar->isPhoneLayout()) << "switches after the frame";
    ASSERT_TRUE(zd::test::waitUntil([&] { return f.sidebar->isPhoneLayout(); }));
    EXPECT_TRUE(f.state.sidebarCollapsed()) << "entering the narrow layout closes the sidebar";
    ASSERT_TRUE(zd::test::waitUntil([&] { return f.sidebar->panePosition() == 0; }));
    EXPECT_FALSE(f.sidebar->activityBar()->isVisible());
    EXPECT_FALSE(f.pane()->isVisible());
    EXPECT_EQ(f.main()->geometry(), QRect(0, 0, 634, 600));
    auto *scrim = f.child("sidebarScrim");
    EXPECT_FALSE(scrim->isVisible());

    // Opening the search slides the pane in; the main area moves right with it and what
    // was typed there loses the keyboard.
    auto *typing = new QLineEdit(f.content);
    typing->show();
    f.sidebar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.sidebar));
    typing->setFocus();
    ASSERT_TRUE(typing->hasFocus());
    f.controls.openSearchActivity();
    EXPECT_FALSE(typing->hasFocus());
    ASSERT_TRUE(zd::test::waitUntil([&] { return f.sidebar->panePosition() == 1; }));
    EXPECT_TRUE(f.pane()->isVisible());
    EXPECT_EQ(f.pane()->geometry(), QRect(0, 0, 634, 600)) << "a full-size panel over the main area";
    EXPECT_EQ(f.pane()->layout()->contentsMargins(), QMargins(6, 4, 6, 0)) << "landscape window";
    EXPECT_EQ(f.main()->x(), 634);
    EXPECT_TRUE(scrim->isVisible());

    // A short, slow drag of the pane's edge leaves it open; a long one closes it.
    auto *closeStrip = f.child("paneCloseStrip");
    ASSERT_TRUE(closeStrip->isVisible());
    f.drag(closeStrip, -120, 10, 100);
    EXPECT_FALSE(f.state.sidebarCollapsed());
    ASSERT_TRUE(zd::test::waitUntil([&] { return f.sidebar->panePosition() == 1; }));
    f.drag(closeStrip, -300, 10, 100);
    EXPECT_TRUE(f.state.sidebarCollapsed());
    ASSERT_TRUE(zd::test::waitUntil([&] { return f.sidebar->panePosition() == 0; }));
    EXPECT_FALSE(f.pane()->isVisible());

    // Dragging from the left edge opens it; a tap on the scrim (seen while the pane slides)
    // closes it.
    auto *openStrip = f.child("paneOpenStrip");
    ASSERT_TRUE(openStrip->isVisible());
    f.drag(openStrip, 400, 20, 100);
    EXPECT_FALSE(f.state.sidebarCollapsed());
    ASSERT_TRUE(zd::test::waitUntil([&] { return f.sidebar->panePosition() == 1; }));
    QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(620, 300));
    EXPECT_TRUE(f.state.sidebarCollapsed());
    ASSERT_TRUE(zd::test::waitUntil([&] { return f.sidebar->panePosition() == 0; }));

    // Back to a wide window: the row layout with the activity bar.
    f.sidebar->resize(900, 600);
    ASSERT_TRUE(zd::test::waitUntil([&] { return !f.sidebar->isPhoneLayout(); }));
    EXPECT_TRUE(f.sidebar->activityBar()->isVisible());
}

TEST(LibrarySidebar, CloseDragReleaseRule) {
    const struct {
        double velocity, position;
        bool open;
    } cases[] = {{0, 0.59, false}, {-299, 0.6, true}, {-301, 0.9, false}, {500, 0.61, true}, {-300, 1, true}};
    for (const auto &c : cases)
        EXPECT_EQ(LibrarySidebar::paneStaysOpen(c.velocity, c.position), c.open) << c.velocity << " " << c.position;
}

// The activity bar: the tags panel stays hidden until its views exist; tapping the selected panel
// toggles the sidebar and saves; another panel opens the sidebar on it with its dimension's
// list mode; no panel is highlighted while collapsed.
TEST(LibrarySidebar, ActivityBarSelectsPanels) {
    Fixture f(1200);
    auto *library = f.child<QToolButton>("activity_library");
    auto *calendar = f.child<QToolButton>("activity_calendar");
    auto *tags = f.child<QToolButton>("activity_tags");
    ASSERT_TRUE(library && calendar && tags);
    EXPECT_TRUE(library->isVisible());
    EXPECT_TRUE(calendar->isVisible()) << "its modes show the titles list meanwhile";
    EXPECT_FALSE(tags->isVisible());
    EXPECT_TRUE(library->isChecked());

    QTest::mouseClick(library, Qt::LeftButton);
    EXPECT_TRUE(f.state.sidebarCollapsed());
    EXPECT_FALSE(library->isChecked()) << "nothing highlighted while collapsed";
    EXPECT_EQ(f.saves, 1);
    QTest::mouseClick(library, Qt::LeftButton);
    EXPECT_FALSE(f.state.sidebarCollapsed());
    EXPECT_TRUE(library->isChecked());
    EXPECT_EQ(f.saves, 2);

    f.controls.setSidebarCollapsed(true);
    QTest::mouseClick(calendar, Qt::LeftButton);
    EXPECT_FALSE(f.state.sidebarCollapsed()) << "another panel opens the sidebar";
    EXPECT_EQ(f.sidebar->activeActivity(), ActivityItem::calendar);
    EXPECT_EQ(f.sidebar->navDimension(), NavDimension::time);
    EXPECT_EQ(listMode, ListMode::calendar) << "first visit: the dimension's default";
    EXPECT_TRUE(calendar->isChecked());
    EXPECT_FALSE(library->isChecked());
    EXPECT_TRUE(f.child("modeTab_calendar") && f.child("modeTab_agenda"));
    EXPECT_FALSE(f.child("modeTab_titles"));
    EXPECT_EQ(f.saves, 3);
}

// The lower group keeps its slots' order whatever order they are filled in, shows an entry
// only while its condition holds (checked again at each rebuild) and runs its action on a tap.
TEST(LibrarySidebar, LowerGroupEntriesKeepTheirOrderAndFollowTheVault) {
    Fixture f(1200);
    int received = 0, opened = 0;
    LibrarySidebar::BottomItem center;
    center.icon = U'\uE875';
    center.tooltip = [] { return QStringLiteral("Vault Center"); };
    center.onTap = [&] { ++opened; };
    f.sidebar->setBottomItem(LibrarySidebar::BottomSlot::vaultCenter, center);
    LibrarySidebar::BottomItem receive;
    receive.icon = U'\uF223';
    receive.tooltip = [] { return QStringLiteral("Receive from device"); };
    receive.shown = [&] { return f.state.vaultFolder().has_value(); };
    receive.onTap = [&] { ++received; };
    f.sidebar->setBottomItem(LibrarySidebar::BottomSlot::receive, receive);

    auto *receiveButton = f.child<QToolButton>("activity_bottom_1");
    auto *centerButton = f.child<QToolButton>("activity_bottom_3");
    ASSERT_TRUE(receiveButton && centerButton);
    EXPECT_LT(receiveButton->y(), centerButton->y()) << "receive sits above the vault center";
    EXPECT_GT(receiveButton->y(), f.child<QToolButton>("activity_library")->y()) << "under the upper group";
    EXPECT_EQ(receiveButton->toolTip(), QStringLiteral("Receive from device"));
    EXPECT_TRUE(receiveButton->isVisible());
    EXPECT_FALSE(receiveButton->isCheckable()) << "lower entries are never selected";

    QTest::mouseClick(receiveButton, Qt::LeftButton);
    QTest::mouseClick(centerButton, Qt::LeftButton);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(opened, 1);

    f.state.rebuildWith([&] { f.state.setVaultFolder(std::nullopt); });
    EXPECT_FALSE(receiveButton->isVisible()) << "no receiving without an open vault";
    EXPECT_TRUE(centerButton->isVisible());
    f.state.rebuildWith([&] { f.state.setVaultFolder(QStringLiteral("/vault")); });
    EXPECT_TRUE(receiveButton->isVisible());
}

// Mode tabs: choosing Cards in the library is remembered for its dimension across a panel
// change; the selected tab and the same mode again save nothing; the sort button shows only
// for the modes that sort.
TEST(LibrarySidebar, ListModeIsRememberedPerDimension) {
    Fixture f(1200);
    auto *sort = new QToolButton;
    sort->setObjectName(QStringLiteral("sortButton"));
    f.sidebar->setSortButton(sort);
    f.sidebar->setPanelAvailable(ActivityItem::calendar, true);
    auto *titles = f.child<QToolButton>("modeTab_titles");
    ASSERT_TRUE(titles);
    EXPECT_TRUE(titles->isChecked());
    EXPECT_EQ(titles->toolButtonStyle(), Qt::ToolButtonIconOnly) << "a pane under 480 shows icons only";
    EXPECT_EQ(titles->toolTip(), QStringLiteral("Titles"));
    QTest::mouseClick(titles, Qt::LeftButton);
    EXPECT_EQ(f.saves, 0) << "the selected tab does nothing";

    QSignalSpy changed(f.sidebar, &LibrarySidebar::listModeChanged);
    QTest::mouseClick(f.child<QToolButton>("modeTab_cardGrid"), Qt::LeftButton);
    EXPECT_EQ(listMode, ListMode::cardGrid);
    EXPECT_EQ(f.sidebar->viewPrefs().value(NavDimension::all), ListMode::cardGrid);
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(sort->isVisible());
    QTest::mouseClick(f.child<QToolButton>("modeTab_dateTree"), Qt::LeftButton);
    EXPECT_FALSE(sort->isVisible()) << "the date tree has no sort";
    QTest::mouseClick(f.child<QToolButton>("modeTab_cardGrid"), Qt::LeftButton);

    QTest::mouseClick(f.child<QToolButton>("activity_calendar"), Qt::LeftButton);
    EXPECT_EQ(listMode, ListMode::calendar);
    QTest::mouseClick(f.child<QToolButton>("activity_library"), Qt::LeftButton);
    EXPECT_EQ(listMode, ListMode::cardGrid) << "the library's remembered mode";

    f.sidebar->jumpToLibraryTitlesList();
    EXPECT_EQ(listMode, ListMode::titles);
    EXPECT_EQ(f.sidebar->viewPrefs().value(NavDimension::all), ListMode::cardGrid) << "the jump remembers nothing";

    f.sidebar->resize(1300, 600);
    f.drag(f.child("sidebarResizeHandle"), 200, 50);
    EXPECT_EQ(f.child<QToolButton>("modeTab_titles")->toolButtonStyle(), Qt::ToolButtonTextBesideIcon)
        << "a wide pane shows the labels";
}

// The Search & Focus toggle hides the search bar and empties an active search; it saves.
TEST(LibrarySidebar, SearchAndFocusToggleHidesTheBarAndItsSearch) {
    Fixture f(1200);
    auto *toggle = f.child<QToolButton>("searchFocusToggle");
    ASSERT_TRUE(toggle && toggle->isVisible());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Collapse Search & Focus"));
    f.controls.onSearchEdited(QStringLiteral("apple"));
    f.clock.advance(LibraryControls::kSearchRefreshMs);
    ASSERT_EQ(f.state.searchText(), QStringLiteral("apple"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(f.state.searchBarHidden());
    EXPECT_TRUE(f.state.searchText().isEmpty());
    EXPECT_TRUE(f.controls.searchFieldText().isEmpty());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Expand Search & Focus"));
    EXPECT_EQ(f.saves, 1);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(f.state.searchBarHidden());
    EXPECT_TRUE(f.controls.searchFieldText().isEmpty()) << "shown again with an empty field";
    EXPECT_EQ(f.saves, 2);
}

// Escape in the pane leaves the filter sub-view; the list's top inset follows the search bar,
// the filter sub-view and the panel.
TEST(LibrarySidebar, EscapeLeavesTheFilterAndTheListInsetFollows) {
    Fixture f(1200);
    EXPECT_EQ(f.sidebar->listTopInset(), 64);
    f.state.setExplorerSubView(ExplorerSubView::filter);
    EXPECT_EQ(f.sidebar->listTopInset(), 0);
    f.sidebar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.sidebar));
    auto *tab = f.child<QToolButton>("modeTab_titles");
    tab->setFocus();
    QTest::keyClick(tab, Qt::Key_Escape);
    EXPECT_EQ(f.state.explorerSubView(), ExplorerSubView::main);
    EXPECT_EQ(f.sidebar->listTopInset(), 64);
    f.state.setSearchBarHidden(true);
    EXPECT_EQ(f.sidebar->listTopInset(), 0);
    f.state.setSearchBarHidden(false);
    f.sidebar->setPanelAvailable(ActivityItem::calendar, true);
    QTest::mouseClick(f.child<QToolButton>("activity_calendar"), Qt::LeftButton);
    EXPECT_EQ(f.sidebar->listTopInset(), 0) << "only the library panel";
}

// On the home page the search bar heads the library pane and the vault's name fills the
// main area; Ctrl+P brings a collapsed sidebar back.
TEST(LibrarySidebar, HomePagePlacesTheSearchBarInThePane) {
    ManualClock clock(1'700'000'000'000);
    HomePage page(AppSettings(), std::make_unique<PageHomePageHost>(), &clock);
    page.state().setVaultFolder(QStringLiteral("/vault"));
    page.resize(1100, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(page.sidebar());
    EXPECT_TRUE(page.sidebar()->isVisible());
    EXPECT_TRUE(page.sidebar()->libraryPane()->isAncestorOf(page.searchBar()));
    EXPECT_TRUE(page.searchBar()->isVisible());
    QWidget *vaultView = page.findChild<QWidget *>(QStringLiteral("vaultView"));
    ASSERT_TRUE(vaultView);
    EXPECT_TRUE(page.sidebar()->findChild<QWidget *>(QStringLiteral("mainArea"))->isAncestorOf(vaultView));

    page.libraryControls().setSidebarCollapsed(true);
    EXPECT_FALSE(page.searchBar()->isVisible());
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &page, Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(page.state().sidebarCollapsed());
    EXPECT_TRUE(page.searchBar()->isVisible());
    EXPECT_TRUE(zd::test::waitUntil([&] { return QApplication::focusWidget() == page.searchBar()->field(); }));
}

// What one page's sidebar leaves in the settings (width at the end of a drag, panel, list
// mode, collapse) the next page shows once its preferences load.
TEST(LibrarySidebar, NextStartShowsTheSidebarAsLeft) {
    ManualClock clock(1'700'000'000'000);
    {
        HomePage page(AppSettings(), std::make_unique<PageHomePageHost>(), &clock);
        page.state().setVaultFolder(QStringLiteral("/vault"));
        page.resize(1300, 600);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        Fixture::dragOf(page.sidebar()->findChild<QWidget *>(QStringLiteral("sidebarResizeHandle")), 150);
        QTest::mouseClick(page.sidebar()->findChild<QToolButton *>(QStringLiteral("modeTab_dateTree")), Qt::LeftButton);
        page.libraryControls().setSidebarCollapsed(true);
        page.saveNavPrefs();
        test::wait(SettingsService::instance().flush());
    }
    listMode = ListMode::titles;
    HomePage page(AppSettings(), std::make_unique<PageHomePageHost>(), &clock);
    page.state().setVaultFolder(QStringLiteral("/vault"));
    page.resize(1300, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.loadNavPrefs();
    ASSERT_TRUE(zd::test::waitUntil([&] { return page.state().sidebarCollapsed(); }));
    EXPECT_FALSE(page.sidebar()->libraryPane()->isVisible());
    EXPECT_EQ(listMode, ListMode::dateTree);
    page.libraryControls().openSearchActivity();
    EXPECT_EQ(page.sidebar()->libraryPane()->width(), 380 + 150 - 24);
    listMode = ListMode::titles;
}

// Each dimension keeps its own mode through a restart: the settings file holds both under
// "viewPrefs", the next page opens on the panel left with its mode, and changing panel there
// brings back the other dimension's mode.
TEST(LibrarySidebar, ModesPerDimensionSurviveARestart) {
    ManualClock clock(1'700'000'000'000);
    const auto click = [](HomePage &page, const char *name) {
        auto *button = page.sidebar()->findChild<QToolButton *>(QString::fromLatin1(name));
        ASSERT_TRUE(button && button->isVisible()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    };
    {
        HomePage page(AppSettings(), std::make_unique<PageHomePageHost>(), &clock);
        page.state().setVaultFolder(QStringLiteral("/vault"));
        page.resize(1300, 600);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        click(page, "modeTab_cardGrid");
        click(page, "activity_calendar");
        EXPECT_EQ(listMode, ListMode::calendar);
        click(page, "modeTab_agenda");
        EXPECT_EQ(listMode, ListMode::agenda);
        EXPECT_EQ(page.libraryList()->shown(), LibraryListBody::Shown::Titles) << "the agenda lists titles meanwhile";
        test::wait(SettingsService::instance().flush());
    }
    const std::optional<NavPrefs> stored = test::wait(NavPrefs::load());
    ASSERT_TRUE(stored);
    const Json file = stored->toJson();
    EXPECT_EQ(file["viewPrefs"], Json::parse(R"({"all":"cardGrid","time":"agenda"})")) << file.dump();
    EXPECT_EQ(file["lastActivity"], "calendar");

    listMode = ListMode::titles;
    HomePage page(AppSettings(), std::make_unique<PageHomePageHost>(), &clock);
    page.state().setVaultFolder(QStringLiteral("/vault"));
    page.resize(1300, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.loadNavPrefs();
    ASSERT_TRUE(zd::test::waitUntil([&] { return listMode == ListMode::agenda; }));
    EXPECT_EQ(page.sidebar()->activeActivity(), ActivityItem::calendar);
    EXPECT_TRUE(page.sidebar()->findChild<QToolButton *>(QStringLiteral("modeTab_agenda"))->isChecked());
    click(page, "activity_library");
    EXPECT_EQ(listMode, ListMode::cardGrid);
    EXPECT_TRUE(page.sidebar()->findChild<QToolButton *>(QStringLiteral("modeTab_cardGrid"))->isChecked());
    listMode = ListMode::titles;
}

// The Filter button's tap opens the filter panel on the library panel (from the calendar
// too) and a second tap closes it; neither saves.
TEST(LibrarySidebar, FilterButtonOpensAndClosesThePanelOnTheLibrary) {
    Fixture f(1200);
    auto *filter = f.child<QToolButton>("filterButton");
    ASSERT_TRUE(filter);
    ASSERT_TRUE(filter->isVisible());
    EXPECT_FALSE(f.sidebar->filterPanel()->isVisible());
    EXPECT_EQ(filter->toolTip(), QStringLiteral("Filter"));
    const QImage plain = filter->icon().pixmap(56, 56).toImage();

    QTest::mouseClick(f.child<QToolButton>("activity_calendar"), Qt::LeftButton);
    ASSERT_EQ(listMode, ListMode::calendar);
    const int saves = f.saves;
    QTest::mouseClick(filter, Qt::LeftButton);
    EXPECT_EQ(f.state.explorerSubView(), ExplorerSubView::filter);
    EXPECT_EQ(f.sidebar->activeActivity(), ActivityItem::library);
    EXPECT_EQ(listMode, ListMode::titles) << "the library's mode";
    EXPECT_NE(filter->icon().pixmap(56, 56).toImage(), plain) << "drawn in the primary colour while open";
    EXPECT_TRUE(f.sidebar->filterPanel()->isVisible());
    EXPECT_TRUE(f.child<QToolButton>("libraryFilterClose")->isVisible());
    QTest::mouseClick(filter, Qt::LeftButton);
    EXPECT_EQ(f.state.explorerSubView(), ExplorerSubView::main);
    EXPECT_FALSE(f.sidebar->filterPanel()->isVisible());
    EXPECT_EQ(f.sidebar->activeActivity(), ActivityItem::library);
    EXPECT_EQ(f.saves, saves);

    // The panel's chips write the library's filters; its Close returns to the list.
    QTest::mouseClick(filter, Qt::LeftButton);
    QPushButton *pinned = nullptr;
    ASSERT_TRUE(zd::test::waitUntil([&] {
        pinned = f.sidebar->filterPanel()->findChild<QPushButton *>(QStringLiteral("filterPinnedOnly"));
        return pinned && pinned->isVisible();
    }));
    QTest::mouseClick(pinned, Qt::LeftButton);
    EXPECT_TRUE(f.state.pinnedOnly());
    f.state.setPinnedOnly(false);
    QTest::mouseClick(f.child<QToolButton>("libraryFilterClose"), Qt::LeftButton);
    EXPECT_EQ(f.state.explorerSubView(), ExplorerSubView::main);

    // An active filter group puts its count on the icon.
    f.state.setPinnedOnly(true);
    EXPECT_EQ(f.controls.getActiveFilterDimensionCount(), 1);
    EXPECT_NE(filter->icon().pixmap(56, 56).toImage(), plain);
}

// The Search & Focus chevron turns half a turn over 200 ms while the bar is hidden and back.
TEST(LibrarySidebar, SearchToggleChevronTurns) {
    Fixture f(1200);
    auto *toggle = f.child<QToolButton>("searchFocusToggle");
    EXPECT_DOUBLE_EQ(f.sidebar->searchToggleTurn(), 0);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_LT(f.sidebar->searchToggleTurn(), 180) << "it animates";
    EXPECT_TRUE(zd::test::waitUntil([&] { return f.sidebar->searchToggleTurn() == 180; }));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(zd::test::waitUntil([&] { return f.sidebar->searchToggleTurn() == 0; }));
}

// The chevron is drawn from the icon font at each turn; without the font the button shows no
// icon, and drawing it paints on no empty canvas (Qt logs each such attempt).
QStringList g_sidebarPainterMessages;
QtMessageHandler g_sidebarOtherMessages = nullptr;
void sidebarPainterMessageSink(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.contains(QLatin1String("QPainter")))
        g_sidebarPainterMessages << message;
    else if (g_sidebarOtherMessages)
        g_sidebarOtherMessages(type, context, message);
}

TEST(LibrarySidebar, SearchToggleChevronIsDrawnOnlyFromTheIconFont) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    struct Case {
        const char *name;
        bool withFont;
    };
    for (const Case c : {Case{"with the icon font", true}, Case{"without the icon font", false}}) {
        SCOPED_TRACE(c.name);
        const auto faces = MaterialIcons::registerFaces(c.withFont ? MaterialIcons::fontFolderCandidates()
                                                                   : QStringList{empty.path()});
        ASSERT_EQ(faces.outlined, c.withFont);
        // From the start: the button draws its icon when first shown.
        g_sidebarPainterMessages.clear();
        g_sidebarOtherMessages = qInstallMessageHandler(sidebarPainterMessageSink);
        const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(g_sidebarOtherMessages); });
        Fixture f(1200);
        auto *toggle = f.child<QToolButton>("searchFocusToggle");
        ASSERT_TRUE(toggle);
        for (const double turn : {0.0, 180.0}) {
            if (turn > 0) {
                QTest::mouseClick(toggle, Qt::LeftButton);
                ASSERT_TRUE(zd::test::waitUntil([&] { return f.sidebar->searchToggleTurn() == turn; }));
            }
            const QImage drawn = toggle->icon().pixmap(32, 32).toImage();
            QTest::qWait(1); // the button repaints with the turned icon
            EXPECT_EQ(g_sidebarPainterMessages, QStringList()) << "turn " << turn;
            EXPECT_EQ(drawn.isNull(), !c.withFont) << "turn " << turn;
            if (c.withFont) {
                int ink = 0;
                for (int y = 0; y < drawn.height(); ++y)
                    for (int x = 0; x < drawn.width(); ++x)
                        ink += qAlpha(drawn.pixel(x, y)) > 0;
                EXPECT_GT(ink, 10) << "turn " << turn;
            }
        }
    }
    MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates());
}

// A keyword without matches shows the search empty state, except in the calendar mode, which
// keeps its own view (the titles list until the month view exists).
TEST(LibrarySidebar, CalendarModeShowsNoSearchEmptyState) {
    ManualClock clock(1'700'000'000'000);
    HomePage page(AppSettings(), std::make_unique<PageHomePageHost>(), &clock);
    page.state().setVaultFolder(QStringLiteral("/vault"));
    page.resize(1300, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.state().setSearchText(QStringLiteral("no such note"));
    EXPECT_EQ(page.libraryList()->shown(), LibraryListBody::Shown::SearchEmpty);
    QTest::mouseClick(page.sidebar()->findChild<QToolButton *>(QStringLiteral("activity_calendar")), Qt::LeftButton);
    ASSERT_EQ(listMode, ListMode::calendar);
    EXPECT_EQ(page.libraryList()->shown(), LibraryListBody::Shown::Titles);
    QTest::mouseClick(page.sidebar()->findChild<QToolButton *>(QStringLiteral("modeTab_agenda")), Qt::LeftButton);
    EXPECT_EQ(page.libraryList()->shown(), LibraryListBody::Shown::SearchEmpty) << "only the calendar";
    listMode = ListMode::titles;
}

// Ctrl+Shift+B closes and opens the sidebar, from the main area too, without a save.
TEST(LibrarySidebar, ControlShiftBTogglesTheSidebar) {
    Fixture f(1200);
    f.sidebar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.sidebar));
    auto *typing = new QLineEdit(f.content);
    typing->show();
    typing->setFocus();
    QTest::keyClick(typing, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(f.state.sidebarCollapsed());
    EXPECT_FALSE(f.pane()->isVisible());
    QTest::keyClick(typing, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(f.state.sidebarCollapsed());
    EXPECT_TRUE(f.pane()->isVisible());
    EXPECT_EQ(f.saves, 0);
}

// Preferences left on a panel this build does not offer open the library panel with its mode;
// the other dimensions' modes stay remembered.
TEST(LibrarySidebar, RestoredPanelNotOfferedOpensTheLibrary) {
    Fixture f(1200);
    f.sidebar->restore(NavPrefs::fromJson(Json::parse(R"({"lastActivity":"tags","viewPrefs":{"all":"cardGrid","tags":"flat"}})")));
    EXPECT_EQ(f.sidebar->activeActivity(), ActivityItem::library);
    EXPECT_EQ(listMode, ListMode::cardGrid);
    EXPECT_TRUE(f.child<QToolButton>("activity_library")->isChecked());
    EXPECT_TRUE(f.child<QToolButton>("modeTab_cardGrid")->isChecked());
    NavPrefs saved;
    f.sidebar->storeInto(saved);
    EXPECT_EQ(saved.viewPrefs.value(NavDimension::tags), ListMode::flat);
}
