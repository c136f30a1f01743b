#pragma once
// Moving a table's active cell: steps, extending a range, wrapping at row ends, and what
// happens past the table's edge (clamp, append a row, or leave the table), worked out as a
// plan over the table's size and selection that the component then carries out.
#include "views/table/table_component_state.h"

#include <functional>
#include <optional>

namespace zd {

class TableNode;

// The active cell and the anchor of the rectangular range (none: only the active cell).
struct TableCursor {
    int activeRow = 0;
    int activeCol = 0;
    std::optional<int> anchorRow;
    std::optional<int> anchorCol;
    bool operator==(const TableCursor &) const = default;
};

struct TableMovePlan {
    enum class Kind {
        move,                 // the cursor becomes `cursor`
        appendRow,            // a row is added at `row`, then the cursor becomes `cursor`
        removeLastRowAndExit, // the blank last row `row` is removed, the caret leaves below
        exitBefore,           // the caret leaves the table above
        exitAfter,            // the caret leaves the table below
    };
    Kind kind = Kind::move;
    TableCursor cursor;
    int row = -1;
    bool operator==(const TableMovePlan &) const = default;
};

// `rowIsEmpty` answers for the table as the document holds it now.
TableMovePlan planActiveCellMove(int rowCount, int colCount, const TableCursor &cursor, int rowStep, int colStep, bool extend,
                                     bool wrap, TableEdge edge, const std::function<bool(int)> &rowIsEmpty);

// No image and only white space in every cell of the row (false outside the table).
bool tableRowIsEmpty(const TableNode &node, int row);

// Moving the active cell of one table on screen, keeping it in view, and leaving the table
// before or after it. The state owns it and lends it itself.
class TableNavigation {
public:
    explicit TableNavigation(TableComponentState &state) : m_state(state) {}
    TableNavigation(const TableNavigation &) = delete;
    TableNavigation &operator=(const TableNavigation &) = delete;

    void moveActiveCell(int rowStep, int colStep, bool extend, bool wrap, TableEdge edge = TableEdge::stay);
    void notifyActiveCell();
    void exitTable(bool before);
    bool rowIsEmpty(int row) const;
    void clearRectSelection(bool notify = true);
    void updateFormulaBarForActiveCell();
    void scheduleEnsureActiveCellVisible();
    void ensureActiveCellVisible();
    void onCellImageAspect(const QString &imageRef, double aspect);

private:
    TableComponentState &m_state;
};

} // namespace zd
