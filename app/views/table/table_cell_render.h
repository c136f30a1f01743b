#pragma once
// How one cell of a table's grid looks: its fill built from the row's role, its stored colour
// and the tints of hover, selection, auto-fill, formula references and the active cell; its
// text style; its lines and outline; how a merged range spans several cells. Also what a tap
// on a cell does. Everything here is computed from values the grid build works out once
// (colours, range rectangle, widths, heights) and the cell's own metadata entries.
#include "core/editor/table_metadata.h"
#include "views/table/table_component_state.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QSet>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

class TableNode;

// The six colours of formula references, by colour slot.
extern const QRgb kQXFormulaRefPalette[6];
inline constexpr QRgb kQXAutoFillPreviewColor = 0xFF2196F3;

// The merged range holding the cell (the earliest stored one when ranges overlap), or none.
std::optional<TableMergeRange> tableMergedRegionAt(const QVariantMap &metadata, int row, int col);
// "#RRGGBB" under the cell key of "cellColors" / "cellFontColors"; anything else gives none.
// An entry of a map-valued setting ("cellColors" and the like) and an item of a list-valued one
// ("columnAligns"), whether the setting is a Qt map or list the table wrote or the JSON a
// stored note holds; invalid when missing or of another shape.
QVariant tableMetaEntry(const QVariantMap &metadata, const QString &mapKey, const QString &entryKey);
QVariant tableMetaListEntry(const QVariantMap &metadata, const QString &listKey, int index);
// A setting held as the JSON of a stored note is a list with at least one item.
bool storedJsonListNonEmpty(const QVariant &value);
std::optional<QColor> tableCellColor(const QVariantMap &metadata, int row, int col);
std::optional<QColor> tableCellFontColor(const QVariantMap &metadata, int row, int col);
// A number under the cell key of "cellFontSizes"; anything else gives none.
std::optional<double> tableCellFontSize(const QVariantMap &metadata, int row, int col);

// The paper the table is drawn on: stored cell colours are adapted on night paper.
struct TablePaper {
    bool night = false;
    QColor paper = Qt::white;
    QColor cellFill(const QColor &color) const;
    std::optional<QColor> cellText(const std::optional<QColor> &color) const;
};

// What the grid build works out once per build.
struct CellGridBuild {
    QColor text = Qt::black;          // the table's text colour T
    QFont font;                       // the cell text style's font (base size in point size)
    double baseFontSize = 14;
    bool showsHeaders = false;        // the grid shows its headers (the table is selected)
    // The laid-out widths and heights (owned by the caller, which outlives the build).
    const std::vector<double> *columnWidths = nullptr;
    const std::vector<double> *rowHeights = nullptr;
    // Minimum and maximum row and column of the range, present while a range anchor is set.
    std::optional<QRect> rangeRect;   // x = min col, y = min row, right() = max col, bottom() = max row

    QColor headerFill() const;
    QColor stripe() const;
    QColor hoverTint() const;
    QColor activeTint() const;
    QColor selectionTint() const;
    QColor lineColor() const;
    QColor outlineColor() const;
};

// The component's selection and gesture state as the cells see it.
struct CellSelectionView {
    int activeRow = 0;
    int activeCol = 0;
    bool hasRangeAnchor = false;
    QSet<QPair<int, int>> extraSelected;
    bool isEditing = false;
    std::optional<int> editingRow;
    std::optional<int> editingCol;
    bool selectionInTable = false;
    std::optional<int> hoverRow;
    bool dragSelecting = false;
    bool zebraStripes = true;
    bool autoFilling = false;
    std::optional<std::pair<int, int>> autoFillSource;
    std::optional<std::pair<int, int>> autoFillTarget;
    QList<FormulaReference> formulaRefs;
};

struct CellLook {
    std::optional<TableMergeRange> region;
    bool anchor = false;
    bool covered = false;
    bool headerRow = false;
    bool editingHere = false;
    bool activeHighlight = false;
    QColor fill = Qt::transparent;
    QFont font;
    QColor textColor;
    bool rightLine = false;
    bool bottomLine = false;
    double bottomLineWidth = 1.0;
    QColor lineColor;
    QColor outlineColor;
    QSizeF cellSize;    // the cell's own column width and row height
    QSizeF surfaceSize; // the spanned size for a merge anchor, else the cell size
};

// Composites a translucent colour over an opaque or translucent one (source over).
QColor blendColorOver(const QColor &under, const QColor &over);

// Two reference lists name the same cells in the same order (colour slots are not compared).
bool formulaRefsEqual(const QList<FormulaReference> &a, const QList<FormulaReference> &b);

CellLook buildCellLook(const TableNode &node, int row, int col, const CellGridBuild &grid,
                           const CellSelectionView &view, const TablePaper &paper);

// The surface's inner margins around the cell's content.
inline constexpr double kQXCellInsetX = 12;
inline constexpr double kQXCellInsetY = 10;
// The content box of a surface placed at topLeft.
QRectF cellContentRect(const QPointF &topLeft, const CellLook &look);
// Paints the surface at topLeft (fill, then content, then lines and outline); a covered cell
// paints nothing.
void paintCellSurface(QPainter &painter, const QPointF &topLeft, const CellLook &look,
                        const std::function<void(QPainter &, const QRectF &content)> &paintContent);

// What a tap on a cell that is not covered asks for.
enum class CellTapAction {
    insertReference,     // a reference to the tapped cell goes into the formula under edit
    toggleExtraSelected, // commit a running edit, toggle the cell in the extra set, make it active
    ignoreOwnEdit,       // the editor handles the tap
    ignoreFormulaEdit,   // a formula under edit is not left by clicking
    commitAndActivate,   // commit the edit on another cell, make the tapped one active
    beginEdit,           // second tap on the active cell: edit it, caret at the end
    activate,            // make the tapped cell active
};
struct CellTapInput {
    int row = 0;
    int col = 0;
    bool controlHeld = false;
    bool isEditing = false;
    int editingRow = -1;
    int editingCol = -1;
    bool editTextIsFormula = false;
    bool caretAcceptsReference = false;
    int activeRow = 0;
    int activeCol = 0;
    bool selectionInTable = false;
};
CellTapAction cellTapAction(const CellTapInput &in);

} // namespace zd
