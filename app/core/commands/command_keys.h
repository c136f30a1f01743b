#pragma once
// Key combinations against the keyboard: whether a key press is a command's combination,
// the key sequence a menu shows for it, and running a command the user asked for.
#include "core/commands/command_registry.h"

#include <QKeySequence>
#include <QObject>

#include <functional>

class QKeyEvent;

namespace zd {

// The combination a key press makes (Shift+Tab arrives as Backtab and counts as Tab); the
// keypad and Num Lock play no part.
KeyCombination combinationOf(const QKeyEvent &event);
bool accepts(const KeyCombination &combination, const QKeyEvent &event);
QKeySequence keySequenceOf(const KeyCombination &combination);

// The registry's key bindings of one scope for key presses that the widget holding the
// keyboard left unused: installed on a container (and its window), it sees the presses that
// bubble up to it, so a field, a table or the editor keeps its own keys. The bindings are
// taken anew for every press; auto-repeats are left alone. `blocked` (when given) says that
// something covers the container (a dialog), and no binding runs then. With `exactScope` only
// the scope's own commands are bound (an editor's layer leaves the window-wide ones to the page).
class CommandKeyLayer : public QObject {
public:
    CommandKeyLayer(CommandScope scope, std::function<bool()> blocked, QObject *parent, bool exactScope = false);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CommandScope m_scope;
    std::function<bool()> m_blocked;
    bool m_exactScope = false;
};

// Runs a command from a key press, a palette row or a menu item: a handler that fails is
// logged and the user is told "Operation failed: " and why, instead of the error ending the
// program. False when the id has no handler or its handler failed.
bool runCommandFromUser(const QString &id);
// The same guard around one handler of a key binding.
bool runHandlerFromUser(const QString &what, const CommandHandler &handler);

} // namespace zd
