// The source editor driven with real key events: Enter continues lists in one undo step, named
// key actions run what the owner registered and otherwise keep the field's own keys, stored
// values change only the differing text as one undo step, a loaded text is no edit, and the
// platform's context menu never shows.
#include "views/source/markdown_source_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace zd {
namespace {

// The editor is a member, so each test gets a new one with an empty history and no key actions.
struct EditorFixture : ::testing::Test {
    MarkdownSourceEditor editor;
    void SetUp() override {
        editor.resize(500, 300);
        editor.show();
        editor.setFocus();
    }
    // Loads the text first and then places the caret, which must lie within the new text:
    // QTextCursor refuses a position past the end. The caret counts UTF-16 units from the start.
    void load(const QString &text, int caret) {
        editor.loadText(text);
        QTextCursor c = editor.textCursor();
        c.setPosition(caret);
        editor.setTextCursor(c);
    }
};

TEST_F(EditorFixture, EnterContinuesListsAndUndoTakesBreakAndMarkerTogether) {
    struct Case {
        const char *text;
        int caret; // -1: the end
        const char *expected;
    };
    // A ticked task continues unticked, "*" continues as "-", and 9 counts on to 10. Quotes and
    // "3)" get a plain break. With the caret in the middle, the rest of the line moves behind the
    // new marker, and with the caret before the marker, no second one is added.
    const Case cases[] = {
        {"  - [x] done", -1, "  - [x] done\n  - [ ] "},
        {"* item", -1, "* item\n- "},
        {"9. nine", -1, "9. nine\n10. "},
        {"- abcdef", 5, "- abc\n- def"},
        {"> quote", -1, "> quote\n"},
        {"3) paren", -1, "3) paren\n"},
        {"- item", 0, "\n- item"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        load(text, c.caret < 0 ? int(text.size()) : c.caret);
        QTest::keyClick(&editor, Qt::Key_Return);
        EXPECT_EQ(editor.text(), QString::fromUtf8(c.expected)) << c.text;
        const QString expected = QString::fromUtf8(c.expected);
        // The caret moves by as much as the text grew, which puts it behind the new marker. For "-
        // abcdef" with the caret at 5 that is 5 + (11 - 8) = 8, just before "def".
        const int caretAfter = (c.caret < 0 ? int(text.size()) : c.caret) + int(expected.size() - text.size());
        EXPECT_EQ(editor.textCursor().position(), caretAfter) << c.text;
        // One undo must restore the text. If the break and the marker were two steps, this would
        // leave the break behind.
        editor.undo();
        EXPECT_EQ(editor.text(), text) << c.text;
    }
    // Shift+Enter breaks the line the same way (no soft line separator inside a line).
    load(QStringLiteral("- a"), 3);
    QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(editor.text(), QStringLiteral("- a\n- "));
    // Enter over a selection replaces it with a plain break.
    load(QStringLiteral("- abc"), 3);
    QTextCursor sel = editor.textCursor();
    // Selects "bc". With a caret alone at 3 a new marker would follow the break, but here none
    // does.
    sel.setPosition(5, QTextCursor::KeepAnchor);
    editor.setTextCursor(sel);
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.text(), QStringLiteral("- a\n"));
}

TEST_F(EditorFixture, KeyActionsRunWhatIsRegisteredAndOtherwiseKeepTheFieldsKeys) {
    load(QStringLiteral("ab"), 1);
    // Without a registered action Tab types a tab and Ctrl+B does nothing to the text.
    QTest::keyClick(&editor, Qt::Key_Tab);
    EXPECT_EQ(editor.text(), QStringLiteral("a\tb"));
    QStringList ran;
    // Ten names for the twelve key presses below, since paste and the larger font can each be
    // reached by two keys.
    const QString names[] = {MarkdownSourceEditor::kIndent,           MarkdownSourceEditor::kOutdent,
                             MarkdownSourceEditor::kBold,             MarkdownSourceEditor::kItalic,
                             MarkdownSourceEditor::kFind,             MarkdownSourceEditor::kFindReplace,
                             MarkdownSourceEditor::kPaste,            MarkdownSourceEditor::kSave,
                             MarkdownSourceEditor::kIncreaseFontSize, MarkdownSourceEditor::kDecreaseFontSize};
    for (const QString &name : names)
        editor.setKeyAction(name, [&ran, name] { ran << name; });
    // Qt reports Shift+Tab as Key_Backtab, so that is the key sent for outdent. Ctrl with "=" and
    // Ctrl+Shift with "+" both enlarge the font.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Tab, Qt::NoModifier},     {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_B, Qt::ControlModifier},
        {Qt::Key_I, Qt::ControlModifier},  {Qt::Key_F, Qt::ControlModifier},     {Qt::Key_G, Qt::ControlModifier},
        {Qt::Key_V, Qt::ControlModifier},  {Qt::Key_Insert, Qt::ShiftModifier},  {Qt::Key_S, Qt::ControlModifier},
        {Qt::Key_Equal, Qt::ControlModifier}, {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Minus, Qt::ControlModifier}};
    for (const auto &[key, mods] : keys)
        QTest::keyClick(&editor, key, mods);
    const QStringList expected = {MarkdownSourceEditor::kIndent,      MarkdownSourceEditor::kOutdent,
                                  MarkdownSourceEditor::kBold,        MarkdownSourceEditor::kItalic,
                                  MarkdownSourceEditor::kFind,        MarkdownSourceEditor::kFindReplace,
                                  MarkdownSourceEditor::kPaste,       MarkdownSourceEditor::kPaste,
                                  MarkdownSourceEditor::kSave,        MarkdownSourceEditor::kIncreaseFontSize,
                                  MarkdownSourceEditor::kIncreaseFontSize, MarkdownSourceEditor::kDecreaseFontSize};
    // Compares the order as well, so a key that ran another key's action would show up, as would
    // one that ran twice.
    EXPECT_EQ(ran, expected);
    // The actions took the keys: the text is as it was.
    EXPECT_EQ(editor.text(), QStringLiteral("a\tb"));
    // An empty function removes the action, and Tab goes back to typing. The caret still stands
    // behind the first tab, so the second lands next to it.
    editor.setKeyAction(MarkdownSourceEditor::kIndent, {});
    QTest::keyClick(&editor, Qt::Key_Tab);
    EXPECT_EQ(editor.text(), QStringLiteral("a\t\tb"));
}

TEST_F(EditorFixture, StoredValuesChangeOnlyTheDifferenceAsOneUndoStep) {
    // Connected before the load, so that a signal sent by loading would be counted.
    QSignalSpy edited(&editor, &MarkdownSourceEditor::sourceEdited);
    load(QStringLiteral("one two three"), 0);
    EXPECT_EQ(edited.count(), 0);
    EXPECT_FALSE(editor.document()->isUndoAvailable());
    int changedAt = -1, removedCount = -1, addedCount = -1;
    // Records the last change the document reports, which shows how much of the text was really
    // replaced and not just what it ended up as.
    QObject::connect(editor.document(), &QTextDocument::contentsChange, &editor, [&](int at, int removed, int added) {
        changedAt = at;
        removedCount = removed;
        addedCount = added;
    });
    SourceTextValue v;
    v.text = QStringLiteral("one **two** three");
    // Positions in the new text: "one **" takes up 0 to 5, so "two" runs from 6 to 9.
    v.base = 6;
    v.extent = 9;
    editor.setValue(v);
    EXPECT_EQ(editor.text(), v.text);
    EXPECT_EQ(editor.value().base, 6);
    EXPECT_EQ(editor.value().extent, 9);
    EXPECT_EQ(editor.textCursor().selectedText(), QStringLiteral("two"));
    // Only the middle changed: the common start "one " and end " three" stayed.
    EXPECT_EQ(changedAt, 4);
    EXPECT_EQ(removedCount, 3);
    EXPECT_EQ(addedCount, 7);
    EXPECT_EQ(edited.count(), 1);
    // Hands the current value to the function and stores what it returns, by the same kind of
    // change as setValue.
    editor.apply([](const SourceTextValue &value) {
        SourceTextValue next = value;
        next.text.replace(QStringLiteral("three"), QStringLiteral("3"));
        return next;
    });
    EXPECT_EQ(editor.text(), QStringLiteral("one **two** 3"));
    // The two stored values stay separate steps: the first undo brings back "three", the second
    // removes the asterisks.
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("one **two** three"));
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("one two three"));
    // A value whose selection lies past the end is clamped.
    v.text = QStringLiteral("x");
    v.base = 5;
    v.extent = 9;
    editor.setValue(v);
    // Both ends, 5 and 9, are brought down to 1, the length of "x".
    EXPECT_EQ(editor.textCursor().position(), 1);
}

TEST_F(EditorFixture, ContextMenuIsAskedForAndThePlatformMenuNeverShows) {
    load(QStringLiteral("text"), 0);
    QSignalSpy asked(&editor, &MarkdownSourceEditor::contextMenuRequested);
    const QPoint local(20, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, editor.viewport()->mapToGlobal(local));
    // Sent to the viewport, the widget that gets such events in a scrolling text field. The signal
    // must carry the global point, which is what showMarkdownContextMenuAt takes.
    QApplication::sendEvent(editor.viewport(), &event);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first().first().toPoint(), editor.viewport()->mapToGlobal(local));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Looks through the top-level windows as well, in case a menu is visible without being the
    // active popup.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMenu *>(w) && w->isVisible());
}

TEST_F(EditorFixture, TypedTextIsAnEditAndStylesFollowTheInk) {
    QSignalSpy edited(&editor, &MarkdownSourceEditor::sourceEdited);
    load(QString(), 0);
    QTest::keyClicks(&editor, QStringLiteral("# Hi"));
    EXPECT_EQ(editor.text(), QStringLiteral("# Hi"));
    // One signal for each of the four characters typed, whereas loading the empty text sent none.
    EXPECT_EQ(edited.count(), 4);
    editor.setColors(QColor(0x10, 0x10, 0x10), QColor(0xF0, 0xF0, 0xF0));
    const QTextLayout *layout = editor.document()->firstBlock().layout();
    // Stops the test if a range is missing, since the check below reads the second one. The
    // colours are on the block's layout, so they are not part of the text or its undo steps.
    ASSERT_EQ(layout->formats().size(), 2);
    // Dark paper, light ink: the heading takes the dark palette's accent.
    EXPECT_EQ(layout->formats().at(1).format.foreground().color().rgb(), QColor::fromRgba(0xFFE5E7EB).rgb());
}

} // namespace
} // namespace zd
