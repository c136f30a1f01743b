// The editor pane's toolbar row, driven with real clicks: undo, the heading and list menus,
// the style buttons, the format painter's taps, the symbols button and hiding the row, in the
// rich editor and in the Markdown source (where the row writes Markdown).
#include "support/english_texts.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_commands.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_insert.h"
#include "views/pane/pane_outline.h"
#include "views/pane/pane_source_mode.h"
#include "views/pane/pane_toolbar.h"
#include "views/pane/pane_chrome_gate.h"
#include "views/editor/canvas_block_state.h"
#include "views/canvas/infinite_canvas_widget.h"
#include "views/insert/insert_menu_button.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"
#include "views/source/markdown_source_editor.h"
#include "views/symbols/symbol_formula_panel.h"
#include "views/toolbar/mini_md_toolbar.h"

#include "core/editor/inline_formatting.h"
#include "l10n/localization_scope.h"
#include "ui/common/frosted_menu.h"
#include "pane_window_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Presses the toolbar's real buttons and menu rows and checks what they do to the note, in the
// rich editor and in the Markdown source. open() chooses the mode, waits until the keyboard and
// the row are ready and collects reported settings in m_stored; click() and choose() do the
// pressing. Results are read as a dump of the caret's block in the rich editor and as plain text
// in the source. The painter's tap times run on the fixture's clock, so their limits can be met to
// the millisecond. Further tests cover width classes, menu contents, a mode switch and the canvas
// block.
class PaneToolbarTest : public test::PaneWindowTest {
protected:
    PaneToolbarTest() : PaneWindowTest(QStringLiteral("Toolbar")) {}
    std::optional<test::EnglishTexts> m_texts;
    std::vector<AppSettings> m_stored;

    void SetUp() override {
        PaneWindowTest::SetUp();
        m_texts.emplace();
    }
    void TearDown() override {
        dismissFrostedMenu();
        // There is no pane if opening failed or a test stopped between two cases. Otherwise its
        // pending saves are finished while it still exists.
        if (m_pane)
            QCoro::waitFor(m_pane->flushAndWait());
        PaneWindowTest::TearDown();
        m_texts.reset();
    }
    // Returns false at the first step that fails. The two callbacks run before the mode and the
    // settings callback are set, so `source` wins over a preview mode chosen in `adjust`, and
    // m_stored is filled whatever `adjustInputs` does.
    bool open(bool source, std::function<void(AppSettings &)> adjust = {},
              std::function<void(EditorPaneInputs &)> adjustInputs = {}) {
        EditorPaneInputs inputs;
        if (adjust)
            adjust(inputs.settings);
        if (adjustInputs)
            adjustInputs(inputs);
        if (source)
            inputs.settings.previewMode = QStringLiteral("markdown");
        inputs.onSettingsChanged = [this](const AppSettings &s) { m_stored.push_back(s); };
        if (!openPane(std::move(inputs)))
            return false;
        // The source editor has to have its text before keys are typed into it, so being visible
        // is not enough.
        if (source && !waitUntil([&] { return m_pane->sourceMode()->filled() && sourceEditor()->isVisible(); }, 10s))
            return false;
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window))
            return false;
        // The keyboard goes to the editor of the mode (a late focus request of the hidden body
        // may come first).
        if (source && !waitUntil([&] {
                // Asked again at each poll, so a focus request that arrives in between is answered
                // by taking the keyboard back.
                if (QApplication::focusWidget() != sourceEditor())
                    sourceEditor()->setFocus();
                return QApplication::focusWidget() == sourceEditor();
            }))
            return false;
        return waitUntil([&] { return row() && row()->isVisible(); });
    }
    // Looked up anew at each call instead of being kept. Together with row() and control() it
    // yields null while a part is missing, so the tests can poll while the row is being built.
    PaneToolbar *toolbar() { return m_pane->findChild<PaneToolbar *>(); }
    MiniMdToolbar *row() { return toolbar() ? toolbar()->row() : nullptr; }
    QToolButton *control(const char *name) { return row() ? row()->control(QString::fromLatin1(name)) : nullptr; }
    void click(const char *name) {
        QToolButton *b = control(name);
        ASSERT_TRUE(b) << name;
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QApplication::processEvents();
    }
    // Opens a menu button and chooses the row with that label.
    void choose(const char *button, const QString &label) {
        click(button);
        QWidget *rowWidget = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            QWidget *panel = openFrostedMenuPanel();
            if (!panel)
                return false;
            for (QWidget *w : panel->window()->findChildren<QWidget *>())
                if (w->accessibleName() == label && w->isVisible())
                    rowWidget = w;
            return rowWidget != nullptr;
        })) << label.toStdString();
        QTest::mouseClick(rowWidget, Qt::LeftButton, {}, rowWidget->rect().center());
        // Waits until the menu is gone, so that the next choose() cannot find a row of this one.
        ASSERT_TRUE(waitUntil([&] { return openFrostedMenuPanel() == nullptr; }));
        QApplication::processEvents();
    }
    RichDocEditor *editor() { return m_pane->body()->editor(); }
    QWidget *input() { return m_pane->body()->inputWidget(); }
    MarkdownSourceEditor *sourceEditor() { return m_pane->sourceMode()->editor(); }
    // The focus has to settle before the keys are sent, hence the event processing between the
    // two; the second one lets the editor take in the text.
    void typeRich(const QString &text) {
        m_pane->body()->focusAtEnd();
        QApplication::processEvents();
        QTest::keyClicks(input(), text);
        QApplication::processEvents();
    }
    // Uses the extent, the moving end of the selection, so it also works with a range selected.
    // Null without a selection.
    folivane::DocumentNodePtr caretBlock() {
        const auto sel = editor()->state().composer()->selection();
        return sel ? editor()->state().tryGetDocumentOrNull()->getNodeById(sel->extent().nodeId()) : nullptr;
    }
    // Writes the block's text followed by its style spans in braces. The end of a span is
    // inclusive: bold on the four letters of "word" appears as "bold 0-3". The spans are sorted,
    // so the order in which styles were applied does not matter, and a block that is not text
    // gives an empty string.
    QString caretBlockDump() {
        auto t = folivane::nodeAs<folivane::TextNode>(caretBlock());
        if (!t)
            return {};
        QStringList spans;
        for (const auto &s : t->text().spans())
            spans << QStringLiteral("%1 %2-%3").arg(s.attribution->toString()).arg(s.start).arg(s.end);
        spans.sort();
        return t->text().text() + QStringLiteral(" {") + spans.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
};

TEST_F(PaneToolbarTest, RichRowStylesTheSelectionAndFollowsTheCaret) {
    ASSERT_TRUE(open(false));
    // The pane's own insert button sits in the row and not beside the body; the next line checks
    // that it is the same object and not a second one.
    EXPECT_FALSE(m_pane->inserting().insertButton()->parentWidget() == m_pane->body()->parentWidget());
    EXPECT_EQ(control("insert"), static_cast<QToolButton *>(m_pane->inserting().insertButton()));
    for (const char *name : {"undo", "redo", "formatPainter", "clearFormatting", "heading", "bold", "italic",
                             "underline", "strike", "list", "symbols", "insert", "more"})
        EXPECT_TRUE(control(name) && control(name)->isVisible()) << name;
    EXPECT_FALSE(control("ai")) << "no AI provider: no AI button";
    EXPECT_TRUE(control("bold")->toolTip().startsWith(QStringLiteral("Bold")));
    EXPECT_EQ(control("underline")->toolTip(), QStringLiteral("Underline"));

    typeRich(QStringLiteral("word"));
    ASSERT_TRUE(m_pane->body()->shownText().contains(QStringLiteral("word"))) << m_pane->body()->shownText().toStdString();
    // Nothing has been undone yet, so there is nothing to redo.
    EXPECT_FALSE(row()->controlUsable(QStringLiteral("redo")));
    // Selects from the end of the word back to its start, so the styles below apply to characters
    // 0 to 3.
    QTest::keyClick(input(), Qt::Key_Home, Qt::ShiftModifier);
    struct Style {
        const char *button;
        const char *span;
    };
    // The button and the span do not share a name in two cases: "italic" writes "italics" and
    // "strike" writes "strikethrough". The selection stays in place between the clicks, so the
    // styles add up on the same word.
    for (const Style &s : std::vector<Style>{{"bold", "bold"}, {"italic", "italics"}, {"underline", "underline"},
                                             {"strike", "strikethrough"}}) {
        click(s.button);
        ASSERT_TRUE(waitUntil([&] { return caretBlockDump().contains(QStringLiteral("%1 0-3").arg(s.span)); }))
            << s.button << ": " << caretBlockDump().toStdString();
        EXPECT_TRUE(waitUntil([&] { return control(s.button)->property("active").toBool(); })) << s.button;
    }
    // Undo takes the last style off again; the button became usable without a rebuild.
    ASSERT_TRUE(waitUntil([&] {
        // Moves the test's clock at each poll, so that work timed by it can run while the
        // condition is waited for.
        m_clock.advance(100);
        return row()->controlUsable(QStringLiteral("undo"));
    }));
    click("undo");
    EXPECT_TRUE(waitUntil([&] {
        m_clock.advance(100);
        return !caretBlockDump().contains(QStringLiteral("strikethrough"));
    })) << caretBlockDump().toStdString();
    // One undo step takes back one style: strikethrough is gone and underline, applied just before
    // it, is still there.
    EXPECT_TRUE(caretBlockDump().contains(QStringLiteral("underline 0-3"))) << caretBlockDump().toStdString();
    choose("heading", QStringLiteral("Heading 2"));
    EXPECT_TRUE(waitUntil([&] { return InlineFormatting::headingLevelOf(caretBlock()) == 2; }));
    choose("heading", QStringLiteral("Normal Text"));
    // A normal paragraph may report no level or level 0; both are accepted.
    EXPECT_TRUE(waitUntil([&] { return InlineFormatting::headingLevelOf(caretBlock()).value_or(0) == 0; }));
    choose("list", QStringLiteral("Numbered List"));
    EXPECT_TRUE(waitUntil([&] { return caretBlock() && caretBlock()->typeName().contains(QStringLiteral("ListItem")); }))
        << (caretBlock() ? caretBlock()->typeName().toStdString() : "none");
}

TEST_F(PaneToolbarTest, PainterTapsArmLockAndEscapeTurnsItOff) {
    ASSERT_TRUE(open(false));
    typeRich(QStringLiteral("text"));
    // One tap: the time since the tap before it, and the state the painter must be in afterwards.
    struct Tap {
        qint64 afterMs;
        bool active;
        bool locked;
    };
    // The limit for a double tap lies between the two cases. A second tap after 399 ms locks the
    // painter, and a third one turns it off however soon it comes. A second tap after 400 ms is
    // too late to lock and turns it off at once.
    const std::vector<std::vector<Tap>> cases{
        {{0, true, false}, {399, true, true}, {10, false, false}},
        {{0, true, false}, {400, false, false}},
    };
    for (const auto &taps : cases) {
        // Five seconds keep the first tap of a case from pairing with the last one of the case
        // before. Both cases end with the painter off, which the following steps start from.
        m_clock.advance(5000);
        for (const Tap &tap : taps) {
            m_clock.advance(tap.afterMs);
            click("formatPainter");
            ASSERT_TRUE(waitUntil([&] { return toolbar()->formatBrushActive() == tap.active; }));
            EXPECT_EQ(toolbar()->formatBrushLocked(), tap.locked);
            ASSERT_TRUE(waitUntil([&] {
                // The expected text comes from the toolbar's own function here; its wording in the
                // locked state is checked once after the loop.
                return control("formatPainter")->toolTip() ==
                       MiniMdToolbar::formatPainterTooltip(tap.active, tap.locked);
            }));
            EXPECT_EQ(control("formatPainter")->property("active").toBool(), tap.active);
        }
    }
    EXPECT_EQ(MiniMdToolbar::formatPainterTooltip(true, true), QStringLiteral("Format Painter (ESC)"));
    m_clock.advance(5000);
    click("formatPainter");
    // Well under the 400 ms limit, so the second click locks the painter.
    m_clock.advance(100);
    click("formatPainter");
    ASSERT_TRUE(waitUntil([&] { return toolbar()->formatBrushLocked(); }));
    // Escape is sent to the editor's input, so the keyboard has to be back in the note first.
    m_pane->body()->focusAtEnd();
    QTest::keyClick(input(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !toolbar()->formatBrushActive() && !control("formatPainter")->property("active").toBool(); }));
}

TEST_F(PaneToolbarTest, SymbolsButtonOpensTheUnicodeTabAndHideToolbarStoresIt) {
    ASSERT_TRUE(open(false));
    click("symbols");
    ASSERT_TRUE(waitUntil([&] { return m_pane->inserting().symbolPanel() != nullptr; }));
    // The panel's object name tells which tab it opened on; the same name is expected again at the
    // end, after the formula panel was used.
    EXPECT_EQ(m_pane->inserting().symbolPanel()->objectName(), QStringLiteral("sympanel-1"));
    // The button is a toggle: a second click closes the panel.
    click("symbols");
    EXPECT_TRUE(waitUntil([&] { return m_pane->inserting().symbolPanel() == nullptr; }));
    // After "Math Formula" (the LaTeX tab) the toolbar button still opens on Unicode.
    m_pane->inserting().openMathFormulaPanel();
    // The formula panel is open at this point, so this click only closes it and another one is
    // needed to open the panel from the button.
    click("symbols");
    ASSERT_TRUE(waitUntil([&] { return m_pane->inserting().symbolPanel() == nullptr; }));
    click("symbols");
    ASSERT_TRUE(waitUntil([&] { return m_pane->inserting().symbolPanel() != nullptr; }));
    EXPECT_EQ(m_pane->inserting().symbolPanel()->objectName(), QStringLiteral("sympanel-1"));

    choose("more", QStringLiteral("Hide Toolbar"));
    ASSERT_FALSE(m_stored.empty());
    // The last entry is read, because the list may also hold changes reported earlier.
    EXPECT_FALSE(m_stored.back().showMiniToolbar);
    EXPECT_TRUE(waitUntil([&] { return !toolbar()->strip()->isVisible(); }));
}

TEST_F(PaneToolbarTest, SourceRowWritesMarkdownAndBrushesMarkers) {
    ASSERT_TRUE(open(true));
    EXPECT_FALSE(control("clearFormatting")) << "no clear formatting in the source";
    QTest::keyClicks(sourceEditor(), QStringLiteral("title"));
    ASSERT_TRUE(sourceEditor()->text().startsWith(QStringLiteral("title"))) << sourceEditor()->text().toStdString();
    choose("heading", QStringLiteral("Heading 2"));
    EXPECT_TRUE(waitUntil([&] { return sourceEditor()->text().startsWith(QStringLiteral("## title")); }))
        << sourceEditor()->text().toStdString();
    // Moves the caret behind the heading, so that Return starts a new line instead of splitting
    // this one.
    QTest::keyClick(sourceEditor(), Qt::Key_End);
    QTest::keyClick(sourceEditor(), Qt::Key_Return);
    QTest::keyClicks(sourceEditor(), QStringLiteral("one two"));
    // Selects the word to the left of the caret, "two", which the bold button then encloses.
    QTest::keyClick(sourceEditor(), Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    click("bold");
    // The line break in the expected text also proves that "one" at the start of the line was left
    // alone.
    EXPECT_TRUE(waitUntil([&] { return sourceEditor()->text().contains(QStringLiteral("\none **two**")); }))
        << sourceEditor()->text().toStdString();
    // The brush: "two" is enclosed in bold markers, so bold is copied and put on "one".
    click("formatPainter");
    ASSERT_TRUE(waitUntil([&] { return toolbar()->formatBrushActive(); }));
    EXPECT_EQ(toolbar()->formatBrushMarkers(), (MarkerPair{QStringLiteral("**"), QStringLiteral("**")}));
    // Selects the three letters of "one" by hand: the first position sets both ends, and the
    // second moves only the caret because the anchor is kept. The start is searched for, as the
    // heading line comes before it.
    QTextCursor c = sourceEditor()->textCursor();
    const int lineStart = int(sourceEditor()->text().indexOf(QStringLiteral("one **two**")));
    c.setPosition(lineStart);
    c.setPosition(lineStart + 3, QTextCursor::KeepAnchor);
    sourceEditor()->setTextCursor(c);
    // With markers copied and text selected, this click applies the brush instead of copying
    // again.
    click("formatPainter");
    EXPECT_TRUE(waitUntil([&] { return sourceEditor()->text().contains(QStringLiteral("\n**one** **two**")); }))
        << sourceEditor()->text().toStdString();
    // The brush was armed with a single tap, so it is used up after one application.
    EXPECT_FALSE(toolbar()->formatBrushActive());
    // The selection grows with the markers, from the 3 letters of "one" to the 7 characters of
    // "**one**".
    EXPECT_EQ(sourceEditor()->value().selectedText(), QStringLiteral("**one**"));
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// The window's width classes: compact below 600, wide above 900 (no edge fade then).
TEST_F(PaneToolbarTest, WidthClassesSetTheMetricsAndTheEdgeFade) {
    ASSERT_TRUE(open(false));
    struct Case {
        int width;
        int rowHeight;
        bool faded;
    };
    // The widths lie on both sides of the two limits. 599 still has the tall row and 600 the lower
    // one; 900 still fades at the edge and 901 does not.
    for (const Case &c : std::vector<Case>{{599, 48, true}, {600, 44, true}, {900, 44, true}, {901, 44, false}}) {
        m_window->resize(c.width, 420);
        EXPECT_TRUE(waitUntil([&] {
            // The new size reaches the row through queued events, and the row is looked up again
            // at each poll in case it was replaced.
            QApplication::processEvents();
            return row() && row()->height() == c.rowHeight &&
                   (toolbar()->strip()->viewport()->graphicsEffect() != nullptr) == c.faded;
        })) << c.width << ": row " << (row() ? row()->height() : -1);
    }
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// With a provider the AI menu shows; the source mode leaves out what acts in the rich editor
// only.
TEST_F(PaneToolbarTest, TheAiMenuWithAProviderOffersWhatTheModeCanDo) {
    // One mode and the ids its AI menu must offer, in order, with "-" for a divider.
    struct Case {
        bool source;
        QStringList ids;
    };
    const std::vector<Case> cases{
        {false, {"continueWriting", "extractKeyPoints", "extractActionItems", "extractOutline", "extractSummaryCard", "-",
                 "toggleGhostText", "toggleRag", "toggleTagAssistant", "-", "openAiChat"}},
        {true, {"toggleGhostText", "toggleRag", "toggleTagAssistant", "-", "openAiChat"}},
    };
    for (const Case &c : cases) {
        // Only true from the second case on. The old pane's saves are finished before its window
        // is deleted, and both pointers are cleared so that neither open() nor TearDown touches
        // what is gone.
        if (m_pane) {
            QCoro::waitFor(m_pane->flushAndWait());
            delete m_window;
            m_window = nullptr;
            m_pane = nullptr;
        }
        // A configured provider is what brings the AI button into the row; with the default
        // settings it is absent.
        ASSERT_TRUE(open(c.source, [](AppSettings &s) {
            s.aiEnabled = true;
            s.aiProviderType = QStringLiteral("ollama");
            s.aiBaseUrl = QStringLiteral("http://127.0.0.1:9");
            s.aiModel = QStringLiteral("model");
        }));
        ASSERT_TRUE(waitUntil([&] { return control("ai") != nullptr; })) << "source " << c.source;
        QStringList ids;
        // Dividers go into the same list as the ids, so the comparison covers the grouping and the
        // order as well.
        for (const auto &e : row()->aiEntries())
            ids << (e.isDivider ? QStringLiteral("-") : e.value->toString());
        // Entries whose screens the menu builder leaves out are not asked for here.
        ids.removeAll(QStringLiteral("aiTemplate"));
        ids.removeAll(QStringLiteral("knowledgeOrganizer"));
        // Taking entries out can leave a divider at the end with nothing behind it; the expected
        // lists have none there.
        while (!ids.isEmpty() && ids.last() == QLatin1String("-"))
            ids.removeLast();
        EXPECT_EQ(ids, c.ids) << "source " << c.source;
    }
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// An armed painter or a copied brush does not carry over into the other mode.
TEST_F(PaneToolbarTest, AModeSwitchTurnsThePainterOff) {
    ASSERT_TRUE(open(false));
    typeRich(QStringLiteral("text"));
    click("formatPainter");
    ASSERT_TRUE(waitUntil([&] { return toolbar()->formatBrushActive(); }));
    // A changed copy of the pane's current settings, so that the preview mode is the only thing
    // that differs.
    AppSettings source = m_pane->settings();
    source.previewMode = QStringLiteral("markdown");
    m_pane->setSettings(source);
    // The row's own inputs tell when the switch has reached it; before that, the checks below
    // could read the old row.
    EXPECT_TRUE(waitUntil([&] { return row() && !row()->inputs().isWysiwyg; }));
    EXPECT_FALSE(toolbar()->formatBrushActive());
    // The painter's state shows in three places, the toolbar, the header's controller and the look
    // of the button, and has to be off in each of them.
    EXPECT_FALSE(m_pane->header()->controller().chrome().isFormatPainterArmed());
    EXPECT_FALSE(control("formatPainter")->property("active").toBool());
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// Gives the entries of the more menu in order, with "-" for a divider, without opening the menu.
QStringList moreIds(MiniMdToolbar *row) {
    QStringList ids;
    for (const auto &e : row->moreEntries())
        ids << (e.isDivider ? QStringLiteral("-") : e.value->toString());
    return ids;
}

// The more menu's "Note History" opens the host's history of the open note; in the source mode
// its "Outline" shows or hides the docked panel when wide and opens the drawer when narrow.
TEST_F(PaneToolbarTest, MoreMenuOpensTheHistoryAndInTheSourceTheOutline) {
    std::vector<std::shared_ptr<NoteEntry>> shown;
    ASSERT_TRUE(open(true, {}, [&](EditorPaneInputs &in) {
        in.onShowHistory = [&shown](std::shared_ptr<NoteEntry> note) { shown.push_back(std::move(note)); };
    }));
    EXPECT_EQ(moreIds(row()), QStringList({"find", "-", "history", "-", "outline", "template", "-", "hide_toolbar"}));
    choose("more", QStringLiteral("Note History"));
    ASSERT_EQ(shown.size(), 1u);
    // Compares pointers: the host gets the pane's own entry, not a copy of the note.
    EXPECT_EQ(shown.front(), m_pane->entry());

    m_window->resize(1200, 420);
    // The pane's width decides between docking and the drawer, not the window's, so the test waits
    // until the resize has reached the pane.
    ASSERT_TRUE(waitUntil([&] { return m_pane->width() > PaneOutline::kDockMinPaneWidth; }));
    choose("more", QStringLiteral("Outline"));
    ASSERT_TRUE(waitUntil([&] { return m_pane->outline().panel() != nullptr; }));
    EXPECT_TRUE(m_pane->outline().docked());
    // The second choice closes the docked panel again, so the narrow case below starts without
    // one.
    choose("more", QStringLiteral("Outline"));
    EXPECT_TRUE(waitUntil([&] { return m_pane->outline().panel() == nullptr; }));

    m_window->resize(800, 420);
    ASSERT_TRUE(waitUntil([&] { return m_pane->width() < PaneOutline::kDockMinPaneWidth; }));
    choose("more", QStringLiteral("Outline"));
    ASSERT_TRUE(waitUntil([&] { return m_pane->outline().panel() != nullptr; }));
    // Below the minimum width the same entry opens the panel undocked, as a drawer.
    EXPECT_FALSE(m_pane->outline().docked());
}

// The rich editor's more menu has no outline; a pane in a window of its own has no history.
TEST_F(PaneToolbarTest, MoreMenuLeavesOutWhatTheModeOrWindowDoesNotOffer) {
    struct Case {
        bool childWindow;
        QStringList ids;
    };
    int shown = 0;
    // In a window of its own the history entry goes together with its divider. Both cases are
    // given a history callback, so it is the childWindow flag alone that removes the entry.
    for (const Case &c : std::vector<Case>{{false, {"find", "-", "history", "-", "hide_toolbar"}},
                                           {true, {"find", "-", "hide_toolbar"}}}) {
        // Closes the window of the case before, with its saves finished first; the first case has
        // none to close.
        if (m_pane) {
            QCoro::waitFor(m_pane->flushAndWait());
            delete m_window;
            m_window = nullptr;
            m_pane = nullptr;
        }
        ASSERT_TRUE(open(false, {}, [&](EditorPaneInputs &in) {
            in.childWindow = c.childWindow;
            in.onShowHistory = [&shown](std::shared_ptr<NoteEntry>) { ++shown; };
        }));
        EXPECT_EQ(moreIds(row()), c.ids) << "child window " << c.childWindow;
        if (!c.childWindow) {
            choose("more", QStringLiteral("Note History"));
            // Only the first case offers the entry, so the count is 1 there and is not touched
            // afterwards.
            EXPECT_EQ(shown, 1);
        }
    }
}

// While a canvas block in the note is edited, the toolbar is dimmed and takes no input; leaving
// the canvas makes it usable again.
TEST_F(PaneToolbarTest, TheRowIsInertWhileACanvasBlockHoldsTheFocus) {
    ASSERT_TRUE(open(false));
    typeRich(QStringLiteral("before"));
    m_pane->header()->controller().inserts().canvasBlock();
    QString id;
    ASSERT_TRUE(waitUntil([&] {
        // The block is recognised by its metadata, and its id is kept because the block's state is
        // looked up by id below.
        for (const auto &n : editor()->state().tryGetDocumentOrNull()->nodes())
            if (n->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("canvas"))
                id = n->id();
        return !id.isEmpty();
    }));
    CanvasBlockComponentState *block = nullptr;
    // The state appears only once the editor has laid the block out. A non-empty visible region
    // means that part of the canvas is really in view, which the double click needs.
    ASSERT_TRUE(waitUntil([&] {
        block = editor()->canvasBlockStates() ? editor()->canvasBlockStates()->find(id) : nullptr;
        return block && block->canvas() && block->canvas()->isVisible() && !block->canvas()->visibleRegion().isEmpty();
    }));
    // Inert means three things together: the row calls the control unusable, a graphics effect
    // dims it and mouse events pass through it.
    const auto inert = [&](const char *name) {
        QToolButton *b = control(name);
        return b && !row()->controlUsable(QString::fromLatin1(name)) && b->graphicsEffect() &&
               b->testAttribute(Qt::WA_TransparentForMouseEvents);
    };
    // A canvas block that is merely present in the note must not disable anything.
    EXPECT_FALSE(inert("bold"));
    EXPECT_FALSE(inert("insert"));

    QWidget *preview = block->canvas();
    // Aims at the centre of the part in view and not of the whole canvas, which may be partly
    // scrolled out.
    QTest::mouseDClick(preview, Qt::LeftButton, {}, preview->visibleRegion().boundingRect().center());
    ASSERT_TRUE(waitUntil([&] { return block->isActive(); }));
    EXPECT_TRUE(waitUntil([&] { return inert("bold") && inert("insert") && inert("undo"); }));
    EXPECT_TRUE(m_pane->chromeGate().chromeDisabled().value());

    // A press on the paragraph above the block leaves the canvas.
    QWidget *viewport = editor()->editorView()->viewport();
    // A point 8 pixels above the block and 20 in from its left edge, in the coordinates of the
    // viewport that gets the click. The check that y is not negative makes sure that the point has
    // not been scrolled out at the top.
    const QPoint above = block->mapTo(viewport, QPoint(20, -8));
    ASSERT_GE(above.y(), 0);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, above);
    ASSERT_TRUE(waitUntil([&] { return !block->isActive(); }));
    EXPECT_TRUE(waitUntil([&] { return !inert("bold") && !inert("insert") && control("bold")->isEnabled(); }));
    // The gate has to open again along with the buttons, as it was the one that reported the
    // chrome as disabled.
    EXPECT_FALSE(m_pane->chromeGate().chromeDisabled().value());
}

} // namespace
} // namespace zd
