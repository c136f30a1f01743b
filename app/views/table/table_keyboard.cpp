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
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace zd {

namespace {

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// The modifiers that name a shortcut (the keypad flag only tells where the key sits).
Qt::KeyboardModifiers namedModifiers(const QXTableKey &k) {
    return k.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
}

QXTableKeyAction moveAction(int dRow, int dCol, bool extend, bool wrap, TableEdge edge) {
    QXTableKeyAction a;
    a.kind = QXTableKeyAction::Kind::move;
    a.dRow = dRow;
    a.dCol = dCol;
    a.extend = extend;
    a.wrap = wrap;
    a.edge = edge;
    return a;
}

QXTableKeyAction simple(QXTableKeyAction::Kind kind) {
    QXTableKeyAction a;
    a.kind = kind;
    return a;
}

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

QXInlineKeyAction inlineAction(QXInlineKeyAction::Kind kind, QXKeyResult result) {
    QXInlineKeyAction a;
    a.kind = kind;
    a.result = result;
    return a;
}

QXInlineKeyAction inlineCommit(int dRow, int dCol, TableEdge edge) {
    QXInlineKeyAction a = inlineAction(QXInlineKeyAction::Kind::commit, QXKeyResult::handled);
    a.dRow = dRow;
    a.dCol = dCol;
    a.edge = edge;
    return a;
}

} // namespace

QXTableKey QXTableKey::from(const QKeyEvent &event) {
    QXTableKey k;
    k.keyDown = event.type() == QEvent::KeyPress || event.type() == QEvent::ShortcutOverride;
    k.key = event.key();
    k.modifiers = event.modifiers();
    k.text = event.text();
    return k;
}

QXTableKeyAction qxTableKeyAction(const QXTableKey &k) {
    using Kind = QXTableKeyAction::Kind;
    if (!k.keyDown)
        return {};
    const bool shift = k.shift();
    switch (k.key) {
    case Qt::Key_Escape:
        return simple(Kind::clearRange);
    case Qt::Key_Tab:
        return moveAction(0, shift ? -1 : 1, false, true, TableEdge::stay);
    case Qt::Key_Backtab:
        return moveAction(0, -1, false, true, TableEdge::stay);
    case Qt::Key_Left:
    case Qt::Key_Right:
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
    if (k.mod() && !shift) {
        const QString format = formatForKey(k.key);
        if (!format.isEmpty()) {
            QXTableKeyAction a = simple(Kind::format);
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
    if (k.mod() && (k.key == Qt::Key_Y || (k.key == Qt::Key_Z && shift)))
        return simple(Kind::redo);
    // Shift+"=" arrives as "+" on most layouts; the keypad's plus is "+" too.
    if (k.mod() && shift && (k.key == Qt::Key_Equal || k.key == Qt::Key_Plus))
        return simple(Kind::addRowAfterActive);
    if (k.mod() && !shift && k.key == Qt::Key_Minus)
        return simple(Kind::removeActiveRow);
    if (!k.text.isEmpty() && !k.mod()) {
        const char16_t first = k.text.at(0).unicode();
        if (first >= 32 && first != 127) {
            QXTableKeyAction a = simple(Kind::typingEdit);
            a.text = k.text;
            return a;
        }
        return simple(Kind::swallowed);
    }
    return {};
}

QXInlineKeyAction qxInlineEditorKeyAction(const QXTableKey &k, const QXInlineEditorState &s) {
    using Kind = QXInlineKeyAction::Kind;
    if (!s.editing || !k.keyDown)
        return {};
    if (s.suggestionsShown && s.suggestionCount > 0) {
        if (k.key == Qt::Key_Up || k.key == Qt::Key_Down) {
            if (s.suggestionCount >= 2) {
                QXInlineKeyAction a = inlineAction(Kind::suggestionMove, QXKeyResult::skipRemaining);
                a.delta = k.key == Qt::Key_Up ? -1 : 1;
                return a;
            }
            return {};
        }
        bool escapeTest = k.key == Qt::Key_Escape;
        if (isEnterKey(k.key) || k.key == Qt::Key_Tab) {
            if (s.suggestionIndex >= 0 && s.suggestionIndex < s.suggestionCount)
                return inlineAction(Kind::insertSuggestion, QXKeyResult::skipRemaining);
            escapeTest = true;
        }
        if (escapeTest && k.key == Qt::Key_Escape)
            return inlineAction(Kind::hideSuggestions, QXKeyResult::skipRemaining);
    }
    const bool mod = k.mod();
    const bool shift = k.shift();
    if (mod && !shift) {
        const QString format = formatForKey(k.key);
        if (!format.isEmpty()) {
            QXInlineKeyAction a = inlineAction(Kind::format, QXKeyResult::handled);
            a.format = format;
            return a;
        }
    }
    if (mod && k.key == Qt::Key_C)
        return inlineAction(Kind::copy, QXKeyResult::handled);
    if (mod && k.key == Qt::Key_X)
        return inlineAction(Kind::cut, QXKeyResult::handled);
    if (mod && k.key == Qt::Key_V)
        return inlineAction(Kind::paste, QXKeyResult::handled);
    if (mod && k.key == Qt::Key_A)
        return inlineAction(Kind::selectAll, QXKeyResult::handled);
    if (mod && !shift && k.key == Qt::Key_Z)
        return inlineAction(Kind::undoInEdit, QXKeyResult::handled);
    if (mod && (k.key == Qt::Key_Y || (shift && k.key == Qt::Key_Z)))
        return inlineAction(Kind::commitThenRedo, QXKeyResult::handled);
    const bool formula = s.text.startsWith(u'=');
    if (k.key == Qt::Key_Up || k.key == Qt::Key_Down) {
        if (formula)
            return inlineAction(Kind::none, QXKeyResult::handled);
        return inlineCommit(k.key == Qt::Key_Up ? -1 : 1, 0, TableEdge::exit);
    }
    if (k.key == Qt::Key_Left || k.key == Qt::Key_Right) {
        if (k.control() || k.command() || k.alt())
            return {};
        const int n = int(s.text.size());
        const int base = s.selectionValid() ? s.selectionBase : n;
        const int extent = s.selectionValid() ? s.selectionExtent : n;
        const bool left = k.key == Qt::Key_Left;
        if (!formula && !shift && base == extent) {
            if (left && extent == 0)
                return inlineCommit(0, -1, TableEdge::exit);
            if (!left && extent == n)
                return inlineCommit(0, 1, TableEdge::exit);
        }
        QXInlineKeyAction a = inlineAction(Kind::setSelection, QXKeyResult::handled);
        a.extent = std::clamp(extent + (left ? -1 : 1), 0, n);
        a.base = shift ? base : a.extent;
        return a;
    }
    if (k.control() && !k.command() && k.key == Qt::Key_M)
        return inlineAction(Kind::openMath, QXKeyResult::handled);
    if (k.control() && !k.command() && k.key == Qt::Key_Semicolon)
        return inlineAction(Kind::openSymbols, QXKeyResult::handled);
    return {};
}

QXInlineShortcut qxInlineEditorShortcut(const QXTableKey &k, bool suggestionsShown) {
    using Kind = QXInlineShortcut::Kind;
    if (!k.keyDown)
        return {};
    const Qt::KeyboardModifiers mods = namedModifiers(k);
    auto only = [&](Qt::KeyboardModifiers m) { return mods == m; };
    QXInlineShortcut out;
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
    if (out.kind == Kind::commit && suggestionsShown)
        return {};
    return out;
}

} // namespace zd

// ---- the state's grid keys

namespace zd {

bool QXTableComponentState::onTableKeyEvent(const QXTableKey &key) {
    using Kind = QXTableKeyAction::Kind;
    if (!key.keyDown || inlineEditing || !documentSelectionInTable())
        return false;
    const QXTableKeyAction action = qxTableKeyAction(key);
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

bool QXTableComponentState::event(QEvent *e) {
    if (e->type() == QEvent::ShortcutOverride && !inlineEditing && documentSelectionInTable()) {
        const auto *key = static_cast<QKeyEvent *>(e);
        const QXTableKeyAction action = qxTableKeyAction(QXTableKey::from(*key));
        const bool unset = (action.kind == QXTableKeyAction::Kind::copy && !copySelectionToClipboard) ||
                           (action.kind == QXTableKeyAction::Kind::paste && !pasteFromClipboard) ||
                           (action.kind == QXTableKeyAction::Kind::format && !applyCellFormat);
        if (action.kind != QXTableKeyAction::Kind::ignored && !unset) {
            e->accept();
            return true;
        }
    }
    switch (e->type()) {
    case QEvent::MouseMove: {
        const auto *move = static_cast<QMouseEvent *>(e);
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
        std::optional<QXTableCellIndex> cell;
        const std::optional<QString> tip = cellTooltipAt(blockPointOf(help->pos()), &cell);
        if (tip && cell) {
            QToolTip::showText(help->globalPos(), *tip, this, grid().cellRectInComponent(cell->row, cell->col).toAlignedRect());
        } else {
            QToolTip::hideText();
            e->ignore();
        }
        return true;
    }
    return QWidget::event(e);
}

std::optional<QString> QXTableComponentState::cellTooltipAt(QPointF blockPoint, std::optional<QXTableCellIndex> *cellOut) const {
    const auto cell = grid().cellAtComponentPoint(blockPoint);
    if (cellOut)
        *cellOut = cell;
    if (!cell || (inlineEditing && editingRow.value_or(activeRow) == cell->row && editingCol.value_or(activeCol) == cell->col))
        return std::nullopt;
    const auto content = cells().cellContent(cell->row, cell->col);
    return content ? content->tooltip() : std::nullopt;
}

void QXTableComponentState::onCellTipHover(QPointF widgetPoint, QPoint globalPoint) {
    if (!cellTipTimer) {
        cellTipTimer = new QTimer(this);
        cellTipTimer->setSingleShot(true);
        cellTipTimer->setInterval(kCellTooltipDelayMs);
        connect(cellTipTimer, &QTimer::timeout, this, &QXTableComponentState::showCellTip);
    }
    const auto cell = grid().cellAtComponentPoint(blockPointOf(widgetPoint));
    const bool sameCell = cell && cellTipCell && cell->row == cellTipCell->row && cell->col == cellTipCell->col;
    cellTipGlobal = globalPoint;
    if (sameCell)
        return; // resting within the cell: the wait goes on, a shown tip stays
    if (cellTipCell && QToolTip::isVisible())
        QToolTip::hideText();
    cellTipCell = cell;
    if (cell)
        cellTipTimer->start();
    else
        cellTipTimer->stop();
}

void QXTableComponentState::showCellTip() {
    if (!cellTipCell || !isVisible())
        return;
    const QPoint local = mapFromGlobal(cellTipGlobal);
    std::optional<QXTableCellIndex> cell;
    const std::optional<QString> tip = cellTooltipAt(blockPointOf(QPointF(local)), &cell);
    if (!tip || !cell)
        return;
    QToolTip::showText(cellTipGlobal, *tip, this, grid().cellRectInComponent(cell->row, cell->col).toAlignedRect());
}

void QXTableComponentState::cancelCellTip() {
    if (cellTipTimer)
        cellTipTimer->stop();
    cellTipCell.reset();
}

bool qxTableGridKeyPress(QXTableComponentState &state, QKeyEvent *e) {
    // Keys typed after an edit began but before its editor took the focus (it does so after the
    // frame) belong to the editor: a fast typist's second letter is not lost.
    QXInlineCellEditor *editor = state.inlineEdit().inlineCellEditor();
    if (state.inlineEditing && editor && !editor->hasFocus()) {
        QApplication::sendEvent(editor, e);
        return true;
    }
    if (!state.inlineEditing && state.onTableKeyEvent(QXTableKey::from(*e))) {
        e->accept();
        return true;
    }
    return false;
}

bool QXTableComponentState::focusNextPrevChild(bool) {
    // Tab and Shift+Tab move the active cell (keyPressEvent), not the focus.
    return false;
}

void QXTableComponentState::clearSelectedCells() {
    const auto table = node();
    auto *h = host();
    if (!table || !h)
        return;
    QSet<QXTableCellIndex> cells = multiSelectedCells;
    const auto b = selectionBounds();
    for (int r = b[0]; r <= b[1]; ++r)
        for (int c = b[2]; c <= b[3]; ++c)
            cells.insert({r, c});
    std::vector<QXTableCellIndex> ordered(cells.begin(), cells.end());
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b2) { return std::pair(a.row, a.col) < std::pair(b2.row, b2.col); });
    for (const QXTableCellIndex &cell : ordered) {
        if (cell.row < 0 || cell.col < 0 || cell.row >= table->rowCount() || cell.col >= table->colCount())
            continue;
        if (!table->cellAt(cell.row, cell.col).isEmpty())
            h->updateCellText(nodeId(), cell.row, cell.col, QString());
    }
}

void QXTableComponentState::addRowAfterActive() {
    if (auto *h = host())
        h->insertRow(nodeId(), activeRow + 1);
}

void QXTableComponentState::removeActiveRow() {
    auto *h = host();
    const int rows = rowCount();
    if (!h || rows <= 1)
        return;
    h->removeRow(nodeId(), activeRow);
    activeRow = std::clamp(activeRow, 0, rows - 2);
    anchorRow.reset();
    anchorCol.reset();
    rebuild();
    navigation().notifyActiveCell();
}

void QXTableComponentState::duplicateActiveRow() {
    const auto table = node();
    auto *h = host();
    if (!table || !h || activeRow < 0 || activeRow >= table->rowCount())
        return;
    selection().prepareForStructuralEdit();
    const int r = activeRow;
    const int cols = table->colCount();
    h->insertRow(nodeId(), r + 1);
    for (int c = 0; c < cols; ++c) {
        const QString text = qxCellEditText(table->cellAt(r, c));
        if (!text.isEmpty())
            h->updateCellText(nodeId(), r + 1, c, text);
    }
    activeRow = r + 1;
    rebuild();
}

} // namespace zd

namespace zd {

void QXTableComponentState::focusInEvent(QFocusEvent *event) { event->accept(); }

void QXTableComponentState::focusOutEvent(QFocusEvent *event) { event->accept(); }

} // namespace zd
