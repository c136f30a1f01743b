// Pointer work over a table's cells: presses, drag selection, secondary presses waiting for
// their release, formula references by pointing and dragging, the drag auto-scroll with its
// cell estimate, and hover changes coalesced to one rebuild a frame.
#include "views/table/table_component.h"
#include "views/table/table_cell_inline.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"
#include "views/table/table_selection_ops.h"

#include "core/editor/table_formula_evaluator.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/scroll_position.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {
// A press turns into a drag selection once the pointer has moved 4 or more along one axis: (3, 3)
// is still a click, (4, 0) is a drag.
constexpr double kDragSelectSlop = 4;

// The character left of the caret decides whether pointing inserts a reference. In "=A1+" with the
// caret at the end it is "+", so a reference may follow; in "=A1" it is "1", so a press elsewhere
// does not insert one. A space also refuses.
bool referenceMayFollow(QChar c) {
    static const QString kOperators = QStringLiteral("=+-*/(,:");
    return kOperators.contains(c);
}

// What moves a vertical scroller: the document scroll position of the editor view that holds
// it, else the scroll bar of the nearest scroll area.
struct VerticalScroller {
    // The two functions read the live scroller at each call, while minimum and maximum are copies
    // taken when the struct is built. Build a new one for each scroll step, or the limits go stale
    // as the content grows.
    std::function<double()> value;
    double minimum = 0;
    double maximum = 0;
    std::function<void(double)> jumpTo;
};

// Walks from the widget itself up through its parents, so the innermost scroller wins. At each
// level the editor view is tried before the plain scroll area.
std::optional<VerticalScroller> verticalScrollerOf(QWidget *scrollable) {
    for (QWidget *w = scrollable; w; w = w->parentWidget()) {
        if (auto *view = qobject_cast<folivane::FolivaneView *>(w)) {
            folivane::ScrollPosition *position = &view->documentScrollPosition();
            // The returned functions can outlive the scroller. The guard makes them read 0 and
            // ignore jumps once it is gone.
            QPointer<folivane::ScrollPosition> guard(position);
            return VerticalScroller{[guard] { return guard ? guard->pixels() : 0.0; }, position->minScrollExtent(),
                                      position->maxScrollExtent(), [guard](double to) {
                                          if (guard)
                                              guard->jumpTo(to);
                                      }};
        }
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            QPointer<QScrollBar> bar(area->verticalScrollBar());
            // Whole pixels: a step below one rounds away from the current value.
            return VerticalScroller{[bar] { return bar ? double(bar->value()) : 0.0; }, double(bar->minimum()),
                                      double(bar->maximum()), [bar](double to) {
                                          if (!bar)
                                              return;
                                          const double now = bar->value();
                                          // The bar holds whole numbers, so a slow scroll would
                                          // stall without rounding away from the current value:
                                          // from 100, a target of 100.3 becomes 101 and a target
                                          // of 99.7 becomes 99.
                                          const int next = int(to > now ? std::ceil(to) : std::floor(to));
                                          bar->setValue(std::clamp(next, bar->minimum(), bar->maximum()));
                                      }};
        }
    }
    return std::nullopt;
}
} // namespace

// ---- formula references by pointing

namespace {

// Plain ASCII ranges on purpose: QChar's own letter and digit tests also accept other scripts,
// which are no part of a label.
bool capitalLetter(QChar c) { return c >= u'A' && c <= u'Z'; }
bool asciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The length of a cell label (capital letters, then digits) starting at `at`; 0 when none does.
qsizetype labelLengthAt(QStringView text, qsizetype at) {
    qsizetype letters = at;
    while (letters < text.size() && capitalLetter(text[letters]))
        ++letters;
    if (letters == at)
        return 0;
    qsizetype digits = letters;
    while (digits < text.size() && asciiDigit(text[digits]))
        ++digits;
    // From the start of "AB12" this gives 4. "AB" without digits and "12" without letters both
    // give 0.
    return digits > letters ? digits - at : 0;
}

} // namespace

// Turns formula text into the cell rectangles it names, clipped to the current table. Text without
// a leading "=" yields an empty list, so the callers can pass whatever the cell editor holds.
QList<FormulaReference> TableComponentState::parseFormulaReferences(const QString &text) const {
    QList<FormulaReference> out;
    if (!text.startsWith(u'='))
        return out;
    const int rows = rowCount();
    const int cols = colCount();
    const QStringView view(text);
    // Every label, or two joined by ":", left to right and not overlapping; lower-case letters
    // start none.
    for (qsizetype at = 0; at < view.size();) {
        // Moves one character at a time, so a capital after a lower-case letter can still start a
        // label: "aB2" is read as B2.
        if (!capitalLetter(view[at])) {
            ++at;
            continue;
        }
        const qsizetype length = labelLengthAt(view, at);
        if (length == 0) {
            // No digits follow these capitals: no label starts anywhere among them.
            while (at < view.size() && capitalLetter(view[at]))
                ++at;
            continue;
        }
        const QStringView firstLabel = view.mid(at, length);
        qsizetype end = at + length;
        std::optional<QStringView> secondLabel;
        // A colon counts only when a full label follows it. While "=A1:" is still being typed, A1
        // stands as a reference of its own.
        if (end < view.size() && view[end] == u':')
            if (const qsizetype second = labelLengthAt(view, end + 1); second > 0) {
                secondLabel = view.mid(end + 1, second);
                end += 1 + second;
            }
        // Moves past the label before it is parsed, so the `continue` lines below cannot loop on
        // the same spot.
        at = end;
        const auto first = TableFormulaEvaluator::parseCellLabel(firstLabel);
        if (!first)
            continue;
        std::pair<int, int> other = *first;
        if (secondLabel) {
            const auto parsed = TableFormulaEvaluator::parseCellLabel(*secondLabel);
            if (!parsed)
                continue;
            other = *parsed;
        }
        // (row, column); the rectangle is clamped to the table before anything else.
        const int r0 = std::max(std::min(first->first, other.first), 0);
        const int r1 = std::min(std::max(first->first, other.first), rows - 1);
        const int c0 = std::max(std::min(first->second, other.second), 0);
        const int c1 = std::min(std::max(first->second, other.second), cols - 1);
        // A rectangle wholly outside the table comes out of the clamping inverted. With 3 rows, a
        // label on row index 4 gives r0 = 4 and r1 = 2 and is dropped, while rows 1 to 8 shrink to
        // 1 to 2.
        if (r0 > r1 || c0 > c1)
            continue;
        // The last field runs from 0 to 5 and starts over with the seventh reference. It counts
        // kept references, so a dropped one uses up no number.
        out.append(FormulaReference{r0, c0, r1, c1, int(out.size() % 6)});
    }
    return out;
}

bool TableComponentState::caretAcceptsCellReference() const {
    const CellEditValue &value = cellEditingController.value();
    if (!value.text.startsWith(u'='))
        return false;
    const int b = value.selectionBase;
    // At offset 0 there is no character to the left to test, and an offset past the end would read
    // outside the text.
    if (b <= 0 || b > value.text.size())
        return false;
    return referenceMayFollow(value.text.at(b - 1));
}

// Puts the label in at the selection base without removing selected text, and leaves the caret
// behind it: "B3" put into "=A1+" at offset 4 gives "=A1+B3" with the caret at 6.
void TableComponentState::insertCellReferenceAtCaret(int row, int column) {
    const CellEditValue value = cellEditingController.value();
    const QString label = TableFormulaEvaluator::columnLabel(column) + QString::number(row + 1);
    const int base = std::clamp(value.selectionBase, 0, int(value.text.size()));
    const QString text = value.text.left(base) + label + value.text.mid(base);
    cellEditingController.setValue(CellEditValue::caretAt(text, base + int(label.size())));
    // Pointing at a cell is part of typing the formula, so the keyboard goes back to the open
    // editor.
    if (inlineEditFocusNode)
        inlineEditFocusNode->setFocus(Qt::OtherFocusReason);
}

// Rewrites the reference started by the press so that it spans from the pressed cell to the given
// one. It works from the offset saved at the press, as the caret itself has moved past the label
// since then.
void TableComponentState::updateFormulaDragRange(int row, int column) {
    if (!formulaRefDragRow || !formulaRefDragCol)
        return;
    const CellEditValue value = cellEditingController.value();
    const FormulaDragEdit edit = formulaDragEdit(value.text, value.selectionBase, formulaRefDragCaretOffset.value_or(0),
                                                   *formulaRefDragRow, *formulaRefDragCol, row, column);
    cellEditingController.setValue(CellEditValue::caretAt(edit.text, edit.caret));
    // The references are parsed again from the new text, since their rectangles change with each
    // rewrite.
    formulaReferences = parseFormulaReferences(edit.text);
    rebuild();
}

// ---- pointer routing over the cells

void TableComponentState::onCellAreaPointerDown(const TablePointerEvent &event) {
    // The order of the checks below matters: secondary press, then a formula reference, then
    // committing an open edit, and last arming a drag selection.
    const int row = selection().gridRowFromY(event.gridLocal.y());
    const int col = selection().gridColFromX(event.gridLocal.x());
    // A secondary press waits for its release, which opens the cell's menu. The claim keeps
    // the editor from handling the same click.
    if (event.button == Qt::RightButton && event.buttons == Qt::RightButton) {
        // Nothing is selected or committed yet; the position and cell are kept as they were at the
        // press, even if the pointer moves before the release.
        pendingMenuPosition = event.global;
        pendingMenuRow = row;
        pendingMenuCol = col;
        secondaryClickClaimed = true;
        return;
    }
    // While a fill is running, a press neither inserts a reference nor commits the edit, and it
    // returns before a drag selection is armed.
    const bool fillBusy = fillDragging || autoFilling;
    const int editRow = editingRow.value_or(activeRow);
    const int editCol = editingCol.value_or(activeCol);
    if (inlineEditing && !fillBusy && (row != editRow || col != editCol)) {
        // Tested before the commit below: with the caret after an operator, a press on another
        // cell extends the formula instead of closing it.
        if (cellEditingController.text().startsWith(u'=') && caretAcceptsCellReference()) {
            // The reference starts where the caret stands now.
            formulaRefDragCaretOffset = cellEditingController.value().selectionBase;
            // The insertion moves the caret, so the offset above has to be saved first. For "=A1+"
            // it stays 4 while the caret goes to 6.
            insertCellReferenceAtCaret(row, col);
            formulaRefDragActive = true;
            formulaRefDragRow = row;
            formulaRefDragCol = col;
            // The end starts equal to the pressed cell, so moves inside that cell do not rewrite
            // the formula.
            formulaRefDragEndRow = row;
            formulaRefDragEndCol = col;
            formulaReferences = parseFormulaReferences(cellEditingController.text());
            rebuild();
            return;
        }
        if (event.isMouse)
            commitOpenCellEdit(*this);
    }
    if (fillBusy)
        return;
    // A press inside the cell being edited belongs to its text editor. The state is read again
    // because the commit above may have changed it.
    if (inlineEditing && row == editingRow.value_or(activeRow) && col == editingCol.value_or(activeCol))
        return;
    if (!event.isMouse || event.button != Qt::LeftButton)
        return;
    // This only arms the drag. The selection stays as it is until onCellAreaPointerMove sees the
    // pointer pass the slop.
    dragSelectPointer = event.pointerId;
    dragSelectOrigin = event.gridLocal;
    dragSelectRow = row;
    dragSelectCol = col;
    dragSelectMoved = false;
    dragPointerPosition = event.global;
    if (!verticalScrollable && findScrollable)
        verticalScrollable = findScrollable().scrollable;
    // The timer runs from the press on, but its ticks do nothing until the drag has really begun.
    startDragAutoScroll();
}

void TableComponentState::onCellAreaPointerMove(const TablePointerEvent &event) {
    if (!event.isMouse)
        return;
    if (formulaRefDragActive) {
        const int row = selection().gridRowFromY(event.gridLocal.y());
        const int col = selection().gridColFromX(event.gridLocal.x());
        // The formula text is rewritten when the pointer enters another cell, not on each mouse
        // move.
        if (row != formulaRefDragEndRow || col != formulaRefDragEndCol) {
            formulaRefDragEndRow = row;
            formulaRefDragEndCol = col;
            updateFormulaDragRange(row, col);
        }
        return;
    }
    if (!dragSelectPointer || *dragSelectPointer != event.pointerId)
        return;
    // Stored before the slop test, because the auto-scroll ticks read it while the pointer rests
    // and sends no moves.
    dragPointerPosition = event.global;
    if (!dragSelectOrigin)
        return;
    if (!dragSelectMoved) {
        const QPointF d = event.gridLocal - *dragSelectOrigin;
        if (std::abs(d.x()) < kDragSelectSlop && std::abs(d.y()) < kDragSelectSlop)
            return;
        // The range starts at the pressed cell, not at the one under the pointer now, since a few
        // pixels may already have crossed a boundary. The code below then extends the active end.
        anchorRow = dragSelectRow.value_or(0);
        anchorCol = dragSelectCol.value_or(0);
        activeRow = dragSelectRow.value_or(0);
        activeCol = dragSelectCol.value_or(0);
        dragSelectMoved = true;
        rebuild();
        selectThisNode();
    }
    const int row = selection().gridRowFromY(event.gridLocal.y());
    const int col = selection().gridColFromX(event.gridLocal.x());
    if (row != activeRow || col != activeCol) {
        activeRow = row;
        activeCol = col;
        rebuild();
    }
}

void TableComponentState::onCellAreaHover(QPointF gridLocal) {
    if (inlineEditing || dragSelectMoved || hasRangeSelection())
        return;
    scheduleHoverUpdate(selection().gridRowFromY(gridLocal.y()), selection().gridColFromX(gridLocal.x()));
}

// Unlike onCellAreaHover, this is not held back by an edit or a selection, so leaving clears the
// hovered cell then too.
void TableComponentState::onCellAreaExit() { scheduleHoverUpdate(std::nullopt, std::nullopt); }

// ---- hover coalescing

void TableComponentState::scheduleHoverUpdate(std::optional<int> row, std::optional<int> column) {
    if (!m_mounted)
        return;
    // The newest cell replaces the waiting one even when an update is already scheduled. Three
    // moves before the timer fires cause at most one rebuild, for the last cell.
    pendingHoverRow = row;
    pendingHoverCol = column;
    if (hoverUpdateScheduled)
        return;
    hoverUpdateScheduled = true;
    QPointer<TableComponentState> self(this);
    // After the frame; the mark is cleared even when the table went away meanwhile.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->hoverUpdateScheduled = false;
        if (!self->m_mounted)
            return;
        if (self->pendingHoverRow != self->hoverRow || self->pendingHoverCol != self->hoverCol) {
            self->hoverRow = self->pendingHoverRow;
            self->hoverCol = self->pendingHoverCol;
            self->rebuild();
        }
    });
}

// ---- drag auto-scroll

void TableComponentState::startDragAutoScroll() {
    if (dragAutoScrollTimer->isActive())
        return;
    // This runs again for later presses. Without the unique connection each one would add another
    // tick per timeout, and scrolling would speed up.
    connect(dragAutoScrollTimer, &QTimer::timeout, this, &TableComponentState::tickDragAutoScroll,
            Qt::UniqueConnection);
    dragAutoScrollTimer->start(16);
}

// Scrolls by one step for the pointer's last known place, so a pointer held still near an edge
// keeps scrolling. The active cell is then looked up again, as other cells have moved under the
// pointer.
void TableComponentState::tickDragAutoScroll() {
    if (!dragSelectPointer || !dragSelectMoved || !dragPointerPosition)
        return;
    const QPointF pointer = *dragPointerPosition;
    bool hMoved = false;
    // Sideways: the grid's own scroll, over the part of the grid right of the row numbers.
    const double viewportLeft = m_gridOrigin.x();
    const double viewportWidth = m_gridSize.width() - m_rowHeaderWidth;
    if (isVisible() && viewportWidth > 0) {
        const double v = mapFromGlobal(pointer).x() - viewportLeft;
        const double speed = dragAutoScrollSpeed(v, viewportWidth);
        if (std::abs(speed) > 0.01) {
            const double target = std::clamp(hScrollOffset + speed, 0.0, grid().maxHScrollOffset());
            // At either end the clamp gives back the current offset, so a drag held there causes
            // no further rebuilds.
            if (std::abs(target - hScrollOffset) > 0.01) {
                hScrollOffset = target;
                hMoved = true;
                rebuild();
            }
        }
    }
    if (!verticalScrollable && findScrollable)
        verticalScrollable = findScrollable().scrollable;
    if (QWidget *scrollable = verticalScrollable.data(); scrollable && scrollable->isVisible() && scrollable->height() > 0) {
        // Built anew on each tick, so the scroll limits are the current ones.
        if (const auto scroller = verticalScrollerOf(scrollable)) {
            const double v = scrollable->mapFromGlobal(pointer).y();
            const double speed = dragAutoScrollSpeed(v, scrollable->height());
            if (std::abs(speed) > 0.01) {
                const double current = scroller->value();
                const double target = std::clamp(current + speed, scroller->minimum, scroller->maximum);
                if (std::abs(target - current) > 0.01) {
                    scroller->jumpTo(target);
                    updateActiveCellFromGlobalPosition(pointer);
                    // The lookup above already covers a sideways step made in the same tick;
                    // returning keeps it from running twice.
                    return;
                }
            }
        }
    }
    if (hMoved)
        updateActiveCellFromGlobalPosition(pointer);
}

void TableComponentState::updateActiveCellFromGlobalPosition(QPointF global) {
    const auto grid = selection().gridPointFromGlobal(global);
    if (!grid)
        return;
    const auto cell = estimateCellAt(*grid, defaultColumnWidth, defaultRowHeight, rowCount(), colCount());
    // A point that gives no cell keeps the active end where it was, and an unchanged cell costs no
    // rebuild.
    if (!cell || (cell->first == activeRow && cell->second == activeCol))
        return;
    activeRow = cell->first;
    activeCol = cell->second;
    rebuild();
}

} // namespace zd
