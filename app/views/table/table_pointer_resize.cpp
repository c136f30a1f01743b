// Column and row resizing from the handles: working sizes during a drag, stored as the table's
// "columnWidths" / "rowHeights" when it ends, and the auto-fit of a column or row to its content.
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"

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
constexpr double kMaxColumnWidth = 800;
constexpr double kMaxFitColumnWidth = 600;
constexpr double kMinRowHeight = 28;
constexpr double kMaxRowHeight = 4000;
constexpr double kFitPadding = 24;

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

void QXTableComponentState::beginColumnResize(int column, const std::vector<double> &widths) {
    resizingColumn = column;
    if (!sizes.columnWidthOverrides)
        sizes.columnWidthOverrides = widths;
    rebuild();
}

void QXTableComponentState::updateColumnResize(int column, double delta) {
    if (resizingColumn != column || !sizes.columnWidthOverrides || column < 0 ||
        column >= int(sizes.columnWidthOverrides->size()))
        return;
    double &w = (*sizes.columnWidthOverrides)[size_t(column)];
    w = std::clamp(w + delta, kMinColumnWidth, kMaxColumnWidth);
    rebuild();
}

void QXTableComponentState::endColumnResize(int column) {
    if (resizingColumn != column)
        return;
    persistColumnWidths();
    resizingColumn = -1;
    rebuild();
}

void QXTableComponentState::beginRowResize(int row, const std::vector<double> &heights) {
    resizingRow = row;
    if (!sizes.rowHeightOverrides)
        sizes.rowHeightOverrides = heights;
    rebuild();
}

void QXTableComponentState::updateRowResize(int row, double delta) {
    if (resizingRow != row || !sizes.rowHeightOverrides || row < 0 || row >= int(sizes.rowHeightOverrides->size()))
        return;
    double &h = (*sizes.rowHeightOverrides)[size_t(row)];
    h = std::clamp(h + delta, kMinRowHeight, kMaxRowHeight);
    rebuild();
}

void QXTableComponentState::endRowResize(int row) {
    if (resizingRow != row)
        return;
    persistRowHeights();
    resizingRow = -1;
    rebuild();
}

static QVariantList roundedSizes(const std::vector<double> &values) {
    QVariantList out;
    out.reserve(qsizetype(values.size()));
    for (double v : values)
        out.append(double(std::lround(v)));
    return out;
}

void QXTableComponentState::persistColumnWidths() {
    if (!sizes.columnWidthOverrides)
        return;
    if (auto *tableHost = host()) {
        tableHost->updateMetadata(nodeId(), QStringLiteral("columnWidths"), roundedSizes(*sizes.columnWidthOverrides));
        tableHost->markDocumentDirty();
    }
}

void QXTableComponentState::persistRowHeights() {
    if (!sizes.rowHeightOverrides)
        return;
    if (auto *tableHost = host()) {
        tableHost->updateMetadata(nodeId(), QStringLiteral("rowHeights"), roundedSizes(*sizes.rowHeightOverrides));
        tableHost->markDocumentDirty();
    }
}

double QXTableComponentState::calculateAutoFitWidth(int column, const QXCellTextStyle &style) const {
    double w = kMinColumnWidth;
    const QFont font = QXCjkFallback::withQxCjkFallback(style.font);
    if (const auto table = node()) {
        for (int r = 0; r < table->rowCount(); ++r) {
            if (column < 0 || column >= table->colCount())
                break;
            const QString text = table->cellAt(r, column).text();
            if (text.isEmpty())
                continue;
            w = std::max(w, singleLineWidth(text, font) + kFitPadding);
        }
    }
    w = std::max(w, singleLineWidth(TableFormulaEvaluator::columnLabel(std::max(column, 0)), font) + kFitPadding);
    return std::clamp(w, kMinColumnWidth, kMaxFitColumnWidth);
}

double QXTableComponentState::calculateAutoFitHeight(int row, const QXCellTextStyle &style) const {
    const auto table = node();
    if (!table || row < 0 || row >= table->rowCount())
        return kMinRowHeight;
    const int cols = table->colCount();
    std::vector<double> widths;
    widths.reserve(size_t(cols));
    for (int c = 0; c < cols; ++c)
        widths.push_back(sizes.getColumnWidth(*table, c));
    return sizes.measureRowHeight(*table, style, cols, widths, style.withWeight(600), row, kMinRowHeight);
}

void QXTableComponentState::autoFitColumn(int column, const QXCellTextStyle &style, const std::vector<double> &widths) {
    const double w = calculateAutoFitWidth(column, style);
    if (!sizes.columnWidthOverrides)
        sizes.columnWidthOverrides = widths;
    if (column < 0 || column >= int(sizes.columnWidthOverrides->size()))
        return;
    (*sizes.columnWidthOverrides)[size_t(column)] = w;
    rebuild();
    persistColumnWidths();
}

void QXTableComponentState::autoFitRow(int row, const QXCellTextStyle &style, const std::vector<double> &heights) {
    const double h = calculateAutoFitHeight(row, style);
    if (!sizes.rowHeightOverrides)
        sizes.rowHeightOverrides = heights;
    if (row < 0 || row >= int(sizes.rowHeightOverrides->size()))
        return;
    (*sizes.rowHeightOverrides)[size_t(row)] = h;
    rebuild();
    persistRowHeights();
}

} // namespace zd
