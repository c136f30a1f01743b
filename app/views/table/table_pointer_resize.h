#pragma once
// Column and row resizing of one table on screen: the working sizes while a header's handle is
// dragged, stored at its end, and the auto-fit of a column or row to its content. The state
// owns it and lends it itself.
#include "views/table/table_component_state.h"

namespace zd {

class TableSizing {
public:
    explicit TableSizing(TableComponentState &state) : m_state(state) {}
    TableSizing(const TableSizing &) = delete;
    TableSizing &operator=(const TableSizing &) = delete;

    void beginColumnResize(int column, const std::vector<double> &widths);
    void updateColumnResize(int column, double delta);
    void endColumnResize(int column);
    void beginRowResize(int row, const std::vector<double> &heights);
    void updateRowResize(int row, double delta);
    void endRowResize(int row);
    void autoFitColumn(int column, const CellTextStyle &style, const std::vector<double> &widths);
    void autoFitRow(int row, const CellTextStyle &style, const std::vector<double> &heights);
    double calculateAutoFitWidth(int column, const CellTextStyle &style) const;
    double calculateAutoFitHeight(int row, const CellTextStyle &style) const;
    void persistColumnWidths();
    void persistRowHeights();

private:
    TableComponentState &m_state;
};

} // namespace zd
