#pragma once
// Key combinations against the keyboard: whether a key press is a command's combination,
// the key sequence a menu shows for it, and running a command the user asked for.
#include "core/commands/command_registry.h"

#include <QKeySequence>

class QKeyEvent;

namespace zd {

// The combination a key press makes (Shift+Tab arrives as Backtab and counts as Tab); the
// keypad and Num Lock play no part.
KeyCombination combinationOf(const QKeyEvent &event);
bool accepts(const KeyCombination &combination, const QKeyEvent &event);
QKeySequence keySequenceOf(const KeyCombination &combination);

// Runs a command from a key press, a palette row or a menu item: a handler that fails is
// logged and the user is told "Operation failed: " and why, instead of the error ending the
// program. False when the id has no handler or its handler failed.
bool runCommandFromUser(const QString &id);
// The same guard around one handler of a key binding.
bool runHandlerFromUser(const QString &what, const CommandHandler &handler);

} // namespace zd
