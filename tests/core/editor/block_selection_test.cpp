/*
 * Checks how a document selection is read in terms of whole blocks and how clicks on a block
 * change it. The free functions that classify, count and extend selections are called with a
 * document and a selection, mostly from tables of rows. The click tests go through SelectionDoc,
 * which wires a BlockSelectionContext to a real document and composer; a test sets the selection
 * and the keyboard modifiers first, then calls the context and reads the composer's selection and
 * the counters. Offsets matter throughout, since touching a node's edge and reaching into it give
 * different answers.
 */
#include "codec_test_support.h"

#include "core/editor/block_selection.h"
#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// The block's text is the one-character placeholder, so offset 0 is its beginning and 1 its end;
// that is why a whole block reads as 0 to 1 in the tests below.
DocumentNodePtr selBlock(const QString &id, const QString &kind) {
    return para(id, AttributedText(Z), {{QStringLiteral("qxBlockType"), kind}});
}

// p1 "one", p2 "two", p3 "three", rule, p4 "four", math, p5 "five"
struct SelectionDoc {
    // The context keeps raw pointers to this document and composer, and the callbacks capture
    // this, so a SelectionDoc has to stay where it was built. Copying or moving it would leave the
    // new context working on the old object.
    MutableDocument document{{para("p1", AttributedText("one")), para("p2", AttributedText("two")),
                              para("p3", AttributedText("three")), selBlock("rule", "hr"),
                              para("p4", AttributedText("four")), selBlock("math", "math_block"),
                              para("p5", AttributedText("five"))}};
    MutableDocumentComposer composer;
    int focusCalls = 0;
    int notifications = 0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    BlockSelectionContext context;
    SelectionDoc() {
        context.composer = &composer;
        context.document = &document;
        context.focusEditor = [this] { ++focusCalls; };
        context.color = QColor(10, 20, 30);
        context.isBlockForComposition = &BlockClassification::isBlockForComposition;
        // Read at the time of the call, so a test can press Shift by assigning modifiers after
        // construction.
        context.keyboardModifiers = [this] { return modifiers; };
        // Counts changes from every source, including a test's own setup, so tests that care take
        // the count just before the action and compare with it.
        composer.selectionNotifier().addListener([this] { ++notifications; });
    }
};

DocumentPosition at(const QString &id, int offset) { return DocumentPosition(id, TextNodePosition(offset)); }
// The first pair is the base and the second the extent, with no sorting; an upstream selection is
// written by naming the later node first.
DocumentSelection range(const QString &a, int ao, const QString &b, int bo) { return DocumentSelection(at(a, ao), at(b, bo)); }

} // namespace

TEST(BlockSelection, StateOfABlockUnderEverySelectionShape) {
    SelectionDoc d;
    struct Row {
        const char *name;
        std::optional<DocumentSelection> selection;
        const char *node;
        // Passed to the function as given, not worked out from the node: the "strictly inside" row
        // calls the rule non-atomic and still expects swept, because a node between the two ends
        // needs no edge check.
        bool atomic;
        BlockSelectionState state;
    };
    using S = BlockSelectionState;
    // The edge rows turn on text length. p3 is "three", so a range from p3:5 only touches its end
    // and gives none, while p3:4 takes in the last letter and gives swept. An atomic block counts
    // even when only its end is touched, as with rule:1. The upstream rows show that first and
    // last go by document order, not by base and extent. If an endpoint is missing from the
    // document the answer is none, even for p2, which the rest of the range would cover.
    const Row rows[] = {
        {"no selection", std::nullopt, "rule", true, S::none},
        {"caret in atomic block", DocumentSelection::collapsed(at("rule", 0)), "rule", true, S::solo},
        {"caret in non-atomic block", DocumentSelection::collapsed(at("p2", 1)), "p2", false, S::none},
        {"range inside non-atomic block", range("p2", 0, "p2", 2), "p2", false, S::solo},
        {"selection in another node", range("p1", 0, "p1", 2), "rule", true, S::none},
        {"strictly inside", range("p3", 1, "p4", 1), "rule", false, S::swept},
        {"outside the range", range("p1", 1, "p2", 1), "rule", true, S::none},
        {"non-atomic first node, touching its end only", range("p3", 5, "p5", 1), "p3", false, S::none},
        {"atomic first node, touching its end only", range("rule", 1, "p5", 1), "rule", true, S::swept},
        {"non-atomic first node, really inside", range("p3", 4, "p5", 1), "p3", false, S::swept},
        {"non-atomic last node, touching its beginning only", range("p1", 1, "p4", 0), "p4", false, S::none},
        {"non-atomic last node, upstream selection touching its beginning", range("p4", 0, "p1", 1), "p4", false, S::none},
        {"non-atomic last node, upstream selection inside it", range("p4", 2, "p1", 1), "p4", false, S::swept},
        {"upstream selection touching first node's end", range("p5", 1, "p3", 5), "p3", false, S::none},
        {"missing id", range("p1", 0, "p5", 1), "gone", true, S::none},
        {"selection ending in a missing node", range("p1", 0, "gone", 1), "p2", true, S::none},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(blockSelectionState(r.atomic, d.document, QString::fromLatin1(r.node), r.selection), r.state);
    }
}

TEST(BlockSelection, CompositionCountsWholeBlocksAndBodyNodes) {
    MutableDocument doc({para(kVirtualHeaderId, AttributedText("Title")), para("p1", AttributedText("one")),
                         selBlock("rule", "hr"), para("p2", AttributedText("two")), selBlock("sec", "spatial_section"),
                         para(kVirtualFooterId, AttributedText(Z))});
    struct Row {
        const char *name;
        std::optional<DocumentSelection> selection;
        SelectionKind kind;
        // Set only when one whole block makes up the selection; blockIds is filled only for a
        // mixed one, so the single-block rows expect it empty.
        std::optional<QString> blockId;
        QStringList blockIds;
        int count;
    };
    using K = SelectionKind;
    // The count takes in paragraphs and blocks but not the virtual ends. From p1 to sec it is p1,
    // rule, p2 and sec, so 4, and stretching the range to the header and footer leaves it at 4.
    // From the header into p1 it is 1 and the kind is text. A caret counts nothing in text, but in
    // a whole block it counts as that block.
    const Row rows[] = {
        {"none", std::nullopt, K::none, std::nullopt, {}, 0},
        {"caret in text", DocumentSelection::collapsed(at("p1", 1)), K::none, std::nullopt, {}, 0},
        {"text range", range("p1", 0, "p1", 2), K::text, std::nullopt, {}, 1},
        {"caret in whole block", DocumentSelection::collapsed(at("rule", 0)), K::block, QString("rule"), {}, 1},
        {"whole block selected", range("rule", 0, "rule", 1), K::block, QString("rule"), {}, 1},
        {"paragraphs and blocks", range("p1", 1, "sec", 1), K::mixed, std::nullopt, {"rule", "sec"}, 4},
        {"header and footer not counted", range(kVirtualHeaderId, 1, kVirtualFooterId, 0), K::mixed, std::nullopt,
         {"rule", "sec"}, 4},
        {"text only across nodes", range("p2", 1, kVirtualFooterId, 0), K::mixed, std::nullopt, {"sec"}, 2},
        {"header to p1", range(kVirtualHeaderId, 0, "p1", 1), K::text, std::nullopt, {}, 1},
        {"range inside a node not in the document", range("gone", 0, "gone", 3), K::none, std::nullopt, {}, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const auto c = selectionComposition(doc, &BlockClassification::isBlockForComposition, r.selection);
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(c.blockId, r.blockId);
        EXPECT_EQ(c.blockIds, r.blockIds);
        EXPECT_EQ(c.nodeCount, r.count);
    }
}

TEST(BlockSelection, ExtendWholeBlocksRunsFromTheBaseNodeTakenWhole) {
    SelectionDoc d;
    EXPECT_FALSE(extendWholeBlocksTo(d.document, std::nullopt, "rule"));
    EXPECT_FALSE(extendWholeBlocksTo(d.document, DocumentSelection::collapsed(at("p1", 1)), "gone"));
    // The caret's offset is dropped: p2:1 becomes p2:0, so the base node is taken in full along
    // with the target.
    EXPECT_EQ(extendWholeBlocksTo(d.document, DocumentSelection::collapsed(at("p2", 1)), "math"),
              range("p2", 0, "math", 1));
    // Going upward the ends swap. The base moves to the end of "five", offset 4, and the extent to
    // the beginning of the rule, so the base node is still covered whole.
    EXPECT_EQ(extendWholeBlocksTo(d.document, range("p5", 2, "p5", 3), "rule"), range("p5", 4, "rule", 0));
}

TEST(BlockSelection, ClickSelectsTheBlockAndShiftExtendsFromTheCaret) {
    {
        SCOPED_TRACE("plain click with nothing selected");
        SelectionDoc d;
        d.context.selectWholeNode("math");
        EXPECT_EQ(d.composer.selection(), range("math", 0, "math", 1));
        EXPECT_EQ(d.focusCalls, 1);
    }
    {
        SCOPED_TRACE("shift click with the caret three nodes above");
        SelectionDoc d;
        d.composer.setSelectionWithReason(DocumentSelection::collapsed(at("p3", 2)));
        d.modifiers = Qt::ShiftModifier;
        d.context.selectWholeNode("math");
        // The caret at p3:2 widens to p3:0, so a shift click never leaves half a paragraph
        // selected at the base.
        EXPECT_EQ(d.composer.selection(), range("p3", 0, "math", 1));
        EXPECT_EQ(d.composer.latestSelectionChange()->reason, SelectionReason::userInteraction);
    }
    {
        SCOPED_TRACE("shift click with no selection selects the block alone");
        SelectionDoc d;
        d.modifiers = Qt::ShiftModifier;
        d.context.selectWholeNode("rule");
        EXPECT_EQ(d.composer.selection(), range("rule", 0, "rule", 1));
    }
    {
        SCOPED_TRACE("clicking the block already selected alone changes nothing but focuses");
        SelectionDoc d;
        d.context.selectWholeNode("rule");
        // Taken after the first click, so only a notification caused by the repeated click would
        // show.
        const int before = d.notifications;
        d.context.selectWholeNode("rule");
        EXPECT_EQ(d.notifications, before);
        EXPECT_EQ(d.focusCalls, 2);
    }
    {
        SCOPED_TRACE("unknown id does nothing");
        SelectionDoc d;
        d.context.selectWholeNode("gone");
        EXPECT_FALSE(d.composer.selection());
        EXPECT_EQ(d.focusCalls, 0);
    }
}

TEST(BlockSelection, SelectByPointClearsOnlyBeyondSixPixels) {
    struct Row {
        const char *name;
        bool selectedBefore;
        QPointF point;
        bool hasBox;
        std::optional<DocumentSelection> expected;
    };
    // The box spans x 100 to 400 and y 200 to 250, so x 95 is 5 px outside, x 93 is 7 px outside
    // and y 257 is 7 px below.
    const QRectF box(100, 200, 300, 50);
    const auto rangeP1 = range("p1", 0, "p1", 1);
    // A near miss still counts as a click on the block, so 5 px outside selects math, while 7 px
    // outside clears what was selected. Without a laid-out box there is no distance to measure and
    // the block is selected wherever the point is.
    const Row rows[] = {
        {"inside", false, QPointF(150, 220), true, range("math", 0, "math", 1)},
        {"5 px left of the box", true, QPointF(95, 220), true, range("math", 0, "math", 1)},
        {"7 px left of the box clears", true, QPointF(93, 220), true, std::nullopt},
        {"7 px below the box clears", true, QPointF(150, 257), true, std::nullopt},
        {"beside the box with nothing selected", false, QPointF(10, 10), true, std::nullopt},
        {"no laid-out box selects", true, QPointF(10, 10), false, range("math", 0, "math", 1)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SelectionDoc d;
        QString askedKey;
        d.context.componentGlobalRect = [&](const QString &key) -> std::optional<QRectF> {
            askedKey = key;
            return r.hasBox ? std::optional<QRectF>(box) : std::nullopt;
        };
        if (r.selectedBefore)
            d.composer.setSelectionWithReason(rangeP1);
        // Read after the setup selection, whose own notification must not count.
        const int before = d.notifications;
        d.context.selectWholeNodeOrClear("math", r.point, "key-math");
        // The box is looked up by component key, not by node id; the two differ here so that a
        // mix-up would show.
        EXPECT_EQ(askedKey, "key-math");
        EXPECT_EQ(d.composer.selection(), r.expected);
        if (!r.selectedBefore && !r.expected) {
            EXPECT_EQ(d.notifications, before) << "nothing to clear, nothing notified";
        }
    }
}

TEST(BlockSelection, RightClickDefersOnlyInsideAMixedSelection) {
    struct Row {
        const char *name;
        std::optional<DocumentSelection> selection;
        bool defers;
    };
    // Deferring needs the block to be part of a larger selection. With math alone, or with the
    // range ending at p3 before it, the click is not deferred.
    const Row rows[] = {
        {"not selected", std::nullopt, false},
        {"selected alone", range("math", 0, "math", 1), false},
        {"paragraph through the block", range("p4", 1, "math", 1), true},
        {"paragraph through the block and beyond", range("p3", 1, "p5", 1), true},
        {"selection elsewhere", range("p1", 0, "p3", 1), false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SelectionDoc d;
        if (r.selection)
            d.composer.setSelectionWithReason(r.selection);
        EXPECT_EQ(d.context.shouldDeferRightClick("math"), r.defers);
    }
}

TEST(BlockSelection, ContextReadsTheHeldSelectionWhileNotificationsArePaused) {
    SelectionDoc d;
    d.composer.setSelectionWithReason(range("p4", 1, "math", 1));
    d.composer.selectionNotifier().pauseNotifications();
    d.composer.setSelectionWithReason(range("math", 0, "math", 1));
    EXPECT_EQ(d.context.currentSelection(), d.composer.selectionNotifier().value());
    // The first range covers p4 and math and would read as mixed. Getting block proves that the
    // second range is seen at once, although listeners have not been told of it.
    EXPECT_EQ(d.context.composition().kind, SelectionKind::block);
    d.composer.selectionNotifier().resumeNotifications();
}

TEST(BlockSelection, OverlayColours) {
    const QColor ink(10, 20, 30);
    // The tolerance allows for the rounding of a stored alpha. QColor::rgb() reports the colour as
    // opaque, so the two checks below compare the red, green and blue parts alone.
    EXPECT_NEAR(blockSelectionFill(ink).alphaF(), 0.3, 0.01);
    EXPECT_NEAR(blockSelectionEdge(ink).alphaF(), 0.55, 0.01);
    EXPECT_EQ(blockSelectionFill(ink).rgb(), ink.rgb());
    EXPECT_EQ(blockSelectionEdge(ink).rgb(), ink.rgb());
}

TEST(BlockSelection, WholeBetweenKeepsDirectionAndMathAlignDefaultsToCentre) {
    SelectionDoc d;
    EXPECT_EQ(wholeBetween(d.document, "p5", "p2"), range("p5", 4, "p2", 0)) << "upward: end of start to beginning of target";
    EXPECT_EQ(wholeBetween(d.document, "p2", "p5"), range("p2", 0, "p5", 4));
    EXPECT_EQ(wholeBetween(d.document, "p2", "p2"), range("p2", 0, "p2", 3));
    EXPECT_FALSE(wholeBetween(d.document, "p2", "gone"));
    EXPECT_FALSE(wholeBetween(d.document, "gone", "p2"));

    struct Row {
        QVariant value;
        const char *shown;
        // Empty means nothing is stored, which is also the answer for "center" because it is the
        // default shown when no value is there.
        std::optional<QString> stored;
    };
    // Matching is exact: "Left" with a capital, a number and an invalid QVariant all fall back to
    // the centre and store nothing.
    const Row rows[] = {{QVariant(QStringLiteral("left")), "left", QStringLiteral("left")},
                        {QVariant(QStringLiteral("right")), "right", QStringLiteral("right")},
                        {QVariant(QStringLiteral("center")), "center", std::nullopt},
                        {QVariant(QStringLiteral("Left")), "center", std::nullopt},
                        {QVariant(3), "center", std::nullopt},
                        {QVariant(), "center", std::nullopt}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.value.toString().toStdString());
        EXPECT_EQ(mathBlockAlign(r.value), QString::fromLatin1(r.shown));
        EXPECT_EQ(mathBlockAlignToStore(r.value), r.stored);
    }
}
