/*
 * Exercises the in-memory document: lookups by id and index, structural edits, ranges and
 * selections, the text dump and the log of written slots. The fixture tests start from three
 * paragraphs, a, b and c, and work on that document directly, with no editor between. The bulk
 * tests take the single-node calls as their reference: both run on documents built from the same
 * nodes and must end up equal. The slot log tests take a mark, make a change and then ask what was
 * written since that mark.
 */
#include "folivane/model/document_dump.h"
#include "folivane/model/document_inspect.h"
#include "folivane/model/mutable_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "qstring_printer.h"

using namespace folivane;

namespace {

// Text is optional because the structural tests tell nodes apart by id or by pointer, not by
// content.
DocumentNodePtr para(const QString &id, const QString &text = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text));
}

// Affinity is part of a position's equality, so tests that compare positions rely on this
// downstream default unless they pass another one.
DocumentPosition at(const QString &id, int offset, TextAffinity a = TextAffinity::downstream) {
    return {id, TextNodePosition(offset, a)};
}

// GoogleTest builds a new fixture object for each test, so edits to doc in one test don't reach
// the next.
class MutableDocumentTest : public ::testing::Test {
protected:
    MutableDocument doc{{para("a", "one"), para("b", "two"), para("c", "three")}};
    // Joins the ids in list order, so one string comparison checks membership and order together.
    QString ids() const {
        QStringList l;
        for (const auto &n : doc)
            l << n->id();
        return l.join(',');
    }
};

TEST_F(MutableDocumentTest, LookupsAtTheEdges) {
    // With three nodes the valid indexes are 0 to 2; -1 and 3 are the nearest ones outside. A miss
    // gives null or -1 here, not an exception.
    EXPECT_EQ(doc.getNodeAt(-1), nullptr);
    EXPECT_EQ(doc.getNodeAt(3), nullptr);
    EXPECT_EQ(doc.getNodeAfterById("c"), nullptr);
    EXPECT_EQ(doc.getNodeBeforeById("a"), nullptr);
    EXPECT_EQ(doc.getNodeBeforeById("zz"), nullptr);
    EXPECT_EQ(doc.getNodeAfterById("a")->id(), "b");
    EXPECT_EQ(doc.getNodeIndexById("zz"), -1);
}

TEST_F(MutableDocumentTest, StructuralOperationsKeepCachesExact) {
    // Three nodes accept insertion at 0 to 3, where 3 appends. Index 4 is one too far and leaves
    // the list as it was.
    doc.insertNodeAt(4, para("x"));
    EXPECT_EQ(ids(), "a,b,c");
    doc.insertNodeAt(3, para("d"));
    // The target is the index in the finished list: taking a out of a,b,c,d leaves b,c,d, and
    // putting it at 2 gives b,c,a,d.
    doc.moveNode("a", 2);
    EXPECT_EQ(ids(), "b,c,a,d");
    EXPECT_EQ(doc.getNodeIndexById("a"), 2);
    // The two calls treat an unknown id differently: inserting after it changes nothing, inserting
    // before it throws.
    doc.insertNodeAfter("zz", para("y"));
    EXPECT_THROW(doc.insertNodeBefore("zz", para("y")), std::out_of_range);
    EXPECT_EQ(ids(), "b,c,a,d");
    doc.deleteNodeAt(9);
    doc.deleteNode("zz");
    doc.deleteNode("c");
    EXPECT_EQ(ids(), "b,a,d");
    auto replacement = para("a", "new");
    doc.replaceNodeById("a", replacement);
    // Compares pointers: the lookup by id must return the new object, although the replaced node
    // had the same id.
    EXPECT_EQ(doc.getNodeById("a"), replacement);
    EXPECT_EQ(doc.getNodeIndexById("a"), 1);
    try {
        doc.replaceNodeById("q", para("q"));
        // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW so
        // that the message can be compared too.
        FAIL();
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Could not find node with ID: q");
    }
    EXPECT_THROW(doc.moveNode("q", 0), std::invalid_argument);
}

// The bulk calls give the list the single-node calls give, with both caches exact.
void expectSameAsOneByOne(const MutableDocument &bulk, const MutableDocument &single) {
    // Stops only this helper on a mismatch, which keeps the loop from indexing past the end of the
    // shorter list.
    ASSERT_EQ(bulk.nodeCount(), single.nodeCount());
    for (int i = 0; i < bulk.nodeCount(); ++i) {
        const auto node = bulk.getNodeAt(i);
        // Both documents are built from the same shared nodes, so equality here means the same
        // object, not just equal content.
        EXPECT_EQ(node, single.getNodeAt(i)) << "index " << i;
        EXPECT_EQ(bulk.getNodeIndexById(node->id()), i) << node->id().toStdString();
        EXPECT_EQ(bulk.getNodeById(node->id()), node) << node->id().toStdString();
    }
}

// numbered("n", 3) gives n0, n1 and n2, all with empty text.
std::vector<DocumentNodePtr> numbered(const QString &prefix, int count) {
    std::vector<DocumentNodePtr> out;
    for (int i = 0; i < count; ++i)
        out.push_back(para(prefix + QString::number(i)));
    return out;
}

TEST(MutableDocumentBulk, InsertingManyMatchesInsertingOneByOne) {
    const auto base = numbered("n", 5);
    const auto added = numbered("x", 4);
    // Covers the front, the middle and the end of five nodes, plus the nearest index outside on
    // either side.
    for (int index : {-1, 0, 2, 5, 6}) {
        MutableDocument bulk(base), single(base);
        bulk.insertNodesAt(index, added);
        // A bad index refuses the whole bulk insertion, so the reference must skip it as a whole
        // too. Without this check, index -1 would be refused for x0, but x1 would go to -1 + 1 = 0
        // and be accepted.
        if (index >= 0 && index <= single.nodeCount())
            for (size_t k = 0; k < added.size(); ++k)
                single.insertNodeAt(index + int(k), added[k]);
        SCOPED_TRACE(index);
        expectSameAsOneByOne(bulk, single);
        // Five nodes plus four added make nine; a refused insertion leaves five.
        EXPECT_EQ(bulk.nodeCount(), index < 0 || index > 5 ? 5 : 9);
    }
    MutableDocument empty;
    empty.insertNodesAt(0, added);
    EXPECT_EQ(empty.getNodeIndexById("x3"), 3);
    empty.insertNodesAt(1, {});
    EXPECT_EQ(empty.nodeCount(), 4);
}

TEST(MutableDocumentBulk, DeletingManyMatchesDeletingOneByOne) {
    const auto base = numbered("n", 8);
    const std::vector<std::vector<QString>> cases = {
        {"n1", "n2", "n3"},             // a run in the middle
        {"n7", "n0"},                   // both ends, out of order
        {"n5", "gone", "n5"},           // an unknown id and a repeat
        {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"}, // everything
        {},
    };
    for (const auto &ids : cases) {
        MutableDocument bulk(base), byIndex(base), single(base);
        bulk.deleteNodes(ids);
        // Both values lie outside the list and must be skipped. For the case n5, gone, n5 the list
        // becomes -1, 99, 5, -1, 5, so it also holds a repeated index. The lookups all run before
        // any deletion, so the indexes refer to the original list.
        std::vector<int> indices{-1, 99};
        for (const auto &id : ids)
            indices.push_back(byIndex.getNodeIndexById(id));
        byIndex.deleteNodesAt(indices);
        for (const auto &id : ids)
            single.deleteNode(id);
        SCOPED_TRACE(QStringList(ids.begin(), ids.end()).join(',').toStdString());
        expectSameAsOneByOne(bulk, single);
        expectSameAsOneByOne(byIndex, single);
        for (const auto &id : ids) {
            EXPECT_EQ(bulk.getNodeById(id), nullptr);
            EXPECT_EQ(bulk.getNodeIndexById(id), -1);
        }
    }
}

TEST_F(MutableDocumentTest, NodesInsideInEitherOrder) {
    // The nodes at both ends count as inside, even though offset 0 in c covers none of its text.
    auto forward = doc.getNodesInside(at("a", 1), at("c", 0));
    auto backward = doc.getNodesInside(at("c", 0), at("a", 1));
    ASSERT_EQ(forward.size(), 3u);
    EXPECT_EQ(forward, backward);
    try {
        doc.getNodesInside(at("gone", 0), at("a", 0));
        FAIL();
    } catch (const std::invalid_argument &e) {
        EXPECT_TRUE(QString(e.what()).startsWith("No such position in document: "));
    }
}

TEST_F(MutableDocumentTest, ListenersHearOneLogPerTransactionWithDocumentEditsOnly) {
    std::vector<int> sizes;
    doc.addListener([&](const DocumentChangeLog &log) { sizes.push_back(int(log.changes().size())); });
    // A transaction without events must not call the listener at all.
    doc.onTransactionEnd({});
    EXPECT_TRUE(sizes.empty());
    // The events go straight to the end-of-transaction call, so the document itself is not edited.
    // One vector entry of 3 proves both that there was a single call and that it carried all three
    // changes.
    doc.onTransactionEnd({documentEdit<NodeChangeEvent>("a"), documentEdit<NodeRemovedEvent>("b", nullptr),
                          documentEdit<NodeInsertedEvent>("d", 1)});
    ASSERT_EQ(sizes, std::vector<int>{3});
}

TEST_F(MutableDocumentTest, RemovedNodeCountsAsChanged) {
    DocumentChangeLog log({std::make_shared<NodeRemovedEvent>("b", nullptr)});
    EXPECT_TRUE(log.wasNodeChanged("b"));
    EXPECT_FALSE(log.wasNodeChanged("a"));
}

TEST_F(MutableDocumentTest, SelectionsAndAffinity) {
    // Base lies after extent in the document, so collapsing upstream must pick the extent in a and
    // collapsing downstream the base in c.
    DocumentSelection backwards(at("c", 2), at("a", 1));
    EXPECT_FALSE(backwards.isCollapsed());
    EXPECT_FALSE(backwards.hasDownstreamAffinity(doc));
    EXPECT_EQ(backwards.collapseUpstream(doc), DocumentSelection::collapsed(at("a", 1)));
    EXPECT_EQ(backwards.collapseDownstream(doc), DocumentSelection::collapsed(at("c", 2)));

    // The ends differ only in affinity: that is enough to make the positions unequal, but the
    // selection still counts as collapsed.
    DocumentSelection sameOffset(at("a", 4), at("a", 4, TextAffinity::upstream));
    EXPECT_TRUE(sameOffset.isCollapsed());
    EXPECT_NE(sameOffset.base(), sameOffset.extent());
    EXPECT_EQ(InspectDocumentAffinity::getAffinityBetween(doc, sameOffset.base(), sameOffset.extent()),
              TextAffinity::upstream);

    DocumentRange range(at("b", 1), at("a", 0));
    EXPECT_EQ(range.normalize(doc), DocumentRange(at("a", 0), at("b", 1)));
    // Must follow the normalize check, which needs b. Once b is gone, a position in it has no
    // place in the document order and the comparison throws.
    doc.deleteNode("b");
    EXPECT_THROW(InspectDocumentAffinity::getAffinityBetween(doc, at("b", 0), at("a", 0)), std::invalid_argument);
}

TEST_F(MutableDocumentTest, ContainmentIncludesEndsButNotACaret) {
    DocumentSelection sel(at("c", 2), at("a", 1));
    EXPECT_TRUE(InspectDocumentSelection::doesSelectionContainPosition(doc, sel, at("a", 1)));
    EXPECT_TRUE(InspectDocumentSelection::doesSelectionContainPosition(doc, sel, at("c", 2)));
    EXPECT_TRUE(InspectDocumentSelection::doesSelectionContainPosition(doc, sel, at("b", 0)));
    // One character past the end at offset 2 of c, so just outside.
    EXPECT_FALSE(InspectDocumentSelection::doesSelectionContainPosition(doc, sel, at("c", 3)));
    EXPECT_FALSE(InspectDocumentSelection::doesSelectionContainPosition(
        doc, DocumentSelection::collapsed(at("a", 1)), at("a", 1)));
}

TEST_F(MutableDocumentTest, DumpShowsSelectionAndComposingRegion) {
    doc.insertNodeAt(3, std::make_shared<ImageNode>("i", "https://x/y.png"));
    // The base is on the image and the extent in b, yet the opening bracket is expected in b:
    // brackets follow document order, not base and extent.
    DocumentSelection sel({"i", UpstreamDownstreamNodePosition::downstream()}, at("b", 1));
    EXPECT_EQ(dumpDocument(doc, sel, DocumentRange(at("a", 0), at("a", 2))),
              "paragraph#a: <on>e\n"
              "paragraph#b: t[wo\n"
              "paragraph#c: three\n"
              "image#i: <https://x/y.png>]");
}

TEST_F(MutableDocumentTest, DumpLeavesOutASelectionIntoAMissingNode) {
    // The end in a does exist, but no lone bracket is printed for it; the selection is dropped as
    // a whole.
    EXPECT_EQ(dumpDocument(doc, DocumentSelection(at("a", 1), at("gone", 0))),
              "paragraph#a: one\nparagraph#b: two\nparagraph#c: three");
}

// The slot log answers which slots were written since a mark, or that it cannot tell: after
// any insertion, removal or move, for a mark of another document (a copy included), and once
// more changes came than it keeps. A change that was refused leaves the log as it was.
struct SlotLogCase {
    // Becomes the test's name suffix, so it must be unique in the list and use only letters,
    // digits and underscores.
    const char *name;
    std::function<void(MutableDocument &)> change;
    // An empty vector means that nothing was written; nullopt means that the log cannot tell.
    std::optional<std::vector<int>> expected;
};

class SlotLog : public ::testing::TestWithParam<SlotLogCase> {};

TEST_P(SlotLog, TellsTheSlotsWrittenSinceAMark) {
    MutableDocument doc{{para("a", "one"), para("b", "two"), para("c", "three")}};
    const NodeSlotLog::Mark mark = doc.slotLog().mark();
    GetParam().change(doc);
    EXPECT_EQ(doc.slotLog().writtenSince(mark), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    MutableDocument, SlotLog,
    ::testing::Values(
        SlotLogCase{"nothing", [](MutableDocument &) {}, std::vector<int>{}},
        SlotLogCase{"replaced_twice_and_once",
                    [](MutableDocument &d) {
                        // Writes slots 2, 0 and 2 again; the answer is 0, 2, in ascending order
                        // and without the repeat.
                        d.replaceNodeById("c", para("c", "3"));
                        d.replaceNodeById("a", para("a", "1"));
                        d.replaceNodeById("c", para("c", "33"));
                    },
                    std::vector<int>{0, 2}},
        SlotLogCase{"replaced_under_a_new_id", [](MutableDocument &d) { d.replaceNodeById("b", para("x")); }, std::vector<int>{1}},
        SlotLogCase{"refused_changes",
                    [](MutableDocument &d) {
                        d.insertNodeAt(9, para("x"));
                        d.deleteNode("zz");
                        d.deleteNodesAt({7});
                        d.insertNodesAt(1, {});
                    },
                    std::vector<int>{}},
        SlotLogCase{"inserted", [](MutableDocument &d) { d.insertNodeAfter("a", para("x")); }, std::nullopt},
        SlotLogCase{"removed", [](MutableDocument &d) { d.deleteNodesAt({1}); }, std::nullopt},
        SlotLogCase{"moved", [](MutableDocument &d) { d.moveNode("a", 2); }, std::nullopt},
        SlotLogCase{"replaced_then_removed",
                    [](MutableDocument &d) {
                        d.replaceNodeById("a", para("a", "1"));
                        d.deleteNode("c");
                    },
                    std::nullopt},
        SlotLogCase{"more_than_kept",
                    [](MutableDocument &d) {
                        // The loop includes kKept itself, so it makes kKept + 1 replacements, one
                        // more than the log holds. They all hit slot 1, but the count alone
                        // decides.
                        for (quint64 i = 0; i <= NodeSlotLog::kKept; ++i)
                            d.replaceNodeById("b", para("b", QString::number(i)));
                    },
                    std::nullopt},
        SlotLogCase{"copied_over",
                    [](MutableDocument &d) {
                        // The ids and texts equal those of the document being overwritten, yet the
                        // mark taken before the assignment no longer gets an answer.
                        const MutableDocument other{{para("a", "one"), para("b", "two"), para("c", "three")}};
                        d = other;
                    },
                    std::nullopt}),
    [](const ::testing::TestParamInfo<SlotLogCase> &info) { return std::string(info.param.name); });

TEST(SlotLogMarks, AMarkAnswersOnlyForItsOwnDocument) {
    MutableDocument doc{{para("a", "one"), para("b", "two")}};
    doc.replaceNodeById("a", para("a", "1"));
    // Taken after slot 0 was written, so that write must not show up in later answers.
    const NodeSlotLog::Mark mark = doc.slotLog().mark();
    const MutableDocument copy = doc;
    EXPECT_FALSE(copy.slotLog().writtenSince(mark));
    // A mark taken after changes answers from there on, as many marks as are asked.
    doc.replaceNodeById("b", para("b", "2"));
    EXPECT_EQ(doc.slotLog().writtenSince(mark), std::vector<int>{1});
    EXPECT_EQ(doc.slotLog().writtenSince(doc.slotLog().mark()), std::vector<int>{});
    // The serial is five ahead of the mark although only one change followed it, so the log gives
    // no answer.
    EXPECT_FALSE(doc.slotLog().writtenSince({mark.line, mark.serial + 5}));
}

} // namespace
