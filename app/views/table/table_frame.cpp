// The table's frame: chrome showing and hiding, width and placement, the block's layout and
// paint, the whole-table width drag on the right-edge handle, and the pointer and wheel events
// the table's widget receives before its other pieces take them.
#include "views/table/table_frame.h"
#include "views/table/table_actions.h"
#include "views/table/table_cell_menu.h"
#include "views/table/table_pointer_resize.h"
#include "views/table/table_cell_inline.h"

#include "views/table/table_component.h"
#include "views/table/table_grid.h"
#include "views/table/table_cell_render.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {
constexpr double kFrameMargin = 6;  // above and below the frame without editor typography
constexpr double kGridTopSpacer = 6;
// The handle's length is cut to the grid area's height in a low table. The thickness is the area
// that takes the press; paintTable draws a bar only 4 wide in its middle.
constexpr double kHandleLength = 48;
constexpr double kHandleThickness = 16;
} // namespace

// Works from its inputs alone: it picks the available width, derives the frame and content widths
// from it, then places the frame by its alignment. layoutAt keeps the result in m_frame, from
// which the handle's rectangle is worked out later.
TableFrameMetrics computeTableFrame(const TableFrameInputs &in) {
    TableFrameMetrics m;
    // Rejects NaN, infinity, zero and negatives, so an unbounded maxWidth falls through to the
    // next source instead of becoming the width.
    auto positive = [](double v) { return std::isfinite(v) && v > 0; };
    if (positive(in.maxWidth))
        m.availableWidth = in.maxWidth;
    else if (positive(in.layoutWidthHint))
        m.availableWidth = in.layoutWidthHint;
    else if (positive(in.viewportScopeWidth))
        m.availableWidth = in.viewportScopeWidth;
    else if (positive(in.measuredViewportWidth))
        m.availableWidth = in.measuredViewportWidth;
    else
        m.availableWidth = positive(in.screenWidth) ? in.screenWidth : 1200;
    // maxWidth is left out of this test on purpose of the result's meaning: it tells whether a
    // hint or a measured width is known, not whether a width was found.
    m.needsViewportMeasure =
        !positive(in.layoutWidthHint) && !positive(in.viewportScopeWidth) && !positive(in.measuredViewportWidth);
    // With a line height of 24 the padding is 7.2 on each side; without typography it is 8.
    m.padding = in.typographyLineHeight ? *in.typographyLineHeight * 0.3 : 8;
    const double available = m.availableWidth;
    m.naturalWidth = in.rowHeaderWidth + in.columnWidthsSum + 2 * m.padding;
    m.fitContentUnbounded = in.widthMode == TableWidthMode::fitContent && !in.frameWidth;
    // A narrower table shrinks its frame only when its columns have widths of their own or it is
    // not left-aligned; a left-aligned table without them takes the user's frame width or the
    // whole available width. The order of the branches below matters: shrinking wins over a stored
    // frame width.
    m.shrinkToContent = m.naturalWidth < available && (in.explicitWidths || in.frameAlign != TableFrameAlign::left);
    if (m.shrinkToContent)
        m.frameWidth = std::clamp(m.naturalWidth, 60.0, std::max(60.0, available));
    else if (m.fitContentUnbounded)
        m.frameWidth = std::clamp(m.naturalWidth, 60.0, 20000.0);
    else if (in.frameWidth)
        m.frameWidth = std::clamp(*in.frameWidth, std::min(available, 360.0), 20000.0);
    else
        m.frameWidth = available;
    // Explicit widths are taken as they are. Otherwise the columns share what the frame leaves,
    // but at least 140 each: a frame of 800 with padding 8 and a row header of 40 leaves 744,
    // which holds for 3 columns, while 6 columns ask for 840 and outgrow the frame.
    if (in.explicitWidths)
        m.contentWidth = in.columnWidthsSum;
    else
        m.contentWidth = std::max(std::max(m.frameWidth - 2 * m.padding - in.rowHeaderWidth, 0.0), in.colCount * 140.0);

    // The distance from the left of the available width to the first cell column, not to the
    // frame; the row header and padding are taken off afterwards.
    double lead = 0;
    m.paddingLeft = m.padding;
    m.paddingRight = m.padding;
    m.shownFrameWidth = m.frameWidth;
    switch (in.frameAlign) {
    case TableFrameAlign::left: lead = 0; break;
    case TableFrameAlign::center: lead = (available - m.contentWidth) / 2; break;
    case TableFrameAlign::right:
        // Without padding on the right the cells themselves end at the edge of the available
        // width, so the shown frame loses the same amount.
        m.paddingRight = 0;
        m.shownFrameWidth = std::clamp(m.frameWidth - m.padding, 60.0, std::max(60.0, available));
        lead = available - m.contentWidth;
        break;
    }
    // Turns the cells' position into the frame's. Centred, with 1000 available, content 400, row
    // header 40 and padding 8, lead is 300 and the spacer 252, so the cells start at 252 + 8 + 40
    // = 300.
    m.leadingSpacer = std::clamp(lead - in.rowHeaderWidth - m.padding, 0.0, std::max(0.0, available));
    // A frame that fills the width to within half a pixel has no room to be moved in, so rounding
    // remains must not push it aside.
    if (m.shownFrameWidth >= available - 0.5)
        m.leadingSpacer = 0;
    // The space left between the last column and the frame's inner right edge. When it is negative
    // the columns reach past the frame, and the handle goes outside the frame instead of onto the
    // cells.
    const double inset = std::min(m.frameWidth, available) - 2 * m.padding - in.rowHeaderWidth - m.contentWidth;
    m.handleInset = inset < 0 ? -(m.paddingRight + kHandleThickness) : inset;
    return m;
}

TableResizeResult resizeTable(const std::vector<double> &startWidths, int colCount, double startWidth, double dx,
                                  double lastAvailableWidth, double rowHeaderWidth, double framePadding) {
    // Scales all columns by one ratio taken from the widths at the start of the drag. Widths of
    // 100 and 200 with dx 60 give a content width of 360, a ratio of 1.2 and columns of 120 and
    // 240.
    TableResizeResult out;
    const double chrome = rowHeaderWidth + 2 * framePadding;
    const double minimum = colCount * 60.0;
    // The upper bound is never below the minimum, since std::clamp needs ordered bounds: 10
    // columns need 600 even where only 400 is available. With no known available width the limit
    // is 20000.
    const double maximum = lastAvailableWidth > 0 ? std::max(lastAvailableWidth - chrome, minimum) : 20000.0;
    out.contentWidth = std::clamp(startWidth + dx, minimum, maximum);
    const double ratio = startWidth > 0 ? out.contentWidth / startWidth : 1.0;
    out.columnWidths.resize(size_t(std::max(0, colCount)));
    // Each column is also held between 60 and 2000, and a column without a start width gets 140.
    for (int i = 0; i < colCount; ++i)
        out.columnWidths[size_t(i)] =
            i < int(startWidths.size()) ? std::clamp(startWidths[size_t(i)] * ratio, 60.0, 2000.0) : 140.0;
    out.frameWidth = out.contentWidth + chrome;
    return out;
}

// ---- chrome

bool TableComponentState::chromeWanted() const { return documentSelectionInTable() || inlineEditing || menuOpen; }

// Called on every layout pass, so nothing here rebuilds directly: changes that need a rebuild go
// through afterFrame, outside the running layout.
void TableComponentState::updateChrome() {
    const bool selected = documentSelectionInTable();
    if (chromeWanted()) {
        // Cancels a pending hide, so chrome that is wanted again before the timeout does not
        // flicker.
        chromeHideTimer->stop();
        if (!chromeVisible)
            afterFrame([this] {
                // Tested again because the selection, edit or menu may have ended before the frame
                // did, and several layouts may have queued this same step.
                if (!chromeVisible && chromeWanted()) {
                    chromeVisible = true;
                    rebuild();
                }
            });
    } else if (chromeVisible && !chromeHideTimer->isActive()) {
        // Started only when idle; starting a running timer again would let repeated layouts put
        // the hiding off.
        chromeHideTimer->start();
    }
    // The document's selection has left the table while the table still holds the keyboard or a
    // cell range; both are given up after the frame, unless the selection has returned or a menu
    // has opened by then.
    if (!selected && !menuOpen && (hasFocus() || hasRangeSelection())) {
        afterFrame([this] {
            if (menuOpen || documentSelectionInTable())
                return;
            if (hasFocus()) {
                // The keyboard goes back to the document around the table, not to nothing:
                // the window's keys (undo among them) keep working after the caret left.
                QWidget *back = parentWidget();
                // Climbs past parents that take no focus; setting it on one of them would not
                // serve the document's keys.
                while (back && back->focusPolicy() == Qt::NoFocus)
                    back = back->parentWidget();
                if (back)
                    back->setFocus(Qt::OtherFocusReason);
                else
                    clearFocus();
            }
            if (hasRangeSelection()) {
                anchorRow.reset();
                anchorCol.reset();
                rebuild();
            }
        });
    }
}

void TableComponentState::onChromeHideTimeout() {
    if (!m_mounted)
        return;
    // Asked again at the timeout, as the chrome may have become wanted while the timer ran.
    if (!chromeWanted() && chromeVisible) {
        chromeVisible = false;
        rebuild();
    }
}

// ---- layout and paint of the block

TableFrameInputs TableComponentState::frameInputs(double maxWidth) const {
    // Gathers what computeTableFrame needs from the component, the node and the view state.
    // viewportScopeWidth is not filled in here and keeps its default.
    TableFrameInputs in;
    in.maxWidth = maxWidth;
    in.layoutWidthHint = m_component ? m_component->layoutWidthHint : 0;
    in.measuredViewportWidth = measuredViewportWidth;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        in.screenWidth = screen->size().width();
    in.typographyLineHeight = typographyLineHeight;
    const double fontSize = m_component ? m_component->fontSize : 16;
    in.rowHeaderWidth = TableSizes::kRowHeaderW(fontSize, rowCount());
    in.colCount = colCount();
    const auto table = node();
    double sum = 0;
    if (table)
        for (int c = 0; c < table->colCount(); ++c)
            sum += sizes.getColumnWidth(*table, c);
    in.columnWidthsSum = sum;
    const QVariant stored = table ? table->metadata().value(QStringLiteral("columnWidths")) : QVariant();
    // Widths count as explicit from a drag or fit in progress as well as from the node's metadata;
    // an empty stored list does not count.
    in.explicitWidths = sizes.columnWidthOverrides.has_value() ||
                        ((stored.metaType().id() == QMetaType::QVariantList && !stored.toList().isEmpty()) || storedJsonListNonEmpty(stored));
    in.widthMode = widthMode;
    in.frameAlign = frameAlign;
    in.frameWidth = frameWidth;
    return in;
}

CellTextStyle TableComponentState::cellTextStyle() const {
    CellTextStyle style;
    if (m_component) {
        if (m_component->fontFamily && !m_component->fontFamily->isEmpty())
            style.font.setFamily(*m_component->fontFamily);
        // QFont takes only pixel sizes above zero, so a tiny font size that rounds to 0 becomes 1.
        style.font.setPixelSize(std::max(1, int(std::lround(m_component->fontSize))));
    }
    style.lineHeight = 1.35;
    return style;
}

QSizeF TableComponentState::layoutAt(double maxWidth) {
    const auto table = node();
    // Without its node the block keeps its width but has no height, and the frame and paint state
    // stay untouched.
    if (!table) {
        m_componentSize = QSizeF(std::isfinite(maxWidth) ? maxWidth : 0, 0);
        return m_componentSize;
    }
    // The user's frame width is read from the node until the state has one.
    if (!frameWidth) {
        // Once the state has a value the metadata is no longer consulted, so a drag in progress is
        // not overwritten by the stored width at the next layout.
        bool ok = false;
        const double stored = table->metadata().value(QStringLiteral("frameWidth")).toDouble(&ok);
        if (ok && std::isfinite(stored) && stored > 0)
            frameWidth = stored;
    }
    updateChrome();
    // chromeWanted is included because updateChrome sets chromeVisible only after the frame; the
    // headers are thus laid out in this pass already.
    const bool showHeaders = chromeWanted() || chromeVisible;
    const TableFrameInputs in = frameInputs(maxWidth);
    // Asked for even when maxWidth is usable. The measurement ends in a rebuild, and with it
    // another layout, only if it finds a new width.
    if (in.layoutWidthHint <= 0 && in.measuredViewportWidth <= 0)
        scheduleMeasureEditorViewportWidth();
    const TableFrameMetrics m = computeTableFrame(in);
    m_frame = m;
    // These three are kept for the width drag, which starts from contentWidth and takes its limits
    // from lastAvailableWidth and framePadding.
    lastAvailableWidth = m.availableWidth;
    contentWidth = m.contentWidth;
    framePadding = m.padding;

    // The frame may be up to 20000 wide, but what is shown stops at the width given by the page;
    // the grid is laid out in that narrower space.
    double shown = m.shownFrameWidth;
    if (std::isfinite(maxWidth) && maxWidth > 0)
        shown = std::min(shown, maxWidth);
    const double gridWidth = std::max(0.0, shown - m.paddingLeft - m.paddingRight);
    const QColor ink = m_component && m_component->textColor.isValid() ? m_component->textColor : QColor(Qt::black);
    const QSizeF gridSize = grid().layoutGrid(gridWidth, cellTextStyle(), ink, showHeaders);
    const double top = kFrameMargin + m.padding + kGridTopSpacer;
    // The top left corner of the first cell, right of the row header, in the block's own
    // coordinates.
    m_gridOrigin = QPointF(m.leadingSpacer + m.paddingLeft + m_rowHeaderWidth, top);
    // The function below is stored and called later, when it reads the current geometry; the
    // QPointer makes it answer with nothing once the widget is gone.
    QPointer<TableComponentState> self(this);
    m_bandAnchor = [self]() -> std::optional<QRectF> {
        if (!self || !self->host())
            return std::nullopt;
        const auto block = self->host()->blockDocRect(self->nodeId());
        if (!block)
            return std::nullopt;
        const QPointF origin = block->topLeft() + self->m_gridOrigin;
        QRectF anchor(origin, QSizeF(self->m_gridSize.width() - self->m_rowHeaderWidth, self->m_gridSize.height()));
        // The band floats: once the table's top has scrolled away it stays at the top of the
        // view until the table's last row leaves.
        if (const auto viewTop = self->host()->visibleDocTop()) {
            const double headerHeight = TableSizes::kColHeaderH(self->m_component ? self->m_component->fontSize : 16);
            // For cells from 100 to 500 and a header of 24, a view top of 50 leaves the anchor at
            // 100, 300 moves it to 324 and 600 stops it at 500. setTop keeps the bottom in place,
            // so the anchor only gets shorter.
            anchor.setTop(std::clamp(*viewTop + headerHeight, anchor.top(), std::max(anchor.top(), anchor.bottom())));
        }
        return anchor;
    };
    m_frameRect = QRectF(m.leadingSpacer, kFrameMargin, shown, m.padding + kGridTopSpacer + gridSize.height() + m.padding);
    // Rounded up below to a multiple of ruleUnit: 130 on lines of 24 becomes 144. The 1e-9 keeps a
    // height that is a whole number of lines, give or take rounding, from gaining one more.
    double height = m_frameRect.bottom() + kFrameMargin;
    // On lined paper the block takes whole lines, the table at their top.
    if (const double unit = m_component ? m_component->ruleUnit : 0; unit > 0)
        height = std::ceil(height / unit - 1e-9) * unit;
    // The block claims the page's full width, so the spacer before a centred or right-aligned
    // frame belongs to it; unbounded, it ends at the frame.
    const double width = std::isfinite(maxWidth) && maxWidth > 0 ? maxWidth : m.leadingSpacer + shown;
    m_componentSize = QSizeF(width, height);
    // Anything the paint shows besides the cells that moved or changed: the block is painted whole.
    PaintShape shape = paintShape();
    if (shape != m_lastPaintShape) {
        // A commit moves the active cell and ends the edit: with no range selected before or
        // after, the cells it leaves and reaches are all that paint differently.
        PaintShape same = shape;
        // The fields a commit may change are set back to their old values, so the comparison below
        // succeeds only if nothing else differs.
        same.editing = m_lastPaintShape.editing;
        same.activeRow = m_lastPaintShape.activeRow;
        same.activeCol = m_lastPaintShape.activeCol;
        // The width handle shows beside a table not being typed in.
        same.resizeHandle = m_lastPaintShape.resizeHandle;
        const bool noRanges = !shape.anchorRow && !shape.anchorCol && shape.multiSelected.isEmpty() &&
                              !m_lastPaintShape.anchorRow && !m_lastPaintShape.anchorCol && m_lastPaintShape.multiSelected.isEmpty();
        if (m_cellsOnlyRepaint && noRanges && same == m_lastPaintShape) {
            // Both the cell left and the cell reached need painting, as each changes its look.
            m_changedCells.push_back({m_lastPaintShape.activeRow, m_lastPaintShape.activeCol});
            m_changedCells.push_back({shape.activeRow, shape.activeCol});
            if (shape.resizeHandle != m_lastPaintShape.resizeHandle)
                m_extraRepaintRects.push_back(tableResizeHandleRect().adjusted(-4, -4, 4, 4));
        } else {
            m_repaintWhole = true;
        }
    }
    // Stored last, because the tests above need the old and the new shape side by side.
    m_lastPaintShape = std::move(shape);
    return m_componentSize;
}

void TableComponentState::scheduleMeasureEditorViewportWidth() {
    // One measurement is pending at a time, however many layouts ask for it.
    if (!m_mounted || viewportMeasureScheduled)
        return;
    viewportMeasureScheduled = true;
    afterFrame([this] {
        // Cleared before the early return below, so a scroller that has no width yet can be
        // measured again at a later layout.
        viewportMeasureScheduled = false;
        QWidget *scroller = findScrollable ? findScrollable().scrollable.data() : nullptr;
        const double w = scroller ? scroller->width() : 0.0;
        if (!std::isfinite(w) || w <= 0)
            return;
        // Differences under half a pixel do not cause a rebuild.
        if (std::abs(w - measuredViewportWidth) >= 0.5) {
            measuredViewportWidth = w;
            rebuild();
        }
    });
}

QRectF TableComponentState::tableResizeHandleRect() const {
    if (m_frameRect.isEmpty())
        return {};
    const double stackRight = m_frameRect.right() - m_frame.paddingRight;
    // The middle of the handle. With the frame's right edge at 800 and a right padding of 8, an
    // inset of 0 puts it at 792, on the last column's edge; columns reaching past the frame give
    // an inset of -24 and 816, outside it.
    const double x = stackRight - std::max(m_frame.handleInset, -(m_frame.paddingRight + kHandleThickness));
    const double stackTop = m_gridOrigin.y() - kGridTopSpacer;
    const double stackHeight = m_frameRect.bottom() - m_frame.padding - stackTop;
    // Centred on the grid's height; in a table lower than 48 it starts at the top and takes the
    // whole height.
    const double y = stackTop + std::max(0.0, (stackHeight - kHandleLength) / 2);
    return QRectF(x - kHandleThickness / 2, y, kHandleThickness, std::min(kHandleLength, stackHeight));
}

bool TableComponentState::tableResizeHandleShown() const {
    // A running drag keeps the handle shown even if the selection changes meanwhile.
    return (documentSelectionInTable() && !inlineEditing) || tableResizing;
}

void TableComponentState::paintTable(QPainter &painter, const QPointF &topLeft) {
    if (!node())
        return;
    painter.save();
    const QRectF frame = m_frameRect.translated(topLeft);
    // The paper colour goes under the grid, so it is filled before paintGrid, and only where
    // editor typography is set.
    if (const TableEditHost *tableHost = host(); tableHost && typographyLineHeight) {
        const QColor paper(tableHost->paperColorHex());
        if (paper.isValid()) {
            QPainterPath path;
            path.addRoundedRect(frame, 8, 8);
            painter.fillPath(path, paper);
        }
    }
    painter.restore();
    grid().paintGrid(painter, topLeft);
    if (tableResizeHandleShown()) {
        const QRectF handle = tableResizeHandleRect().translated(topLeft);
        QColor bar = m_ink;
        bar.setAlphaF(tableResizing ? 0.9f : 0.45f);
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(bar);
        painter.drawRoundedRect(QRectF(handle.center().x() - 2, handle.top(), 4, handle.height()), 2, 2);
        painter.restore();
    }
}

void TableComponentState::requestPaint() {
    // A cell commit is painted by the layout pass it asked for, the changed cells only.
    if (m_inCellsOnlyChange)
        return;
    // Set before the mounted test, so the request is remembered for a table that is not mounted
    // yet.
    m_repaintWhole = true;
    if (!m_mounted)
        return;
    if (QWidget *parent = parentWidget())
        parent->update(geometry());
    else
        update();
    if (onRepaint)
        onRepaint();
}

// ---- whole-table width drag

bool TableComponentState::onTableResizePointerDown(QPointF globalPosition, Qt::MouseButtons buttons) {
    // The left button must be the only one held; a press with a second button down starts no drag.
    if (buttons != Qt::LeftButton || colCount() < 1)
        return false;
    resizeStartPosition = globalPosition;
    if (contentWidth > 0)
        resizeStartWidth = contentWidth;
    else if (frameWidth)
        resizeStartWidth = *frameWidth;
    else if (lastAvailableWidth > 0)
        resizeStartWidth = lastAvailableWidth;
    else
        resizeStartWidth = 800;
    const auto table = node();
    // Widths from the last layout are used only if they match the current column count; after a
    // column was added or removed they would belong to other columns.
    if (!layoutColumnWidths.empty() && int(layoutColumnWidths.size()) == colCount()) {
        resizeStartColumnWidths = layoutColumnWidths;
    } else {
        std::vector<double> widths;
        for (int c = 0; c < colCount(); ++c)
            widths.push_back(sizes.getColumnWidth(*table, c));
        resizeStartColumnWidths = widths;
    }
    // From here mouseMoveEvent and mouseReleaseEvent send their events to the drag before anything
    // else.
    tableResizing = true;
    rebuild();
    return true;
}

void TableComponentState::onTableResizePointerMove(QPointF globalPosition) {
    if (!resizeStartPosition || !resizeStartWidth || !resizeStartColumnWidths)
        return;
    // Measured from the press, not from the last move, so a pointer that overshoots a limit and
    // comes back finds the same widths again. Screen pixels are divided by the display scale: 100
    // at a scale of 2 widen the table by 50.
    const auto r = resizeTable(*resizeStartColumnWidths, colCount(), *resizeStartWidth,
                                 (globalPosition.x() - resizeStartPosition->x()) / (displayScale > 0 ? displayScale : 1.0),
                                 lastAvailableWidth, m_rowHeaderWidth,
                                 framePadding);
    frameWidth = r.frameWidth;
    // Overrides make the widths explicit in frameInputs, so the next layout takes the dragged
    // columns as they are.
    sizes.columnWidthOverrides = r.columnWidths;
    rebuild();
}

void TableComponentState::onTableResizePointerEnd() {
    if (!tableResizing)
        return;
    // Without these start values a late pointer move does nothing.
    resizeStartPosition.reset();
    resizeStartWidth.reset();
    resizeStartColumnWidths.reset();
    if (!m_mounted)
        return;
    tableResizing = false;
    rebuild();
    TableEditHost *tableHost = host();
    if (!tableHost)
        return;
    // Written to the note once, at the end of the drag; the moves change only the view's state.
    sizing().persistColumnWidths();
    actions().persistFrameWidth();
}

// ---- events

void TableComponentState::mousePressEvent(QMouseEvent *event) {
    // The order of these tests decides who gets the press: the width handle, the horizontal scroll
    // bar, the installed handler, and only then the cells.
    if (tableResizeHandleShown() && tableResizeHandleRect().contains(blockPointOf(event->position()))) {
        if (onTableResizePointerDown(event->globalPosition(), event->buttons())) {
            event->accept();
            return;
        }
    }
    if (event->buttons() == Qt::LeftButton && grid().onHScrollbarPress(blockPointOf(event->position()))) {
        event->accept();
        return;
    }
    if (pointerHandler && pointerHandler(event))
        return;
    if (event->buttons() == Qt::RightButton) {
        secondaryPressPending = true;
        // The menu position is noted only over a cell; mouseReleaseEvent takes a missing one as a
        // click outside the cells.
        if (const auto cell = grid().cellAtComponentPoint(blockPointOf(event->position()))) {
            pendingMenuPosition = event->globalPosition();
            pendingMenuRow = cell->row;
            pendingMenuCol = cell->col;
        }
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const auto cell = grid().cellAtComponentPoint(blockPointOf(event->position()));
    if (cell) {
        // Committed before the active cell moves, while the state still points at the cell being
        // edited.
        if (inlineEditing)
            inlineEdit().commitInlineCellEdit();
        moveActiveCellTo(cell->row, cell->col, event->modifiers().testFlag(Qt::ShiftModifier));
        // Remembers where the press began. No range is made here: mouseMoveEvent sets the anchor
        // once the pointer reaches another cell.
        dragSelectPointer = 0;
        dragSelectOrigin = blockPointOf(event->position());
        dragSelectRow = cell->row;
        dragSelectCol = cell->col;
        dragSelectMoved = false;
        if (TableEditHost *tableHost = host())
            tableHost->reportActiveCell(nodeId(), activeRow, activeCol);
    }
    if (!inlineEditing)
        selectThisNode();
    rebuild();
    event->accept();
}

void TableComponentState::mouseMoveEvent(QMouseEvent *event) {
    if (tableResizing) {
        onTableResizePointerMove(event->globalPosition());
        event->accept();
        return;
    }
    if (grid().onHScrollbarMove(blockPointOf(event->position()))) {
        event->accept();
        return;
    }
    if (pointerHandler && pointerHandler(event))
        return;
    if (dragSelectPointer && (event->buttons() & Qt::LeftButton)) {
        if (const auto cell = grid().cellAtComponentPoint(blockPointOf(event->position()))) {
            // dragSelectMoved keeps the range following after the first move, so a pointer that
            // returns to its starting cell shrinks the range back to it.
            if (cell->row != dragSelectRow.value_or(-1) || cell->col != dragSelectCol.value_or(-1) || dragSelectMoved) {
                dragSelectMoved = true;
                anchorRow = dragSelectRow;
                anchorCol = dragSelectCol;
                // Paints only when the pointer enters another cell, not on each move within one.
                if (activeRow != cell->row || activeCol != cell->col) {
                    activeRow = cell->row;
                    activeCol = cell->col;
                    requestPaint();
                }
            }
        }
    }
    event->accept();
}

void TableComponentState::mouseReleaseEvent(QMouseEvent *event) {
    if (tableResizing) {
        onTableResizePointerEnd();
        event->accept();
        return;
    }
    if (grid().onHScrollbarRelease()) {
        event->accept();
        return;
    }
    if (pointerHandler && pointerHandler(event))
        return;
    if (event->button() == Qt::RightButton && secondaryPressPending) {
        secondaryPressPending = false;
        // Outside the cells: the table's menu, or while a cell is edited its editing menu.
        if (!pendingMenuPosition && !secondaryClickClaimed) {
            if (inlineEditing) {
                cellMenu().showCellMenu(event->globalPosition(), true);
            } else {
                selectThisNode();
                actions().showTableGlobalContextMenu(event->globalPosition());
            }
        }
        grid().onGridPointerUp(0);
        // The claim holds for this one click and must not silence the next menu.
        secondaryClickClaimed = false;
        event->accept();
        return;
    }
    grid().onGridPointerUp(0);
    event->accept();
}

void TableComponentState::wheelEvent(QWheelEvent *event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // The grid is asked first, with Shift passed along; what it does not use goes on to the page.
    if (grid().onGridWheel(QPointF(event->angleDelta()), shift)) {
        event->accept();
        return;
    }
    // The page takes it: the widget below (the editor's viewport) gets the wheel at the same
    // place, whether the window system sent it or another widget passed it on.
    QWidget *below = parentWidget();
    if (!below) {
        event->ignore();
        return;
    }
    // The position is mapped into the parent's coordinates, as the receiver expects its own; the
    // rest is carried over unchanged.
    QWheelEvent passed(mapToParent(event->position()), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                       event->buttons(), event->modifiers(), event->phase(), event->inverted(), event->source());
    QCoreApplication::sendEvent(below, &passed);
    event->setAccepted(passed.isAccepted());
}

void TableComponentState::keyPressEvent(QKeyEvent *event) {
    // The installed handler comes first, and only keys it declines reach QWidget's default
    // handling.
    if (keyHandler && keyHandler(event))
        return;
    QWidget::keyPressEvent(event);
}

} // namespace zd

namespace zd {

TableComponentState::PaintShape TableComponentState::paintShape() const {
    // A snapshot layoutAt compares with the previous one to choose between painting some cells and
    // the whole block. Whatever the paint shows beyond the cells' own content has to be included
    // here, or a change in it would not count as a difference.
    PaintShape shape;
    shape.componentSize = m_componentSize;
    shape.gridOrigin = m_gridOrigin;
    shape.gridSize = m_gridSize;
    shape.frameRect = m_frameRect;
    shape.columnWidths = layoutColumnWidths;
    // The revision stands in for the row offsets, which saves copying and comparing the whole
    // list.
    shape.rowOffsetsRevision = m_rowOffsetsRevision;
    shape.hScroll = hScrollOffset;
    shape.showHeaders = m_showHeaders;
    shape.editing = inlineEditing;
    shape.activeRow = activeRow;
    shape.activeCol = activeCol;
    shape.anchorRow = anchorRow;
    shape.anchorCol = anchorCol;
    shape.multiSelected = multiSelectedCells;
    shape.hoverRow = hoverRow;
    shape.hoverCol = hoverCol;
    shape.chrome = selectionInTable || inlineEditing || menuOpen || chromeVisible;
    shape.resizeHandle = tableResizeHandleShown();
    shape.zebra = zebraStripes;
    return shape;
}

} // namespace zd
