// Side drops and board drops in the real editor: a column added beside a row of columns on
// either side, the blocks that may not take part, a card carried from one board to another,
// the board's highlight during a drag, the first-use hint and the grip check after a drop.
#include "block_drag_editor_fixture.h"

#include "core/editor/block_drag_controller.h"
#include "core/editor/section_membership.h"
#include "views/editor/block_drag_layout_provider.h"
#include "views/editor/block_drag_session.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/section_rows.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/requests.h"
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
namespace block_drag_drops_test {

using namespace folivane;
// Drags blocks in a real editor and checks what the document holds afterwards: the order of the
// blocks, their column or position records and the children their section lists. A test opens a
// small document, waits until the row or board is laid out, and then drags through dragBlock or
// with pointer events of its own. With false as its last argument dragBlock leaves the drag under
// way, so the test can look at the target on offer before it releases or cancels. The loops drop
// the editor after each case, so no drag or layout carries over.
DocumentNodePtr block(const QString &id, const char *spatial = nullptr) { return test::dragTestBlock(id, spatial); }

class BlockDragDropsTest : public test::BlockDragEditorFixture {
protected:
    // The rectangle around all the members, used to aim beside the whole row instead of beside one
    // column. The first member replaces the null rectangle, and an empty list leaves it null.
    QRectF row(const QStringList &members) {
        QRectF out;
        for (const QString &id : members)
            out = out.isNull() ? rect(id) : out.united(rect(id));
        return out;
    }
    // Gives -1 for a block without a record and for a record without a column, so neither can be
    // mistaken for the first column, 0.
    int column(const QString &id) {
        const Json record = spatial(id);
        return record.is_object() ? record.value("column", -1) : -1;
    }
};

// On the right p9 takes column 2 and the others stay. On the left it takes column 0, so a moves
// from 0 to 1 and b from 1 to 2.
TEST_F(BlockDragDropsTest, ABlockBesideARowOfColumnsBecomesANewColumnOnThatSide) {
    struct Row {
        const char *name;
        bool right;
        QStringList order;
        std::vector<int> columns; // a, b, p9
    };
    for (const Row &r : {Row{"right", true, {"a", "b", "p9"}, {0, 1, 2}}, Row{"left", false, {"p9", "a", "b"}, {1, 2, 0}}}) {
        SCOPED_TRACE(r.name);
        open({block("p0"), test::sectionHeader(R"({"layout": "columns", "column_count": 2, "children": ["a", "b"]})"),
              block("a", R"({"column": 0})"), block("b", R"({"column": 1})"), block("p9")});
        waitForRow();
        const QRectF shown = row({"a", "b"});
        // The two sides are aimed at differently: 20 pixels inside the row's right edge, but 16
        // pixels outside its left edge.
        const QPointF beside(r.right ? shown.right() - 20 : shown.left() - 16, shown.center().y());
        // The pointer first moves sideways at p9's own height and only then up to the row, so it
        // arrives at the side already at the right x.
        dragBlock("p9", {QPointF(beside.x(), rect("p9").center().y()), beside});
        EXPECT_EQ(orderOf({"s", "a", "b", "p9"}), QStringList({"s"}) + r.order);
        EXPECT_EQ(column("a"), r.columns[0]);
        EXPECT_EQ(column("b"), r.columns[1]);
        EXPECT_EQ(column("p9"), r.columns[2]);
        EXPECT_EQ(attrs().value("column_count", 0), 3);
        // The children list is the same for both sides, with the new member last; which side it
        // went to shows in the document order and the columns.
        EXPECT_EQ(children("s"), QStringList({"a", "b", "p9"}));
        editor.reset();
    }
}

// b leaves its column empty while a new one opens on the left. The new column takes 0, a and a2
// move from 0 to 1, and the emptied column goes, so the count stays 2.
TEST_F(BlockDragDropsTest, TheOnlyMemberOfTheSecondColumnDroppedOnTheLeftLeadsTheRow) {
    open({block("p0"), test::sectionHeader(R"({"layout": "columns", "column_count": 2, "children": ["a", "a2", "b"]})"),
          block("a", R"({"column": 0})"), block("a2", R"({"column": 0})"), block("b", R"({"column": 1})"), block("p9")});
    waitForRow();
    const QRectF shown = row({"a", "a2", "b"});
    // Leaves the row at b's height first and then climbs along its left side to just below the
    // top.
    dragBlock("b", {QPointF(shown.left() - 10, rect("b").center().y()), QPointF(shown.left() - 10, shown.top() + 10)});
    EXPECT_EQ(orderOf({"a", "a2", "b"}), QStringList({"b", "a", "a2"}));
    EXPECT_EQ(column("b"), 0);
    EXPECT_EQ(column("a"), 1);
    EXPECT_EQ(column("a2"), 1);
    EXPECT_EQ(attrs().value("column_count", 0), 2);
}

// Each case would be an ordinary side drop but for one thing: a blank neighbour, a block that
// already belongs to a column section, or a row whose three columns all stay filled.
TEST_F(BlockDragDropsTest, NoSideDropIsOfferedForBlocksThatMayNotTakePart) {
    struct Row {
        const char *name;
        QString dragged, beside;
    };
    const Row rows[] = {
        {"beside a blank line", "p2", "blank"},
        {"a member of a column section beside a plain block", "a", "p2"},
        {"beside a row whose three columns all keep members", "p2", "b"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        open({block("p1"), test::sectionBlock("blank", ""),
              test::sectionHeader(R"({"layout": "columns", "column_count": 3, "children": ["a", "b", "c"]})"),
              block("a", R"({"column": 0})"), block("b", R"({"column": 1})"), block("c", R"({"column": 2})"), block("p2"),
              block("p3")});
        waitForRow();
        // For the row of columns the target is the whole row, so the pointer goes to its outer
        // edge and not to the edge of b.
        const QRectF target = r.beside == "b" ? row({"a", "b", "c"}) : rect(r.beside);
        const QPointF beside(target.right() - 20, target.center().y());
        dragBlock(r.dragged, {QPointF(beside.x(), rect(r.dragged).center().y()), beside}, false);
        // Makes sure the drag really runs; without it a drag that never started would also offer
        // no side drop.
        EXPECT_TRUE(drag().isDragging());
        EXPECT_FALSE(drag().sideDrop().has_value());
        drag().cancelDrag();
        editor.reset();
    }
}

// Follows the highlight through entering, leaving, returning and dropping, then checks what the
// session remembers about the dropped card.
TEST_F(BlockDragDropsTest, TheBoardUnderADragLightsUpUntilTheDrop) {
    open({block("p1"), test::sectionHeader(R"({"layout": "free", "children": ["c1"]})"),
          block("c1", R"({"x": 0, "y": 0, "w": 320})"), block("p9")});
    // The geometry is empty until the board has been laid out, and the line below dereferences it.
    ASSERT_TRUE(test::waitUntil([&] { return view().documentLayout().freeRegionGeometry("s").has_value(); }));
    const QRectF region = view().documentLayout().freeRegionGeometry("s")->region;
    // Board geometry is in document coordinates while the drag takes global ones, so the point
    // passes through the viewport on the way.
    const QPointF onBoard = view().viewport()->mapToGlobal(
        view().documentToViewport(QPointF(region.left() + region.width() * 0.7, region.center().y())));
    DropTargetSectionNotifier &lit = editor->blockDrag().dropTargetSection();
    int told = 0;
    lit.addListener([&] { ++told; });
    dragBlock("p1", {onBoard}, false);
    EXPECT_EQ(lit.value(), std::optional<QString>("s"));
    // Keeps the x and changes only the height, to that of p9 below the board, so leaving the board
    // is the only change.
    drag().routePointerEvent(kPointer, Move::move, QPointF(onBoard.x(), rect("p9").center().y()));
    EXPECT_EQ(lit.value(), std::nullopt) << "off the board again";
    drag().routePointerEvent(kPointer, Move::move, onBoard);
    drag().routePointerEvent(kPointer, Move::up, onBoard);
    EXPECT_EQ(lit.value(), std::nullopt);
    // One notice for each change: lit on entering, off on leaving, lit on returning and off at the
    // drop. Moves that keep the same target must not add to it.
    EXPECT_EQ(told, 4);
    EXPECT_EQ(children("s"), QStringList({"c1", "p1"}));

    // The grip check after the drop knows the card and lets it be while it is clear.
    BlockDragSession &session = editor->blockDrag();
    // The pending check is filed under the section's id and remembers which card was dropped
    // there.
    ASSERT_TRUE(session.pendingDropGaps().contains("s"));
    EXPECT_EQ(session.pendingDropGaps().value("s").cardId, "p1");
    const Json stored = spatial("p1");
    session.checkDropGripGap("s");
    EXPECT_EQ(spatial("p1"), stored);
    // A check that finds nothing to correct keeps the entry, so a later one can still act on it.
    EXPECT_TRUE(session.pendingDropGaps().contains("s"));
    // Once the user moved the card it is not corrected any more.
    Json moved = stored;
    // 80 pixels to the right, so the record no longer matches the position remembered at the drop.
    moved["x"] = stored.value("x", 0.0) + 80;
    // Goes through the editor as an edit request, as a change by the user would, instead of
    // altering the node directly.
    editor->state().editor()->execute(
        EditRequests{std::make_shared<ReplaceNodeRequest>("p1", withSpatialRecord(doc().getNodeById("p1"), moved))});
    session.checkDropGripGap("s");
    EXPECT_FALSE(session.pendingDropGaps().contains("s"));
    EXPECT_EQ(spatial("p1"), moved);
}

// The board under the drag is drawn lit: an accent border around it until the pointer leaves.
TEST_F(BlockDragDropsTest, TheBoardUnderADragIsDrawnWithAnAccentBorder) {
    open({block("p1"), test::sectionHeader(R"({"layout": "free", "children": ["c1"]})"),
          block("c1", R"({"x": 0, "y": 0, "w": 320})"), block("p9")});
    ASSERT_TRUE(test::waitUntil([&] { return view().documentLayout().freeRegionGeometry("s").has_value(); }));
    const QRectF region = view().documentLayout().freeRegionGeometry("s")->region;
    // The darkest pixel along the board's top edge, right of its cards.
    auto edgeGray = [&] {
        // Repaints before taking the picture, so the shot shows the current drag state and not an
        // earlier frame.
        view().viewport()->repaint();
        const QImage shot = view().viewport()->grab().toImage();
        const QPoint from = view().documentToViewport(QPointF(region.right() - 60, region.top())).toPoint();
        int darkest = 255;
        // Looks at four pixel rows around the edge, from one above to two below, because the
        // border may fall on any of them after rounding.
        for (int dy = -1; dy <= 2; ++dy)
            darkest = std::min(darkest, qGray(shot.pixel(from.x(), from.y() + dy)));
        return darkest;
    };
    // The tests ask for more than 200 when quiet and less than 170 when lit; the gap between them
    // keeps small differences in drawing from deciding the result.
    EXPECT_GT(edgeGray(), 200) << "a quiet board shows no border";
    const QPointF onBoard = view().viewport()->mapToGlobal(
        view().documentToViewport(QPointF(region.left() + region.width() * 0.7, region.center().y())));
    dragBlock("p1", {onBoard}, false);
    ASSERT_EQ(editor->blockDrag().dropTargetSection().value(), std::optional<QString>("s"));
    EXPECT_LT(edgeGray(), 170) << "lit while the drop would land on it";
    drag().routePointerEvent(kPointer, Move::move, QPointF(onBoard.x(), rect("p9").center().y()));
    EXPECT_GT(edgeGray(), 200) << "off the board again";
    drag().cancelDrag();
}

// The grip check runs by itself once the board has measured its cards after the drop.
TEST_F(BlockDragDropsTest, TheGripCheckRunsWhenTheBoardMeasuresItsCards) {
    open({block("p1"), test::sectionHeader(R"({"layout": "free", "children": ["c1"]})"),
          block("c1", R"({"x": 40, "y": 0, "w": 320})"), block("p9")});
    ASSERT_TRUE(test::waitUntil([&] { return view().documentLayout().freeRegionGeometry("s").has_value(); }));
    // A drop whose card has been moved since: the check lets it be and forgets it.
    BlockDragSession &session = editor->blockDrag();
    // Entered by hand instead of by a drop. The remembered x is 200 while the card's record says
    // 40, so the check must take the card as moved since.
    session.pendingDropGaps().insert("s", PendingDropGap{editor->state().clock().nowMs(), FreeCardBox(200, 0, 320), "c1"});
    // The card grows by a few lines: the board measures it anew.
    const DocumentNodePtr c1 = doc().getNodeById("c1");
    // The new text has 252 characters and wraps over several lines, which changes the height. The
    // old metadata is passed along, so the card's position record survives the replacement.
    editor->state().editor()->execute(EditRequests{std::make_shared<ReplaceNodeRequest>(
        "c1", std::make_shared<ParagraphNode>("c1", AttributedText(QString("A card of many words ").repeated(12)), c1->metadata()))});
    EXPECT_TRUE(test::waitUntil([&] {
        // Lays the view out at each poll, so the measuring that triggers the check does happen
        // while the test waits.
        view().ensureLaidOut();
        return !session.pendingDropGaps().contains("s");
    })) << "the measured heights ran the check";
    // The card must stay where its record put it and not go back to the remembered 200.
    EXPECT_EQ(spatial("c1"), Json::parse(R"({"x": 40, "y": 0, "w": 320})"));
}

// Uses mouse events sent to the viewport instead of dragBlock, so the press, the moves and the
// release take the path of a real mouse.
TEST_F(BlockDragDropsTest, ACardCarriedToAnotherBoardKeepsItsWidthAndLeavesTheFirst) {
    // Builds a header with an id of its own, since this document needs two boards, s and t.
    const auto header = [](const QString &id, const char *attrs) {
        return std::make_shared<ParagraphNode>(id, AttributedText(QStringLiteral("\u200b")),
                                               QVariantMap{{"qxBlockType", "spatial_section"},
                                                           {"sectionAttrs", jsonVariant(Json::parse(attrs))},
                                                           {"isDeletable", false}});
    };
    open({block("p0"), header("s", R"({"layout": "free", "children": ["c1", "c2"]})"),
          block("c1", R"({"x": 0, "y": 0, "w": 240, "color": "red"})"), block("c2", R"({"x": 400, "y": 0, "w": 240})"),
          block("p5"), block("p6"), block("p7"), header("t", R"({"layout": "free", "children": ["d1"]})"),
          block("d1", R"({"x": 0, "y": 0, "w": 320})"), block("p9")});
    SingleColumnDocumentLayout &layout = view().documentLayout();
    ASSERT_TRUE(test::waitUntil([&] { return layout.freeRegionGeometry("s") && layout.freeRegionGeometry("t"); }));
    view().ensureLaidOut();
    const QRectF card = layout.freeRegionGeometry("s")->cardRects.value("c1");
    const QRectF other = layout.freeRegionGeometry("t")->region;
    // Presses 12 pixels left of the card and 14 below its top, beside the card and not on its
    // text, and heads for a point 60 percent across the other board.
    const QPointF from(card.left() - 12, card.top() + 14), to(other.left() + other.width() * 0.6, other.center().y());
    // Converts the document point anew for each event, so a scroll during the drag would not shift
    // the aim. A move names no button of its own and only reports those held, as Qt expects.
    const auto send = [&](QEvent::Type type, QPointF docPoint, Qt::MouseButtons buttons) {
        const QPointF at = view().documentToViewport(docPoint);
        QMouseEvent event(type, at, view().viewport()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(view().viewport(), &event);
        QApplication::processEvents();
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Ten equal steps, the last of which lands exactly on the target, so the release happens where
    // the drag already is.
    for (int i = 1; i <= 10; ++i)
        send(QEvent::MouseMove, from + (to - from) * (i / 10.0), Qt::LeftButton);
    // The fallback is an empty target, so a missing drop fails the comparison instead of
    // dereferencing nothing.
    EXPECT_EQ(drag().sectionDrop().value_or(SectionDropTarget{}).sectionId, "t");
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_EQ(children("s"), QStringList({"c2"}));
    EXPECT_EQ(children("t"), QStringList({"d1", "c1"}));
    // The block itself has moved behind d1 in the document too, so the children list and the
    // document order agree.
    EXPECT_EQ(orderOf({"t", "d1", "c1", "p9"}), QStringList({"t", "d1", "c1", "p9"}));
    EXPECT_EQ(spatial("c1").value("w", 0.0), 240) << "the card keeps its width";
    EXPECT_EQ(spatial("c1").value("color", ""), "red") << "and its style";
}

// Two drags with the hint shown before each: the first hides it and records that, the second must
// not record it again.
TEST_F(BlockDragDropsTest, TheFirstDragDismissesTheHintOnce) {
    open({block("p1"), block("p2")});
    BlockDragSession &session = editor->blockDrag();
    int recorded = 0;
    session.onBlockDragHintShown = [&] { ++recorded; };
    session.setBlockDragHintVisible(true);
    // Aims one pixel above the lower edge of p2, so p1 lands after it; the second drag then takes
    // p2 past p1 in the same way.
    dragBlock("p1", {QPointF(rect("p1").left() + 10, rect("p2").bottom() - 1)});
    EXPECT_FALSE(session.blockDragHintVisible());
    EXPECT_TRUE(session.blockDragHintDismissed());
    session.setBlockDragHintVisible(true);
    dragBlock("p2", {QPointF(rect("p2").left() + 10, rect("p1").bottom() - 1)});
    EXPECT_EQ(recorded, 1) << "the setting is recorded once";
}

} // namespace block_drag_drops_test
} // namespace zd
