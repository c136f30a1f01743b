/*
 * Tracks the modifier keys in one shared state and matches key events against exact combinations.
 * The state has to be updated before an event is dispatched, because activators read modifiers
 * from it and not from the event.
 */
#include "folivane/input/keyboard_action.h"

namespace folivane {

HardwareKeyboard &HardwareKeyboard::instance() {
    static HardwareKeyboard keyboard;
    return keyboard;
}

void HardwareKeyboard::updateFrom(int key, bool pressed, Qt::KeyboardModifiers eventModifiers) {
    Qt::KeyboardModifiers state = eventModifiers & (Qt::ShiftModifier | Qt::ControlModifier |
                                                    Qt::AltModifier | Qt::MetaModifier);
    Qt::KeyboardModifier own = Qt::NoModifier;
    switch (key) {
    case Qt::Key_Shift: own = Qt::ShiftModifier; break;
    case Qt::Key_Control: own = Qt::ControlModifier; break;
    case Qt::Key_Alt: own = Qt::AltModifier; break;
    case Qt::Key_Meta: own = Qt::MetaModifier; break;
    default: break;
    }
    // The modifiers in an event can describe the state before a modifier key's own change. A Shift
    // press that arrives without the Shift flag gets it added, and a Shift release that still
    // carries the flag loses it.
    if (own != Qt::NoModifier)
        state.setFlag(own, pressed);
    m_modifiers = state;
}

bool isPrimaryShortcutKeyPressed() { return HardwareKeyboard::instance().isMetaPressed(); }

bool SingleActivator::accepts(const KeyEvent &event, const HardwareKeyboard &keyboard) const {
    if (event.type == KeyEvent::Type::up || event.logicalKey != trigger)
        return false;
    // All four must match exactly: an activator with just meta set rejects Command+Shift with the
    // same key.
    return keyboard.isControlPressed() == control && keyboard.isShiftPressed() == shift &&
           keyboard.isAltPressed() == alt && keyboard.isMetaPressed() == meta;
}

// The list is moved into the action, so the caller need not keep it. An empty list makes the
// action continue for every key.
KeyboardAction ignoreKeyCombos(std::vector<SingleActivator> activators) {
    return [activators = std::move(activators)](const FolivaneContext &, const KeyEvent &keyEvent) {
        for (const auto &activator : activators) {
            if (activator.accepts(keyEvent, HardwareKeyboard::instance()))
                return ExecutionInstruction::blocked;
        }
        return ExecutionInstruction::continueExecution;
    };
}

} // namespace folivane
