// The table state's inline cell edit: beginning it, the editor's keys, every change of the
// edited text, the row growing while typing, and the loss of focus that commits.
#include "views/table/inline_cell_editor.h"
#include "views/table/table_autofill.h"
#include "views/table/table_cell_content.h"
#include "views/table/table_cell_render.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_cell_inline.h"
#include "views/table/table_keyboard.h"
#include "views/table/table_cell_state.h"
#include "views/table/table_navigation.h"

#include "core/editor/cell_markup.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/table_node.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>

namespace zd {

// Compares position by position, so the same ranges in another order count as different. Only the
// four corners of each range take part.
bool formulaRefsEqual(const QList<FormulaReference> &a, const QList<FormulaReference> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].startRow != b[i].startRow || a[i].startCol != b[i].startCol || a[i].endRow != b[i].endRow || a[i].endCol != b[i].endCol)
            return false;
    return true;
}

namespace {

// Left leaves the switch and shares the last return, so a value outside the three cases is also
// aligned left.
Qt::Alignment editorAlignment(ColumnAlign align) {
    switch (align) {
    case ColumnAlign::center:
        return Qt::AlignHCenter;
    case ColumnAlign::right:
        return Qt::AlignRight;
    case ColumnAlign::left:
        break;
    }
    return Qt::AlignLeft;
}

} // namespace

// Builds the rectangle from the last layout, not from the table, and returns nothing for a cell
// that layout does not hold. With column widths 100, 80 and 120 and a horizontal scroll of 30,
// column 2 starts at 100 + 80 - 30 = 150 from the grid origin. Only the horizontal scroll is
// subtracted here.
std::optional<QRectF> TableInlineEdit::cellRectInComponent(int row, int col, bool spanMerge) const {
    if (row < 0 || col < 0 || row >= int(m_state.layoutRowHeights.size()) || col >= int(m_state.layoutColumnWidths.size()))
        return std::nullopt;
    int endRow = row;
    int endCol = col;
    if (spanMerge)
        if (const auto region = m_state.cells().getMergedRegionAt(row, col); region && region->startRow == row && region->startCol == col) {
            // The region may reach past the rows and columns laid out so far, and the sums below
            // index those arrays up to the end values.
            endRow = std::min(region->endRow, int(m_state.layoutRowHeights.size()) - 1);
            endCol = std::min(region->endCol, int(m_state.layoutColumnWidths.size()) - 1);
        }
    double x = 0;
    for (int i = 0; i < col; ++i)
        x += m_state.layoutColumnWidths[size_t(i)];
    double y = 0;
    for (int i = 0; i < row; ++i)
        y += m_state.layoutRowHeights[size_t(i)];
    double w = 0;
    for (int i = col; i <= endCol; ++i)
        w += m_state.layoutColumnWidths[size_t(i)];
    double h = 0;
    for (int i = row; i <= endRow; ++i)
        h += m_state.layoutRowHeights[size_t(i)];
    return QRectF(m_state.m_gridOrigin + QPointF(x - m_state.hScrollOffset, y), QSizeF(w, h));
}

InlineCellEditor *TableInlineEdit::inlineCellEditor() const { return m_state.m_inlineEditor.data(); }

// Gives the one shared editor the look and place of the cell being edited. It runs when an edit
// opens, again after that frame, and after each relayout request, so it must be harmless to
// repeat. Without an open edit it hides the editor.
void TableInlineEdit::positionInlineEditor() {
    if (!m_state.m_inlineEditor)
        return;
    if (!m_state.inlineEditing) {
        m_state.m_inlineEditor->hide();
        return;
    }
    const int row = m_state.editingRow.value_or(m_state.activeRow);
    const int col = m_state.editingCol.value_or(m_state.activeCol);
    const auto table = m_state.node();
    const auto rect = cellRectInComponent(row, col, true);
    // The rectangle was checked against the layout, and this checks the same cell against the
    // table itself. The two can differ in size between a change and the next layout, and the
    // editor then keeps its former place.
    if (!table || !rect || row >= table->rowCount() || col >= table->colCount())
        return;
    const CellGridBuild grid = m_state.cells().cellGridBuild();
    const CellLook look = buildCellLook(*table, row, col, grid, m_state.cells().cellSelectionView(), TablePaper{});
    QTextCharFormat style;
    style.setFont(look.font);
    style.setForeground(look.textColor);
    m_state.m_inlineEditor->setTextStyle(style, editorAlignment(m_state.cells().getCellOrColumnAlign(row, col)), grid.text,
                                 QApplication::palette().color(QPalette::Highlight));
    m_state.m_inlineEditor->setFrame(QMarginsF(11, 9, 11, 9), look.outlineColor, look.fill);
    // The cell's image stays above the text being edited.
    if (TableCellImageWidget *image = m_state.cells().cellImageView(row, col)) {
        const double width = col < int(m_state.layoutColumnWidths.size()) ? m_state.layoutColumnWidths[size_t(col)] : 140;
        // The drawing callback stays in the editor after this call, so it holds the image view
        // weakly. If the view has gone by the time of a paint, nothing is drawn.
        std::weak_ptr<TableCellImageWidget> weak = m_state.cellImageViews.value(image->imageId);
        m_state.m_inlineEditor->setAbove(m_state.sizes.cellImageHeight(image->imageId, width, true), [weak](QPainter &painter, const QRectF &box) {
            if (const auto view = weak.lock())
                view->paint(painter, box);
        });
    } else {
        // The editor is reused from cell to cell, so the space and painter set for an earlier cell
        // with an image have to be taken away.
        m_state.m_inlineEditor->setAbove(0, nullptr);
    }
    // Rounds outwards so the editor covers the whole cell: a left edge of 10.4 and a right edge of
    // 60.6 become 10 and 61.
    m_state.m_inlineEditor->setGeometry(rect->toAlignedRect());
    m_state.m_inlineEditor->show();
    m_state.m_inlineEditor->raise();
}

namespace {

// The editor made on the first edit of a table, kept for every later one.
InlineCellEditor *ensureInlineEditor(TableComponentState *state, QPointer<InlineCellEditor> &slot) {
    // The slot is a guarded pointer and reads as null once the editor is destroyed. While it is
    // set, the wiring below is skipped, so callbacks and listeners are not added again for each
    // edit.
    if (slot)
        return slot;
    auto *editor = new InlineCellEditor(state->cellEditingController, state);
    editor->hide();
    editor->keyHandler = [state](const TableKey &key) { return state->inlineEdit().onInlineEditorKeyEvent(key); };
    editor->suggestionsShown = [state] { return state->autocompleteCount && state->autocompleteCount() > 0; };
    editor->onCancel = [state] { state->inlineEdit().cancelInlineCellEdit(); };
    editor->onCommit = [state](int dRow, int dCol, TableEdge edge, bool wrap) { state->inlineEdit().commitInlineCellEdit(dRow, dCol, edge, wrap); };
    QObject::connect(editor, &InlineCellEditor::focusChanged, state, [state](bool has) { state->inlineEdit().onInlineEditorFocusChanged(has); });
    // A secondary press on the edited cell is the table's: its cell menu in the editing form.
    editor->onSecondaryPress = [state](const QPointF &global) {
        state->secondaryClickClaimed = true;
        if (state->openCellContextMenu)
            state->openCellContextMenu(global, true);
    };
    // The move waits until after the frame so that it reads the row heights and column widths of
    // the new layout. The editor is the context object, so the connection ends with it.
    QObject::connect(state, &TableComponentState::relayoutRequested, editor, [state] {
        state->afterFrame([state] { state->inlineEdit().positionInlineEditor(); });
    });
    // The controller belongs to the state and can change while no edit is open. The handler
    // therefore checks for an open edit itself.
    state->cellEditingController.addListener([state] { state->inlineEdit().onInlineEditChanged(); });
    slot = editor;
    state->inlineEditFocusNode = editor;
    state->autoFill().attachToEditor(editor);
    return editor;
}

} // namespace

// Opens the edit with the cell's present content. The load step may dereference the content before
// the edit because startInlineCellEdit stores it before calling the step.
void TableInlineEdit::beginInlineCellEdit(int row, int col, bool selectAll) {
    const auto table = m_state.node();
    if (!table || row < 0 || col < 0 || row >= table->rowCount() || col >= table->colCount())
        return;
    startInlineCellEdit(row, col, selectAll, [this] { m_state.cellEditingController.loadCell(*m_state.contentBeforeEdit); });
}

// Opens the edit on the active cell with the typed character in place of the old content. The old
// content is still kept as the content before the edit, so cancelling brings it back. Capturing
// the character by reference is enough because the load step runs before startInlineCellEdit
// returns.
void TableInlineEdit::beginTypingEdit(const QString &character) {
    const auto table = m_state.node();
    if (!table || m_state.activeRow < 0 || m_state.activeCol < 0 || m_state.activeRow >= table->rowCount() || m_state.activeCol >= table->colCount())
        return;
    startInlineCellEdit(m_state.activeRow, m_state.activeCol, false, [this, &character] { m_state.cellEditingController.loadPlain(character); });
}

// Opens an edit in a fixed order: settle an edit in another cell, record the new cell, load the
// text, lay out again, then focus after the frame. Callers must have checked that the table exists
// and holds the cell, since the table is dereferenced here without a test.
void TableInlineEdit::startInlineCellEdit(int row, int col, bool selectAll, const std::function<void()> &load) {
    const auto table = m_state.node();
    // There is one controller for the whole table, so text typed in another cell must be committed
    // before that controller is loaded again.
    if (m_state.inlineEditing && (m_state.editingRow.value_or(m_state.activeRow) != row || m_state.editingCol.value_or(m_state.activeCol) != col))
        commitInlineCellEdit();
    ensureInlineEditor(&m_state, m_state.m_inlineEditor);
    if (auto *h = m_state.host())
        h->suspendEditorImeForOverlay(false);
    m_state.anchorRow.reset();
    m_state.anchorCol.reset();
    m_state.activeRow = row;
    m_state.activeCol = col;
    m_state.inlineEditing = true;
    m_state.editingRow = row;
    m_state.editingCol = col;
    // The baseline of the edit: commit, flush and undo compare with it to decide whether anything
    // changed, and cancel loads it again.
    m_state.contentBeforeEdit = table->cellAt(row, col);
    // The size calculator gets its own copy of the edit state and a pointer to the controller, so
    // the edited row can be measured with the text being typed. endEditState must reset the same
    // four fields.
    m_state.sizes.inlineEditing = true;
    m_state.sizes.editingRow = row;
    m_state.sizes.editingCol = col;
    m_state.sizes.cellEditingController = &m_state.cellEditingController;
    // Registers the edit with the host so that a flush can write it while it stays open. A token
    // of 0 means none is held, and the test keeps a repeated start from registering twice.
    if (auto *h = m_state.host(); h && h->openCellEdits() && !m_state.openCellEditToken)
        m_state.openCellEditToken = h->openCellEdits()->open([this] { commitOpenCellEditForFlush(); });
    // Comes after the editing flag and the baseline are set. The change handler ignores changes
    // outside an edit, so a formula's first character loaded any earlier would be missed.
    load();
    {
        // The table stays as laid out: the editor lies over the cell, whose text gives way to
        // its fill. The layout pass measures the edited row again and paints the cell only,
        // unless the row's height or anything else the paint shows changed.
        m_state.m_cellsOnlyRepaint = true;
        m_state.m_changedCells.push_back({row, col});
        // The previous value is restored, not simply false. When this runs inside another change
        // of cells only, the flag stays true until the outer one ends.
        const bool nested = std::exchange(m_state.m_inCellsOnlyChange, true);
        const auto endOpen = qScopeGuard([this, nested] { m_state.m_inCellsOnlyChange = nested; });
        m_state.rebuild();
        positionInlineEditor();
        m_state.navigation().notifyActiveCell();
        m_state.selectThisNode();
    }
    m_state.afterFrame([this, selectAll] {
        // The edit may have been committed or cancelled while this was waiting for the frame.
        if (!m_state.inlineEditing || !m_state.m_inlineEditor)
            return;
        positionInlineEditor();
        m_state.m_inlineEditor->setFocus(Qt::OtherFocusReason);
        const int n = int(m_state.cellEditingController.text().size());
        // For a text of 3 characters this selects 0 to 3, or puts the caret at 3. The two -1
        // values mean that no composition is under way.
        m_state.cellEditingController.setValue({m_state.cellEditingController.text(), selectAll ? 0 : n, n, -1, -1});
    });
}

namespace {

// Clears what startInlineCellEdit set, for commit and cancel alike. It leaves the content before
// the edit in place because cancel still reads it afterwards, so each caller resets that itself.
void endEditState(TableComponentState *state) {
    state->inlineEditing = false;
    // The tints of a formula's references belong to its edit.
    state->formulaReferences.clear();
    state->editingRow.reset();
    state->editingCol.reset();
    state->sizes.inlineEditing = false;
    state->sizes.editingRow.reset();
    state->sizes.editingCol.reset();
    state->sizes.cellEditingController = nullptr;
    // The host's entry refers back to this edit, so it is closed along with it. The token returns
    // to 0 even without a host, which lets the next edit register again.
    if (state->openCellEditToken) {
        if (auto *h = state->host(); h && h->openCellEdits())
            h->openCellEdits()->close(state->openCellEditToken);
        state->openCellEditToken = 0;
    }
}

} // namespace

// Takes the cell and its content, ends the edit, and only then writes, lays out and moves. Calling
// it without an open edit does nothing, which makes repeated calls from keys and focus changes
// harmless. With both steps 0 the active cell stays where it is.
void TableInlineEdit::commitInlineCellEdit(int dRow, int dCol, TableEdge edge, bool wrap) {
    if (!m_state.inlineEditing)
        return;
    // Read before endEditState resets them, since the write further down needs the cell that was
    // edited.
    const int row = m_state.editingRow.value_or(m_state.activeRow);
    const int col = m_state.editingCol.value_or(m_state.activeCol);
    m_state.m_cellsOnlyRepaint = true;
    m_state.m_changedCells.push_back({row, col});
    const bool nested = std::exchange(m_state.m_inCellsOnlyChange, true);
    const auto endCommit = qScopeGuard([this, nested] { m_state.m_inCellsOnlyChange = nested; });
    const folivane::AttributedText content = m_state.cellEditingController.commitModel();
    // Without a baseline the content counts as changed, so it is written and not dropped. An
    // unchanged cell is not written and does not mark the document dirty.
    const bool changed = !m_state.contentBeforeEdit || !cellContentEquals(content, *m_state.contentBeforeEdit);
    endEditState(&m_state);
    m_state.contentBeforeEdit.reset();
    // The edit is already marked as ended here, so the focus the editor loses through this call
    // does not start a second commit.
    m_state.setFocus(Qt::OtherFocusReason);
    auto *h = m_state.host();
    if (changed && h) {
        h->updateCellAttributedText(m_state.nodeId(), row, col, content);
        h->markDocumentDirty();
    }
    // Counterpart of the suspension in startInlineCellEdit. Cancel needs it too, or the editor's
    // input method would stay suspended after the edit.
    if (h)
        h->resumeEditorImeAfterOverlay();
    if (m_state.m_inlineEditor)
        m_state.m_inlineEditor->hide();
    m_state.rebuild();
    // A move sets the selection through the navigation, while staying in place has to select the
    // table node here.
    if (dRow != 0 || dCol != 0)
        m_state.navigation().moveActiveCell(dRow, dCol, false, wrap, edge);
    else
        m_state.selectThisNode();
}

// Ends the edit without writing to the host. Focus moves while the edit still counts as open, but
// the check after a lost focus waits for the frame and by then finds no edit to commit.
void TableInlineEdit::cancelInlineCellEdit() {
    if (!m_state.inlineEditing)
        return;
    m_state.setFocus(Qt::OtherFocusReason);
    if (auto *h = m_state.host())
        h->resumeEditorImeAfterOverlay();
    endEditState(&m_state);
    // Loaded after endEditState, so the change handler ignores it and does not measure the row or
    // parse formula references.
    if (m_state.contentBeforeEdit)
        m_state.cellEditingController.loadCell(*m_state.contentBeforeEdit);
    m_state.contentBeforeEdit.reset();
    if (m_state.m_inlineEditor)
        m_state.m_inlineEditor->hide();
    m_state.rebuild();
    m_state.selectThisNode();
}

// Writes through the host but leaves the editor, its focus and the editing state alone, so typing
// can go on. Content equal to the baseline is not written.
void TableInlineEdit::commitOpenCellEditForFlush() {
    if (!m_state.inlineEditing)
        return;
    const folivane::AttributedText content = m_state.cellEditingController.commitModel();
    if (m_state.contentBeforeEdit && cellContentEquals(content, *m_state.contentBeforeEdit))
        return;
    if (auto *h = m_state.host()) {
        h->updateCellAttributedText(m_state.nodeId(), m_state.editingRow.value_or(m_state.activeRow), m_state.editingCol.value_or(m_state.activeCol), content);
        h->markDocumentDirty();
    }
    // The written content becomes the new baseline, so a commit without further typing finds no
    // change and does not write the cell twice.
    m_state.contentBeforeEdit = content;
}

// Collects the state of the editor and the suggestion list, lets inlineEditorKeyAction decide, and
// carries the decision out here. Most actions go through callbacks that may be unset. The returned
// result tells the editor whether the key has been dealt with.
KeyResult TableInlineEdit::onInlineEditorKeyEvent(const TableKey &key) {
    using Kind = InlineKeyAction::Kind;
    InlineEditorState s;
    s.editing = m_state.inlineEditing;
    // Without the suggestion callbacks the count is 0 and the index -1, so the decision is made as
    // if no list were open.
    s.suggestionCount = m_state.autocompleteCount ? m_state.autocompleteCount() : 0;
    s.suggestionsShown = s.suggestionCount > 0;
    s.suggestionIndex = m_state.autocompleteIndexNow ? m_state.autocompleteIndexNow() : -1;
    s.text = m_state.cellEditingController.text();
    s.selectionBase = m_state.cellEditingController.value().selectionBase;
    s.selectionExtent = m_state.cellEditingController.value().selectionExtent;
    const InlineKeyAction action = inlineEditorKeyAction(key, s);
    // A copy, so the cases below work with the text and selection as they were when the key
    // arrived.
    const CellEditValue value = m_state.cellEditingController.value();
    switch (action.kind) {
    case Kind::none:
        return action.result;
    case Kind::suggestionMove:
        if (m_state.moveAutocomplete)
            m_state.moveAutocomplete(action.delta);
        return action.result;
    case Kind::insertSuggestion:
        if (m_state.insertAutocompleteChoice)
            m_state.insertAutocompleteChoice();
        return action.result;
    case Kind::hideSuggestions:
        if (m_state.hideAutocomplete)
            m_state.hideAutocomplete();
        return action.result;
    case Kind::format: {
        // The table's own formatting comes first, and the controller's toggle serves only when
        // none is set. The result follows whether a style was really applied, not the result
        // planned for the key.
        const bool acted = m_state.applyCellFormat ? m_state.applyCellFormat(action.format) : m_state.cellEditingController.toggleStyle(named(action.format));
        return acted ? KeyResult::handled : KeyResult::ignored;
    }
    case Kind::copy: {
        const auto &model = m_state.cellEditingController.model();
        QString markup;
        // The selection is copied only if it is not empty and lies within the model. Otherwise the
        // whole cell is copied, so a caret alone inside "total" still copies "total".
        if (value.selectionValid() && !value.collapsed() && value.selectionEnd() <= model.length())
            markup = cellEditText(model.copyText(value.selectionStart(), value.selectionEnd()));
        else
            markup = cellEditText(model);
        QGuiApplication::clipboard()->setText(markup);
        return action.result;
    }
    case Kind::cut:
        // Unlike copy, cut with nothing selected leaves both the text and the clipboard alone.
        // What it puts on the clipboard is the bare text of the selection.
        if (value.selectionValid() && !value.collapsed()) {
            QGuiApplication::clipboard()->setText(value.text.mid(value.selectionStart(), value.selectionEnd() - value.selectionStart()));
            if (m_state.m_inlineEditor)
                m_state.m_inlineEditor->insertText(QString());
        }
        return action.result;
    // The table's own paste takes precedence. Without it the clipboard's plain text goes in at the
    // caret.
    case Kind::paste:
        if (m_state.pasteInlineCell)
            m_state.pasteInlineCell();
        else if (m_state.m_inlineEditor)
            m_state.m_inlineEditor->insertText(QGuiApplication::clipboard()->text());
        return action.result;
    case Kind::selectAll:
        m_state.cellEditingController.setValue({value.text, 0, int(value.text.size()), -1, -1});
        return action.result;
    case Kind::undoInEdit:
        // Undo works in two stages. If the cell held "12" and now reads "125", the first undo
        // loads "12" and keeps the edit open. The next one finds nothing to take back, closes the
        // edit and hands over to the editor's undo.
        if (m_state.contentBeforeEdit && !cellContentEquals(m_state.cellEditingController.commitModel(), *m_state.contentBeforeEdit)) {
            m_state.cellEditingController.loadCell(*m_state.contentBeforeEdit);
            return action.result;
        }
        commitInlineCellEdit();
        if (auto *h = m_state.host())
            h->requestEditorUndo();
        return action.result;
    case Kind::commitThenRedo:
        // The edit is closed first, so the editor's redo does not run beneath an open cell edit.
        commitInlineCellEdit();
        if (auto *h = m_state.host())
            h->requestEditorRedo();
        return action.result;
    case Kind::commit:
        commitInlineCellEdit(action.dRow, action.dCol, action.edge, action.wrap);
        return action.result;
    case Kind::setSelection:
        m_state.cellEditingController.setValue({value.text, action.base, action.extent, -1, -1});
        return action.result;
    case Kind::openMath:
        // With no dialog set the key is reported as ignored, so it is not swallowed without
        // effect. The symbol panel below follows the same rule.
        if (!m_state.openMathEditDialogForCell)
            return KeyResult::ignored;
        m_state.openMathEditDialogForCell();
        return action.result;
    case Kind::openSymbols:
        if (!m_state.openSymbolPanelForCell)
            return KeyResult::ignored;
        m_state.openSymbolPanelForCell();
        return action.result;
    }
    return KeyResult::ignored;
}

// Follows each change of the edited text. A text starting with "=" updates the reference tints and
// tells the formula listener. Any other text takes down what a formula may have left behind: the
// timer, the suggestions and the tints.
void TableInlineEdit::onInlineEditChanged() {
    if (!m_state.inlineEditing)
        return;
    m_state.navigation().notifyActiveCell();
    growEditingRowIfNeeded();
    if (m_state.cellEditingController.text().startsWith(u'=')) {
        // The referenced cells are tinted while the formula is typed; the colour slots follow
        // the references' order and are not compared.
        const QList<FormulaReference> refs = m_state.parseFormulaReferences(m_state.cellEditingController.text());
        // Laying out again is limited to a change of the references. Going from "=A1+1" to
        // "=A1+12" keeps the same range and costs no rebuild.
        if (!formulaRefsEqual(refs, m_state.formulaReferences)) {
            m_state.formulaReferences = refs;
            m_state.rebuild();
        }
        if (m_state.onFormulaTextChanged)
            m_state.onFormulaTextChanged();
        return;
    }
    // The text may have been a formula a moment ago, and a timer still running from then would act
    // on text that no longer is one.
    if (m_state.formulaRefTimer)
        m_state.formulaRefTimer->stop();
    if (m_state.hideAutocomplete)
        m_state.hideAutocomplete();
    // Only the step out of a formula needs this rebuild. Ordinary typing finds the list empty and
    // passes by.
    if (!m_state.formulaReferences.isEmpty()) {
        m_state.formulaReferences.clear();
        m_state.rebuild();
    }
}

// Measures the edited row with the present text and asks for a new layout only when the height
// differs, in either direction. Typing within a line therefore does not lay the table out again.
void TableInlineEdit::growEditingRowIfNeeded() {
    const auto table = m_state.node();
    if (!m_state.inlineEditing || !table)
        return;
    const int row = m_state.editingRow.value_or(m_state.activeRow);
    // A number of widths other than the number of columns means the layout is older than the
    // table, and measuring with it would wrap the text at the wrong places.
    if (row < 0 || row >= int(m_state.layoutRowHeights.size()) || int(m_state.layoutColumnWidths.size()) != table->colCount())
        return;
    // Measured in the style the grid was laid out in, so that an unchanged height reads as one.
    const CellTextStyle &style = m_state.m_cellStyle;
    const CellTextStyle header = style.withWeight(600);
    const QVariant stored = table->metadata().value(QStringLiteral("rowHeights"));
    // Heights count as explicit when an override is active or the table's metadata holds a list
    // that is not empty. The row's set height then serves as the floor, otherwise the floor is 0.
    const bool explicitHeights = m_state.sizes.rowHeightOverrides.has_value() ||
                                 (stored.metaType() == QMetaType::fromType<QVariantList>() && !stored.toList().isEmpty());
    const std::optional<double> floor = explicitHeights ? std::optional<double>(m_state.sizes.getRowHeight(*table, row)) : std::optional<double>(0.0);
    const double needed = m_state.sizes.measureRowHeight(*table, style, table->colCount(), m_state.layoutColumnWidths, header, row, 44, floor);
    // Half a unit of tolerance absorbs rounding: 44.3 against 44 is left alone, 62 against 44
    // rebuilds.
    if (std::abs(needed - m_state.layoutRowHeights[size_t(row)]) > 0.5)
        m_state.rebuild();
}

void TableInlineEdit::onInlineEditorFocusChanged(bool hasFocus) {
    if (hasFocus || !m_state.inlineEditing)
        return;
    // Looked at once the focus has settled: a dialog of the editor, a drag of the fill handle or
    // of a reference, or a press on the suggestion list keeps the edit open.
    m_state.afterFrame([this] {
        if (!m_state.inlineEditing || !m_state.m_inlineEditor)
            return;
        // This asks for the window's own focus widget, which remains the editor when the user
        // merely switches to another window, so that alone does not commit the edit.
        if (m_state.m_inlineEditor->window()->focusWidget() == m_state.m_inlineEditor)
            return;
        if (m_state.fillDragging || m_state.autoFilling || m_state.formulaRefDragActive || m_state.overlayOpen || m_state.autocompletePointerDown)
            return;
        commitInlineCellEdit();
    });
}

} // namespace zd
