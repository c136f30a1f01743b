/*
 * Styles a model's decoded answer into canvas nodes and edges, then places them.
 * styleCanvasV2Answer comes first: it finds the hub, collects cluster colours, numbers the nodes
 * and replaces model ids in edges and groups by the new canvas ids. layoutGeneratedCanvas takes
 * that result, asks the router for an algorithm and an engine for node centres, writes top-left
 * corners back, orients the edges and attaches routes. A malformed answer raises FormatError while
 * styling, but a standard exception inside the layout step ends in a plain grid and a failure
 * text. The caller's seed alone keeps the ids of different answers apart.
 */
#include "core/canvas/generated_canvas_layout.h"

#include "core/graph_layout/intent_layout_router.h"
#include "core/graph_layout/layout_factory.h"
#include "core/graph_layout/layout_types.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

namespace {

// Indexed by node position modulo 8, so the ninth node takes the first colour again. A node uses
// it only when no cluster colour applies.
constexpr const char *kNodePalette[8] = {"#D0DEF0", "#D0E8D0", "#F0E8D0", "#E0D0F0",
                                         "#F5D0D0", "#D0F0E8", "#F0DFC0", "#E8E0F0"};
// The same colours as the first six of kNodePalette, so a node outside every group can still look
// like a member of one. The length must match the modulo in assignCanvasV2ClusterColors.
constexpr const char *kClusterPalette[6] = {"#D0DEF0", "#D0E8D0", "#F0E8D0", "#E0D0F0", "#F5D0D0", "#D0F0E8"};

QString lowerField(const Json &object, const char *key) { return canvasModelField(object, key).toLower(); }

// A JSON null counts as absent, which lets callers use one default for both cases.
bool hasValue(const Json &object, const char *key) {
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

// A node without an id is known by its place in the list, so the third one becomes "2".
// assignCanvasV2ClusterColors and styleCanvasV2Answer must count positions alike, or such a node
// would miss its cluster colour.
QString modelIdOf(const Json &node, int position) {
    return hasValue(node, "id") ? canvasModelText(node["id"]) : QString::number(position);
}

// Missing keys and non-numbers read as 0, including numbers written as text such as "200".
double numberOf(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// The result refers into `answer` or to a shared empty list, so `answer` must outlive it. Checking
// that each entry is an object here lets the styling code search entries for keys without testing
// them again.
const Json &listOf(const Json &answer, const char *key, const char *what) {
    static const Json empty = Json::array();
    const auto it = answer.find(key);
    if (it == answer.end() || it->is_null())
        return empty;
    if (!it->is_array())
        throw FormatError(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
    for (const Json &entry : *it)
        if (!entry.is_object())
            throw FormatError(QStringLiteral("an entry of \"%1\" is not an object").arg(QLatin1String(what)));
    return *it;
}

// The model's member ids of a group; raises on anything but a list of strings.
QStringList groupChildren(const Json &node) {
    QStringList out;
    const auto it = node.find("children");
    if (it == node.end() || it->is_null())
        return out;
    if (!it->is_array())
        throw FormatError(QStringLiteral("a group's \"children\" is not a list"));
    // Members must be JSON strings here: ["2", "3"] passes and [2, 3] raises, although
    // canvasModelText would read both alike.
    for (const Json &child : *it) {
        if (!child.is_string())
            throw FormatError(QStringLiteral("a group's \"children\" holds an entry that is not a string"));
        out.append(fromStd(child.get<std::string>()));
    }
    return out;
}

} // namespace

CanvasEdgeLabelStyle parseCanvasEdgeLabelStyle(const QString &text) {
    const QString word = text.toLower();
    if (word == QLatin1String("none"))
        return CanvasEdgeLabelStyle::none;
    if (word == QLatin1String("short"))
        return CanvasEdgeLabelStyle::shortLabels;
    if (word == QLatin1String("verbose"))
        return CanvasEdgeLabelStyle::verbose;
    return CanvasEdgeLabelStyle::minimal;
}

// The names are the words parseCanvasEdgeLabelStyle accepts, so parsing a name gives the same
// style back; shortLabels is therefore written "short".
QString canvasEdgeLabelStyleName(CanvasEdgeLabelStyle style) {
    switch (style) {
    case CanvasEdgeLabelStyle::none: return QStringLiteral("none");
    case CanvasEdgeLabelStyle::minimal: return QStringLiteral("minimal");
    case CanvasEdgeLabelStyle::shortLabels: return QStringLiteral("short");
    case CanvasEdgeLabelStyle::verbose: return QStringLiteral("verbose");
    }
    // Reached only by a value outside the enumerators; it falls back to the same style as an
    // unknown word in the parser.
    return QStringLiteral("minimal");
}

QString canvasModelText(const Json &value) {
    if (value.is_string())
        return fromStd(value.get<std::string>());
    if (value.is_null())
        return {};
    // A number and its text form become equal here: a node with the id 3 is found by an edge whose
    // end is "3".
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    // Fractions, booleans, lists and objects become their JSON text, so true reads as "true" and
    // [1,2] as "[1,2]".
    return fromStd(value.dump());
}

QString canvasModelField(const Json &object, const char *key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it == object.end() ? QString() : canvasModelText(*it);
}

// Only the outer level is folded; values are copied with their own keys as they are, so nested
// objects need their own call. {"Id":1,"x":2,"ID":3} becomes {"x":2,"id":3}.
Json agentApiLowerCaseMapKeys(const Json &object) {
    if (!object.is_object())
        return object;
    Json out = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = toStd(fromStd(it.key()).toLower());
        // The later of two keys that fold together wins, in the place of the later one.
        out.erase(key);
        out[key] = it.value();
    }
    return out;
}

QHash<QString, QString> assignCanvasV2ClusterColors(const Json &nodes) {
    QHash<QString, QString> colours;
    if (!nodes.is_array())
        return colours;
    int group = 0;
    int position = 0;
    for (const Json &node : nodes) {
        // Counts every entry, also those skipped below, because modelIdOf needs the place in the
        // whole list. `group` counts groups alone, so other nodes use up no cluster colour.
        const int j = position++;
        if (!node.is_object() || lowerField(node, "type") != QLatin1String("group"))
            continue;
        const QString colour = QLatin1String(kClusterPalette[group % 6]);
        ++group;
        colours.insert(modelIdOf(node, j), colour);
        const auto children = node.find("children");
        if (children != node.end() && children->is_array())
            for (const Json &child : *children)
                colours.insert(canvasModelText(child), colour);
    }
    return colours;
}

// Settles the type first, then a shape and size from the emphasis, and lets every type but text
// overrule both. The position stays at 0, 0 until layoutGeneratedCanvas fills it in.
Json styleCanvasV2Node(const std::optional<QString> &clusterColor, const QString &paletteColor, int position, bool isHub,
                       const Json &modelNode, const QString &canvasId, const std::optional<CanvasNoteRef> &noteRef) {
    const QString rawType = lowerField(modelNode, "type");
    QString type;
    // A matching note turns a node into a reference only when the model gave no type; an explicit
    // "text" stays text. An explicit "note_ref" without a match keeps its type but gets no target
    // fields.
    if (rawType == QLatin1String("note_ref") || (rawType.isEmpty() && noteRef))
        type = QStringLiteral("note_ref");
    else if (rawType == QLatin1String("image") || rawType == QLatin1String("web_embed") || rawType == QLatin1String("group"))
        type = rawType;
    else
        type = QStringLiteral("text");

    const QString emphasis = lowerField(modelNode, "emphasis");
    QString shape;
    double width = 200, height = 60;
    // The model's own emphasis beats the hub found by counting edges: a counted hub marked
    // "detail" is a 160 by 48 rect, and one marked "normal" gets no hexagon either.
    if (emphasis == QLatin1String("hub") || (emphasis.isEmpty() && isHub)) {
        shape = QStringLiteral("hexagon");
        width = 220;
        height = 72;
    } else if (emphasis == QLatin1String("pillar")) {
        shape = QStringLiteral("capsule");
        height = 64;
    } else if (emphasis == QLatin1String("detail")) {
        shape = QStringLiteral("rect");
        width = 160;
        height = 48;
    } else {
        // Plain nodes alternate by position: even ones are rounded, odd ones capsules, both 200 by
        // 60.
        shape = position % 2 == 1 ? QStringLiteral("capsule") : QStringLiteral("rounded");
    }

    const QString label = canvasModelField(modelNode, "label");
    Json extra = Json::object();
    if (type == QLatin1String("note_ref")) {
        if (noteRef) {
            extra["target_note_id"] = toStd(noteRef->noteId);
            extra["target_title"] = toStd(noteRef->title);
        }
        // This replaces what the emphasis chose, as in the next three branches; a hub that is an
        // image ends as a rounded 240 by 160 box.
        width = 220, height = 80, shape = QStringLiteral("rounded");
    } else if (type == QLatin1String("image")) {
        extra["placeholder_query"] = toStd(canvasModelField(modelNode, "placeholder_query"));
        const QString mime = canvasModelField(modelNode, "mime_hint");
        extra["mime"] = toStd(mime.isEmpty() ? QStringLiteral("image/placeholder") : mime);
        width = 240, height = 160, shape = QStringLiteral("rounded");
    } else if (type == QLatin1String("web_embed")) {
        extra["url"] = toStd(canvasModelField(modelNode, "url"));
        extra["embed_title"] = toStd(label);
        width = 260, height = 100, shape = QStringLiteral("rounded");
    } else if (type == QLatin1String("group")) {
        extra["label"] = toStd(label);
        const auto children = modelNode.find("children");
        // These are still model ids; styleCanvasV2Answer swaps them for canvas ids later. Anything
        // but a list becomes an empty one, so groupChildren is handed a list.
        extra["children"] = children != modelNode.end() && children->is_array() ? *children : Json::array();
        width = 320, height = 240, shape = QStringLiteral("rect");
    } else {
        extra["text"] = toStd(label);
    }

    Json node = Json::object();
    node["id"] = toStd(canvasId);
    node["type"] = toStd(type);
    node["x"] = 0.0;
    node["y"] = 0.0;
    node["width"] = width;
    node["height"] = height;
    node["color"] = toStd(clusterColor ? *clusterColor : paletteColor);
    node["shape"] = toStd(shape);
    // The JSON type keeps insertion order, so the fields special to a type follow the common ones.
    // No key in `extra` repeats a common key, hence nothing set above is overwritten.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        node[it.key()] = it.value();
    return node;
}

// Expects the ends as canvas ids but the hub as a model id, since the label rule compares it with
// the "from" of the unconverted edge.
Json styleCanvasV2Edge(const QString &canvasId, CanvasEdgeLabelStyle labelStyle, const QString &fromCanvasId,
                       const std::optional<QString> &hubModelId, const Json &modelEdge, const QString &toCanvasId) {
    // A missing or null weight becomes "normal", while an empty text stays empty; the "related"
    // case below accepts both.
    const QString weight = hasValue(modelEdge, "weight") ? lowerField(modelEdge, "weight") : QStringLiteral("normal");
    const QString kind = lowerField(modelEdge, "kind");
    const QString arrow = lowerField(modelEdge, "arrow");
    double width = weight == QLatin1String("strong") ? 3.0 : weight == QLatin1String("weak") ? 1.0 : 1.5;
    bool dashed = false;
    // Only a JSON boolean counts, so the text "true" leaves the line solid.
    if (const auto it = modelEdge.find("dashed"); it != modelEdge.end() && it->is_boolean())
        dashed = it->get<bool>();
    // The kind adjusts what the weight chose. Contrast is dashed even if the model said false; a
    // weak "derives" rises from 1.0 to 1.5; a normal "related" drops from 1.5 to 1.0, while a
    // strong one stays at 3.0.
    if (kind == QLatin1String("contrast"))
        dashed = true;
    else if (kind == QLatin1String("derives") && width < 1.5)
        width = 1.5;
    else if (kind == QLatin1String("related") && (weight == QLatin1String("normal") || weight.isEmpty()))
        width = 1.0;

    const QString label = canvasModelField(modelEdge, "label");
    bool keepLabel = !label.isEmpty() && labelStyle != CanvasEdgeLabelStyle::none;
    // In the minimal style a label survives only on edges that start at the hub; an edge pointing
    // to the hub loses it.
    if (keepLabel && labelStyle == CanvasEdgeLabelStyle::minimal)
        keepLabel = hubModelId && canvasModelField(modelEdge, "from") == *hubModelId;

    Json edge = Json::object();
    edge["id"] = toStd(canvasId);
    edge["from"] = toStd(fromCanvasId);
    edge["to"] = toStd(toCanvasId);
    if (keepLabel)
        edge["label"] = toStd(label);
    edge["stroke_width"] = width;
    if (dashed)
        edge["dashed"] = true;
    // An unknown word is dropped and the key left out, so whoever reads the canvas can tell it
    // from an explicit "none".
    if (arrow == QLatin1String("forward") || arrow == QLatin1String("backward") || arrow == QLatin1String("both") ||
        arrow == QLatin1String("none"))
        edge["arrow_mode"] = toStd(arrow);
    return edge;
}

StyledCanvas styleCanvasV2Answer(const Json &answer, qint64 seed, CanvasEdgeLabelStyle labelStyle,
                                 const QHash<QString, CanvasNoteRef> &noteRefs) {
    if (!answer.is_object())
        throw FormatError(QStringLiteral("the answer is not an object"));
    const Json &nodes = listOf(answer, "nodes", "nodes");
    const Json &edges = listOf(answer, "edges", "edges");

    // The hub: the id most often at an end of an edge; of equal counts the first seen.
    std::optional<QString> hub;
    {
        // A hash has no dependable order, so `order` records when each id was first seen and makes
        // the choice of hub repeatable.
        QHash<QString, int> counts;
        QStringList order;
        for (const Json &e : edges) {
            for (const char *end : {"from", "to"}) {
                const QString id = canvasModelField(e, end);
                if (!counts.contains(id))
                    order.append(id);
                ++counts[id];
            }
        }
        int best = 0;
        for (const QString &id : order) {
            // The strict comparison keeps the earlier id on a tie. For 1-2, 1-3 and 2-3 each id
            // counts 2, and "1" becomes the hub. Without edges there is none.
            if (counts.value(id) > best) {
                best = counts.value(id);
                hub = id;
            }
        }
    }

    const QHash<QString, QString> clusters = assignCanvasV2ClusterColors(nodes);
    StyledCanvas out{Json::array(), Json::array()};
    QHash<QString, QString> canvasIds;
    int j = 0;
    for (const Json &model : nodes) {
        const QString modelId = modelIdOf(model, j);
        // With a seed of 5000 the third node is "n_5002". Seeds of two answers must lie further
        // apart than their node counts for their ids to stay distinct.
        const QString canvasId = QStringLiteral("n_") + QString::number(seed + j);
        // When two nodes share a model id, both are kept, but edges and groups naming that id lead
        // to the later one.
        canvasIds.insert(modelId, canvasId);
        std::optional<QString> cluster;
        if (const auto it = clusters.constFind(modelId); it != clusters.constEnd())
            cluster = *it;
        std::optional<CanvasNoteRef> ref;
        if (const auto it = noteRefs.constFind(modelId); it != noteRefs.constEnd())
            ref = *it;
        out.nodes->push_back(styleCanvasV2Node(cluster, QLatin1String(kNodePalette[j % 8]), j, hub && *hub == modelId,
                                              model, canvasId, ref));
        ++j;
    }
    // A second pass is needed because a group may list a child that follows it in the answer,
    // whose canvas id was not yet known. Members that match no node are dropped.
    for (Json &node : *out.nodes) {
        if (node["type"].get<std::string>() != "group")
            continue;
        Json members = Json::array();
        for (const QString &child : groupChildren(node))
            if (const auto it = canvasIds.constFind(child); it != canvasIds.constEnd())
                members.push_back(toStd(*it));
        node["children"] = std::move(members);
    }
    j = 0;
    for (const Json &model : edges) {
        const auto from = canvasIds.constFind(canvasModelField(model, "from"));
        const auto to = canvasIds.constFind(canvasModelField(model, "to"));
        if (from != canvasIds.constEnd() && to != canvasIds.constEnd()) {
            // `j` also counts dropped edges, so the number reflects the place in the answer: with
            // a seed of 5000 the third edge is "e_6002" even if the second was left out.
            const QString id = QStringLiteral("e_") + QString::number(seed + j + 1000);
            out.edges->push_back(styleCanvasV2Edge(id, labelStyle, *from, hub, model, *to));
        }
        ++j;
    }
    return out;
}

int orientGeneratedCanvasEdges(Json &edges, const QHash<QString, QPointF> &centres, bool topDown) {
    if (!edges.is_array())
        return 0;
    // The router turns plain JSON edges; it sees only the two ends of each.
    nlohmann::json ends = nlohmann::json::array();
    // One entry is pushed for each edge, even one that is not an object, so that index k means the
    // same edge in both lists when the results are copied back.
    for (const Json &edge : edges)
        ends.push_back(nlohmann::json{{"from", canvasModelField(edge, "from").toStdString()},
                                      {"to", canvasModelField(edge, "to").toStdString()}});
    // The router is told only whether the layout runs downward: a layered layout is passed as
    // tree, and everything else as forceDirected.
    const int reversed = IntentLayoutRouter::normalizeEdgeOrientation(
        ends, centres, topDown ? LayoutAlgorithm::tree : LayoutAlgorithm::forceDirected);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const nlohmann::json &turned = ends[k];
        Json &edge = edges[k];
        // Writing a key into a JSON value that is not an object would throw, so such an entry is
        // passed over.
        if (!edge.is_object())
            continue;
        edge["from"] = turned["from"].get<std::string>();
        edge["to"] = turned["to"].get<std::string>();
        // Only "from_side" is tested, so the router must set both sides together; reading a
        // missing key from a const object is not allowed.
        if (turned.contains("from_side")) {
            edge["from_side"] = turned["from_side"].get<std::string>();
            edge["to_side"] = turned["to_side"].get<std::string>();
        }
    }
    return reversed;
}

Json fitGeneratedCanvasViewport(const Json &nodes) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double minX = inf, minY = inf, maxX = -inf, maxY = -inf;
    for (const Json &node : nodes) {
        if (!node.is_object())
            continue;
        const double x = numberOf(node, "x"), y = numberOf(node, "y");
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x + numberOf(node, "width"));
        maxY = std::max(maxY, y + numberOf(node, "height"));
    }
    // Without nodes the bounds are still infinite and fail this test; nodes of no width or no
    // height fail it too.
    if (std::isfinite(minX) && std::isfinite(maxX) && maxX > minX && maxY > minY) {
        // The 160 is the margin of 80 on both sides. Content of 1040 by 640 gives 1.0; a single
        // node of 220 by 80 gives about 3.16, held to 1.5; content 4840 wide gives at most 0.24,
        // held to 0.5.
        const double zoom = std::min(1200.0 / (maxX - minX + 160.0), 800.0 / (maxY - minY + 160.0));
        return Json{{"x", 80.0 - minX}, {"y", 80.0 - minY}, {"zoom", std::clamp(zoom, 0.5, 1.5)}};
    }
    return Json{{"x", 0.0}, {"y", 0.0}, {"zoom", 1.0}};
}

GeneratedCanvasLayout layoutGeneratedCanvas(StyledCanvas styled, const std::optional<QString> &kind) {
    GeneratedCanvasLayout out;
    Json &nodes = *styled.nodes;
    Json &edges = *styled.edges;
    bool enginePlaced = false;
    // Done before the try block, so the intent name is reported even when the layout fails.
    const CanvasIntent intent = IntentLayoutRouter::parseIntent(kind);
    out.intentName = canvasIntentName(intent);
    try {
        LayoutInput input;
        for (const Json &node : nodes) {
            LayoutNode ln;
            ln.id = canvasModelField(node, "id");
            // Text nodes carry their label in "text" and note references in "target_title"; the
            // other types reach the engine with an empty label.
            ln.label = canvasModelField(node, "text");
            if (ln.label.isEmpty())
                ln.label = canvasModelField(node, "target_title");
            ln.width = numberOf(node, "width");
            ln.height = numberOf(node, "height");
            input.nodes.append(ln);
        }
        for (const Json &edge : edges)
            input.edges.append(LayoutRawEdge{canvasModelField(edge, "from"), canvasModelField(edge, "to"), EdgeKind::manual});

        const IntentLayoutDecision decision = IntentLayoutRouter::pick(intent, input);
        out.algorithmName = layoutAlgorithmName(decision.algorithm);
        out.reason = decision.reason;
        std::optional<LayoutResult> seed;
        if (decision.algorithm == LayoutAlgorithm::forceDirected) {
            LayoutResult s;
            // The force layout starts from a grid of four columns. Dividing k by 4 drops the
            // remainder, so node 5 starts at (220, 160).
            for (qsizetype k = 0; k < input.nodes.size(); ++k)
                s.positions.insert(input.nodes[k].id, QPointF(double(k % 4) * 220.0, double(k / 4) * 160.0));
            seed = std::move(s);
        }
        const LayoutEngineResolution engine = LayoutFactory::resolve(decision.algorithm, input, seed);
        // Thrown to reach the handler below, which places the nodes on the grid instead.
        if (!engine.engine)
            throw StateError(QStringLiteral("no layout engine for ") + *out.algorithmName);
        const LayoutResult result = engine.engine->compute(input);
        // If a later step throws, this stays true and the viewport is fitted to the fallback grid
        // rather than left at its default.
        enginePlaced = !result.positions.isEmpty();

        QHash<QString, QPointF> centres;
        for (Json &node : nodes) {
            const QString id = canvasModelField(node, "id");
            const std::optional<QPointF> centre = result.positions.value(id);
            if (!centre)
                continue;
            centres.insert(id, *centre);
            // The engine speaks of centres and the canvas of top-left corners: a centre at x 300
            // with a width of 200 gives 200.
            node["x"] = centre->x() - numberOf(node, "width") / 2.0;
            node["y"] = centre->y() - numberOf(node, "height") / 2.0;
        }

        const bool topDown = decision.algorithm == LayoutAlgorithm::tree || decision.algorithm == LayoutAlgorithm::layered;
        out.reversedEdges = orientGeneratedCanvasEdges(edges, centres, topDown);

        QHash<QString, QList<QPointF>> routes;
        // The null character between the ids keeps pairs such as "a", "bc" and "ab", "c" apart. Of
        // two routes for one pair the later is kept.
        for (const LayoutRoutedEdge &r : result.routedEdges)
            if (!r.points.isEmpty())
                routes.insert(r.from + QChar(0) + r.to, r.points);
        for (Json &edge : edges) {
            const QString from = canvasModelField(edge, "from"), to = canvasModelField(edge, "to");
            QList<QPointF> points;
            if (const auto it = routes.constFind(from + QChar(0) + to); it != routes.constEnd()) {
                points = *it;
            } else if (const auto back = routes.constFind(to + QChar(0) + from); back != routes.constEnd()) {
                // The edge may have been swapped since the engine routed it. The route stored for
                // the opposite direction is then reversed, so that the waypoints still run from
                // the edge's "from" to its "to".
                points = *back;
                std::reverse(points.begin(), points.end());
            }
            if (points.isEmpty())
                continue;
            Json waypoints = Json::array();
            for (const QPointF &p : points)
                waypoints.push_back(Json::array({p.x(), p.y()}));
            edge["waypoints"] = std::move(waypoints);
        }
    } catch (const std::exception &e) {
        // The algorithm and reason stay set if they were chosen before the failure. The grid has
        // four columns, so node 5 lands at (200, 150).
        out.failure = QString::fromUtf8(e.what());
        int k = 0;
        for (Json &node : nodes) {
            node["x"] = double(k % 4) * 200.0;
            node["y"] = double(k / 4) * 150.0;
            ++k;
        }
    }

    // Must be computed before the nodes are moved into the canvas below, since a moved-from list
    // no longer holds them.
    Json viewport = enginePlaced ? fitGeneratedCanvasViewport(nodes) : Json{{"x", 0.0}, {"y", 0.0}, {"zoom", 1.0}};
    Json &canvas = *out.canvasData;
    canvas = Json::object();
    canvas["version"] = 1;
    canvas["nodes"] = std::move(nodes);
    canvas["edges"] = std::move(edges);
    canvas["viewport"] = std::move(viewport);
    return out;
}

} // namespace zd
