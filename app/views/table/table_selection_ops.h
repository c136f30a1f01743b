#pragma once
// Whole-table, whole-row and whole-column selection of one table on screen, the header colours
// it shows, the grid's coordinates of the pointer, and the header drags that extend a selection
// or move a row or column. The state owns it and lends it itself.
#include "views/table/table_component_state.h"

#include <QColor>
#include <QPointF>

#include <optional>

namespace zd {

class TableSelectionOps {
public:
    explicit TableSelectionOps(TableComponentState &state) : m_state(state) {}
    TableSelectionOps(const TableSelectionOps &) = delete;
    TableSelectionOps &operator=(const TableSelectionOps &) = delete;

    TableSelectionValues selectionValues() const;
    // Takes the active cell and anchor of the values and rebuilds.
    void applySelectionValues(const TableSelectionValues &values);
    // The whole table (active cell (0, 0), anchor at the last cell); with a global position the
    // table's menu opens there.
    void selectAll(std::optional<QPointF> menuGlobalPos = std::nullopt);
    // Whole column or row; `shift` (the Shift keys held now when not given) extends from the
    // earlier anchor. With a global position the column's (row's) header menu opens there.
    void selectWholeColumn(int column, std::optional<QPointF> menuGlobalPos = std::nullopt,
                           std::optional<bool> shift = std::nullopt);
    void selectWholeRow(int row, std::optional<QPointF> menuGlobalPos = std::nullopt,
                        std::optional<bool> shift = std::nullopt);
    // The cell column (row) under an x (y) of the grid, from the last layout.
    int gridColFromX(double x) const;
    int gridRowFromY(double y) const;
    TableHeaderColors headerColors() const;
    QColor headerFillFor(bool selected) const;
    // Header drags and moves.
    void extendRowHeaderDrag(int startRow, double globalY);
    void extendColumnHeaderDrag(int startColumn, double globalX);
    int rowAtGlobalY(double globalY) const;
    int colAtGlobalX(double globalX) const;
    void moveRowTo(int from, int to);
    void moveColumnTo(int from, int to);
    // Before a row or column changes place: the editor stops taking input, its caret waits
    // after the table.
    void prepareForStructuralEdit();
    // A grid point of a global position (none before the first layout).
    std::optional<QPointF> gridPointFromGlobal(QPointF global) const;

private:
    TableComponentState &m_state;
};

} // namespace zd
