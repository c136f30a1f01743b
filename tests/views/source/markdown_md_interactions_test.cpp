// The source editor's context menu and selection toolbar: where they go, which rows they
// enable, and how they open, close and hide each other, driven with real mouse events.
#include "views/source/markdown_md_interactions.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// ---- placement

struct MenuCase {
    const char *name;
    // The press and the expected origin are both in the overlay's own coordinates. The origin is
    // the menu's top-left corner.
    QPoint press;
    QSize overlay;
    QPoint origin;
};

class MenuPlacement : public ::testing::TestWithParam<MenuCase> {};

// Calls the static placement function directly, so no window is needed. The case name is streamed
// into the failure text because the points alone don't say which rule broke.
TEST_P(MenuPlacement, StaysInsideTheOverlay) {
    const MenuCase &c = GetParam();
    EXPECT_EQ(MarkdownMdInteractions::contextMenuOrigin(c.press, c.overlay), c.origin) << c.name;
}

// The numbers follow from a menu 260 wide, a margin of 8 and a top at least 388 above the
// overlay's bottom. In the lower right corner x is 800 - 8 - 260 = 532 and y is 600 - 388 = 212.
// When the overlay is too small the margin wins over the far edge: a width of 270 would give x = 2
// and a height of 300 would give y = -88, and both become 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuPlacement,
    ::testing::Values(MenuCase{"at_the_press", {100, 120}, {800, 600}, {100, 120}},
                      // The right edge 8 from the overlay's, the top 388 above its bottom.
                      MenuCase{"lower_right_corner", {790, 590}, {800, 600}, {532, 212}},
                      MenuCase{"narrow_overlay", {100, 10}, {270, 600}, {8, 10}},
                      MenuCase{"short_overlay", {10, 50}, {800, 300}, {10, 8}},
                      MenuCase{"negative_press", {-5, -5}, {800, 600}, {8, 8}}),
    [](const ::testing::TestParamInfo<MenuCase> &info) { return std::string(info.param.name); });

struct ToolbarCase {
    const char *name;
    QSize window;
    // In window coordinates, unlike the global rectangle that updateSelectionToolbar takes.
    QRect selection;
    int width; // the toolbar's own width
    // Left, top and the greatest width the toolbar may have, in that order. The last is 560, or
    // the window's width less 10 on either side when that is smaller, as 380 is for a window of
    // 400.
    MarkdownMdInteractions::ToolbarPlacement placement;
};

class ToolbarPlacement : public ::testing::TestWithParam<ToolbarCase> {};

TEST_P(ToolbarPlacement, AboveOrBelowTheSelection) {
    const ToolbarCase &c = GetParam();
    EXPECT_EQ(MarkdownMdInteractions::toolbarPlacement(c.window, c.selection, c.width), c.placement) << c.name;
}

// In the first case the selection's middle is 400 + 50 = 450, so a toolbar of 304 starts at 450 -
// 152 = 298, and its top is 300 - 94 = 206. Near the top, 20 - 94 would be negative, so it goes to
// 20 + 20 + 50 = 90. At the right edge 990 - 152 = 838 is pulled back to 1000 - 10 - 304 = 686. A
// selection below the window's end is held at 246, which is 300 - 54.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolbarPlacement,
    ::testing::Values(
        // 94 above the selection, centred over it by its own width.
        ToolbarCase{"above", {1000, 700}, {400, 300, 100, 20}, 304, {298, 206, 560}},
        ToolbarCase{"narrow_window", {400, 600}, {100, 300, 50, 20}, 304, {10, 206, 380}},
        // Wider than the window allows: as wide as it may be, 10 from the left edge.
        ToolbarCase{"wider_than_allowed", {400, 600}, {300, 300, 50, 20}, 500, {10, 206, 380}},
        // Near the top it goes 50 below the selection's rectangle.
        ToolbarCase{"near_the_top", {1000, 700}, {300, 20, 40, 20}, 304, {168, 90, 560}},
        ToolbarCase{"right_edge", {1000, 700}, {960, 300, 60, 20}, 304, {686, 206, 560}},
        ToolbarCase{"bottom_edge", {1000, 300}, {100, 600, 60, 20}, 304, {10, 246, 560}}),
    [](const ::testing::TestParamInfo<ToolbarCase> &info) { return std::string(info.param.name); });

TEST(MarkdownMdInteractions, DateAndTimeInEveryLocale) {
    // A default-constructed QLocale copies the current default. It is put back at the end, so the
    // checks between are EXPECT and not ASSERT: an early return would leave German set for later
    // tests in the same process.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German));
    const QDateTime evening(QDate(2026, 3, 5), QTime(21, 7, 30));
    // The German default must not show in the result: the time stays on 24 hours with two digits,
    // and the date keeps its year, month and day characters and its leading zeros.
    EXPECT_EQ(MarkdownMdInteractions::fmtTime(evening), QStringLiteral("21:07"));
    EXPECT_EQ(MarkdownMdInteractions::fmtDate(evening), QStringLiteral("2026年03月05日"));
    EXPECT_EQ(MarkdownMdInteractions::fmtTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0))), QStringLiteral("00:00"));
    QLocale::setDefault(saved);
}

TEST(MarkdownMdInteractions, MenuLabelsByLanguage) {
    const QStringList en = MarkdownMdInteractions::menuLabels(QStringLiteral("en_US"));
    // Has to stop the test on failure, since the at() calls below need the indexes to exist.
    ASSERT_EQ(en.size(), 17);
    EXPECT_EQ(en.at(0), QStringLiteral("Copy"));
    EXPECT_EQ(en.at(14), QStringLiteral("Link…"));
    EXPECT_EQ(en.at(16), QStringLiteral("Insert current time"));
    // A language without its own labels falls back to the whole English list.
    EXPECT_EQ(MarkdownMdInteractions::menuLabels(QStringLiteral("fr_FR")), en);
    const QStringList de = MarkdownMdInteractions::menuLabels(QStringLiteral("de_DE"));
    EXPECT_EQ(de.at(3), QStringLiteral("Alle auswählen"));
    EXPECT_EQ(de.at(14), QStringLiteral("Link…"));
    const QStringList zh = MarkdownMdInteractions::menuLabels(QStringLiteral("zh_CN"));
    EXPECT_EQ(zh.at(13), QStringLiteral("任务列表"));
    EXPECT_EQ(zh.at(14), QStringLiteral("超链接…"));
}

// ---- on screen

class MarkdownChromeTest : public ::testing::Test {
protected:
    // The rows are looked up by their English labels, so the default locale is set before any menu
    // is built. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        m_field = new QPlainTextEdit(m_window);
        m_field->setPlainText(QStringLiteral("alpha beta gamma\nsecond line"));
        layout->addWidget(m_field);
        m_window->resize(800, 600);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    }
    // The interactions go first, while the window that holds their menu and toolbar still exists.
    // Deleting the window also deletes the field, its child.
    void TearDown() override {
        delete m_interactions;
        delete m_window;
        QLocale::setDefault(QLocale::c());
    }
    // Every callback set here appends its name to m_ran, so a test can check both which commands
    // ran and in what order. Commands without a callback here, such as italic, are not clicked by
    // the tests. The date and time rows share insertText, hence the text in its entry.
    MarkdownMenuActions countingActions() {
        MarkdownMenuActions a;
        a.copy = [this] { m_ran << QStringLiteral("copy"); };
        a.cut = [this] { m_ran << QStringLiteral("cut"); };
        a.paste = [this] { m_ran << QStringLiteral("paste"); };
        a.selectAll = [this] { m_ran << QStringLiteral("selectAll"); };
        a.bold = [this] { m_ran << QStringLiteral("bold"); };
        a.link = [this] { m_ran << QStringLiteral("link"); };
        a.insertText = [this](const QString &text) { m_ran << QStringLiteral("insert ") + text; };
        return a;
    }
    // Copy and cut are always enabled and paste is up to the caller, so the tests can see one
    // button change between updates. Bold and paste are the commands that leave a trace in m_ran.
    MarkdownToolbarActions toolbarActions(bool canPaste) {
        MarkdownToolbarActions a;
        a.canCopy = a.canCut = true;
        a.canPaste = canPaste;
        a.bold = [this] { m_ran << QStringLiteral("bold"); };
        a.paste = [this] { m_ran << QStringLiteral("paste"); };
        return a;
    }
    // Asks for the rows anew on each call, because a reopened menu may have other row widgets. The
    // label must match exactly, including the single ellipsis character in "Link…". Gives null
    // when no row matches or no menu is open to list rows.
    MarkdownChromeButton *row(const QString &label) {
        for (MarkdownChromeButton *r : m_interactions->menuRows())
            if (r->label() == label)
                return r;
        return nullptr;
    }
    // A made-up selection in global coordinates, with no text selected behind it. It lies more
    // than 94 below the window's top, so the toolbar goes above it, and it still does when a test
    // moves it down by 60.
    QRect selectionRect() const { return {m_field->mapToGlobal(QPoint(200, 200)), QSize(60, 18)}; }

    QWidget *m_window = nullptr;
    QPlainTextEdit *m_field = nullptr;
    // Created with the fixture, which gtest builds anew for each test, so no open menu or toolbar
    // carries over from another test.
    MarkdownMdInteractions *m_interactions = new MarkdownMdInteractions;
    QStringList m_ran;
};

TEST_F(MarkdownChromeTest, MenuEnablesRowsBySelectionAndClipboard) {
    // Tall enough for the whole menu below the press.
    m_window->resize(800, 1000);
    // The two flags stand for a selection and for text to paste. With both false, the first three
    // rows have nothing to work on.
    m_interactions->showMarkdownContextMenuAt(m_field, m_window->mapToGlobal(QPoint(100, 100)), false, false,
                                              Qt::black, countingActions());
    ASSERT_TRUE(m_interactions->menuOpen());
    QWidget *menu = m_interactions->contextMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    // The menu's parent is the barrier, and the barrier's parent is the window. Since the barrier
    // starts at the window's origin, the menu's position can be compared with window coordinates.
    EXPECT_EQ(menu->parentWidget()->parentWidget(), m_window);
    EXPECT_EQ(menu->pos(), QPoint(100, 100));
    // QRect::bottom() is the last row of pixels inside the rectangle, so one is added to get the
    // edge itself.
    EXPECT_LE(menu->geometry().bottom() + 1, 1000 - 8);
    EXPECT_EQ(menu->width(), 260);
    const std::vector<MarkdownChromeButton *> rows = m_interactions->menuRows();
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_FALSE(rows.back()->visibleRegion().isEmpty()) << "the last row is cut off";
    EXPECT_FALSE(rows.at(0)->isEnabled()); // Copy
    EXPECT_FALSE(rows.at(1)->isEnabled()); // Cut
    EXPECT_FALSE(rows.at(2)->isEnabled()); // Paste
    for (size_t i = 3; i < rows.size(); ++i)
        EXPECT_TRUE(rows.at(i)->isEnabled()) << rows.at(i)->label().toStdString();
    // A dimmed row ignores the click and the menu stays.
    QTest::mouseClick(rows.at(0), Qt::LeftButton);
    // A menu closes only after the click's event, so pending events are run first. Without this, a
    // close that was wrongly queued would go unnoticed by the check below.
    QApplication::processEvents();
    EXPECT_TRUE(m_ran.isEmpty());
    EXPECT_TRUE(m_interactions->menuOpen());

    // With a selection and text on the clipboard all rows are enabled.
    m_interactions->showMarkdownContextMenuAt(m_field, m_window->mapToGlobal(QPoint(100, 100)), true, true,
                                              Qt::black, countingActions());
    for (MarkdownChromeButton *r : m_interactions->menuRows())
        EXPECT_TRUE(r->isEnabled()) << r->label().toStdString();
    QTest::mouseClick(row(QStringLiteral("Copy")), Qt::LeftButton);
    // No waiting here: the command has run by the time the click returns, and just the closing
    // comes later.
    EXPECT_EQ(m_ran, QStringList{QStringLiteral("copy")});
    // The menu closes after the click's event.
    ASSERT_TRUE(waitUntil([&] { return !m_interactions->menuOpen() && !m_interactions->contextMenu(); }));
    // Waited for separately, because the barrier can outlive the moment when the menu counts as
    // closed. One left behind would keep covering the window.
    EXPECT_TRUE(waitUntil([&] { return m_window->findChild<QWidget *>(QStringLiteral("markdownMenuBarrier")) == nullptr; }));
}

TEST_F(MarkdownChromeTest, MenuRowsRunTheirCommandsAndInsertDateAndTime) {
    // Each row closes its menu after the click, so every call but the first has to wait until
    // menuOpen() is false. Otherwise the late close could hit the newly opened menu.
    const auto open = [&] {
        m_interactions->showMarkdownContextMenuAt(m_field, m_window->mapToGlobal(QPoint(50, 50)), true, true, Qt::black,
                                                  countingActions());
    };
    open();
    QTest::mouseClick(row(QStringLiteral("Link…")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_interactions->menuOpen(); }));
    open();
    QTest::mouseClick(row(QStringLiteral("Insert current date")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_interactions->menuOpen(); }));
    open();
    QTest::mouseClick(row(QStringLiteral("Insert current time")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_interactions->menuOpen(); }));
    ASSERT_EQ(m_ran.size(), 3);
    EXPECT_EQ(m_ran.at(0), QStringLiteral("link"));
    // The clock supplies the value, so the test checks its shape alone: four digits for the year,
    // two for month and day.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^insert \\d{4}年\\d{2}月\\d{2}日$")).match(m_ran.at(1)).hasMatch())
        << m_ran.at(1).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^insert \\d{2}:\\d{2}$")).match(m_ran.at(2)).hasMatch())
        << m_ran.at(2).toStdString();
}

TEST_F(MarkdownChromeTest, PressOutsideTheMenuClosesIt) {
    // The same press as the "lower_right_corner" case, now with a real menu whose height depends
    // on its rows.
    m_interactions->showMarkdownContextMenuAt(m_field, m_window->mapToGlobal(QPoint(790, 590)), false, false,
                                              Qt::black, countingActions());
    QWidget *menu = m_interactions->contextMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->x() + menu->width(), 800 - 8);
    // At least 388 above the bottom, and all of it inside the overlay with its margin.
    EXPECT_LE(menu->y(), 600 - 388);
    EXPECT_GE(menu->y(), 8);
    // The menu ends 8 above the window's bottom, at 592, as long as it fits. One higher than 584
    // would start at 8 and end at 8 plus its height.
    EXPECT_EQ(menu->geometry().bottom() + 1, std::max(600 - 8, 8 + menu->height()));
    const std::vector<MarkdownChromeButton *> rows = m_interactions->menuRows();
    ASSERT_EQ(rows.size(), 17u);
    // Too many rows for the window: they scroll, and the last one can be brought into view.
    auto *scroll = menu->findChild<QScrollArea *>(QStringLiteral("markdownContextMenuRows"));
    ASSERT_TRUE(scroll);
    scroll->ensureWidgetVisible(rows.back(), 0, 0);
    // Mapped to the window so that it can be compared with the menu's geometry, which is relative
    // to a barrier at the same origin.
    const QPoint lastBottom = rows.back()->mapTo(m_window, QPoint(0, rows.back()->height()));
    EXPECT_LE(lastBottom.y(), menu->geometry().bottom() + 1) << "the last row is out of reach";
    EXPECT_GE(rows.back()->mapTo(m_window, QPoint(0, 0)).y(), menu->y());
    // A press on the menu's own padding keeps it.
    QTest::mousePress(menu, Qt::LeftButton, {}, QPoint(5, 2));
    QTest::mouseRelease(menu, Qt::LeftButton, {}, QPoint(5, 2));
    EXPECT_TRUE(m_interactions->menuOpen());
    // The rows scroll: the last one can be reached.
    MarkdownChromeButton *last = m_interactions->menuRows().back();
    scroll->ensureWidgetVisible(last);
    QApplication::processEvents();
    EXPECT_FALSE(last->visibleRegion().isEmpty());
    QWidget *barrier = menu->parentWidget();
    // The menu starts at x = 532, so (20, 20) is well outside it. The press alone closes the menu,
    // with no release and no wait, and runs no command.
    QTest::mousePress(barrier, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(m_interactions->menuOpen());
    EXPECT_TRUE(m_ran.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return m_window->findChild<QWidget *>(QStringLiteral("markdownMenuBarrier")) == nullptr; }));
}

TEST_F(MarkdownChromeTest, ToolbarFollowsTheSelectionAndGivesWayToTheMenu) {
    m_interactions->updateSelectionToolbar(m_field, toolbarActions(false), selectionRect());
    QWidget *toolbar = m_interactions->selectionToolbar();
    ASSERT_TRUE(toolbar && toolbar->isVisible());
    EXPECT_EQ(toolbar->parentWidget(), m_window);
    const QRect local(m_window->mapFromGlobal(selectionRect().topLeft()), selectionRect().size());
    // Uses the toolbar's real width, because centring depends on it. The expected position then
    // comes from the same function the cases above check with fixed numbers.
    const auto placement = MarkdownMdInteractions::toolbarPlacement(m_window->size(), local, toolbar->width());
    EXPECT_EQ(toolbar->pos(), QPoint(placement.left, placement.top));
    const std::vector<MarkdownChromeButton *> buttons = m_interactions->toolbarButtons();
    ASSERT_EQ(buttons.size(), 8u);
    QStringList tips;
    for (MarkdownChromeButton *b : buttons)
        tips << b->toolTip();
    // The tips are the same Chinese words although the fixture's locale is English: unlike the
    // menu's labels, they don't follow the language.
    EXPECT_EQ(tips, (QStringList{QStringLiteral("复制"), QStringLiteral("剪切"), QStringLiteral("粘贴"), QStringLiteral("加粗"),
                                 QStringLiteral("斜体"), QStringLiteral("下划线"), QStringLiteral("删除线"), QStringLiteral("链接")}));
    EXPECT_TRUE(buttons.at(0)->isEnabled());
    EXPECT_TRUE(buttons.at(1)->isEnabled());
    EXPECT_FALSE(buttons.at(2)->isEnabled()); // nothing to paste
    // The space after paste.
    EXPECT_EQ(buttons.at(3)->x() - buttons.at(2)->geometry().right() - 1, 2 + 6);

    // Moved with the selection, then hidden without one.
    const QRect lower = selectionRect().translated(0, 60);
    m_interactions->updateSelectionToolbar(m_field, toolbarActions(true), lower);
    EXPECT_EQ(m_interactions->selectionToolbar(), toolbar) << "the toolbar is reused while shown";
    // Both rectangles leave room above, so the toolbar moves by exactly as much as the selection
    // does.
    EXPECT_EQ(toolbar->y(), placement.top + 60);
    EXPECT_TRUE(m_interactions->toolbarButtons().at(2)->isEnabled());
    m_interactions->updateSelectionToolbar(m_field, toolbarActions(true), std::nullopt);
    EXPECT_EQ(m_interactions->selectionToolbar(), nullptr);
    EXPECT_FALSE(m_interactions->selectionRect());

    // The menu hides the toolbar, and none shows while the menu is open.
    m_interactions->updateSelectionToolbar(m_field, toolbarActions(true), selectionRect());
    ASSERT_TRUE(m_interactions->selectionToolbar());
    m_interactions->showMarkdownContextMenuAt(m_field, m_window->mapToGlobal(QPoint(10, 10)), true, true, Qt::black,
                                              countingActions());
    EXPECT_EQ(m_interactions->selectionToolbar(), nullptr);
    m_interactions->updateSelectionToolbar(m_field, toolbarActions(true), selectionRect());
    EXPECT_EQ(m_interactions->selectionToolbar(), nullptr);
    m_interactions->removeContextMenu();
    // A fresh update after the menu is gone brings the toolbar back.
    m_interactions->updateSelectionToolbar(m_field, toolbarActions(true), selectionRect());
    EXPECT_NE(m_interactions->selectionToolbar(), nullptr);
    // Takes down the toolbar while it is showing. TearDown deletes the object afterwards, so
    // deleting it after dispose() has to work too.
    m_interactions->dispose();
    EXPECT_EQ(m_interactions->selectionToolbar(), nullptr);
    EXPECT_FALSE(m_interactions->menuOpen());
}

TEST_F(MarkdownChromeTest, ToolbarButtonsFillThePaintedPillCentredOverTheSelection) {
    MarkdownToolbarActions actions = toolbarActions(true);
    // A strong orange that can be told from the window's and the field's colours in the picture
    // below.
    actions.paper = QColor(255, 200, 120);
    m_interactions->updateSelectionToolbar(m_field, actions, selectionRect());
    QWidget *toolbar = m_interactions->selectionToolbar();
    ASSERT_TRUE(toolbar && toolbar->isVisible());
    const std::vector<MarkdownChromeButton *> buttons = m_interactions->toolbarButtons();
    ASSERT_EQ(buttons.size(), 8u);
    // One row from the left inset to the right one: no empty room in the pill.
    EXPECT_EQ(buttons.front()->pos(), QPoint(6, 2));
    for (MarkdownChromeButton *b : buttons)
        EXPECT_EQ(b->y(), 2);
    EXPECT_EQ(toolbar->width() - buttons.back()->geometry().right() - 1, 6);
    EXPECT_EQ(toolbar->height(), buttons.front()->height() + 2 * 2);
    EXPECT_LE(toolbar->width(), 560);
    // The pill's middle is over the selection's middle.
    const QRect selection(m_window->mapFromGlobal(selectionRect().topLeft()), selectionRect().size());
    // QRect::center() rounds to whole pixels, so widths of different parity can put the two
    // middles one apart.
    EXPECT_NEAR(toolbar->geometry().center().x(), selection.center().x(), 1);

    // In the window's picture every button stands on the pill's paper, and the paper ends
    // where the pill does.
    const QImage shot = m_window->grab().toImage();
    // On a scaled screen the picture has more pixels than the window has units, so window points
    // are multiplied by this before a pixel is read.
    const qreal ratio = shot.devicePixelRatio();
    const auto colourAt = [&](QPoint windowPoint) {
        return shot.pixelColor(int(windowPoint.x() * ratio), int(windowPoint.y() * ratio));
    };
    // Allows 8 per channel for blending. White still fails, its green being 55 away and its blue
    // 135.
    const auto isPaper = [&](const QColor &c) {
        return std::abs(c.red() - 255) <= 8 && std::abs(c.green() - 200) <= 8 && std::abs(c.blue() - 120) <= 8;
    };
    for (MarkdownChromeButton *b : buttons) {
        const QPoint corner = b->mapTo(m_window, QPoint(3, 3));
        EXPECT_TRUE(isPaper(colourAt(corner))) << "button at " << b->x() << " on " << colourAt(corner).name().toStdString();
    }
    // Sampled at half height, where rounded ends reach furthest out. Three pixels inside either
    // end must be paper and four pixels outside must not.
    const int middle = toolbar->geometry().center().y();
    EXPECT_TRUE(isPaper(colourAt(QPoint(toolbar->x() + 3, middle))));
    EXPECT_TRUE(isPaper(colourAt(QPoint(toolbar->geometry().right() - 3, middle))));
    EXPECT_FALSE(isPaper(colourAt(QPoint(toolbar->geometry().right() + 4, middle))));
    EXPECT_FALSE(isPaper(colourAt(QPoint(toolbar->x() - 4, middle))));
}

TEST_F(MarkdownChromeTest, ToolbarTapKeepsTheToolbarForTheNextUpdateOnly) {
    m_interactions->updateSelectionToolbar(m_field, toolbarActions(true), selectionRect());
    QWidget *toolbar = m_interactions->selectionToolbar();
    ASSERT_TRUE(toolbar);
    QTest::mouseClick(m_interactions->toolbarButtons().at(3), Qt::LeftButton); // bold
    EXPECT_EQ(m_ran, QStringList{QStringLiteral("bold")});
    // The update the command brings leaves the toolbar as it was.
    m_interactions->updateSelectionToolbar(m_field, toolbarActions(true), std::nullopt);
    EXPECT_EQ(m_interactions->selectionToolbar(), toolbar);
    // After the tap's event, updates work again.
    QApplication::processEvents();
    m_interactions->updateSelectionToolbar(m_field, toolbarActions(true), std::nullopt);
    EXPECT_EQ(m_interactions->selectionToolbar(), nullptr);
}

TEST_F(MarkdownChromeTest, SelectionRectangleOnScreen) {
    EXPECT_FALSE(MarkdownMdInteractions::computeSelectionGlobalRect(m_field)) << "a collapsed caret has none";
    QTextCursor c = m_field->textCursor();
    // In "alpha beta gamma" the word starts at 6 and ends before 10. textCursor() returns a copy,
    // so the selection takes effect with setTextCursor.
    c.setPosition(6);
    c.setPosition(10, QTextCursor::KeepAnchor); // "beta"
    m_field->setTextCursor(c);
    const std::optional<QRect> rect = MarkdownMdInteractions::computeSelectionGlobalRect(m_field);
    ASSERT_TRUE(rect);
    const QRect viewport(m_field->viewport()->mapToGlobal(QPoint(0, 0)), m_field->viewport()->size());
    EXPECT_TRUE(viewport.contains(*rect)) << rect->x() << "," << rect->y();
    const QFontMetrics fm(m_field->font());
    EXPECT_NEAR(rect->width(), fm.horizontalAdvance(QStringLiteral("beta")), 2);
    EXPECT_GE(rect->height(), fm.height() - 1);
    // Two lines: the rectangle spans both.
    c.setPosition(8);
    // The first line has 16 characters and its break, so the second starts at 17. Positions 8 to
    // 20 select "ta gamma", the break and "sec".
    c.setPosition(20, QTextCursor::KeepAnchor);
    m_field->setTextCursor(c);
    const std::optional<QRect> tall = MarkdownMdInteractions::computeSelectionGlobalRect(m_field);
    ASSERT_TRUE(tall);
    EXPECT_GE(tall->height(), 2 * fm.height() - 2);
    // The selection is still there, but a hidden field has no place on screen to report.
    m_field->hide();
    EXPECT_FALSE(MarkdownMdInteractions::computeSelectionGlobalRect(m_field));
}

} // namespace
} // namespace zd
