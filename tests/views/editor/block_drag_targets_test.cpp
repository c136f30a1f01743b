// Where a block drag in the real editor looks and what it moves: the block under the pointer in
// a row of columns and on a free board, the ghost's labels, a tap on a handle, an image with its
// caption, a group dropped onto itself, column moves and exits, and a section dragged by its pill.
#include "block_drag_editor_fixture.h"

#include "core/editor/block_drag_controller.h"
#include "core/editor/section_membership.h"
#include "views/editor/block_drag_layout_provider.h"
#include "views/editor/block_drag_session.h"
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
#include <QTest>

namespace zd {
namespace block_drag_targets_test {

using namespace folivane;
// `spatial` is the JSON text of the block's member record: a column number in a row, or a place
// and width on a free board. Left null, the block belongs to no section.
DocumentNodePtr block(const QString &id, const char *spatial = nullptr) { return test::dragTestBlock(id, spatial); }

// The tests here ask the drag code directly for hits, names and sizes, or run whole drags through
// the fixture's `dragBlock` and compare the resulting document.
class BlockDragTargetsTest : public test::BlockDragEditorFixture {
protected:
    BlockDragLayoutProviderImpl &provider() { return editor->blockDragLayout(); }
    std::optional<DocumentSelection> selection() { return editor->state().composer()->selection(); }
    // Builds the selection that covers both blocks and all between them. Base and extent count in
    // the comparison, so `from` has to be the block where the selection starts. Both ids must
    // exist in the document, as the nodes are used unchecked.
    DocumentSelection whole(const QString &from, const QString &to) {
        return DocumentSelection(DocumentPosition(from, doc().getNodeById(from)->beginningPosition()),
                                 DocumentPosition(to, doc().getNodeById(to)->endPosition()));
    }
};

TEST_F(BlockDragTargetsTest, InARowOfColumnsThePointPicksTheNearerColumn) {
    // The members stand in the document column by column: a and a2 in the first, b alone in the
    // second. The shorter second column leaves empty space beside a2, which one of the rows below
    // aims at.
    open({block("p0"), test::sectionHeader(R"({"layout": "columns", "column_count": 2, "children": ["a", "a2", "b"]})"),
          block("a", R"({"column": 0})"), block("a2", R"({"column": 0})"), block("b", R"({"column": 1})"), block("p9")});
    // Rectangles are measured after the section has become a row. Before that its members would
    // not yet stand side by side and the gap would not exist.
    waitForRow();
    const QRectF a = rect("a"), a2 = rect("a2"), b = rect("b");
    ASSERT_GT(b.left(), a.right());
    // If a ended at 300 and b began at 320, the middle would be 310. The point at 308 is 8 px from
    // a and 12 px from b, the one at 312 the other way round, and 310 is a tie.
    const double middle = (a.right() + b.left()) / 2;
    struct Row {
        const char *name;
        QPointF point;
        const char *expect;
    };
    const Row rows[] = {
        {"in the gap, nearer the first column", QPointF(middle - 2, a.center().y()), "a"},
        {"in the gap, nearer the second column", QPointF(middle + 2, a.center().y()), "b"},
        {"in the middle of the gap the first column wins", QPointF(middle, a.center().y()), "a"},
        {"below the last member of a column: that member", QPointF(b.center().x(), a2.center().y()), "b"},
        {"on the second member of the first column", QPointF(a.center().x(), a2.center().y()), "a2"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const auto hit = editor->blockDrag().hitTestNodeAt(r.point);
        // Stops the test at a miss, because the next line reads the hit without a check.
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->nodeId, QString::fromLatin1(r.expect));
    }
    // This lookup goes by height alone and still has to find a plain block standing below the row.
    EXPECT_EQ(provider().hitTestNodeAtGlobalY(rect("p9").center().y())->nodeId, "p9");
}

TEST_F(BlockDragTargetsTest, NothingOnAFreeBoardIsATargetByHeight) {
    open({block("p0"), test::sectionHeader(R"({"layout": "free", "children": ["c1"]})"),
          block("c1", R"({"x": 0, "y": 0, "w": 320})"), block("p9")});
    // The board's geometry exists only after a layout pass has placed it, so the card's rectangle
    // is not read before then.
    ASSERT_TRUE(test::waitUntil([&] { return editor->editorView()->documentLayout().freeRegionGeometry("s").has_value(); }));
    EXPECT_FALSE(provider().hitTestNodeAtGlobalY(rect("c1").center().y())) << "a card moves as a card";
    // The counterpart to the line above: a plain block in the same document is found, so the empty
    // answer comes from the board and not from a lookup that finds nothing at all.
    EXPECT_EQ(provider().hitTestNodeAtGlobalY(rect("p0").center().y())->nodeId, "p0");
}

TEST_F(BlockDragTargetsTest, TheGhostNamesTheBlockAndShowsItsTextShort) {
    // Exactly at the preview's limit. 50 characters stay whole, while 51 are cut to the first 50
    // and three dots are added.
    const QString fifty(50, QChar('x'));
    NodeList nodes{std::make_shared<ParagraphNode>("h2", AttributedText("Title"), QVariantMap{{"blockType", "header2"}}),
                   std::make_shared<ParagraphNode>("code", AttributedText("int x;"),
                                                   QVariantMap{{"qxBlockType", "code_block"}, {"blockType", "code_block"}}),
                   std::make_shared<TaskNode>("task", AttributedText("Do it"), false),
                   std::make_shared<ParagraphNode>("fifty", AttributedText(fifty)),
                   std::make_shared<ParagraphNode>("long", AttributedText(fifty + "y"))};
    open(nodes);
    EXPECT_EQ(provider().nodeTypeName("h2"), "H2");
    EXPECT_EQ(provider().nodeTypeName("code"), "Paragraph") << "a custom block stored as a paragraph";
    EXPECT_EQ(provider().nodeTypeName("task"), "Task");
    // An id that is not in the document gives an empty text for both name and preview, so a block
    // that disappears during a drag needs no special case.
    EXPECT_EQ(provider().nodeTypeName("gone"), "");
    EXPECT_EQ(provider().nodePreviewText("fifty"), fifty);
    EXPECT_EQ(provider().nodePreviewText("long"), fifty + "...");
    EXPECT_EQ(provider().nodePreviewText("gone"), "");
}

TEST_F(BlockDragTargetsTest, TheContentAreaLeavesTheGuttersOut) {
    open({block("p1")});
    editor->resize(640, 700);
    // The new width reaches the provider with a later event, so the sizes are read after it
    // reports 640. The height plays no part in these checks.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto r = provider().editorGlobalRect();
        return r && r->width() == 640;
    }));
    // 640 - 542 leaves 98 px outside the content, of which 56 lie on its left.
    EXPECT_EQ(provider().contentAreaWidth(), 542);
    EXPECT_EQ(provider().contentLeftOffset(), 56);
}

TEST_F(BlockDragTargetsTest, ATapOnAHandleSelectsItsBlockOrKeepsTheGroup) {
    open({block("p1"), block("p2"), block("p3"), block("p4")});
    // An empty path means that the pointer goes down and up on the handle without moving in
    // between.
    dragBlock("p2", {});
    ASSERT_TRUE(selection());
    EXPECT_EQ(*selection(), whole("p2", "p2")) << "a tap selects the block whole";
    EXPECT_EQ(orderOf({"p1", "p2", "p3", "p4"}), QStringList({"p1", "p2", "p3", "p4"}));

    // Both ends are inside their blocks, and p2 lies between them. The tap on p2 has to find this
    // group and stretch it to the start of p1 and the end of p3, instead of replacing it with p2
    // alone.
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection(DocumentPosition("p1", TextNodePosition(3)), DocumentPosition("p3", TextNodePosition(4))));
    // Lets the changed selection reach whatever listens to it before the handle is pressed.
    QApplication::processEvents();
    dragBlock("p2", {});
    EXPECT_EQ(*selection(), whole("p1", "p3")) << "a tap in a selected group keeps the group, widened to whole blocks";
}

TEST_F(BlockDragTargetsTest, AnImageKeepsItsCaptionAndAGroupDroppedOnItselfStays) {
    // The caption is an ordinary paragraph tied to its image by `_captionFor`. The drag has to
    // respect that tie in both directions: nothing goes between the two, and the image does not
    // leave alone.
    open({block("p1"), std::make_shared<ImageNode>("img", QStringLiteral("att://missing.png")),
          std::make_shared<ParagraphNode>("cap", AttributedText("A cat"),
                                          QVariantMap{{"qxBlockType", "image_caption"}, {"_captionFor", "img"}}),
          block("p2"), block("p3")});
    const QStringList all{"p1", "img", "cap", "p2", "p3"};
    const double x = rect("p3").left() + 10;
    // The end point is 1 px below the caption's top. For a plain block that height means "insert
    // before it", which here would part the image from its caption, so the drop goes after the
    // caption.
    dragBlock("p3", {QPointF(x, rect("p2").center().y()), QPointF(x, rect("cap").top() + 1)});
    EXPECT_EQ(orderOf(all), QStringList({"p1", "img", "cap", "p3", "p2"})) << "never between an image and its caption";

    // Positions are measured again because the first drag changed the order. Only the image is
    // picked up.
    dragBlock("img", {QPointF(x, rect("p3").center().y()), QPointF(x, rect("p2").bottom() - 1)});
    EXPECT_EQ(orderOf(all), QStringList({"p1", "p3", "p2", "img", "cap"})) << "the caption comes along";

    // In the current order p1, p3, p2 this covers all three blocks, with both ends inside the
    // text.
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection(DocumentPosition("p1", TextNodePosition(1)), DocumentPosition("p2", TextNodePosition(1))));
    QApplication::processEvents();
    // The lower edge of p3 lies within the dragged group itself, so the group's target is a place
    // that it already occupies.
    dragBlock("p1", {QPointF(x, rect("p3").center().y()), QPointF(x, rect("p3").bottom() - 1)});
    EXPECT_EQ(orderOf(all), QStringList({"p1", "p3", "p2", "img", "cap"})) << "just after its own second block";
    EXPECT_EQ(*selection(), whole("p1", "p2")) << "the group stays selected whole";
}

TEST_F(BlockDragTargetsTest, EmptyingTheMiddleOfThreeColumnsRenumbersTheThird) {
    open({block("p0"), test::sectionHeader(R"({"layout": "columns", "column_count": 3, "children": ["a", "b", "c"]})"),
          block("a", R"({"column": 0})"), block("b", R"({"column": 1})"), block("c", R"({"column": 2})"), block("p9")});
    waitForRow();
    const QRectF a = rect("a"), b = rect("b");
    // The path first goes up over b's own column and then across to the upper part of a, so b
    // lands before a in the first column and leaves the second one empty.
    dragBlock("b", {QPointF(b.center().x(), a.top() + 2), QPointF(a.center().x(), a.top() + 2)});
    EXPECT_EQ(orderOf({"a", "b", "c"}), QStringList({"b", "a", "c"}));
    // The fallback of -1 is no valid column, so a missing entry cannot pass for column 0.
    EXPECT_EQ(spatial("b").value("column", -1), 0);
    // With column 1 empty, column 2 moves down to 1 and the count goes from 3 to 2. Without this,
    // the header and its members would describe a row with a hole in it.
    EXPECT_EQ(spatial("c").value("column", -1), 1);
    EXPECT_EQ(attrs().value("column_count", 0), 2);
}

TEST_F(BlockDragTargetsTest, AMemberLeavesItsRowOnlyBelowIt) {
    open({block("p0"), test::sectionHeader(R"({"layout": "columns", "column_count": 2, "children": ["a", "a2", "b"]})"),
          block("a", R"({"column": 0})"), block("a2", R"({"column": 0})"), block("b", R"({"column": 1})"), block("p9"),
          block("p10")});
    waitForRow();
    // Taken while a2 still stands in the first column. The second drag uses it to come down on
    // that side.
    const double x = rect("a2").left() + 10;
    // Directly after the section while the pointer is still over its row: it stays a member,
    // in the column of the member before it.
    const QRectF b = rect("b");
    // The lower edge of b, the last member, gives the insertion place right after the section.
    // That same place also means "first block below it", so the document order alone cannot tell
    // whether a2 stays a member.
    dragBlock("a2", {QPointF(b.center().x(), b.center().y()), QPointF(b.center().x(), b.bottom() - 1)});
    EXPECT_EQ(orderOf({"a", "a2", "b"}), QStringList({"a", "b", "a2"}));
    EXPECT_EQ(SectionMembership(doc()).sectionHeaderIdFor("a2"), "s");
    EXPECT_EQ(spatial("a2").value("column", -1), 1);
    // Below the row it leaves.
    const QRectF p9 = rect("p9");
    // The insertion place is again the one between the section and p9, where a2 already stands.
    // The order therefore stays the same, and what changes is the membership, decided by the
    // pointer now being below the row.
    dragBlock("a2", {QPointF(x, p9.top() + 1), QPointF(x, p9.top() + 2)});
    EXPECT_EQ(orderOf({"a", "a2", "b", "p9"}), QStringList({"a", "b", "a2", "p9"}));
    // All traces have to go together: the block's own record here and its entry in the header's
    // list of children below.
    EXPECT_FALSE(spatialRecordOf(doc().getNodeById("a2"))) << "out of the section";
    EXPECT_EQ(SectionMembership(doc()).sectionMembers(doc().getNodeById("s")), QStringList({"a", "b"}));
    EXPECT_EQ(attrs().value("column_count", 0), 2) << "the two left still use two columns";
}

TEST_F(BlockDragTargetsTest, ASectionDraggedByItsPillTakesItsMembersAlong) {
    open({block("p0"), block("p1"), test::sectionHeader(R"({"layout": "columns", "column_count": 2, "children": ["a", "b"]})"),
          block("a", R"({"column": 0})"), block("b", R"({"column": 1})"), block("p9")});
    waitForRow();
    BlockDragSession &session = editor->blockDrag();
    const QRectF a = rect("a");
    session.onSectionPillDragStart("s", QPointF(a.left() + 10, a.top() - 4), true);
    EXPECT_TRUE(drag().isDragging());
    // Just below the top of p0, so the section goes in front of the first block. The header and
    // both members have to travel as one run.
    session.onSectionPillDragMove(QPointF(a.left() + 12, rect("p0").top() + 1));
    session.onSectionPillDragEnd();
    QApplication::processEvents();
    EXPECT_EQ(orderOf({"p0", "p1", "s", "a", "b", "p9"}), QStringList({"s", "a", "b", "p0", "p1", "p9"}));
    EXPECT_EQ(spatial("b").value("column", -1), 1) << "the members keep their columns";

    session.onSectionPillDragStart("s", QPointF(a.left() + 10, a.top() - 4), true);
    // A valid place below p9 is found before the drag is cancelled, so the unchanged order shows
    // that the cancel dropped it.
    session.onSectionPillDragMove(QPointF(a.left() + 12, rect("p9").bottom() - 1));
    session.onSectionPillDragCancel();
    EXPECT_FALSE(drag().isDragging());
    EXPECT_EQ(orderOf({"p0", "s", "p9"}), QStringList({"s", "p0", "p9"})) << "a cancelled pill drag moves nothing";

    session.onSectionPillDragStart("s", QPointF(a.left() + 10, a.top() - 4), true);
    session.onSectionPillDragMove(QPointF(a.left() + 12, rect("p9").bottom() - 1));
    QTest::keyClick(editor->inputWidget(), Qt::Key_Escape);
    EXPECT_FALSE(drag().isDragging()) << "Escape ends a pill drag too";
    // The pointer's release still arrives after Escape. The end call then finds no drag running
    // and must not carry out the move that Escape gave up.
    session.onSectionPillDragEnd();
    EXPECT_EQ(orderOf({"p0", "s", "p9"}), QStringList({"s", "p0", "p9"}));
}

} // namespace block_drag_targets_test
} // namespace zd

namespace zd {
namespace block_drag_targets_test {

TEST_F(BlockDragTargetsTest, ReorderingWithinAColumnLeavesTheHeaderAlone) {
    open({block("p0"), test::sectionHeader(R"({"layout": "columns", "column_count": 2, "children": ["a", "a2", "b"]})"),
          block("a", R"({"column": 0})"), block("a2", R"({"column": 0})"), block("b", R"({"column": 1})"), block("p9")});
    waitForRow();
    // A copy of the whole record, children included. The list in the header keeps naming a before
    // a2 although the document now has a2 first, so the move shows in the document order alone.
    const Json before = attrs();
    const QRectF a = rect("a");
    // Both points stay inside the first column, the last one at the very top of a.
    dragBlock("a2", {QPointF(a.left() + 12, a.center().y()), QPointF(a.left() + 12, a.top() + 1)});
    EXPECT_EQ(orderOf({"a", "a2", "b"}), QStringList({"a2", "a", "b"}));
    EXPECT_EQ(spatial("a2").value("column", -1), 0);
    EXPECT_EQ(attrs(), before) << "no column changed, so the header is not rewritten";
}

TEST_F(BlockDragTargetsTest, AGroupReachingIntoTwoSectionsTakesBothWhole) {
    // Built here because this document needs two sections with different ids. The text is a
    // zero-width space, so the header shows no letters yet is not an empty paragraph.
    const auto header = [](const QString &id, const char *attrs) {
        return std::make_shared<ParagraphNode>(id, AttributedText(QStringLiteral("\u200b")),
                                               QVariantMap{{"qxBlockType", "spatial_section"},
                                                           {"sectionAttrs", jsonVariant(Json::parse(attrs))},
                                                           {"isDeletable", false}});
    };
    open({block("p0"), header("s", R"({"layout": "columns", "children": ["a", "b"]})"), block("a", R"({"column": 0})"),
          block("b", R"({"column": 1})"), block("p5"), header("t", R"({"layout": "columns", "children": ["c", "d"]})"),
          block("c", R"({"column": 0})"), block("d", R"({"column": 1})"), block("p8"), block("p9")});
    waitForRow();
    // Runs from the last member of s over p5 to the first member of t. Neither header is in it,
    // nor are a and d, so moving just the selected blocks would tear both sections apart.
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection(DocumentPosition("b", TextNodePosition(1)), DocumentPosition("c", TextNodePosition(2))));
    QApplication::processEvents();
    const QRectF p9 = rect("p9");
    // p5 is one of the selected blocks, so the group moves with it. The drop just below the top of
    // p9 puts the group before p9, which leaves p8 as the one block that ends up above it.
    dragBlock("p5", {QPointF(rect("p5").left() + 10, rect("p8").center().y()), QPointF(rect("p5").left() + 10, p9.top() + 1)});
    EXPECT_EQ(orderOf({"p0", "s", "a", "b", "p5", "t", "c", "d", "p8", "p9"}),
              QStringList({"p0", "p8", "s", "a", "b", "p5", "t", "c", "d", "p9"}))
        << "both sections reached into move with their headers and all their members";
    EXPECT_EQ(spatial("a").value("column", -1), 0) << "moved as plain blocks, the members keep their records";
}

} // namespace block_drag_targets_test
} // namespace zd
