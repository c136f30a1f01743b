// The inline cell editor driven by real key, mouse and input-method events: typing through the
// controller, the shortcut table (cancel, commit keys, line breaks, deletes), the table's own
// handler going first, and the text's height growing with a new line.
#include "views/table/inline_cell_editor.h"

#include "core/editor/cell_markup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

namespace zd {
namespace {

// Sends events to an InlineCellEditor in a small window and checks them at two places: the
// controller, which holds the text, selection and composing range, and the callbacks, whose
// commits are recorded as CommitCall values and whose cancels are counted. The recorded callbacks
// neither close the editor nor reload the cell, so a test can go on typing after a commit key.
// Each test loads its cell into the controller before sending the first event.
struct CommitCall {
    int dRow, dCol;
    TableEdge edge;
    bool wrap;
    bool operator==(const CommitCall &) const = default;
};

// Fixture with a focused editor in a shown, active window, which key events and the focus checks
// rely on.
class InlineCellEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 200);
        m_editor = new InlineCellEditor(m_controller, m_window.get());
        m_editor->setGeometry(10, 10, 200, 44);
        m_editor->onCancel = [this] { ++m_cancels; };
        m_editor->onCommit = [this](int dRow, int dCol, TableEdge edge, bool wrap) { m_commits.push_back({dRow, dCol, edge, wrap}); };
        m_window->show();
        m_editor->setFocus();
        QApplication::setActiveWindow(m_window.get());
        // Lets the pending show, activation and focus events arrive before the test body starts.
        QApplication::processEvents();
    }
    // Declared before the window, so it outlives the editor that was built on it.
    CellEditingController m_controller;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child; not to be deleted here.
    InlineCellEditor *m_editor = nullptr;
    int m_cancels = 0;
    std::vector<CommitCall> m_commits;
};

TEST_F(InlineCellEditorTest, TypingGoesThroughTheControllerAndKeepsStyles) {
    m_controller.loadCell(cellTextToAttributed("**bold**"));
    // Loading leaves the caret at the end, so the letters are appended and the caret moves from 4
    // to 6.
    QTest::keyClicks(m_editor, "er");
    EXPECT_EQ(m_controller.text(), "bolder");
    EXPECT_EQ(m_controller.value().selectionExtent, 6);
    EXPECT_EQ(cellEditText(m_controller.commitModel()), "**bolder**") << "typed text takes the style around it";
    // Backspace leaves "bolde" with the caret at 5, Left moves it to 4, and Delete removes the "e"
    // after it.
    QTest::keyClick(m_editor, Qt::Key_Backspace);
    QTest::keyClick(m_editor, Qt::Key_Left);
    QTest::keyClick(m_editor, Qt::Key_Delete);
    EXPECT_EQ(m_controller.text(), "bold");
    // From offset 0 two shifted steps select "bo"; the typed X replaces the selection and leaves
    // the caret at 1.
    QTest::keyClick(m_editor, Qt::Key_Home);
    QTest::keyClick(m_editor, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(m_editor, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClicks(m_editor, "X");
    EXPECT_EQ(m_controller.text(), "Xld");
    // With the caret after "X", the word deletion reaches back to the start and spares "ld".
    QTest::keyClick(m_editor, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(m_controller.text(), "ld");
}

TEST_F(InlineCellEditorTest, ShortcutTableCommitsCancelsAndBreaksLines) {
    m_controller.loadPlain("ab");
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        // Empty means that the key must not commit at all.
        std::optional<CommitCall> commit;
        int cancels;
    };
    // Both Enter keys ask for one row down and addRow; Tab and Backtab ask for one column right or
    // left, with stay and wrap set.
    const std::vector<Case> cases = {
        {Qt::Key_Return, Qt::NoModifier, CommitCall{1, 0, TableEdge::addRow, false}, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, CommitCall{1, 0, TableEdge::addRow, false}, 0},
        {Qt::Key_Tab, Qt::NoModifier, CommitCall{0, 1, TableEdge::stay, true}, 0},
        {Qt::Key_Backtab, Qt::ShiftModifier, CommitCall{0, -1, TableEdge::stay, true}, 0},
        {Qt::Key_Escape, Qt::NoModifier, std::nullopt, 1},
    };
    for (const Case &c : cases) {
        // Records are cleared for each key, so exactly one commit per press can be asserted.
        m_commits.clear();
        m_cancels = 0;
        QTest::keyClick(m_editor, c.key, c.mods);
        if (c.commit) {
            ASSERT_EQ(m_commits.size(), 1u) << c.key;
            EXPECT_EQ(m_commits.front(), *c.commit) << c.key;
        } else {
            EXPECT_TRUE(m_commits.empty()) << c.key;
        }
        EXPECT_EQ(m_cancels, c.cancels) << c.key;
        EXPECT_TRUE(m_editor->hasFocus()) << "Tab does not move the focus on";
    }
    // While the suggestion list is up, Enter and Tab do nothing here.
    m_editor->suggestionsShown = [] { return true; };
    m_commits.clear();
    QTest::keyClick(m_editor, Qt::Key_Return);
    QTest::keyClick(m_editor, Qt::Key_Tab);
    EXPECT_TRUE(m_commits.empty());
    // Removed again so that the line-break keys below run without a suggestion list.
    m_editor->suggestionsShown = nullptr;

    const double oneLine = m_editor->textHeightForWidth(178);
    for (Qt::KeyboardModifier mod : {Qt::ShiftModifier, Qt::AltModifier})
        QTest::keyClick(m_editor, Qt::Key_Return, mod);
    EXPECT_EQ(m_controller.text(), "ab\n\n");
    EXPECT_TRUE(m_commits.empty());
    EXPECT_GT(m_editor->textHeightForWidth(178), oneLine * 2.5) << "three lines need three line heights";
}

TEST_F(InlineCellEditorTest, TableHandlerGoesFirst) {
    m_controller.loadPlain("abc");
    std::vector<int> seen;
    m_editor->keyHandler = [&](const TableKey &k) {
        seen.push_back(k.key);
        // Return is claimed by the handler and stops there; other keys are reported as ignored and
        // go on to the editor, which is why "d" is typed.
        return k.key == Qt::Key_Return ? KeyResult::skipRemaining : KeyResult::ignored;
    };
    QTest::keyClick(m_editor, Qt::Key_Return);
    EXPECT_TRUE(m_commits.empty()) << "a handled key goes no further";
    QTest::keyClicks(m_editor, "d");
    EXPECT_EQ(m_controller.text(), "abcd");
    EXPECT_EQ(seen, (std::vector<int>{Qt::Key_Return, Qt::Key_D}));
}

TEST_F(InlineCellEditorTest, InputMethodComposesAndCommits) {
    m_controller.loadPlain("x");
    // Preedit text is placed in the controller's text at once and marked as composing: "ni" after
    // "x" covers offsets 1 to 3, the end exclusive.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(m_editor, &preedit);
    EXPECT_EQ(m_controller.text(), "xni");
    EXPECT_EQ(m_controller.value().composingStart, 1);
    EXPECT_EQ(m_controller.value().composingEnd, 3);
    QInputMethodEvent commit;
    // The committed character replaces the preedit instead of following it. It is one UTF-16 unit,
    // so the caret ends at 2, and -1 marks that nothing is being composed.
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(m_editor, &commit);
    EXPECT_EQ(m_controller.text(), "x你");
    EXPECT_EQ(m_controller.value().composingStart, -1);
    EXPECT_EQ(m_controller.value().selectionExtent, 2);
}

TEST_F(InlineCellEditorTest, ClickPlacesTheCaretAndFocusLossIsReported) {
    m_controller.loadPlain("abcdefgh");
    QTest::mouseClick(m_editor, Qt::LeftButton, {}, QPoint(12, 22));
    // A bound and not an exact offset, because whether the click falls before or after the first
    // letter depends on the font's width.
    EXPECT_LE(m_controller.value().selectionExtent, 1);
    QTest::mouseClick(m_editor, Qt::LeftButton, {}, QPoint(190, 22));
    // A click to the right of the text puts the caret after the last of the eight letters.
    EXPECT_EQ(m_controller.value().selectionExtent, 8);
    std::vector<bool> focus;
    // Connected after the clicks, so the list holds focus changes from here on.
    QObject::connect(m_editor, &InlineCellEditor::focusChanged, [&](bool has) { focus.push_back(has); });
    auto *other = new QWidget(m_window.get());
    other->setFocusPolicy(Qt::StrongFocus);
    other->show();
    other->setFocus();
    QApplication::processEvents();
    // Checked first because back() on an empty vector is undefined.
    ASSERT_FALSE(focus.empty());
    EXPECT_FALSE(focus.back());
}

} // namespace
} // namespace zd
