/*
 * Checks the pieces that decide what a key press means before any document is involved. A table
 * feeds key and modifier pairs to the macOS binding lookup and compares the resulting selector
 * names. The other tests cover blocking of key combinations, tracking of held modifiers and the
 * filter for keys that would move focus or scroll. The modifier state sits in one shared keyboard
 * object, so a test that sets it has to clear it again for those that follow.
 */
#include "folivane/input/intent_blocker.h"
#include "folivane/input/keyboard_action.h"
#include "folivane/input/mac_key_bindings.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <cstddef>

using namespace folivane;

// One row of the table: a key with its modifiers and the selectors expected, in order. An empty
// list means the key has no editing binding.
struct BindingCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    QStringList selectors;
};

class MacBindingsTest : public ::testing::TestWithParam<BindingCase> {};

TEST_P(MacBindingsTest, KeyGivesSelectors) {
    const auto &c = GetParam();
    EXPECT_EQ(macEditingSelectorsForKey(c.key, c.modifiers), c.selectors);
}

// Qt on macOS reports Command as ControlModifier and Option as AltModifier.
static const Qt::KeyboardModifiers kCommand = Qt::ControlModifier;
static const Qt::KeyboardModifiers kOption = Qt::AltModifier;
static const Qt::KeyboardModifiers kShiftKey = Qt::ShiftModifier;

// Most rows give one selector, but Option+Up gives two that must run in order: stepping back first
// lets a caret already at a paragraph's start reach the previous paragraph. A plain letter gives
// an empty list, as it is text and no command.
INSTANTIATE_TEST_SUITE_P(
    Table, MacBindingsTest,
    ::testing::Values(
        BindingCase{Qt::Key_Left, {}, {"moveLeft:"}},
        BindingCase{Qt::Key_Right, kShiftKey, {"moveRightAndModifySelection:"}},
        BindingCase{Qt::Key_Left, kOption, {"moveWordLeft:"}},
        BindingCase{Qt::Key_Right, kOption | kShiftKey, {"moveWordRightAndModifySelection:"}},
        BindingCase{Qt::Key_Left, kCommand, {"moveToLeftEndOfLine:"}},
        BindingCase{Qt::Key_Right, kCommand | kShiftKey, {"moveToRightEndOfLineAndModifySelection:"}},
        BindingCase{Qt::Key_Up, {}, {"moveUp:"}},
        BindingCase{Qt::Key_Down, kShiftKey, {"moveDownAndModifySelection:"}},
        BindingCase{Qt::Key_Up, kOption, {"moveBackward:", "moveToBeginningOfParagraph:"}},
        BindingCase{Qt::Key_Down, kOption | kShiftKey, {"moveParagraphForwardAndModifySelection:"}},
        BindingCase{Qt::Key_Up, kCommand, {"moveToBeginningOfDocument:"}},
        BindingCase{Qt::Key_Down, kCommand | kShiftKey, {"moveToEndOfDocumentAndModifySelection:"}},
        BindingCase{Qt::Key_Home, {}, {"moveToLeftEndOfLine:"}},
        BindingCase{Qt::Key_End, kShiftKey, {"moveToRightEndOfLineAndModifySelection:"}},
        BindingCase{Qt::Key_PageDown, {}, {"scrollPageDown:"}},
        BindingCase{Qt::Key_Return, {}, {"insertNewline:"}},
        BindingCase{Qt::Key_Enter, {}, {"insertNewline:"}},
        BindingCase{Qt::Key_Tab, {}, {"insertTab:"}},
        BindingCase{Qt::Key_Backtab, kShiftKey, {"insertBacktab:"}},
        BindingCase{Qt::Key_Backspace, {}, {"deleteBackward:"}},
        BindingCase{Qt::Key_Backspace, kOption, {"deleteWordBackward:"}},
        BindingCase{Qt::Key_Backspace, kCommand, {"deleteToBeginningOfLine:"}},
        BindingCase{Qt::Key_Delete, {}, {"deleteForward:"}},
        BindingCase{Qt::Key_Delete, kOption, {"deleteWordForward:"}},
        BindingCase{Qt::Key_A, {}, {}}));

TEST(KeyboardStateTest, IgnoreKeyCombosNeedsExactModifiers) {
    auto action = ignoreKeyCombos({SingleActivator{Qt::Key_Z, false, false, false, true}});
    // The action never looks at the context.
    alignas(std::max_align_t) static char storage[64];
    // Only a reference is formed from this storage; no context object exists there, so an action
    // that read it would break the test.
    const FolivaneContext *none = reinterpret_cast<const FolivaneContext *>(storage);
    KeyEvent z{KeyEvent::Type::down, Qt::Key_Z, "z"};
    auto &keyboard = HardwareKeyboard::instance();
    keyboard.setModifiers(Qt::ControlModifier);
    EXPECT_EQ(action(*none, z), ExecutionInstruction::blocked);
    // The extra Shift makes the combination differ from the one listed, so the key passes on.
    keyboard.setModifiers(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(action(*none, z), ExecutionInstruction::continueExecution);
    keyboard.setModifiers(Qt::ControlModifier);
    // With the modifiers matching again, only the event type differs: a key release is not
    // blocked.
    z.type = KeyEvent::Type::up;
    EXPECT_EQ(action(*none, z), ExecutionInstruction::continueExecution);
    keyboard.setModifiers({});
}

TEST(KeyboardStateTest, ModifierKeyPressAndReleaseUpdateState) {
    auto &keyboard = HardwareKeyboard::instance();
    // The modifiers passed along describe the state before the event: empty on the press, still
    // holding Control on the release. The result therefore has to follow the key and its
    // direction, not those flags alone.
    keyboard.updateFrom(Qt::Key_Control, true, {});
    EXPECT_TRUE(keyboard.isMetaPressed());
    EXPECT_TRUE(isPrimaryShortcutKeyPressed());
    keyboard.updateFrom(Qt::Key_Control, false, Qt::ControlModifier);
    EXPECT_FALSE(keyboard.isMetaPressed());
}

TEST(IntentBlockerTest, BlocksFocusTraversalAndScrollingKeys) {
    IntentBlocker blocker(appleBlockedIntents);
    EXPECT_TRUE(blocker.blocks(QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier)));
    EXPECT_TRUE(blocker.blocks(QKeyEvent(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier)));
    EXPECT_TRUE(blocker.blocks(QKeyEvent(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier)));
    EXPECT_TRUE(blocker.blocks(QKeyEvent(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier)));
    EXPECT_FALSE(blocker.blocks(QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier)));
    // With no intents listed nothing is blocked, so the blocking above comes from the list passed
    // in.
    IntentBlocker none({});
    EXPECT_FALSE(none.blocks(QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier)));
}
