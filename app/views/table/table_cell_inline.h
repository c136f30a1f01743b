#pragma once
// The inline editing of one table's cells: the editor over the cell being edited, opening it
// on a cell or on the first typed character, its keys and changes, the edited row growing with
// its text, and committing or cancelling the edit. The state owns it and lends it itself.
#include "views/table/table_component_state.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

class TableInlineEdit {
public:
    explicit TableInlineEdit(TableComponentState &state) : m_state(state) {}
    TableInlineEdit(const TableInlineEdit &) = delete;
    TableInlineEdit &operator=(const TableInlineEdit &) = delete;

    void commitInlineCellEdit(int dRow = 0, int dCol = 0, TableEdge edge = TableEdge::stay, bool wrap = false);
    void cancelInlineCellEdit();
    // Writes the edited cell now and keeps the edit open (a draft flush during an edit).
    void commitOpenCellEditForFlush();
    void beginInlineCellEdit(int row, int col, bool selectAll);
    void beginTypingEdit(const QString &character);
    KeyResult onInlineEditorKeyEvent(const TableKey &key);
    void onInlineEditChanged();
    void growEditingRowIfNeeded();
    void onInlineEditorFocusChanged(bool hasFocus);
    // The editor over the cell being edited (made on the first edit), placed over its cell.
    InlineCellEditor *inlineCellEditor() const;
    void positionInlineEditor();
    std::optional<QRectF> cellRectInComponent(int row, int col, bool spanMerge) const;

private:
    // Opens the inline editor on a cell filled by `load`, the caret at the end or the whole text selected.
    void startInlineCellEdit(int row, int col, bool selectAll, const std::function<void()> &load);

    TableComponentState &m_state;
};

} // namespace zd
