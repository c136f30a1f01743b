// The menus the corner, the row headers and the column headers open: the row and column
// inserts and removals and the sort by the active column, run through the edit host once the
// menu has closed, on the selection that stood when the menu opened. Entries whose actions the
// table does not have stay out of the menu.
#include "views/table/table_cell_menu.h"
#include "l10n/app_localizations.h"
#include "views/table/table_component.h"
#include "views/table/table_actions.h"
#include "views/table/table_component_state.h"
#include "views/table/table_pointer_chrome.h"
#include "views/table/table_selection_ops.h"
#include "views/table/table_cell_inline.h"
#include "views/table/table_navigation.h"

#include "ui/common/frosted_menu.h"

namespace zd {

namespace {
// These code points lie in Unicode's private use area, so they show as symbols only in an icon
// font that defines them.
constexpr char32_t kIconPlus = 0xE145;      // add
constexpr char32_t kIconRows = 0xF101;      // table_rows
constexpr char32_t kIconColumns = 0xE8EC;   // view_column
constexpr char32_t kIconSortAlpha = 0xE053; // sort_by_alpha
constexpr char32_t kIconRadioOn = 0xE837;   // radio_button_checked
constexpr char32_t kIconRadioOff = 0xE836;  // radio_button_unchecked
constexpr char32_t kIconBoxOn = 0xE834;     // check_box
constexpr char32_t kIconBoxOff = 0xE835;    // check_box_outline_blank
constexpr char32_t kIconRefresh = 0xE5D5;   // refresh
constexpr char32_t kIconDownload = 0xF090;  // download

// A section title inside the menu. It carries no id and is disabled, so it cannot stand for an
// action.
FrostedMenuEntry tableMenuHeader(QString label) {
    FrostedMenuEntry e;
    e.label = std::move(label);
    e.enabled = false;
    e.isHeader = true;
    return e;
}

// The id travels as the entry's value and comes back as the chosen value when the menu closes,
// where runTableMenuAction compares it by exact text. An id added here needs a branch there, since
// an unknown id falls through every comparison and does nothing.
FrostedMenuEntry tableMenuAction(const char *id, QString label, char32_t icon) {
    FrostedMenuEntry e = FrostedMenuEntry::item(std::move(label), QString::fromLatin1(id));
    e.icon = icon;
    return e;
}

// The row (column) at an offset into the grid: the first whose running far edge lies past the
// offset, the last one past them all, clamped to the count.
int indexAtGridOffset(const std::vector<double> &sizes, double offset, int count) {
    // Without this return the clamp below would get an upper bound of -1 under a lower bound of 0,
    // which std::clamp does not allow.
    if (count <= 0)
        return 0;
    double edge = 0;
    // Starts at the last index for offsets past every edge. With no sizes it is -1, which the
    // clamp turns into 0.
    int index = int(sizes.size()) - 1;
    for (size_t i = 0; i < sizes.size(); ++i) {
        edge += sizes[i];
        // The comparison is strict, so an offset exactly on an edge belongs to the next item. With
        // sizes 100, 50, 80, offset 99 gives 0, offset 100 gives 1 and offset 400 gives 2. A
        // negative offset gives 0, provided the first size is not negative.
        if (edge > offset) {
            index = int(i);
            break;
        }
    }
    // The sizes come from the last layout and the count from the table, so the two can differ in
    // length. The clamp keeps the result a valid index for the count.
    return std::clamp(index, 0, count - 1);
}

// Runs `closed` once the menu now open has gone (at once when none is open).
void whenMenuCloses(std::function<void()> closed) {
    // An empty std::function throws when called, so it is dropped here and callers may pass one
    // freely.
    if (!closed)
        return;
    QWidget *panel = openFrostedMenuPanel();
    if (!panel) {
        closed();
        return;
    }
    // The panel is both sender and context, so the connection ends with it and the callback runs
    // at most once. The signal comes while the panel is being destroyed, so the callback must not
    // use the panel.
    QObject::connect(panel, &QObject::destroyed, panel, [closed = std::move(closed)] { closed(); });
}
} // namespace

// Sorts the pressed point into column header, row header, corner or cell, sets the selection that
// fits, then opens the matching menu. The selection has to be set first, because
// showTableActionsMenu saves it on opening and puts it back before the chosen action runs.
void TableActions::showLongPressMenuAt(QPointF globalPosition, std::function<void()> closed) {
    const int rows = m_state.rowCount();
    const int cols = m_state.colCount();
    // Without a layout there is nothing to hit, so no menu opens. The callback still runs, so a
    // caller waiting for the end of the press is not left hanging.
    if (!m_state.m_mounted || rows <= 0 || cols <= 0 || m_state.layoutRowHeights.empty() || m_state.layoutColumnWidths.empty() ||
        m_state.m_gridSize.isEmpty()) {
        if (closed)
            closed();
        return;
    }
    // Grid-local: x from the left of column 0 (the row header lies left of it), y from the top
    // of row 0 (the column header band lies above it).
    const QPointF block = m_state.blockPointOf(m_state.mapFromGlobal(globalPosition));
    const double x = block.x() - m_state.m_gridOrigin.x();
    const double y = block.y() - m_state.m_gridOrigin.y();
    // The scroll offset counts only for finding the column. The tests for the header areas use the
    // plain x: with x at -10 and a scroll of 120 the sum is 110, yet the press is on the row
    // header, not on a column.
    const double scrolledX = x + m_state.hScrollOffset;
    const int column = indexAtGridOffset(m_state.layoutColumnWidths, scrolledX, cols);
    const int row = indexAtGridOffset(m_state.layoutRowHeights, y, rows);
    const double bandHeight = m_state.chrome().columnHeaderHeight();
    // Only the strip directly above the grid counts as column header. With a band 28 high, y of
    // -10 lands here, while y of -40 falls through to the cell branch.
    if (y >= -bandHeight && y < 0 && x >= 0) {
        if (m_state.inlineEditing)
            m_state.inlineEdit().commitInlineCellEdit();
        // Active cell at the top and anchor at the bottom make a range over the whole column. In a
        // table of 5 rows, pressing column 2 gives (0, 2) to (4, 2).
        m_state.activeRow = 0;
        m_state.activeCol = column;
        m_state.anchorRow = rows - 1;
        m_state.anchorCol = column;
        m_state.selectThisNode();
        showColumnHeaderContextMenu(globalPosition);
    } else if (x < 0 && y >= 0) {
        if (m_state.inlineEditing)
            m_state.inlineEdit().commitInlineCellEdit();
        // The same for a row: the range runs from its first cell to its last. A press below the
        // last row has already been clamped to that row.
        m_state.activeRow = row;
        m_state.activeCol = 0;
        m_state.anchorRow = row;
        m_state.anchorCol = cols - 1;
        m_state.selectThisNode();
        showRowHeaderContextMenu(globalPosition);
    } else if (x < 0) {
        // The corner leaves the active cell and the anchors alone, so a sort chosen from its menu
        // uses the column that was already active.
        m_state.selectThisNode();
        showTableGlobalContextMenu(globalPosition);
    } else {
        // A press above the header band counts as row 0, as y is negative there.
        const int cellRow = y < 0 ? 0 : row;
        // A press in the cell being edited keeps the edit open and the selection as it is. Any
        // other cell first commits the edit, then becomes the single active cell with no range.
        if (m_state.inlineEditing && m_state.editingRow == cellRow && m_state.editingCol == column) {
            m_state.cellMenu().showCellMenu(globalPosition, true);
        } else {
            if (m_state.inlineEditing)
                m_state.inlineEdit().commitInlineCellEdit();
            m_state.activeRow = cellRow;
            m_state.activeCol = column;
            m_state.anchorRow.reset();
            m_state.anchorCol.reset();
            m_state.navigation().notifyActiveCell();
            m_state.selectThisNode();
            m_state.cellMenu().showCellMenu(globalPosition, false);
        }
    }
    m_state.rebuild();
    // This comes after the branches because it looks for the panel they opened. Called earlier, it
    // would find none and report the menu closed before it was shown.
    whenMenuCloses(std::move(closed));
}

// Builds the entries section by section in a fixed order, and the flags choose the sections. The
// check marks are read from the state now, so the list is meant for one opening and has to be
// built anew for the next.
std::vector<FrostedMenuEntry> TableActions::tableActionsMenuEntries(bool columnOps, bool tableAlignOps, bool rowOps,
                                                                            bool styleOps, bool sizeOps,
                                                                            bool showSortOps) const {
    std::vector<FrostedMenuEntry> entries;
    // Puts a separator before each section but the first, so the menu does not begin with a line
    // whichever flags are set.
    auto section = [&entries](QString header) {
        if (!entries.empty())
            entries.push_back(FrostedMenuEntry::separator());
        entries.push_back(tableMenuHeader(std::move(header)));
    };
    auto radio = [](bool on) { return on ? kIconRadioOn : kIconRadioOff; };
    if (rowOps) {
        section(localizationsOrEnglish(QLocale())->table_row_2());
        for (const char *id : {"ins_row_above", "ins_row_below"})
            entries.push_back(tableMenuAction(id, tableInsertLabel(QString::fromLatin1(id)), kIconPlus));
        entries.push_back(tableMenuAction("del_row", localizationsOrEnglish(QLocale())->table_delete(), kIconRows));
    }
    if (columnOps) {
        section(localizationsOrEnglish(QLocale())->table_column_2());
        for (const char *id : {"ins_col_left", "ins_col_right"})
            entries.push_back(tableMenuAction(id, tableInsertLabel(QString::fromLatin1(id)), kIconPlus));
        entries.push_back(tableMenuAction("del_col", localizationsOrEnglish(QLocale())->table_delete(), kIconColumns));
    }
    // Column alignment needs both flags. The corner menu passes showSortOps without columnOps, so
    // it offers the sort but not the alignment of a single column.
    if (columnOps && showSortOps) {
        const ColumnAlign align = m_state.cellMenu().getColumnAlign(m_state.activeCol);
        section(localizationsOrEnglish(QLocale())->table_cell_text_align());
        entries.push_back(tableMenuAction("col_align_left", localizationsOrEnglish(QLocale())->table_left(), radio(align == ColumnAlign::left)));
        entries.push_back(tableMenuAction("col_align_center", localizationsOrEnglish(QLocale())->table_center(), radio(align == ColumnAlign::center)));
        entries.push_back(tableMenuAction("col_align_right", localizationsOrEnglish(QLocale())->table_right(), radio(align == ColumnAlign::right)));
    }
    if (tableAlignOps) {
        section(localizationsOrEnglish(QLocale())->table_table_align());
        entries.push_back(tableMenuAction("frame_align_left", localizationsOrEnglish(QLocale())->table_left(), radio(m_state.frameAlign == TableFrameAlign::left)));
        entries.push_back(tableMenuAction("frame_align_center", localizationsOrEnglish(QLocale())->table_center(), radio(m_state.frameAlign == TableFrameAlign::center)));
        entries.push_back(tableMenuAction("frame_align_right", localizationsOrEnglish(QLocale())->table_right(), radio(m_state.frameAlign == TableFrameAlign::right)));
    }
    if (styleOps) {
        section(localizationsOrEnglish(QLocale())->table_style());
        entries.push_back(tableMenuAction("toggle_zebra", localizationsOrEnglish(QLocale())->table_zebra_stripes(), m_state.zebraStripes ? kIconBoxOn : kIconBoxOff));
    }
    if (sizeOps) {
        section(localizationsOrEnglish(QLocale())->table_size());
        entries.push_back(tableMenuAction("width_fit_content", localizationsOrEnglish(QLocale())->table_auto_fit_columns(), kIconColumns));
        entries.push_back(tableMenuAction("height_fit_content", localizationsOrEnglish(QLocale())->table_auto_fit_rows(), kIconRows));
        entries.push_back(tableMenuAction("width_reset", localizationsOrEnglish(QLocale())->table_reset_widths(), kIconRefresh));
        entries.push_back(tableMenuAction("export_csv", localizationsOrEnglish(QLocale())->table_copy_as_csv(), kIconDownload));
    }
    // One row has no order to change, so the sort appears only from two rows up.
    if (showSortOps && m_state.rowCount() >= 2) {
        section(localizationsOrEnglish(QLocale())->table_sort());
        entries.push_back(tableMenuAction("sort_asc", localizationsOrEnglish(QLocale())->table_sort_a_z(), kIconSortAlpha));
        entries.push_back(tableMenuAction("sort_desc", localizationsOrEnglish(QLocale())->table_sort_z_a(), kIconSortAlpha));
    }
    return entries;
}

// Uses the host's paper colour. With no host, or with a string QColor cannot parse, the colour is
// invalid and the widget's base palette colour takes its place. The slight transparency is applied
// in both cases.
QColor TableComponentState::menuSurfaceColor() const {
    const TableEditHost *tableHost = host();
    QColor surface = tableHost ? QColor(tableHost->paperColorHex()) : QColor();
    if (!surface.isValid())
        surface = palette().color(QPalette::Base);
    surface.setAlphaF(0.98f);
    return surface;
}

// Opens the menu and returns while it is still showing; the action runs later in the callback. The
// selection is copied now, so changes made to it while the menu is open do not redirect the
// action.
void TableActions::showTableActionsMenu(QPointF globalPosition, bool columnOps, bool tableAlignOps, bool rowOps,
                                                 bool styleOps, bool sizeOps, bool showSortOps) {
    m_state.selectThisNode();
    std::vector<FrostedMenuEntry> entries =
        tableActionsMenuEntries(columnOps, tableAlignOps, rowOps, styleOps, sizeOps, showSortOps);
    // Leaves before menuOpen is set, because only the menu's callback clears it again.
    if (entries.empty())
        return;
    const TableSelectionValues saved = m_state.selection().selectionValues();
    m_state.menuOpen = true;
    const QColor surface = m_state.menuSurfaceColor();
    const QColor ink = m_state.selection().headerColors().text;
    FrostedMenuOptions options;
    options.globalPosition = globalPosition.toPoint();
    options.width = 240;
    // The state may be destroyed while the menu is open. The guarded pointer then reads null and
    // the callback stops before touching it.
    QPointer<TableComponentState> self(&m_state);
    openFrostedMenu(&m_state, std::move(entries), ink, surface, options, [self, saved](std::optional<QVariant> chosen) {
        if (!self)
            return;
        // Cleared before the mounted check, so the flag does not stay set on a state that was
        // unmounted in the meantime. The selection is then restored even when nothing was chosen.
        self->menuOpen = false;
        if (!self->mounted())
            return;
        // The action applies to the cells selected when the menu opened.
        self->activeRow = saved.activeRow;
        self->activeCol = saved.activeCol;
        self->anchorRow = saved.rangeAnchorRow;
        self->anchorCol = saved.rangeAnchorCol;
        self->rebuild();
        if (chosen)
            self->actions().runTableMenuAction(chosen->toString());
    });
}

// The flags stand for column, table alignment, row, style, size and sort, in that order. The
// corner gets everything that concerns the whole table, plus the sort.
void TableActions::showTableGlobalContextMenu(QPointF globalPosition) {
    showTableActionsMenu(globalPosition, false, true, false, true, true, true);
}

// Gives the column inserts and removal, the column's text alignment and, from two rows up, the
// sort.
void TableActions::showColumnHeaderContextMenu(QPointF globalPosition) {
    showTableActionsMenu(globalPosition, true, false, false, false, false, true);
}

// Gives only the row inserts and removal.
void TableActions::showRowHeaderContextMenu(QPointF globalPosition) {
    showTableActionsMenu(globalPosition, false, false, true, false, false, false);
}

// Runs the action with the given id on the active row or column. Without a host nothing runs, not
// even the actions that do not call the host here.
void TableActions::runTableMenuAction(const QString &id) {
    TableEditHost *tableHost = m_state.host();
    if (!tableHost)
        return;
    const QString table = m_state.nodeId();
    // Both counts are taken before the edit. The removals below rely on that when they work out
    // the last index left.
    const int rows = m_state.rowCount();
    const int cols = m_state.colCount();
    // Wraps each edit that adds or removes rows or columns: prepare, edit, drop the range,
    // rebuild. The anchors are cleared because their indexes may name other cells, or none, after
    // the edit.
    auto structural = [this](auto &&edit) {
        m_state.selection().prepareForStructuralEdit();
        edit();
        m_state.anchorRow.reset();
        m_state.anchorCol.reset();
        m_state.rebuild();
    };
    if (id == QLatin1String("ins_row_above")) {
        // The active index is not moved here, so after an insert above it names the new row, and
        // after an insert below it still names the old one.
        structural([&] { tableHost->insertRow(table, m_state.activeRow); });
    } else if (id == QLatin1String("ins_row_below")) {
        structural([&] { tableHost->insertRow(table, m_state.activeRow + 1); });
    } else if (id == QLatin1String("del_row")) {
        // A table keeps at least one row.
        if (rows <= 1)
            return;
        structural([&] {
            tableHost->removeRow(table, m_state.activeRow);
            // With 4 rows, removing row 3 leaves 0 to 2 and the active row becomes 2; removing row
            // 1 keeps the index, which now names the row that followed. The check for a single row
            // also keeps the upper bound from going below 0.
            m_state.activeRow = std::clamp(m_state.activeRow, 0, rows - 2);
        });
    } else if (id == QLatin1String("ins_col_left")) {
        structural([&] { tableHost->insertColumn(table, m_state.activeCol); });
    } else if (id == QLatin1String("ins_col_right")) {
        structural([&] { tableHost->insertColumn(table, m_state.activeCol + 1); });
    } else if (id == QLatin1String("del_col")) {
        // A table keeps at least one column, so the entry does nothing on the last one.
        if (cols <= 1)
            return;
        structural([&] {
            tableHost->removeColumn(table, m_state.activeCol);
            m_state.activeCol = std::clamp(m_state.activeCol, 0, cols - 2);
        });
    } else if (id == QLatin1String("sort_asc") || id == QLatin1String("sort_desc")) {
        // The sort bypasses the structural wrapper, so the active cell and the range keep their
        // indexes here.
        tableHost->sortByColumn(table, m_state.activeCol, id == QLatin1String("sort_asc"));
    } else if (id == QLatin1String("col_align_left")) {
        m_state.cellMenu().setColumnAlign(m_state.activeCol, ColumnAlign::left);
    } else if (id == QLatin1String("col_align_center")) {
        m_state.cellMenu().setColumnAlign(m_state.activeCol, ColumnAlign::center);
    } else if (id == QLatin1String("col_align_right")) {
        m_state.cellMenu().setColumnAlign(m_state.activeCol, ColumnAlign::right);
    } else if (id == QLatin1String("frame_align_left")) {
        setFrameAlign(TableFrameAlign::left);
    } else if (id == QLatin1String("frame_align_center")) {
        setFrameAlign(TableFrameAlign::center);
    } else if (id == QLatin1String("frame_align_right")) {
        setFrameAlign(TableFrameAlign::right);
    } else if (id == QLatin1String("toggle_zebra")) {
        toggleZebraStripes();
    } else if (id == QLatin1String("width_fit_content")) {
        setWidthFitContent();
    } else if (id == QLatin1String("height_fit_content")) {
        autoFitAllRows();
    } else if (id == QLatin1String("width_reset")) {
        resetTableWidth();
    } else if (id == QLatin1String("export_csv")) {
        exportTableAsCSV();
    }
}

} // namespace zd
