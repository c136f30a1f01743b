// Column and row resizing from the handles: working sizes during a drag, stored as the table's
// "columnWidths" / "rowHeights" when it ends, and the auto-fit of a column or row to its content.
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_pointer_resize.h"

#include "core/editor/table_formula_evaluator.h"
#include "theme/cjk_fallback.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {
constexpr double kMinColumnWidth = 60;
// Dragging can widen a column up to 800, but auto-fit stops at 600, so one very long text cannot
// stretch its column further than that.
constexpr double kMaxColumnWidth = 800;
constexpr double kMaxFitColumnWidth = 600;
constexpr double kMinRowHeight = 28;
constexpr double kMaxRowHeight = 4000;
constexpr double kFitPadding = 24;

// Lays the text out as a single unwrapped line and returns its natural width without padding. The
// line has to be created between beginLayout and endLayout; if none is valid, the result stays 0.
double singleLineWidth(const QString &text, const QFont &font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double width = 0;
    if (line.isValid()) {
        line.setNumColumns(int(text.size()));
        width = line.naturalTextWidth();
    }
    layout.endLayout();
    return width;
}
} // namespace

// The given widths seed the overrides only when there are none yet, so a later drag builds on
// sizes already changed. The whole vector is taken because updateColumnResize finds its column by
// index in it.
void TableSizing::beginColumnResize(int column, const std::vector<double> &widths) {
    m_state.resizingColumn = column;
    if (!m_state.sizes.columnWidthOverrides)
        m_state.sizes.columnWidthOverrides = widths;
    m_state.rebuild();
}

// Each delta is added to the width left by the previous call, so it is the movement since the last
// update, not since the press. Calls for a column other than the one begun are ignored.
void TableSizing::updateColumnResize(int column, double delta) {
    if (m_state.resizingColumn != column || !m_state.sizes.columnWidthOverrides || column < 0 ||
        column >= int(m_state.sizes.columnWidthOverrides->size()))
        return;
    double &w = (*m_state.sizes.columnWidthOverrides)[size_t(column)];
    // The clamped width is what the next delta starts from: at 70, a delta of -30 gives 60, and
    // +30 after it gives 90, not 70.
    w = std::clamp(w + delta, kMinColumnWidth, kMaxColumnWidth);
    m_state.rebuild();
}

// Metadata is written here and not on each update, so a drag stores its widths and marks the
// document dirty once. A second end for the same column does nothing, since the index is cleared.
void TableSizing::endColumnResize(int column) {
    if (m_state.resizingColumn != column)
        return;
    persistColumnWidths();
    m_state.resizingColumn = -1;
    m_state.rebuild();
}

void TableSizing::beginRowResize(int row, const std::vector<double> &heights) {
    m_state.resizingRow = row;
    if (!m_state.sizes.rowHeightOverrides)
        m_state.sizes.rowHeightOverrides = heights;
    m_state.rebuild();
}

void TableSizing::updateRowResize(int row, double delta) {
    if (m_state.resizingRow != row || !m_state.sizes.rowHeightOverrides || row < 0 || row >= int(m_state.sizes.rowHeightOverrides->size()))
        return;
    double &h = (*m_state.sizes.rowHeightOverrides)[size_t(row)];
    // Rows add up their deltas as columns do, within 28 to 4000: at 40, a delta of -20 gives 28.
    h = std::clamp(h + delta, kMinRowHeight, kMaxRowHeight);
    m_state.rebuild();
}

void TableSizing::endRowResize(int row) {
    if (m_state.resizingRow != row)
        return;
    persistRowHeights();
    m_state.resizingRow = -1;
    m_state.rebuild();
}

// Only the stored copy is rounded, halves away from zero, so 120.5 is stored as 121 while the
// working overrides keep their fractions.
static QVariantList roundedSizes(const std::vector<double> &values) {
    QVariantList out;
    out.reserve(qsizetype(values.size()));
    for (double v : values)
        out.append(double(std::lround(v)));
    return out;
}

void TableSizing::persistColumnWidths() {
    if (!m_state.sizes.columnWidthOverrides)
        return;
    // Without a host nothing is stored, but the overrides stay in effect on screen.
    if (auto *tableHost = m_state.host()) {
        tableHost->updateMetadata(m_state.nodeId(), QStringLiteral("columnWidths"), roundedSizes(*m_state.sizes.columnWidthOverrides));
        tableHost->markDocumentDirty();
    }
}

void TableSizing::persistRowHeights() {
    if (!m_state.sizes.rowHeightOverrides)
        return;
    if (auto *tableHost = m_state.host()) {
        tableHost->updateMetadata(m_state.nodeId(), QStringLiteral("rowHeights"), roundedSizes(*m_state.sizes.rowHeightOverrides));
        tableHost->markDocumentDirty();
    }
}

double TableSizing::calculateAutoFitWidth(int column, const CellTextStyle &style) const {
    double w = kMinColumnWidth;
    const QFont font = CjkFallback::withQxCjkFallback(style.font);
    if (const auto table = m_state.node()) {
        for (int r = 0; r < table->rowCount(); ++r) {
            if (column < 0 || column >= table->colCount())
                break;
            const QString text = table->cellAt(r, column).text();
            if (text.isEmpty())
                continue;
            w = std::max(w, singleLineWidth(text, font) + kFitPadding);
        }
    }
    // The column's label is measured as well, so the header text counts even when all cells are
    // empty. A negative column uses the label of column 0.
    w = std::max(w, singleLineWidth(TableFormulaEvaluator::columnLabel(std::max(column, 0)), font) + kFitPadding);
    // A widest text of 130 gives 154 with padding, 700 gives 724 and is cut to 600, and 20 gives
    // 44, which is raised to 60.
    return std::clamp(w, kMinColumnWidth, kMaxFitColumnWidth);
}

double TableSizing::calculateAutoFitHeight(int row, const CellTextStyle &style) const {
    const auto table = m_state.node();
    if (!table || row < 0 || row >= table->rowCount())
        return kMinRowHeight;
    const int cols = table->colCount();
    // Text height depends on the column widths, so the current width of each column is collected
    // first; fitting a row after its columns changed can give another height.
    std::vector<double> widths;
    widths.reserve(size_t(cols));
    for (int c = 0; c < cols; ++c)
        widths.push_back(m_state.sizes.getColumnWidth(*table, c));
    return m_state.sizes.measureRowHeight(*table, style, cols, widths, style.withWeight(600), row, kMinRowHeight);
}

// Works outside a drag: resizingColumn is left alone, and the width is stored at once because no
// end call follows to do it.
void TableSizing::autoFitColumn(int column, const CellTextStyle &style, const std::vector<double> &widths) {
    const double w = calculateAutoFitWidth(column, style);
    if (!m_state.sizes.columnWidthOverrides)
        m_state.sizes.columnWidthOverrides = widths;
    if (column < 0 || column >= int(m_state.sizes.columnWidthOverrides->size()))
        return;
    (*m_state.sizes.columnWidthOverrides)[size_t(column)] = w;
    m_state.rebuild();
    persistColumnWidths();
}

void TableSizing::autoFitRow(int row, const CellTextStyle &style, const std::vector<double> &heights) {
    const double h = calculateAutoFitHeight(row, style);
    if (!m_state.sizes.rowHeightOverrides)
        m_state.sizes.rowHeightOverrides = heights;
    if (row < 0 || row >= int(m_state.sizes.rowHeightOverrides->size()))
        return;
    (*m_state.sizes.rowHeightOverrides)[size_t(row)] = h;
    m_state.rebuild();
    persistRowHeights();
}

} // namespace zd
