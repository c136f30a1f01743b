// The table-wide operations of the table's menu: zebra stripes, the frame's alignment and its
// stored width, fitting the columns to their content and back to the window, fitting every row,
// and the copy of the whole table as CSV. Only the frame width, column widths and row heights
// are stored with the note; stripes, alignment and width mode live with the table's view.
#include "views/table/table_component.h"
#include "views/table/table_actions.h"
#include "views/table/table_component_state.h"
#include "views/table/table_pointer_resize.h"

#include "core/diagnostics/diagnostic_log.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>

namespace zd {

QString tableCsv(const TableNode &table) {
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

void TableActions::toggleZebraStripes() {
    m_state.zebraStripes = !m_state.zebraStripes;
    m_state.rebuild();
}

void TableActions::persistFrameWidth() {
    TableEditHost *tableHost = m_state.host();
    if (!tableHost)
        return;
    // Halves away from zero.
    const QVariant value = m_state.frameWidth ? QVariant(double(std::lround(*m_state.frameWidth))) : QVariant();
    tableHost->updateMetadata(m_state.nodeId(), QStringLiteral("frameWidth"), value);
    tableHost->markDocumentDirty();
}

void TableActions::setFrameAlign(TableFrameAlign align) {
    if (align == m_state.frameAlign)
        return;
    m_state.frameAlign = align;
    m_state.rebuild();
    if (align != TableFrameAlign::left && m_state.widthMode == TableWidthMode::fitWindow && !m_state.sizes.columnWidthOverrides) {
        // Only a table as wide as its content can stand in the centre or on the right.
        setWidthFitContent();
    } else if (align == TableFrameAlign::left && m_state.widthMode == TableWidthMode::fitContent && !m_state.frameWidth) {
        m_state.widthMode = TableWidthMode::fitWindow;
        m_state.sizes.columnWidthOverrides.reset();
        m_state.rebuild();
        if (TableEditHost *tableHost = m_state.host())
            tableHost->updateMetadata(m_state.nodeId(), QStringLiteral("columnWidths"), QVariant());
    }
}

void TableActions::setWidthFitContent() {
    const int cols = m_state.colCount();
    if (cols <= 0)
        return;
    const CellTextStyle style = m_state.cellTextStyle();
    std::vector<double> widths;
    widths.reserve(size_t(cols));
    for (int c = 0; c < cols; ++c)
        widths.push_back(m_state.sizing().calculateAutoFitWidth(c, style));
    m_state.widthMode = TableWidthMode::fitContent;
    m_state.sizes.columnWidthOverrides = std::move(widths);
    m_state.rebuild();
    m_state.sizing().persistColumnWidths();
}

void TableActions::resetTableWidth() {
    m_state.widthMode = TableWidthMode::fitWindow;
    m_state.rebuild();
}

void TableActions::autoFitAllRows() {
    const int rows = m_state.rowCount();
    if (rows <= 0)
        return;
    // Each row is measured with its own weight: the first in the header's, the rest in the body's.
    const CellTextStyle style = m_state.cellTextStyle();
    std::vector<double> heights;
    heights.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r)
        heights.push_back(m_state.sizing().calculateAutoFitHeight(r, style));
    m_state.sizes.rowHeightOverrides = std::move(heights);
    m_state.sizing().persistRowHeights();
    m_state.rebuild();
}

void TableActions::exportTableAsCSV() {
    const auto table = m_state.node();
    if (!table)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        DiagnosticLog::instance().record(QStringLiteral("[Table] the table was not copied as CSV: no clipboard"));
        return;
    }
    clipboard->setText(tableCsv(*table), QClipboard::Clipboard);
}

} // namespace zd
