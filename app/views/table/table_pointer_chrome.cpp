// The header chrome of a grid that paints its headers: the corner, the column headers above
// row 0 and the row headers left of column 0, their faces, and the pointer over them — the
// corner's select-all and drag-out, header taps, selection drags and long-press moves, and
// the resize bands on the header edges and across the cells.
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_pointer_chrome.h"
#include "views/table/table_selection_ops.h"
#include "views/table/table_pointer_resize.h"
#include "views/editor/editor_hover_cursor.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {
constexpr double kHeaderBandHalf = 4; // the 8 wide band on a header's trailing edge
constexpr double kGridBandHalf = 5;   // the 10 wide band on a boundary between cells
// Measured on the screen along either axis: (6, 0) drags out of the corner, (5, 5) is still a tap.
constexpr double kCornerDragOut = 6;

// The index whose [start, end) holds v, walking the sizes from 0; -1 outside.
int indexWithin(const std::vector<double> &sizes, double v) {
    // With sizes 100 and 50, 99 gives 0, 100 gives 1 and 150 gives -1, so a point on a boundary
    // belongs to the later index.
    if (v < 0)
        return -1;
    double end = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        end += sizes[i];
        if (v < end)
            return int(i);
    }
    return -1;
}

// The boundary (trailing edge of index i) within `half` of v; -1 when none.
int boundaryNear(const std::vector<double> &sizes, double v, double half) {
    // With sizes 100 and 50 and a half of 4, 97 gives 0 and 104 gives -1, as the distance must be
    // below the half. When two edges are in reach, the lower index wins. The leading edge of index
    // 0 is not a boundary.
    double end = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        end += sizes[i];
        if (std::abs(v - end) < half)
            return int(i);
        // The edges only grow: none further on can be near.
        if (end >= v + half)
            break;
    }
    return -1;
}

// The same two over running offsets (0, end of index 0, …), by binary search: long tables
// are hit-tested on every mouse move.
int indexWithinOffsets(const std::vector<double> &offsets, double v) {
    // With offsets 0, 100, 150, the value 100 finds 150 at position 2 and gives index 1. The check
    // against the last offset is needed: past it the search would return the end, and so an index
    // beyond the last row.
    if (offsets.size() < 2 || v < 0 || v >= offsets.back())
        return -1;
    return int(std::upper_bound(offsets.begin() + 1, offsets.end(), v) - offsets.begin()) - 1;
}

int boundaryNearOffsets(const std::vector<double> &offsets, double v, double half) {
    if (offsets.size() < 2)
        return -1;
    // Finds the first edge above v - half and then checks that it lies below v + half, which is
    // the same test as in boundaryNear. For offsets 0, 100, 150, v = 97 and half = 4, the edge 100
    // lies between 93 and 101, so the result is 0.
    const auto it = std::upper_bound(offsets.begin() + 1, offsets.end(), v - half);
    if (it == offsets.end() || !(*it < v + half))
        return -1;
    return int(it - offsets.begin()) - 1;
}

bool shiftIn(const TablePointerEvent &event) { return event.modifiers.testFlag(Qt::ShiftModifier); }
} // namespace

// The three measures here follow the component's font size and fall back to 16 while there is no
// component. Painting and hit testing both use them, so the bands drawn and the bands hit stay the
// same.
double TableHeaderChrome::headerFontSize() const {
    return TableSizes::kHeaderFontSize(m_state.m_component ? m_state.m_component->fontSize : 16);
}

double TableHeaderChrome::columnHeaderHeight() const {
    return TableSizes::kColHeaderH(m_state.m_component ? m_state.m_component->fontSize : 16);
}

// Also depends on the row count, so ask for it again after rows are added or removed instead of
// keeping the value.
double TableHeaderChrome::rowHeaderWidthForRows() const {
    return TableSizes::kRowHeaderW(m_state.m_component ? m_state.m_component->fontSize : 16, m_state.rowCount());
}

// Collects what one header needs to paint itself. The drag fields hold -1 when no header is being
// moved, which matches no real index, so the marks vanish without a separate flag.
TableHeaderLook TableHeaderChrome::headerLook(bool rowHeader, int index) const {
    TableHeaderLook look;
    look.colors = m_state.selection().headerColors();
    look.headerFontSize = headerFontSize();
    if (m_state.m_component && m_state.m_component->fontFamily)
        look.fontFamily = *m_state.m_component->fontFamily;
    const bool range = m_state.hasRangeSelection();
    if (rowHeader) {
        look.selected = tableHeaderSelected(index, m_state.activeRow, m_state.anchorRow, range);
        look.last = index == m_state.rowCount() - 1;
        look.dragSource = index == m_state.dragRowSource;
        look.dragTarget = index == m_state.dragRowTarget;
        look.resizing = index == m_state.resizingRow;
    } else {
        look.selected = tableHeaderSelected(index, m_state.activeCol, m_state.anchorCol, range);
        look.last = index == m_state.colCount() - 1;
        look.dragSource = index == m_state.dragColSource;
        look.dragTarget = index == m_state.dragColTarget;
        look.resizing = index == m_state.resizingColumn;
    }
    return look;
}

static void paintTrailingBand(QPainter &p, const QRectF &header, bool rows, bool hot, const QColor &ink) {
    // The idle line of a header band is shown; 2 wide and stronger while hovered or active.
    QColor c = ink;
    c.setAlphaF(float(ink.alphaF() * (hot ? 0.4 : 0.08)));
    // The line is centred on the trailing edge, half inside the header and half beyond it: for a
    // row header ending at 30, the hot line covers 29 to 31.
    const double t = hot ? 2 : 1;
    if (rows)
        p.fillRect(QRectF(header.left(), header.bottom() - t / 2, header.width(), t), c);
    else
        p.fillRect(QRectF(header.right() - t / 2, header.top(), t, header.height()), c);
}

// Paints back to front: paper, then the scrolled column headers clipped to their own area, then
// the corner, which does not scroll.
void TableHeaderChrome::paintColumnHeaderBand(QPainter &painter, const QRectF &band) const {
    const TableHeaderColors colors = m_state.selection().headerColors();
    // The corner never gets wider than the band, so the area left for the columns cannot have a
    // negative width.
    const double cornerWidth = std::min(band.width(), rowHeaderWidthForRows());
    const int rows = m_state.rowCount();
    const int cols = m_state.colCount();
    // The bounds are ordered first row, last row, first column, last column. A table of 3 rows and
    // 2 columns is fully selected at 0, 2, 0, 1. The checks for rows and columns keep an empty
    // table from counting as selected.
    const bool allSelected = m_state.hasRangeSelection() && rows > 0 && cols > 0 && m_state.selectionBounds() == std::array<int, 4>{0, rows - 1, 0, cols - 1};
    painter.save();
    // The band may lie over the text above the table: it stands on the paper.
    if (const TableEditHost *tableHost = m_state.host()) {
        const QColor paper(tableHost->paperColorHex());
        if (paper.isValid())
            painter.fillRect(band, paper);
    }
    const QRectF columnsArea(band.left() + cornerWidth, band.top(), band.width() - cornerWidth, band.height());
    // Columns scrolled partly to the left would otherwise paint over the corner. Intersecting
    // keeps a clip that the caller has already set.
    painter.setClipRect(columnsArea, Qt::IntersectClip);
    double x = columnsArea.left() - m_state.hScrollOffset;
    for (int c = 0; c < int(m_state.layoutColumnWidths.size()); ++c) {
        const double w = m_state.layoutColumnWidths[size_t(c)];
        const QRectF cell(x, band.top(), w, band.height());
        // Advanced before the skip below, so columns out of view still push the later ones to
        // their place.
        x += w;
        if (cell.right() < columnsArea.left() || cell.left() > columnsArea.right())
            continue;
        const TableHeaderLook look = headerLook(false, c);
        if (look.dragSource)
            painter.setOpacity(0.3);
        paintTableHeaderFace(painter, cell, TableHeaderCell::Kind::column, c, look);
        // Set back before the trailing band is drawn: just the face of a moved column fades, and
        // the next column starts at full strength.
        painter.setOpacity(1);
        // A running resize keeps its band lit even when the pointer has left it.
        const bool hot = look.resizing ||
                         (m_state.hoveredChrome.area == TableChromeArea::columnResize && m_state.hoveredChrome.index == c);
        paintTrailingBand(painter, cell, false, hot, colors.text);
    }
    // Ends the clip first, as the corner lies outside the columns' area and would be cut away.
    painter.restore();
    paintTableCornerFace(painter, QRectF(band.left(), band.top(), cornerWidth, band.height()), colors,
                         tableCornerIconSize(m_state.m_component ? m_state.m_component->fontSize : 16),
                         cornerFillFor(zd::headerFillFor(colors, allSelected)));
}

// Gives the colour to paint the corner with at this moment, and starts a fade when the wanted
// colour has changed. Painting calls it, so it must stay cheap and must not restart a fade that
// already runs to the same target.
QColor TableHeaderChrome::cornerFillFor(const QColor &target) const {
    // The first paint takes the wanted colour at once; there is nothing yet to fade from.
    if (!m_cornerFillShown.isValid()) {
        m_cornerFillShown = m_cornerFillTarget = target;
        return target;
    }
    if (target != m_cornerFillTarget) {
        m_cornerFillTarget = target;
        auto *self = &m_state;
        if (!m_cornerFillAnimation) {
            // Made at the first colour change and reused after that. The table owns it as its
            // parent.
            m_cornerFillAnimation = new QVariantAnimation(self);
            m_cornerFillAnimation->setDuration(200);
            QObject::connect(m_cornerFillAnimation, &QVariantAnimation::valueChanged, self, [self](const QVariant &v) {
                // Each step stores the colour and asks for a paint. That paint comes back here
                // with an unchanged target and simply reads the stored value.
                self->chrome().m_cornerFillShown = v.value<QColor>();
                self->requestPaint();
            });
        }
        m_cornerFillAnimation->stop();
        // Starts from the colour on show, not from the old target, so a change in the middle of a
        // fade does not jump.
        m_cornerFillAnimation->setStartValue(m_cornerFillShown);
        m_cornerFillAnimation->setEndValue(target);
        m_cornerFillAnimation->start();
    }
    return m_cornerFillShown;
}

void TableHeaderChrome::paintRowHeader(QPainter &painter, const QRectF &rect, int row) const {
    const TableHeaderLook look = headerLook(true, row);
    painter.save();
    if (look.dragSource)
        painter.setOpacity(0.3);
    paintTableHeaderFace(painter, rect, TableHeaderCell::Kind::row, row, look);
    // As with the columns, the face alone fades while the row is being moved; its band is drawn at
    // full opacity.
    painter.setOpacity(1);
    const bool hot = look.resizing || (m_state.hoveredChrome.area == TableChromeArea::rowResize && m_state.hoveredChrome.index == row);
    paintTrailingBand(painter, rect, true, hot, look.colors.text);
    painter.restore();
}

// Gives a header's rectangle in the table widget's coordinates, or an empty one for an index
// outside the layout. The gesture uses it to place the raised copy of a picked-up header.
QRectF TableHeaderChrome::headerRectInWidget(bool rowHeader, int index) const {
    if (rowHeader) {
        // The offsets hold one entry more than there are rows, and the row's height is the
        // difference to the next entry, so that entry must exist as well.
        if (index < 0 || index + 1 >= int(m_state.layoutRowOffsets.size()))
            return {};
        const double w = rowHeaderWidthForRows();
        return QRectF(m_state.m_gridOrigin.x() - w, m_state.m_gridOrigin.y() + m_state.layoutRowOffsets[size_t(index)], w,
                      m_state.layoutRowOffsets[size_t(index) + 1] - m_state.layoutRowOffsets[size_t(index)]);
    }
    if (index < 0 || index >= int(m_state.layoutColumnWidths.size()))
        return {};
    double x = 0;
    for (int c = 0; c < index; ++c)
        x += m_state.layoutColumnWidths[size_t(c)];
    const double h = columnHeaderHeight();
    // Column headers move with the sideways scroll, so the offset is taken off here. Row headers
    // stay in place and leave it out.
    return QRectF(m_state.m_gridOrigin.x() + x - m_state.hScrollOffset, m_state.m_gridOrigin.y() - h, m_state.layoutColumnWidths[size_t(index)], h);
}

// Works in grid coordinates, where cell (0, 0) starts at the origin, so the column headers have a
// negative y and the row headers a negative x. Resize bands are tested before header faces, or the
// faces would hide them.
TableChromeHit TableHeaderChrome::chromeHitAt(QPointF p) const {
    using A = TableChromeArea;
    // Before the first layout there are no sizes to test against, so nothing is hit.
    if (m_state.layoutColumnWidths.empty() || m_state.layoutRowHeights.empty())
        return {};
    // The laid-out offsets serve only while they match the row heights, one entry more than there
    // are rows. Otherwise they are summed here for this call. Binding a reference below avoids
    // copying the long list on each mouse move.
    const std::vector<double> ownOffsets =
        m_state.layoutRowOffsets.size() == m_state.layoutRowHeights.size() + 1 ? std::vector<double>{} : runningOffsets(m_state.layoutRowHeights);
    const std::vector<double> &offsets = ownOffsets.empty() ? m_state.layoutRowOffsets : ownOffsets;
    const double headerH = columnHeaderHeight();
    const double headerW = rowHeaderWidthForRows();
    if (p.y() < 0 && p.y() >= -headerH) {
        if (p.x() < 0)
            return p.x() >= -headerW ? TableChromeHit{A::corner, -1} : TableChromeHit{};
        // The band reaches over both neighbours. With widths 100 and 50, x = 97 and x = 103 both
        // resize column 0, while 90 is the header of column 0 and 104 that of column 1.
        if (const int c = boundaryNear(m_state.layoutColumnWidths, p.x(), kHeaderBandHalf); c >= 0)
            return {A::columnResize, c};
        if (const int c = indexWithin(m_state.layoutColumnWidths, p.x()); c >= 0)
            return {A::columnHeader, c};
        return {};
    }
    if (p.y() < 0)
        return {};
    if (p.x() < 0) {
        if (p.x() < -headerW)
            return {};
        if (const int r = boundaryNearOffsets(offsets, p.y(), kHeaderBandHalf); r >= 0)
            return {A::rowResize, r};
        if (const int r = indexWithinOffsets(offsets, p.y()); r >= 0)
            return {A::rowHeader, r};
        return {};
    }
    // The grid's own bands straddle every boundary between cells.
    const double totalH = offsets.back();
    if (p.y() <= totalH + kGridBandHalf) {
        // Columns are tested before rows, so where two boundaries cross the column is the one
        // resized. The band also reaches 5 past the last row.
        if (const int c = boundaryNear(m_state.layoutColumnWidths, p.x(), kGridBandHalf); c >= 0)
            return {A::columnResize, c};
    }
    double totalW = 0;
    for (double w : m_state.layoutColumnWidths)
        totalW += w;
    if (p.x() <= totalW + kGridBandHalf) {
        if (const int r = boundaryNearOffsets(offsets, p.y(), kGridBandHalf); r >= 0)
            return {A::rowResize, r};
    }
    // A point inside a cell and away from its edges ends here, which leaves the press to the
    // cells' own routing.
    return {};
}

// Wires one gesture for either axis to the table. The gesture tells what the pointer does; these
// callbacks change the selection, the drag marks and the order of rows or columns. They hold a
// bare pointer to the state, which works because the gesture is the state's child and is destroyed
// with it.
static TableHeaderGesture *makeHeaderGesture(TableComponentState *state, bool rows) {
    auto *g = new TableHeaderGesture(rows, state);
    g->actions.select = [state, rows](int index, bool shift, std::optional<QPointF> menu) {
        if (rows)
            state->selection().selectWholeRow(index, menu, shift);
        else
            state->selection().selectWholeColumn(index, menu, shift);
    };
    // Only the coordinate along the headers counts: y for rows, x for columns.
    g->actions.extendDrag = [state, rows](int start, QPointF global) {
        if (rows)
            state->selection().extendRowHeaderDrag(start, global.y());
        else
            state->selection().extendColumnHeaderDrag(start, global.x());
    };
    g->actions.moveStart = [state, rows](int index) {
        (rows ? state->dragRowSource : state->dragColSource) = index;
        state->rebuild();
    };
    g->actions.moveTarget = [state, rows](int target) {
        (rows ? state->dragRowTarget : state->dragColTarget) = target;
        state->rebuild();
    };
    g->actions.moveDrop = [state, rows](int from, int to) {
        if (rows) {
            // The marks are cleared before the move, since the old index would name another row
            // once the order has changed.
            state->dragRowSource = state->dragRowTarget = -1;
            state->rebuild();
            state->selection().moveRowTo(from, to);
        } else {
            state->dragColSource = state->dragColTarget = -1;
            state->rebuild();
            state->selection().moveColumnTo(from, to);
        }
    };
    g->actions.moveEnd = [state, rows] {
        if (rows)
            state->dragRowSource = state->dragRowTarget = -1;
        else
            state->dragColSource = state->dragColTarget = -1;
        state->rebuild();
    };
    // The raised copy of the picked-up header follows the pointer along the header's axis.
    g->pickedUp = [state, rows, g] {
        const QRectF r = state->chrome().headerRectInWidget(rows, g->index());
        // The rectangle is stored twice, as the fixed origin and as the place on show. A header
        // without a rectangle gets no raised copy, but the table is still rebuilt.
        if (!r.isEmpty())
            state->headerDragImage = TableComponentState::HeaderDragImage{rows, g->index(), r, r};
        state->rebuild();
    };
    g->followPointer = [state](QPointF offset) {
        if (!state->headerDragImage)
            return;
        // Moved from the origin rather than from the last place, so the offset must be the whole
        // way since the pick-up and steps do not add up twice.
        state->headerDragImage->rect = state->headerDragImage->origin.translated(offset);
        state->rebuild();
    };
    g->moveFinished = [state] {
        state->headerDragImage.reset();
        state->rebuild();
    };
    // Finds the header under a screen point along one axis and leaves out the resize bands, so a
    // header counts over its full size. The result is -1 outside the headers or when the point
    // cannot be mapped.
    g->headerIndexAt = [state, rows](QPointF global) {
        const auto grid = state->selection().gridPointFromGlobal(global);
        if (!grid)
            return -1;
        return rows ? indexWithinOffsets(state->layoutRowOffsets, grid->y())
                    : indexWithin(state->layoutColumnWidths, grid->x());
    };
    return g;
}

bool TableHeaderChrome::onChromePointerDown(const TablePointerEvent &event) {
    using A = TableChromeArea;
    const TableChromeHit hit = chromeHitAt(event.gridLocal);
    if (hit.area == A::none)
        return false;
    // Later moves and the release are routed by where the press began, not by what lies under the
    // pointer then. A resize or header drag thus goes on when the pointer leaves its band.
    m_state.chromePress = hit;
    switch (hit.area) {
    case A::corner:
        if (event.button == Qt::RightButton) {
            // A secondary press selects at once. A left press waits for its release, because it
            // may still turn into a drag out of the corner.
            m_state.selection().selectAll(event.global);
        } else if (event.button == Qt::LeftButton && event.isMouse) {
            m_state.cornerPointer = event.pointerId;
            m_state.cornerDownPosition = event.global;
            m_state.cornerDragged = false;
        }
        return true;
    case A::rowHeader:
    case A::columnHeader: {
        const bool rows = hit.area == A::rowHeader;
        QPointer<TableHeaderGesture> &gesture = rows ? rowHeaderGesture : columnHeaderGesture;
        // One gesture per axis, made at its first press and kept for later ones.
        if (!gesture)
            gesture = makeHeaderGesture(&m_state, rows);
        gesture->press(hit.index, event.button, event.global, shiftIn(event));
        return true;
    }
    case A::columnResize:
    case A::rowResize:
        if (event.button != Qt::LeftButton) {
            // Other buttons on a band are consumed, but the press is forgotten so that moving with
            // them held resizes nothing.
            m_state.chromePress = {};
            return true;
        }
        // Just the start is noted. The resize begins in onChromePointerMove, so a plain click on a
        // band, or the first click of a double click, changes no size.
        chromeResizeAlong = hit.area == A::columnResize ? event.global.x() : event.global.y();
        chromeResizeDragging = false;
        return true;
    case A::none:
        break;
    }
    return false;
}

bool TableHeaderChrome::onChromePointerMove(const TablePointerEvent &event) {
    using A = TableChromeArea;
    switch (m_state.chromePress.area) {
    case A::none:
        return false;
    case A::corner:
        if (m_state.cornerPointer && *m_state.cornerPointer == event.pointerId && m_state.cornerDownPosition && !m_state.cornerDragged &&
            (event.buttons & Qt::LeftButton)) {
            const QPointF d = event.global - *m_state.cornerDownPosition;
            if (std::abs(d.x()) >= kCornerDragOut || std::abs(d.y()) >= kCornerDragOut) {
                m_state.cornerDragged = true;
                // Clearing the pointer makes the drag-out fire once per press. The press itself
                // stays on the corner, so the moves that follow are still consumed until the
                // release.
                m_state.cornerPointer.reset();
                m_state.cornerDownPosition.reset();
                if (auto *tableHost = m_state.host())
                    tableHost->placeCaretAfterTable(m_state.nodeId());
            }
        }
        return true;
    case A::rowHeader:
        if (rowHeaderGesture)
            rowHeaderGesture->move(event.global, event.buttons, shiftIn(event));
        return true;
    case A::columnHeader:
        if (columnHeaderGesture)
            columnHeaderGesture->move(event.global, event.buttons, shiftIn(event));
        return true;
    case A::columnResize:
    case A::rowResize: {
        const bool columns = m_state.chromePress.area == A::columnResize;
        const double now = columns ? event.global.x() : event.global.y();
        if (!chromeResizeDragging) {
            // Below 2 the reference point stays put, so the first step includes the whole way.
            // Pressed at 300, a move to 301 does nothing, and a move to 303 begins the resize with
            // a delta of 3.
            if (std::abs(now - chromeResizeAlong) < 2)
                return true;
            chromeResizeDragging = true;
            if (columns)
                m_state.sizing().beginColumnResize(m_state.chromePress.index, m_state.layoutColumnWidths);
            else
                m_state.sizing().beginRowResize(m_state.chromePress.index, m_state.layoutRowHeights);
        }
        const double delta = now - chromeResizeAlong;
        // Each update passes on just the way since the last one: after 303, a move to 308 gives 5.
        chromeResizeAlong = now;
        // Moves across the band's axis give 0 and need no new layout.
        if (delta != 0) {
            if (columns)
                m_state.sizing().updateColumnResize(m_state.chromePress.index, delta);
            else
                m_state.sizing().updateRowResize(m_state.chromePress.index, delta);
        }
        return true;
    }
    }
    return false;
}

bool TableHeaderChrome::onChromePointerUp(const TablePointerEvent &event) {
    using A = TableChromeArea;
    // Copied first, as the stored press may be cleared before the switch below still needs its
    // area and index.
    const TableChromeHit press = m_state.chromePress;
    if (press.area == A::none)
        return false;
    if (event.button == Qt::LeftButton || press.area == A::rowHeader || press.area == A::columnHeader)
        m_state.chromePress = {};
    // A secondary click's claim ends with its release; the next click routes afresh.
    if (event.button == Qt::RightButton) {
        m_state.chromePress = {};
        m_state.secondaryClickClaimed = false;
    }
    switch (press.area) {
    case A::corner: {
        // Worked out before the corner's state is reset. A secondary press stores no pointer and a
        // drag-out clears it, so neither counts as a tap.
        const bool tap = m_state.cornerPointer && *m_state.cornerPointer == event.pointerId && !m_state.cornerDragged;
        m_state.cornerPointer.reset();
        m_state.cornerDownPosition.reset();
        m_state.cornerDragged = false;
        if (tap && event.button == Qt::LeftButton)
            m_state.selection().selectAll();
        return true;
    }
    case A::rowHeader:
        if (rowHeaderGesture)
            rowHeaderGesture->release(event.button, event.global, shiftIn(event));
        return true;
    case A::columnHeader:
        if (columnHeaderGesture)
            columnHeaderGesture->release(event.button, event.global, shiftIn(event));
        return true;
    case A::columnResize:
    case A::rowResize:
        // Ends only a resize that has begun; a click on the band without movement leaves the sizes
        // alone.
        if (chromeResizeDragging) {
            chromeResizeDragging = false;
            if (press.area == A::columnResize)
                m_state.sizing().endColumnResize(press.index);
            else
                m_state.sizing().endRowResize(press.index);
        }
        return true;
    case A::none:
        break;
    }
    return false;
}

// A double click on a band fits the column or row to its content. On other chrome it counts as one
// more press, so quick repeated clicks on a header are not lost.
bool TableHeaderChrome::onChromeDoubleClick(const TablePointerEvent &event) {
    using A = TableChromeArea;
    const TableChromeHit hit = chromeHitAt(event.gridLocal);
    // Other buttons do nothing here, but over chrome the event is still consumed so it does not
    // reach the cells.
    if (event.button != Qt::LeftButton)
        return hit.area != A::none;
    switch (hit.area) {
    case A::columnResize:
        // Drops the press made by the first click, so a small move before the button comes up
        // cannot start a resize over the fitted width.
        m_state.chromePress = {};
        chromeResizeDragging = false;
        m_state.sizing().autoFitColumn(hit.index, m_state.cellTextStyle(), m_state.layoutColumnWidths);
        return true;
    case A::rowResize:
        m_state.chromePress = {};
        chromeResizeDragging = false;
        m_state.sizing().autoFitRow(hit.index, m_state.cellTextStyle(), m_state.layoutRowHeights);
        return true;
    case A::none:
        return false;
    default:
        // The second press of a double click on a header or the corner is a press again.
        return onChromePointerDown(event);
    }
}

void TableHeaderChrome::onChromePointerCancel() {
    using A = TableChromeArea;
    // Kept before the reset, because ending a resize below needs the area and the index.
    const TableChromeHit press = m_state.chromePress;
    m_state.chromePress = {};
    m_state.cornerPointer.reset();
    m_state.cornerDownPosition.reset();
    m_state.cornerDragged = false;
    if (rowHeaderGesture)
        rowHeaderGesture->cancel();
    if (columnHeaderGesture)
        columnHeaderGesture->cancel();
    // A resize under way is ended as on a release, with the same calls, so the sizing part is not
    // left in the middle of one.
    if (chromeResizeDragging) {
        chromeResizeDragging = false;
        if (press.area == A::columnResize)
            m_state.sizing().endColumnResize(press.index);
        else if (press.area == A::rowResize)
            m_state.sizing().endRowResize(press.index);
    }
}

std::optional<Qt::CursorShape> TableHeaderChrome::chromeCursorFor(TableChromeHit hit) const {
    using A = TableChromeArea;
    // The resize bands ask for their cursor even while the headers are hidden, since they also run
    // between the cells. Headers and corner do so only when shown. No value means the table has no
    // wish of its own.
    if (hit.area == A::columnResize)
        return Qt::SplitHCursor;
    if (hit.area == A::rowResize)
        return Qt::SplitVCursor;
    if (m_state.m_showHeaders && (hit.area == A::rowHeader || hit.area == A::columnHeader))
        return Qt::PointingHandCursor;
    if (m_state.m_showHeaders && hit.area == A::corner)
        return Qt::OpenHandCursor;
    return std::nullopt;
}

// Shows the cursor in one of two ways. Without a live controller the table sets it on itself; with
// one, it clears its own and passes the wish on. An own cursor left in place would cover the
// editor's.
void TableHeaderChrome::publishChromeCursor(std::optional<Qt::CursorShape> cursor) {
    EditorHoverCursorController *controller = EditorHoverCursorScope::maybeRead(&m_state);
    if (!controller || controller->disposed()) {
        // No editor around: the table shows its cursor itself.
        if (cursor && (!m_state.testAttribute(Qt::WA_SetCursor) || m_state.cursor().shape() != *cursor))
            m_state.setCursor(*cursor);
        else if (!cursor && m_state.testAttribute(Qt::WA_SetCursor))
            m_state.unsetCursor();
        return;
    }
    // Inside an editor, the editor alone shows the cursor: the table only asks for one.
    if (m_state.testAttribute(Qt::WA_SetCursor))
        m_state.unsetCursor();
    // Hover events come with each mouse move, so the controller is told only when the wish has
    // changed.
    if (cursor == m_state.publishedChromeCursor)
        return;
    m_state.publishedChromeCursor = cursor;
    controller->set(cursor);
}

void TableHeaderChrome::onChromeHover(QPointF gridLocal) { onChromeHoverHit(chromeHitAt(gridLocal)); }

void TableHeaderChrome::onChromeHoverHit(TableChromeHit hit) {
    using A = TableChromeArea;
    // Published before the hit is reduced below, since headers and the corner have cursors too.
    publishChromeCursor(chromeCursorFor(hit));
    // Only the bands light up under the pointer. Any other hit becomes an empty one, so moving
    // between headers or cells causes no rebuild, and leaving a band causes one that turns it off.
    if (hit.area != A::columnResize && hit.area != A::rowResize)
        hit = {};
    if (hit == m_state.hoveredChrome)
        return;
    m_state.hoveredChrome = hit;
    m_state.rebuild();
}

} // namespace zd
