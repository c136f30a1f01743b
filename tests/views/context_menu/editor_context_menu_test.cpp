// The editor's context menu on the real rich editor view, driven headless with real clicks:
// where it opens, what its rows offer and do, its submenus, the start value of numbered
// lists, and that nothing of it outlives the editor.
#include "views/context_menu/editor_context_menu.h"
#include "views/context_menu/context_menu_widgets.h"

#include "views/editor/rich_doc_editor.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/metadata_json.h"
#include "core/editor/task_registries.h"
#include "core/editor/wys_controller.h"
#include "core/links/selection_toolbar.h"
#include "views/links/rich_doc_links.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/wait_until.h"

#include <QApplication>
#include <QPointer>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace zd {
namespace editor_context_menu_test {

using namespace folivane;

// The metadata map decides what kind of block comes out, so this one helper serves for plain text,
// headings (qxHeadingLevel 3), rules (qxBlockType "hr") and code blocks ("code_block").
DocumentNodePtr para(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}

DocumentNodePtr numbered(const QString &id, const QString &text) {
    return std::make_shared<ListItemNode>(id, ListItemType::ordered, AttributedText(text));
}

// Both ends lie in the same node, and the end offset is exclusive: on "hello world", 0 to 5 covers
// "hello" and 5 to 11 covers " world". Equal offsets would give a caret, for which the tests use
// DocumentSelection::collapsed instead.
DocumentSelection range(const QString &id, int from, int to) {
    return DocumentSelection(DocumentPosition(id, TextNodePosition(from)), DocumentPosition(id, TextNodePosition(to)));
}

// The answers are plain switches that a test sets before it opens the menu, because the rows shown
// follow the host's state at opening. The calls coming back are recorded, so a test can tell that
// a row reached the host and how many times.
class TestMenuHost : public EditorMenuHost {
public:
    bool ai = false;
    bool reminder = false;
    bool sections = false;
    bool sectionsEnabled() const override { return sections; }
    int finds = 0;
    // Kept in the order of the calls, so a test can check both that one action ran and which one
    // it was.
    std::vector<EditorMenuAiAction> aiRuns;
    void find() override { ++finds; }
    bool hasReminderAction() const override { return reminder; }
    bool aiAvailable() const override { return ai; }
    void runAiAction(EditorMenuAiAction a) override { aiRuns.push_back(a); }
};

// Each test calls open() first, then places a selection, opens the menu by a real right click or
// directly, and taps rows by their label. Widgets are found by object name and accessible name, so
// renaming either in the menu breaks these helpers.
class EditorContextMenuTest : public ::testing::Test {
protected:
    // Parent of the button and the editor, so it deletes whichever of them is still there.
    // Deleting the editor earlier takes it out of the window's children, which the disposal tests
    // rely on.
    QWidget window;
    QPushButton *outside = nullptr;
    int outsideClicks = 0;
    WysController controller;
    RichDocEditor *editor = nullptr;
    // Belongs with the editor it was made for: the tests that destroy the editor do not touch this
    // pointer afterwards and watch the layers through QPointer instead.
    EditorContextMenu *menu = nullptr;
    TestMenuHost host;

    // Call it once per test, with at least one node: it installs the window's layout and waits on
    // the first node. The clipboard is emptied first, so that Paste starts from a known state. A
    // failed ASSERT in here returns from this helper, not from the test that called it.
    void open(NodeList nodes, QSize size = {900, 700}) {
        QGuiApplication::clipboard()->clear();
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        outside = new QPushButton(QStringLiteral("outside"), &window);
        // The button is also the context object, so the connection ends with it.
        QObject::connect(outside, &QPushButton::clicked, outside, [this] { ++outsideClicks; });
        column->addWidget(outside);
        RichDocEditorParams params;
        // The document the tests work on is the node list handed to initEditorWithNodes below; no
        // test looks at this text.
        params.markdown = QStringLiteral("x");
        params.controller = &controller;
        ClipboardHost clip;
        clip.noteId = [] { return QStringLiteral("note-1"); };
        clip.localeName = [] { return QStringLiteral("en"); };
        params.clipboardHost = clip;
        editor = new RichDocEditor(std::move(params), &window);
        column->addWidget(editor, 1);
        menu = new EditorContextMenu(*editor, &host);
        window.resize(size);
        window.show();
        // Keyboard focus takes effect only in the active window, so this has to come before the
        // setFocus call below.
        QApplication::setActiveWindow(&window);
        editor->state().open().initEditorWithNodes(nodes);
        // The click points are computed from text rectangles, so nothing may go on until the first
        // character of the first node has been laid out and has one.
        ASSERT_TRUE(test::waitUntil([&] { return editor->editorView() && editor->globalRectForTextSpan(nodes.front()->id(), 0); },
                                    std::chrono::milliseconds(10000)));
        // Key events are sent to the input widget rather than the view, as in the undo test, so it
        // gets the focus here.
        editor->inputWidget()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
    // This clipboard is reached through a static call and not through the fixture, so content
    // copied in one test would otherwise still be there for a paste in the next.
    void TearDown() override { InternalRichClipboard::clear(); }

    RichDocEditorState &state() { return editor->state(); }
    // Events are run at once so that whatever follows the selection has caught up before a menu is
    // opened on it.
    void select(const DocumentSelection &s) {
        state().composer()->setSelectionWithReason(s);
        QApplication::processEvents();
    }
    // The id must name an existing text node; neither the lookup nor the cast is checked. The text
    // is returned by value, so it is a snapshot: a polling lambda has to call this again each
    // time.
    AttributedText text(const QString &id) { return nodeAs<TextNode>(state().tryGetDocumentOrNull()->getNodeById(id))->text(); }
    // The centre of the single character at the offset, in global coordinates: offset 2 in "hello
    // world" is the middle of the first "l". The offset must be below the text length. Without a
    // rectangle the result is the point (0, 0).
    QPointF textPoint(const QString &id, int offset) {
        const auto rect = editor->globalRectForTextSpan(id, offset, offset + 1);
        return rect ? rect->center() : QPointF();
    }
    QWidget *viewport() { return editor->editorView()->viewport(); }
    // The press goes straight to the viewport, where a scroll area takes its mouse events,
    // whatever widget lies above it. Press and release are both sent, so it does not matter which
    // of them opens the menu.
    void rightClickAt(QPointF global) {
        const QPoint local = viewport()->mapFromGlobal(global.toPoint());
        QTest::mousePress(viewport(), Qt::RightButton, {}, local);
        QTest::mouseRelease(viewport(), Qt::RightButton, {}, local);
    }
    ::testing::AssertionResult openAt(QPointF global) {
        rightClickAt(global);
        // A menu that is still open meets this condition at once. Tests that open a second time
        // therefore wait for menuEntry() to become null first, or close the menu themselves.
        return test::waitUntil([&] { return menu->menuPanel() != nullptr; }, std::chrono::milliseconds(5000));
    }
    // The row of the open menus with a label, or null.
    ContextMenuCell *row(const QString &label, QWidget *in = nullptr) {
        // The menus are child widgets of the window, not windows of their own, so a search from
        // the window finds the rows of the main menu and the submenu alike. Pass a panel to search
        // that one alone. Hidden rows are skipped, since a closed layer may live on until it is
        // deleted.
        QWidget *root = in ? in : window.window();
        for (auto *cell : root->findChildren<ContextMenuCell *>(QStringLiteral("editorContextMenuRow")))
            if (cell->accessibleName() == label && cell->isVisible())
                return cell;
        return nullptr;
    }
    // False both for a disabled row and for one that is not there. Where the difference matters,
    // check row() against null.
    bool rowEnabled(const QString &label) {
        ContextMenuCell *r = row(label);
        return r && r->property("zdEnabled").toBool();
    }
    // Clicks the given widget directly, even if something lies above it. Use clickWindowAt to find
    // out what a real pointer would hit. On null the test is marked failed but goes on after the
    // call.
    void tap(QWidget *w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QApplication::processEvents();
    }
    void tapRow(const QString &label) {
        ContextMenuCell *r = row(label);
        ASSERT_NE(r, nullptr) << label.toStdString();
        tap(r);
    }
    // The menu layer fills the window from its origin, so window coordinates compare directly with
    // the panel's geometry.
    QPoint overlayPoint(QPointF global) { return window.mapFromGlobal(global.toPoint()); }
    // A click where the pointer would land in the window: on the topmost widget there.
    void clickWindowAt(QPoint inWindow) {
        // childAt gives the deepest visible child at the point. While a menu is open that is part
        // of its layer, and after closing it is the button or the editor, which is what makes this
        // a test of the barrier. It is null where the window has no child.
        QWidget *target = window.childAt(inWindow);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, inWindow));
        QApplication::processEvents();
    }
};

TEST_F(EditorContextMenuTest, ARightClickInTheTextOpensTheMenuAtThePointer) {
    open({para("p", "hello world"), para("q", "second line")});
    const QPointF at = textPoint("p", 2);
    ASSERT_TRUE(openAt(at));
    QWidget *panel = menu->menuPanel();
    // The point is far enough from the edges of the 900 by 700 window for the panel to fit, so its
    // corner lies exactly on the click.
    EXPECT_EQ(panel->geometry().topLeft(), overlayPoint(at));
    EXPECT_EQ(panel->width(), 260);
    // The barrier below it covers the whole window.
    EXPECT_EQ(menu->menuEntry()->geometry(), window.rect());
    EXPECT_TRUE(menu->selectionToolbarSuppressed());
    // Cut and Copy need a selection; with an empty clipboard Paste is off too; no AI, no reminder.
    EXPECT_FALSE(rowEnabled(QStringLiteral("Cut")));
    EXPECT_FALSE(rowEnabled(QStringLiteral("Copy")));
    EXPECT_FALSE(rowEnabled(QStringLiteral("Paste")));
    EXPECT_TRUE(rowEnabled(QStringLiteral("Format")));
    EXPECT_TRUE(rowEnabled(QStringLiteral("Insert")));
    // These three are compared with null because the rows must be missing, not merely disabled:
    // the host offers neither AI nor a reminder, and the caret is in no list.
    EXPECT_EQ(row(QStringLiteral("AI Operations")), nullptr);
    EXPECT_EQ(row(QStringLiteral("List Number")), nullptr);
    EXPECT_EQ(row(QStringLiteral("Remind me...")), nullptr);
    EXPECT_FALSE(rowEnabled(QStringLiteral("Export...")));
    EXPECT_TRUE(rowEnabled(QStringLiteral("Find & Replace")));
    // The 500 ms suppression of the selection toolbar ends by itself.
    EXPECT_TRUE(test::waitUntil([&] { return !menu->selectionToolbarSuppressed(); }, std::chrono::milliseconds(3000)));
}

TEST_F(EditorContextMenuTest, NearTheBottomRightCornerTheMenuStaysWhollyInside) {
    open({para("p", "hello world")}, {700, 520});
    // Six pixels from each edge is inside the 8 pixel margin, so the panel has to move both left
    // and up. Left in place in the 700 wide window, a 260 wide panel would start at 694 and end at
    // 953.
    const QPointF corner = window.mapToGlobal(QPointF(window.width() - 6, window.height() - 6));
    menu->showWysContextMenuAt(corner);
    ASSERT_NE(menu->menuPanel(), nullptr);
    const QRect panel = menu->menuPanel()->geometry();
    EXPECT_TRUE(window.rect().contains(panel)) << panel.x() << "," << panel.y() << " " << panel.width() << "x" << panel.height();
    EXPECT_GE(panel.left(), 8);
    // QRect::right() is left + width - 1, so in a 700 wide window the last pixel column of the
    // panel may be 692 at most.
    EXPECT_LE(panel.right(), window.width() - 8);
    EXPECT_GE(panel.top(), 8);
}

TEST_F(EditorContextMenuTest, ClipboardRowsFollowTheSelectionAndTheClipboard) {
    open({para("p", "hello world")});
    struct Case {
        const char *what;
        std::function<void()> clipboard;
        bool paste;
    };
    // Each clipboard function replaces what the case before it left, so the image case no longer
    // has the text "abc" and shows that an image alone is enough for Paste.
    const Case cases[] = {
        {"empty", [] { QGuiApplication::clipboard()->clear(); }, false},
        {"text", [] { QGuiApplication::clipboard()->setText(QStringLiteral("abc")); }, true},
        {"a PNG image only",
         [] {
             QImage image(4, 4, QImage::Format_ARGB32);
             image.fill(Qt::red);
             QGuiApplication::clipboard()->setImage(image);
         },
         true},
    };
    for (const Case &c : cases) {
        c.clipboard();
        // The clipboard is filled before the menu opens, and the selection is set anew each round,
        // so that Copy stays enabled and only the Paste rows differ between cases.
        select(range("p", 0, 5));
        menu->showWysContextMenuAt(textPoint("p", 1));
        ASSERT_NE(menu->menuPanel(), nullptr) << c.what;
        EXPECT_TRUE(rowEnabled(QStringLiteral("Copy"))) << c.what;
        EXPECT_EQ(rowEnabled(QStringLiteral("Paste")), c.paste) << c.what;
        EXPECT_EQ(rowEnabled(QStringLiteral("Paste Plain Text")), c.paste) << c.what;
        // Closed by hand because no row was tapped; the next round must judge a newly built menu.
        menu->closeAllMenus();
    }
}

TEST_F(EditorContextMenuTest, CopyCutAndPasteRowsGoThroughTheClipboard) {
    open({para("p", "hello world")});
    select(range("p", 0, 5));
    ASSERT_TRUE(openAt(textPoint("p", 1)));
    tapRow(QStringLiteral("Copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
    EXPECT_TRUE(test::waitUntil([&] { return menu->menuEntry() == nullptr; }, std::chrono::milliseconds(3000)));
    // Offsets 5 to 11 are " world" with its leading space, up to the end of the text. The right
    // click at offset 7 falls inside this range, so the selection is still there for Cut.
    select(range("p", 5, 11));
    ASSERT_TRUE(openAt(textPoint("p", 7)));
    tapRow(QStringLiteral("Cut"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" world"));
    EXPECT_EQ(text("p").text(), QStringLiteral("hello"));
    // The caret goes to the start, so the cut text lands in front: "hello" becomes " worldhello".
    // The result is polled, as the paste need not be done when the tap returns.
    select(DocumentSelection::collapsed(DocumentPosition("p", TextNodePosition(0))));
    ASSERT_TRUE(openAt(textPoint("p", 0)));
    tapRow(QStringLiteral("Paste"));
    EXPECT_TRUE(test::waitUntil([&] { return text("p").text() == QStringLiteral(" worldhello"); }, std::chrono::milliseconds(5000)))
        << text("p").text().toStdString();
}

TEST_F(EditorContextMenuTest, APressOutsideOnlyClosesTheMenu) {
    open({para("p", "hello world"), para("q", "second line")});
    select(DocumentSelection::collapsed(DocumentPosition("p", TextNodePosition(1))));
    ASSERT_TRUE(openAt(textPoint("p", 3)));
    // Taken after the menu has opened, so the comparison covers the outside press alone and not
    // anything the right click did to the selection.
    const auto before = state().composer()->selection();
    // A press on the button above the editor and one in the text below: neither gets through.
    clickWindowAt(outside->geometry().center());
    EXPECT_EQ(menu->menuEntry(), nullptr);
    EXPECT_EQ(outsideClicks, 0);
    EXPECT_EQ(state().composer()->selection(), before);
    // With the menu closed the button takes clicks again.
    clickWindowAt(outside->geometry().center());
    EXPECT_EQ(outsideClicks, 1);
}

TEST_F(EditorContextMenuTest, OneSubmenuAtATimeAndADisabledRowDoesNothing) {
    open({para("p", "hello world")});
    ASSERT_TRUE(openAt(textPoint("p", 3)));
    tapRow(QStringLiteral("Paragraph"));
    ASSERT_NE(menu->submenuPanel(), nullptr);
    // Kept for the comparison below and not dereferenced, since opening another submenu may delete
    // this one.
    QWidget *paragraph = menu->submenuEntry();
    EXPECT_NE(row(QStringLiteral("Heading 2"), menu->submenuPanel()), nullptr);
    // A caret in a plain paragraph marks "Normal Text" only.
    EXPECT_TRUE(row(QStringLiteral("Normal Text"))->property("zdSelected").toBool());
    EXPECT_FALSE(row(QStringLiteral("Heading 1"))->property("zdSelected").toBool());
    tapRow(QStringLiteral("Format"));
    ASSERT_NE(menu->submenuPanel(), nullptr);
    QApplication::processEvents();
    // Two layers are the menu and one submenu. A third would be the Paragraph submenu, which may
    // take some event handling to go away, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return window.findChildren<ContextMenuLayer *>().size() == 2; }, std::chrono::milliseconds(3000)));
    EXPECT_NE(menu->submenuEntry(), paragraph);
    EXPECT_NE(row(QStringLiteral("Bold"), menu->submenuPanel()), nullptr);
    // Clear Formatting needs a selection: tapping it leaves everything open.
    tapRow(QStringLiteral("Clear Formatting"));
    // Gives a delayed close time to happen; without the pause the two checks below could pass too
    // early.
    QTest::qWait(30);
    EXPECT_NE(menu->menuEntry(), nullptr);
    EXPECT_NE(menu->submenuEntry(), nullptr);
}

TEST_F(EditorContextMenuTest, TheParagraphSubmenuMarksTheCaretsHeadingLevel) {
    open({para("p", "plain"), numbered("n1", "item"), para("h3", "third", {{QStringLiteral("qxHeadingLevel"), 3}})});
    struct Case {
        const char *block;
        const char *marked; // none: no row marked
    };
    // The numbered item expects no mark at all: it has no heading level, yet it is not normal text
    // either.
    const Case cases[] = {{"p", "Normal Text"}, {"n1", nullptr}, {"h3", "Heading 3"}};
    const QStringList levels{"Heading 1", "Heading 2", "Heading 3", "Heading 4", "Heading 5", "Heading 6", "Normal Text"};
    for (const Case &c : cases) {
        select(DocumentSelection::collapsed(DocumentPosition(QString::fromLatin1(c.block), TextNodePosition(1))));
        menu->showWysContextMenuAt(textPoint(QString::fromLatin1(c.block), 1));
        tapRow(QStringLiteral("Paragraph"));
        QStringList marked;
        // The search stays inside the submenu panel and collects every marked label, so the
        // comparison below fails on a second mark as well as on a wrong one.
        for (const QString &label : levels)
            if (ContextMenuCell *r = row(label, menu->submenuPanel()); r && r->property("zdSelected").toBool())
                marked << label;
        EXPECT_EQ(marked, c.marked ? QStringList{QString::fromLatin1(c.marked)} : QStringList{}) << c.block;
        menu->closeAllMenus();
    }
}

TEST_F(EditorContextMenuTest, FormatAndParagraphRowsChangeTheDocument) {
    open({para("p", "hello world"), para("q", "second")});
    struct Case {
        const char *opener;
        const char *rowLabel;
        std::function<bool()> done;
    };
    // The cases run one after another on the same document, so paragraph "p" gathers bold, italic
    // and heading level 2. Each check looks for its own effect and does not expect the others to
    // be absent.
    const Case cases[] = {
        {"Format", "Bold", [&] { return text("p").hasAttributionAt(1, named(QStringLiteral("bold"))); }},
        {"Format", "Italic", [&] { return text("p").hasAttributionAt(1, named(QStringLiteral("italics"))) ||
                                          text("p").hasAttributionAt(1, named(QStringLiteral("italic"))); }},
        {"Paragraph", "Heading 2", [&] { return InlineFormatting::headingLevelOf(state().tryGetNodeById("p")) == 2; }},
        {"Insert", "Horizontal Rule", [&] {
             // The new block's id is not known here, so the rule is looked for by its block type
             // in the whole document.
             for (const auto &n : state().tryGetDocumentOrNull()->nodes())
                 if (n->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QLatin1String("hr"))
                     return true;
             return false;
         }},
    };
    for (const Case &c : cases) {
        // Selected again each round, since the command before may have left the selection
        // somewhere else.
        select(range("p", 0, 5));
        ASSERT_TRUE(openAt(textPoint("p", 2))) << c.rowLabel;
        tapRow(QString::fromLatin1(c.opener));
        tapRow(QString::fromLatin1(c.rowLabel));
        EXPECT_TRUE(c.done()) << c.rowLabel;
        EXPECT_TRUE(test::waitUntil([&] { return menu->menuEntry() == nullptr && menu->submenuEntry() == nullptr; },
                                    std::chrono::milliseconds(3000)))
            << c.rowLabel;
    }
}

TEST_F(EditorContextMenuTest, HighlightSwatchIsRememberedAndTheClearSwatchRemovesIt) {
    open({para("p", "hello world")});
    select(range("p", 0, 5));
    ASSERT_TRUE(openAt(textPoint("p", 2)));
    tapRow(QStringLiteral("Format"));
    QWidget *yellow = nullptr;
    // The same colour can appear in more than one swatch, so the first match is taken. If there is
    // none, tap() reports the null.
    for (auto *cell : menu->submenuPanel()->findChildren<ContextMenuCell *>())
        if (cell->property("zdHex").toString() == QStringLiteral("FFEB3B") && !yellow)
            yellow = cell;
    tap(yellow);
    EXPECT_EQ(menu->colorState().lastHighlightHex, std::optional<QString>(QStringLiteral("FFEB3B")));
    // value(0) gives an empty string for an empty list, so a missing entry fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(menu->colorState().recentHighlightHexes.value(0), QStringLiteral("FFEB3B"));
    const auto styled = state().inlineFormatting().getActiveStylesAtSelection();
    ASSERT_TRUE(styled.highlight.has_value());
    // Looks for the six digits anywhere and in either case, so a prefix or lower case in the
    // stored colour does not matter.
    EXPECT_TRUE(styled.highlight->contains(QStringLiteral("FFEB3B"), Qt::CaseInsensitive));
    ASSERT_TRUE(test::waitUntil([&] { return menu->menuEntry() == nullptr; }, std::chrono::milliseconds(3000)));
    // Reopened: the recent row shows it, active; the clear swatch removes the highlight.
    select(range("p", 0, 5));
    ASSERT_TRUE(openAt(textPoint("p", 2)));
    tapRow(QStringLiteral("Format"));
    int activeYellow = 0;
    for (auto *cell : menu->submenuPanel()->findChildren<ContextMenuCell *>())
        if (cell->property("zdHex").toString() == QStringLiteral("FFEB3B") && cell->property("zdSelected").toBool())
            ++activeYellow;
    EXPECT_EQ(activeYellow, 2); // the recent swatch and the palette's
    QWidget *clear = menu->submenuPanel()->findChildren<ContextMenuCell *>(QStringLiteral("editorContextClearSwatch")).value(0);
    tap(clear);
    EXPECT_FALSE(state().inlineFormatting().getActiveStylesAtSelection().highlight.has_value());
    // Clearing a highlight is not a colour choice: the list of recent colours keeps its one entry
    // and gains none.
    EXPECT_EQ(menu->colorState().recentHighlightHexes.size(), 1);
}

// The Format submenu's colours are the editor's, which its selection toolbar reads and records
// too: a colour chosen in either shows in the other's recent row.
TEST_F(EditorContextMenuTest, ColourPanelsShareTheRecentColoursOfTheSelectionToolbar) {
    open({para("p", "hello world")});
    // A reference to the editor's own colour state, not a copy, so the changes made through the
    // menu can be read from it at the end of the test.
    EditorColorState &toolbarColors = editor->links().colors();
    // Set before the menu opens, so that the submenu is built with this colour already among the
    // recent ones.
    toolbarColors.recentTextColorHexes = {QStringLiteral("123456")};
    select(range("p", 0, 5));
    ASSERT_TRUE(openAt(textPoint("p", 2)));
    tapRow(QStringLiteral("Format"));
    int recentShown = 0;
    QWidget *yellow = nullptr;
    for (auto *cell : menu->submenuPanel()->findChildren<ContextMenuCell *>()) {
        // Adds 1 for each swatch with this colour. Exactly one is expected, so the text colour
        // must not turn up among the recent highlights too.
        recentShown += cell->property("zdHex").toString() == QLatin1String("123456");
        if (cell->property("zdHex").toString() == QStringLiteral("FFEB3B") && !yellow)
            yellow = cell;
    }
    EXPECT_EQ(recentShown, 1) << "the toolbar's recent text colour";
    ASSERT_TRUE(yellow);
    tap(yellow);
    EXPECT_EQ(toolbarColors.recentHighlightHexes, QStringList{QStringLiteral("FFEB3B")});
    EXPECT_EQ(toolbarColors.lastHighlightHex, std::optional<QString>(QStringLiteral("FFEB3B")));
}

TEST_F(EditorContextMenuTest, AnOutsideHideTakesTheSubmenuWithTheMenu) {
    open({para("p", "hello world")});
    ASSERT_TRUE(openAt(textPoint("p", 3)));
    tapRow(QStringLiteral("Paragraph"));
    // A QPointer turns null when its widget is deleted, so the last check accepts a layer that was
    // deleted at once as well as one that is hidden and deleted later.
    QPointer<QWidget> sublayer = menu->submenuEntry();
    ASSERT_FALSE(sublayer.isNull());
    menu->hideWysContextMenu();
    // No events run between the hide and these checks, so both entries must be cleared within the
    // call itself.
    EXPECT_EQ(menu->menuEntry(), nullptr);
    EXPECT_EQ(menu->submenuEntry(), nullptr);
    EXPECT_TRUE(sublayer.isNull() || !sublayer->isVisible());
}

TEST_F(EditorContextMenuTest, TheReminderRowShowsOnlyWithoutASelection) {
    open({para("p", "hello world")});
    // On for both cases, so the selection alone decides whether the row appears.
    host.reminder = true;
    struct Case {
        const char *what;
        DocumentSelection selection;
        bool reminder;
    };
    const Case cases[] = {
        {"caret", DocumentSelection::collapsed(DocumentPosition("p", TextNodePosition(2))), true},
        {"selection", range("p", 0, 5), false},
    };
    for (const Case &c : cases) {
        select(c.selection);
        menu->showWysContextMenuAt(textPoint("p", 2));
        ASSERT_NE(menu->menuPanel(), nullptr) << c.what;
        EXPECT_EQ(row(QStringLiteral("Remind me...")) != nullptr, c.reminder) << c.what;
        menu->closeAllMenus();
    }
    // Find & Replace reaches the host and closes the menu after it.
    menu->showWysContextMenuAt(textPoint("p", 2));
    tapRow(QStringLiteral("Find & Replace"));
    EXPECT_EQ(host.finds, 1);
    EXPECT_TRUE(test::waitUntil([&] { return menu->menuEntry() == nullptr; }, std::chrono::milliseconds(3000)));
}

TEST_F(EditorContextMenuTest, AiRowAppearsOnlyWithAProvider) {
    open({para("p", "hello world")});
    // One menu object serves both rounds, which shows that the host is asked again at each opening
    // and the answer is not kept from the first.
    for (const bool ai : {false, true}) {
        host.ai = ai;
        menu->showWysContextMenuAt(textPoint("p", 2));
        ASSERT_NE(menu->menuPanel(), nullptr);
        EXPECT_EQ(row(QStringLiteral("AI Operations")) != nullptr, ai);
        if (ai) {
            tapRow(QStringLiteral("AI Operations"));
            // Without a selection Rewrite is disabled, Continue Writing is not.
            EXPECT_FALSE(rowEnabled(QStringLiteral("Rewrite")));
            tapRow(QStringLiteral("Continue Writing"));
            ASSERT_EQ(host.aiRuns.size(), 1u);
            EXPECT_EQ(host.aiRuns.front(), EditorMenuAiAction::continueWriting);
            // The menus went before the action ran.
            EXPECT_EQ(menu->menuEntry(), nullptr);
        }
        // In the second round the menus are already gone, so this call must also work with nothing
        // open.
        menu->closeAllMenus();
    }
}

TEST_F(EditorContextMenuTest, StartValueDialogSetsTheListStartOrChangesNothing) {
    open({numbered("n1", "first"), numbered("n2", "second")});
    struct Case {
        const char *typed;
        bool enter;
        std::optional<qint64> stored;
        bool dialogStays;
    };
    // OK closes the dialog whatever was typed, while Return keeps it open on a bad value. Spaces
    // around a number are ignored (" 7 " stores 7), but zero, a negative number and "1e9" store
    // nothing.
    const Case cases[] = {
        {"5", false, 5, false},  {" 7 ", false, 7, false}, {"0", false, std::nullopt, false},
        {"-3", false, std::nullopt, false}, {"1e9", false, std::nullopt, false},
        {"0", true, std::nullopt, true},    {"9", true, 9, false},
    };
    for (const Case &c : cases) {
        // Each case must begin without a stored start. Otherwise the 7 from the second case would
        // still be there when "0" is expected to store nothing, and "Continue Numbering" would be
        // enabled.
        editor->state().listTasks().clearListStartNumberOf(QStringLiteral("n1"));
        select(DocumentSelection::collapsed(DocumentPosition("n1", TextNodePosition(1))));
        ASSERT_TRUE(openAt(textPoint("n1", 2))) << c.typed;
        tapRow(QStringLiteral("List Number"));
        EXPECT_FALSE(rowEnabled(QStringLiteral("Continue Numbering"))) << c.typed;
        tapRow(QStringLiteral("Set Start Value..."));
        QLineEdit *field = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            field = window.findChild<QLineEdit *>(QStringLiteral("listStartNumberField"));
            return field && field->isVisible();
        }, std::chrono::milliseconds(5000))) << c.typed;
        // The first item of a list without a start of its own counts as 1, and the dialog offers
        // that number.
        EXPECT_EQ(field->text(), QStringLiteral("1"));
        EXPECT_EQ(menu->menuEntry(), nullptr);
        // Typing then replaces the offered 1 instead of being added to it, which would turn "5"
        // into another number.
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        if (c.enter) {
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            QPushButton *ok = nullptr;
            // The button is found by its text among the widgets below the field's parent, so the
            // dialog must keep the field and its OK button under that one parent.
            for (auto *b : field->parentWidget()->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("OK"))
                    ok = b;
            ASSERT_NE(ok, nullptr);
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        // A fixed pause, because in several cases the right outcome is that nothing changes, and
        // there is no condition to wait for.
        QTest::qWait(50);
        EXPECT_EQ(editor->state().listTasks().listStartNumberOf(QStringLiteral("n1")), c.stored) << c.typed;
        // Looked up again rather than reusing the earlier pointer, since closing the dialog may
        // have deleted the field.
        QLineEdit *still = window.findChild<QLineEdit *>(QStringLiteral("listStartNumberField"));
        EXPECT_EQ(still && still->isVisible(), c.dialogStays) << c.typed;
        if (still && still->isVisible())
            QTest::keyClick(still, Qt::Key_Escape);
        // The old field must be gone or hidden before the next case, or its search by the same
        // object name could find the previous dialog.
        ASSERT_TRUE(test::waitUntil([&] {
            auto *f = window.findChild<QLineEdit *>(QStringLiteral("listStartNumberField"));
            return !f || !f->isVisible();
        }, std::chrono::milliseconds(5000))) << c.typed;
    }
    // With a start of its own, "Continue Numbering" is offered and removes it.
    editor->state().listTasks().setListStartNumberOf(QStringLiteral("n1"), 4);
    select(DocumentSelection::collapsed(DocumentPosition("n1", TextNodePosition(1))));
    ASSERT_TRUE(openAt(textPoint("n1", 2)));
    tapRow(QStringLiteral("List Number"));
    ASSERT_TRUE(rowEnabled(QStringLiteral("Continue Numbering")));
    tapRow(QStringLiteral("Continue Numbering"));
    EXPECT_EQ(editor->state().listTasks().listStartNumberOf(QStringLiteral("n1")), std::nullopt);
}

// No menu is opened here: the request goes through the WysController that open() handed to the
// editor, and the list at the caret decides whether the dialog appears.
TEST_F(EditorContextMenuTest, TheControllerAsksForTheStartValueOfTheListAtTheCaret) {
    open({numbered("n1", "first"), para("p", "plain")});
    struct Case {
        const char *what;
        DocumentSelection caret;
        bool dialog;
    };
    const Case cases[] = {
        {"in a plain paragraph", DocumentSelection::collapsed(DocumentPosition("p", TextNodePosition(1))), false},
        {"in a numbered item", DocumentSelection::collapsed(DocumentPosition("n1", TextNodePosition(1))), true},
    };
    for (const Case &c : cases) {
        editor->state().listTasks().clearListStartNumberOf(QStringLiteral("n1"));
        select(c.caret);
        controller.formatting().showSetListStartNumberDialog();
        QLineEdit *field = nullptr;
        const bool shown = test::waitUntil(
            [&] {
                field = window.findChild<QLineEdit *>(QStringLiteral("listStartNumberField"));
                return field && field->isVisible();
            },
            std::chrono::milliseconds(c.dialog ? 5000 : 300));
        EXPECT_EQ(shown, c.dialog) << c.what;
        if (!shown)
            continue;
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("12"));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(test::waitUntil([&] { return editor->state().listTasks().listStartNumberOf(QStringLiteral("n1")) == std::optional<qint64>(12); },
                                    std::chrono::milliseconds(3000)))
            << c.what;
    }
}

TEST_F(EditorContextMenuTest, ARightClickOnAWholeBlockSelectsItButACodeBlockKeepsTheCaret) {
    QVariantMap hr{{QStringLiteral("qxBlockType"), QStringLiteral("hr")}};
    QVariantMap code{{QStringLiteral("qxBlockType"), QStringLiteral("code_block")}};
    // The rule's text is a single zero-width space, so it has no visible character to aim at. Its
    // click point comes from the block's rectangle in the layout instead of textPoint().
    open({para("p", "hello world"), para("rule", QString(QChar(0x200B)), hr), para("code", "int x = 1;", code)});
    select(DocumentSelection::collapsed(DocumentPosition("p", TextNodePosition(1))));
    const auto ruleBox = editor->editorView()->documentLayout().componentRect(QStringLiteral("rule"));
    ASSERT_TRUE(ruleBox.has_value());
    // componentRect gives document coordinates, while the menu expects global ones.
    const QPointF ruleGlobal =
        editor->editorView()->documentLayout().getGlobalOffsetFromDocumentOffset(ruleBox->center());
    menu->maybeSelectAtomicNodeForContextMenu(ruleGlobal);
    auto selection = state().composer()->selection();
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->base().nodeId(), QStringLiteral("rule"));
    EXPECT_EQ(selection->extent().nodeId(), QStringLiteral("rule"));
    // A caret would be collapsed; base and extent in the same node with a real extent mean the
    // block itself is selected.
    EXPECT_FALSE(selection->isCollapsed());
    select(DocumentSelection::collapsed(DocumentPosition("code", TextNodePosition(2))));
    const auto before = state().composer()->selection();
    // The click is at offset 4 and the caret at 2. Although the code block has a qxBlockType like
    // the rule, it is neither selected as a whole nor does the caret move to the click.
    menu->maybeSelectAtomicNodeForContextMenu(textPoint("code", 4));
    EXPECT_EQ(state().composer()->selection(), before);
    // Inside a selection of text and whole blocks the right click keeps that selection.
    const DocumentSelection mixed(DocumentPosition("p", TextNodePosition(2)), DocumentPosition("code", TextNodePosition(3)));
    select(mixed);
    menu->maybeSelectAtomicNodeForContextMenu(ruleGlobal);
    EXPECT_EQ(state().composer()->selection(), std::optional<DocumentSelection>(mixed));
}

TEST_F(EditorContextMenuTest, HidingTheEditorRemovesTheMenuAndTheWindowStaysUsable) {
    open({para("p", "hello world")});
    ASSERT_TRUE(openAt(textPoint("p", 3)));
    tapRow(QStringLiteral("Insert"));
    ASSERT_NE(menu->submenuEntry(), nullptr);
    // Taken while the menu still exists, since it cannot be asked once the editor is gone.
    QPointer<QWidget> layer = menu->menuEntry();
    QPointer<QWidget> sublayer = menu->submenuEntry();
    // The note switches: the pane hides the old editor and deletes it later.
    editor->hide();
    // Checked right after hide(), before any events run: the layers must disappear with the editor
    // and not wait for its deletion.
    EXPECT_TRUE(layer.isNull() || !layer->isVisible());
    EXPECT_TRUE(sublayer.isNull() || !sublayer->isVisible());
    editor->deleteLater();
    editor = nullptr;
    // The editor is deleted while this wait runs events, and by then both layers must really be
    // destroyed, not just hidden.
    ASSERT_TRUE(test::waitUntil([&] { return layer.isNull() && sublayer.isNull(); }, std::chrono::milliseconds(3000)));
    // The click goes to the topmost widget at that point, so a barrier left behind would swallow
    // it and the count would stay 0.
    clickWindowAt(outside->geometry().center());
    EXPECT_EQ(outsideClicks, 1);
}

TEST_F(EditorContextMenuTest, DisposingTheEditorRemovesTheMenuAndItsSubmenu) {
    open({para("p", "hello world")});
    ASSERT_TRUE(openAt(textPoint("p", 3)));
    tapRow(QStringLiteral("Paragraph"));
    QPointer<QWidget> layer = menu->menuEntry();
    QPointer<QWidget> sublayer = menu->submenuEntry();
    ASSERT_FALSE(sublayer.isNull());
    // Destroyed while still shown: disposal takes the layers with it at once.
    delete editor;
    editor = nullptr;
    // Unlike the test above there was no hide() first and no events have run since, so the
    // destructor alone must have removed both layers.
    EXPECT_TRUE(layer.isNull() || !layer->isVisible());
    EXPECT_TRUE(sublayer.isNull() || !sublayer->isVisible());
    clickWindowAt(outside->geometry().center());
    EXPECT_EQ(outsideClicks, 1);
}

} // namespace editor_context_menu_test
} // namespace zd

namespace zd {
namespace editor_context_menu_test {

// The Paragraph submenu with the middle two of four paragraphs selected, and the sections
// setting as the host gives it.
class SideBySideTest : public EditorContextMenuTest {
protected:
    // Rows are matched by their exact label, so the middle dot and the spacing must be the same as
    // in the menu.
    const QString columns2 = QStringLiteral("Side by side \u00b7 2 columns");
    void openParagraphRows(bool sectionsOn) {
        // Set before the menu is opened, because the rows take their enabled state from the host
        // at that time.
        host.sections = sectionsOn;
        open({para("p1", "First paragraph"), para("p2", "Second paragraph"), para("p3", "Third paragraph"),
              para("p4", "Fourth paragraph")});
        // The selection ends at offset 5 of "p3", inside the text. The sections made from it still
        // take in both paragraphs whole, as their "children" lists show.
        select(DocumentSelection(DocumentPosition("p2", TextNodePosition(0)), DocumentPosition("p3", TextNodePosition(5))));
        ASSERT_TRUE(openAt(textPoint("p2", 3)));
        tapRow(QStringLiteral("Paragraph"));
        ASSERT_TRUE(test::waitUntil([&] { return row(columns2) != nullptr; }));
        EXPECT_EQ(rowEnabled(QStringLiteral("Free layout")), sectionsOn);
    }
    // The section header standing right before a block; none when that is no header.
    DocumentNodePtr sectionHeaderBefore(const QString &id) {
        const auto *doc = state().tryGetDocumentOrNull();
        const int at = doc->getNodeIndexById(id);
        // The test for an index above 0 covers a first block, which has nothing before it, and
        // also a negative index.
        const DocumentNodePtr before = at > 0 ? doc->getNodeAt(at - 1) : nullptr;
        return before && before->getMetadataValue("qxBlockType").toString() == "spatial_section" ? before : nullptr;
    }
};

// "Free layout" makes a board of the two paragraphs, shown as a region of cards.
TEST_F(SideBySideTest, FreeLayoutMakesABoardShownAsARegionOfCards) {
    openParagraphRows(true);
    tapRow(QStringLiteral("Free layout"));
    const DocumentNodePtr header = sectionHeaderBefore("p2");
    ASSERT_TRUE(header);
    const Json *attrs = variantJson(header->getMetadataValue("sectionAttrs"));
    ASSERT_TRUE(attrs);
    EXPECT_EQ((*attrs)["layout"], "free");
    EXPECT_EQ((*attrs)["children"], Json::parse(R"(["p2", "p3"])"));
    // Row groups come from the layout, so each poll brings the layout up to date first. The group
    // must have the header's id and be a free region; a group of another kind does not count.
    ASSERT_TRUE(test::waitUntil([&] {
        editor->editorView()->ensureLaidOut();
        for (const folivane::LayoutRowGroup &g : editor->editorView()->documentLayout().rowGroups())
            if (g.id == header->id() && g.freeRegion)
                return true;
        return false;
    }, std::chrono::seconds(10))) << "the board shows as a region of cards";
}

TEST_F(SideBySideTest, WithSectionsOffTheRowIsShownDisabled) {
    openParagraphRows(false);
    EXPECT_FALSE(rowEnabled(columns2));
    tapRow(columns2);
    const auto *doc = state().tryGetDocumentOrNull();
    // A header made by the tap would stand between "p1" and "p2", so adjoining indexes show that
    // none was added.
    EXPECT_EQ(doc->getNodeIndexById("p2"), doc->getNodeIndexById("p1") + 1) << "a disabled row does nothing";
}

TEST_F(SideBySideTest, MakesAStoredTwoColumnSectionThatOneUndoTakesBack) {
    openParagraphRows(true);
    ASSERT_TRUE(rowEnabled(columns2));
    tapRow(columns2);
    const auto *doc = state().tryGetDocumentOrNull();
    const DocumentNodePtr header = sectionHeaderBefore("p2");
    ASSERT_TRUE(header);
    const Json *attrs = variantJson(header->getMetadataValue("sectionAttrs"));
    ASSERT_TRUE(attrs);
    // The whole object is compared, so an extra key in the stored attributes fails as much as a
    // wrong value.
    EXPECT_EQ(*attrs, Json::parse(R"({"layout": "columns", "column_count": 2, "children": ["p2", "p3"]})"));
    // The two selected paragraphs are dealt out one per column in document order, and each keeps
    // its place in its own metadata: "p2" has {"column": 0} and "p3" {"column": 1}.
    for (const auto &[id, column] : {std::pair<const char *, int>{"p2", 0}, {"p3", 1}}) {
        const Json *record = variantJson(doc->getNodeById(id)->getMetadataValue("qxSpatial"));
        ASSERT_TRUE(record) << id;
        EXPECT_EQ(*record, Json::parse("{\"column\": " + std::to_string(column) + "}")) << id;
    }
    // The id is copied so the header can be looked up again after the undo, when it should no
    // longer be in the document.
    const QString headerId = header->id();
    // A single Ctrl+Z, so the header must go in one undo step and not need a second one.
    QTest::keyClick(editor->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return !state().tryGetNodeById(headerId); })) << "one undo step";
}

} // namespace editor_context_menu_test
} // namespace zd
