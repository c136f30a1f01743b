// The pane's controller driving the real rich editor view headless: formatting a selection,
// inserting blocks, find and replace, scrolling to a heading, flushing and reading the draft,
// undo availability and the caret's formatting, attachment across a controller swap, and the
// neutral answers of a detached controller.
#include "views/editor/rich_doc_editor.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/wys_controller.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/input/focus_node.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>
#include <set>
#include <nlohmann/json.hpp>

namespace zd {
namespace wys_controller_test {

using namespace folivane;
using std::chrono::milliseconds;

// The caller picks the id, so a test can find the block again through node(id) after a command has
// changed it. Empty meta gives a plain paragraph with no heading level.
DocumentNodePtr para(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}

// Offsets are caret positions between characters, so the character at index `to` lies outside:
// range("p", 0, 5) on "hello world" covers indices 0 to 4. `from` becomes the base and `to` the
// extent.
DocumentSelection range(const QString &id, int from, int to) {
    return DocumentSelection(DocumentPosition(id, TextNodePosition(from)), DocumentPosition(id, TextNodePosition(to)));
}

class WysControllerTest : public ::testing::Test {
protected:
    // Declared before the editor because the editor is given a raw pointer to it: members are
    // destroyed in reverse order, so the controller outlives the editor.
    WysController controller;
    std::unique_ptr<RichDocEditor> editor;
    // Texts of the emitted drafts, oldest first. Tests read the newest with back() and use the
    // size to count emissions.
    std::vector<QString> drafts;
    // Read through the callback each time the editor asks, so a test can flip it after open()
    // without building a new editor.
    bool inkIo = false;

    // Each test calls this before using state() or the helpers below, since they all go through
    // the editor made here. The height sets how much of the document is visible, which matters to
    // the scrolling tests.
    void open(NodeList nodes, int height = 600) {
        RichDocEditorParams params;
        params.inkIoAvailable = [this] { return inkIo; };
        // Just a starting value: the document the tests work on is the node list handed to
        // initEditorWithNodes below.
        params.markdown = QStringLiteral("x");
        params.onDraftChanged = [this](const DraftPayload &p) { drafts.push_back(p.text); };
        params.controller = &controller;
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, height);
        editor->show();
        // A widget receives keyboard focus only inside the active window, so the window is
        // activated before setFocus; the key click tests depend on it.
        QApplication::setActiveWindow(editor.get());
        state().open().initEditorWithNodes(nodes);
        // Runs the event loop for a moment so that work queued by the load is done before focus is
        // given.
        QTest::qWait(40);
        editor->activateWindow();
        editor->inputWidget()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }

    RichDocEditorState &state() { return editor->state(); }
    MutableDocumentComposer &composer() { return *state().composer(); }
    // Sets the selection straight on the composer, without mouse or keys, then runs pending events
    // so that queued reactions to it happen before the next command.
    void select(const DocumentSelection &s) {
        composer().setSelectionWithReason(s);
        QApplication::processEvents();
    }
    void caret(const QString &id, int offset) { select(DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(offset)))); }
    // Needs a loaded document, because the pointer is used without a check.
    DocumentNodePtr node(const QString &id) { return state().tryGetDocumentOrNull()->getNodeById(id); }
    // The id must name a block that is a text node; a failed cast would be dereferenced here.
    AttributedText text(const QString &id) { return nodeAs<TextNode>(node(id))->text(); }
    // The offset is a character index, not a caret position: after formatting range(0, 5), index 4
    // carries the attribution and index 5 does not.
    bool has(const QString &id, const QString &attribution, int offset) {
        return text(id).hasAttributionAt(offset, named(attribution));
    }
    // At least one draft must have been emitted, as back() on an empty vector is undefined.
    // Malformed JSON throws and fails the test.
    Json lastDraft() { return Json::parse(drafts.back().toStdString()); }
};

TEST_F(WysControllerTest, FormattingCommandsChangeTheSelectionAndTheDraft) {
    open({para("p", "hello world"), para("q", "second")});
    select(range("p", 0, 5));
    controller.formatting().bold();
    EXPECT_TRUE(has("p", "bold", 0));
    EXPECT_TRUE(has("p", "bold", 4));
    // Index 6 is the "w" of "world", beyond the selected 0 to 5, so bold must not have spread to
    // it.
    EXPECT_FALSE(has("p", "bold", 6));
    select(range("p", 6, 11));
    controller.formatting().italic();
    // No new selection is made here: the italic command has to leave the range in place for strike
    // to hit the same word.
    controller.formatting().strike();
    EXPECT_TRUE(has("p", "italics", 7));
    EXPECT_TRUE(has("p", "strikethrough", 7));
    EXPECT_FALSE(has("p", "italics", 2));

    // Formatting alone need not have emitted a draft yet, so one is flushed before lastDraft() is
    // read.
    ASSERT_TRUE(controller.drafts().flushDraftNow(QStringLiteral("dispose_flush")));
    ASSERT_FALSE(drafts.empty());
    const Json block = lastDraft()["doc"]["blocks"]["p"]["content"];
    EXPECT_EQ(block["text"], "hello world");
    // Collected into a set so the check does not depend on the order in which the draft lists its
    // spans.
    std::set<std::string> spans;
    for (const auto &span : block["spans"])
        spans.insert(span["kind"].get<std::string>() + ":" + std::to_string(span["start"].get<int>()) + "-" +
                     std::to_string(span["end"].get<int>()));
    // Draft spans have inclusive ends, so the selection 6 to 11 is stored as 6-10. The draft also
    // uses its own kind names: "italics" becomes "italic" and "strikethrough" becomes "strike".
    EXPECT_EQ(spans, (std::set<std::string>{"bold:0-4", "italic:6-10", "strike:6-10"})) << drafts.back().toStdString();
    // The draft the controller reads back is the one it emitted.
    const auto current = controller.drafts().getCurrentDraftJson();
    ASSERT_TRUE(current);
    // Nothing is edited between the flush and this read, so the two serialised forms must match
    // exactly.
    EXPECT_EQ(current->dump(), lastDraft().dump());
}

TEST_F(WysControllerTest, HeadingLevelsAreClampedAndColoursAndSizesFollowTheirThresholds) {
    open({para("p", "title"), para("q", "body text")});
    struct Case {
        int asked;
        std::optional<int> level;
    };
    // The order matters: the paragraph goes from level 2 to 6 to none to 3 to none, so both
    // clearing values, -1 and 0, are tried on a block that really is a heading. 9 is cut down to
    // 6.
    for (const Case &c : {Case{2, 2}, Case{9, 6}, Case{-1, std::nullopt}, Case{3, 3}, Case{0, std::nullopt}}) {
        caret("p", 2);
        controller.formatting().heading(c.asked);
        EXPECT_EQ(InlineFormatting::headingLevelOf(node("p")), c.level) << "heading(" << c.asked << ")";
    }

    // Gives the scale found at a character of "q", or nullopt when none is stored there, which is
    // how a removed size is recognised.
    auto sizeAt = [&](int offset) -> std::optional<double> {
        for (const auto &a : text("q").getAllAttributionsAt(offset))
            if (auto s = folivane::attributionCast<FontScaleAttribution>(a))
                return s->scale();
        return std::nullopt;
    };
    select(range("q", 0, 4));
    controller.formatting().fontSize(1.01);
    EXPECT_EQ(sizeAt(1), 1.01);
    select(range("q", 0, 4));
    // 1.005 counts as normal size: it must not be stored, and it must also remove the 1.01 set
    // just before. 1.01 is already far enough from 1 to be kept.
    controller.formatting().fontSize(1.005);
    EXPECT_EQ(sizeAt(1), std::nullopt);

    select(range("q", 5, 9));
    controller.formatting().textColor(QColor(Qt::red));
    bool red = false;
    // Looks for the presence of a text colour at index 6, inside "text", without comparing its
    // value.
    for (const auto &a : text("q").getAllAttributionsAt(6))
        red = red || folivane::attributionCast<TextColorAttribution>(a);
    EXPECT_TRUE(red);
    select(range("q", 5, 9));
    // An empty optional takes the colour off the range instead of setting one.
    controller.formatting().textColor(std::nullopt);
    for (const auto &a : text("q").getAllAttributionsAt(6))
        EXPECT_FALSE(folivane::attributionCast<TextColorAttribution>(a));
}

TEST_F(WysControllerTest, CaretFormattingReportFollowsTheCaret) {
    open({para("p", "plain bold"), para("h", "Heading")});
    // Sets up both kinds of formatting first: "bold" covers indices 6 to 9 of "p", and "h" becomes
    // a level 2 heading.
    select(range("p", 6, 10));
    controller.formatting().bold();
    caret("h", 3);
    controller.formatting().heading(2);
    std::vector<WysActiveFormatting> reports;
    controller.activeFormatting().addListener([&] { reports.push_back(controller.activeFormatting().value()); });

    caret("p", 8);
    // The report may arrive after the selection change has returned, so each step waits for the
    // value it expects rather than reading it at once.
    ASSERT_TRUE(test::waitUntil([&] { return controller.activeFormatting().value().bold; }));
    // Level 0 in the report stands for a block that is not a heading.
    EXPECT_EQ(controller.activeFormatting().value().headingLevel, 0);
    caret("p", 2);
    ASSERT_TRUE(test::waitUntil([&] { return !controller.activeFormatting().value().bold; }));
    caret("h", 1);
    ASSERT_TRUE(test::waitUntil([&] { return controller.activeFormatting().value().headingLevel == 2; }));
    // Only changes are published: each report differs from the one before it.
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_FALSE(reports[i] == reports[i - 1]);
    // Three caret moves each change something: bold turns on, bold turns off, then the heading
    // level becomes 2.
    EXPECT_GE(reports.size(), 3u);
}

TEST_F(WysControllerTest, InsertsReachTheDocumentAndUndoStateIsPublished) {
    open({para("p", "start")});
    // Waits until the history holds its first entry after loading, so the edits below have an
    // earlier state to return to.
    ASSERT_TRUE(test::waitUntil([&] { return !state().history().undoStack().empty(); }));
    std::vector<WysUndoState> states;
    controller.undoState().addListener([&] { states.push_back(controller.undoState().value()); });

    caret("p", 5);
    // Offset 5 is the end of "start", so the character is appended.
    controller.inserts().character(QStringLiteral("!"));
    ASSERT_TRUE(node("p"));
    EXPECT_EQ(text("p").text(), QStringLiteral("start!"));
    controller.inserts().markdownAtCursor(QStringLiteral("## Inserted\n\n- item one"));
    QTest::qWait(50);
    bool heading = false, item = false;
    const auto nodes = controller.geometry().getDocumentNodes();
    ASSERT_TRUE(nodes);
    // The ids of the inserted blocks are not known to the test, so they are found by their text.
    // The Markdown markers must be gone from that text and turned into a level 2 heading and an
    // unordered item.
    for (const auto &n : *nodes) {
        if (auto t = nodeAs<TextNode>(n); t && t->text().text() == QStringLiteral("Inserted"))
            heading = InlineFormatting::headingLevelOf(n) == 2;
        if (auto l = nodeAs<ListItemNode>(n); l && l->text().text() == QStringLiteral("item one"))
            item = l->type() == ListItemType::unordered;
    }
    EXPECT_TRUE(heading);
    EXPECT_TRUE(item);
    controller.drafts().forceEmitDraft();
    EXPECT_NE(drafts.back().indexOf(QStringLiteral("item one")), -1);

    // A typed step makes undo available; the controller publishes it and follows undo and redo.
    QTest::keyClick(editor->inputWidget(), Qt::Key_Return);
    QTest::keyClicks(editor->inputWidget(), QStringLiteral("typed"));
    // Published state is compared with the history itself in the next check, so a stale copy in
    // the controller would fail.
    ASSERT_TRUE(test::waitUntil([&] { return controller.undoState().value().canUndo; }));
    EXPECT_EQ(controller.undoState().value(), state().history().historyState());

    controller.history().undo();
    ASSERT_TRUE(test::waitUntil([&] { return controller.undoState().value().canRedo; }));
    EXPECT_FALSE(states.empty());
    controller.history().redo();
    // The redo uses up the one undone step, so redo becomes unavailable again.
    ASSERT_TRUE(test::waitUntil([&] { return !controller.undoState().value().canRedo; }));
}

TEST_F(WysControllerTest, FindStepsThroughMatchesAndReplaceAllChangesEveryOne) {
    open({para("a", "cat and cat"), para("b", "no match"), para("c", "a cat")});
    controller.find().findAll(QStringLiteral("cat"));
    EXPECT_TRUE(state().find().findPanelVisible);
    // Two matches in "a", none in "b" and one in "c".
    ASSERT_EQ(state().find().findMatches().size(), 3u);
    const int first = state().find().currentMatchIndex();
    // Stepping wraps around: from the last index, 2, next gives (2 + 1) % 3 = 0. The starting
    // match is read rather than assumed, so the test does not fix which one is current first.
    EXPECT_EQ(controller.find().next(), (first + 1) % 3);
    EXPECT_EQ(controller.find().prev(), first);
    // A query of blanks searches for nothing and reports 0, while a real query reports its number
    // of matches.
    EXPECT_EQ(controller.find().revealSearch(QStringLiteral("  ")), 0);
    EXPECT_EQ(controller.find().revealSearch(QStringLiteral("cat")), 3);

    state().find().replaceFieldText = QStringLiteral("dog");
    state().find().onFindReplaceAll();
    EXPECT_EQ(text("a").text(), QStringLiteral("dog and dog"));
    EXPECT_EQ(text("c").text(), QStringLiteral("a dog"));
    controller.drafts().forceEmitDraft();
    // Searches the whole draft text, so one missed occurrence in any block would fail.
    EXPECT_EQ(drafts.back().indexOf(QStringLiteral("cat")), -1);
    EXPECT_NE(drafts.back().indexOf(QStringLiteral("a dog")), -1);

    controller.find().findAll(QStringLiteral("zebra"));
    // With no matches an attached controller answers -1, unlike the 0 a detached one gives.
    EXPECT_EQ(controller.find().next(), -1);
}

TEST_F(WysControllerTest, ScrollingToAHeadingMovesTheViewAndTellsTheViewportListeners) {
    NodeList nodes;
    for (int i = 0; i < 80; ++i)
        nodes.push_back(para(QStringLiteral("p%1").arg(i), QStringLiteral("Line %1 of the long note").arg(i)));
    nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("h"), AttributedText(QStringLiteral("Far heading")),
                                                    QVariantMap{}));
    // Blocks after the heading leave room to scroll, so it can move well up the view instead of
    // being held back by the end of the document.
    for (int i = 80; i < 120; ++i)
        nodes.push_back(para(QStringLiteral("p%1").arg(i), QStringLiteral("Line %1").arg(i)));
    open(nodes, 400);
    caret("h", 1);
    controller.formatting().heading(2);
    // Making the heading needed the caret in it; the caret goes back to the first block so that
    // scrolling starts from offset 0.
    caret("p0", 0);
    QTest::qWait(50);
    ASSERT_TRUE(test::waitUntil([&] { return controller.geometry().contentHeight() > 1000; }));
    EXPECT_EQ(controller.geometry().scrollOffset(), 0);
    int ticks = 0;
    controller.viewportChange().addListener([&] { ++ticks; });

    // The document has a single heading, which index 0 selects.
    controller.geometry().scrollToHeader(0);
    ASSERT_TRUE(test::waitUntil([&] { return controller.geometry().scrollOffset() > 500; }))
        << controller.geometry().scrollOffset();
    EXPECT_GT(ticks, 0);
    // The heading's rectangle, moved into the viewport, is where the block finder looks.
    const auto rect = controller.geometry().getBlockRect(QStringLiteral("h"));
    ASSERT_TRUE(rect);
    // Block rectangles are in document coordinates and the finder takes viewport ones, so the
    // scroll offset is subtracted: a centre at 1800 with an offset of 1500 is looked up at 300.
    EXPECT_EQ(controller.geometry().findBlockIdAtViewportPoint(QPointF(rect->center().x(), rect->center().y() - controller.geometry().scrollOffset())),
              QStringLiteral("h"));
}

TEST_F(WysControllerTest, FindInALongNoteScrollsToAFarMatchAndTypingThereLands) {
    // Long enough that blocks far from the view carry estimated heights until reached.
    NodeList nodes;
    // The text is repeated one to four times in turn, so block heights differ and a guessed height
    // is often wrong.
    for (int i = 0; i < 3000; ++i)
        nodes.push_back(para(QStringLiteral("p%1").arg(i),
                             QStringLiteral("Line %1 of the long note, with words enough to wrap now and then. ").arg(i).repeated(1 + i % 4)));
    nodes.push_back(para(QStringLiteral("far"), QStringLiteral("the needle is here")));
    for (int i = 3000; i < 3100; ++i)
        nodes.push_back(para(QStringLiteral("p%1").arg(i), QStringLiteral("Line %1").arg(i)));
    open(nodes, 500);
    // Guards the premise: if every block were already measured, this test would no longer exercise
    // scrolling over estimates.
    ASSERT_GT(editor->editorView()->documentLayout().estimatedCount(), 0);
    controller.find().findAll(QStringLiteral("needle"));
    ASSERT_EQ(state().find().findMatches().size(), 1u);
    // The match's caret shows in the view once the scroll has settled.
    auto caretInView = [&] {
        // Layout is brought up to date before each reading, since measuring blocks above can shift
        // this rectangle. Offset 4 is where "needle" starts, and the whole caret must fit within
        // the 500 pixel height given to open().
        editor->editorView()->ensureLaidOut();
        const auto rect = editor->editorView()->documentLayout().getRectForPosition(
            DocumentPosition(QStringLiteral("far"), TextNodePosition(4)));
        const double top = controller.geometry().scrollOffset();
        return rect && rect->top() >= top && rect->bottom() <= top + 500;
    };
    ASSERT_TRUE(test::waitUntil(caretInView)) << controller.geometry().scrollOffset();
    // Checks that the position holds: measuring more blocks after the scroll must not push the
    // match out of view.
    QTest::qWait(300);
    EXPECT_TRUE(caretInView());
    // A click there reaches the block, and typing lands in it.
    const auto rect = controller.geometry().getBlockRect(QStringLiteral("far"));
    ASSERT_TRUE(rect);
    EXPECT_EQ(controller.geometry().findBlockIdAtViewportPoint(QPointF(rect->left() + 5, rect->center().y() - controller.geometry().scrollOffset())),
              QStringLiteral("far"));
    // The find bar holds the keyboard until the user goes back to the text.
    editor->inputWidget()->setFocus(Qt::MouseFocusReason);
    // Offset 3 is right after "the", so the typed letter gives "theX needle".
    caret("far", 3);
    QTest::keyClicks(editor->inputWidget(), QStringLiteral("X"));
    EXPECT_EQ(text("far").text(), QStringLiteral("theX needle is here"));
}

TEST_F(WysControllerTest, FlushEmitsOnlyDirtyDocumentsWhileForceAlwaysEmits) {
    open({para("p", "text")});
    // The result is ignored on purpose: this call clears whatever opening left dirty, so the next
    // flush has nothing to send.
    controller.drafts().flushDraftNow();
    const size_t before = drafts.size();
    EXPECT_FALSE(controller.drafts().flushDraftNow());
    EXPECT_EQ(drafts.size(), before);
    EXPECT_TRUE(controller.drafts().forceEmitDraft());
    EXPECT_EQ(drafts.size(), before + 1);

    caret("p", 4);
    controller.inserts().character(QStringLiteral("s"));
    EXPECT_EQ(text("p").text(), QStringLiteral("texts"));
    EXPECT_TRUE(state().drafts().mdDirty());
    // The edit made the document dirty again, so a plain flush is enough and no forced emit is
    // needed.
    EXPECT_TRUE(controller.drafts().flushDraftNow(QStringLiteral("dispose_flush")));
    EXPECT_NE(drafts.back().indexOf(QStringLiteral("texts")), -1);
    EXPECT_TRUE(isFlushDraftReasonUrgent(QStringLiteral("dispose_flush")));
    EXPECT_TRUE(isFlushDraftReasonUrgent(QStringLiteral("force_cache_refresh")));
    EXPECT_FALSE(isFlushDraftReasonUrgent(QStringLiteral("manual_flush")));

    // Markdown: a full export, then the cached one for a clean document, recorded as the echo.
    const QString md = controller.drafts().exportMarkdownNow(false);
    EXPECT_TRUE(md.contains(QStringLiteral("texts")));
    controller.drafts().flushDraftNow();
    // The flush above leaves the document clean; marking the export fresh and planting a text that
    // the document could not produce proves that the next call returns the cache and does not
    // export again.
    state().markdownWriter().setMarkdownExportStale(false);
    state().markdownWriter().setLastExported(QStringLiteral("cached form"));
    EXPECT_EQ(controller.drafts().exportMarkdownNow(true), QStringLiteral("cached form"));
    // The echo is kept in normalised form, so the expected value has to go through the same
    // function.
    EXPECT_EQ(state().outside().pendingExternalMdEcho(), OutsideMarkdown::normalizeMarkdownForLoopGuard(QStringLiteral("cached form")));
}

TEST_F(WysControllerTest, WhileALargeNoteLoadsDraftsWaitAndMarkdownIsTheOneBeingLoaded) {
    open({para("p", "before")});
    NodeList big;
    for (int i = 0; i < 50; ++i)
        big.push_back(para(QStringLiteral("n%1").arg(i), QStringLiteral("row %1").arg(i)));
    const QString markdown = QStringLiteral("# Loading note\n\nrow 0\n");
    state().open().initEditorWithBlocksNodesAsync(big, markdown);
    // Must be checked before any events run, as the following expectations only hold while the
    // load is in progress.
    ASSERT_TRUE(editor->loading());
    const size_t before = drafts.size();
    EXPECT_FALSE(controller.drafts().flushDraftNow());
    EXPECT_FALSE(controller.drafts().forceEmitDraft());
    EXPECT_EQ(drafts.size(), before);
    // During loading the answer is empty, not the content of the earlier "before" document.
    EXPECT_FALSE(controller.drafts().getCurrentDraftJson());
    EXPECT_FALSE(controller.geometry().getDocumentNodes());
    EXPECT_EQ(controller.drafts().exportMarkdownNow(true), markdown);
    ASSERT_TRUE(test::waitUntil([&] { return !editor->loading(); }));
    ASSERT_TRUE(controller.geometry().getDocumentNodes());
    // A plain paragraph has no block type to report, so the result is an empty optional.
    EXPECT_EQ(controller.geometry().blockTypeOf(QStringLiteral("n3")), std::nullopt);
    EXPECT_TRUE(controller.drafts().forceEmitDraft());
    // Row 49 is the last of the 50 blocks, so finding it shows that the load reached the end.
    EXPECT_NE(drafts.back().indexOf(QStringLiteral("row 49")), -1);
}

TEST_F(WysControllerTest, FocusCaretAndReloadAnchor) {
    open({para("a", "first"), para("b", "middle of the note")});
    caret("b", 7);
    // Focus goes to the start of the first block, wherever the caret was.
    controller.caret().requestFocus();
    EXPECT_EQ(composer().selection()->extent().nodeId(), QStringLiteral("a"));
    EXPECT_EQ(composer().selection()->extent().nodePosition().asText().offset(), 0);

    select(range("b", 0, 6));
    EXPECT_TRUE(controller.caret().hasSelection());
    controller.caret().selectAll();
    const auto all = composer().selection();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->base().nodeId(), QStringLiteral("a"));
    EXPECT_EQ(all->extent().nodeId(), QStringLiteral("b"));

    caret("b", 3);
    // The anchor remembers a caret in "b" but is marked as taken without focus, so restoring it
    // succeeds and yet leaves the caret in "a".
    const ReloadAnchor noFocus{composer().selection(), 1, false};
    caret("a", 1);
    EXPECT_TRUE(controller.reload().restoreReloadAnchor(noFocus));
    EXPECT_EQ(composer().selection()->extent().nodeId(), QStringLiteral("a"));

    // Suppressing the caret also drops the selection; asking for focus lifts the suppression
    // again.
    controller.caret().suppressCaret(true);
    EXPECT_TRUE(state().ime().caretSuppressed());
    EXPECT_FALSE(composer().selection());
    controller.caret().requestFocus();
    EXPECT_FALSE(state().ime().caretSuppressed());
}

TEST_F(WysControllerTest, FocusAtAHorizontalPositionPutsTheCaretUnderItInTheFirstBlock) {
    open({para("a", "abcdefghij"), para("b", "second line")});
    // Starts in the second block, so ending up in "a" shows that the caret was moved there.
    caret("b", 4);
    auto *view = editor->editorView();
    view->ensureLaidOut();
    const auto rect = view->documentLayout().getRectForPosition(DocumentPosition("a", TextNodePosition(6)));
    ASSERT_TRUE(rect);
    const QPointF local = view->documentToViewport(rect->center());
    // requestFocusAtX takes a global screen coordinate, so the point goes from document to
    // viewport to screen.
    const QPoint global = view->viewport()->mapToGlobal(local.toPoint());
    controller.caret().requestFocusAtX(global.x());
    const auto s = composer().selection();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->extent().nodeId(), QStringLiteral("a"));
    const int offset = s->extent().nodePosition().asText().offset();
    // One character either way is accepted, because rounding to whole pixels can tip the hit to a
    // neighbouring boundary.
    EXPECT_GE(offset, 5);
    EXPECT_LE(offset, 7);
    // Far left of the text: its beginning.
    controller.caret().requestFocusAtX(view->viewport()->mapToGlobal(QPoint(0, 0)).x() - 500);
    EXPECT_EQ(composer().selection()->extent().nodePosition().asText().offset(), 0);
}

TEST_F(WysControllerTest, CommandsWrapperRestoresTheLastSelectionWhenTheComposerLostIt) {
    open({para("p", "keep this")});
    select(range("p", 0, 4));
    controller.formatting().underline();
    composer().clearSelection();
    controller.formatting().codeInline();
    // The wrapper put the last selection back, so the command applied to it.
    EXPECT_TRUE(has("p", "inline_code", 1));
    EXPECT_TRUE(has("p", "underline", 1));
    // No key was pressed in this test, so the time comes from the formatting commands, which count
    // as user input.
    EXPECT_TRUE(state().input().lastUserInputAt().has_value());
}

TEST_F(WysControllerTest, DetachedOrSwappedControllerAnswersNeutrally) {
    // Never attached to an editor, so each call must return its fallback, and bold() must simply
    // do nothing.
    WysController idle;
    int fired = 0;
    idle.viewportChange().addListener([&] { ++fired; });
    EXPECT_EQ(idle.find().next(), 0);
    EXPECT_EQ(idle.geometry().scrollOffset(), 0);
    EXPECT_FALSE(idle.drafts().flushDraftNow());
    EXPECT_FALSE(idle.drafts().forceEmitDraft());
    EXPECT_FALSE(idle.drafts().getCurrentDraftJson());
    EXPECT_TRUE(idle.drafts().exportMarkdownNow().isEmpty());
    EXPECT_FALSE(idle.geometry().getDocumentNodes());
    EXPECT_FALSE(idle.caret().editorHasFocus());
    EXPECT_EQ(idle.chrome().getLivePlainText(), QString());
    idle.formatting().bold();

    open({para("p", "text"), para("q", "more")});
    ASSERT_EQ(controller.state(), &state());
    // Detaching from another state keeps the controller where it is.
    RichDocEditorState other;
    controller.detach(other);
    EXPECT_EQ(controller.state(), &state());

    // The pane hands a new controller: the old one lets go, the new one drives the editor.
    WysController next;
    // Starts from the current parameters so that the controller is the one thing that changes and
    // the document stays open.
    RichDocEditorParams params = editor->params();
    params.controller = &next;
    editor->setParams(std::move(params));
    EXPECT_EQ(controller.state(), nullptr);
    EXPECT_EQ(next.state(), &state());
    select(range("q", 0, 4));
    // The same selection is used for both controllers, so the missing bold is due to the old one
    // being detached.
    controller.formatting().bold();
    EXPECT_FALSE(has("q", "bold", 1));
    next.formatting().bold();
    EXPECT_TRUE(has("q", "bold", 1));
    // The old controller's hooks no longer report: its caret formatting stays neutral.
    caret("q", 2);
    ASSERT_TRUE(test::waitUntil([&] { return next.activeFormatting().value().bold; }));
    EXPECT_FALSE(controller.activeFormatting().value().bold);

    // Scrolling a detached controller's editor never fires the fallback.
    state().liveText().notifyViewportChanged();
    EXPECT_EQ(fired, 0);

    // `next` is a local that dies before the fixture's editor would, so the editor is destroyed
    // first; that must also detach the controller.
    editor.reset();
    EXPECT_EQ(next.state(), nullptr);
}

TEST(BlockFormatLabel, NamesEachKind) {
    // A paragraph with a heading level is labelled by that level, so 3 gives "H3"; without one it
    // falls back to "Paragraph".
    EXPECT_EQ(blockFormatLabel({QStringLiteral("paragraph"), 3, {}, 0}), QStringLiteral("H3"));
    EXPECT_EQ(blockFormatLabel({QStringLiteral("task"), std::nullopt, {}, 1}), QStringLiteral("Task"));
    EXPECT_EQ(blockFormatLabel({QStringLiteral("listItem"), std::nullopt, QStringLiteral("ordered"), 0}), QStringLiteral("OrderedList"));
    EXPECT_EQ(blockFormatLabel({QStringLiteral("listItem"), std::nullopt, QStringLiteral("unordered"), 0}), QStringLiteral("UnorderedList"));
    EXPECT_EQ(blockFormatLabel({QStringLiteral("paragraph"), std::nullopt, {}, 0}), QStringLiteral("Paragraph"));
}

TEST_F(WysControllerTest, InsertInkCanvasBlockStoresAnInkCanvasAfterTheCaretBlock) {
    open({para("p", "hello"), para("q", "second")});
    caret("p", 5);
    controller.inserts().inkCanvasBlock();
    QApplication::processEvents();
    EXPECT_EQ(state().bodyNodes().getCurrentBodyNodes().size(), 2u); // no ink storage: nothing inserted

    inkIo = true;
    const size_t undoBefore = state().history().undoStack().size();
    // Emptied so that the wait below ends on a draft emitted by this insertion, not an earlier
    // one.
    drafts.clear();
    controller.inserts().inkCanvasBlock();
    ASSERT_TRUE(test::waitUntil([&] { return !drafts.empty(); }));
    const NodeList body = state().bodyNodes().getCurrentBodyNodes();
    // Two blocks are added to the original two: the ink canvas at index 1 and another block at
    // index 2, both between "p" and "q".
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(body[0]->id(), QStringLiteral("p"));
    EXPECT_EQ(body[3]->id(), QStringLiteral("q"));
    // Both new blocks form one undo step, so a single undo covers the whole insertion.
    EXPECT_EQ(state().history().undoStack().size(), undoBefore + 1);
    const Json draft = lastDraft();
    // Checked first because indexing a const Json object with a missing key is undefined.
    ASSERT_TRUE(draft["doc"]["blocks"].contains(body[1]->id().toStdString()));
    const Json *ink = &draft["doc"]["blocks"][body[1]->id().toStdString()];
    EXPECT_EQ((*ink)["type"], "ink_canvas");
    EXPECT_EQ((*ink)["attrs"]["page_mode"], "auto");
    EXPECT_EQ((*ink)["attrs"]["paper_style"], "dotgrid");
    EXPECT_EQ((*ink)["attrs"]["line_height"], 28);
    // The caret ends in the block after the canvas, so the user can go on typing there.
    EXPECT_EQ(composer().selection()->extent().nodeId(), body[2]->id());
}

} // namespace wys_controller_test
} // namespace zd
