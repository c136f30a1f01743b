// Collapsible blocks, numbered lists and tasks in the real rich editor, headless and driven with
// real events: a block inserted through the controller, its title and body typed, folded by its
// chevron and read back from the stored draft; numerals of lists with start numbers (stored ones
// of any value included); tasks shown with their checkbox; and the reminders and start numbers
// of two open documents that share node ids kept apart.
#include "views/editor/block_clean_menu.h"
#include "views/editor/collapsible_block.h"
#include "views/editor/list_task_builders.h"
#include "views/editor/rich_doc_editor.h"

#include "core/editor/metadata_json.h"
#include "core/editor/wys_controller.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QTest>
#include <nlohmann/json.hpp>

namespace zd {
namespace collapsible_and_list_test {

using namespace folivane;

// Builds a plain paragraph. The tests choose the node ids themselves so that they can find the
// same block later in the document, the layout or the stored draft.
DocumentNodePtr para(const QString &id, const QString &text) { return std::make_shared<ParagraphNode>(id, AttributedText(text)); }
// An ordered item without metadata, so it carries no start number of its own. Its numeral comes
// from the items before it and from the list registry.
DocumentNodePtr numbered(const QString &id, const QString &text, int indent = 0) {
    return std::make_shared<ListItemNode>(id, ListItemType::ordered, AttributedText(text), QVariantMap{}, indent);
}

// One editor window with what a test needs around it. It must stay where it was created: the
// editor keeps a pointer to the controller, and the draft callback captures this.
struct OpenEditor {
    // Declared before the editor, so it is destroyed after it and the pointer handed over in
    // open() stays valid for the editor's whole life.
    WysController controller;
    std::unique_ptr<RichDocEditor> editor;
    // The text of each draft the editor reported, oldest first; storedDraft() reads the last one.
    std::vector<QString> drafts;

    // Shows either the given nodes or a stored draft. When a draft is passed the nodes are
    // ignored, which is why the reopening tests pass an empty list.
    void open(const NodeList &nodes, std::optional<QString> draft = std::nullopt, std::optional<EditorPaper> paper = {}) {
        // The previous editor goes first, so two editors are never attached to the same controller
        // at once.
        editor.reset();
        RichDocEditorParams params;
        params.paper = paper;
        params.markdown = QStringLiteral("x");
        params.draftJson = draft;
        params.noteId = QStringLiteral("note-1");
        params.onDraftChanged = [this](const DraftPayload &p) { drafts.push_back(p.text); };
        params.controller = &controller;
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(900, 900);
        editor->show();
        // A widget reports hasFocus() only inside the active window, so without this the focus
        // checks on the title and body would fail.
        QApplication::setActiveWindow(editor.get());
        // The nodes are put in only after the editor is shown. A draft has already travelled in
        // through the params and must not be overwritten here.
        if (!draft)
            editor->state().open().initEditorWithNodes(nodes);
        // Runs the event loop for a moment so that layout and child widgets exist before the test
        // looks components up.
        QTest::qWait(40);
        QApplication::processEvents();
    }
    // Forces a draft out now instead of waiting for the editor's own timing, then returns what the
    // callback just recorded. The result is empty if no draft was ever reported.
    QString storedDraft() {
        editor->state().drafts().emitDraftNowFromDoc(QStringLiteral("test"));
        return drafts.empty() ? QString() : drafts.back();
    }
    // Returns the widget that shows a node, or null when there is no view or the id has no
    // component. The pointer is borrowed from the layout, so fetch it again after the document
    // changes.
    folivane::Component *componentOf(const QString &id) {
        return editor->editorView() ? editor->editorView()->documentLayout().getViewComponentByNodeId(id) : nullptr;
    }
    // Finds the first collapsible block in document order, or null. Tests call it anew inside each
    // wait instead of keeping the node, so they see the document's current node and not one held
    // from before an edit. It needs an open document.
    std::shared_ptr<const CollapsibleBlockNode> collapsible() {
        for (const auto &n : editor->state().tryGetDocumentOrNull()->nodes())
            if (auto c = nodeAs<CollapsibleBlockNode>(n))
                return c;
        return nullptr;
    }
};

// The stored collapsible block of a draft: {"title", "body", "expanded"}.
struct StoredCollapsible {
    QString title, body;
    bool expanded = true;
    bool found = false;
};
// Reads the block straight from the draft's JSON, without the editor's own reader, so saving is
// checked apart from loading. Missing "doc", "blocks", "content" or "attrs" throw and fail the
// test, while a missing text reads as empty. With several collapsible blocks the last one visited
// wins.
StoredCollapsible storedCollapsible(const QString &draft) {
    StoredCollapsible out;
    const Json j = Json::parse(draft.toStdString());
    // The blocks are an object keyed by node id, hence items() and not a plain loop over an array.
    for (const auto &[id, block] : j.at("doc").at("blocks").items()) {
        if (block.value("type", std::string()) != "collapsible")
            continue;
        out.found = true;
        out.title = QString::fromStdString(block.at("content").at("title").value("text", std::string()));
        out.body = QString::fromStdString(block.at("content").at("body").value("text", std::string()));
        out.expanded = block.at("attrs").value("expanded", false);
    }
    return out;
}

// Follows one block through its whole life: the insert command, typing in the fields, the document
// node, the draft, and a second editor built from that draft. Each stage relies on the state the
// one before left behind, so the order of the steps matters.
TEST(CollapsibleBlock, InsertedTypedFoldedAndReadBackFromTheStoredNote) {
    OpenEditor e;
    e.open({para("a", "before"), para("b", "after")});
    // Offset 6 is the end of "before", so the caret stands after the last letter of the first
    // paragraph.
    e.editor->state().composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition("a", TextNodePosition(6))));
    e.controller.inserts().foldMarker();
    ASSERT_TRUE(test::waitUntil([&] { return e.collapsible() != nullptr; }));
    // Kept for the end of the test: the reopened editor is asked for its view under this same id,
    // which shows that the draft preserves node ids.
    const QString id = e.collapsible()->id();
    // The document is now "a" at 0, the new block at 1 and "b" at 2.
    EXPECT_EQ(e.editor->state().tryGetDocumentOrNull()->getNodeIndexById(id), 1) << "after the caret's block";
    CollapsibleBlockView *view = nullptr;
    // The node exists before its view does. The lookup is repeated until the view is shown and has
    // a height, because clicks and focus need a laid-out widget.
    ASSERT_TRUE(test::waitUntil([&] {
        view = e.editor->collapsibleBlockStates()->find(id);
        return view && view->isVisible() && view->height() > 0;
    }));
    // A new empty block takes the keyboard in its title.
    ASSERT_TRUE(test::waitUntil([&] { return view->titleField()->hasFocus(); }));
    EXPECT_TRUE(view->titleField()->placeholderText().isEmpty()) << "no hint while the field has focus";
    EXPECT_EQ(view->bodyField()->placeholderText(), QStringLiteral("Enter content here..."));

    QTest::keyClicks(view->titleField(), QStringLiteral("Plan"));
    // Typing is held back 200 ms after the last key.
    EXPECT_EQ(e.collapsible()->titleText().text(), QString());
    // The title reaches the node only after the hold, so the check waits. The empty title just
    // above shows that the text did not go through key by key.
    ASSERT_TRUE(test::waitUntil([&] { return e.collapsible()->titleText().text() == QStringLiteral("Plan"); }));
    // Enter in the title goes to the body.
    QTest::keyClick(view->titleField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return view->bodyField()->hasFocus(); }));
    QTest::keyClicks(view->bodyField(), QStringLiteral("Buy milk"));
    ASSERT_TRUE(test::waitUntil([&] { return e.collapsible()->contentText().text() == QStringLiteral("Buy milk"); }));
    // Writing the body must not put back an older title: both texts live in the same node, and the
    // body's update came later.
    EXPECT_EQ(e.collapsible()->titleText().text(), QStringLiteral("Plan"));

    // The chevron folds the block: the body goes at once, the node follows.
    const QPoint chevron = view->chevronRect().center().toPoint();
    QTest::mouseClick(view, Qt::LeftButton, {}, chevron);
    // Checked without any wait, since the view's local state flips during the click itself. The
    // node's state is allowed to arrive later and is waited for next.
    EXPECT_FALSE(view->isExpandedLocal());
    ASSERT_TRUE(test::waitUntil([&] { return !e.collapsible()->isExpanded(); }));
    EXPECT_FALSE(view->bodyField()->isVisible());

    const StoredCollapsible stored = storedCollapsible(e.storedDraft());
    ASSERT_TRUE(stored.found);
    EXPECT_EQ(stored.title, QStringLiteral("Plan"));
    EXPECT_EQ(stored.body, QStringLiteral("Buy milk"));
    EXPECT_FALSE(stored.expanded);

    // Reopened from the stored note: the same title, body and folded state.
    const QString draft = e.storedDraft();
    OpenEditor again;
    // The empty node list has no effect here, because the draft decides the content.
    again.open({}, draft);
    ASSERT_TRUE(test::waitUntil([&] { return again.collapsible() != nullptr; }));
    EXPECT_EQ(again.collapsible()->titleText().text(), QStringLiteral("Plan"));
    EXPECT_EQ(again.collapsible()->contentText().text(), QStringLiteral("Buy milk"));
    EXPECT_FALSE(again.collapsible()->isExpanded());
    CollapsibleBlockView *reopened = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        reopened = again.editor->collapsibleBlockStates()->find(id);
        return reopened && reopened->isVisible();
    }));
    EXPECT_EQ(reopened->titleField()->toPlainText(), QStringLiteral("Plan"));
    EXPECT_FALSE(reopened->isExpandedLocal());
    // The folded state has to reach the widgets as well as the node: a reopened folded block must
    // not flash or keep its body field.
    EXPECT_FALSE(reopened->bodyField()->isVisible());
}

// A press on the chevron counts as a click only if the pointer stays near. The two cases bracket
// the limit: 20 pixels away is too far, 10 is still a click.
TEST(CollapsibleBlock, AChevronPressMovedFarIsNoToggle) {
    OpenEditor e;
    e.open({para("a", "before"),
            std::make_shared<CollapsibleBlockNode>("c", AttributedText("T"), AttributedText("B"), true), para("b", "after")});
    CollapsibleBlockView *view = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        view = e.editor->collapsibleBlockStates()->find("c");
        return view && view->isVisible();
    }));
    const QPoint chevron = view->chevronRect().center().toPoint();
    const struct {
        int moved;
        bool toggles;
    } cases[] = {{20, false}, {10, true}};
    for (const auto &c : cases) {
        // Read afresh for each case, since a case that toggles leaves the block in the other state
        // for whatever follows.
        const bool before = e.collapsible()->isExpanded();
        QTest::mousePress(view, Qt::LeftButton, {}, chevron);
        QTest::mouseMove(view, chevron + QPoint(c.moved, 0));
        QTest::mouseRelease(view, Qt::LeftButton, {}, chevron + QPoint(c.moved, 0));
        // Gives a toggle time to reach the node. Without the wait, the case that expects no change
        // could pass merely because it looked too early.
        QTest::qWait(30);
        // Compares "did it change" with "should it change". For 10 pixels the block goes from open
        // to folded, so the left side is true; for 20 it stays open and the left side is false.
        EXPECT_EQ(e.collapsible()->isExpanded() != before, c.toggles) << c.moved;
    }
    // The block answers the whole-block positions: upper half upstream, lower half downstream.
    auto *component = dynamic_cast<CollapsibleBlockComponent *>(e.componentOf("c"));
    ASSERT_TRUE(component);
    const double h = component->size().height();
    EXPECT_TRUE(component->getPositionAtOffset(QPointF(5, h * 0.25))->asEdge().isUpstream());
    // Exactly half the height already belongs to the lower half, so the boundary itself answers
    // downstream.
    EXPECT_FALSE(component->getPositionAtOffset(QPointF(5, h * 0.5))->asEdge().isUpstream());
}

// Typing line after line at the end of a body near the window's bottom scrolls the editor so
// that the last line stays on screen.
TEST(CollapsibleBlock, TypingAtTheBodysEndKeepsItsLastLineOnScreen) {
    OpenEditor e;
    NodeList nodes;
    // Twelve paragraphs above the block make the document taller than the small window set below,
    // so there is something to scroll.
    for (int i = 0; i < 12; ++i)
        nodes.push_back(para(QStringLiteral("p%1").arg(i), QStringLiteral("Line of text number %1").arg(i)));
    nodes.push_back(std::make_shared<CollapsibleBlockNode>("c", AttributedText("Notes"), AttributedText("start"), true));
    e.open(nodes);
    e.editor->resize(700, 420);
    QApplication::processEvents();
    auto &scroll = e.editor->editorView()->documentScrollPosition();
    // The block is brought into view first, as a click on it would find it.
    const auto top = e.editor->editorView()->documentLayout().componentRect("c");
    ASSERT_TRUE(top);
    // Leaves 200 pixels above the block, and stops at 0 when the block sits nearer than that to
    // the document's start.
    scroll.jumpTo(std::max(0.0, top->top() - 200));
    CollapsibleBlockView *view = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        view = e.editor->collapsibleBlockStates()->find("c");
        return view && view->isVisible() && view->bodyField()->isVisible();
    }));
    view->bodyField()->setFocus();
    view->bodyField()->moveCursor(QTextCursor::End);
    // Taken after the jump and after the focus change, so that only scrolling caused by the typing
    // counts.
    const double before = scroll.pixels();
    // Each round adds a line to the body, twelve in all, so the card grows downwards. The short
    // wait lets layout and scrolling follow every line, as they would for a person typing.
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(view->bodyField(), Qt::Key_Return);
        QTest::keyClicks(view->bodyField(), QStringLiteral("more"));
        QTest::qWait(25);
    }
    ASSERT_TRUE(test::waitUntil([&] { return scroll.pixels() > before; })) << "the editor did not follow the typing";
    QWidget *viewport = e.editor->editorView()->viewport();
    const QRect caret = view->bodyField()->cursorRect();
    // The caret's rectangle is relative to the body field's viewport. It is mapped to the editor's
    // viewport so that it can be compared with the visible height.
    const QPoint caretBottom = view->bodyField()->viewport()->mapTo(viewport, caret.bottomLeft());
    EXPECT_LE(caretBottom.y(), viewport->height()) << "the last line is below the window";
}

// On ruled paper the card takes whole rows, open or folded.
TEST(CollapsibleBlock, OnRuledPaperTheCardTakesWholeRows) {
    // Rows of 32 pixels. The paper has to be passed in when the editor is opened, because open()
    // builds the params itself.
    EditorPaper paper;
    paper.rows = LinedBgPainter{};
    paper.rows->lineHeight = 32;
    // Both states are tried because the folded card has no body and so a different natural height;
    // each must be rounded to the rows by itself.
    for (const bool open : {true, false}) {
        OpenEditor e;
        e.open({para("a", "before"), std::make_shared<CollapsibleBlockNode>("c", AttributedText("Title"), AttributedText("Body"), open)},
               std::nullopt, paper);
        auto *component = dynamic_cast<CollapsibleBlockComponent *>(e.componentOf("c"));
        ASSERT_TRUE(component) << open;
        const double h = component->size().height();
        // Needed beside the next check, since a height of 0 would also leave no remainder.
        EXPECT_GT(h, 0);
        // A height of 96 is three rows and leaves 0, whereas 100 would leave 4 and fail.
        EXPECT_DOUBLE_EQ(std::fmod(h, 32.0), 0.0) << h << (open ? " open" : " folded");
    }
}

// In a card of a free-layout section the block folds the card in place: its text becomes the
// title and its free position stays; in a column section it is a new block below.
TEST(CollapsibleBlock, AFreeSectionCardFoldsInPlace) {
    const struct {
        const char *layout;
        bool inPlace;
    } cases[] = {{"free", true}, {"columns", false}};
    for (const auto &c : cases) {
        OpenEditor e;
        // The section refers to its card by node id in "children"; the card is otherwise an
        // ordinary paragraph that follows in the document. Only "layout" differs between the two
        // cases.
        const Json attrs = {{"layout", c.layout}, {"children", {"card"}}};
        // The same value is compared at the end, so the position must survive with all its fields,
        // not just some of them.
        const Json spatial = {{"x", 40.0}, {"y", 60.0}, {"w", 220.0}};
        e.open({para("a", "before"),
                std::make_shared<ParagraphNode>("sec", AttributedText(QString(QChar(0x200B))),
                                                QVariantMap{{"qxBlockType", "spatial_section"}, {"sectionAttrs", jsonVariant(attrs)}}),
                std::make_shared<ParagraphNode>("card", AttributedText("Ideas"), QVariantMap{{"qxSpatial", jsonVariant(spatial)}}),
                para("z", "after")});
        // The caret stands inside the word, after "Id". The whole of "Ideas" must still become the
        // title, so the command may not split the text at the caret.
        e.editor->state().composer()->setSelectionWithReason(
            DocumentSelection::collapsed(DocumentPosition("card", TextNodePosition(2))));
        e.controller.inserts().foldMarker();
        ASSERT_TRUE(test::waitUntil([&] { return e.collapsible() != nullptr; })) << c.layout;
        const auto block = e.collapsible();
        // The id tells the two outcomes apart: folding in place keeps the id "card", while a new
        // block gets another one.
        EXPECT_EQ(block->id() == QStringLiteral("card"), c.inPlace) << c.layout;
        if (c.inPlace) {
            EXPECT_EQ(block->titleText().text(), QStringLiteral("Ideas"));
            EXPECT_TRUE(block->contentText().text().isEmpty());
            EXPECT_TRUE(block->isExpanded());
            // A null pointer here means the metadata was lost or is not JSON, so it is asserted
            // before being dereferenced.
            const Json *kept = variantJson(block->getMetadataValue(QStringLiteral("qxSpatial")));
            ASSERT_TRUE(kept);
            EXPECT_EQ(*kept, spatial);
        } else {
            // The order is "a", "sec", "card", the new block, "z", so the new block stands at
            // index 3, right below the card.
            EXPECT_EQ(e.editor->state().tryGetDocumentOrNull()->getNodeIndexById(block->id()), 3);
            // In the column case the card itself must remain a paragraph.
            EXPECT_TRUE(nodeAs<ParagraphNode>(e.editor->state().tryGetDocumentOrNull()->getNodeById("card")));
        }
    }
}

// The fields' menu: what it offers by the field's text and selection, and Cut in the body
// reaching the node like typing.
TEST(CollapsibleBlock, TheFieldMenuOffersByTextAndSelectionAndCutsLikeTyping) {
    OpenEditor e;
    e.open({para("a", "before"),
            std::make_shared<CollapsibleBlockNode>("c", AttributedText(""), AttributedText("keep this out"), true)});
    CollapsibleBlockView *view = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        view = e.editor->collapsibleBlockStates()->find("c");
        return view && view->isVisible() && view->bodyField()->isVisible();
    }));
    // Lists the rows present in the open menu, always in the order of the ids given here and not
    // in the order shown on screen. Without an open menu the result is an empty string.
    const auto rowIds = [] {
        QStringList ids;
        if (QWidget *panel = openBlockCleanMenuPanel())
            for (const char *id : {"cut", "copy", "paste", "selectAll"})
                if (panel->findChild<QWidget *>(QStringLiteral("blockCleanMenuRow_") + QLatin1String(id)))
                    ids << QLatin1String(id);
        return ids.join(u',');
    };
    // The press and release of the secondary button, then the context menu event the window
    // system sends after them, to the field's viewport where the pointer is.
    const auto rightClick = [&](CollapsibleTextField *field) {
        QWidget *target = field->viewport();
        QTest::mousePress(target, Qt::RightButton, {}, QPoint(5, 5));
        QTest::mouseRelease(target, Qt::RightButton, {}, QPoint(5, 5));
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(target, &event);
        return test::waitUntil([] { return openBlockCleanMenuPanel() != nullptr; });
    };
    // A press outside the menu closes it.
    const auto closeMenu = [&] {
        QTest::mouseClick(e.editor.get(), Qt::LeftButton, {}, QPoint(2, 2));
        ASSERT_TRUE(test::waitUntil([] { return openBlockCleanMenuPanel() == nullptr; }));
    };
    ASSERT_TRUE(rightClick(view->titleField()));
    EXPECT_EQ(rowIds(), QStringLiteral("paste")) << "an empty title offers only Paste";
    // The view knows that a menu of one of its fields is open, although the menu is a separate
    // panel.
    EXPECT_TRUE(view->contextMenuOpen());
    closeMenu();
    ASSERT_TRUE(rightClick(view->bodyField()));
    // The body has text but no selection, so there is nothing to cut or copy, yet Select all makes
    // sense.
    EXPECT_EQ(rowIds(), QStringLiteral("paste,selectAll"));
    closeMenu();
    // "keep this out": select " this" and cut it.
    QTextCursor cursor = view->bodyField()->textCursor();
    // In "keep this out" the space after "keep" is character 4 and the "s" is character 8, so the
    // range 4 to 9 holds the five characters " this". Removing them leaves "keep out" with a
    // single space.
    cursor.setPosition(4);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    view->bodyField()->setTextCursor(cursor);
    // The secondary press lands at (5, 5) and must not clear the selection, or Cut and Copy would
    // be missing from the menu.
    ASSERT_TRUE(rightClick(view->bodyField()));
    EXPECT_EQ(rowIds(), QStringLiteral("cut,copy,paste,selectAll"));
    QWidget *cut = openBlockCleanMenuPanel()->findChild<QWidget *>(QStringLiteral("blockCleanMenuRow_cut"));
    ASSERT_TRUE(cut);
    QTest::mouseClick(cut, Qt::LeftButton, {}, cut->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return view->bodyField()->toPlainText() == QStringLiteral("keep out"); }));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral(" this"));
    EXPECT_EQ(view->bodyField()->textCursor().position(), 4) << "the caret stays where the selection began";
    // The field changes at once, but the node follows later, as with typed text, so it is checked
    // with a wait of its own.
    ASSERT_TRUE(test::waitUntil([&] { return e.collapsible()->contentText().text() == QStringLiteral("keep out"); }));
}

// ---- lists

QString numeralOf(OpenEditor &e, const QString &id) {
    auto *row = dynamic_cast<OrderedListItemRow *>(e.componentOf(id));
    return row ? row->numeralText() : QStringLiteral("<none>");
}

TEST(OrderedList, AListStartingAtFiveShowsFiveSixSeven) {
    OpenEditor e;
    e.open({numbered("n1", "one"), numbered("n2", "two"), numbered("n3", "three")});
    EXPECT_EQ(numeralOf(e, "n1") + numeralOf(e, "n2") + numeralOf(e, "n3"), QStringLiteral("1.2.3."));
    // The start number is set on the first item only; the two after it have none and count on from
    // it, 5 then 6 then 7.
    e.editor->state().blockFormatting().setListStartNumber(
        nodeAs<ListItemNode>(e.editor->state().tryGetDocumentOrNull()->getNodeById("n1")), 5);
    // Waits for the last item, because its numeral changes only if the new start has spread
    // through the whole run.
    ASSERT_TRUE(test::waitUntil([&] { return numeralOf(e, "n3") == QStringLiteral("7."); }));
    EXPECT_EQ(numeralOf(e, "n1") + numeralOf(e, "n2") + numeralOf(e, "n3"), QStringLiteral("5.6.7."));
}

// The settings' numbering scheme and list-break rule reach an open editor.
TEST(OrderedList, TheSettingsChooseTheNumberingAndWhatRestartsIt) {
    OpenEditor e;
    e.open({numbered("n1", "one"), numbered("n2", "two"), para("p", "between"), numbered("n3", "three")});
    // With the default rule the paragraph does not end the run, so the item after it is the third.
    EXPECT_EQ(numeralOf(e, "n1") + numeralOf(e, "n2") + numeralOf(e, "n3"), QStringLiteral("1.2.3."));
    // Starts from a copy of the current params, so that everything but the two list settings stays
    // as it was when the editor was opened.
    RichDocEditorParams p = e.editor->params();
    p.orderedListStyle = QStringLiteral("chinese");
    p.listBreakBehavior = QStringLiteral("anyNonList");
    e.editor->setParams(std::move(p));
    // One numeral proves both settings: its script comes from the scheme, and its value is one
    // again because the paragraph now ends the run.
    ASSERT_TRUE(test::waitUntil([&] { return numeralOf(e, "n3") == QStringLiteral("一、"); }));
    EXPECT_EQ(numeralOf(e, "n1") + numeralOf(e, "n2"), QStringLiteral("一、二、"));
}

// Start numbers come from stored notes and can be any integer. Roman numerals cannot express zero,
// negative or very large values, so those styles fall back to digits.
TEST(OrderedList, StoredStartNumbersOfAnyValueShowDecimalDigits) {
    const struct {
        qint64 stored;
        const char *first;
        const char *second;
    } cases[] = {{-5, "-5", "-4"}, {0, "0", "1"}, {2147483647, "2147483647", "2147483647"}};
    // Works on a bare document and registry without a window. The item after the start counts one
    // further, -5 then -4, but at the largest int it stays at 2147483647 instead of overflowing.
    for (const auto &c : cases) {
        MutableDocument document({numbered("a", "x"), numbered("b", "y")});
        ListTaskRegistry registry;
        registry.setListStartNumberOf("a", c.stored);
        const int first = computeOrderedOrdinalForDisplay("a", document, 0, registry);
        const int second = computeOrderedOrdinalForDisplay("b", document, 0, registry);
        for (const auto style : {OrderedListNumeralStyle::lowerRoman, OrderedListNumeralStyle::upperRoman,
                                 OrderedListNumeralStyle::arabic})
            EXPECT_EQ(listNumeralForIndex(first, style), QString::fromLatin1(c.first)) << c.stored << " style " << int(style);
        EXPECT_EQ(QString::number(second), QString::fromLatin1(c.second)) << "no wrap-around after " << c.stored;
        // The academic scheme's Roman level shows the digits too.
        EXPECT_EQ(hierarchicalNumeralWithSuffix(std::nullopt, OrderedListHierarchyStyle::academic, 2, first,
                                                OrderedListNumeralStyle::arabic),
                  QString::fromLatin1(c.first) + u'.');
    }
}

// The columns are indent levels 0 to 3. Apart from the outline scheme, level 3 looks like level 0,
// so the forms repeat after three levels. Letters wrap after 26, so 27 is "a" and 4000 is "v";
// Roman 4000 and Chinese 100 change to digits. The outline scheme puts the ancestors' numbers in
// front: with ancestors 2 and 1, item 3 reads "2.3." at level 1 and "2.1.3." at level 2.
TEST(OrderedList, NumeralsOfEachSchemeAndLevel) {
    const struct {
        OrderedListHierarchyStyle scheme;
        int n;
        std::optional<QList<int>> ancestors;
        const char *byLevel[4];
    } cases[] = {
        {OrderedListHierarchyStyle::simple, 1, std::nullopt, {"1.", "1)", "(1)", "1."}},
        {OrderedListHierarchyStyle::academic, 4, std::nullopt, {"4.", "d)", "iv.", "4."}},
        {OrderedListHierarchyStyle::academic, 27, std::nullopt, {"27.", "a)", "xxvii.", "27."}},
        {OrderedListHierarchyStyle::academic, 4000, std::nullopt, {"4000.", "v)", "4000.", "4000."}},
        {OrderedListHierarchyStyle::chinese, 3, std::nullopt, {"三、", "（三）", "3.", "三、"}},
        {OrderedListHierarchyStyle::chinese, 25, std::nullopt, {"二十五、", "（二十五）", "25.", "二十五、"}},
        {OrderedListHierarchyStyle::chinese, 100, std::nullopt, {"100、", "（100）", "100.", "100、"}},
        {OrderedListHierarchyStyle::numeric, 7, std::nullopt, {"7.", "7.", "7.", "7."}},
        {OrderedListHierarchyStyle::outline, 3, QList<int>{2, 1}, {"3.", "2.3.", "2.1.3.", "2.1.3."}},
    };
    for (const auto &c : cases)
        for (int level = 0; level < 4; ++level)
            EXPECT_EQ(hierarchicalNumeralWithSuffix(c.ancestors, c.scheme, level, c.n, OrderedListNumeralStyle::arabic),
                      QString::fromUtf8(c.byLevel[level]))
                << int(c.scheme) << " " << c.n << " level " << level;
}

// Checks which blocks end a run of numbers under each rule. The expected text joins the ordinals
// of the list items and skips other blocks; that is unambiguous because every ordinal here has one
// digit.
TEST(OrderedList, RunsAndTheirBreaks) {
    const auto heading = [](const QString &id) {
        return std::make_shared<ParagraphNode>(id, AttributedText("H"), QVariantMap{{"qxHeadingLevel", 2}});
    };
    const auto code = [](const QString &id) {
        return std::make_shared<ParagraphNode>(id, AttributedText("x"), QVariantMap{{"blockType", "code_block"}, {"qxBlockType", "code_block"}});
    };
    const struct {
        const char *name;
        NodeList nodes;
        ListRunBreak behavior;
        const char *shown; // ordinals of the ordered items, in order
    } cases[] = {
        {"paragraph keeps the run", {numbered("a", "1"), numbered("b", "2"), para("p", "t"), numbered("c", "3")}, ListRunBreak::headingOnly, "123"},
        {"heading restarts", {numbered("a", "1"), numbered("b", "2"), heading("h"), numbered("c", "3")}, ListRunBreak::headingOnly, "121"},
        {"code keeps under headings only", {numbered("a", "1"), code("k"), numbered("c", "3")}, ListRunBreak::headingOnly, "12"},
        {"code restarts block-level", {numbered("a", "1"), code("k"), numbered("c", "3")}, ListRunBreak::blockLevelOnly, "11"},
        {"any block restarts", {numbered("a", "1"), para("p", "t"), numbered("c", "3")}, ListRunBreak::anyNonList, "11"},
        {"deeper items are skipped", {numbered("a", "1"), numbered("x", "i", 1), numbered("y", "ii", 1), numbered("c", "2")}, ListRunBreak::headingOnly, "1122"},
    };
    for (const auto &c : cases) {
        // Each case gets its own document, registry and memo, so no start number or remembered
        // ordinal carries over from the case before.
        MutableDocument document(c.nodes);
        ListTaskRegistry registry;
        QString shown;
        ListOrdinalMemo memo;
        for (int i = 0; i < document.nodeCount(); ++i) {
            auto item = nodeAs<ListItemNode>(document.getNodeAt(i));
            if (!item)
                continue;
            // The memo is told the document and the index before each computation, and the items
            // are visited from top to bottom. In the last case the items give 1, then 1 and 2 one
            // level deeper, then 2, because the deeper items do not end the outer run.
            memo.beginAt(&document, i);
            shown += QString::number(computeOrderedOrdinalForDisplay(item->id(), document, item->indent(), registry, c.behavior, &memo));
        }
        EXPECT_EQ(shown, QString::fromLatin1(c.shown)) << c.name;
    }
}

// Clicks the painted checkbox through the editor's viewport, so the whole way from pointer to
// document node is covered and not only the row's own handler.
TEST(TaskList, TasksShowTheirCheckboxAndToggleFromIt) {
    OpenEditor e;
    e.open({para("p", "intro"), std::make_shared<TaskNode>("t", AttributedText("call"), false)});
    auto *task = dynamic_cast<TaskRow *>(e.componentOf("t"));
    ASSERT_TRUE(task) << "a task shows as a task";
    EXPECT_GE(task->boxSize(), 16);
    const auto rect = e.editor->editorView()->documentLayout().componentRect("t");
    ASSERT_TRUE(rect);
    // The checkbox rectangle is relative to the row, so adding the row's top left corner gives a
    // document position. It still has to be converted to the viewport, where the click is sent.
    const QPointF box = rect->topLeft() + task->checkboxRect().center();
    QWidget *viewport = e.editor->editorView()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, e.editor->editorView()->documentToViewport(box).toPoint());
    ASSERT_TRUE(test::waitUntil([&] {
        auto node = nodeAs<TaskNode>(e.editor->state().tryGetDocumentOrNull()->getNodeById("t"));
        return node && node->isComplete();
    }));
    // The toggle put the caret at the end of the task's text first.
    const auto selection = e.editor->state().composer()->selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->extent().nodeId(), QStringLiteral("t"));
}

// Two windows on notes whose tasks share node ids (a duplicated note): reading the second
// leaves the first's reminders and start numbers alone, and the first's next save keeps them.
TEST(ListTaskRegistry, TwoOpenDocumentsKeepTheirOwnRemindersAndStartNumbers) {
    // The first editor serves only to produce a genuine draft that holds a reminder and a start
    // number, from which both windows are then opened.
    OpenEditor source;
    source.open({std::make_shared<TaskNode>("t1", AttributedText("pay rent"), false), numbered("l1", "first")});
    source.editor->state().listTasks().setTaskReminder("t1", TaskReminderData{1741339800000, 15});
    source.editor->state().listTasks().setListStartNumberOf("l1", 4);
    const QString stored = source.storedDraft();
    // The replacements below search for this exact spelling of the JSON, so the test stops here if
    // the draft is written in another form.
    ASSERT_TRUE(stored.contains(QStringLiteral("\"dueDateMs\":1741339800000")));

    OpenEditor first, second;
    first.open({}, stored);
    ASSERT_TRUE(test::waitUntil([&] { return first.editor->state().listTasks().getTaskReminder("t1").has_value(); }));
    // The second window opens the duplicate without the reminder.
    QString duplicate = stored;
    // The comma in front goes together with the key, so the remaining JSON stays valid.
    duplicate.replace(QStringLiteral(",\"dueDateMs\":1741339800000"), QString());
    duplicate.replace(QStringLiteral(",\"reminderMinutesBefore\":15"), QString());
    duplicate.replace(QStringLiteral("\"start_number\":4"), QStringLiteral("\"start_number\":9"));
    ASSERT_NE(duplicate, stored);
    second.open({}, duplicate);
    // Once the 9 has arrived the second draft has been read, and only then does it mean something
    // to look at the first window. Both editors are still open at that point.
    ASSERT_TRUE(test::waitUntil([&] { return second.editor->state().listTasks().listStartNumberOf("l1") == std::optional<qint64>(9); }));
    EXPECT_FALSE(second.editor->state().listTasks().getTaskReminder("t1").has_value());

    EXPECT_EQ(first.editor->state().listTasks().getTaskReminder("t1"), (TaskReminderData{1741339800000, 15}));
    EXPECT_EQ(first.editor->state().listTasks().listStartNumberOf("l1"), std::optional<qint64>(4));
    // A new save from the first window, made after the second was opened, shows that the kept
    // values also reach the stored text and not just the memory.
    const QString saved = first.storedDraft();
    EXPECT_TRUE(saved.contains(QStringLiteral("\"dueDateMs\":1741339800000"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("\"start_number\":4"))) << saved.toStdString();
    // The same node id shows a different numeral in each window, so the rows too read from their
    // own editor's registry.
    EXPECT_EQ(numeralOf(first, "l1"), QStringLiteral("4."));
    EXPECT_EQ(numeralOf(second, "l1"), QStringLiteral("9."));
}

} // namespace collapsible_and_list_test
} // namespace zd
