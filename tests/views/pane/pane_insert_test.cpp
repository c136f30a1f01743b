// Inserting in the editor pane with real key and mouse events: "/tab" and Enter ask for the
// table's size and put the table in the stored document, "/math" opens the symbol and formula
// panel on its LaTeX tab, and the toolbar's insert button lists every item, disabling those
// this editor cannot insert.
#include "support/english_texts.h"
#include "views/pane/editor_pane.h"
#include "views/ink_canvas/ink_stroke_collector.h"
#include "views/pane/rich_body.h"
#include "services/saving/ink_stroke_store.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/ink_canvas_states.h"
#include "services/vault/encrypted_repo.h"
#include "views/images/image_compression_dialog.h"
#include "views/insert/insert_menu_button.h"
#include "views/insert/slash_menu.h"
#include "views/editor/collapsible_block.h"
#include "views/insert/table_size_dialog.h"
#include "views/links/universal_link_dialog.h"
#include "views/symbols/symbol_formula_panel.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"

#include "core/editor/table_node.h"
#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"
#include "l10n/localization_scope.h"
#include "ui/common/frosted_menu.h"
#include "utils/json_util.h"
#include "pane_window_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QCheckBox>
#include <QRandomGenerator>
#include <QLineEdit>
#include <QAbstractButton>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QFile>
#include <QImage>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Drives the editor pane with synthetic keys and clicks and then checks the live document, the
// widgets or the stored JSON. The helpers look everything up afresh on each call, because menus,
// dialogs and nodes appear and vanish while the event loop runs. Most lookups return null when
// nothing is there yet, so tests put them inside waitUntil before using the result.
class PaneInsert : public test::PaneWindowTest {
protected:
    PaneInsert() : PaneWindowTest(QStringLiteral("Inserts")) {}
    // Optional so that its lifetime can be set by hand: it is created after the base set-up and
    // destroyed after the base teardown. The tests find menu rows by English labels, so it has to
    // be in force for the whole test body.
    std::optional<test::EnglishTexts> m_texts;

    void SetUp() override {
        PaneWindowTest::SetUp();
        m_texts.emplace();
    }
    // The order matters. An open menu is dismissed while the window still exists, then the base
    // tears down, and the texts go last so that they outlast anything the base teardown still
    // runs.
    void TearDown() override {
        dismissFrostedMenu();
        PaneWindowTest::TearDown();
        m_texts.reset();
    }
    RichDocEditor *editor() { return m_pane->body()->editor(); }
    QWidget *input() { return m_pane->body()->inputWidget(); }
    // Moves the caret to the end of the body before typing, so a test that has placed the caret
    // elsewhere must send its keys to input() directly. The first processEvents lets the focus
    // change take effect, the second lets the editor react to the text, for example by opening the
    // slash menu.
    void typeInBody(const QString &text) {
        m_pane->body()->focusAtEnd();
        QApplication::processEvents();
        QTest::keyClicks(input(), text);
        QApplication::processEvents();
    }
    // Reads the document in memory, not the stored one, and looks only at the nodes in its own
    // list. It needs a loaded document, since the pointer is used without a check. The shared
    // pointers keep the returned nodes alive even if a later edit takes them out of the document.
    std::vector<std::shared_ptr<const TableNode>> tables() {
        std::vector<std::shared_ptr<const TableNode>> out;
        for (const auto &n : editor()->state().tryGetDocumentOrNull()->nodes())
            if (auto t = folivane::nodeAs<TableNode>(n))
                out.push_back(t);
        return out;
    }
    // Null while no size dialog exists. A dialog that was closed but not yet deleted is still
    // found, which is why callers also look at isVisible().
    TableSizeDialogContent *tableDialog() { return m_window->findChild<TableSizeDialogContent *>(); }
    // Flushes pending edits, drops the cached JSON and only then reads, so the text comes from the
    // store and not from memory. A failed read gives an empty string, which passes every "does not
    // contain" check, so pair such a check with a "contains" one. dump() without an indent writes
    // no spaces, so searched text must be written compactly, as in "nodes":[].
    QString storedDocument() {
        QCoro::waitFor(m_pane->flushAndWait());
        NoteService::instance().clearAllPrimaryJsonCache();
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(m_note.record.id));
        return doc ? QString::fromStdString((*doc)->dump()) : QString();
    }
    // Finds a row by its exact accessible name and accepts it only when visible. It returns null
    // both when no menu is open and when the row is missing, so waiting for a row also waits for
    // the menu. The search covers the panel's whole window, and the first match wins.
    static QWidget *menuRow(const QString &label) {
        QWidget *panel = openFrostedMenuPanel();
        if (!panel)
            return nullptr;
        for (QWidget *w : panel->window()->findChildren<QWidget *>())
            if (w->accessibleName() == label && w->isVisible())
                return w;
        return nullptr;
    }
};

TEST_F(PaneInsert, SlashTabAndEnterAskTheSizeAndStoreTheTable) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    typeInBody(QStringLiteral("/tab"));
    // Checked before Enter is sent, because with no menu open Enter would just start a new line
    // and the later wait would fail with a less clear cause.
    ASSERT_TRUE(editor()->slashMenu().isOpen());
    QTest::keyClick(input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return tableDialog() != nullptr; }));
    TableSizeDialogContent *dialog = tableDialog();
    EXPECT_EQ(dialog->rowsField()->text(), QStringLiteral("2"));
    EXPECT_EQ(dialog->columnsField()->text(), QStringLiteral("2"));
    // QTest sends keys straight to the widget it is given, focused or not, so the typing below
    // would work even without focus. That a user could type at once has to be checked on its own.
    ASSERT_TRUE(waitUntil([&] { return dialog->rowsField()->hasFocus(); })) << "the rows field takes the keys";
    // Opening the dialog must not change the document; the table comes only with the confirmation.
    EXPECT_TRUE(tables().empty());
    // Three rows: the typed digit replaces the selected text or follows it.
    dialog->rowsField()->selectAll();
    QTest::keyClicks(dialog->rowsField(), QStringLiteral("3"));
    // Enter in the field confirms the dialog. The columns were left alone, so the table gets 3
    // rows and the offered 2 columns.
    QTest::keyClick(dialog->rowsField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !tables().empty(); }));
    // Accepts a dialog that is already deleted as well as one that is only hidden.
    EXPECT_FALSE(tableDialog() && tableDialog()->isVisible());
    const auto table = tables().front();
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->colCount(), 2);
    // The typed query is a command, so it must be gone from the page, and further down from the
    // stored document too.
    EXPECT_FALSE(m_pane->body()->shownText().contains(QStringLiteral("/tab")));
    const QString stored = storedDocument();
    EXPECT_TRUE(stored.contains(QStringLiteral("table"))) << stored.left(400).toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral("/tab")));
}

TEST_F(PaneInsert, InATableCellTheButtonDisablesTheBlockItems) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    typeInBody(QStringLiteral("/tab"));
    QTest::keyClick(input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return tableDialog() != nullptr && tableDialog()->isVisible(); }));
    // Confirms the offered size unchanged; this test only needs some table to click into.
    QTest::keyClick(tableDialog()->rowsField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return tables().size() == 1; }));
    TableComponentState *shown = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The table node can be in the document before its component is on screen, so this
            // waits for one that is visible and mounted. Only then does the cell geometry used
            // below mean anything.
            for (auto *t : m_window->findChildren<TableComponentState *>())
                if (t->isVisible() && t->mounted())
                    shown = t;
            return shown != nullptr;
        }));
    // The cell rectangle is in the component's unscaled coordinates, so its centre is multiplied
    // by the display scale before being mapped to the window. A centre at (80, 20) with a scale of
    // 0.5 lies at (40, 10) in the widget. The click goes to the native window, so Qt decides which
    // widget receives it, as with a real mouse.
    const QPoint cell = shown->mapTo(m_window, (shown->grid().cellRectInComponent(0, 0).center() * shown->displayScale).toPoint());
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, cell);
    ASSERT_TRUE(waitUntil(
        [&] {
            // The hook is a callable that may be unset, so it is tested before it is called. A
            // value in its result means the caret is in a cell, which is the state that disables
            // the block items.
            auto *state = editor()->state().formattingHooks.activeTableCell ? &editor()->state() : nullptr;
            return state && state->formattingHooks.activeTableCell().has_value();
        }))
        << "the click put the caret in the cell";
    QTest::mouseClick(m_pane->inserting().insertButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menuRow(QStringLiteral("Table")) != nullptr; }));
    // A disabled row ignores the click and the menu stays open, whereas choosing an enabled row
    // closes it, as Link shows at the end. The menu still being open after each click is therefore
    // the evidence. Each row is looked up again in its own round.
    for (const char *label : {"Table", "Horizontal Rule", "Code Block", "Math Formula"}) {
        QWidget *w = menuRow(QString::fromLatin1(label));
        ASSERT_TRUE(w) << label;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        // Gives a menu that was going to close the time to do so; checking at once could pass too
        // early.
        QTest::qWait(20);
        EXPECT_TRUE(openFrostedMenuPanel()) << label << " was chosen in a cell";
    }
    // Nothing signals that an insert did not happen, so a short wait lets a late table or dialog
    // show up before the checks that there is none.
    QTest::qWait(50);
    EXPECT_EQ(tables().size(), 1u);
    EXPECT_FALSE(tableDialog() && tableDialog()->isVisible());
    // Link stays enabled: choosing it closes the menu.
    QWidget *link = menuRow(QStringLiteral("Link"));
    ASSERT_TRUE(link);
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    EXPECT_TRUE(waitUntil([&] { return openFrostedMenuPanel() == nullptr; }));
}

TEST_F(PaneInsert, CancellingTheSizeInsertsNoTable) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    typeInBody(QStringLiteral("/table"));
    // Tab accepts the highlighted slash item just as Enter does in the other tests.
    QTest::keyClick(input(), Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return tableDialog() != nullptr && tableDialog()->isVisible(); }));
    QTest::mouseClick(tableDialog()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !tableDialog() || !tableDialog()->isVisible(); }));
    // Leaves time for an insert that might still follow the closing of the dialog, so that the
    // empty result means something.
    QTest::qWait(50);
    EXPECT_TRUE(tables().empty());
    // Choosing the item already used up the typed query, so cancelling the dialog does not bring
    // it back.
    EXPECT_FALSE(m_pane->body()->shownText().contains(QStringLiteral("/table")));
}

// A dialog or panel opened from the toolbar and closed again gives the keyboard back where the
// caret was: the next keys go on in the line the user was writing, not at the top of the note.
TEST_F(PaneInsert, AfterAToolbarDialogOrPanelTheTypingGoesOnWhereTheCaretWas) {
    // One round of the test: the menu row to choose, a function that waits for what it opens and
    // closes it again, and the middle line expected afterwards. An empty expected text means the
    // line depends on the symbol picked during the round and is put together in the loop.
    struct Case {
        const char *row;
        std::function<void()> close;
        QString expected; // the second line afterwards
    };
    // Stays empty throughout this test, so the file picker answers with no files, as if the user
    // had cancelled.
    QStringList answer;
    EditorPaneInputs inputs;
    // The answer is delivered from a zero timer, so it arrives after the request has returned, as
    // it would from a real dialog. The timer's lambda holds its own copies of the callback and the
    // list, so neither needs to outlive the call.
    inputs.pickFiles = [&](bool, std::function<void(const QStringList &)> done) {
        QTimer::singleShot(0, [done, answer] { done(answer); });
    };
    ASSERT_TRUE(openPane(std::move(inputs)));
    // Returns the first visible chip that is not a template, or null when the panel is closed or
    // shows none yet. Templates are passed over because the expected line is built from the chip's
    // display text exactly as it stands.
    const auto symbolChip = [&]() -> SymbolChip * {
        if (!m_pane->inserting().symbolPanel())
            return nullptr;
        for (SymbolChip *chip : m_pane->inserting().symbolPanel()->findChildren<SymbolChip *>())
            if (chip->isVisible() && !chip->entry().isTemplate)
                return chip;
        return nullptr;
    };
    // Declared outside the cases because the last one writes it while closing and the loop reads
    // it afterwards to build the expected line.
    QString picked;
    const std::vector<Case> cases = {
        {"Table",
         [&] {
             ASSERT_TRUE(waitUntil([&] { return tableDialog() && tableDialog()->isVisible(); }));
             QTest::mouseClick(tableDialog()->cancelButton(), Qt::LeftButton);
             ASSERT_TRUE(waitUntil([&] { return !tableDialog() || !tableDialog()->isVisible(); }));
         },
         QStringLiteral("DayX one")},
        {"Math Formula",
         [&] {
             ASSERT_TRUE(waitUntil([&] { return m_pane->inserting().symbolPanel() && m_pane->inserting().symbolPanel()->isVisible(); }));
             QTest::mouseClick(m_pane->inserting().symbolPanel()->closeButton(), Qt::LeftButton);
             // Closing the panel makes symbolPanel() return null, so the wait is for the pointer
             // to go and not for the panel to be hidden.
             ASSERT_TRUE(waitUntil([&] { return !m_pane->inserting().symbolPanel(); }));
         },
         QStringLiteral("DayX one")},
        {"Image", [&] { QTest::qWait(30); }, QStringLiteral("DayX one")},
        {"Math Formula",
         [&] {
             ASSERT_TRUE(waitUntil([&] { return m_pane->inserting().symbolPanel() && m_pane->inserting().symbolPanel()->isVisible(); }));
             QTabBar *tabs = m_pane->inserting().symbolPanel()->tabBar();
             // The enum value is used as an index into the tab bar, so it has to match the order
             // of the tabs.
             QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(SymbolFormulaPanelState::unicodeTab).center());
             ASSERT_TRUE(waitUntil([&] { return symbolChip() != nullptr; }));
             SymbolChip *chip = symbolChip();
             // Copied before the click, while the chip is certain to exist.
             picked = chip->entry().display;
             QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
             QApplication::processEvents();
         },
         QString()},
    };
    // The visible text of the note, one entry per paragraph node. The virtual header and footer
    // are left out so that index 0 is the first line the test typed, and zero-width spaces
    // (U+200B) are removed because they would break the comparison without showing.
    const auto lines = [&] {
        QStringList out;
        for (const auto &n : editor()->state().tryGetDocumentOrNull()->nodes())
            if (auto text = folivane::nodeAs<folivane::ParagraphNode>(n);
                text && n->id() != kVirtualHeaderId && n->id() != kVirtualFooterId)
                out << QString(text->text().text()).remove(QChar(0x200B));
        return out;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        m_pane->body()->focusAtEnd();
        QApplication::processEvents();
        // Select all and Delete clear what the previous round left, so each case starts from the
        // same three lines.
        QTest::keyClick(input(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(input(), Qt::Key_Delete);
        QTest::keyClicks(input(), QStringLiteral("Trip planning"));
        QTest::keyClick(input(), Qt::Key_Return);
        QTest::keyClicks(input(), QStringLiteral("Day one"));
        QTest::keyClick(input(), Qt::Key_Return);
        QTest::keyClicks(input(), QStringLiteral("Day two"));
        // The caret after "Day" of the middle line.
        QTest::keyClick(input(), Qt::Key_Up);
        // Up keeps roughly the old horizontal position, so Home brings the caret to a known place
        // first. Three steps right then put it at offset 3 of "Day one", and an X typed there
        // gives "DayX one".
        QTest::keyClick(input(), Qt::Key_Home);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(input(), Qt::Key_Right);
        QTest::mouseClick(m_pane->inserting().insertButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return menuRow(QString::fromLatin1(c.row)) != nullptr; }));
        QWidget *row = menuRow(QString::fromLatin1(c.row));
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        c.close();
        // The keys below are sent to the input widget whoever has the focus, so only this wait
        // proves that the keyboard really came back.
        ASSERT_TRUE(waitUntil([&] { return input()->hasFocus(); })) << "the editor has the keyboard again";
        QTest::keyClicks(input(), QStringLiteral("X"));
        QApplication::processEvents();
        const QStringList now = lines();
        // The three lines are read by index below, so a shorter list must stop the test here.
        ASSERT_GE(now.size(), 3) << now.join(QLatin1String(" | ")).toStdString();
        EXPECT_EQ(now[0].toStdString(), "Trip planning");
        // For a picked symbol the caret must end up behind it: if the chip displayed "±", the line
        // would read "Day±X one". For the cancelled cases nothing stands between "Day" and the X.
        EXPECT_EQ(now[1], c.expected.isEmpty() ? QStringLiteral("Day") + picked + QStringLiteral("X one") : c.expected)
            << now[1].toStdString();
        EXPECT_EQ(now[2].toStdString(), "Day two");
        EXPECT_TRUE(tables().empty());
    }
}

TEST_F(PaneInsert, SlashMathOpensTheSymbolPanelOnItsLatexTab) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    // There must be no panel beforehand, or its presence later would not show that the command
    // opened it.
    EXPECT_FALSE(m_pane->inserting().symbolPanel());
    typeInBody(QStringLiteral("/math"));
    QTest::keyClick(input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_pane->inserting().symbolPanel() && m_pane->inserting().symbolPanel()->isVisible(); }));
    SymbolFormulaPanelState *panel = m_pane->inserting().symbolPanel();
    EXPECT_EQ(panel->currentTab(), int(SymbolFormulaPanelState::latexTab));
    // The panel sits above the page, not over it, and below the toolbar row that holds the
    // insert button.
    EXPECT_LE(panel->mapTo(m_pane, QPoint(0, panel->height())).y(), m_pane->body()->mapTo(m_pane, QPoint(0, 0)).y());
    // Waits because the toolbar row may still be settling when the panel appears. The button's
    // lower edge must be at or above the panel's upper edge, in pane coordinates.
    ASSERT_TRUE(waitUntil([&] {
        QWidget *insert = m_pane->inserting().insertButton();
        return insert->isVisible() && insert->mapTo(m_pane, QPoint(0, insert->height())).y() <= panel->mapTo(m_pane, QPoint(0, 0)).y();
    })) << "the insert button is over the panel";
    ASSERT_TRUE(panel->closeButton());
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !m_pane->inserting().symbolPanel(); }));
}

TEST_F(PaneInsert, TheFormulaPanelsOwnControlsTakeClicksAndItsCloseButtonClosesIt) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    typeInBody(QStringLiteral("Trip planning"));
    QTest::keyClick(input(), Qt::Key_Return);
    QTest::keyClicks(input(), QStringLiteral("/math"));
    QTest::keyClick(input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_pane->inserting().symbolPanel() && m_pane->inserting().symbolPanel()->isVisible(); }));
    SymbolFormulaPanelState *panel = m_pane->inserting().symbolPanel();
    ASSERT_TRUE(panel->closeButton());
    // A widget's rectangle in window coordinates, used both for childAt and for clicks on the
    // native window. Clicks sent that way reach whatever lies on top, while a click sent to the
    // widget itself would succeed even if it were covered.
    const auto inWindow = [&](QWidget *w) { return QRect(w->mapTo(m_window, QPoint(0, 0)), w->size()); };
    // Nothing of the pane lies over the panel's header row: the close button and the tabs
    // are what a click there reaches.
    for (QWidget *control : {static_cast<QWidget *>(panel->closeButton()), static_cast<QWidget *>(panel->tabBar())}) {
        // childAt returns the deepest visible child at a point, so a part inside the control
        // counts as well as the control. Anything else means the control is covered, and the
        // failure message names the widget in the way.
        ASSERT_TRUE(waitUntil([&] {
            QWidget *under = m_window->childAt(inWindow(control).center());
            return under && (under == control || control->isAncestorOf(under));
        })) << control->objectName().toStdString() << " is covered by "
            << (m_window->childAt(inWindow(control).center()) ? m_window->childAt(inWindow(control).center())->objectName().toStdString()
                                                               : std::string("nothing"));
    }
    // The page, its title with it, starts below the panel.
    EXPECT_GE(inWindow(m_pane->body()).top(), inWindow(panel).bottom());
    // The category chips do not all fit: the row's forward arrow brings the last ones whole
    // into view, and a click there picks one.
    QScrollArea *row = panel->chipRowArea();
    QAbstractButton *misc = nullptr;
    for (QAbstractButton *chip : panel->rowChips())
        if (chip->objectName() == QStringLiteral("misc"))
            misc = chip;
    ASSERT_TRUE(misc);
    // True only when the chip lies entirely inside the scroll area's viewport. In a viewport 300
    // wide, a chip 60 wide at x 280 would reach to 340 and not count, although its left part
    // shows.
    const auto wholeInView = [&] {
        const QRect shown(misc->mapTo(row->viewport(), QPoint(0, 0)), misc->size());
        return row->viewport()->rect().contains(shown);
    };
    // If every chip already fitted, the arrow would have nothing to do and the steps below would
    // prove nothing, so that case fails here.
    ASSERT_FALSE(wholeInView()) << "the window is wide enough for every chip";
    auto *forward = row->findChild<QToolButton *>(QStringLiteral("symbolRowForward"));
    ASSERT_TRUE(forward) << "no way to the chips past the edge";
    // Clicks only until the chip is in view, and at most ten times so that an arrow that does not
    // scroll ends in a failure and not an endless loop. The arrow has to stay visible as long as
    // the chip is still out of view.
    for (int i = 0; i < 10 && !wholeInView(); ++i) {
        ASSERT_TRUE(forward->isVisible());
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, inWindow(forward).center());
        QApplication::processEvents();
    }
    ASSERT_TRUE(wholeInView());
    // Being inside the viewport is not enough, since an arrow could be drawn over the edge of the
    // row. The topmost widget at the chip's centre must be the chip or a part of it.
    QWidget *underMisc = m_window->childAt(inWindow(misc).center());
    EXPECT_TRUE(underMisc == misc || misc->isAncestorOf(underMisc)) << "an arrow lies over the chip";
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, inWindow(misc).center());
    ASSERT_TRUE(waitUntil([&] { return panel->selectedCategory() == QStringLiteral("misc"); }));
    const QPoint close = inWindow(panel->closeButton()).center();
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, close);
    ASSERT_TRUE(waitUntil([&] { return !m_pane->inserting().symbolPanel(); })) << "a click on the close button closes the panel";
}

// Runs several slash commands in one note, each with a test for the node it should make. The
// blocks pile up, so each predicate has to match only its own kind of block.
TEST_F(PaneInsert, SlashItemsRunThePaneFormatsAndRule) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    struct Case {
        const char *query;
        std::function<bool(const folivane::DocumentNodePtr &)> made;
    } cases[] = {
        {"/hr", [](const folivane::DocumentNodePtr &n) { return isHrNode(n); }},
        {"/quote", [](const folivane::DocumentNodePtr &n) { return n->blockType() == QStringLiteral("blockquote"); }},
        {"/fence", [](const folivane::DocumentNodePtr &n) { return n->blockType() == QStringLiteral("code_block"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        // typeInBody goes to the end of the body every time, so each query is typed after the
        // blocks made by the earlier rounds.
        typeInBody(QString::fromLatin1(c.query));
        ASSERT_TRUE(editor()->slashMenu().isOpen());
        QTest::keyClick(input(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto &n : editor()->state().tryGetDocumentOrNull()->nodes())
                    if (c.made(n))
                        return true;
                return false;
            }));
        EXPECT_FALSE(m_pane->body()->shownText().contains(QString::fromLatin1(c.query)));
        // Moves on from the block just made before the next round types its query at the end.
        QTest::keyClick(input(), Qt::Key_Return);
    }
}

TEST_F(PaneInsert, SlashCodeBlockAppearsWhereTheSlashWasTypedAndTakesTheTyping) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    typeInBody(QStringLiteral("Trip planning"));
    QTest::keyClick(input(), Qt::Key_Return);
    QTest::keyClicks(input(), QStringLiteral("Day one"));
    // A new line between the two, where the block is asked for.
    QTest::keyClick(input(), Qt::Key_Up);
    // Up lands somewhere inside "Trip planning", because "Day one" is shorter. Without End, the
    // Enter that follows would split that line in two and not open an empty one between them.
    QTest::keyClick(input(), Qt::Key_End);
    QTest::keyClick(input(), Qt::Key_Return);
    QTest::keyClicks(input(), QStringLiteral("/code"));
    ASSERT_TRUE(editor()->slashMenu().isOpen());
    // "Inline Code" comes first; the second item is the block.
    QTest::keyClick(input(), Qt::Key_Down);
    QTest::keyClick(input(), Qt::Key_Return);
    // The first code block in the document, or null before there is one. It is looked up again on
    // each call, because editing can replace the node object.
    const auto codeBlock = [&]() -> folivane::DocumentNodePtr {
        for (const auto &n : editor()->state().tryGetDocumentOrNull()->nodes())
            if (n->blockType() == QStringLiteral("code_block"))
                return n;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return codeBlock() != nullptr; }));
    QApplication::processEvents();
    // The empty block shows with the caret in it.
    auto *view = editor()->editorView();
    // The layout is brought up to date before it is asked, so the rectangle matches the current
    // document. The result may be empty when the position has no place on the page. Call it only
    // once codeBlock() has found a node.
    const auto blockBox = [&] {
        view->ensureLaidOut();
        return view->documentLayout().getRectForPosition(
            folivane::DocumentPosition(codeBlock()->id(), folivane::TextNodePosition(0)));
    };
    ASSERT_TRUE(blockBox());
    // An empty block still needs a height, or the user would have nothing to see or type into.
    EXPECT_GT(blockBox()->height(), 0);
    const auto caret = editor()->state().composer()->selection();
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->extent().nodeId(), codeBlock()->id());
    QTest::keyClicks(input(), QStringLiteral("let x = 1;"));
    QApplication::processEvents();
    // Writes each text block as "type:text" in document order, so one comparison covers the kinds,
    // the contents and the sequence. The code block appears here too, because it can be read as a
    // ParagraphNode. Header and footer are skipped, and zero-width spaces and outer blanks are
    // dropped.
    QStringList order;
    for (const auto &n : editor()->state().tryGetDocumentOrNull()->nodes())
        if (auto text = folivane::nodeAs<folivane::ParagraphNode>(n);
            text && n->id() != kVirtualHeaderId && n->id() != kVirtualFooterId)
            order << n->blockType() + QLatin1Char(':') + QString(text->text().text()).remove(QChar(0x200B)).trimmed();
    EXPECT_EQ(order.join(QLatin1String(" | ")),
              QStringLiteral("paragraph:Trip planning | code_block:let x = 1; | paragraph:Day one"));
    // The block shows on the page, where the slash was.
    const auto shown = blockBox();
    ASSERT_TRUE(shown);
    const QRect visible = view->viewport()->rect();
    // The rectangle is in document coordinates and is converted to the viewport before the
    // comparison. Touching the visible area is enough; the block need not fit in it completely.
    EXPECT_TRUE(visible.intersects(view->documentToViewport(*shown).toRect()));
    const QString stored = storedDocument();
    EXPECT_TRUE(stored.contains(QStringLiteral("let x = 1;"))) << stored.left(600).toStdString();
    // The typed code must not have run into the first line of the note, which would show as the
    // two texts joined together.
    EXPECT_FALSE(stored.contains(QStringLiteral("let x = 1;Trip"))) << stored.left(600).toStdString();
}

TEST_F(PaneInsert, SlashLinkOpensTheLinkDialog) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    // Shows that the dialog found later was opened by the command.
    EXPECT_FALSE(m_window->findChild<UniversalLinkDialogState *>());
    typeInBody(QStringLiteral("/link"));
    QTest::keyClick(input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_window->findChild<UniversalLinkDialogState *>() != nullptr; }));
}

TEST_F(PaneInsert, ImageAndAttachmentItemsPutTheChosenFilesAtTheCaret) {
    // Real files are needed because the picker hands over paths. The directory removes itself at
    // the end of the test, so it has to live as long as the pane may read from it.
    QTemporaryDir files;
    const QString png = files.filePath(QStringLiteral("dot.png"));
    QImage dot(4, 4, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    ASSERT_TRUE(dot.save(png));
    const QString txt = files.filePath(QStringLiteral("readme.txt"));
    {
        // The file closes at the end of this scope, so "hello" is on disk before the editor reads
        // it.
        QFile f(txt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello");
    }
    // Records, request by request, whether only images were asked for. The order of the entries is
    // the order of the commands.
    QList<bool> asked;
    QStringList answer;
    EditorPaneInputs inputs;
    inputs.pickFiles = [&](bool imagesOnly, std::function<void(const QStringList &)> done) {
        asked << imagesOnly;
        // The list is copied when the request is made, so set answer before typing the command; a
        // later change does not affect a request already under way.
        QTimer::singleShot(0, [done, answer] { done(answer); });
    };
    ASSERT_TRUE(openPane(std::move(inputs)));
    // Adds up the predicate's results, where true counts as 1, over the nodes of the current
    // document.
    auto count = [&](auto &&pred) {
        int n = 0;
        for (const auto &node : editor()->state().tryGetDocumentOrNull()->nodes())
            n += pred(node);
        return n;
    };
    auto images = [&] { return count([](const folivane::DocumentNodePtr &n) { return folivane::nodeAs<folivane::ImageNode>(n) != nullptr; }); };
    auto assets = [&] {
        return count([](const folivane::DocumentNodePtr &n) {
            return n->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("asset");
        });
    };
    // A cancelled choice inserts nothing.
    typeInBody(QStringLiteral("/image"));
    QTest::keyClick(input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    EXPECT_TRUE(asked[0]) << "the image item asks for images";
    // The callback with no files runs from a timer, so the check for no image has to wait until it
    // has been handled.
    QTest::qWait(50);
    EXPECT_EQ(images(), 0);
    // An image, then a file of any kind.
    answer = {png};
    typeInBody(QStringLiteral("/image"));
    QTest::keyClick(input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return images() == 1; }));
    answer = {txt};
    typeInBody(QStringLiteral("/attach"));
    QTest::keyClick(input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return assets() == 1; }));
    // Three requests in all: the cancelled image, the image and the attachment. The attachment is
    // therefore entry 2, and the size is asserted before it is read.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_FALSE(asked[2]) << "the attachment item takes any file";
    const QString stored = storedDocument();
    EXPECT_TRUE(stored.contains(QStringLiteral("att://"))) << stored.left(600).toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("readme.txt"))) << stored.left(600).toStdString();
}

TEST_F(PaneInsert, AChosenPictureOverTheThresholdFollowsTheCompressionSettings) {
    QTemporaryDir files;
    const QString png = files.filePath(QStringLiteral("photo.png"));
    // Random pixels hardly compress, so the PNG stays near the raw 300 × 300 × 3 = 270,000 bytes,
    // far above the threshold of 1 KB. The fixed seed gives the same picture on every run.
    QImage noise(300, 300, QImage::Format_RGB32);
    QRandomGenerator rng(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb(int(rng.bounded(256)), int(rng.bounded(256)), int(rng.bounded(256))));
    ASSERT_TRUE(noise.save(png));
    // Guards the premise: a file under the threshold would never lead to the question this test
    // waits for.
    ASSERT_GT(QFileInfo(png).size(), 1024);
    // Collects every settings change the pane reports, so its size shows how often the settings
    // were saved.
    std::vector<AppSettings> saved;
    EditorPaneInputs inputs;
    inputs.settings.imageCompressionThresholdKb = 1;
    inputs.onSettingsChanged = [&saved](const AppSettings &s) { saved.push_back(s); };
    inputs.pickFiles = [png](bool, std::function<void(const QStringList &)> done) {
        QTimer::singleShot(0, [done, png] { done({png}); });
    };
    ASSERT_TRUE(openPane(std::move(inputs)));
    auto images = [&] {
        int n = 0;
        for (const auto &node : editor()->state().tryGetDocumentOrNull()->nodes())
            n += folivane::nodeAs<folivane::ImageNode>(node) != nullptr;
        return n;
    };
    // Asked: "Keep Original" with "Remember my choice" stores the picture as it is and turns
    // compression off in the saved settings.
    typeInBody(QStringLiteral("/image"));
    QTest::keyClick(input(), Qt::Key_Return);
    ImageCompressionDialog *dialog = nullptr;
    // The condition also assigns the pointer, so the dialog found by the last poll is the one used
    // below. Decoding and compressing a picture takes longer than opening a menu, hence the ten
    // seconds.
    ASSERT_TRUE(waitUntil([&] { return (dialog = m_window->findChild<ImageCompressionDialog *>()) && dialog->isVisible(); }, 10s));
    // The dialog works out its preview after it appears; the test waits for that to finish before
    // using its buttons.
    ASSERT_TRUE(waitUntil([&] { return !dialog->computing(); }, 10s));
    // The box has to be ticked first, because the button ends the dialog and with it the chance to
    // remember the choice.
    QTest::mouseClick(dialog->findChild<QCheckBox *>(QStringLiteral("imgcRemember")), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("imgcKeepOriginal")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return images() == 1; }, 10s));
    ASSERT_EQ(saved.size(), 1u);
    // Remembering "Keep Original" is saved as the mode never, so later pictures are not
    // compressed.
    EXPECT_EQ(saved[0].imageCompressionMode(), ImageCompressionMode::never);
    EXPECT_TRUE(storedDocument().contains(QStringLiteral(".png"))) << "kept under its own name";

    // Always: compressed without asking and stored as JPEG under a ".jpg" name.
    m_pane->setSettings(AppSettings(saved[0]).withImageCompressionMode(ImageCompressionMode::always));
    // The same picture is chosen again, so any difference in the result comes from the changed
    // mode alone.
    typeInBody(QStringLiteral("/image"));
    QTest::keyClick(input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return images() == 2; }, 10s));
    // Looks for any dialog at all, hidden or not, so the one from the first picture must be gone
    // as well.
    EXPECT_EQ(m_window->findChild<ImageCompressionDialog *>(), nullptr) << "nothing asked";
    const QString stored = storedDocument();
    EXPECT_TRUE(stored.contains(QStringLiteral(".jpg"))) << stored.left(800).toStdString();
}

TEST_F(PaneInsert, APastedPictureIsCompressedUnderAJpegNameWhenAskedTo) {
    QImage noise(300, 300, QImage::Format_RGB32);
    QRandomGenerator rng(5);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb(int(rng.bounded(256)), int(rng.bounded(256)), int(rng.bounded(256))));
    QByteArray png;
    QBuffer buffer(&png);
    // The picture is encoded into memory, and the format is named in save() because a buffer has
    // no file extension to take it from.
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(noise.save(&buffer, "PNG"));
    EditorPaneInputs inputs;
    inputs.settings.imageCompressionThresholdKb = 1;
    ASSERT_TRUE(openPane(std::move(inputs)));
    auto images = [&] {
        int n = 0;
        for (const auto &node : editor()->state().tryGetDocumentOrNull()->nodes())
            n += folivane::nodeAs<folivane::ImageNode>(node) != nullptr;
        return n;
    };
    auto paste = [&] {
        // The clipboard takes ownership of the data object, so each paste makes a new one and
        // nothing here deletes it. Only "image/png" is offered, so the editor cannot fall back on
        // text or a file path.
        auto *data = new QMimeData;
        data->setData(QStringLiteral("image/png"), png);
        QApplication::clipboard()->setMimeData(data);
        // The caret and the focus are settled before Ctrl+V, so the picture goes to the end of the
        // body.
        m_pane->body()->focusAtEnd();
        QApplication::processEvents();
        QTest::keyClick(input(), Qt::Key_V, Qt::ControlModifier);
    };
    paste();
    ImageCompressionDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = m_window->findChild<ImageCompressionDialog *>()) && dialog->isVisible(); }, 10s))
        << "a large pasted picture asks";
    ASSERT_TRUE(waitUntil([&] { return !dialog->computing(); }, 10s));
    // The preview must hold a compressed version, because that is the one the next click chooses.
    ASSERT_TRUE(dialog->preview() && dialog->preview()->compressed);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("imgcCompress")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return images() == 1; }, 10s));
    const QString stored = storedDocument();
    EXPECT_TRUE(stored.contains(QStringLiteral(".jpg"))) << stored.left(800).toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral(".png"))) << "the JPEG is not named after the PNG";
}

TEST_F(PaneInsert, TheInsertButtonListsEveryItemAndRunsTheChosenOne) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    InsertMenuButton *button = m_pane->inserting().insertButton();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    // Puts text in the note first, so the item is inserted into a note that already has content.
    typeInBody(QStringLiteral("above"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menuRow(QStringLiteral("Horizontal Rule")) != nullptr; }));
    // Every item is listed and offered.
    for (const char *label : {"Link", "Image", "Inline Code", "Horizontal Rule", "Table", "Code Block", "Blockquote",
                                 "Collapsible Block", "Attachment", "Math Formula", "Diagram", "Whiteboard", "Drawing",
                                 "Decorations"}) {
        // menuRow accepts only visible rows, so a listed item must also be showing. The label in
        // the message tells which of the items failed.
        QWidget *row = menuRow(QString::fromLatin1(label));
        ASSERT_TRUE(row) << label;
        EXPECT_TRUE(row->isEnabled()) << label;
    }
    QWidget *hr = menuRow(QStringLiteral("Horizontal Rule"));
    QTest::mouseClick(hr, Qt::LeftButton, {}, hr->rect().center());
    // Listing the items is not enough: one is chosen to show that a menu row really changes the
    // document.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto &n : editor()->state().tryGetDocumentOrNull()->nodes())
                if (isHrNode(n))
                    return true;
            return false;
        }));
}

TEST_F(PaneInsert, CollapsibleBlockComesFromTheInsertMenuAndFromSlash) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    const auto collapsibles = [&] {
        int count = 0;
        for (const auto &n : editor()->state().tryGetDocumentOrNull()->nodes())
            count += folivane::nodeAs<folivane::CollapsibleBlockNode>(n) != nullptr;
        return count;
    };
    InsertMenuButton *button = m_pane->inserting().insertButton();
    ASSERT_TRUE(button);
    typeInBody(QStringLiteral("above"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menuRow(QStringLiteral("Collapsible Block")) != nullptr; }));
    QWidget *item = menuRow(QStringLiteral("Collapsible Block"));
    QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
    ASSERT_TRUE(waitUntil([&] { return collapsibles() == 1; }));
    // The new block's title takes the keyboard; then the writing goes on below it, where "/"
    // inserts another.
    ASSERT_TRUE(waitUntil([&] {
        // The block's widget is found by the id of its node and may not exist yet right after the
        // insert, so a missing view just leads to another poll. There is a single collapsible
        // block at this stage, so the first view found is the right one.
        for (const auto &n : editor()->state().tryGetDocumentOrNull()->nodes())
            if (folivane::nodeAs<folivane::CollapsibleBlockNode>(n))
                if (auto *view = editor()->collapsibleBlockStates()->find(n->id()))
                    return view->titleField()->hasFocus();
        return false;
    }));
    // typeInBody moves the caret from the block's title field to the end of the body, so the slash
    // is typed in the page and not in the title.
    typeInBody(QStringLiteral("/collapsible"));
    ASSERT_TRUE(editor()->slashMenu().isOpen());
    QTest::keyClick(input(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return collapsibles() == 2; }));
    // The typing stayed where it was typed: no stray text before the first block.
    EXPECT_FALSE(m_pane->body()->shownText().contains(QStringLiteral("collapsible"))) << m_pane->body()->shownText().toStdString();
    // The quotation marks are part of the search, so only a complete JSON string "collapsible"
    // counts, once for each block.
    ASSERT_TRUE(waitUntil([&] { return storedDocument().count(QStringLiteral("\"collapsible\"")) == 2; }))
        << storedDocument().left(800).toStdString();
}

TEST_F(PaneInsert, DiagramInsertsAMermaidBlockThatIsStored) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    InsertMenuButton *button = m_pane->inserting().insertButton();
    ASSERT_TRUE(button);
    typeInBody(QStringLiteral("above"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menuRow(QStringLiteral("Diagram")) != nullptr; }));
    QWidget *item = menuRow(QStringLiteral("Diagram"));
    QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
    ASSERT_TRUE(waitUntil(
        [&] {
            // A diagram is told apart by its block type in the metadata, not by a node class of
            // its own.
            for (const auto &n : editor()->state().tryGetDocumentOrNull()->nodes())
                if (n->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("diagram"))
                    return true;
            return false;
        }));
    ASSERT_TRUE(waitUntil([&] { return storedDocument().contains(QStringLiteral("\"diagram\"")); }));
    // The block is not inserted empty: it brings a small starting diagram, and that text must
    // reach the store. dump() leaves "-->" as it is, so it can be searched for directly.
    EXPECT_TRUE(storedDocument().contains(QStringLiteral("A[Start] --> B[End]"))) << storedDocument().left(600).toStdString();
}

TEST_F(PaneInsert, WhiteboardInsertsACanvasBlockThatIsStored) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    InsertMenuButton *button = m_pane->inserting().insertButton();
    ASSERT_TRUE(button);
    typeInBody(QStringLiteral("above"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menuRow(QStringLiteral("Whiteboard")) != nullptr; }));
    QWidget *item = menuRow(QStringLiteral("Whiteboard"));
    QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto &n : editor()->state().tryGetDocumentOrNull()->nodes())
                if (n->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("canvas"))
                    return true;
            return false;
        }));
    ASSERT_TRUE(waitUntil([&] { return storedDocument().contains(QStringLiteral("\"canvas_data\"")); }));
    // A new board has no nodes yet. The match without escaped quotes also shows that the canvas
    // data is stored as nested JSON and not as a string holding JSON.
    EXPECT_TRUE(storedDocument().contains(QStringLiteral("\"nodes\":[]"))) << storedDocument().left(800).toStdString();
}

TEST_F(PaneInsert, DrawingInsertsAnInkCanvasBlockThatIsStored) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    InsertMenuButton *button = m_pane->inserting().insertButton();
    ASSERT_TRUE(button);
    typeInBody(QStringLiteral("above"));
    // Counts ink blocks by the type in their metadata, so the wait below can ask for exactly one.
    const auto inkBlocks = [&] {
        int count = 0;
        for (const auto &n : editor()->state().tryGetDocumentOrNull()->nodes())
            if (n->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("ink_canvas"))
                ++count;
        return count;
    };
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menuRow(QStringLiteral("Drawing")) != nullptr; }));
    QWidget *drawing = menuRow(QStringLiteral("Drawing"));
    QTest::mouseClick(drawing, Qt::LeftButton, {}, drawing->rect().center());
    // The test pane works in an open encrypted store, so ink can be stored (without one the
    // editor tests show nothing is inserted).
    ASSERT_TRUE(InkStrokeStore::instance().isInkIoAvailable());
    ASSERT_TRUE(waitUntil([&] { return inkBlocks() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return storedDocument().contains(QStringLiteral("\"ink_canvas\"")); }));

    // The inserted drawing can be drawn on: a double click enters edit mode, a drag draws, and
    // the stroke is stored as the note's ink attachment.
    QString blockId;
    for (const auto &n : editor()->state().tryGetDocumentOrNull()->nodes())
        if (n->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("ink_canvas"))
            blockId = n->id();
    PaintedInkRendererState *canvas = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The canvas widget is found by block id. It may not exist yet, or still be loading
            // its ink, and a click before the ready phase would not test drawing on a finished
            // canvas.
            canvas = editor()->inkCanvasStates()->find(blockId);
            return canvas && canvas->isVisible() && canvas->loadPhase() == InkLoadPhase::ready;
        }));
    QWindow *window = canvas->window()->windowHandle();
    const auto at = [&](QPoint p) { return canvas->mapTo(canvas->window(), p); };
    // A new drawing is a tall page: the middle of its part on screen.
    const QPoint middle = canvas->visibleRegion().boundingRect().center() - QPoint(60, 20);
    ASSERT_FALSE(canvas->visibleRegion().isEmpty());
    // The insert menu is gone and nothing else lies over the drawing where it is clicked.
    const auto underPointer = [&] { return canvas->window()->childAt(at(middle)); };
    ASSERT_TRUE(waitUntil([&] { return underPointer() && (underPointer() == canvas || canvas->isAncestorOf(underPointer())); }))
        << (underPointer() ? underPointer()->metaObject()->className() : "nothing");
    QTest::mouseDClick(window, Qt::LeftButton, {}, at(middle));
    // Edit mode lays the collector over the canvas after the frame, and the block may settle
    // its height: the drag starts where the collector is on screen once the pointer reaches it.
    QPoint start;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The collector takes the strokes and is asked for only in edit mode, so its presence
            // also confirms that the double click worked.
            InkStrokeCollector *collector = canvas->editing() ? canvas->collector() : nullptr;
            if (!collector || !collector->isVisible() || collector->visibleRegion().isEmpty())
                return false;
            // Half the drag is taken off the centre: the whole drag is (90, 30), so starting at
            // (-45, -15) from the centre ends at (+45, +15) and keeps the stroke in the middle of
            // the visible area. The point is computed again on each poll because the block can
            // still move.
            start = collector->mapTo(canvas->window(), collector->visibleRegion().boundingRect().center() - QPoint(45, 15));
            QWidget *under = canvas->window()->childAt(start);
            return under && (under == collector || collector->isAncestorOf(under));
        }))
        << "editing " << canvas->editing();
    QTest::mousePress(window, Qt::LeftButton, {}, start, 10);
    // Six steps of (15, 5) end at (90, 30), exactly where the button is released, so the release
    // adds no jump. The events go to the native window with a 10 ms delay each, like a hand-drawn
    // line.
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(window, start + QPoint(15 * i, 5 * i), 10);
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(90, 30), 10);
    // Exactly one stroke: the drag made it, and the double click that entered edit mode left none
    // behind.
    ASSERT_EQ(canvas->strokes().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return storedDocument().contains(QStringLiteral("res_ink_")); }));
    // The document may already name the ink while the ink store still has writes pending, so these
    // are flushed before the attachments are listed.
    QCoro::waitFor(InkStrokeStore::instance().flushAll());
    // Asks the encrypted repository itself which attachments the note has, so the check does not
    // rely on the document's reference alone.
    const QStringList names = QCoro::waitFor(EncryptedRepo::to().notes().listAttachmentNames(m_note.record.id));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const QString &n) { return n.startsWith("res_ink_"); }))
        << names.join(',').toStdString();
}


} // namespace
} // namespace zd
