/*
 * Matches key events against keys and modifiers and turns them into caret moves, deletions,
 * clipboard work, style toggles and scrolling through the input:: helpers and editor requests. The
 * functions are links of an ordered chain: continueExecution hands the same key to the next link,
 * haltExecution consumes it, and blocked ends the chain without claiming the key. Modifier state
 * comes from the global HardwareKeyboard and not from the KeyEvent, so that state has to be up to
 * date before the chain runs. Functions that match the same key with fewer conditions belong after
 * the stricter ones.
 */
#include "folivane/input/document_keyboard_actions.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/editor.h"
#include "folivane/input/context_access.h"

#include <algorithm>
#include <cmath>

namespace folivane {

namespace {

using EI = ExecutionInstruction;

const HardwareKeyboard &hardwareKeyboard() { return HardwareKeyboard::instance(); }

bool hasSelection(const FolivaneContext &c) { return input::composerOf(c).selection().has_value(); }

// Consumes the key only if something happened; otherwise a later action in the chain still gets
// its turn with it.
EI haltIf(bool acted) { return acted ? EI::haltExecution : EI::continueExecution; }

// Extend the selection by one unit, then delete it.
EI rangeDelete(const FolivaneContext &c, bool downstream, CaretUnit unit) {
    // The true argument expands the selection instead of moving the caret alone, so what the move
    // passes over becomes the range to delete.
    const bool moved = downstream ? input::moveCaretDownstream(c, true, unit) : input::moveCaretUpstream(c, true, unit);
    // With no movement there is nothing further to remove in that direction, so the key is left
    // for later actions.
    if (!moved)
        return EI::continueExecution;
    // The affinity repeats the direction of the move, telling the deletion which side it was made
    // towards.
    return haltIf(input::deleteSelection(c, downstream ? TextAffinity::downstream : TextAffinity::upstream));
}

} // namespace

FOLIVANE_KEY_ACTION(toggleInteractionModeWhenCmdOrCtrlPressed) {
    Q_UNUSED(keyEvent)
    auto &composer = input::composerOf(editContext);
    const bool on = composer.isInInteractionMode().value();
    // Both branches that change the mode still return continueExecution: the modifier key is only
    // observed here, and a shortcut built on it must reach the actions that follow.
    if (isPrimaryShortcutKeyPressed() && !on) {
        input::editorOf(editContext).execute(std::make_shared<ChangeInteractionModeRequest>(true));
        return EI::continueExecution;
    }
    if (on)
        input::editorOf(editContext).execute(std::make_shared<ChangeInteractionModeRequest>(false));
    return EI::continueExecution;
}

// Consumes the shortcut whenever there is a selection, whatever the paste itself does; without one
// there is no place to insert, and the key passes on.
FOLIVANE_KEY_ACTION(pasteWhenCmdVIsPressed) {
    if (!keyEvent.isDownOrRepeat() || !isPrimaryShortcutKeyPressed() || keyEvent.logicalKey != Qt::Key_V)
        return EI::continueExecution;
    if (!hasSelection(editContext))
        return EI::continueExecution;
    input::paste(editContext);
    return EI::haltExecution;
}

FOLIVANE_KEY_ACTION(copyWhenCmdCIsPressed) {
    if (!keyEvent.isDownOrRepeat() || !isPrimaryShortcutKeyPressed() || keyEvent.logicalKey != Qt::Key_C)
        return EI::continueExecution;
    const auto selection = input::composerOf(editContext).selection();
    if (!selection)
        return EI::continueExecution;
    // A bare caret has nothing to copy, so the clipboard helper isn't called, yet the shortcut is
    // still consumed below and no later action can take it for something else.
    if (!selection->isCollapsed())
        input::copy(editContext);
    return EI::haltExecution;
}

FOLIVANE_KEY_ACTION(cutWhenCmdXIsPressed) {
    if (!keyEvent.isDownOrRepeat() || !isPrimaryShortcutKeyPressed() || keyEvent.logicalKey != Qt::Key_X)
        return EI::continueExecution;
    const auto selection = input::composerOf(editContext).selection();
    if (!selection)
        return EI::continueExecution;
    // As with copying, a collapsed selection leaves the clipboard helper uncalled but still uses
    // up the key.
    if (!selection->isCollapsed())
        input::cut(editContext);
    return EI::haltExecution;
}

FOLIVANE_KEY_ACTION(selectAllWhenCmdAIsPressed) {
    // With Shift it is another command of the application, not select all.
    if (!keyEvent.isDownOrRepeat() || !isPrimaryShortcutKeyPressed() || keyEvent.logicalKey != Qt::Key_A ||
        hardwareKeyboard().isShiftPressed())
        return EI::continueExecution;
    // The key is consumed only if selectAll reports that it acted.
    return haltIf(input::selectAll(editContext));
}

// Shared body of the bold and italics shortcuts. `attribution` is the name of the style to toggle
// and `key` the Qt key that must accompany the primary shortcut modifier; key releases and a
// missing selection pass through.
static EI toggleStyle(const FolivaneContext &c, const KeyEvent &e, int key, const QString &attribution) {
    if (!e.isDownOrRepeat() || !isPrimaryShortcutKeyPressed() || e.logicalKey != key)
        return EI::continueExecution;
    const auto selection = input::composerOf(c).selection();
    if (!selection)
        return EI::continueExecution;
    // A caret covers no text to restyle, so the toggle goes to the composer's own attributions; an
    // expanded selection has its text toggled instead.
    if (selection->isCollapsed())
        input::toggleComposerAttribution(c, attribution);
    else
        input::toggleAttributionOnSelection(c, attribution);
    return EI::haltExecution;
}

FOLIVANE_KEY_ACTION(cmdBToToggleBold) { return toggleStyle(editContext, keyEvent, Qt::Key_B, QStringLiteral("bold")); }

FOLIVANE_KEY_ACTION(cmdIToToggleItalics) {
    return toggleStyle(editContext, keyEvent, Qt::Key_I, QStringLiteral("italics"));
}

// Needs no selection check of its own: the result of deleteDownstream decides whether the key is
// consumed.
FOLIVANE_KEY_ACTION(deleteDownstreamCharacterWithCtrlDeleteOnMac) {
    if (!keyEvent.isDownOrRepeat() || keyEvent.logicalKey != Qt::Key_Delete || !hardwareKeyboard().isControlPressed())
        return EI::continueExecution;
    return haltIf(input::deleteDownstream(editContext));
}

FOLIVANE_KEY_ACTION(scrollOnCtrlOrCmdAndHomeKeyPress) {
    if (!keyEvent.isDownOrRepeat() || keyEvent.logicalKey != Qt::Key_Home || !isPrimaryShortcutKeyPressed())
        return EI::continueExecution;
    const auto m = input::scrollMetrics(editContext);
    // Without an attached scrollable the extents aren't used, but the key is still consumed.
    if (m.attached)
        input::animateScrollTo(editContext, m.minScrollExtent);
    return EI::haltExecution;
}

FOLIVANE_KEY_ACTION(scrollOnCtrlOrCmdAndEndKeyPress) {
    if (!keyEvent.isDownOrRepeat() || keyEvent.logicalKey != Qt::Key_End || !isPrimaryShortcutKeyPressed())
        return EI::continueExecution;
    const auto m = input::scrollMetrics(editContext);
    // The maximum extent can be infinite while the content's length is unbounded, and an animation
    // needs a finite target, so in that case the key is consumed without scrolling.
    if (m.attached && std::isfinite(m.maxScrollExtent))
        input::animateScrollTo(editContext, m.maxScrollExtent);
    return EI::haltExecution;
}

FOLIVANE_KEY_ACTION(deleteToEndOfLineWithCmdDeleteOnMac) {
    if (!keyEvent.isDownOrRepeat() || !isPrimaryShortcutKeyPressed() || keyEvent.logicalKey != Qt::Key_Delete ||
        !hasSelection(editContext))
        return EI::continueExecution;
    // Deletes from the caret to the line's end by extending the selection downstream by one line
    // unit first.
    return rangeDelete(editContext, true, CaretUnit::line);
}

// Ends the chain for every key that gets this far: the handler stops on blocked but reports the
// event as ignored, so it stays available outside the editor. Anything placed after this action in
// the list is not reached.
FOLIVANE_KEY_ACTION(sendKeyEventToMacOs) {
    Q_UNUSED(editContext) Q_UNUSED(keyEvent)
    return EI::blocked;
}

// Guards the actions listed after it: with no selection, presses and repeats stop here, so those
// actions can count on a selection for them. Key releases pass in either case.
FOLIVANE_KEY_ACTION(doNothingWhenThereIsNoSelection) {
    if (!keyEvent.isDownOrRepeat())
        return EI::continueExecution;
    return hasSelection(editContext) ? EI::continueExecution : EI::haltExecution;
}

FOLIVANE_KEY_ACTION(scrollOnPageUpKeyPress) {
    if (!keyEvent.isDownOrRepeat() || keyEvent.logicalKey != Qt::Key_PageUp)
        return EI::continueExecution;
    const auto m = input::scrollMetrics(editContext);
    // Moves up one viewport but not past the top: with offset 300, viewport 500 and minimum 0, the
    // target is max(-200, 0) = 0.
    if (m.attached)
        input::animateScrollTo(editContext, std::max(m.offset - m.viewportExtent, m.minScrollExtent));
    return EI::haltExecution;
}

FOLIVANE_KEY_ACTION(scrollOnPageDownKeyPress) {
    if (!keyEvent.isDownOrRepeat() || keyEvent.logicalKey != Qt::Key_PageDown)
        return EI::continueExecution;
    const auto m = input::scrollMetrics(editContext);
    // Moves down one viewport, capped at the end: with offset 900, viewport 500 and maximum 1200,
    // the target is min(1400, 1200) = 1200.
    if (m.attached)
        input::animateScrollTo(editContext, std::min(m.offset + m.viewportExtent, m.maxScrollExtent));
    return EI::haltExecution;
}

FOLIVANE_KEY_ACTION(moveUpAndDownWithArrowKeys) {
    if (!keyEvent.isDownOrRepeat() || (keyEvent.logicalKey != Qt::Key_Up && keyEvent.logicalKey != Qt::Key_Down))
        return EI::continueExecution;
    const bool expand = hardwareKeyboard().isShiftPressed();
    const bool up = keyEvent.logicalKey == Qt::Key_Up;
    bool acted;
    // Alt is tested before Meta, so with both held the caret moves by paragraph and not to the
    // document's edge. Shift combines with each of the three cases and extends the selection.
    if (hardwareKeyboard().isAltPressed())
        acted = up ? input::moveCaretUpstream(editContext, expand, CaretUnit::paragraph)
                   : input::moveCaretDownstream(editContext, expand, CaretUnit::paragraph);
    else if (hardwareKeyboard().isMetaPressed())
        acted = up ? input::moveSelectionToBeginningOfDocument(editContext, expand)
                   : input::moveSelectionToEndOfDocument(editContext, expand);
    else
        acted = up ? input::moveCaretUp(editContext, expand) : input::moveCaretDown(editContext, expand);
    return haltIf(acted);
}

// Takes no key: each event goes on to the next action, so listing it has no effect on the chain.
FOLIVANE_KEY_ACTION(moveToStartOrEndOfLineWithArrowKeysOnWeb) {
    Q_UNUSED(editContext) Q_UNUSED(keyEvent)
    return EI::continueExecution;
}

FOLIVANE_KEY_ACTION(doNothingWithLeftRightArrowKeysAtMiddleOfTextOnWeb) {
    Q_UNUSED(editContext) Q_UNUSED(keyEvent)
    return EI::continueExecution;
}

FOLIVANE_KEY_ACTION(moveLeftAndRightWithArrowKeys) {
    if (!keyEvent.isDownOrRepeat() || (keyEvent.logicalKey != Qt::Key_Left && keyEvent.logicalKey != Qt::Key_Right))
        return EI::continueExecution;
    // Meta wins over Alt here, the reverse of the vertical arrows: with both held the move is by
    // line. With neither, it is by one character.
    const CaretUnit unit = hardwareKeyboard().isMetaPressed()  ? CaretUnit::line
                           : hardwareKeyboard().isAltPressed() ? CaretUnit::word
                                                       : CaretUnit::character;
    const bool expand = hardwareKeyboard().isShiftPressed();
    // A move that reports false, as when the caret can't go further, leaves the key unconsumed.
    return haltIf(keyEvent.logicalKey == Qt::Key_Left ? input::moveCaretUpstream(editContext, expand, unit)
                                                      : input::moveCaretDownstream(editContext, expand, unit));
}

FOLIVANE_KEY_ACTION(moveToLineStartWithHome) {
    Q_UNUSED(editContext) Q_UNUSED(keyEvent)
    return EI::continueExecution;
}

FOLIVANE_KEY_ACTION(moveToLineEndWithEnd) {
    Q_UNUSED(editContext) Q_UNUSED(keyEvent)
    return EI::continueExecution;
}

FOLIVANE_KEY_ACTION(deleteToStartOfLineWithCmdBackspaceOnMac) {
    if (!keyEvent.isDownOrRepeat() || !isPrimaryShortcutKeyPressed() || keyEvent.logicalKey != Qt::Key_Backspace ||
        !hasSelection(editContext))
        return EI::continueExecution;
    return rangeDelete(editContext, false, CaretUnit::line);
}

// Has to come before deleteUpstreamContentWithBackspace in the list, because that action ignores
// modifiers and would take Alt+Backspace as a plain Backspace.
FOLIVANE_KEY_ACTION(deleteWordUpstreamWithAltBackspaceOnMac) {
    if (!keyEvent.isDownOrRepeat() || !hardwareKeyboard().isAltPressed() || keyEvent.logicalKey != Qt::Key_Backspace ||
        !hasSelection(editContext))
        return EI::continueExecution;
    return rangeDelete(editContext, false, CaretUnit::word);
}

FOLIVANE_KEY_ACTION(deleteWordUpstreamWithControlBackspaceOnWindowsAndLinux) {
    Q_UNUSED(editContext) Q_UNUSED(keyEvent)
    return EI::continueExecution;
}

// Accepts Backspace with any modifiers held, so the word and line variants only get their chance
// when they are listed ahead of it.
FOLIVANE_KEY_ACTION(deleteUpstreamContentWithBackspace) {
    if (!keyEvent.isDownOrRepeat() || keyEvent.logicalKey != Qt::Key_Backspace)
        return EI::continueExecution;
    return haltIf(input::deleteUpstream(editContext));
}

FOLIVANE_KEY_ACTION(deleteWordDownstreamWithAltDeleteOnMac) {
    if (!keyEvent.isDownOrRepeat() || !hardwareKeyboard().isAltPressed() || keyEvent.logicalKey != Qt::Key_Delete ||
        !hasSelection(editContext))
        return EI::continueExecution;
    // Extends downstream by one word, then deletes the result; at a place where no move is
    // possible the key passes on.
    return rangeDelete(editContext, true, CaretUnit::word);
}

FOLIVANE_KEY_ACTION(deleteWordDownstreamWithControlDeleteOnWindowsAndLinux) {
    Q_UNUSED(editContext) Q_UNUSED(keyEvent)
    return EI::continueExecution;
}

} // namespace folivane
