/*
 * Works out table selection and pointer geometry from plain values, without touching a widget. One
 * group turns coordinates into row and column indexes, with runningOffsets building the sorted
 * offsets that rowFromY searches. Another derives header fills from the text colour by layering
 * translucent tints. The selection functions edit a TableSelectionValues in place, where the range
 * spans from the anchor cell to the active cell. The rest serves drags: edge scroll speed, an
 * estimated cell under a point, and the reference text put into a formula.
 */
#include "views/table/table_selection.h"

#include "core/editor/table_formula_evaluator.h"

#include <algorithm>
#include <cmath>

namespace zd {

QString columnLabelLocal(int column) { return TableFormulaEvaluator::columnLabel(column); }

// A boundary belongs to the column on its right: with widths 100 and 50, x = 99 gives column 0 and
// x = 100 gives column 1. Points beyond the last column give the last one, and no columns at all
// gives 0.
int colFromX(const std::vector<double> &columnWidths, double x) {
    if (columnWidths.empty())
        return 0;
    double right = 0;
    for (size_t c = 0; c < columnWidths.size(); ++c) {
        right += columnWidths[c];
        if (right > x)
            return int(c);
    }
    return int(columnWidths.size()) - 1;
}

// Expects ascending offsets with a leading 0, one more entry than there are rows. For 0, 28, 60, y
// = 28 finds 60 at position 2 and so row 1; y below the end gives the last row.
int rowFromY(const std::vector<double> &rowOffsets, double y) {
    if (rowOffsets.size() < 2)
        return 0;
    const int rows = int(rowOffsets.size()) - 1;
    // The first bottom offset greater than y: a binary search over the sorted offsets.
    const auto it = std::upper_bound(rowOffsets.begin() + 1, rowOffsets.end(), y);
    if (it == rowOffsets.end())
        return rows - 1;
    return int(it - rowOffsets.begin()) - 1;
}

// Sizes 28 and 32 become 0, 28, 60: entry i is where item i starts, and the last entry is the
// total.
std::vector<double> runningOffsets(const std::vector<double> &sizes) {
    std::vector<double> out;
    out.reserve(sizes.size() + 1);
    double sum = 0;
    out.push_back(0);
    for (double s : sizes) {
        sum += s;
        out.push_back(sum);
    }
    return out;
}

int indexAtLocalOffset(const std::vector<double> &sizes, double local) {
    double end = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        end += sizes[i];
        if (end > local)
            return int(i);
    }
    return sizes.empty() ? 0 : int(sizes.size()) - 1;
}

static QColor withAlphaF(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QColor TableHeaderColors::border() const { return withAlphaF(text, 0.10); }
QColor TableHeaderColors::headerFill() const { return withAlphaF(text, 0.06); }

// Source-over blending of unpremultiplied colours: each channel is weighted by its layer's share
// of the resulting alpha, then divided by that alpha. The early return for zero alpha prevents a
// division by zero.
QColor blendOver(const QColor &top, const QColor &bottom) {
    const double ta = top.alphaF();
    const double ba = bottom.alphaF();
    const double a = ta + ba * (1 - ta);
    if (a <= 0)
        return QColor(0, 0, 0, 0);
    auto channel = [&](double t, double b) { return (t * ta + b * ba * (1 - ta)) / a; };
    QColor out;
    out.setRgbF(float(channel(top.redF(), bottom.redF())), float(channel(top.greenF(), bottom.greenF())),
                float(channel(top.blueF(), bottom.blueF())), float(a));
    return out;
}

QColor headerFillFor(const TableHeaderColors &colors, bool selected) {
    const QColor fill = colors.headerFill();
    if (!selected)
        return fill;
    // Both layers are translucent, so the result is too: in the light theme, 0.08 over 0.06 gives
    // an alpha of 0.08 + 0.06 * 0.92 = 0.1352.
    return blendOver(withAlphaF(colors.text, colors.lightTheme ? 0.08 : 0.10), fill);
}

bool tableHeaderSelected(int index, int activeIndex, std::optional<int> anchorIndex, bool rangeExists) {
    if (index == activeIndex)
        return true;
    if (!rangeExists || !anchorIndex)
        return false;
    // The anchor may lie on either side of the active index, so the bounds are sorted first:
    // anchor 4 with active 1 selects 1 to 4.
    return index >= std::min(*anchorIndex, activeIndex) && index <= std::max(*anchorIndex, activeIndex);
}

void selectAllValues(TableSelectionValues &v) {
    // The anchor goes to the last cell and the active cell to the first. An empty table would give
    // -1 here, so the index is held at 0.
    v.rangeAnchorRow = std::max(v.rowCount - 1, 0);
    v.rangeAnchorCol = std::max(v.colCount - 1, 0);
    v.activeRow = 0;
    v.activeCol = 0;
}

void selectWholeColumnValues(TableSelectionValues &v, int column, bool shift) {
    v.rangeAnchorRow = std::max(v.rowCount - 1, 0);
    v.activeRow = 0;
    // The anchor must be settled before activeCol is overwritten: with column 2 active and no
    // anchor, Shift on column 5 anchors at 2 and selects 2 to 5.
    if (!shift)
        v.rangeAnchorCol = column;
    else if (!v.rangeAnchorCol)
        v.rangeAnchorCol = v.activeCol;
    v.activeCol = column;
}

void selectWholeRowValues(TableSelectionValues &v, int row, bool shift) {
    if (!shift)
        v.rangeAnchorRow = row;
    else if (!v.rangeAnchorRow)
        v.rangeAnchorRow = v.activeRow;
    v.rangeAnchorCol = std::max(v.colCount - 1, 0);
    v.activeRow = row;
    v.activeCol = 0;
}

// Returns false when the drag is still on the same row, so the caller can tell that nothing
// changed. The anchor stays at the row where the drag began, whichever way the pointer goes.
bool extendRowHeaderDragValues(TableSelectionValues &v, int startRow, int row) {
    if (row == v.activeRow && v.rangeAnchorRow == startRow)
        return false;
    v.rangeAnchorRow = startRow;
    v.rangeAnchorCol = std::max(v.colCount - 1, 0);
    v.activeRow = row;
    v.activeCol = 0;
    return true;
}

bool extendColumnHeaderDragValues(TableSelectionValues &v, int startColumn, int column) {
    if (column == v.activeCol && v.rangeAnchorCol == startColumn)
        return false;
    v.rangeAnchorRow = std::max(v.rowCount - 1, 0);
    v.rangeAnchorCol = startColumn;
    v.activeRow = 0;
    v.activeCol = column;
    return true;
}

// Speed grows with the square of the depth into a 36 wide edge zone, negative towards the start.
// At v = 18 the factor is 0.5 and the speed -4.5; at or past an edge it is the full 18. When the
// extent is too short for two zones, the start edge wins.
double dragAutoScrollSpeed(double v, double extent) {
    constexpr double kEdge = 36;
    constexpr double kMax = 18;
    if (!std::isfinite(v) || !std::isfinite(extent))
        return 0;
    if (v < kEdge) {
        const double d = std::max(v, 0.0);
        const double f = (kEdge - d) / kEdge;
        return -kMax * f * f;
    }
    if (v > extent - kEdge) {
        const double d = std::max(extent - v, 0.0);
        if (d < kEdge) {
            const double f = (kEdge - d) / kEdge;
            return kMax * f * f;
        }
    }
    return 0;
}

std::optional<std::pair<int, int>> estimateCellAt(QPointF gridPoint, double averageColumnWidth,
                                                  double rowHeightEstimate, int rowCount, int colCount) {
    // Written as negated comparisons so that NaN sizes are rejected too.
    if (!(averageColumnWidth > 0) || !(rowHeightEstimate > 0) || rowCount <= 0 || colCount <= 0)
        return std::nullopt;
    auto clampIndex = [](double value, int count) {
        // Limits are applied while the value is still a double, because converting one outside the
        // range of int is undefined. NaN becomes index 0.
        if (!std::isfinite(value))
            return value > 0 ? count - 1 : 0;
        const double f = std::floor(value);
        if (f < 0)
            return 0;
        if (f > count - 1)
            return count - 1;
        return int(f);
    };
    return std::make_pair(clampIndex(gridPoint.y() / rowHeightEstimate, rowCount),
                          clampIndex(gridPoint.x() / averageColumnWidth, colCount));
}

// A drag within one cell gives a single reference; from row 0, column 0 to row 2, column 1 it
// gives A1:B3. The start cell comes first even when the drag goes up or left.
QString formulaDragReference(int startRow, int startCol, int row, int column) {
    QString ref = TableFormulaEvaluator::columnLabel(startCol) + QString::number(startRow + 1);
    if (row != startRow || column != startCol)
        ref += QLatin1Char(':') + TableFormulaEvaluator::columnLabel(column) + QString::number(row + 1);
    return ref;
}

// Replaces the text between offset and base with the reference, and returns the position just
// after it. For =SUM(A1) with offset 5 and base 7, dragging on to B3 gives =SUM(A1:B3) and
// position 10. A base outside the text drops the tail.
FormulaDragEdit formulaDragEdit(const QString &text, int base, int offset, int startRow, int startCol, int row,
                                  int column) {
    const QString ref = formulaDragReference(startRow, startCol, row, column);
    const int start = std::clamp(offset, 0, int(text.size()));
    QString out = text.left(start) + ref;
    if (base >= 0 && base <= text.size())
        out += text.mid(base);
    return {out, start + int(ref.size())};
}

} // namespace zd
