/*
 * Declares functions of one common shape, so that they can be put into the ordered list of
 * keyboard actions a key handler runs. Each takes the editing context and the key event and
 * answers with an instruction that continues, halts or blocks the chain. Their order in this
 * header means nothing; the order in the list decides which one sees a key first.
 */
#pragma once
// Keyboard actions that act on the document as a whole: caret moves, deletion, clipboard,
// select all, style toggles, scrolling, interaction mode and hand-off to the input method.
#include "folivane/input/keyboard_action.h"

namespace folivane {

// Expands to the full signature, ended by a semicolon for a declaration or by a body for a
// definition. The bodies use the parameter names editContext and keyEvent given here, so renaming
// one means changing them too.
#define FOLIVANE_KEY_ACTION(name) ExecutionInstruction name(const FolivaneContext &editContext, const KeyEvent &keyEvent)

FOLIVANE_KEY_ACTION(toggleInteractionModeWhenCmdOrCtrlPressed);
FOLIVANE_KEY_ACTION(pasteWhenCmdVIsPressed);
FOLIVANE_KEY_ACTION(copyWhenCmdCIsPressed);
FOLIVANE_KEY_ACTION(cutWhenCmdXIsPressed);
FOLIVANE_KEY_ACTION(selectAllWhenCmdAIsPressed);
FOLIVANE_KEY_ACTION(cmdBToToggleBold);
FOLIVANE_KEY_ACTION(cmdIToToggleItalics);
FOLIVANE_KEY_ACTION(deleteDownstreamCharacterWithCtrlDeleteOnMac);
FOLIVANE_KEY_ACTION(scrollOnCtrlOrCmdAndHomeKeyPress);
FOLIVANE_KEY_ACTION(scrollOnCtrlOrCmdAndEndKeyPress);
FOLIVANE_KEY_ACTION(deleteToEndOfLineWithCmdDeleteOnMac);
FOLIVANE_KEY_ACTION(sendKeyEventToMacOs);
FOLIVANE_KEY_ACTION(doNothingWhenThereIsNoSelection);
FOLIVANE_KEY_ACTION(scrollOnPageUpKeyPress);
FOLIVANE_KEY_ACTION(scrollOnPageDownKeyPress);
FOLIVANE_KEY_ACTION(moveUpAndDownWithArrowKeys);
FOLIVANE_KEY_ACTION(moveToStartOrEndOfLineWithArrowKeysOnWeb);
FOLIVANE_KEY_ACTION(doNothingWithLeftRightArrowKeysAtMiddleOfTextOnWeb);
FOLIVANE_KEY_ACTION(moveLeftAndRightWithArrowKeys);
FOLIVANE_KEY_ACTION(moveToLineStartWithHome);
FOLIVANE_KEY_ACTION(moveToLineEndWithEnd);
FOLIVANE_KEY_ACTION(deleteToStartOfLineWithCmdBackspaceOnMac);
FOLIVANE_KEY_ACTION(deleteWordUpstreamWithAltBackspaceOnMac);
FOLIVANE_KEY_ACTION(deleteWordUpstreamWithControlBackspaceOnWindowsAndLinux);
FOLIVANE_KEY_ACTION(deleteUpstreamContentWithBackspace);
FOLIVANE_KEY_ACTION(deleteWordDownstreamWithAltDeleteOnMac);
FOLIVANE_KEY_ACTION(deleteWordDownstreamWithControlDeleteOnWindowsAndLinux);

} // namespace folivane
