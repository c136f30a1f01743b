// The ink canvas block's state on its own, over a stroke store with an in-memory vault: the
// view transform (a 50 % view measures 0.5, zoom clamps to 0.25 … 8 about the pointer, the
// fit matrices, the first fit's embed height), the ids a loaded drawing continues from, the
// effective layers, the attributes echo, grid snapping and the commit of a stroke.
#include "views/ink_canvas/painted_ink_renderer.h"

#include "core/ink/ink_blob_codec.h"
#include "core/ink/stroke_entity.h"
#include "core/ink/text_box_entity.h"
#include "services/saving/ink_stroke_store.h"
#include "l10n/localization_scope.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace zd;

namespace {

// Drives the ink canvas block's state directly and checks what it paints, stores and reports, with
// no editor around it. A hash of attachment bytes sits behind the stroke store through coroutine
// callbacks, so saving and loading run the real store and codec without a disk. The fixture builds
// a state, lets its load settle, and records the callbacks it makes; the tests then call its
// methods or send it mouse and touch events. Attributes the state sends are only recorded, so a
// test that needs the editor's echo passes new inputs back itself. The store has to outlive every
// state, which gets a plain pointer to it.
struct MemoryVault {
    QHash<QString, QByteArray> files;
    QSet<QString> lockedNotes;
    // The callbacks capture this object's address, so it must stay in place and alive for as long
    // as a store uses them.
    InkVaultAccess access() {
        InkVaultAccess v;
        // Attachments are keyed as "note/blob". A missing one throws inside the coroutine, so the
        // failure reaches whoever awaits the task instead of looking like an empty drawing.
        v.read = [this](QString note, QString blob) -> QCoro::Task<QByteArray> {
            const QString key = note + "/" + blob;
            if (!files.contains(key))
                throw std::runtime_error("no such attachment");
            co_return files.value(key);
        };
        v.write = [this](QByteArray bytes, QString note, QString blob) -> QCoro::Task<void> {
            files.insert(note + "/" + blob, bytes);
            co_return;
        };
        v.exists = [this](QString note, QString blob) -> QCoro::Task<std::optional<bool>> {
            co_return files.contains(note + "/" + blob);
        };
        v.hasNotePassword = [this](QString note) -> QCoro::Task<bool> { co_return lockedNotes.contains(note); };
        // No password is ever cached, so a note listed in lockedNotes stays locked for the whole
        // test.
        v.cachedNotePassword = [](QString) -> std::optional<QString> { return std::nullopt; };
        v.available = [] { return true; };
        v.currentVault = []() -> std::optional<QString> { return QString("v"); };
        return v;
    }
};

// Builds a stroke from bare positions. The id is the caller's: tests that commit strokes take it
// from allocateStrokeId() so that it fits the state's own counter.
InkStroke stroke(qint64 id, int layer, QList<QPointF> points) {
    InkStroke s;
    s.id = id;
    s.layerId = layer;
    s.width = 2.5;
    for (const QPointF &p : points)
        s.points.append(InkPoint::at(p.x(), p.y()));
    return s;
}

class PaintedInkRendererTest : public ::testing::Test {
protected:
    // Builds a shown state wired to the fixture's recorders. The default size of 1008 × 800 leaves
    // 1000 × 792 once the fit keeps 4 px free on each side, which gives round scales. The block is
    // resized before it is shown, so its first layout already has the final size.
    std::unique_ptr<PaintedInkRendererState> make(InkCanvasAttrs attrs, QSize size = QSize(1008, 800), bool readOnly = false) {
        PaintedInkRendererInputs in;
        in.readOnly = readOnly;
        in.reportEditing = [this](QWidget *, bool editing) { reports.append(editing); };
        in.noteId = "n";
        in.blockId = "b";
        in.attrs = attrs;
        in.store = &store;
        // User edits and automatic layout changes go to separate lists, so a test can tell an edit
        // from the embed height the block asks for by itself.
        in.onAttrsChanged = [this](const InkCanvasAttrs &a) { sent.append(a); };
        in.onAutoLayoutAttrs = [this](const InkCanvasAttrs &a) { layoutSent.append(a); };
        auto state = std::make_unique<PaintedInkRendererState>(std::move(in));
        state->resize(size);
        state->show();
        return state;
    }
    // Waits at most 20 × 5 ms for the load to leave its loading phase and then runs the events
    // still queued. It returns even when the load is not done, so tests that depend on the result
    // check loadPhase() afterwards.
    void settle(PaintedInkRendererState &s) {
        for (int i = 0; i < 20 && s.loadPhase() == InkLoadPhase::loading; ++i)
            QTest::qWait(5);
        QApplication::processEvents();
    }

    MemoryVault vault;
    // Declared after the vault because its callbacks point into it: members are built in this
    // order and destroyed in reverse, so the vault is there for the store's whole life.
    InkStrokeStore store{vault.access()};
    QList<InkCanvasAttrs> sent, layoutSent;
    QList<bool> reports;
};

TEST_F(PaintedInkRendererTest, AFiftyPercentViewMeasuresHalfAndZoomClampsAboutThePointer) {
    InkCanvasAttrs attrs;
    attrs.width = 2000;
    attrs.height = 1500;
    attrs.embedHeight = 800;
    auto s = make(attrs);
    settle(*s);
    ASSERT_EQ(s->loadPhase(), InkLoadPhase::ready);
    s->enterEditMode();
    s->fitAll();
    // s = min(1000 / 2000, 792 / 1500, 1) = 0.5, translation (4, 4).
    EXPECT_DOUBLE_EQ(PaintedInkRendererState::scaleOf(s->xform()), 0.5);
    EXPECT_DOUBLE_EQ(s->viewScale(), 0.5);
    EXPECT_DOUBLE_EQ(s->xform().dx(), 4);
    EXPECT_DOUBLE_EQ(s->xform().dy(), 4);
    const QPointF focal(300, 200);
    // The canvas point under the pointer is noted before zooming. Every zoom step has to keep it
    // there, including the steps the clamp cuts short.
    const QPointF under = s->toCanvas(focal);
    // From 0.5 the limit is reached on the eighth step, as 1.1 to the eighth is about 2.14. The
    // other 22 steps check that a clamped zoom does not drift.
    for (int i = 0; i < 30; ++i)
        s->zoomByFactor(focal, 1 / 1.1);
    EXPECT_DOUBLE_EQ(PaintedInkRendererState::scaleOf(s->xform()), 0.25) << "zooming out stops at 0.25";
    EXPECT_NEAR(s->toCanvas(focal).x(), under.x(), 1e-6);
    EXPECT_NEAR(s->toCanvas(focal).y(), under.y(), 1e-6);
    // Going from 0.25 to 8 is a factor of 32, which takes 37 steps of 1.1, so 60 steps run well
    // into the upper limit.
    for (int i = 0; i < 60; ++i)
        s->zoomByFactor(focal, 1.1);
    EXPECT_DOUBLE_EQ(PaintedInkRendererState::scaleOf(s->xform()), 8);
    const QTransform before = s->xform();
    // Zero, negative, infinite and NaN factors must leave the transform untouched, since one bad
    // value would spoil every later mapping. The last factor, 1.1, is valid but has no effect
    // because the scale is already 8.
    for (const double bad : std::initializer_list<double>{0.0, -2.0, INFINITY, NAN, 1.1}) {
        s->zoomByFactor(focal, bad);
        EXPECT_EQ(s->xform(), before) << bad;
    }
    s->fitToWidth();
    EXPECT_DOUBLE_EQ(PaintedInkRendererState::scaleOf(s->xform()), 1000.0 / 2000.0);
}

TEST_F(PaintedInkRendererTest, TheFirstFitAsksForAnEmbedHeightBeforeFitting) {
    InkCanvasAttrs attrs; // 2000 × 1500, no embed height
    auto s = make(attrs, QSize(700, 400));
    // With no embed height set, the state asks for one that keeps the drawing's proportions at the
    // current width: 1500 / 2000 × 700 = 525. Until it gets that height the transform stays the
    // identity.
    settle(*s);
    QTest::qWait(20);
    ASSERT_EQ(layoutSent.size(), 1);
    ASSERT_TRUE(layoutSent[0].embedHeight);
    EXPECT_DOUBLE_EQ(*layoutSent[0].embedHeight, 1500.0 / 2000.0 * 700);
    EXPECT_TRUE(s->xformIsIdentity());
    // Resizing to 525 plays the editor granting the height. The fit then runs without a second
    // request, and it goes by width: (700 - 8) / 2000 = 0.346, where fitting the height as well
    // would give 517 / 1500, about 0.3447.
    s->resize(700, 525);
    QTest::qWait(20);
    EXPECT_EQ(layoutSent.size(), 1);
    EXPECT_DOUBLE_EQ(PaintedInkRendererState::scaleOf(s->xform()), 692.0 / 2000.0);
}

TEST_F(PaintedInkRendererTest, ALoadedDrawingContinuesItsIds) {
    // Text boxes share the id sequence with strokes. The box has the highest id, 57, so a count
    // that looked at strokes alone would continue at 42 and hand out 57 a second time later on.
    TextBoxEntity::Fields box;
    box.id = 57;
    box.text = QStringLiteral("t");
    QList<InkEntityPtr> extras{std::make_shared<TextBoxEntity>(box)};
    const QString blob = store.schedule("n", {stroke(41, 5, {{1, 1}, {5, 5}}), stroke(3, 0, {{2, 2}, {3, 3}})},
                                        std::nullopt, extras);
    // Flushing puts the encoded drawing into the vault before the state is built.
    QCoro::waitFor(store.flushAll());
    InkCanvasAttrs attrs;
    attrs.strokeBlobId = blob;
    // The listed layers end at 3, but a stroke sits on layer 5, which no list names. The next
    // layer id has to pass both, so it is 6.
    InkLayer l0, l3;
    l0.id = 0;
    l3.id = 3;
    attrs.layers = {l0, l3};
    auto s = make(attrs);
    settle(*s);
    ASSERT_EQ(s->loadPhase(), InkLoadPhase::ready);
    EXPECT_EQ(s->strokes().size(), 2);
    EXPECT_EQ(s->nextStrokeId(), 58);
    EXPECT_EQ(s->nextLayerId(), 6);
    // With neither layers nor strokes the answer is 1 and not 0, because 0 belongs to the default
    // layer.
    EXPECT_EQ(PaintedInkRendererState::deriveNextLayerId({}, {}), 1);
}

TEST_F(PaintedInkRendererTest, EffectiveLayersAndTheAttributesEcho) {
    InkCanvasAttrs attrs;
    auto s = make(attrs);
    settle(*s);
    // An empty layer list still yields one layer, id 0, so there is always something to draw on.
    ASSERT_EQ(s->effectiveLayers().size(), 1);
    EXPECT_EQ(s->effectiveLayers()[0].id, 0);
    EXPECT_EQ(s->effectiveLayers()[0].name, "Layer 1");
    InkLayer a, b;
    a.id = 0;
    b.id = 3;
    InkLayersChange change;
    change.layers = {a, b};
    change.activeLayerId = 7;
    s->applyLayersChange(change);
    EXPECT_EQ(s->effectiveActiveLayerId(), 0) << "an unknown active layer falls back to the first";
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].layers.size(), 2);
    // Equal attributes keep the local layers; different ones drop them.
    PaintedInkRendererInputs echo = s->inputs();
    s->didUpdateWidget(echo);
    EXPECT_EQ(s->effectiveLayers().size(), 2);
    PaintedInkRendererInputs other = s->inputs();
    other.attrs.layers = {};
    // The stroke count alone makes these attributes differ, whatever the layer list held before.
    // The local layers then give way to the editor's empty list, which brings back the single
    // default layer.
    other.attrs.strokeCount = 9;
    s->didUpdateWidget(other);
    EXPECT_EQ(s->effectiveLayers().size(), 1);
    // A stroke on a layer no list names shows while all are visible, not while one is hidden.
    InkLayer hidden = a;
    hidden.visible = false;
    InkLayersChange hide;
    hide.layers = {hidden, b};
    hide.activeLayerId = 3;
    s->applyLayersChange(hide);
    EXPECT_TRUE(s->visibleStrokes().isEmpty());
}

TEST_F(PaintedInkRendererTest, GridSnappingTakesHalvesAwayFromZero) {
    // The grid step is 24. 36 / 24 = 1.5 goes to 2 and so to 48, and -1.5 goes to -2 and so to
    // -48. 11.9 lies just under half a step and drops to 0, while 12 is exactly half and rises to
    // 24.
    InkStroke s = stroke(1, 0, {{36, -36}, {11.9, 12}});
    s.points[0].pressure = 0.4;
    const InkStroke snapped = PaintedInkRendererState::snapStrokePointsToGrid(s);
    EXPECT_EQ(snapped.points[0].x, 48);
    EXPECT_EQ(snapped.points[0].y, -48);
    EXPECT_EQ(snapped.points[1].x, 0);
    EXPECT_EQ(snapped.points[1].y, 24);
    // Snapping moves positions only; the pressure of a point has to survive it.
    EXPECT_EQ(snapped.points[0].pressure, 0.4);
    EXPECT_TRUE(PaintedInkRendererState::hasVisibleGrid("dotgrid"));
    EXPECT_FALSE(PaintedInkRendererState::hasVisibleGrid("line"));
}

TEST_F(PaintedInkRendererTest, ACommittedStrokeIsScheduledCountedAndUndoneWithItsId) {
    InkCanvasAttrs attrs;
    attrs.embedHeight = 800;
    auto s = make(attrs);
    settle(*s);
    s->enterEditMode();
    // The id is taken before the stroke is drawn and stays with it through the live preview, the
    // commit, undo and redo.
    InkStroke pencil = stroke(s->allocateStrokeId(), 0, {{10, 10}, {50, 50}});
    pencil.tool = InkTool::pencil;
    // An update only feeds the live preview; the stroke enters the drawing on completion, which
    // also clears the preview.
    s->dispatchStrokeUpdate(pencil);
    EXPECT_TRUE(s->liveStroke().value());
    s->dispatchStrokeComplete(pencil);
    EXPECT_FALSE(s->liveStroke().value());
    ASSERT_EQ(s->strokes().size(), 1);
    EXPECT_TRUE(s->strokes()[0].pencilTexture) << "a pencil stroke is stored with its texture";
    ASSERT_EQ(sent.size(), 1);
    ASSERT_TRUE(sent[0].strokeBlobId);
    EXPECT_TRUE(sent[0].strokeBlobId->startsWith("res_ink_"));
    EXPECT_EQ(sent[0].strokeCount, 1);
    // A second stroke before the editor echoes goes to the same blob.
    s->dispatchStrokeComplete(stroke(s->allocateStrokeId(), 0, {{60, 10}, {90, 50}}));
    ASSERT_EQ(sent.size(), 2);
    // The blob id must be remembered locally here. A second id would split one drawing over two
    // attachments, since the attributes have not come back yet.
    EXPECT_EQ(sent[1].strokeBlobId, sent[0].strokeBlobId);
    s->undo();
    s->undo();
    EXPECT_TRUE(s->strokes().isEmpty());
    s->redo();
    ASSERT_EQ(s->strokes().size(), 1);
    // Two undos and one redo bring back the first stroke under its old id, 1, and not a newly
    // allocated one.
    EXPECT_EQ(s->strokes()[0].id, 1);
    s->undo();
    s->undo(); // nothing left: nothing happens
    EXPECT_TRUE(s->strokes().isEmpty());
    // The undone state is scheduled as well: after the flush the blob decodes to no entities.
    QCoro::waitFor(store.flushAll());
    EXPECT_EQ(decodeEntityBlob(vault.files.value("n/" + *sent[0].strokeBlobId)).size(), 0);
}

} // namespace

namespace {

TEST_F(PaintedInkRendererTest, EditModeIsAnnouncedOnceAfterTheFrameAndNeverForAReadOnlyBlock) {
    InkCanvasAttrs attrs;
    attrs.embedHeight = 800;
    auto s = make(attrs);
    settle(*s);
    // In and out within one frame: nothing to announce.
    s->enterEditMode();
    s->leaveEditMode();
    QTest::qWait(20);
    EXPECT_TRUE(reports.isEmpty());
    QTest::mouseDClick(s.get(), Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_TRUE(s->editing());
    EXPECT_TRUE(reports.isEmpty()) << "announced after the frame";
    QTest::qWait(20);
    EXPECT_EQ(reports, QList<bool>({true}));
    s->setTool(InkTool::marker); // more view updates while editing announce nothing more
    QTest::qWait(20);
    EXPECT_EQ(reports, QList<bool>({true}));

    auto readOnly = make(attrs, QSize(600, 400), true);
    settle(*readOnly);
    QTest::mouseDClick(readOnly.get(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::qWait(20);
    EXPECT_FALSE(readOnly->editing());
    // Without a collector a read-only block has nothing that could gather pointer input into a
    // stroke.
    EXPECT_FALSE(readOnly->collector());
}

TEST_F(PaintedInkRendererTest, AMergeMovesInkInPlaceWithoutAnUndoStep) {
    InkCanvasAttrs attrs;
    attrs.embedHeight = 800;
    InkLayer one, two;
    one.id = 1;
    two.id = 2;
    attrs.layers = {one, two};
    attrs.activeLayerId = 2;
    auto s = make(attrs);
    settle(*s);
    s->enterEditMode();
    // Stroke 1 goes on layer 2 and stroke 2 on layer 1, so the merge has to relabel the older
    // stroke. Moving it to the end of the list instead would paint it over stroke 2.
    s->dispatchStrokeComplete(stroke(s->allocateStrokeId(), 2, {{10, 10}, {20, 20}}));
    s->dispatchStrokeComplete(stroke(s->allocateStrokeId(), 1, {{30, 10}, {40, 20}}));
    const int steps = s->undoStack().undoCount();
    InkLayersChange merge;
    merge.layers = {one};
    merge.activeLayerId = 1;
    merge.mergedFromLayerId = 2;
    merge.mergedToLayerId = 1;
    s->applyLayersChange(merge);
    ASSERT_EQ(s->strokes().size(), 2);
    EXPECT_EQ(s->strokes()[0].id, 1) << "paint order unchanged";
    EXPECT_EQ(s->strokes()[0].layerId, 1);
    // The undo count must match the one taken before the merge: changing layers is not a step the
    // user can undo here.
    EXPECT_EQ(s->undoStack().undoCount(), steps);
    EXPECT_EQ(sent.last().strokeCount, 2);
    // Deleting a layer without ink changes no ink and pushes nothing.
    InkLayer three;
    three.id = 3;
    InkLayersChange del;
    del.layers = {one, three};
    del.activeLayerId = 1;
    del.deletedLayerId = 7;
    s->applyLayersChange(del);
    EXPECT_EQ(s->strokes().size(), 2);
    EXPECT_EQ(s->undoStack().undoCount(), steps);
}

TEST_F(PaintedInkRendererTest, PinchStepsAreLimitedAndAStylusRestoresTheViewOfThePinchStart) {
    InkCanvasAttrs attrs;
    attrs.embedHeight = 800;
    auto s = make(attrs);
    settle(*s);
    s->enterEditMode();
    const QTransform start = s->xform();
    // The pinch begins with the fingers 100 px apart around (100, 100). Each report is then
    // compared with the one before it, not with the start.
    s->onTouchPanZoomStart(QPointF(100, 100), 100);
    s->onTouchPanZoomUpdate(QPointF(100, 100), 500); // × 5 between two reports: limited to × 2
    EXPECT_NEAR(PaintedInkRendererState::scaleOf(s->xform()), PaintedInkRendererState::scaleOf(start) * 2, 1e-9);
    s->onTouchPanZoomUpdate(QPointF(100, 100), 50); // ÷ 10: limited to ÷ 2
    EXPECT_NEAR(PaintedInkRendererState::scaleOf(s->xform()), PaintedInkRendererState::scaleOf(start), 1e-9);
    // The finger distance is unchanged and the centre moves by 40 px, so this report pans without
    // zooming.
    s->onTouchPanZoomUpdate(QPointF(140, 100), 50);
    EXPECT_NEAR(s->xform().dx() - start.dx(), 40, 1e-9);
    s->onTouchPanZoomCancelled();
    // The comparison is exact, because cancelling restores the saved transform instead of undoing
    // the steps one after another.
    EXPECT_EQ(s->xform(), start);
}

} // namespace

namespace {

TEST_F(PaintedInkRendererTest, ANoteLockedByItsOwnPasswordShowsTheUnlockTextAndTakesNoInk) {
    vault.lockedNotes.insert("n");
    InkCanvasAttrs attrs;
    attrs.embedHeight = 800;
    // The blob does not exist in the vault, so a read would throw. The phase is still locked,
    // which shows that the password is what decides.
    attrs.strokeBlobId = QStringLiteral("res_ink_x");
    auto s = make(attrs);
    settle(*s);
    EXPECT_EQ(s->loadPhase(), InkLoadPhase::locked);
    EXPECT_EQ(s->bodyText(), QStringLiteral("Unlock the note to draw here"));
    s->enterEditMode();
    EXPECT_FALSE(s->collector());
    // Nothing may be queued for a locked note, or a later flush would write over ink that was
    // never loaded.
    EXPECT_FALSE(store.hasPending());
}

} // namespace

namespace {

TEST_F(PaintedInkRendererTest, TheBlockSpeaksTheInterfaceLanguage) {
    vault.lockedNotes.insert("n");
    InkCanvasAttrs attrs;
    attrs.embedHeight = 800;
    attrs.strokeBlobId = QStringLiteral("res_ink_x");
    // French has no text of its own in this table and is expected to fall back to English.
    const std::pair<const char *, QString> cases[] = {
        {"en", QStringLiteral("Unlock the note to draw here")},
        {"de", QStringLiteral("Entsperre die Notiz, um hier zu zeichnen")},
        {"zh", QString::fromUtf16(u"请先解锁笔记以开始书写")},
        {"fr", QStringLiteral("Unlock the note to draw here")},
    };
    for (const auto &[locale, text] : cases) {
        QObject root;
        auto *scope = new LocalizationScope(&root);
        scope->load(QLocale(QString::fromLatin1(locale)));
        S::init(&root);
        // The state is declared after the root that holds the texts, so it is destroyed first in
        // each round.
        auto s = make(attrs);
        settle(*s);
        EXPECT_EQ(s->bodyText(), text) << locale;
        // The shared texts are reset while their root still exists, as the root goes away at the
        // end of the round.
        S::resetForTesting();
    }
}

} // namespace

namespace {

TEST_F(PaintedInkRendererTest, LayersHiddenByNewAttributesEmptyTheTileCacheRenamesKeepIt) {
    InkCanvasAttrs attrs;
    attrs.embedHeight = 800;
    InkLayer base;
    base.id = 0;
    base.name = QStringLiteral("Layer 1");
    attrs.layers = {base};
    auto s = make(attrs);
    settle(*s);
    s->enterEditMode();
    // The stroke runs along the diagonal. At scale 0.5 with the 4 px margin, view pixel (100, 100)
    // shows canvas point (192, 192), which lies on it, so that pixel tells later whether the layer
    // is painted.
    s->dispatchStrokeComplete(stroke(s->allocateStrokeId(), 0, {{10, 10}, {200, 200}}));
    (void)s->grab();
    ASSERT_GT(s->tileCache().size(), 0) << "painting filled the cache";
    PaintedInkRendererInputs renamed = s->inputs();
    renamed.attrs.layers[0].name = QStringLiteral("Sketch");
    s->didUpdateWidget(renamed);
    EXPECT_GT(s->tileCache().size(), 0) << "a new name composites the same";
    PaintedInkRendererInputs hidden = s->inputs();
    hidden.attrs.layers[0].visible = false;
    s->didUpdateWidget(hidden);
    // Tiles hold the layers already composited, so one kept across this change would go on showing
    // the hidden stroke.
    EXPECT_EQ(s->tileCache().size(), 0);
    const QImage image = s->grab().toImage();
    EXPECT_EQ(QColor(image.pixel(100, 100)), QColor(Qt::white)) << "the hidden layer's stroke is not painted";
}

// A drawing a little wider than the space the window leaves it still shows its ink, at
// every width the window gives it, narrower and wider again, wherever it sits in the window.
TEST_F(PaintedInkRendererTest, TheInkShowsInASpaceNarrowerThanTheDrawing) {
    InkCanvasAttrs attrs;
    attrs.width = 500;
    attrs.height = 300;
    attrs.embedHeight = 300;
    attrs.pageMode = QStringLiteral("fixed");
    QWidget window;
    window.resize(1200, 420);
    auto s = make(attrs, QSize(564, 301));
    // Setting a parent hides a widget that was visible, which is why the block is shown again
    // after its window.
    s->setParent(&window);
    s->move(480, 60);
    window.show();
    s->show();
    settle(*s);
    s->enterEditMode();
    s->dispatchStrokeComplete(stroke(s->allocateStrokeId(), 0, {{50, 50}, {200, 90}}));
    s->leaveEditMode();
    const auto inked = [&] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        // The window as a whole: the block paints at its place in it.
        const QImage image = window.grab().toImage();
        int n = 0;
        // At scale 1 the stroke runs from (50, 50) to (200, 90) in the block. The scan covers 40
        // to 209 across and 40 to 99 down, with the block's place in the window added, and stops
        // at the block's right edge.
        for (int y = 60 + 40; y < 60 + 100; ++y)
            for (int x = 480 + 40; x < 480 + 210 && x < 480 + s->width(); ++x)
                n += qGray(image.pixel(x, y)) < 128;
        return n;
    };
    // At 564 the 500 px drawing fits with its margins; at 480 and 300 it does not. Going back to
    // 564 in between checks that ink returns after growing as well as after shrinking.
    for (int width : {564, 480, 564, 480, 300}) {
        SCOPED_TRACE(width);
        s->resize(width, 301);
        EXPECT_GT(inked(), 20);
    }
    // The block belongs to the unique_ptr, so it leaves the window's children before either is
    // destroyed.
    s->setParent(nullptr);
}

} // namespace

namespace {

// Records the touches that reach the view around the canvas.
class TouchRecorder : public QWidget {
public:
    // Qt delivers touch events only to widgets that set this attribute; without it a touch the
    // canvas passes on would go uncounted.
    TouchRecorder() { setAttribute(Qt::WA_AcceptTouchEvents); }
    int begins = 0;

protected:
    // Accepting the begin claims the touch sequence for this widget. Only begins are counted, so
    // moves and releases do not change the number.
    bool event(QEvent *e) override {
        if (e->type() == QEvent::TouchBegin) {
            ++begins;
            e->accept();
            return true;
        }
        return QWidget::event(e);
    }
};

TEST_F(PaintedInkRendererTest, InEditModeOneFingerIsTheCanvasesOnlyWhenFingersDraw) {
    struct Case {
        const char *name;
        bool fingerDraws;
        // Whether the single-finger touch is expected to reach the widget around the canvas.
        bool passedOn;
    };
    const Case cases[] = {{"fingers draw", true, false}, {"fingers scroll", false, true}};
    QPointingDevice *touch = QTest::createTouchDevice();
    for (const Case &c : cases) {
        TouchRecorder around;
        around.resize(600, 500);
        PaintedInkRendererInputs in;
        in.noteId = "n";
        in.blockId = "b";
        in.store = &store;
        in.fingerDraws = c.fingerDraws;
        // The state is a child of the surrounding widget, which deletes it at the end of the
        // round.
        auto *state = new PaintedInkRendererState(std::move(in), &around);
        state->setGeometry(0, 0, 500, 400);
        around.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&around)) << c.name;
        settle(*state);
        state->enterEditMode();
        ASSERT_TRUE(state->collector()) << c.name;
        QWindow *window = around.windowHandle();
        QTest::touchEvent(window, touch).press(0, QPoint(100, 100));
        for (int i = 1; i <= 4; ++i) {
            QTest::qWait(10);
            QTest::touchEvent(window, touch).move(0, QPoint(100 + 20 * i, 100));
        }
        EXPECT_EQ(around.begins > 0, c.passedOn) << c.name;
        // Checked while the finger is still down, since the release ends the live stroke.
        EXPECT_EQ(state->liveStroke().value().has_value(), c.fingerDraws) << c.name;
        QTest::touchEvent(window, touch).release(0, QPoint(180, 100));
        QApplication::processEvents();
        EXPECT_EQ(state->strokes().size(), c.fingerDraws ? 1 : 0) << c.name;
        // Two fingers landing together are the canvas's gesture either way: they undo a
        // mouse stroke.
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(50, 300), 10);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(window, QPoint(50 + 30 * i, 300), 10);
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(170, 300), 10);
        ASSERT_EQ(state->strokes().size(), c.fingerDraws ? 2 : 1) << c.name;
        const int before = around.begins;
        // Both presses are chained into one touch event, so the fingers land at the same moment.
        // Two separate statements would send a single-finger touch first.
        QTest::touchEvent(window, touch).press(0, QPoint(100, 200)).press(1, QPoint(200, 200));
        QTest::touchEvent(window, touch).release(0, QPoint(100, 200)).release(1, QPoint(200, 200));
        QApplication::processEvents();
        EXPECT_EQ(around.begins, before) << c.name;
        // The undo may arrive a little after the release, so it is polled for. It takes away the
        // newest stroke, the mouse one, and leaves the finger's stroke where there is one.
        ASSERT_TRUE(test::waitUntil([&] { return state->strokes().size() == (c.fingerDraws ? 1 : 0); })) << c.name << ": two fingers undo";
    }
}

} // namespace
