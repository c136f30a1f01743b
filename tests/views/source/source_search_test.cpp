// The source editor's search bar driven with real keys and clicks: Control+F and Control+G open
// it (Control+G with the replace row) and select the first match of the find text; typing a find
// text selects its first match and the counter follows; next and previous wrap; Replace and
// Replace All change the source as one undo step each; the counter follows typing in the source;
// closing forgets the search and hands the keyboard back to the editor.
#include "views/source/markdown_source_editor.h"
#include "views/source/source_search.h"
#include "views/source/source_search_bar.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// A shown window with the editor filling it and a search attached. The declaration order matters:
// the editor needs the window and the search needs the editor. Destruction runs in reverse, so the
// search goes before the window, which deletes the editor as its child.
struct SearchFixture : ::testing::Test {
    QWidget window;
    MarkdownSourceEditor *editor = new MarkdownSourceEditor(&window);
    SourceSearch search{editor};
    void SetUp() override {
        window.resize(700, 400);
        editor->setGeometry(0, 0, 700, 400);
        window.show();
        window.activateWindow();
        // "cat" starts at 0, 8 and 16: the second line begins at 12 and "the " takes four more.
        // "Cat" at 24 differs in case. The counters and offsets in the tests rest on this text.
        editor->loadText(QStringLiteral("cat and cat\nthe cat sat\nCat"));
        editor->setFocus();
        // Focus arrives through the event loop, so it is waited for. A fatal failure in SetUp()
        // makes gtest skip the test body.
        ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }));
    }
    SourceSearchBar *bar() { return search.bar(); }
    QString selected() { return editor->textCursor().selectedText(); }
    int selectionStart() { return editor->textCursor().selectionStart(); }
    // Looks up a widget of the bar by type and object name; findChild() gives null if either does
    // not match. The tests call it once a shortcut has opened the bar.
    template <typename T> T *child(const char *name) { return bar()->findChild<T *>(QString::fromLatin1(name)); }
    void typeQuery(const QString &text) {
        QLineEdit *q = bar()->queryField();
        // This ASSERT leaves just the helper, and the calling test goes on. The keys add to
        // whatever the field already holds.
        ASSERT_TRUE(waitUntil([&] { return q->hasFocus(); }));
        QTest::keyClicks(q, text);
    }
};

TEST_F(SearchFixture, ControlFOpensTheBarAndTypingTheFindTextSelectsItsFirstMatch) {
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar()->isVisible());
    EXPECT_FALSE(bar()->replaceRowShown());
    EXPECT_FALSE(child<QWidget>("sourceReplaceText")->isVisible());
    // Over the editor's top right corner.
    EXPECT_EQ(bar()->geometry().top(), 0);
    // QRect::right() is left + width - 1, so a bar ending 24 pixels short of the 700 wide editor
    // has its right at 675.
    EXPECT_EQ(bar()->geometry().right(), editor->width() - 24 - 1);
    EXPECT_EQ(bar()->counterText(), QStringLiteral("0/0"));
    typeQuery(QStringLiteral("cat"));
    // Case-sensitive: "Cat" is no match.
    EXPECT_EQ(bar()->counterText(), QStringLiteral("1/3"));
    EXPECT_EQ(selected(), QStringLiteral("cat"));
    EXPECT_EQ(selectionStart(), 0);
    // The find text keeps the keyboard while it is typed.
    EXPECT_TRUE(bar()->queryField()->hasFocus());
    EXPECT_EQ(editor->text(), QStringLiteral("cat and cat\nthe cat sat\nCat"));
}

TEST_F(SearchFixture, NextAndPreviousWrapAndReturnTheKeyboardToTheEditor) {
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    typeQuery(QStringLiteral("cat"));
    auto *next = child<QToolButton>("sourceFindNext");
    auto *previous = child<QToolButton>("sourceFindPrevious");
    // From the first match, previous wraps to the third at 16; the two next clicks then wrap to 0
    // and step on to 8.
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(bar()->counterText(), QStringLiteral("3/3"));
    EXPECT_EQ(selectionStart(), 16);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(bar()->counterText(), QStringLiteral("1/3"));
    EXPECT_EQ(selectionStart(), 0);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(bar()->counterText(), QStringLiteral("2/3"));
    EXPECT_EQ(selectionStart(), 8);
    EXPECT_EQ(selected(), QStringLiteral("cat"));
    EXPECT_TRUE(waitUntil([&] { return editor->hasFocus(); }));
}

TEST_F(SearchFixture, ControlFWithAFindTextSelectsItsFirstMatchAgain) {
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    typeQuery(QStringLiteral("cat"));
    QTest::mouseClick(child<QToolButton>("sourceFindNext"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }));
    // The search has to stand on the second match, or the return to offset 0 below would prove
    // nothing.
    ASSERT_EQ(selectionStart(), 8);
    // Opening again with the other shortcut keeps the find text, adds the replace row and restarts
    // at the first match.
    QTest::keyClick(editor, Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(bar()->replaceRowShown());
    EXPECT_TRUE(child<QWidget>("sourceReplaceText")->isVisible());
    EXPECT_EQ(bar()->counterText(), QStringLiteral("1/3"));
    EXPECT_EQ(selectionStart(), 0);
    EXPECT_EQ(bar()->queryField()->text(), QStringLiteral("cat"));
}

TEST_F(SearchFixture, ReplaceAndReplaceAllAreOneUndoStepEach) {
    QTest::keyClick(editor, Qt::Key_G, Qt::ControlModifier);
    typeQuery(QStringLiteral("cat"));
    QTest::keyClicks(bar()->replacementField(), QStringLiteral("dog"));
    QTest::mouseClick(child<QToolButton>("sourceFindNext"), Qt::LeftButton);
    // Next has moved from 0 to 8, so the second "cat" is replaced. The matches left are at 0 and
    // 16, and index 1 now means 16.
    QTest::mouseClick(child<QPushButton>("sourceReplaceOne"), Qt::LeftButton);
    EXPECT_EQ(editor->text(), QStringLiteral("cat and dog\nthe cat sat\nCat"));
    // The match at the kept index is the next one.
    EXPECT_EQ(bar()->counterText(), QStringLiteral("2/2"));
    EXPECT_EQ(selectionStart(), 16);
    QTest::mouseClick(child<QPushButton>("sourceReplaceAll"), Qt::LeftButton);
    EXPECT_EQ(editor->text(), QStringLiteral("dog and dog\nthe dog sat\nCat"));
    EXPECT_EQ(bar()->counterText(), QStringLiteral("0/0"));
    EXPECT_EQ(editor->textCursor().position(), 0);

    ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }));
    // The first undo takes back the changes at 0 and 16 together, the second the single
    // replacement at 8.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("cat and dog\nthe cat sat\nCat"));
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("cat and cat\nthe cat sat\nCat"));
}

TEST_F(SearchFixture, TheCounterFollowsTypingInTheSourceAndCloseForgetsTheSearch) {
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    typeQuery(QStringLiteral("cat"));
    QTest::mouseClick(child<QToolButton>("sourceFindNext"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }));
    QTextCursor c = editor->textCursor();
    // Moving to the end drops the selection; otherwise the typed text would replace the selected
    // match.
    c.movePosition(QTextCursor::End);
    editor->setTextCursor(c);
    // The new match at 28 raises the total to four, while the current one stays the second.
    QTest::keyClicks(editor, QStringLiteral(" cat"));
    EXPECT_EQ(bar()->counterText(), QStringLiteral("2/4"));

    // Escape in the find text closes the bar and hands the keyboard back.
    bar()->queryField()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return bar()->queryField()->hasFocus(); }));
    QTest::keyClick(bar()->queryField(), Qt::Key_Escape);
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return editor->hasFocus(); }));
    // Hiding the bar is not enough: the model must drop its query and matches too, and the
    // reopened bar starts with an empty field.
    EXPECT_TRUE(search.model().query().isEmpty());
    EXPECT_EQ(search.model().count(), 0);
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(bar()->queryField()->text().isEmpty());
    EXPECT_EQ(bar()->counterText(), QStringLiteral("0/0"));
}

TEST_F(SearchFixture, AReadOnlySourceIsNotReplaced) {
    QTest::keyClick(editor, Qt::Key_G, Qt::ControlModifier);
    typeQuery(QStringLiteral("cat"));
    QTest::keyClicks(bar()->replacementField(), QStringLiteral("dog"));
    // The field becomes read-only after the search has found a match, so both buttons have
    // something to replace and it is the read-only state that keeps the text unchanged.
    editor->setReadOnly(true);
    QTest::mouseClick(child<QPushButton>("sourceReplaceOne"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("sourceReplaceAll"), Qt::LeftButton);
    EXPECT_EQ(editor->text(), QStringLiteral("cat and cat\nthe cat sat\nCat"));
}

} // namespace
} // namespace zd
