// The header chrome of a grid that paints its headers: the corner, the column headers above
// row 0 and the row headers left of column 0, their faces, and the pointer over them — the
// corner's select-all and drag-out, header taps, selection drags and long-press moves, and
// the resize bands on the header edges and across the cells.
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/editor/editor_hover_cursor.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {
constexpr double kHeaderBandHalf = 4; // the 8 wide band on a header's trailing edge
constexpr double kGridBandHalf = 5;   // the 10 wide band on a boundary between cells
constexpr double kCornerDragOut = 6;

// The index whose [start, end) holds v, walking the sizes from 0; -1 outside.
int indexWithin(const std::vector<double> &sizes, double v) {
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
    if (offsets.size() < 2 || v < 0 || v >= offsets.back())
        return -1;
    return int(std::upper_bound(offsets.begin() + 1, offsets.end(), v) - offsets.begin()) - 1;
}

int boundaryNearOffsets(const std::vector<double> &offsets, double v, double half) {
    if (offsets.size() < 2)
        return -1;
    const auto it = std::upper_bound(offsets.begin() + 1, offsets.end(), v - half);
    if (it == offsets.end() || !(*it < v + half))
        return -1;
    return int(it - offsets.begin()) - 1;
}

bool shiftIn(const QXTablePointerEvent &event) { return event.modifiers.testFlag(Qt::ShiftModifier); }
} // namespace

double QXTableComponentState::headerFontSize() const {
    return QXTableSizes::kHeaderFontSize(m_component ? m_component->fontSize : 16);
}

double QXTableComponentState::columnHeaderHeight() const {
    return QXTableSizes::kColHeaderH(m_component ? m_component->fontSize : 16);
}

double QXTableComponentState::rowHeaderWidthForRows() const {
    return QXTableSizes::kRowHeaderW(m_component ? m_component->fontSize : 16, rowCount());
}

QXTableHeaderLook QXTableComponentState::headerLook(bool rowHeader, int index) const {
    QXTableHeaderLook look;
    look.colors = headerColors();
    look.headerFontSize = headerFontSize();
    if (m_component && m_component->fontFamily)
        look.fontFamily = *m_component->fontFamily;
    const bool range = hasRangeSelection();
    if (rowHeader) {
        look.selected = tableHeaderSelected(index, activeRow, anchorRow, range);
        look.last = index == rowCount() - 1;
        look.dragSource = index == dragRowSource;
        look.dragTarget = index == dragRowTarget;
        look.resizing = index == resizingRow;
    } else {
        look.selected = tableHeaderSelected(index, activeCol, anchorCol, range);
        look.last = index == colCount() - 1;
        look.dragSource = index == dragColSource;
        look.dragTarget = index == dragColTarget;
        look.resizing = index == resizingColumn;
    }
    return look;
}

static void paintTrailingBand(QPainter &p, const QRectF &header, bool rows, bool hot, const QColor &ink) {
    // The idle line of a header band is shown; 2 wide and stronger while hovered or active.
    QColor c = ink;
    c.setAlphaF(float(ink.alphaF() * (hot ? 0.4 : 0.08)));
    const double t = hot ? 2 : 1;
    if (rows)
        p.fillRect(QRectF(header.left(), header.bottom() - t / 2, header.width(), t), c);
    else
        p.fillRect(QRectF(header.right() - t / 2, header.top(), t, header.height()), c);
}

void QXTableComponentState::paintColumnHeaderBand(QPainter &painter, const QRectF &band) const {
    const QXTableHeaderColors colors = headerColors();
    const double cornerWidth = std::min(band.width(), rowHeaderWidthForRows());
    const int rows = rowCount();
    const int cols = colCount();
    const bool allSelected = hasRangeSelection() && rows > 0 && cols > 0 && selectionBounds() == std::array<int, 4>{0, rows - 1, 0, cols - 1};
    painter.save();
    // The band may lie over the text above the table: it stands on the paper.
    if (const QXTableEditHost *tableHost = host()) {
        const QColor paper(tableHost->paperColorHex());
        if (paper.isValid())
            painter.fillRect(band, paper);
    }
    const QRectF columnsArea(band.left() + cornerWidth, band.top(), band.width() - cornerWidth, band.height());
    painter.setClipRect(columnsArea, Qt::IntersectClip);
    double x = columnsArea.left() - hScrollOffset;
    for (int c = 0; c < int(layoutColumnWidths.size()); ++c) {
        const double w = layoutColumnWidths[size_t(c)];
        const QRectF cell(x, band.top(), w, band.height());
        x += w;
        if (cell.right() < columnsArea.left() || cell.left() > columnsArea.right())
            continue;
        const QXTableHeaderLook look = headerLook(false, c);
        if (look.dragSource)
            painter.setOpacity(0.3);
        paintTableHeaderFace(painter, cell, QXTableHeaderCell::Kind::column, c, look);
        painter.setOpacity(1);
        const bool hot = look.resizing ||
                         (hoveredChrome.area == QXTableChromeArea::columnResize && hoveredChrome.index == c);
        paintTrailingBand(painter, cell, false, hot, colors.text);
    }
    painter.restore();
    paintTableCornerFace(painter, QRectF(band.left(), band.top(), cornerWidth, band.height()), colors,
                         tableCornerIconSize(m_component ? m_component->fontSize : 16),
                         cornerFillFor(zd::headerFillFor(colors, allSelected)));
}

QColor QXTableComponentState::cornerFillFor(const QColor &target) const {
    if (!m_cornerFillShown.isValid()) {
        m_cornerFillShown = m_cornerFillTarget = target;
        return target;
    }
    if (target != m_cornerFillTarget) {
        m_cornerFillTarget = target;
        auto *self = const_cast<QXTableComponentState *>(this);
        if (!m_cornerFillAnimation) {
            m_cornerFillAnimation = new QVariantAnimation(self);
            m_cornerFillAnimation->setDuration(200);
            QObject::connect(m_cornerFillAnimation, &QVariantAnimation::valueChanged, self, [self](const QVariant &v) {
                self->m_cornerFillShown = v.value<QColor>();
                self->requestPaint();
            });
        }
        m_cornerFillAnimation->stop();
        m_cornerFillAnimation->setStartValue(m_cornerFillShown);
        m_cornerFillAnimation->setEndValue(target);
        m_cornerFillAnimation->start();
    }
    return m_cornerFillShown;
}

void QXTableComponentState::paintRowHeader(QPainter &painter, const QRectF &rect, int row) const {
    const QXTableHeaderLook look = headerLook(true, row);
    painter.save();
    if (look.dragSource)
        painter.setOpacity(0.3);
    paintTableHeaderFace(painter, rect, QXTableHeaderCell::Kind::row, row, look);
    painter.setOpacity(1);
    const bool hot = look.resizing || (hoveredChrome.area == QXTableChromeArea::rowResize && hoveredChrome.index == row);
    paintTrailingBand(painter, rect, true, hot, look.colors.text);
    painter.restore();
}

QRectF QXTableComponentState::headerRectInWidget(bool rowHeader, int index) const {
    if (rowHeader) {
        if (index < 0 || index + 1 >= int(layoutRowOffsets.size()))
            return {};
        const double w = rowHeaderWidthForRows();
        return QRectF(m_gridOrigin.x() - w, m_gridOrigin.y() + layoutRowOffsets[size_t(index)], w,
                      layoutRowOffsets[size_t(index) + 1] - layoutRowOffsets[size_t(index)]);
    }
    if (index < 0 || index >= int(layoutColumnWidths.size()))
        return {};
    double x = 0;
    for (int c = 0; c < index; ++c)
        x += layoutColumnWidths[size_t(c)];
    const double h = columnHeaderHeight();
    return QRectF(m_gridOrigin.x() + x - hScrollOffset, m_gridOrigin.y() - h, layoutColumnWidths[size_t(index)], h);
}

QXTableChromeHit QXTableComponentState::chromeHitAt(QPointF p) const {
    using A = QXTableChromeArea;
    if (layoutColumnWidths.empty() || layoutRowHeights.empty())
        return {};
    const std::vector<double> ownOffsets =
        layoutRowOffsets.size() == layoutRowHeights.size() + 1 ? std::vector<double>{} : runningOffsets(layoutRowHeights);
    const std::vector<double> &offsets = ownOffsets.empty() ? layoutRowOffsets : ownOffsets;
    const double headerH = columnHeaderHeight();
    const double headerW = rowHeaderWidthForRows();
    if (p.y() < 0 && p.y() >= -headerH) {
        if (p.x() < 0)
            return p.x() >= -headerW ? QXTableChromeHit{A::corner, -1} : QXTableChromeHit{};
        if (const int c = boundaryNear(layoutColumnWidths, p.x(), kHeaderBandHalf); c >= 0)
            return {A::columnResize, c};
        if (const int c = indexWithin(layoutColumnWidths, p.x()); c >= 0)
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
        if (const int c = boundaryNear(layoutColumnWidths, p.x(), kGridBandHalf); c >= 0)
            return {A::columnResize, c};
    }
    double totalW = 0;
    for (double w : layoutColumnWidths)
        totalW += w;
    if (p.x() <= totalW + kGridBandHalf) {
        if (const int r = boundaryNearOffsets(offsets, p.y(), kGridBandHalf); r >= 0)
            return {A::rowResize, r};
    }
    return {};
}

static QXTableHeaderGesture *makeHeaderGesture(QXTableComponentState *state, bool rows) {
    auto *g = new QXTableHeaderGesture(rows, state);
    g->actions.select = [state, rows](int index, bool shift, std::optional<QPointF> menu) {
        if (rows)
            state->selectWholeRow(index, menu, shift);
        else
            state->selectWholeColumn(index, menu, shift);
    };
    g->actions.extendDrag = [state, rows](int start, QPointF global) {
        if (rows)
            state->extendRowHeaderDrag(start, global.y());
        else
            state->extendColumnHeaderDrag(start, global.x());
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
            state->dragRowSource = state->dragRowTarget = -1;
            state->rebuild();
            state->moveRowTo(from, to);
        } else {
            state->dragColSource = state->dragColTarget = -1;
            state->rebuild();
            state->moveColumnTo(from, to);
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
        const QRectF r = state->headerRectInWidget(rows, g->index());
        if (!r.isEmpty())
            state->headerDragImage = QXTableComponentState::HeaderDragImage{rows, g->index(), r, r};
        state->rebuild();
    };
    g->followPointer = [state](QPointF offset) {
        if (!state->headerDragImage)
            return;
        state->headerDragImage->rect = state->headerDragImage->origin.translated(offset);
        state->rebuild();
    };
    g->moveFinished = [state] {
        state->headerDragImage.reset();
        state->rebuild();
    };
    g->headerIndexAt = [state, rows](QPointF global) {
        const auto grid = state->gridPointFromGlobal(global);
        if (!grid)
            return -1;
        return rows ? indexWithinOffsets(state->layoutRowOffsets, grid->y())
                    : indexWithin(state->layoutColumnWidths, grid->x());
    };
    return g;
}

bool QXTableComponentState::onChromePointerDown(const QXTablePointerEvent &event) {
    using A = QXTableChromeArea;
    const QXTableChromeHit hit = chromeHitAt(event.gridLocal);
    if (hit.area == A::none)
        return false;
    chromePress = hit;
    switch (hit.area) {
    case A::corner:
        if (event.button == Qt::RightButton) {
            selectAll(event.global);
        } else if (event.button == Qt::LeftButton && event.isMouse) {
            cornerPointer = event.pointerId;
            cornerDownPosition = event.global;
            cornerDragged = false;
        }
        return true;
    case A::rowHeader:
    case A::columnHeader: {
        const bool rows = hit.area == A::rowHeader;
        QPointer<QXTableHeaderGesture> &gesture = rows ? rowHeaderGesture : columnHeaderGesture;
        if (!gesture)
            gesture = makeHeaderGesture(this, rows);
        gesture->press(hit.index, event.button, event.global, shiftIn(event));
        return true;
    }
    case A::columnResize:
    case A::rowResize:
        if (event.button != Qt::LeftButton) {
            chromePress = {};
            return true;
        }
        chromeResizeAlong = hit.area == A::columnResize ? event.global.x() : event.global.y();
        chromeResizeDragging = false;
        return true;
    case A::none:
        break;
    }
    return false;
}

bool QXTableComponentState::onChromePointerMove(const QXTablePointerEvent &event) {
    using A = QXTableChromeArea;
    switch (chromePress.area) {
    case A::none:
        return false;
    case A::corner:
        if (cornerPointer && *cornerPointer == event.pointerId && cornerDownPosition && !cornerDragged &&
            (event.buttons & Qt::LeftButton)) {
            const QPointF d = event.global - *cornerDownPosition;
            if (std::abs(d.x()) >= kCornerDragOut || std::abs(d.y()) >= kCornerDragOut) {
                cornerDragged = true;
                cornerPointer.reset();
                cornerDownPosition.reset();
                if (auto *tableHost = host())
                    tableHost->placeCaretAfterTable(nodeId());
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
        const bool columns = chromePress.area == A::columnResize;
        const double now = columns ? event.global.x() : event.global.y();
        if (!chromeResizeDragging) {
            if (std::abs(now - chromeResizeAlong) < 2)
                return true;
            chromeResizeDragging = true;
            if (columns)
                beginColumnResize(chromePress.index, layoutColumnWidths);
            else
                beginRowResize(chromePress.index, layoutRowHeights);
        }
        const double delta = now - chromeResizeAlong;
        chromeResizeAlong = now;
        if (delta != 0) {
            if (columns)
                updateColumnResize(chromePress.index, delta);
            else
                updateRowResize(chromePress.index, delta);
        }
        return true;
    }
    }
    return false;
}

bool QXTableComponentState::onChromePointerUp(const QXTablePointerEvent &event) {
    using A = QXTableChromeArea;
    const QXTableChromeHit press = chromePress;
    if (press.area == A::none)
        return false;
    if (event.button == Qt::LeftButton || press.area == A::rowHeader || press.area == A::columnHeader)
        chromePress = {};
    // A secondary click's claim ends with its release; the next click routes afresh.
    if (event.button == Qt::RightButton) {
        chromePress = {};
        secondaryClickClaimed = false;
    }
    switch (press.area) {
    case A::corner: {
        const bool tap = cornerPointer && *cornerPointer == event.pointerId && !cornerDragged;
        cornerPointer.reset();
        cornerDownPosition.reset();
        cornerDragged = false;
        if (tap && event.button == Qt::LeftButton)
            selectAll();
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
        if (chromeResizeDragging) {
            chromeResizeDragging = false;
            if (press.area == A::columnResize)
                endColumnResize(press.index);
            else
                endRowResize(press.index);
        }
        return true;
    case A::none:
        break;
    }
    return false;
}

bool QXTableComponentState::onChromeDoubleClick(const QXTablePointerEvent &event) {
    using A = QXTableChromeArea;
    const QXTableChromeHit hit = chromeHitAt(event.gridLocal);
    if (event.button != Qt::LeftButton)
        return hit.area != A::none;
    switch (hit.area) {
    case A::columnResize:
        chromePress = {};
        chromeResizeDragging = false;
        autoFitColumn(hit.index, cellTextStyle(), layoutColumnWidths);
        return true;
    case A::rowResize:
        chromePress = {};
        chromeResizeDragging = false;
        autoFitRow(hit.index, cellTextStyle(), layoutRowHeights);
        return true;
    case A::none:
        return false;
    default:
        // The second press of a double click on a header or the corner is a press again.
        return onChromePointerDown(event);
    }
}

void QXTableComponentState::onChromePointerCancel() {
    using A = QXTableChromeArea;
    const QXTableChromeHit press = chromePress;
    chromePress = {};
    cornerPointer.reset();
    cornerDownPosition.reset();
    cornerDragged = false;
    if (rowHeaderGesture)
        rowHeaderGesture->cancel();
    if (columnHeaderGesture)
        columnHeaderGesture->cancel();
    if (chromeResizeDragging) {
        chromeResizeDragging = false;
        if (press.area == A::columnResize)
            endColumnResize(press.index);
        else if (press.area == A::rowResize)
            endRowResize(press.index);
    }
}

std::optional<Qt::CursorShape> QXTableComponentState::chromeCursorFor(QXTableChromeHit hit) const {
    using A = QXTableChromeArea;
    if (hit.area == A::columnResize)
        return Qt::SplitHCursor;
    if (hit.area == A::rowResize)
        return Qt::SplitVCursor;
    if (m_showHeaders && (hit.area == A::rowHeader || hit.area == A::columnHeader))
        return Qt::PointingHandCursor;
    if (m_showHeaders && hit.area == A::corner)
        return Qt::OpenHandCursor;
    return std::nullopt;
}

void QXTableComponentState::publishChromeCursor(std::optional<Qt::CursorShape> cursor) {
    EditorHoverCursorController *controller = EditorHoverCursorScope::maybeRead(this);
    if (!controller || controller->disposed()) {
        // No editor around: the table shows its cursor itself.
        if (cursor && (!testAttribute(Qt::WA_SetCursor) || this->cursor().shape() != *cursor))
            setCursor(*cursor);
        else if (!cursor && testAttribute(Qt::WA_SetCursor))
            unsetCursor();
        return;
    }
    // Inside an editor, the editor alone shows the cursor: the table only asks for one.
    if (testAttribute(Qt::WA_SetCursor))
        unsetCursor();
    if (cursor == publishedChromeCursor)
        return;
    publishedChromeCursor = cursor;
    controller->set(cursor);
}

void QXTableComponentState::onChromeHover(QPointF gridLocal) { onChromeHoverHit(chromeHitAt(gridLocal)); }

void QXTableComponentState::onChromeHoverHit(QXTableChromeHit hit) {
    using A = QXTableChromeArea;
    publishChromeCursor(chromeCursorFor(hit));
    if (hit.area != A::columnResize && hit.area != A::rowResize)
        hit = {};
    if (hit == hoveredChrome)
        return;
    hoveredChrome = hit;
    rebuild();
}

} // namespace zd
