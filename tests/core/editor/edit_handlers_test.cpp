// The request chain installed at open: block backspace with its arm, surface parking during
// input-method batches, protected deletes and inserts, and table cell edits.
#include "codec_test_support.h"
#include "core/editor/edit_request_handlers.h"
#include "core/editor/table_node.h"

#include "folivane/editor/requests.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace folivane;

using zd::test::Z;

namespace {

// Drives a real editor state through its request chain and checks what guarded blocks allow. A
// test opens a node list in a Fixture, sets a selection, executes requests, and then reads the
// document, the composer's selection and the state kept between requests. That state is the armed
// block in backspaceArm and the parked paragraph and recorded caret in editGuards. The outcome of
// a request can depend on the ones before it, so the order of calls within a test matters.
DocumentNodePtr textPara(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), std::move(meta));
}

// The first pair is the base and the second the extent, so a backward selection is written by
// naming the later block first.
DocumentSelection range(const QString &a, int ao, const QString &b, int bo) {
    return DocumentSelection(DocumentPosition(a, TextNodePosition(ao)), DocumentPosition(b, TextNodePosition(bo)));
}

// clock is declared before state because state is built from it. select sets the composer's
// selection directly, without a request, while run sends a request through the editor's pipeline.
// textOf dereferences the lookup, so the id must belong to a text node in the document.
struct Fixture {
    ManualClock clock;
    RichDocEditorState state{clock};
    explicit Fixture(const NodeList &nodes) { state.open().initEditorWithNodes(nodes); }
    MutableDocument &doc() { return *state.tryGetDocumentOrNull(); }
    void select(const DocumentSelection &s) { state.composer()->setSelectionWithReason(s); }
    void run(EditRequestPtr r) { state.editor()->execute(std::move(r)); }
    QString textOf(const QString &id) { return nodeAs<TextNode>(doc().getNodeById(id))->text().text(); }
    QStringList ids() {
        QStringList out;
        for (const auto &n : state.bodyNodes().getCurrentBodyNodes())
            out << n->id();
        return out;
    }
};

TEST(BlockBackspace, FirstSelectsSecondReplacesAndOtherSelectionsDisarm) {
    Fixture f({textPara("a", "above"), textPara("code", "int x;", {{"qxBlockType", "code_block"}}), textPara("b", "below")});
    // The first backspace at the start of the code block deletes nothing: it selects all six
    // characters of its text and arms the block.
    f.run(std::make_shared<DeleteUpstreamAtBeginningOfNodeRequest>(f.doc().getNodeById("code")));
    EXPECT_EQ(f.textOf("code"), QStringLiteral("int x;"));
    ASSERT_EQ(f.state.backspaceArm().armedBlockId(), std::optional<QString>("code"));
    EXPECT_EQ(*f.state.composer()->selection(), range("code", 0, "code", 6));
    // Moving the selection away disarms; a later delete of the same range is an ordinary delete.
    f.select(range("code", 0, "code", 3));
    EXPECT_FALSE(f.state.backspaceArm().armedBlockId());
    // Arms the block afresh, so the delete that follows finds its whole range selected and armed,
    // and replaces the block.
    f.run(std::make_shared<DeleteUpstreamAtBeginningOfNodeRequest>(f.doc().getNodeById("code")));
    f.run(std::make_shared<DeleteSelectionRequest>(TextAffinity::upstream));
    EXPECT_FALSE(f.state.backspaceArm().armedBlockId());
    auto p = nodeAs<ParagraphNode>(f.doc().getNodeById("code"));
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->text().isEmpty());
    EXPECT_FALSE(p->getMetadataValue("qxBlockType").isValid()) << "the block became a plain empty paragraph";
    EXPECT_EQ(*f.state.composer()->selection(), DocumentSelection::collapsed(DocumentPosition("code", TextNodePosition(0))));
    // The block keeps its id and place; only its content and type are replaced.
    EXPECT_EQ(f.ids(), QStringList({"a", "code", "b"}));
}

TEST(BlockBackspace, EmptyBlockBecomesEmptyParagraphKeepingOnlyItsLayout) {
    const QVariantMap meta{{"qxBlockType", "math_block"}, {"qxSpatial", "card-1"}, {"lang", "tex"}};
    Fixture f({textPara("a", "x"), textPara("m", Z, meta)});
    // An empty block is converted by the first request, without the select-and-arm step a filled
    // one goes through. Its qxSpatial entry survives, while lang is dropped.
    f.run(std::make_shared<DeleteUpstreamAtBeginningOfNodeRequest>(f.doc().getNodeById("m")));
    auto p = nodeAs<ParagraphNode>(f.doc().getNodeById("m"));
    EXPECT_TRUE(p->text().isEmpty());
    EXPECT_EQ(p->metadata().value("qxSpatial").toString(), QStringLiteral("card-1"));
    EXPECT_FALSE(p->metadata().contains("lang"));
    EXPECT_FALSE(f.state.backspaceArm().armedBlockId());
}

TEST(BlockBackspace, ProtectedAndCardGuardedBackspaceDoNothing) {
    Fixture f({textPara("a", "x"), textPara("c", "code", {{"qxBlockType", "code_block"}, {"isDeletable", false}})});
    // With isDeletable false the block is neither changed nor armed, so a repeated backspace has
    // no armed block to act on.
    f.run(std::make_shared<DeleteUpstreamAtBeginningOfNodeRequest>(f.doc().getNodeById("c")));
    EXPECT_EQ(f.textOf("c"), QStringLiteral("code"));
    EXPECT_FALSE(f.state.backspaceArm().armedBlockId());
}

TEST(BlockBackspace, RemovedBlockPutsCaretNearby) {
    // A deck after a guarded block: the caret goes to the nearest editable paragraph after it.
    Fixture f({textPara("sec", Z, {{"qxBlockType", "spatial_section"}}), textPara("dk", Z, {{"qxBlockType", "deck"}}),
               textPara("b", "below")});
    // Unlike the code block above, the deck is taken out of the document at once instead of
    // becoming a paragraph, so the caret needs a new place; the section before it is guarded,
    // which leaves b.
    f.run(std::make_shared<DeleteUpstreamAtBeginningOfNodeRequest>(f.doc().getNodeById("dk")));
    EXPECT_EQ(f.ids(), QStringList({"sec", "b"}));
    EXPECT_EQ(*f.state.composer()->selection(), DocumentSelection::collapsed(DocumentPosition("b", TextNodePosition(0))));
}

TEST(BlockBackspace, PartialSelectionOfARuleSelectsItWhole) {
    const QVariantMap hr{{"qxBlockType", "hr"}};
    Fixture f({textPara("a", "x"), textPara("hr", "---", hr), textPara("b", "y")});
    f.select(range("hr", 1, "hr", 2));
    // The selection covers one of the three dashes. The first delete arms the whole rule and keeps
    // its text, and the second, now on an armed block, empties it.
    f.run(std::make_shared<DeleteSelectionRequest>(TextAffinity::upstream));
    EXPECT_EQ(f.textOf("hr"), QStringLiteral("---"));
    EXPECT_EQ(f.state.backspaceArm().armedBlockId(), std::optional<QString>("hr"));
    f.run(std::make_shared<DeleteSelectionRequest>(TextAffinity::upstream));
    EXPECT_TRUE(f.textOf("hr").isEmpty());
}

TEST(ProtectedDelete, GuardedEdgeBlocksStayOrGoWhole) {
    const QVariantMap canvas{{"qxBlockType", "canvas"}};
    // Selection from inside "a" to inside a canvas: the canvas is not covered whole and stays.
    {
        Fixture f({textPara("a", "hello"), textPara("mid", "middle"), textPara("cv", Z, canvas), textPara("b", "end")});
        // Offset 0 is the near edge of the canvas, so the selection reaches it without covering
        // it. The block mid lies fully inside and goes, and a keeps the two characters before the
        // selection.
        f.select(range("a", 2, "cv", 0));
        f.run(std::make_shared<DeleteSelectionRequest>(TextAffinity::downstream));
        EXPECT_EQ(f.ids(), QStringList({"a", "cv", "b"}));
        EXPECT_EQ(f.textOf("a"), QStringLiteral("he"));
    }
    // Covered whole, a deletable guarded block goes; a non-deletable one never does.
    {
        Fixture f({textPara("a", "hello"), textPara("cv", Z, canvas), textPara("sec", Z, {{"qxBlockType", "opaque"}, {"isDeletable", false}}),
                   textPara("b", "end")});
        // Offset 1 is the far edge, so the canvas is covered and removed.
        f.select(range("a", 2, "cv", 1));
        f.run(std::make_shared<DeleteSelectionRequest>(TextAffinity::downstream));
        EXPECT_EQ(f.ids(), QStringList({"a", "sec", "b"}));
        EXPECT_EQ(f.textOf("a"), QStringLiteral("he"));
        // The far end is now the block with isDeletable false: it stays though covered to its end,
        // while the text of a is cleared and its node remains.
        f.select(range("a", 0, "sec", 1));
        f.run(std::make_shared<DeleteSelectionRequest>(TextAffinity::downstream));
        EXPECT_EQ(f.ids(), QStringList({"a", "sec", "b"}));
        EXPECT_TRUE(f.textOf("a").isEmpty());
    }
}

TEST(ProtectedDelete, VirtualHeaderAndFooterStay) {
    Fixture f({textPara(kVirtualHeaderId, "Title"), textPara("a", "abc"), textPara(kVirtualFooterId, "words")});
    // The range runs from the start of the title to the end of the footer's five characters. Both
    // are covered whole and still keep their text; only the block between them is emptied.
    f.select(range(kVirtualHeaderId, 0, kVirtualFooterId, 5));
    f.run(std::make_shared<DeleteSelectionRequest>(TextAffinity::downstream));
    ASSERT_TRUE(f.doc().getNodeById(kVirtualHeaderId));
    ASSERT_TRUE(f.doc().getNodeById(kVirtualFooterId));
    EXPECT_EQ(f.textOf(kVirtualHeaderId), QStringLiteral("Title"));
    EXPECT_EQ(f.textOf(kVirtualFooterId), QStringLiteral("words"));
    EXPECT_TRUE(f.textOf("a").isEmpty());
}

TEST(ProtectedDelete, PlanTrimsToTheDeletablePart) {
    Fixture f({textPara("cv", Z, {{"qxBlockType", "canvas"}}), textPara("a", "abc"), textPara("b", "def")});
    // The base b comes after the canvas, so this selection runs backward. The trimmed range comes
    // back in document order, from the start of a to offset 1 of b, leaving the canvas out.
    const auto plan = f.state.editGuards().planProtectedDelete(f.doc(), range("b", 1, "cv", 1));
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->deleteIds.isEmpty()) << "the selection only touches the canvas at its end";
    ASSERT_TRUE(plan->trimmed);
    EXPECT_EQ(*plan->trimmed, range("a", 0, "b", 1));
    // Moving the extent from offset 1 to 0 takes the canvas in whole: it is listed in deleteIds,
    // and the trimmed text range stays the same.
    const auto whole = f.state.editGuards().planProtectedDelete(f.doc(), range("b", 1, "cv", 0));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->deleteIds, QStringList({"cv"}));
    EXPECT_EQ(*whole->trimmed, range("a", 0, "b", 1));
    EXPECT_FALSE(f.state.editGuards().planProtectedDelete(f.doc(), range("a", 1, "b", 1))) << "no protected edge: no plan";
    // A selection inside a single guarded block gives no plan either.
    EXPECT_FALSE(f.state.editGuards().planProtectedDelete(f.doc(), range("cv", 0, "cv", 1)));
}

TEST(ProtectedInsert, TypingNeverWritesIntoGuardedBlocks) {
    Fixture f({textPara("a", "abc"), textPara("dk", Z, {{"qxBlockType", "deck"}})});
    f.select(DocumentSelection::collapsed(DocumentPosition("dk", TextNodePosition(0))));
    // The deck keeps its text, and the later check on a shows that the x did not go there instead.
    f.run(std::make_shared<InsertPlainTextAtCaretRequest>("x"));
    EXPECT_EQ(f.textOf("dk"), Z);
    f.select(range("a", 1, "a", 3));
    // The string here is plain typed text, not the constant of the same name used as block
    // content. It replaces b and c.
    f.run(std::make_shared<InsertPlainTextAtCaretRequest>("Z"));
    EXPECT_EQ(f.textOf("a"), QStringLiteral("aZ"));
}

TEST(ImeBatch, CompositionOverASelectedDiagramLandsInTheParkedParagraph) {
    Fixture f({textPara("dg", Z, {{"qxBlockType", "diagram"}}), textPara("e", "end")});
    f.select(range("dg", 0, "dg", 1));
    f.state.editGuards().beginImeBatch(true);
    // During a batch, deleting the selected diagram leaves it in place and parks the caret in a
    // new paragraph behind it.
    f.run(std::make_shared<DeleteSelectionRequest>(TextAffinity::downstream));
    ASSERT_TRUE(f.state.editGuards().parkedParagraphId);
    // Copied now because endImeBatch clears parkedParagraphId.
    const QString parked = *f.state.editGuards().parkedParagraphId;
    // The insert still names the diagram as its target; it is sent to the parked paragraph
    // instead.
    f.run(std::make_shared<InsertTextRequest>(DocumentPosition("dg", TextNodePosition(0)), QStringLiteral("日本")));
    f.state.editGuards().endImeBatch();
    EXPECT_FALSE(f.state.editGuards().parkedParagraphId);
    EXPECT_EQ(f.ids(), QStringList({"dg", parked, "e"}));
    EXPECT_EQ(f.textOf("dg"), Z);
    EXPECT_EQ(f.textOf(parked), QStringLiteral("日本"));
}

TEST(ImeBatch, TextAimedAtAGuardedBlockFollowsTheRecordedCaret) {
    Fixture f({textPara("a", "hello"), textPara("dk", Z, {{"qxBlockType", "deck"}}), textPara("b", "world")});
    f.select(range("a", 3, "a", 5));
    f.state.editGuards().beginImeBatch(true);
    f.run(std::make_shared<DeleteSelectionRequest>(TextAffinity::downstream));
    // Deleting offsets 3 to 5 of hello leaves hel, and that spot is recorded for text that arrives
    // later in the batch.
    EXPECT_EQ(f.state.editGuards().recordedCaretPosition, std::optional(DocumentPosition("a", TextNodePosition(3))));
    // This insert uses up the recorded caret: P goes to offset 3 of a, and the next insert finds
    // none.
    f.run(std::make_shared<InsertTextRequest>(DocumentPosition("dk", TextNodePosition(0)), QStringLiteral("P")));
    EXPECT_EQ(f.textOf("a"), QStringLiteral("helP"));
    EXPECT_EQ(f.textOf("dk"), Z);
    EXPECT_FALSE(f.state.editGuards().recordedCaretPosition);
    // Without a recorded place the text goes into a new paragraph after the guarded block.
    f.run(std::make_shared<InsertTextRequest>(DocumentPosition("dk", TextNodePosition(0)), QStringLiteral("Q")));
    f.state.editGuards().endImeBatch();
    const QStringList ids = f.ids();
    // Checked before ids[1] and ids[2] are read, since both need a list that long.
    ASSERT_EQ(ids.size(), 4);
    EXPECT_EQ(ids[1], QStringLiteral("dk"));
    EXPECT_EQ(f.textOf(ids[2]), QStringLiteral("Q"));
}

TEST(ParkRequest, ParksBeforeOrAfterAndReportsTheId) {
    Fixture f({textPara("cv", Z, {{"qxBlockType", "canvas"}})});
    // With true the new paragraph is put before the canvas, so its id is the first in the body.
    f.run(std::make_shared<ParkCaretAfterSurfaceRequest>("cv", QString(), true));
    ASSERT_TRUE(f.state.editGuards().parkedParagraphId);
    EXPECT_EQ(f.ids().front(), *f.state.editGuards().parkedParagraphId);
    EXPECT_EQ(*f.state.composer()->selection(),
              DocumentSelection::collapsed(DocumentPosition(*f.state.editGuards().parkedParagraphId, TextNodePosition(0))));
    const QStringList before = f.ids();
    f.run(std::make_shared<ParkCaretAfterSurfaceRequest>("missing", "x"));
    EXPECT_EQ(f.ids(), before) << "a missing node changes nothing";
}

TEST(TableRequests, CellEditsAndOutOfRangeIndexes) {
    auto table = std::make_shared<TableNode>("t", std::vector<TableNode::Row>{{AttributedText("a"), AttributedText("b")},
                                                                                  {AttributedText("c"), AttributedText("d")}},
                                               QVariantMap{{"columnWidths", "1,2"}});
    Fixture f({textPara("p", "x"), table});
    f.run(std::make_shared<UpdateTableCellTextRequest>("t", 1, 0, "C"));
    // The table has rows 0 and 1, so row 2 is out of range, and p in the next request is not a
    // table. Both requests are dropped without throwing.
    f.run(std::make_shared<UpdateTableCellTextRequest>("t", 2, 0, "nope"));
    f.run(std::make_shared<UpdateTableCellTextRequest>("p", 0, 0, "nope"));
    // Looked up again so that the checks read the node the document holds after the edits, not the
    // one it was opened with.
    auto t = nodeAs<TableNode>(f.doc().getNodeById("t"));
    EXPECT_EQ(zd::test::dumpNode(t).count("nope"), 0);
    EXPECT_EQ(t->cell(1, 0).text(), QStringLiteral("C"));
    EXPECT_EQ(t->cell(0, 1).text(), QStringLiteral("b"));
    EXPECT_EQ(t->metadata().value("columnWidths").toString(), QStringLiteral("1,2"));
    EXPECT_EQ(f.textOf("p"), QStringLiteral("x"));
}

TEST(EditChain, UnansweredRequestRaises) {
    // A request that only names itself: no handler in the chain answers it, so execute throws
    // instead of ignoring it.
    struct Unknown final : EditRequest {
        QString typeName() const override { return QStringLiteral("Unknown"); }
    };
    Fixture f({textPara("p", "x")});
    EXPECT_THROW(f.run(std::make_shared<Unknown>()), std::runtime_error);
}

} // namespace
