#pragma once
// Turns a diagram kind word from an outside client into a layout choice with a one-line reason,
// and after a top-down layout turns edges so they point downward.
// The canvas's named layout styles (mind map, logic tree, org chart, flowchart, network) belong
// with the canvas auto layout that applies them and are added together with it.
#include "core/graph_layout/layout_types.h"

#include <nlohmann/json_fwd.hpp>

#include <QHash>
#include <QPointF>

#include <optional>

namespace zd {

enum class CanvasIntent {
    mindmap,
    hierarchy,
    orgChart,
    workflow,
    process,
    sequence,
    flowchart,
    timeline,
    network,
    relationships,
    conceptMap,
    diagram,
    unknown
};

QString canvasIntentName(CanvasIntent intent);

struct IntentLayoutDecision {
    LayoutAlgorithm algorithm = LayoutAlgorithm::autoSelect;
    QString reason;
};

class IntentLayoutRouter {
public:
    static CanvasIntent parseIntent(const std::optional<QString> &text);
    static IntentLayoutDecision pick(CanvasIntent intent, const LayoutInput &input);
    // `edges` is the canvas document's edge array; records are changed in place. Returns the
    // number of edges reversed.
    static int normalizeEdgeOrientation(nlohmann::json &edges, const QHash<QString, QPointF> &centres,
                                        LayoutAlgorithm algorithm);
};

} // namespace zd
