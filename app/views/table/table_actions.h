#pragma once
// The table's menus and the operations they run: the actions menu in its whole-table, column
// and row forms, the block menu a long press opens, and the table-wide operations (stripes,
// the frame's alignment and width, fitting columns and rows, the cell image, the CSV copy).
#include "views/table/table_component_state.h"

#include <functional>
#include <vector>

namespace zd {

struct FrostedMenuEntry;

class TableActions {
public:
    explicit TableActions(TableComponentState &state) : m_state(state) {}
    TableActions(const TableActions &) = delete;
    TableActions &operator=(const TableActions &) = delete;

    // ---- the actions menu (table_pointer_menus.cpp): row and column inserts and removals,
    // alignments, style and size operations and the sort by the active column.
    std::vector<FrostedMenuEntry> tableActionsMenuEntries(bool columnOps, bool tableAlignOps, bool rowOps, bool styleOps,
                                                          bool sizeOps, bool showSortOps = false) const;
    void showTableActionsMenu(QPointF globalPosition, bool columnOps, bool tableAlignOps, bool rowOps, bool styleOps,
                              bool sizeOps, bool showSortOps = false);
    void showTableGlobalContextMenu(QPointF globalPosition);
    void showColumnHeaderContextMenu(QPointF globalPosition);
    void showRowHeaderContextMenu(QPointF globalPosition);
    void runTableMenuAction(const QString &id);
    // The table's block menu at a global position: the column or row header menu, the table's
    // menu or the cell menu, by the region of the grid under the point, its selection made
    // first. `closed` runs once the menu has closed (at once when none opens: the grid is not
    // laid out yet).
    void showLongPressMenuAt(QPointF globalPosition, std::function<void()> closed = {});

    // Picks one image file and makes it the active cell's image, stored with the note through
    // the host (table_component_images.cpp). Failures go to the diagnostics log.
    void pickAndInsertImageToCell();

    // ---- the table-wide operations (table_frame_actions.cpp)
    void toggleZebraStripes();
    // Stores the frame width (whole pixels, halves away from zero; none without one).
    void persistFrameWidth();
    // A centred or right-aligned table in the window's width first fits its columns to their
    // content; back on the left without a frame width it returns to the window's width.
    void setFrameAlign(TableFrameAlign align);
    void setWidthFitContent();
    // Back to the window's width, keeping any fitted or stored column widths.
    void resetTableWidth();
    void autoFitAllRows();
    // The whole table as CSV text on the clipboard.
    void exportTableAsCSV();

private:
    TableComponentState &m_state;
};

} // namespace zd
