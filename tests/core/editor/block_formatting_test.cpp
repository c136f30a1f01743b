// Block formats switched on and off through the edit pipeline: code blocks, tasks, lists,
// quotes, headings, alignment, list start numbers and the format painter's block format.
#include "formatting_fixture.h"

#include "core/editor/task_registries.h"

#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// Toggle results are compared as strings: kind() boils a block down to a short code, so a case's
// outcome fits in one expected value. The helpers are public because the table's lambdas call them
// through a Blocks reference, where protected members would not be reachable from the test body.
class Blocks : public FormattingFixture {
public:
    DocumentNodePtr bullet(const QString &id, const QString &t, int indent = 0) {
        return std::make_shared<ListItemNode>(id, ListItemType::unordered, AttributedText(t), QVariantMap{}, indent);
    }
    DocumentNodePtr numbered(const QString &id, const QString &t, int indent = 0) {
        return std::make_shared<ListItemNode>(id, ListItemType::ordered, AttributedText(t), QVariantMap{}, indent);
    }
    DocumentNodePtr task(const QString &id, const QString &t, bool done = false, int indent = 0) {
        return std::make_shared<TaskNode>(id, AttributedText(t), done, QVariantMap{}, indent);
    }
    // The checks run in order. A numbered item at indent 1 reads "ol1", a finished task at indent
    // 0 "taskx0". The heading test comes before the quote test, so a quote for which a level is
    // still found would read as a heading and not as "quote". An id with no node gives "gone"; any
    // other node gives its type name.
    QString kind(const QString &id) {
        const DocumentNodePtr n = node(id);
        if (auto l = nodeAs<ListItemNode>(n))
            return QStringLiteral("%1%2").arg(l->type() == ListItemType::ordered ? "ol" : "ul").arg(l->indent());
        if (auto t = nodeAs<TaskNode>(n))
            return QStringLiteral("task%1%2").arg(t->isComplete() ? "x" : "").arg(t->indent());
        if (auto p = nodeAs<ParagraphNode>(n)) {
            if (auto level = InlineFormatting::headingLevelOf(n))
                return QStringLiteral("h%1").arg(*level);
            return p->blockType() == QStringLiteral("blockquote") ? "quote" : "p";
        }
        return n ? n->typeName() : "gone";
    }
};

TEST_F(Blocks, CodeBlockOnAndOff) {
    openNodes({para("a", styledText("one", {{B, 0, 2}})), bullet("b", "two"), para("c", AttributedText(Z))});
    select("a", 1, "c", 0); // ends at offset 0 of c: c is not taken
    state.blockFormatting().toggleCodeBlockNode();
    // The merged block stays under the first id and b's text joins it after a newline; the
    // untouched c now comes second.
    EXPECT_EQ(bodyTexts().mid(0, 2), QStringList({"one\ntwo", Z}));
    ASSERT_EQ(bodyIds().first(), "a");
    EXPECT_TRUE(BlockClassification::isCodeBlockNode(node("a")));
    // Span ends are inclusive: 3 + 1 + 3 = 7 characters, so the code span is 0-6, while the caret
    // below sits at 7, after the last one.
    EXPECT_EQ(dumpText(textAt("a")), R"("one\ntwo" {code_block 0-6})"); // no bold carried in
    EXPECT_EQ(*selection(), DocumentSelection::collapsed(at("a", 7)));
    ASSERT_FALSE(emitted.empty()); // written at once
    EXPECT_TRUE(emitted.back().contains("code_block"));

    // Three paragraphs, then back.
    openNodes({para("a", AttributedText("x")), para("b", AttributedText("")), para("c", AttributedText("z"))});
    // The range ends at offset 1 here, so c is taken this time.
    select("a", 0, "c", 1);
    state.blockFormatting().toggleCodeBlockNode();
    // The empty middle block still adds its own line, hence two newlines in a row; switching back
    // relies on it to rebuild three blocks.
    EXPECT_EQ(textOf("a"), "x\n\nz");
    // A caret inside the code block is enough to convert the whole of it back; offset 2 is the
    // empty middle line.
    caret("a", 2);
    state.blockFormatting().toggleCodeBlockNode();
    const QStringList ids = bodyIds();
    EXPECT_EQ(ids.first(), "a");
    EXPECT_EQ(bodyTexts().mid(0, 3), QStringList({"x", Z, "z"}));
    // Splitting leaves the first line under the block's id and gives the next line a new one. The
    // id b went away in the merge and does not come back.
    EXPECT_NE(ids[1], "b");
    EXPECT_FALSE(BlockClassification::isCodeBlockNode(node("a")));
}

// The code block toggle is all or nothing: one image in the range and even the paragraphs stay as
// they were.
TEST_F(Blocks, CodeBlockRefusesARangeWithAnImage) {
    openNodes({para("a", AttributedText("x")), std::make_shared<ImageNode>("img", "i.png"), para("c", AttributedText("z"))});
    select("a", 0, "c", 1);
    state.blockFormatting().toggleCodeBlockNode();
    EXPECT_EQ(bodyIds().mid(0, 3), QStringList({"a", "img", "c"}));
    EXPECT_EQ(kind("a"), "p");
    // The task toggle converts the text blocks around it.
    state.blockFormatting().toggleTaskNode();
    // The selection was not set again, so this also relies on the refused toggle having left the
    // range from a to c in place.
    EXPECT_EQ(kind("a") + kind("c"), "task0task0");
}

// The nodes come from a function because building them needs the running fixture. The two kinds in
// the expected value are joined without a separator: "task0task2" is a as task0 and b as task2.
struct BlockToggleCase {
    const char *name;
    std::function<NodeList(Blocks &)> nodes;
    void (BlockFormatting::*toggle)();
    QString expected; // kinds of a, b
};

TEST_F(Blocks, TaskListAndQuoteToggles) {
    using S = BlockFormatting;
    // A toggle removes its format only when both blocks already have it; otherwise it brings the
    // rest in line. So a bullet at indent 1 with a paragraph gives "ol1ol0", while two numbered
    // items give "pp". Lists and tasks hand their indent on to each other; a paragraph starts at
    // 0.
    const std::vector<BlockToggleCase> cases = {
        {"a task stays, the paragraph joins", [](Blocks &f) { return NodeList{f.task("a", "t"), para("b", AttributedText("p"))}; }, &S::toggleTaskNode, "task0task0"},
        {"two tasks become paragraphs", [](Blocks &f) { return NodeList{f.task("a", "t", true, 1), f.task("b", "u")}; }, &S::toggleTaskNode, "pp"},
        {"paragraph heading and bullet become tasks",
         [](Blocks &) {
             // A heading holds its level twice, as a text attribution and as metadata, so the test
             // data sets both.
             return NodeList{para("a", styledText("H", {{named("h2_body"), 0, 0}}), {{"qxHeadingLevel", 2}}),
                             std::make_shared<ListItemNode>("b", ListItemType::unordered, AttributedText("l"), QVariantMap{}, 2)};
         },
         &S::toggleTaskNode, "task0task2"},
        {"numbered on bullets and paragraphs", [](Blocks &f) { return NodeList{f.bullet("a", "x", 1), para("b", AttributedText("y"))}; },
         &S::toggleOrderedListNode, "ol1ol0"},
        {"numbered on numbered only", [](Blocks &f) { return NodeList{f.numbered("a", "x", 1), f.numbered("b", "y")}; },
         &S::toggleOrderedListNode, "pp"},
        {"bullet on a task keeps its indent", [](Blocks &f) { return NodeList{f.task("a", "x", true, 2), f.bullet("b", "y")}; },
         &S::toggleUnorderedListNode, "ul2ul0"},
        {"quote on a quote and a list item quotes both",
         [](Blocks &f) { return NodeList{para("a", AttributedText("q"), {{"blockType", "blockquote"}}), f.bullet("b", "y")}; },
         &S::toggleBlockquoteNode, "quotequote"},
        {"quote on quotes only removes it",
         [](Blocks &) {
             return NodeList{para("a", AttributedText("q"), {{"blockType", "blockquote"}}),
                             para("b", AttributedText("r"), {{"blockType", "blockquote"}})};
         },
         &S::toggleBlockquoteNode, "pp"},
        {"a heading turned into a quote loses its level",
         [](Blocks &) {
             return NodeList{para("a", styledText("H", {{named("h1_body"), 0, 0}}), {{"qxHeadingLevel", 1}}), para("b", AttributedText("r"))};
         },
         &S::toggleBlockquoteNode, "quotequote"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openNodes(c.nodes(*this));
        // The range must end past offset 0 of b, or the task toggle would leave b out.
        select("a", 0, "b", 1);
        (state.blockFormatting().*c.toggle)();
        EXPECT_EQ(kind("a") + kind("b"), c.expected);
        // The selection still names the two blocks.
        EXPECT_EQ(selection()->base(), at("a", 0));
        EXPECT_EQ(selection()->extent(), at("b", 1));
    }
}

TEST_F(Blocks, RangeEndingAtOffsetZeroLeavesThatBlockButTheQuoteTakesIt) {
    openNodes({para("a", AttributedText("alpha")), para("b", AttributedText("beta"))});
    // The range starts inside a, yet a is converted whole: block formats do not split a block at
    // the selection.
    select("a", 2, "b", 0);
    state.blockFormatting().toggleTaskNode();
    EXPECT_EQ(kind("a") + kind("b"), "task0p");
    openNodes({para("a", AttributedText("alpha")), para("b", AttributedText("beta"))});
    select("a", 2, "b", 0);
    state.blockFormatting().toggleBlockquoteNode();
    EXPECT_EQ(kind("a") + kind("b"), "quotequote");
}

TEST_F(Blocks, TaskReminderDroppedWhenTheTaskLeaves) {
    openNodes({task("a", "t"), task("b", "u")});
    caret("a", 1);
    state.blockFormatting().toggleTaskNode(); // a single task flips its completion
    EXPECT_EQ(kind("a"), "taskx0");
    state.listTasks().setTaskReminder("a", TaskReminderData{1, 2});
    // With a range over two tasks the list toggle converts them instead of flipping completion.
    // Reminders are looked up by node id and a keeps its id, so one left behind could still be
    // found under the list item.
    select("a", 0, "b", 1);
    state.blockFormatting().toggleUnorderedListNode();
    EXPECT_FALSE(state.listTasks().getTaskReminder("a"));
}

TEST_F(Blocks, Headings) {
    openNodes({bullet("a", "item"), para("b", styledText("body", {{B, 0, 1}}), {{"textAlign", "center"}})});
    select("a", 1, "b", 2);
    state.blockFormatting().safeHeading(2);
    // The range began at offset 1, but the heading span covers the whole text, 0-3. The bold in b
    // below survives next to it.
    EXPECT_EQ(dumpText(textAt("a")), R"("item" {h2_body 0-3})");
    EXPECT_EQ(node("a")->getMetadataValue("qxHeadingLevel").toInt(), 2);
    EXPECT_EQ(dumpText(textAt("b")), R"("body" {bold 0-1, h2_body 0-3})");
    EXPECT_EQ(node("b")->getMetadataValue("textAlign").toString(), "center"); // other metadata stays
    emitted.clear();
    state.blockFormatting().safeHeading(0);
    EXPECT_EQ(kind("a") + kind("b"), "pp");
    // Going back to plain text removes the metadata key's value altogether; a stored 0 would still
    // be valid and fail here.
    EXPECT_FALSE(node("a")->getMetadataValue("qxHeadingLevel").isValid());
    EXPECT_FALSE(emitted.empty()); // level 0 writes at once
    // The focus is taken away and comes back after the frame.
    int requests = 0;
    state.formattingHooks.breakFocus = [] { return true; };
    state.viewHooks.requestFocus = [&] { ++requests; };
    state.blockFormatting().safeHeading(3);
    // The request waits for the clock: a direct call inside safeHeading would already count 1
    // here.
    EXPECT_EQ(requests, 0);
    clock.advance(0);
    EXPECT_EQ(requests, 1);
}

TEST_F(Blocks, Alignment) {
    std::vector<QString> title;
    // Records what reaches the title, to show that an alignment goes either to the selected blocks
    // or, without a selection, to the title.
    state.formattingHooks.titleAlignChanged = [&](const QString &a) { title.push_back(a); };
    openNodes({para("a", AttributedText("x")), para("m", AttributedText("E=mc^2"), {{"blockType", "math_block"}}),
               bullet("l", "y"), para("c", AttributedText("z"))});
    caret("m", 0);
    // The math block has no textAlign of its own, so center is its default. That default is what
    // makes the range below mixed, and a mixed range reports no alignment.
    EXPECT_EQ(state.blockFormatting().getActiveAlignAtSelection(), QStringLiteral("center"));
    select("a", 0, "c", 1);
    EXPECT_EQ(state.blockFormatting().getActiveAlignAtSelection(), std::nullopt); // left and center
    state.blockFormatting().setBlockAlign("right");
    EXPECT_EQ(state.blockFormatting().getActiveAlignAtSelection(), QStringLiteral("right"));
    EXPECT_EQ(node("c")->getMetadataValue("textAlign").toString(), "right");
    EXPECT_TRUE(title.empty());
    state.clearSelection();
    state.blockFormatting().setBlockAlign("justify");
    EXPECT_EQ(title, std::vector<QString>{"justify"});
    // The body keeps its earlier value, as the alignment set without a selection went to the title
    // alone.
    EXPECT_EQ(node("c")->getMetadataValue("textAlign").toString(), "right");
}

TEST_F(Blocks, ListStartNumberIsOneUndoStep) {
    openNodes({para("a", AttributedText("x")), numbered("n", "one")});
    clock.advance(2100);
    caret("a", 1);
    // The caret stands in a, yet the item passed in is the one changed, and the caret moves to its
    // start.
    state.blockFormatting().setListStartNumber(nodeAs<ListItemNode>(node("n")), 5);
    EXPECT_EQ(state.listTasks().listStartNumberOf("n"), 5);
    EXPECT_EQ(*selection(), DocumentSelection::collapsed(at("n", 0)));
    // The number lives outside the document, yet the next save writes it.
    emitted.clear();
    // The clear above drops earlier output, so what is checked next must come from the save that
    // runs as the clock advances.
    clock.advance(1000);
    ASSERT_FALSE(emitted.empty());
    EXPECT_TRUE(emitted.back().contains("\"start_number\":5"));
    state.blockFormatting().setListStartNumber(nodeAs<ListItemNode>(node("n")), std::nullopt);
    EXPECT_FALSE(state.listTasks().listStartNumberOf("n"));
}

TEST_F(Blocks, FormatPainterAndPrefixCut) {
    openNodes({para("h", styledText("Title", {{named("h1_body"), 0, 4}, {B, 0, 1}}), {{"qxHeadingLevel", 1}})});
    state.blockFormatting().applyBlockFormat(node("h"), BlockFormat{"paragraph", 3, "", 0});
    // The new level replaces the h1 span instead of adding a second one; inline bold is left
    // alone.
    EXPECT_EQ(dumpText(textAt("h")), R"("Title" {bold 0-1, h3_body 0-4})");
    EXPECT_EQ(node("h")->getMetadataValue("qxHeadingLevel").toInt(), 3);
    state.blockFormatting().applyBlockFormat(node("h"), BlockFormat{"listItem", std::nullopt, "ordered", 2});
    // A paragraph object cannot turn into a list item, so a new node now stands under the same id.
    // Type and indent both come from the format.
    EXPECT_EQ(kind("h"), "ol2");
    const AttributedText cut =
        BlockFormatting::stripPrefixPreserveAttributions(styledText("- abcde", {{B, 2, 4}, {I, 0, 6}}), 2);
    // Cutting 2 characters shifts each span left by 2 and clips it at 0: bold 2-4 becomes 0-2,
    // italics 0-6 becomes 0-4.
    EXPECT_EQ(dumpText(cut), R"("abcde" {bold 0-2, italics 0-4})");
    // A prefix longer than the text, 5 against 2, leaves empty text.
    EXPECT_EQ(BlockFormatting::stripPrefixPreserveAttributions(AttributedText("ab"), 5).length(), 0);
    EXPECT_EQ(BlockFormatting::plainTextOfConvertibleNode(para("z", AttributedText(Z))), "");
}

} // namespace
