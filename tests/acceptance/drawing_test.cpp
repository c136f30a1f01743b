// Drawing in an ink canvas block of the real application on a real display (Xvfb). A note
// holding a drawing block is written into the vault; a phase opens it as the library lists
// it, enters edit mode with a double click through the window system and draws a pen stroke
// (tablet events with pressure and tilt from a pen device the test makes) and a mouse drag;
// the closed application has stored the drawing as an encrypted attachment that reads back
// with those pressures; a second start shows the strokes on the paper, also in a window that
// leaves the drawing less room than its width. Another note gets a drawing from the toolbar's
// insert button: it is as wide as the text, the text above stays in view, and a drag draws.
#include "app_session.h"
#include "stored_vault.h"

#include "core/ink/ink_blob_codec.h"
#include "core/ink/stroke_entity.h"
#include "support/wait_until.h"
#include "services/vault/encrypted_repo.h"
#include "views/editor/ink_canvas_states.h"
#include "views/editor/rich_doc_editor.h"
#include "views/ink_canvas/ink_stroke_collector.h"
#include "views/ink_canvas/painted_ink_renderer.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/insert/insert_menu_button.h"
#include "ui/common/frosted_menu.h"

#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointingDevice>
#include <QScreen>
#include <QTabletEvent>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Shared by both sides: the phase sends one tablet event for each value, and the test expects one
// stored point for each. With six values that is a press, four moves and a release; the list needs
// at least two, or there would be no release.
const QList<double> kPressures{0.2, 0.35, 0.5, 0.65, 0.8, 0.9};

// Polls until the block's state exists, is visible and has finished loading. A load that failed
// also ends the wait, so callers that care must look at loadPhase() themselves.
PaintedInkRendererState *shownCanvas(AppSession &s, const QString &id) {
    RichDocEditor *e = s.body() ? s.body()->editor() : nullptr;
    PaintedInkRendererState *state = nullptr;
    const bool ok = waitUntil(
        [&] {
            state = e && e->inkCanvasStates() ? e->inkCanvasStates()->find(id) : nullptr;
            return state && state->isVisible() && state->loadPhase() != InkLoadPhase::loading;
        },
        10s);
    // After a timeout the last state found may still be hidden or loading, so null is returned in
    // its place.
    return ok ? state : nullptr;
}

// Keeps the order of the stroke list, so the result checks ids and order at once: two strokes give
// "1 2", an empty drawing gives an empty string.
QString idsOf(const PaintedInkRendererState &state) {
    QStringList ids;
    for (const InkStroke &s : state.strokes())
        ids << QString::number(s.id);
    return ids.join(QLatin1Char(' '));
}

// "drawing": a double click enters edit mode; a pen stroke and a mouse drag draw.
void drawingPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    PaintedInkRendererState *canvas = shownCanvas(s, QStringLiteral("ink"));
    if (!canvas) {
        s.fail(QStringLiteral("the drawing block did not show"));
        return;
    }
    AppSession::report(QStringLiteral("PHASE"), canvas->loadPhase() == InkLoadPhase::ready ? QStringLiteral("ready")
                                                                                          : canvas->bodyText());
    s.screenshot(QStringLiteral("1-opened"));
    QWindow *handle = window.windowHandle();
    // Takes a point on the canvas and gives the window point that QTest needs. The mapping is
    // worked out at each call, so it follows the canvas if the layout moves it.
    const auto at = [&](QPointF p) { return canvas->mapTo(&window, p.toPoint()); };
    // The middle of the 500 by 300 drawing that the test stores.
    QTest::mouseDClick(handle, Qt::LeftButton, {}, at({250, 150}));
    (void)waitUntil([&] { return canvas->editing() && canvas->collector(); }, 5s);
    AppSession::report(QStringLiteral("EDITING"), canvas->editing() ? QStringLiteral("yes") : QStringLiteral("no"));

    // The pen: where the window system would deliver it, the widget under it.
    QPointingDevice pen(QStringLiteral("acceptance pen"), 7001, QInputDevice::DeviceType::Stylus,
                        QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure |
                            QInputDevice::Capability::XTilt,
                        1, 2);
    // Looked up only after edit mode has begun, because entering it may change which child widget
    // lies at this point. If none is found the loop sends nothing and AFTER_PEN comes out empty.
    QWidget *target = window.childAt(at({50, 50}));
    for (qsizetype i = 0; target && i < kPressures.size(); ++i) {
        const QEvent::Type type = i == 0 ? QEvent::TabletPress : i + 1 == kPressures.size() ? QEvent::TabletRelease
                                                                                            : QEvent::TabletMove;
        // A tablet event carries positions local to its receiver. The points run from (50, 50) at
        // i = 0 to (200, 90) at i = 5. mapFrom() requires the canvas to be the target itself or
        // one of its ancestors.
        const QPointF local = target->mapFrom(canvas, QPointF(50 + 30 * i, 50 + 8 * i));
        // The tilt of 15 is along x only. A move names no button as its cause but reports the left
        // one as held; the release names the left button and reports none as held.
        QTabletEvent e(type, &pen, local, target->mapToGlobal(local), kPressures[i], 15, 0, 0, 0, 0, Qt::NoModifier,
                       type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                       type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        // Timestamps advance by 16 ms, from 5000 to 5080, whatever time the loop really takes.
        e.setTimestamp(ulong(5000 + 16 * i));
        QApplication::sendEvent(target, &e);
        QApplication::processEvents();
    }
    AppSession::report(QStringLiteral("AFTER_PEN"), idsOf(*canvas));
    // Unlike the pen events, these go in at the window, and Qt finds the widget under the pointer.
    // The moves end at (300, 230), where the button is released; the last argument is a delay in
    // milliseconds before each event.
    QTest::mousePress(handle, Qt::LeftButton, {}, at({60, 200}), 10);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(handle, at({60.0 + 24 * i, 200.0 + 3 * i}), 12);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at({300, 230}), 12);
    QApplication::processEvents();
    AppSession::report(QStringLiteral("AFTER_MOUSE"), idsOf(*canvas));
    // Read before the pause for the store, so the block must name its blob as soon as it has
    // strokes. The fallback text cannot pass the test's check for the "res_ink_" prefix.
    AppSession::report(QStringLiteral("BLOB"), canvas->inputs().attrs.strokeBlobId.value_or(QStringLiteral("<none>")));
    s.screenshot(QStringLiteral("2-drawn"));
    // Past the store's debounce, then out of edit mode.
    AppSession::pause(1500);
    s.key(Qt::Key_Escape);
    (void)waitUntil([&] { return !canvas->editing(); }, 5s);
    AppSession::report(QStringLiteral("LEFT_EDIT"), canvas->editing() ? QStringLiteral("no") : QStringLiteral("yes"));
    closeMainWindow(s, window);
}

// "drawing-reopen": the stored strokes show on the paper.
void drawingReopenPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    PaintedInkRendererState *canvas = shownCanvas(s, QStringLiteral("ink"));
    if (!canvas) {
        s.fail(QStringLiteral("the drawing block did not show"));
        return;
    }
    AppSession::report(QStringLiteral("REOPENED"), idsOf(*canvas));
    AppSession::pause(200);
    // grab() has the widget paint itself into a pixmap, so this part checks the painting alone;
    // the loop over window widths further down reads the real screen.
    const QImage image = canvas->grab().toImage();
    // The paper's colour, from a corner no stroke reaches.
    const QColor paper(image.pixel(470, 270));
    // Counts the pixels that differ at all from the paper. QRect's bottom() and right() are the
    // last row and column inside it, hence <=: the pen's area, 50 high from 45, ends at row 94.
    // The areas must lie inside the image, and image pixels match canvas points only at a device
    // pixel ratio of 1.
    const auto inked = [&](QRect area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += QColor(image.pixel(x, y)) != paper;
        return n;
    };
    // The areas follow the strokes drawn by the first phase: the pen went from (50, 50) to (200,
    // 90), the mouse from (60, 200) to (300, 230). The third area, x from 360 to 459, lies to the
    // right of both.
    AppSession::report(QStringLiteral("INKED_PEN"), QString::number(inked(QRect(50, 45, 150, 50))));
    AppSession::report(QStringLiteral("INKED_MOUSE"), QString::number(inked(QRect(60, 195, 240, 45))));
    AppSession::report(QStringLiteral("INKED_AWAY"), QString::number(inked(QRect(360, 90, 100, 60))));
    s.screenshot(QStringLiteral("3-reopened"));
    // The same drawing in narrower and wider windows, as the screen shows it.
    for (int width : {1000, 1100, 1000}) {
        // Width 1000 comes round twice, so the drawing is also checked after the window has been
        // wider; both rounds report under the same tag.
        window.resize(width, window.height());
        AppSession::pause(400);
        const QString tag = QStringLiteral("SCREEN_INKED_") + QString::number(width);
        // Without a visible canvas the crop below would measure whatever else is on the screen
        // there, so the round ends with a word in place of a count.
        if (!canvas->isVisible()) {
            AppSession::report(tag, QStringLiteral("hidden"));
            continue;
        }
        // Reported for the log only: the test does not compare these numbers, but they appear in
        // the output printed when a check fails.
        const QTransform &xf = canvas->xform();
        AppSession::report(QStringLiteral("GEOMETRY_") + QString::number(width),
                           QStringLiteral("widget %1x%2 logical %3x%4 xform %5 %6 %7")
                               .arg(canvas->width()).arg(canvas->height())
                               .arg(canvas->logicalSize().width()).arg(canvas->logicalSize().height())
                               .arg(xf.m11()).arg(xf.dx()).arg(xf.dy()));
        const QRect onScreen(canvas->mapToGlobal(QPoint(0, 0)), canvas->size());
        // Window 0 stands for the whole screen, which is then cut down to the canvas. A canvas
        // that is covered or clipped therefore shows up here, though grab() would still paint it.
        const QImage shown = window.screen()->grabWindow(0).toImage().copy(onScreen);
        // For a canvas of 500 by 300 this is (470, 270), the same stroke-free corner that served
        // as paper above; measuring from the far edges keeps it inside a smaller canvas.
        const QColor ground(shown.pixel(shown.width() - 30, shown.height() - 30));
        int n = 0;
        // The pen stroke's area again, x from 50 to 199 and y from 45 to 94, cut off at the
        // image's edge because a narrow window may leave the canvas smaller than that.
        for (int y = 45; y < 95 && y < shown.height(); ++y)
            for (int x = 50; x < 200 && x < shown.width(); ++x)
                n += QColor(shown.pixel(x, y)) != ground;
        AppSession::report(tag, QString::number(n));
        s.screenshotScreen(QStringLiteral("4-width-") + QString::number(width));
    }
    closeMainWindow(s, window);
}

// "drawing-inserted": a drawing put in from the toolbar's insert button shows on the screen
// with its box and takes a drag at once.
void drawingInsertedPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    EditorPane *pane = nullptr;
    // findChildren() also returns hidden panes, so visibility decides; with several visible ones
    // the last is taken.
    for (auto *p : window.findChildren<EditorPane *>())
        if (p->isVisible())
            pane = p;
    if (!pane) {
        s.fail(QStringLiteral("no editor pane"));
        return;
    }
    // Puts the focus at the end of the note before the insert button is used, so the drawing is
    // put in from there and the paragraph is the text above it.
    s.body()->focusAtEnd();
    AppSession::pause(100);
    // Searches the whole window anew at each call, because the canvas comes into being only after
    // the menu row has been clicked.
    const auto canvases = [&] {
        QList<PaintedInkRendererState *> out;
        for (auto *c : window.findChildren<PaintedInkRendererState *>())
            if (c->isVisible())
                out << c;
        return out;
    };
    if (!s.click(pane->inserting().insertButton(), QStringLiteral("the insert button")))
        return;
    // The search starts from the panel's own top-level window, not from the main window. The row
    // is matched by its accessible name, so the phase depends on that text being exactly
    // "Drawing".
    QWidget *row = nullptr;
    (void)waitUntil(
        [&] {
            if (QWidget *panel = openFrostedMenuPanel())
                for (QWidget *w : panel->window()->findChildren<QWidget *>())
                    if (w->isVisible() && w->accessibleName() == QStringLiteral("Drawing"))
                        row = w;
            return row != nullptr;
        },
        5s);
    if (!s.click(row, QStringLiteral("the Drawing row")))
        return;
    PaintedInkRendererState *canvas = nullptr;
    (void)waitUntil(
        [&] {
            const auto shown = canvases();
            canvas = shown.isEmpty() ? nullptr : shown.first();
            return canvas && canvas->loadPhase() != InkLoadPhase::loading && canvas->width() > 50 && canvas->height() > 50;
        },
        10s);
    // Only a missing canvas stops the phase here. One that shows but stayed too small when the
    // wait ran out goes on, and is caught by the size check on the visible part.
    if (!canvas) {
        s.fail(QStringLiteral("the inserted drawing did not show"));
        return;
    }
    AppSession::pause(400);
    s.screenshotScreen(QStringLiteral("1-inserted"));
    // Called after inserting, after entering edit mode and after the drag, so that the log shows
    // whether the box or its scale changed between the steps. Qt reads %10 as place ten, not as %1
    // followed by a zero.
    const auto geometry = [&](const char *tag) {
        const QTransform &x = canvas->xform();
        AppSession::report(QString::fromLatin1(tag),
                           QStringLiteral("widget %1x%2 logical %3x%4 attrs %5x%6 xform %7 %8 %9 mode %10")
                               .arg(canvas->width()).arg(canvas->height())
                               .arg(canvas->logicalSize().width()).arg(canvas->logicalSize().height())
                               .arg(canvas->inputs().attrs.width).arg(canvas->inputs().attrs.height)
                               .arg(x.m11()).arg(x.dx()).arg(x.dy()).arg(canvas->inputs().attrs.pageMode));
    };
    geometry("GEOMETRY_INSERTED");

    // The part of the drawing the editor's viewport shows, in the window.
    QWidget *viewport = s.body()->editor()->editorView()->viewport();
    // A widget's size takes no account of clipping by the viewport, so the two rectangles are
    // intersected in window coordinates. A canvas from y = 400 to 700 in a viewport that ends at
    // 600 gives a part 200 high.
    const auto shownPart = [&] {
        return QRect(canvas->mapTo(&window, QPoint(0, 0)), canvas->size())
            .intersected(QRect(viewport->mapTo(&window, QPoint(0, 0)), viewport->size()));
    };
    // The text above stays in view, and the block is no taller than the drawing it shows.
    {
        auto *view = s.body()->editor()->editorView();
        // Component rectangles are read from the layout, so it is brought up to date first. A
        // paragraph without a rectangle is reported as "no".
        view->ensureLaidOut();
        const auto above = view->documentLayout().componentRect(QStringLiteral("p0"));
        AppSession::report(QStringLiteral("ABOVE_IN_VIEW"),
                           above && view->viewport()->rect().intersects(view->documentToViewport(*above).toRect())
                               ? QStringLiteral("yes")
                               : QStringLiteral("no"));
        // The canvas height less the lower edge of the scaled page. With a height of 300, dy 0 and
        // a logical height of 300, a scale of 1 leaves 0, while 0.8 leaves 60 and fails the test's
        // limit of 8.
        const QTransform &x = canvas->xform();
        AppSession::report(QStringLiteral("BLANK_BELOW"),
                           QString::number(int(canvas->height() - (x.dy() + canvas->logicalSize().height() * x.m22()))));
    }
    // Taken once and used for the double click, the border samples and the drag, so those steps
    // rely on the block staying where it is when edit mode begins.
    const QRect part = shownPart();
    AppSession::report(QStringLiteral("SHOWN_HEIGHT"), QString::number(part.height()));
    // Leaves room for what follows: the drag starts 30 in from the corner and ends at (230, 70),
    // and the paper beneath it is sampled at (130, 100).
    if (part.height() < 120 || part.width() < 240) {
        s.fail(QStringLiteral("too little of the inserted drawing shows"));
        return;
    }
    QWindow *handle = window.windowHandle();
    QTest::mouseDClick(handle, Qt::LeftButton, {}, part.center());
    (void)waitUntil([&] { return canvas->editing() && canvas->collector(); }, 5s);
    AppSession::report(QStringLiteral("EDITING"), canvas->editing() ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::pause(300);
    geometry("GEOMETRY_EDITING");
    // In edit mode the box has a border: the screen along the drawing's left and right edges
    // differs from its paper just inside.
    const QImage screen = window.screen()->grabWindow(0).toImage();
    // Screen coordinates serve directly as pixel positions in the grabbed image, which holds for a
    // screen at the origin with a device pixel ratio of 1.
    const QRect global(window.mapToGlobal(part.topLeft()), part.size());
    int boxed = 0, band = 0;
    // Takes every third row, leaving out 12 pixels at the top and bottom so the corners do not
    // count, and compares both edges with the paper 14 pixels further in. A part 300 high gives 92
    // rows and so a band of 184 samples.
    for (int y = global.top() + 12; y < global.bottom() - 12; y += 3)
        for (int x : {global.left(), global.right()}) {
            const QColor paper(screen.pixel(x == global.left() ? x + 14 : x - 14, y));
            ++band;
            boxed += QColor(screen.pixel(x, y)) != paper;
        }
    AppSession::report(QStringLiteral("BOX_BAND"), QString::number(boxed) + QLatin1Char('/') + QString::number(band));
    // Starts 30 pixels in from both edges, clear of the border, so the press lands on the paper.
    const QPoint from = part.topLeft() + QPoint(30, 30);
    QTest::mousePress(handle, Qt::LeftButton, {}, from, 10);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(handle, from + QPoint(20 * i, 4 * i), 12);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(200, 40), 12);
    AppSession::pause(300);
    AppSession::report(QStringLiteral("STROKES"), QString::number(canvas->strokes().size()));
    geometry("GEOMETRY_DRAWN");
    const QImage drawn = window.screen()->grabWindow(0).toImage();
    const QPoint g = window.mapToGlobal(from);
    // Sampled 70 pixels below the start, which is 30 below the point where the drag ends, so the
    // stroke does not reach it.
    const QColor paper(drawn.pixel(g.x() + 100, g.y() + 70));
    int inked = 0;
    // Adds the differences of the three colour channels, and the sum is compared before it is
    // added as 0 or 1. On white paper a grey of 200 differs by 165 and counts, one of 210 differs
    // by 135 and does not, so faint shading is left out.
    for (int y = g.y() - 5; y < g.y() + 45; ++y)
        for (int x = g.x(); x < g.x() + 200; ++x)
            inked += std::abs(qRed(drawn.pixel(x, y)) - paper.red()) + std::abs(qGreen(drawn.pixel(x, y)) - paper.green()) +
                         std::abs(qBlue(drawn.pixel(x, y)) - paper.blue()) > 150;
    AppSession::report(QStringLiteral("SCREEN_INKED"), QString::number(inked));
    s.screenshotScreen(QStringLiteral("2-dragged"));
    // Gives the store's debounce time to run out before edit mode ends and the window closes.
    AppSession::pause(1500);
    s.key(Qt::Key_Escape);
    (void)waitUntil([&] { return !canvas->editing(); }, 5s);
    closeMainWindow(s, window);
}

// The && stops at the first registration that fails and leaves the constant false, which each test
// below asserts before anything else.
const bool kDrawingPhases =
    registerPhase(QStringLiteral("drawing"), drawingPhase) && registerPhase(QStringLiteral("drawing-reopen"), drawingReopenPhase) &&
    registerPhase(QStringLiteral("drawing-inserted"), drawingInsertedPhase);

} // namespace

TEST(Drawing, StrokesDrawnInTheRealProgramAreStoredEncryptedAndShowAgain) {
    ASSERT_TRUE(kDrawingPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("Drawing"), currentTestName());
    // The fixed page of 500 by 300 is what the points in the phases are chosen for. There is no
    // stroke_blob_id and the count is 0, so the application itself has to create the blob and fill
    // in both.
    const Json attrs = {{"width", 500},         {"height", 300},   {"embed_height", 300}, {"paper_style", "blank"},
                        {"line_style", "solid"}, {"stroke_count", 0}, {"page_mode", "fixed"}};
    const Json root = {"p0", "ink", "p1"};
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "Above the drawing"}, {"spans", Json::array()}}}};
    blocks["ink"] = {{"id", "ink"}, {"type", "ink_canvas"}, {"content", Json::object()}, {"attrs", attrs}};
    blocks["p1"] = {{"id", "p1"}, {"type", "paragraph"}, {"content", {{"text", "Below it"}, {"spans", Json::array()}}}};
    openVaultService(vault);
    const StoredNote note = createStoredNote(QStringLiteral("Drawing"), root, blocks, Json::object());
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("drawing"), {QStringLiteral("note=") + note.file}, shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("PHASE"), QStringLiteral("ready")) << r.all();
    EXPECT_EQ(r.value("EDITING"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("AFTER_PEN"), QStringLiteral("1"));
    EXPECT_EQ(r.value("AFTER_MOUSE"), QStringLiteral("1 2"));
    EXPECT_EQ(r.value("LEFT_EDIT"), QStringLiteral("yes"));
    const QString blob = r.value("BLOB");
    // Fatal, because the name is used below to fetch the attachment.
    ASSERT_TRUE(blob.startsWith(QStringLiteral("res_ink_"))) << r.all();

    // The note names the blob and counts its strokes.
    const Json stored = documentOf(readStoredDocument(vault, note.id));
    const Json &ink = stored["blocks"]["ink"]["attrs"];
    // value() falls back to an empty id here and to 0 below when the attribute is absent, so a
    // note that was not updated fails these checks instead of throwing.
    EXPECT_EQ(QString::fromStdString(ink.value("stroke_blob_id", std::string())), blob);
    EXPECT_EQ(ink.value("stroke_count", 0), 2);
    // No file of the vault holds the blob's magic in clear.
    int files = 0;
    // The loop has no step of its own, as next() moves the iterator. The files are counted because
    // an empty folder would otherwise pass without a single check.
    for (QDirIterator it(vault, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("QXINK")) << it.filePath().toStdString();
        ++files;
    }
    EXPECT_GT(files, 0);
    // Decrypted through the store: a version 2 blob with the pen's pressures.
    openVaultService(vault);
    // The repository is reached through the vault service, so these reads stand between opening
    // and closing it; waitFor() blocks until each coroutine is done.
    const QStringList names = QCoro::waitFor(EncryptedRepo::to().notes().listAttachmentNames(note.id));
    EXPECT_TRUE(names.contains(blob)) << names.join(',').toStdString();
    const QByteArray clear = QCoro::waitFor(EncryptedRepo::to().notes().readAttachment(note.id, blob));
    closeVaultService();
    // Guards the reads of bytes 8 and 9 below.
    ASSERT_GE(clear.size(), 16);
    EXPECT_TRUE(clear.startsWith("QXINK"));
    // The version is stored low byte first: bytes 2 and 0 give 2, while the other order would give
    // 512.
    EXPECT_EQ(quint8(clear[8]) | (quint8(clear[9]) << 8), 2);
    const QList<InkEntityPtr> entities = decodeEntityBlob(clear);
    ASSERT_EQ(entities.size(), 2);
    // The cast gives null for another kind of entity. The pointer is only borrowed, so the list
    // must outlive it; the pen's stroke comes first because it was drawn first.
    const auto *pen = dynamic_cast<const StrokeEntity *>(entities[0].get());
    ASSERT_TRUE(pen);
    // An exact match: the press, each move and the release must all have become points, with none
    // dropped or merged.
    ASSERT_EQ(pen->points().size(), kPressures.size());
    for (qsizetype i = 0; i < kPressures.size(); ++i) {
        ASSERT_TRUE(pen->points()[i].pressure);
        EXPECT_NEAR(*pen->points()[i].pressure, kPressures[i], 1e-3);
    }
    EXPECT_NEAR(pen->points()[0].x, 50, 1);
    EXPECT_NEAR(pen->points()[0].y, 50, 1);
    const auto *mouse = dynamic_cast<const StrokeEntity *>(entities[1].get());
    ASSERT_TRUE(mouse);
    // Twelve mouse events were sent, but only a lower limit is asked for, so moves may be merged
    // on the way. The stroke must also carry no pressure, which tells it from the pen's.
    EXPECT_GE(mouse->points().size(), 5);
    EXPECT_FALSE(mouse->hasPressure());

    const PhaseRun again = runApplicationPhase(QStringLiteral("drawing-reopen"), {QStringLiteral("note=") + note.file}, shots);
    ASSERT_EQ(again.failures(), QString()) << again.all();
    // The same ids in the same order as before the restart, so strokes are neither renumbered nor
    // doubled on loading.
    EXPECT_EQ(again.value("REOPENED"), QStringLiteral("1 2")) << again.all();
    EXPECT_GT(again.number("INKED_PEN"), 20);
    EXPECT_GT(again.number("INKED_MOUSE"), 20);
    EXPECT_EQ(again.number("INKED_AWAY"), 0) << "the paper away from the strokes is unmarked";
    // A window narrower than the page's widest, and wider again: the strokes stay on the screen.
    for (const char *tag : {"SCREEN_INKED_1000", "SCREEN_INKED_1100"})
        EXPECT_GT(again.number(tag), 20) << tag << "\n" << again.all();
}

TEST(Drawing, ADrawingPutInFromTheInsertButtonShowsItsBoxAndTakesADragAtOnce) {
    ASSERT_TRUE(kDrawingPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("Drawing"), currentTestName());
    const Json root = {"p0"};
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "Above the drawing"}, {"spans", Json::array()}}}};
    openVaultService(vault);
    const StoredNote note = createStoredNote(QStringLiteral("Sketches"), root, blocks, Json::object());
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));
    const PhaseRun r = runApplicationPhase(QStringLiteral("drawing-inserted"), {QStringLiteral("note=") + note.file}, shots);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    const QStringList band = r.value("BOX_BAND").split(QLatin1Char('/'));
    // Fatal, as both halves are indexed next; a missing report splits into one part only.
    ASSERT_EQ(band.size(), 2) << r.all();
    // More than half of the samples must differ from the paper: of 184, at least 93. Doubling
    // avoids a division, and a band of 0/0 fails as well.
    EXPECT_GT(band[0].toInt() * 2, band[1].toInt()) << "no box shows around the drawing: " << r.all();
    EXPECT_EQ(r.value("ABOVE_IN_VIEW"), QStringLiteral("yes")) << "the page scrolled away from the text: " << r.all();
    EXPECT_LE(r.number("BLANK_BELOW"), 8) << "the block is taller than its drawing: " << r.all();
    EXPECT_EQ(r.value("EDITING"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("STROKES"), QStringLiteral("1")) << r.all();
    EXPECT_GT(r.number("SCREEN_INKED"), 40) << r.all();
}
