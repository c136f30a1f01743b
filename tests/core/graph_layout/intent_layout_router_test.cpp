// Diagram kind words, the layout they pick with its reason, and downward edges after layout.
#include "core/graph_layout/intent_layout_router.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace zd {
namespace {

// Checks the way from a diagram kind word to a layout, and the edge clean-up that follows it.
// parseIntent turns free text into a CanvasIntent, pick weighs that intent against the shape of
// the graph and returns an algorithm with a written reason, and normalizeEdgeOrientation edits the
// JSON edges once node centres are known. routerGraph supplies nodes with ids and default sizes,
// since the choice here depends on how the nodes are linked.
LayoutInput routerGraph(const QStringList &ids, const QList<LayoutRawEdge> &edges) {
    LayoutInput in;
    for (const QString &id : ids) {
        LayoutNode n;
        n.id = id;
        in.nodes.append(n);
    }
    in.edges = edges;
    return in;
}

TEST(IntentLayoutRouter, ParsesKindWords) {
    struct Case {
        std::optional<QString> text;
        CanvasIntent intent;
    };
    // Case and outer blanks do not matter, and a run of blanks and hyphens counts as one word
    // break, so "mind- map" is a mindmap. A double underscore is not merged that way. Absent,
    // blank and unlisted words end as unknown and not as an error.
    const QList<Case> cases = {
        {std::nullopt, CanvasIntent::unknown},      {QString(), CanvasIntent::unknown},
        {"   ", CanvasIntent::unknown},             {"chart", CanvasIntent::unknown},
        {"  Org-Chart ", CanvasIntent::orgChart},   {"Concept Map", CanvasIntent::conceptMap},
        {"flow chart", CanvasIntent::flowchart},    {"relationship", CanvasIntent::relationships},
        {"relationships", CanvasIntent::relationships}, {"mind__map", CanvasIntent::unknown},
        {"MIND  MAP", CanvasIntent::mindmap},       {"mind- map", CanvasIntent::mindmap},
        {"Timeline", CanvasIntent::timeline},       {"diagram", CanvasIntent::diagram},
        {"Denkkarte", CanvasIntent::unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)").toStdString());
        EXPECT_EQ(IntentLayoutRouter::parseIntent(c.text), c.intent);
    }
}

TEST(IntentLayoutRouter, PicksByIntentAndTopology) {
    // Three shapes steer the choice: one rooted tree, two separate trees, which count as a dag,
    // and a self loop, which makes a graph cyclic.
    const LayoutInput tree = routerGraph({"a", "b", "c"}, {{"a", "b"}, {"a", "c"}});
    const LayoutInput forest = routerGraph({"a", "b", "c", "d"}, {{"a", "b"}, {"c", "d"}});
    const LayoutInput loop = routerGraph({"a", "b"}, {{"a", "b"}, {"b", "b"}});
    struct Case {
        CanvasIntent intent;
        LayoutInput input;
        LayoutAlgorithm algorithm;
        QString reason;
    };
    // The empty check comes before the intent. A hierarchy asked of two trees becomes layered,
    // because the tree engine needs a single one; diagram and unknown leave the choice to auto.
    const QList<Case> cases = {
        {CanvasIntent::mindmap, {}, LayoutAlgorithm::autoSelect, "empty graph → auto"},
        {CanvasIntent::network, loop, LayoutAlgorithm::forceDirected,
         "intent=network, topology=cyclic → forceDirected (topology override)"},
        {CanvasIntent::orgChart, tree, LayoutAlgorithm::tree, "intent=orgChart, topology=tree → tree"},
        {CanvasIntent::hierarchy, forest, LayoutAlgorithm::layered,
         "intent=hierarchy, topology=dag → layered (topology override: tree engine requires pure tree)"},
        {CanvasIntent::timeline, tree, LayoutAlgorithm::layered, "intent=timeline, topology=tree → layered"},
        {CanvasIntent::conceptMap, forest, LayoutAlgorithm::forceDirected,
         "intent=conceptMap, topology=dag → forceDirected"},
        {CanvasIntent::diagram, tree, LayoutAlgorithm::autoSelect, "intent=diagram, topology=tree → auto"},
        {CanvasIntent::unknown, forest, LayoutAlgorithm::autoSelect, "intent=unknown, topology=dag → auto"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        const IntentLayoutDecision d = IntentLayoutRouter::pick(c.intent, c.input);
        EXPECT_EQ(d.algorithm, c.algorithm);
        // The whole text is compared, so wording, arrows and brackets in the reason are part of
        // what callers can rely on.
        EXPECT_EQ(d.reason, c.reason);
    }
}

TEST(IntentLayoutRouter, PointsEdgesDownwardAfterTopDownLayouts) {
    // Y grows downward: low sits 200 below top, while side is level with it.
    const QHash<QString, QPointF> centres{{"top", {0, 0}}, {"low", {0, 200}}, {"side", {300, 0}}};
    const nlohmann::json original = nlohmann::json::parse(R"([
        {"id": "up", "from": "low", "to": "top", "from_side": "left", "to_side": "right"},
        {"id": "down", "from": "top", "to": "low"},
        {"id": "flat", "from": "top", "to": "side", "from_side": "right", "to_side": "left"},
        {"id": "lost", "from": "top", "to": "nowhere"},
        {"id": "bare"}
    ])");
    for (LayoutAlgorithm a : {LayoutAlgorithm::forceDirected, LayoutAlgorithm::treeHorizontal, LayoutAlgorithm::radial}) {
        nlohmann::json edges = original;
        EXPECT_EQ(IntentLayoutRouter::normalizeEdgeOrientation(edges, centres, a), 0);
        EXPECT_EQ(edges, original);
    }
    for (LayoutAlgorithm a : {LayoutAlgorithm::tree, LayoutAlgorithm::layered}) {
        // The function edits the array in place, so each algorithm starts from a fresh copy.
        nlohmann::json edges = original;
        // The return value counts swapped edges. "down" gains its sides too, but as its ends stay
        // put it is not counted.
        EXPECT_EQ(IntentLayoutRouter::normalizeEdgeOrientation(edges, centres, a), 1);
        EXPECT_EQ(edges[0], nlohmann::json::parse(
                                R"({"id": "up", "from": "top", "to": "low", "from_side": "bottom", "to_side": "top"})"));
        EXPECT_EQ(edges[1]["from_side"], "bottom");
        EXPECT_EQ(edges[1]["from"], "top");
        // An edge between nodes of equal height has no downward direction and keeps its own sides.
        EXPECT_EQ(edges[2], original[2]);
        // An edge is also left alone when an end has no known centre or is not given.
        EXPECT_EQ(edges[3], original[3]);
        EXPECT_EQ(edges[4], original[4]);
    }
}

} // namespace
} // namespace zd
