// Drawing in an ink canvas block of the real rich editor over a real encrypted vault,
// headless: a double click enters edit mode; tablet strokes (pressure, tilt) and mouse drags
// are stored by the stroke store as an encrypted attachment that holds no ink bytes in clear
// and reads back with those points; the reopened note shows them. Erasers and layer deletion
// are one undo step each; a locked layer takes no ink; a missing drawing writes nothing; the
// middle button pans, the wheel zooms; two fingers undo, three redo, a second finger cancels.
#include "views/editor/ink_canvas_block_builder.h"
#include "views/editor/ink_canvas_states.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/embedded_focus.h"
#include "views/ink_canvas/ink_stroke_collector.h"
#include "views/ink_canvas/painted_ink_renderer.h"

#include "core/editor/metadata_json.h"
#include "core/editor/wys_controller.h"
#include "core/ink/ink_blob_codec.h"
#include "services/files/file_service.h"
#include "services/saving/ink_stroke_store.h"
#include "utils/clock.h"
#include "services/vault/encrypted_repo.h"

#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDirIterator>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

namespace zd {
namespace ink_canvas_drawing_test {

using namespace folivane;
using namespace std::chrono_literals;

// Draws with synthetic mouse, tablet and touch events and follows the ink from the collector
// through the renderer state into the document's attributes and the encrypted vault. SetUp builds
// a fresh vault, a note and a stroke store; open puts an editor over them, stateOf waits for the
// block to finish loading, and enterEdit double-clicks and waits for a collector to take input.
// Strokes live in the state, while the document holds the blob id and stroke count. The store
// writes the blob later, so vault checks come after a wait for it. The editor uses the store by
// raw pointer and has to go before it.
const QString kZwsp = QString(QChar(0x200B));

DocumentNodePtr para(const QString &id, const QString &text) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text));
}

// A paragraph with one zero-width space; its metadata is what makes it an ink block.
DocumentNodePtr inkBlock(const QString &id, const InkCanvasAttrs &attrs) {
    return std::make_shared<ParagraphNode>(
        id, AttributedText(kZwsp), QVariantMap{{"qxBlockType", "ink_canvas"}, {"qxInkCanvasAttrs", jsonVariant(attrs.toJson())}});
}

// A canvas smaller than the block, so canvas units are the view's pixels.
InkCanvasAttrs smallCanvas() {
    // 500 by 300 fits the 800 wide editor, and an embed height equal to the canvas height leaves
    // nothing to scale. Blank paper lets pixel tests treat anything but white as ink.
    InkCanvasAttrs a;
    a.width = 500;
    a.height = 300;
    a.embedHeight = 300;
    a.paperStyle = QStringLiteral("blank");
    return a;
}

class InkCanvasDrawingTest : public ::testing::Test {
protected:
    // Order matters: the service is a singleton and is reset first, init then opens the new vault
    // with the passphrase from the callback, and the note and the store need the open repository.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        FileService::instance().resetForTesting();
        m_vault = m_dir.filePath(QStringLiteral("vault"));
        QDir().mkpath(m_vault);
        QCoro::waitFor(FileService::instance().init(m_vault, [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("correct horse battery");
        }));
        ASSERT_TRUE(EncryptedRepo::currentOrNull());
        kNote = QCoro::waitFor(EncryptedRepo::to().notes().create(QStringLiteral("note"), {}, QStringLiteral("Drawing"))).id;
        m_store = std::make_unique<InkStrokeStore>(InkVaultAccess::forStore(EncryptedRepo::to()));
        // The pen reports pressure and X tilt; the second device differs by its Eraser pointer
        // type, which is what tells the two ends of a stylus apart.
        m_tablet = std::make_unique<QPointingDevice>(
            QStringLiteral("test pen"), 4242, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure | QInputDevice::Capability::XTilt,
            1, 2);
        m_eraserEnd = std::make_unique<QPointingDevice>(
            QStringLiteral("test pen eraser"), 4243, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Eraser,
            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2);
    }
    // The editor goes first, since closing it can still hand ink to the store. The store is then
    // flushed while the vault is open, and the service is reset last. The null check covers a
    // SetUp that stopped early.
    void TearDown() override {
        m_editor.reset();
        QApplication::processEvents();
        if (m_store)
            QCoro::waitFor(m_store->flushAll());
        m_store.reset();
        FileService::instance().resetForTesting();
    }

    // The store is passed as a raw pointer, so a test that swaps it must do so before calling
    // open.
    void open(NodeList nodes) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.noteId = kNote;
        params.controller = &m_controller;
        params.inkStrokeStore = m_store.get();
        params.inkIoAvailable = [] { return true; };
        m_editor = std::make_unique<RichDocEditor>(std::move(params));
        m_editor->resize(800, 700);
        m_editor->show();
        QApplication::setActiveWindow(m_editor.get());
        // Mouse and touch events go through the native window, which has to be exposed first. A
        // failed ASSERT here leaves only the helper, not the test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_editor.get()));
        m_editor->state().open().initEditorWithNodes(nodes);
        QTest::qWait(40);
    }

    // Waits until the state is visible, sized and no longer loading. A failed load also ends the
    // wait, so callers that need ink check loadPhase themselves. Null means the time ran out.
    PaintedInkRendererState *stateOf(const QString &id) {
        PaintedInkRendererState *state = nullptr;
        const bool ok = test::waitUntil(
            [&] {
                state = m_editor->inkCanvasStates() ? m_editor->inkCanvasStates()->find(id) : nullptr;
                return state && state->isVisible() && state->loadPhase() != InkLoadPhase::loading && state->width() > 0;
            });
        return ok ? state : nullptr;
    }

    // Reads the document's copy of the attributes rather than the state's, which proves that an
    // edit was written back.
    InkCanvasAttrs storedAttrs(const QString &id) {
        const auto node = m_editor->state().tryGetDocumentOrNull()->getNodeById(id);
        return InkCanvasAttrs::fromJson(*variantJson(node->getMetadataValue("qxInkCanvasAttrs")));
    }

    QWindow *window() { return m_editor->windowHandle(); }
    // The editor is the top-level window, so its coordinates are the window's. Rounding to whole
    // pixels is one reason stroke checks allow a difference of 1.
    QPoint inWindow(PaintedInkRendererState *state, QPointF p) {
        return state->mapTo(m_editor.get(), p.toPoint());
    }

    void enterEdit(PaintedInkRendererState *state) {
        QTest::mouseDClick(window(), Qt::LeftButton, {}, inWindow(state, QPointF(250, 150)));
        // The editing flag alone is not enough, since strokes need the collector; on a locked
        // layer this wait would time out.
        ASSERT_TRUE(test::waitUntil([&] { return state->editing() && state->collector(); }));
    }

    // A drag with the primary (or another) button through the window, 10 ms between samples.
    void mouseDrag(PaintedInkRendererState *state, QList<QPointF> points, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(window(), button, {}, inWindow(state, points.first()), 10);
        // Starts at 1 because the press already took the first point; the release repeats the last
        // one.
        for (qsizetype i = 1; i < points.size(); ++i)
            QTest::mouseMove(window(), inWindow(state, points[i]), 10);
        QTest::mouseRelease(window(), button, {}, inWindow(state, points.last()), 10);
        QApplication::processEvents();
    }

    // A tablet stroke sent where Qt would deliver it: the widget under the pen.
    void tabletStroke(PaintedInkRendererState *state, const QPointingDevice *device, QList<QPointF> points,
                      QList<double> pressures, float xTilt) {
        const QPoint first = inWindow(state, points.first());
        // The widget under the first point gets the whole stroke, even if later points leave it,
        // as with a grabbed pen.
        QWidget *target = m_editor->childAt(first);
        ASSERT_TRUE(target);
        // The first point presses, the last releases and the rest move, so a stroke needs at least
        // two points.
        for (qsizetype i = 0; i < points.size(); ++i) {
            const QEvent::Type type = i == 0 ? QEvent::TabletPress : i + 1 == points.size() ? QEvent::TabletRelease
                                                                                            : QEvent::TabletMove;
            const QPointF local = target->mapFrom(state, points[i]);
            // Qt's convention for moves: no button caused the event, yet the left one is held. On
            // release it is the cause and no longer held.
            QTabletEvent e(type, device, local, target->mapToGlobal(local), pressures[i], xTilt, 0, 0, 0, 0, Qt::NoModifier,
                           type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                           type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
            // Samples are 16 ms apart, 1000, 1016, 1032 and so on, whatever the speed of the
            // machine.
            e.setTimestamp(ulong(1000 + 16 * i));
            QApplication::sendEvent(target, &e);
        }
        QApplication::processEvents();
    }

    // Includes both ends; n must be at least 2, as the step divides by n - 1. From (50, 50) to
    // (200, 90) with 6 points the step is (30, 8).
    QList<QPointF> line(QPointF from, QPointF to, int n) {
        QList<QPointF> out;
        for (int i = 0; i < n; ++i)
            out.append(from + (to - from) * (double(i) / (n - 1)));
        return out;
    }

    QList<qint64> ids(const PaintedInkRendererState *state) {
        QList<qint64> out;
        for (const InkStroke &s : state->strokes())
            out.append(s.id);
        return out;
    }

    // Lets the store's debounce run out, then awaits flushAll, so the vault can be read
    // afterwards.
    void waitWritten() {
        ASSERT_TRUE(test::waitUntil([&] { return !m_store->hasPending(); }));
        QCoro::waitFor(m_store->flushAll());
    }

    // Declared first and so destroyed last, after the store and the editor that work in it.
    QTemporaryDir m_dir;
    QString m_vault;
    QString kNote;
    WysController m_controller;
    ManualClock m_stillClock; // for a store whose debounce must not run out by itself
    std::unique_ptr<InkStrokeStore> m_store;
    std::unique_ptr<RichDocEditor> m_editor;
    std::unique_ptr<QPointingDevice> m_tablet, m_eraserEnd;
};

TEST_F(InkCanvasDrawingTest, TabletAndMouseStrokesAreStoredEncryptedAndShownAfterReopening) {
    open({para("a", "before"), inkBlock("ink", smallCanvas()), para("b", "after")});
    PaintedInkRendererState *state = stateOf("ink");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->loadPhase(), InkLoadPhase::ready);
    EXPECT_FALSE(state->collector()) << "outside edit mode nothing draws";
    mouseDrag(state, line({40, 40}, {200, 60}, 8));
    EXPECT_TRUE(state->strokes().isEmpty());
    enterEdit(state);

    // One pressure for each of the six points; the values rise, so a swapped or dropped sample
    // would show.
    const QList<double> pressures{0.2, 0.35, 0.5, 0.65, 0.8, 0.9};
    tabletStroke(state, m_tablet.get(), line({50, 50}, {200, 90}, 6), pressures, 12.5f);
    ASSERT_EQ(state->strokes().size(), 1);
    // The pen's tilt reaches the stroke (the blob keeps tilt only with both axes).
    ASSERT_TRUE(state->strokes()[0].points.first().tiltX);
    EXPECT_NEAR(*state->strokes()[0].points.first().tiltX, 12.5, 1e-6);
    mouseDrag(state, line({60, 200}, {300, 230}, 10));
    ASSERT_EQ(state->strokes().size(), 2);
    // Ids count up from 1 in the order drawn.
    EXPECT_EQ(ids(state), QList<qint64>({1, 2}));

    // Taken from the document now, because the editor is closed later and this copy is what
    // reopens the drawing.
    const InkCanvasAttrs attrs = storedAttrs("ink");
    // The blob id is in the document before waitWritten, so a note can name an attachment that is
    // still on its way to the vault.
    ASSERT_TRUE(attrs.strokeBlobId);
    const QString blob = *attrs.strokeBlobId;
    EXPECT_TRUE(blob.startsWith(QStringLiteral("res_ink_"))) << blob.toStdString();
    EXPECT_EQ(attrs.strokeCount, 2);
    waitWritten();

    // The attachment exists, and no file of the vault holds the blob's magic in clear.
    const QStringList names = QCoro::waitFor(EncryptedRepo::to().notes().listAttachmentNames(kNote));
    EXPECT_TRUE(names.contains(blob)) << names.join(',').toStdString();
    int files = 0;
    for (QDirIterator it(m_vault, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("QXINK")) << it.filePath().toStdString();
        ++files;
    }
    // Without a file the loop above would pass having checked nothing.
    EXPECT_GT(files, 0);
    // Decrypted, it is a version 2 blob with the points and pressures drawn.
    const QByteArray clear = QCoro::waitFor(EncryptedRepo::to().notes().readAttachment(kNote, blob));
    ASSERT_GE(clear.size(), 16);
    EXPECT_TRUE(clear.startsWith("QXINK"));
    // The version is little-endian in bytes 8 and 9: 2 | (0 << 8) = 2. The size check above makes
    // these reads valid.
    EXPECT_EQ(quint8(clear[8]) | (quint8(clear[9]) << 8), 2);
    // A second store, with no history of these strokes, has to get them from the vault.
    InkStrokeStore reader(InkVaultAccess::forStore(EncryptedRepo::to()));
    const InkLoadResult loaded = QCoro::waitFor(reader.load(kNote, blob));
    const auto *result = std::get_if<InkLoadResultLoaded>(&loaded);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->strokes.size(), 2);
    const InkStroke &pen = result->strokes[0];
    ASSERT_EQ(pen.points.size(), pressures.size());
    for (qsizetype i = 0; i < pen.points.size(); ++i) {
        ASSERT_TRUE(pen.points[i].pressure);
        EXPECT_NEAR(*pen.points[i].pressure, pressures[i], 1e-3);
    }
    // The points drawn (smoothed as the collector hands them), to the blob's float precision.
    const QList<InkStroke> drawn = state->strokes();
    for (qsizetype s = 0; s < 2; ++s) {
        ASSERT_EQ(result->strokes[s].points.size(), drawn[s].points.size());
        for (qsizetype i = 0; i < drawn[s].points.size(); ++i) {
            EXPECT_NEAR(result->strokes[s].points[i].x, drawn[s].points[i].x, 1e-3);
            EXPECT_NEAR(result->strokes[s].points[i].y, drawn[s].points[i].y, 1e-3);
        }
    }
    EXPECT_NEAR(pen.points.first().x, 50, 1.0);
    EXPECT_NEAR(pen.points.first().y, 50, 1.0);
    // Smoothing can leave the last point short of the pen, so 20 units are allowed, less than the
    // 30 between two samples.
    EXPECT_NEAR(pen.points.last().x, 200, 20.0);
    const InkStroke &mouse = result->strokes[1];
    // The collector need not keep one point per mouse sample, so only half of the ten are
    // required; a mouse has no pressure to store.
    EXPECT_GE(mouse.points.size(), 5);
    EXPECT_FALSE(mouse.points.first().pressure);
    EXPECT_NEAR(mouse.points.first().x, 60, 1.0);

    // Reopened: the strokes show (pixels inside their bounds differ from the paper).
    m_editor.reset();
    QApplication::processEvents();
    open({para("a", "before"), inkBlock("ink", attrs), para("b", "after")});
    PaintedInkRendererState *reopened = stateOf("ink");
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->loadPhase(), InkLoadPhase::ready);
    ASSERT_EQ(reopened->strokes().size(), 2);
    const QImage image = reopened->grab().toImage();
    // Counts pixels that differ from white paper. QRect's right and bottom are the last pixels
    // inside it, hence the inclusive loops.
    const auto inkedPixels = [&](QRect area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (QColor(image.pixel(x, y)) != QColor(Qt::white))
                    ++n;
        return n;
    };
    EXPECT_GT(inkedPixels(QRect(50, 45, 150, 50)), 20);
    EXPECT_GT(inkedPixels(QRect(60, 195, 240, 40)), 20);
    // A control area: it shows that the counts above come from the strokes and not from a tinted
    // background.
    EXPECT_EQ(inkedPixels(QRect(330, 100, 100, 60)), 0) << "paper away from the strokes";
}

TEST_F(InkCanvasDrawingTest, ErasersAndLayerDeletionAreOneUndoStepEachAndUndoRestoresIds) {
    open({para("a", "before"), inkBlock("ink", smallCanvas())});
    PaintedInkRendererState *state = stateOf("ink");
    ASSERT_TRUE(state);
    enterEdit(state);
    mouseDrag(state, line({50, 60}, {400, 60}, 12));
    // 36 samples over 350 units lie 10 apart, so the cut at x 225 leaves points on both sides.
    mouseDrag(state, line({50, 200}, {400, 200}, 36));
    ASSERT_EQ(ids(state), QList<qint64>({1, 2}));

    // The stylus's eraser end erases whole strokes while the pen tool is on.
    tabletStroke(state, m_eraserEnd.get(), line({220, 30}, {220, 90}, 5), {0.5, 0.5, 0.5, 0.5, 0.5}, 0);
    EXPECT_EQ(ids(state), QList<qint64>({2}));
    // Two strokes and one erasure: the five samples of the eraser drag count as one step.
    EXPECT_EQ(state->undoStack().undoCount(), 3);
    EXPECT_EQ(storedAttrs("ink").strokeCount, 1);
    state->undo();
    EXPECT_EQ(ids(state), QList<qint64>({1, 2}));
    state->redo();
    EXPECT_EQ(ids(state), QList<qint64>({2}));
    state->undo();

    // The partial eraser cuts stroke 2 in two pieces with new ids.
    state->setTool(InkTool::eraserPixel);
    ASSERT_TRUE(state->collector());
    mouseDrag(state, line({225, 170}, {225, 230}, 6));
    // Stroke 1 at y 60 is out of reach of the drag from y 170 to 230; stroke 2 gives way to its
    // two pieces.
    ASSERT_EQ(state->strokes().size(), 3);
    EXPECT_EQ(state->strokes()[0].id, 1);
    EXPECT_GT(state->strokes()[1].id, 2);
    EXPECT_GT(state->strokes()[2].id, 2);
    EXPECT_EQ(storedAttrs("ink").strokeCount, 3);
    // Undo has to move by exactly the one step of the cut and bring stroke 2 back under its old
    // id.
    const int steps = state->undoStack().undoCount();
    state->undo();
    EXPECT_EQ(ids(state), QList<qint64>({1, 2}));
    EXPECT_EQ(state->undoStack().undoCount(), steps - 1);
    state->redo();
    EXPECT_EQ(state->strokes().size(), 3);
    state->undo();

    // The whole-stroke eraser tool.
    state->setTool(InkTool::eraserVector);
    // The drag runs from y 30 to 230 and so crosses both strokes, at y 60 and y 200; one undo
    // brings both back.
    mouseDrag(state, line({300, 30}, {300, 230}, 8));
    EXPECT_TRUE(state->strokes().isEmpty());
    state->undo();
    EXPECT_EQ(ids(state), QList<qint64>({1, 2}));

    // Deleting a layer that holds ink is one step; undo brings the ink back on its layer.
    InkLayer other;
    other.id = 5;
    other.name = QStringLiteral("Layer 2");
    // layers is the complete new list, here without layer 0, which the strokes are on.
    // deletedLayerId names the layer whose ink goes with it.
    InkLayersChange change;
    change.layers = {other};
    change.activeLayerId = 5;
    change.deletedLayerId = 0;
    const int before = state->undoStack().undoCount();
    state->applyLayersChange(change);
    EXPECT_TRUE(state->strokes().isEmpty());
    EXPECT_EQ(state->undoStack().undoCount(), before + 1);
    EXPECT_EQ(storedAttrs("ink").strokeCount, 0);
    EXPECT_EQ(storedAttrs("ink").layers.size(), 1);
    state->undo();
    EXPECT_EQ(ids(state), QList<qint64>({1, 2}));
    EXPECT_EQ(state->strokes()[0].layerId, 0);
    waitWritten();
    // The temporary store lives until the end of the full expression, which lasts through waitFor.
    const InkLoadResult loaded = QCoro::waitFor(InkStrokeStore(InkVaultAccess::forStore(EncryptedRepo::to())).load(kNote, *storedAttrs("ink").strokeBlobId));
    ASSERT_TRUE(std::get_if<InkLoadResultLoaded>(&loaded));
    EXPECT_EQ(std::get<InkLoadResultLoaded>(loaded).strokes.size(), 2);
}

TEST_F(InkCanvasDrawingTest, ALockedLayerTakesNoInkAndAHiddenLayerIsNeitherPaintedNorErased) {
    InkCanvasAttrs attrs = smallCanvas();
    InkLayer locked;
    locked.id = 0;
    locked.name = QStringLiteral("Layer 1");
    locked.locked = true;
    attrs.layers = {locked};
    open({para("a", "before"), inkBlock("ink", attrs)});
    PaintedInkRendererState *state = stateOf("ink");
    ASSERT_TRUE(state);
    // enterEdit does not fit here: it waits for a collector, and a locked active layer gets none.
    QTest::mouseDClick(window(), Qt::LeftButton, {}, inWindow(state, QPointF(250, 150)));
    ASSERT_TRUE(test::waitUntil([&] { return state->editing(); }));
    EXPECT_FALSE(state->collector());
    mouseDrag(state, line({50, 60}, {400, 60}, 8));
    tabletStroke(state, m_tablet.get(), line({50, 100}, {300, 100}, 4), {0.5, 0.5, 0.5, 0.5}, 0);
    EXPECT_TRUE(state->strokes().isEmpty());
    EXPECT_FALSE(m_store->hasPending());

    // Unlocked: strokes draw; hidden: they are not painted and the eraser leaves them.
    locked.locked = false;
    InkLayersChange unlock;
    unlock.layers = {locked};
    state->applyLayersChange(unlock);
    // Unlocking during edit mode brings the collector at once, with no new double click.
    ASSERT_TRUE(state->collector());
    mouseDrag(state, line({50, 60}, {400, 60}, 8));
    ASSERT_EQ(state->strokes().size(), 1);
    InkLayer top;
    top.id = 1;
    top.name = QStringLiteral("Layer 2");
    // The ink stays on layer 0, now hidden, while the visible layer 1 becomes active. The eraser
    // thus has a usable layer and must still pass over the hidden stroke.
    InkLayer hidden = locked;
    hidden.visible = false;
    InkLayersChange hide;
    hide.layers = {hidden, top};
    hide.activeLayerId = 1;
    state->applyLayersChange(hide);
    EXPECT_TRUE(state->visibleStrokes().isEmpty());
    const QImage image = state->grab().toImage();
    // (200, 60) lies on the stroke from (50, 60) to (400, 60), so white there means it was not
    // painted.
    EXPECT_EQ(QColor(image.pixel(200, 60)), QColor(Qt::white));
    state->setTool(InkTool::eraserVector);
    mouseDrag(state, line({200, 30}, {200, 90}, 5));
    EXPECT_EQ(state->strokes().size(), 1);
}

TEST_F(InkCanvasDrawingTest, AMissingDrawingShowsTheErrorAndWritesNothing) {
    InkCanvasAttrs attrs = smallCanvas();
    // An id with no attachment behind it, next to a count of 4 that must survive the failed load.
    attrs.strokeBlobId = QStringLiteral("res_ink_gone");
    attrs.strokeCount = 4;
    open({para("a", "before"), inkBlock("ink", attrs)});
    PaintedInkRendererState *state = stateOf("ink");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->loadPhase(), InkLoadPhase::error);
    EXPECT_TRUE(state->bodyText().startsWith(QStringLiteral("Failed to load drawing: "))) << state->bodyText().toStdString();
    QTest::mouseDClick(window(), Qt::LeftButton, {}, inWindow(state, QPointF(250, 150)));
    // Nothing is meant to happen, so there is no condition to wait for; 50 ms give a collector the
    // chance to appear.
    QTest::qWait(50);
    EXPECT_FALSE(state->collector());
    mouseDrag(state, line({50, 60}, {400, 60}, 8));
    EXPECT_FALSE(m_store->hasPending());
    EXPECT_EQ(storedAttrs("ink").strokeCount, 4);
    const QStringList names = QCoro::waitFor(EncryptedRepo::to().notes().listAttachmentNames(kNote));
    EXPECT_FALSE(names.contains(QStringLiteral("res_ink_gone")));
}

TEST_F(InkCanvasDrawingTest, MiddleButtonPansWheelZoomsAboutThePointerAndEscapeOrAnOutsideClickLeaves) {
    open({para("a", "before"), inkBlock("ink", smallCanvas()), para("b", "after")});
    PaintedInkRendererState *state = stateOf("ink");
    ASSERT_TRUE(state);
    enterEdit(state);
    // The drag moves by (60, 30) at scale 1, and the view shifts by the same amount.
    mouseDrag(state, line({100, 100}, {160, 130}, 5), Qt::MiddleButton);
    EXPECT_TRUE(state->strokes().isEmpty()) << "the middle button never draws";
    EXPECT_NEAR(state->xform().dx(), 60, 0.5);
    EXPECT_NEAR(state->xform().dy(), 30, 0.5);

    const QPointF at(200, 150);
    // The canvas point under the pointer before zooming; it has to be under it afterwards.
    const QPointF canvasAt = state->toCanvas(at);
    QWheelEvent up(at, state->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // 120 is one wheel notch, which scales by 1.1. The event goes to the collector, as it takes
    // the input in edit mode.
    QApplication::sendEvent(state->collector(), &up);
    EXPECT_NEAR(PaintedInkRendererState::scaleOf(state->xform()), 1.1, 1e-9);
    EXPECT_NEAR(state->toCanvas(at).x(), canvasAt.x(), 1e-6);
    EXPECT_NEAR(state->toCanvas(at).y(), canvasAt.y(), 1e-6);
    // 60 more notches would give 1.1 to the 61st power, over 300, but the scale stops at 8. In the
    // other direction it stops at 0.25.
    for (int i = 0; i < 60; ++i)
        QApplication::sendEvent(state->collector(), &up);
    EXPECT_NEAR(PaintedInkRendererState::scaleOf(state->xform()), 8, 1e-9);
    QWheelEvent down(at, state->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    for (int i = 0; i < 100; ++i)
        QApplication::sendEvent(state->collector(), &down);
    EXPECT_NEAR(PaintedInkRendererState::scaleOf(state->xform()), 0.25, 1e-9);

    // Strokes drawn in the zoomed view land in canvas units.
    mouseDrag(state, line({20, 20}, {60, 20}, 5));
    ASSERT_EQ(state->strokes().size(), 1);
    // The view has not moved since the drag, so the same transform gives the canvas point where it
    // began. At 0.25 its 40 pixels span 160 canvas units.
    const QPointF expected = state->toCanvas({20, 20});
    EXPECT_NEAR(state->strokes()[0].points.first().x, expected.x(), 1.0);

    // Undo and redo keys are the drawing's; other keys type nothing into the note.
    const int blocks = int(m_editor->state().bodyNodes().getCurrentBodyNodes().size());
    QTest::keyClick(window(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(state->strokes().isEmpty());
    EXPECT_EQ(storedAttrs("ink").strokeCount, 0);
    QTest::keyClick(window(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(state->strokes().size(), 1);
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_C})
        QTest::keyClick(window(), key);
    QTest::keyClick(window(), Qt::Key_Return);
    EXPECT_EQ(int(m_editor->state().bodyNodes().getCurrentBodyNodes().size()), blocks);
    EXPECT_EQ(storedAttrs("ink").strokeCount, 1);
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !state->editing(); }));
    EXPECT_FALSE(state->collector());
    enterEdit(state);
    // A press outside the block leaves edit mode.
    const QRect block = QRect(state->mapTo(m_editor.get(), QPoint(0, 0)), state->size());
    // 40 pixels below the block's lower edge, at its centre.
    QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(block.center().x(), block.bottom() + 40));
    ASSERT_TRUE(test::waitUntil([&] { return !state->editing(); }));
}

TEST_F(InkCanvasDrawingTest, TwoFingersUndoThreeRedoAndASecondFingerCancelsTheStroke) {
    open({para("a", "before"), inkBlock("ink", smallCanvas())});
    PaintedInkRendererState *state = stateOf("ink");
    ASSERT_TRUE(state);
    enterEdit(state);
    mouseDrag(state, line({50, 60}, {400, 60}, 8));
    ASSERT_EQ(state->strokes().size(), 1);
    QPointingDevice *touch = QTest::createTouchDevice();
    const auto p = [&](QPointF at) { return inWindow(state, at); };

    // A touch sequence is sent when its temporary dies at the end of the statement, so both
    // fingers go down in one event.
    QTest::touchEvent(window(), touch).press(0, p({100, 150})).press(1, p({200, 150}));
    QTest::touchEvent(window(), touch).release(0, p({100, 150})).release(1, p({200, 150}));
    ASSERT_TRUE(test::waitUntil([&] { return state->strokes().isEmpty(); })) << "two fingers undo";
    QTest::touchEvent(window(), touch).press(0, p({100, 150})).press(1, p({200, 150})).press(2, p({300, 150}));
    QTest::touchEvent(window(), touch).release(0, p({100, 150})).release(1, p({200, 150})).release(2, p({300, 150}));
    ASSERT_TRUE(test::waitUntil([&] { return state->strokes().size() == 1; })) << "three fingers redo";

    // One finger draws; a second one cancels the stroke, which leaves no trace, and the two
    // moving together pan.
    QTest::touchEvent(window(), touch).press(0, p({60, 200}));
    // Four moves of 20 take the finger from x 60 to 140, far enough for a live stroke.
    for (int i = 1; i <= 4; ++i) {
        QTest::qWait(10);
        QTest::touchEvent(window(), touch).move(0, p({60.0 + 20 * i, 200}));
    }
    ASSERT_TRUE(state->liveStroke().value().has_value()) << "a finger draws";
    // stationary keeps finger 0 in the event as still down next to the new one.
    QTest::touchEvent(window(), touch).stationary(0).press(1, p({140, 250}));
    EXPECT_FALSE(state->liveStroke().value().has_value());
    const double dx = state->xform().dx();
    // Both fingers go 40 to the right and keep their distance of 50, so the move is a plain pan
    // with no pinch.
    for (int i = 1; i <= 4; ++i) {
        QTest::qWait(10);
        QTest::touchEvent(window(), touch).move(0, p({140.0 + 10 * i, 200})).move(1, p({140.0 + 10 * i, 250}));
    }
    QTest::touchEvent(window(), touch).release(0, p({180, 200})).release(1, p({180, 250}));
    QApplication::processEvents();
    // Still 1: the cancelled stroke was not added, and lifting two fingers after a pan did not
    // count as the undo tap.
    EXPECT_EQ(state->strokes().size(), 1);
    EXPECT_GT(state->xform().dx(), dx + 10) << "two fingers moving together pan";
}

// A drawing in edit mode holds the focus: the editor's flag is on and the document shows no
// selection; Escape or a press outside the block gives the focus back and turns the flag off.
TEST_F(InkCanvasDrawingTest, EditModeHoldsTheEmbeddedFocusUntilTheDrawingIsLeft) {
    open({para("a", "before"), inkBlock("ink", smallCanvas()), para("b", "after")});
    PaintedInkRendererState *state = stateOf("ink");
    ASSERT_TRUE(state);
    // Called before each round, because entering edit mode takes the selection away.
    const auto caretInFirst = [&] {
        m_editor->state().composer()->setSelectionWithReason(
            DocumentSelection::collapsed(DocumentPosition("a", TextNodePosition(3))));
    };
    caretInFirst();
    EXPECT_FALSE(m_editor->embeddedFocus().active().value());

    enterEdit(state);
    ASSERT_TRUE(test::waitUntil([&] { return m_editor->embeddedFocus().active().value(); }));
    EXPECT_FALSE(m_editor->state().composer()->selection()) << "the document keeps no selection while drawing";
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !state->editing(); }));
    // The flag is awaited apart from editing, since the focus may be given back a little later.
    EXPECT_TRUE(test::waitUntil([&] { return !m_editor->embeddedFocus().active().value(); }));

    caretInFirst();
    enterEdit(state);
    ASSERT_TRUE(test::waitUntil([&] { return m_editor->embeddedFocus().active().value(); }));
    EXPECT_FALSE(m_editor->state().composer()->selection());
    const QRect block = QRect(state->mapTo(m_editor.get(), QPoint(0, 0)), state->size());
    QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(block.center().x(), block.bottom() + 40));
    ASSERT_TRUE(test::waitUntil([&] { return !state->editing(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !m_editor->embeddedFocus().active().value(); }));
}

} // namespace ink_canvas_drawing_test
} // namespace zd

namespace zd {
namespace ink_canvas_drawing_test {

TEST_F(InkCanvasDrawingTest, ClosingTheNoteRightAfterAStrokeStillStoresIt) {
    // The store's debounce runs on a clock that stands still: only the close itself can write
    // the ink, however long a busy machine takes to get there.
    m_store = std::make_unique<InkStrokeStore>(InkVaultAccess::forStore(EncryptedRepo::to()), &m_stillClock);
    // Opened after the store was swapped, so the editor writes through the store with the still
    // clock.
    open({para("a", "before"), inkBlock("ink", smallCanvas())});
    PaintedInkRendererState *state = stateOf("ink");
    ASSERT_TRUE(state);
    enterEdit(state);
    mouseDrag(state, line({50, 60}, {400, 60}, 8));
    ASSERT_EQ(state->strokes().size(), 1);
    // Read before the editor goes, as its document is reached through it.
    const QString blob = *storedAttrs("ink").strokeBlobId;
    ASSERT_TRUE(m_store->hasPending());
    // Well inside the store's debounce, the note goes.
    m_editor.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !m_store->hasPending(); })) << "the leaving drawing wrote its ink";
    ASSERT_TRUE(test::waitUntil(
        [&] { return QCoro::waitFor(EncryptedRepo::to().notes().listAttachmentNames(kNote)).contains(blob); }));
}

} // namespace ink_canvas_drawing_test
} // namespace zd

namespace zd {
namespace ink_canvas_drawing_test {

TEST_F(InkCanvasDrawingTest, OutsideEditModeTheWheelScrollsTheNoteAndAClickSelectsTheBlock) {
    NodeList nodes{para("a", "before"), inkBlock("ink", smallCanvas())};
    // Enough lines to outgrow the 700 pixel window, so there is something to scroll.
    for (int i = 0; i < 60; ++i)
        nodes.push_back(para(QStringLiteral("p%1").arg(i), QStringLiteral("Line %1").arg(i)));
    open(nodes);
    PaintedInkRendererState *state = stateOf("ink");
    ASSERT_TRUE(state);
    auto &scroll = m_editor->editorView()->documentScrollPosition();
    const double before = scroll.pixels();
    const QPointF at(250, 150);
    QWheelEvent wheel(at, state->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the state itself, because outside edit mode there is no collector.
    QApplication::sendEvent(state, &wheel);
    ASSERT_TRUE(test::waitUntil([&] { return scroll.pixels() > before + 1; })) << "the document scrolled";
    EXPECT_TRUE(state->xformIsIdentity()) << "the drawing did not zoom";

    // A single click selects the whole block.
    QTest::qWait(50);
    // inWindow maps at the time of the call, so the click hits the block where the scroll left it.
    QTest::mouseClick(window(), Qt::LeftButton, {}, inWindow(state, QPointF(250, 100)));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto s = m_editor->state().composer()->selection();
        return s && s->base().nodeId() == QStringLiteral("ink") && s->extent().nodeId() == QStringLiteral("ink");
    }));
    EXPECT_FALSE(state->editing());
}

} // namespace ink_canvas_drawing_test
} // namespace zd

namespace zd {
namespace ink_canvas_drawing_test {

TEST(InkCanvasStates, OneStatePerBlockKeptAcrossBuildsButNeverSharedWithAnotherNote) {
    QWidget viewport;
    InkCanvasStates states;
    // Both notes use the same block id, so the note id alone tells their states apart.
    const auto inputs = [](const QString &note, qint64 count) {
        PaintedInkRendererInputs in;
        in.noteId = note;
        in.blockId = QStringLiteral("ink");
        in.attrs.strokeCount = count;
        return in;
    };
    PaintedInkRendererState *first = states.stateFor(inputs("a", 0), &viewport, nullptr, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(InkCanvasStates::keyFor("ink"), QStringLiteral("ink_canvas_ink"));
    PaintedInkRendererState *again = states.stateFor(inputs("a", 3), &viewport, nullptr, nullptr);
    EXPECT_EQ(again, first) << "a new layout of the block hands its state new inputs";
    EXPECT_EQ(again->inputs().attrs.strokeCount, 3);
    // A QPointer turns null if the state is deleted, so the check below covers deletion as well as
    // disposal.
    QPointer<PaintedInkRendererState> old(first);
    PaintedInkRendererState *other = states.stateFor(inputs("b", 0), &viewport, nullptr, nullptr);
    EXPECT_NE(other, old.data());
    EXPECT_TRUE(!old || old->disposed());
    EXPECT_EQ(states.size(), 1);
    states.place(&viewport, [](const QString &) { return std::optional<QRectF>(QRectF(10, 20, 300, 200)); });
    EXPECT_EQ(other->size(), QSize(300, 200));
    // The viewport itself is not shown, so visibility is asked relative to it.
    EXPECT_TRUE(other->isVisibleTo(&viewport));
    // The predicate keeps no block, so the last state has to go.
    states.dropNotIn([](const QString &) { return false; });
    EXPECT_EQ(states.size(), 0);
    EXPECT_TRUE(other->disposed());
}

} // namespace ink_canvas_drawing_test
} // namespace zd

namespace zd {
namespace ink_canvas_drawing_test {

TEST_F(InkCanvasDrawingTest, OutsideEditModeAFingerTapsLikeTheMouse) {
    open({para("a", "before"), inkBlock("ink", smallCanvas())});
    PaintedInkRendererState *state = stateOf("ink");
    ASSERT_TRUE(state);
    QPointingDevice *touch = QTest::createTouchDevice();
    const QPoint at = inWindow(state, QPointF(250, 120));
    // Press and release at the same point make a tap. In edit mode one finger draws; here it must
    // leave no ink.
    QTest::touchEvent(window(), touch).press(0, at);
    QTest::touchEvent(window(), touch).release(0, at);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto s = m_editor->state().composer()->selection();
        return s && s->base().nodeId() == QStringLiteral("ink") && s->extent().nodeId() == QStringLiteral("ink");
    })) << "a tap selects the block";
    EXPECT_FALSE(state->editing());
    EXPECT_TRUE(state->strokes().isEmpty());
}

} // namespace ink_canvas_drawing_test
} // namespace zd
