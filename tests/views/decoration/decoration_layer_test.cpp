// The decoration layer over a real rich editor, driven with real mouse and key events through
// the editor's window: selecting, dragging, scaling and rotating with the handles, deleting,
// copying and pasting, undoing and redoing, each reaching the stored document through an owner
// that does what the editor pane does with the layer's reports; decorations staying on their
// blocks while the editor scrolls; and presses the layer does not take reaching the editor.
#include "views/decoration/decoration_layer.h"

#include "core/decorations/decoration_clipboard.h"
#include "core/decorations/decoration_list.h"
#include "core/decorations/decoration_undo.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"
#include "views/decoration/decoration_anchor_resolver.h"
#include "views/decoration/decoration_handle_overlay.h"
#include "views/decoration/decoration_selection_toolbar.h"
#include "views/decoration/opacity_slider_panel.h"
#include "views/decoration/decoration_panel_chips.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/model/document_node.h"
#include "folivane/view/folivane_view.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace zd {
namespace decoration_layer_test {

using namespace folivane;
using namespace std::chrono_literals;

// Feeds mouse, key and wheel events to a decoration layer laid over an editor and checks what ends
// up in the stored note, on screen and on the undo stack. An event goes to the widget under the
// point; the layer answers through callbacks, the owner changes its list, records an undo entry,
// writes the JSON and gives the layer the new list. Gesture updates stop short of saving, so a
// whole drag or transform makes one entry. The fixture shares one controller between editor, layer
// and owner, and the editor must be laid out before the layer is created, since placements are
// computed from block rectangles.
DocumentNodePtr para(const QString &id, const QString &text) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), QVariantMap());
}

// A clipboard of the test's own, so the tests do not depend on the display's.
struct TextClipboard {
    // Empty until the first write, so a test can tell that nothing was copied from an empty text
    // having been copied.
    std::optional<QString> text;
    // Both functions capture this object by address, so it has to outlive whatever holds the port.
    // The write reports success by returning true.
    DecorationSystemClipboard port() {
        DecorationSystemClipboard c;
        c.readText = [this] { return text; };
        c.writeText = [this](const QString &t) {
            text = t;
            return true;
        };
        return c;
    }
};

// The stored note: a sticker pinned after p1, a free stamp, an entry from a newer version the
// app cannot read, and a locked sticker after p3.
const char *kStored = R"({"meta":{"decorations":[
 {"id":"s1","kind":"sticker","resource_id":"sticker-star","anchor":{"block_id":"p1","rel":"after","dx":120.0,"dy":4.0},"transform":{"scale":1.0,"rotation":0.0,"z_index":0,"opacity":1.0},"locked":false,"extras":null},
 {"id":"st","kind":"stamp","resource_id":"stamp-done","anchor":{"block_id":null,"rel":"free","dx":400.0,"dy":60.0},"transform":{"scale":2.0,"rotation":0.0,"z_index":1,"opacity":1.0},"locked":false,"extras":{"render":"stamp","text":"OK"}},
 {"id":"nx","kind":"hologram","resource_id":"x","anchor":{"rel":"free"},"transform":{},"shimmer":true},
 {"id":"lk","kind":"sticker","resource_id":"sticker-heart","anchor":{"block_id":"p3","rel":"after","dx":300.0,"dy":2.0},"transform":{"scale":1.0,"rotation":0.0,"z_index":2,"opacity":1.0},"locked":true,"extras":null},
 {"id":"sn","kind":"sticky_note","resource_id":"","anchor":{"block_id":null,"rel":"free","dx":560.0,"dy":300.0},"transform":{"scale":1.0,"rotation":0.0,"z_index":3,"opacity":1.0},"locked":false,"extras":{"text":"buy milk"}}
]}})";

// What the editor pane does with the layer's reports: apply them to the note's decoration
// list, push one undo entry per committed change, save the list into the stored document and
// hand the layer the new list.
struct Owner {
    // The whole note document; a save replaces just the array under meta.decorations.
    Json stored;
    DecorationList list;
    DecorationUndoStack undo;
    DecorationLayer *layer = nullptr;
    WysController *controller = nullptr;
    // The decoration as it stood when the gesture began. It becomes the before side of the undo
    // entry, so undoing goes back to the start of the gesture and not to its last intermediate
    // step.
    std::optional<Decoration> gestureStart;
    // Counts writes of the stored document, those made by undo and redo included.
    int saves = 0;
    // Source of the ids d-1, d-2 and so on, shared by paste and duplicate, so the two cannot give
    // out the same id.
    int ids = 0;
    int cancels = 0;
    int extrasUpdates = 0;
    // The reports in the order they came, so a test can check the sequence and that nothing was
    // reported twice.
    QList<bool> textOverlay;

    // Writes the list as it is at this moment, so callers must assign the new list before they
    // save.
    void save() {
        stored["meta"]["decorations"] = list.toJson();
        ++saves;
    }
    // Starts from the layer's present inputs and swaps just the list. Callbacks a test has
    // replaced on the layer therefore survive later refreshes.
    void show() {
        DecorationLayerInputs in = layer->inputs();
        in.decorations = list.decorations();
        layer->setInputs(std::move(in));
    }
    // An empty before means the decoration was added, an empty after that it was removed. The list
    // must already hold the new state, because the save at the end serialises it.
    void commit(const std::optional<Decoration> &before, const std::optional<Decoration> &after) {
        // A gesture that ends where it began leaves no undo entry and no write. The test applies
        // just when both sides exist, so additions and removals get through.
        if (before && after && *before == *after)
            return;
        undo.push(DecorationChange(before, after));
        save();
    }
    // The functions capture this owner by address, so it must outlive the layer they are given to.
    // Update reports change the list and refresh the layer; the end and one-shot reports go
    // through commit, which is what keeps a gesture to a single undo entry.
    DecorationLayerCallbacks callbacks() {
        DecorationLayerCallbacks c;
        c.onDragStart = [this](const Decoration &d) { gestureStart = d; };
        // The delta is added to the anchor of the decoration passed in, not to the list's own
        // entry. Nothing is saved here, so the stored note keeps the old place until the drag
        // ends.
        c.onDragUpdate = [this](const Decoration &d, QPointF delta) {
            list = list.withReplaced(d.copyWith({.anchor = d.anchor.copyWith({.dx = d.anchor.dx + delta.x(),
                                                                                .dy = d.anchor.dy + delta.y()})}));
            show();
        };
        c.onDragEnd = [this](const Decoration &d) {
            // During the drag just the offsets changed, so the anchor may still name the block it
            // started from. Here it is pinned anew from the blocks' present geometry, and that
            // anchor is the one both stored and recorded for undo.
            const Decoration moved =
                d.copyWith({.anchor = DecorationAnchorResolver::forController(*controller).anchorAfterDrag(d.anchor)});
            list = list.withReplaced(moved);
            commit(gestureStart, moved);
            show();
        };
        c.onTransformUpdate = [this](const Decoration &d, const DecorationTransform &t) {
            // No start report is wired up for transforms, so an update keeps its decoration as the
            // before state when none is held or the held one has another id. Further updates of
            // the same decoration leave that state alone.
            if (!gestureStart || gestureStart->id != d.id)
                gestureStart = d;
            list = list.withReplaced(d.copyWith({.transform = t}));
            show();
        };
        c.onTransformEnd = [this](const Decoration &d) {
            // The after side is read from the list, where the updates have already put the new
            // transform. The held start is then dropped so that the next transform records its
            // own.
            commit(gestureStart, list.find(d.id));
            gestureStart.reset();
        };
        // The decoration passed in becomes the before side of the entry, which is all that undo
        // needs to bring it back.
        c.onDelete = [this](const Decoration &d) {
            list = list.withoutId(d.id);
            commit(d, std::nullopt);
            show();
        };
        c.onPaste = [this](const Decoration &d) {
            // A fresh id keeps the copy distinct from its source, and the shift of 24 px both ways
            // keeps it from hiding the source: dx 120 becomes 144. Transform and extras are
            // carried over unchanged.
            const Decoration copy = d.copyWith({.id = QStringLiteral("d-%1").arg(++ids),
                                                .anchor = d.anchor.copyWith({.dx = d.anchor.dx + 24, .dy = d.anchor.dy + 24})});
            list = list.withAppended(copy);
            commit(std::nullopt, copy);
            show();
        };
        c.onStickyNoteCommit = [this](const Decoration &d, const QString &text) {
            // Works on a copy of the extras, so the decoration passed in still holds the old text
            // and can serve as the before side. Keys other than the text are kept, and a note
            // without extras gets a new object.
            Json extras = d.extras ? *d.extras : Json::object();
            extras["text"] = text.toStdString();
            const Decoration edited = d.copyWith({.extras = makeDecorationExtras(std::move(extras))});
            list = list.withReplaced(edited);
            commit(d, edited);
            show();
        };
        c.onStickyNoteCancel = [this](const Decoration &) { ++cancels; };
        // The extras given replace the old ones as a whole and are not merged, so the caller has
        // to send along the keys it wants to keep. A transform may come with them, and both
        // changes then share one undo entry.
        c.onExtrasUpdate = [this](const Decoration &d, const DecorationExtras &extras, std::optional<DecorationTransform> t) {
            ++extrasUpdates;
            // The list's entry is taken as the before side, since the decoration passed in may be
            // older than the list; it serves just as a fallback when the id is not found.
            const Decoration before = list.find(d.id).value_or(d);
            Decoration::Changes ch;
            // An unset field in the changes means "leave as it is", so removing the extras needs
            // the explicit clear flag. Null and empty extras are treated alike.
            if (extras && !extras->empty())
                ch.extras = extras;
            else
                ch.clearExtras = true;
            if (t)
                ch.transform = *t;
            const Decoration after = before.copyWith(ch);
            list = list.withReplaced(after);
            commit(before, after);
            show();
        };
        c.onLayerOrderChange = [this](const Decoration &d, DecorationZOrderOp op) {
            const Decoration before = list.find(d.id).value_or(d);
            // An empty result means the operation has nothing to change, and then neither an undo
            // entry nor a save is made. Otherwise this decoration alone gets a new z; its
            // neighbours keep theirs.
            const std::optional<qint64> z = resolveLayerZIndex(list.decorations(), op, before);
            if (!z)
                return;
            const Decoration after = before.copyWith({.transform = before.transform.copyWith({.zIndex = *z})});
            list = list.withReplaced(after);
            commit(before, after);
            show();
        };
        c.onTextOverlayActiveChanged = [this](bool on) { textOverlay.append(on); };
        // Does nothing by default; the wheel test puts its own function here.
        c.onWheel = [](double) {};
        c.onDuplicate = [this](const Decoration &d, QPointF offset) { return duplicate(d, offset); };
        return c;
    }
    // The parameters are taken by value so that the coroutine's frame owns them, whatever becomes
    // of the caller's objects. The id returned lets the layer select the copy.
    QCoro::Task<std::optional<QString>> duplicate(Decoration d, QPointF offset) {
        const Decoration copy = d.copyWith({.id = QStringLiteral("d-%1").arg(++ids),
                                            .anchor = d.anchor.copyWith({.dx = d.anchor.dx + offset.x(),
                                                                         .dy = d.anchor.dy + offset.y()})});
        list = list.withAppended(copy);
        commit(std::nullopt, copy);
        // The layer must know the copy before its id is handed back, or the id would name a
        // decoration missing from the layer's list.
        show();
        co_return copy.id;
    }
    // With an empty stack nothing happens, not even a save. Otherwise the inverse change is
    // applied to the list, stored, and shown, without a new entry being pushed.
    void undoOnce() {
        if (auto c = undo.popForUndo()) {
            list = undoDecorationChange(list, *c);
            save();
            show();
        }
    }
    // The mirror of undo: it applies the change forwards again, and leaves everything alone when
    // there is nothing to redo.
    void redoOnce() {
        if (auto c = undo.popForRedo()) {
            list = redoDecorationChange(list, *c);
            save();
            show();
        }
    }
    // Reads the stored JSON and not the list, so a change that was shown but not saved does not
    // count. The note must already be loaded, because indexing a const JSON object needs its keys
    // to exist.
    Json storedRecord(const QString &id) const {
        // The default of an empty id lets the search pass over records that have none.
        for (const Json &r : stored["meta"]["decorations"])
            if (r.value("id", "") == id.toStdString())
                return r;
        // Becomes a JSON null, which callers test with is_null() to see that a decoration is gone.
        return nullptr;
    }
};

// Holds the editor, the layer, the owner and the test's clipboard, and turns points of the layer
// into events for the right widget. Points and rectangles in the tests are in the layer's
// coordinates unless a helper maps them.
class DecorationLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The decoration clipboard is one object for the whole process, so what an earlier test
        // copied is cleared before this test's clipboard is plugged in.
        DecorationClipboard::instance().resetForTesting();
        DecorationClipboard::instance().setSystemClipboardForTesting(clipboard.port());
    }
    // The layer is a child of the editor's input widget and goes with the editor, so the raw
    // pointer is cleared and not deleted. The last reset drops the port, whose functions point
    // into this fixture.
    void TearDown() override {
        layer = nullptr;
        editor.reset();
        DecorationClipboard::instance().resetForTesting();
    }

    // Builds paragraphs p0, p1 and so on, so p1 is the second one. At least four are needed,
    // because the wait below is for p3. The stored text must be valid JSON.
    void open(int paragraphs = 6, const char *stored = kStored) {
        NodeList nodes;
        for (int i = 0; i < paragraphs; ++i)
            nodes.push_back(para(QStringLiteral("p%1").arg(i), QStringLiteral("paragraph number %1 with some text").arg(i)));
        RichDocEditorParams params;
        // Supplied so that the editor gets its answer about ink support from the test.
        params.inkIoAvailable = [] { return true; };
        params.markdown = QStringLiteral("x");
        params.controller = &controller;
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 600);
        editor->show();
        // Key events are sent to the application's focus widget, which exists just while one of
        // its windows is active.
        QApplication::setActiveWindow(editor.get());
        // The paragraphs replace whatever the markdown gave, so the block ids are known and the
        // stored anchors can refer to them.
        editor->state().open().initEditorWithNodes(nodes);
        QTest::qWait(40);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        // Anchors resolve against laid-out blocks. Once p3 has a rectangle, the blocks the stored
        // decorations are pinned to can be placed.
        ASSERT_TRUE(test::waitUntil([&] { return controller.geometry().getBlockRect(QStringLiteral("p3")).has_value(); }));

        owner.stored = Json::parse(stored);
        // The list is parsed from the same document that saves write to, so records and list begin
        // in step.
        owner.list = DecorationList::fromNoteDocument(owner.stored);
        owner.controller = &controller;
        DecorationLayerInputs in;
        in.controller = &controller;
        in.decorations = owner.list.decorations();
        in.noteId = QStringLiteral("note");
        // These point at the fixture's owner, a member that outlives the layer.
        in.callbacks = owner.callbacks();
        layer = new DecorationLayer(std::move(in), editor->inputWidget());
        // The owner refreshes the layer through this pointer, so it must be set before the first
        // event is sent.
        owner.layer = layer;
        layer->show();
        QApplication::processEvents();
    }

    QWidget *viewport() const { return editor->inputWidget(); }
    // A point of the layer in the editor window's coordinates, where the events go in.
    QPoint at(QPointF layerPoint) const { return layer->mapTo(editor.get(), layerPoint.toPoint()); }
    // Looks the decoration up in the owner's current list, so a call after a drag gives the new
    // place. An unknown id or a decoration that cannot be placed gives an empty rectangle.
    QRectF rectOf(const QString &id) const {
        const auto d = owner.list.find(id);
        return d ? layer->decorationRect(*d).value_or(QRectF()) : QRectF();
    }
    // Qt's childAt passes over hidden children and those transparent for the mouse, and respects
    // widget masks. The result thus tells who would get the pointer here, and it is null when
    // there is no child at the point.
    QWidget *target(QPointF layerPoint) const { return editor->childAt(at(layerPoint)); }

    // As the window routes the pointer: the press to the widget under it (what it ignores
    // goes on to its parents), every move and the release to that widget until the release.
    QWidget *press(QPointF p, Qt::KeyboardModifiers mods = {}) {
        // The widget returned is to be handed to move and release. Null means nothing was hit and
        // a failure has been recorded, so callers must stop there.
        QWidget *w = target(p);
        if (!w) {
            ADD_FAILURE() << "nothing under " << p.x() << ", " << p.y();
            return nullptr;
        }
        QTest::mousePress(w, Qt::LeftButton, mods, w->mapFrom(editor.get(), at(p)));
        return w;
    }
    // The point may lie outside the grabber; the event still goes to it, with coordinates relative
    // to it.
    void move(QWidget *grabber, QPointF p) { QTest::mouseMove(grabber, grabber->mapFrom(editor.get(), at(p))); }
    void release(QWidget *grabber, QPointF p, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseRelease(grabber, Qt::LeftButton, mods, grabber->mapFrom(editor.get(), at(p)));
        // Lets work the release has queued run before the test looks at the result.
        QApplication::processEvents();
    }
    void click(QPointF p, Qt::KeyboardModifiers mods = {}) {
        if (QWidget *w = press(p, mods))
            release(w, p, mods);
    }
    // Moves in even steps along a straight line, the last one landing on the end point. With 8
    // steps, a drag by (40, 12) advances (5, 1.5) at a time before rounding to whole pixels. The
    // moves on the way let a gesture be recognised as a drag.
    void drag(QPointF from, QPointF to, int steps = 8) {
        QWidget *w = press(from);
        if (!w)
            return;
        for (int i = 1; i <= steps; ++i)
            move(w, from + (to - from) * (double(i) / steps));
        release(w, to);
    }
    void key(int k, Qt::KeyboardModifiers mods = {}) {
        // Keys go to whatever holds the focus, as they would for a user, so the test has to click
        // first to put the focus where it wants it.
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(k), mods);
        QApplication::processEvents();
    }

    // Declared before the editor, which holds its address, so it is also destroyed after it.
    WysController controller;
    std::unique_ptr<RichDocEditor> editor;
    // Not owned here; it is null before open and again after teardown.
    DecorationLayer *layer = nullptr;
    Owner owner;
    TextClipboard clipboard;
};

TEST_F(DecorationLayerTest, AClickSelectsADragMovesAndTheMoveIsStoredWithOneUndoStep) {
    open();
    const QRectF r = rectOf("s1");
    ASSERT_FALSE(r.isEmpty());
    const QRectF block = controller.geometry().getBlockRect("p1").value();
    // The anchor says 120 and 4 relative to "after" p1: dx counts from the block's left edge and
    // dy from its bottom edge.
    EXPECT_NEAR(r.left(), block.left() + 120, 1e-6);
    EXPECT_NEAR(r.top(), block.bottom() + 4, 1e-6);
    EXPECT_EQ(target(r.center()), layer) << "the layer takes the pointer on a decoration";
    EXPECT_NE(target(r.center() + QPointF(0, 120)), layer) << "and leaves the text to the editor";

    click(r.center());
    EXPECT_EQ(layer->selectedId(), QStringLiteral("s1"));
    ASSERT_NE(layer->handleOverlay(), nullptr);
    // On a small selected sticker the handles cover the whole box; a press on the text far
    // away clears the selection, and a drag of the unselected sticker moves it.
    click(QPointF(r.center().x(), r.bottom() + 150));
    ASSERT_FALSE(layer->selectedId());
    EXPECT_EQ(layer->handleOverlay(), nullptr);

    // The rectangle from before is still right, since selecting and deselecting moved nothing.
    drag(r.center(), r.center() + QPointF(40, 12));
    EXPECT_EQ(layer->selectedId(), QStringLiteral("s1")) << "a drag ends with the decoration selected";
    EXPECT_FALSE(layer->draggingId());
    const Json stored = owner.storedRecord("s1");
    ASSERT_TRUE(stored.is_object());
    // Moved by the pointer's path, and pinned to the block now under its corner.
    const DecorationAnchor storedAnchor = DecorationAnchor::fromJson(stored["anchor"]);
    const auto resolver = DecorationAnchorResolver::forController(controller);
    // The stored anchor may name another block than p1 by now, so its offsets cannot be compared
    // with the old ones. Resolving it to a point makes the two comparable: 120 + 40 = 160 from
    // p1's left and 4 + 12 = 16 below its bottom.
    const std::optional<QPointF> place = resolver.viewportPointFromAnchor(storedAnchor);
    ASSERT_TRUE(place);
    EXPECT_NEAR(place->x(), block.left() + 160, 1e-6);
    EXPECT_NEAR(place->y(), block.bottom() + 16, 1e-6);
    EXPECT_EQ(storedAnchor.blockId, controller.geometry().findBlockIdAtViewportPoint(*place));
    EXPECT_EQ(storedAnchor.rel, AnchorRelation::after);
    EXPECT_EQ(owner.undo.undoCount(), 1) << "one entry for the whole drag";
    // The stored anchor was checked above; this checks that the layer also draws the decoration
    // there after it was pinned anew.
    EXPECT_NEAR(rectOf("s1").left(), r.left() + 40, 1e-6);
    EXPECT_NEAR(rectOf("s1").top(), r.top() + 12, 1e-6);

    owner.undoOnce();
    // Undo restores the anchor as it was stored, block id and offsets, and not just an equal place
    // on the screen.
    EXPECT_EQ(owner.storedRecord("s1")["anchor"], Json::parse(kStored)["meta"]["decorations"][0]["anchor"]);
    EXPECT_NEAR(rectOf("s1").left(), r.left(), 1e-6);
    owner.redoOnce();
    EXPECT_EQ(owner.storedRecord("s1")["anchor"], storedAnchor.toJson());
    // The entry this version cannot read stays where it was, as it was stored.
    EXPECT_EQ(owner.stored["meta"]["decorations"][2], Json::parse(kStored)["meta"]["decorations"][2]);
}

TEST_F(DecorationLayerTest, TheHandlesScaleAndRotateTheSelectedDecoration) {
    open();
    const QRectF r = rectOf("st");
    click(r.center());
    ASSERT_EQ(layer->selectedId(), QStringLiteral("st"));
    DecorationHandleOverlay *handles = layer->handleOverlay();
    ASSERT_NE(handles, nullptr);

    // Bottom-right corner outwards by half the box along its diagonal: scale 2 → 3.
    const QPointF corner = handles->handleCentre(SelectionHandle::scaleBottomRight);
    EXPECT_EQ(target(corner), handles);
    // The box's diagonal grows by half, so the scale can reach 2.0 × 1.5 = 3.0 at most. The lower
    // bound of 2.6 leaves room for the part of the path used up before the drag is recognised.
    drag(corner, corner + QPointF(r.width() / 2, r.height() / 2), 12);
    // The drag is recognised a few pixels in; what came before it is not counted.
    const double scale = owner.storedRecord("st")["transform"]["scale"].get<double>();
    EXPECT_GT(scale, 2.6);
    EXPECT_LE(scale, 3.0 + 1e-9);
    EXPECT_EQ(owner.undo.undoCount(), 1);

    // The rotate handle a quarter turn round the centre.
    ASSERT_NE(layer->handleOverlay(), nullptr);
    // Rectangle and overlay are fetched again because the box has grown, and the handles have
    // moved with it.
    const QRectF now = rectOf("st");
    const QPointF knob = layer->handleOverlay()->handleCentre(SelectionHandle::rotate);
    const QPointF c = now.center();
    // The knob stands straight above the centre, so the vertical distance is the radius of the
    // circle the pointer follows.
    const double radius = c.y() - knob.y();
    QWidget *grabber = press(knob);
    ASSERT_EQ(grabber, layer->handleOverlay());
    for (int i = 1; i <= 16; ++i) {
        // Sixteen steps of 5.625° each. At angle 0 the point is the knob, (0, -radius) from the
        // centre; at a quarter turn it is (radius, 0), to the right. With y pointing down that is
        // clockwise, which counts as positive rotation.
        const double a = (M_PI / 2) * i / 16;
        move(grabber, c + QPointF(radius * std::sin(a), -radius * std::cos(a)));
    }
    release(grabber, c + QPointF(radius, 0));
    const double rotation = owner.storedRecord("st")["transform"]["rotation"].get<double>();
    // A quarter turn is about 1.571. The result may fall short by what passed before recognition,
    // and may exceed it slightly because the points are rounded to whole pixels.
    EXPECT_GT(rotation, M_PI / 2 - 0.2);
    EXPECT_LT(rotation, M_PI / 2 + 0.05);
    EXPECT_EQ(owner.undo.undoCount(), 2);
    // Takes back the rotation alone; the entry for the scaling stays on the stack.
    owner.undoOnce();
    EXPECT_EQ(owner.storedRecord("st")["transform"]["rotation"].get<double>(), 0.0);
}

TEST_F(DecorationLayerTest, DeleteCopyAndPasteReachTheStoredNoteAndUndoBringsThemBack) {
    open();
    const QRectF r = rectOf("s1");
    click(r.center());
    ASSERT_EQ(layer->selectedId(), QStringLiteral("s1"));
    // The click must also give the layer the keyboard focus, or the shortcuts below would go to
    // the editor.
    EXPECT_TRUE(layer->hasFocus());

    key(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(clipboard.text);
    EXPECT_TRUE(clipboard.text->startsWith(QStringLiteral("daveruz-deco://")));
    key(Qt::Key_V, Qt::ControlModifier);
    const Json pasted = owner.storedRecord("d-1");
    ASSERT_TRUE(pasted.is_object()) << "the paste is stored";
    EXPECT_NEAR(pasted["anchor"]["dx"].get<double>(), 144, 1e-6);

    // It is s1 that goes and not the copy: pasting left the selection on the original.
    key(Qt::Key_Delete);
    EXPECT_TRUE(owner.storedRecord("s1").is_null());
    EXPECT_FALSE(layer->selectedId());
    // Pasting works with nothing selected.
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(owner.storedRecord("d-2").is_object());

    // The stack holds paste d-1, delete s1, paste d-2. Two undos take off the last two, so s1 is
    // back, d-2 is gone and d-1 stays.
    owner.undoOnce(); // the second paste
    owner.undoOnce(); // the delete
    EXPECT_TRUE(owner.storedRecord("s1").is_object());
    EXPECT_TRUE(owner.storedRecord("d-2").is_null());
    // Redo replays the changes in their first order, so the delete comes before the second paste.
    owner.redoOnce();
    EXPECT_TRUE(owner.storedRecord("s1").is_null());
    EXPECT_EQ(owner.storedRecord("nx"), Json::parse(kStored)["meta"]["decorations"][2]);
    // With s1 gone from slot 0, the entry moves from index 2 to index 1 and still stands right
    // after the stamp.
    EXPECT_EQ(owner.stored["meta"]["decorations"][1], Json::parse(kStored)["meta"]["decorations"][2])
        << "the unreadable entry keeps its slot when the one before it goes";
}

TEST_F(DecorationLayerTest, ADecorationStaysOnItsBlockWhileTheEditorScrolls) {
    // Enough paragraphs to make the document taller than the 600 px window, so that it can scroll
    // by 90.
    open(60);
    const QRectF before = rectOf("s1");
    const QRectF freeBefore = rectOf("st");
    // Holds the block's bottom edge. Block rectangles are in document coordinates, so the same
    // value is expected after scrolling, while the decoration's rectangle moves with the view.
    const double blockTop = controller.geometry().getBlockRect("p1")->bottom();
    editor->editorView()->documentScrollPosition().jumpTo(90);
    editor->editorView()->ensureLaidOut();
    ASSERT_TRUE(test::waitUntil([&] { return controller.geometry().scrollOffset() == 90; }));
    // The placement reruns on the editor's viewport signal, without a new list.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(rectOf("s1").top() - (before.top() - 90)) < 1e-6; }));
    // The document position less the scroll offset, plus the anchor's dy of 4, gives the place in
    // the view.
    EXPECT_NEAR(controller.geometry().getBlockRect("p1")->bottom() - 90 + 4, rectOf("s1").top(), 1e-6);
    EXPECT_NEAR(blockTop, controller.geometry().getBlockRect("p1")->bottom(), 1e-6);
    // A decoration without a block is fixed to the document and not to the window, so it scrolls
    // by the same 90 px.
    EXPECT_NEAR(rectOf("st").top(), freeBefore.top() - 90, 1e-6);
    // What is hit follows: the old place is text now, the new place the decoration.
    QApplication::processEvents();
    EXPECT_EQ(target(rectOf("s1").center()), layer);
    EXPECT_NE(target(before.center() + QPointF(0, 3)), layer);
}

TEST_F(DecorationLayerTest, PressesOnTextKeepTheSelectionOnlyNearTheDecoration) {
    open();
    const QRectF r = rectOf("s1");
    click(r.center());
    ASSERT_EQ(layer->selectedId(), QStringLiteral("s1"));
    // 40 px above the box (room for the rotate handle) is still the decoration's zone.
    const QPointF above(r.center().x() + 30, r.top() - 40);
    ASSERT_NE(target(above), layer);
    click(above);
    EXPECT_EQ(layer->selectedId(), QStringLiteral("s1"));
    click(QPointF(r.center().x(), r.bottom() + 120));
    EXPECT_FALSE(layer->selectedId());
}

TEST_F(DecorationLayerTest, ALockedDecorationIsDrawnButTakesNoGesture) {
    open();
    const QRectF r = rectOf("lk");
    ASSERT_FALSE(r.isEmpty());
    const Json storedBefore = owner.stored;
    // The drag is sent to whatever lies under the pointer. Comparing the whole document shows that
    // neither this decoration nor another one was changed by it.
    drag(r.center(), r.center() + QPointF(50, 0));
    EXPECT_FALSE(layer->selectedId());
    EXPECT_EQ(owner.stored, storedBefore);
    EXPECT_EQ(owner.undo.undoCount(), 0);
}

TEST_F(DecorationLayerTest, ANoteWithoutDecorationsLeavesThePointerToTheEditor) {
    open();
    // Just the owner's list is emptied and the stored document is left alone, as the test looks at
    // nothing but the layer's input.
    owner.list = DecorationList();
    owner.show();
    QApplication::processEvents();
    // With this attribute Qt passes the pointer through the whole layer, so the text below stays
    // clickable everywhere.
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_NE(target(QPointF(200, 60)), layer);
}

TEST_F(DecorationLayerTest, AltClickWalksThroughOverlappingDecorations) {
    open();
    // Three stickers on one spot, z 5, 7 and 6.
    QList<Decoration> list;
    // The list order a, b, c differs from the z order a, c, b, so a walk along the list instead of
    // the z values would fail the test.
    for (const auto &[id, z] : {std::pair{"a", 5}, {"b", 7}, {"c", 6}}) {
        Decoration d;
        d.id = id;
        d.resourceId = QStringLiteral("sticker-star");
        d.anchor.dx = 200;
        d.anchor.dy = 200;
        d.transform = DecorationTransform(3, 0, z, 1);
        list << d;
    }
    owner.list = DecorationList().withDecorations(list);
    owner.show();
    QApplication::processEvents();
    // Off the centre, clear of the handles of the selected one.
    const QPointF p = rectOf("a").center() + QPointF(-20, 10);
    click(p);
    EXPECT_EQ(layer->selectedId(), QStringLiteral("b")) << "a plain click takes the topmost";
    QStringList walk;
    // From b (7) the walk goes down to c (6) and a (5), then round to b again. The fourth click
    // shows that it carries on after wrapping.
    for (int i = 0; i < 4; ++i) {
        click(p, Qt::AltModifier);
        walk << layer->selectedId().value_or("-");
    }
    EXPECT_EQ(walk, (QStringList{"c", "a", "b", "c"}));
}

TEST_F(DecorationLayerTest, TwoQuickTapsOnAStickyNoteEditItInPlace) {
    open();
    const QRectF r = rectOf("sn");
    ASSERT_NEAR(r.width(), 120, 1e-6) << "a sticky note's box is its layout's";
    // Taps on the note's body, away from the handles of the selected note.
    const QPointF p = r.topLeft() + QPointF(40, 50);
    click(p);
    EXPECT_EQ(layer->selectedId(), QStringLiteral("sn"));
    click(p);
    ASSERT_NE(layer->inlineEditor(), nullptr);
    EXPECT_EQ(layer->editingId(), QStringLiteral("sn"));
    // Opening the editor ends the selection, so no handles lie over the text being edited.
    EXPECT_FALSE(layer->selectedId());
    // Escape closes it without storing anything.
    key(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !layer->editingId(); }));
    EXPECT_EQ(owner.cancels, 1);
    EXPECT_EQ(owner.undo.undoCount(), 0);

    // Taps far apart only select.
    QTest::qWait(320);
    click(p);
    QTest::qWait(320);
    click(p);
    EXPECT_FALSE(layer->editingId());

    // Without this wait the first of the two clicks could pair up with the one just before it.
    QTest::qWait(320);
    click(p);
    click(p);
    ASSERT_NE(layer->inlineEditor(), nullptr);
    // The text lands after the old one, so the caret has to start at the end of the note.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" and eggs"));
    // A press on the text elsewhere takes the focus away: the edit is stored.
    click(QPointF(100, r.bottom() + 100));
    // The commit follows from the loss of focus and may come after the click has returned, so the
    // test waits for the undo entry.
    ASSERT_TRUE(test::waitUntil([&] { return owner.undo.undoCount() == 1; }));
    EXPECT_EQ(owner.storedRecord("sn")["extras"]["text"], "buy milk and eggs");
    EXPECT_FALSE(layer->editingId());
}

TEST_F(DecorationLayerTest, ALockedStickyNoteNeverOpensTheEditor) {
    open();
    Decoration sn = owner.list.find("sn").value();
    sn.locked = true;
    // The lock is set in the list directly, past commit, so it adds no undo entry.
    owner.list = owner.list.withReplaced(sn);
    owner.show();
    const QPointF p = rectOf("sn").topLeft() + QPointF(40, 50);
    // The same two quick taps that open an unlocked note.
    click(p);
    click(p);
    EXPECT_FALSE(layer->editingId());
    EXPECT_FALSE(layer->selectedId());
}

TEST_F(DecorationLayerTest, ControlDDuplicatesBesideTheOriginalAndSelectsTheCopy) {
    open();
    click(rectOf("st").center());
    ASSERT_EQ(layer->selectedId(), QStringLiteral("st"));
    key(Qt::Key_D, Qt::ControlModifier);
    // The copy's id comes back from a coroutine, so the selection may follow a little after the
    // key press.
    ASSERT_TRUE(test::waitUntil([&] { return layer->selectedId() == QStringLiteral("d-1"); }));
    const Json copy = owner.storedRecord("d-1");
    ASSERT_TRUE(copy.is_object());
    // The layer asks for an offset of 24 px both ways: 400 + 24 = 424 and 60 + 24 = 84.
    EXPECT_NEAR(copy["anchor"]["dx"].get<double>(), 424, 1e-6);
    EXPECT_NEAR(copy["anchor"]["dy"].get<double>(), 84, 1e-6);
    EXPECT_EQ(owner.undo.undoCount(), 1);
}

TEST_F(DecorationLayerTest, SelectionIsReportedAndGoesWithItsDecoration) {
    open();
    QList<bool> reports;
    // Replaces one callback and leaves the owner's others in place; the owner's later refresh
    // keeps it, as it copies the layer's inputs.
    DecorationLayerInputs in = layer->inputs();
    in.callbacks.onSelectionChange = [&](bool has) { reports << has; };
    layer->setInputs(std::move(in));
    click(rectOf("st").center());
    ASSERT_TRUE(test::waitUntil([&] { return !reports.isEmpty(); }));
    EXPECT_EQ(reports.last(), true);
    // A new list without the selected decoration: no selection, no handles.
    owner.list = owner.list.withoutId("st");
    owner.show();
    EXPECT_FALSE(layer->selectedId());
    EXPECT_EQ(layer->handleOverlay(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return reports.last() == false; }));
    // Exactly one report for each change; refreshing with an unchanged selection must not add
    // more.
    EXPECT_EQ(reports, (QList<bool>{true, false}));
}

TEST_F(DecorationLayerTest, StaysAboveViewsTheEditorAddsLater) {
    open();
    // A child added later is stacked on top, and this one covers the whole viewport. Giving the
    // layer new inputs has to bring it back to the front. The viewport owns the widget.
    auto *late = new QWidget(viewport());
    late->setGeometry(viewport()->rect());
    late->show();
    owner.show();
    EXPECT_EQ(target(rectOf("st").center()), layer);
}

TEST_F(DecorationLayerTest, TheWheelOverADecorationScrollsTheEditorThroughTheOwner) {
    open();
    double scrolled = 0;
    DecorationLayerInputs in = layer->inputs();
    in.callbacks.onWheel = [&](double dy) { scrolled += dy; };
    layer->setInputs(std::move(in));
    const QPointF p = rectOf("st").center();
    QWidget *w = target(p);
    ASSERT_EQ(w, layer);
    const QPointF local = w->mapFrom(editor.get(), at(p));
    // An angle delta of -120 is one notch towards the user. Qt counts that as negative while the
    // report is a scroll distance, so a positive sum is expected.
    QWheelEvent wheel(local, w->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
    EXPECT_GT(scrolled, 0) << "a notch down scrolls the page down";
}

// Sets up its own editor, since open() makes plain paragraphs and a block of type canvas is
// needed. No owner takes part, and the layer gets no callbacks.
TEST_F(DecorationLayerTest, ADecorationInsideACanvasBlockIsMarked) {
    NodeList nodes;
    nodes.push_back(para("p0", "first"));
    QVariantMap meta;
    // The block's type comes from its metadata; the geometry has to report it as canvas before the
    // layer can recognise it.
    meta.insert(QStringLiteral("qxBlockType"), QStringLiteral("canvas"));
    nodes.push_back(std::make_shared<ParagraphNode>("cv", AttributedText(QString()), meta));
    nodes.push_back(para("p2", "after the canvas"));
    RichDocEditorParams params;
    params.inkIoAvailable = [] { return true; };
    params.markdown = QStringLiteral("x");
    params.controller = &controller;
    editor = std::make_unique<RichDocEditor>(std::move(params));
    editor->resize(800, 600);
    editor->show();
    editor->state().open().initEditorWithNodes(nodes);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    ASSERT_TRUE(test::waitUntil([&] { return controller.geometry().getBlockRect(QStringLiteral("cv")).has_value(); }));
    ASSERT_EQ(controller.geometry().blockTypeOf("cv"), QStringLiteral("canvas"));
    Decoration inside;
    inside.id = "in";
    inside.anchor.blockId = QStringLiteral("cv");
    inside.anchor.rel = AnchorRelation::after;
    // Counted from the block's bottom edge, -10 lies inside the canvas although the anchor says
    // "after". The second decoration uses +10 and lies below it; apart from the id, nothing else
    // differs.
    inside.anchor.dy = -10;
    Decoration below = inside;
    below.id = "below";
    below.anchor.dy = 10;
    DecorationLayerInputs in;
    in.controller = &controller;
    in.decorations = {inside, below};
    layer = new DecorationLayer(std::move(in), editor->inputWidget());
    layer->show();
    EXPECT_TRUE(layer->isVisuallyInsideCanvasBlock(inside));
    EXPECT_FALSE(layer->isVisuallyInsideCanvasBlock(below));
    // Hovering the marked one tells why after a moment.
    layer->relayout();
    const QRectF r = layer->decorationRect(inside).value();
    QWidget *w = editor->childAt(layer->mapTo(editor.get(), r.center().toPoint()));
    ASSERT_EQ(w, layer);
    // A move with no button held is a hover and not a drag. It is sent to the layer directly, with
    // the global position going along.
    QMouseEvent hover(QEvent::MouseMove, r.center(), layer->mapToGlobal(r.center()), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(layer, &hover);
    ASSERT_TRUE(test::waitUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Export position may be off. Move it below the canvas, or add it from the canvas edit mode"));
}

// ---------------------------------------------------------------- the selection toolbar

// The stored note of the toolbar tests: an icon sticker, a stamp and a user image sticker.
const char *kToolbarStored = R"({"meta":{"decorations":[
 {"id":"s1","kind":"sticker","resource_id":"sticker-star","anchor":{"block_id":"p1","rel":"after","dx":300.0,"dy":4.0},"transform":{"scale":1.0,"rotation":0.0,"z_index":0,"opacity":1.0},"locked":false,"extras":null},
 {"id":"st","kind":"stamp","resource_id":"stamp-done","anchor":{"block_id":null,"rel":"free","dx":300.0,"dy":260.0},"transform":{"scale":1.5,"rotation":0.0,"z_index":1,"opacity":1.0},"locked":false,"extras":{"render":"stamp","text":"OK"}},
 {"id":"us","kind":"sticker","resource_id":"user-0f0e0d0c-0b0a-4999-8888-777766665555","anchor":{"block_id":null,"rel":"free","dx":120.0,"dy":300.0},"transform":{"scale":1.0,"rotation":0.0,"z_index":2,"opacity":1.0},"locked":false,"extras":null}
]}})";

// Adds helpers for the toolbar and its panels, which are views inside the layer and are clicked by
// the same route as the decorations.
class DecorationToolbarFlowTest : public DecorationLayerTest {
protected:
    void openToolbarNote() { ASSERT_NO_FATAL_FAILURE(open(6, kToolbarStored)); }
    // The toolbar may appear a moment after the click, so this waits for it. On a timeout it
    // records a failure and returns null, which callers check before going on.
    DecorationSelectionToolbar *select(const QString &id) {
        click(rectOf(id).center());
        EXPECT_TRUE(test::waitUntil([&] { return layer->selectionToolbar() != nullptr; }, 2s)) << id.toStdString();
        return layer->selectionToolbar();
    }
    // A click at the middle of a view inside the layer, sent through the editor's window.
    void clickWidget(QWidget *w, Qt::KeyboardModifiers mods = {}) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        // The view must sit inside the layer, since its centre is mapped to the layer's
        // coordinates. Checking who is hit first makes a covered button fail with the culprit's
        // name instead of clicking something else.
        const QPointF p = w->mapTo(layer, w->rect().center());
        QWidget *hit = target(p);
        ASSERT_EQ(hit, w) << "the view is covered or outside the layer's input region: "
                          << (hit ? hit->metaObject()->className() : "none") << " "
                          << (hit ? hit->objectName().toStdString() : std::string());
        click(p, mods);
    }
    // Null both when there is no toolbar and when the toolbar does not offer this button for the
    // selected decoration.
    QWidget *toolButton(DecorationSelectionToolbar::Button b) {
        DecorationSelectionToolbar *t = layer->selectionToolbar();
        return t ? t->button(b) : nullptr;
    }
};

TEST_F(DecorationToolbarFlowTest, ASelectedStickersToolbarSetsOpacityDuplicatesBringsToFrontAndDeletes) {
    openToolbarNote();
    using B = DecorationSelectionToolbar::Button;
    DecorationSelectionToolbar *toolbar = select(QStringLiteral("s1"));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(toolbar->body()->isVisible());
    EXPECT_TRUE(toolButton(B::color)); // an icon sticker takes a colour
    EXPECT_FALSE(toolButton(B::edit));

    // Opacity: the slider dragged to 40 % is stored in the transform, with one undo step.
    clickWidget(toolButton(B::opacity));
    ASSERT_NE(toolbar->opacityPanel(), nullptr);
    QSlider *slider = toolbar->opacityPanel()->slider();
    QStyleOptionSlider opt;
    // The option is filled in by hand because the slider's own function for it is protected. The
    // style needs range, value and orientation to tell where the thumb is.
    opt.initFrom(slider);
    opt.orientation = Qt::Horizontal;
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = opt.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    // The thumb pressed and moved left a pixel at a time until the panel shows 40 %.
    const int savesBefore = owner.saves;
    QPointF p = slider->mapTo(layer, handle.center());
    QWidget *grabber = press(p);
    ASSERT_EQ(grabber, slider);
    // Watching the label avoids working out pixels per percent, which depend on the style. The
    // limit of 400 moves ends the loop if 40 % is not reached, and the assertion after it then
    // fails.
    for (int i = 0; i < 400 && toolbar->opacityPanel()->percentLabel()->text() != QStringLiteral("40%"); ++i) {
        p -= QPointF(1, 0);
        move(grabber, p);
    }
    ASSERT_EQ(toolbar->opacityPanel()->percentLabel()->text(), QStringLiteral("40%"));
    release(grabber, p);
    // One save in all, although the thumb moved many times: moves are a preview and the release
    // commits.
    ASSERT_TRUE(test::waitUntil([&] { return owner.saves == savesBefore + 1; }, 2s));
    // The label shows whole percents, so the stored value may be up to half a percent away from
    // 0.40.
    EXPECT_NEAR(owner.storedRecord(QStringLiteral("s1"))["transform"]["opacity"].get<double>(), 0.40, 0.006);
    EXPECT_EQ(toolbar->opacityPanel()->percentLabel()->text(), QStringLiteral("40%"));
    EXPECT_EQ(owner.undo.undoCount(), 1);

    // Duplicate: a copy beside the original, selected.
    clickWidget(toolButton(B::duplicate));
    // Three stored decorations and the copy make four, and the copy is the last because it is
    // appended.
    ASSERT_TRUE(test::waitUntil([&] { return owner.list.decorations().size() == 4; }, 2s));
    const QString copy = owner.list.decorations().last().id;
    EXPECT_EQ(layer->selectedId(), copy);
    EXPECT_FALSE(owner.storedRecord(copy).is_null());
    // The copy is taken from the decoration after the change, so the new opacity goes with it.
    EXPECT_NEAR(owner.storedRecord(copy)["transform"]["opacity"].get<double>(), 0.40, 0.006);

    // Shift + Bring forward sends the original all the way to the front (picked where the copy
    // does not cover it).
    click(rectOf(QStringLiteral("s1")).topLeft() + QPointF(4, 4));
    ASSERT_EQ(layer->selectedId(), QStringLiteral("s1"));
    clickWidget(toolButton(B::bringForward), Qt::ShiftModifier);
    // The highest z among the others: st has 1, us has 2 and the copy kept 0 from s1, so s1 has to
    // end above 2.
    qint64 top = 0;
    for (const Decoration &d : owner.list.decorations())
        if (d.id != QStringLiteral("s1"))
            top = std::max(top, d.transform.zIndex());
    EXPECT_GT(owner.storedRecord(QStringLiteral("s1"))["transform"]["z_index"].get<qint64>(), top);

    // Delete removes it from the stored note and ends the selection.
    clickWidget(toolButton(B::remove));
    EXPECT_TRUE(owner.storedRecord(QStringLiteral("s1")).is_null());
    EXPECT_FALSE(layer->selectedId());
    EXPECT_TRUE(test::waitUntil([&] { return layer->selectionToolbar() == nullptr; }, 2s));
}

TEST_F(DecorationToolbarFlowTest, TheStampPanelPreviewsStoresItsTextAndCancelDropsThePreview) {
    openToolbarNote();
    using B = DecorationSelectionToolbar::Button;
    DecorationSelectionToolbar *toolbar = select(QStringLiteral("st"));
    ASSERT_NE(toolbar, nullptr);
    clickWidget(toolButton(B::edit));
    ASSERT_NE(toolbar->stampPanel(), nullptr);
    StampEditPanel *panel = toolbar->stampPanel();
    ASSERT_TRUE(test::waitUntil([&] { return panel->field()->hasFocus(); }, 2s));
    // Opening the panel reports that a text field is active, once.
    ASSERT_TRUE(test::waitUntil([&] { return owner.textOverlay == QList<bool>{true}; }, 2s));
    const int updates = owner.extrasUpdates;
    // Typed after the existing "OK", which makes "OKAY". That text lives in the layer's preview,
    // while the stored note still has the old one.
    QTest::keyClicks(panel->field(), QStringLiteral("AY"));
    EXPECT_EQ(layer->stampPreviewId(), QStringLiteral("st"));
    EXPECT_EQ(layer->stampPreview().stampText, QStringLiteral("OKAY"));
    EXPECT_EQ(owner.storedRecord(QStringLiteral("st"))["extras"]["text"], "OK");

    // Cancel: the preview goes, the panel closes, nothing reaches the owner.
    QTest::keyClick(panel->field(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(layer->stampPreviewId());
    EXPECT_TRUE(test::waitUntil([&] { return toolbar->stampPanel() == nullptr; }, 2s));
    // The count from before typing still holds, so not even an update with unchanged text was
    // sent.
    EXPECT_EQ(owner.extrasUpdates, updates);
    EXPECT_EQ(owner.storedRecord(QStringLiteral("st"))["extras"]["text"], "OK");
    EXPECT_TRUE(test::waitUntil([&] { return owner.textOverlay == (QList<bool>{true, false}); }, 2s));

    // Typed text and Enter: stored in the extras; a shape chip stores the shape beside it.
    clickWidget(toolButton(B::edit));
    // The earlier panel was closed, so the old pointer is no longer valid and the new panel is
    // fetched.
    panel = toolbar->stampPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return panel->field()->hasFocus(); }, 2s));
    // With the old text selected, typing replaces it instead of adding to it.
    panel->field()->selectAll();
    QTest::keyClicks(panel->field(), QStringLiteral("PAID"));
    QTest::keyClick(panel->field(), Qt::Key_Return);
    EXPECT_EQ(owner.storedRecord(QStringLiteral("st"))["extras"]["text"], "PAID");
    EXPECT_FALSE(layer->stampPreviewId());
    // Enter stored the text and left the panel open, so the chip can be clicked without reopening
    // it.
    clickWidget(toolbar->stampPanel()->chip(QStringLiteral("shape"), QStringLiteral("hexagon")));
    const Json extras = owner.storedRecord(QStringLiteral("st"))["extras"];
    // The owner replaces the extras as a whole, so the text and the render key survive just
    // because the panel sends them along with the shape.
    EXPECT_EQ(extras["stamp_shape"], "hexagon");
    EXPECT_EQ(extras["text"], "PAID");
    EXPECT_EQ(extras["render"], "stamp");
    // Read back from the stored note.
    const DecorationList reread = DecorationList::fromNoteDocument(owner.stored);
    EXPECT_EQ(decorationExtraString(reread.find(QStringLiteral("st"))->extras, "text"), QStringLiteral("PAID"));
}

TEST_F(DecorationToolbarFlowTest, AUserImageBecomesAnInstantPhotoWithACaption) {
    openToolbarNote();
    using B = DecorationSelectionToolbar::Button;
    DecorationSelectionToolbar *toolbar = select(QStringLiteral("us"));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_FALSE(toolButton(B::color)); // the user's own image takes no tint
    clickWidget(toolButton(B::edit));
    ASSERT_NE(toolbar->polaroidPanel(), nullptr);
    clickWidget(toolbar->polaroidPanel()->frameChip(true));
    Json r = owner.storedRecord(QStringLiteral("us"));
    EXPECT_EQ(r["extras"]["render"], "polaroid");
    // The card (96 wide) keeps the plain image's width (36).
    EXPECT_DOUBLE_EQ(r["transform"]["scale"].get<double>(), 36.0 / 96.0);
    PolaroidEditPanel *panel = toolbar->polaroidPanel();
    ASSERT_TRUE(test::waitUntil([&] { return panel->field()->isVisible(); }, 2s));
    // The field gets the focus explicitly before the caption is typed; until Enter the caption is
    // in the preview alone.
    panel->field()->setFocus();
    QTest::keyClicks(panel->field(), QStringLiteral("Beach"));
    EXPECT_EQ(layer->polaroidPreview().polaroidCaption, QStringLiteral("Beach"));
    QTest::keyClick(panel->field(), Qt::Key_Return);
    r = owner.storedRecord(QStringLiteral("us"));
    EXPECT_EQ(r["extras"]["text"], "Beach");
    clickWidget(toolbar->polaroidPanel()->fxChip(QStringLiteral("sepia")));
    r = owner.storedRecord(QStringLiteral("us"));
    // The filter is stored under two keys, and they have to agree.
    EXPECT_EQ(r["extras"]["photo_filter"], "sepia");
    EXPECT_EQ(r["extras"]["polaroid_filter"], "sepia");
    EXPECT_EQ(r["extras"]["text"], "Beach");
    // Back to no frame: the scale returns.
    clickWidget(toolbar->polaroidPanel()->frameChip(false));
    r = owner.storedRecord(QStringLiteral("us"));
    EXPECT_FALSE(r["extras"].contains("render"));
    // 0.375 × 96 / 36 gives 1.0 again. The comparison allows for rounding, as the value has been
    // divided and multiplied.
    EXPECT_NEAR(r["transform"]["scale"].get<double>(), 1.0, 1e-9);
}

} // namespace decoration_layer_test
} // namespace zd
