// The Markdown commands of the pane's source mode over a vault note, driven with real key and
// mouse events: Ctrl+B and Tab as single undo steps, the context menu and the selection
// toolbar enabled by selection and clipboard, and the link dialog writing Markdown links.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_source_commands.h"
#include "views/pane/pane_source_mode.h"
#include "views/pane/rich_body.h"
#include "views/insert/insert_menu_button.h"
#include "views/links/universal_link_dialog.h"
#include "views/source/markdown_md_interactions.h"
#include "views/source/markdown_source_editor.h"
#include "views/source/source_search.h"
#include "views/source/source_search_bar.h"

#include "support/wait_until.h"
#include "pane_window_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Puts a known text and selection into a pane opened in Markdown source mode, fires a command at
// it and compares the resulting text, selection, caret or clipboard. The fixture opens the pane
// and hands the keyboard to the source editor before a test body runs. Bodies then call
// typeWhole() and select() first, because their later offsets count characters in exactly that
// text. The menu, toolbar and dialog appear and vanish through the event loop, so their states are
// mostly polled with waitUntil() before the next step. Clipboard and default locale belong to the
// whole process, so SetUp puts both into a known state. A parameterised fixture derived from this
// one runs the link dialog over a table of cases.
class PaneSourceCommandsTest : public test::PaneWindowTest {
protected:
    PaneSourceCommandsTest() : PaneWindowTest(QStringLiteral("Commands")) {}

    // The order matters: locale and clipboard are settled before the pane opens, and the focus is
    // claimed last, once the editor is filled and its window is active. A failed ASSERT here skips
    // the test body, but GoogleTest still runs TearDown.
    void SetUp() override {
        PaneWindowTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Text left on the clipboard by an earlier test would enable Paste where the tests expect
        // it disabled.
        QGuiApplication::clipboard()->clear();
        EditorPaneInputs inputs;
        // This setting makes the pane come up in source mode; the toolbar test later leaves that
        // mode by applying default settings.
        inputs.settings.previewMode = QStringLiteral("markdown");
        ASSERT_TRUE(openPane(std::move(inputs)));
        m_window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return m_pane->sourceMode()->filled() && source()->isVisible(); }, 10s));
        // QApplication::focusWidget() reports a widget of the active window, so the focus check
        // below cannot succeed before activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
        // The keyboard goes to the source (a late focus request of the hidden body may come first).
        ASSERT_TRUE(waitUntil([&] {
            // The request is repeated on each poll, because a single setFocus() could be undone by
            // a focus change that arrives after it.
            if (QApplication::focusWidget() != source())
                source()->setFocus();
            return QApplication::focusWidget() == source();
        }));
    }
    // Also runs when SetUp stopped early, so the pane may be missing. The flush has to come before
    // the base class's teardown, and waitFor() keeps the event loop turning until the asynchronous
    // save is done.
    void TearDown() override {
        // The source's edits reach the note before the pane goes.
        if (m_pane)
            QCoro::waitFor(m_pane->flushAndWait());
        QLocale::setDefault(QLocale::c());
        PaneWindowTest::TearDown();
    }
    // Fetched from the pane at each call instead of being kept in a member, so it needs an open
    // pane.
    MarkdownSourceEditor *source() { return m_pane->sourceMode()->editor(); }
    MarkdownMdInteractions *chrome() { return m_pane->sourceCommands()->interactions(); }
    // Replaces the whole source by typing it (a line break as Enter).
    void typeWhole(const QString &text) {
        // Select all and Delete clear what the note or an earlier round left, which lets a test
        // call this again in a loop.
        QTest::keyClick(source(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(source(), Qt::Key_Delete);
        // Splitting "a\nb\nc" gives three lines and two Enter presses; Enter precedes each line
        // but the first, so no trailing line break is added.
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(source(), Qt::Key_Return);
            QTest::keyClicks(source(), lines.at(i));
        }
        // Catches text the editor completes or changes while it is typed, which would shift the
        // offsets used later. An ASSERT leaves just this helper, so the calling test continues
        // after the failure.
        ASSERT_EQ(source()->text(), text);
    }
    // Positions are UTF-16 offsets into the document. The anchor goes to base and the moving end
    // to extent, so equal values leave a plain caret and a base behind the extent selects
    // backwards.
    void select(int base, int extent) {
        QTextCursor c = source()->textCursor();
        c.setPosition(base);
        c.setPosition(extent, QTextCursor::KeepAnchor);
        source()->setTextCursor(c);
    }
    // Read through the editor's value(), where lines are expected to be separated by \n;
    // QTextCursor::selectedText() would give U+2029 between blocks and the comparisons would fail.
    QString selected() { return source()->value().selectedText(); }
    // A right click in the text, as the platform delivers it.
    void rightClick() {
        // cursorRect() is in viewport coordinates, which is why the event goes to the viewport and
        // the global point is mapped from it. Aiming at the caret keeps the click at the current
        // selection's moving end.
        const QPoint at = source()->cursorRect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, source()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(source()->viewport(), &event);
        ASSERT_TRUE(waitUntil([&] { return chrome()->menuOpen(); })) << "no menu opened";
    }
    // Finds a row by its exact visible label, so renaming a menu entry breaks the tests here.
    // ASSERT cannot be used in a function that returns a value, hence the recorded failure and the
    // null result.
    MarkdownChromeButton *menuRow(const QString &label) {
        for (MarkdownChromeButton *row : chrome()->menuRows())
            if (row->label() == label)
                return row;
        ADD_FAILURE() << "no menu row " << label.toStdString();
        return nullptr;
    }
    // Needs an open menu. Returning after the menu has closed lets the next rightClick() wait for
    // a fresh menu instead of seeing the old one.
    void clickRow(const QString &label) {
        MarkdownChromeButton *row = menuRow(label);
        ASSERT_TRUE(row);
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !chrome()->menuOpen(); }));
    }
};

TEST_F(PaneSourceCommandsTest, CtrlBWrapsAndUnwrapsTheWordAsOneUndoStep) {
    typeWhole(QStringLiteral("hello world"));
    // A bare caret between "e" and "l": with nothing selected, the command takes the word around
    // the caret.
    select(2, 2);
    QTest::keyClick(source(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(source()->text(), QStringLiteral("**hello** world"));
    // The selection covers the word without its markers, so the second Ctrl+B has to look outside
    // the selection for the ** pair it removes.
    EXPECT_EQ(selected(), QStringLiteral("hello"));
    QTest::keyClick(source(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(source()->text(), QStringLiteral("hello world"));
    EXPECT_EQ(selected(), QStringLiteral("hello"));

    // One command is one undo step.
    select(8, 8);
    QTest::keyClick(source(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(source()->text(), QStringLiteral("hello *world*"));
    // Bold goes around the word inside the existing italic markers, giving three asterisks on each
    // side. The first undo must take away both ** pairs together and leave the italic, the second
    // the italic pair.
    QTest::keyClick(source(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(source()->text(), QStringLiteral("hello ***world***"));
    QTest::keyClick(source(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(source()->text(), QStringLiteral("hello *world*"));
    QTest::keyClick(source(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(source()->text(), QStringLiteral("hello world"));

    // The command's edit reaches the note like typing does.
    QTest::keyClick(source(), Qt::Key_B, Qt::ControlModifier);
    // The save chain carries the source's text over to the note's body; afterwards no edit may be
    // pending. The check looks for the bold markers in the export and does not say which word has
    // them.
    QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
    EXPECT_FALSE(m_pane->sourceMode()->pendingEdits());
    EXPECT_TRUE(m_pane->body()->exportMarkdown().contains(QStringLiteral("**")))
        << m_pane->body()->exportMarkdown().toStdString();
}

TEST_F(PaneSourceCommandsTest, TabAndShiftTabIndentTheSelectedLines) {
    typeWhole(QStringLiteral("a\nb\nc"));
    // Offsets 0 to 3 cover "a", the line break and "b", so the third line must stay as it is
    // through all the steps below.
    select(0, 3); // "a\nb"
    QTest::keyClick(source(), Qt::Key_Tab);
    EXPECT_EQ(source()->text(), QStringLiteral("  a\n  b\nc"));
    // The selection grows with the indentation: two lines of three characters plus the break make
    // 7, and the next Tab again applies to both lines.
    EXPECT_EQ(selected(), QStringLiteral("  a\n  b"));
    EXPECT_EQ(QApplication::focusWidget(), source()) << "Tab moved the focus away";
    QTest::keyClick(source(), Qt::Key_Tab);
    EXPECT_EQ(source()->text(), QStringLiteral("    a\n    b\nc"));
    // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
    QTest::keyClick(source(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(source()->text(), QStringLiteral("  a\n  b\nc"));
    QTest::keyClick(source(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(source()->text(), QStringLiteral("a\nb\nc"));
    // Undo takes back the last outdent alone, for both lines at once, which returns the two spaces
    // and not the four from before.
    QTest::keyClick(source(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(source()->text(), QStringLiteral("  a\n  b\nc"));

    // A caret stays a caret: typing after Tab keeps the indentation.
    select(int(source()->text().size()), int(source()->text().size()));
    // The two spaces go to the start of the line while the caret sits behind "c" and moves from 9
    // to 11. Had Tab selected the line, the "x" typed next would replace it.
    QTest::keyClick(source(), Qt::Key_Tab);
    QTest::keyClicks(source(), QStringLiteral("x"));
    EXPECT_EQ(source()->text(), QStringLiteral("  a\n  b\n  cx"));
}

TEST_F(PaneSourceCommandsTest, ContextMenuEnablesRowsBySelectionAndClipboard) {
    typeWhole(QStringLiteral("hello world"));
    select(3, 3);
    rightClick();
    // Copy and Cut need a selection, Paste needs clipboard text; at this point there is neither,
    // and Select All stays available.
    EXPECT_FALSE(menuRow(QStringLiteral("Copy"))->isEnabled());
    EXPECT_FALSE(menuRow(QStringLiteral("Cut"))->isEnabled());
    EXPECT_FALSE(menuRow(QStringLiteral("Paste"))->isEnabled()) << "the clipboard is empty";
    EXPECT_TRUE(menuRow(QStringLiteral("Select All"))->isEnabled());
    // "Bold" formats the word at the caret and closes the menu.
    clickRow(QStringLiteral("Bold"));
    EXPECT_EQ(source()->text(), QStringLiteral("**hello** world"));

    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    // "**hello** " is ten characters long, so "world" now starts at 10 and not at 6 as it did
    // before the bold command.
    select(10, 15); // "world"
    rightClick();
    EXPECT_TRUE(menuRow(QStringLiteral("Copy"))->isEnabled());
    EXPECT_TRUE(menuRow(QStringLiteral("Cut"))->isEnabled());
    EXPECT_TRUE(menuRow(QStringLiteral("Paste"))->isEnabled());
    clickRow(QStringLiteral("Paste"));
    EXPECT_EQ(source()->text(), QStringLiteral("**hello** clip"));

    select(10, 14);
    rightClick();
    clickRow(QStringLiteral("Cut"));
    EXPECT_EQ(source()->text(), QStringLiteral("**hello** "));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("clip"));
    rightClick();
    clickRow(QStringLiteral("Insert current date"));
    // The pattern is anchored at both ends: the date must follow the space that Cut left behind,
    // written with a four-digit year, two-digit month and day, and nothing after it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\*\\*hello\\*\\* \\d{4}年\\d{2}月\\d{2}日$")).match(source()->text()).hasMatch())
        << source()->text().toStdString();
    rightClick();
    clickRow(QStringLiteral("Select All"));
    EXPECT_EQ(selected(), source()->text());
    rightClick();
    clickRow(QStringLiteral("Blockquote"));
    // Compared by its beginning, since the rest of the line holds the current date.
    EXPECT_TRUE(source()->text().startsWith(QStringLiteral("> **hello**"))) << source()->text().toStdString();
}

// After each menu command the keys typed next, sent to the window as the keyboard sends them,
// land in the source.
TEST_F(PaneSourceCommandsTest, AfterAMenuCommandTheKeyboardStaysInTheSource) {
    // Gives the Paste row something to insert, as it would be disabled on an empty clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    const char *const rows[] = {"Insert current date", "Insert current time", "Paste", "Select All", "Bold", "Blockquote"};
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        typeWhole(QStringLiteral("hello world"));
        select(5, 5);
        rightClick();
        clickRow(QString::fromUtf8(row));
        // Runs focus changes still waiting in the queue, so the keys below meet the state a person
        // would find after the menu has closed.
        QApplication::processEvents();
        const QString before = source()->text();
        // The keys go to the window handle, from where Qt passes them to the focused widget.
        // Sending them to the editor directly, as the other tests do, would hide a lost focus.
        for (const char key : {'x', 'y', ' ', 'z'})
            QTest::keyClick(m_window->windowHandle(), key);
        EXPECT_EQ(QApplication::focusWidget(), source())
            << "the keyboard is with " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nobody");
        // Looking for "xy z" anywhere fits the different outcomes: after Select All the first key
        // replaces the whole text, while after an insertion the keys join the existing words.
        EXPECT_TRUE(source()->text().contains(QStringLiteral("xy z"))) << before.toStdString() << " became "
                                                                       << source()->text().toStdString();
    }
}

TEST_F(PaneSourceCommandsTest, TheLinkDialogFromTheToolbarIsNotCoveredByTheToolbar) {
    typeWhole(QStringLiteral("see world"));
    // Five Shift+Right steps from offset 4 select the five letters of "world".
    select(4, 4);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(source(), Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return chrome()->selectionToolbar() && chrome()->selectionToolbar()->isVisible(); }));
    std::vector<MarkdownChromeButton *> buttons = chrome()->toolbarButtons();
    ASSERT_EQ(buttons.size(), 8u);
    // The eighth button opens the link dialog; the size check before it keeps the index valid and
    // fails if the button row changes.
    QTest::mouseClick(buttons.at(7), Qt::LeftButton);
    UniversalLinkDialogState *dialog = nullptr;
    // The lambda stores the found dialog for the code below and accepts it once it is visible,
    // since child geometry is tested next.
    ASSERT_TRUE(waitUntil([&] { return (dialog = m_window->findChild<UniversalLinkDialogState *>()) && dialog->isVisible(); }));
    auto *target = dialog->findChild<QLineEdit *>(QStringLiteral("linkTarget"));
    ASSERT_TRUE(target);
    // Every part of the dialog takes the clicks meant for it once it has settled.
    const auto reachable = [&](QWidget *w) {
        // The widget's rectangle is brought into window coordinates because childAt() expects
        // them. Centre and both upper corners are probed, the corners two pixels inwards to stay
        // off the very edge.
        const QRect r(w->mapTo(m_window, QPoint(0, 0)), w->size());
        for (const QPoint p : {r.center(), r.topLeft() + QPoint(2, 2), r.topRight() + QPoint(-2, 2)}) {
            QWidget *under = m_window->childAt(p);
            // childAt() returns the innermost child at the point, so a descendant of the widget
            // counts as a hit and a foreign widget lying on top does not.
            if (!under || (under != w && !w->isAncestorOf(under)))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitUntil([&] { return target->hasFocus(); })) << "the target field has the keyboard";
    // A toolbar that reappears late cannot be waited for when the test wants none, so a fixed
    // pause gives it time to show up before the probes.
    QTest::qWait(100);
    EXPECT_TRUE(reachable(target)) << "something lies over the target field";
    EXPECT_TRUE(reachable(dialog)) << "something lies over the dialog";
    EXPECT_TRUE(!chrome()->selectionToolbar() || !chrome()->selectionToolbar()->isVisible());
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("linkCancel")), Qt::LeftButton);
    // Waits until the dialog is gone from the window's children, not merely hidden.
    ASSERT_TRUE(waitUntil([&] { return m_window->findChild<UniversalLinkDialogState *>() == nullptr; }));
    EXPECT_EQ(source()->text(), QStringLiteral("see world"));
}

TEST_F(PaneSourceCommandsTest, SelectionToolbarShowsForASelectionAndGoesWithIt) {
    typeWhole(QStringLiteral("hello world"));
    select(0, 0);
    // Selecting with the keyboard brings the toolbar.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(source(), Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return chrome()->selectionToolbar() && chrome()->selectionToolbar()->isVisible(); }));
    std::vector<MarkdownChromeButton *> buttons = chrome()->toolbarButtons();
    ASSERT_EQ(buttons.size(), 8u);
    EXPECT_TRUE(buttons.at(0)->isEnabled());
    // SetUp cleared the clipboard and nothing has been copied yet; the same button is expected to
    // turn on further down.
    EXPECT_FALSE(buttons.at(2)->isEnabled()) << "paste with an empty clipboard";
    // Above the selection, inside the window.
    const QRect selection = *MarkdownMdInteractions::computeSelectionGlobalRect(source());
    // Mapped to global coordinates to match the selection's rectangle. The check accepts the
    // toolbar on either side of the selection and fails when the two overlap vertically.
    const QRect toolbar(chrome()->selectionToolbar()->mapToGlobal(QPoint(0, 0)), chrome()->selectionToolbar()->size());
    EXPECT_TRUE(toolbar.bottom() < selection.top() || toolbar.top() > selection.bottom());

    // Its bold button formats the selection; the toolbar stays for that update.
    QTest::mouseClick(buttons.at(3), Qt::LeftButton);
    EXPECT_EQ(source()->text(), QStringLiteral("**hello** world"));
    // The event loop runs between two clicks of a person.
    QApplication::processEvents();
    EXPECT_NE(chrome()->selectionToolbar(), nullptr);
    // Copy puts the selection on the clipboard, and paste turns on.
    QTest::mouseClick(chrome()->toolbarButtons().at(0), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
    QApplication::processEvents();
    // In "**hello** world" offsets 2 to 9 cover "hello**", a different range from the current one,
    // so the editor reports a selection change that refreshes the toolbar.
    select(2, 9);
    // Each poll reads the toolbar anew, and the size is tested before at(2) so that a toolbar
    // still being built does not throw.
    ASSERT_TRUE(waitUntil([&] { return chrome()->selectionToolbar() && chrome()->toolbarButtons().size() == 8 &&
                                       chrome()->toolbarButtons().at(2)->isEnabled(); }))
        << "toolbar " << (chrome()->selectionToolbar() != nullptr) << " buttons " << chrome()->toolbarButtons().size()
        << " selected " << selected().toStdString() << " clipboard " << QGuiApplication::clipboard()->text().toStdString();

    // The context menu hides it; a click that collapses the selection removes it.
    rightClick();
    EXPECT_EQ(chrome()->selectionToolbar(), nullptr);
    // A press on the menu's parent near its corner lands outside the menu and dismisses it. The
    // next line does not wait, so the closing has to happen within the press itself.
    QTest::mousePress(chrome()->contextMenu()->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_FALSE(chrome()->menuOpen());
    // The next change of the selection brings it back.
    select(1, 9);
    ASSERT_TRUE(waitUntil([&] { return chrome()->selectionToolbar() != nullptr; }));
    QTest::mouseClick(source()->viewport(), Qt::LeftButton, {}, source()->cursorRect().center());
    ASSERT_TRUE(waitUntil([&] { return chrome()->selectionToolbar() == nullptr; }));

    // Leaving source mode takes it away too.
    select(2, 9);
    ASSERT_TRUE(waitUntil([&] { return chrome()->selectionToolbar() != nullptr; }));
    // Default settings drop the source mode chosen in SetUp. The toolbar must be gone when the
    // call returns, as no event processing follows before the check.
    m_pane->setSettings(AppSettings());
    EXPECT_EQ(chrome()->selectionToolbar(), nullptr);
}

TEST_F(PaneSourceCommandsTest, MenuPasteOfALineBreakContinuesTheList) {
    typeWhole(QStringLiteral("- item"));
    QGuiApplication::clipboard()->setText(QStringLiteral("\n"));
    select(6, 6);
    rightClick();
    clickRow(QStringLiteral("Paste"));
    EXPECT_EQ(source()->text(), QStringLiteral("- item\n- "));
    // The caret lands behind the new marker: 6 for "- item", 1 for the break and 2 for "- " make
    // 9.
    EXPECT_EQ(source()->value().base, 9);
    // One undo step takes the paste and its continuation back.
    QTest::keyClick(source(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(source()->text(), QStringLiteral("- item"));
}

TEST_F(PaneSourceCommandsTest, InsertItemsWriteMarkdownInSourceMode) {
    typeWhole(QStringLiteral("line"));
    // The set is built once and used for three commands, so an action has to work on the text and
    // selection present when it is called, not when the set was built.
    const InsertMenuActions actions = m_pane->inserting().buildInsertMenuActions();
    actions.forId(QStringLiteral("quote"))();
    EXPECT_EQ(source()->text(), QStringLiteral("> line"));
    select(2, 6);
    actions.forId(QStringLiteral("codeInline"))();
    EXPECT_EQ(source()->text(), QStringLiteral("> `line`"));
    select(int(source()->text().size()), int(source()->text().size()));
    // With the caret at the end of a filled line, the fence starts on a new line and encloses an
    // empty one.
    actions.forId(QStringLiteral("fenceCode"))();
    EXPECT_EQ(source()->text(), QStringLiteral("> `line`\n```\n\n```"));
    // The insert button's collapsible block writes a details block around the selection.
    select(2, 8);
    // Goes through the insert button's own actions instead of the set built above. The block
    // begins where the selection did, behind the "> ", and the inline code remains selected inside
    // it.
    m_pane->inserting().insertButton()->actions().forId(QStringLiteral("fold"))();
    EXPECT_TRUE(source()->text().startsWith(QStringLiteral("> <details>\n<summary>Click to expand</summary>\n\n`line`\n</details>")))
        << source()->text().toStdString();
    EXPECT_EQ(selected(), QStringLiteral("`line`"));
    // The rich body under the source was not touched by them: the next hand-over brings it all.
    QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
    EXPECT_TRUE(m_pane->body()->exportMarkdown().contains(QStringLiteral("line")));
}

TEST_F(PaneSourceCommandsTest, SelectionToolbarServesTheUsersSelectionNotTheSearchs) {
    // The text holds "cat" three times in lower case and "Cat" once. The counter below expects 3,
    // so the search has to respect case.
    typeWhole(QStringLiteral("cat one\ntwo cat\nCat three cat"));
    select(0, 0);
    // The user's own selection brings the toolbar.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(source(), Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return chrome()->selectionToolbar() != nullptr; }));

    // Ctrl+F and the typed find text select the first match: the toolbar goes.
    SourceSearchBar *bar = m_pane->sourceSearch()->bar();
    QTest::keyClick(source(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == bar->queryField(); }));
    QTest::keyClicks(bar->queryField(), QStringLiteral("cat"));
    ASSERT_EQ(bar->counterText(), QStringLiteral("1/3"));
    // The first match is the same range, 0 to 3, that the user had selected before. The toolbar
    // must go although the selected text is equal, so what counts is who made the selection.
    ASSERT_EQ(selected(), QStringLiteral("cat"));
    EXPECT_TRUE(waitUntil([&] { return chrome()->selectionToolbar() == nullptr; }))
        << "the toolbar shows over the found match";

    // Stepping to the next match brings none either.
    auto *next = bar->findChild<QToolButton *>(QStringLiteral("sourceFindNext"));
    ASSERT_TRUE(next);
    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_EQ(bar->counterText(), QStringLiteral("2/3"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == source(); }));
    // Gives a toolbar the chance to appear before its absence is checked; without this the check
    // could pass too early.
    QApplication::processEvents();
    EXPECT_EQ(selected(), QStringLiteral("cat"));
    EXPECT_EQ(chrome()->selectionToolbar(), nullptr);

    // Replacing selects the next match: still none.
    QTest::keyClick(source(), Qt::Key_G, Qt::ControlModifier);
    // Waits for the field to be visible as well, since it is clicked and typed into next.
    ASSERT_TRUE(waitUntil([&] { return bar->replaceRowShown() && bar->replacementField()->isVisible(); }));
    QTest::mouseClick(bar->replacementField(), Qt::LeftButton);
    QTest::keyClicks(bar->replacementField(), QStringLiteral("cow"));
    auto *replaceOne = bar->findChild<QPushButton *>(QStringLiteral("sourceReplaceOne"));
    ASSERT_TRUE(replaceOne);
    QTest::mouseClick(replaceOne, Qt::LeftButton);
    ASSERT_EQ(source()->text(), QStringLiteral("cow one\ntwo cat\nCat three cat"));
    ASSERT_EQ(selected(), QStringLiteral("cat"));
    QApplication::processEvents();
    EXPECT_EQ(chrome()->selectionToolbar(), nullptr);

    // Undoing the replacement leaves a caret, and no toolbar.
    QTest::keyClick(source(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(source()->text(), QStringLiteral("cat one\ntwo cat\nCat three cat"));
    QApplication::processEvents();
    EXPECT_EQ(selected(), QString());
    EXPECT_EQ(chrome()->selectionToolbar(), nullptr);

    // Once the user selects again with the mouse, the toolbar is back over that selection.
    const QTextBlock third = source()->document()->findBlockByNumber(2);
    QTextCursor from(third);
    const QPoint start = source()->cursorRect(from).center();
    // The same cursor is moved on for the second point, so the start point has to be computed
    // before this step.
    from.setPosition(third.position() + 3);
    const QPoint end = source()->cursorRect(from).center();
    QTest::mousePress(source()->viewport(), Qt::LeftButton, {}, start);
    // The move event names the left button as held down; the text edit then extends the selection
    // from the press position instead of ignoring the move.
    QMouseEvent drag(QEvent::MouseMove, end, source()->viewport()->mapToGlobal(end), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(source()->viewport(), &drag);
    QTest::mouseRelease(source()->viewport(), Qt::LeftButton, {}, end);
    ASSERT_EQ(selected(), QStringLiteral("Cat"));
    EXPECT_TRUE(waitUntil([&] { return chrome()->selectionToolbar() != nullptr; }));
}

struct LinkCase {
    // Becomes the suffix of the generated test name, so it must be unique and made of letters,
    // digits and underscores.
    const char *name;
    const char16_t *text;
    // Start and end are UTF-16 offsets into text; equal values open the dialog with a caret and no
    // selection.
    int start;
    int end;
    const char16_t *target; // typed over the target field
    const char16_t *display; // typed over the display field; null keeps what the dialog shows
    const char16_t *result;
};

// Inherits the whole fixture, so each table row gets its own freshly opened pane.
class PaneSourceLinkTest : public PaneSourceCommandsTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(PaneSourceLinkTest, LinkDialogWritesMarkdown) {
    const LinkCase &c = GetParam();
    typeWhole(QString::fromUtf16(c.text));
    select(c.start, c.end);
    rightClick();
    clickRow(QStringLiteral("Link…"));
    UniversalLinkDialogState *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = m_window->findChild<UniversalLinkDialogState *>()) != nullptr; }));
    auto *target = dialog->findChild<QLineEdit *>(QStringLiteral("linkTarget"));
    auto *display = dialog->findChild<QLineEdit *>(QStringLiteral("linkDisplay"));
    ASSERT_TRUE(target && display);
    // Typing replaces the selected content, so a target the dialog has already filled in, as when
    // an existing link is edited, does not mix with the new one.
    target->selectAll();
    QTest::keyClicks(target, QString::fromUtf16(c.target));
    if (c.display) {
        display->selectAll();
        QTest::keyClicks(display, QString::fromUtf16(c.display));
    }
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("linkInsert")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_window->findChild<UniversalLinkDialogState *>() == nullptr; }));
    EXPECT_EQ(source()->text(), QString::fromUtf16(c.result));
    EXPECT_TRUE(source()->value().collapsed());
    // The caret belongs right behind the link: the old selection end plus the growth of the text.
    // For "see world" becoming "see [[Other note|world]]" that is 4 + (24 - 9) + 5 = 24. For the
    // edited link the length stays 17, so it is 2 + 0 + 13 = 15, before " b".
    EXPECT_EQ(source()->value().base, c.start + int(QString::fromUtf16(c.result).size() - QString::fromUtf16(c.text).size()) +
                                          (c.end - c.start));
}

// A web address becomes [text](address), other targets become a wiki link. The alias is dropped
// when it equals the target, and a web link without display text repeats its address. The last
// case selects a complete wiki link, offsets 2 to 15, and expects it to be replaced and not
// nested.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaneSourceLinkTest,
    ::testing::Values(
        LinkCase{"wiki_with_alias", u"see world", 4, 9, u"Other note", nullptr, u"see [[Other note|world]]"},
        LinkCase{"wiki_same_text", u"see Title", 4, 9, u"Title", nullptr, u"see [[Title]]"},
        LinkCase{"web", u"see world", 4, 9, u"https://example.org", nullptr, u"see [world](https://example.org)"},
        LinkCase{"web_without_text", u"see ", 4, 4, u"https://example.org", nullptr,
                 u"see [https://example.org](https://example.org)"},
        LinkCase{"selected_wiki_link_edited", u"a [[Old|shown]] b", 2, 15, u"New", u"shown", u"a [[New|shown]] b"}),
    [](const ::testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

TEST_F(PaneSourceCommandsTest, CancelledLinkDialogChangesNothing) {
    typeWhole(QStringLiteral("see world"));
    select(4, 9);
    // Control+K asks for the link, as in rich mode.
    QTest::keyClick(source(), Qt::Key_K, Qt::ControlModifier);
    UniversalLinkDialogState *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = m_window->findChild<UniversalLinkDialogState *>()) != nullptr; }));
    // The dialog takes the selected text as its display text, which is what the table's rows
    // without a display value rely on.
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("linkDisplay"))->text(), QStringLiteral("world"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("linkCancel")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_window->findChild<UniversalLinkDialogState *>() == nullptr; }));
    EXPECT_EQ(source()->text(), QStringLiteral("see world"));
}

} // namespace
} // namespace zd
