// Node, deletion, placeholder and reaction rules checked one by one where the edit-sequence
// table would hide the detail.

#include "editor_harness.h"
#include "folivane/editor/deletion_commands.h"
#include "folivane/editor/node_commands.h"
#include "folivane/editor/placeholder.h"
#include "folivane/editor/reactions.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "qstring_printer.h"

using namespace folivane;
using namespace folivane::testing;

namespace {

// Runs one command through a request of its own.
class RunCommand final : public EditRequest {
public:
    // Takes over a finished command, so a test can run one for which the editor has no request.
    explicit RunCommand(EditCommandPtr c) : command(std::move(c)) {}
    QString typeName() const override { return "RunCommand"; }
    EditCommandPtr command;
};

// Harness that can also execute a bare command. The command works on the harness's own document
// and composer, so its effect is read from dump() and documentLogs as for any other edit. One run
// that changes something adds one entry to documentLogs, with its events joined by " | ".
struct CommandHarness : Harness {
    using Harness::Harness;
    void run(EditCommandPtr command) {
        // The default editor does not know RunCommand; go through a private editor sharing the context.
        Editor e(editor->context().entries(),
                 {[](Editor &, const EditRequest &r) -> EditCommandPtr {
                     // Requests reach the handler by base reference; the cast yields null for
                     // another type, and the handler then returns no command.
                     auto *rc = dynamic_cast<const RunCommand *>(&r);
                     return rc ? rc->command : nullptr;
                 }});
        e.execute(std::make_shared<RunCommand>(std::move(command)));
    }
};

TEST(NodeCommands, MoveNodeLogsEveryShiftedNode) {
    CommandHarness h("paragraph#a: a\nparagraph#b: b\nparagraph#c: c\nparagraph#d: d");
    // The target is the index the node has after the move. b goes from 1 to 3, which pulls c from
    // 2 to 1 and d from 3 to 2; the moved node is logged first, then the shifted ones in document
    // order.
    h.run(std::make_shared<MoveNodeCommand>("b", 3));
    EXPECT_EQ(h.documentLogs, QStringList{"NodeMovedEvent (b: 1 -> 3) | NodeMovedEvent (c: 2 -> 1) | NodeMovedEvent (d: 3 -> 2)"});
    EXPECT_EQ(h.dump(), "paragraph#a: a\nparagraph#c: c\nparagraph#d: d\nparagraph#b: b");
    // A move onto its own place changes nothing in the text but is still logged.
    h.run(std::make_shared<MoveNodeCommand>("a", 0));
    EXPECT_EQ(h.documentLogs.last(), "NodeMovedEvent (a: 0 -> 0)");
}

TEST(NodeCommands, TaskIndentRules) {
    // A task may be at most one level deeper than the task above it, so b at 2 lets c climb to 3.
    // a has no task above it and cannot be indented. The parsed start text is not held to this
    // rule: b begins two levels below a.
    CommandHarness h("paragraph#p: x\ntask#a: a\ntask#b indent=2: b\ntask#c: c");
    h.run(std::make_shared<IndentTaskCommand>("a")); // below a paragraph
    EXPECT_TRUE(h.documentLogs.isEmpty());
    h.run(std::make_shared<IndentTaskCommand>("c")); // 0 -> 1 below indent 2: allowed
    h.run(std::make_shared<IndentTaskCommand>("c")); // 1 -> 2
    h.run(std::make_shared<IndentTaskCommand>("c")); // 2 -> 3
    h.run(std::make_shared<IndentTaskCommand>("c")); // 3 -> 4 would be two deeper: refused
    EXPECT_EQ(h.dump(), "paragraph#p: x\ntask#a: a\ntask#b indent=2: b\ntask#c indent=3: c");
}

TEST(NodeCommands, UnindentTaskTakesDeeperSubtasksAlong) {
    // t goes from 1 to 0 and takes along the tasks that follow it and are deeper than its old
    // level: a from 2 to 1, b from 3 to 2. c, at level 1, is not deeper, so it ends the run and
    // keeps its indent.
    CommandHarness h("task#t indent=1: t\ntask#a indent=2: a\ntask#b indent=3: b\ntask#c indent=1: c");
    h.run(std::make_shared<UnIndentTaskCommand>("t"));
    EXPECT_EQ(h.dump(), "task#t: t\ntask#a indent=1: a\ntask#b indent=2: b\ntask#c indent=1: c");
    EXPECT_EQ(h.documentLogs, QStringList{"NodeChangeEvent (t) | NodeChangeEvent (a) | NodeChangeEvent (b)"});
}

TEST(NodeCommands, AlignmentAndConversions) {
    // Unindenting the list item keeps its k=v metadata, while turning the task into a paragraph
    // drops both the done mark and k=v.
    CommandHarness h("paragraph#p: x\nlistItem.ordered#l indent=2 k=v: y\ntask#t done k=v: z");
    h.run(std::make_shared<ChangeParagraphAlignmentCommand>("p", TextAlignment::end));
    h.run(std::make_shared<UnIndentListItemCommand>("l"));
    h.run(std::make_shared<ConvertTextNodeToParagraphCommand>("t"));
    EXPECT_EQ(h.dump(), "paragraph#p textAlign=right: x\nlistItem.ordered#l indent=1 k=v: y\nparagraph#t: z");
    // Alignments are stored under the names "left" and "right", so start becomes "left" and end
    // becomes "right".
    h.run(std::make_shared<ChangeParagraphAlignmentCommand>("p", TextAlignment::start));
    EXPECT_EQ(h.document->getNodeById("p")->getMetadataValue("textAlign").toString(), "left");
    // l is a list item; changing the block type of something other than a paragraph throws instead
    // of being ignored.
    EXPECT_THROW(h.run(std::make_shared<ChangeParagraphBlockTypeCommand>("l", "header1")), std::invalid_argument);
}

TEST(NodeCommands, ReplaceWithEmptyParagraphKeepsTheId) {
    CommandHarness h("paragraph#a: x\nimage#i: <u>");
    h.run(std::make_shared<ReplaceNodeWithEmptyParagraphWithCaretCommand>("i"));
    EXPECT_EQ(h.dump(), "paragraph#a: x\nparagraph#i: |");
    // The swap is logged as a removal and an insertion with the same id, so a listener must not
    // take the removal to mean that the id is gone for good.
    EXPECT_EQ(h.documentLogs, QStringList{"NodeRemovedEvent (i) | NodeInsertedEvent (i)"});
}

TEST(CombineParagraphs, RefusalsChangeNothing) {
    // A refused merge neither throws nor logs. The two ids need not be neighbours: the last call
    // joins b to a across the image, which keeps its place.
    CommandHarness h("paragraph#a: a\nimage#i: <u>\nparagraph#b: b");
    h.run(std::make_shared<CombineParagraphsCommand>("b", "a")); // first id below the second
    h.run(std::make_shared<CombineParagraphsCommand>("a", "i")); // second not text
    h.run(std::make_shared<CombineParagraphsCommand>("i", "b")); // first not text
    EXPECT_EQ(h.dump(), "paragraph#a: a\nimage#i: <u>\nparagraph#b: b");
    EXPECT_TRUE(h.documentLogs.isEmpty());
    h.run(std::make_shared<CombineParagraphsCommand>("a", "b")); // nodes between stay untouched
    EXPECT_EQ(h.dump(), "paragraph#a: ab\nimage#i: <u>");
}

TEST(CombineParagraphs, EmptyParagraphTakesTheLowerBlockType) {
    // The upper node keeps its id, but as it is empty it has no formatting worth keeping and
    // becomes a header like the node merged into it.
    CommandHarness h("paragraph#a: \nparagraph#h blockType=header1: Title");
    h.run(std::make_shared<CombineParagraphsCommand>("a", "h"));
    EXPECT_EQ(h.dump(), "paragraph#a blockType=header1: Title");
}

TEST(Placeholder, Rules) {
    // A placeholder is a paragraph holding just one zero-width space and no further metadata. Any
    // extra key, even isDeletable=true, makes that character count as real text.
    ParagraphNode placeholder("p", AttributedText(QString(QChar(0x200B))));
    ParagraphNode extra("p", AttributedText(QString(QChar(0x200B))), {{"isDeletable", true}});
    EXPECT_TRUE(isZwspPlaceholderNode(placeholder));
    EXPECT_FALSE(isZwspPlaceholderNode(extra));
    // The caret offset after a merge is the length of the upper text, with a placeholder counted
    // as empty: 0 here, but 1 for the node with extra metadata.
    EXPECT_EQ(mergeCaretOffset(placeholder), 0);
    EXPECT_EQ(mergeCaretOffset(extra), 1);
    ParagraphNode joined("q", AttributedText(QString(QChar(0x200B)) + "def"));
    ParagraphNode joinedExtra("q", AttributedText(QString(QChar(0x200B)) + "def"), {{"x", 1}});
    // The leading zero-width space goes only when the node has no extra metadata; otherwise all
    // four characters stay.
    EXPECT_EQ(stripMergedInPlaceholder(joined).text(), "def");
    EXPECT_EQ(stripMergedInPlaceholder(joinedExtra).text().size(), 4);
    EXPECT_TRUE(stripMergedInPlaceholder(placeholder).isEmpty());
}

TEST(CollapsibleBlock, ToggleAndPlainTextUpdateKeepStyles) {
    AttributedText content("hello world");
    // Span ends are inclusive, so 0 to 4 covers "hello".
    content.addAttribution(Attributions::bold(), {0, 4});
    auto block = std::make_shared<CollapsibleBlockNode>("c", AttributedText("T"), content, true);
    CommandHarness h("paragraph#a: x");
    // This goes straight into the document and leaves no entry in documentLogs, so the check below
    // sees just the two toggles.
    h.document->insertNodeAt(1, block);
    h.run(std::make_shared<ToggleCollapsibleBlockCommand>("c"));
    h.run(std::make_shared<ToggleCollapsibleBlockCommand>("c"));
    EXPECT_EQ(h.documentLogs, (QStringList{"NodeChangeEvent (c)", "NodeChangeEvent (c)"}));
    EXPECT_TRUE(nodeAs<CollapsibleBlockNode>(h.document->getNodeById("c"))->isExpanded());
    // An empty optional leaves that part alone, so the title stays "T". The new content is plain
    // text, yet "hello" is unchanged in it and keeps its bold span; the "content" metadata has to
    // follow the new text.
    h.run(std::make_shared<UpdateCollapsibleBlockTextCommand>(
        "c", UpdateCollapsibleBlockTextCommand::Update{std::nullopt, QString("hello there"), std::nullopt, std::nullopt}));
    auto updated = nodeAs<CollapsibleBlockNode>(h.document->getNodeById("c"));
    EXPECT_EQ(updated->titleText().text(), "T");
    EXPECT_EQ(updated->contentText().toDebugString(), "hello there {bold 0-4}");
    EXPECT_EQ(updated->getMetadataValue("content").toString(), "hello there");
}

TEST(CollapsibleBlock, RequestsReachTheCommandsThroughTheApplicationHandler) {
    auto document = std::make_shared<MutableDocument>(std::vector<DocumentNodePtr>{
        std::make_shared<CollapsibleBlockNode>("c", AttributedText("T"), AttributedText("C"), false)});
    auto composer = std::make_shared<MutableDocumentComposer>();
    std::vector<EditRequestHandler> handlers{collapsibleBlockRequestHandler};
    // begin() and end() come from two separate calls, which form one range only if both calls
    // return the same container.
    handlers.insert(handlers.end(), defaultRequestHandlers().begin(), defaultRequestHandlers().end());
    Editor editor({{"document", document}, {"composer", composer}}, handlers);
    auto update = std::make_shared<UpdateCollapsibleBlockTextRequest>("c");
    update->newTitle = "Title";
    // Both requests go through one execute() and both must take effect: the block opens and its
    // title changes.
    editor.execute(requests(std::make_shared<ToggleCollapsibleBlockRequest>("c"), update));
    auto node = nodeAs<CollapsibleBlockNode>(document->getNodeById("c"));
    EXPECT_TRUE(node->isExpanded());
    EXPECT_EQ(node->titleText().text(), "Title");
}

// A text view without a real layout: one object plays the layout, the component and the text, for
// node p with nine characters. Its word and paragraph bounds are fixed arithmetic, so a test can
// tell that the result came from the view and not from the document text.
class WordView final : public DocumentLayout, public DocumentComponent, public TextComposable {
public:
    // The interface is const but returns a mutable component, hence the cast. Any other id gives
    // null, as for a node that has no view.
    DocumentComponent *getComponentByNodeId(const QString &id) const override {
        return id == "p" ? const_cast<WordView *>(this) : nullptr;
    }
    bool isVisualSelectionSupported() const override { return true; }
    NodePosition getBeginningPosition() const override { return TextNodePosition(0); }
    NodePosition getEndPosition() const override { return TextNodePosition(9); }
    NodePosition getBeginningPositionNearX(qreal) const override { return TextNodePosition(0); }
    NodePosition getEndPositionNearX(qreal) const override { return TextNodePosition(9); }
    QPointF getOffsetForPosition(const NodePosition &) const override { return {}; }
    std::optional<NodePosition> movePositionLeft(const NodePosition &, MovementModifier) const override { return {}; }
    std::optional<NodePosition> movePositionRight(const NodePosition &, MovementModifier) const override { return {}; }
    std::optional<NodePosition> movePositionUp(const NodePosition &) const override { return {}; }
    std::optional<NodePosition> movePositionDown(const NodePosition &) const override { return {}; }
    // Offset 4 gives 3 to 6. The upstream affinity is unusual on purpose: it must turn up at both
    // ends of the resulting document selection.
    TextNodeSelection getWordSelectionAt(const TextNodePosition &p) const override {
        return TextNodeSelection(p.offset() - 1, p.offset() + 2, TextAffinity::upstream);
    }
    TextNodeSelection getContiguousTextSelectionAt(const TextNodePosition &) const override {
        return TextNodeSelection(0, 9);
    }
};

TEST(TextTools, WordAndParagraphComeFromTheTextView) {
    WordView view;
    const auto word = getWordSelection({"p", TextNodePosition(4)}, view);
    ASSERT_TRUE(word);
    EXPECT_EQ(*word, DocumentSelection({"p", TextNodePosition(3, TextAffinity::upstream)},
                                       {"p", TextNodePosition(6, TextAffinity::upstream)}));
    EXPECT_EQ(getParagraphSelection({"p", TextNodePosition(4)}, view),
              DocumentSelection({"p", TextNodePosition(0)}, {"p", TextNodePosition(9)}));
    // Two ways to get no word: no view exists for q, and the position in p is not a text position.
    EXPECT_EQ(getWordSelection({"q", TextNodePosition(0)}, view), std::nullopt);
    EXPECT_EQ(getWordSelection({"p", UpstreamDownstreamNodePosition::upstream()}, view), std::nullopt);
}

TEST(DeleteUpstreamCharacter, PreconditionsRaise) {
    // With the caret at offset 0 there is no character before it in the node. The command throws
    // rather than doing nothing, so a caller has to rule this case out first.
    CommandHarness h("paragraph#a: |x");
    EXPECT_THROW(h.run(std::make_shared<DeleteUpstreamCharacterCommand>()), std::logic_error);
    EXPECT_FALSE(h.editor->isInTransaction());
}

TEST(DeleteContent, ProtectedSingleBlockOnlyMovesTheCaret) {
    // The whole image is selected but may not be deleted, so the selection only collapses to a
    // caret behind it.
    CommandHarness h("paragraph#a: x\nimage#i isDeletable=false: [<u>]");
    h.ops->deleteUpstream();
    EXPECT_EQ(h.dump(), "paragraph#a: x\nimage#i isDeletable=false: <u>|");
}

TEST(DeleteContent, MiddleOfOneToMiddleOfNextLogsInOrder) {
    // Each event's offset fits the text as it is at that moment: once "cd" is gone, a holds "ab",
    // so "gh" goes in at 2. b is removed last, after its remaining text has been copied, and a
    // keeps its header type.
    CommandHarness h("paragraph#a blockType=header1: ab[cd\nparagraph#b: ef]gh");
    h.ops->deleteDownstream();
    EXPECT_EQ(h.dump(), "paragraph#a blockType=header1: ab|gh");
    EXPECT_EQ(h.documentLogs, QStringList{"TextDeletedEvent ('a' - 2 -> 'cd') | TextDeletedEvent ('b' - 0 -> 'ef') | "
                                          "TextInsertionEvent ('a' - 2 -> 'gh') | NodeRemovedEvent (b)"});
}

TEST(CommonOperations, EdgesReturnFalse) {
    CommandHarness h("paragraph#a: x\nparagraph#b: yz|");
    // The caret stands at the very end of the document, so there is nothing to delete and no edit
    // is made.
    EXPECT_FALSE(h.ops->deleteDownstream());
    h.editor->execute(std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed({"b", TextNodePosition(2)}),
                                                               SelectionChangeType::placeCaret));
    EXPECT_FALSE(h.ops->moveCaretDownstream(false, DocumentComponent::MovementModifier::line));
    h.editor->execute(std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed({"a", TextNodePosition(1)}),
                                                               SelectionChangeType::placeCaret));
    // There is no line above, yet the call succeeds by moving the caret to the start of the first
    // line.
    EXPECT_TRUE(h.ops->moveCaretUp());
    EXPECT_EQ(h.dump(), "paragraph#a: |x\nparagraph#b: yz");
    EXPECT_TRUE(h.ops->selectAll());
    EXPECT_EQ(h.dump(), "paragraph#a: [x\nparagraph#b: yz]");
    // The selection spans two blocks here, and the conversion refuses it.
    EXPECT_FALSE(h.ops->convertToParagraph());
}

// The caret steps along the text the same way in both directions; where the neighbouring block
// has no view yet, either way refuses the step and leaves the caret where it was.
TEST(CommonOperations, CaretStepsMirrorEachOtherUpToANeighbourWithoutAView) {
    struct Case {
        const char *start;
        bool downstream;
        bool expand;
        bool unlaid;
        bool moved;
        const char *after;
    };
    // Plain steps cross from the end of a to the start of b and back. Expanding steps give the
    // same dump in both directions, because the markers stand in document order and do not tell
    // base from extent. With an existing selection, a step without expand only collapses it to the
    // end on that side and does not enter the next block.
    const Case cases[] = {
        {"paragraph#a: x|\nparagraph#b: yz", true, false, false, true, "paragraph#a: x\nparagraph#b: |yz"},
        {"paragraph#a: x\nparagraph#b: |yz", false, false, false, true, "paragraph#a: x|\nparagraph#b: yz"},
        {"paragraph#a: x|\nparagraph#b: yz", true, true, false, true, "paragraph#a: x[\nparagraph#b: ]yz"},
        {"paragraph#a: x\nparagraph#b: |yz", false, true, false, true, "paragraph#a: x[\nparagraph#b: ]yz"},
        {"paragraph#a: x|\nparagraph#b: yz", true, false, true, false, "paragraph#a: x|\nparagraph#b: yz"},
        {"paragraph#b: yz\nparagraph#a: |x", false, false, true, false, "paragraph#b: yz\nparagraph#a: |x"},
        {"paragraph#a: [x]\nparagraph#b: yz", true, false, false, true, "paragraph#a: x|\nparagraph#b: yz"},
        {"paragraph#a: [x]\nparagraph#b: yz", false, false, false, true, "paragraph#a: |x\nparagraph#b: yz"},
    };
    for (const Case &c : cases) {
        // Names the row in a failure message, since all rows share the same expectations.
        SCOPED_TRACE(std::string(c.start) + (c.downstream ? " downstream" : " upstream"));
        CommandHarness h(QString::fromUtf8(c.start));
        // In both rows that set this, b is the block the caret would step into: below a in one,
        // above it in the other.
        if (c.unlaid)
            h.layout->unlaid << "b";
        // Set beforehand so that the comparison below has a defined value even if the call throws.
        bool moved = false;
        EXPECT_NO_THROW(moved = c.downstream ? h.ops->moveCaretDownstream(c.expand) : h.ops->moveCaretUpstream(c.expand));
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(h.dump(), QString::fromUtf8(c.after));
    }
}

TEST(CommonOperations, PasteOverProtectedSelectionLeavesNoTransactionOpen) {
    // Neither block may be deleted, so the selection cannot be cleared and "zz" is not inserted.
    // paste() must close its transaction on this path too, and it leaves the selection as it was.
    CommandHarness h("paragraph#a isDeletable=false: [x\nparagraph#b isDeletable=false: y]");
    h.clipboard = "zz";
    h.ops->paste();
    EXPECT_FALSE(h.editor->isInTransaction());
    EXPECT_EQ(h.dump(), "paragraph#a isDeletable=false: [x\nparagraph#b isDeletable=false: y]");
}

TEST(CommonOperations, PasteOneLineGoesToEndOfParagraph) {
    CommandHarness h("paragraph#a: ab|cd");
    h.clipboard = "see example.org";
    h.ops->paste();
    // "ab" takes 0-1 and "see " 2-5, so the eleven characters of example.org lie at 6-16, ends
    // included. The caret lands behind "cd", not behind the pasted text.
    EXPECT_EQ(h.dump(), "paragraph#a: absee example.orgcd| {[LinkAttribution]: https://example.org (https://example.org) 6-16}");
}

TEST(CommonOperations, PasteOfManyLinesTellsListenersOfEachNewParagraphAtItsIndex) {
    CommandHarness h("paragraph#a: first\nparagraph#p: ab|cd\nparagraph#z: last");
    // Keeps the events alive: lineInsertions below holds raw pointers to them, so this list must
    // not be cleared before the last check.
    std::vector<DocumentChangePtr> heard;
    h.document->addListener([&](const DocumentChangeLog &log) {
        heard.insert(heard.end(), log.changes().begin(), log.changes().end());
    });
    // The first line joins "ab" and the next three get paragraphs of their own. "cd" is split off
    // into another one, so three nodes become seven.
    h.clipboard = "L0\nL1 example.org\nL2\nL3";
    h.ops->paste();

    // first, "abL0", L1, L2, L3, "cd", last
    ASSERT_EQ(h.document->nodeCount(), 7);
    QStringList texts;
    for (const auto &node : *h.document)
        texts << nodeAs<TextNode>(node)->text().text();
    EXPECT_EQ(texts, QStringList({"first", "abL0", "L1 example.org", "L2", "L3", "cd", "last"}));
    // The dump has one line per node, so lines[2] is node 2. In it "L1 " takes 0-2 and the link
    // covers 3-13.
    const QStringList lines = h.dump().split('\n');
    EXPECT_TRUE(lines[2].endsWith("L1 example.org {[LinkAttribution]: https://example.org (https://example.org) 3-13}"))
        << lines[2].toStdString();
    // New paragraphs get generated ids, so the id is read from the document. The caret stays
    // behind the last pasted line and does not move on to "cd".
    EXPECT_EQ(lines[4], "paragraph#" + h.document->getNodeAt(4)->id() + ": L3|");

    // One insertion per further line, in line order, each at the index its paragraph has, and
    // the text of the first line going into the pasted-into paragraph before them.
    std::vector<const NodeInsertedEvent *> lineInsertions;
    // -1 means that no text went into p. Each match overwrites the value, so it ends up as the
    // last such insertion, and the final check puts all of them before the first new paragraph.
    int firstLineInsertion = -1, index = 0;
    for (const auto &change : heard) {
        if (auto *text = dynamic_cast<const TextInsertionEvent *>(change.get()); text && text->nodeId() == "p")
            firstLineInsertion = index;
        // The paragraph for "cd" is also reported as inserted; the test on the leading "L" keeps
        // it out of the count.
        if (auto *inserted = dynamic_cast<const NodeInsertedEvent *>(change.get());
            inserted && nodeAs<TextNode>(h.document->getNodeById(inserted->nodeId()))->text().text().startsWith("L"))
            lineInsertions.push_back(inserted);
        ++index;
    }
    ASSERT_EQ(lineInsertions.size(), 3u);
    for (size_t k = 0; k < lineInsertions.size(); ++k) {
        // L1, L2 and L3 belong at 2, 3 and 4. Checking the reported index and the final one
        // together shows that no later insertion shifted an earlier line, which holds only when
        // the lines go in from top to bottom.
        EXPECT_EQ(lineInsertions[k]->insertionIndex(), int(k) + 2);
        EXPECT_EQ(h.document->getNodeIndexById(lineInsertions[k]->nodeId()), int(k) + 2);
    }
    ASSERT_GE(firstLineInsertion, 0);
    // Looks for the event object itself, not an equal one; the cast brings both pointers to the
    // same base type.
    const auto firstNodeInsertion = std::find_if(heard.begin(), heard.end(), [&](const DocumentChangePtr &c) {
        return c.get() == static_cast<const DocumentChange *>(lineInsertions.front());
    });
    EXPECT_LT(firstLineInsertion, int(firstNodeInsertion - heard.begin()));
}

TEST(Reactions, AddressPrefilterLetsThroughEveryAddressAndStopsPlainWords) {
    // mayHoldUrl is the quick check ahead of the real parse. It must accept whatever tryToParseUrl
    // accepts, or an address would silently stay unlinked, so each word goes through both.
    for (const QString word : {"example.com", "http://a.b/c?d=1", "me@host.org", "sub.example.co.uk/path", "ftp://x",
                               "http://localhost:8080", "x.io."}) {
        EXPECT_TRUE(tryToParseUrl(word).has_value()) << word.toStdString();
        EXPECT_TRUE(mayHoldUrl(word)) << word.toStdString();
    }
    // Most of these hold a dot or a colon, so finding such a character is not enough to pass: the
    // prefilter must also turn down numbers, times and trailing dots.
    for (const QString word : {"hello", "words.", "3.14", "v2.0", "a..", "10:30", "mailto:", ""}) {
        EXPECT_FALSE(mayHoldUrl(word)) << word.toStdString();
        EXPECT_FALSE(tryToParseUrl(word).has_value()) << word.toStdString();
    }
}

TEST(Reactions, ImageAddressBecomesAnImageAfterTheCheck) {
    std::function<void(bool)> pending;
    QUrl asked;
    // The probe keeps the callback instead of answering, which lets the test decide when the
    // result arrives, as with a slow network check.
    Harness h("paragraph#p: https://x.org/cat.png|", [&](const QUrl &url, std::function<void(bool)> done) {
        asked = url;
        pending = std::move(done);
    });
    h.enter();
    // Calling an empty std::function throws, so the test stops here if the probe was not asked.
    ASSERT_TRUE(pending);
    EXPECT_EQ(asked, QUrl("https://x.org/cat.png"));
    pending(true);
    // The image takes over the id p, and the caret stays in the paragraph that Enter created.
    EXPECT_EQ(h.dump(), "image#p: <https://x.org/cat.png>\nparagraph#n: |");
}

TEST(Reactions, WithoutAnImageCheckTheAddressStaysAParagraph) {
    // With an empty probe nothing can confirm the image, so the address is only linked, over its
    // 21 characters 0-20.
    Harness h("paragraph#p: https://x.org/cat.png|", ImageUrlProbe());
    h.enter();
    EXPECT_EQ(h.dump(), "paragraph#p: https://x.org/cat.png {[LinkAttribution]: https://x.org/cat.png (https://x.org/cat.png) 0-20}\n"
                        "paragraph#n: |");
}

TEST(Reactions, ImageCheckIgnoredWhenTheParagraphChanged) {
    std::function<void(bool)> pending;
    Harness h("paragraph#p: https://x.org/cat.png|",
              [&](const QUrl &, std::function<void(bool)> done) { pending = std::move(done); });
    h.enter();
    // The text changes between the question and the answer. A positive answer must then be
    // dropped, since replacing the paragraph would lose what was typed.
    h.editor->execute(std::make_shared<InsertTextRequest>(DocumentPosition("p", TextNodePosition(0)), "see "));
    pending(true);
    EXPECT_TRUE(nodeAs<ParagraphNode>(h.document->getNodeById("p")));
}

TEST(Reactions, UrlParsing) {
    // A bare host gets https, a scheme that is already there is kept, and a mail address becomes a
    // mailto link.
    EXPECT_EQ(tryToParseUrl("example.com"), QUrl("https://example.com"));
    EXPECT_EQ(tryToParseUrl("http://a.b/c?d=1"), QUrl("http://a.b/c?d=1"));
    EXPECT_EQ(tryToParseUrl("me@host.org")->scheme(), "mailto");
    EXPECT_EQ(tryToParseUrl("hello"), std::nullopt);
    EXPECT_EQ(tryToParseUrl("a.b,c.d"), std::nullopt); // two addresses
}

TEST(Reactions, ExistingLinkIsNotLinkedAgain) {
    Harness h("paragraph#p: example.com| {x 0-0}");
    AttributedText t("example.com");
    t.addAttribution(folivane::makeAttribution<LinkAttribution>("other"), {0, 10});
    // The replacement has the same id and text length, so the caret behind the last character
    // stays valid.
    h.document->replaceNodeById("p", std::make_shared<ParagraphNode>("p", t));
    // The space ends the word and sets off the link check. The existing target "other" must
    // survive, and the link must not grow over the space.
    h.type(" ");
    EXPECT_EQ(h.dump(), "paragraph#p: example.com | {[LinkAttribution]: other 0-10}");
}

TEST(DefaultEditor, HandlersPickCommandsByNodeKind) {
    // In a code block Enter adds a line break to the text, which the dump shows as \n, and does
    // not split the node.
    Harness code("paragraph#c blockType=code: a|");
    code.enter();
    EXPECT_EQ(code.dump(), "paragraph#c blockType=code: a\\n|");
    // Without a caret there is nowhere to split, so Enter changes nothing.
    Harness none("paragraph#p: a");
    none.enter();
    EXPECT_EQ(none.dump(), "paragraph#p: a");
    // Compares addresses: the editor's context must hold the harness's own document and composer,
    // not copies.
    EXPECT_EQ(&none.editor->context().find<MutableDocument>("document"), none.document.get());
    EXPECT_EQ(&none.editor->context().find<MutableDocumentComposer>("composer"), none.composer.get());
}

} // namespace
