// The select overlay of an ink canvas driven by mouse events: the marquee frames the ink
// and shows the action bar, drags move, scale and rotate it, the bar's buttons copy, cut,
// delete and paste, and the chrome is painted where the selection is.
#include "views/ink_canvas/ink_select_overlay.h"

#include "core/ink/ink_selection.h"
#include "core/ink/ink_selection_fixture.h"
#include "core/ink/ink_stroke_clipboard.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "views/ink_canvas/ink_select_overlay_painter.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

using namespace zd;

namespace {

// Stands in for the canvas block. Its public fields feed the overrides, so a test can change the
// zoom, the canvas size or the availability of text conversion while the overlay holds a reference
// to it. The edits, commit count, notices and undo stack that the tests read come from the base
// class.
class OverlayHost : public test::InkTestSurface<InkSelectOverlayHost> {
public:
    QTransform transform;
    QSizeF size{400, 300};
    bool convertible = false;
    int conversions = 0;

    QTransform viewTransform() const override { return transform; }
    QSizeF canvasSize() const override { return size; }
    QColor paperColor() const override { return QColor(0xFFFAF8F2); }
    // Fixed at false: a test that needs Shift passes it as a modifier of the mouse move, so that
    // is the only way the state reaches the overlay.
    bool shiftHeld() const override { return false; }
    bool canConvertToText() const override { return convertible; }
    void convertSelectionToText() override { ++conversions; }
};

// Delivers the event synchronously and straight to the target, so assertions can follow at once.
// No hit testing takes place: the position is in the target's own coordinates even if another
// widget covers that spot. An ignored mouse event still travels up to the parent widgets.
void send(QWidget *target, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, pos, target->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

// For a press Qt reports the button both as the cause and as part of the held set.
void press(QWidget *w, QPointF p, Qt::MouseButton b = Qt::LeftButton) {
    send(w, QEvent::MouseButtonPress, p, b, b);
}
// A move has no causing button, only the left one held; that is what makes it a drag and not a
// hover.
void moveTo(QWidget *w, QPointF p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    send(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, m);
}
// The held set describes the state after the event, so it is empty here.
void release(QWidget *w, QPointF p) { send(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
// A whole gesture: press, moves at 25, 50, 75 and 100 percent of the way, release. From (80, 130)
// to (180, 210) the moves go to (105, 150), (130, 170), (155, 190) and (180, 210). The modifiers
// go with the moves only; press and release carry none.
void dragOn(QWidget *w, QPointF from, QPointF to, Qt::KeyboardModifiers m = Qt::NoModifier) {
    press(w, from);
    for (int i = 1; i <= 4; ++i)
        moveTo(w, from + (to - from) * (i / 4.0), m);
    release(w, to);
}
// Sends a press without a release. The tests check the result right after it, so they rely on the
// bar's buttons acting on the press.
void tap(QWidget *button) { press(button, QPointF(button->width() / 2.0, button->height() / 2.0)); }

const QColor kChrome(0xFF1A1A1A);

// The darkest pixel of the 3 × 3 block around a point.
QColor darkestNear(const QImage &image, QPointF at) {
    QColor best = Qt::white;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c = image.pixelColor(int(at.x()) + dx, int(at.y()) + dy);
            if (c.lightness() < best.lightness())
                best = c;
        }
    return best;
}

// Member order matters. The window is declared after the host and the selection and is therefore
// destroyed before them, taking its child overlay along while the references the overlay was given
// are still valid. The content is a plain pointer because the overlay adopts it as a child widget.
struct OverlayFixture : testing::Test {
    OverlayHost host;
    InkSelection selection{host};
    QWidget *content = new QWidget;
    QWidget window; // the canvas block around the overlay
    InkSelectOverlay *overlay = nullptr;

    void SetUp() override {
        // The clipboard and the toast are shared by the whole process, so both are emptied here;
        // otherwise the paste button's state would depend on which test ran before.
        InkStrokeClipboard::setMixed({}, {});
        AppToast::instance().dismiss();
        overlay = new InkSelectOverlay(host, selection, content, kChrome, &window);
        // The same size as the host's canvas, so with the identity transform one pixel is one
        // canvas unit and the tests can use ink coordinates for the mouse.
        overlay->resize(400, 300);
        window.resize(800, 600);
        // A child widget counts as visible only when its window is shown; the checks of the bar's
        // visibility need this.
        window.show();
    }
    InkSelectActionBar *bar() const { return overlay->actionBar(); }
};

// Reduces a stroke to its positions, so that comparisons leave out ids, pressure and the other
// attributes.
QList<QPointF> pointsOf(const InkStroke &s) {
    QList<QPointF> out;
    for (const InkPoint &p : s.points)
        out.append({p.x, p.y});
    return out;
}

// Compares channel by channel and ignores alpha. With the chrome colour at 26 per channel, values
// up to 66 still pass, which leaves room for blending at the edges.
bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST_F(OverlayFixture, MarqueeFramesTheInkAndShowsTheActionBar) {
    const qint64 a = host.addStroke({{100, 150}, {160, 190}});
    const qint64 b = host.addStroke({{300, 40}, {320, 60}});
    EXPECT_TRUE(bar()->isHidden());
    // The marquee will enclose the first stroke completely and stay clear of the second, whose
    // points start at x = 300.
    press(overlay, {80, 130});
    moveTo(overlay, {180, 210});
    // While dragging the marquee is painted and the ink is already picked.
    ASSERT_TRUE(overlay->painter().marqueeRect);
    EXPECT_EQ(*overlay->painter().marqueeRect, QRectF(QPointF(80, 130), QPointF(180, 210)));
    release(overlay, {180, 210});

    EXPECT_EQ(selection.selectedStrokeIds().ids(), QList<qint64>{a});
    EXPECT_FALSE(overlay->painter().marqueeRect);
    ASSERT_TRUE(overlay->painter().selectionRect);
    // The stroke's points span (100, 150) to (160, 190); the frame stands 4 units outside them on
    // every side.
    const QRectF frame(QPointF(96, 146), QPointF(164, 194));
    EXPECT_EQ(*overlay->painter().selectionRect, frame);
    EXPECT_TRUE(overlay->painter().showHandles);

    ASSERT_TRUE(bar()->isVisible());
    EXPECT_EQ(bar()->size(), QSize(144, 36));
    // The bar is centred over the frame and starts 76 units above its top: x = 130 - 72 = 58 and y
    // = 146 - 76 = 70.
    EXPECT_EQ(bar()->pos(), QPoint(int(frame.center().x() - 72), int(frame.top() - 76)));
    EXPECT_TRUE(bar()->copyButton()->isVisible());
    EXPECT_TRUE(bar()->deleteButton()->isVisible());
    EXPECT_FALSE(bar()->convertButton()->isVisible());
    EXPECT_FALSE(bar()->pasteButton()->isActive()); // nothing copied yet

    // What the overlay shows: the handle squares in the chrome colour over the content,
    // nothing at the unselected stroke.
    const QImage shot = overlay->grab().toImage();
    EXPECT_TRUE(near(shot.pixelColor(frame.topLeft().toPoint()), kChrome));
    // The rotation knob, centred 24 units above the top edge, here at (130, 122).
    EXPECT_TRUE(near(shot.pixelColor(QPoint(int(frame.center().x()), int(frame.top() - 24))), kChrome));
    EXPECT_FALSE(near(shot.pixelColor(QPoint(130, 170)), kChrome)); // inside the frame
    // The point (296, 36) is where the top-left handle of the other stroke would be, 4 units out
    // from (300, 40).
    EXPECT_FALSE(near(darkestNear(shot, QPointF(296, 36)), kChrome)); // the other stroke is not framed
    EXPECT_FALSE(selection.selectedStrokeIds().contains(b));
}

TEST_F(OverlayFixture, DragInsideTheFrameMovesAsOneUndoableEdit) {
    const qint64 a = host.addStroke({{100, 150}, {160, 190}});
    dragOn(overlay, {80, 130}, {180, 210});
    // A copy of the list, not a reference, so it keeps the state before the move for the
    // comparisons below.
    const QList<InkStroke> before = host.strokeList;
    // The press lands inside the frame of the current selection, so it starts a move instead of a
    // new marquee.
    press(overlay, {130, 170});
    moveTo(overlay, {150, 180});
    // The frame and the bar follow the pointer; the ink waits for the release.
    EXPECT_EQ(*overlay->painter().selectionRect, QRectF(QPointF(116, 156), QPointF(184, 204)));
    EXPECT_EQ(bar()->pos().x(), 150 - 72);
    EXPECT_EQ(overlay->cursor().shape(), Qt::ClosedHandCursor);
    EXPECT_EQ(host.strokeList, before);
    moveTo(overlay, {170, 190});
    release(overlay, {170, 190});

    // Two moves and a release make a single commit, so one undo takes the whole drag back. The
    // offset counts from the press: (170, 190) - (130, 170) = (40, 20), which brings (100, 150) to
    // (140, 170).
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(pointsOf(host.strokeList[0]), (QList<QPointF>{{140, 170}, {200, 210}}));
    // Moving keeps the stroke's id; the selection refers to strokes by id and so still holds it.
    EXPECT_EQ(host.strokeList[0].id, a);
    EXPECT_EQ(selection.selectedStrokeIds().ids(), QList<qint64>{a});
    host.undo();
    EXPECT_EQ(host.strokeList, before);
    host.redo();
    EXPECT_EQ(pointsOf(host.strokeList[0]), (QList<QPointF>{{140, 170}, {200, 210}}));
}

TEST_F(OverlayFixture, ShiftRotationSnapsAndHidesHandlesAndBar) {
    host.addStroke({{100, 150}, {200, 150}}); // bounds (96, 146)-(204, 154), centre (150, 150)
    dragOn(overlay, {80, 130}, {220, 170});
    const QPointF centre(150, 150);
    const QPointF knob(150, 146 - 24);
    press(overlay, knob);
    // Asserted before going on, because a press that missed the knob would start another gesture
    // and make all later checks meaningless.
    ASSERT_EQ(selection.activeHandle(), SelectionHandle::rotate);
    EXPECT_TRUE(bar()->isHidden());
    // Turn the pointer 50 degrees clockwise about the centre with Shift held.
    const double start = std::atan2(knob.y() - centre.y(), knob.x() - centre.x());
    const double turned = start + 50 * std::numbers::pi / 180;
    // The pointer ends 80 units from the centre although the knob was grabbed at 28; only its
    // direction counts for the rotation.
    const QPointF to = centre + QPointF(80 * std::cos(turned), 80 * std::sin(turned));
    moveTo(overlay, to, Qt::ShiftModifier);
    // The raw turn of 50 degrees snaps to 45 while Shift is held.
    EXPECT_NEAR(overlay->painter().rotation, std::numbers::pi / 4, 1e-9);
    EXPECT_FALSE(overlay->painter().isIdentity());
    ASSERT_TRUE(overlay->painter().pivot);
    // The handles give way to the turned outline.
    const QImage shot = overlay->grab().toImage();
    EXPECT_FALSE(near(shot.pixelColor(QPoint(96, 146)), kChrome)); // the old top-left handle
    // Where the frame's top-right corner comes to lie: its offset (54, -4) turned by 45 degrees is
    // about (41, 35.4), so the point is near (191, 185.4). The two ones are the scale factors,
    // meaning no scaling.
    const QPointF corner = transformPoint(centre, QPointF(204, 146), std::numbers::pi / 4, 1, 1);
    // A thin antialiased line at 45 degrees: clearly darker than the paper around it.
    EXPECT_LT(darkestNear(shot, corner).lightness(), 128);
    EXPECT_GT(shot.pixelColor(QPoint(150, 100)).lightness(), 200);
    // Without Shift the angle stays as dragged.
    moveTo(overlay, to);
    EXPECT_NEAR(overlay->painter().rotation, 50 * std::numbers::pi / 180, 1e-9);
    // Shift has to be back before the release, because the release itself carries no modifier. The
    // committed angle is the one the last move left behind.
    moveTo(overlay, to, Qt::ShiftModifier);
    release(overlay, to);

    ASSERT_EQ(host.commits, 1);
    const InkStroke &s = host.strokeList[0];
    // The stroke's first point turned too, so the angle is measured from the fixed centre. The
    // second point lay level with it on the right, which makes its new angle equal to the
    // rotation.
    const double angle = std::atan2(s.points[1].y - centre.y(), s.points[1].x - centre.x());
    EXPECT_NEAR(angle, std::numbers::pi / 4, 1e-9); // (200, 150) was at angle 0
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_FALSE(overlay->painter().pivot);
    host.undo();
    EXPECT_EQ(pointsOf(host.strokeList[0]), (QList<QPointF>{{100, 150}, {200, 150}}));
}

TEST_F(OverlayFixture, CornerScaleByMouseKeepsProportionsWithShift) {
    // A text box is framed by its bare bounds, without the 4 units added around a stroke, so its
    // corner handle is at exactly (200, 150).
    host.addTextBox(InkRect{100, 100, 200, 150});
    dragOn(overlay, {90, 90}, {210, 160});
    press(overlay, {200, 150});
    ASSERT_EQ(selection.activeHandle(), SelectionHandle::scaleBottomRight);
    moveTo(overlay, {300, 200}, Qt::ShiftModifier); // 2 × 2 raw; pointer 2× in x, 2× in y
    moveTo(overlay, {300, 175}, Qt::ShiftModifier); // 2 × 1.5 → 2 × 2
    // The larger factor wins. The pointer at (300, 175) gives (300 - 100) / 100 = 2 across and
    // (175 - 100) / 50 = 1.5 down, and both axes take 2.
    EXPECT_DOUBLE_EQ(overlay->painter().scaleX, 2);
    EXPECT_DOUBLE_EQ(overlay->painter().scaleY, 2);
    release(overlay, {300, 175});
    const auto &box = static_cast<const TextBoxEntity &>(*host.entityList[0]);
    // The corner opposite the handle stays put at (100, 100), so doubling 100 × 50 ends at (300,
    // 200).
    EXPECT_EQ(box.bbox(), (InkRect{100, 100, 300, 200}));
    EXPECT_EQ(host.commits, 1);
}

TEST_F(OverlayFixture, ActionBarButtonsDoWhatTheySay) {
    const qint64 a = host.addStroke({{100, 150}, {160, 190}});
    // The fill lies within the stroke's bounds, so the marquee picks both while the frame is that
    // of the stroke alone.
    const qint64 fill = host.addFill({{110, 160}, {150, 160}, {150, 180}});
    dragOn(overlay, {80, 130}, {180, 210});
    ASSERT_EQ(selection.selectedEntityIds().ids(), QList<qint64>{fill});

    // Paste is faded, shows the basic cursor and does nothing while the ink clipboard is empty.
    EXPECT_EQ(bar()->pasteButton()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(bar()->copyButton()->cursor().shape(), Qt::PointingHandCursor);
    // The glyph's strongest pixel: about 0.3 of the full colour when faded.
    const auto glyphInk = [](QWidget *button) {
        const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int strongest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
        return strongest;
    };
    EXPECT_GT(glyphInk(bar()->copyButton()), 200);
    EXPECT_LT(glyphInk(bar()->pasteButton()), 100);
    tap(bar()->pasteButton());
    EXPECT_EQ(host.commits, 0);

    tap(bar()->copyButton());
    // The count covers strokes and entities together: one stroke and one fill make 2. Copying
    // changes the clipboard and the buttons but commits nothing.
    EXPECT_EQ(host.notices, (QList<std::pair<InkSelectionNotice, int>>{{InkSelectionNotice::copied, 2}}));
    EXPECT_TRUE(bar()->pasteButton()->isActive());
    EXPECT_EQ(bar()->pasteButton()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(host.commits, 0);

    tap(bar()->pasteButton());
    // Stroke and fill arrive in one commit. The copy is offset by (16, 16) so that it doesn't hide
    // the original, gets a new id and becomes the selection.
    ASSERT_EQ(host.commits, 1);
    ASSERT_EQ(host.strokeList.size(), 2);
    EXPECT_EQ(pointsOf(host.strokeList[1]), (QList<QPointF>{{116, 166}, {176, 206}}));
    EXPECT_NE(host.strokeList[1].id, a);
    EXPECT_EQ(selection.selectedStrokeIds().ids(), QList<qint64>{host.strokeList[1].id});
    // The frame now sits on the pasted copy.
    EXPECT_EQ(*overlay->painter().selectionRect, QRectF(QPointF(112, 162), QPointF(180, 210)));

    tap(bar()->deleteButton());
    // The selection was the pasted pair, so the original stroke remains, and with nothing left
    // selected the bar goes away.
    EXPECT_EQ(host.commits, 2);
    EXPECT_EQ(host.strokeIds(), QList<qint64>{a});
    EXPECT_EQ(host.notices.last(), std::make_pair(InkSelectionNotice::deleted, 2));
    EXPECT_TRUE(selection.isEmpty());
    EXPECT_TRUE(bar()->isHidden());
    host.undo(); // the paste's copies come back with their ids
    EXPECT_EQ(host.strokeList.size(), 2);
    EXPECT_EQ(host.entityList.size(), 2);

    // Cut: copy, then one delete step.
    dragOn(overlay, {80, 130}, {100, 150}); // picks only the original stroke's corner
    ASSERT_FALSE(selection.isEmpty());
    // A baseline is taken here because the paste and the undone delete have already changed the
    // stack. A single added step shows that the copy half of a cut isn't undoable by itself.
    const int undoBefore = host.undoStack.undoCount();
    tap(bar()->cutButton());
    EXPECT_EQ(host.undoStack.undoCount(), undoBefore + 1);
    EXPECT_EQ(host.notices.last().first, InkSelectionNotice::deleted);
    EXPECT_TRUE(InkStrokeClipboard::hasContent());
}

TEST_F(OverlayFixture, TouchSelectsAndMovesAndACancelCommitsNothing) {
    QPointingDevice *screen = QTest::createTouchDevice();
    host.addStroke({{100, 150}, {160, 190}});
    // Each call delivers one touch event. Points chained inside a step share that event, which is
    // how a second finger can come down together with a move of the first.
    const auto finger = [&](auto step) {
        auto sequence = QTest::touchEvent(overlay, screen);
        step(sequence);
        sequence.commit();
    };
    finger([](auto &t) { t.press(0, QPoint(80, 130)); });
    finger([](auto &t) { t.move(0, QPoint(130, 170)); });
    finger([](auto &t) { t.move(0, QPoint(180, 210)); });
    finger([](auto &t) { t.release(0, QPoint(180, 210)); });
    ASSERT_EQ(selection.selectedStrokeIds().size(), 1);
    const QList<InkStroke> before = host.strokeList;

    // A move that the system cancels leaves the ink where it was.
    finger([](auto &t) { t.press(0, QPoint(130, 170)); });
    finger([](auto &t) { t.move(0, QPoint(170, 200)); });
    // Makes sure that a move is really in progress; without it the cancel below would pass without
    // testing anything.
    ASSERT_TRUE(selection.isMoving());
    QTouchEvent cancel(QEvent::TouchCancel, screen);
    QApplication::sendEvent(overlay, &cancel);
    EXPECT_FALSE(selection.isMoving());
    EXPECT_EQ(host.strokeList, before);

    // A second finger abandons the move as well.
    finger([](auto &t) { t.press(0, QPoint(130, 170)); });
    finger([](auto &t) { t.move(0, QPoint(150, 190)); });
    finger([](auto &t) { t.move(0, QPoint(160, 200)).press(1, QPoint(300, 250)); });
    EXPECT_FALSE(selection.isMoving());
    // Both fingers are lifted so that no touch point is still down when the next gesture begins.
    finger([](auto &t) { t.release(0, QPoint(160, 200)).release(1, QPoint(300, 250)); });
    EXPECT_EQ(host.strokeList, before);
    EXPECT_EQ(host.commits, 0);

    // A finger on a bar button presses it and starts nothing on the canvas below.
    InkStrokeClipboard::setMixed(host.strokeList, {});
    overlay->refresh();
    // The touch is sent to the overlay, so the button's centre has to be given in the overlay's
    // coordinates.
    const QPoint paste = bar()->pasteButton()->mapTo(overlay, bar()->pasteButton()->rect().center());
    finger([&](auto &t) { t.press(0, paste); });
    finger([&](auto &t) { t.release(0, paste); });
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(host.strokeList.size(), 2);
    host.undo();
    // The undo took away the pasted stroke, which had been the selection; the original has to be
    // picked again before it can be dragged.
    dragOn(overlay, {80, 130}, {180, 210});
    ASSERT_EQ(selection.selectedStrokeIds().size(), 1);
    const int commitsBefore = host.commits;

    // A plain touch drag commits the move.
    finger([](auto &t) { t.press(0, QPoint(130, 170)); });
    finger([](auto &t) { t.move(0, QPoint(140, 175)); });
    finger([](auto &t) { t.release(0, QPoint(140, 175)); });
    EXPECT_EQ(host.commits, commitsBefore + 1);
    // The finger went from (130, 170) to (140, 175), so each point moves by (10, 5).
    EXPECT_EQ(pointsOf(host.strokeList[0]), (QList<QPointF>{{110, 155}, {170, 195}}));
}

TEST_F(OverlayFixture, MarqueeAndLassoAreDrawnWhileTheyAreOpen) {
    press(overlay, {100, 100});
    moveTo(overlay, {200, 180});
    QImage shot = overlay->grab().toImage();
    // The dashed outline: a dash at the start of the top side, a gap 7 units along.
    EXPECT_LT(darkestNear(shot, QPointF(102, 100)).lightness(), 160);
    EXPECT_GT(shot.pixelColor(QPoint(108, 100)).lightness(), 200);
    release(overlay, {200, 180});
    EXPECT_GT(overlay->grab().toImage().pixelColor(QPoint(102, 100)).lightness(), 200);

    selection.setSelectMode(SelectMode::lasso);
    press(overlay, {100, 100});
    // The path runs level to (150, 100) at step 20, then diagonally down to (200, 150) at step 40.
    // The open side from there back to (100, 100) passes through (150, 125), which is where the
    // closing line is sampled.
    for (int k = 1; k <= 40; ++k)
        moveTo(overlay, {100 + 2.5 * k, 100 + (k < 20 ? 0 : 2.5 * (k - 20))});
    ASSERT_TRUE(overlay->painter().lassoPoints);
    shot = overlay->grab().toImage();
    EXPECT_LT(darkestNear(shot, QPointF(150, 100)).lightness(), 160); // the stroked path
    EXPECT_LT(darkestNear(shot, QPointF(200, 150)).lightness(), 160);
    EXPECT_LT(darkestNear(shot, QPointF(151, 126)).lightness(), 200); // the dashed closing line
    release(overlay, {200, 150});
    EXPECT_FALSE(overlay->painter().lassoPoints);
}

TEST_F(OverlayFixture, HidingTheOverlayAbandonsTheGesture) {
    host.addStroke({{100, 150}, {160, 190}});
    dragOn(overlay, {80, 130}, {180, 210});
    const QList<InkStroke> before = host.strokeList;
    press(overlay, {130, 170});
    moveTo(overlay, {170, 200});
    // Hiding is handled synchronously, so the move is already over on the next line.
    overlay->hide();
    EXPECT_FALSE(selection.isMoving());
    overlay->show();
    // This release belongs to a gesture that no longer exists and must not commit it after all.
    release(overlay, {170, 200});
    EXPECT_EQ(host.strokeList, before);
    EXPECT_EQ(host.commits, 0);
}

TEST_F(OverlayFixture, SecondaryButtonDoesNothing) {
    host.addStroke({{100, 150}, {160, 190}});
    dragOn(overlay, {80, 130}, {180, 210});
    // Taken before the press: an unchanged count shows that the right button didn't even request a
    // repaint.
    const int updates = host.viewUpdates;
    press(overlay, {300, 280}, Qt::RightButton);
    EXPECT_FALSE(selection.isEmpty());
    EXPECT_FALSE(selection.marqueeRect());
    EXPECT_EQ(host.viewUpdates, updates);
    // A press on the card between buttons starts nothing under it.
    press(bar(), {2, 18});
    EXPECT_FALSE(selection.isEmpty());
    EXPECT_FALSE(selection.marqueeRect());
    // On a button as well.
    InkStrokeClipboard::setMixed({host.strokeList[0]}, {});
    overlay->refresh();
    press(bar()->pasteButton(), {5, 5}, Qt::RightButton);
    EXPECT_EQ(host.commits, 0);
}

TEST_F(OverlayFixture, ConvertButtonOnlyWhileRecognitionIsAvailable) {
    host.addStroke({{100, 150}, {160, 190}});
    host.convertible = true;
    dragOn(overlay, {80, 130}, {180, 210});
    InkSelectActionButton *convert = overlay->findChild<InkSelectActionButton *>(QStringLiteral("inkToText_selectionBtn"));
    ASSERT_EQ(convert, bar()->convertButton());
    EXPECT_TRUE(convert->isVisible());
    // The extra button widens the bar by 32 units, from 144 to 176. It stays centred on the frame
    // at x = 130, so half the new width, 88, is subtracted.
    EXPECT_EQ(bar()->size(), QSize(176, 36));
    EXPECT_EQ(bar()->pos().x(), 130 - 88);
    tap(convert);
    EXPECT_EQ(host.conversions, 1);
}

TEST_F(OverlayFixture, CursorsFollowTheRegions) {
    host.addTextBox(InkRect{100, 100, 200, 150});
    dragOn(overlay, {90, 90}, {210, 160});
    // The box spans (100, 100) to (200, 150). The second point is 6 units below its bottom edge
    // and still moves it; (150, 76) is the knob 24 units above the top. An empty shape means that
    // the overlay sets no cursor of its own.
    const struct {
        QPointF at;
        std::optional<Qt::CursorShape> shape;
    } cases[] = {
        {{150, 125}, Qt::SizeAllCursor},   {{170, 156}, Qt::SizeAllCursor},   {{100, 100}, Qt::SizeFDiagCursor},
        {{200, 150}, Qt::SizeFDiagCursor}, {{200, 100}, Qt::SizeBDiagCursor}, {{150, 150}, Qt::SizeVerCursor},
        {{100, 125}, Qt::SizeHorCursor},   {{150, 76}, Qt::OpenHandCursor},   {{300, 250}, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(overlay->cursorAt(c.at), c.shape) << c.at.x() << "," << c.at.y();
        // A hover, with no button held. The cursor actually set must agree with the one the query
        // returns.
        send(overlay, QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
        if (c.shape)
            EXPECT_EQ(overlay->cursor().shape(), *c.shape) << c.at.x() << "," << c.at.y();
        else
            EXPECT_FALSE(overlay->testAttribute(Qt::WA_SetCursor)) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(OverlayFixture, ZoomedViewMapsThePointerToCanvasUnits) {
    host.transform = QTransform::fromScale(2, 2);
    // At a scale of 2 the canvas of 400 × 300 units needs 800 × 600 pixels.
    overlay->resize(800, 600);
    host.addStroke({{100, 100}, {120, 120}});
    dragOn(overlay, {180, 180}, {260, 260}); // canvas (90, 90)-(130, 130)
    ASSERT_FALSE(selection.isEmpty());
    // The pointer travels (40, 20) pixels, which the inverse of the view transform halves.
    dragOn(overlay, {220, 220}, {260, 240}); // a move of (20, 10) canvas units
    EXPECT_EQ(pointsOf(host.strokeList[0]), (QList<QPointF>{{120, 110}, {140, 130}}));
    // The bar stands at its canvas placement mapped into the view.
    const QRectF frame = *selection.frameRect();
    const QPointF at = InkSelectActionBar::placement(frame, host.size, false);
    // The moved stroke has the frame (116, 106)-(144, 134), so the placement is (58, 30) in canvas
    // units and (116, 60) in the view.
    EXPECT_EQ(bar()->pos(), (at * 2).toPoint());
}

TEST_F(OverlayFixture, ContentIsWrappedAndGetsNoPointerEvents) {
    EXPECT_EQ(content->parentWidget(), overlay);
    EXPECT_EQ(content->geometry(), overlay->rect());
    EXPECT_TRUE(content->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The content covers this point, but Qt's child lookup skips widgets that are transparent for
    // the mouse, so events there go to the overlay.
    EXPECT_EQ(overlay->childAt(QPoint(20, 20)), nullptr);
    // Taking the content back also restores its mouse handling. The caller is then responsible for
    // it, hence the delete at the end.
    QWidget *back = overlay->takeContent();
    ASSERT_EQ(back, content);
    EXPECT_FALSE(back->testAttribute(Qt::WA_TransparentForMouseEvents));
    delete back;
}

// The bar is centred on the frame 76 units above its top, then clamped to the canvas. In the
// fourth case 385 - 72 = 313 exceeds 400 - 144 = 256. In the last, 385 - 88 = 297 is held to 224
// and 400 - 76 = 324 to 300 - 36 = 264.
TEST(InkSelectActionBarPlacement, StaysInsideTheCanvas) {
    const QSizeF canvas(400, 300);
    const struct {
        QRectF frame;
        bool convert;
        QPointF at;
    } cases[] = {
        {QRectF(150, 150, 100, 50), false, {128, 74}},
        {QRectF(150, 150, 100, 50), true, {112, 74}},
        {QRectF(0, 20, 30, 30), false, {0, 0}},     // left and top edges
        {QRectF(370, 290, 30, 10), false, {256, 214}}, // right edge; top − 76
        {QRectF(370, 400, 30, 10), true, {224, 264}},  // below the canvas: bottom clamp
    };
    for (const auto &c : cases)
        EXPECT_EQ(InkSelectActionBar::placement(c.frame, canvas, c.convert), c.at) << c.frame.x();
}

TEST(InkSelectTexts, LabelsAndToastsInEachLanguage) {
    // The English toasts have no singular form, unlike the German ones. French has a text for
    // deleting but falls back to English for the other entries, which checks the fallback string
    // by string.
    const struct {
        const char *locale;
        const char *copy;
        const char *remove;
        const char *convert;
        const char *copiedOne;
        const char *deletedThree;
        const char *pastedTwo;
    } cases[] = {
        {"en", "Copy", "Delete", "Convert to text", "Copied 1 strokes", "Deleted 3 strokes", "Pasted 2 strokes"},
        {"de", "Kopieren", "L\u00f6schen", "In Text umwandeln", "1 Strich kopiert", "3 Striche gel\u00f6scht",
         "2 Striche eingesetzt"},
        {"zh", "\u590d\u5236", "\u5220\u9664", "\u8f6c\u6210\u6587\u5b57", "\u5df2\u590d\u5236 1 \u7b14",
         "\u5df2\u5220\u9664 3 \u7b14", "\u5df2\u7c98\u8d34 2 \u7b14"},
        {"fr", "Copy", "Supprimer", "Convert to text", "Copied 1 strokes", "Deleted 3 strokes", "Pasted 2 strokes"},
    };
    for (const auto &c : cases) {
        // Declared first in the loop body, so the root and the scope it owns outlive the bar,
        // which is destroyed before them.
        QObject root;
        auto *scope = new LocalizationScope(&root);
        scope->load(QLocale(QString::fromLatin1(c.locale)));
        S::init(&root);
        OverlayHost host;
        host.convertible = true;
        InkSelection selection(host);
        InkSelectActionBar bar(host, selection);
        bar.sync(kChrome, true);
        EXPECT_EQ(bar.copyButton()->toolTip(), QString::fromUtf8(c.copy)) << c.locale;
        EXPECT_EQ(bar.deleteButton()->toolTip(), QString::fromUtf8(c.remove)) << c.locale;
        EXPECT_EQ(bar.convertButton()->toolTip(), QString::fromUtf8(c.convert)) << c.locale;
        EXPECT_EQ(inkSelectionNoticeText(InkSelectionNotice::copied, 1), QString::fromUtf8(c.copiedOne)) << c.locale;
        EXPECT_EQ(inkSelectionNoticeText(InkSelectionNotice::deleted, 3), QString::fromUtf8(c.deletedThree))
            << c.locale;
        EXPECT_EQ(inkSelectionNoticeText(InkSelectionNotice::pasted, 2), QString::fromUtf8(c.pastedTwo)) << c.locale;
        EXPECT_EQ(bar.cutButton()->toolTip().isEmpty(), false) << c.locale;
    }
    S::resetForTesting();
}

TEST(InkSelectTexts, TheCanvasToastLastsTwoSecondsWhileMounted) {
    AppToast::instance().dismiss();
    OverlayHost host;
    host.mounted = false;
    // The qualified name bypasses virtual dispatch, so the overlay host's own version runs even if
    // the test surface overrides it. While the host isn't mounted it shows no toast.
    host.InkSelectOverlayHost::announce(InkSelectionNotice::deleted, 2);
    EXPECT_FALSE(AppToast::instance().message());
    host.mounted = true;
    host.InkSelectOverlayHost::announce(InkSelectionNotice::deleted, 2);
    ASSERT_TRUE(AppToast::instance().message());
    EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("Deleted 2 strokes"));
    EXPECT_EQ(AppToast::instance().message()->durationMs, 2000);
    // The toast is shared by the process and would otherwise stay up for the next test.
    AppToast::instance().dismiss();
}

TEST(SelectionOverlayPainting, DashesOfSixEveryTen) {
    QImage image(40, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&image);
        p.setPen(QPen(Qt::black, 1));
        // At y = 5.5 a pen of width 1 fills pixel row 5 exactly. The dashes cover 0-6, 10-16,
        // 20-26 and 30-33, the last one cut off at the end of the line, so x = 32 is inked and 35
        // is not.
        SelectionOverlayPainter::drawDashedLine(p, {0, 5.5}, {33, 5.5});
        SelectionOverlayPainter::drawDashedLine(p, {20, 2}, {20, 2}); // no length: nothing
    }
    const auto inked = [&](int x, int y) { return qAlpha(image.pixel(x, y)) > 0; };
    for (int x : {1, 4, 11, 15, 21, 31, 32})
        EXPECT_TRUE(inked(x, 5)) << x;
    for (int x : {7, 8, 17, 18, 28, 35})
        EXPECT_FALSE(inked(x, 5)) << x;
    EXPECT_FALSE(inked(20, 2));
}

TEST(SelectionOverlayPainting, RepaintsOnlyWhenAFieldChanges) {
    SelectionOverlayPainter a;
    a.color = kChrome;
    a.selectionRect = QRectF(0, 0, 10, 10);
    a.lassoPoints = QList<QPointF>{{0, 0}, {5, 5}};
    SelectionOverlayPainter b = a;
    EXPECT_FALSE(b.shouldRepaint(a));
    // The copies hold separate lists: appending here leaves the other painter at two points, so
    // the difference is in the list's contents. The assignments further down reset the copy, so
    // that each check rests on one changed field.
    b.lassoPoints->append({6, 6});
    EXPECT_TRUE(b.shouldRepaint(a));
    b = a;
    b.rotation = 0.1;
    EXPECT_TRUE(b.shouldRepaint(a));
    b = a;
    b.showHandles = true;
    EXPECT_TRUE(b.shouldRepaint(a));
}
