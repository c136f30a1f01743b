#pragma once
// The table's keys. While no cell is edited the table reacts like a small spreadsheet (move,
// extend, edit, clear, copy, paste, undo, redo, format, add and remove rows); inside the inline
// cell editor its own handler runs first, then the editor's shortcut table, then the field's
// ordinary text editing. Each decision is a plain function of the key and the state it reads;
// the component carries the action out.
#include "views/table/table_navigation.h"

#include <QKeyEvent>
#include <QString>

namespace zd {

// A key event as the table compares it: press or auto-repeat, the logical key, the modifiers
// held, the character it carries.
struct TableKey {
    bool keyDown = true; // press or auto-repeat; a release never acts
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    static TableKey from(const QKeyEvent &event);
    bool shift() const { return modifiers & Qt::ShiftModifier; }
    bool control() const { return modifiers & Qt::ControlModifier; }
    bool command() const { return modifiers & Qt::MetaModifier; }
    bool alt() const { return modifiers & Qt::AltModifier; }
    bool mod() const { return control() || command(); }
    bool keypad() const { return modifiers & Qt::KeypadModifier; }
};

// What the table does with a key while no cell is edited.
struct TableKeyAction {
    enum class Kind {
        ignored,
        swallowed,   // handled, nothing to do
        clearRange,
        move,
        beginEdit,
        format,      // bold, italics or underline over the selected cells
        clearCells,
        copy,
        paste,
        undo,
        redo,
        addRowAfterActive,
        removeActiveRow, // only when the table has more than one row; handled either way
        typingEdit,      // start an edit holding just `text`
    };
    Kind kind = Kind::ignored;
    int dRow = 0;
    int dCol = 0;
    bool extend = false;
    bool wrap = false;
    TableEdge edge = TableEdge::stay;
    QString format; // "bold", "italics", "underline"
    QString text;
    bool operator==(const TableKeyAction &) const = default;
};
// The caller has checked that the document selection lies in this table.
TableKeyAction tableKeyAction(const TableKey &key);

// What the inline cell editor's own handler does with a key.
enum class KeyResult { ignored, handled, skipRemaining };
struct InlineEditorState {
    bool editing = true;
    bool suggestionsShown = false; // the suggestion list is up with at least one entry
    int suggestionCount = 0;
    int suggestionIndex = -1;
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    bool selectionValid() const { return selectionBase >= 0 && selectionExtent >= 0; }
};
struct InlineKeyAction {
    enum class Kind {
        none,
        suggestionMove,    // `delta`
        insertSuggestion,  // the entry at the index
        hideSuggestions,
        format,            // `format`
        copy,              // the selection (or the whole cell) as markup text
        cut,               // the selected plain text, then delete it
        paste,
        selectAll,
        undoInEdit,        // revert to the content at the start, else commit and undo in the editor
        commitThenRedo,
        commit,            // `dRow`, `dCol`, `edge`, `wrap`
        setSelection,      // `base`, `extent`
        openMath,
        openSymbols,
    };
    Kind kind = Kind::none;
    KeyResult result = KeyResult::ignored;
    int delta = 0;
    QString format;
    int dRow = 0;
    int dCol = 0;
    TableEdge edge = TableEdge::stay;
    bool wrap = false;
    int base = 0;
    int extent = 0;
    bool operator==(const InlineKeyAction &) const = default;
};
InlineKeyAction inlineEditorKeyAction(const TableKey &key, const InlineEditorState &state);

// The inline editor's shortcut table, for keys its own handler ignored.
struct InlineShortcut {
    enum class Kind { none, cancel, swallow, deleteBackward, deleteForward, newline, commit };
    Kind kind = Kind::none;
    int dRow = 0;
    int dCol = 0;
    TableEdge edge = TableEdge::stay;
    bool wrap = false;
    bool operator==(const InlineShortcut &) const = default;
};
InlineShortcut inlineEditorShortcut(const TableKey &key, bool suggestionsShown);

class TableComponentState;
// The grid's key press: true when the table took it.
bool tableGridKeyPress(TableComponentState &state, QKeyEvent *event);

} // namespace zd
