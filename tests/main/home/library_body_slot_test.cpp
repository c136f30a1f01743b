// The library's list body shows exactly one body at a time: the one the list mode, the
// navigation dimension and the page's state pick, whatever order the bodies registered in.
#include "main/home/home_page_state.h"
#include "main/home/library_body_slot.h"
#include "main/library/library_controls.h"
#include "main/library/library_sidebar.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <memory>

using namespace zd;

namespace body_slot_test {

constexpr std::array<LibraryBody, 5> kBodies = {LibraryBody::titles, LibraryBody::cards, LibraryBody::calendarMonth,
                                               LibraryBody::dateTree, LibraryBody::agenda};

const char *nameOf(LibraryBody body) {
    switch (body) {
    case LibraryBody::titles:
        return "titles";
    case LibraryBody::cards:
        return "cards";
    case LibraryBody::calendarMonth:
        return "calendarMonth";
    case LibraryBody::dateTree:
        return "dateTree";
    case LibraryBody::agenda:
        return "agenda";
    }
    return "?";
}

// A shown sidebar over a page state whose five bodies registered in `order`; each body
// counts its refreshes.
struct Fixture {
    ManualClock clock{1'700'000'000'000};
    DefaultHomePageHost pageHost;
    HomePageState state{AppSettings(), pageHost, &clock};
    LibraryControls controls{state, &clock};
    std::unique_ptr<LibrarySidebar> sidebar;
    std::unique_ptr<LibraryBodySlot> slot;
    QHash<LibraryBody, QWidget *> views;
    QHash<LibraryBody, int> refreshes;
    bool searchFoundNothing = false;

    explicit Fixture(const std::array<LibraryBody, 5> &order) {
        listMode = ListMode::titles;
        state.setVaultFolder(QStringLiteral("/vault"));
        sidebar = std::make_unique<LibrarySidebar>(controls);
        sidebar->setPanelAvailable(ActivityItem::tags, true);
        slot = std::make_unique<LibraryBodySlot>(state, *sidebar);
        for (const LibraryBody body : order) {
            auto *view = new QWidget;
            view->setObjectName(QString::fromLatin1(nameOf(body)));
            views.insert(body, view);
            const auto count = [this, body] { ++refreshes[body]; };
            if (body == LibraryBody::titles)
                slot->addTitlesList(view, count, [this] { return searchFoundNothing; });
            else
                slot->add(body, view, count);
        }
        slot->place();
        sidebar->resize(1000, 600);
        sidebar->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sidebar.get()));
    }
    ~Fixture() {
        slot.reset();
        sidebar.reset();
        listMode = ListMode::titles;
    }

    // The names of the bodies that show now.
    QStringList visible() const {
        QStringList shown;
        for (const LibraryBody body : kBodies)
            if (views.value(body)->isVisible())
                shown << QString::fromLatin1(nameOf(body));
        return shown;
    }
    void click(const char *name) {
        auto *button = sidebar->findChild<QToolButton *>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

// Registration orders: as listed, reversed, and two shuffles with the titles list neither
// first nor last.
std::vector<std::array<LibraryBody, 5>> registrationOrders() {
    using B = LibraryBody;
    return {kBodies,
            {B::agenda, B::dateTree, B::calendarMonth, B::cards, B::titles},
            {B::cards, B::titles, B::agenda, B::calendarMonth, B::dateTree},
            {B::dateTree, B::agenda, B::cards, B::titles, B::calendarMonth}};
}

struct Case {
    ActivityItem activity;
    ListMode mode;
    bool searchFoundNothing;
    bool vaultOpen;
    LibraryBody expected;
};

// Every list mode in every dimension (a remembered mode may be any mode), then the same
// with a search that finds nothing, then without a vault.
std::vector<Case> cases() {
    using A = ActivityItem;
    using M = ListMode;
    using B = LibraryBody;
    return {
        {A::library, M::titles, false, true, B::titles},
        {A::library, M::cardGrid, false, true, B::cards},
        {A::library, M::dateTree, false, true, B::dateTree},
        {A::library, M::flat, false, true, B::dateTree},
        {A::library, M::tagTree, false, true, B::titles},
        {A::library, M::calendar, false, true, B::calendarMonth},
        {A::library, M::agenda, false, true, B::agenda},
        {A::calendar, M::calendar, false, true, B::calendarMonth},
        {A::calendar, M::agenda, false, true, B::agenda},
        {A::calendar, M::cardGrid, false, true, B::cards},
        {A::calendar, M::titles, false, true, B::titles},
        {A::calendar, M::dateTree, false, true, B::dateTree},
        {A::tags, M::tagTree, false, true, B::titles},
        {A::tags, M::flat, false, true, B::titles},
        {A::tags, M::cardGrid, false, true, B::titles},
        {A::tags, M::titles, false, true, B::titles},
        {A::tags, M::calendar, false, true, B::calendarMonth},
        {A::tags, M::dateTree, false, true, B::dateTree},
        {A::tags, M::agenda, false, true, B::agenda},
        // A search without matches: the titles list says so, except in the calendar.
        {A::library, M::titles, true, true, B::titles},
        {A::library, M::cardGrid, true, true, B::titles},
        {A::library, M::dateTree, true, true, B::titles},
        {A::library, M::flat, true, true, B::titles},
        {A::calendar, M::agenda, true, true, B::titles},
        {A::calendar, M::calendar, true, true, B::calendarMonth},
        {A::tags, M::tagTree, true, true, B::titles},
        // Without a vault the titles list shows its blank body.
        {A::library, M::cardGrid, false, false, B::titles},
        {A::library, M::dateTree, false, false, B::titles},
        {A::calendar, M::calendar, false, false, B::titles},
        {A::calendar, M::agenda, false, false, B::titles},
    };
}

TEST(LibraryBodySlot, ExactlyThePickedBodyShowsForEveryModeWhateverTheRegistrationOrder) {
    for (const auto &order : registrationOrders()) {
        Fixture f(order);
        for (const Case &c : cases()) {
            const QString what = QStringLiteral("%1 in %2, no results %3, vault %4, order starting %5")
                                     .arg(listModeName(c.mode), activityName(c.activity))
                                     .arg(c.searchFoundNothing)
                                     .arg(c.vaultOpen)
                                     .arg(QString::fromLatin1(nameOf(order.front())));
            NavPrefs prefs;
            prefs.activity = c.activity;
            prefs.viewPrefs.insert(dimensionOf(c.activity), c.mode);
            f.refreshes.clear();
            f.state.rebuildWith([&] {
                f.searchFoundNothing = c.searchFoundNothing;
                f.state.setVaultFolder(c.vaultOpen ? std::optional<QString>(QStringLiteral("/vault")) : std::nullopt);
                f.sidebar->restore(prefs);
            });
            ASSERT_EQ(listMode, c.mode) << what.toStdString();
            EXPECT_EQ(f.visible(), QStringList{QString::fromLatin1(nameOf(c.expected))}) << what.toStdString();
            EXPECT_EQ(f.slot->shown(), c.expected) << what.toStdString();
            // Only the shown body was refreshed; the titles list, read by the choice, always.
            for (const LibraryBody body : kBodies)
                if (body != c.expected && body != LibraryBody::titles)
                    EXPECT_EQ(f.refreshes.value(body), 0) << nameOf(body) << " refreshed for " << what.toStdString();
            EXPECT_GT(f.refreshes.value(c.expected), 0) << what.toStdString();
            EXPECT_GT(f.refreshes.value(LibraryBody::titles), 0) << what.toStdString();
        }
    }
}

// The tabs and activity items switch bodies with one showing at each step, also when the
// card grid registered before the titles list (the order that once showed both).
TEST(LibraryBodySlot, TappingThroughTheTabsShowsOneBodyAtEachStep) {
    for (const auto &order : registrationOrders()) {
        Fixture f(order);
        const std::string start = nameOf(order.front());
        EXPECT_EQ(f.visible(), QStringList{"titles"}) << start;
        f.click("modeTab_cardGrid");
        EXPECT_EQ(f.visible(), QStringList{"cards"}) << start;
        f.click("modeTab_dateTree");
        EXPECT_EQ(f.visible(), QStringList{"dateTree"}) << start;
        f.click("activity_calendar");
        EXPECT_EQ(f.visible(), QStringList{"calendarMonth"}) << start;
        f.click("modeTab_agenda");
        EXPECT_EQ(f.visible(), QStringList{"agenda"}) << start;
        // The library remembers the date tree; a search without matches then shows the list.
        f.state.rebuildWith([&] { f.searchFoundNothing = true; });
        EXPECT_EQ(f.visible(), QStringList{"titles"}) << start;
        f.state.rebuildWith([&] { f.searchFoundNothing = false; });
        EXPECT_EQ(f.visible(), QStringList{"agenda"}) << start;
        f.click("activity_library");
        EXPECT_EQ(f.visible(), QStringList{"dateTree"}) << start;
        f.click("modeTab_cardGrid");
        EXPECT_EQ(f.visible(), QStringList{"cards"}) << start;
        f.click("modeTab_titles");
        EXPECT_EQ(f.visible(), QStringList{"titles"}) << start;
    }
}

// A body's refresh that rebuilds the page is placed again once, not recursively; a body
// whose view is gone leaves its place to the titles list.
TEST(LibraryBodySlot, ARebuildingRefreshSettlesAndAGoneViewFallsBackToTheList) {
    ManualClock clock{1'700'000'000'000};
    DefaultHomePageHost pageHost;
    HomePageState state{AppSettings(), pageHost, &clock};
    LibraryControls controls{state, &clock};
    listMode = ListMode::titles;
    state.setVaultFolder(QStringLiteral("/vault"));
    LibrarySidebar sidebar(controls);
    LibraryBodySlot slot(state, sidebar);
    auto *list = new QWidget;
    slot.addTitlesList(list, {}, [] { return false; });
    auto *cards = new QWidget;
    int cardRefreshes = 0;
    slot.add(LibraryBody::cards, cards, [&] {
        ++cardRefreshes;
        state.rebuildWith({}); // always asks again
    });
    auto *tree = new QWidget;
    slot.add(LibraryBody::dateTree, tree);
    sidebar.resize(1000, 600);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    sidebar.switchToListMode(ListMode::cardGrid);
    EXPECT_TRUE(cards->isVisible());
    EXPECT_FALSE(list->isVisible());
    EXPECT_GE(cardRefreshes, 1);
    EXPECT_LE(cardRefreshes, 6) << "the placing kept going";

    sidebar.switchToListMode(ListMode::dateTree);
    EXPECT_TRUE(tree->isVisible());
    delete tree;
    state.rebuildWith({});
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(cards->isVisible());
    EXPECT_EQ(slot.shown(), LibraryBody::titles);
    listMode = ListMode::titles;
}

} // namespace body_slot_test
