/*
 * Sends key events through the hardware key handler and checks both its answer and the effect on
 * the document. The handler walks a list of actions until one of them stops the walk, and reports
 * whether the key was handled or should go on to the input method. The fixture builds a fresh
 * editor around each document and gives the handler a focused widget, since without primary focus
 * the actions do not run. Table rows exercise the default action list, while separate tests use
 * small lists of their own or follow interaction mode. A last test covers word boundaries.
 */
#include "folivane/editor/common_editor_operations.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/default_editor.h"
#include "folivane/input/block_keyboard_actions.h"
#include "folivane/input/focus_node.h"
#include "folivane/input/hardware_key_handler.h"
#include "folivane/model/document_dump.h"
#include "folivane/model/mutable_document.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

using namespace folivane;

using folivane::testing::paragraph;
using folivane::testing::task;
using folivane::testing::item;
using folivane::testing::at;

namespace {

// One key press on one document. A result of handled with an empty dump means the key is consumed
// without any visible effect, as for command+z here.
struct ChainCase {
    const char *name;
    std::vector<DocumentNodePtr> nodes;
    DocumentSelection selection;
    int key;
    Qt::KeyboardModifiers modifiers;
    KeyEventResult expected;
    QString expectedDump; // empty: document and selection unchanged
};

// Members are destroyed in reverse order, so the operations and the editor go before the composer
// and document they work on, and the focus node goes before its widget.
class KeyChainTest : public ::testing::TestWithParam<ChainCase> {
protected:
    QWidget widget;
    std::unique_ptr<FocusNode> focus;
    std::shared_ptr<MutableDocument> document;
    std::shared_ptr<MutableDocumentComposer> composer;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<CommonEditorOperations> ops;
    FolivaneContext context;

    void SetUp() override {
        widget.setFocusPolicy(Qt::StrongFocus);
        widget.show();
        // A widget holds keyboard focus only while its window is active, so activation comes
        // before setFocus().
        QApplication::setActiveWindow(&widget);
        widget.setFocus();
        focus = std::make_unique<FocusNode>(&widget);
    }

    // Builds the parts in order of dependence: the operations take references to the other three,
    // and the context holds plain pointers to them. The context therefore has to be filled again
    // whenever these objects are replaced.
    void open(std::vector<DocumentNodePtr> nodes, const DocumentSelection &selection) {
        document = std::make_shared<MutableDocument>(std::move(nodes));
        composer = std::make_shared<MutableDocumentComposer>();
        editor = createDefaultDocumentEditor(composer, document, ImageUrlProbe());
        ops = std::make_unique<CommonEditorOperations>(*editor, *document, *composer, DocumentLayoutResolver{});
        context = FolivaneContext{editor.get(), document.get(), {}, composer.get(), nullptr, ops.get()};
        // Sets the starting selection through the editor, by the same request route that other
        // edits take.
        editor->execute(std::make_shared<ChangeSelectionRequest>(selection, SelectionChangeType::placeCaret));
    }

    // Hands the event straight to the handler, bypassing Qt's dispatch, so the returned value is
    // the handler's own answer.
    KeyEventResult press(FolivaneHardwareKeyHandler &handler, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return handler.onQtKeyEvent(&event);
    }
};

} // namespace

TEST_P(KeyChainTest, DefaultListActsOrPassesKeyOn) {
    const auto &c = GetParam();
    open(c.nodes, c.selection);
    // Taken after the selection is set, so for rows with an empty expected dump it is the exact
    // text and caret that must remain.
    const QString before = dumpDocument(*document, composer->selection());
    FolivaneHardwareKeyHandler handler(focus.get(), &context,
                                       []() -> const std::vector<KeyboardAction> & { return defaultImeKeyboardActions(); });
    EXPECT_EQ(press(handler, c.key, c.modifiers), c.expected) << c.name;
    const QString after = dumpDocument(*document, composer->selection());
    EXPECT_EQ(after, c.expectedDump.isEmpty() ? before : c.expectedDump) << c.name;
    // Rows with modifiers send no release, so the shared keyboard state is cleared here before the
    // next case.
    HardwareKeyboard::instance().setModifiers({});
}

// Neighbouring rows differ in one condition to show where an action stops applying. Tab indents a
// task only below another task, so "b" under "a" gains indent=1 while a first task passes the key
// on. The last row has base 2 and extent 0: Backspace there removes the indent and keeps both the
// text and the selection, giving "[ab]c" where a deletion would leave "c".
INSTANTIATE_TEST_SUITE_P(
    Table, KeyChainTest,
    ::testing::Values(
        ChainCase{"plain enter passes to the input method", {paragraph("p", "ab")},
                  DocumentSelection::collapsed(at("p", 1)), Qt::Key_Return, {}, KeyEventResult::ignored, {}},
        ChainCase{"enter in empty indented paragraph un-indents", {paragraph("p", "", 2)},
                  DocumentSelection::collapsed(at("p", 0)), Qt::Key_Return, {}, KeyEventResult::handled,
                  "paragraph#p indent=1: |"},
        ChainCase{"plain arrow passes", {paragraph("p", "ab")}, DocumentSelection::collapsed(at("p", 1)),
                  Qt::Key_Left, {}, KeyEventResult::ignored, {}},
        ChainCase{"backspace at start of indented task un-indents", {task("t", "x", 1)},
                  DocumentSelection::collapsed(at("t", 0)), Qt::Key_Backspace, {}, KeyEventResult::handled,
                  "task#t: |x"},
        ChainCase{"backspace at start of task makes a paragraph", {task("t", "x")},
                  DocumentSelection::collapsed(at("t", 0)), Qt::Key_Backspace, {}, KeyEventResult::handled,
                  "paragraph#t: |x"},
        ChainCase{"shift+tab in indented paragraph un-indents", {paragraph("p", "ab", 1)},
                  DocumentSelection::collapsed(at("p", 1)), Qt::Key_Backtab, Qt::ShiftModifier,
                  KeyEventResult::handled, "paragraph#p: a|b"},
        ChainCase{"shift+tab in list item passes", {item("l", "ab", 1)}, DocumentSelection::collapsed(at("l", 1)),
                  Qt::Key_Backtab, Qt::ShiftModifier, KeyEventResult::ignored, {}},
        ChainCase{"tab in task under a task indents", {task("a", "one"), task("b", "two")},
                  DocumentSelection::collapsed(at("b", 1)), Qt::Key_Tab, {}, KeyEventResult::handled,
                  "task#a: one\ntask#b indent=1: t|wo"},
        ChainCase{"tab in first task passes", {task("a", "one")}, DocumentSelection::collapsed(at("a", 1)),
                  Qt::Key_Tab, {}, KeyEventResult::ignored, {}},
        ChainCase{"tab in paragraph indents", {paragraph("p", "ab")}, DocumentSelection::collapsed(at("p", 1)),
                  Qt::Key_Tab, {}, KeyEventResult::handled, "paragraph#p indent=1: a|b"},
        ChainCase{"command+z is consumed without change", {paragraph("p", "ab")},
                  DocumentSelection::collapsed(at("p", 1)), Qt::Key_Z, Qt::ControlModifier, KeyEventResult::handled,
                  {}},
        ChainCase{"command+c with a caret is consumed", {paragraph("p", "ab")},
                  DocumentSelection::collapsed(at("p", 1)), Qt::Key_C, Qt::ControlModifier, KeyEventResult::handled,
                  {}},
        ChainCase{"shift+enter inserts a soft line break", {paragraph("p", "ab")},
                  DocumentSelection::collapsed(at("p", 1)), Qt::Key_Return, Qt::ShiftModifier,
                  KeyEventResult::handled, "paragraph#p: a\\n|b"},
        ChainCase{"command+a selects everything", {paragraph("p", "ab"), paragraph("q", "cd")},
                  DocumentSelection::collapsed(at("p", 1)), Qt::Key_A, Qt::ControlModifier, KeyEventResult::handled,
                  "paragraph#p: [ab\nparagraph#q: cd]"},
        ChainCase{"expanded selection in indented paragraph with extent at 0 un-indents", {paragraph("p", "abc", 1)},
                  DocumentSelection(at("p", 2), at("p", 0)), Qt::Key_Backspace, {}, KeyEventResult::handled,
                  "paragraph#p: [ab]c"}));

// Covers the ways a key ends up ignored: an action blocks it, the list is empty, or focus has
// moved to a child widget.
TEST_F(KeyChainTest, ChainStopsAtBlockedAndIgnoresWithoutPrimaryFocus) {
    open({paragraph("p", "ab")}, DocumentSelection::collapsed(at("p", 1)));
    QStringList ran;
    std::vector<KeyboardAction> actions = {
        [&](const FolivaneContext &, const KeyEvent &) { ran << "a"; return ExecutionInstruction::continueExecution; },
        [&](const FolivaneContext &, const KeyEvent &) { ran << "b"; return ExecutionInstruction::blocked; },
        [&](const FolivaneContext &, const KeyEvent &) { ran << "c"; return ExecutionInstruction::haltExecution; },
    };
    FolivaneHardwareKeyHandler handler(focus.get(), &context,
                                       [&]() -> const std::vector<KeyboardAction> & { return actions; });
    // "b" returns blocked, which ends the walk before "c" and still yields ignored; haltExecution
    // from "c" would have been the answer that claims the key.
    EXPECT_EQ(press(handler, Qt::Key_X, {}), KeyEventResult::ignored);
    EXPECT_EQ(ran, (QStringList{"a", "b"}));

    std::vector<KeyboardAction> none;
    FolivaneHardwareKeyHandler empty(focus.get(), &context,
                                     [&]() -> const std::vector<KeyboardAction> & { return none; });
    EXPECT_FALSE(empty.hasKeyCallback());
    EXPECT_EQ(press(empty, Qt::Key_X, {}), KeyEventResult::ignored);

    // With the child focused, the fixture's widget no longer has primary focus, so not even "a"
    // may run. The record is cleared first to make that visible.
    QWidget child(&widget);
    child.setFocusPolicy(Qt::StrongFocus);
    child.show();
    child.setFocus();
    ran.clear();
    EXPECT_EQ(press(handler, Qt::Key_X, {}), KeyEventResult::ignored);
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(KeyChainTest, CommandPressTogglesInteractionMode) {
    open({paragraph("p", "ab")}, DocumentSelection::collapsed(at("p", 1)));
    FolivaneHardwareKeyHandler handler(focus.get(), &context,
                                       []() -> const std::vector<KeyboardAction> & { return defaultImeKeyboardActions(); });
    // Sends one event and returns the interaction mode right after it, so each line below reads as
    // one step of a sequence.
    auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent e(type, key, modifiers);
        handler.onQtKeyEvent(&e);
        return composer->isInInteractionMode().value();
    };
    // The mode is on only while Command is held alone: pressing C with it turns the mode off,
    // releasing C turns it on again, and releasing Command ends it.
    EXPECT_TRUE(send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier));
    EXPECT_FALSE(send(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier));
    EXPECT_TRUE(send(QEvent::KeyRelease, Qt::Key_C, Qt::ControlModifier));
    EXPECT_FALSE(send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier));
}

// Ranges exclude their end, and a run of spaces yields no empty words: in "a  b" the words are 0-1
// and 3-4. A tab does not split, so "x\ty" counts as one word, 0-3.
TEST(WordsTest, WordBoundariesSplitOnSpacesOnly) {
    EXPECT_EQ(Words::calculateAllWordBoundaries("a  b"), (std::vector<WordRange>{{0, 1}, {3, 4}}));
    EXPECT_TRUE(Words::calculateAllWordBoundaries("  ").empty());
    EXPECT_EQ(Words::calculateAllWordBoundaries("x\ty z"), (std::vector<WordRange>{{0, 3}, {4, 5}}));
}
