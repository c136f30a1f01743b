// The table state's inline cell edit: beginning it, the editor's keys, every change of the
// edited text, the row growing while typing, and the loss of focus that commits.
#include "views/table/inline_cell_editor.h"
#include "views/table/table_cell_content.h"
#include "views/table/table_cell_render.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_keyboard.h"
#include "views/table/table_cell_state.h"

#include "core/editor/cell_markup.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/table_node.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>

namespace zd {

bool qxFormulaRefsEqual(const QList<QXFormulaReference> &a, const QList<QXFormulaReference> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].startRow != b[i].startRow || a[i].startCol != b[i].startCol || a[i].endRow != b[i].endRow || a[i].endCol != b[i].endCol)
            return false;
    return true;
}

namespace {

Qt::Alignment qxEditorAlignment(QXColumnAlign align) {
    switch (align) {
    case QXColumnAlign::center:
        return Qt::AlignHCenter;
    case QXColumnAlign::right:
        return Qt::AlignRight;
    case QXColumnAlign::left:
        break;
    }
    return Qt::AlignLeft;
}

} // namespace

std::optional<QRectF> QXTableComponentState::cellRectInComponent(int row, int col, bool spanMerge) const {
    if (row < 0 || col < 0 || row >= int(layoutRowHeights.size()) || col >= int(layoutColumnWidths.size()))
        return std::nullopt;
    int endRow = row;
    int endCol = col;
    if (spanMerge)
        if (const auto region = cells().getMergedRegionAt(row, col); region && region->startRow == row && region->startCol == col) {
            endRow = std::min(region->endRow, int(layoutRowHeights.size()) - 1);
            endCol = std::min(region->endCol, int(layoutColumnWidths.size()) - 1);
        }
    double x = 0;
    for (int i = 0; i < col; ++i)
        x += layoutColumnWidths[size_t(i)];
    double y = 0;
    for (int i = 0; i < row; ++i)
        y += layoutRowHeights[size_t(i)];
    double w = 0;
    for (int i = col; i <= endCol; ++i)
        w += layoutColumnWidths[size_t(i)];
    double h = 0;
    for (int i = row; i <= endRow; ++i)
        h += layoutRowHeights[size_t(i)];
    return QRectF(m_gridOrigin + QPointF(x - hScrollOffset, y), QSizeF(w, h));
}

QXInlineCellEditor *QXTableComponentState::inlineCellEditor() const { return m_inlineEditor.data(); }

void QXTableComponentState::positionInlineEditor() {
    if (!m_inlineEditor)
        return;
    if (!inlineEditing) {
        m_inlineEditor->hide();
        return;
    }
    const int row = editingRow.value_or(activeRow);
    const int col = editingCol.value_or(activeCol);
    const auto table = node();
    const auto rect = cellRectInComponent(row, col, true);
    if (!table || !rect || row >= table->rowCount() || col >= table->colCount())
        return;
    const QXCellGridBuild grid = cells().cellGridBuild();
    const QXCellLook look = qxBuildCellLook(*table, row, col, grid, cells().cellSelectionView(), QXTablePaper{});
    QTextCharFormat style;
    style.setFont(look.font);
    style.setForeground(look.textColor);
    m_inlineEditor->setTextStyle(style, qxEditorAlignment(cells().getCellOrColumnAlign(row, col)), grid.text,
                                 QApplication::palette().color(QPalette::Highlight));
    m_inlineEditor->setFrame(QMarginsF(11, 9, 11, 9), look.outlineColor, look.fill);
    // The cell's image stays above the text being edited.
    if (TableCellImageWidget *image = cells().cellImageView(row, col)) {
        const double width = col < int(layoutColumnWidths.size()) ? layoutColumnWidths[size_t(col)] : 140;
        std::weak_ptr<TableCellImageWidget> weak = cellImageViews.value(image->imageId);
        m_inlineEditor->setAbove(sizes.cellImageHeight(image->imageId, width, true), [weak](QPainter &painter, const QRectF &box) {
            if (const auto view = weak.lock())
                view->paint(painter, box);
        });
    } else {
        m_inlineEditor->setAbove(0, nullptr);
    }
    m_inlineEditor->setGeometry(rect->toAlignedRect());
    m_inlineEditor->show();
    m_inlineEditor->raise();
}

namespace {

// The editor made on the first edit of a table, kept for every later one.
QXInlineCellEditor *qxEnsureInlineEditor(QXTableComponentState *state, QPointer<QXInlineCellEditor> &slot) {
    if (slot)
        return slot;
    auto *editor = new QXInlineCellEditor(state->cellEditingController, state);
    editor->hide();
    editor->keyHandler = [state](const QXTableKey &key) { return state->onInlineEditorKeyEvent(key); };
    editor->suggestionsShown = [state] { return state->autocompleteCount && state->autocompleteCount() > 0; };
    editor->onCancel = [state] { state->cancelInlineCellEdit(); };
    editor->onCommit = [state](int dRow, int dCol, TableEdge edge, bool wrap) { state->commitInlineCellEdit(dRow, dCol, edge, wrap); };
    QObject::connect(editor, &QXInlineCellEditor::focusChanged, state, [state](bool has) { state->onInlineEditorFocusChanged(has); });
    // A secondary press on the edited cell is the table's: its cell menu in the editing form.
    editor->onSecondaryPress = [state](const QPointF &global) {
        state->secondaryClickClaimed = true;
        if (state->openCellContextMenu)
            state->openCellContextMenu(global, true);
    };
    QObject::connect(state, &QXTableComponentState::relayoutRequested, editor, [state] {
        state->afterFrame([state] { state->positionInlineEditor(); });
    });
    state->cellEditingController.addListener([state] { state->onInlineEditChanged(); });
    slot = editor;
    state->inlineEditFocusNode = editor;
    return editor;
}

} // namespace

void QXTableComponentState::beginInlineCellEdit(int row, int col, bool selectAll) {
    const auto table = node();
    if (!table || row < 0 || col < 0 || row >= table->rowCount() || col >= table->colCount())
        return;
    startInlineCellEdit(row, col, selectAll, [this] { cellEditingController.loadCell(*contentBeforeEdit); });
}

void QXTableComponentState::beginTypingEdit(const QString &character) {
    const auto table = node();
    if (!table || activeRow < 0 || activeCol < 0 || activeRow >= table->rowCount() || activeCol >= table->colCount())
        return;
    startInlineCellEdit(activeRow, activeCol, false, [this, &character] { cellEditingController.loadPlain(character); });
}

void QXTableComponentState::startInlineCellEdit(int row, int col, bool selectAll, const std::function<void()> &load) {
    const auto table = node();
    if (inlineEditing && (editingRow.value_or(activeRow) != row || editingCol.value_or(activeCol) != col))
        commitInlineCellEdit();
    qxEnsureInlineEditor(this, m_inlineEditor);
    if (auto *h = host())
        h->suspendEditorImeForOverlay(false);
    anchorRow.reset();
    anchorCol.reset();
    activeRow = row;
    activeCol = col;
    inlineEditing = true;
    editingRow = row;
    editingCol = col;
    contentBeforeEdit = table->cellAt(row, col);
    sizes.inlineEditing = true;
    sizes.editingRow = row;
    sizes.editingCol = col;
    sizes.cellEditingController = &cellEditingController;
    if (auto *h = host(); h && h->openCellEdits() && !openCellEditToken)
        openCellEditToken = h->openCellEdits()->open([this] { commitOpenCellEditForFlush(); });
    load();
    {
        // The table stays as laid out: the editor lies over the cell, whose text gives way to
        // its fill. The layout pass measures the edited row again and paints the cell only,
        // unless the row's height or anything else the paint shows changed.
        m_cellsOnlyRepaint = true;
        m_changedCells.push_back({row, col});
        const bool nested = std::exchange(m_inCellsOnlyChange, true);
        const auto endOpen = qScopeGuard([this, nested] { m_inCellsOnlyChange = nested; });
        rebuild();
        positionInlineEditor();
        notifyActiveCell();
        selectThisNode();
    }
    afterFrame([this, selectAll] {
        if (!inlineEditing || !m_inlineEditor)
            return;
        positionInlineEditor();
        m_inlineEditor->setFocus(Qt::OtherFocusReason);
        const int n = int(cellEditingController.text().size());
        cellEditingController.setValue({cellEditingController.text(), selectAll ? 0 : n, n, -1, -1});
    });
}

namespace {

void qxEndEditState(QXTableComponentState *state) {
    state->inlineEditing = false;
    state->editingRow.reset();
    state->editingCol.reset();
    state->sizes.inlineEditing = false;
    state->sizes.editingRow.reset();
    state->sizes.editingCol.reset();
    state->sizes.cellEditingController = nullptr;
    if (state->openCellEditToken) {
        if (auto *h = state->host(); h && h->openCellEdits())
            h->openCellEdits()->close(state->openCellEditToken);
        state->openCellEditToken = 0;
    }
}

} // namespace

void QXTableComponentState::commitInlineCellEdit(int dRow, int dCol, TableEdge edge, bool wrap) {
    if (!inlineEditing)
        return;
    const int row = editingRow.value_or(activeRow);
    const int col = editingCol.value_or(activeCol);
    m_cellsOnlyRepaint = true;
    m_changedCells.push_back({row, col});
    const bool nested = std::exchange(m_inCellsOnlyChange, true);
    const auto endCommit = qScopeGuard([this, nested] { m_inCellsOnlyChange = nested; });
    const folivane::AttributedText content = cellEditingController.commitModel();
    const bool changed = !contentBeforeEdit || !qxCellContentEquals(content, *contentBeforeEdit);
    qxEndEditState(this);
    contentBeforeEdit.reset();
    setFocus(Qt::OtherFocusReason);
    auto *h = host();
    if (changed && h) {
        h->updateCellAttributedText(nodeId(), row, col, content);
        h->markDocumentDirty();
    }
    if (h)
        h->resumeEditorImeAfterOverlay();
    if (m_inlineEditor)
        m_inlineEditor->hide();
    rebuild();
    if (dRow != 0 || dCol != 0)
        moveActiveCell(dRow, dCol, false, wrap, edge);
    else
        selectThisNode();
}

void QXTableComponentState::cancelInlineCellEdit() {
    if (!inlineEditing)
        return;
    setFocus(Qt::OtherFocusReason);
    if (auto *h = host())
        h->resumeEditorImeAfterOverlay();
    qxEndEditState(this);
    if (contentBeforeEdit)
        cellEditingController.loadCell(*contentBeforeEdit);
    contentBeforeEdit.reset();
    if (m_inlineEditor)
        m_inlineEditor->hide();
    rebuild();
    selectThisNode();
}

void QXTableComponentState::commitOpenCellEditForFlush() {
    if (!inlineEditing)
        return;
    const folivane::AttributedText content = cellEditingController.commitModel();
    if (contentBeforeEdit && qxCellContentEquals(content, *contentBeforeEdit))
        return;
    if (auto *h = host()) {
        h->updateCellAttributedText(nodeId(), editingRow.value_or(activeRow), editingCol.value_or(activeCol), content);
        h->markDocumentDirty();
    }
    contentBeforeEdit = content;
}

QXKeyResult QXTableComponentState::onInlineEditorKeyEvent(const QXTableKey &key) {
    using Kind = QXInlineKeyAction::Kind;
    QXInlineEditorState s;
    s.editing = inlineEditing;
    s.suggestionCount = autocompleteCount ? autocompleteCount() : 0;
    s.suggestionsShown = s.suggestionCount > 0;
    s.suggestionIndex = autocompleteIndexNow ? autocompleteIndexNow() : -1;
    s.text = cellEditingController.text();
    s.selectionBase = cellEditingController.value().selectionBase;
    s.selectionExtent = cellEditingController.value().selectionExtent;
    const QXInlineKeyAction action = qxInlineEditorKeyAction(key, s);
    const QXCellEditValue value = cellEditingController.value();
    switch (action.kind) {
    case Kind::none:
        return action.result;
    case Kind::suggestionMove:
        if (moveAutocomplete)
            moveAutocomplete(action.delta);
        return action.result;
    case Kind::insertSuggestion:
        if (insertAutocompleteChoice)
            insertAutocompleteChoice();
        return action.result;
    case Kind::hideSuggestions:
        if (hideAutocomplete)
            hideAutocomplete();
        return action.result;
    case Kind::format: {
        const bool acted = applyCellFormat ? applyCellFormat(action.format) : cellEditingController.toggleStyle(named(action.format));
        return acted ? QXKeyResult::handled : QXKeyResult::ignored;
    }
    case Kind::copy: {
        const auto &model = cellEditingController.model();
        QString markup;
        if (value.selectionValid() && !value.collapsed() && value.selectionEnd() <= model.length())
            markup = qxCellEditText(model.copyText(value.selectionStart(), value.selectionEnd()));
        else
            markup = qxCellEditText(model);
        QGuiApplication::clipboard()->setText(markup);
        return action.result;
    }
    case Kind::cut:
        if (value.selectionValid() && !value.collapsed()) {
            QGuiApplication::clipboard()->setText(value.text.mid(value.selectionStart(), value.selectionEnd() - value.selectionStart()));
            if (m_inlineEditor)
                m_inlineEditor->insertText(QString());
        }
        return action.result;
    case Kind::paste:
        if (pasteInlineCell)
            pasteInlineCell();
        else if (m_inlineEditor)
            m_inlineEditor->insertText(QGuiApplication::clipboard()->text());
        return action.result;
    case Kind::selectAll:
        cellEditingController.setValue({value.text, 0, int(value.text.size()), -1, -1});
        return action.result;
    case Kind::undoInEdit:
        if (contentBeforeEdit && !qxCellContentEquals(cellEditingController.commitModel(), *contentBeforeEdit)) {
            cellEditingController.loadCell(*contentBeforeEdit);
            return action.result;
        }
        commitInlineCellEdit();
        if (auto *h = host())
            h->requestEditorUndo();
        return action.result;
    case Kind::commitThenRedo:
        commitInlineCellEdit();
        if (auto *h = host())
            h->requestEditorRedo();
        return action.result;
    case Kind::commit:
        commitInlineCellEdit(action.dRow, action.dCol, action.edge, action.wrap);
        return action.result;
    case Kind::setSelection:
        cellEditingController.setValue({value.text, action.base, action.extent, -1, -1});
        return action.result;
    case Kind::openMath:
        if (!openMathEditDialogForCell)
            return QXKeyResult::ignored;
        openMathEditDialogForCell();
        return action.result;
    case Kind::openSymbols:
        if (!openSymbolPanelForCell)
            return QXKeyResult::ignored;
        openSymbolPanelForCell();
        return action.result;
    }
    return QXKeyResult::ignored;
}

void QXTableComponentState::onInlineEditChanged() {
    if (!inlineEditing)
        return;
    notifyActiveCell();
    growEditingRowIfNeeded();
    if (cellEditingController.text().startsWith(u'=')) {
        // The referenced cells are tinted while the formula is typed; the colour slots follow
        // the references' order and are not compared.
        const QList<QXFormulaReference> refs = parseFormulaReferences(cellEditingController.text());
        if (!qxFormulaRefsEqual(refs, formulaReferences)) {
            formulaReferences = refs;
            rebuild();
        }
        if (onFormulaTextChanged)
            onFormulaTextChanged();
        return;
    }
    if (formulaRefTimer)
        formulaRefTimer->stop();
    if (hideAutocomplete)
        hideAutocomplete();
    if (!formulaReferences.isEmpty()) {
        formulaReferences.clear();
        rebuild();
    }
}

void QXTableComponentState::growEditingRowIfNeeded() {
    const auto table = node();
    if (!inlineEditing || !table)
        return;
    const int row = editingRow.value_or(activeRow);
    if (row < 0 || row >= int(layoutRowHeights.size()) || int(layoutColumnWidths.size()) != table->colCount())
        return;
    // Measured in the style the grid was laid out in, so that an unchanged height reads as one.
    const QXCellTextStyle &style = m_cellStyle;
    const QXCellTextStyle header = style.withWeight(600);
    const QVariant stored = table->metadata().value(QStringLiteral("rowHeights"));
    const bool explicitHeights = sizes.rowHeightOverrides.has_value() ||
                                 (stored.metaType() == QMetaType::fromType<QVariantList>() && !stored.toList().isEmpty());
    const std::optional<double> floor = explicitHeights ? std::optional<double>(sizes.getRowHeight(*table, row)) : std::optional<double>(0.0);
    const double needed = sizes.measureRowHeight(*table, style, table->colCount(), layoutColumnWidths, header, row, 44, floor);
    if (std::abs(needed - layoutRowHeights[size_t(row)]) > 0.5)
        rebuild();
}

void QXTableComponentState::onInlineEditorFocusChanged(bool hasFocus) {
    if (hasFocus || !inlineEditing)
        return;
    // Looked at once the focus has settled: a dialog of the editor, a drag of the fill handle or
    // of a reference, or a press on the suggestion list keeps the edit open.
    afterFrame([this] {
        if (!inlineEditing || !m_inlineEditor)
            return;
        if (m_inlineEditor->window()->focusWidget() == m_inlineEditor)
            return;
        if (fillDragging || autoFilling || formulaRefDragActive || overlayOpen || autocompletePointerDown)
            return;
        commitInlineCellEdit();
    });
}

} // namespace zd
