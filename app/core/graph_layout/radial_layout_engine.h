#pragma once
// A centre node at the origin with the rest fanned out around it: the centre's neighbours on
// a ring, theirs on fans that open away from the centre, each subtree given a share of the
// angle by the room it needs. Rings follow links in both directions, so any graph gets places.
#include "core/graph_layout/layout_types.h"

namespace zd {

struct RadialLayoutOptions {
    double ringGap = 64;
    double siblingGap = 30;
};

class RadialLayoutEngine : public LayoutEngine {
public:
    explicit RadialLayoutEngine(RadialLayoutOptions options = {}) : options(options) {}
    LayoutResult compute(const LayoutInput &input) const override;

    // The only node without an incoming link, else the node of most links (smallest id first).
    static QString chooseCenter(const LayoutInput &input, const QHash<QString, const LayoutNode *> &byId,
                                const QHash<QString, int> &degree);

    RadialLayoutOptions options;
};

} // namespace zd
