#pragma once
// Runs the editor's ordered keyboard actions for every key event that reaches the editor's
// focus node, stopping at the first action that acts or blocks.
#include "folivane/input/keyboard_action.h"

#include <QPointer>

class QKeyEvent;

namespace folivane {

class FocusNode;

enum class KeyEventResult { handled, ignored };

class FolivaneHardwareKeyHandler {
public:
    // `keyboardActions` is read afresh on every step of a run, so a caller may change the
    // list it returns at any time. The handler never takes focus itself.
    FolivaneHardwareKeyHandler(FocusNode *focusNode, const FolivaneContext *editContext,
                               std::function<const std::vector<KeyboardAction> &()> keyboardActions);

    // False when the list is empty: the editor then installs no key callback at all.
    bool hasKeyCallback() const;
    KeyEventResult onKeyPressed(const KeyEvent &keyEvent);

    // A Qt key event: brings the global keyboard state up to date, then runs the chain.
    KeyEventResult onQtKeyEvent(QKeyEvent *event);
    static KeyEvent toKeyEvent(const QKeyEvent *event);

    void setEditContext(const FolivaneContext *editContext) { m_editContext = editContext; }

private:
    QPointer<FocusNode> m_focusNode;
    const FolivaneContext *m_editContext;
    std::function<const std::vector<KeyboardAction> &()> m_keyboardActions;
};

} // namespace folivane
