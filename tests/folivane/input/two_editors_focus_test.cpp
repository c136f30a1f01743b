// Two editor views alive at once (a note open in the main window and a second one in a window
// of its own): the platform's text input serves one view at a time, and typing goes to the
// view the user put the focus in, with real clicks and keys.
#include "editor_harness.h"
#include "test_nodes.h"

#include "folivane/input/focus_node.h"
#include "folivane/input/folivane_ime.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace folivane;
using folivane::testing::at;
using folivane::testing::EditorHarness;
using folivane::testing::paragraph;

namespace {

// A click in the view's window, as the user brings that window forward and clicks in its text.
void clickInto(EditorHarness &h, const DocumentPosition &position) {
    // A window just shown is made active by the window system after it is shown: that comes
    // first, then this window is brought forward.
    QApplication::processEvents();
    h.view->activateWindow();
    QApplication::setActiveWindow(h.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.view.get(), 5000));
    const QPoint p = h.pointOf(position);
    QTest::mousePress(h.target(), Qt::LeftButton, {}, p);
    h.clock.advance(10);
    QTest::mouseRelease(h.target(), Qt::LeftButton, {}, p);
    h.clock.advance(500);
    QApplication::processEvents();
}

struct FocusCase {
    const char *name;
    // Whether the second view takes the focus when it is made, as a newly opened window does.
    bool secondTakesFocus;
};

class TwoEditorsTest : public ::testing::TestWithParam<FocusCase> {};

} // namespace

TEST_P(TwoEditorsTest, TheFirstViewTakesKeysAgainAfterTheSecondIsMade) {
    const auto &c = GetParam();
    EditorHarness first({paragraph("a", "first")});
    clickInto(first, at("a", 5));
    QTest::keyClicks(first.target(), "1");
    ASSERT_EQ(first.dump(), "paragraph#a: first1|") << c.name;

    EditorHarness second({paragraph("b", "second")});
    if (c.secondTakesFocus) {
        clickInto(second, at("b", 6));
        QTest::keyClicks(second.target(), "2");
        ASSERT_EQ(second.dump(), "paragraph#b: second2|") << c.name;
    }

    clickInto(first, at("a", 0));
    ASSERT_TRUE(first.textInput().focusNode().hasPrimaryFocus()) << c.name;
    QTest::keyClicks(first.target(), "go");
    EXPECT_EQ(first.dump(), "paragraph#a: go|first1") << c.name;
    EXPECT_TRUE(first.isAttachedToIme()) << c.name;
    // The view that lost the focus keeps its text and shows no caret.
    EXPECT_EQ(second.dump(), c.secondTakesFocus ? "paragraph#b: second2" : "paragraph#b: second") << c.name;

    // And back to the second: each view keeps taking the keys it is given.
    clickInto(second, at("b", 0));
    QTest::keyClicks(second.target(), "x");
    EXPECT_EQ(second.dump(), c.secondTakesFocus ? "paragraph#b: x|second2" : "paragraph#b: x|second") << c.name;
    EXPECT_EQ(first.dump(), "paragraph#a: gofirst1") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, TwoEditorsTest,
                         ::testing::Values(FocusCase{"the second view focused", true},
                                           FocusCase{"the second view left unfocused", false}));
