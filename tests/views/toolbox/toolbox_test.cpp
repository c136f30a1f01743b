// The toolbox's model and its drawer, driven by the controller and by real clicks and keys:
// clamped and ignored tab ids, who is told of what, the tabs of a separate window, the slide
// in and out, the narrow form, and closing by a tap beside it, Escape or a swipe.
#include "views/toolbox/toolbox_drawer.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include "ui/common/frosted_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>
#include <QToolButton>
#include <QVariantAnimation>

#include <memory>

using namespace zd;
using zd::test::waitUntil;

// Walks one controller through a chain of calls, then checks the requests sent along with a tab,
// and last a second controller restored from settings.
TEST(ToolboxController, TabsAreClampedOrIgnoredAndChangesAreTold) {
    ToolboxController c;
    QSignalSpy told(&c, &ToolboxDrawerControl::changed);
    // toldAfter is the running total of changed signals, not the number for one step. "switch"
    // raises it from 3 to 4, while the three ignored switches before it leave it at 3. Tab ids run
    // from 0 to 4: open() clamps into that range, so 7 becomes 4 and -3 becomes 0, whereas
    // switchTab() drops an id outside it. open() tells even when nothing changed.
    struct Step {
        const char *name;
        std::function<void()> act;
        bool open;
        int tab;
        int toldAfter;
    } steps[] = {
        {"open past the end", [&] { c.open(7); }, true, 4, 1},
        {"open again tells again", [&] { c.open(); }, true, 4, 2},
        {"open below the start", [&] { c.open(-3); }, true, 0, 3},
        {"switch past the end", [&] { c.switchTab(5); }, true, 0, 3},
        {"switch below the start", [&] { c.switchTab(-1); }, true, 0, 3},
        {"switch to the active tab", [&] { c.switchTab(0); }, true, 0, 3},
        {"switch", [&] { c.switchTab(2); }, true, 2, 4},
        {"toggle closes", [&] { c.toggle(); }, false, 2, 5},
        {"toggle opens on the same tab", [&] { c.toggle(); }, true, 2, 6},
        {"properties", [&] { c.openProperties(); }, true, 1, 7},
        {"close", [&] { c.close(); }, false, 1, 8},
    };
    // Each step starts from the state the one before left, so steps cannot be reordered or removed
    // without changing the expected values after them.
    for (const Step &s : steps) {
        s.act();
        EXPECT_EQ(c.isOpen(), s.open) << s.name;
        EXPECT_EQ(c.tabIndex(), s.tab) << s.name;
        EXPECT_EQ(told.count(), s.toldAfter) << s.name;
    }
    std::optional<StyleScope> scope;
    bool header = false;
    // The listeners are set before the calls and their values are read right after, so a request
    // has to be delivered during the call itself.
    c.scopeRequest.listen([&](const std::optional<StyleScope> &s) { scope = s; });
    c.headerSegmentRequest.listen([&](const bool &h) { header = h; });
    c.openPageStyle(StyleScope::kind);
    EXPECT_EQ(c.tabIndex(), 4);
    EXPECT_EQ(scope, StyleScope::kind);
    c.openPageHeader();
    EXPECT_TRUE(header);
    c.openLinks();
    EXPECT_EQ(c.tabIndex(), 2);
    EXPECT_EQ(c.linksSegment(), 0);

    ToolboxController restored;
    QSignalSpy quiet(&restored, &ToolboxDrawerControl::changed);
    // Restoring clamps like open(), 9 becoming 4, but tells nobody.
    restored.initFromSettings(true, 9);
    EXPECT_EQ(restored.tabIndex(), 4);
    EXPECT_EQ(quiet.count(), 0);
}

namespace {

// Holds a pane, one controller and the drawer between them. The drawer is a child of the pane and
// is deleted with it, so the raw pointer is good only until the next make().
class DrawerTest : public ::testing::Test {
protected:
    std::unique_ptr<QWidget> pane;
    ToolboxController controller;
    ToolboxDrawer *drawer = nullptr;
    QList<int> changedTabs;

    // Can be called again in one test: the new pane replaces the old one, whose drawer goes too,
    // while the controller and its state stay. A failed ASSERT leaves only this function, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void make(int width, bool child = false) {
        pane = std::make_unique<QWidget>();
        pane->resize(width, 600);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        ToolboxDrawerInputs in;
        in.controller = &controller;
        in.paperColorHex = QStringLiteral("#FFFFFF");
        in.inChildWindow = child;
        in.onTabChanged = [this](int tab) { changedTabs << tab; };
        // Each page is a plain label, so these tests depend on the drawer alone and not on the
        // real tabs.
        in.pageFor = [](int tab, QWidget *parent) { return new QLabel(QStringLiteral("page %1").arg(tab), parent); };
        drawer = new ToolboxDrawer(std::move(in), pane.get());
    }
    // Waits for the slide to end. An animation that has not begun is Stopped too, so a caller
    // first waits for a sign of the start: the drawer visible when opening, the animation Running
    // when closing.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return drawer->slideAnimation()->state() == QAbstractAnimation::Stopped; }, std::chrono::seconds(3)));
    }
    // Reads the tab id from the page itself and not from its place in the stack, because a window
    // that shows fewer tabs has places that differ from the ids. A page without the property would
    // read as 0.
    int shownTab() const {
        auto *pages = drawer->findChild<QStackedWidget *>();
        return pages->currentWidget()->property("toolboxTab").toInt();
    }
};

} // namespace

TEST_F(DrawerTest, OpensOnTheControllersTabSlidesAndClosesBesideIt) {
    ASSERT_NO_FATAL_FAILURE(make(900));
    EXPECT_FALSE(drawer->isVisible()) << "closed, it takes no room";
    controller.open(kToolboxLinks);
    ASSERT_TRUE(waitUntil([&] { return drawer->isVisible(); }));
    QVariantAnimation *slide = drawer->slideAnimation();
    EXPECT_EQ(slide->duration(), ToolboxDrawer::kOpenMs);
    ASSERT_NO_FATAL_FAILURE(settle());
    // The panel stands at the right edge over the full height: 900 - 380 puts its left side at x =
    // 520.
    EXPECT_EQ(drawer->panel()->geometry(), QRect(900 - 380, 0, 380, 600));
    EXPECT_EQ(shownTab(), kToolboxLinks);
    EXPECT_FALSE(drawer->closeButton()->isVisible());
    EXPECT_FALSE(controller.isNarrow());

    // A tab tap reaches the controller after the current event.
    QTest::mouseClick(drawer->tabButton(kToolboxTemplates), Qt::LeftButton);
    EXPECT_EQ(shownTab(), kToolboxTemplates);
    ASSERT_TRUE(waitUntil([&] { return controller.tabIndex() == kToolboxTemplates; }));
    // Only the tap is reported. The earlier controller.open() also chose a tab but did not come
    // back through onTabChanged.
    EXPECT_EQ(changedTabs, QList<int>{kToolboxTemplates});

    // A tap beside the panel closes: still drawn while it slides out, then gone.
    QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(100, 300));
    EXPECT_FALSE(controller.isOpen());
    // The controller is closed at once but the slide may begin later. Without this wait settle()
    // could see the Stopped state left from opening and return too early.
    ASSERT_TRUE(waitUntil([&] { return slide->state() == QAbstractAnimation::Running; }));
    EXPECT_EQ(slide->duration(), ToolboxDrawer::kCloseMs);
    EXPECT_TRUE(drawer->isVisible());
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_FALSE(drawer->isVisible());

    // Reopened on the tab it had; Escape closes.
    controller.open();
    ASSERT_TRUE(waitUntil([&] { return drawer->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(shownTab(), kToolboxTemplates);
    QTest::keyClick(drawer, Qt::Key_Escape);
    EXPECT_FALSE(controller.isOpen());
}

TEST_F(DrawerTest, BelowFiveHundredItCoversThePaneWithACloseButton) {
    // Both sides of the limit: at 499 the panel takes the whole width of 499, at 500 it is 380
    // wide. The two passes share the controller, so each begins by closing it.
    for (const int width : {499, 500}) {
        SCOPED_TRACE(width);
        controller.close();
        ASSERT_NO_FATAL_FAILURE(make(width));
        controller.open();
        ASSERT_TRUE(waitUntil([&] { return drawer->isVisible(); }));
        ASSERT_NO_FATAL_FAILURE(settle());
        const bool narrow = width < 500;
        EXPECT_EQ(controller.isNarrow(), narrow);
        EXPECT_EQ(drawer->panel()->width(), narrow ? width : 380);
        EXPECT_EQ(drawer->closeButton()->isVisible(), narrow);
        // The glass belongs to the wide form only; when the panel covers the pane it is not there
        // at all, rather than hidden.
        EXPECT_EQ(drawer->findChild<QWidget *>(QStringLiteral("toolboxGlass")) != nullptr, !narrow);
        if (narrow) {
            QTest::mouseClick(drawer->closeButton(), Qt::LeftButton);
            EXPECT_FALSE(controller.isOpen());
        }
    }
}

TEST_F(DrawerTest, ASeparateWindowShowsThreeTabsAndKeepsItsTabForHiddenOnes) {
    ASSERT_NO_FATAL_FAILURE(make(900, true));
    // The order matters too, since it gives each tab its position: the templates tab is at
    // position 2 of the three, counted from 0.
    EXPECT_EQ(drawer->visibleTabs(), (QList<int>{kToolboxOutline, kToolboxProperties, kToolboxTemplates}));
    EXPECT_EQ(drawer->findChildren<QToolButton *>(QRegularExpression(QStringLiteral("^toolboxTab"))).size(), 3);
    EXPECT_EQ(drawer->positionOf(kToolboxTemplates), 2);
    controller.open(kToolboxProperties);
    ASSERT_TRUE(waitUntil([&] { return drawer->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(shownTab(), kToolboxProperties);
    // Both calls move the controller to tabs this window lacks, and the drawer must stay on the
    // properties page.
    controller.openLinks();
    controller.openPageStyle(StyleScope::note);
    // There is no condition to wait for when nothing should happen, so the event loop gets a short
    // while in which a late switch would show.
    QTest::qWait(50);
    EXPECT_TRUE(controller.isOpen());
    EXPECT_EQ(shownTab(), kToolboxProperties) << "a tab it does not show leaves the selection";
}

// A pull past the first page arrives as negative amounts that add up until the drawer closes. -25
// and -20 make -45, which is not enough; onScrollStart() drops that sum, and after another -45 the
// further -15 reaches -60 and closes.
TEST_F(DrawerTest, ASwipePastTheFirstPageCloses) {
    ASSERT_NO_FATAL_FAILURE(make(900));
    controller.open(kToolboxOutline);
    ASSERT_TRUE(waitUntil([&] { return drawer->isVisible(); }));
    drawer->onScrollStart();
    drawer->onOverscroll(-25);
    drawer->onOverscroll(-20);
    EXPECT_TRUE(controller.isOpen());
    drawer->onScrollStart();
    drawer->onOverscroll(-25);
    drawer->onOverscroll(-20);
    EXPECT_TRUE(controller.isOpen()) << "a new scroll counts again";
    drawer->onOverscroll(-15);
    EXPECT_FALSE(controller.isOpen());
    controller.open();
    drawer->onOverscroll(-50);
    // Taken as a plain sum the three pulls would give -80, well past what closed the drawer above.
    // It stays open because the pull of 20 sets the count back, leaving only the last -50.
    drawer->onOverscroll(20);
    drawer->onOverscroll(-50);
    EXPECT_TRUE(controller.isOpen()) << "a pull the other way resets it";
}

TEST_F(DrawerTest, TheGlassShowsWhatLiesBehindItOnceInPlace) {
    ASSERT_NO_FATAL_FAILURE(make(900));
    // Without this the pane would not paint the palette's window colour, and there would be no red
    // for the glass to pick up.
    pane->setAutoFillBackground(true);
    QPalette red = pane->palette();
    red.setColor(QPalette::Window, QColor(220, 30, 30));
    pane->setPalette(red);
    controller.open(kToolboxOutline);
    ASSERT_TRUE(waitUntil([&] { return drawer->isVisible() && drawer->slide() >= 1.0; }));
    ASSERT_NO_FATAL_FAILURE(settle());
    auto *glass = drawer->findChild<FrostedPanel *>(QStringLiteral("toolboxGlass"));
    ASSERT_TRUE(glass);
    // The picture behind the glass may come after the slide has ended, so it is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return !glass->backdrop().isNull(); }));
    // Taken where the panel stands, not where the slide began (off the pane's right edge).
    const QImage &backdrop = glass->backdrop();
    const QColor middle = backdrop.pixelColor(backdrop.width() / 2, backdrop.height() / 2);
    EXPECT_GT(middle.alpha(), 200);
    // The limit is loose on purpose of comparison: the pane's own red is 190 above its green, and
    // a gap of more than 60 is enough to show the colour came through.
    EXPECT_GT(middle.red(), middle.green() + 60) << middle.name().toStdString();
}

// The keyboard stays with the drawer: Escape closes it after the control it was on went away
// in a rebuild, and after the pane took the keyboard while the drawer slid in.
TEST(DrawerKeyboard, EscapeClosesAfterTheFocusedControlGoesAndAfterThePaneTookTheKeyboard) {
    QWidget pane;
    pane.resize(900, 600);
    auto *editor = new QLineEdit(&pane);
    editor->setGeometry(10, 10, 200, 30);
    pane.show();
    // Being exposed is not enough here: a widget gets keyboard focus only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    ToolboxController controller;
    // Filled by pageFor when the outline page is built. QPointer turns null if the field is
    // deleted, so it can be checked before use.
    QPointer<QLineEdit> field;
    ToolboxDrawerInputs in;
    in.controller = &controller;
    in.paperColorHex = QStringLiteral("#FFFFFF");
    in.pageFor = [&field](int tab, QWidget *parent) -> QWidget * {
        auto *page = new QWidget(parent);
        if (tab == kToolboxOutline)
            field = new QLineEdit(page);
        return page;
    };
    auto *drawer = new ToolboxDrawer(std::move(in), &pane);
    // All three conditions are needed, as the animation is also Stopped before it starts. The
    // result is false on a timeout, which lets the caller assert it.
    auto openFully = [&] {
        controller.open(kToolboxOutline);
        return waitUntil([&] { return drawer->isVisible() && drawer->slide() >= 1.0 &&
                                      drawer->slideAnimation()->state() == QAbstractAnimation::Stopped; });
    };
    ASSERT_TRUE(openFully());
    ASSERT_TRUE(field);
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    // Nothing else in the drawer takes the keyboard: hiding the field hands it to the pane's
    // editor, as a rebuilt tab does in the program.
    for (QToolButton *b : drawer->findChildren<QToolButton *>())
        b->setFocusPolicy(Qt::NoFocus);
    field->hide();
    // Focus may be nowhere for a moment, hence the null check first. The drawer is compared
    // separately because isAncestorOf() does not count a widget as its own ancestor.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() && drawer->isAncestorOf(QApplication::focusWidget()) ||
                                       QApplication::focusWidget() == drawer; }));
    // The key goes to whichever widget has the focus; a child that does not use Escape lets it
    // pass up to the drawer.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(controller.isOpen());
    // The drawer must be gone before it is reopened, otherwise the next wait for it to be visible
    // would succeed on the closing slide.
    ASSERT_TRUE(waitUntil([&] { return !drawer->isVisible(); }));

    // The pane's editor takes the keyboard while the drawer slides in.
    controller.open(kToolboxOutline);
    // Visible is enough here and openFully() would be too late: the editor has to take the focus
    // while the slide is still running.
    ASSERT_TRUE(waitUntil([&] { return drawer->isVisible(); }));
    editor->setFocus();
    ASSERT_TRUE(waitUntil([&] { return drawer->slide() >= 1.0 &&
                                       drawer->slideAnimation()->state() == QAbstractAnimation::Stopped; }));
    // Once in place the drawer takes the keyboard back from the editor without any click.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == drawer; }));
    QTest::keyClick(drawer, Qt::Key_Escape);
    EXPECT_FALSE(controller.isOpen());
}

// The same closing rule reached through real wheel events. Here a swipe to the right has positive
// amounts, the opposite sign to onOverscroll().
TEST_F(DrawerTest, ATouchpadSwipeRightOverTheFirstPageCloses) {
    ASSERT_NO_FATAL_FAILURE(make(900));
    controller.open(kToolboxOutline);
    ASSERT_TRUE(waitUntil([&] { return drawer->isVisible(); }));
    QWidget *page = drawer->findChild<QStackedWidget *>()->currentWidget();
    // Sends the event straight to the page's centre and returns after it has been handled, so the
    // controller can be checked on the next line.
    auto swipe = [&](QPoint pixels, Qt::ScrollPhase phase) {
        const QPointF at = page->rect().center();
        QWheelEvent wheel(at, page->mapToGlobal(at), pixels, pixels * 8, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(page, &wheel);
    };
    swipe({0, -40}, Qt::ScrollBegin);
    swipe({0, -40}, Qt::ScrollUpdate);
    EXPECT_TRUE(controller.isOpen()) << "scrolling up and down is no swipe";
    // The small vertical part does not spoil the swipe, as the movement is mainly sideways. With
    // the next 20 it comes to 45, still short of closing.
    swipe({25, 2}, Qt::ScrollBegin);
    swipe({20, 0}, Qt::ScrollUpdate);
    EXPECT_TRUE(controller.isOpen());
    // A plain sum would be 45 - 10 + 25 = 60 after the next event, enough to close. Since the
    // swipe back clears the count, 25 and 20 make 45 again, and only the last 15 brings it to 60.
    swipe({-10, 0}, Qt::ScrollUpdate);
    swipe({25, 0}, Qt::ScrollUpdate);
    swipe({20, 0}, Qt::ScrollUpdate);
    EXPECT_TRUE(controller.isOpen()) << "a swipe back starts the count again";
    swipe({15, 0}, Qt::ScrollUpdate);
    EXPECT_FALSE(controller.isOpen());
}
