/*
 * Maps Enter, Tab, Backspace, Delete and the undo and redo keys to editing actions, and lists the
 * default order of keyboard actions. An action tests the key, then the modifiers, selection and
 * node it needs, and returns continueExecution to leave the key to later actions. Otherwise it
 * sends a request to the editor through run, or calls a helper in input, and halts. Several
 * actions accept the same key, so narrow ones have to stand before general ones in the list.
 */
#include "folivane/input/block_keyboard_actions.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/input/context_access.h"
#include "folivane/model/mutable_document.h"

namespace folivane {

namespace {

using EI = ExecutionInstruction;

const HardwareKeyboard &keyboard() { return HardwareKeyboard::instance(); }

// Key repeats count, so holding the key repeats the action. Modifiers are not looked at.
bool isBackspace(const KeyEvent &e) { return e.isDownOrRepeat() && e.logicalKey == Qt::Key_Backspace; }
// Qt can report Shift+Tab as Key_Backtab, so both keys are accepted here. The callers tell the
// direction from the keyboard's Shift state instead of from the key.
bool isTab(const KeyEvent &e) {
    return e.isDownOrRepeat() && (e.logicalKey == Qt::Key_Tab || e.logicalKey == Qt::Key_Backtab);
}

// The node holding both ends of the selection, or null.
DocumentNodePtr sameNode(const FolivaneContext &c) {
    // An expanded selection is accepted as long as it stays within one node, so Tab can act on a
    // block that has part of its text selected.
    const auto selection = input::composerOf(c).selection();
    if (!selection || selection->base().nodeId() != selection->extent().nodeId())
        return nullptr;
    return input::documentOf(c).getNodeById(selection->extent().nodeId());
}

// The extent's node of a collapsed selection, or null.
DocumentNodePtr collapsedNode(const FolivaneContext &c) {
    // Callers use this where a caret is required; an expanded selection gives null even when it
    // lies in a single node.
    const auto selection = input::composerOf(c).selection();
    if (!selection || !selection->isCollapsed())
        return nullptr;
    return input::documentOf(c).getNodeById(selection->extent().nodeId());
}

// Tests the extent and ignores the base, so whether the selection is collapsed is for the caller
// to check. A missing selection or a non-text position gives false.
bool extentAtOffsetZero(const FolivaneContext &c) {
    const auto selection = input::composerOf(c).selection();
    if (!selection || !selection->extent().nodePosition().isText())
        return false;
    return selection->extent().nodePosition().asText().offset() < 1;
}

// Halts whatever effect the request has, so callers must finish their checks before coming here;
// afterwards the key can no longer be passed on.
EI run(const FolivaneContext &c, EditRequestPtr request) {
    input::editorOf(c).execute(EditRequests{std::move(request)});
    return EI::haltExecution;
}

} // namespace

// The general Enter action: it checks neither Shift nor the selection nor the node type. It has to
// come after the narrower Enter actions, which would otherwise not get the key.
FOLIVANE_KEY_ACTION(enterToInsertBlockNewline) {
    if (!keyEvent.isDownOrRepeat() || !keyEvent.isEnter())
        return EI::continueExecution;
    // The id for the node that may be created is generated here, once for each key press or
    // repeat, and travels with the request.
    return run(editContext, std::make_shared<InsertNewlineAtCaretRequest>(Editor::createNodeId()));
}

// Enter in an empty, indented paragraph takes back indentation instead of adding a block. At
// indent 0, or once there is text, the key goes on to the newline actions.
FOLIVANE_KEY_ACTION(enterToUnIndentParagraph) {
    if (!keyEvent.isDownOrRepeat() || !keyEvent.isEnter())
        return EI::continueExecution;
    auto paragraph = nodeAs<ParagraphNode>(collapsedNode(editContext));
    if (!paragraph || paragraph->indent() == 0 || !paragraph->text().isEmpty())
        return EI::continueExecution;
    return run(editContext, std::make_shared<UnIndentParagraphRequest>(paragraph->id()));
}

// Sends the same kind of request as enterToInsertBlockNewline, but claims the key just for a caret
// in a task.
FOLIVANE_KEY_ACTION(enterToInsertNewTask) {
    if (!keyEvent.isDownOrRepeat() || !keyEvent.isEnter())
        return EI::continueExecution;
    if (!nodeAs<TaskNode>(collapsedNode(editContext)))
        return EI::continueExecution;
    return run(editContext, std::make_shared<InsertNewlineAtCaretRequest>(Editor::createNodeId()));
}

// The two actions that insert a block newline or a new task do not test Shift, so this one must
// precede them or Shift+Enter would start a new block.
FOLIVANE_KEY_ACTION(shiftEnterToInsertNewlineInBlock) {
    if (!keyEvent.isDownOrRepeat() || !keyEvent.isEnter() || !keyboard().isShiftPressed())
        return EI::continueExecution;
    return run(editContext, std::make_shared<InsertSoftNewlineAtCaretRequest>());
}

// Shift is excluded because isTab accepts both directions. No upper limit for the indent is
// checked here.
FOLIVANE_KEY_ACTION(tabToIndentParagraph) {
    if (!isTab(keyEvent) || keyboard().isShiftPressed())
        return EI::continueExecution;
    auto paragraph = nodeAs<ParagraphNode>(sameNode(editContext));
    if (!paragraph)
        return EI::continueExecution;
    return run(editContext, std::make_shared<IndentParagraphRequest>(paragraph->id()));
}

FOLIVANE_KEY_ACTION(shiftTabToUnIndentParagraph) {
    if (!isTab(keyEvent) || !keyboard().isShiftPressed())
        return EI::continueExecution;
    auto paragraph = nodeAs<ParagraphNode>(sameNode(editContext));
    // At indent 0 there is nothing to take back, so the key is left to later actions.
    if (!paragraph || paragraph->indent() == 0)
        return EI::continueExecution;
    return run(editContext, std::make_shared<UnIndentParagraphRequest>(paragraph->id()));
}

FOLIVANE_KEY_ACTION(tabToIndentListItem) {
    if (!isTab(keyEvent) || keyboard().isShiftPressed())
        return EI::continueExecution;
    // The helper finds the list item itself and reports whether it handled the key; false passes
    // Tab on.
    return input::indentListItem(editContext) ? EI::haltExecution : EI::continueExecution;
}

FOLIVANE_KEY_ACTION(shiftTabToUnIndentListItem) {
    if (!isTab(keyEvent) || !keyboard().isShiftPressed())
        return EI::continueExecution;
    return input::unindentListItem(editContext) ? EI::haltExecution : EI::continueExecution;
}

FOLIVANE_KEY_ACTION(tabToIndentTask) {
    if (!isTab(keyEvent) || keyboard().isShiftPressed())
        return EI::continueExecution;
    auto task = nodeAs<TaskNode>(sameNode(editContext));
    if (!task)
        return EI::continueExecution;
    auto previous = nodeAs<TaskNode>(input::documentOf(editContext).getNodeBefore(*task));
    // A task may end up at most one level deeper than the task directly before it. If that one has
    // indent 1, a task at 0 or 1 may be indented, but one at 2 may not. Without a task directly
    // before it, Tab is passed on.
    if (!previous || task->indent() > previous->indent())
        return EI::continueExecution;
    return run(editContext, std::make_shared<IndentTaskRequest>(task->id()));
}

FOLIVANE_KEY_ACTION(shiftTabToUnIndentTask) {
    if (!isTab(keyEvent) || !keyboard().isShiftPressed())
        return EI::continueExecution;
    auto task = nodeAs<TaskNode>(sameNode(editContext));
    if (!task || task->indent() == 0)
        return EI::continueExecution;
    return run(editContext, std::make_shared<UnIndentTaskRequest>(task->id()));
}

// Stands before backspaceToClearParagraphBlockType in the default list, so Backspace at the start
// of an indented paragraph reduces the indent before the block type is touched.
FOLIVANE_KEY_ACTION(backspaceToUnIndentParagraph) {
    if (!isBackspace(keyEvent))
        return EI::continueExecution;
    auto paragraph = nodeAs<ParagraphNode>(sameNode(editContext));
    if (!paragraph || !extentAtOffsetZero(editContext) || paragraph->indent() == 0)
        return EI::continueExecution;
    return run(editContext, std::make_shared<UnIndentParagraphRequest>(paragraph->id()));
}

FOLIVANE_KEY_ACTION(backspaceToClearParagraphBlockType) {
    if (!isBackspace(keyEvent))
        return EI::continueExecution;
    auto paragraph = nodeAs<ParagraphNode>(collapsedNode(editContext));
    if (!paragraph || !extentAtOffsetZero(editContext))
        return EI::continueExecution;
    // When the conversion reports false, Backspace continues to the later actions, among them
    // deleteUpstreamContentWithBackspace.
    return input::convertToParagraph(editContext) ? EI::haltExecution : EI::continueExecution;
}

FOLIVANE_KEY_ACTION(backspaceToUnIndentListItem) {
    if (!isBackspace(keyEvent))
        return EI::continueExecution;
    // Away from the start of the item the key must pass through, or ordinary deletion inside the
    // text would change the item's level.
    if (!nodeAs<ListItemNode>(collapsedNode(editContext)) || !extentAtOffsetZero(editContext))
        return EI::continueExecution;
    return input::unindentListItem(editContext) ? EI::haltExecution : EI::continueExecution;
}

FOLIVANE_KEY_ACTION(backspaceToUnIndentTask) {
    if (!isBackspace(keyEvent))
        return EI::continueExecution;
    auto task = nodeAs<TaskNode>(sameNode(editContext));
    if (!task || !extentAtOffsetZero(editContext) || task->indent() == 0)
        return EI::continueExecution;
    return run(editContext, std::make_shared<UnIndentTaskRequest>(task->id()));
}

// Does not test the indent itself. It relies on backspaceToUnIndentTask running first, so that an
// indented task loses its indent before it is converted.
FOLIVANE_KEY_ACTION(backspaceToConvertTaskToParagraph) {
    if (!isBackspace(keyEvent))
        return EI::continueExecution;
    auto node = collapsedNode(editContext);
    if (!nodeAs<TaskNode>(node) || !extentAtOffsetZero(editContext))
        return EI::continueExecution;
    return run(editContext, std::make_shared<DeleteUpstreamAtBeginningOfNodeRequest>(node));
}

// Ignores modifiers, so the actions for Delete with Alt, Control or Cmd must come earlier in the
// list; this one would otherwise take their key.
FOLIVANE_KEY_ACTION(deleteDownstreamContentWithDelete) {
    if (!keyEvent.isDownOrRepeat() || keyEvent.logicalKey != Qt::Key_Delete)
        return EI::continueExecution;
    return input::deleteDownstream(editContext) ? EI::haltExecution : EI::continueExecution;
}

FOLIVANE_KEY_ACTION(undoWhenCmdZOrCtrlZIsPressed) {
    Q_UNUSED(editContext)
    if (keyEvent.isDownOrRepeat() && keyEvent.logicalKey == Qt::Key_Z && isPrimaryShortcutKeyPressed() &&
        !keyboard().isShiftPressed())
        return EI::haltExecution;
    return EI::continueExecution;
}

// Requires Shift where the undo action above requires its absence, so one event cannot match both
// and their relative order does not matter.
FOLIVANE_KEY_ACTION(redoWhenCmdShiftZOrCtrlShiftZIsPressed) {
    Q_UNUSED(editContext)
    if (keyEvent.isDownOrRepeat() && keyEvent.logicalKey == Qt::Key_Z && isPrimaryShortcutKeyPressed() &&
        keyboard().isShiftPressed())
        return EI::haltExecution;
    return EI::continueExecution;
}

// This action and the three after it pass every event on, so their entries in the default list
// leave the outcome to the actions that follow.
FOLIVANE_KEY_ACTION(doNothingWithEnterOnWeb) {
    Q_UNUSED(editContext) Q_UNUSED(keyEvent)
    return EI::continueExecution;
}
FOLIVANE_KEY_ACTION(doNothingWithBackspaceOnWeb) {
    Q_UNUSED(editContext) Q_UNUSED(keyEvent)
    return EI::continueExecution;
}
FOLIVANE_KEY_ACTION(doNothingWithDeleteOnWeb) {
    Q_UNUSED(editContext) Q_UNUSED(keyEvent)
    return EI::continueExecution;
}
FOLIVANE_KEY_ACTION(doNothingWithCtrlOrCmdAndZOnWeb) {
    Q_UNUSED(editContext) Q_UNUSED(keyEvent)
    return EI::continueExecution;
}

std::vector<WordRange> Words::calculateAllWordBoundaries(const QString &text) {
    std::vector<WordRange> words;
    int index = 0;
    const int length = int(text.size());
    while (index < length) {
        if (text.at(index) == QLatin1Char(' ')) {
            ++index;
            continue;
        }
        // Here index stands on a character other than a space, so the range pushed below has at
        // least one character.
        int start = index;
        while (start > 0 && text.at(start - 1) != QLatin1Char(' '))
            --start;
        int end = index;
        while (end < length && text.at(end) != QLatin1Char(' '))
            ++end;
        words.push_back({start, end});
        // The extra 1 steps over the space that ended the word. In "ab  cd" the first range is 0
        // to 2 and index becomes 3; the second space is skipped above, and the next range is 4 to
        // 6.
        index += (end - start) + 1;
    }
    return words;
}

const std::vector<KeyboardAction> &defaultImeKeyboardActions() {
    // Built on the first call and shared by later ones, so callers get a reference to a constant
    // list and must copy it to change the order. Moving an entry can change behavior: the
    // Backspace actions for block starts precede general deletion, and enterToInsertBlockNewline
    // comes last of the Enter actions.
    static const std::vector<KeyboardAction> actions = {
        toggleInteractionModeWhenCmdOrCtrlPressed,
        pasteWhenCmdVIsPressed,
        copyWhenCmdCIsPressed,
        cutWhenCmdXIsPressed,
        undoWhenCmdZOrCtrlZIsPressed,
        redoWhenCmdShiftZOrCtrlShiftZIsPressed,
        selectAllWhenCmdAIsPressed,
        cmdBToToggleBold,
        cmdIToToggleItalics,
        backspaceToUnIndentListItem,
        backspaceToUnIndentParagraph,
        backspaceToUnIndentTask,
        backspaceToConvertTaskToParagraph,
        backspaceToClearParagraphBlockType,
        doNothingWithBackspaceOnWeb,
        doNothingWithCtrlOrCmdAndZOnWeb,
        tabToIndentTask,
        shiftTabToUnIndentTask,
        tabToIndentParagraph,
        shiftTabToUnIndentParagraph,
        enterToUnIndentParagraph,
        deleteDownstreamCharacterWithCtrlDeleteOnMac,
        scrollOnCtrlOrCmdAndHomeKeyPress,
        scrollOnCtrlOrCmdAndEndKeyPress,
        shiftEnterToInsertNewlineInBlock,
        deleteToEndOfLineWithCmdDeleteOnMac,
        sendKeyEventToMacOs,
        doNothingWhenThereIsNoSelection,
        scrollOnPageUpKeyPress,
        scrollOnPageDownKeyPress,
        moveUpAndDownWithArrowKeys,
        moveToStartOrEndOfLineWithArrowKeysOnWeb,
        doNothingWithLeftRightArrowKeysAtMiddleOfTextOnWeb,
        moveLeftAndRightWithArrowKeys,
        moveToLineStartWithHome,
        moveToLineEndWithEnd,
        doNothingWithEnterOnWeb,
        enterToInsertNewTask,
        enterToInsertBlockNewline,
        tabToIndentListItem,
        shiftTabToUnIndentListItem,
        deleteToStartOfLineWithCmdBackspaceOnMac,
        deleteWordUpstreamWithAltBackspaceOnMac,
        deleteWordUpstreamWithControlBackspaceOnWindowsAndLinux,
        deleteUpstreamContentWithBackspace,
        deleteWordDownstreamWithAltDeleteOnMac,
        deleteWordDownstreamWithControlDeleteOnWindowsAndLinux,
        doNothingWithDeleteOnWeb,
        deleteDownstreamContentWithDelete,
    };
    return actions;
}

} // namespace folivane
