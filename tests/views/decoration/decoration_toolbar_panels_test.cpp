// The selection toolbar and its side panels on their own, driven with real mouse and key
// events: the rows and places of the toolbar, which panel opens and closes, the opacity
// slider, the stamp and polaroid panels' previews, commits and cancel, and the tooltips.
#include "views/decoration/decoration_selection_toolbar.h"
#include "views/decoration/decoration_panel_chips.h"
#include "views/decoration/hover_tooltip.h"
#include "views/decoration/opacity_slider_panel.h"
#include "views/decoration/polaroid_edit_panel.h"
#include "views/decoration/stamp_edit_panel.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

namespace zd {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using B = DecorationSelectionToolbar::Button;

// A window the views are shown in, so that pointer and focus behave as on screen.
struct Window {
    QWidget w;
    explicit Window(QSize size = {900, 700}) {
        w.resize(size);
        w.show();
        // Keyboard focus is given in the active window, and the panel tests wait for hasFocus on
        // their fields, so the window is activated before anything is put in it.
        QApplication::setActiveWindow(&w);
        // EXPECT is used because an ASSERT returns from the function, which GoogleTest does not
        // support in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
};

// The ASSERT leaves this helper but not the calling test, so a missing button is recorded as a
// failure and the test carries on. Pending events are handled before returning, so callers can
// check the result directly.
void clickOn(QWidget *widget, Qt::KeyboardModifiers mods = {}) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, mods, widget->rect().center());
    QApplication::processEvents();
}

// Sends one key click per character, which lets tests count a preview for each letter. Characters
// outside Latin-1 would turn into 0, so the text has to stay within it.
void typeInto(QWidget *widget, const QString &text) {
    for (const QChar ch : text)
        QTest::keyClick(widget, ch.toLatin1());
    QApplication::processEvents();
}

// ---------------------------------------------------------------- toolbar layout

struct Calls {
    // The button callbacks append here in the order they fire, so one comparison checks both what
    // was reported and in which order. The overlay reports are counted apart and do not disturb
    // that list.
    QStringList log;
    int overlayTrue = 0, overlayFalse = 0;
    std::optional<bool> shift;
};

// Sets every callback the toolbar tests rely on, with a target that has room on all sides. The
// lambdas hold calls by reference, so it must outlive the toolbar; the tests declare it first for
// that reason, since a toolbar may still report while it is destroyed.
DecorationSelectionToolbarInputs allButtons(Calls &calls) {
    DecorationSelectionToolbarInputs in;
    in.targetRect = QRectF(300, 300, 60, 60);
    in.viewportSize = QSizeF(900, 700);
    in.paperColorHex = QStringLiteral("#FFFFFF");
    in.showEdit = true;
    in.onDelete = [&calls] { calls.log << QStringLiteral("delete"); };
    in.onDuplicate = [&calls] { calls.log << QStringLiteral("duplicate"); };
    in.onColorPicked = [&calls](const DecorationColorPickResult &r) { calls.log << QStringLiteral("color ") + r.hex; };
    in.onToggleAnchor = [&calls](bool a) { calls.log << QStringLiteral("anchor %1").arg(a); };
    in.onBringForward = [&calls](bool s) { calls.log << QStringLiteral("forward %1").arg(s); };
    in.onSendBackward = [&calls](bool s) { calls.log << QStringLiteral("backward %1").arg(s); };
    in.onOpacityChanged = [&calls](double v) { calls.log << QStringLiteral("opacity %1").arg(v); };
    in.onOpacityChangeEnd = [&calls] { calls.log << QStringLiteral("opacity end"); };
    // The conditional yields one of the two counters itself, not a copy, so the increment lands in
    // the matching one.
    in.onTextOverlayActiveChanged = [&calls](bool on) { ++(on ? calls.overlayTrue : calls.overlayFalse); };
    return in;
}

TEST(DecorationSelectionToolbar, RowsFollowTheViewportWidth) {
    Calls calls;
    struct Case {
        double width;
        bool duplicate;
        QList<int> rowSizes;
        QSize body;
    };
    // 36 × 8 + 6 × 8 + 20 = 356 fits 400 − 32; at 300 the greedy 6 + 2 becomes 4 + 4.
    const QList<Case> cases{{400, true, {8}, {372, 48}}, {300, true, {4, 4}, {196, 88}}, {400, false, {7}, {328, 48}}};
    for (const Case &c : cases) {
        Window win;
        DecorationSelectionToolbarInputs in = allButtons(calls);
        in.viewportSize = QSizeF(c.width, 700);
        // Clearing the callback is what takes the duplicate button out of the toolbar.
        if (!c.duplicate)
            in.onDuplicate = nullptr;
        in.targetRect = QRectF(100, 300, 60, 60);
        DecorationSelectionToolbar toolbar(in, &win.w);
        toolbar.show();
        // The 32 taken off leaves a row 268 at a viewport of 300. Six buttons with five gaps of 8
        // need 256 and fit, a seventh does not, and the split is then evened out to four and four.
        const auto rows = DecorationSelectionToolbar::splitRows(toolbar.toolbarItems(), c.width - 32);
        QList<int> sizes;
        for (const auto &r : rows)
            sizes << int(r.size());
        EXPECT_EQ(sizes, c.rowSizes) << c.width;
        // The body is 16 wider than its widest row: 356 + 16 = 372 for eight buttons, 312 + 16 =
        // 328 for seven. In the split toolbar the row with Delete is the widest, 4 × 36 + 8 + 8 +
        // 20 = 180, which gives 196. A second row adds 40 to the height of 48.
        EXPECT_EQ(toolbar.body()->size(), c.body) << c.width;
        EXPECT_EQ(toolbar.button(B::duplicate) != nullptr, c.duplicate);
        // With duplicate gone, Delete directly follows send backward and still keeps its wide gap
        // of 20.
        if (!c.duplicate) {
            const auto items = toolbar.toolbarItems();
            EXPECT_EQ(items.last().button, B::remove);
            EXPECT_EQ(items[items.size() - 2].button, B::sendBackward);
            EXPECT_EQ(items.last().gapBefore, 20);
        }
    }
    // A row that Delete starts counts no gap for it.
    EXPECT_EQ(DecorationSelectionToolbar::rowWidth({{B::remove, 20}, {B::edit, 8}}), 36 + 36 + 8);
}

TEST(DecorationSelectionToolbar, SitsAboveTheDecorationWhenThereIsRoomElseBelowAndPanelsGoToTheRoomierSide) {
    Calls calls;
    Window win;
    DecorationSelectionToolbarInputs in = allButtons(calls);
    in.targetRect = QRectF(420, 300, 60, 60);
    DecorationSelectionToolbar toolbar(in, &win.w);
        toolbar.show();
    // It comes in sliding up to its place.
    EXPECT_TRUE(toolbar.entering());
    // The final place is 214: the target's top at 300, less a clearance of 38 and the body height
    // of 48. While entering, the body is still below that.
    EXPECT_GT(toolbar.body()->y(), 300 - 38 - 48);
    ASSERT_TRUE(waitUntil([&] { return !toolbar.entering(); }, 2s));
    EXPECT_EQ(toolbar.body()->y(), 300 - 38 - 48);
    // The toolbar is centred on the target, whose middle is 420 + 30 = 450.
    EXPECT_EQ(toolbar.body()->x() + toolbar.body()->width() / 2, 450);
    in.targetRect = QRectF(420, 90, 60, 60); // 90 < 48 + 46
    toolbar.setInputs(in);
    // The target ends at 90 + 60 = 150 and the toolbar sits 14 below it. There is no wait here, so
    // setInputs has to place the body at once, without sliding it in again.
    EXPECT_EQ(toolbar.body()->y(), 150 + 14);
    // Room on both sides, equal: the right side.
    in.targetRect = QRectF(420, 300, 60, 60);
    in.viewportSize = QSizeF(900, 700);
    toolbar.setInputs(in);
    const auto [left, top] = toolbar.sidePanelPlacement(200, 40, 900, 700);
    ASSERT_TRUE(left);
    // The target spans 420 to 480 in a width of 900, which leaves 420 on either side. The panel
    // keeps 10 from the target and is centred on its middle at 330, so a height of 40 starts at
    // 310.
    EXPECT_EQ(*left, 480 + 10);
    EXPECT_EQ(top, 330 - 20);
    // More room on the left.
    in.targetRect = QRectF(700, 300, 60, 60);
    toolbar.setInputs(in);
    EXPECT_EQ(toolbar.sidePanelPlacement(200, 40, 900, 700).first, 700 - 10 - 200);
    // No room beside: none, and the panel goes next to the toolbar.
    in.targetRect = QRectF(100, 500, 700, 60);
    toolbar.setInputs(in);
    // The target runs from 100 to 800 and leaves 100 on each side, too little for a panel of 240.
    // The horizontal place is then empty.
    EXPECT_FALSE(toolbar.sidePanelPlacement(240, 244, 900, 700).first);
    // An icon sticker's colour panel has the additional style row, so its placing has to count 314
    // in height and not 244.
    in.isIconSticker = true;
    toolbar.setInputs(in);
    clickOn(toolbar.button(B::color));
    ASSERT_NE(toolbar.colorPanel(), nullptr);
    // Above the toolbar, placed for 244 + 70 (the style row).
    EXPECT_EQ(toolbar.colorPanel()->y(), toolbar.body()->y() - 4 - 314);
}

// Drives the toolbar by clicks alone. Opening one panel has to close the other, a second click on
// the same button closes its own panel, and the remaining buttons are checked through the call
// log.
TEST(DecorationSelectionToolbar, ButtonsReportAndAtMostOnePanelIsOpen) {
    Calls calls;
    Window win;
    DecorationSelectionToolbarInputs in = allButtons(calls);
    in.isAnchored = true;
    DecorationSelectionToolbar toolbar(in, &win.w);
        toolbar.show();
    clickOn(toolbar.button(B::color));
    ASSERT_NE(toolbar.colorPanel(), nullptr);
    clickOn(toolbar.button(B::opacity));
    EXPECT_EQ(toolbar.colorPanel(), nullptr);
    ASSERT_NE(toolbar.opacityPanel(), nullptr);
    clickOn(toolbar.button(B::opacity));
    EXPECT_EQ(toolbar.opacityPanel(), nullptr);

    // A colour pick is reported first, then the panel closes.
    clickOn(toolbar.button(B::color));
    ASSERT_NE(toolbar.colorPanel(), nullptr);
    clickOn(toolbar.colorPanel()->swatchPanel()->colorSwatch(1));
    // Exactly one report is expected per pick. The ASSERT also guards the next line, as first()
    // must not be called on an empty list.
    ASSERT_EQ(calls.log.size(), 1);
    EXPECT_TRUE(calls.log.first().startsWith(QStringLiteral("color #")));
    // The panel may stay for a moment after the pick, so its closing is waited for and not
    // expected at once.
    EXPECT_TRUE(waitUntil([&] { return toolbar.colorPanel() == nullptr; }, 2s));

    calls.log.clear();
    clickOn(toolbar.button(B::bringForward), Qt::ShiftModifier);
    clickOn(toolbar.button(B::bringForward));
    clickOn(toolbar.button(B::sendBackward), Qt::ShiftModifier);
    clickOn(toolbar.button(B::anchor));
    clickOn(toolbar.button(B::duplicate));
    clickOn(toolbar.button(B::remove));
    // A bool given to arg prints as 1 or 0, so "forward 1" is the click with Shift held and
    // "forward 0" the plain one.
    EXPECT_EQ(calls.log, (QStringList{"forward 1", "forward 0", "backward 1", "anchor 1", "duplicate", "delete"}));
    // The anchor button is drawn filled while pinned.
    EXPECT_TRUE(toolbar.button(B::anchor)->filled());
    EXPECT_EQ(toolbar.tooltipOf(B::anchor), QStringLiteral("Anchor to text"));
    EXPECT_EQ(DecorationSelectionToolbar::duplicateTooltip(), QStringLiteral("Duplicate (⌘D)"));
}

TEST(DecorationSelectionToolbar, AStampPanelOpenWhenTheToolbarGoesReportsTheTextOverlayEndOnce) {
    Calls calls;
    Window win;
    DecorationSelectionToolbarInputs in = allButtons(calls);
    in.isStamp = true;
    QStringList applied;
    // A dash stands for an apply without a text, so such a call would show up in the list and not
    // pass as an empty string.
    in.onStampApply = [&](const StampEditValues &v) { applied << v.text.value_or(QStringLiteral("-")); };
    // Allocated on the heap so that the test can delete it while the window and the captured logs
    // are still alive.
    auto *toolbar = new DecorationSelectionToolbar(in, &win.w);
    toolbar->show();
    clickOn(toolbar->button(B::edit));
    ASSERT_NE(toolbar->stampPanel(), nullptr);
    // The overlay must have been reported as begun before the toolbar goes; otherwise a single end
    // report would prove nothing about the pairing.
    ASSERT_TRUE(waitUntil([&] { return calls.overlayTrue == 1; }, 2s));
    ASSERT_TRUE(waitUntil([&] { return toolbar->stampPanel()->field()->hasFocus(); }, 2s))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
        << toolbar->stampPanel()->isVisible();
    typeInto(toolbar->stampPanel()->field(), QStringLiteral("OK"));
    delete toolbar;
    QApplication::processEvents();
    // Both the panel and the toolbar go in this deletion, yet the end may be reported a single
    // time. Events are processed first so that a late second report would be counted too.
    EXPECT_EQ(calls.overlayFalse, 1);
    // The text typed and not yet flushed is stored as the panel goes.
    EXPECT_EQ(applied, QStringList{QStringLiteral("OK")});
}

// ---------------------------------------------------------------- opacity panel

TEST(OpacitySliderPanel, ShowsTheClampedValueAndReportsDragsAndTheReset) {
    struct Shown {
        double in;
        const char *text;
    };
    // 0.05 is raised to the minimum of 0.15 before it is shown. 0.444 rounds down to 44, and
    // 0.875, exactly 87.5 percent, rounds up to 88.
    for (const Shown &s : {Shown{0.05, "15%"}, Shown{1.0, "100%"}, Shown{0.444, "44%"}, Shown{0.875, "88%"}})
        EXPECT_EQ(OpacitySliderPanel::percentText(s.in), QString::fromLatin1(s.text)) << s.in;

    QList<double> values, only;
    int ends = 0;
    Window win;
    // The panel belongs to the window, which deletes it at the end of the test. The window is
    // declared after the logs and so is destroyed before them, which keeps the captured references
    // valid.
    auto *panel = new OpacitySliderPanel({Qt::white, Qt::black, 0.05, [&](double v) { values << v; }, [&] { ++ends; }}, &win.w);
    panel->show();
    QApplication::processEvents();
    EXPECT_EQ(panel->percentLabel()->text(), QStringLiteral("15%"));
    EXPECT_DOUBLE_EQ(panel->value(), 0.15);
    // A drag of the thumb far past the left end.
    QSlider *slider = panel->slider();
    // The panel opened at its minimum, so the thumb is moved away first to give the drag some
    // distance. What this reports is cleared below, leaving the drag's own values.
    slider->setValue(800);
    QApplication::processEvents();
    values.clear();
    // Where the thumb lies depends on the style, so the style is asked for it. initFrom fills in
    // just the general widget state; range and position have to be set by hand, or the handle
    // would be computed for the wrong place.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = Qt::Horizontal;
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = opt.sliderValue = slider->value();
    const QPoint thumb = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).center();
    // The button is held while the pointer moves left in steps of 20 and is released 60 beyond the
    // edge, so the drag covers positions outside the slider as well.
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
    for (int x = thumb.x(); x > -60; x -= 20)
        QTest::mouseMove(slider, QPoint(x, thumb.y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(-60, thumb.y()));
    // The whole drag ends in one end report, however many values it produced on the way.
    ASSERT_TRUE(waitUntil([&] { return ends == 1; }, 2s));
    ASSERT_FALSE(values.isEmpty());
    EXPECT_DOUBLE_EQ(values.last(), 0.15);
    // Checks the values in between as well, since one below the minimum could be hidden by a
    // correct last value. min_element may be dereferenced because the list was found not empty
    // above.
    EXPECT_GE(*std::min_element(values.begin(), values.end()), 0.15);

    // A click on the percentage at full opacity still reports 1.0 and the end.
    panel->handleChange(1.0);
    // The panel now stands at 1.0. A slider emits no change when set to the value it already has,
    // so the report after the click has to come from the panel itself.
    values.clear();
    clickOn(panel->percentLabel());
    EXPECT_EQ(values, QList<double>{1.0});
    // The drag gave the first end and the click the second; handleChange on its own adds none.
    EXPECT_EQ(ends, 2);

    // A host without an end callback gets only the values.
    auto *bare = new OpacitySliderPanel({Qt::white, Qt::black, 0.5, [&](double v) { only << v; }, {}}, &win.w);
    bare->show();
    clickOn(bare->percentLabel());
    EXPECT_EQ(only, QList<double>{1.0});
}

// ---------------------------------------------------------------- hover tooltip

TEST(HoverTooltip, ShowsHalfASecondAfterEnteringAndGoesOnLeaving) {
    Window win;
    // A bare widget takes the place of the button, and the window is where the label is later
    // looked for.
    auto *a = new HoverTooltip(QStringLiteral("First"), new QWidget, &win.w);
    auto *b = new HoverTooltip(QStringLiteral("Second"), new QWidget, &win.w);
    a->setGeometry(100, 100, 36, 36);
    b->setGeometry(150, 100, 36, 36);
    a->show();
    b->show();
    QApplication::processEvents();
    // Leaving within 500 ms shows nothing.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Enter and leave are sent directly to the widget, so the timing does not depend on where the
    // real pointer is.
    QApplication::sendEvent(a, &enter);
    QTest::qWait(200);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(a, &leave);
    // Together with the 200 before leaving this makes 650 ms since entering. A timer still running
    // after the leave would have shown the label by now.
    QTest::qWait(450);
    EXPECT_EQ(a->label(), nullptr);
    // Staying shows it, centred under the button, 6 below.
    QApplication::sendEvent(a, &enter);
    EXPECT_FALSE(a->label());
    ASSERT_TRUE(waitUntil([&] { return a->label() != nullptr; }, 2s));
    EXPECT_EQ(a->label()->text(), QStringLiteral("First"));
    EXPECT_EQ(a->label()->y(), 100 + 36 + 6);
    // The button's middle is 100 + 18 = 118. The tolerance of 1 allows for an odd label width,
    // whose half falls between two pixels.
    EXPECT_NEAR(a->label()->x() + a->label()->width() / 2.0, 118, 1);
    // The label must let the pointer through, or it would take mouse events meant for the widgets
    // beneath it.
    EXPECT_TRUE(a->label()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Moving to the next button: the first goes, the second shows after its delay.
    QApplication::sendEvent(a, &leave);
    QApplication::sendEvent(b, &enter);
    EXPECT_EQ(a->label(), nullptr);
    // 300 ms is short of the delay, so a label here would mean that the second button had skipped
    // its own wait because the first was already showing.
    QTest::qWait(300);
    EXPECT_EQ(b->label(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return b->label() != nullptr; }, 2s));
    delete b; // the label does not outlive its button
    QApplication::processEvents();
    const QList<QLabel *> labels = win.w.findChildren<QLabel *>(QStringLiteral("hoverTooltipLabel"));
    // The label may be hidden and not yet destroyed, so either state passes; with no labels left
    // all_of is true.
    EXPECT_TRUE(std::all_of(labels.cbegin(), labels.cend(), [](QLabel *l) { return l->isHidden(); }));
}

// ---------------------------------------------------------------- stamp panel

struct StampLog {
    // Previews and commits are kept in separate lists, because the tests check that a change is
    // shown at once but stored at a different moment.
    QList<StampEditValues> previews, commits;
    int cancels = 0;
    // The callbacks capture this, so the log must not be moved or destroyed while a panel uses it.
    // A shape or text left out stays unset in the inputs, which makes the panel fall back to its
    // default.
    StampEditPanelInputs inputs(std::optional<QString> shape = std::nullopt, std::optional<QString> text = std::nullopt) {
        StampEditPanelInputs in;
        in.paperColorHex = QStringLiteral("#FFFFFF");
        in.shape = shape;
        in.text = text;
        in.onCommit = [this](const StampEditValues &v) { commits << v; };
        in.onPreview = [this](const StampEditValues &v) { previews << v; };
        in.onCancel = [this] { ++cancels; };
        return in;
    }
};

TEST(StampEditPanel, OpensWithTheStoredChoicesOrTheDefaults) {
    StampLog log;
    Window win;
    StampEditPanel plain(log.inputs(), &win.w);
    EXPECT_EQ(plain.shape(), QStringLiteral("circle"));
    EXPECT_EQ(plain.font(), QStringLiteral("condensed"));
    EXPECT_EQ(plain.pos(), QStringLiteral("arc"));
    EXPECT_EQ(plain.ink(), QStringLiteral("relief"));
    EXPECT_TRUE(plain.field()->text().isEmpty());
    EXPECT_TRUE(plain.chip(QStringLiteral("shape"), QStringLiteral("circle"))->selected());
    EXPECT_TRUE(plain.chip(QStringLiteral("pos"), QStringLiteral("arc"))->selected());

    StampEditPanel square(log.inputs(QStringLiteral("square")), &win.w);
    // No position was given, and a circle would then show the arc. A square cannot, so the
    // position shown becomes the centre and the arc chip is disabled.
    EXPECT_EQ(square.shownPos(), QStringLiteral("center"));
    EXPECT_TRUE(square.chip(QStringLiteral("pos"), QStringLiteral("center"))->selected());
    ChipShell *arc = square.chip(QStringLiteral("pos"), QStringLiteral("arc"));
    EXPECT_TRUE(arc->disabled());
    EXPECT_EQ(arc->toolTip(), QStringLiteral("Along the edge fits a circle only"));
    // Clicking the disabled chip must neither preview nor commit.
    clickOn(arc);
    EXPECT_TRUE(log.commits.isEmpty());
    EXPECT_TRUE(log.previews.isEmpty());
}

TEST(StampEditPanel, TextIsPreviewedAsTypedAndStoredOnceWhenTheFieldLosesTheFocus) {
    StampLog log;
    Window win;
    auto *panel = new StampEditPanel(log.inputs(), &win.w);
    // A second field gives the focus somewhere else to go, which is what triggers the commit.
    auto *outside = new QLineEdit(&win.w);
    outside->move(600, 600);
    panel->show();
    outside->show();
    ASSERT_TRUE(waitUntil([&] { return panel->field()->hasFocus(); }, 2s));
    typeInto(panel->field(), QStringLiteral("ABC"));
    QStringList previews;
    for (const auto &v : log.previews)
        previews << v.text.value_or(QString());
    EXPECT_EQ(previews, (QStringList{"A", "AB", "ABC"}));
    EXPECT_TRUE(log.commits.isEmpty());
    clickOn(outside);
    // The focus is set explicitly too, so the field loses it even where a click alone would not
    // move it. Both steps together must still give one commit.
    outside->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(log.commits.size(), 1);
    EXPECT_EQ(log.commits[0].text, QStringLiteral("ABC"));
    // The shape was not touched, so the commit leaves it unset and does not write the default as
    // if it had been chosen.
    EXPECT_FALSE(log.commits[0].shape);
    // A 25th character is refused.
    panel->field()->setFocus();
    // setText fills the field exactly to its limit of 24, so the next key is the first one over.
    panel->field()->setText(QString(24, QLatin1Char('X')));
    typeInto(panel->field(), QStringLiteral("Y"));
    EXPECT_EQ(panel->field()->text(), QString(24, QLatin1Char('X')));
}

TEST(StampEditPanel, PickingAChoiceCommitsItWithTheTextAndEscapeDiscardsTheRest) {
    StampLog log;
    Window win;
    auto *panel = new StampEditPanel(log.inputs(std::nullopt, QStringLiteral("OK")), &win.w);
    panel->show();
    ASSERT_TRUE(waitUntil([&] { return panel->field()->hasFocus(); }, 2s));
    // The chip already selected does nothing.
    clickOn(panel->chip(QStringLiteral("shape"), QStringLiteral("circle")));
    EXPECT_TRUE(log.commits.isEmpty());
    EXPECT_TRUE(log.previews.isEmpty());

    panel->field()->setFocus();
    typeInto(panel->field(), QStringLiteral("Z"));
    // Drops the preview caused by the typed letter, so the one counted next comes from the chip.
    log.previews.clear();
    clickOn(panel->chip(QStringLiteral("shape"), QStringLiteral("hexagon")));
    ASSERT_EQ(log.previews.size(), 1);
    EXPECT_EQ(log.previews[0].shape, QStringLiteral("hexagon"));
    // The preview carries just the changed shape, while the commit joins it with the text still
    // waiting in the field. The click must not store that text in a commit of its own, hence the
    // count of one.
    EXPECT_FALSE(log.previews[0].text);
    ASSERT_EQ(log.commits.size(), 1);
    EXPECT_EQ(log.commits[0].text, QStringLiteral("OKZ"));
    EXPECT_EQ(log.commits[0].shape, QStringLiteral("hexagon"));
    EXPECT_TRUE(panel->chip(QStringLiteral("shape"), QStringLiteral("hexagon"))->selected());
    panel->flushField(); // a later loss of focus commits nothing more
    EXPECT_EQ(log.commits.size(), 1);

    panel->field()->setFocus();
    typeInto(panel->field(), QStringLiteral("Q"));
    QTest::keyClick(panel->field(), Qt::Key_Escape);
    EXPECT_EQ(log.cancels, 1);
    // Removing the panel would otherwise store text still waiting. After Escape the typed Q is
    // dropped, so the count stays at the one commit made by the chip.
    panel->aboutToRemove();
    EXPECT_EQ(log.commits.size(), 1);
}

// ---------------------------------------------------------------- polaroid panel

struct PolaroidLog {
    QList<PolaroidEditValues> previews, commits;
    int cancels = 0;
    // Follows the same pattern as the stamp log, so the log must likewise outlive its panel. The
    // frame is off unless a test asks for it.
    PolaroidEditPanelInputs inputs(bool frameOn = false, std::optional<QString> caption = std::nullopt) {
        PolaroidEditPanelInputs in;
        in.paperColorHex = QStringLiteral("#FFFFFF");
        in.frameOn = frameOn;
        in.caption = caption;
        in.onCommit = [this](const PolaroidEditValues &v) { commits << v; };
        in.onPreview = [this](const PolaroidEditValues &v) { previews << v; };
        in.onCancel = [this] { ++cancels; };
        return in;
    }
};

TEST(PolaroidEditPanel, FrameAndEffectChipsCommitWithTheCaption) {
    PolaroidLog log;
    Window win;
    auto *panel = new PolaroidEditPanel(log.inputs(), &win.w);
    panel->show();
    QApplication::processEvents();
    EXPECT_TRUE(panel->fxChip(QStringLiteral("none"))->selected());
    EXPECT_TRUE(panel->frameChip(false)->selected());
    // The caption field is hidden while the frame is off. isVisible is false for any widget in a
    // window not shown, so the panel is shown first to make this check meaningful.
    EXPECT_FALSE(panel->field()->isVisible());

    clickOn(panel->frameChip(true));
    ASSERT_EQ(log.previews.size(), 1);
    EXPECT_EQ(log.previews[0].frameOn, true);
    ASSERT_EQ(log.commits.size(), 1);
    EXPECT_EQ(log.commits[0].frameOn, true);
    // The caption is an optional, and an unset one would not equal an empty string. Turning the
    // frame on therefore has to commit a caption that is set but empty.
    EXPECT_EQ(log.commits[0].caption, QString());
    EXPECT_TRUE(panel->field()->isVisible());

    panel->field()->setFocus();
    typeInto(panel->field(), QStringLiteral("beach"));
    clickOn(panel->fxChip(QStringLiteral("sepia")));
    // Typing alone adds no commit; the caption waits in the field and goes out together with the
    // effect, making this the second commit and not the third.
    ASSERT_EQ(log.commits.size(), 2);
    EXPECT_EQ(log.commits[1].filter, QStringLiteral("sepia"));
    EXPECT_EQ(log.commits[1].caption, QStringLiteral("beach"));
    // The stored key is sepia while the user reads Vintage, so a change of wording must leave the
    // key alone.
    EXPECT_EQ(panel->fxChip(QStringLiteral("sepia"))->toolTip(), QStringLiteral("Vintage"));
    // The caption has already been stored with the effect, so flushing the field finds nothing new
    // to commit.
    panel->flushField();
    EXPECT_EQ(log.commits.size(), 2);

    // A 29th character is refused; Escape keeps the typed caption out.
    panel->field()->setFocus();
    panel->field()->setText(QString(28, QLatin1Char('c')));
    typeInto(panel->field(), QStringLiteral("d"));
    EXPECT_EQ(panel->field()->text().size(), 28);
    QTest::keyClick(panel->field(), Qt::Key_Escape);
    EXPECT_EQ(log.cancels, 1);
    // As in the stamp panel, removal after Escape must not store what is left in the field, here
    // the 28 letters put in above.
    panel->aboutToRemove();
    EXPECT_EQ(log.commits.size(), 2);
}

} // namespace
} // namespace zd
