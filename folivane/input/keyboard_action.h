#pragma once
// The contract of the editor's keyboard actions: each looks at one key event and the
// editor's state and says whether it acted, whether the key must be left alone, or
// whether the key is none of its business.
#include <QString>
#include <Qt>

#include <functional>
#include <vector>

namespace folivane {

struct FolivaneContext;

enum class ExecutionInstruction { continueExecution, haltExecution, blocked };

struct KeyEvent {
    enum class Type { down, repeat, up };
    Type type = Type::down;
    int logicalKey = 0;
    QString character;

    bool isDownOrRepeat() const { return type != Type::up; }
    bool isEnter() const { return logicalKey == Qt::Key_Return || logicalKey == Qt::Key_Enter; }
};

// The global state of the hardware keyboard as of the event being dispatched. Command is
// Qt's Control modifier and the Control key Qt's Meta modifier (Qt's own macOS mapping).
class HardwareKeyboard {
public:
    static HardwareKeyboard &instance();

    Qt::KeyboardModifiers modifiers() const { return m_modifiers; }
    void setModifiers(Qt::KeyboardModifiers modifiers) { m_modifiers = modifiers; }
    // Brings the state up to date with a key event about to be dispatched.
    void updateFrom(int key, bool pressed, Qt::KeyboardModifiers eventModifiers);

    bool isShiftPressed() const { return m_modifiers & Qt::ShiftModifier; }
    bool isAltPressed() const { return m_modifiers & Qt::AltModifier; }
    bool isMetaPressed() const { return m_modifiers & Qt::ControlModifier; }
    bool isControlPressed() const { return m_modifiers & Qt::MetaModifier; }

private:
    Qt::KeyboardModifiers m_modifiers;
};

// True while Command is held: the primary shortcut key of every keyboard action.
bool isPrimaryShortcutKeyPressed();

using KeyboardAction =
    std::function<ExecutionInstruction(const FolivaneContext &editContext, const KeyEvent &keyEvent)>;

// One key combination with an exact state of Control, Shift, Alt and Meta (Command).
struct SingleActivator {
    int trigger = 0;
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;

    bool accepts(const KeyEvent &event, const HardwareKeyboard &keyboard) const;
};

// An action that answers `blocked` for every combination in `activators`, so that they
// leave the editor unconsumed and reach the application's shortcuts.
KeyboardAction ignoreKeyCombos(std::vector<SingleActivator> activators);

} // namespace folivane
