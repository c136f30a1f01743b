// Block drags in the real editor, driven through the editor's drag controller with global
// positions taken from the laid-out blocks: a move between blocks, Escape, side drops that
// make a column section, a column section emptied by a move, a group dropped on a free board,
// and a free card pulled off its board into the flow.
#include "block_drag_editor_fixture.h"

#include "core/editor/block_drag_controller.h"
#include "core/editor/section_membership.h"
#include "views/editor/block_drag_layout_provider.h"
#include "views/editor/block_drag_session.h"
#include "views/editor/free_region_queries.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/section_rows.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/wait_until.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace zd {
namespace block_drag_test {

using namespace folivane;
DocumentNodePtr block(const QString &id, const char *spatial = nullptr) { return test::dragTestBlock(id, spatial); }

class BlockDragEditorTest : public test::BlockDragEditorFixture {
protected:
    // Layout rectangles are in document coordinates, whereas the drag controller expects global
    // ones. Going through the viewport takes the current scroll position into account.
    QPointF globalOf(QPointF doc) { return view().viewport()->mapToGlobal(view().documentToViewport(doc)); }
    // Ids in document order. A section made by a drop gets its id at run time, so tests find it
    // here.
    QStringList headers() {
        QStringList out;
        for (const auto &node : doc().nodes())
            if (isSectionHeader(node))
                out.push_back(node->id());
        return out;
    }
    size_t undoSteps() { return editor->state().history().undoStack().size(); }
    // The stored note as the undo history sees it; a stripped member record counts as none.
    QString content() {
        // Two captures of the same note have to compare equal, so the update stamp is left out.
        // The removal matches just an `attrs` that holds nothing but an empty `spatial`; a block
        // with further attributes keeps its text.
        return EditorSnapshotHistory::draftWithoutUpdateStamp(editor->state().history().captureDraftJsonForSnapshot())
            .remove(QStringLiteral(",\"attrs\":{\"spatial\":null}"));
    }
    // One undo puts back exactly `before`.
    ::testing::AssertionResult oneUndoRestores(const QString &before) {
        // A single undo is made and then the content is polled for up to two seconds. If a drag
        // had left two undo steps, the first undo would not get back to `before` and the check
        // would fail, with both texts in the message.
        editor->state().history().undo();
        auto r = test::waitUntil([&] { return content() == before; }, std::chrono::milliseconds(2000));
        if (!r) return r << "\nbefore " << before.toStdString() << "\nafter  " << content().toStdString();
        return r;
    }
    // Gives a null Json when the block or the entry is missing. Comparing that with an expected
    // record simply fails, but calling `value()` on it throws, so the record has to exist for
    // those checks.
    Json recordOf(const QString &id, const char *key) {
        const auto node = doc().getNodeById(id);
        const Json *j = node ? variantJson(node->getMetadataValue(QString::fromLatin1(key))) : nullptr;
        return j ? *j : Json();
    }
    bool hasMemberRecord(const QString &id) { return spatialRecordOf(doc().getNodeById(id)).has_value(); }
};

TEST_F(BlockDragEditorTest, ABlockDroppedAboveTheFirstMovesThereAsOneUndoStep) {
    open({block("p1"), block("p2"), block("p3")});
    // Compared as a difference, so the checks hold whatever number of steps opening the note
    // leaves behind.
    const size_t steps = undoSteps();
    const double x = rect("p3").left() + 10;
    // The pointer passes over p2 before it reaches the upper part of p1, so the target has to
    // follow it and the last one counts.
    dragBlock("p3", {QPointF(x, rect("p2").center().y()), QPointF(x, rect("p1").top() + 2)});
    EXPECT_EQ(orderOf({"p1", "p2", "p3"}), QStringList({"p3", "p1", "p2"}));
    EXPECT_EQ(undoSteps(), steps + 1) << "one step for the whole move";
    // The document order was checked above; this makes sure that the layout has followed it.
    EXPECT_LT(rect("p3").top(), rect("p1").top()) << "and shown there";
    EXPECT_FALSE(drag().isDragging());
    editor->state().history().undo();
    ASSERT_TRUE(test::waitUntil([&] { return orderOf({"p1", "p2", "p3"}) == QStringList({"p1", "p2", "p3"}); }))
        << "the undo step puts the block back";
}

TEST_F(BlockDragEditorTest, EscapeDuringADragEndsItWithNothingMoved) {
    open({block("p1"), block("p2"), block("p3")});
    const size_t steps = undoSteps();
    const QRectF from = rect("p3");
    // The controller is driven by hand because `dragBlock` runs through to the release, and Escape
    // has to come in the middle. All events carry the same pointer id, so they belong to one drag.
    drag().startDrag("p3", QPointF(from.left() + 10, from.center().y()), kPointer);
    drag().routePointerEvent(kPointer, Move::move, QPointF(from.left() + 10, rect("p1").top() + 2));
    // Without a target the block would stay put anyway, and the checks at the end would say
    // nothing about Escape.
    ASSERT_TRUE(drag().dropIndex().has_value()) << "a target was found";
    QTest::keyClick(editor->inputWidget(), Qt::Key_Escape);
    EXPECT_FALSE(drag().isDragging());
    // The button is still down when Escape is pressed, so its release follows later at a place
    // that was a valid target. It must not move the block after all.
    drag().routePointerEvent(kPointer, Move::up, QPointF(from.left() + 10, rect("p1").top() + 2));
    QApplication::processEvents();
    EXPECT_EQ(orderOf({"p1", "p2", "p3"}), QStringList({"p1", "p2", "p3"}));
    EXPECT_EQ(undoSteps(), steps);
}

TEST_F(BlockDragEditorTest, AParagraphDroppedBesideAnotherMakesATwoColumnSection) {
    struct Row {
        const char *name;
        bool right;
        QStringList order;
        // The column of the block that stays. The dropped one gets the other, 1 - targetColumn: on
        // the right side p1 has 0 and p2 has 1, on the left side the reverse.
        int targetColumn;
    };
    for (const Row &r : {Row{"right side", true, {"p1", "p2", "p3"}, 0}, Row{"left side", false, {"p2", "p1", "p3"}, 1}}) {
        SCOPED_TRACE(r.name);
        // p2 starts as the last block, with p3 between it and its target. The move therefore has
        // to change the order as well as make the section.
        open({block("p1"), block("p3"), block("p2")});
        const QString before = content();
        const QRectF target = rect("p1");
        // The right side is reached 20 px inside the block's right edge, the left side 20 px
        // outside its left edge. The height is the middle of the block, away from the edges that
        // stand for a place above or below.
        const QPointF beside(r.right ? target.right() - 20 : target.left() - 20, target.center().y());
        const double startX = rect("p2").left() + 10;
        // The first step goes over p3 and also 40 px towards the wanted side.
        dragBlock("p2", {QPointF(startX + (r.right ? 40 : -40), rect("p3").center().y()), beside});
        const QStringList made = headers();
        // Stops here if no section was made, since `front()` on an empty list is not allowed.
        ASSERT_EQ(made.size(), 1) << "one new section";
        EXPECT_EQ(orderOf({made.front(), "p1", "p2", "p3"}), QStringList({made.front()}) + r.order)
            << "the header stands before the two, the dropped block on its side of the target";
        EXPECT_EQ(children(made.front()), r.right ? QStringList({"p1", "p2"}) : QStringList({"p2", "p1"}));
        EXPECT_EQ(recordOf("p1", "qxSpatial"), Json({{"column", r.targetColumn}}));
        EXPECT_EQ(recordOf("p2", "qxSpatial"), Json({{"column", 1 - r.targetColumn}}));
        EXPECT_EQ(recordOf(made.front(), "sectionAttrs").value("column_count", 0), 2);
        // p3 was merely passed over and must not be drawn into the section.
        EXPECT_FALSE(hasMemberRecord("p3"));
        EXPECT_TRUE(oneUndoRestores(before)) << "one undo step takes the section away again";
        // Ends this run's editor before the next run opens its own, so no state or selection is
        // carried over.
        editor.reset();
    }
}

TEST_F(BlockDragEditorTest, EmptyingAColumnByADragDissolvesTheSectionInOneStep) {
    open({block("p0"), test::sectionHeader(R"({"layout": "columns", "column_count": 2, "children": ["a", "b"]})"),
          block("a", R"({"column": 0})"), block("b", R"({"column": 1})"), block("p9")});
    // The columns exist on screen once the section is grouped as a row, and the path below depends
    // on a and b standing side by side.
    ASSERT_TRUE(test::waitUntil([&] {
        const SectionRowState *rows = editor->sectionRowState();
        return rows && rows->groupedSections.contains("s");
    })) << "the section is shown as a row";
    const QRectF a = rect("a"), b = rect("b");
    ASSERT_GT(b.left(), a.right()) << "side by side";
    const QString before = content();
    // Goes up over b's own column and then across to the upper part of a. b joins column 0 before
    // a, which leaves column 1 empty.
    dragBlock("b", {QPointF(b.center().x(), a.top() + 2), QPointF(a.center().x(), a.top() + 2)});
    EXPECT_TRUE(headers().isEmpty()) << "a section with one column left is dissolved";
    EXPECT_EQ(orderOf({"p0", "a", "b", "p9"}), QStringList({"p0", "b", "a", "p9"}));
    // Both records have to go, also that of a, which was not dragged. Left behind, it would name a
    // column in a section that is gone.
    EXPECT_FALSE(hasMemberRecord("a"));
    EXPECT_FALSE(hasMemberRecord("b"));
    // Covers the move, the removed header and both member records at once.
    EXPECT_TRUE(oneUndoRestores(before));
}

TEST_F(BlockDragEditorTest, TwoParagraphsDroppedOnAFreeBoardMakeOneCardAtTheDropPoint) {
    open({block("p1"), block("p2"), test::sectionHeader(R"({"layout": "free", "children": ["c1"]})"),
          block("c1", R"({"x": 0, "y": 0, "w": 320})"), block("p9")});
    ASSERT_TRUE(test::waitUntil([&] { return layout().freeRegionGeometry("s").has_value(); }));
    // The selection starts inside p1 and ends inside p2, so dragging p1 has to bring p2 along as a
    // whole block.
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection(DocumentPosition("p1", TextNodePosition(2)), DocumentPosition("p2", TextNodePosition(3))));
    QApplication::processEvents();
    const QRectF region = layout().freeRegionGeometry("s")->region;
    // At 70 percent of the width and half the height of the board, in document coordinates.
    // `globalOf` turns it into the position that the drag needs.
    const QPointF onBoard(region.left() + region.width() * 0.7, region.center().y());
    // The place is asked for before the drop, while the board is unchanged. The test compares with
    // this answer instead of fixed numbers, so it checks that the drop uses the same placement as
    // the query.
    const auto expected = FreeRegionQueries(layout()).freeSectionDropBoxAt(onBoard, std::nullopt, QPointF(12, 12));
    ASSERT_TRUE(expected.has_value());
    const QString before = content();
    const QPointF drop = globalOf(onBoard);
    // The path first passes p9 below the board and then comes back up onto it, so the target
    // changes from a place between blocks to a place on the board.
    dragBlock("p1", {QPointF(rect("p1").left() + 10, rect("p9").center().y()), drop});
    EXPECT_EQ(orderOf({"s", "c1", "p1", "p2", "p9"}), QStringList({"s", "c1", "p1", "p2", "p9"}));
    EXPECT_EQ(children("s"), QStringList({"c1", "p1", "p2"}));
    // The first block of the group carries the card's position and width. The blocks after it hold
    // `follow` and no position of their own, which keeps them in the same card.
    const Json leader = recordOf("p1", "qxSpatial");
    EXPECT_EQ(leader.value("x", -1.0), expected->first.x());
    EXPECT_EQ(leader.value("y", -1.0), expected->first.y());
    EXPECT_EQ(leader.value("w", -1.0), 320);
    EXPECT_FALSE(leader.contains("follow"));
    EXPECT_EQ(recordOf("p2", "qxSpatial"), Json({{"follow", true}})) << "the second block follows in the same card";
    const auto selection = editor->state().composer()->selection();
    ASSERT_TRUE(selection.has_value());
    // The selection before the drag began at offset 2. The start of p1 here shows that it was
    // widened to the whole block.
    EXPECT_EQ(selection->base(), DocumentPosition("p1", TextNodePosition(0))) << "the dropped group is selected whole";
    EXPECT_EQ(selection->extent().nodeId(), "p2");
    EXPECT_FALSE(editor->blockDrag().dropTargetSection().value()) << "the board's highlight is off after the drop";
    EXPECT_TRUE(oneUndoRestores(before));
}

// These drags begin as a card move on the board and become a block drag when the pointer leaves
// it. They are therefore sent as mouse events to the viewport, so that the hand-over between the
// two is tested as well.
class CardDragOutTest : public BlockDragEditorTest {
protected:
    void send(QEvent::Type type, QPointF doc, Qt::MouseButtons buttons) {
        // Converted for each event, so a document point is still hit if the view has scrolled
        // since the last step.
        const QPointF at = view().documentToViewport(doc);
        // Qt reports no button as the cause of a move; the one being held is passed in `buttons`.
        // With the latter empty, a move would look like hovering.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view().viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view().viewport(), &event);
        QApplication::processEvents();
    }
    // Presses the card's grip and moves in steps to a document point, letting go there.
    void dragGripTo(const QString &card, QPointF to) {
        // The card rectangles come from the layout, so it has to be up to date before the grip's
        // place is worked out from them.
        view().ensureLaidOut();
        const QRectF r = layout().freeRegionGeometry("s")->cardRects.value(card);
        // The grip lies outside the card, 12 px to the left of it and 14 px below its top. A press
        // on the card itself would land in its content.
        const QPointF from(r.left() - 12, r.top() + 14);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        // Ten equal steps from the grip to the target. The last one, 10 / 10, is the target
        // itself, so the release happens where the pointer already is.
        for (int i = 1; i <= 10; ++i)
            send(QEvent::MouseMove, from + (to - from) * (i / 10.0), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        view().ensureLaidOut();
    }
    // A point 2 px below the block's top, which as a drop means "before this block". The block
    // must have been laid out, as its rectangle is used unchecked.
    QPointF docTopOf(const QString &id) {
        const QRectF r = *layout().componentRect(id);
        return QPointF(r.left() + 40, r.top() + 2);
    }
};

TEST_F(CardDragOutTest, ACardDraggedFarBelowItsBoardLandsInTheFlowWithItsCaption) {
    const auto meta = [](const char *json) { return jsonVariant(Json::parse(json)); };
    // The image leads the first card and its caption follows in it, while c2 is a card of its own.
    // The section therefore keeps one member when the image leaves.
    open({block("p0"), test::sectionHeader(R"({"layout": "free", "children": ["img", "cap", "c2"]})"),
          std::make_shared<ImageNode>("img", QStringLiteral("att://missing.png"), QString(),
                                      QVariantMap{{"qxSpatial", meta(R"({"x": 0, "y": 0, "w": 320})")}}),
          std::make_shared<ParagraphNode>("cap", AttributedText(QStringLiteral("A cat")),
                                          QVariantMap{{"qxBlockType", "image_caption"}, {"_captionFor", "img"},
                                                      {"qxSpatial", meta(R"({"follow": true})")}}),
          block("c2", R"({"x": 400, "y": 0, "w": 240})"), block("p5"), block("p6"), block("p7"), block("p8"), block("p9")});
    ASSERT_TRUE(test::waitUntil([&] { return layout().freeRegionGeometry("s").has_value(); }));
    const QString before = content();
    dragGripTo("img", docTopOf("p9"));
    EXPECT_FALSE(drag().isDragging());
    // The release is just below the top of p9, so both go in front of p9 and after p8.
    EXPECT_EQ(orderOf({"s", "img", "cap", "c2", "p8", "p9"}), QStringList({"s", "c2", "p8", "img", "cap", "p9"}))
        << "the image and its caption land together where the card was let go";
    EXPECT_EQ(children("s"), QStringList({"c2"}));
    // Off the board a position or a `follow` mark has no meaning, so both blocks lose their
    // record, not just the one whose grip was pulled.
    EXPECT_FALSE(hasMemberRecord("img"));
    EXPECT_FALSE(hasMemberRecord("cap"));
    EXPECT_EQ(SectionMembership(doc()).sectionHeaderIdFor("img"), std::nullopt) << "in no section afterwards";
    EXPECT_TRUE(oneUndoRestores(before));
}

TEST_F(CardDragOutTest, TheOnlyCardPulledOffItsBoardTakesTheEmptySectionAway) {
    // c1 is the board's single card. Pulling it off leaves the section without members, unlike the
    // test above where c2 remains.
    open({block("p0"), test::sectionHeader(R"({"layout": "free", "children": ["c1"]})"),
          block("c1", R"({"x": 0, "y": 0, "w": 320})"), block("p5"), block("p6"), block("p7"), block("p8"), block("p9")});
    ASSERT_TRUE(test::waitUntil([&] { return layout().freeRegionGeometry("s").has_value(); }));
    const QString before = content();
    dragGripTo("c1", docTopOf("p9"));
    EXPECT_TRUE(headers().isEmpty()) << "no empty header is left to show a pill over nothing";
    // p8 now precedes c1, and p9 comes after it, as for any drop on the top of p9.
    EXPECT_EQ(orderOf({"p0", "c1", "p8", "p9"}), QStringList({"p0", "p8", "c1", "p9"}));
    EXPECT_FALSE(hasMemberRecord("c1"));
    EXPECT_TRUE(oneUndoRestores(before)) << "moving out and dissolving are one step";
}

TEST_F(CardDragOutTest, ACardDraggedOutAndBackInMovesNothing) {
    open({block("p0"), test::sectionHeader(R"({"layout": "free", "children": ["c1", "c2"]})"),
          block("c1", R"({"x": 0, "y": 0, "w": 320})"), block("c2", R"({"x": 400, "y": 0, "w": 240})"), block("p5"), block("p6"), block("p7"), block("p8"), block("p9")});
    ASSERT_TRUE(test::waitUntil([&] { return layout().freeRegionGeometry("s").has_value(); }));
    view().ensureLaidOut();
    const QRectF r = layout().freeRegionGeometry("s")->cardRects.value("c1");
    // The grip is pressed by hand here because `dragGripTo` lets go at its target, and this
    // pointer has to turn back first.
    const QPointF from(r.left() - 12, r.top() + 14);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, docTopOf("p9"), Qt::LeftButton);
    EXPECT_TRUE(drag().isDragging()) << "off the board the block drag carries the card";
    // 2 px from where the press was made, so the pointer is on the board again. The card has to be
    // handed back to the board's own move, or the release would still drop it into the flow.
    send(QEvent::MouseMove, from + QPointF(2, 2), Qt::LeftButton);
    EXPECT_FALSE(drag().isDragging()) << "back on the board the block drag ends";
    send(QEvent::MouseButtonRelease, from + QPointF(2, 2), Qt::NoButton);
    EXPECT_EQ(children("s"), QStringList({"c1", "c2"}));
    // The record is still there, so c1 remains a card and was not taken out of the section in the
    // meantime.
    EXPECT_TRUE(hasMemberRecord("c1"));
}

} // namespace block_drag_test
} // namespace zd

namespace zd {
namespace block_drag_test {

TEST_F(BlockDragEditorTest, EscapeWidensASelectionToWholeBlocksInItsDirectionThenClearsIt) {
    open({block("a"), block("b"), block("c")});
    auto *composer = editor->state().composer();
    // A backward selection: the base is in the last block and the extent in the first.
    composer->setSelectionWithReason(
        DocumentSelection(DocumentPosition("c", TextNodePosition(4)), DocumentPosition("a", TextNodePosition(3))));
    QApplication::processEvents();
    QTest::keyClick(editor->inputWidget(), Qt::Key_Escape);
    ASSERT_TRUE(composer->selection().has_value());
    // Each end moves outwards. The base goes from offset 4 to the end of c, and the extent from 3
    // to 0. Widening as if the selection ran forwards would swap the two ends.
    EXPECT_EQ(*composer->selection(), DocumentSelection(DocumentPosition("c", doc().getNodeById("c")->endPosition()),
                                                        DocumentPosition("a", TextNodePosition(0))))
        << "from the end of the base block back to the beginning of the extent block";
    QTest::keyClick(editor->inputWidget(), Qt::Key_Escape);
    EXPECT_FALSE(composer->selection().has_value()) << "whole blocks already: Escape clears";
}

} // namespace block_drag_test
} // namespace zd

namespace zd {
namespace block_drag_test {

TEST_F(CardDragOutTest, ACardDraggedOffItsBoardDuringAnotherDragIsIgnored) {
    open({block("p0"), test::sectionHeader(R"({"layout": "free", "children": ["c1", "c2"]})"),
          block("c1", R"({"x": 0, "y": 0, "w": 320})"), block("c2", R"({"x": 400, "y": 0, "w": 240})"), block("p5"),
          block("p6"), block("p7"), block("p8"), block("p9")});
    ASSERT_TRUE(test::waitUntil([&] { return layout().freeRegionGeometry("s").has_value(); }));
    const QRectF p0 = rect("p0");
    // Starts a block drag through the controller and leaves it running, without a release, while
    // the mouse pulls at a card.
    drag().startDrag("p0", QPointF(p0.left() + 10, p0.center().y()), kPointer);
    dragGripTo("c1", docTopOf("p9"));
    EXPECT_EQ(drag().draggedNodeId(), std::optional<QString>("p0")) << "the running drag keeps going";
    // Had the card registered its own way out, its release would later move c1 although another
    // block was being carried.
    EXPECT_FALSE(editor->blockDrag().cardDragOut().has_value());
    // Ends the first drag before the document is checked, so that neither of the two has changed
    // the board.
    drag().cancelDrag();
    EXPECT_EQ(children("s"), QStringList({"c1", "c2"}));
    EXPECT_TRUE(hasMemberRecord("c1"));
}

TEST_F(BlockDragEditorTest, ABlockMovedOutOfSightIsScrolledIntoView) {
    NodeList nodes;
    QStringList ids;
    // Forty blocks make the document higher than the viewport, which the assertion below confirms
    // before the drag relies on it.
    for (int i = 0; i < 40; ++i) {
        ids << QStringLiteral("p%1").arg(i);
        nodes.push_back(block(ids.back()));
    }
    open(nodes);
    const double viewportHeight = view().documentScrollPosition().viewportDimension();
    ASSERT_GT(layout().componentRect("p39")->bottom(), viewportHeight) << "the last block starts out of sight";
    const double x = rect("p0").left() + 10;
    // The last point lies below the visible part of the view. The controller takes plain
    // positions, so the drop can be aimed there without scrolling first.
    dragBlock("p0", {QPointF(x, rect("p20").center().y()), QPointF(x, rect("p39").bottom() - 1)});
    ASSERT_EQ(orderOf(ids).back(), "p0");
    // Polled, with the layout brought up to date on each try, since the scroll may follow the move
    // later. A scroll position above 0 shows that the view moved, and both edges have to be inside
    // it, so a block cut off at the bottom does not pass.
    ASSERT_TRUE(test::waitUntil([&] {
        view().ensureLaidOut();
        const QRectF shown = view().documentToViewport(*layout().componentRect("p0"));
        return view().documentScrollPosition().pixels() > 0 && shown.top() >= 0 && shown.bottom() <= viewportHeight;
    })) << "the moved block is shown at its new place, in view";
}

} // namespace block_drag_test
} // namespace zd

