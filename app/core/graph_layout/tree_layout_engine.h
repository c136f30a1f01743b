#pragma once
// Tidy trees: each parent centred over its children, siblings packed by their widths, subtrees
// kept apart by a contour gap, one line per level. Graphs that are not trees are read as
// their first-parent forest and the trees are set side by side. After a first layout the
// children of every node are re-sorted by where their subtrees' other links lead, and the
// tree is laid out once more when that changed an order.
#include "core/graph_layout/layout_types.h"

namespace zd {

struct TreeLayoutOptions {
    TreeDirection direction = TreeDirection::vertical;
    bool reorderSiblings = true;
    double siblingGapRatio = 0.3;
    double minSiblingGap = 20;
    double subtreeGap = 72;
    double levelGap = 80;
};

class TreeLayoutEngine : public LayoutEngine {
public:
    explicit TreeLayoutEngine(TreeLayoutOptions options = {}) : options(options) {}
    LayoutResult compute(const LayoutInput &input) const override;

    TreeLayoutOptions options;

private:
    LayoutResult computeVertical(const LayoutInput &input) const;
    LayoutResult computeHorizontal(const LayoutInput &input) const;
};

} // namespace zd
