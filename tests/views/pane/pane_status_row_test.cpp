/*
 * Checks the page zoom's step and snap arithmetic, the zoom control with its popover, and the
 * status bar's word count, all without an editor pane. The arithmetic is called statically, in
 * percent with the bounds passed in, while the control takes and reports factors, where 1.0 is
 * 100%. The control's tests send it mouse and key events and collect what it asks for through the
 * config's callbacks. setZoom runs the other way: it changes what is shown and asks for nothing.
 */
#include "views/pane/pane_status_row.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <cmath>
#include <QTest>
#include <QToolButton>

namespace zd {
namespace {

// Between two multiples a step goes to the nearer end in its direction, so 105 gives 100 and 110;
// on a multiple it moves a full ten. The bound cuts a step short: 26 down stops at 25, not 20.
TEST(PageZoomSteps, StepToTheNeighbouringMultipleOfTenWithinTheRange) {
    const struct {
        int pct;
        int down;
        int up;
    } cases[] = {{100, 90, 110}, {105, 100, 110}, {101, 100, 110}, {30, 25, 40}, {26, 25, 30}, {395, 390, 400}, {400, 390, 400}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pct);
        EXPECT_EQ(PageZoomControl::stepDown(c.pct, 25), c.down);
        EXPECT_EQ(PageZoomControl::stepUp(c.pct, 400), c.up);
    }
}

// The popover tells when it opens and closes, whether by the read-out or by Escape, and the
// zoom it asks for is clamped to the range.
TEST(PageZoomControlView, OpensAndClosesWithNoticeAndClampsWhatItAsks) {
    QWidget window;
    QList<bool> told;
    QList<double> asked;
    PageZoomControlConfig config;
    config.onSetZoom = [&](double z) { asked << z; };
    config.onPopoverVisibilityChanged = [&](bool open) { told << open; };
    auto *control = new PageZoomControl(config, &window);
    window.resize(400, 100);
    control->move(300, 60);
    window.show();
    control->setZoom(1.234);
    EXPECT_EQ(control->readout()->text(), QStringLiteral("123%"));
    QTest::mouseClick(control->readout(), Qt::LeftButton);
    EXPECT_TRUE(control->popover()->isVisible());
    QTest::mouseClick(control->readout(), Qt::LeftButton);
    EXPECT_FALSE(control->popover()->isVisible());
    QTest::mouseClick(control->readout(), Qt::LeftButton);
    QTest::keyClick(control->popover(), Qt::Key_Escape);
    EXPECT_FALSE(control->popover()->isVisible());
    EXPECT_EQ(told, (QList<bool>{true, false, true, false}));
    control->handleZoom(9);
    control->handleZoom(0.01);
    control->handleReset();
    // The exact list also shows that setZoom(1.234) above was not reported back as a request.
    EXPECT_EQ(asked, (QList<double>{4.0, 0.25, 1.0}));
}

// 97 is drawn to 100 but 95 stays, and 10 and 900 end at the bounds.
TEST(PageZoomSteps, TheSliderSnapsNearCommonValues) {
    const struct {
        double raw;
        int pct;
    } cases[] = {{97, 100}, {95, 95}, {72.5, 75}, {52.1, 52}, {10, 25}, {900, 400}, {204, 200}};
    for (const auto &c : cases)
        EXPECT_EQ(PageZoomControl::pageZoomSnapPercent(c.raw, 25, 400), c.pct) << c.raw;
}

// Typed percentages apply on Enter and on closing, clamped; an empty field shows the zoom
// again; the slider applies its snapped value.
TEST(PageZoomControlView, TheFieldAndTheSliderSetTheZoom) {
    QWidget window;
    QList<double> asked;
    PageZoomControlConfig config;
    config.onSetZoom = [&](double z) { asked << z; };
    auto *control = new PageZoomControl(config, &window);
    window.resize(400, 100);
    control->move(300, 60);
    window.show();
    QTest::mouseClick(control->readout(), Qt::LeftButton);
    QLineEdit *field = control->input();
    EXPECT_EQ(field->text(), QStringLiteral("100"));
    const struct {
        const char *typed;
        bool enter;
        double zoom;
    } cases[] = {{"150", true, 1.5}, {"999", true, 4.0}, {"0", true, 0.25}, {"150", false, 1.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        asked.clear();
        // A click on the read-out toggles the popover, so clicking while it is open would close
        // it.
        if (!control->popoverOpen())
            QTest::mouseClick(control->readout(), Qt::LeftButton);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        if (c.enter)
            QTest::keyClick(field, Qt::Key_Return);
        else
            control->hidePopover();
        ASSERT_FALSE(asked.isEmpty());
        EXPECT_DOUBLE_EQ(asked.last(), c.zoom);
    }
    // The last case closed the popover, so this click opens it again.
    QTest::mouseClick(control->readout(), Qt::LeftButton);
    control->setZoom(1.3);
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // Drops the 1.5 left from the last case, so the check below sees only what Enter on the empty
    // field asks.
    asked.clear();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(field->text(), QStringLiteral("130"));
    // The slider holds 1000 times log2 of the percentage: 97 becomes 6600, which reads back as
    // about 97.006 and snaps to 100.
    control->slider()->setValue(int(std::lround(std::log2(97.0) * 1000)));
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_DOUBLE_EQ(asked.last(), 1.0);
}

// The label is found by its object name, and its text is checked without showing the bar.
TEST(EditorStatusBarView, GroupsTheCountAndSaysWordOnlyForOne) {
    EditorStatusBar bar;
    auto *words = bar.findChild<QLabel *>(QStringLiteral("editorStatusWords"));
    const struct {
        qint64 count;
        const char *text;
    } cases[] = {{0, "0 words"}, {1, "1 word"}, {2, "2 words"}, {1234567, "1,234,567 words"}};
    for (const auto &c : cases) {
        bar.setWordCount(c.count);
        EXPECT_EQ(words->text().toStdString(), c.text);
    }
}

} // namespace
} // namespace zd
