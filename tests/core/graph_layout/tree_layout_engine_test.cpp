// Tidy trees: centred parents, packed siblings, forests side by side, sideways trees and the
// re-sorting of siblings by their subtrees' other links.
#include "core/graph_layout/tree_layout_engine.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

// The default box is wider than it is high, so a mix-up of the two axes in a sideways tree shows
// in the numbers.
LayoutInput treeGraph(const QStringList &ids, const QList<LayoutRawEdge> &edges, double w = 100, double h = 40) {
    LayoutInput in;
    for (const QString &id : ids) {
        LayoutNode n;
        n.id = id;
        n.width = w;
        n.height = h;
        in.nodes.append(n);
    }
    in.edges = edges;
    return in;
}

// The centres are box middles, while the bounds are left, top, right and bottom. The centres must
// list each node of the input, since the test compares the counts.
struct TreeCase {
    const char *name;
    LayoutInput input;
    TreeDirection direction;
    QList<std::pair<QString, QPointF>> centres;
    LayoutRect bounds;
};

TEST(TreeLayoutEngine, PlacesTreesAsTidyLevels) {
    // Siblings stand 130 apart, 100 of width plus a gap of 30, and their parent halfway: (50 +
    // 180) / 2 = 115. Levels are 120 apart, 40 of height plus 80. Separate trees leave 72 between
    // boxes, so the second centre is 50 + 100 + 72 = 222. Sideways, the width counts along the
    // levels: 50 + 100 + 80 = 230. In the last case the edge from q comes first in the list and
    // makes q the parent.
    const QList<TreeCase> cases = {
        {"one node", treeGraph({"a"}, {}), TreeDirection::vertical, {{"a", {50, 20}}}, {0, 0, 100, 40}},
        {"root over two children", treeGraph({"r", "a", "b"}, {{"r", "a"}, {"r", "b"}}), TreeDirection::vertical,
         {{"r", {115, 20}}, {"a", {50, 140}}, {"b", {180, 140}}}, {0, 0, 230, 160}},
        {"two loose trees", treeGraph({"a", "b"}, {}), TreeDirection::vertical, {{"a", {50, 20}}, {"b", {222, 20}}},
         {0, 0, 272, 40}},
        {"sideways chain", treeGraph({"a", "b"}, {{"a", "b"}}), TreeDirection::horizontal,
         {{"a", {50, 20}}, {"b", {230, 20}}}, {0, 0, 280, 40}},
        {"second parent ignored", treeGraph({"p", "q", "c"}, {{"q", "c"}, {"p", "c"}}), TreeDirection::vertical,
         // q is c's parent; p stands alone first, q's tree 72 to its right.
         {{"p", {50, 20}}, {"q", {222, 20}}, {"c", {222, 140}}}, {0, 0, 272, 160}},
    };
    for (const TreeCase &c : cases) {
        SCOPED_TRACE(c.name);
        TreeLayoutOptions o;
        o.direction = c.direction;
        const LayoutResult r = TreeLayoutEngine(o).compute(c.input);
        EXPECT_TRUE(r.routedEdges.isEmpty());
        EXPECT_EQ(r.positions.size(), c.centres.size());
        for (const auto &[id, p] : c.centres) {
            // Stops the test before at() is asked for an id that was not placed.
            ASSERT_TRUE(r.positions.contains(id)) << id.toStdString();
            EXPECT_NEAR(r.positions.at(id).x(), p.x(), 1e-9) << id.toStdString();
            EXPECT_NEAR(r.positions.at(id).y(), p.y(), 1e-9) << id.toStdString();
        }
        EXPECT_EQ(r.bounds, c.bounds);
    }
    EXPECT_TRUE(TreeLayoutEngine().compute({}).isEmpty());
}

TEST(TreeLayoutEngine, NeighbouringSubtreesKeepTheContourGap) {
    // r → a, b; a → a1, a2; b → b1, b2: the grandchildren of a and b would meet without the
    // contour pass.
    const LayoutInput in = treeGraph({"r", "a", "b", "a1", "a2", "b1", "b2"},
                                 {{"r", "a"}, {"r", "b"}, {"a", "a1"}, {"a", "a2"}, {"b", "b1"}, {"b", "b2"}});
    TreeLayoutOptions o;
    // Keeps siblings in input order, so the distances below depend on the packing alone.
    o.reorderSiblings = false;
    const LayoutResult r = TreeLayoutEngine(o).compute(in);
    // With a and b just 130 apart, a2 at a + 65 and b1 at b - 65 would share one centre. Keeping
    // 72 between the cousins' boxes pushes a and b to 172 + 130 = 302 apart.
    EXPECT_NEAR(r.positions.at("b1").x() - r.positions.at("a2").x(), 100 + 72, 1e-9);
    EXPECT_NEAR(r.positions.at("a2").x() - r.positions.at("a1").x(), 130, 1e-9);
    EXPECT_NEAR(r.positions.at("r").x(), (r.positions.at("a").x() + r.positions.at("b").x()) / 2, 1e-9);
    EXPECT_NEAR(r.positions.at("a").x(), (r.positions.at("a1").x() + r.positions.at("a2").x()) / 2, 1e-9);
}

TEST(TreeLayoutEngine, ReordersSiblingsTowardsTheirOtherLinks) {
    // a2 already has a as its parent, so the link from b1 to a2 shapes no tree and counts only as
    // a link between the two subtrees.
    const LayoutInput in = treeGraph({"r", "a", "b", "a1", "a2", "b1"},
                                 {{"r", "a"}, {"r", "b"}, {"a", "a1"}, {"a", "a2"}, {"b", "b1"}, {"b1", "a2"}});
    const LayoutResult sorted = TreeLayoutEngine().compute(in);
    // Subtree b links to a2 at 130 and subtree a links to b1 at 302, so b has the smaller
    // barycentre and moves to the left.
    EXPECT_LT(sorted.positions.at("b").x(), sorted.positions.at("a").x());
    EXPECT_LT(sorted.positions.at("a1").x(), sorted.positions.at("a2").x());
    TreeLayoutOptions plain;
    plain.reorderSiblings = false;
    const LayoutResult unsorted = TreeLayoutEngine(plain).compute(in);
    EXPECT_LT(unsorted.positions.at("a").x(), unsorted.positions.at("b").x());
    // The first layout that feeds the barycentres: a2 at 130 and b1 at 302 from a1's centre.
    EXPECT_NEAR(unsorted.positions.at("a2").x() - unsorted.positions.at("a1").x(), 130, 1e-9);
    // b1 is an only child and sits right below b; its distance from a1 is the sibling step of 130
    // plus the cousin step of 172.
    EXPECT_NEAR(unsorted.positions.at("b1").x() - unsorted.positions.at("a1").x(), 302, 1e-9);

    // Without links leaving a subtree the order stays.
    const LayoutInput tree = treeGraph({"r", "a", "b", "c"}, {{"r", "a"}, {"r", "b"}, {"r", "c"}});
    const LayoutResult same = TreeLayoutEngine().compute(tree);
    EXPECT_LT(same.positions.at("a").x(), same.positions.at("b").x());
    EXPECT_LT(same.positions.at("b").x(), same.positions.at("c").x());
}

TEST(TreeLayoutEngine, LoopsAndLongChainsFinish) {
    // Every node has a parent: the first node roots the tree and the loop is cut.
    const LayoutResult loop =
        TreeLayoutEngine().compute(treeGraph({"a", "b", "c"}, {{"a", "b"}, {"b", "c"}, {"c", "a"}}));
    EXPECT_EQ(loop.positions.ids(), (QStringList{"a", "b", "c"}));
    // Two levels below the root, so the link from c back to a moved neither of them: 20 + 240 =
    // 260.
    EXPECT_NEAR(loop.positions.at("c").y(), 20 + 2 * 120, 1e-9);

    QStringList ids;
    QList<LayoutRawEdge> edges;
    // One level per node, so the depth equals the node count; a walk that recursed per level could
    // run out of stack.
    const int n = 50000;
    for (int i = 0; i < n; ++i) {
        ids.append(QString::number(i));
        if (i > 0) edges.append({QString::number(i - 1), QString::number(i)});
    }
    for (TreeDirection d : {TreeDirection::vertical, TreeDirection::horizontal}) {
        TreeLayoutOptions o;
        o.direction = d;
        const LayoutResult r = TreeLayoutEngine(o).compute(treeGraph(ids, edges));
        ASSERT_EQ(r.positions.size(), n);
        const QPointF last = r.positions.at(QString::number(n - 1));
        // The sideways terms turn the vertical formula into 50 + (n - 1) * 180, as half the width
        // is 50 and a step is 100 + 80. The last centre is at 5999900 downwards or 8999870
        // sideways.
        EXPECT_NEAR(d == TreeDirection::vertical ? last.y() : last.x(), 20 + (n - 1) * 120.0 + (d == TreeDirection::horizontal ? 30 + (n - 1) * 60.0 : 0), 1e-6);
    }
}

} // namespace
} // namespace zd
