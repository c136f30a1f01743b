#pragma once
// The cells of one table on screen: how they look (fills, text colours and sizes, alignment,
// the fades of changed fills), what they show (text, inline formulas, images) and what taps on
// them do. The state owns it and lends it itself.
#include "views/table/table_component_state.h"

#include <QColor>
#include <QImage>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zd {

class TableCellState {
public:
    explicit TableCellState(TableComponentState &state) : m_state(state) {}
    TableCellState(const TableCellState &) = delete;
    TableCellState &operator=(const TableCellState &) = delete;

    // Sets the cell painter and the grid's key handler of the cell pieces (run by initState).
    void installCellPieces();
    // Typesets a cell's inline formula: the finished picture, an error (null picture), or none
    // while it is being typeset (the table repaints when it is done).
    std::function<std::optional<CellMathImage>(const QString &, const QColor &, qreal)> cellMathTypesetter() const;
    std::optional<std::pair<QImage, double>> cellMathPicture(const QString &latex, const QColor &color, double size);
    QSet<QString> cellMathPending;
    TableCellImageWidget *cellImageView(int row, int col);
    // Fill changes fade in over 200 ms; the timer paints again while one runs. The clock gives
    // milliseconds (a steady clock unless a test sets it).
    CellFillFades cellFades;
    std::function<qint64()> cellFadeClock;
    qint64 cellFadeNow() const;
    QColor fadedCellFill(int row, int col, const QColor &target);
    std::optional<TableMergeRange> getMergedRegionAt(int row, int col) const;
    std::optional<QColor> getCellColor(int row, int col) const;
    std::optional<QColor> getCellFontColor(int row, int col) const;
    std::optional<double> getCellFontSize(int row, int col) const;
    QColor nightCellFill(const QColor &color) const;
    std::optional<QColor> nightCellText(const std::optional<QColor> &color) const;
    // The cell's alignment, else its column's, else left.
    ColumnAlign getCellOrColumnAlign(int row, int col) const;
    // The values every cell of one paint shares, worked out once.
    CellGridBuild cellGridBuild() const;
    CellSelectionView cellSelectionView() const;
    // Paints one cell (its surface and content) with the cell's top-left at `topLeft`; the cell
    // being edited paints only its fill (the inline editor lies over it). `pass` shares formula
    // results across the cells of one paint.
    void paintCell(QPainter &painter, const CellGridBuild &grid, const CellSelectionView &view, int row, int col,
                   const QPointF &topLeft, TableFormulaEvaluator::Pass *pass = nullptr);
    // The content of one cell as it would be painted.
    std::unique_ptr<CellContent> cellContent(int row, int col, TableFormulaEvaluator::Pass *pass = nullptr) const;
    QString cellImageHeroTag(int row, int col, const QString &imageId) const;
    // A tap (press and release without a drag) on a cell; `pointInCell` is relative to the
    // cell's top-left, for the checkbox and links of its content.
    void onCellTap(int row, int col, Qt::KeyboardModifiers modifiers, std::optional<QPointF> pointInCell = std::nullopt);
    void onCellDoubleTap(int row, int col);
    void onCellLongPress(int row, int col, const QPointF &globalPosition);
    // Open a cell's link; a tap on a link whose action is unset does nothing.
    std::function<void(const QString &)> openUrl;
    std::function<void(const QString &)> openWikiLink;

private:
    TableComponentState &m_state;
    bool cellPiecesInstalled = false;
};

} // namespace zd
