// Decorations over a note's page in the real application on a real display (Xvfb). A note of
// many lines holds a sticker, a tape strip, a stamp, a sticky note and a user image, each
// pinned after a line of its own. A phase scrolls the page with the wheel and checks that each
// stays on its line, then drags the sticker, scales and turns the stamp by their handles,
// deletes the tape, copies and pastes the sticky note, undoes the paste and redoes it, all with
// the mouse and the keyboard through the window system; the closed application has stored
// every change in the note, and a second start shows each where the first left it.
#include "app_session.h"
#include "stored_vault.h"

#include "core/decorations/decoration.h"
#include "core/editor/wys_controller.h"
#include "support/wait_until.h"
#include "views/decoration/decoration_handle_overlay.h"
#include "views/decoration/decoration_layer.h"
#include "views/decoration/decoration_selection_toolbar.h"
#include "views/decoration/opacity_slider_panel.h"
#include "views/decoration/decoration_panel_chips.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_decorations.h"
#include "views/pane/pane_header.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace decorations_acceptance {
namespace {

// The ids of the five pinned records, walked by the scroll check while all five still exist. Once
// the tape is deleted, the phases spell out the four survivors instead of using this list.
const QStringList kIds{QStringLiteral("s1"), QStringLiteral("tp"), QStringLiteral("st"), QStringLiteral("sn"),
                       QStringLiteral("ui")};

// Gives null when the window holds no such pane, so both scene openers test the result before
// using it.
EditorPane *paneOf(QWidget &window) { return window.findChild<EditorPane *>(); }

// Borrowed pointers to the live widgets, with lookups that ask them afresh at each call. Nothing
// is cached, so a rectangle taken before a scroll or an edit is out of date afterwards and has to
// be asked for again.
struct Scene {
    EditorPane *pane = nullptr;
    DecorationLayer *layer = nullptr;
    QWidget *window = nullptr;

    // Returns a copy, so the result stays usable after the list changes. An id that is no longer
    // in the list gives nullopt, which is how the phases see that a deletion went through.
    std::optional<Decoration> decoration(const QString &id) const {
        for (const Decoration &d : pane->decorations().decorations())
            if (d.id == id)
                return d;
        return std::nullopt;
    }
    // An empty rectangle stands both for an unknown id and for a decoration the layer has no place
    // for, so callers can use isEmpty() as "not shown yet".
    QRectF rectOf(const QString &id) const {
        const std::optional<Decoration> d = decoration(id);
        return d ? layer->decorationRect(*d).value_or(QRectF()) : QRectF();
    }
    // Where a line shows in the editor now: its place in the document less the scroll.
    QRectF lineRect(const QString &blockId) const {
        // The geometry counts from the top of the document: a block at y 900 with the page
        // scrolled by 240 shows at 660. A block without geometry gives an empty rectangle.
        const std::optional<QRectF> r = pane->header()->controller().geometry().getBlockRect(blockId);
        return r ? r->translated(0, -pane->body()->scrollOffset().value_or(0)) : QRectF();
    }
    // The line a decoration is pinned to.
    QRectF blockOf(const QString &id) const {
        // A decoration with no block in its anchor gives an empty rectangle, whose corner is the
        // origin. An offset taken from it would then measure against the layer's origin and not
        // against a line.
        const std::optional<Decoration> d = decoration(id);
        return d && d->anchor.blockId ? lineRect(*d->anchor.blockId) : QRectF();
    }
    // A point of the layer, and a point of the editor, in the window.
    QPoint at(QPointF p) const { return layer->mapTo(window, p.toPoint()); }
    // Points from lineRect() belong here and points from rectOf() belong in at(). The two start
    // from different widgets, so mixing them shifts the click by the distance between the widgets'
    // origins.
    QPoint atEditor(QPointF p) const { return pane->body()->editor()->mapTo(window, p.toPoint()); }
};

// The order is fixed: unlock, open the note, find the pane, wait for its layer, wait for placed
// decorations. A nullopt means the phase cannot go on, and the callers simply return.
std::optional<Scene> openScene(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return std::nullopt;
    Scene scene;
    scene.window = &window;
    scene.pane = paneOf(window);
    // The layer may come later than the pane, so it is polled for up to 10 s and only then stored
    // in the scene. The rectangle lookups dereference it without a check.
    if (!scene.pane || !waitUntil([&] { return scene.pane->decorations().layer() != nullptr; }, 10s)) {
        s.fail(QStringLiteral("no decoration layer over the page"));
        return std::nullopt;
    }
    scene.layer = scene.pane->decorations().layer();
    // Before placement rectOf() is empty and its centre is the point 0,0, so clicks computed too
    // early would all land in the layer's top left corner.
    if (!waitUntil([&] { return !scene.rectOf(QStringLiteral("sn")).isEmpty() && !scene.rectOf(QStringLiteral("s1")).isEmpty(); }, 10s)) {
        s.fail(QStringLiteral("the decorations were not placed"));
        return std::nullopt;
    }
    return scene;
}

// Whole pixels make the text comparable between two runs: 39.8,16.2,64,64 becomes "40,16,64,64".
// Fractions of a pixel would make an exact string comparison brittle.
QString rectText(const QRectF &r) {
    return QStringLiteral("%1,%2,%3,%4").arg(qRound(r.x())).arg(qRound(r.y())).arg(qRound(r.width())).arg(qRound(r.height()));
}

// Both points are in the layer's coordinates, and `handle` must be the native window of
// scene.window, since at() maps into that widget. The events are processed and a pause follows, so
// the caller can read the new rectangle straight away.
void drag(QWindow *handle, const Scene &scene, QPointF from, QPointF to, int steps = 10) {
    QTest::mousePress(handle, Qt::LeftButton, {}, scene.at(from), 20);
    // Starts at 1 and ends at `steps`, so the last move is already at `to` and the release adds no
    // jump. With 10 steps, a drag of 40,16 advances by 4,1.6 at a time, rounded when mapped to the
    // window.
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(handle, scene.at(from + (to - from) * (double(i) / steps)), 12);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, scene.at(to), 20);
    QApplication::processEvents();
    AppSession::pause(150);
}

// Takes a point of the layer. Clicks on the text call QTest::mouseClick with atEditor() instead.
void click(QWindow *handle, const Scene &scene, QPointF p) {
    QTest::mouseClick(handle, Qt::LeftButton, {}, scene.at(p), 20);
    QApplication::processEvents();
    AppSession::pause(150);
}

// A notch of the wheel toward the user, at a point of the page: the window system's delivery
// to the widget under that point.
void wheelDown(QWidget &window, QPoint windowPoint, int notches) {
    // The widget under the point is looked up again for each notch, because scrolling can bring
    // another one there. If no child lies under the point, the remaining notches are dropped.
    for (int i = 0; i < notches; ++i) {
        QWidget *target = window.childAt(windowPoint);
        if (!target)
            return;
        const QPointF local = target->mapFrom(&window, windowPoint);
        // An angle delta of 120 is one notch in Qt, and the negative sign turns the wheel toward
        // the user. The pixel delta stays empty, as for a plain mouse wheel.
        QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        QApplication::processEvents();
        AppSession::pause(60);
    }
}

// "decorations": scroll, then edit each kind.
void decorationsPhase(AppSession &s, QWidget &window, const QStringList &args) {
    std::optional<Scene> opened = openScene(s, window, args);
    if (!opened)
        return;
    Scene &scene = *opened;
    QWindow *handle = window.windowHandle();
    AppSession::pause(300);
    s.screenshot(QStringLiteral("1-opened"));

    // Each decoration keeps its place beside its line while the page scrolls.
    QHash<QString, QPointF> offsets;
    // Stored as the difference of two corners, so the scroll cancels out. A sticker at 400,300
    // beside a line at 20,330 has the offset 380,-30; after scrolling by 120 they are at 180 and
    // 210, and the offset is still 380,-30.
    for (const QString &id : kIds)
        offsets[id] = scene.rectOf(id).topLeft() - scene.blockOf(id).topLeft();
    // Read before the wheel turns, since both the wait and the reported distance are measured from
    // it.
    const double before = scene.pane->body()->scrollOffset().value_or(0);
    const QRectF firstLine = scene.lineRect(QStringLiteral("p0"));
    // Twenty pixels into the first line, at half its height, so that the wheel falls on the text.
    wheelDown(window, scene.atEditor(QPointF(firstLine.left() + 20, firstLine.center().y())), 2);
    (void)waitUntil([&] { return scene.pane->body()->scrollOffset().value_or(0) > before + 20; }, 3s);
    // The wait's result is not needed here: if the page did not move far enough, the distance
    // reported next is too small and the test rejects it.
    const double after = scene.pane->body()->scrollOffset().value_or(0);
    AppSession::report(QStringLiteral("SCROLLED"), QString::number(qRound(after - before)));
    QStringList drifted;
    for (const QString &id : kIds) {
        const QPointF now = scene.rectOf(id).topLeft() - scene.blockOf(id).topLeft();
        // The tolerance is on |dx| + |dy|: a shift of 1 and 0.4 passes, a shift of 1 and 1 counts
        // as drift. An empty rectangle is listed too, so a decoration that vanished during the
        // scroll cannot pass as one that stayed.
        if (scene.rectOf(id).isEmpty() || (now - offsets[id]).manhattanLength() > 1.5)
            drifted << id;
    }
    AppSession::report(QStringLiteral("DRIFTED"), drifted.join(QLatin1Char(',')));
    s.screenshot(QStringLiteral("2-scrolled"));

    // The sticker goes 40 to the right and 16 down.
    const QRectF sticker = scene.rectOf(QStringLiteral("s1"));
    // The rectangle was taken after the scroll, so its centre is where the sticker shows now.
    drag(handle, scene, sticker.center(), sticker.center() + QPointF(40, 16));
    // Moving the new rectangle back by the old corner turns its position into the distance
    // travelled, so the report reads "dx,dy,width,height".
    AppSession::report(QStringLiteral("STICKER_MOVED"), rectText(scene.rectOf(QStringLiteral("s1")).translated(-sticker.topLeft())));

    // The stamp: selected by a click, scaled by its corner, turned by its knob.
    const QRectF stamp = scene.rectOf(QStringLiteral("st"));
    click(handle, scene, stamp.center());
    DecorationHandleOverlay *handles = scene.layer->handleOverlay();
    // The id is compared as well as the overlay, because a click that hit another decoration could
    // also bring up handles.
    if (!handles || scene.layer->selectedId() != QStringLiteral("st")) {
        s.fail(QStringLiteral("the stamp shows no handles"));
        closeMainWindow(s, window);
        return;
    }
    // Pulling the corner out by half the stamp's size gives a factor of about 2 if it scales
    // around its centre and about 1.5 if the opposite corner stays put. The test asks only for
    // more than 1.2, so it depends on neither.
    const QPointF corner = handles->handleCentre(SelectionHandle::scaleBottomRight);
    drag(handle, scene, corner, corner + QPointF(stamp.width() / 2, stamp.height() / 2), 14);
    // Overlay and rectangle are asked for again because the scaling has moved the knob. A position
    // taken before the drag would miss it.
    const QPointF knob = scene.layer->handleOverlay()->handleCentre(SelectionHandle::rotate);
    const QPointF centre = scene.rectOf(QStringLiteral("st")).center();
    // A quarter of a turn about the centre, drawn as an arc.
    const double radius = QLineF(centre, knob).length();
    // With y growing downward, a larger angle runs clockwise on the screen. A knob straight above
    // the centre starts at -90 degrees and ends at 0, to the right of the centre.
    const double start = std::atan2(knob.y() - centre.y(), knob.x() - centre.x());
    QTest::mousePress(handle, Qt::LeftButton, {}, scene.at(knob), 20);
    // Twelve moves of 7.5 degrees each. Going through the arc instead of jumping to its end gives
    // the application a continuous turn to follow.
    for (int i = 1; i <= 12; ++i) {
        const double a = start + (M_PI / 2) * (double(i) / 12);
        QTest::mouseMove(handle, scene.at(centre + QPointF(std::cos(a), std::sin(a)) * radius), 12);
    }
    // The same angle as the last move, so releasing the button does not turn the stamp further.
    const double end = start + M_PI / 2;
    QTest::mouseRelease(handle, Qt::LeftButton, {}, scene.at(centre + QPointF(std::cos(end), std::sin(end)) * radius), 20);
    QApplication::processEvents();
    AppSession::pause(150);
    // Printed for the log. The test judges scale and rotation by the stored record.
    if (const auto st = scene.decoration(QStringLiteral("st")))
        AppSession::report(QStringLiteral("STAMP"), QStringLiteral("%1 %2").arg(st->transform.scale(), 0, 'f', 2).arg(st->transform.rotation(), 0, 'f', 2));

    // The tape: selected and deleted from the keyboard. A click on the text first ends the
    // stamp's selection, whose toolbar floats over the tape.
    const QRectF firstText = scene.lineRect(QStringLiteral("p8"));
    // Aimed four pixels from the line's left end and sent through atEditor(), since lineRect()
    // gives editor coordinates.
    QTest::mouseClick(handle, Qt::LeftButton, {}, scene.atEditor(QPointF(firstText.left() + 4, firstText.center().y())), 20);
    AppSession::pause(150);
    click(handle, scene, scene.rectOf(QStringLiteral("tp")).center());
    // Empty when nothing is selected. The test expects "tp" here, which tells a click that missed
    // the tape apart from a Delete key that had no effect.
    AppSession::report(QStringLiteral("TAPE_SELECTED"), scene.layer->selectedId().value_or(QString()));
    // The key goes wherever the focus is, so the tape must be selected at this moment.
    s.key(Qt::Key_Delete);
    (void)waitUntil([&] { return !scene.decoration(QStringLiteral("tp")); }, 3s);
    AppSession::report(QStringLiteral("TAPE_GONE"), scene.decoration(QStringLiteral("tp")) ? QStringLiteral("no") : QStringLiteral("yes"));

    // The sticky note: copied and pasted.
    click(handle, scene, scene.rectOf(QStringLiteral("sn")).center());
    s.key(Qt::Key_C, Qt::ControlModifier);
    // The sticky note has to be selected when it is copied. The tape is gone by now, so the count
    // goes from 4 to 5 with the paste.
    s.key(Qt::Key_V, Qt::ControlModifier);
    (void)waitUntil([&] { return scene.pane->decorations().decorations().size() == 5; }, 3s);
    AppSession::report(QStringLiteral("AFTER_PASTE"), QString::number(scene.pane->decorations().decorations().size()));

    // Undo from the text takes the paste back; redo brings it again.
    const QRectF textLine = scene.lineRect(QStringLiteral("p5"));
    // The click moves the focus from the pasted note into the editor, so the next two shortcuts
    // start from the text.
    QTest::mouseClick(handle, Qt::LeftButton, {}, scene.atEditor(QPointF(textLine.left() + 4, textLine.center().y())), 20);
    AppSession::pause(150);
    // One undo must take back the whole paste and nothing before it: the count falls from 5 to 4,
    // while the deleted tape stays deleted.
    s.key(Qt::Key_Z, Qt::ControlModifier);
    (void)waitUntil([&] { return scene.pane->decorations().decorations().size() == 4; }, 3s);
    AppSession::report(QStringLiteral("AFTER_UNDO"), QString::number(scene.pane->decorations().decorations().size()));
    // Ctrl+Shift+Z is the redo, and it has to bring back the one decoration that the undo removed.
    s.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    (void)waitUntil([&] { return scene.pane->decorations().decorations().size() == 5; }, 3s);
    AppSession::report(QStringLiteral("AFTER_REDO"), QString::number(scene.pane->decorations().decorations().size()));
    // The lines contain no letter v, so a v in this text would mean that the paste shortcut had
    // been typed into the page.
    AppSession::report(QStringLiteral("TEXT"), s.shownText());

    // Rectangles depend on the scroll. Both runs report theirs from the top of the page, which is
    // what makes the two sets of AT_ values comparable.
    scene.pane->body()->jumpScroll(0);
    AppSession::pause(300);
    // The pasted note is not listed, because its id is made at run time. Only the counts and the
    // stored record cover it.
    for (const QString &id : {QStringLiteral("s1"), QStringLiteral("st"), QStringLiteral("sn"), QStringLiteral("ui")})
        AppSession::report(QStringLiteral("AT_") + id, rectText(scene.rectOf(id)));
    s.screenshot(QStringLiteral("3-edited"));
    AppSession::pause(1200);
    closeMainWindow(s, window);
}

// "decorations-reopen": each shows where the first run left it.
void decorationsReopenPhase(AppSession &s, QWidget &window, const QStringList &args) {
    std::optional<Scene> opened = openScene(s, window, args);
    if (!opened)
        return;
    // Repeats the scroll position and the pause of the first run, so that a difference in the
    // reported rectangles comes from what was stored.
    opened->pane->body()->jumpScroll(0);
    AppSession::pause(300);
    for (const QString &id : {QStringLiteral("s1"), QStringLiteral("st"), QStringLiteral("sn"), QStringLiteral("ui")})
        AppSession::report(QStringLiteral("AT_") + id, rectText(opened->rectOf(id)));
    // Takes in the pasted sticky note, which the AT_ lines do not name.
    AppSession::report(QStringLiteral("COUNT"), QString::number(opened->pane->decorations().decorations().size()));
    s.screenshot(QStringLiteral("4-reopened"));
    closeMainWindow(s, window);
}

// The registration happens while the program's globals are initialised, before the tests run. The
// second name is registered only if the first one was accepted, and the test asserts the combined
// result.
const bool kDecorationPhases = registerPhase(QStringLiteral("decorations"), decorationsPhase) &&
                               registerPhase(QStringLiteral("decorations-reopen"), decorationsReopenPhase);

// ---------------------------------------------------------------- the selection toolbar

std::optional<Scene> openToolbarScene(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return std::nullopt;
    Scene scene;
    scene.window = &window;
    scene.pane = paneOf(window);
    if (!scene.pane || !waitUntil([&] { return scene.pane->decorations().layer() != nullptr; }, 10s)) {
        s.fail(QStringLiteral("no decoration layer over the page"));
        return std::nullopt;
    }
    scene.layer = scene.pane->decorations().layer();
    // Waits for "s1" and "us", unlike openScene(), which waits for "sn". The toolbar note has no
    // such record, so openScene() would run into its time limit there.
    if (!waitUntil([&] { return !scene.rectOf(QStringLiteral("s1")).isEmpty() && !scene.rectOf(QStringLiteral("us")).isEmpty(); }, 10s)) {
        s.fail(QStringLiteral("the decorations were not placed"));
        return std::nullopt;
    }
    return scene;
}

// A click in the middle of a view of the layer (a toolbar button, a chip), through the window system.
void clickView(QWindow *handle, const Scene &scene, QWidget *view, Qt::KeyboardModifiers mods = {}) {
    // A missing button or chip means no click at all. The caller notices because the panel or the
    // change it waits for does not come.
    if (!view)
        return;
    // mapTo() needs an ancestor, so the view must be a descendant of scene.window.
    const QPoint p = view->mapTo(scene.window, view->rect().center());
    QTest::mouseClick(handle, Qt::LeftButton, mods, p, 20);
    QApplication::processEvents();
    AppSession::pause(200);
}

// Returns the toolbar now showing, or null after 3 s. It can belong to whichever decoration was
// hit, and one left from an earlier selection satisfies the wait at once, so callers that rely on
// the target also compare selectedId().
DecorationSelectionToolbar *selectByClick(QWindow *handle, const Scene &scene, QPointF p) {
    click(handle, scene, p);
    (void)waitUntil([&] { return scene.layer->selectionToolbar() != nullptr; }, 3s);
    return scene.layer->selectionToolbar();
}

// "decoration-toolbar": opacity, duplicate, order and delete from the toolbar; stamp text with a
// cancelled preview; a user image framed as an instant photo with a caption.
void decorationToolbarPhase(AppSession &s, QWidget &window, const QStringList &args) {
    std::optional<Scene> opened = openToolbarScene(s, window, args);
    if (!opened)
        return;
    Scene &scene = *opened;
    QWindow *handle = window.windowHandle();
    using B = DecorationSelectionToolbar::Button;
    AppSession::pause(300);

    DecorationSelectionToolbar *toolbar = selectByClick(handle, scene, scene.rectOf(QStringLiteral("s1")).center());
    if (!toolbar) {
        s.fail(QStringLiteral("the sticker shows no toolbar"));
        closeMainWindow(s, window);
        return;
    }
    s.screenshot(QStringLiteral("1-toolbar"));
    clickView(handle, scene, toolbar->button(B::opacity));
    if (!toolbar->opacityPanel()) {
        s.fail(QStringLiteral("the opacity panel did not open"));
        closeMainWindow(s, window);
        return;
    }
    // The slider's thumb, taken and moved left until the panel shows 40 %.
    QSlider *slider = toolbar->opacityPanel()->slider();
    // The sticker was stored with opacity 1.0, so the thumb sits at the right end, and six pixels
    // in from the edge lands on it.
    QPoint p = slider->mapTo(&window, QPoint(slider->width() - 6, slider->height() / 2));
    QTest::mousePress(handle, Qt::LeftButton, {}, p, 20);
    // Steered by the label and not by a computed position, since the thumb's travel depends on the
    // slider's width and style. The limit of 300 one-pixel moves ends the loop if the label skips
    // 40%, and the report then shows the value reached.
    for (int i = 0; i < 300 && toolbar->opacityPanel()->percentLabel()->text() != QStringLiteral("40%"); ++i) {
        p -= QPoint(1, 0);
        QTest::mouseMove(handle, p, 4);
    }
    // Released at the last point moved to, so the value stays where the loop stopped.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, p, 20);
    AppSession::pause(200);
    AppSession::report(QStringLiteral("OPACITY_SHOWN"), toolbar->opacityPanel() ? toolbar->opacityPanel()->percentLabel()->text() : QString());
    s.screenshot(QStringLiteral("2-opacity"));

    // Taken before the click, because the wait looks for exactly one more decoration.
    const qsizetype before = scene.pane->decorations().decorations().size();
    clickView(handle, scene, toolbar->button(B::duplicate));
    (void)waitUntil([&] { return scene.pane->decorations().decorations().size() == before + 1; }, 3s);
    // The copy's id is learned from the selection, which is expected to pass to the copy. If "s1"
    // is still selected or nothing is, the report stays empty and the test fails on it.
    const QString copy = scene.layer->selectedId().value_or(QString());
    AppSession::report(QStringLiteral("DUPLICATE"), copy == QStringLiteral("s1") ? QString() : copy);

    // The original again, where the copy does not cover it, to the front with Shift.
    // The copy's toolbar floats over the original: a click on the text ends that selection.
    const QRectF textLine = scene.lineRect(QStringLiteral("p10"));
    // Line p10 comes after the three lines that carry decorations.
    QTest::mouseClick(handle, Qt::LeftButton, {}, scene.atEditor(QPointF(textLine.left() + 4, textLine.center().y())), 20);
    AppSession::pause(200);
    const QRectF s1Box = scene.rectOf(QStringLiteral("s1"));
    // The centre is only the fallback. The corners are tried first, four pixels inside the box,
    // and the first one where the layer answers "s1" is used. With a copy shifted down and to the
    // right, for example, the top left corner remains free.
    QPointF s1Point = s1Box.center();
    for (const QPointF p : {s1Box.topLeft() + QPointF(4, 4), s1Box.topRight() + QPointF(-4, 4), s1Box.bottomLeft() + QPointF(4, -4),
                            s1Box.bottomRight() + QPointF(-4, -4)})
        if (const auto d = scene.layer->interactiveAt(p); d && d->id == QStringLiteral("s1")) {
            s1Point = p;
            break;
        }
    toolbar = selectByClick(handle, scene, s1Point);
    // Names what the click really hit. If it was not the sticker, the block below is skipped and
    // no FRONT line is reported.
    AppSession::report(QStringLiteral("PICKED"), scene.layer->selectedId().value_or(QStringLiteral("none")));
    if (toolbar && scene.layer->selectedId() == QStringLiteral("s1")) {
        clickView(handle, scene, toolbar->button(B::bringForward), Qt::ShiftModifier);
        // Collects the highest z index among the others, and the sticker must exceed it strictly,
        // since a tie would not prove that it is in front. With the others at 0, 0 and 1, it needs
        // at least 2.
        qint64 others = 0;
        for (const Decoration &d : scene.pane->decorations().decorations())
            if (d.id != QStringLiteral("s1"))
                others = std::max(others, d.transform.zIndex());
        const auto s1 = scene.decoration(QStringLiteral("s1"));
        AppSession::report(QStringLiteral("FRONT"), s1 && s1->transform.zIndex() > others ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    // The copy goes with Delete.
    if (!copy.isEmpty() && (toolbar = selectByClick(handle, scene, scene.rectOf(copy).bottomRight() - QPointF(4, 4))) &&
        scene.layer->selectedId() == copy) {
        // The copy was picked at its bottom right corner because the original now lies on top
        // where the two overlap. This runs only if that click selected the copy, so the sticker
        // itself cannot be removed by mistake.
        clickView(handle, scene, toolbar->button(B::remove));
        (void)waitUntil([&] { return !scene.decoration(copy); }, 3s);
        AppSession::report(QStringLiteral("COPY_DELETED"), scene.decoration(copy) ? QStringLiteral("no") : QStringLiteral("yes"));
    }

    // The stamp: typed text previewed and dropped by Escape, then typed again and stored.
    toolbar = selectByClick(handle, scene, scene.rectOf(QStringLiteral("st")).center());
    if (!toolbar || scene.layer->selectedId() != QStringLiteral("st")) {
        s.fail(QStringLiteral("the stamp shows no toolbar"));
        closeMainWindow(s, window);
        return;
    }
    // The same button serves both editors: it opens the stamp panel here and the polaroid panel
    // for the user image further down.
    clickView(handle, scene, toolbar->button(B::edit));
    if (!toolbar->stampPanel() || !waitUntil([&] { return toolbar->stampPanel()->field()->hasFocus(); }, 3s)) {
        // The message gathers panel, focus widget and window activation, which separates a panel
        // that did not open from a focus that went elsewhere and from an inactive window.
        QWidget *f = QApplication::focusWidget();
        s.fail(QStringLiteral("the stamp panel's field has no focus: panel %1, focus %2 %3, active %4")
                   .arg(toolbar->stampPanel() ? QStringLiteral("open") : QStringLiteral("none"),
                        f ? QString::fromLatin1(f->metaObject()->className()) : QStringLiteral("none"), f ? f->objectName() : QString(),
                        QApplication::activeWindow() ? QStringLiteral("yes") : QStringLiteral("no")));
        closeMainWindow(s, window);
        return;
    }
    // Typed without selecting the old text, so the letter is added to the stored "OK" and the
    // preview must read "OKx".
    s.type(QStringLiteral("x"));
    AppSession::report(QStringLiteral("STAMP_PREVIEW"), scene.layer->stampPreview().stampText.value_or(QString()));
    s.screenshot(QStringLiteral("3-stamp-preview"));
    s.key(Qt::Key_Escape);
    AppSession::pause(200);
    // Two facts in one value: whether the layer still previews a stamp, and whether the panel is
    // still open. A complete cancel reads "none closed".
    AppSession::report(QStringLiteral("STAMP_AFTER_CANCEL"), QStringLiteral("%1 %2").arg(scene.layer->stampPreviewId() ? QStringLiteral("preview") : QStringLiteral("none"),
                                                                                       toolbar->stampPanel() ? QStringLiteral("open") : QStringLiteral("closed")));
    clickView(handle, scene, toolbar->button(B::edit));
    if (toolbar->stampPanel() && waitUntil([&] { return toolbar->stampPanel()->field()->hasFocus(); }, 3s)) {
        // Without the selection the new text would join the old one, as in "OKPAID". If the panel
        // does not come up again, this step is skipped and the stored text gives it away.
        toolbar->stampPanel()->field()->selectAll();
        s.type(QStringLiteral("PAID"));
        s.key(Qt::Key_Return);
        AppSession::pause(200);
    }

    // The user image: an instant photo with a caption.
    toolbar = selectByClick(handle, scene, scene.rectOf(QStringLiteral("us")).center());
    if (!toolbar || scene.layer->selectedId() != QStringLiteral("us")) {
        s.fail(QStringLiteral("the user image shows no toolbar"));
        closeMainWindow(s, window);
        return;
    }
    clickView(handle, scene, toolbar->button(B::edit));
    if (PolaroidEditPanel *panel = toolbar->polaroidPanel()) {
        clickView(handle, scene, panel->frameChip(true));
        // The panel is asked for again because the click on the chip may have changed it, and the
        // caption field has to be visible before it can be clicked.
        if (toolbar->polaroidPanel() && waitUntil([&] { return toolbar->polaroidPanel()->field()->isVisible(); }, 3s)) {
            // The click gives the field the focus. Otherwise the caption would be typed into
            // whatever had it before.
            clickView(handle, scene, toolbar->polaroidPanel()->field());
            s.type(QStringLiteral("Beach"));
            s.key(Qt::Key_Return);
            AppSession::pause(200);
        }
    } else {
        // The phase does not return here: it still takes the screenshot, reports the text and
        // closes the window.
        s.fail(QStringLiteral("the polaroid panel did not open"));
    }
    s.screenshot(QStringLiteral("4-polaroid"));
    AppSession::report(QStringLiteral("TEXT"), s.shownText());
    AppSession::pause(1200);
    closeMainWindow(s, window);
}

const bool kToolbarPhase = registerPhase(QStringLiteral("decoration-toolbar"), decorationToolbarPhase);

// The nested pairs become JSON objects, because nlohmann's initialiser lists turn pairs that start
// with a string into keys and values. The empty list of spans is spelled Json::array(), as empty
// braces would give null.
Json paragraph(const std::string &id, const std::string &text) {
    return {{"id", id}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", Json::array()}}}};
}

// Builds a record with a neutral transform: scale 1, no rotation, z index 0, full opacity. Any
// other value found in the stored note therefore comes from an edit.
Json pinned(const char *id, const char *kind, const char *resource, const char *block, double dx, double dy, Json extras) {
    Json r = {{"id", id},
              {"kind", kind},
              {"resource_id", resource},
              {"anchor", {{"block_id", block}, {"rel", "after"}, {"dx", dx}, {"dy", dy}}},
              {"transform", {{"scale", 1.0}, {"rotation", 0.0}, {"z_index", 0}, {"opacity", 1.0}}},
              {"locked", false}};
    // The plain sticker passes nullptr, which becomes a JSON null, and its record then has no
    // "extras" key at all.
    if (!extras.is_null())
        r["extras"] = std::move(extras);
    return r;
}

// The result points into `list`, which must outlive it and stay unchanged. Entries that are not
// objects are skipped first, since value() throws on them; null means that the id is absent.
const Json *recordOf(const Json &list, const char *id) {
    for (const Json &d : list)
        if (d.is_object() && d.value("id", std::string()) == id)
            return &d;
    return nullptr;
}

} // namespace
} // namespace decorations_acceptance

using namespace decorations_acceptance;

// Writes the note through the vault service, runs the editing phase, reads the stored document,
// then runs a second phase on the same vault. The first run's report is the yardstick for the
// second.
TEST(Decorations, EveryKindStaysOnItsLineAndEachEditReachesTheStoredNote) {
    ASSERT_TRUE(kDecorationPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("Decorations"), currentTestName());
    Json root = Json::array();
    Json blocks = Json::object();
    // Forty lines make the page taller than its view, without which the wheel would have nothing
    // to scroll. The decorations sit on lines p3 to p17.
    for (int i = 0; i < 40; ++i) {
        const std::string id = "p" + std::to_string(i);
        root.push_back(id);
        blocks[id] = paragraph(id, "Line " + std::to_string(i) + " of a page long enough to scroll");
    }
    // The order matters: the checks below use index 0 for the sticker and index 4 for the user
    // image when they compare anchors with what was written.
    const Json decorations = Json::array({
        pinned("s1", "sticker", "sticker-star", "p3", 520, -30, nullptr),
        pinned("tp", "tape", "tape-yellow", "p6", 480, -20, Json{{"render", "tape"}, {"tape_color", "#F4B400"}}),
        pinned("st", "stamp", "stamp-done", "p9", 500, -30, Json{{"render", "stamp"}, {"text", "DONE"}}),
        pinned("sn", "sticky_note", "sticky-note-yellow", "p13", 480, -40, Json{{"text", "buy milk"}}),
        pinned("ui", "sticker", "user-photo", "p17", 500, -30,
               Json{{"sha256", "0000000000000000000000000000000000000000000000000000000000000000"}}),
    });
    // The service is open only while the note is written, and it is closed again before the
    // application starts on the same vault.
    openVaultService(vault);
    const StoredNote note = createStoredNote(QStringLiteral("Decorated"), root, blocks, Json{{"decorations", decorations}});
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("decorations"), {QStringLiteral("note=") + note.file}, shots);
    // Checked before the single values, because a phase that stopped early leaves the later ones
    // unreported.
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    // Guards the next check: on a page that did not move, no decoration could drift and an empty
    // list would prove nothing.
    EXPECT_GT(r.value("SCROLLED").toInt(), 20) << r.all();
    EXPECT_EQ(r.value("DRIFTED"), QString()) << r.all();
    // The comma after 16 belongs to the comparison, so that 160 would not match. The size after it
    // is left open.
    EXPECT_TRUE(r.value("STICKER_MOVED").startsWith(QStringLiteral("40,16,"))) << r.all();
    EXPECT_EQ(r.value("TAPE_SELECTED"), QStringLiteral("tp")) << r.all();
    EXPECT_EQ(r.value("TAPE_GONE"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("AFTER_PASTE"), QStringLiteral("5")) << r.all();
    EXPECT_EQ(r.value("AFTER_UNDO"), QStringLiteral("4")) << r.all();
    EXPECT_EQ(r.value("AFTER_REDO"), QStringLiteral("5")) << r.all();
    // The keys went to the decorations, not into the text.
    EXPECT_FALSE(r.value("TEXT").contains(QLatin1Char('v'))) << r.all();

    const Json stored = readStoredDocument(vault, note.id);
    const Json &list = stored["meta"]["decorations"];
    ASSERT_TRUE(list.is_array()) << stored["meta"].dump();
    // Five were written, the tape was deleted and one sticky note pasted, which makes five again.
    EXPECT_EQ(list.size(), 5u) << list.dump();
    EXPECT_EQ(recordOf(list, "tp"), nullptr) << list.dump();
    const Json *s1 = recordOf(list, "s1");
    ASSERT_NE(s1, nullptr) << list.dump();
    // Only the difference is required, since a drag may alter the offsets, the line it is pinned
    // to, or both.
    EXPECT_NE((*s1)["anchor"], decorations[0]["anchor"]) << "the drag was stored";
    const Json *st = recordOf(list, "st");
    ASSERT_NE(st, nullptr) << list.dump();
    EXPECT_GT((*st)["transform"]["scale"].get<double>(), 1.2) << st->dump();
    // The absolute value accepts a turn stored with either sign.
    EXPECT_GT(std::abs((*st)["transform"]["rotation"].get<double>()), 1.0) << st->dump();
    EXPECT_EQ((*st)["extras"]["text"], "DONE") << "the stamp keeps its lettering";
    // Counts the original and its paste, and both must carry the same text.
    int stickies = 0;
    for (const Json &d : list)
        if (d.value("kind", std::string()) == "sticky_note") {
            ++stickies;
            EXPECT_EQ(d["extras"]["text"], "buy milk") << d.dump();
        }
    EXPECT_EQ(stickies, 2) << list.dump();
    const Json *ui = recordOf(list, "ui");
    ASSERT_NE(ui, nullptr) << list.dump();
    // An exact comparison: neither the scrolling nor the edits around it may rewrite the anchor of
    // a decoration that was not touched.
    EXPECT_EQ((*ui)["anchor"], decorations[4]["anchor"]) << "an untouched decoration stays as it was";
    // The page's text is as it was written.
    EXPECT_EQ(documentOf(stored)["blocks"]["p1"]["content"]["text"], "Line 1 of a page long enough to scroll");

    const PhaseRun again = runApplicationPhase(QStringLiteral("decorations-reopen"), {QStringLiteral("note=") + note.file}, shots);
    ASSERT_EQ(again.failures(), QString()) << again.all();
    EXPECT_EQ(again.value("COUNT"), QStringLiteral("5")) << again.all();
    // Text against text, already rounded to whole pixels by rectText().
    for (const char *id : {"AT_s1", "AT_st", "AT_sn", "AT_ui"})
        EXPECT_EQ(again.value(id), r.value(id)) << id << "\n" << again.all();
}

// One run of the application covers all the toolbar's edits. Transient states such as the preview
// are judged by the phase's report, lasting ones by the stored note.
TEST(Decorations, TheSelectionToolbarEditsOpacityOrderStampTextAndCaption) {
    ASSERT_TRUE(kToolbarPhase);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("DecorationToolbar"), currentTestName());
    Json root = Json::array();
    Json blocks = Json::object();
    for (int i = 0; i < 12; ++i) {
        const std::string id = "p" + std::to_string(i);
        root.push_back(id);
        blocks[id] = paragraph(id, "Line " + std::to_string(i) + " of the toolbar page");
    }
    // The stamp starts with "OK", on which the expected preview "OKx" is built, and all three
    // start at full opacity and scale 1.
    const Json decorations = Json::array({
        pinned("s1", "sticker", "sticker-star", "p2", 420, -30, nullptr),
        pinned("st", "stamp", "stamp-done", "p5", 420, -30, Json{{"render", "stamp"}, {"text", "OK"}}),
        pinned("us", "sticker", "user-0f0e0d0c-0b0a-4999-8888-777766665555", "p8", 420, -30,
               Json{{"sha256", "0000000000000000000000000000000000000000000000000000000000000000"}}),
    });
    openVaultService(vault);
    const StoredNote note = createStoredNote(QStringLiteral("Toolbar"), root, blocks, Json{{"decorations", decorations}});
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("decoration-toolbar"), {QStringLiteral("note=") + note.file}, shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("OPACITY_SHOWN"), QStringLiteral("40%")) << r.all();
    EXPECT_FALSE(r.value("DUPLICATE").isEmpty()) << r.all();
    EXPECT_EQ(r.value("FRONT"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("COPY_DELETED"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("STAMP_PREVIEW"), QStringLiteral("OKx")) << r.all();
    EXPECT_EQ(r.value("STAMP_AFTER_CANCEL"), QStringLiteral("none closed")) << r.all();
    // The keys went to the panels, not into the text.
    EXPECT_FALSE(r.value("TEXT").contains(QStringLiteral("PAID"))) << r.all();
    EXPECT_FALSE(r.value("TEXT").contains(QStringLiteral("Beach"))) << r.all();

    const Json stored = readStoredDocument(vault, note.id);
    const Json &list = stored["meta"]["decorations"];
    ASSERT_TRUE(list.is_array()) << stored["meta"].dump();
    // The duplicate was made and deleted again, so the three original records remain.
    EXPECT_EQ(list.size(), 3u) << list.dump();
    const Json *s1 = recordOf(list, "s1");
    ASSERT_NE(s1, nullptr) << list.dump();
    // The label shows whole percents, so a finer value from 0.395 to 0.405 can also read 40%. The
    // tolerance is just wide enough for that.
    EXPECT_NEAR((*s1)["transform"]["opacity"].get<double>(), 0.40, 0.006) << s1->dump();
    const Json *st = recordOf(list, "st");
    ASSERT_NE(st, nullptr) << list.dump();
    EXPECT_EQ((*st)["extras"]["text"], "PAID") << st->dump();
    // Editing the lettering must leave the other extras in place.
    EXPECT_EQ((*st)["extras"]["render"], "stamp") << st->dump();
    const Json *us = recordOf(list, "us");
    ASSERT_NE(us, nullptr) << list.dump();
    EXPECT_EQ((*us)["extras"]["render"], "polaroid") << us->dump();
    EXPECT_EQ((*us)["extras"]["text"], "Beach") << us->dump();
    // Framing the image also changes its scale, from the 1.0 it was written with to 0.375. The
    // tolerance only absorbs floating point rounding.
    EXPECT_NEAR((*us)["transform"]["scale"].get<double>(), 36.0 / 96.0, 1e-6) << us->dump();
}
