#pragma once
// The choices of a table cell's context menu that do not depend on a table: the fill colours,
// text colours and text sizes offered, and how a chosen entry id names one of them.
#include "views/table/table_component_state.h"

#include <QColor>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace zd {

// The number of fill and text colours offered (index 0 removes the colour), and of sizes
// (index 0 removes the size).
inline constexpr int kCellMenuColorCount = 8;
inline constexpr int kCellMenuSizeCount = 7;

// The fill colour of a choice; none for 0 and for an index outside the table.
std::optional<QColor> cellMenuFillColor(int index);
// The text colour of a choice; none for 0 and for an index outside the table.
std::optional<QColor> cellMenuFontColor(int index);
// The text-size scale of a choice; none for 0 and for an index outside the table.
std::optional<double> cellMenuFontScale(int index);
// The names shown for the choices of each row.
QString cellMenuFillLabel(int index);
QString cellMenuFontColorLabel(int index);
QString cellMenuFontSizeLabel(int index);
// The index at the end of an id that starts with `prefix` when it is a decimal number below
// `count`; none otherwise (another prefix, no number, a number outside the table).
std::optional<int> cellMenuChoiceIndex(const QString &id, const QString &prefix, int count);
// A colour as the table stores it: "#" and six lower-case hexadecimal digits, alpha dropped.
QString cellColorText(const QColor &color);

// The label of a row or column insert ("ins_row_above", "ins_row_below", "ins_col_left",
// "ins_col_right"), the same in the cell menu and the header menus; empty for other ids.
QString tableInsertLabel(const QString &id);

// The cell context menu of one table on screen: its grid and inline-editing forms, what its
// entries do (merges, row and column changes, clearing) and the cells' formatting. The state
// owns it and lends it itself.
class TableCellMenu {
public:
    explicit TableCellMenu(TableComponentState &state) : m_state(state) {}
    TableCellMenu(const TableCellMenu &) = delete;
    TableCellMenu &operator=(const TableCellMenu &) = delete;

    // A cell menu is open; the chosen entry applies to the selection it opened on.
    bool isOpen() const { return cellMenuOpen; }
    // Routes the grid's and the inline editor's secondary clicks to the cell menu.
    void installCellMenu();
    // Shows the cell menu at a global position, in its editing form while the clicked cell is edited.
    void showCellMenu(QPointF globalPosition, bool inlineEditingForm = false);
    std::vector<FrostedMenuEntry> cellMenuEntries(bool inlineEditingForm) const;
    // Runs one entry of the grid form; an unknown id does nothing.
    void handleCellMenuAction(const QString &id);
    void runInlineCellMenuAction(const QString &id);
    // First row, first column, last row, last column of the rectangle between anchor and active cell.
    std::array<int, 4> getCurrentSelection() const;
    bool canMerge() const;
    bool canUnmerge() const;
    void mergeSelectedCells();
    void unmergeActiveCell();
    void addRowBeforeActive();
    void addColBeforeActive();
    void addColAfterActive();
    void removeActiveCol();
    // Empties the text and image of every cell of the rectangle (not of the extra cells).
    void clearCellRange();
    void setSelectedCellsFontSize(std::optional<double> scale);
    void setSelectedCellsFontColor(std::optional<QColor> color);
    void setSelectedCellsColor(std::optional<QColor> color);
    void setColumnAlign(int column, ColumnAlign align);
    ColumnAlign getColumnAlign(int column) const;
    // Starts a row or column change from the cell menu: the caret leaves the table first.
    void beginCellMenuStructuralEdit();
    void writeCellFormatMap(const QString &key, const std::optional<QVariant> &value);

private:
    TableComponentState &m_state;
    bool cellMenuOpen = false;
};

} // namespace zd
