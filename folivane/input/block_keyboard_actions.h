#pragma once
// Keyboard actions of paragraphs, list items, tasks and text blocks: Enter, Shift+Enter,
// Tab, Shift+Tab, Backspace at a block's start, Delete, and the undo and redo keys.
#include "folivane/input/document_keyboard_actions.h"

#include <vector>

namespace folivane {

FOLIVANE_KEY_ACTION(enterToInsertBlockNewline);
FOLIVANE_KEY_ACTION(enterToUnIndentParagraph);
FOLIVANE_KEY_ACTION(enterToInsertNewTask);
FOLIVANE_KEY_ACTION(shiftEnterToInsertNewlineInBlock);
FOLIVANE_KEY_ACTION(tabToIndentParagraph);
FOLIVANE_KEY_ACTION(shiftTabToUnIndentParagraph);
FOLIVANE_KEY_ACTION(tabToIndentListItem);
FOLIVANE_KEY_ACTION(shiftTabToUnIndentListItem);
FOLIVANE_KEY_ACTION(tabToIndentTask);
FOLIVANE_KEY_ACTION(shiftTabToUnIndentTask);
FOLIVANE_KEY_ACTION(backspaceToUnIndentParagraph);
FOLIVANE_KEY_ACTION(backspaceToClearParagraphBlockType);
FOLIVANE_KEY_ACTION(backspaceToUnIndentListItem);
FOLIVANE_KEY_ACTION(backspaceToUnIndentTask);
FOLIVANE_KEY_ACTION(backspaceToConvertTaskToParagraph);
FOLIVANE_KEY_ACTION(deleteDownstreamContentWithDelete);
FOLIVANE_KEY_ACTION(undoWhenCmdZOrCtrlZIsPressed);
FOLIVANE_KEY_ACTION(redoWhenCmdShiftZOrCtrlShiftZIsPressed);
FOLIVANE_KEY_ACTION(doNothingWithEnterOnWeb);
FOLIVANE_KEY_ACTION(doNothingWithBackspaceOnWeb);
FOLIVANE_KEY_ACTION(doNothingWithDeleteOnWeb);
FOLIVANE_KEY_ACTION(doNothingWithCtrlOrCmdAndZOnWeb);

struct WordRange {
    int start;
    int end;
    bool operator==(const WordRange &) const = default;
};

namespace Words {
// The ranges of the words of `text`, separated by U+0020 only.
std::vector<WordRange> calculateAllWordBoundaries(const QString &text);
}

// The editor library's default ordered list for editors that type through the input method.
const std::vector<KeyboardAction> &defaultImeKeyboardActions();

} // namespace folivane
