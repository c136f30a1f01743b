// The page ink layer mounted over a real rich editor, storing through a real ink stroke store
// into a real encrypted vault, driven with tablet and mouse events from devices the tests
// make: strokes anchored to their blocks and following them, undo up to its limit, reopening,
// erasing, clearing after a question, and the editor receiving the input out of pen mode.
#include "views/ink_canvas/page_ink_layer.h"
#include "views/ink_canvas/page_ink_layer_convert.h"
#include "views/ink_canvas/scripted_ink_text_host.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/ink_text/ink_text_service.h"
#include "folivane/model/document_node.h"

#include "core/editor/wys_controller.h"
#include "core/ink/page_ink_layout.h"
#include "core/ink/shape_fill_entity.h"
#include "core/ink/text_box_entity.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/notes/encrypted_repo_note_store.h"
#include "services/notes/note_creation_service.h"
#include "services/saving/ink_stroke_store.h"
#include "services/vault/vault_fixture.h"
#include "views/editor/rich_doc_editor.h"
#include "views/ink_canvas/ink_stroke_collector.h"
#include "views/ink_canvas/page_ink_tool_strip.h"

#include "folivane/editor/requests.h"
#include "folivane/view/folivane_view.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace zd {
namespace page_ink_layer_test {

using namespace folivane;

DocumentNodePtr para(const QString &id, const QString &text) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), QVariantMap());
}

// One id serves as the system id and as the unique id, so the pen and the eraser made in SetUp
// count as two devices. Pressure is among the capabilities because the strokes' pressures are
// compared later.
std::unique_ptr<QPointingDevice> stylus(QPointingDevice::PointerType type, qint64 id) {
    return std::make_unique<QPointingDevice>("page ink stylus", id, QInputDevice::DeviceType::Stylus, type,
                                             QInputDevice::Capability::Position | QInputDevice::Capability::Pressure |
                                                 QInputDevice::Capability::XTilt,
                                             1, 2, QString(), QPointingDeviceUniqueId::fromNumericId(id));
}

// A stroke without a reference y gives -1, so a comparison with a real y fails as a normal
// expectation instead of throwing.
double refY(const InkStroke &s) {
    return pageInkStrokeRefY(s).value_or(-1);
}

// The blob keeps coordinates and pressures in single precision.
::testing::AssertionResult sameStrokes(const QList<InkStroke> &a, const QList<InkStroke> &b) {
    // The lengths are compared first because the loop indexes b with a's positions; the point
    // counts get the same check before the inner loop.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " strokes against " << b.size();
    for (qsizetype i = 0; i < a.size(); ++i) {
        const InkStroke &x = a[i], &y = b[i];
        if (x.id != y.id || x.tool != y.tool || x.color != y.color || std::abs(x.width - y.width) > 1e-4 ||
            x.pencilTexture != y.pencilTexture || x.points.size() != y.points.size())
            return ::testing::AssertionFailure() << "stroke " << i << " (id " << x.id << " / " << y.id << ") differs";
        for (qsizetype j = 0; j < x.points.size(); ++j) {
            const InkPoint &p = x.points[j], &q = y.points[j];
            // A missing pressure counts as -1, so it differs from a given one by more than the
            // tolerance: against 0.5 the gap is 1.5.
            if (std::abs(p.x - q.x) > 1e-3 || std::abs(p.y - q.y) > 1e-3 ||
                std::abs(p.pressure.value_or(-1) - q.pressure.value_or(-1)) > 1e-4)
                return ::testing::AssertionFailure() << "stroke " << i << " point " << j << " differs: (" << p.x << ", "
                                                     << p.y << ") against (" << q.x << ", " << q.y << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Every test gets its own encrypted vault with one stored note, an editor it opens itself and a
// layer it mounts over that editor. The layer's config holds plain pointers to the members below
// and its callbacks write to the counters, so a test reads what the layer reported from the
// fixture.
class PageInkLayerTest : public test::VaultTest {
protected:
    void SetUp() override {
        test::VaultTest::SetUp();
        useFastKdf();
        // The callback answers with the same password from which the note's master key is made
        // below. The repository comes from this service, so the init is awaited before the note
        // store is bound to it.
        test::wait(FileService::instance().init(
            vault, [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("pw"); }));
        notesVaultStore().bind(FileService::instance().repo());
        EncryptedRepoNoteStore::install();
        auto &creation = NoteCreationService::instance();
        // Ink is stored under a note's id, so a note is created and persisted before any layer is
        // mounted.
        NoteCreationResult r = test::wait(creation.createInMemory("note", masterKeyFor("pw"), {}, "Page", vault));
        test::wait(creation.persistToStorage(r, {}));
        noteId = r.record.id;
        // The store's debounce runs on a clock of the test's: nothing is written unless a test
        // flushes or a layer does.
        store = std::make_unique<InkStrokeStore>(InkVaultAccess::forStore(EncryptedRepo::to()), &clock);
        pen = std::make_unique<QPointingDevice>();
        stylusDevice = stylus(QPointingDevice::PointerType::Pen, 801);
        eraserDevice = stylus(QPointingDevice::PointerType::Eraser, 802);
    }
    // The order matters. The layer writes its pending ink as it goes and was given pointers to the
    // controller, the store and the undo handle, so it goes first. The store is flushed while the
    // vault is still there, and the process-wide services are reset after that, before the base
    // class takes down its part.
    void TearDown() override {
        layer.reset();
        editor.reset();
        if (store) {
            try {
                test::wait(store->flushAll());
            } catch (const std::exception &e) {
                // Recorded as a failure instead of being let out, so the resets below still run
                // and the next test does not inherit this vault.
                ADD_FAILURE() << e.what();
            }
            QApplication::processEvents();
            store.reset();
        }
        NoteStore::setProvider({});
        FileService::instance().resetForTesting();
        EncryptedRepo::setCurrent(nullptr);
        test::VaultTest::TearDown();
    }

    // The markdown is a placeholder. The nodes replace it afterwards, because their fixed ids are
    // what the tests look up.
    void openEditor(NodeList nodes) {
        RichDocEditorParams params;
        params.inkIoAvailable = [] { return true; };
        params.markdown = QStringLiteral("x");
        params.controller = &controller;
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 600);
        editor->show();
        // Widgets take the keyboard focus in the active window, and the pen mode test waits for
        // the collector to have it.
        QApplication::setActiveWindow(editor.get());
        editor->state().open().initEditorWithNodes(nodes);
        QTest::qWait(40);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }

    // Builds a fresh config from the fixture on each call, so a test can change a field, or pass a
    // second config to setConfig, without touching the one the layer was mounted with.
    PageInkLayerConfig config(std::optional<QString> blobId = std::nullopt,
                              std::optional<PageInkAnchors> anchors = std::nullopt) {
        PageInkLayerConfig c;
        c.editor = &controller;
        c.noteId = noteId;
        c.penMode = &penMode;
        c.paperColorHex = QStringLiteral("#FFFFFF");
        c.appPaperColorHex = QStringLiteral("#FFFFFF");
        c.blobId = std::move(blobId);
        c.initialAnchors = std::move(anchors);
        c.undoController = &undo;
        c.store = store.get();
        c.onBlobIdAssigned = [this](const QString &id) { assigned << id; };
        c.onAnchorsChanged = [this](const PageInkAnchors &a) { reportedAnchors = a; };
        c.onFirstStroke = [this] { ++firstStrokes; };
        // Turns pen mode off as well as counting, so a test that leaves through Done, Escape or
        // the shortcut has to set it again before the layer takes input.
        c.onDone = [this] {
            ++doneCalls;
            penMode.setValue(false);
        };
        c.onScrollBy = [this](double dy) { scrolled += dy; };
        // A column at the right edge, clear of where the tests write.
        c.toolbarVertical = true;
        return c;
    }

    // The layer is a child of the editor and owned by the unique_ptr as well, so it has to be
    // destroyed before the editor. Assigning over a living layer would build the new one first and
    // destroy the old one after it, which is why the tests that mount twice reset the layer in
    // between.
    void mountLayer(PageInkLayerConfig c) {
        layer = std::make_unique<PageInkLayer>(std::move(c), editor.get());
        layer->setGeometry(editor->rect());
        layer->show();
        layer->raise();
        ASSERT_TRUE(test::waitUntil([&] { return layer->phase() != PageInkLoadPhase::loading; }));
    }

    // The widget a pointer at this editor point reaches, as the window routes it.
    QWidget *target(QPointF p) const { return editor->childAt(p.toPoint()); }

    // The events of one gesture go to the widget that took the press, as Qt delivers them, even
    // when the pointer leaves that widget.
    void tablet(QWidget *to, const QPointingDevice *device, QEvent::Type type, QPointF editorPos, double pressure) {
        const QPointF local = to->mapFrom(editor.get(), editorPos);
        // The first of the two button values is the one that changed, the second those held down:
        // a press has left in both, a move has none and left, a release has left and none.
        QTabletEvent e(type, device, local, to->mapToGlobal(local), pressure, 12.0f, 0, 0, 0, 0, Qt::NoModifier,
                       type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                       type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        // Each event is 20 ms after the last. A default stroke is a press, five moves and a
        // release, so it spans 120 ms.
        e.setTimestamp(m_ms);
        m_ms += 20;
        QApplication::sendEvent(to, &e);
    }

    // A stroke from `from` to `to` in editor coordinates through the widget under `from`.
    void draw(QPointF from, QPointF to, const QPointingDevice *device = nullptr, int steps = 6) {
        device = device ? device : stylusDevice.get();
        QWidget *w = target(from);
        ASSERT_NE(w, nullptr);
        // The pressure changes along the stroke, 0.4 at the press, 0.55 to 0.75 over the five
        // default moves and 0.6 at the lift, so a store that mixed up the points' pressures would
        // not pass sameStrokes.
        tablet(w, device, QEvent::TabletPress, from, 0.4);
        for (int i = 1; i < steps; ++i)
            tablet(w, device, QEvent::TabletMove, from + (to - from) * (double(i) / steps), 0.5 + 0.05 * i);
        tablet(w, device, QEvent::TabletRelease, to, 0.6);
        QApplication::processEvents();
    }

    // An unknown block gives a null rect, whose top is 0, so a test that goes on with it would
    // draw at the top of the editor.
    QRectF blockRect(const QString &id) const { return controller.geometry().getBlockRect(id).value_or(QRectF()); }

    QList<InkStroke> storedStrokes(const QString &blob, QList<InkEntityPtr> *extras = nullptr) {
        test::wait(store->flushAll());
        // A store of its own reads what reached the vault, not what is pending in this one.
        InkStrokeStore fresh(InkVaultAccess::forStore(EncryptedRepo::to()));
        InkLoadResult r = test::wait(fresh.load(noteId, blob));
        const auto *loaded = std::get_if<InkLoadResultLoaded>(&r);
        if (!loaded) {
            // The empty list alone would satisfy a test that expects all strokes erased, so the
            // failure is added beside it.
            ADD_FAILURE() << "the blob " << blob.toStdString() << " did not load";
            return {};
        }
        if (extras)
            *extras = loaded->extraEntities;
        return loaded->strokes;
    }

    // The most opaque pixel of the layer's own paint within a few pixels of a point.
    int inkAlphaNear(QPoint p) {
        // The layer and its children are grabbed without the editor beneath, so alpha is 0 where
        // no ink was painted. The tool strip is a child too and would count as ink, so the sampled
        // points have to stay clear of it.
        const QImage image = layer->grab().toImage();
        int best = 0;
        // Looks at 49 pixels, which takes up the rounding of y to whole pixels and the stroke's
        // soft edges. Taking the largest value makes 0 mean that none of them has ink.
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const QPoint q = p + QPoint(dx, dy) * image.devicePixelRatio();
                if (image.rect().contains(q))
                    best = std::max(best, qAlpha(image.pixel(q)));
            }
        return best;
    }

    // Null means that the strip does not show that button at the moment, as while the question
    // about clearing stands.
    QToolButton *stripButton(const QString &name) {
        return layer->toolStrip() ? layer->toolStrip()->button(name) : nullptr;
    }
    // Looks the button up at the time of the click, since the strip swaps its buttons, and
    // processes events so that the next lookup sees the result.
    void click(const QString &name) {
        QToolButton *b = stripButton(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        ASSERT_TRUE(b->isVisible()) << name.toStdString();
        ASSERT_TRUE(b->isEnabled()) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        QApplication::processEvents();
    }

    QString noteId;
    ManualClock clock;
    std::unique_ptr<InkStrokeStore> store;
    WysController controller;
    std::unique_ptr<RichDocEditor> editor;
    PageInkPenMode penMode;
    PageInkUndoController undo;
    std::unique_ptr<PageInkLayer> layer;
    std::unique_ptr<QPointingDevice> pen;
    std::unique_ptr<QPointingDevice> stylusDevice;
    std::unique_ptr<QPointingDevice> eraserDevice;
    // Stays empty when the config names a blob that loads; a page without one adds a name with its
    // first stroke.
    QStringList assigned;
    PageInkAnchors reportedAnchors;
    int firstStrokes = 0;
    int doneCalls = 0;
    double scrolled = 0;
    quint64 m_ms = 1000;
};

// Stored coordinates stay fixed and the anchor carries the movement: the shown y is the stored y
// plus the distance the block has moved. If c goes from 100 to 150, a stroke stored at 106 is
// shown at 156 and its dy stays 6.
TEST_F(PageInkLayerTest, AStrokeHangsOnItsBlockAndMovesWithItWhileItsStoredPointsStay) {
    openEditor({para("a", "first line"), para("b", "second line"), para("c", "third line")});
    mountLayer(config());
    penMode.setValue(true);
    QApplication::processEvents();
    ASSERT_TRUE(layer->penInputActive());

    const QRectF c = blockRect("c");
    ASSERT_FALSE(c.isNull());
    const double y = c.top() + 6;
    draw({120, y}, {260, y});
    ASSERT_EQ(layer->strokes().size(), 1);
    const InkStroke stored = layer->strokes().first();
    EXPECT_DOUBLE_EQ(refY(stored), y) << "the editor is not scrolled, so content y is the pointer's";
    const auto anchor = pageInkAnchorOf(layer->anchors(), stored.id);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->blockId, "c");
    EXPECT_NEAR(anchor->dy, 6, 1e-9);
    EXPECT_EQ(reportedAnchors, layer->anchors());
    ASSERT_EQ(assigned.size(), 1);
    EXPECT_TRUE(assigned.first().startsWith("res_ink_"));
    EXPECT_EQ(firstStrokes, 1);
    EXPECT_TRUE(sameStrokes(storedStrokes(assigned.first()), layer->strokes()))
        << "the vault holds the stroke as drawn";
    EXPECT_GT(inkAlphaNear(QPoint(190, int(y))), 40) << "the stroke shows where it was drawn";

    editor->state().editor()->execute(std::make_shared<InsertNodeAfterNodeRequest>("a", para("n1", "new line one")));
    editor->state().editor()->execute(std::make_shared<InsertNodeAfterNodeRequest>("n1", para("n2", "new line two")));
    // The height of the new lines depends on the font, so the test waits for a clear move and then
    // measures the shift instead of assuming one.
    ASSERT_TRUE(test::waitUntil([&] { return blockRect("c").top() > c.top() + 10; }));
    const double shift = blockRect("c").top() - c.top();
    ASSERT_TRUE(test::waitUntil([&] {
        const auto &shown = layer->resolveDisplayStrokes();
        return shown.size() == 1 && std::abs(refY(shown.first()) - (y + shift)) < 1e-9;
    })) << "the stroke follows its block down by "
        << shift;
    EXPECT_EQ(layer->strokes().first(), stored) << "its stored coordinates stay";
    EXPECT_FALSE(store->hasPending()) << "moving with the block writes nothing";
    EXPECT_TRUE(sameStrokes(storedStrokes(assigned.first()), {stored}));
    QTest::qWait(150);
    EXPECT_GT(inkAlphaNear(QPoint(190, int(y + shift))), 40) << "the stroke is painted at its block's new place";
    EXPECT_EQ(inkAlphaNear(QPoint(190, int(y))), 0) << "and no longer at the old one";
}

// The history holds 30 steps. Of 31 strokes 30 can be taken back, which leaves the first one on
// the page with nothing further to undo.
TEST_F(PageInkLayerTest, ThirtyStrokesCanBeUndoneAndTheThirtyFirstCannot) {
    openEditor({para("a", "first"), para("b", "second")});
    mountLayer(config());
    penMode.setValue(true);
    QApplication::processEvents();
    const double top = blockRect("a").top() + 4;
    for (int i = 0; i < 31; ++i)
        draw({40.0 + i * 20, top}, {50.0 + i * 20, top + 30});
    ASSERT_EQ(layer->strokes().size(), 31);
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(undo.canUndo()) << "undo " << i + 1;
        if (i == 0)
            click("pageInk_undo"); // the strip's button and the pane's handle reach the same history
        else
            undo.undo();
    }
    EXPECT_FALSE(undo.canUndo()) << "the 31st undo is not available";
    EXPECT_EQ(layer->strokes().size(), 1) << "the state before the first stroke is out of reach";
    ASSERT_NE(stripButton("pageInk_undo"), nullptr);
    EXPECT_FALSE(stripButton("pageInk_undo")->isEnabled());
    undo.undo();
    EXPECT_EQ(layer->strokes().size(), 1);

    ASSERT_TRUE(undo.canRedo());
    click("pageInk_redo");
    EXPECT_EQ(layer->strokes().size(), 2);
    EXPECT_EQ(layer->anchors().size(), 2) << "a stroke that comes back brings its anchor";
    // One stroke was left, the redo brought back a second and this is the third; the other undone
    // strokes can no longer return.
    draw({300, top}, {340, top + 10});
    EXPECT_FALSE(undo.canRedo()) << "a new stroke ends the redo";
    EXPECT_EQ(storedStrokes(assigned.first()).size(), 3);

    // The undo handle belongs to the fixture and outlives the layer, so the layer has to let go of
    // it when it is destroyed.
    layer.reset();
    EXPECT_FALSE(undo.canUndo()) << "a handle without a layer offers nothing";
    EXPECT_FALSE(undo.canRedo());
}

// Adding a stroke writes the blob anew, so the layer has to carry along the other entities it was
// given at loading; otherwise one new stroke would lose the text box and the fill.
TEST_F(PageInkLayerTest, ReopeningKeepsTheAnchorsAndTheBlobsTextBoxesAndFills) {
    openEditor({para("a", "first"), para("b", "second"), para("c", "third")});
    // A blob written elsewhere holds a stroke, a text box and a fill.
    InkStroke old;
    old.id = 41;
    old.color = 0xFF222222;
    old.width = 2.5;
    old.points = {InkPoint::at(100, blockRect("b").top() + 3), InkPoint::at(200, blockRect("b").top() + 9)};
    TextBoxEntity::Fields box;
    box.id = 50;
    box.bbox = InkRect{300, 10, 420, 40};
    box.text = QStringLiteral("typed on the page");
    const QList<InkEntityPtr> extras = {
        std::make_shared<TextBoxEntity>(box),
        std::make_shared<ShapeFillEntity>(51, 0, 0x80FF0000, QList<QPointF>{{10, 10}, {60, 10}, {35, 50}})};
    const QString blob = store->schedule(noteId, {old}, QStringLiteral("res_ink_page"), extras);
    test::wait(store->flushAll());
    // The first point lies 3 below the top of b, so with a dy of 3 the stroke is shown just where
    // it was stored.
    PageInkAnchors anchors{{41, PageInkAnchor{"b", 3}}};

    mountLayer(config(blob, anchors));
    ASSERT_EQ(layer->phase(), PageInkLoadPhase::ready);
    EXPECT_TRUE(sameStrokes(layer->strokes(), {old}));
    EXPECT_EQ(layer->extraEntities().size(), 2);
    // One more than the largest stroke id, 41. The text box and the fill have the ids 50 and 51
    // and do not count here.
    EXPECT_EQ(layer->nextStrokeId(), 42);
    penMode.setValue(true);
    QApplication::processEvents();
    const double y = blockRect("c").top() + 5;
    draw({120, y}, {220, y});
    ASSERT_EQ(layer->strokes().size(), 2);
    EXPECT_EQ(layer->strokes().last().id, 42);
    EXPECT_TRUE(assigned.isEmpty()) << "the blob keeps its name";

    QList<InkEntityPtr> written;
    const QList<InkStroke> onDisk = storedStrokes(blob, &written);
    EXPECT_TRUE(sameStrokes(onDisk, layer->strokes()));
    ASSERT_EQ(written.size(), 2) << "the text box and the fill are written back with the strokes";
    EXPECT_EQ(written.at(0)->kind(), InkEntityKind::textBox);
    EXPECT_EQ(std::static_pointer_cast<const TextBoxEntity>(written.at(0))->text(), "typed on the page");
    EXPECT_EQ(written.at(1)->kind(), InkEntityKind::shapeFill);

    // Reopened with what the pane stored from the reports.
    const PageInkAnchors kept = reportedAnchors;
    ASSERT_EQ(kept.size(), 2);
    // Taken while the first layer still lives, to be compared with what the second one shows from
    // the blob and the kept anchors.
    const QList<InkStroke> shownBefore = layer->resolveDisplayStrokes();
    layer.reset();
    test::wait(store->flushAll());
    mountLayer(config(blob, kept));
    ASSERT_EQ(layer->phase(), PageInkLoadPhase::ready);
    EXPECT_EQ(layer->anchors(), kept);
    EXPECT_EQ(layer->extraEntities().size(), 2);
    EXPECT_TRUE(sameStrokes(layer->resolveDisplayStrokes(), shownBefore));
}

// A blob that is not there leaves the layer ready with no strokes and no name. The next stroke
// gets a new name instead of filling the missing one, which still reads as missing afterwards.
TEST_F(PageInkLayerTest, AMissingBlobIsReplacedByANewOneOnTheNextStroke) {
    openEditor({para("a", "first"), para("b", "second")});
    mountLayer(config(QStringLiteral("res_ink_gone")));
    ASSERT_EQ(layer->phase(), PageInkLoadPhase::ready);
    EXPECT_FALSE(layer->blobId());
    penMode.setValue(true);
    QApplication::processEvents();
    const double y = blockRect("b").top() + 4;
    draw({100, y}, {180, y});
    ASSERT_EQ(assigned.size(), 1);
    EXPECT_NE(assigned.first(), "res_ink_gone");
    EXPECT_TRUE(assigned.first().startsWith("res_ink_"));
    EXPECT_TRUE(sameStrokes(storedStrokes(assigned.first()), layer->strokes()));
    InkStrokeStore fresh(InkVaultAccess::forStore(EncryptedRepo::to()));
    EXPECT_TRUE(std::holds_alternative<InkLoadResultMissing>(test::wait(fresh.load(noteId, "res_ink_gone"))));

    // A layer that goes away writes its pending ink at once, without waiting for the debounce.
    draw({100, y + 10}, {180, y + 10});
    ASSERT_TRUE(store->hasPending());
    layer.reset();
    // This wait comes before storedStrokes, which flushes the store itself and would hide a layer
    // that had written nothing.
    ASSERT_TRUE(test::waitUntil([&] { return !store->hasPending(); }));
    EXPECT_EQ(storedStrokes(assigned.first()).size(), 2);
}

// The cases run on the same page and build on one another: three strokes stay three, then one is
// left, and the cut turns that one into two.
TEST_F(PageInkLayerTest, ErasersRemoveWholeStrokesOrCutThemWithOneUndoStepEach) {
    openEditor({para("a", "first"), para("b", "second"), para("c", "third")});
    mountLayer(config());
    penMode.setValue(true);
    QApplication::processEvents();
    const double yb = blockRect("b").top() + 4, yc = blockRect("c").top() + 4;
    draw({100, yb}, {300, yb});
    draw({100, yc}, {300, yc});
    // Twenty steps put the points 10 apart, so there are points close by on both sides of where
    // the partial eraser passes at 600.
    draw({500, yb}, {700, yb}, nullptr, 20);
    ASSERT_EQ(layer->strokes().size(), 3);
    const qint64 third = layer->strokes().at(2).id;

    struct Case {
        const char *what;
        InkTool tool;
        bool invertedStylus;
        QPointF from, to;
        int strokesAfter;
        bool undoStep;
    };
    const Case cases[] = {
        {"a pass over nothing", InkTool::eraserVector, false, {400, yb - 40}, {420, yb - 40}, 3, false},
        {"the stroke eraser across the two left strokes",
         InkTool::eraserVector,
         false,
         {200, yb - 20},
         {200, yc + 20},
         1,
         true},
        {"the partial eraser through the middle of the right stroke",
         InkTool::eraserPixel,
         false,
         {600, yb - 20},
         {600, yb + 20},
         2,
         true},
    };
    for (const Case &c : cases) {
        click(c.tool == InkTool::eraserVector ? "pageInk_tool_eraserVector" : "pageInk_tool_eraserPixel");
        ASSERT_EQ(layer->tool(), c.tool) << c.what;
        // Clears what is pending, so that hasPending below speaks of this pass alone.
        test::wait(store->flushAll());
        const bool couldUndo = undo.canUndo();
        const auto before = layer->strokes();
        draw(c.from, c.to, c.invertedStylus ? eraserDevice.get() : nullptr);
        EXPECT_EQ(layer->strokes().size(), c.strokesAfter) << c.what;
        EXPECT_EQ(store->hasPending(), c.undoStep) << c.what << ": only an erase that hit is stored";
        if (c.undoStep) {
            undo.undo();
            EXPECT_EQ(layer->strokes(), before) << c.what << " is one undo step";
            // Puts the erase back, as the next case starts from its result.
            undo.redo();
        } else {
            EXPECT_EQ(undo.canUndo(), couldUndo) << c.what;
        }
    }
    // The two pieces of the cut stroke are new strokes on the old block, each at its own distance.
    ASSERT_EQ(layer->strokes().size(), 2);
    for (const InkStroke &piece : layer->strokes()) {
        EXPECT_NE(piece.id, third);
        const auto a = pageInkAnchorOf(layer->anchors(), piece.id);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->blockId, "b");
        EXPECT_NEAR(a->dy, refY(piece) - blockRect("b").top(), 1e-6);
    }
    EXPECT_EQ(layer->anchors().size(), 2) << "the erased strokes' anchors are gone";

    // The eraser end of a stylus erases whole strokes while a pen is chosen.
    click("pageInk_tool_pen");
    // The left piece lies between 500 and 600 and the right one between 600 and 700, so the passes
    // at 520 and 680 take one each.
    draw({520, yb - 20}, {520, yb + 20}, eraserDevice.get());
    draw({680, yb - 20}, {680, yb + 20}, eraserDevice.get());
    EXPECT_TRUE(layer->strokes().isEmpty());
    EXPECT_TRUE(storedStrokes(assigned.first()).isEmpty());
}

// The page changes on the confirm button and not before. Clearing drops the strokes and their
// anchors together and stores the empty page, and one undo brings both back with their old ids.
TEST_F(PageInkLayerTest, ClearingAsksFirstAndCanBeUndone) {
    openEditor({para("a", "first"), para("b", "second")});
    mountLayer(config());
    penMode.setValue(true);
    QApplication::processEvents();
    EXPECT_FALSE(stripButton("pageInk_clear")->isEnabled()) << "nothing to clear on an empty page";
    const double y = blockRect("b").top() + 4;
    draw({100, y}, {200, y});
    draw({300, y}, {400, y + 10});
    const auto strokes = layer->strokes();
    const auto anchors = layer->anchors();

    click("pageInk_clear");
    auto *question = layer->toolStrip()->findChild<QLabel *>("pageInk_clearQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(question->accessibleName(), "Clear all handwriting on this page? This can't be undone.");
    // The shown text may hold a line break to fit the strip, and simplified turns that into a
    // space; the accessible name has the sentence unbroken.
    EXPECT_EQ(question->text().simplified(), "Clear all handwriting on this page? This can't be undone.")
        << "the question fits in two lines";
    EXPECT_LE(question->text().count('\n'), 1);
    EXPECT_EQ(stripButton("pageInk_undo"), nullptr) << "the question stands in place of the tools";
    EXPECT_EQ(layer->strokes().size(), 2) << "asking clears nothing";
    click("pageInk_clearCancel");
    EXPECT_EQ(layer->strokes(), strokes);
    ASSERT_NE(stripButton("pageInk_undo"), nullptr);

    click("pageInk_clear");
    click("pageInk_clearConfirm");
    EXPECT_TRUE(layer->strokes().isEmpty());
    EXPECT_TRUE(layer->anchors().isEmpty());
    EXPECT_TRUE(reportedAnchors.isEmpty());
    EXPECT_TRUE(storedStrokes(assigned.first()).isEmpty());

    click("pageInk_undo");
    EXPECT_EQ(layer->strokes(), strokes);
    EXPECT_EQ(layer->anchors(), anchors);
    EXPECT_TRUE(sameStrokes(storedStrokes(assigned.first()), strokes)) << "the restored strokes are written again";
}

// Looks at the same point first with pen mode off and then with it on. The layer covers the editor
// in both states, so what changes is whether it takes part in the hit test.
TEST_F(PageInkLayerTest, OutOfPenModeTheEditorTakesThePointerAndInPenModeTheLayerDoes) {
    openEditor({para("a", "first line"), para("b", "second line of text")});
    mountLayer(config());
    const QRectF b = blockRect("b");
    const QPointF at(b.left() + 30, b.top() + 4);
    ASSERT_NE(target(at), nullptr);
    EXPECT_NE(target(at), layer->collector());
    EXPECT_FALSE(layer->isAncestorOf(target(at))) << "the layer lets every pointer through";

    // The click is sent to the window and not to a widget, so Qt picks the receiver and a layer
    // that wrongly took it would show.
    QTest::mouseClick(editor->windowHandle(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    QApplication::processEvents();
    ASSERT_TRUE(test::waitUntil([&] {
        const auto selection = editor->state().composer()->selection();
        return selection && selection->extent().nodeId() == "b";
    })) << "the click placed the caret in the editor";
    EXPECT_TRUE(layer->strokes().isEmpty());

    penMode.setValue(true);
    QApplication::processEvents();
    EXPECT_EQ(target(at), layer->collector());
    const QRectF a = blockRect("a");
    // Lies in a while the caret stands in b, so a press that reached the editor would move the
    // selection to a.
    const QPoint inA(int(a.left() + 20), int(a.top() + 4));
    QTest::mousePress(editor->windowHandle(), Qt::LeftButton, Qt::NoModifier, inA);
    for (int i = 1; i <= 5; ++i) {
        QTest::qWait(12);
        QTest::mouseMove(editor->windowHandle(), inA + QPoint(i * 20, 0));
    }
    QTest::mouseRelease(editor->windowHandle(), Qt::LeftButton, Qt::NoModifier, inA + QPoint(100, 0));
    QApplication::processEvents();
    ASSERT_EQ(layer->strokes().size(), 1) << "a mouse drag draws in pen mode";
    const auto after = editor->state().composer()->selection();
    EXPECT_TRUE(!after || after->extent().nodeId() != "a") << "the editor saw nothing of it";

    // One notch down: the angle is -120 and there is no pixel distance. It has to reach onScrollBy
    // as a positive amount.
    QWheelEvent wheel(QPointF(inA), editor->mapToGlobal(QPointF(inA)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(layer->collector(), &wheel);
    EXPECT_GT(scrolled, 0) << "the wheel over the pen input scrolls the editor";

    ASSERT_TRUE(test::waitUntil([&] { return layer->collector()->hasFocus(); })) << "pen mode holds the keyboard";
    QTest::keyClick(layer->collector(), Qt::Key_I);
    EXPECT_EQ(doneCalls, 0) << "a plain letter does nothing";
    QTest::keyClick(layer->collector(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(doneCalls, 1) << "Ctrl+Shift+I leaves pen mode";
    // The shortcut turned pen mode off through onDone, so it is set again before Escape is tried.
    penMode.setValue(true);
    ASSERT_TRUE(test::waitUntil([&] { return layer->collector()->hasFocus(); }));
    QTest::keyClick(layer->collector(), Qt::Key_Escape);
    EXPECT_EQ(doneCalls, 2) << "Escape leaves pen mode";
    EXPECT_FALSE(layer->penInputActive());
    EXPECT_NE(target(at), layer->collector());
}

// Stored y counts from the top of the document and painting from the top of the view. With the
// page scrolled by 120, a stroke at 200 is stored at 320 and still seen at 200.
TEST_F(PageInkLayerTest, AStrokeWrittenOnAScrolledPageIsStoredInDocumentCoordinates) {
    NodeList nodes;
    for (int i = 0; i < 60; ++i)
        nodes.push_back(para(QStringLiteral("p%1").arg(i), QStringLiteral("paragraph number %1").arg(i)));
    openEditor(nodes);
    mountLayer(config());
    editor->editorView()->documentScrollPosition().jumpTo(120);
    editor->editorView()->ensureLaidOut();
    QApplication::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return controller.geometry().scrollOffset() == 120; }));
    penMode.setValue(true);
    QApplication::processEvents();
    click("pageInk_tool_pencil");
    draw({100, 200}, {220, 200});
    ASSERT_EQ(layer->strokes().size(), 1);
    const InkStroke s = layer->strokes().first();
    EXPECT_DOUBLE_EQ(refY(s), 320) << "every stored y is the scroll offset larger than the pointer's";
    EXPECT_TRUE(s.pencilTexture) << "a pencil stroke carries the pencil texture";
    const auto a = pageInkAnchorOf(layer->anchors(), s.id);
    ASSERT_TRUE(a);
    // Which paragraph lies under the stroke depends on the font, so the block is taken from the
    // anchor and checked against its own top.
    const QRectF block = blockRect(a->blockId);
    EXPECT_LE(block.top(), 320);
    EXPECT_NEAR(a->dy, 320 - block.top(), 1e-9);
    EXPECT_GT(inkAlphaNear(QPoint(160, 200)), 40) << "shown where it was drawn on the scrolled page";
    click("pageInk_tool_pen");
    draw({100, 260}, {220, 260});
    EXPECT_FALSE(layer->strokes().last().pencilTexture);
}

// The pen and the pencil follow the ink that suits the paper, while the highlighter and the marker
// have colours of their own. The table ends with the pen, so the pen is the tool that draws
// afterwards.
TEST_F(PageInkLayerTest, EachToolStartsWithItsOwnColourAndWidth) {
    openEditor({para("a", "first")});
    mountLayer(config());
    penMode.setValue(true);
    QApplication::processEvents();
    const quint32 ink = layer->strokeInk();
    EXPECT_EQ(ink & 0xFFFFFFu, 0u) << "the high-contrast ink of white paper is black";
    // An alpha of 222 out of 255 is 0.8706, and the tolerance leaves room for about one step of
    // the 8-bit value.
    EXPECT_NEAR(qAlpha(ink) / 255.0, 0.87, 0.005);
    struct Case {
        const char *button;
        InkTool tool;
        quint32 color;
        double width;
    };
    const Case cases[] = {
        {"pageInk_tool_highlighter", InkTool::highlighter, 0xFFFFEB3B, 15},
        {"pageInk_tool_marker", InkTool::marker, 0xFF3478F6, 7},
        {"pageInk_tool_pencil", InkTool::pencil, ink, 2.2},
        {"pageInk_tool_pen", InkTool::pen, ink, 2.5},
    };
    for (const Case &c : cases) {
        click(c.button);
        EXPECT_EQ(layer->tool(), c.tool) << c.button;
        EXPECT_EQ(layer->activeColor(ink), c.color) << c.button;
        EXPECT_EQ(layer->activeWidth(), c.width) << c.button;
        EXPECT_TRUE(stripButton(c.button)->property("selected").toBool()) << c.button;
    }
    layer->setToolColor(InkTool::pen, 0xFF00AA00);
    draw({60, 300}, {160, 300});
    ASSERT_EQ(layer->strokes().size(), 1);
    EXPECT_EQ(layer->strokes().first().color, 0xFF00AA00u) << "a stroke takes its tool's colour";
    click("pageInk_tool_pencil");
    EXPECT_EQ(layer->activeColor(ink), ink) << "the pen's colour is not the pencil's";
}

// The offset is measured from the home place at the top right, with x growing to the right and y
// downwards. The layer clamps it to its own area when it places the strip.
TEST_F(PageInkLayerTest, TheStripStaysInsideTheLayerAndRemembersWhereItWasDragged) {
    openEditor({para("a", "first")});
    QList<QPointF> offsets;
    QList<bool> orientations;
    PageInkLayerConfig c = config();
    c.topInset = 40;
    c.toolbarOffset = QPointF(-5000, 5000); // stored on a larger screen
    c.onToolbarOffsetChanged = [&](QPointF p) { offsets << p; };
    c.onToolbarVerticalChanged = [&](bool v) { orientations << v; };
    mountLayer(std::move(c));
    penMode.setValue(true);
    QApplication::processEvents();
    PageInkToolStrip *strip = layer->toolStrip();
    ASSERT_TRUE(strip->isVisible());
    EXPECT_TRUE(layer->rect().contains(strip->geometry())) << "a stored offset is clamped into the layer";
    EXPECT_EQ(strip->geometry().left(), 0);
    EXPECT_EQ(strip->geometry().bottom(), layer->rect().bottom());
    EXPECT_TRUE(offsets.isEmpty()) << "the stored value is not changed by showing";

    layer->resetToolbarPos();
    ASSERT_EQ(offsets.size(), 1);
    EXPECT_EQ(offsets.last(), QPointF());
    EXPECT_EQ(strip->geometry().top(), 48) << "home is 8 below the top inset";
    // QRect's right is the last column inside it, so the layer's last column is width() - 1 and
    // the gap to the edge is 8.
    EXPECT_EQ(layer->width() - 1 - strip->geometry().right(), 8);
    const QPoint margin = strip->geometry().topLeft() + QPoint(2, 2);
    EXPECT_EQ(target(margin), strip) << "the strip, not the page, takes a press between its buttons";
    QTest::mousePress(editor->windowHandle(), Qt::LeftButton, Qt::NoModifier, margin);
    QTest::mouseMove(editor->windowHandle(), margin + QPoint(-60, 40));
    QTest::mouseRelease(editor->windowHandle(), Qt::LeftButton, Qt::NoModifier, margin + QPoint(-60, 40));
    EXPECT_TRUE(layer->strokes().isEmpty());

    QToolButton *handle = stripButton("pageInk_handle");
    ASSERT_NE(handle, nullptr);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(handle, grip + QPoint(3000, -3000));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip + QPoint(3000, -3000));
    EXPECT_EQ(strip->geometry().top(), 40) << "dragged up, it stops at the top inset";
    EXPECT_EQ(strip->geometry().right(), layer->rect().right()) << "dragged right, it stops flush at the edge";
    ASSERT_EQ(offsets.size(), 2);
    // Home lies 8 below the inset and 8 from the right edge, so the corner the strip stopped in is
    // 8 to the right of it and 8 above.
    EXPECT_EQ(offsets.last(), QPointF(8, -8));
    QTest::mouseDClick(handle, Qt::LeftButton, Qt::NoModifier, grip);
    EXPECT_EQ(offsets.last(), QPointF());
    EXPECT_EQ(strip->geometry().top(), 48);

    const QSize vertical = strip->size();
    EXPECT_GT(vertical.height(), vertical.width());
    click("pageInk_orientation");
    EXPECT_EQ(orientations, QList<bool>{false});
    EXPECT_GT(strip->width(), strip->height()) << "the strip is a row now";
    const QRect placed = strip->geometry();
    // The offset and the orientation count when the layer is made. From then on the layer keeps
    // its own, so a config that repeats older values cannot pull the strip away.
    PageInkLayerConfig later = layer->config();
    later.toolbarOffset = QPointF(-100, 100);
    later.toolbarVertical = true;
    layer->setConfig(later);
    EXPECT_EQ(strip->geometry(), placed) << "later inputs do not move the strip";

    // Where the space runs out the items wrap into a second row, all inside the layer.
    const int oneRow = strip->height();
    layer->resize(300, 600);
    QApplication::processEvents();
    EXPECT_LE(strip->width(), 300 - 16);
    EXPECT_GT(strip->height(), oneRow);
    for (QToolButton *b : strip->findChildren<QToolButton *>())
        if (b->isVisible())
            EXPECT_TRUE(strip->rect().contains(b->geometry())) << b->objectName().toStdString();
    EXPECT_TRUE(layer->rect().contains(strip->geometry()));
}

// The availability is asked for through a callback, so it can change while the layer is mounted.
// The button is absent without recognition, disabled without ink and can be clicked once both are
// there.
TEST_F(PageInkLayerTest, ConvertToTextIsOfferedOnlyWhenRecognitionIsAvailable) {
    openEditor({para("a", "first"), para("b", "second")});
    bool available = false;
    int conversions = 0;
    PageInkLayerConfig c = config();
    c.pageToTextAvailable = [&] { return available; };
    c.onConvertToText = [&] { ++conversions; };
    mountLayer(std::move(c));
    penMode.setValue(true);
    QApplication::processEvents();
    EXPECT_EQ(stripButton("pageInk_toTextBtn"), nullptr) << "absent while recognition is off or unavailable";
    available = true;
    // The flag is a plain variable and tells no one that it changed; after a tool is chosen the
    // strip has to reflect the new answer.
    layer->selectTool(InkTool::pencil);
    ASSERT_NE(stripButton("pageInk_toTextBtn"), nullptr);
    EXPECT_FALSE(stripButton("pageInk_toTextBtn")->isEnabled()) << "disabled on an empty page";
    draw({100, blockRect("b").top() + 4}, {200, blockRect("b").top() + 4});
    click("pageInk_toTextBtn");
    EXPECT_EQ(conversions, 1);
    // The converted ink goes in one undo step.
    draw({300, blockRect("b").top() + 4}, {400, blockRect("b").top() + 4});
    const auto written = layer->strokes();
    // No stroke has the id 999; an unknown id is passed over and the known one still goes.
    layer->deleteStrokes({written.first().id, 999});
    EXPECT_TRUE(sameStrokes(layer->strokes(), {written.last()}));
    EXPECT_EQ(layer->anchors().size(), 1);
    undo.undo();
    EXPECT_TRUE(sameStrokes(layer->strokes(), written));
    EXPECT_EQ(layer->anchors().size(), 2);
    click("pageInk_done");
    EXPECT_EQ(doneCalls, 1);
    EXPECT_FALSE(layer->toolStrip()->isVisible());
}

// The note has a password and none is cached, so the ink can't be read. The layer then shows a
// notice in place of the strip and takes no pointer, even with pen mode on.
TEST_F(PageInkLayerTest, ALockedNoteShowsTheNoticeAndTakesNoStroke) {
    openEditor({para("a", "first")});
    InkVaultAccess locked = InkVaultAccess::forStore(EncryptedRepo::to());
    locked.hasNotePassword = [](QString) -> QCoro::Task<bool> { co_return true; };
    locked.cachedNotePassword = [](QString) -> std::optional<QString> { return std::nullopt; };
    InkStrokeStore lockedStore(locked);
    PageInkLayerConfig c = config(QStringLiteral("res_ink_locked"));
    c.store = &lockedStore;
    mountLayer(std::move(c));
    EXPECT_EQ(layer->phase(), PageInkLoadPhase::locked);
    penMode.setValue(true);
    QApplication::processEvents();
    ASSERT_NE(layer->lockedNotice(), nullptr);
    EXPECT_TRUE(layer->lockedNotice()->isVisible());
    auto *text = layer->lockedNotice()->findChild<QLabel *>("pageInkLockedNotice");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Unlock the note to draw here");
    EXPECT_EQ(layer->lockedNotice()->geometry().top(), 8);
    EXPECT_EQ(layer->width() - 1 - layer->lockedNotice()->geometry().right(), 8);
    EXPECT_FALSE(layer->toolStrip()->isVisible());
    EXPECT_NE(target({100, 100}), layer->collector()) << "no pen input on a locked note";
    // lockedStore is a local of this test and the layer was given its address, so the layer has to
    // go before the test ends.
    layer.reset();
}

// Switches one mounted layer between notes through setConfig. The old note's ink must be written
// under its old blob, and the strokes and the history must not come along.
TEST_F(PageInkLayerTest, AnotherNoteWritesThePreviousInkFirstAndALateBlobNameLoadsOnce) {
    openEditor({para("a", "first"), para("b", "second")});
    mountLayer(config());
    penMode.setValue(true);
    QApplication::processEvents();
    draw({100, blockRect("b").top() + 4}, {200, blockRect("b").top() + 4});
    ASSERT_EQ(assigned.size(), 1);
    const QString firstBlob = assigned.first();
    ASSERT_TRUE(store->hasPending());

    // The other note already has page ink, whose name reaches the layer only after it loaded empty.
    auto &creation = NoteCreationService::instance();
    NoteCreationResult r = test::wait(creation.createInMemory("note", masterKeyFor("pw"), {}, "Other", vault));
    test::wait(creation.persistToStorage(r, {}));
    const QString other = r.record.id;
    InkStroke theirs;
    theirs.id = 9;
    theirs.points = {InkPoint::at(10, 10), InkPoint::at(30, 12)};
    const QString otherBlob = store->schedule(other, {theirs});
    test::wait(store->flushAll());
    // The flush wrote the first note's ink as well, so it is scheduled again to have something
    // pending at the switch.
    store->schedule(noteId, layer->strokes(), firstBlob);
    ASSERT_TRUE(store->hasPending());

    PageInkLayerConfig c = config();
    c.noteId = other;
    int loadedEmpty = 0;
    c.onLoadedEmpty = [&] { ++loadedEmpty; };
    layer->setConfig(c);
    EXPECT_TRUE(layer->strokes().isEmpty());
    EXPECT_FALSE(undo.canUndo()) << "the history belongs to the note it was made in";
    ASSERT_TRUE(test::waitUntil([&] { return !store->hasPending(); })) << "the previous note's ink is written";
    EXPECT_EQ(storedStrokes(firstBlob).size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return layer->phase() == PageInkLoadPhase::ready; }));

    // Just the name is new. The page is ready and holds no strokes, so the layer takes the name
    // and loads that blob.
    c.blobId = otherBlob;
    layer->setConfig(c);
    ASSERT_TRUE(test::waitUntil([&] { return layer->strokes().size() == 1; })) << "the late name loads";
    EXPECT_EQ(layer->strokes().first().id, 9);
    EXPECT_EQ(layer->nextStrokeId(), 10);
    // The same name again, or a name arriving while the page has strokes, loads nothing more.
    layer->setConfig(c);
    PageInkLayerConfig third = c;
    third.blobId = QStringLiteral("res_ink_other");
    layer->setConfig(third);
    // Leaves time for a wrong load to show, since there is no event to wait for when nothing
    // happens.
    QTest::qWait(50);
    EXPECT_EQ(layer->blobId(), otherBlob);
    EXPECT_EQ(layer->strokes().size(), 1);
}

// With fingerDraws off a finger moves the page; with it on a finger draws until a second one
// lands, which drops the unfinished stroke.
TEST_F(PageInkLayerTest, FingersScrollWhenTheyMayNotDrawAndASecondFingerEndsAStroke) {
    openEditor({para("a", "first"), para("b", "second")});
    PageInkLayerConfig c = config();
    c.fingerDraws = false;
    mountLayer(std::move(c));
    penMode.setValue(true);
    QApplication::processEvents();
    QPointingDevice *touchscreen = QTest::createTouchDevice();
    QWidget *window = editor.get();
    // A touch sequence is sent when its temporary object is destroyed, so each statement is one
    // event and the points chained in it arrive together.
    QTest::touchEvent(window, touchscreen).press(0, QPoint(100, 300));
    QTest::touchEvent(window, touchscreen).move(0, QPoint(100, 260));
    QTest::touchEvent(window, touchscreen).move(0, QPoint(100, 230));
    QTest::touchEvent(window, touchscreen).release(0, QPoint(100, 230));
    QApplication::processEvents();
    // The finger goes from 300 to 230, and all of these 70 pixels count.
    EXPECT_DOUBLE_EQ(scrolled, 70) << "the page follows the finger";
    EXPECT_TRUE(layer->strokes().isEmpty()) << "and nothing is drawn";

    PageInkLayerConfig drawing = config();
    drawing.fingerDraws = true;
    layer->setConfig(drawing);
    QTest::touchEvent(window, touchscreen).press(0, QPoint(100, 300));
    QTest::qWait(10);
    QTest::touchEvent(window, touchscreen).move(0, QPoint(140, 300));
    QTest::qWait(10);
    QTest::touchEvent(window, touchscreen).move(0, QPoint(180, 300));
    // Finger 0 is listed as stationary because an event carries the points that are still down as
    // well as the new one.
    QTest::touchEvent(window, touchscreen).stationary(0).press(1, QPoint(400, 300));
    QTest::touchEvent(window, touchscreen).release(0, QPoint(180, 300)).release(1, QPoint(400, 300));
    QApplication::processEvents();
    EXPECT_TRUE(layer->strokes().isEmpty()) << "the second finger ended the stroke without a trace";
    QTest::touchEvent(window, touchscreen).press(0, QPoint(100, 320));
    QTest::qWait(10);
    QTest::touchEvent(window, touchscreen).move(0, QPoint(160, 320));
    QTest::qWait(10);
    QTest::touchEvent(window, touchscreen).release(0, QPoint(200, 320));
    QApplication::processEvents();
    EXPECT_EQ(layer->strokes().size(), 1) << "one finger draws when fingers may";
}

// Hovering switches pen mode on through the callback. After pen mode is left, the pen has to stay
// away for a while before hovering counts again: 100 ms is too short here and a further 350 ms is
// enough.
TEST_F(PageInkLayerTest, AStylusNearThePageEntersPenModeOnlyAfterAQuietPause) {
    openEditor({para("a", "first")});
    int entered = 0;
    PageInkLayerConfig c = config();
    c.onStylusAutoEnter = [&] {
        ++entered;
        penMode.setValue(true);
    };
    mountLayer(std::move(c));
    // Found while pen mode is off and used for every hover, so the events go to what lies under
    // the layer and not to the collector.
    QWidget *under = target({200, 200});
    ASSERT_NE(under, nullptr);
    auto hover = [&] {
        // No pressure and no button make this a hover and not a stroke.
        QTabletEvent e(QEvent::TabletMove, stylusDevice.get(), under->mapFrom(editor.get(), QPointF(200, 200)),
                       editor->mapToGlobal(QPointF(200, 200)), 0, 0, 0, 0, 0, 0, Qt::NoModifier, Qt::NoButton,
                       Qt::NoButton);
        QApplication::sendEvent(under, &e);
    };
    hover();
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(penMode.value());
    penMode.setValue(false);
    hover();
    QTest::qWait(100);
    hover();
    EXPECT_EQ(entered, 1) << "a pen that keeps hovering after leaving pen mode does not switch it back on";
    QTest::qWait(350);
    hover();
    EXPECT_EQ(entered, 2);
}

// While the pointer is down, the stroke or the erase is a preview that the layer paints; strokes()
// changes on release.
TEST_F(PageInkLayerTest, WhileDrawingTheLiveStrokeAndTheEraserPreviewShow) {
    openEditor({para("a", "first"), para("b", "second")});
    mountLayer(config());
    penMode.setValue(true);
    QApplication::processEvents();
    const double y = blockRect("b").top() + 4;
    QWidget *w = target({100, y});
    tablet(w, stylusDevice.get(), QEvent::TabletPress, {100, y}, 0.5);
    for (int x = 120; x <= 240; x += 20)
        tablet(w, stylusDevice.get(), QEvent::TabletMove, {double(x), y}, 0.6);
    QApplication::processEvents();
    EXPECT_TRUE(layer->strokes().isEmpty()) << "nothing is committed before the pen lifts";
    EXPECT_GT(inkAlphaNear(QPoint(170, int(y))), 40) << "the live stroke shows as it is drawn";
    tablet(w, stylusDevice.get(), QEvent::TabletRelease, {240, y}, 0.6);
    ASSERT_EQ(layer->strokes().size(), 1);

    // The eraser end hides what it touches while it moves; only lifting it erases.
    tablet(w, eraserDevice.get(), QEvent::TabletPress, {170, y - 30}, 0.5);
    // The eraser goes down the line x = 170 from 30 above the stroke to 30 below, and so crosses
    // it.
    for (int dy = -20; dy <= 30; dy += 10)
        tablet(w, eraserDevice.get(), QEvent::TabletMove, {170, y + dy}, 0.5);
    QApplication::processEvents();
    EXPECT_TRUE(layer->displayStrokesForPaint().isEmpty()) << "the stroke under the eraser is hidden";
    EXPECT_EQ(layer->strokes().size(), 1);
    // 120 is 50 away from the eraser: the whole stroke is hidden, not just the part that was
    // touched.
    EXPECT_EQ(inkAlphaNear(QPoint(120, int(y))), 0) << "and not painted";
    tablet(w, eraserDevice.get(), QEvent::TabletRelease, {170, y + 30}, 0.5);
    EXPECT_TRUE(layer->strokes().isEmpty());
    EXPECT_TRUE(layer->displayStrokesForPaint().isEmpty());
}

// What two fingers mean is decided by their movement: none is a tap, moving side by side pans and
// spreading zooms. A tap with three fingers redoes.
TEST_F(PageInkLayerTest, TwoFingerTapsUndoThreeFingerTapsRedoAndTwoFingersPanAndZoom) {
    openEditor({para("a", "first"), para("b", "second")});
    PageInkLayerConfig c = config();
    QList<double> scales;
    int pinchStarts = 0, pinchEnds = 0;
    c.onPinchStart = [&] { ++pinchStarts; };
    c.onPinchUpdate = [&](double scale) { scales << scale; };
    c.onPinchEnd = [&] { ++pinchEnds; };
    mountLayer(std::move(c));
    penMode.setValue(true);
    QApplication::processEvents();
    const double y = blockRect("b").top() + 4;
    draw({100, y}, {200, y});
    draw({300, y}, {400, y});
    ASSERT_EQ(layer->strokes().size(), 2);
    QPointingDevice *touchscreen = QTest::createTouchDevice();
    QWidget *window = editor.get();

    QTest::touchEvent(window, touchscreen).press(0, QPoint(200, 300)).press(1, QPoint(260, 300));
    QTest::touchEvent(window, touchscreen).release(0, QPoint(200, 300)).release(1, QPoint(260, 300));
    EXPECT_EQ(layer->strokes().size(), 1) << "a two-finger tap undoes";
    QTest::touchEvent(window, touchscreen)
        .press(0, QPoint(200, 300))
        .press(1, QPoint(260, 300))
        .press(2, QPoint(320, 300));
    QTest::touchEvent(window, touchscreen)
        .release(0, QPoint(200, 300))
        .release(1, QPoint(260, 300))
        .release(2, QPoint(320, 300));
    EXPECT_EQ(layer->strokes().size(), 2) << "a three-finger tap redoes";

    // Moving together pans once past the slop, by the focal point's movement.
    QTest::touchEvent(window, touchscreen).press(0, QPoint(200, 300)).press(1, QPoint(260, 300));
    // 10 pixels are within the slop; the next events bring the total to 30 and then 50, which is
    // past it.
    QTest::touchEvent(window, touchscreen).move(0, QPoint(200, 290)).move(1, QPoint(260, 290));
    EXPECT_EQ(scrolled, 0) << "nothing pans within the slop";
    QTest::touchEvent(window, touchscreen).move(0, QPoint(200, 270)).move(1, QPoint(260, 270));
    QTest::touchEvent(window, touchscreen).move(0, QPoint(200, 250)).move(1, QPoint(260, 250));
    QTest::touchEvent(window, touchscreen).release(0, QPoint(200, 250)).release(1, QPoint(260, 250));
    EXPECT_EQ(pinchStarts, 1);
    EXPECT_EQ(pinchEnds, 1);
    EXPECT_GT(scrolled, 0);
    EXPECT_TRUE(scales.isEmpty()) << "moving together does not zoom";
    EXPECT_EQ(layer->strokes().size(), 2) << "a pan is no tap";

    // Spreading them zooms, measured from where the second finger landed.
    scrolled = 0;
    // The fingers are 100 apart, then 160 and then 200, a ratio of 2 that is reported divided by
    // 1.03. Their midpoint stays at x = 250.
    QTest::touchEvent(window, touchscreen).press(0, QPoint(200, 300)).press(1, QPoint(300, 300));
    QTest::touchEvent(window, touchscreen).move(0, QPoint(170, 300)).move(1, QPoint(330, 300));
    QTest::touchEvent(window, touchscreen).move(0, QPoint(150, 300)).move(1, QPoint(350, 300));
    QTest::touchEvent(window, touchscreen).release(0, QPoint(150, 300)).release(1, QPoint(350, 300));
    ASSERT_FALSE(scales.isEmpty());
    EXPECT_NEAR(scales.last(), 2.0 / 1.03, 1e-9);
    EXPECT_EQ(layer->strokes().size(), 2);
}

// French has texts of its own for Done and Cancel here, while Pen and Clear stay English.
TEST_F(PageInkLayerTest, TheStripSpeaksTheLocalesLanguage) {
    openEditor({para("a", "first")});
    mountLayer(config());
    // A default QLocale is a copy of the current one, kept to be put back, because the default
    // locale holds for the whole process.
    const QLocale before;
    struct Case {
        QLocale::Language language;
        const char *pen, *done, *cancel, *clear;
    };
    const Case cases[] = {
        {QLocale::English, "Pen", "Done", "Cancel", "Clear"},
        {QLocale::German, "Stift", "Fertig", "Abbrechen", "Leeren"},
        {QLocale::Chinese, "画笔", "完成", "取消", "清空"},
        {QLocale::French, "Pen", "OK", "Annuler", "Clear"},
    };
    for (const Case &c : cases) {
        QLocale::setDefault(QLocale(c.language));
        // Pen mode goes off and on so that the strip takes its texts in the new language.
        penMode.setValue(false);
        penMode.setValue(true);
        QApplication::processEvents();
        EXPECT_EQ(stripButton("pageInk_tool_pen")->toolTip(), QString::fromUtf8(c.pen));
        EXPECT_EQ(stripButton("pageInk_done")->toolTip(), QString::fromUtf8(c.done));
        // Set directly, as the page is empty and the clear button is disabled.
        layer->setConfirmingClear(true);
        EXPECT_EQ(stripButton("pageInk_clearCancel")->text(), QString::fromUtf8(c.cancel));
        EXPECT_EQ(stripButton("pageInk_clearConfirm")->text(), QString::fromUtf8(c.clear));
        layer->setConfirmingClear(false);
    }
    QLocale::setDefault(before);

    // Undo and redo point the other way in right-to-left text.
    QToolButton *undoButton = stripButton("pageInk_undo");
    ASSERT_NE(undoButton, nullptr);
    const QImage ltr = undoButton->grab().toImage();
    undoButton->setLayoutDirection(Qt::RightToLeft);
    const QImage rtl = undoButton->grab().toImage();
    ASSERT_EQ(ltr.size(), rtl.size());
    const QImage mirrored = ltr.mirrored(true, false);
    // Sums the differences in alpha and grey over all pixels, once against the mirrored picture
    // and once against the original. They need not match exactly: with 4000 against the original,
    // anything below 1000 against the mirror passes.
    long offMirror = 0, offSame = 0;
    for (int y = 0; y < ltr.height(); ++y)
        for (int x = 0; x < ltr.width(); ++x) {
            offMirror += std::abs(qAlpha(rtl.pixel(x, y)) - qAlpha(mirrored.pixel(x, y))) +
                         std::abs(qGray(rtl.pixel(x, y)) - qGray(mirrored.pixel(x, y)));
            offSame += std::abs(qAlpha(rtl.pixel(x, y)) - qAlpha(ltr.pixel(x, y))) +
                       std::abs(qGray(rtl.pixel(x, y)) - qGray(ltr.pixel(x, y)));
        }
    EXPECT_GT(offSame, 0) << "the glyph is drawn differently";
    EXPECT_LT(offMirror * 4, offSame) << "as the mirror image of its left-to-right form";
}

// The layer installs its handlers on the shared controller and takes them away when it is
// destroyed, but just the ones that are still its own.
TEST_F(PageInkLayerTest, TheLayerHandlesTheNativePenLinkWithoutANativeView) {
    openEditor({para("a", "first")});
    PageInkNativeController native;
    PageInkLayerConfig c = config();
    c.nativeController = &native;
    // The config is copied here, not moved, because it is used for a second layer below.
    mountLayer(c);
    EXPECT_FALSE(layer->nativePk()) << "this host has no native pen surface";
    EXPECT_TRUE(native.onCall);
    EXPECT_TRUE(native.onAttached);
    penMode.setValue(true);
    QApplication::processEvents();
    EXPECT_TRUE(layer->penInputActive()) << "the layer takes the pen itself";
    EXPECT_TRUE(layer->toolStrip()->isVisible());
    layer.reset();
    EXPECT_FALSE(native.onCall) << "a layer clears its own handlers";
    EXPECT_FALSE(native.onAttached);

    mountLayer(c);
    bool othersCalled = false;
    native.onCall = [&](const QString &, const QVariant &) { othersCalled = true; };
    // The owner field tells the layer whose handler is installed. An address that is not the
    // layer's will do, so a local's is taken.
    native.onCallOwner = &othersCalled;
    layer.reset();
    ASSERT_TRUE(native.onCall) << "another owner's handler stays";
    native.onCall({}, {});
    EXPECT_TRUE(othersCalled);
}

// Runs the whole way from a drawn stroke through recognition and the dialog to the new paragraph.
// The stroke hangs on b, so the text goes between b and c.
TEST_F(PageInkLayerTest, HandwritingBesideABlockBecomesAParagraphAfterItAndItsInkCanGoInOneUndoStep) {
    openEditor({para("a", "first"), para("b", "second"), para("c", "third")});
    mountLayer(config());
    penMode.setValue(true);
    QApplication::processEvents();
    const QRectF b = blockRect("b");
    ASSERT_FALSE(b.isNull());
    draw({120, b.top() + 6}, {260, b.top() + 9});
    ASSERT_EQ(layer->strokes().size(), 1);

    test::ScriptedHost host;
    host.answer = [](int, const QVariantMap &a) { return test::ScriptedHost::reading(a, "written words"); };
    QTemporaryDir recognised;
    InkTextService service(std::make_unique<InkTextBridge>(host.channel(), InkTextBridge::thisPlatform(), std::nullopt,
                                                           QList<QLocale>{}, QLocale(QLocale::English)));
    InkTextOperations ops;
    // The service gets operations that find no stored blob, drop what is written and report no
    // password, so the vault takes no part in the recognition.
    ops.readVaultBlob = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    ops.writeVaultBlob = [](QString, QByteArray) -> QCoro::Task<void> { co_return; };
    ops.hasNotePassword = [](QString) -> QCoro::Task<bool> { co_return false; };
    service.setOperations(ops);
    test::wait(service.init(recognised.path(), true));

    PageInkConverter converter(pageInkConvertHooks(*layer), &service);
    ASSERT_TRUE(converter.pageToTextAvailable());
    // The conversion waits for the dialog, so the task is held while the test works the dialog and
    // is awaited after Insert.
    auto converting = converter.convertPageToText();
    InkToTextDialog *dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = editor->findChild<InkToTextDialog *>()) && dialog->isVisible(); }));
    QTest::mouseClick(dialog->deleteRow(), Qt::LeftButton, {}, dialog->deleteRow()->rect().center());
    ASSERT_TRUE(dialog->deleteOriginal());
    QTest::mouseClick(dialog->insertButton(), Qt::LeftButton, {}, dialog->insertButton()->rect().center());
    test::wait(std::move(converting));
    EXPECT_EQ(host.calls, 1);

    QStringList shown;
    // The editor's virtual header and footer are nodes too and may hold text, so they are left out
    // by id.
    for (const auto &node : controller.geometry().getDocumentNodes().value_or(std::vector<DocumentNodePtr>{}))
        if (const auto text = nodeAs<TextNode>(node); text && node->id() != kVirtualHeaderId && node->id() != kVirtualFooterId)
            shown << text->text().text();
    EXPECT_EQ(shown, (QStringList{"first", "second", "written words", "third"}));
    EXPECT_TRUE(layer->strokes().isEmpty()) << "the converted ink was taken away";
    layer->undoInk();
    EXPECT_EQ(layer->strokes().size(), 1) << "in one undo step";
    // Ended while the scripted host and the temporary folder it was given still exist.
    service.dispose();
}

} // namespace page_ink_layer_test
} // namespace zd
