#pragma once
// The table's frame: the width it takes in the page, where a narrower table stands, and the
// width of its cell columns, worked out from the available width, the stored widths and the
// user's width settings.
#include "views/table/table_component_state.h"

#include <optional>

namespace zd {

TableFrameMetrics computeTableFrame(const TableFrameInputs &in);

// A whole-table width drag: the column widths and frame width for a pointer `dx` pixels from
// where it went down.
struct TableResizeResult {
    std::vector<double> columnWidths;
    double contentWidth = 0;
    double frameWidth = 0;
};
TableResizeResult resizeTable(const std::vector<double> &startWidths, int colCount, double startWidth, double dx,
                                  double lastAvailableWidth, double rowHeaderWidth, double framePadding);

} // namespace zd
