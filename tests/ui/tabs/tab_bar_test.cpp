// The tab strip on its own: how wide its tabs are, what shows at a tab's right end, the
// active tab's edge line, the presses of the mouse buttons, and the preview card's shape.
#include "ui/tabs/tab_bar.h"
#include "ui/tabs/tab_preview_card.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <vector>

namespace zd {
namespace {

// Writes down each request as text, so a test can compare what was asked and in which order. It
// closes and moves no tab, and it drops hover and leave, which mouse events may raise on the side.
struct Recorded : TabBarActions {
    std::vector<std::string> calls;
    void activateTab(int i) override { calls.push_back("activate " + std::to_string(i)); }
    void closeTab(int i) override { calls.push_back("close " + std::to_string(i)); }
    void showTabMenu(int i, QPoint) override { calls.push_back("menu " + std::to_string(i)); }
    void hoverTab(int) override {}
    void leaveTab(int) override {}
    void dropTab(int from, int onto) override { calls.push_back("drop " + std::to_string(from) + " " + std::to_string(onto)); }
    void tearOutTab(int i) override { calls.push_back("tear " + std::to_string(i)); }
    void newNote() override { calls.push_back("new"); }
    void showNewNoteMenu(QPoint) override { calls.push_back("new menu"); }
    void showMoreMenu(QWidget *) override { calls.push_back("more"); }
};

TEST(TabBarWidths, FollowTheStripAndTheTabCount) {
    struct Case {
        int strip, count, width;
    };
    // With a tab present the widths stay between 48 and 200: one tab in 300 px stops at 200, and
    // twelve in 545 would get about 45 each, so they take 48 and overflow the strip. No tabs gives
    // 0.
    const std::vector<Case> cases{{300, 1, 200}, {100, 1, 80}, {545, 10, 50}, {545, 12, 48}, {2000, 3, 200}, {545, 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(tabWidthFor(c.strip, c.count), c.width) << c.strip << " px, " << c.count << " tabs";
}

TEST(TabBarEdge, OnlyAPaperAsBrightAsTheSurfaceGetsAnEdgeLine) {
    const std::optional<QColor> same = adaptivePaperEdgeColor(QColor(0xF5, 0xF5, 0xF5), QColor(0xF5, 0xF5, 0xF5));
    ASSERT_TRUE(same);
    EXPECT_NEAR(same->alphaF(), 0.22, 0.005);
    EXPECT_FALSE(adaptivePaperEdgeColor(QColor(Qt::white), QColor(0x20, 0x20, 0x20)));
}

class TabBarPresses : public ::testing::Test {
protected:
    // Index 0 is active, index 1 dirty and index 2 neither, so each kind of tab end has a tab to
    // show it.
    void SetUp() override {
        bar = new TabBar(actions);
        bar->resize(600, TabBar::kHeight);
        bar->setTabs({{QStringLiteral("One"), false, Qt::white}, {QStringLiteral("Two"), true, Qt::white},
                      {QStringLiteral("Three"), false, Qt::white}},
                     0);
        bar->show();
        QApplication::processEvents();
    }
    // The bar has no parent, so it is deleted by hand, and before `actions`, which it was given to
    // call.
    void TearDown() override { delete bar; }
    Recorded actions;
    TabBar *bar = nullptr;
};

TEST_F(TabBarPresses, PrimaryActivatesMiddleClosesSecondaryOpensTheMenu) {
    TabWithPopout *second = bar->tab(1);
    // The recorder closes nothing, so `second` is still there for the press after the middle one.
    QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(12, 18));
    QTest::mouseClick(second, Qt::MiddleButton, Qt::NoModifier, QPoint(12, 18));
    QTest::mouseClick(second, Qt::RightButton, Qt::NoModifier, QPoint(12, 18));
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"activate 1", "close 1", "menu 1"}));
}

TEST_F(TabBarPresses, TheCloseButtonOfTheActiveTabClosesWithoutActivating) {
    ASSERT_TRUE(bar->tab(0)->closeButton()->isVisible());
    EXPECT_FALSE(bar->tab(1)->closeButton()->isVisible()) << "an inactive tab away from the pointer shows its close button";
    // No "activate 0" may show up: the button keeps the click from the tab beneath it.
    QTest::mouseClick(bar->tab(0)->closeButton(), Qt::LeftButton);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"close 0"}));
}

TEST_F(TabBarPresses, ANarrowInactiveTabShowsNothingAtItsEndAndAWideDirtyOneItsDot) {
    EXPECT_EQ(bar->tab(1)->actionSlot(), TabActionSlot::dirtyDot);
    EXPECT_EQ(bar->tab(2)->actionSlot(), TabActionSlot::empty);
    // `none` is not the `empty` of tab 2: a narrow inactive tab gives the first, even when dirty,
    // and a wide one with nothing to show gives the second.
    bar->tab(1)->setFixedWidth(60);
    EXPECT_EQ(bar->tab(1)->actionSlot(), TabActionSlot::none);
    EXPECT_EQ(bar->tab(0)->actionSlot(), TabActionSlot::close);
}

TEST_F(TabBarPresses, ADragDroppedFarBelowTheBarTearsTheTabOutAndCloseByDoesNothing) {
    TabWithPopout *first = bar->tab(0);
    const auto dragTo = [&](int belowBottom) {
        QTest::mousePress(first, Qt::LeftButton, Qt::NoModifier, QPoint(20, 18));
        // The press must be held past the long-press time before the tab lifts; 100 ms are added
        // for the timer to fire.
        QTest::qWait(TabWithPopout::kLongPressMs + 100);
        EXPECT_TRUE(first->dragging());
        // The image's top edge ends `belowBottom` pixels under the bar (grabbed 18 down).
        const QPoint at(20, TabBar::kHeight + belowBottom + 18);
        QTest::mouseMove(first, at);
        QTest::mouseRelease(first, Qt::LeftButton, Qt::NoModifier, at);
    };
    dragTo(50);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"activate 0"}));
    // The distance that tears a tab out lies between 50 and 70 px. Each drag also brings one
    // activation, which is why the 50 px drag left a call behind.
    dragTo(70);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"activate 0", "activate 0", "tear 0"}));
}

TEST(TabBarScroll, TheActiveTabIsScrolledIntoViewAndTheWheelMovesTheStrip) {
    Recorded actions;
    TabBar bar(actions);
    bar.resize(400, TabBar::kHeight);
    bar.show();
    QList<TabBarItem> items;
    for (int i = 0; i < 12; ++i)
        items.append({QStringLiteral("Tab %1").arg(i), false, Qt::white});
    bar.setTabs(items, 0);
    QApplication::processEvents();
    EXPECT_EQ(bar.tab(0)->width(), 48) << "tabs that do not fit are as narrow as they go";
    // Twelve tabs of 48 px need 576 in a bar of 400, so making the last one active has to scroll
    // the strip.
    bar.setTabs(items, 11);
    QScrollArea *strip = bar.strip();
    // Counts a tab as shown only if all of it lies in the viewport; one cut at the edge is not.
    const auto shown = [&](int i) {
        const QRect inViewport(bar.tab(i)->mapTo(strip->viewport(), QPoint(0, 0)), bar.tab(i)->size());
        return strip->viewport()->rect().contains(inViewport);
    };
    QTest::qWait(400);
    EXPECT_TRUE(shown(11)) << "the active rightmost tab stayed out of view";
    EXPECT_FALSE(shown(0));
    const int before = strip->horizontalScrollBar()->value();
    // One notch of a vertical wheel, 120 in angle units, moves the strip 120 px towards its start,
    // stopped at 0. sendEvent() delivers at once, so the value is read without a wait.
    QWheelEvent wheel(QPointF(50, 10), strip->viewport()->mapToGlobal(QPointF(50, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &wheel);
    EXPECT_EQ(strip->horizontalScrollBar()->value(), std::max(0, before - 120));
}

TEST(TabBarPaint, TheActiveTabsFeetReachUnderItsNeighbours) {
    Recorded actions;
    TabBar bar(actions);
    bar.resize(600, TabBar::kHeight);
    bar.show();
    bar.setTabs({{QStringLiteral("Left"), false, QColor(Qt::red)}, {QStringLiteral("Mid"), false, QColor(Qt::red)},
                 {QStringLiteral("Right"), false, QColor(Qt::red)}},
                1);
    QApplication::processEvents();
    TabWithPopout *left = bar.tab(0);
    TabWithPopout *mid = bar.tab(1);
    // The picture is taken of the tabs' common parent, since the feet are looked for outside the
    // middle tab's own rectangle.
    QWidget *row = mid->parentWidget();
    const QImage picture = row->grab().toImage();
    // On a scaled screen the picture has more pixels than the widget has units, so each point is
    // multiplied by the ratio.
    const qreal ratio = picture.devicePixelRatio();
    const auto at = [&](QPoint p) { return picture.pixelColor(int(p.x() * ratio), int(p.y() * ratio)); };
    // 5 pixels into the left neighbour, near the bottom: the middle tab's paper.
    EXPECT_EQ(at(QPoint(mid->x() - 5, TabBar::kHeight - 2)), QColor(Qt::red));
    // The top of the neighbour stays the bar's surface.
    EXPECT_NE(at(QPoint(left->x() + left->width() / 2, 3)), QColor(Qt::red));
}

TEST(TabPreview, TheCardIs280WideAtItsAspectAndCutsThePreviewOff) {
    auto *text = new QLabel(QStringLiteral("line\n").repeated(200));
    TabPreviewCard card(text);
    EXPECT_EQ(card.cardRect().width(), 280);
    EXPECT_EQ(card.cardRect().height(), 389);
    EXPECT_TRUE(card.testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_EQ(card.preview(), text);
    // The preview keeps its own height; the card shows its top only.
    EXPECT_GT(text->height(), card.cardRect().height());
    // The label sits in a widget inside the card, inset by 1 px a side to 278 by 387, which cuts
    // off the taller text.
    EXPECT_EQ(text->parentWidget()->geometry(), card.cardRect().adjusted(1, 1, -1, -1));
}

} // namespace
} // namespace zd
