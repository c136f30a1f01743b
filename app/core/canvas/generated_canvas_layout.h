#pragma once
// Turns a model's plain graph answer (nodes with a label, type and emphasis; edges with a
// weight, kind and label) into canvas data: fresh ids, shapes, sizes and colours, a layout
// picked from the answer's intent word and the graph's shape, routed edges and a viewport
// that fits the content. No widgets here: the result is the canvas document's JSON.
#include "utils/owned_json.h"

#include <QHash>
#include <QPointF>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace zd {

using Json = nlohmann::ordered_json;

enum class CanvasEdgeLabelStyle { none, minimal, shortLabels, verbose };

// "none", "minimal", "short" or "verbose" in any letter case; anything else is minimal.
CanvasEdgeLabelStyle parseCanvasEdgeLabelStyle(const QString &text);
QString canvasEdgeLabelStyleName(CanvasEdgeLabelStyle style);

// An existing note offered to the model as a reference node.
struct CanvasNoteRef {
    QString noteId;
    QString title;
};

// A JSON value read as text: a string as it is, a number in decimal, null or missing as "".
QString canvasModelText(const Json &value);
QString canvasModelField(const Json &object, const char *key);

// A copy of the object with every key lower-cased; of two keys that become equal the later
// one wins. Anything but an object comes back unchanged.
Json agentApiLowerCaseMapKeys(const Json &object);

// Model id to cluster colour: every "group" node, in order, takes the next cluster colour
// for itself and its "children".
QHash<QString, QString> assignCanvasV2ClusterColors(const Json &nodes);

Json styleCanvasV2Node(const std::optional<QString> &clusterColor, const QString &paletteColor, int position, bool isHub,
                       const Json &modelNode, const QString &canvasId, const std::optional<CanvasNoteRef> &noteRef);

Json styleCanvasV2Edge(const QString &canvasId, CanvasEdgeLabelStyle labelStyle, const QString &fromCanvasId,
                       const std::optional<QString> &hubModelId, const Json &modelEdge, const QString &toCanvasId);

struct StyledCanvas {
    OwnedJson nodes; // canvas nodes in answer order
    OwnedJson edges; // canvas edges whose two ends exist, in answer order
};

// Styles a decoded answer whose keys are lower-cased. `seed` (microseconds) numbers the ids.
// Raises FormatError when "nodes" or "edges" is not a list of objects, or a group's
// "children" holds anything but strings.
StyledCanvas styleCanvasV2Answer(const Json &answer, qint64 seed, CanvasEdgeLabelStyle labelStyle,
                                 const QHash<QString, CanvasNoteRef> &noteRefs);

struct GeneratedCanvasLayout {
    OwnedJson canvasData; // {"version", "nodes", "edges", "viewport"}
    QString intentName;
    std::optional<QString> algorithmName; // set once a layout decision was made
    std::optional<QString> reason;
    int reversedEdges = 0;
    std::optional<QString> failure; // the layout failed and the grid placed the nodes
};

// For top-down layouts (tree, layered): every edge between nodes at different heights leaves
// its upper end at the bottom and enters the lower one at the top, its ends swapped when it
// pointed upward. `centres` are the node centres by canvas id. Returns the edges swapped.
int orientGeneratedCanvasEdges(Json &edges, const QHash<QString, QPointF> &centres, bool topDown);

// The viewport that shows every node with a margin: zoom held to 0.5 to 1.5; (0, 0, 1) when
// the nodes span no area.
Json fitGeneratedCanvasViewport(const Json &nodes);

// Lays the styled canvas out by the answer's "kind" (none when missing) and fits a viewport.
GeneratedCanvasLayout layoutGeneratedCanvas(StyledCanvas styled, const std::optional<QString> &kind);

} // namespace zd
