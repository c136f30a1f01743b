// Find and replace in the real rich editor view, driven with real key and mouse events: Ctrl+F
// with a selection presets the query, the counter, F3 and Shift+F3 wrapping from the bar and
// from the document, Replace and Replace All each undone in one step, a bad pattern, a runaway
// pattern, Escape, clicks beside the bar, the drag offset, and one bar in the application.
#include "views/editor/rich_doc_editor.h"
#include "views/find/find_replace_panel_overlay.h"
#include "views/find/rich_doc_find.h"

#include "l10n/localization_scope.h"
#include "ui/common/frosted_panel.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <ostream>

namespace zd {
namespace {

using namespace folivane;

DocumentNodePtr para(const QString &id, const QString &text) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text));
}

class RichDocFindTest : public ::testing::Test {
protected:
    std::unique_ptr<QObject> l10nRoot;
    std::unique_ptr<RichDocEditor> editor;

    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
    }
    void TearDown() override {
        editor.reset();
        S::resetForTesting();
    }

    std::unique_ptr<RichDocEditor> make(NodeList nodes) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        auto e = std::make_unique<RichDocEditor>(std::move(params));
        e->resize(900, 600);
        e->show();
        QApplication::setActiveWindow(e.get());
        e->state().open().initEditorWithNodes(nodes);
        QTest::qWait(30);
        return e;
    }
    void open(NodeList nodes) {
        editor = make(std::move(nodes));
        focusDocument();
    }
    RichDocEditorState &state() { return editor->state(); }
    QWidget *input() { return editor->inputWidget(); }
    FindReplacePanelOverlay *bar() { return editor->find().bar(); }
    FrostedPanel *panel() { return editor->find().panel(); }
    void focusDocument() {
        editor->activateWindow();
        input()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
    void select(const QString &id, int a, int b) {
        state().composer()->setSelectionWithReason(
            DocumentSelection(DocumentPosition(id, TextNodePosition(a)), DocumentPosition(id, TextNodePosition(b))));
    }
    QString text(const QString &id) {
        auto t = nodeAs<TextNode>(state().tryGetDocumentOrNull()->getNodeById(id));
        return t ? t->text().text() : QStringLiteral("<none>");
    }
    // "id:a-b" of the document's selection, "none" without one.
    QString selected() {
        const auto s = state().composer()->selection();
        if (!s || !s->base().nodePosition().isText() || !s->extent().nodePosition().isText())
            return QStringLiteral("none");
        return QStringLiteral("%1:%2-%3")
            .arg(s->base().nodeId())
            .arg(s->base().nodePosition().asText().offset())
            .arg(s->extent().nodePosition().asText().offset());
    }
    void openWithKeys(Qt::Key key = Qt::Key_F) {
        QTest::keyClick(input(), key, Qt::ControlModifier);
        ASSERT_TRUE(test::waitUntil([&] { return bar() && bar()->queryField()->hasFocus(); }));
    }
    void typeQuery(const QString &query) {
        bar()->queryField()->selectAll();
        QTest::keyClicks(bar()->queryField(), query);
    }
};

TEST_F(RichDocFindTest, CtrlFWithASelectionPresetsTheQuery) {
    open({para("p0", "one cat, two cats"), para("p1", "Cat and dog")});
    select("p0", 4, 7);
    openWithKeys();
    ASSERT_TRUE(panel()->isVisible());
    EXPECT_EQ(bar()->queryField()->text(), "cat");
    EXPECT_EQ(bar()->queryField()->selectedText(), "cat"); // all of it selected
    EXPECT_EQ(bar()->counterText(), "1/3");
    EXPECT_FALSE(bar()->replaceRow()->isVisible());
    // The first match is the document's selection although the keyboard is in the bar.
    EXPECT_EQ(selected(), "p0:4-7");
    // Ctrl+H from the document shows the replace row with the same query.
    focusDocument();
    select("p1", 8, 11);
    openWithKeys(Qt::Key_H);
    EXPECT_TRUE(bar()->replaceRow()->isVisible());
    EXPECT_EQ(bar()->queryField()->text(), "dog");
    EXPECT_EQ(bar()->counterText(), "1/1");
    // Ctrl+F inside the bar goes back to find mode and selects the whole query again.
    bar()->queryField()->setCursorPosition(1);
    QTest::keyClick(bar()->queryField(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return bar()->queryField()->selectedText() == "dog"; }));
    EXPECT_FALSE(bar()->replaceRow()->isVisible());
    EXPECT_EQ(bar()->counterText(), "1/1");
    EXPECT_EQ(selected(), "p1:8-11");
}

TEST_F(RichDocFindTest, TypingCountsAndF3WrapsBothWays) {
    open({para("p0", "a b a"), para("p1", "xa")});
    openWithKeys();
    EXPECT_EQ(bar()->counterText(), "0/0");
    typeQuery("a");
    EXPECT_EQ(bar()->counterText(), "1/3");
    EXPECT_EQ(selected(), "p0:0-1");
    QLineEdit *field = bar()->queryField();
    const std::pair<Qt::KeyboardModifiers, const char *> steps[] = {
        {Qt::NoModifier, "2/3"}, {Qt::NoModifier, "3/3"}, {Qt::NoModifier, "1/3"}, // wraps past the last
        {Qt::ShiftModifier, "3/3"},                                                // and before the first
    };
    for (const auto &[mods, counter] : steps) {
        QTest::keyClick(field, Qt::Key_F3, mods);
        EXPECT_EQ(bar()->counterText(), QString::fromLatin1(counter));
    }
    EXPECT_EQ(selected(), "p1:1-2");
    // Enter and the arrow buttons step too.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(bar()->counterText(), "1/3");
    QTest::mouseClick(bar()->previousButton(), Qt::LeftButton);
    EXPECT_EQ(bar()->counterText(), "3/3");
    QTest::mouseClick(bar()->nextButton(), Qt::LeftButton);
    EXPECT_EQ(bar()->counterText(), "1/3");
    // From the document, F3 and Shift+F3 step while the bar is open.
    focusDocument();
    QTest::keyClick(input(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(bar()->counterText(), "3/3");
    QTest::keyClick(input(), Qt::Key_F3);
    EXPECT_EQ(bar()->counterText(), "1/3");
    EXPECT_EQ(text("p0"), "a b a"); // no key was typed into the document
}

TEST_F(RichDocFindTest, ReplaceAndReplaceAllAreOneUndoStepEach) {
    open({para("p0", "cat cat"), para("p1", "cat")});
    openWithKeys(Qt::Key_H);
    typeQuery("cat");
    bar()->replaceField()->setFocus();
    QTest::keyClicks(bar()->replaceField(), "dog");
    EXPECT_EQ(bar()->counterText(), "1/3");
    QTest::keyClick(bar()->queryField(), Qt::Key_F3); // the second match
    QTest::mouseClick(bar()->replaceButton(), Qt::LeftButton);
    EXPECT_EQ(text("p0"), "cat dog");
    EXPECT_EQ(bar()->counterText(), "2/2"); // the same index, now the former third match
    EXPECT_EQ(selected(), "p1:0-3");
    QTest::mouseClick(bar()->replaceAllButton(), Qt::LeftButton);
    EXPECT_EQ(text("p0"), "dog dog");
    EXPECT_EQ(text("p1"), "dog");
    EXPECT_EQ(bar()->counterText(), "0/0");
    focusDocument();
    QTest::keyClick(input(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text("p0"), "cat dog");
    EXPECT_EQ(text("p1"), "cat");
    QTest::keyClick(input(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text("p0"), "cat cat");
    EXPECT_EQ(text("p1"), "cat");
}

TEST_F(RichDocFindTest, BadPatternShowsTheErrorAndCountsNothing) {
    open({para("p0", "(a) a")});
    openWithKeys();
    typeQuery("(a");
    EXPECT_EQ(bar()->counterText(), "1/1"); // a literal first
    QTest::mouseClick(bar()->regexChip(), Qt::LeftButton);
    EXPECT_EQ(bar()->counterText(), "0/0");
    ASSERT_FALSE(bar()->errorLines().isEmpty());
    EXPECT_TRUE(bar()->errorLines().front().startsWith("Regex error: "));
    // A good pattern clears the error.
    QTest::keyClicks(bar()->queryField(), ")");
    EXPECT_EQ(bar()->counterText(), "1/2");
    EXPECT_TRUE(bar()->errorLines().isEmpty());
}

TEST_F(RichDocFindTest, RunawayPatternEndsAsNoMatch) {
    open({para("p0", QString(100000, QLatin1Char('a')) + QLatin1Char('b')), para("p1", "aa")});
    openWithKeys();
    QTest::mouseClick(bar()->regexChip(), Qt::LeftButton);
    typeQuery("(a+)+$");
    // The engine's match limit ends the long block as no match; the short one still matches.
    EXPECT_EQ(bar()->counterText(), "1/1");
    EXPECT_EQ(selected(), "p1:0-2");
    EXPECT_TRUE(bar()->errorLines().isEmpty());
}

TEST_F(RichDocFindTest, EscapeClosesAndKeepsTheTexts) {
    open({para("p0", "find me")});
    openWithKeys(Qt::Key_H);
    typeQuery("me");
    bar()->replaceField()->setFocus();
    QTest::keyClicks(bar()->replaceField(), "you");
    QTest::keyClick(bar()->replaceField(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return panel() == nullptr; }));
    EXPECT_FALSE(state().find().findPanelVisible);
    EXPECT_TRUE(input()->hasFocus()); // the keyboard is back in the document
    // Opening again shows the kept texts, searched at once, in find mode.
    openWithKeys();
    EXPECT_EQ(bar()->queryField()->text(), "me");
    EXPECT_EQ(bar()->counterText(), "1/1");
    EXPECT_FALSE(bar()->replaceRow()->isVisible());
    EXPECT_EQ(state().find().replaceFieldText, "you");
    // Escape in the document closes it as well, even with a selection there.
    focusDocument();
    select("p0", 0, 4);
    QTest::keyClick(input(), Qt::Key_Escape);
    EXPECT_FALSE(state().find().findPanelVisible);
    ASSERT_TRUE(test::waitUntil([&] { return panel() == nullptr; }));
    EXPECT_EQ(state().find().findFieldText, "me");
}

TEST_F(RichDocFindTest, EscapeInTheDocumentClearsRevealedHitsThenPassesOn) {
    open({para("p0", "find me"), para("p1", "me too")});
    ASSERT_EQ(state().find().revealSearchHits("me"), 2);
    select("p0", 0, 4);
    QTest::keyClick(input(), Qt::Key_Escape);
    EXPECT_FALSE(state().find().hasSearchHits());
    EXPECT_EQ(selected(), "p0:0-4"); // the key went no further
    // Without a bar or hits the key reaches the editor's own Escape handling, which widens
    // the selection to its whole block.
    QTest::keyClick(input(), Qt::Key_Escape);
    const auto s = state().composer()->selection();
    ASSERT_TRUE(s);
    EXPECT_NE(selected(), "p0:0-4");
    EXPECT_EQ(text("p0"), "find me");
}

TEST_F(RichDocFindTest, ClicksBesideTheBarReachTheEditor) {
    open({para("p0", "first line of text"), para("p1", "second line")});
    openWithKeys();
    typeQuery("line");
    const QRect bar = panel()->geometry();
    EXPECT_EQ(bar.top(), 10);
    EXPECT_EQ(editor->width() - 1 - bar.right(), 24);
    // Left of the bar, on the first line: the caret goes there and the document has the keyboard.
    const auto lineRect = editor->editorView()->documentLayout().getRectForPosition(DocumentPosition("p0", TextNodePosition(2)));
    ASSERT_TRUE(lineRect);
    const QPoint inView = editor->editorView()->documentToViewport(lineRect->center()).toPoint();
    const QPoint onEditor = input()->mapTo(editor.get(), inView);
    ASSERT_LT(onEditor.x(), bar.left());
    QTest::mouseClick(input(), Qt::LeftButton, {}, inView);
    ASSERT_TRUE(test::waitUntil([&] { return input()->hasFocus(); }));
    const auto s = state().composer()->selection();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isCollapsed());
    EXPECT_EQ(s->extent().nodeId(), "p0");
    EXPECT_TRUE(panel()->isVisible()); // the bar stays open
}

TEST_F(RichDocFindTest, TheBarStaysAboveARebuiltDocumentView) {
    open({para("p0", "a.b axb")});
    openWithKeys();
    typeQuery("a.b");
    EXPECT_EQ(bar()->counterText(), "1/1");
    // The document view is made anew (as a reload does); it must not cover the bar.
    QWidget *oldView = editor->editorView();
    state().bumpFolivaneSubtreeEpoch();
    state().rebuild();
    QApplication::processEvents();
    ASSERT_NE(editor->editorView(), oldView);
    // A click through the window where the regex chip shows reaches the chip.
    QWidget *chip = bar()->regexChip();
    const QPoint at = chip->mapTo(editor->window(), chip->rect().center());
    QTest::mouseClick(editor->window()->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(state().find().findUseRegex);
    EXPECT_EQ(bar()->counterText(), "1/2");
}

TEST_F(RichDocFindTest, DragMovesTheBarUntilItCloses) {
    open({para("p0", "x")});
    openWithKeys();
    const QPoint home = panel()->pos();
    QWidget *grip = bar()->grip();
    const QPoint start = grip->rect().center();
    QTest::mousePress(grip, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(-40, 25)), grip->mapToGlobal(QPointF(start + QPoint(-40, 25))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &move);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, start + QPoint(-40, 25));
    EXPECT_EQ(panel()->pos(), home + QPoint(-40, 25));
    QTest::mouseClick(bar()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return panel() == nullptr; }));
    focusDocument();
    openWithKeys();
    EXPECT_EQ(panel()->pos(), home);
}

TEST_F(RichDocFindTest, ClosingTheNoteWithTheBarOpenLetsTheNextEditorHaveIt) {
    open({para("p0", "alpha")});
    openWithKeys(Qt::Key_H);
    typeQuery("alp");
    ASSERT_TRUE(bar()->queryField()->hasFocus());
    QPointer<QWidget> closedBar = panel();
    editor.reset(); // the note closes while the bar has the keyboard
    QApplication::processEvents();
    EXPECT_TRUE(closedBar.isNull());
    EXPECT_EQ(EditorFindReplace::activeFindPanelOwner(), nullptr);
    open({para("q0", "alpha beta")});
    openWithKeys();
    EXPECT_EQ(EditorFindReplace::activeFindPanelOwner(), &state());
    typeQuery("beta");
    EXPECT_EQ(bar()->counterText(), "1/1");
}

TEST_F(RichDocFindTest, OneBarInTheApplication) {
    open({para("p0", "alpha")});
    openWithKeys();
    typeQuery("alp");
    auto second = make({para("q0", "alpha")});
    second->inputWidget()->setFocus();
    QApplication::processEvents();
    QTest::keyClick(second->inputWidget(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return second->find().bar() != nullptr; }));
    ASSERT_TRUE(test::waitUntil([&] { return panel() == nullptr; }));
    EXPECT_FALSE(state().find().findPanelVisible);
    EXPECT_EQ(state().find().findFieldText, ""); // the first editor's query is emptied
    second.reset();
}

} // namespace
} // namespace zd
