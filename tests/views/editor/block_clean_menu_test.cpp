// The block menu: where it stands inside the window, how tall it gets, and, with real clicks,
// that a chosen entry completes it once, a disabled entry does nothing and a click outside
// dismisses it while still reaching the view below.
#include "views/editor/block_clean_menu.h"

#include "theme/colors.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QPushButton>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace zd {
namespace {

// Checks the block menu at three levels: the function that places and sizes it, the function that
// derives its colours, and the menu itself, opened in a shown window and used with mouse events.
// The two builders here make the entries, whose ids also name the rows that tests look up and
// click. The fixture records each completion in results, so a test can tell no answer, one answer
// and a repeated one apart. The panel may outlive the click that closes it, so tests hold it in a
// QPointer and wait for null before they count the answers.
BlockMenuItem cleanItem(const QString &id, const QString &label, bool enabled = true, bool danger = false,
                        std::optional<QString> trailing = std::nullopt) {
    BlockMenuItem item;
    item.id = id;
    item.icon = 0xE3C9;
    item.label = label;
    item.enabled = enabled;
    item.danger = danger;
    item.trailing = std::move(trailing);
    return item;
}

// Puts a separator after each of the first entries: 12 entries with 2 separators give 14 items,
// with lines after e0 and e1. More separators than entries has no further effect.
std::vector<BlockMenuItem> cleanMenuItems(int entries, int separators) {
    std::vector<BlockMenuItem> items;
    for (int i = 0; i < entries; ++i) {
        items.push_back(cleanItem(QStringLiteral("e%1").arg(i), QStringLiteral("Entry %1").arg(i)));
        if (i < separators)
            items.push_back(BlockMenuItem::separator());
    }
    return items;
}

// The full height is 8 plus 34 for each entry and 9 for each separator, the width is 220, and the
// menu keeps 8 pixels from the window's edges where it can.
TEST(BlockCleanMenuGeometry, StaysInsideTheWindowAndScrollsWhenTooTall) {
    struct Case {
        const char *name;
        QSizeF window;
        QPointF at;
        int entries, separators;
        QRectF expected;
    };
    // At x 950 the menu moves left to 1000 - 8 - 220 = 772. Twelve entries need 434, so a window
    // of 300 caps them at 300 - 16 = 284. A window of 100 would leave 84, but the height stops
    // shrinking at 102, three rows, and passes the lower edge. In a window 200 wide the right
    // limit would be -28, so the left margin of 8 wins.
    const std::vector<Case> cases{
        {"at the pointer", {1000, 800}, {100, 120}, 3, 1, {100, 120, 220, 8 + 3 * 34 + 9}},
        {"50 px from the right edge", {1000, 800}, {950, 100}, 2, 0, {772, 100, 220, 76}},
        {"tall list in a low window", {1000, 300}, {10, 10}, 12, 2, {10, 8, 220, 284}},
        {"tall list in a tiny window", {1000, 100}, {10, 10}, 12, 2, {10, 8, 220, 102}},
        {"near the bottom", {1000, 800}, {10, 780}, 3, 0, {10, 800 - 8 - 110, 220, 110}},
        {"narrow window", {200, 800}, {150, 10}, 1, 0, {8, 10, 220, 42}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF box = blockCleanMenuGeometry(c.window, c.at, cleanMenuItems(c.entries, c.separators));
        EXPECT_EQ(box, c.expected) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    }
    EXPECT_EQ(blockCleanMenuGeometry({1000, 2000}, {0, 0}, cleanMenuItems(12, 2)).height(), 434)
        << "8 + 12 × 34 + 2 × 9";
}

// The shades are the ink at fixed opacities, while danger is held to its contrast with the
// surface, so it has to work on light, dark and tinted pages.
TEST(BlockCleanMenuColors, InkShadesAndAReadableDanger) {
    for (const auto &[ink, surface] : {std::pair{QColor(Qt::black), QColor(Qt::white)},
                                       std::pair{QColor(Qt::white), QColor(0x20, 0x20, 0x20)},
                                       std::pair{QColor(0x30, 0x20, 0x10), QColor(0xF5, 0xE6, 0xC8)}}) {
        const BlockCleanMenuColors colors = blockCleanMenuColors(ink, surface);
        EXPECT_NEAR(colors.label.alphaF(), 0.92, 0.01);
        EXPECT_NEAR(colors.icon.alphaF(), 0.85, 0.01);
        EXPECT_NEAR(colors.disabled.alphaF(), 0.30, 0.01);
        EXPECT_NEAR(colors.highlight.alphaF(), 0.08, 0.01);
        EXPECT_NEAR(colors.trailing.alphaF(), 0.60, 0.01);
        // rgb() leaves the opacity out, so this compares the colour alone.
        EXPECT_EQ(colors.label.rgb(), ink.rgb());
        // The small allowance is for floating-point rounding when a colour sits right at 3:1.
        EXPECT_GE(contrastRatio(colors.danger, surface), 3.0 - 1e-6) << surface.name().toStdString();
    }
}

class BlockCleanMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(600, 400);
        below = new QPushButton(QStringLiteral("below"), &window);
        // Lies right of and below the menus opened near the top left corner, so a click on it is a
        // click outside the menu.
        below->setGeometry(400, 300, 120, 40);
        window.show();
        // Global positions are only dependable once the window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Takes a position inside the window and converts it to the global one the menu expects.
    // Results are cleared first, so the counts in a test belong to the latest menu alone.
    QWidget *open(std::vector<BlockMenuItem> items, QPoint at) {
        results.clear();
        return openBlockCleanMenu(&window, Qt::black, std::move(items), Qt::white, window.mapToGlobal(at),
                                  [this](std::optional<QString> id) { results.push_back(id); });
    }

    static QWidget *rowOf(QWidget *panel, const QString &id) {
        return panel->findChild<QWidget *>(QStringLiteral("blockCleanMenuRow_") + id);
    }

    QWidget window;
    QPushButton *below = nullptr;
    std::vector<std::optional<QString>> results;
};

TEST_F(BlockCleanMenuTest, ChosenEntryCompletesOnceAndDisabledEntryDoesNothing) {
    std::vector<BlockMenuItem> items{cleanItem("edit", "Edit"), BlockMenuItem::separator(),
                                     cleanItem("off", "Unavailable", false), cleanItem("delete", "Delete", true, true),
                                     cleanItem("left", "Align Left", true, false, QStringLiteral("\u2713"))};
    QPointer<QWidget> panel = open(items, QPoint(100, 50));
    ASSERT_TRUE(panel);
    // Four entries and one separator make 8 + 136 + 9 = 153 pixels; the disabled entry takes a
    // full row too.
    EXPECT_EQ(panel->geometry(), QRect(100, 50, 220, 8 + 4 * 34 + 9));
    EXPECT_EQ(openBlockCleanMenuPanel(), panel.data());

    QWidget *disabled = rowOf(panel, "off");
    ASSERT_TRUE(disabled);
    // 17 is half of a row's 34 pixels, so the click lands in the middle of the row's height.
    QTest::mouseClick(disabled, Qt::LeftButton, Qt::NoModifier, QPoint(40, 17));
    // Nothing should happen, so there is no condition to wait for; the pause gives a wrong
    // completion time to show up.
    QTest::qWait(50);
    EXPECT_TRUE(results.empty()) << "a disabled entry neither closes nor completes";
    EXPECT_TRUE(panel && panel->isVisible());

    QWidget *del = rowOf(panel, "delete");
    ASSERT_TRUE(del);
    QTest::mouseClick(del, Qt::LeftButton, Qt::NoModifier, QPoint(40, 17));
    ASSERT_TRUE(test::waitUntil([&] { return panel.isNull(); })) << "the menu is removed";
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::optional<QString>("delete"));
    // A click outside would dismiss an open menu; after the choice it must not add a second
    // answer.
    QTest::mouseClick(below, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(results.size(), 1u) << "completed exactly once";
    EXPECT_EQ(openBlockCleanMenuPanel(), nullptr);
}

TEST_F(BlockCleanMenuTest, ClickOutsideDismissesAndStillReachesTheViewBelow) {
    struct Case {
        const char *name;
        Qt::MouseButton button;
    };
    for (const Case &c : {Case{"tap", Qt::LeftButton}, Case{"right tap", Qt::RightButton}}) {
        SCOPED_TRACE(c.name);
        int belowPresses = 0;
        // The lambda refers to this round's counter, so the connection has to be cut before the
        // round ends.
        const auto connection = QObject::connect(below, &QPushButton::pressed, [&] { ++belowPresses; });
        QPointer<QWidget> panel = open(cleanMenuItems(3, 0), QPoint(20, 20));
        ASSERT_TRUE(panel);
        QTest::mousePress(below, c.button, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseRelease(below, c.button, Qt::NoModifier, QPoint(10, 10));
        ASSERT_TRUE(test::waitUntil([&] { return panel.isNull(); }));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], std::nullopt) << "dismissed without a choice";
        // A push button reports pressed only for the left button, so the right click can be judged
        // by the dismissal alone.
        if (c.button == Qt::LeftButton) {
            EXPECT_EQ(belowPresses, 1) << "the tap reached the view below";
        }
        QObject::disconnect(connection);
    }
}

TEST_F(BlockCleanMenuTest, LongListScrollsInsideTheMaximumHeight) {
    window.resize(600, 200);
    QApplication::processEvents();
    QPointer<QWidget> panel = open(cleanMenuItems(12, 2), QPoint(10, 10));
    ASSERT_TRUE(panel);
    // The content needs 434 pixels and the window allows 184, so the rest has to be reached by
    // scrolling.
    EXPECT_EQ(panel->height(), 200 - 16);
    auto *scroll = panel->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the list scrolls";
    QTest::mouseClick(below, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return panel.isNull(); }));
}

// The click comes before anyone waits for the task, so the answer must be kept until waitFor
// collects it.
TEST_F(BlockCleanMenuTest, AwaitedMenuAnswersTheChosenId) {
    QCoro::Task<std::optional<QString>> menu =
        showBlockCleanMenu(&window, Qt::black, cleanMenuItems(3, 1), Qt::white, window.mapToGlobal(QPointF(30, 30)));
    QWidget *panel = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (panel = openBlockCleanMenuPanel()) != nullptr; }));
    QTest::mouseClick(rowOf(panel, "e1"), Qt::LeftButton, Qt::NoModifier, QPoint(40, 17));
    EXPECT_EQ(QCoro::waitFor(std::move(menu)), std::optional<QString>("e1"));
}

// Without room for a menu the call returns null, but the caller is still told, exactly once and
// with no choice. The wait allows that answer to come after the call has returned.
TEST(BlockCleanMenuNoWindow, CompletesWithNothing) {
    std::vector<std::optional<QString>> results;
    QWidget hidden; // never shown: no size
    hidden.resize(0, 0);
    EXPECT_EQ(openBlockCleanMenu(&hidden, Qt::black, cleanMenuItems(2, 0), Qt::white, QPointF(0, 0),
                                 [&](std::optional<QString> id) { results.push_back(id); }),
              nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<std::optional<QString>>{std::nullopt});
}

} // namespace
} // namespace zd
