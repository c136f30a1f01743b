// The table-wide operations of the table's menu: zebra stripes, the frame's alignment and its
// stored width, fitting the columns to their content and back to the window, fitting every row,
// and the copy of the whole table as CSV. Only the frame width, column widths and row heights
// are stored with the note; stripes, alignment and width mode live with the table's view.
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_pointer_resize.h"

#include "core/diagnostics/diagnostic_log.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>

namespace zd {

QString qxTableCsv(const QXTableNode &table) {
    QString out;
    const int rows = table.rowCount();
    const int cols = table.colCount();
    for (int r = 0; r < rows; ++r) {
        if (r > 0)
            out += QLatin1Char('\n');
        const auto &row = table.row(r);
        for (int c = 0; c < cols; ++c) {
            if (c > 0)
                out += QLatin1Char(',');
            if (size_t(c) >= row.size())
                continue;
            const QString text = row[size_t(c)].text();
            if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n'))) {
                QString quoted = text;
                quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
                out += QLatin1Char('"') + quoted + QLatin1Char('"');
            } else {
                out += text;
            }
        }
    }
    return out;
}

void QXTableComponentState::toggleZebraStripes() {
    zebraStripes = !zebraStripes;
    rebuild();
}

void QXTableComponentState::persistFrameWidth() {
    QXTableEditHost *tableHost = host();
    if (!tableHost)
        return;
    // Halves away from zero.
    const QVariant value = frameWidth ? QVariant(double(std::lround(*frameWidth))) : QVariant();
    tableHost->updateMetadata(nodeId(), QStringLiteral("frameWidth"), value);
    tableHost->markDocumentDirty();
}

void QXTableComponentState::setFrameAlign(QXTableFrameAlign align) {
    if (align == frameAlign)
        return;
    frameAlign = align;
    rebuild();
    if (align != QXTableFrameAlign::left && widthMode == QXTableWidthMode::fitWindow && !sizes.columnWidthOverrides) {
        // Only a table as wide as its content can stand in the centre or on the right.
        setWidthFitContent();
    } else if (align == QXTableFrameAlign::left && widthMode == QXTableWidthMode::fitContent && !frameWidth) {
        widthMode = QXTableWidthMode::fitWindow;
        sizes.columnWidthOverrides.reset();
        rebuild();
        if (QXTableEditHost *tableHost = host())
            tableHost->updateMetadata(nodeId(), QStringLiteral("columnWidths"), QVariant());
    }
}

void QXTableComponentState::setWidthFitContent() {
    const int cols = colCount();
    if (cols <= 0)
        return;
    const QXCellTextStyle style = cellTextStyle();
    std::vector<double> widths;
    widths.reserve(size_t(cols));
    for (int c = 0; c < cols; ++c)
        widths.push_back(sizing().calculateAutoFitWidth(c, style));
    widthMode = QXTableWidthMode::fitContent;
    sizes.columnWidthOverrides = std::move(widths);
    rebuild();
    sizing().persistColumnWidths();
}

void QXTableComponentState::resetTableWidth() {
    widthMode = QXTableWidthMode::fitWindow;
    rebuild();
}

void QXTableComponentState::autoFitAllRows() {
    const int rows = rowCount();
    if (rows <= 0)
        return;
    // Each row is measured with its own weight: the first in the header's, the rest in the body's.
    const QXCellTextStyle style = cellTextStyle();
    std::vector<double> heights;
    heights.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r)
        heights.push_back(sizing().calculateAutoFitHeight(r, style));
    sizes.rowHeightOverrides = std::move(heights);
    sizing().persistRowHeights();
    rebuild();
}

void QXTableComponentState::exportTableAsCSV() {
    const auto table = node();
    if (!table)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        DiagnosticLog::instance().record(QStringLiteral("[Table] the table was not copied as CSV: no clipboard"));
        return;
    }
    clipboard->setText(qxTableCsv(*table), QClipboard::Clipboard);
}

} // namespace zd
