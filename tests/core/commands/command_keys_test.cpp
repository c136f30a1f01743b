/*
 * Covers the step from a key press to a running command. The first test feeds made-up key events
 * to the matching function and checks the conversion to a Qt key sequence. The second runs
 * handlers the way a user action does and checks that an exception ends in a false result, a toast
 * and a log entry instead of leaving the call. Registry, toast and log are shared instances, so
 * the second test clears the registry at its start and end.
 */
#include "core/commands/command_keys.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/app_toast.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <stdexcept>

namespace zd {
namespace {

// The event is built directly in the caller's variable, without a copy. It carries no text, so
// matching can rest on key and modifiers alone.
QKeyEvent press(int key, Qt::KeyboardModifiers modifiers) { return QKeyEvent(QEvent::KeyPress, key, modifiers); }

TEST(CommandKeys, KeyPressesMatchTheirCombinationsOnly) {
    struct Case {
        KeyCombination combination;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool matches;
    };
    // The four flags after the key are Control, Shift, Alt and Meta, in this order.
    const KeyCombination ctrlS{Qt::Key_S, true, false, false, false};
    const KeyCombination shiftTab{Qt::Key_Tab, false, true, false, false};
    const KeyCombination ctrlShiftTab{Qt::Key_Tab, true, true, false, false};
    const KeyCombination altUp{Qt::Key_Up, false, false, true, false};
    // Modifiers must match exactly: an extra Alt or Shift turns Ctrl+S down, and Meta does not
    // count as Control. The keypad flag is the exception and is ignored, because Qt may set it on
    // arrow keys too.
    const Case cases[] = {
        {ctrlS, Qt::Key_S, Qt::ControlModifier, true},
        {ctrlS, Qt::Key_S, Qt::ControlModifier | Qt::KeypadModifier, true},
        {ctrlS, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, false},
        {ctrlS, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, false},
        {ctrlS, Qt::Key_S, Qt::MetaModifier, false},
        {ctrlS, Qt::Key_D, Qt::ControlModifier, false},
        // Shift+Tab arrives as Backtab, with or without Shift in the modifiers.
        {shiftTab, Qt::Key_Backtab, Qt::ShiftModifier, true},
        {shiftTab, Qt::Key_Backtab, Qt::NoModifier, true},
        {shiftTab, Qt::Key_Tab, Qt::NoModifier, false},
        {ctrlShiftTab, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, true},
        {altUp, Qt::Key_Up, Qt::AltModifier | Qt::KeypadModifier, true},
    };
    for (const Case &c : cases) {
        const QKeyEvent e = press(c.key, c.modifiers);
        // accepts() gets the combination and the raw event, so the Backtab case has to be settled
        // inside it.
        EXPECT_EQ(accepts(c.combination, e), c.matches) << c.key << " " << int(c.modifiers);
    }
    EXPECT_EQ(keySequenceOf(ctrlS), QKeySequence(Qt::CTRL | Qt::Key_S));
    // The sequence names Tab together with Shift, not Backtab; that key appears only in the
    // events.
    EXPECT_EQ(keySequenceOf(ctrlShiftTab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
}

TEST(CommandKeys, AFailingCommandIsToldAndLoggedInsteadOfEndingTheProgram) {
    CommandRegistry &registry = CommandRegistry::instance();
    registry.clear();
    // Binding is enough to run an id; no definition is registered for these.
    registry.bindHandler(QStringLiteral("x.fails"), [] { throw std::runtime_error("the disk is full"); });
    registry.bindHandler(QStringLiteral("x.works"), [] {});
    // The exception stops inside the call, and false is all the caller sees of it.
    EXPECT_FALSE(runCommandFromUser(QStringLiteral("x.fails")));
    ASSERT_TRUE(AppToast::instance().message());
    EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("Operation failed: the disk is full"));
    // The toast shows only the message, so the log entry has to name the command that failed.
    EXPECT_TRUE(DiagnosticLog::instance().entries().last().contains(QStringLiteral("x.fails failed")));
    EXPECT_TRUE(runCommandFromUser(QStringLiteral("x.works")));
    // An id without a handler also gives false, though nothing was thrown.
    EXPECT_FALSE(runCommandFromUser(QStringLiteral("x.unbound")));
    // A thrown int is no std::exception and has no message to show, so it needs a catch of its
    // own; only the start of the toast text is fixed here.
    EXPECT_FALSE(runHandlerFromUser(QStringLiteral("key"), [] { throw 42; }));
    EXPECT_TRUE(AppToast::instance().message()->text.startsWith(QStringLiteral("Operation failed: ")));
    registry.clear();
}

} // namespace
} // namespace zd
