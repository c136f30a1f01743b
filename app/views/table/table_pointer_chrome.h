#pragma once
// The header chrome of one table on screen whose grid paints its headers: the metrics and faces
// of the corner, the column and the row headers, and the pointer over them (corner select-all
// and drag-out, header taps, drags and moves, resize bands). The state owns it and lends it
// itself.
#include "views/table/table_component_state.h"

#include <QColor>
#include <QPointer>
#include <QRectF>

#include <optional>

class QPainter;
class QVariantAnimation;

namespace zd {

class TableHeaderChrome {
public:
    explicit TableHeaderChrome(TableComponentState &state) : m_state(state) {}
    TableHeaderChrome(const TableHeaderChrome &) = delete;
    TableHeaderChrome &operator=(const TableHeaderChrome &) = delete;

    double headerFontSize() const;
    double columnHeaderHeight() const;
    double rowHeaderWidthForRows() const;
    TableHeaderLook headerLook(bool rowHeader, int index) const;
    // The corner and the column headers in a band whose left part (the row header width) is
    // the corner; columns follow the horizontal scroll.
    void paintColumnHeaderBand(QPainter &painter, const QRectF &band) const;
    void paintRowHeader(QPainter &painter, const QRectF &rect, int row) const;
    // The corner's fill as drawn: it moves to a new fill over 200 ms.
    QColor cornerFillShown() const { return m_cornerFillShown; }
    QColor cornerFillTarget() const { return m_cornerFillTarget; }
    QColor cornerFillFor(const QColor &target) const;
    TableChromeHit chromeHitAt(QPointF gridLocal) const;
    // A row or column header's rectangle in the widget (empty before the layout).
    QRectF headerRectInWidget(bool rowHeader, int index) const;
    // Each answers whether the chrome took the event.
    bool onChromePointerDown(const TablePointerEvent &event);
    bool onChromePointerMove(const TablePointerEvent &event);
    bool onChromePointerUp(const TablePointerEvent &event);
    bool onChromeDoubleClick(const TablePointerEvent &event);
    void onChromePointerCancel();
    void onChromeHover(QPointF gridLocal);
    void onChromeHoverHit(TableChromeHit hit);
    // The cursor the chrome wants over a hit: the resize cursors on the bands, the pointing
    // hand on the headers and the grab hand on the corner while the headers show.
    std::optional<Qt::CursorShape> chromeCursorFor(TableChromeHit hit) const;
    // Asks the enclosing editor for the hover cursor (the widget shows it itself outside an
    // editor).
    void publishChromeCursor(std::optional<Qt::CursorShape> cursor);

private:
    TableComponentState &m_state;
    mutable QColor m_cornerFillShown;
    mutable QColor m_cornerFillTarget;
    mutable QPointer<QVariantAnimation> m_cornerFillAnimation;
    QPointer<TableHeaderGesture> rowHeaderGesture;
    QPointer<TableHeaderGesture> columnHeaderGesture;
    double chromeResizeAlong = 0;
    bool chromeResizeDragging = false;
};

} // namespace zd
