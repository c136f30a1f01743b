#include "folivane/input/intent_blocker.h"
#include "folivane/input/keyboard_action.h"
#include "folivane/input/mac_key_bindings.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <cstddef>

using namespace folivane;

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

static const Qt::KeyboardModifiers kCmd = Qt::ControlModifier;
static const Qt::KeyboardModifiers kOpt = Qt::AltModifier;
static const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

INSTANTIATE_TEST_SUITE_P(
    Table, MacBindingsTest,
    ::testing::Values(
        BindingCase{Qt::Key_Left, {}, {"moveLeft:"}},
        BindingCase{Qt::Key_Right, kShift, {"moveRightAndModifySelection:"}},
        BindingCase{Qt::Key_Left, kOpt, {"moveWordLeft:"}},
        BindingCase{Qt::Key_Right, kOpt | kShift, {"moveWordRightAndModifySelection:"}},
        BindingCase{Qt::Key_Left, kCmd, {"moveToLeftEndOfLine:"}},
        BindingCase{Qt::Key_Right, kCmd | kShift, {"moveToRightEndOfLineAndModifySelection:"}},
        BindingCase{Qt::Key_Up, {}, {"moveUp:"}},
        BindingCase{Qt::Key_Down, kShift, {"moveDownAndModifySelection:"}},
        BindingCase{Qt::Key_Up, kOpt, {"moveBackward:", "moveToBeginningOfParagraph:"}},
        BindingCase{Qt::Key_Down, kOpt | kShift, {"moveParagraphForwardAndModifySelection:"}},
        BindingCase{Qt::Key_Up, kCmd, {"moveToBeginningOfDocument:"}},
        BindingCase{Qt::Key_Down, kCmd | kShift, {"moveToEndOfDocumentAndModifySelection:"}},
        BindingCase{Qt::Key_Home, {}, {"moveToLeftEndOfLine:"}},
        BindingCase{Qt::Key_End, kShift, {"moveToRightEndOfLineAndModifySelection:"}},
        BindingCase{Qt::Key_PageDown, {}, {"scrollPageDown:"}},
        BindingCase{Qt::Key_Return, {}, {"insertNewline:"}},
        BindingCase{Qt::Key_Enter, {}, {"insertNewline:"}},
        BindingCase{Qt::Key_Tab, {}, {"insertTab:"}},
        BindingCase{Qt::Key_Backtab, kShift, {"insertBacktab:"}},
        BindingCase{Qt::Key_Backspace, {}, {"deleteBackward:"}},
        BindingCase{Qt::Key_Backspace, kOpt, {"deleteWordBackward:"}},
        BindingCase{Qt::Key_Backspace, kCmd, {"deleteToBeginningOfLine:"}},
        BindingCase{Qt::Key_Delete, {}, {"deleteForward:"}},
        BindingCase{Qt::Key_Delete, kOpt, {"deleteWordForward:"}},
        BindingCase{Qt::Key_A, {}, {}}));

TEST(KeyboardStateTest, IgnoreKeyCombosNeedsExactModifiers) {
    auto action = ignoreKeyCombos({SingleActivator{Qt::Key_Z, false, false, false, true}});
    // The action never looks at the context.
    alignas(std::max_align_t) static char storage[64];
    const FolivaneContext *none = reinterpret_cast<const FolivaneContext *>(storage);
    KeyEvent z{KeyEvent::Type::down, Qt::Key_Z, "z"};
    auto &keyboard = HardwareKeyboard::instance();
    keyboard.setModifiers(Qt::ControlModifier);
    EXPECT_EQ(action(*none, z), ExecutionInstruction::blocked);
    keyboard.setModifiers(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(action(*none, z), ExecutionInstruction::continueExecution);
    keyboard.setModifiers(Qt::ControlModifier);
    z.type = KeyEvent::Type::up;
    EXPECT_EQ(action(*none, z), ExecutionInstruction::continueExecution);
    keyboard.setModifiers({});
}

TEST(KeyboardStateTest, ModifierKeyPressAndReleaseUpdateState) {
    auto &keyboard = HardwareKeyboard::instance();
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
    IntentBlocker none({});
    EXPECT_FALSE(none.blocks(QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier)));
}
