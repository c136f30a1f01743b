// The pure rules of block drops: an image keeps its caption, moved blocks land together in
// their order, a card pulled off its board lands outside every section, and selections widen
// to whole blocks in the direction they were made.
#include "core/editor/card_extraction.h"
#include "core/editor/metadata_json.h"
#include "core/editor/whole_block_selection.h"

#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

using namespace folivane;

// Checks the position arithmetic behind moving and selecting blocks without opening an editor.
// Small helpers build nodes, a test puts them in a MutableDocument, calls a rule such as
// withCaptionPairs, moveRequestsTo, extractionTarget or wholeBlocksSelection, and compares the
// ids, indexes or selection it returns. The rules only compute: where a change is wanted, the test
// applies it itself, as when it plays back the returned move requests in order.
DocumentNodePtr text(const QString &id, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText("Some text of " + id), meta);
}
DocumentNodePtr caption(const QString &id) { return text(id, {{"qxBlockType", "image_caption"}}); }
DocumentNodePtr image(const QString &id) { return std::make_shared<ImageNode>(id, QStringLiteral("att://x.png")); }
// attrs is JSON text whose children array names the cards of the section. The test documents place
// those cards right behind the header in the same order.
DocumentNodePtr header(const QString &id, const char *attrs) {
    return std::make_shared<ParagraphNode>(id, AttributedText(QStringLiteral("\u200b")),
                                           QVariantMap{{"qxBlockType", "spatial_section"},
                                                       {"sectionAttrs", jsonVariant(Json::parse(attrs))}});
}

QStringList idsOf(const MutableDocument &doc) {
    QStringList out;
    for (const auto &n : doc.nodes())
        out << n->id();
    return out;
}

TEST(DragRules, AnImageAndItsCaptionTravelTogether) {
    const MutableDocument doc({text("p1"), image("img"), caption("cap"), text("p2"), caption("loose")});
    EXPECT_EQ(withCaptionPairs(doc, {"img"}), QStringList({"img", "cap"}));
    // Naming the caption alone pulls its image in ahead of it, so either one is enough to move
    // both.
    EXPECT_EQ(withCaptionPairs(doc, {"cap", "p2"}), QStringList({"img", "cap", "p2"}));
    EXPECT_EQ(withCaptionPairs(doc, {"loose"}), QStringList({"loose"})) << "a caption after no image stands alone";
    EXPECT_EQ(withCaptionPairs(doc, {}), QStringList());
    // The image is at index 1 and its caption at 2, so target 2 is the gap between them and
    // becomes 3. Targets 4 and 1 lie outside the pair and stay as they are.
    EXPECT_EQ(targetOutsideCaptionPairs(doc, 2), 3) << "never between an image and its caption";
    EXPECT_EQ(targetOutsideCaptionPairs(doc, 4), 4);
    EXPECT_EQ(targetOutsideCaptionPairs(doc, 1), 1);
}

TEST(DragRules, MovedBlocksLandTogetherInTheirOrder) {
    struct Row {
        const char *name;
        QStringList ids;
        // At most one of the two is set in these rows; with neither, the blocks go to the end.
        std::optional<QString> after, before;
        QStringList order;
    };
    const Row rows[] = {
        {"before a block", {"x", "y"}, std::nullopt, "b", {"a", "x", "y", "b", "c"}},
        {"after a block", {"y", "x"}, "c", std::nullopt, {"a", "b", "c", "y", "x"}},
        {"at the end", {"a"}, std::nullopt, std::nullopt, {"x", "b", "y", "c", "a"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        MutableDocument doc({text("x"), text("a"), text("b"), text("y"), text("c")});
        // Each index counts on the earlier moves having been made, so the requests are applied one
        // at a time in list order.
        for (const auto &request : moveRequestsTo(doc, r.ids, r.after, r.before)) {
            const auto *move = dynamic_cast<const MoveNodeRequest *>(request.get());
            ASSERT_TRUE(move);
            doc.moveNode(move->nodeId, move->newIndex);
        }
        EXPECT_EQ(idsOf(doc), r.order);
    }
    const MutableDocument doc({text("x"), text("a"), text("b"), text("y")});
    const auto requests = moveRequestsTo(doc, {"x", "y"}, std::nullopt, "b");
    ASSERT_EQ(requests.size(), 2u);
    // Taking x out of x a b y leaves a b y with b at 1, so x goes to 1; then y moves to 2 and the
    // result is a x y b.
    EXPECT_EQ(static_cast<const MoveNodeRequest &>(*requests[0]).newIndex, 1) << "X to B's index once X is taken out";
    EXPECT_EQ(static_cast<const MoveNodeRequest &>(*requests[1]).newIndex, 2) << "Y right after X";
}

TEST(DragRules, ACardPulledOffItsBoardLandsOutsideEverySection) {
    // p0 | s: c1 c2 | p1 img cap | t: m1 m2 m3 | p2
    const MutableDocument doc({text("p0"), header("s", R"({"layout": "free", "children": ["c1", "c2"]})"), text("c1"),
                               text("c2"), text("p1"), image("img"), caption("cap"),
                               header("t", R"({"layout": "columns", "children": ["m1", "m2", "m3", "m4"]})"), text("m1"),
                               text("m2"), text("m3"), text("m4"), text("p2")});
    const CardDragOut card{QPointF(), "s", "c1", {"c1"}};
    struct Row {
        const char *name;
        int raw;
        int target;
    };
    // Header s is at 1 with cards at 2 and 3, the image at 5, its caption at 6, header t at 7 with
    // cards at 8 to 11. Raw 9 has one card of t above it and three below, so it goes up to 7; raw
    // 11 has three above and one below, so it goes down to 12. Raw 3 has one card on either side,
    // and the tie goes to the header at 1.
    const Row rows[] = {
        {"between an image and its caption: after the caption", 6, 7},
        {"early in another section: before its header", 9, 7},
        {"late in another section: after its run", 11, 12},
        {"below the last block: the document's length", 13, 13},
        {"inside its own section: before its header on a tie", 3, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const DragMovePlan plan = extractionTarget(doc, card, r.raw);
        EXPECT_EQ(plan.target, r.target);
        EXPECT_EQ(plan.ids, QStringList({"c1"}));
        EXPECT_TRUE(plan.resolved);
    }
}

TEST(WholeBlockSelection, WidensInTheDirectionItWasMadeAndKnowsItsOwn) {
    MutableDocument doc({text("a"), text("b"), text("c")});
    // This builds a position from the id alone, so it can still name a block after its deletion;
    // end and begin ask the node and need it in the document.
    const auto at = [&](const QString &id, int offset) { return DocumentPosition(id, TextNodePosition(offset)); };
    const auto end = [&](const QString &id) { return DocumentPosition(id, doc.getNodeById(id)->endPosition()); };
    const auto begin = [&](const QString &id) { return DocumentPosition(id, doc.getNodeById(id)->beginningPosition()); };

    const auto forward = wholeBlocksSelection(doc, DocumentSelection(at("a", 3), at("c", 2)));
    ASSERT_TRUE(forward);
    EXPECT_EQ(*forward, DocumentSelection(begin("a"), end("c")));
    const auto backward = wholeBlocksSelection(doc, DocumentSelection(at("c", 2), at("a", 3)));
    ASSERT_TRUE(backward);
    // The base stays the later end: it widens to the end of c, and the extent to the beginning of
    // a.
    EXPECT_EQ(*backward, DocumentSelection(end("c"), begin("a")));

    EXPECT_TRUE(isWholeBlocksSelection(doc, DocumentSelection(begin("b"), end("b"))));
    EXPECT_TRUE(isWholeBlocksSelection(doc, DocumentSelection(end("c"), begin("a"))));
    EXPECT_FALSE(isWholeBlocksSelection(doc, DocumentSelection(at("a", 3), at("c", 2))));
    EXPECT_FALSE(isWholeBlocksSelection(doc, DocumentSelection::collapsed(begin("b"))))
        << "a collapsed selection never is";
    EXPECT_TRUE(samePos(at("b", 0), begin("b")));
    EXPECT_FALSE(samePos(at("b", 0), at("a", 0)));

    doc.deleteNode("a");
    EXPECT_FALSE(wholeBlocksSelection(doc, DocumentSelection(at("a", 3), at("c", 2)))) << "its base block is gone";
}

} // namespace
} // namespace zd
