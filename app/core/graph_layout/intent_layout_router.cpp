/*
 * Maps a kind word to an intent, weighs that intent against the shape of the graph to choose a
 * layout algorithm, and later adjusts the edge records of a laid-out canvas. The result of
 * parseIntent feeds pick, whose reason text is built with canvasIntentName.
 * normalizeEdgeOrientation has to run after the layout, because it compares finished node centres.
 * The functions share no mutable state: the only statics are a constant pattern and a constant
 * word table.
 */
#include "core/graph_layout/intent_layout_router.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <utility>

namespace zd {

QString canvasIntentName(CanvasIntent intent) {
    switch (intent) {
    case CanvasIntent::mindmap: return QStringLiteral("mindmap");
    case CanvasIntent::hierarchy: return QStringLiteral("hierarchy");
    case CanvasIntent::orgChart: return QStringLiteral("orgChart");
    case CanvasIntent::workflow: return QStringLiteral("workflow");
    case CanvasIntent::process: return QStringLiteral("process");
    case CanvasIntent::sequence: return QStringLiteral("sequence");
    case CanvasIntent::flowchart: return QStringLiteral("flowchart");
    case CanvasIntent::timeline: return QStringLiteral("timeline");
    case CanvasIntent::network: return QStringLiteral("network");
    case CanvasIntent::relationships: return QStringLiteral("relationships");
    case CanvasIntent::conceptMap: return QStringLiteral("conceptMap");
    case CanvasIntent::diagram: return QStringLiteral("diagram");
    case CanvasIntent::unknown: return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enumerators, such as a cast integer, and then gives a
    // null string. With no default label above, compilers can warn when a new enumerator lacks a
    // case.
    return {};
}

CanvasIntent IntentLayoutRouter::parseIntent(const std::optional<QString> &text) {
    if (!text) return CanvasIntent::unknown;
    static const QRegularExpression runs(QStringLiteral("[\\s\\-]+"));
    // Table keys must be lower case with single underscores, or they can never match. For example,
    // " Mind - Map " is trimmed and lowered to "mind - map", and the run " - " then collapses to
    // give "mind_map".
    const QString word = text->trimmed().toLower().replace(runs, QStringLiteral("_"));
    static const QHash<QString, CanvasIntent> words = {
        {"mindmap", CanvasIntent::mindmap},       {"mind_map", CanvasIntent::mindmap},
        {"hierarchy", CanvasIntent::hierarchy},   {"orgchart", CanvasIntent::orgChart},
        {"org_chart", CanvasIntent::orgChart},    {"workflow", CanvasIntent::workflow},
        {"process", CanvasIntent::process},       {"sequence", CanvasIntent::sequence},
        {"flowchart", CanvasIntent::flowchart},   {"flow_chart", CanvasIntent::flowchart},
        {"timeline", CanvasIntent::timeline},     {"network", CanvasIntent::network},
        {"relationships", CanvasIntent::relationships}, {"relationship", CanvasIntent::relationships},
        {"conceptmap", CanvasIntent::conceptMap}, {"concept_map", CanvasIntent::conceptMap},
        {"diagram", CanvasIntent::diagram},
    };
    // An unlisted word is not an error: it gives unknown, which pick turns into autoSelect unless
    // the graph is cyclic.
    return words.value(word, CanvasIntent::unknown);
}

IntentLayoutDecision IntentLayoutRouter::pick(CanvasIntent intent, const LayoutInput &input) {
    QStringList ids;
    for (const LayoutNode &n : input.nodes) ids.append(n.id);
    const TopologyKind topology = TopologyDetector::analyze(ids, TopologyDetector::edgesOf(input)).kind;
    const QString prefix = QStringLiteral("intent=%1, topology=%2 → ").arg(canvasIntentName(intent), topologyKindName(topology));
    if (topology == TopologyKind::empty) return {LayoutAlgorithm::autoSelect, QStringLiteral("empty graph → auto")};
    // A cycle overrides every intent, so this test has to come before the switch. Even diagram and
    // unknown get forceDirected here, whereas LayoutFactory::resolve picks layered for a cyclic
    // graph under autoSelect.
    if (topology == TopologyKind::cyclic)
        return {LayoutAlgorithm::forceDirected, prefix + QStringLiteral("forceDirected (topology override)")};
    LayoutAlgorithm algorithm = LayoutAlgorithm::autoSelect;
    QString note;
    switch (intent) {
    case CanvasIntent::mindmap:
    case CanvasIntent::hierarchy:
    case CanvasIntent::orgChart:
        if (topology == TopologyKind::tree) {
            algorithm = LayoutAlgorithm::tree;
        } else {
            // Empty and cyclic graphs have already returned, so this takes the acyclic graphs that
            // are not classed as a tree.
            algorithm = LayoutAlgorithm::layered;
            note = QStringLiteral(" (topology override: tree engine requires pure tree)");
        }
        break;
    case CanvasIntent::workflow:
    case CanvasIntent::process:
    case CanvasIntent::sequence:
    case CanvasIntent::flowchart:
    case CanvasIntent::timeline: algorithm = LayoutAlgorithm::layered; break;
    case CanvasIntent::network:
    case CanvasIntent::relationships:
    case CanvasIntent::conceptMap: algorithm = LayoutAlgorithm::forceDirected; break;
    case CanvasIntent::diagram:
    case CanvasIntent::unknown: algorithm = LayoutAlgorithm::autoSelect; break;
    }
    return {algorithm, prefix + layoutAlgorithmName(algorithm) + note};
}

int IntentLayoutRouter::normalizeEdgeOrientation(nlohmann::json &edges, const QHash<QString, QPointF> &centres,
                                                 LayoutAlgorithm algorithm) {
    // Only these two layouts run from top to bottom. treeHorizontal is left out because the
    // heights of its nodes say nothing about the direction of a link.
    if (algorithm != LayoutAlgorithm::tree && algorithm != LayoutAlgorithm::layered) return 0;
    if (!edges.is_array()) return 0;
    int reversed = 0;
    for (nlohmann::json &edge : edges) {
        if (!edge.is_object()) continue;
        const auto from = edge.find("from"), to = edge.find("to");
        if (from == edge.end() || to == edge.end() || !from->is_string() || !to->is_string()) continue;
        const QString a = QString::fromStdString(from->get<std::string>());
        const QString b = QString::fromStdString(to->get<std::string>());
        const auto ca = centres.constFind(a), cb = centres.constFind(b);
        if (ca == centres.constEnd() || cb == centres.constEnd()) continue;
        // y grows downward, so an edge from y 300 to y 100 is swapped to run from 100 to 300.
        if (ca->y() > cb->y()) {
            std::swap(*from, *to);
            ++reversed;
        }
        // ca and cb still describe the ends as read before the swap, but this test gives the same
        // answer either way round. By now "from" is the upper end in both cases, so bottom to top
        // fits. Ends at equal height keep their direction and sides.
        if (ca->y() != cb->y()) {
            edge["from_side"] = "bottom";
            edge["to_side"] = "top";
        }
    }
    return reversed;
}

} // namespace zd
