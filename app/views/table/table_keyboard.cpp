/*
 * Decides what a key does in a table, both while a cell is selected and while one is edited, and
 * carries out the grid's share. The three mapping functions only turn a key and the given state
 * into an action value; they change nothing. In the grid, tableGridKeyPress either forwards a key
 * to an editor still waiting for focus or passes it to onTableKeyEvent, which runs the action. The
 * component's event handler uses the same mapping beforehand to claim keys from application
 * shortcuts. It also runs the cell tooltips on a timer, and the row and cell edits at the end go
 * through the host.
 */
#include "views/table/table_keyboard.h"
#include "views/table/table_cell_state.h"
#include "views/table/table_selection_ops.h"
#include "views/table/table_cell_inline.h"
#include "views/table/table_navigation.h"

#include "views/table/inline_cell_editor.h"
#include "views/table/table_cell_content.h"
#include "views/table/table_component.h"
#include "views/table/table_grid.h"

#include "core/editor/cell_markup.h"
#include "core/editor/table_node.h"

#include <QApplication>
#include <QScopeGuard>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace zd {

namespace {

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// The modifiers that name a shortcut (the keypad flag only tells where the key sits).
Qt::KeyboardModifiers namedModifiers(const TableKey &k) {
    return k.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
}

TableKeyAction moveAction(int dRow, int dCol, bool extend, bool wrap, TableEdge edge) {
    TableKeyAction a;
    a.kind = TableKeyAction::Kind::move;
    a.dRow = dRow;
    a.dCol = dCol;
    a.extend = extend;
    a.wrap = wrap;
    a.edge = edge;
    return a;
}

TableKeyAction simple(TableKeyAction::Kind kind) {
    TableKeyAction a;
    a.kind = kind;
    return a;
}

// Keys other than these three give a null string, which both callers take to mean that later rules
// should be tried.
QString formatForKey(int key) {
    switch (key) {
    case Qt::Key_B:
        return QStringLiteral("bold");
    case Qt::Key_I:
        return QStringLiteral("italics");
    case Qt::Key_U:
        return QStringLiteral("underline");
    default:
        return QString();
    }
}

InlineKeyAction inlineAction(InlineKeyAction::Kind kind, KeyResult result) {
    InlineKeyAction a;
    a.kind = kind;
    a.result = result;
    return a;
}

InlineKeyAction inlineCommit(int dRow, int dCol, TableEdge edge) {
    InlineKeyAction a = inlineAction(InlineKeyAction::Kind::commit, KeyResult::handled);
    a.dRow = dRow;
    a.dCol = dCol;
    a.edge = edge;
    return a;
}

} // namespace

TableKey TableKey::from(const QKeyEvent &event) {
    TableKey k;
    // ShortcutOverride arrives before the key press and counts as key down, so event() can ask the
    // same mapping in advance. A key release gives false and maps to no action.
    k.keyDown = event.type() == QEvent::KeyPress || event.type() == QEvent::ShortcutOverride;
    k.key = event.key();
    k.modifiers = event.modifiers();
    k.text = event.text();
    return k;
}

// Maps a key for a selected cell that isn't being edited. The order matters: the keys in the
// switch win whatever modifiers are held, shortcuts follow, and plain typing is tried last.
TableKeyAction tableKeyAction(const TableKey &k) {
    using Kind = TableKeyAction::Kind;
    if (!k.keyDown)
        return {};
    const bool shift = k.shift();
    switch (k.key) {
    case Qt::Key_Escape:
        return simple(Kind::clearRange);
    // Tab moves along the row and wraps, and never extends the selection. Qt usually reports
    // Shift+Tab as Backtab, so both forms lead to the same step of -1.
    case Qt::Key_Tab:
        return moveAction(0, shift ? -1 : 1, false, true, TableEdge::stay);
    case Qt::Key_Backtab:
        return moveAction(0, -1, false, true, TableEdge::stay);
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Right alone steps one column and may leave the table at its edge; Shift+Right extends
        // the selection by one column and stops at the edge.
        return moveAction(0, k.key == Qt::Key_Left ? -1 : 1, shift, false, shift ? TableEdge::stay : TableEdge::exit);
    case Qt::Key_Up:
    case Qt::Key_Down:
        return moveAction(k.key == Qt::Key_Up ? -1 : 1, 0, shift, false, shift ? TableEdge::stay : TableEdge::exit);
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        return simple(Kind::beginEdit);
    default:
        break;
    }
    // Shift is excluded here, so a combination such as Shift with B and the shortcut modifier goes
    // on to the rules below.
    if (k.mod() && !shift) {
        const QString format = formatForKey(k.key);
        if (!format.isEmpty()) {
            TableKeyAction a = simple(Kind::format);
            a.format = format;
            return a;
        }
    }
    if (k.key == Qt::Key_Delete || k.key == Qt::Key_Backspace)
        return simple(Kind::clearCells);
    if (k.mod() && k.key == Qt::Key_C)
        return simple(Kind::copy);
    if (k.mod() && k.key == Qt::Key_V)
        return simple(Kind::paste);
    if (k.mod() && !shift && k.key == Qt::Key_Z)
        return simple(Kind::undo);
    // Z with Shift gets this far because the undo rule above demands that Shift is up.
    if (k.mod() && (k.key == Qt::Key_Y || (k.key == Qt::Key_Z && shift)))
        return simple(Kind::redo);
    // Shift+"=" arrives as "+" on most layouts; the keypad's plus is "+" too.
    if (k.mod() && shift && (k.key == Qt::Key_Equal || k.key == Qt::Key_Plus))
        return simple(Kind::addRowAfterActive);
    if (k.mod() && !shift && k.key == Qt::Key_Minus)
        return simple(Kind::removeActiveRow);
    // What remains is typing. Only the first code unit is tested, but the whole text is handed on
    // to start the edit.
    if (!k.text.isEmpty() && !k.mod()) {
        const char16_t first = k.text.at(0).unicode();
        // Space is 32 and counts as typing. Control characters below 32 and the delete character
        // 127 are swallowed, so they neither start an edit nor reach another handler.
        if (first >= 32 && first != 127) {
            TableKeyAction a = simple(Kind::typingEdit);
            a.text = k.text;
            return a;
        }
        return simple(Kind::swallowed);
    }
    return {};
}

// Maps a key for the open cell editor. The suggestion list is asked first, then shortcuts, then
// caret and cell movement; a default result means that no rule here applied.
InlineKeyAction inlineEditorKeyAction(const TableKey &k, const InlineEditorState &s) {
    using Kind = InlineKeyAction::Kind;
    if (!s.editing || !k.keyDown)
        return {};
    if (s.suggestionsShown && s.suggestionCount > 0) {
        if (k.key == Qt::Key_Up || k.key == Qt::Key_Down) {
            // With a single suggestion there is nothing to move to, and the key gets the default
            // result instead of moving on to the next cell.
            if (s.suggestionCount >= 2) {
                InlineKeyAction a = inlineAction(Kind::suggestionMove, KeyResult::skipRemaining);
                a.delta = k.key == Qt::Key_Up ? -1 : 1;
                return a;
            }
            return {};
        }
        bool escapeTest = k.key == Qt::Key_Escape;
        if (isEnterKey(k.key) || k.key == Qt::Key_Tab) {
            // A choice counts only from 0 to suggestionCount - 1. With an index of -1, Enter and
            // Tab match none of the later rules and end in the default result.
            if (s.suggestionIndex >= 0 && s.suggestionIndex < s.suggestionCount)
                return inlineAction(Kind::insertSuggestion, KeyResult::skipRemaining);
            escapeTest = true;
        }
        if (escapeTest && k.key == Qt::Key_Escape)
            return inlineAction(Kind::hideSuggestions, KeyResult::skipRemaining);
    }
    const bool mod = k.mod();
    const bool shift = k.shift();
    if (mod && !shift) {
        const QString format = formatForKey(k.key);
        if (!format.isEmpty()) {
            InlineKeyAction a = inlineAction(Kind::format, KeyResult::handled);
            a.format = format;
            return a;
        }
    }
    if (mod && k.key == Qt::Key_C)
        return inlineAction(Kind::copy, KeyResult::handled);
    if (mod && k.key == Qt::Key_X)
        return inlineAction(Kind::cut, KeyResult::handled);
    if (mod && k.key == Qt::Key_V)
        return inlineAction(Kind::paste, KeyResult::handled);
    if (mod && k.key == Qt::Key_A)
        return inlineAction(Kind::selectAll, KeyResult::handled);
    // Undo stays inside the edit, while the redo rule that follows asks for a commit first.
    if (mod && !shift && k.key == Qt::Key_Z)
        return inlineAction(Kind::undoInEdit, KeyResult::handled);
    if (mod && (k.key == Qt::Key_Y || (shift && k.key == Qt::Key_Z)))
        return inlineAction(Kind::commitThenRedo, KeyResult::handled);
    // In a formula the arrow keys never commit: Up and Down are used up without effect, and Left
    // and Right only move the caret.
    const bool formula = s.text.startsWith(u'=');
    if (k.key == Qt::Key_Up || k.key == Qt::Key_Down) {
        if (formula)
            return inlineAction(Kind::none, KeyResult::handled);
        return inlineCommit(k.key == Qt::Key_Up ? -1 : 1, 0, TableEdge::exit);
    }
    if (k.key == Qt::Key_Left || k.key == Qt::Key_Right) {
        // Combinations with Control, Command or Alt get the default result, so no caret step is
        // computed for them.
        if (k.control() || k.command() || k.alt())
            return {};
        const int n = int(s.text.size());
        // Without a valid selection the caret is taken to stand at the end of the text.
        const int base = s.selectionValid() ? s.selectionBase : n;
        const int extent = s.selectionValid() ? s.selectionExtent : n;
        const bool left = k.key == Qt::Key_Left;
        // A lone caret at either end leaves the cell. With "abc" and the caret at 3, Right commits
        // and goes one column right; Left does so only from 0. A selection or Shift keeps the key
        // inside the text.
        if (!formula && !shift && base == extent) {
            if (left && extent == 0)
                return inlineCommit(0, -1, TableEdge::exit);
            if (!left && extent == n)
                return inlineCommit(0, 1, TableEdge::exit);
        }
        InlineKeyAction a = inlineAction(Kind::setSelection, KeyResult::handled);
        // The clamp keeps the caret within the text: in "=A1" with the caret at 3, Right would
        // give 4 and stays at 3.
        a.extent = std::clamp(extent + (left ? -1 : 1), 0, n);
        // Shift holds the base and grows the selection; otherwise base and extent meet. With 1 to
        // 3 selected, Shift+Left gives 1 to 2, and Left alone puts the caret at 2.
        a.base = shift ? base : a.extent;
        return a;
    }
    if (k.control() && !k.command() && k.key == Qt::Key_M)
        return inlineAction(Kind::openMath, KeyResult::handled);
    if (k.control() && !k.command() && k.key == Qt::Key_Semicolon)
        return inlineAction(Kind::openSymbols, KeyResult::handled);
    return {};
}

// Maps the editor keys that need an exact set of modifiers. Enter commits and moves down, Tab
// commits and moves sideways, and Enter with Shift or Alt alone breaks the line.
InlineShortcut inlineEditorShortcut(const TableKey &k, bool suggestionsShown) {
    using Kind = InlineShortcut::Kind;
    if (!k.keyDown)
        return {};
    const Qt::KeyboardModifiers mods = namedModifiers(k);
    // Demands exactly these modifiers and no others. The keypad flag has been masked out, so Enter
    // on the keypad matches as well.
    auto only = [&](Qt::KeyboardModifiers m) { return mods == m; };
    InlineShortcut out;
    if (k.key == Qt::Key_Escape && only(Qt::NoModifier))
        out.kind = Kind::cancel;
    else if ((k.key == Qt::Key_Up || k.key == Qt::Key_Down) && only(Qt::NoModifier))
        out.kind = Kind::swallow;
    else if (k.key == Qt::Key_Backspace && only(Qt::NoModifier))
        out.kind = Kind::deleteBackward;
    else if (k.key == Qt::Key_Delete && only(Qt::NoModifier))
        out.kind = Kind::deleteForward;
    else if (isEnterKey(k.key) && (only(Qt::ShiftModifier) || only(Qt::AltModifier)))
        out.kind = Kind::newline;
    else if (isEnterKey(k.key) && only(Qt::NoModifier)) {
        out.kind = Kind::commit;
        out.dRow = 1;
        // Committing from the last row asks for a new row at the edge instead of leaving the
        // table.
        out.edge = TableEdge::addRow;
    } else if (k.key == Qt::Key_Tab && only(Qt::NoModifier)) {
        out.kind = Kind::commit;
        out.dCol = 1;
        out.wrap = true;
    } else if ((k.key == Qt::Key_Backtab || k.key == Qt::Key_Tab) && only(Qt::ShiftModifier)) {
        out.kind = Kind::commit;
        out.dCol = -1;
        out.wrap = true;
    }
    // While suggestions are shown, Enter and Tab must not commit the cell, because
    // inlineEditorKeyAction uses them to insert a suggestion. Cancel, newline and the delete keys
    // still pass.
    if (out.kind == Kind::commit && suggestionsShown)
        return {};
    return out;
}

} // namespace zd

// ---- the state's grid keys

namespace zd {

// Runs the mapped action on the table. True means the key is used up; false lets the caller pass
// it on.
bool TableComponentState::onTableKeyEvent(const TableKey &key) {
    using Kind = TableKeyAction::Kind;
    // Grid keys apply only while no cell is being edited and the document's selection is in this
    // table.
    if (!key.keyDown || inlineEditing || !documentSelectionInTable())
        return false;
    const TableKeyAction action = tableKeyAction(key);
    auto *h = host();
    switch (action.kind) {
    case Kind::ignored:
        return false;
    case Kind::swallowed:
        return true;
    case Kind::clearRange:
        navigation().clearRectSelection(true);
        return true;
    case Kind::move:
        navigation().moveActiveCell(action.dRow, action.dCol, action.extend, action.wrap, action.edge);
        return true;
    case Kind::beginEdit:
        inlineEdit().beginInlineCellEdit(activeRow, activeCol, false);
        return true;
    case Kind::format:
        // Formatting whole cells belongs to the cell formatting piece; without it the key goes on.
        return applyCellFormat && applyCellFormat(action.format);
    case Kind::clearCells:
        clearSelectedCells();
        return true;
    case Kind::copy:
        // Without a clipboard callback the key isn't consumed. The unset test in event() names the
        // same cases and has to change together with these.
        if (!copySelectionToClipboard)
            return false;
        copySelectionToClipboard();
        return true;
    case Kind::paste:
        if (!pasteFromClipboard)
            return false;
        pasteFromClipboard();
        return true;
    case Kind::undo:
        // The key counts as used even without a host, so it doesn't reach another undo handler.
        if (h)
            h->requestEditorUndo();
        return true;
    case Kind::redo:
        if (h)
            h->requestEditorRedo();
        return true;
    case Kind::addRowAfterActive:
        addRowAfterActive();
        return true;
    case Kind::removeActiveRow:
        removeActiveRow();
        return true;
    case Kind::typingEdit:
        inlineEdit().beginTypingEdit(action.text);
        return true;
    }
    return false;
}

bool TableComponentState::event(QEvent *e) {
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
    // firing a matching shortcut. Nothing is carried out here; the action follows with the key
    // press.
    if (e->type() == QEvent::ShortcutOverride && !inlineEditing && documentSelectionInTable()) {
        const auto *key = static_cast<QKeyEvent *>(e);
        const TableKeyAction action = tableKeyAction(TableKey::from(*key));
        // Actions whose callback isn't set are not claimed, so a shortcut elsewhere can still take
        // the key.
        const bool unset = (action.kind == TableKeyAction::Kind::copy && !copySelectionToClipboard) ||
                           (action.kind == TableKeyAction::Kind::paste && !pasteFromClipboard) ||
                           (action.kind == TableKeyAction::Kind::format && !applyCellFormat);
        if (action.kind != TableKeyAction::Kind::ignored && !unset) {
            e->accept();
            return true;
        }
    }
    switch (e->type()) {
    case QEvent::MouseMove: {
        const auto *move = static_cast<QMouseEvent *>(e);
        // A pointer moving with a button held is dragging, and that calls off a waiting tip.
        if (move->buttons() == Qt::NoButton)
            onCellTipHover(move->position(), move->globalPosition().toPoint());
        else
            cancelCellTip();
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::Wheel:
        cancelCellTip();
        break;
    default:
        break;
    }
    if (e->type() == QEvent::ToolTip) {
        // Long, multi-line and formula cells show their text (a formula its source).
        const auto *help = static_cast<QHelpEvent *>(e);
        std::optional<TableCellIndex> cell;
        const std::optional<QString> tip = cellTooltipAt(blockPointOf(help->pos()), &cell);
        if (tip && cell) {
            // Qt hides the tip when the pointer leaves the rectangle given here, which ties the
            // tip to its cell.
            QToolTip::showText(help->globalPos(), *tip, this, grid().cellRectInComponent(cell->row, cell->col).toAlignedRect());
        } else {
            QToolTip::hideText();
            e->ignore();
        }
        return true;
    }
    return QWidget::event(e);
}

// Finds the cell under the point and its tip. The cell is written to cellOut even when there is no
// tip, so callers have to check both.
std::optional<QString> TableComponentState::cellTooltipAt(QPointF blockPoint, std::optional<TableCellIndex> *cellOut) const {
    const auto cell = grid().cellAtComponentPoint(blockPoint);
    if (cellOut)
        *cellOut = cell;
    // The cell being edited gives no tip. If no editing row or column is stored, the active one
    // stands in for it.
    if (!cell || (inlineEditing && editingRow.value_or(activeRow) == cell->row && editingCol.value_or(activeCol) == cell->col))
        return std::nullopt;
    const auto content = cells().cellContent(cell->row, cell->col);
    return content ? content->tooltip() : std::nullopt;
}

// Starts the wait for a tip when the pointer enters another cell. The timer is created on the
// first hover and reused afterwards.
void TableComponentState::onCellTipHover(QPointF widgetPoint, QPoint globalPoint) {
    if (!cellTipTimer) {
        cellTipTimer = new QTimer(this);
        cellTipTimer->setSingleShot(true);
        cellTipTimer->setInterval(kCellTooltipDelayMs);
        connect(cellTipTimer, &QTimer::timeout, this, &TableComponentState::showCellTip);
    }
    const auto cell = grid().cellAtComponentPoint(blockPointOf(widgetPoint));
    const bool sameCell = cell && cellTipCell && cell->row == cellTipCell->row && cell->col == cellTipCell->col;
    // Stored before the same-cell test, so the tip appears at the pointer's latest place and not
    // where it entered the cell.
    cellTipGlobal = globalPoint;
    if (sameCell)
        return; // resting within the cell: the wait goes on, a shown tip stays
    if (cellTipCell && QToolTip::isVisible())
        QToolTip::hideText();
    cellTipCell = cell;
    // Starting a timer that is already running begins the full wait again for the new cell;
    // outside the cells there is nothing to wait for.
    if (cell)
        cellTipTimer->start();
    else
        cellTipTimer->stop();
}

// Looks the cell up again from the stored global point when the wait ends, since an edit may have
// begun or the table may have shifted in the meantime.
void TableComponentState::showCellTip() {
    if (!cellTipCell || !isVisible())
        return;
    const QPoint local = mapFromGlobal(cellTipGlobal);
    std::optional<TableCellIndex> cell;
    const std::optional<QString> tip = cellTooltipAt(blockPointOf(QPointF(local)), &cell);
    if (!tip || !cell)
        return;
    QToolTip::showText(cellTipGlobal, *tip, this, grid().cellRectInComponent(cell->row, cell->col).toAlignedRect());
}

// Stops the wait and forgets the cell, so the next hover over the same cell waits anew. A tip
// already on screen isn't closed here.
void TableComponentState::cancelCellTip() {
    if (cellTipTimer)
        cellTipTimer->stop();
    cellTipCell.reset();
}

bool tableGridKeyPress(TableComponentState &state, QKeyEvent *e) {
    // Keys typed after an edit began but before its editor took the focus (it does so after the
    // frame) belong to the editor: a fast typist's second letter is not lost.
    // A key the editor leaves comes back here through its parent: it is not sent again.
    static bool forwarding = false;
    InlineCellEditor *editor = state.inlineEdit().inlineCellEditor();
    // Both guards matter: an editor with focus gets its keys directly, and the flag stops a key
    // the editor left unused from being sent to it again without end.
    if (state.inlineEditing && editor && !editor->hasFocus() && !forwarding) {
        forwarding = true;
        // Clears the flag on every way out of the block; if it stayed set, later keys would no
        // longer be forwarded.
        const auto done = qScopeGuard([] { forwarding = false; });
        QApplication::sendEvent(editor, e);
        return true;
    }
    // With an edit open the function falls through to false, so grid actions never run beside the
    // editor.
    if (!state.inlineEditing && state.onTableKeyEvent(TableKey::from(*e))) {
        e->accept();
        return true;
    }
    return false;
}

bool TableComponentState::focusNextPrevChild(bool) {
    // Tab and Shift+Tab move the active cell (keyPressEvent), not the focus.
    return false;
}

// Empties the cells picked one by one together with those of the selected rectangle.
void TableComponentState::clearSelectedCells() {
    const auto table = node();
    auto *h = host();
    if (!table || !h)
        return;
    // Works on a copy, so the selection itself stays as it is. The set keeps a cell that is in
    // both groups from being cleared twice.
    QSet<TableCellIndex> cells = multiSelectedCells;
    const auto b = selectionBounds();
    // The bounds are first row, last row, first column and last column, ends included: 1, 2, 0, 1
    // covers four cells.
    for (int r = b[0]; r <= b[1]; ++r)
        for (int c = b[2]; c <= b[3]; ++c)
            cells.insert({r, c});
    // A QSet has no dependable order, so the cells are sorted by row and then column to send the
    // updates in a fixed sequence.
    std::vector<TableCellIndex> ordered(cells.begin(), cells.end());
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b2) { return std::pair(a.row, a.col) < std::pair(b2.row, b2.col); });
    for (const TableCellIndex &cell : ordered) {
        // A stored cell may lie outside the table's present size; such cells are passed over.
        if (cell.row < 0 || cell.col < 0 || cell.row >= table->rowCount() || cell.col >= table->colCount())
            continue;
        // Cells that are already empty cause no update in the host.
        if (!table->cellAt(cell.row, cell.col).isEmpty())
            h->updateCellText(nodeId(), cell.row, cell.col, QString());
    }
}

void TableComponentState::addRowAfterActive() {
    // Inserting below the active row leaves activeRow pointing at the same row as before.
    if (auto *h = host())
        h->insertRow(nodeId(), activeRow + 1);
}

void TableComponentState::removeActiveRow() {
    auto *h = host();
    const int rows = rowCount();
    // The last remaining row is never removed, which also keeps the upper bound of the clamp below
    // from going negative.
    if (!h || rows <= 1)
        return;
    h->removeRow(nodeId(), activeRow);
    // The count was taken before the removal, so the last valid index is now rows - 2. Removing
    // row 3 of 4 moves the active row to 2; removing row 1 leaves it at 1, now on the row that
    // followed.
    activeRow = std::clamp(activeRow, 0, rows - 2);
    // The anchors were row and column numbers from before the removal and could now name another
    // cell.
    anchorRow.reset();
    anchorCol.reset();
    rebuild();
    navigation().notifyActiveCell();
}

// Inserts a row below the active one, copies the text over cell by cell and makes the copy active.
// With row 2 active, its text goes to row 3 and row 3 becomes active.
void TableComponentState::duplicateActiveRow() {
    const auto table = node();
    auto *h = host();
    if (!table || !h || activeRow < 0 || activeRow >= table->rowCount())
        return;
    selection().prepareForStructuralEdit();
    // Read only after the selection has been prepared, so a change made there is taken into
    // account. The row inserted at r + 1 lies below the source, which keeps its index.
    const int r = activeRow;
    const int cols = table->colCount();
    h->insertRow(nodeId(), r + 1);
    for (int c = 0; c < cols; ++c) {
        // What is copied is the text as cellEditText gives it; cells where that is empty send no
        // update.
        const QString text = cellEditText(table->cellAt(r, c));
        if (!text.isEmpty())
            h->updateCellText(nodeId(), r + 1, c, text);
    }
    activeRow = r + 1;
    rebuild();
}

} // namespace zd

namespace zd {

// Both focus handlers accept the event without calling the base class, so QWidget's own focus
// handling, which requests a repaint, doesn't run.
void TableComponentState::focusInEvent(QFocusEvent *event) { event->accept(); }

void TableComponentState::focusOutEvent(QFocusEvent *event) { event->accept(); }

} // namespace zd
