#pragma once
// The standard macOS text key bindings: which named editing selectors the platform input
// method produces for a key that the editor left unconsumed. Command is Qt's Control
// modifier and the Control key Qt's Meta modifier, as Qt reports them on macOS.
#include <QStringList>
#include <Qt>

namespace folivane {

// The selectors for `key` under `modifiers`, in the order the platform sends them; empty
// when the key is no editing command (typed text, or a combination without a binding).
QStringList macEditingSelectorsForKey(int key, Qt::KeyboardModifiers modifiers);

} // namespace folivane
