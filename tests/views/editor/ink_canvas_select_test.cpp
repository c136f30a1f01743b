// The select tool and handwriting to text in an ink canvas block of the real rich editor over
// a real encrypted vault, driven by real mouse and key events: a marquee selects strokes, a
// drag moves them as one undo step that keeps their ids, the action bar copies and pastes
// them 16 units down and right with new ids, Delete removes them in one step, and the blob
// written after the store's debounce holds the moved and pasted ink. Converting the
// selection with a scripted recogniser opens the review dialog; Insert puts the paragraph
// after the drawing and "delete the handwriting" takes only those strokes, in one step.
#include "views/editor/ink_canvas_states.h"
#include "views/editor/rich_doc_editor.h"
#include "views/ink_canvas/ink_select_overlay.h"
#include "views/ink_canvas/ink_to_text_dialog.h"
#include "views/ink_canvas/painted_ink_renderer.h"

#include "core/editor/metadata_json.h"
#include "core/editor/wys_controller.h"
#include "core/ink/ink_selection.h"
#include "core/ink/ink_stroke_clipboard.h"
#include "core/ink/text_box_entity.h"
#include "core/overlay/app_toast.h"
#include "core/ink_text/ink_text_service.h"
#include "services/files/file_service.h"
#include "services/saving/ink_stroke_store.h"
#include "services/vault/encrypted_repo.h"
#include "views/ink_canvas/scripted_ink_text_host.h"

#include <gtest/gtest.h>

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace zd {
namespace ink_canvas_select_test {

using namespace folivane;
using namespace std::chrono_literals;

DocumentNodePtr para(const QString &id, const QString &text) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text));
}

// The canvas is an ordinary paragraph whose only text is a zero-width space; the qxBlockType
// metadata makes it an ink block. Its attributes travel as JSON under qxInkCanvasAttrs, the key
// storedAttrs() reads back.
DocumentNodePtr inkBlock(const QString &id, const InkCanvasAttrs &attrs) {
    return std::make_shared<ParagraphNode>(id, AttributedText(QString(QChar(0x200B))),
                                           QVariantMap{{"qxBlockType", "ink_canvas"},
                                                       {"qxInkCanvasAttrs", jsonVariant(attrs.toJson())}});
}

// The tests use canvas coordinates directly as widget pixels, so a drag of 40 pixels is expected
// to move ink by 40 units. That holds only while the canvas is shown unscaled, here at 500 by 300
// in an editor 800 wide.
InkCanvasAttrs smallCanvas() {
    InkCanvasAttrs a;
    a.width = 500;
    a.height = 300;
    a.embedHeight = 300;
    a.paperStyle = QStringLiteral("blank");
    return a;
}

// Both ends are included, so the step is the distance divided by n - 1 and n must be at least 2.
// From x 50 to 150 with n = 8, the points lie 100 / 7, about 14.3, apart.
QList<QPointF> line(QPointF from, QPointF to, int n) {
    QList<QPointF> out;
    for (int i = 0; i < n; ++i)
        out.append(from + (to - from) * (double(i) / (n - 1)));
    return out;
}

class InkCanvasSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // FileService is a process-wide instance, so state left by an earlier test has to go
        // before a new vault is opened.
        FileService::instance().resetForTesting();
        const QString vault = m_dir.filePath(QStringLiteral("vault"));
        QDir().mkpath(vault);
        QCoro::waitFor(FileService::instance().init(vault, [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("correct horse battery");
        }));
        ASSERT_TRUE(EncryptedRepo::currentOrNull());
        m_note = QCoro::waitFor(EncryptedRepo::to().notes().create(QStringLiteral("note"), {}, QStringLiteral("Drawing"))).id;
        m_store = std::make_unique<InkStrokeStore>(InkVaultAccess::forStore(EncryptedRepo::to()));
        // The stroke clipboard is static and outlives each test. Without emptying it, a check of
        // hasContent() could pass on strokes copied by an earlier test.
        InkStrokeClipboard::setMixed({}, {});
    }
    // The editor goes first because it was given a raw pointer to the store. The store is then
    // flushed while the vault is still open, and only after that is the file service reset.
    void TearDown() override {
        m_editor.reset();
        QApplication::processEvents();
        // TearDown also runs after a failed assertion in SetUp, when the store may not have been
        // built yet.
        if (m_store)
            QCoro::waitFor(m_store->flushAll());
        m_store.reset();
        FileService::instance().resetForTesting();
    }

    // Shows an editor holding the given nodes and brings the canvas with the id "ink" into edit
    // mode. Returns null as soon as a stage fails or times out, so each caller asserts the result
    // before using it.
    PaintedInkRendererState *open(NodeList nodes) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.noteId = m_note;
        params.controller = &m_controller;
        params.inkStrokeStore = m_store.get();
        params.inkIoAvailable = [] { return true; };
        m_editor = std::make_unique<RichDocEditor>(std::move(params));
        m_editor->resize(800, 700);
        m_editor->show();
        QApplication::setActiveWindow(m_editor.get());
        if (!QTest::qWaitForWindowExposed(m_editor.get()))
            return nullptr;
        m_editor->state().open().initEditorWithNodes(nodes);
        PaintedInkRendererState *state = nullptr;
        // The state is looked up again on every poll because the canvas widget may appear only
        // after the nodes are set. A loaded, visible canvas with a real width is needed before
        // positions on it can be mapped to the window.
        const bool ok = test::waitUntil(
            [&] {
                state = m_editor->inkCanvasStates() ? m_editor->inkCanvasStates()->find(QStringLiteral("ink")) : nullptr;
                return state && state->isVisible() && state->loadPhase() == InkLoadPhase::ready && state->width() > 0;
            });
        if (!ok)
            return nullptr;
        // The double click lands in the middle of the 500 by 300 canvas and starts editing.
        // Waiting for the collector as well matters, since the strokes the tests draw next go
        // through it.
        QTest::mouseDClick(window(), Qt::LeftButton, {}, at(state, {250, 150}));
        return test::waitUntil([&] { return state->editing() && state->collector(); }) ? state : nullptr;
    }

    QWindow *window() { return m_editor->windowHandle(); }
    // Maps a canvas position to the editor, which is the top-level window that receives the
    // events. The position is rounded to whole pixels first, so a fractional point can shift by up
    // to half a pixel on each axis.
    QPoint at(PaintedInkRendererState *state, QPointF p) { return state->mapTo(m_editor.get(), p.toPoint()); }

    // What this gesture does depends on the current tool and starting point: it draws with the
    // pen, and with the select tool it spans a marquee or moves the selection. The list must not
    // be empty, and each event is preceded by a 10 ms delay.
    void drag(PaintedInkRendererState *state, const QList<QPointF> &points) {
        QTest::mousePress(window(), Qt::LeftButton, {}, at(state, points.first()), 10);
        for (qsizetype i = 1; i < points.size(); ++i)
            QTest::mouseMove(window(), at(state, points[i]), 10);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, at(state, points.last()), 10);
        QApplication::processEvents();
    }
    // A press on a widget's centre through the window, as the user clicks it.
    void press(QWidget *w) {
        QTest::mouseClick(window(), Qt::LeftButton, {}, w->mapTo(m_editor.get(), w->rect().center()), 10);
        QApplication::processEvents();
    }

    // Reads the attributes from the document and not from the canvas widget, so a match shows that
    // an edit has reached the note. The block must exist and carry its attributes, as both are
    // dereferenced unchecked.
    InkCanvasAttrs storedAttrs() {
        const auto node = m_editor->state().tryGetDocumentOrNull()->getNodeById(QStringLiteral("ink"));
        return InkCanvasAttrs::fromJson(*variantJson(node->getMetadataValue("qxInkCanvasAttrs")));
    }
    // The ink block is a text node too, with an invisible character as its text, so it gets a
    // readable marker. Nodes that hold no text are left out.
    QStringList paragraphs() {
        QStringList out;
        for (const DocumentNodePtr &node : m_editor->state().bodyNodes().getCurrentBodyNodes())
            if (const auto text = nodeAs<TextNode>(node))
                out << (node->id() == QStringLiteral("ink") ? QStringLiteral("[ink]") : text->text().text());
        return out;
    }
    // Keeps the list order, so comparing the result checks the order of the strokes as well as
    // their ids.
    static QList<qint64> ids(const PaintedInkRendererState *state) {
        QList<qint64> out;
        for (const InkStroke &s : state->strokes())
            out.append(s.id);
        return out;
    }
    // Returns null when the id is absent. The pointer refers into the given list and is valid only
    // as long as that list is.
    static const InkStroke *strokeWithId(const QList<InkStroke> &strokes, qint64 id) {
        for (const InkStroke &s : strokes)
            if (s.id == id)
                return &s;
        return nullptr;
    }
    // Waits until the debounce has nothing pending, then flushes, and loads the blob through a
    // newly built store so that the strokes come from the vault and not from m_store's memory. A
    // load with any other outcome yields an empty list.
    QList<InkStroke> written() {
        EXPECT_TRUE(test::waitUntil([&] { return !m_store->hasPending(); }));
        QCoro::waitFor(m_store->flushAll());
        const InkLoadResult loaded = QCoro::waitFor(InkStrokeStore(InkVaultAccess::forStore(EncryptedRepo::to())).load(m_note, *storedAttrs().strokeBlobId));
        const auto *result = std::get_if<InkLoadResultLoaded>(&loaded);
        return result ? result->strokes : QList<InkStroke>{};
    }

    // Members are destroyed in reverse order, so the editor goes before the store and controller
    // it points to, and the directory holding the vault goes last.
    QTemporaryDir m_dir;
    QString m_note;
    WysController m_controller;
    std::unique_ptr<InkStrokeStore> m_store;
    std::unique_ptr<RichDocEditor> m_editor;
};

TEST_F(InkCanvasSelectTest, AMarqueeSelectsADragMovesCopyPasteAndDeleteAreOneUndoStepEachAndTheBlobHoldsThem) {
    PaintedInkRendererState *state = open({para("a", "before"), inkBlock("ink", smallCanvas()), para("b", "after")});
    ASSERT_TRUE(state);
    drag(state, line({50, 60}, {150, 60}, 8));
    drag(state, line({50, 110}, {150, 110}, 8));
    drag(state, line({300, 240}, {450, 240}, 8));
    ASSERT_EQ(ids(state), QList<qint64>({1, 2, 3}));
    // A copy of the strokes as drawn, kept as the reference for the move and its undo.
    const QList<InkStroke> drawn = state->strokes();

    state->setTool(InkTool::select);
    ASSERT_TRUE(state->selectOverlay()) << "the select tool's overlay is the canvas's tool content";
    // Without a collector, the same drag gesture no longer adds ink and is free to act on the
    // selection.
    EXPECT_FALSE(state->collector());
    // A marquee around the first two strokes selects them, and the action bar shows.
    drag(state, line({30, 30}, {200, 150}, 6));
    // The marquee from 30,30 to 200,150 encloses the lines at y 60 and 110, which end at x 150.
    // The third line starts at 300,240 and stays outside.
    EXPECT_EQ(state->selection().selectedStrokeIds().ids(), QList<qint64>({1, 2}));
    InkSelectActionBar *bar = state->selectOverlay()->actionBar();
    ASSERT_TRUE(bar->isVisible());

    // A drag inside the frame moves both as one undo step; ids and the third stroke stay.
    const int steps = state->undoStack().undoCount();
    // The drag starts at 100,85, midway between the two lines, so it takes hold of the frame and
    // not of any ink. It ends 40 further on both axes, which should carry the first stroke's start
    // from 50,60 to 90,100.
    drag(state, line({100, 85}, {140, 125}, 5));
    ASSERT_EQ(ids(state), QList<qint64>({1, 2, 3}));
    EXPECT_EQ(state->undoStack().undoCount(), steps + 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(state->strokes()[i].points.first().x, drawn[i].points.first().x + 40, 1e-6);
        EXPECT_NEAR(state->strokes()[i].points.first().y, drawn[i].points.first().y + 40, 1e-6);
    }
    EXPECT_EQ(state->strokes()[2].points, drawn[2].points);
    EXPECT_EQ(state->selection().selectedStrokeIds().ids(), QList<qint64>({1, 2})) << "moved items stay selected";
    state->undo();
    EXPECT_EQ(ids(state), QList<qint64>({1, 2, 3}));
    EXPECT_EQ(state->strokes()[0].points, drawn[0].points);
    state->redo();
    // Taken after the redo, because the paste offset is measured from where the strokes were moved
    // to: a start at 90,100 should be pasted at 106,116.
    const QList<InkStroke> moved = state->strokes();
    EXPECT_NEAR(moved[0].points.first().x, drawn[0].points.first().x + 40, 1e-6);

    // Copy and paste from the action bar: new ids, 16 down and right, selected, one step.
    ASSERT_TRUE(bar->isVisible());
    press(bar->copyButton());
    ASSERT_TRUE(InkStrokeClipboard::hasContent());
    press(bar->pasteButton());
    ASSERT_EQ(ids(state), QList<qint64>({1, 2, 3, 4, 5}));
    EXPECT_EQ(state->selection().selectedStrokeIds().ids(), QList<qint64>({4, 5}));
    // Pasted strokes are appended in the order they were copied, so index 3 pairs with the first
    // moved stroke and index 4 with the second.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(state->strokes()[3 + i].points.first().x, moved[i].points.first().x + 16, 1e-6);
        EXPECT_NEAR(state->strokes()[3 + i].points.first().y, moved[i].points.first().y + 16, 1e-6);
    }
    // Checked without waiting: the count in the document follows the paste at once, before the
    // blob is known to be written.
    EXPECT_EQ(storedAttrs().strokeCount, 5);

    // After the store's debounce the blob holds the moved and the pasted strokes.
    const QList<InkStroke> stored = written();
    ASSERT_EQ(stored.size(), 5);
    // Strokes are matched by id, so their order in the blob does not matter. The tolerance of
    // 1e-3, against 1e-6 for ink in memory, leaves room for rounding in storage.
    for (const qint64 id : {1, 2, 4, 5}) {
        const InkStroke *mine = strokeWithId(state->strokes(), id);
        const InkStroke *theirs = strokeWithId(stored, id);
        ASSERT_TRUE(mine && theirs) << id;
        ASSERT_EQ(theirs->points.size(), mine->points.size()) << id;
        EXPECT_NEAR(theirs->points.first().x, mine->points.first().x, 1e-3) << id;
        EXPECT_NEAR(theirs->points.first().y, mine->points.first().y, 1e-3) << id;
    }

    // Delete removes the pasted pair in one step; undo brings them back with their ids.
    const int beforeDelete = state->undoStack().undoCount();
    // Clears the toast of an earlier action, so the message read below can only come from the
    // deletion.
    AppToast::instance().dismiss();
    QTest::keyClick(window(), Qt::Key_Delete);
    EXPECT_EQ(ids(state), QList<qint64>({1, 2, 3}));
    ASSERT_TRUE(AppToast::instance().message());
    EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("Deleted 2 strokes"));
    EXPECT_TRUE(state->selection().isEmpty());
    EXPECT_EQ(state->undoStack().undoCount(), beforeDelete + 1);
    EXPECT_EQ(storedAttrs().strokeCount, 3);
    state->undo();
    EXPECT_EQ(ids(state), QList<qint64>({1, 2, 3, 4, 5}));
    // The paste is one step too.
    state->undo();
    EXPECT_EQ(ids(state), QList<qint64>({1, 2, 3}));

    // Back to the pen: the selection is dropped and the collector draws again.
    state->setTool(InkTool::pen);
    EXPECT_FALSE(state->selectOverlay());
    EXPECT_TRUE(state->selection().isEmpty());
    ASSERT_TRUE(state->collector());
    drag(state, line({50, 200}, {150, 200}, 6));
    EXPECT_EQ(state->strokes().size(), 4);
}

TEST_F(InkCanvasSelectTest, ConvertingTheSelectionInsertsAParagraphAfterTheBlockAndCanDeleteOnlyThoseStrokes) {
    test::ScriptedHost host;
    // The recogniser gives the same words whatever was drawn, so the test covers the path from
    // selection to paragraph and not the quality of recognition.
    host.answer = [](int, const QVariantMap &a) { return test::ScriptedHost::reading(a, "written words"); };
    QTemporaryDir recognised;
    InkTextService service(std::make_unique<InkTextBridge>(host.channel(), InkTextBridge::thisPlatform(), std::nullopt,
                                                           QList<QLocale>{}, QLocale(QLocale::English)));
    InkTextOperations ops;
    // These operations find no stored blob, drop what is written and report no note password, so
    // recognition runs without touching the vault through them.
    ops.readVaultBlob = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    ops.writeVaultBlob = [](QString, QByteArray) -> QCoro::Task<void> { co_return; };
    ops.hasNotePassword = [](QString) -> QCoro::Task<bool> { co_return false; };
    service.setOperations(ops);
    test::wait(service.init(recognised.path(), true));

    PaintedInkRendererState *state = open({para("a", "before"), inkBlock("ink", smallCanvas()), para("b", "after")});
    ASSERT_TRUE(state);
    state->setInkTextService(&service);
    ASSERT_TRUE(state->inkToTextAvailable());
    // Writing at the top left, more at the top right and lower down.
    const auto zigzag = [](double left, double top) {
        // Twelve points 9 apart, alternating by 20 in height: a start at 50,55 covers x 50 to 149
        // and y 55 to 75.
        QList<QPointF> out;
        for (int i = 0; i < 12; ++i)
            out.append({left + 9.0 * i, top + (i % 2 ? 20 : 0)});
        return out;
    };
    drag(state, zigzag(50, 55));
    drag(state, zigzag(340, 55));
    drag(state, zigzag(50, 215));
    ASSERT_EQ(ids(state), QList<qint64>({1, 2, 3}));

    state->setTool(InkTool::select);
    drag(state, line({30, 30}, {200, 120}, 6));
    // The marquee ends at 200,120, short of the second zigzag at x 340 and the third at y 215.
    ASSERT_EQ(state->selection().selectedStrokeIds().ids(), QList<qint64>({1}));
    InkSelectActionButton *convert = state->selectOverlay()->actionBar()->convertButton();
    ASSERT_TRUE(convert->isVisible()) << "the selection offers conversion";
    EXPECT_EQ(convert->objectName(), QStringLiteral("inkToText_selectionBtn"));
    const std::optional<QRectF> shown = state->globalRectOfStrokes({1});
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->contains(QPointF(at(state, {100, 65})))) << "the stroke's place in the window";
    // This point lies within the second zigzag, x 340 to 439, so containing it would mean the
    // rectangle covers more than the stroke asked for.
    EXPECT_FALSE(shown->contains(QPointF(at(state, {400, 65}))));

    const int steps = state->undoStack().undoCount();
    press(convert);
    InkToTextDialog *dialog = nullptr;
    // The condition also stores the dialog it finds, for use below. Recognition has to answer
    // before the review can be shown, hence the longer limit of 10 seconds.
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = m_editor->findChild<InkToTextDialog *>()) && dialog->isVisible(); }, 10s));
    EXPECT_EQ(host.calls, 1);
    // Clicks go to the dialog's widgets directly, in their own coordinates, because press() maps
    // positions through the editor's window.
    QTest::mouseClick(dialog->deleteRow(), Qt::LeftButton, {}, dialog->deleteRow()->rect().center());
    ASSERT_TRUE(dialog->deleteOriginal());
    QTest::mouseClick(dialog->insertButton(), Qt::LeftButton, {}, dialog->insertButton()->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return paragraphs().contains(QStringLiteral("written words")); }));

    EXPECT_EQ(paragraphs(), (QStringList{"before", "[ink]", "written words", "after"}));
    ASSERT_TRUE(AppToast::instance().message());
    EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("Inserted 1 paragraph")) << "the delete tells nothing";
    EXPECT_EQ(ids(state), QList<qint64>({2, 3})) << "only the converted stroke went";
    // The count was taken before the button was pressed, so the whole conversion may add just one
    // entry to the canvas's undo stack.
    EXPECT_EQ(state->undoStack().undoCount(), steps + 1);
    state->undo();
    EXPECT_EQ(ids(state), QList<qint64>({1, 2, 3})) << "in one undo step";
    service.dispose();
}

TEST_F(InkCanvasSelectTest, TheKeysCopyPasteAndEscapeDropsTheSelectionBeforeLeavingEditMode) {
    PaintedInkRendererState *state = open({para("a", "before"), inkBlock("ink", smallCanvas())});
    ASSERT_TRUE(state);
    drag(state, line({50, 60}, {150, 60}, 8));
    drag(state, line({50, 110}, {150, 110}, 8));
    state->setTool(InkTool::select);
    drag(state, line({30, 30}, {200, 150}, 6));
    ASSERT_EQ(state->selection().selectedStrokeIds().size(), 2);
    AppToast::instance().dismiss();
    QTest::keyClick(window(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(AppToast::instance().message());
    EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("Copied 2 strokes"));
    QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ids(state), QList<qint64>({1, 2, 3, 4}));
    EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("Pasted 2 strokes"));
    EXPECT_EQ(state->selection().selectedStrokeIds().ids(), QList<qint64>({3, 4}));
    // Escape first drops the selection, then leaves edit mode.
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(state->selection().isEmpty());
    EXPECT_TRUE(state->editing());
    QTest::keyClick(window(), Qt::Key_Escape);
    // Leaving edit mode is waited for, whereas the dropped selection above is checked right after
    // its key press.
    ASSERT_TRUE(test::waitUntil([&] { return !state->editing(); }));
    EXPECT_FALSE(state->selectOverlay()) << "outside edit mode nothing of the select tool is shown";
}

TEST_F(InkCanvasSelectTest, TheRotateHandleTurnsTheSelectionInFifteenDegreeStepsWithShiftAsOneUndoStep) {
    PaintedInkRendererState *state = open({para("a", "before"), inkBlock("ink", smallCanvas())});
    ASSERT_TRUE(state);
    drag(state, line({50, 150}, {250, 150}, 10));
    ASSERT_EQ(ids(state), QList<qint64>({1}));
    state->setTool(InkTool::select);
    drag(state, line({30, 100}, {300, 200}, 6));
    ASSERT_EQ(state->selection().selectedStrokeIds().ids(), QList<qint64>({1}));
    // The frame is asked for rather than worked out from the drawn line, since bounds can be
    // larger than the points alone.
    const std::optional<QRectF> bounds = state->selection().selectedUnionBounds();
    ASSERT_TRUE(bounds);
    const QPointF pivot = bounds->center();
    // The rotate handle sits 24 units above the middle of the frame's top edge. Its distance from
    // the centre is the radius of the circle the pointer follows below.
    const QPointF handle(bounds->center().x(), bounds->top() - 24);
    const double radius = pivot.y() - handle.y();
    struct Case {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        double expectedDegrees;
    };
    // Both cases end at 37 degrees. With Shift the angle snaps to the nearest multiple of 15: 37 /
    // 15 is about 2.5 but just under it, so it becomes 2 steps, or 30 degrees.
    const Case cases[] = {{"free", Qt::NoModifier, 37}, {"with Shift", Qt::ShiftModifier, 30}};
    for (const Case &c : cases) {
        const int steps = state->undoStack().undoCount();
        QWidget *overlay = state->selectOverlay();
        ASSERT_TRUE(overlay) << c.name;
        QTest::mousePress(window(), Qt::LeftButton, {}, at(state, handle), 10);
        ASSERT_TRUE(state->selection().isTransforming()) << c.name;
        // Each angle is measured from the start of the drag and replaces the one before. Adding
        // them up would give 72 degrees and fail the check.
        for (const double degrees : {10.0, 25.0, 37.0}) {
            const double a = degrees * M_PI / 180;
            // Zero degrees is straight up, at the handle, and angles grow clockwise because y
            // points down: 90 degrees would be to the right of the pivot.
            const QPointF p(pivot.x() + radius * std::sin(a), pivot.y() - radius * std::cos(a));
            // Built by hand because QTest::mouseMove takes no keyboard modifiers. A move names no
            // button of its own, but the left one must be listed as held for it to count as part
            // of the drag.
            QMouseEvent move(QEvent::MouseMove, p, overlay->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, c.modifiers);
            QApplication::sendEvent(overlay, &move);
        }
        // The release is back at the handle's first position, yet the angle of the last move is
        // the one expected to stay.
        QTest::mouseRelease(window(), Qt::LeftButton, {}, at(state, handle), 10);
        QApplication::processEvents();
        ASSERT_EQ(ids(state), QList<qint64>({1})) << c.name;
        const QList<InkPoint> &points = state->strokes()[0].points;
        // The line was drawn level from left to right, so the direction from its first to its last
        // point is the rotation itself. The tolerance of 0.5 degrees covers positions rounded to
        // pixels.
        const double turned = std::atan2(points.last().y - points.first().y, points.last().x - points.first().x) * 180 / M_PI;
        EXPECT_NEAR(turned, c.expectedDegrees, 0.5) << c.name;
        EXPECT_EQ(state->undoStack().undoCount(), steps + 1) << c.name;
        state->undo();
        EXPECT_NEAR(state->strokes()[0].points.last().y, state->strokes()[0].points.first().y, 1.0) << c.name;
        EXPECT_EQ(ids(state), QList<qint64>({1})) << c.name;
    }
}

TEST_F(InkCanvasSelectTest, ADraggedTextBoxFollowsThePointerAndBoxesOnHiddenLayersAreNotPainted) {
    const auto box = [](qint64 id, int layer, InkRect rect) {
        TextBoxEntity::Fields f;
        f.id = id;
        f.layerId = layer;
        f.text = QStringLiteral("note");
        f.bbox = rect;
        return std::make_shared<const TextBoxEntity>(f);
    };
    const QString blob = m_store->schedule(m_note, {}, std::nullopt,
                                           {box(1, 0, {60, 50, 180, 90}), box(2, 1, {260, 50, 380, 90})});
    // The blob must be in the vault before the editor opens, because the canvas loads the boxes by
    // the id set in its attributes.
    QCoro::waitFor(m_store->flushAll());
    InkCanvasAttrs attrs = smallCanvas();
    attrs.strokeBlobId = blob;
    InkLayer shown, hidden;
    shown.id = 0;
    shown.name = QStringLiteral("Layer 1");
    hidden.id = 1;
    hidden.name = QStringLiteral("Layer 2");
    hidden.visible = false;
    attrs.layers = {shown, hidden};
    PaintedInkRendererState *state = open({para("a", "before"), inkBlock("ink", attrs)});
    ASSERT_TRUE(state);
    // Both boxes are loaded; the hidden layer filters only what visibleExtras() returns.
    ASSERT_EQ(state->extraEntities().size(), 2);
    // Expects the entity found to be a text box. A missing id gives a rectangle of -1, which
    // matches none of the expected positions, so the check fails without a crash.
    const auto boxOf = [](const QList<InkEntityPtr> &list, qint64 id) {
        for (const InkEntityPtr &e : list)
            if (e->id() == id)
                return std::dynamic_pointer_cast<const TextBoxEntity>(e)->bbox();
        return InkRect{-1, -1, -1, -1};
    };
    ASSERT_EQ(state->visibleExtras().size(), 1) << "the box on the hidden layer is not painted";
    const QImage image = state->grab().toImage();
    // Counts the pixels that are not pure white, which works because the canvas uses blank paper
    // without lines. Areas are in canvas units, so the grabbed image must have one pixel per unit.
    const auto inked = [&](QRect area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += QColor(image.pixel(x, y)) != QColor(Qt::white);
        return n;
    };
    EXPECT_GT(inked(QRect(60, 50, 120, 40)), 10) << "the shown box's text";
    // The area is the hidden box drawn in by 2 units on each side.
    EXPECT_EQ(inked(QRect(262, 52, 116, 36)), 0) << "the hidden box leaves the paper blank";

    state->setTool(InkTool::select);
    drag(state, line({30, 30}, {400, 120}, 6));
    // The marquee from 30,30 to 400,120 spans both boxes, so only the layer's visibility can keep
    // the second one out.
    EXPECT_EQ(state->selection().selectedEntityIds().ids(), QList<qint64>({1})) << "hidden items are never selected";
    // While the pointer drags, the painted box follows it; the stored one stays.
    QTest::mousePress(window(), Qt::LeftButton, {}, at(state, {120, 70}), 10);
    // Four moves of 10 end at 160,110, a shift of 40 on both axes, so the box should be shown at
    // 100,90 instead of 60,50.
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(window(), at(state, QPointF(120 + 10 * i, 70 + 10 * i)), 10);
    QApplication::processEvents();
    ASSERT_EQ(state->visibleExtras().size(), 1);
    EXPECT_NEAR(boxOf(state->visibleExtras(), 1).left, 100, 1e-6);
    EXPECT_NEAR(boxOf(state->visibleExtras(), 1).top, 90, 1e-6);
    EXPECT_NEAR(boxOf(state->extraEntities(), 1).left, 60, 1e-6);
    // Counted while the button is still down, so the one step added afterwards belongs to the
    // release.
    const int steps = state->undoStack().undoCount();
    // The release is where the last move ended and adds no further shift.
    QTest::mouseRelease(window(), Qt::LeftButton, {}, at(state, {160, 110}), 10);
    QApplication::processEvents();
    EXPECT_NEAR(boxOf(state->extraEntities(), 1).left, 100, 1e-6);
    EXPECT_NEAR(boxOf(state->extraEntities(), 2).left, 260, 1e-6);
    EXPECT_EQ(state->undoStack().undoCount(), steps + 1);
    state->undo();
    EXPECT_NEAR(boxOf(state->extraEntities(), 1).left, 60, 1e-6);
}

} // namespace ink_canvas_select_test
} // namespace zd
