// The slash menu of the rich editor driven with real key and mouse events: where "/" opens it,
// what its query lists, the highlight and its wrap-around, the keys that close it, and what a
// choice leaves in the paragraph before the chosen item's action runs.
#include "views/insert/slash_menu.h"

#include "views/editor/rich_doc_editor.h"
#include "views/insert/insert_menu_overlay_list.h"

#include "core/editor/inline_attributions.h"
#include "l10n/localization_scope.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>

#include <ostream>

namespace zd {
namespace {

using namespace folivane;

// Gives the tests their usual one-paragraph document. Heading, quote and code block are also made
// this way, by a "blockType" entry in `meta`. Tests that read `ActionRun::text` need the id "p",
// because the recorder looks up that id.
DocumentNodePtr slashPara(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}

// A snapshot taken inside the action itself, so a test can tell whether the typed query was
// already gone when the action started, not just at the end.
struct ActionRun {
    QString id;
    QString caret; // where the caret was when the action ran
    QString text;  // the slash paragraph's text then
};

// A test calls open() with its nodes, places the caret, sends keys to the input widget and then
// reads the menu back through shownIds(), highlightedId() and the menu's own getters. Chosen
// actions arrive separately in `runs`, which the fixture keeps when open() is called again within
// one test.
class SlashMenuTest : public ::testing::Test {
protected:
    std::unique_ptr<QObject> m_l10nRoot;
    std::unique_ptr<RichDocEditor> editor;
    std::vector<ActionRun> runs;

    void SetUp() override {
        // English is loaded before an editor is built because the tests search by the English item
        // names: "/ra" has to find Diagram, Drawing and Decorations whatever the machine's locale
        // is.
        m_l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(m_l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(m_l10nRoot.get());
    }
    void TearDown() override {
        // The editor goes first: its actions capture this fixture, and its widgets should be gone
        // before the strings are reset.
        editor.reset();
        S::resetForTesting();
    }

    // Every item records its run; the diagram has no action, as in the pane.
    InsertMenuActions recordingActions() {
        InsertMenuActions a;
        // The id is captured by value since the returned action outlives this call. Caret and text
        // are read when the action runs; they could not be read here, because open() calls this
        // before the new editor exists.
        auto rec = [this](const QString &id) {
            return [this, id] { runs.push_back({id, where(), text(QStringLiteral("p"))}); };
        };
        a.onLink = rec(QStringLiteral("link"));
        a.onTable = rec(QStringLiteral("table"));
        a.onCodeInline = rec(QStringLiteral("codeInline"));
        a.onFenceCode = rec(QStringLiteral("fenceCode"));
        a.onMath = rec(QStringLiteral("math"));
        a.onInkCanvas = rec(QStringLiteral("inkCanvas"));
        a.onDecoration = rec(QStringLiteral("decoration"));
        return a;
    }

    // Can be called several times in one test; each call replaces the previous editor, so row or
    // widget pointers from before are dead afterwards. It doesn't clear `runs`.
    void open(NodeList nodes) {
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.insertMenuActions = recordingActions();
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 600);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        editor->state().open().initEditorWithNodes(nodes);
        // Lets the event loop handle what showing the window and loading the nodes have queued,
        // before the input widget gets the focus.
        QTest::qWait(30);
        editor->activateWindow();
        input()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }

    SlashMenu &slash() { return editor->slashMenu(); }
    QWidget *input() { return editor->inputWidget(); }
    MutableDocumentComposer &composer() { return *editor->state().composer(); }
    // Moves the caret without a key or mouse event. The menu reacts to this too: with "/tab rest"
    // already loaded, placing the caret at 4 is enough to open it.
    void caret(const QString &id, int offset) {
        composer().setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(offset))));
        QApplication::processEvents();
    }
    QString text(const QString &id) {
        auto t = nodeAs<TextNode>(editor->state().tryGetDocumentOrNull()->getNodeById(id));
        return t ? t->text().text() : QStringLiteral("<none>");
    }
    // Gives the caret as "node:offset", for example "p:0", so one string comparison covers both.
    // For a range it reports the extent, the end that moves. Without a selection, or outside text,
    // it is "none".
    QString where() {
        const auto s = composer().selection();
        if (!s || !s->extent().nodePosition().isText())
            return QStringLiteral("none");
        return s->extent().nodeId() + QLatin1Char(':') + QString::number(s->extent().nodePosition().asText().offset());
    }
    void type(const QString &s) {
        // Each character is its own press and release, so the menu sees "/", then "/t", then
        // "/ta", as with a person typing.
        QTest::keyClicks(input(), s);
        QApplication::processEvents();
    }
    void key(int k) {
        QTest::keyClick(input(), Qt::Key(k));
        QApplication::processEvents();
    }
    // Empty both when there is no list and when the list has no rows, so a test that expects an
    // empty list also has to check isOpen().
    QStringList shownIds() {
        QStringList ids;
        if (auto *list = slash().overlayList())
            for (auto *row : list->rows())
                ids << row->item().id;
        return ids;
    }
    // Returns an empty string when no row is highlighted, which is the case when nothing matches
    // the query.
    QString highlightedId() {
        auto *list = slash().overlayList();
        auto *row = list ? list->highlightedRow() : nullptr;
        return row ? row->item().id : QString();
    }
};

TEST_F(SlashMenuTest, OpensOnlyForASlashThatStartsAParagraphBlock) {
    // `items` counts only where `opens` is true; the loop leaves closed cases before reading it.
    // "/a_1" shows that digits and underscores belong to a query: nothing matches, yet the menu
    // stays open with zero rows.
    struct Case {
        const char *name;
        // Heading, quote and code block are paragraph nodes with another block type, so "/" opens
        // the menu in them. List items and tasks are node classes of their own, and there it stays
        // closed.
        DocumentNodePtr node;
        QString typed;
        bool opens;
        int items;
    } cases[] = {
        {"empty paragraph", slashPara("p", ""), "/", true, 14},
        {"query tab", slashPara("p", ""), "/tab", true, 1},
        {"digits and underscore", slashPara("p", ""), "/a_1", true, 0},
        {"after a letter", slashPara("p", ""), "a/", false, 0},
        {"after a space", slashPara("p", ""), " /", false, 0},
        {"heading", slashPara("p", "", {{"blockType", "header2"}}), "/", true, 14},
        {"quote", slashPara("p", "", {{"blockType", "blockquote"}}), "/", true, 14},
        {"code block", slashPara("p", "", {{"blockType", "code_block"}}), "/", true, 14},
        {"list item", std::make_shared<ListItemNode>("p", ListItemType::unordered, AttributedText()), "/", false, 0},
        {"task", std::make_shared<TaskNode>("p", AttributedText(), false), "/", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open({c.node});
        caret("p", 0);
        type(c.typed);
        // The typed characters land in the paragraph whether or not the menu opens; it only
        // watches the text and doesn't hold the keys back.
        EXPECT_EQ(text("p"), c.typed);
        ASSERT_EQ(slash().isOpen(), c.opens);
        if (!c.opens)
            continue;
        EXPECT_EQ(int(shownIds().size()), c.items);
        EXPECT_EQ(slash().slashSelectedIndex(), 0);
        EXPECT_EQ(slash().slashNodeId(), QStringLiteral("p"));
        // The query is the typed text without its slash: "/tab" gives "tab", and "/" alone gives
        // an empty query that is still set.
        EXPECT_EQ(slash().slashQuery(), c.typed.mid(1));
        EXPECT_TRUE(slash().overlayEntry()->isVisible());
        // An open menu shows either a highlighted first row or the label for no matches.
        if (c.items > 0)
            EXPECT_EQ(highlightedId(), shownIds().first());
        else
            EXPECT_TRUE(slash().overlayList()->emptyLabel());
    }
}

TEST_F(SlashMenuTest, QueryNarrowsTheListAndAHyphenClosesIt) {
    open({slashPara("p", "")});
    caret("p", 0);
    type(QStringLiteral("/tab"));
    EXPECT_EQ(shownIds(), QStringList{QStringLiteral("table")});
    // A hyphen can't be part of a query. It is still inserted, and closing clears both the query
    // and the node id, so neither keeps a stale value.
    type(QStringLiteral("-"));
    EXPECT_FALSE(slash().isOpen());
    EXPECT_FALSE(slash().slashQuery().has_value());
    EXPECT_FALSE(slash().slashNodeId().has_value());
    EXPECT_EQ(text("p"), QStringLiteral("/tab-"));
    // Moving the caret between the slash and the query shortens the query.
    key(Qt::Key_Backspace);
    ASSERT_TRUE(slash().isOpen());
    // Only the text between the slash and the caret counts: in "/tab" with the caret at 2 that is
    // "t", although "ab" still follows.
    caret("p", 2);
    EXPECT_EQ(slash().slashQuery(), QStringLiteral("t"));
    // In front of the slash the menu closes.
    caret("p", 0);
    EXPECT_FALSE(slash().isOpen());
}

TEST_F(SlashMenuTest, ArrowsWrapAroundAndNeverMoveTheCaret) {
    open({slashPara("p", "")});
    caret("p", 0);
    // The query matches inside a name, not just at its start: diag-ra-m, d-ra-wing, deco-ra-tions.
    // Three rows are enough to show wrapping at both ends.
    type(QStringLiteral("/ra")); // Diagram, Drawing, Decorations
    ASSERT_EQ(shownIds(), (QStringList{"diagram", "inkCanvas", "decoration"}));
    const QString at = where();
    // Up from index 0 wraps to the last row, 2; Down from there wraps to 0, and a second Down
    // reaches 1, the drawing.
    key(Qt::Key_Up);
    EXPECT_EQ(slash().slashSelectedIndex(), 2);
    EXPECT_EQ(highlightedId(), QStringLiteral("decoration"));
    key(Qt::Key_Down);
    EXPECT_EQ(slash().slashSelectedIndex(), 0);
    key(Qt::Key_Down);
    EXPECT_EQ(highlightedId(), QStringLiteral("inkCanvas"));
    // Had the editor handled the arrows as well, the caret would have left its place behind "/ra".
    EXPECT_EQ(where(), at);
    EXPECT_EQ(text("p"), QStringLiteral("/ra"));
    // With nothing listed the arrows are taken and change nothing.
    type(QStringLiteral("zz"));
    ASSERT_TRUE(slash().isOpen());
    ASSERT_TRUE(shownIds().isEmpty());
    // Read again because typing "zz" has moved the caret since `at` was taken.
    const QString before = where();
    key(Qt::Key_Up);
    key(Qt::Key_Down);
    EXPECT_EQ(where(), before);
    EXPECT_EQ(slash().slashSelectedIndex(), 0);
    EXPECT_TRUE(slash().isOpen());
}

TEST_F(SlashMenuTest, TypingKeepsTheHighlightWhileItStaysInRange) {
    open({slashPara("p", "")});
    caret("p", 0);
    type(QStringLiteral("/"));
    // Five steps down from 0 give index 5, without wrapping as the bare slash lists 14 items.
    for (int i = 0; i < 5; ++i)
        key(Qt::Key_Down);
    ASSERT_EQ(slash().slashSelectedIndex(), 5);
    type(QStringLiteral("t")); // seven items: index 5 stays
    EXPECT_EQ(int(shownIds().size()), 7);
    EXPECT_EQ(slash().slashSelectedIndex(), 5);
    EXPECT_EQ(highlightedId(), QStringLiteral("canvas"));
    // With three rows left, index 5 is out of range, so the highlight returns to 0. Horizontal
    // Rule is among them because "ta" occurs inside "Horizontal".
    type(QStringLiteral("a")); // Horizontal Rule, Table, Attachment: back to the first
    ASSERT_EQ(int(shownIds().size()), 3);
    EXPECT_EQ(slash().slashSelectedIndex(), 0);
    EXPECT_EQ(highlightedId(), QStringLiteral("hr"));
}

TEST_F(SlashMenuTest, EscapeAndSpaceCloseTheMenuKeepingTheText) {
    open({slashPara("p", "")});
    caret("p", 0);
    type(QStringLiteral("/ta"));
    ASSERT_TRUE(slash().isOpen());
    // Escape closes the menu but leaves "/ta" as ordinary text, and no action runs.
    key(Qt::Key_Escape);
    EXPECT_FALSE(slash().isOpen());
    EXPECT_EQ(text("p"), QStringLiteral("/ta"));
    EXPECT_TRUE(runs.empty());
    // Space closes it and is typed.
    type(QStringLiteral("b"));
    ASSERT_TRUE(slash().isOpen());
    key(Qt::Key_Space);
    EXPECT_FALSE(slash().isOpen());
    EXPECT_EQ(text("p"), QStringLiteral("/tab "));
    EXPECT_TRUE(runs.empty());
}

TEST_F(SlashMenuTest, EnterOrTabRemovesTheQueryThenRunsTheActionAfterTheFrame) {
    // Both keys must choose the item, and neither may add its own newline or tab to the text.
    // `runs` is cleared because the fixture outlives each round.
    for (int k : {int(Qt::Key_Return), int(Qt::Key_Tab)}) {
        SCOPED_TRACE(k);
        runs.clear();
        open({slashPara("p", "/tab rest")});
        // The caret at 4 splits the text: "/tab" is slash and query, " rest" must survive.
        // Removing the first four characters puts the caret at 0.
        caret("p", 4);
        ASSERT_TRUE(slash().isOpen());
        ASSERT_EQ(shownIds(), QStringList{QStringLiteral("table")});
        key(k);
        EXPECT_FALSE(slash().isOpen());
        // Text and caret are checked before the wait: the removal is done when the key returns,
        // while the action comes later. The recorded caret and text then show that the action met
        // the same state.
        EXPECT_EQ(text("p"), QStringLiteral(" rest"));
        EXPECT_EQ(where(), QStringLiteral("p:0"));
        ASSERT_TRUE(test::waitUntil([&] { return !runs.empty(); }));
        // Exactly one run, so a key can't trigger the action twice.
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].id, QStringLiteral("table"));
        EXPECT_EQ(runs[0].caret, QStringLiteral("p:0"));
        EXPECT_EQ(runs[0].text, QStringLiteral(" rest"));
    }
}

TEST_F(SlashMenuTest, AnEmptyParagraphHoldingTheEmptyMarkerOpensTheMenuToo) {
    // New paragraphs below an inserted block hold a zero-width space until typed into.
    open({slashPara("p", QString(QChar(0x200B)))});
    // The caret stands behind the marker, so the slash is typed at offset 1 and not 0. The marker
    // must not count as text in front of it, nor appear in the query.
    caret("p", 1);
    type(QStringLiteral("/tab"));
    ASSERT_TRUE(slash().isOpen());
    EXPECT_EQ(slash().slashQuery(), QStringLiteral("tab"));
    key(Qt::Key_Return);
    EXPECT_EQ(text("p"), QString()) << "the marker goes with the typed query";
    ASSERT_TRUE(test::waitUntil([&] { return !runs.empty(); }));
    EXPECT_EQ(runs[0].id, QStringLiteral("table"));
    // A marker followed by a letter is no paragraph start.
    open({slashPara("p", QString(QChar(0x200B)) + QStringLiteral("a"))});
    // Here the slash goes to offset 2, with "a" between the marker and the slash, so it doesn't
    // start the paragraph.
    caret("p", 2);
    type(QStringLiteral("/"));
    EXPECT_FALSE(slash().isOpen());
}

TEST_F(SlashMenuTest, StylesStartingInTheQueryAreDroppedLaterOnesMoveLeft) {
    // The caret at 4 makes "tab" the query and leaves "xyz". Both ends of a span are inclusive, so
    // {0, 6} covers all seven characters.
    AttributedText t(QStringLiteral("/tabxyz"));
    t.addAttribution(named(QStringLiteral("bold")), {0, 6});   // the whole paragraph, slash included
    t.addAttribution(named(QStringLiteral("italics")), {5, 6}); // "yz"
    open({std::make_shared<ParagraphNode>(QStringLiteral("p"), t)});
    caret("p", 4);
    ASSERT_TRUE(slash().isOpen());
    key(Qt::Key_Return);
    auto node = nodeAs<TextNode>(editor->state().tryGetDocumentOrNull()->getNodeById(QStringLiteral("p")));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text().text(), QStringLiteral("xyz"));
    // Bold began inside the removed "/tab", so it is dropped from the remaining letters too, not
    // cut down to "xyz".
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(node->text().hasAttributionAt(i, named(QStringLiteral("bold")))) << i;
    // Italics began at 5, behind the removed part. Four characters fewer move it from 5-6 to 1-2,
    // so "y" and "z" keep it and "x" stays plain.
    EXPECT_FALSE(node->text().hasAttributionAt(0, named(QStringLiteral("italics"))));
    EXPECT_TRUE(node->text().hasAttributionAt(1, named(QStringLiteral("italics"))));
    EXPECT_TRUE(node->text().hasAttributionAt(2, named(QStringLiteral("italics"))));
}

TEST_F(SlashMenuTest, AClickChoosesTheClickedRowAndAnItemWithoutActionInsertsNothing) {
    open({slashPara("p", "")});
    caret("p", 0);
    type(QStringLiteral("/"));
    ASSERT_TRUE(slash().isOpen());
    // The row is found by id, so the test doesn't depend on the item's place in the list. The
    // pointer is used only for the click, before the choice closes the menu.
    InsertMenuRow *math = nullptr;
    for (auto *row : slash().overlayList()->rows())
        if (row->item().id == QStringLiteral("math"))
            math = row;
    ASSERT_TRUE(math);
    QTest::mouseClick(math, Qt::LeftButton, {}, math->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return !runs.empty(); }));
    EXPECT_EQ(runs[0].id, QStringLiteral("math"));
    EXPECT_EQ(text("p"), QString());
    EXPECT_FALSE(slash().isOpen());
    // The diagram has no action: the typed text goes, the menu closes, nothing runs.
    runs.clear();
    // Typed into the paragraph the first choice has just emptied, so this also shows that the menu
    // can open again after a choice.
    type(QStringLiteral("/diag"));
    ASSERT_EQ(shownIds(), QStringList{QStringLiteral("diagram")});
    key(Qt::Key_Return);
    EXPECT_EQ(text("p"), QString());
    EXPECT_FALSE(slash().isOpen());
    // Actions run with a delay, so checking `runs` at once would pass even if one were still on
    // its way. Nothing signals that no action comes, hence the fixed wait.
    QTest::qWait(50);
    EXPECT_TRUE(runs.empty());
}

TEST_F(SlashMenuTest, ClosingAllFloatingOverlaysClosesTheMenu) {
    open({slashPara("p", "")});
    caret("p", 0);
    type(QStringLiteral("/"));
    ASSERT_TRUE(slash().isOpen());
    // The editor's overlays can be closed from outside the menu. Its own state has to follow, or
    // it would still name a paragraph while nothing is shown.
    editor->state().overlays().dismissAllFloatingOverlays();
    EXPECT_FALSE(slash().isOpen());
    EXPECT_FALSE(slash().slashNodeId().has_value());
}

TEST_F(SlashMenuTest, APressOutsideTheMenuClosesIt) {
    open({slashPara("p", "")});
    caret("p", 0);
    type(QStringLiteral("/ta"));
    ASSERT_TRUE(slash().isOpen());
    // A press on a plain widget of the same window: the caret and the focus stay where they are.
    auto *elsewhere = new QWidget(editor.get());
    elsewhere->setFocusPolicy(Qt::NoFocus);
    elsewhere->setGeometry(700, 500, 60, 60);
    elsewhere->show();
    elsewhere->raise();
    const QString at = where();
    QTest::mouseClick(elsewhere, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(where(), at);
    // Waited for, since closing may happen after the click has returned.
    ASSERT_TRUE(test::waitUntil([&] { return !slash().isOpen(); }));
    EXPECT_EQ(text("p"), QStringLiteral("/ta"));
    EXPECT_TRUE(runs.empty());
}

TEST_F(SlashMenuTest, MenuSitsUnderTheCaretInsideTheEditor) {
    open({slashPara("p", "")});
    caret("p", 0);
    type(QStringLiteral("/"));
    ASSERT_TRUE(slash().isOpen());
    QWidget *entry = slash().overlayEntry();
    // The caret's rectangle starts in document coordinates. It is converted to the viewport and
    // then to the entry's parent, because entry->y() is relative to that parent and the two could
    // not be compared otherwise.
    const auto caretRect = editor->editorView()->documentLayout().getRectForPosition(composer().selection()->extent());
    ASSERT_TRUE(caretRect);
    const QRectF shown = editor->editorView()->documentToViewport(*caretRect);
    const QPoint caretBottom =
        editor->editorView()->viewport()->mapTo(entry->parentWidget(), shown.bottomLeft().toPoint());
    // The caret's box has fractional edges: within a pixel of 8 below it.
    EXPECT_NEAR(entry->y(), caretBottom.y() + 8, 1);
    EXPECT_EQ(entry->width(), 248);
    EXPECT_LE(entry->height(), 340);
}

TEST(SlashMenuPlacementTest, GoesAboveOnlyWhenThereIsNoRoomBelowButRoomAbove) {
    // Below, the top is the caret's bottom plus 8: 100 + 20 + 8 = 128. Above, it is the caret's
    // top minus the estimated height, 2 more pixels and the gap of 8: 700 - 342 - 8 = 350. The
    // window height decides between the two, the overlay width limits the left edge.
    struct Case {
        QRectF caret;
        double windowHeight;
        double overlayWidth;
        int items;
        bool below;
        double top;
        double left;
    } cases[] = {
        // 14 items: an estimated 340 px.
        {QRectF(100, 100, 2, 20), 800, 1000, 14, true, 128, 100},
        {QRectF(100, 700, 2, 20), 800, 1000, 14, false, 700 - 342 - 8, 100},
        // Too little room either way: below.
        {QRectF(100, 300, 2, 20), 500, 1000, 14, true, 328, 100},
        // One item: the estimate is at least 48.
        {QRectF(100, 700, 2, 20), 800, 1000, 1, true, 728, 100},
        {QRectF(100, 720, 2, 20), 780, 1000, 1, false, 720 - 50 - 8, 100},
        // The left edge stays inside the overlay.
        {QRectF(950, 100, 2, 20), 800, 1000, 14, true, 128, 1000 - 248 - 10},
        {QRectF(2, 100, 2, 20), 800, 1000, 14, true, 128, 10},
        {QRectF(50, 100, 2, 20), 800, 200, 14, true, 128, 10},
    };
    for (const auto &c : cases) {
        // Two cases with one item show the limit: from 728, 50 px end at 778 and fit into 800,
        // while from 748 they would end at 798, past 780, so the menu goes above. In the 200 px
        // wide overlay the right limit would be 200 - 248 - 10 = -58, and the left margin of 10
        // wins.
        const auto p = slashMenuPlacement(c.caret, c.windowHeight, c.overlayWidth, c.items);
        EXPECT_EQ(p.below, c.below) << c.caret.top();
        EXPECT_DOUBLE_EQ(p.top, c.top) << c.caret.top();
        EXPECT_DOUBLE_EQ(p.left, c.left) << c.caret.left();
    }
}

} // namespace
} // namespace zd
