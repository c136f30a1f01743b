// The table's keys: the grid's handler in its order of tests, the inline editor's own handler
// and its shortcut table.
#include "views/table/table_keyboard.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

using K = TableKeyAction::Kind;
using IK = InlineKeyAction::Kind;
using SK = InlineShortcut::Kind;

// Builds a key event for the tables below. By default it is a press with no modifiers and no text,
// so a case that depends on a typed character has to pass its text as well, and a release has to
// pass false.
TableKey key(int k, Qt::KeyboardModifiers m = Qt::NoModifier, QString text = {}, bool down = true) {
    TableKey out;
    out.key = k;
    out.modifiers = m;
    out.text = std::move(text);
    out.keyDown = down;
    return out;
}

// Checks the action chosen for each key while the grid has the focus and no cell is being edited.
// The first table compares only the kind of action; the second goes into the details of the moves.
TEST(TableKeys, GridHandlerTestsRowsInOrder) {
    const auto C = Qt::ControlModifier;
    const auto M = Qt::MetaModifier;
    const auto S = Qt::ShiftModifier;
    const auto A = Qt::AltModifier;
    struct Case {
        const char *name;
        TableKey k;
        K kind;
    };
    // Several rows differ by one modifier to fix where a match ends. Enter edits whatever is held,
    // while Control+B formats and Control+Shift+B does nothing. Text decides the last group: a
    // printable character starts typing, also with Alt, a control character such as 7 or 127 is
    // swallowed so that it never becomes cell text, and Control+Q is ignored even though it
    // carries a character.
    const std::vector<Case> cases = {
        {"release never acts", key(Qt::Key_Right, {}, {}, false), K::ignored},
        {"escape", key(Qt::Key_Escape), K::clearRange},
        {"tab", key(Qt::Key_Tab), K::move},
        {"enter with modifiers still edits", key(Qt::Key_Return, C | S), K::beginEdit},
        {"keypad enter", key(Qt::Key_Enter, Qt::KeypadModifier), K::beginEdit},
        {"f2", key(Qt::Key_F2), K::beginEdit},
        {"mod-b", key(Qt::Key_B, C), K::format},
        {"command-i", key(Qt::Key_I, M), K::format},
        {"mod-shift-b ignored", key(Qt::Key_B, C | S), K::ignored},
        {"control-backspace clears", key(Qt::Key_Backspace, C), K::clearCells},
        {"delete clears", key(Qt::Key_Delete), K::clearCells},
        {"copy", key(Qt::Key_C, C), K::copy},
        {"paste", key(Qt::Key_V, M), K::paste},
        {"undo", key(Qt::Key_Z, C), K::undo},
        {"mod-shift-z is redo", key(Qt::Key_Z, C | S), K::redo},
        {"mod-y", key(Qt::Key_Y, C), K::redo},
        {"mod-shift-equal adds a row", key(Qt::Key_Equal, C | S), K::addRowAfterActive},
        {"mod-shift-plus adds a row", key(Qt::Key_Plus, C | S | Qt::KeypadModifier), K::addRowAfterActive},
        {"mod-minus removes a row", key(Qt::Key_Minus, C), K::removeActiveRow},
        {"mod-shift-minus ignored", key(Qt::Key_Minus, C | S), K::ignored},
        {"letter starts typing", key(Qt::Key_A, {}, "a"), K::typingEdit},
        {"alt letter starts typing", key(Qt::Key_A, A, "å"), K::typingEdit},
        {"control letter ignored", key(Qt::Key_Q, C, "\x11"), K::ignored},
        {"control character swallowed", key(Qt::Key_unknown, {}, "\x07"), K::swallowed},
        {"delete character swallowed", key(Qt::Key_unknown, {}, QString(QChar(127))), K::swallowed},
        {"bare shift ignored", key(Qt::Key_Shift, S), K::ignored},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tableKeyAction(c.k).kind, c.kind) << c.name;

    struct MoveCase {
        TableKey k;
        int dRow, dCol;
        bool extend, wrap;
        TableEdge edge;
    };
    // Tab and the arrows differ at the table's border. Tab wraps to the neighbouring row and stays
    // in the table, a plain arrow may leave it, and an arrow with Shift extends the range and
    // therefore stays. Shift+Tab is listed twice because it can arrive as Backtab or as Tab with
    // Shift.
    const std::vector<MoveCase> moves = {
        {key(Qt::Key_Tab), 0, 1, false, true, TableEdge::stay},
        {key(Qt::Key_Backtab, S), 0, -1, false, true, TableEdge::stay},
        {key(Qt::Key_Tab, S), 0, -1, false, true, TableEdge::stay},
        {key(Qt::Key_Left), 0, -1, false, false, TableEdge::exit},
        {key(Qt::Key_Right, S), 0, 1, true, false, TableEdge::stay},
        {key(Qt::Key_Up), -1, 0, false, false, TableEdge::exit},
        {key(Qt::Key_Down, S), 1, 0, true, false, TableEdge::stay},
    };
    for (const MoveCase &m : moves) {
        const TableKeyAction a = tableKeyAction(m.k);
        // The fields checked below describe a move, so a wrong kind ends the test here instead of
        // adding misleading failures.
        ASSERT_EQ(a.kind, K::move) << m.k.key;
        EXPECT_EQ(a.dRow, m.dRow) << m.k.key;
        EXPECT_EQ(a.dCol, m.dCol) << m.k.key;
        EXPECT_EQ(a.extend, m.extend) << m.k.key;
        EXPECT_EQ(a.wrap, m.wrap) << m.k.key;
        EXPECT_EQ(a.edge, m.edge) << m.k.key;
    }
    // Some actions also carry a value: the name of the format to toggle, or the character that
    // begins the typed edit.
    EXPECT_EQ(tableKeyAction(key(Qt::Key_U, C)).format, "underline");
    EXPECT_EQ(tableKeyAction(key(Qt::Key_A, {}, "a")).text, "a");
}

// Checks the handler that sees keys while a cell is being edited. Its answer depends on the
// editor's text, selection and suggestion list as well as on the key, and its result tells whether
// the key goes on to others.
TEST(TableKeys, InlineEditorHandler) {
    const auto C = Qt::ControlModifier;
    const auto S = Qt::ShiftModifier;
    // Base is where the selection began and extent is the moving end; equal values are a plain
    // caret.
    auto state = [](QString text, int base, int extent) {
        InlineEditorState s;
        s.text = std::move(text);
        s.selectionBase = base;
        s.selectionExtent = extent;
        return s;
    };
    struct Case {
        const char *name;
        TableKey k;
        InlineEditorState s;
        IK kind;
        KeyResult result;
        // These default to 0, so only rows that commit or set a selection need to give them. The
        // loop compares dRow and dCol for a commit, and base and extent for a new selection.
        int dRow = 0, dCol = 0, base = 0, extent = 0;
    };
    // The caret stands at the end of "=SU" with three suggestions shown and the first one marked.
    // The next two states are copies that each change one value.
    InlineEditorState suggest = state("=SU", 3, 3);
    suggest.suggestionsShown = true;
    suggest.suggestionCount = 3;
    suggest.suggestionIndex = 0;
    InlineEditorState single = suggest;
    single.suggestionCount = 1;
    // With -1 no suggestion is marked, so Enter has nothing to insert and must be left for the
    // commit shortcut.
    InlineEditorState noIndex = suggest;
    noIndex.suggestionIndex = -1;
    // The selection and text are valid here, so only the editing flag can make the handler ignore
    // the key.
    InlineEditorState closed = state("abc", 1, 1);
    closed.editing = false;
    // Suggestions come first and answer skipRemaining. An arrow commits only at the border of
    // plain text: Left at 0 in "abc" moves one cell left, but at 2 it sets the caret to 1. A
    // selection from 0 to 2 also collapses to 1, one before its extent, and with Shift the base
    // stays and the extent moves. Text beginning with = is never committed by an arrow, so Left at
    // 0 in "=A" stays at 0.
    const std::vector<Case> cases = {
        {"not editing", key(Qt::Key_Left), closed, IK::none, KeyResult::ignored},
        {"release", key(Qt::Key_Left, {}, {}, false), state("abc", 1, 1), IK::none, KeyResult::ignored},
        {"suggestion down", key(Qt::Key_Down), suggest, IK::suggestionMove, KeyResult::skipRemaining},
        {"single suggestion up ignored", key(Qt::Key_Up), single, IK::none, KeyResult::ignored},
        {"enter inserts suggestion", key(Qt::Key_Return), suggest, IK::insertSuggestion, KeyResult::skipRemaining},
        {"tab inserts suggestion", key(Qt::Key_Tab), suggest, IK::insertSuggestion, KeyResult::skipRemaining},
        {"enter without index falls through", key(Qt::Key_Return), noIndex, IK::none, KeyResult::ignored},
        {"escape hides suggestions", key(Qt::Key_Escape), suggest, IK::hideSuggestions, KeyResult::skipRemaining},
        {"escape without suggestions goes on", key(Qt::Key_Escape), state("a", 1, 1), IK::none, KeyResult::ignored},
        {"mod-b", key(Qt::Key_B, C), state("a", 0, 1), IK::format, KeyResult::handled},
        {"copy", key(Qt::Key_C, C), state("a", 0, 1), IK::copy, KeyResult::handled},
        {"cut", key(Qt::Key_X, C), state("a", 1, 1), IK::cut, KeyResult::handled},
        {"paste", key(Qt::Key_V, C), state("a", 1, 1), IK::paste, KeyResult::handled},
        {"select all", key(Qt::Key_A, C), state("a", 1, 1), IK::selectAll, KeyResult::handled},
        {"undo", key(Qt::Key_Z, C), state("a", 1, 1), IK::undoInEdit, KeyResult::handled},
        {"redo", key(Qt::Key_Z, C | S), state("a", 1, 1), IK::commitThenRedo, KeyResult::handled},
        {"up commits upward", key(Qt::Key_Up), state("abc", 1, 1), IK::commit, KeyResult::handled, -1, 0},
        {"down with shift commits", key(Qt::Key_Down, S), state("abc", 1, 1), IK::commit, KeyResult::handled, 1, 0},
        {"up in formula does nothing", key(Qt::Key_Up), state("=A1", 1, 1), IK::none, KeyResult::handled},
        {"left at start commits", key(Qt::Key_Left), state("abc", 0, 0), IK::commit, KeyResult::handled, 0, -1},
        {"right at end commits", key(Qt::Key_Right), state("abc", 3, 3), IK::commit, KeyResult::handled, 0, 1},
        {"invalid selection counts as end", key(Qt::Key_Right), state("abc", -1, -1), IK::commit, KeyResult::handled, 0, 1},
        {"left inside moves", key(Qt::Key_Left), state("abc", 2, 2), IK::setSelection, KeyResult::handled, 0, 0, 1, 1},
        {"left collapses a range to extent-1", key(Qt::Key_Left), state("abc", 0, 2), IK::setSelection, KeyResult::handled, 0, 0, 1, 1},
        {"shift-left extends", key(Qt::Key_Left, S), state("abc", 2, 2), IK::setSelection, KeyResult::handled, 0, 0, 2, 1},
        {"shift-left at start clamps", key(Qt::Key_Left, S), state("abc", 0, 0), IK::setSelection, KeyResult::handled, 0, 0, 0, 0},
        {"formula left at start stays", key(Qt::Key_Left), state("=A", 0, 0), IK::setSelection, KeyResult::handled, 0, 0, 0, 0},
        {"formula right at end stays", key(Qt::Key_Right), state("=A", 2, 2), IK::setSelection, KeyResult::handled, 0, 0, 2, 2},
        {"control-left left to the field", key(Qt::Key_Left, C), state("abc", 2, 2), IK::none, KeyResult::ignored},
        {"alt-right left to the field", key(Qt::Key_Right, Qt::AltModifier), state("abc", 2, 2), IK::none, KeyResult::ignored},
        {"control-m", key(Qt::Key_M, C), state("a", 1, 1), IK::openMath, KeyResult::handled},
        {"command-m ignored", key(Qt::Key_M, Qt::MetaModifier), state("a", 1, 1), IK::none, KeyResult::ignored},
        {"control-semicolon", key(Qt::Key_Semicolon, C), state("a", 1, 1), IK::openSymbols, KeyResult::handled},
        {"letter ignored", key(Qt::Key_A, {}, "a"), state("a", 1, 1), IK::none, KeyResult::ignored},
    };
    for (const Case &c : cases) {
        const InlineKeyAction a = inlineEditorKeyAction(c.k, c.s);
        EXPECT_EQ(a.kind, c.kind) << c.name;
        EXPECT_EQ(a.result, c.result) << c.name;
        if (a.kind == IK::commit) {
            EXPECT_EQ(a.dRow, c.dRow) << c.name;
            EXPECT_EQ(a.dCol, c.dCol) << c.name;
            // All commits in this table come from arrows, and an arrow at the table's border may
            // leave the table.
            EXPECT_EQ(a.edge, TableEdge::exit) << c.name;
        }
        if (a.kind == IK::setSelection) {
            EXPECT_EQ(a.base, c.base) << c.name;
            EXPECT_EQ(a.extent, c.extent) << c.name;
        }
    }
}

// Checks the second step for an edited cell, the shortcuts for keys that the handler above lets
// through. Escape shows the link: with suggestions open the handler hides them, without them it
// ignores the key, and here the key cancels the edit.
TEST(TableKeys, InlineEditorShortcutTable) {
    const auto S = Qt::ShiftModifier;
    const auto A = Qt::AltModifier;
    struct Case {
        const char *name;
        TableKey k;
        // Whether the suggestion list is open. While it is, Enter and Tab belong to the list, so
        // they must give no shortcut here or the cell would be committed instead.
        bool suggestions;
        InlineShortcut expected;
    };
    // Empty braces mean that no shortcut is bound, which is different from swallow, where the key
    // is taken and nothing happens. Enter commits and moves one row down, adding a row at the end,
    // while Tab moves sideways, wraps and adds none. Shift or Alt turns Enter into a line break,
    // Control leaves it unbound, and the keypad modifier makes no difference.
    const std::vector<Case> cases = {
        {"escape cancels", key(Qt::Key_Escape), false, {SK::cancel}},
        {"down swallowed", key(Qt::Key_Down), false, {SK::swallow}},
        {"backspace", key(Qt::Key_Backspace), false, {SK::deleteBackward}},
        {"delete", key(Qt::Key_Delete), false, {SK::deleteForward}},
        {"shift-enter newline", key(Qt::Key_Return, S), false, {SK::newline}},
        {"alt keypad enter newline", key(Qt::Key_Enter, A | Qt::KeypadModifier), false, {SK::newline}},
        {"enter commits down adding rows", key(Qt::Key_Return), false, {SK::commit, 1, 0, TableEdge::addRow, false}},
        {"keypad enter commits", key(Qt::Key_Enter, Qt::KeypadModifier), false, {SK::commit, 1, 0, TableEdge::addRow, false}},
        {"tab commits right wrapping", key(Qt::Key_Tab), false, {SK::commit, 0, 1, TableEdge::stay, true}},
        {"shift-tab commits left wrapping", key(Qt::Key_Backtab, S), false, {SK::commit, 0, -1, TableEdge::stay, true}},
        {"enter while suggestions shown", key(Qt::Key_Return), true, {}},
        {"tab while suggestions shown", key(Qt::Key_Tab), true, {}},
        {"control-enter not bound", key(Qt::Key_Return, Qt::ControlModifier), false, {}},
        {"control-escape not bound", key(Qt::Key_Escape, Qt::ControlModifier), false, {}},
        {"release", key(Qt::Key_Escape, {}, {}, false), false, {}},
    };
    // The whole shortcut is compared, so values a row leaves out must have their defaults in the
    // result too.
    for (const Case &c : cases)
        EXPECT_EQ(inlineEditorShortcut(c.k, c.suggestions), c.expected) << c.name;
}

} // namespace
} // namespace zd
