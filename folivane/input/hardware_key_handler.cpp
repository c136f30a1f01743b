/*
 * Converts Qt key events and feeds them through the list of keyboard actions until one returns
 * something other than continueExecution. The global keyboard state is refreshed first, because
 * actions read modifiers from there.
 */
#include "folivane/input/hardware_key_handler.h"

#include "folivane/input/focus_node.h"

#include <QKeyEvent>

namespace folivane {

FolivaneHardwareKeyHandler::FolivaneHardwareKeyHandler(
    FocusNode *focusNode, const FolivaneContext *editContext,
    std::function<const std::vector<KeyboardAction> &()> keyboardActions)
    : m_focusNode(focusNode), m_editContext(editContext),
      m_keyboardActions(std::move(keyboardActions)) {}

bool FolivaneHardwareKeyHandler::hasKeyCallback() const { return !m_keyboardActions().empty(); }

KeyEventResult FolivaneHardwareKeyHandler::onKeyPressed(const KeyEvent &keyEvent) {
    // Primary focus is required: while a child widget has the focus, its keys don't run the
    // editor's actions.
    if (!m_focusNode || !m_focusNode->hasPrimaryFocus() || !m_editContext)
        return KeyEventResult::ignored;
    auto instruction = ExecutionInstruction::continueExecution;
    std::size_t index = 0;
    // The size is read on each pass, so a list that shrinks during the run ends the loop instead
    // of being overrun.
    while (instruction == ExecutionInstruction::continueExecution && index < m_keyboardActions().size()) {
        // Copy the action: it may replace the list while it runs.
        const KeyboardAction action = m_keyboardActions()[index];
        instruction = action(*m_editContext, keyEvent);
        ++index;
    }
    // Both blocked and a chain that ran to its end give ignored; only a halt claims the event.
    return instruction == ExecutionInstruction::haltExecution ? KeyEventResult::handled
                                                              : KeyEventResult::ignored;
}

KeyEvent FolivaneHardwareKeyHandler::toKeyEvent(const QKeyEvent *event) {
    KeyEvent keyEvent;
    if (event->type() == QEvent::KeyRelease)
        keyEvent.type = KeyEvent::Type::up;
    else
        keyEvent.type = event->isAutoRepeat() ? KeyEvent::Type::repeat : KeyEvent::Type::down;
    keyEvent.logicalKey = event->key();
    keyEvent.character = event->text();
    return keyEvent;
}

KeyEventResult FolivaneHardwareKeyHandler::onQtKeyEvent(QKeyEvent *event) {
    // Done even when the list is empty, so that modifier state doesn't go stale.
    HardwareKeyboard::instance().updateFrom(event->key(), event->type() != QEvent::KeyRelease,
                                            event->modifiers());
    if (!hasKeyCallback())
        return KeyEventResult::ignored;
    return onKeyPressed(toKeyEvent(event));
}

} // namespace folivane
