// The canvas block in the real rich editor, headless and driven with real events: a block
// inserted through the editor's controller, edits of its interactive canvas reaching the stored
// "canvasData", the editor's undo showing (and keeping) the restored canvas, a damaged canvas
// shown read-only and kept as stored until the user starts over, and the block's heights.
#include "views/editor/canvas_block_builder.h"
#include "views/editor/block_selection_layer.h"
#include "views/editor/canvas_block_state.h"
#include "views/editor/embedded_focus.h"
#include "views/editor/rich_doc_editor.h"

#include "core/editor/metadata_json.h"
#include "core/editor/wys_controller.h"
#include "views/canvas/canvas_decoration_layer.h"
#include "views/canvas/infinite_canvas_widget.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>

namespace zd {
namespace canvas_block_test {

using namespace folivane;
using namespace std::chrono_literals;

// The text of a canvas paragraph: one zero-width space, so the block has a place for the caret
// while its content lives in the metadata.
const QString kZwsp = QString(QChar(0x200B));

DocumentNodePtr para(const QString &id, const QString &text) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text));
}

// The JSON goes into the metadata as it is, without any check, so the same helper also builds
// blocks with damaged or foreign values.
DocumentNodePtr canvasBlock(const QString &id, const Json &data) {
    return std::make_shared<ParagraphNode>(id, AttributedText(kZwsp),
                                           QVariantMap{{"qxBlockType", "canvas"}, {"canvasData", jsonVariant(data)}});
}

// One text card from (40, 40) to (240, 160), with neither a viewport nor a stored height.
Json oneCard() {
    return Json::parse(R"({"version":2,"nodes":[{"id":"n_1","type":"text","x":40,"y":40,"width":200,"height":120,"text":"hello"}],"edges":[]})");
}

// The "canvas_data" of the first canvas block of a stored draft, or null.
const Json *findCanvasData(const Json &j) {
    // Searches depth first and returns a pointer into the given JSON, which must outlive the
    // result. In a draft the path runs through the blocks object to the block with type "canvas"
    // and from there to its content. A canvas without "canvas_data" does not end the search; its
    // own values are then searched like those of other objects.
    if (j.is_object()) {
        const auto type = j.find("type");
        if (type != j.end() && *type == "canvas") {
            const auto content = j.find("content");
            if (content != j.end() && content->is_object() && content->contains("canvas_data"))
                return &content->at("canvas_data");
        }
        for (const auto &[key, value] : j.items())
            if (const Json *found = findCanvasData(value))
                return found;
    } else if (j.is_array()) {
        for (const auto &value : j)
            if (const Json *found = findCanvasData(value))
                return found;
    }
    return nullptr;
}

class CanvasBlockTest : public ::testing::Test {
protected:
    // The controller and the pane's flag are handed to the editor as raw pointers. They are
    // declared before it so that they are destroyed after it.
    WysController controller;
    // The pane's flag of an embedded block holding the focus, as a pane hands it over.
    FlagNotifier paneFlag;
    std::unique_ptr<RichDocEditor> editor;
    std::vector<QString> drafts;

    QStringList openedAttachments;

    // The old editor goes first, so two editors never share the controller and the flag. With a
    // draft the nodes argument is ignored and the content comes from the draft; without one the
    // nodes are put in after the editor is shown. The window is activated because several tests
    // depend on keyboard focus.
    void open(NodeList nodes, std::optional<QString> draft = std::nullopt) {
        editor.reset();
        RichDocEditorParams params;
        params.onOpenAttachment = [this](const QString &reference, const QString &name) {
            openedAttachments << reference + QLatin1Char('|') + name;
        };
        params.markdown = QStringLiteral("x");
        params.draftJson = draft;
        params.noteId = QStringLiteral("note-1");
        params.onDraftChanged = [this](const DraftPayload &p) { drafts.push_back(p.text); };
        params.controller = &controller;
        params.embeddedEditing = &paneFlag;
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(900, 1000);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        if (!draft)
            editor->state().open().initEditorWithNodes(nodes);
        QTest::qWait(40);
        QApplication::processEvents();
    }

    // Waits until the block's state exists, is visible and has a visible canvas and a height, and
    // returns null when that does not happen in time. The states registry itself may still be null
    // during the first polls. Fetch the block again after a change that may rebuild it, such as an
    // undo.
    CanvasBlockComponentState *blockOf(const QString &id) {
        CanvasBlockComponentState *state = nullptr;
        const bool ready = test::waitUntil(
            [&] {
                state = editor->canvasBlockStates() ? editor->canvasBlockStates()->find(id) : nullptr;
                return state && state->isVisible() && state->canvas() && state->canvas()->isVisible() &&
                       state->height() > 0;
            });
        return ready ? state : nullptr;
    }

    // Reads the live document, not a draft. A missing node or a value that holds no JSON gives a
    // null Json, on which at() throws, so tests that index the result need the block to be
    // present.
    Json nodeCanvasData(const QString &id) {
        const auto node = editor->state().tryGetDocumentOrNull()->getNodeById(id);
        if (!node)
            return Json();
        const Json *j = variantJson(node->getMetadataValue("canvasData"));
        return j ? *j : Json();
    }

    // The canvas data of the newest stored draft (after the editor has emitted it).
    Json storedCanvasData() {
        // Emitting calls onDraftChanged, which appends to drafts, and the newest entry is then
        // parsed. This checks the path through the draft codec, where the key is "canvas_data",
        // while nodeCanvasData checks the node's "canvasData".
        editor->state().drafts().emitDraftNowFromDoc(QStringLiteral("test"));
        if (drafts.empty())
            return Json();
        const Json draft = Json::parse(drafts.back().toStdString());
        const Json *data = findCanvasData(draft);
        return data ? *data : Json();
    }

    // Returns the first canvas block's id, or an empty string without one. Needed where the test
    // did not choose the id itself, as after an insertion.
    QString canvasBlockId() {
        for (const auto &n : editor->state().tryGetDocumentOrNull()->nodes())
            if (n->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("canvas"))
                return n->id();
        return {};
    }

    // The canvas is asked for again inside the wait, since the one that was clicked need not be
    // the one shown during editing. A failed ASSERT leaves this helper only; the calling test goes
    // on.
    void activateWithDoubleClick(CanvasBlockComponentState *block) {
        QWidget *preview = block->canvas();
        QTest::mouseDClick(preview, Qt::LeftButton, {}, QPoint(preview->width() / 2, preview->height() / 2));
        ASSERT_TRUE(test::waitUntil([&] { return block->isActive() && block->canvas() && block->canvas()->isVisible(); }));
    }

    // A press on the paragraph before the block: a tap outside it.
    void clickOutside() {
        // The point (30, 10) hits the first paragraph only while the document starts with one and
        // is scrolled to the top, so documents used with this helper begin with "before".
        QWidget *viewport = editor->editorView()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(30, 10));
    }
};

TEST_F(CanvasBlockTest, InsertedBlockIsAnEmptyStoredCanvasShownAtTheDefaultHeight) {
    open({para("a", "before"), para("b", "after")});
    // Offset 6 is the end of "before", so the new block goes between the two paragraphs.
    editor->state().composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition("a", TextNodePosition(6))));
    controller.inserts().canvasBlock();
    ASSERT_TRUE(test::waitUntil([&] { return !canvasBlockId().isEmpty(); }));
    const QString id = canvasBlockId();
    // The block stands after the caret's paragraph.
    EXPECT_EQ(editor->state().tryGetDocumentOrNull()->getNodeIndexById(id), 1);
    CanvasBlockComponentState *block = blockOf(id);
    ASSERT_TRUE(block);
    EXPECT_FALSE(block->isActive());
    EXPECT_TRUE(block->emptyState()->isVisible());
    EXPECT_TRUE(block->emptyState()->text().contains(QStringLiteral("Empty canvas")));
    // An inserted canvas has no stored height yet and shows at 400. Once it is left without nodes,
    // the stored height becomes 200, the lower limit.
    EXPECT_DOUBLE_EQ(block->body()->height(), 400);
    const Json stored = storedCanvasData();
    ASSERT_TRUE(stored.is_object()) << stored.dump();
    EXPECT_EQ(stored.at("nodes"), Json::array());

    // Left again without nodes, it is stored with the minimum height.
    activateWithDoubleClick(block);
    clickOutside();
    ASSERT_TRUE(test::waitUntil([&] { return !block->isActive(); }));
    // The height is written when editing ends, and the wait covers the time until it reaches the
    // node. Both the node and the draft are then checked for the same 200.
    ASSERT_TRUE(test::waitUntil([&] { return nodeCanvasData(id).at("viewport").contains("embed_height"); }));
    EXPECT_EQ(nodeCanvasData(id).at("viewport").at("embed_height").get<double>(), 200);
    EXPECT_EQ(storedCanvasData().at("viewport").at("embed_height").get<double>(), 200);
}

TEST_F(CanvasBlockTest, EditsOfTheInteractiveCanvasReachTheStoredCanvasData) {
    open({para("a", "before"), canvasBlock("c", oneCard()), para("b", "after")});
    CanvasBlockComponentState *block = blockOf("c");
    ASSERT_TRUE(block);
    activateWithDoubleClick(block);
    InfiniteCanvasWidget *canvas = block->canvas();
    ASSERT_TRUE(test::waitUntil([&] { return canvas->hasFocus(); }));
    // The card is selected straight in the canvas state, without a click, so the test does not
    // depend on where the fitted view draws it.
    canvas->state().selectedNodeIds.insert(QStringLiteral("n_1"));
    // Ctrl+D duplicates the selected card, so one card becomes two. Delete further down then takes
    // the count back to one.
    QTest::keyClick(canvas, Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return nodeCanvasData("c").at("nodes").size() == 2; }));
    EXPECT_EQ(storedCanvasData().at("nodes").size(), 2u);
    QTest::keyClick(canvas, Qt::Key_Delete);
    ASSERT_TRUE(test::waitUntil([&] { return nodeCanvasData("c").at("nodes").size() == 1; }));

    // Leaving editing stores the fitted view and height once.
    const size_t undoBefore = editor->state().history().undoStack().size();
    clickOutside();
    ASSERT_TRUE(test::waitUntil([&] { return !block->isActive(); }));
    const Json stored = storedCanvasData();
    ASSERT_TRUE(stored.at("viewport").contains("embed_height")) << stored.dump();
    EXPECT_GE(stored.at("viewport").at("embed_height").get<double>(), 200);
    EXPECT_EQ(editor->state().history().undoStack().size(), undoBefore + 1);
    EXPECT_EQ(stored.at("nodes").at(0).at("text"), "hello");
}

// A file on the canvas (no picture) opens with a double click, as the note's attachment.
TEST_F(CanvasBlockTest, ADoubleClickOnAFileOfTheCanvasOpensItAsTheNotesAttachment) {
    // The node fills 900 by 600 from the origin, and the fitted view centres it, so a click in the
    // middle of the canvas lands on it. Its type is "image" but its mime type is a PDF, which
    // makes it a file to open and not a picture.
    const Json data = Json::parse(R"({"version":2,"nodes":[{"id":"f1","type":"image","x":0,"y":0,"width":900,"height":600,
        "mime":"application/pdf","resource_id":"m_plan 2.pdf","label":"Plan.pdf"}],"edges":[]})");
    open({para("a", "before"), canvasBlock("c", data), para("b", "after")});
    CanvasBlockComponentState *block = blockOf("c");
    ASSERT_TRUE(block);
    activateWithDoubleClick(block);
    InfiniteCanvasWidget *canvas = block->canvas();
    // Waits out the double-click interval, so the clicks below are not joined to the double click
    // that started editing.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QPoint centre(canvas->width() / 2, canvas->height() / 2);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, centre);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(test::waitUntil([&] { return !openedAttachments.isEmpty(); })) << "the file did not open";
    // The reference percent-encodes the space in the resource id, "m_plan 2.pdf" becoming
    // "m_plan%202.pdf", while the label after the bar is passed on as it is.
    EXPECT_EQ(openedAttachments, QStringList{QStringLiteral("att://m_plan%202.pdf|Plan.pdf")});
}

TEST_F(CanvasBlockTest, UndoShowsTheRestoredCanvasAndTheNextEditStartsFromIt) {
    open({para("a", "before"), canvasBlock("c", oneCard()), para("b", "after")});
    CanvasBlockComponentState *block = blockOf("c");
    ASSERT_TRUE(block);
    activateWithDoubleClick(block);
    InfiniteCanvasWidget *canvas = block->canvas();
    canvas->state().selectedNodeIds.insert(QStringLiteral("n_1"));
    QTest::keyClick(canvas, Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return nodeCanvasData("c").at("nodes").size() == 2; }));

    // Ctrl+Z on the canvas goes to the note's undo.
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return nodeCanvasData("c").at("nodes").size() == 1; }));
    // The block shows the restored canvas, not the one it edited before.
    block = blockOf("c");
    ASSERT_TRUE(block);
    ASSERT_TRUE(test::waitUntil([&] { return block->canvas() && block->canvas()->state().data().nodes.size() == 1; }));

    // Its next edit starts from the restored canvas: two cards, not three.
    InfiniteCanvasWidget *now = block->canvas();
    now->state().selectedNodeIds.clear();
    now->state().selectedNodeIds.insert(QStringLiteral("n_1"));
    // The undo may have ended editing. In that case the block is activated again and both the
    // canvas pointer and the selection are renewed, since the selection belongs to the canvas that
    // was shown before.
    if (!block->isActive())
        activateWithDoubleClick(block), now = block->canvas(), now->state().selectedNodeIds.insert(QStringLiteral("n_1"));
    QTest::keyClick(now, Qt::Key_D, Qt::ControlModifier);
    // Waiting for two or more lets a wrong count of three end the wait and show up in the next
    // line, where a wait for exactly two would just time out.
    ASSERT_TRUE(test::waitUntil([&] { return nodeCanvasData("c").at("nodes").size() >= 2; }));
    EXPECT_EQ(nodeCanvasData("c").at("nodes").size(), 2u);
    EXPECT_EQ(storedCanvasData().at("nodes").size(), 2u);
}

TEST_F(CanvasBlockTest, ACanvasChangedUnderTheBlockIsReadAgain) {
    open({para("a", "before"), canvasBlock("c", oneCard()), para("b", "after")});
    CanvasBlockComponentState *block = blockOf("c");
    ASSERT_TRUE(block);
    // The address is compared later and never read through: the object behind it may be gone once
    // the block has read its node again.
    const CanvasData *before = &block->data();
    // Another writer (a reload, a sync) puts two cards in the node.
    Json two = oneCard();
    // The second card is a copy with its own id, moved to x 400, to the right of the first, which
    // ends at 240.
    Json card = two["nodes"][0];
    card["id"] = "n_2";
    card["x"] = 400;
    two["nodes"].push_back(card);
    // The replacement keeps the id "c", so the document sees a changed node and not a new block.
    // The test keeps using the same block pointer, which shows that the block's state takes the
    // new data in place.
    editor->state().editor()->execute(std::make_shared<ReplaceNodeRequest>("c", canvasBlock("c", two)));
    ASSERT_TRUE(test::waitUntil([&] { return block->data().nodes.size() == 2; }));
    EXPECT_NE(&block->data(), before);
    EXPECT_EQ(block->canvas()->state().data().nodes.size(), 2);
}

TEST_F(CanvasBlockTest, ADamagedCanvasIsShownReadOnlyAndKeptUntilTheUserStartsOver) {
    // One field of the wrong type: the whole canvas cannot be read.
    const Json damaged = Json::parse(
        R"({"version":2,"nodes":[{"id":"n_1","type":"text","x":"forty","y":40,"width":200,"height":120,"text":"keep me"}],"edges":[],"future_key":{"a":1}})");
    open({para("a", "before"), canvasBlock("c", damaged), para("b", "after")});
    CanvasBlockComponentState *block = blockOf("c");
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->data().isUnreadable());
    auto *notice = block->canvas()->findChild<QWidget *>(QStringLiteral("canvasUnreadableNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    // The empty-canvas hint stays hidden, so a canvas that cannot be read is not mistaken for one
    // without content.
    EXPECT_FALSE(block->emptyState()->isVisible());
    EXPECT_EQ(storedCanvasData(), damaged);

    // Opening and leaving it writes nothing.
    const size_t undoBefore = editor->state().history().undoStack().size();
    activateWithDoubleClick(block);
    auto *startOver = block->canvas()->findChild<QPushButton *>(QStringLiteral("canvasStartOver"));
    ASSERT_TRUE(startOver);
    EXPECT_TRUE(startOver->isVisible());
    clickOutside();
    ASSERT_TRUE(test::waitUntil([&] { return !block->isActive(); }));
    // Gives a late write the time to arrive, so that the checks below would see it.
    QTest::qWait(30);
    EXPECT_EQ(nodeCanvasData("c"), damaged);
    EXPECT_EQ(storedCanvasData(), damaged);
    EXPECT_EQ(editor->state().history().undoStack().size(), undoBefore);

    // Escape leaves it as well.
    activateWithDoubleClick(block);
    QTest::keyClick(block->canvas(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !block->isActive(); }));
    EXPECT_EQ(nodeCanvasData("c"), damaged);

    // Starting over stores an empty canvas.
    activateWithDoubleClick(block);
    // The button is looked up again because activating the block may have built a new canvas, with
    // a new button in it.
    startOver = block->canvas()->findChild<QPushButton *>(QStringLiteral("canvasStartOver"));
    ASSERT_TRUE(startOver && startOver->isVisible());
    QTest::mouseClick(startOver, Qt::LeftButton);
    // The damaged value already has a "nodes" array with one card, so the wait has to be for an
    // empty array. Using value() with a default keeps the poll from throwing if the key is absent
    // for a moment.
    ASSERT_TRUE(test::waitUntil([&] { return nodeCanvasData("c").value("nodes", Json()) == Json::array(); }));
    // Starting over replaces the whole value: the unknown key goes together with the card.
    EXPECT_FALSE(storedCanvasData().contains("future_key"));
}

TEST_F(CanvasBlockTest, ACanvasStoredAsAnotherKindOfValueIsKeptAsStored) {
    // Valid JSON, but a string, an array and a number where a canvas is an object. Each must come
    // back unchanged, both from the first draft and from an editor opened with that draft.
    const Json cases[] = {Json("not a canvas"), Json::array({1, 2, 3}), Json(42)};
    for (const Json &value : cases) {
        drafts.clear();
        open({para("a", "before"), canvasBlock("c", value), para("b", "after")});
        CanvasBlockComponentState *block = blockOf("c");
        ASSERT_TRUE(block) << value.dump();
        EXPECT_TRUE(block->data().isUnreadable()) << value.dump();
        EXPECT_EQ(storedCanvasData(), value);
        // Read back from the stored draft, the value is still there.
        const QString draft = drafts.back();
        // The empty node list is ignored since a draft is given.
        open({}, draft);
        ASSERT_TRUE(test::waitUntil([&] { return !canvasBlockId().isEmpty(); })) << value.dump();
        EXPECT_EQ(nodeCanvasData(canvasBlockId()), value);
    }
}

TEST_F(CanvasBlockTest, ACardNearTheBottomGrowsTheActiveBlockOnceByAStep) {
    // The card reaches from y 200 to y 320. The viewport has no "embed_height", so the block
    // starts at a height it works out itself, and the test reads that height instead of assuming
    // it.
    Json data = Json::parse(R"({"version":2,"nodes":[{"id":"n_1","type":"text","x":40,"y":200,"width":200,"height":120,"text":"low"}],"edges":[],"viewport":{"x":0,"y":0,"zoom":1}})");
    open({para("a", "before"), canvasBlock("c", data), para("b", "after")});
    CanvasBlockComponentState *block = blockOf("c");
    ASSERT_TRUE(block);
    activateWithDoubleClick(block);
    InfiniteCanvasWidget *canvas = block->canvas();
    const double before = block->blockHeight();
    // With the pan at the origin and zoom 1, canvas coordinates equal pixels in the block.
    // Otherwise the fitted view would decide how near to the bottom the copy lands.
    canvas->state().panOffset = QPointF(0, 0);
    canvas->state().zoom = 1;
    canvas->state().selectedNodeIds.insert(QStringLiteral("n_1"));
    // The copy lands lower: its bottom passes the block's bottom less 40.
    QTest::keyClick(canvas, Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return nodeCanvasData("c").at("nodes").size() == 2; }));
    // One step is 100, cut at the block's maximum. If the block grew twice for the one copy, it
    // would end at before + 200 and fail here.
    const double expected = std::min(before + 100, block->maxHeight());
    EXPECT_DOUBLE_EQ(block->blockHeight(), expected) << "from " << before;
    // The target height is set at once, but the body on screen may take a while to reach it, so
    // its height is polled with a tolerance of one pixel.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(block->body()->height() - expected) <= 1; }))
        << block->body()->height();
}

TEST_F(CanvasBlockTest, ATapOnThePreviewSelectsTheBlockAndTheSelectionCoversItsContent) {
    open({para("a", "before"), canvasBlock("c", oneCard()), para("b", "after")});
    CanvasBlockComponentState *block = blockOf("c");
    ASSERT_TRUE(block);
    QWidget *preview = block->canvas();
    QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(preview->width() / 2, preview->height() / 2));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Base and extent must both lie in "c", so the block is selected by itself and not as
            // part of a longer selection.
            const auto sel = editor->state().composer()->selection();
            return sel && sel->base().nodeId() == QStringLiteral("c") && sel->extent().nodeId() == QStringLiteral("c");
        }));
    EXPECT_FALSE(block->isActive()) << "a single tap does not start editing";
    // The selection lies over the fitted card (200 × 120 at zoom 1, with 40 around it), centred
    // in the body, not over the whole block.
    const auto part = block->selectionRect()->value();
    ASSERT_TRUE(part);
    const QRectF body = block->body()->geometry();
    // The card's width of 200 plus 40 on either side gives 280. Its height of 120 gives 200 in the
    // same way, unless the preview is lower than that.
    EXPECT_NEAR(part->width(), 280, 1);
    // Cut to the canvas view it is drawn in.
    EXPECT_NEAR(part->height(), std::min(200.0, double(preview->height())), 1);
    EXPECT_NEAR(part->center().x(), body.center().x(), 1);
    EXPECT_NEAR(part->center().y(), body.center().y(), 1);
}

TEST_F(CanvasBlockTest, ResizeStripStopsAtTheLimitsAndIgnoresOtherButtons) {
    // A canvas without nodes or a viewport opens at 400, the height from which the drag distances
    // below are counted.
    open({para("a", "before"), canvasBlock("c", Json::parse(R"({"nodes":[],"edges":[]})")), para("b", "after")});
    CanvasBlockComponentState *block = blockOf("c");
    ASSERT_TRUE(block);
    QWidget *strip = block->resizeStrip();
    ASSERT_TRUE(strip->isVisible());
    const QPoint at(strip->width() / 2, strip->height() / 2);
    // The right button must not start a resize. The left press afterwards does, which shows that
    // the same spot is able to.
    QTest::mousePress(strip, Qt::RightButton, {}, at);
    EXPECT_FALSE(block->isResizing());
    QTest::mouseRelease(strip, Qt::RightButton, {}, at);
    QTest::mousePress(strip, Qt::LeftButton, {}, at);
    EXPECT_TRUE(block->isResizing());
    // 400 - 500 would be below zero, so the height stops at 200.
    QTest::mouseMove(strip, at + QPoint(0, -500));
    EXPECT_DOUBLE_EQ(block->blockHeight(), 200);
    QTest::mouseMove(strip, at + QPoint(0, 5000));
    EXPECT_DOUBLE_EQ(block->blockHeight(), block->maxHeight());
    // The pointer is now 100 below the press, so the height is 400 + 100 = 500. Movement past
    // either limit leaves no remainder: the height follows from the distance to the press, not
    // from a sum of clamped steps.
    QTest::mouseMove(strip, at + QPoint(0, 100));
    EXPECT_DOUBLE_EQ(block->blockHeight(), 500);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, at + QPoint(0, 100));
    EXPECT_FALSE(block->isResizing());
    ASSERT_TRUE(test::waitUntil([&] { return block->body()->height() == 500; }));
    // Nothing is written by a resize.
    EXPECT_FALSE(nodeCanvasData("c").contains("viewport"));
}

TEST_F(CanvasBlockTest, ADecorationScaledOnTheCanvasReachesTheNoteAndUndoBringsItBack) {
    Json data = oneCard();
    // Besides the usual fields, the decoration carries an extra tint colour and a key that this
    // build does not know, to show that scaling rewrites the scale and leaves the rest in place.
    data["decorations"] = Json::array({Json::parse(
        R"({"id":"cdeco-1","kind":"sticker","resource_id":"star","anchor":{"block_id":null,"rel":"free","dx":60,"dy":200},"transform":{"scale":1,"rotation":0,"z_index":0,"opacity":1},"locked":false,"extras":{"tint_color":"#E53935"},"from_newer_build":true})")});
    data["viewport"] = Json::parse(R"({"x":0,"y":0,"zoom":1,"embed_height":420})");
    open({para("a", "before"), canvasBlock("c", data), para("b", "after")});
    CanvasBlockComponentState *block = blockOf("c");
    ASSERT_TRUE(block);
    activateWithDoubleClick(block);
    InfiniteCanvasWidget *canvas = block->canvas();
    ASSERT_TRUE(test::waitUntil([&] { return canvas->isVisible() && canvas->width() > 0; }));
    // The decoration is selected through the state, and setState then announces the change, so
    // that the scale handle is there to be grabbed.
    canvas->state().selectedDecorationIds.insert(QStringLiteral("cdeco-1"));
    canvas->state().setState();
    const auto placed = canvas->decorationLayer().visibleDecorations();
    ASSERT_EQ(placed.size(), 1);
    const QRectF screen = placed[0].screen;
    const QPoint handle = CanvasDecorationLayer::scaleHandleCenter(screen, 0).toPoint();
    // The target lies on the line from the top left corner through the handle, three times as far
    // out. A handle 50 px right and 50 px down would be dragged to 150 and 150, which makes the
    // scale 3.
    const QPoint to = (screen.topLeft() + 3 * (QPointF(handle) - screen.topLeft())).toPoint();
    QTest::mousePress(canvas, Qt::LeftButton, {}, handle);
    QTest::mouseMove(canvas, to);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    // Waiting for more than 2.5 skips smaller values that may be stored during the drag. The exact
    // check allows 0.1, because the handle and the target are rounded to whole pixels.
    ASSERT_TRUE(test::waitUntil(
        [&] { return nodeCanvasData("c").at("decorations").at(0).at("transform").at("scale").get<double>() > 2.5; }));
    const Json stored = storedCanvasData().at("decorations").at(0);
    EXPECT_NEAR(stored.at("transform").at("scale").get<double>(), 3, 0.1);
    EXPECT_EQ(stored.at("from_newer_build"), true) << "keys of a newer build stay";
    EXPECT_EQ(stored.at("extras").at("tint_color"), "#E53935");

    // The note's undo takes the scale back, and the canvas shows it.
    editor->state().history().undo();
    ASSERT_TRUE(test::waitUntil(
        [&] { return nodeCanvasData("c").at("decorations").at(0).at("transform").at("scale").get<double>() == 1; }));
    // As after other undos, the block is fetched again before its canvas is read. The stored value
    // and the layer's own copy must both return to scale 1.
    block = blockOf("c");
    ASSERT_TRUE(block);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return block->canvas() && block->canvas()->decorationLayer().decorations().size() == 1 &&
                   block->canvas()->decorationLayer().decorations()[0].transform.scale() == 1;
        }));
}

// A stored note of one canvas block between two paragraphs, as the draft codec stores it.
QString draftWithCanvas(const Json &canvasData) {
    // The blocks are stored by id and their order comes from "root". In the draft the canvas lies
    // under "content" as "canvas_data", not under the node's metadata key "canvasData".
    Json blocks = Json::object();
    blocks["a"] = Json::parse(R"({"id":"a","type":"paragraph","content":{"text":"before","spans":[]}})");
    blocks["c"] = Json{{"id", "c"}, {"type", "canvas"}, {"content", Json{{"canvas_data", canvasData}}}};
    blocks["b"] = Json::parse(R"({"id":"b","type":"paragraph","content":{"text":"after","spans":[]}})");
    Json draft = Json::parse(R"({"format":"qxnote.draft","schema_version":1,"payload_kind":"blocks_v1_sub","updated_at":0})");
    draft["doc"] = Json{{"root", Json::array({"a", "c", "b"})}, {"blocks", blocks}};
    return QString::fromStdString(draft.dump());
}

TEST_F(CanvasBlockTest, AHugeCanvasOpensWithoutFreezingAndIsSavedWhole) {
    // 5,000 cards, three of them a million characters long, cards and decorations with
    // numbers no view can use (null where a NaN was written, infinities, 1e308).
    Json nodes = Json::array();
    const std::string million(1'000'000, 'x');
    // The cards form rows of 100 with steps of 220 and 140, so cards of 200 by 120 do not overlap.
    // Card 4999 stands at x 99 * 220 = 21780 and y 49 * 140 = 6860. The remainder 7 of 2000 picks
    // cards 7, 2007 and 4007 for the long text.
    for (int i = 0; i < 5000; ++i) {
        Json n{{"id", "n_" + std::to_string(i)}, {"type", "text"}, {"x", (i % 100) * 220}, {"y", (i / 100) * 140},
               {"width", 200}, {"height", 120}, {"text", i % 2000 == 7 ? million : "card " + std::to_string(i)}};
        nodes.push_back(std::move(n));
    }
    // Finite as doubles, but adding to or multiplying such values can overflow to infinity, which
    // the fitting of the view has to withstand.
    nodes[11]["x"] = 1e308;
    nodes[12]["width"] = 1e308;
    Json decorations = Json::array();
    // The scales are pasted in as raw JSON text, so null, a number and a string can share one
    // loop. The last one starts with a quote, which would break the JSON if it were used in the
    // id; that decoration gets the id "cdeco-s".
    for (const char *scale : {"null", "1e308", "0", "-3", "\"NaN\""})
        decorations.push_back(Json::parse(std::string(R"({"id":"cdeco-)") + (scale[0] == '"' ? "s" : scale) +
                                          R"(","kind":"sticker","resource_id":"star","anchor":{"block_id":null,"rel":"free","dx":10,"dy":10},"transform":{"scale":)" +
                                          scale + R"(,"rotation":0,"z_index":0,"opacity":1},"locked":false})"));
    Json data{{"version", 2}, {"nodes", nodes}, {"edges", Json::array()}, {"decorations", decorations}};
    data["viewport"] = Json::parse(R"({"x":0,"y":0,"zoom":null})");
    const QString draft = draftWithCanvas(data);

    // The clock starts after the draft has been built and dumped, so it measures the opening and
    // not the preparation.
    QElapsedTimer opened;
    opened.start();
    open({}, draft);
    CanvasBlockComponentState *block = blockOf("c");
    ASSERT_TRUE(block) << "the note did not show its canvas within the time-out";
    // Odd numbers must not make the canvas unreadable, unlike the wrong type in the damaged canvas
    // above. Otherwise the block would show the notice instead of the cards.
    ASSERT_FALSE(block->data().isUnreadable()) << block->data().readError().toStdString();
    EXPECT_EQ(block->data().nodes.size(), 5000);
    // The preview has been fitted and painted once.
    ASSERT_TRUE(test::waitUntil([&] { return block->canvas()->state().repaintCounter > 0 || block->canvas()->isVisible(); }));
    QApplication::processEvents();
    EXPECT_LT(opened.elapsed(), 60000) << "opening took " << opened.elapsed() << " ms";
    // Taken before the draft is emitted, so the comparison below sets the node as loaded against
    // what is written out, value for value.
    const Json readBack = nodeCanvasData("c");
    // Saved as it was read: nothing lost, nothing made up.
    const Json saved = storedCanvasData();
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved.at("nodes").size(), 5000u);
    EXPECT_EQ(saved.at("nodes").at(7).at("text").get<std::string>().size(), million.size());
    EXPECT_EQ(saved, readBack);
    EXPECT_EQ(saved.at("decorations").size(), decorations.size());

    // Opened for editing and left again, every card and decoration is still there.
    QElapsedTimer edited;
    // Leaving is part of the measured time, since it fits the view over all 5,000 cards and stores
    // the result.
    edited.start();
    activateWithDoubleClick(block);
    clickOutside();
    ASSERT_TRUE(test::waitUntil([&] { return !block->isActive(); }));
    EXPECT_LT(edited.elapsed(), 60000) << "editing took " << edited.elapsed() << " ms";
    const Json after = storedCanvasData();
    ASSERT_EQ(after.at("nodes").size(), 5000u);
    // The three long texts are compared in full, so a shortened or altered text is found even when
    // the number of cards is right.
    for (int i : {7, 2007, 4007})
        EXPECT_EQ(after.at("nodes").at(i).at("text").get<std::string>(), million) << i;
    EXPECT_EQ(after.at("nodes").at(4999).at("text"), "card 4999");
    EXPECT_EQ(after.at("decorations").size(), decorations.size());
    // The zoom was stored as null, and get<double>() throws on null, so this also checks that
    // leaving has put a real number in its place.
    EXPECT_TRUE(std::isfinite(after.at("viewport").at("zoom").get<double>()));
    EXPECT_GE(after.at("viewport").at("embed_height").get<double>(), 200);
}

TEST(CanvasBlockHeights, FitZoomBoundsAndFitHeight) {
    // The expected values match (width - 80) / content width, kept between 0.1 and 1. 1000 / 100 =
    // 10 is cut to 1, 500 / 1000 gives 0.5, and 420 / 100000 is raised to 0.1. The height does not
    // limit the zoom: content 800 high in a view of 100 still gets 1.
    EXPECT_DOUBLE_EQ(CanvasBlockComponentState::previewFitZoom(1080, 100, 100, 800), 1.0);
    EXPECT_DOUBLE_EQ(CanvasBlockComponentState::previewFitZoom(580, 100, 1000, 800), 0.5);
    EXPECT_DOUBLE_EQ(CanvasBlockComponentState::previewFitZoom(500, 100, 100000, 800), 0.1);
    CanvasData flat;
    CanvasNode n;
    n.x = 0;
    n.y = 0;
    // A card without width gives bounds without an area, and these count as no bounds, just as for
    // a canvas without cards.
    n.width = 0;
    n.height = 50;
    flat.nodes.append(n);
    EXPECT_FALSE(CanvasBlockComponentState::nodeBounds(flat));
    EXPECT_FALSE(CanvasBlockComponentState::nodeBounds(CanvasData()));
    // The list holds a copy of the first card, so changing n makes a second one from x 10 to 110.
    // The result starts at 0 and not at 10: the card without width still takes part in the union,
    // and only the total has to have an area.
    n.width = 100;
    n.x = 10;
    flat.nodes.append(n);
    EXPECT_EQ(*CanvasBlockComponentState::nodeBounds(flat), QRectF(0, 0, 110, 50));
}

// While the canvas is edited it holds the focus: the editor's flag and the pane's are on and the
// document shows no selection; leaving the canvas, or the editor going away, turns them off.
TEST_F(CanvasBlockTest, EditingTheCanvasHoldsTheEmbeddedFocusUntilItIsLeft) {
    open({para("a", "before"), canvasBlock("c", oneCard()), para("b", "after")});
    CanvasBlockComponentState *block = blockOf("c");
    ASSERT_TRUE(block);
    // The caret is set first, so that its absence during editing shows that activating the canvas
    // removed it.
    editor->state().composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition("a", TextNodePosition(3))));
    EXPECT_FALSE(editor->embeddedFocus().active().value());
    EXPECT_FALSE(paneFlag.value());

    activateWithDoubleClick(block);
    EXPECT_TRUE(editor->embeddedFocus().active().value());
    EXPECT_TRUE(paneFlag.value());
    // The focus may arrive after the block has become active, and it may rest on a widget inside
    // the canvas, so the check accepts descendants too.
    ASSERT_TRUE(test::waitUntil([&] { return block->canvas() && block->canvas()->isAncestorOf(QApplication::focusWidget()); }));
    EXPECT_FALSE(editor->state().composer()->selection()) << "the document keeps no selection while the canvas is edited";

    clickOutside();
    ASSERT_TRUE(test::waitUntil([&] { return !block->isActive(); }));
    EXPECT_FALSE(editor->embeddedFocus().active().value());
    EXPECT_FALSE(paneFlag.value());

    activateWithDoubleClick(block);
    ASSERT_TRUE(paneFlag.value());
    // The editor is destroyed while the canvas is still being edited, without the usual leaving.
    // The block pointer is dead from here on, but the pane's flag belongs to the fixture and can
    // still be read.
    editor.reset();
    EXPECT_FALSE(paneFlag.value()) << "a closed editor leaves the pane's chrome usable";
}

} // namespace canvas_block_test
} // namespace zd
