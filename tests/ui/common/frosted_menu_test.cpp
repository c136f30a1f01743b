/*
 * Opens frosted menus in a real window and checks where they stand, how wide they are, what closes
 * them and which value they hand back. A menu reports its end in one of two ways: showFrostedMenu
 * returns a task to wait for, and openFrostedMenu calls a callback, which the fixture's open()
 * records in a Result. An empty value means the menu closed without a choice. One menu is open at
 * a time and is reached through openFrostedMenuPanel(), so tests find its rows on screen by label
 * and must leave none open. Focus changes and submenus need the event loop, hence the waits.
 */
#include "ui/common/frosted_menu.h"
#include "ui/common/frosted_panel.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// A light surface with dark text: the check mark test counts dark pixels and needs this contrast.
const QColor kSurface(0xF4, 0xF4, 0xF0);
const QColor kOnSurface(0x20, 0x20, 0x20);

// done tells a menu that is still open from one that closed with nothing, since value is empty in
// both cases.
struct Result {
    bool done = false;
    std::optional<QVariant> value;
};

// Entries labelled "Fruit 0", "Fruit 1" and so on, each with its index as value. Submenus built
// from it repeat the same labels.
std::vector<FrostedMenuEntry> fruit(int count = 3) {
    std::vector<FrostedMenuEntry> out;
    for (int i = 0; i < count; ++i)
        out.push_back(FrostedMenuEntry::item(QStringLiteral("Fruit %1").arg(i), i));
    return out;
}

// A window with an anchor near the top left and a second button far enough away to stay clear of a
// menu opened at the anchor.
class FrostedMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 600);
        anchor = new QPushButton(QStringLiteral("Open"), &window);
        anchor->setGeometry(100, 100, 80, 30);
        beneath = new QPushButton(QStringLiteral("Beneath"), &window);
        beneath->setGeometry(600, 500, 100, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Closes the menu while the window and the results still exist, then runs the event loop
    // briefly so that work left over from closing can finish.
    void TearDown() override {
        dismissFrostedMenu();
        QTest::qWait(1);
    }

    // Opens a menu at the given widget, or at the anchor by default, and returns the record its
    // callback will fill. The fixture owns the record; the pointer stays valid as more are added,
    // because the vector holds pointers and not the records themselves.
    Result *open(std::vector<FrostedMenuEntry> entries, FrostedMenuOptions options = {}, QWidget *at = nullptr) {
        auto *r = new Result;
        results.emplace_back(r);
        openFrostedMenu(at ? at : anchor, std::move(entries), kOnSurface, kSurface, options,
                        [r](std::optional<QVariant> v) {
                            r->done = true;
                            r->value = std::move(v);
                        });
        return r;
    }

    // Finds a row by its accessible name anywhere in the menu's window, so rows in a submenu are
    // found too. Hidden widgets are skipped, as closed panels can linger. If a label occurs twice,
    // the first match in child order is returned; without an open menu or a match the result is
    // null.
    static QWidget *row(const QString &label) {
        QWidget *panel = openFrostedMenuPanel();
        if (!panel)
            return nullptr;
        for (QWidget *w : panel->window()->findChildren<QWidget *>())
            if (w->accessibleName() == label && w->isVisible())
                return w;
        return nullptr;
    }
    // In window coordinates, because the panel is a direct child of the window. A menu must be
    // open.
    QRect panelRect() const { return openFrostedMenuPanel()->geometry(); }
    // The submenu panel on screen (closed ones linger hidden until deleted).
    FrostedPanel *visibleFlyout() {
        for (auto *p : window.findChildren<FrostedPanel *>(QStringLiteral("frostedSubmenu")))
            if (p->isVisible())
                return p;
        return nullptr;
    }

    QWidget window;
    QPushButton *anchor = nullptr;
    QPushButton *beneath = nullptr;
    // Destroyed before window, so a menu must not still be open by then: its callback would write
    // into a freed record.
    std::vector<std::unique_ptr<Result>> results;
};

} // namespace

TEST_F(FrostedMenuTest, OpensBelowItsAnchorAndCompletesWithTheChosenValue) {
    // The menu is already open when this returns; the task just carries the result.
    auto task = showFrostedMenu(anchor, fruit(), kOnSurface, kSurface);
    QWidget *panel = openFrostedMenuPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->parentWidget(), &window);
    // The anchor's lower edge is at 100 + 30 = 130, and 6 more gives 136.
    EXPECT_EQ(panelRect().topLeft(), QPoint(100, 136)) << "anchor left, 6 below the anchor";
    EXPECT_EQ(panelRect().width(), 220);
    // Each row is 38 high and the panel adds 8 in all, so three rows make 122.
    EXPECT_EQ(panelRect().height(), 8 + 3 * 38);
    QWidget *second = row(QStringLiteral("Fruit 1"));
    ASSERT_TRUE(second);
    QTest::mouseClick(second, Qt::LeftButton);
    // Runs the event loop until the task has finished.
    const auto value = test::wait(std::move(task));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->toInt(), 1);
    EXPECT_FALSE(openFrostedMenuPanel());
}

TEST_F(FrostedMenuTest, StaysInsideTheWindowNearItsEdges) {
    struct Case {
        QPoint at;
        int rows;
    };
    // A point at each of two opposite corners, then a list of 30 rows that would need 8 + 30 * 38
    // = 1148 and so cannot fit in 600 at full height.
    for (const Case &c : {Case{{790, 590}, 3}, Case{{5, 5}, 3}, Case{{700, 300}, 30}}) {
        FrostedMenuOptions o;
        // The option takes screen coordinates, while the checks below use the window's.
        o.globalPosition = window.mapToGlobal(c.at);
        open(fruit(c.rows), o);
        const QRect r = panelRect();
        EXPECT_GE(r.left(), 8) << c.at.x();
        EXPECT_GE(r.top(), 8) << c.at.y();
        EXPECT_LE(r.right() + 1, 800 - 8) << c.at.x();
        EXPECT_LE(r.bottom() + 1, 600 - 8) << c.at.y();
        dismissFrostedMenu();
    }
    // Pointer near the bottom right: the menu opens above the point and ends left of it.
    FrostedMenuOptions o;
    o.globalPosition = window.mapToGlobal(QPoint(790, 590));
    open(fruit(3), o);
    EXPECT_EQ(panelRect().bottom() + 1, 590 - 6);
    // A 220 wide menu starting at 790 would leave the window, so it is moved to end at the 8 px
    // margin, 792.
    EXPECT_EQ(panelRect().right() + 1, 800 - 8);
}

TEST_F(FrostedMenuTest, LongListsAreCutThroughARowToShowTheyScroll) {
    FrostedMenuOptions o;
    o.menuMaxHeight = 200;
    open(fruit(30), o);
    const int h = panelRect().height();
    EXPECT_LE(h, 200);
    // The visible height ends in the middle of a row (rows are 38 high after a 4 px gap).
    EXPECT_EQ((h - 4) % 38, 19) << h;
}

TEST_F(FrostedMenuTest, EscapeClosesWhileTheMenuHasTheFocus) {
    auto *field = new QLineEdit(&window);
    field->setGeometry(300, 300, 100, 30);
    field->show();
    field->setFocus();
    FrostedMenuOptions keep;
    keep.takeFocus = false;
    Result *r = open(fruit(), keep);
    // Focus moves after the menu opens and not during the call, so the loop runs a little before
    // checking that it did not move.
    QTest::qWait(5);
    EXPECT_EQ(QApplication::focusWidget(), field) << "without takeFocus the focus stays";
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(r->done) << "Escape elsewhere leaves the menu open";
    // Closing from code also completes the menu, so the callback has run by the next line.
    dismissFrostedMenu();
    ASSERT_TRUE(r->done);

    Result *focused = open(fruit());
    ASSERT_TRUE(zd::test::waitUntil([&] { return (QApplication::focusWidget()) == (openFrostedMenuPanel()); })) << "QApplication::focusWidget()";
    // Now the panel itself has the focus, so the same key closes it, with an empty value.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(focused->done);
    EXPECT_FALSE(focused->value.has_value());
    EXPECT_EQ(QApplication::focusWidget(), field) << "focus returns where it was";
}

TEST_F(FrostedMenuTest, ClickOutsideClosesAndStillReachesWhatIsBeneath) {
    QSignalSpy clicked(beneath, &QPushButton::clicked);
    Result *r = open(fruit());
    QTest::mouseClick(beneath, Qt::LeftButton);
    EXPECT_TRUE(r->done);
    EXPECT_FALSE(r->value.has_value());
    EXPECT_EQ(clicked.size(), 1) << "the press went on to the button beneath";
    // A right click outside closes too.
    Result *again = open(fruit());
    // A bare part of the window, away from both buttons and from the menu, which spans x 100 to
    // 319 and y 136 to 257.
    QTest::mouseClick(&window, Qt::RightButton, {}, QPoint(400, 400));
    EXPECT_TRUE(again->done);
}

TEST_F(FrostedMenuTest, OpeningASecondMenuCompletesTheFirstWithNothing) {
    Result *first = open(fruit());
    Result *second = open(fruit(2));
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(first->value.has_value());
    EXPECT_FALSE(second->done);
    // Both menus have a row with this label. row() skips hidden ones, so the click reaches the
    // second menu once the first is off screen.
    QTest::mouseClick(row(QStringLiteral("Fruit 0")), Qt::LeftButton);
    ASSERT_TRUE(second->done);
    EXPECT_EQ(second->value->toInt(), 0);
}

TEST_F(FrostedMenuTest, DisabledEntriesAndSeparatorsChooseNothing) {
    auto entries = fruit(2);
    entries[0].enabled = false;
    entries.insert(entries.begin() + 1, FrostedMenuEntry::separator());
    Result *r = open(entries);
    // The separator takes 7 and the two rows 38 each, which gives 91 with the panel's 8.
    EXPECT_EQ(panelRect().height(), 8 + 38 + 7 + 38);
    // A disabled row is still shown and found by its label, but clicking it neither chooses nor
    // closes.
    QTest::mouseClick(row(QStringLiteral("Fruit 0")), Qt::LeftButton);
    EXPECT_FALSE(r->done);
    QTest::mouseClick(row(QStringLiteral("Fruit 1")), Qt::LeftButton);
    ASSERT_TRUE(r->done);
    EXPECT_EQ(r->value->toInt(), 1);
}

TEST_F(FrostedMenuTest, AnchorThatIsNotShownCompletesEmptyAfterTheTurn) {
    // It has no parent and is not shown, so there is no place on screen to open at.
    QPushButton hidden(QStringLiteral("x"));
    Result *r = open(fruit(), {}, &hidden);
    // The callback does not run inside the opening call, so a caller can finish its own setup
    // first.
    EXPECT_FALSE(r->done) << "asynchronously";
    ASSERT_TRUE(zd::test::waitUntil([&] { return bool(r->done); }));
    EXPECT_FALSE(r->value.has_value());
    EXPECT_FALSE(openFrostedMenuPanel());
}

TEST_F(FrostedMenuTest, SubmenuFliesOutOnHoverAndItsEntriesChoose) {
    auto entries = fruit(2);
    FrostedMenuEntry header;
    header.label = QStringLiteral("Section");
    header.isHeader = true;
    entries.insert(entries.begin(), header);
    FrostedMenuEntry more;
    more.label = QStringLiteral("More");
    more.submenuHint = QStringLiteral("Apples");
    more.children = fruit(3);
    // Shifts the submenu's values to 10, 11 and 12, as its labels are the same as those of the
    // main menu.
    for (auto &c : more.children)
        c.value = c.value->toInt() + 10;
    // Has both a value and children, one level further down, to check which of the two a click
    // uses.
    FrostedMenuEntry nested;
    nested.label = QStringLiteral("Nested");
    nested.value = 99;
    nested.children = fruit(1);
    more.children.push_back(nested);
    entries.push_back(more);
    Result *r = open(entries);
    QWidget *moreRow = row(QStringLiteral("More"));
    ASSERT_TRUE(moreRow);
    QTest::mouseMove(moreRow);
    FrostedPanel *flyout = nullptr;
    // The condition also stores the panel it finds, so flyout is set once the wait succeeds.
    ASSERT_TRUE(zd::test::waitUntil([&] { return bool((flyout = visibleFlyout()) != nullptr); }));
    // The menu spans x 100 to 319, so the flyout starts at 320 - 4 = 316.
    EXPECT_EQ(flyout->geometry().left(), panelRect().right() + 1 - 4) << "overlaps the menu by 4";
    EXPECT_EQ(flyout->width(), 220);
    // Hovering a plain row closes the flyout after 200 ms.
    QTest::mouseMove(row(QStringLiteral("Fruit 0")));
    EXPECT_TRUE(visibleFlyout()) << "not at once";
    ASSERT_TRUE(zd::test::waitUntil([&] { return bool(!visibleFlyout()); }));
    // Entering a header closes it too (every row but separators does).
    QTest::mouseMove(row(QStringLiteral("More")));
    ASSERT_TRUE(zd::test::waitUntil([&] { return bool(visibleFlyout()); }));
    QTest::mouseMove(row(QStringLiteral("Section")));
    ASSERT_TRUE(zd::test::waitUntil([&] { return bool(!visibleFlyout()); }));
    // A tap opens it again; an entry with children inside it is chosen like any other.
    QTest::mouseClick(row(QStringLiteral("More")), Qt::LeftButton);
    QWidget *nestedRow = nullptr;
    ASSERT_TRUE(zd::test::waitUntil([&] { return bool((nestedRow = row(QStringLiteral("Nested"))) != nullptr); }));
    QTest::mouseClick(nestedRow, Qt::LeftButton);
    ASSERT_TRUE(r->done);
    // The nested entry gave its own value: its children did not open a further level.
    EXPECT_EQ(r->value->toInt(), 99);
}

TEST_F(FrostedMenuTest, SubmenuWithoutRoomDrillsInAndTheBackRowReturns) {
    // A flyout beside the menu would need 220 + 220 - 4 = 436, which a width of 300 does not have.
    window.resize(300, 600);
    auto entries = fruit(1);
    FrostedMenuEntry more;
    more.label = QStringLiteral("More");
    more.children = fruit(2);
    // Replaces the index, so the result shows that the submenu's entry was chosen.
    more.children[1].value = 42;
    entries.push_back(more);
    Result *r = open(entries);
    QTest::mouseClick(row(QStringLiteral("More")), Qt::LeftButton);
    QWidget *back = nullptr;
    // The submenu replaces the entries inside the same panel; its back row marks that this has
    // happened.
    ASSERT_TRUE(zd::test::waitUntil([&] { return bool((back = window.findChild<QWidget *>(QStringLiteral("frostedMenuBack"))) && back->isVisible()); }));
    EXPECT_FALSE(visibleFlyout());
    EXPECT_EQ(panelRect().height(), 8 + 38 + 7 + 2 * 38) << "back row, gap, the submenu's entries";
    QTest::mouseClick(back, Qt::LeftButton);
    // Going back brings the parent entries on screen again, and the submenu can be entered a
    // second time.
    ASSERT_TRUE(zd::test::waitUntil([&] { return bool(row(QStringLiteral("More")) != nullptr); }));
    QTest::mouseClick(row(QStringLiteral("More")), Qt::LeftButton);
    QWidget *choice = nullptr;
    ASSERT_TRUE(zd::test::waitUntil([&] { return bool((choice = row(QStringLiteral("Fruit 1"))) != nullptr); }));
    QTest::mouseClick(choice, Qt::LeftButton);
    ASSERT_TRUE(r->done);
    EXPECT_EQ(r->value->toInt(), 42);
}

TEST_F(FrostedMenuTest, WidthFitsLongLabelsChecksAndShortcutsWithinTheWindow) {
    QFont base = window.font();
    // A fixed pixel size keeps the measured widths from following the platform's default font
    // size.
    base.setPixelSize(14);
    std::vector<FrostedMenuEntry> plain = fruit(2);
    // The last two arguments are the limits: at most 784 and at least 220.
    EXPECT_DOUBLE_EQ(frostedMenuFitWidth(plain, base, 784, 220), 220) << "never narrower than asked";
    auto checked = plain;
    checked[0].label = QString(40, QLatin1Char('W'));
    const double wide = frostedMenuFitWidth(checked, base, 784, 220);
    EXPECT_GT(wide, 220);
    checked[0].selected = true;
    checked[0].shortcut = QStringLiteral("Ctrl+Shift+E");
    // The upper limit is raised to 2000 here so that it cannot hide the extra room.
    EXPECT_GT(frostedMenuFitWidth(checked, base, 2000, 220), wide + 16) << "check mark and shortcut add room";
    checked[0].label = QString(400, QLatin1Char('W'));
    EXPECT_DOUBLE_EQ(frostedMenuFitWidth(checked, base, 784, 220), 784) << "at most the window less 16";
    // The open menu takes that width.
    Result *r = open(checked);
    EXPECT_EQ(panelRect().width(), 784);
    // Starting at the anchor's 100, a width of 784 would end at 884. The menu moves left to 8 and
    // ends at 792.
    EXPECT_EQ(panelRect().left(), 8);
    dismissFrostedMenu();
    EXPECT_TRUE(r->done);
}

TEST_F(FrostedMenuTest, MenuButtonReportsTheChoice) {
    QVariant chosen;
    int opened = 0;
    // The entries come from a function and the choice goes to a callback. 180 is the width the
    // menu opens with, and the last callback counts openings.
    auto *button = new FrostedMenuButton(
        QIcon(), QStringLiteral("Insert"), kSurface, kOnSurface, [] { return fruit(2); },
        [&](const QVariant &v) { chosen = v; }, 180, 20, [&] { ++opened; }, &window);
    button->setGeometry(300, 50, 36, 36);
    button->show();
    EXPECT_GE(button->minimumWidth(), 36);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(openFrostedMenuPanel());
    EXPECT_EQ(panelRect().width(), 180);
    QTest::mouseClick(row(QStringLiteral("Fruit 1")), Qt::LeftButton);
    EXPECT_EQ(chosen.toInt(), 1);
}

TEST_F(FrostedMenuTest, RowsLetTheFrostedBackdropShowThrough) {
    // Red content beneath (the menu keeps the window's own palette).
    auto *content = new QWidget(&window);
    // A child widget does not paint its background by default, so without this the red would not
    // appear.
    content->setAutoFillBackground(true);
    QPalette red = content->palette();
    red.setColor(QPalette::Window, Qt::red);
    content->setPalette(red);
    content->setGeometry(window.rect());
    content->show();
    // Created last, it would otherwise stand above the buttons and cover them.
    content->lower();
    open(fruit(2));
    auto *panel = qobject_cast<FrostedPanel *>(openFrostedMenuPanel());
    ASSERT_TRUE(panel);
    QSignalSpy refreshed(panel, &FrostedPanel::backdropRefreshed);
    // The backdrop may be ready already, in which case no further signal need come; the wait is
    // for the other case.
    ASSERT_TRUE(!panel->backdrop().isNull() || refreshed.wait(int(zd::test::kDefaultWaitTimeout.count())));
    QTest::qWait(200); // past the fade-in
    const QImage shot = panel->grab().toImage();
    // A blank spot at the right of the first row: the red window shows through the glass.
    const QColor c = shot.pixelColor(shot.width() - 30, 4 + 19);
    // The surface colour has equal red and green, so a clear surplus of red has to come from the
    // content beneath.
    EXPECT_GT(c.red(), c.green() + 30) << c.name().toStdString();
}

// Works without the fixture, because the window has to be deleted in the middle of the test.
TEST(FrostedMenuLifetime, AWindowClosedWithItsMenuOpenCompletesTheMenuEmpty) {
    auto *window = new QWidget;
    window->resize(400, 300);
    auto *anchor = new QPushButton(QStringLiteral("Open"), window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto task = showFrostedMenu(anchor, fruit(), kOnSurface, kSurface);
    ASSERT_TRUE(openFrostedMenuPanel());
    // Takes the anchor and the open panel with it. The task must still finish, or whoever waits
    // for it would hang.
    delete window;
    EXPECT_FALSE(test::wait(std::move(task)).has_value());
    EXPECT_FALSE(openFrostedMenuPanel());
}

TEST_F(FrostedMenuTest, CustomRowsAndChecks) {
    auto entries = fruit(2);
    entries[1].selected = true;
    // The identifier becomes the row's object name, which is how the row is found below; its
    // accessible name stays the label.
    entries[1].semanticsIdentifier = QStringLiteral("menu.pear");
    FrostedMenuEntry custom;
    // A builder gets a close function and decides itself when to call it and with what value, so
    // this entry needs no value of its own.
    custom.builder = [](QWidget *parent, FrostedMenuEntry::Close close) {
        auto *b = new QPushButton(QStringLiteral("Seven"), parent);
        b->setObjectName(QStringLiteral("customSeven"));
        QObject::connect(b, &QPushButton::clicked, b, [close] { close(7); });
        return b;
    };
    FrostedMenuEntry note;
    // Uses child instead of builder: the widget gets no close function and so cannot choose
    // anything.
    note.child = [](QWidget *parent) { return new QLabel(QStringLiteral("Just a note"), parent); };
    entries.push_back(note);
    entries.push_back(custom);
    Result *r = open(entries);
    // The selected row draws its check mark at the right end; the plain one does not.
    QWidget *plain = row(QStringLiteral("Fruit 0"));
    QWidget *checked = window.findChild<QWidget *>(QStringLiteral("menu.pear"));
    ASSERT_TRUE(plain && checked);
    EXPECT_EQ(checked->accessibleName(), QStringLiteral("Fruit 1"));
    // Counts dark pixels in a strip 16 wide that ends 14 from the right edge, x 190 to 205 in a
    // row 220 wide. The labels are too short to reach it, so dark pixels there come from the check
    // mark.
    const auto inkAtRight = [](QWidget *w) {
        const QImage img = w->grab().toImage();
        int dark = 0;
        for (int x = img.width() - 14 - 16; x < img.width() - 14; ++x)
            for (int y = 0; y < img.height(); ++y)
                dark += img.pixelColor(x, y).lightness() < 128 ? 1 : 0;
        return dark;
    };
    EXPECT_EQ(inkAtRight(plain), 0);
    EXPECT_GT(inkAtRight(checked), 5);
    // The custom row closes the menu with the value it passes; the note row is only shown.
    auto *seven = window.findChild<QPushButton *>(QStringLiteral("customSeven"));
    ASSERT_TRUE(seven);
    QTest::mouseClick(seven, Qt::LeftButton);
    ASSERT_TRUE(r->done);
    EXPECT_EQ(r->value->toInt(), 7);
}
