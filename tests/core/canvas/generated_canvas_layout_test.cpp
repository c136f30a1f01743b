/*
 * Checks the two steps that turn a generated nodes-and-edges answer into a canvas. Styling gives
 * each element its final id, shape, size and colour, and layout then takes that StyledCanvas,
 * picks an algorithm from the intent and the graph's shape, and sets positions, edge sides and the
 * viewport. Most tests run a small inline graph through the style helper, and the layout tests
 * feed its result on to layoutGeneratedCanvas. Others call the single-node, single-edge, viewport
 * and edge-turning functions directly, so one rule can be checked without the rest. No state is
 * shared between tests beyond the constant id seed.
 */
#include "core/canvas/generated_canvas_layout.h"

#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// Final ids are numbered from this seed, so the tests can spell them out: the node at index 1
// becomes n_1001, and the edge at index 2 becomes e_2002.
constexpr qint64 kSeed = 1000;

// Keys in extra are written after the id and would replace it if they repeated it. The default is
// an empty object rather than null, so a bare node simply skips the loop.
Json node(const char *id, Json extra = Json::object()) {
    Json n{{"id", id}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        n[it.key()] = it.value();
    return n;
}
Json edge(const char *from, const char *to, Json extra = Json::object()) {
    Json e{{"from", from}, {"to", to}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        e[it.key()] = it.value();
    return e;
}
// Builds the same two-key answer for every caller. With the defaults, minimal edge labels apply
// and no node id resolves to a note.
StyledCanvas style(Json nodes, Json edges, CanvasEdgeLabelStyle labels = CanvasEdgeLabelStyle::minimal,
                   QHash<QString, CanvasNoteRef> refs = {}) {
    return styleCanvasV2Answer(Json{{"nodes", std::move(nodes)}, {"edges", std::move(edges)}}, kSeed, labels, refs);
}

} // namespace

TEST(GeneratedCanvasStyle, HubIsTheMostConnectedFirstSeenEnd) {
    // Every id has two ends; "1" came first.
    const StyledCanvas s = style(Json::array({node("1"), node("2"), node("3")}),
                                 Json::array({edge("1", "2"), edge("1", "3"), edge("2", "3")}));
    // Hub styling goes before the position rule: index 0 is even and would otherwise be "rounded",
    // like index 2.
    EXPECT_EQ((*s.nodes)[0]["shape"], "hexagon");
    EXPECT_EQ((*s.nodes)[0]["width"], 220.0);
    EXPECT_EQ((*s.nodes)[0]["height"], 72.0);
    EXPECT_EQ((*s.nodes)[1]["shape"], "capsule") << "odd position";
    EXPECT_EQ((*s.nodes)[2]["shape"], "rounded") << "even position";
    EXPECT_EQ((*s.nodes)[0]["id"], "n_1000");
    EXPECT_EQ((*s.edges)[2]["id"], "e_2002");
    EXPECT_EQ((*s.edges)[0]["from"], "n_1000");
    EXPECT_EQ((*s.edges)[0]["to"], "n_1001");
}

TEST(GeneratedCanvasStyle, EmphasisAndTypesSetShapeAndSize) {
    // Expected results per node. "DETAIL" and "Image" show that case is ignored, the note_ref row
    // that an emphasis of "hub" does not bring the hexagon to that type, and "sticker" that an
    // unknown type falls back to a plain text node of 200 by 60.
    struct Case {
        Json extra;
        const char *type;
        const char *shape;
        double w, h;
    } cases[] = {
        {{{"emphasis", "pillar"}}, "text", "capsule", 200, 64},
        {{{"emphasis", "DETAIL"}}, "text", "rect", 160, 48},
        {{{"emphasis", "hub"}, {"type", "note_ref"}}, "note_ref", "rounded", 220, 80},
        {{{"type", "Image"}}, "image", "rounded", 240, 160},
        {{{"type", "web_embed"}, {"url", "https://x.example"}}, "web_embed", "rounded", 260, 100},
        {{{"type", "group"}}, "group", "rect", 320, 240},
        {{{"type", "sticker"}}, "text", "rounded", 200, 60},
    };
    for (const Case &c : cases) {
        // Position 0 and a false hub flag hold the other shape rules still, so differences between
        // rows come from the extra keys alone. The even position is why the "sticker" row expects
        // "rounded".
        const Json n = styleCanvasV2Node(std::nullopt, "#D0DEF0", 0, false, node("a", c.extra), "n_1", std::nullopt);
        EXPECT_EQ(n["type"], c.type) << c.extra.dump();
        EXPECT_EQ(n["shape"], c.shape) << c.extra.dump();
        EXPECT_EQ(n["width"], c.w) << c.extra.dump();
        EXPECT_EQ(n["height"], c.h) << c.extra.dump();
    }
}

// Three cases in one answer: "x" claims to be a note_ref but has no entry in refs, so it keeps the
// type without a target; "nr_0" with no type becomes a note_ref through its id; and an explicit
// "text" type wins over a matching id.
TEST(GeneratedCanvasStyle, NoteReferencesOnlyForReferenceIds) {
    QHash<QString, CanvasNoteRef> refs{{"nr_0", {"note-a", "Alpha"}}};
    const StyledCanvas s = style(Json::array({node("x", {{"type", "note_ref"}}), node("nr_0"), node("nr_0", {{"type", "text"}})}),
                                 Json::array(), CanvasEdgeLabelStyle::minimal, refs);
    EXPECT_EQ((*s.nodes)[0]["type"], "note_ref");
    EXPECT_FALSE((*s.nodes)[0].contains("target_note_id"));
    EXPECT_EQ((*s.nodes)[1]["type"], "note_ref");
    EXPECT_EQ((*s.nodes)[1]["target_note_id"], "note-a");
    EXPECT_EQ((*s.nodes)[1]["target_title"], "Alpha");
    EXPECT_EQ((*s.nodes)[2]["type"], "text");
}

// Children are given as answer ids and come out as final ids, so "2" turns into n_1001. Node "2"
// is listed by both groups and takes the colour of the later one, while node "4" is in no group
// and takes its colour by its index, 3.
TEST(GeneratedCanvasStyle, GroupsMapChildrenAndColours) {
    const StyledCanvas s = style(Json::array({node("g1", {{"type", "group"}, {"children", {"2", "x"}}}), node("2"),
                                              node("g2", {{"type", "GROUP"}, {"children", {"2"}}}), node("4")}),
                                 Json::array());
    EXPECT_EQ((*s.nodes)[0]["children"], Json::array({"n_1001"})) << "unknown member dropped";
    EXPECT_EQ((*s.nodes)[0]["color"], "#D0DEF0") << "first cluster colour";
    EXPECT_EQ((*s.nodes)[1]["color"], "#D0E8D0") << "second group wins";
    EXPECT_EQ((*s.nodes)[2]["color"], "#D0E8D0");
    EXPECT_EQ((*s.nodes)[3]["color"], "#E0D0F0") << "palette entry 3";
    // A child id must be a string. The number 1 makes the whole answer fail instead of being
    // dropped like an unknown name.
    EXPECT_THROW(style(Json::array({node("g", {{"type", "group"}, {"children", {1}}})}), Json::array()), FormatError);
}

// A strong weight lifts "related" from 1 to 3, yet a weak one leaves "derives" at 1.5, although
// weak alone gives 1. Arrow values ignore case, and unknown ones such as "left" add no key. Dashes
// need a real boolean or the "contrast" kind; the string "true" does not count.
TEST(GeneratedCanvasStyle, EdgeLook) {
    struct Case {
        Json extra;
        double width;
        bool dashed;
        const char *arrow; // nullptr: none
    } cases[] = {
        {{{"kind", "related"}, {"weight", "strong"}}, 3, false, nullptr},
        {{{"kind", "related"}}, 1, false, nullptr},
        {{{"kind", "derives"}, {"weight", "weak"}}, 1.5, false, nullptr},
        {{{"kind", "contrast"}}, 1.5, true, nullptr},
        {{{"arrow", "Both"}}, 1.5, false, "both"},
        {{{"arrow", "left"}}, 1.5, false, nullptr},
        {{{"dashed", "true"}}, 1.5, false, nullptr},
        {{{"dashed", true}, {"weight", "WEAK"}}, 1, true, nullptr},
    };
    for (const Case &c : cases) {
        const Json e = styleCanvasV2Edge("e", CanvasEdgeLabelStyle::shortLabels, "a", std::nullopt, edge("1", "2", c.extra), "b");
        EXPECT_EQ(e["stroke_width"], c.width) << c.extra.dump();
        // Presence of the key is compared, not its value, so a solid edge must leave "dashed" out
        // rather than store false.
        EXPECT_EQ(e.contains("dashed"), c.dashed) << c.extra.dump();
        if (c.arrow)
            EXPECT_EQ(e["arrow_mode"], c.arrow) << c.extra.dump();
        else
            EXPECT_FALSE(e.contains("arrow_mode")) << c.extra.dump();
    }
}

// Node "1" has the most edge ends and is the hub, so minimal keeps the labels of 1-2 and 1-3 and
// drops that of 2-3. The fourth edge points to "9", which is no node, and must vanish under every
// style.
TEST(GeneratedCanvasStyle, LabelStyles) {
    const Json nodes = Json::array({node("1"), node("2"), node("3")});
    const Json edges = Json::array({edge("1", "2", {{"label", "a"}}), edge("1", "3", {{"label", "b"}}),
                                    edge("2", "3", {{"label", "c"}}), edge("1", "9", {{"label", "gone"}})});
    struct Case {
        CanvasEdgeLabelStyle style;
        std::vector<bool> labelled;
    } cases[] = {{CanvasEdgeLabelStyle::minimal, {true, true, false}},
                 {CanvasEdgeLabelStyle::none, {false, false, false}},
                 {CanvasEdgeLabelStyle::shortLabels, {true, true, true}},
                 {CanvasEdgeLabelStyle::verbose, {true, true, true}}};
    for (const Case &c : cases) {
        const StyledCanvas s = style(nodes, edges, c.style);
        // Has to be an ASSERT: the loop below indexes three edges, and reading past the end of a
        // const JSON array is undefined.
        ASSERT_EQ((*s.edges).size(), 3u) << "the edge to a missing node is left out";
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ((*s.edges)[k].contains("label"), c.labelled[k]) << canvasEdgeLabelStyleName(c.style).toStdString() << k;
    }
    // The nullopt is the hub id. Without one, no edge can touch the hub, so minimal labels
    // nothing.
    const Json lone = styleCanvasV2Edge("e", CanvasEdgeLabelStyle::minimal, "a", std::nullopt, edge("1", "2", {{"label", "x"}}), "b");
    EXPECT_FALSE(lone.contains("label")) << "no hub, no label";
}

// "Nodes" and "nodes" fold into one key. The size check makes sure no entry survives under its old
// spelling.
TEST(GeneratedCanvasStyle, LowerCasedKeysLaterWins) {
    const Json out = agentApiLowerCaseMapKeys(Json{{"Nodes", 1}, {"KIND", "x"}, {"nodes", 2}});
    EXPECT_EQ(out["nodes"], 2);
    EXPECT_EQ(out["kind"], "x");
    EXPECT_EQ(out.size(), 2u);
}

// The graph is a pure tree, with one parent for each node but the root, which lets the mindmap
// intent use the tree algorithm. The checks are relations between positions, not fixed
// coordinates, so spacing may change without breaking them.
TEST(GeneratedCanvasLayout, TreeTurnsUpwardEdgesAndFitsViewport) {
    StyledCanvas s = style(Json::array({node("1"), node("2"), node("3"), node("4"), node("5")}),
                           Json::array({edge("1", "2"), edge("1", "3"), edge("2", "4"), edge("4", "5")}));
    const GeneratedCanvasLayout out = layoutGeneratedCanvas(std::move(s), QStringLiteral("mindmap"));
    ASSERT_FALSE(out.failure) << out.failure->toStdString();
    EXPECT_EQ(out.intentName, "mindmap");
    ASSERT_TRUE(out.algorithmName);
    EXPECT_EQ(*out.algorithmName, "tree");
    const Json &nodes = (*out.canvasData)["nodes"];
    // Node y is the top edge, so half the height is added. Heights differ between the hub and
    // other nodes, and comparing tops could misjudge which end is higher.
    QHash<QString, double> centreY;
    for (const Json &n : nodes)
        centreY.insert(canvasModelField(n, "id"), n["y"].get<double>() + n["height"].get<double>() / 2);
    int sided = 0;
    for (const Json &e : (*out.canvasData)["edges"]) {
        const double fromY = centreY.value(canvasModelField(e, "from")), toY = centreY.value(canvasModelField(e, "to"));
        if (fromY == toY) {
            EXPECT_FALSE(e.contains("from_side")) << e.dump();
            continue;
        }
        ++sided;
        EXPECT_LT(fromY, toY) << "every edge points downward: " << e.dump();
        EXPECT_EQ(e["from_side"], "bottom");
        EXPECT_EQ(e["to_side"], "top");
    }
    // A turned edge also gets its sides set, so the number of turned edges can't exceed the number
    // with sides.
    EXPECT_GE(sided, out.reversedEdges);
    double minX = 1e9, minY = 1e9;
    for (const Json &n : nodes) {
        minX = std::min(minX, n["x"].get<double>());
        minY = std::min(minY, n["y"].get<double>());
    }
    // The offset moves the leftmost node to a margin of 80, whatever the zoom: with minX at -200,
    // x would be 280.
    EXPECT_DOUBLE_EQ((*out.canvasData)["viewport"]["x"].get<double>(), 80 - minX);
    EXPECT_DOUBLE_EQ((*out.canvasData)["viewport"]["y"].get<double>(), 80 - minY);
    EXPECT_EQ((*out.canvasData)["version"], 1);
}

// Intent and graph shape decide together. Node "4" has two parents in dag, so a mind map goes from
// tree to layered, while a workflow is layered even on a plain tree. Spaces and underscores in the
// kind are accepted, and a missing kind gives "auto" and "unknown".
TEST(GeneratedCanvasLayout, IntentAndShapePickTheAlgorithm) {
    const Json nodes = Json::array({node("1"), node("2"), node("3"), node("4")});
    const Json tree = Json::array({edge("1", "2"), edge("1", "3"), edge("2", "4")});
    const Json dag = Json::array({edge("1", "2"), edge("1", "3"), edge("2", "4"), edge("3", "4")});
    // Leaves node "4" without edges, so this case also shows that an unconnected node gets a spot
    // of its own.
    const Json cycle = Json::array({edge("1", "2"), edge("2", "3"), edge("3", "1")});
    struct Case {
        std::optional<QString> kind;
        Json edges;
        const char *algorithm;
        const char *intent;
    } cases[] = {
        {QStringLiteral("hierarchy"), tree, "tree", "hierarchy"},
        {QStringLiteral("mind map"), dag, "layered", "mindmap"},
        {QStringLiteral("workflow"), tree, "layered", "workflow"},
        {QStringLiteral("concept_map"), tree, "forceDirected", "conceptMap"},
        {QStringLiteral("timeline"), cycle, "forceDirected", "timeline"},
        {std::nullopt, tree, "auto", "unknown"},
    };
    for (const Case &c : cases) {
        const GeneratedCanvasLayout out = layoutGeneratedCanvas(style(nodes, c.edges), c.kind);
        ASSERT_TRUE(out.algorithmName) << c.intent;
        EXPECT_EQ(*out.algorithmName, c.algorithm) << c.intent;
        EXPECT_EQ(out.intentName, c.intent);
        EXPECT_FALSE(out.failure);
        EXPECT_FALSE(out.reason->isEmpty());
        // Every node was placed somewhere other than the origin pile.
        QSet<QString> spots;
        // Positions are compared as text, which QString::number rounds to six significant digits,
        // so nearly equal spots count as one.
        for (const Json &n : (*out.canvasData)["nodes"])
            spots.insert(QString::number(n["x"].get<double>()) + "," + QString::number(n["y"].get<double>()));
        EXPECT_EQ(spots.size(), 4) << c.intent;
    }
}

// With no nodes there are no bounds to fit, so the viewport stays at the origin with zoom 1, and
// the "network" intent gives way to "auto".
TEST(GeneratedCanvasLayout, EmptyAnswerGivesEmptyCanvasWithDefaultViewport) {
    const GeneratedCanvasLayout out = layoutGeneratedCanvas(style(Json::array(), Json::array()), QStringLiteral("network"));
    EXPECT_EQ(*out.algorithmName, "auto");
    EXPECT_TRUE((*out.canvasData)["nodes"].empty());
    EXPECT_EQ((*out.canvasData)["viewport"], (Json{{"x", 0.0}, {"y", 0.0}, {"zoom", 1.0}}));
}

TEST(GeneratedCanvasLayout, SingleSmallNodeZoomsToTheCap) {
    const GeneratedCanvasLayout out = layoutGeneratedCanvas(style(Json::array({node("1")}), Json::array()), QStringLiteral("diagram"));
    ASSERT_FALSE(out.failure);
    EXPECT_DOUBLE_EQ((*out.canvasData)["viewport"]["zoom"].get<double>(), 1.5);
}

TEST(GeneratedCanvasLayout, ViewportFitsTheContent) {
    // The bounds are 1000 by 500. With 80 on both sides the width is 1160, and it is the width
    // that limits the zoom.
    const Json spread = Json::array({Json{{"x", 0.0}, {"y", 0.0}, {"width", 100.0}, {"height", 100.0}},
                                     Json{{"x", 900.0}, {"y", 400.0}, {"width", 100.0}, {"height", 100.0}}});
    const Json v = fitGeneratedCanvasViewport(spread);
    EXPECT_DOUBLE_EQ(v["zoom"].get<double>(), 1200.0 / 1160.0);
    EXPECT_DOUBLE_EQ(v["x"].get<double>(), 80.0);
    EXPECT_DOUBLE_EQ(v["y"].get<double>(), 80.0);
    // Spans -5000 to 5100, or 10260 with margins. That would give a zoom of about 0.12, so the
    // lower limit of 0.5 applies; x is 80 + 5000.
    const Json huge = Json::array({Json{{"x", -5000.0}, {"y", 0.0}, {"width", 100.0}, {"height", 100.0}},
                                   Json{{"x", 5000.0}, {"y", 0.0}, {"width", 100.0}, {"height", 100.0}}});
    EXPECT_DOUBLE_EQ(fitGeneratedCanvasViewport(huge)["zoom"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(fitGeneratedCanvasViewport(huge)["x"].get<double>(), 5080.0);
    EXPECT_EQ(fitGeneratedCanvasViewport(Json::array())["zoom"], 1.0);
}

TEST(GeneratedCanvasLayout, UpwardEdgesAreTurnedInTopDownLayouts) {
    // y grows downward, so "low" at 100 lies beneath "top" at 0.
    const QHash<QString, QPointF> centres{{"top", {0, 0}}, {"low", {0, 100}}, {"side", {50, 0}}};
    Json edges = Json::array({Json{{"id", "up"}, {"from", "low"}, {"to", "top"}, {"label", "l"}},
                              Json{{"id", "down"}, {"from", "top"}, {"to", "low"}},
                              Json{{"id", "level"}, {"from", "top"}, {"to", "side"}}});
    // Copied first because orientGeneratedCanvasEdges changes its argument in place.
    Json flat = edges;
    EXPECT_EQ(orientGeneratedCanvasEdges(edges, centres, true), 1);
    // Only the ends swap; id and label stay with the edge.
    EXPECT_EQ(edges[0], (Json{{"id", "up"}, {"from", "top"}, {"to", "low"}, {"label", "l"}, {"from_side", "bottom"}, {"to_side", "top"}}));
    EXPECT_EQ(edges[1]["from_side"], "bottom");
    EXPECT_FALSE(edges[2].contains("from_side")) << "ends at one height keep their sides";
    EXPECT_EQ(orientGeneratedCanvasEdges(flat, centres, false), 0);
    EXPECT_EQ(flat[0]["from"], "low") << "force layouts keep directions";
}
