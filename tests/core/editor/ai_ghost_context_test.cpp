// The document side of the ghost text: the completion's context (list and task prefixes, at
// most five blocks, the caret block cut at the caret), whether the caret ends its line, the
// writing actions' context before the caret, and the accepted suggestion as one undo step.
#include "formatting_fixture.h"

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// Shares its name with the class under test, so inside the test bodies the bare name means this
// fixture. That is why the static call for the prefixes has to be written zd::GhostContext.
class GhostContext : public FormattingFixture {};

// The empty metadata map is passed only to reach the indent parameter behind it. The same goes for
// the bullet helper.
DocumentNodePtr ghOrdered(const QString &id, const QString &text, int indent = 0) {
    return std::make_shared<ListItemNode>(id, ListItemType::ordered, AttributedText(text), QVariantMap{}, indent);
}
DocumentNodePtr ghBullet(const QString &id, const QString &text, int indent = 0) {
    return std::make_shared<ListItemNode>(id, ListItemType::unordered, AttributedText(text), QVariantMap{}, indent);
}
DocumentNodePtr ghTask(const QString &id, const QString &text, bool done) {
    return std::make_shared<TaskNode>(id, AttributedText(text), done);
}
DocumentNodePtr ghPara(const QString &id, const QString &text) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text));
}
DocumentNodePtr ghRule(const QString &id) {
    return std::make_shared<HorizontalRuleNode>(id);
}

// The prefix is computed from the node alone, so no document is opened here. Each indent level
// adds two spaces before the marker: indent 2 on an ordered item gives four spaces and then "1. ".
// A paragraph gives an empty prefix, and a task's done flag decides between "[ ]" and "[x]".
TEST_F(GhostContext, LinePrefixesOfTasksAndListItems) {
    struct Case {
        const char *name;
        DocumentNodePtr node;
        QString prefix;
    };
    const std::vector<Case> cases{
        {"open task", ghTask("t", "a", false), "- [ ] "},
        {"done task", ghTask("t", "a", true), "- [x] "},
        {"ordered item indented twice", ghOrdered("o", "a", 2), "    1. "},
        {"bullet item", ghBullet("b", "a"), "- "},
        {"bullet item indented once", ghBullet("b", "a", 1), "  - "},
        {"paragraph", ghPara("p", "a"), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zd::GhostContext::ghostContextLinePrefix(c.node), c.prefix) << c.name;
}

TEST_F(GhostContext, ContextTakesFiveBlocksWithPrefixesAndCutsTheCaretBlockAtTheCaret) {
    openNodes({ghPara("p0", "too far"), ghPara("p1", "Intro"), ghTask("t0", "buy milk", false), ghTask("t1", "call mum", true),
               ghRule("hr"), ghOrdered("o0", "nested step", 2), ghPara("p2", "Now I write more")});
    // p2 is at index 6: blocks 2..6 count, the rule is skipped, p0 and p1 are too far back.
    EXPECT_EQ(state.ghost().getGhostTextContext(at("p2", 11)),
              QStringLiteral("- [ ] buy milk\n- [x] call mum\n    1. nested step\nNow I write"));
    // The caret offset is clamped to the text.
    EXPECT_EQ(state.ghost().getGhostTextContext(at("p1", 99)), QStringLiteral("too far\nIntro"));
    // An unknown block id gives an empty context and no failure.
    EXPECT_EQ(state.ghost().getGhostTextContext(at("gone", 0)), QString());
}

// What counts is all the text after the caret, not just the next character. At offset 4 of "word
// tail" a space follows, but "tail" comes after it, so the answer is false. At offset 4 of "ends
// " only three spaces remain, so it is true.
TEST_F(GhostContext, TheCaretEndsItsLineOnlyBeforeWhiteSpace) {
    // The diagram kind is what makes this paragraph edit-guarded. It has ordinary text, so its end
    // can be addressed with a normal text offset.
    auto guarded = std::make_shared<ParagraphNode>("g", AttributedText("fixed"),
                                                   QVariantMap{{QStringLiteral("qxBlockType"), QStringLiteral("diagram")}});
    openNodes({ghPara("p0", "word tail"), ghPara("p1", "ends   "), guarded, ghPara("p2", "x")});
    struct Case {
        const char *name;
        DocumentPosition caret;
        bool atEnd;
    };
    const std::vector<Case> cases{
        {"in the middle of a word followed by more text", at("p0", 2), false},
        {"before a space and more text", at("p0", 4), false},
        {"at the end", at("p0", 9), true},
        {"past the end", at("p0", 40), true},
        {"only spaces follow", at("p1", 4), true},
        {"not a text position", DocumentPosition("p2", UpstreamDownstreamNodePosition::downstream()), true},
        {"a block that is gone", at("none", 0), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(state.ghost().isCaretAtLineOrParagraphEnd(c.caret), c.atEnd) << c.name;
    // Checked first so that the next expectation means something: offset 5 is the end of "fixed",
    // which would count as a line end in an unguarded paragraph. Only the guard turns the answer
    // to false.
    ASSERT_TRUE(EditGuards::isEditGuardedNode(node("g")));
    EXPECT_FALSE(state.ghost().isCaretAtLineOrParagraphEnd(at("g", 5))) << "an edit-guarded block, caret at its end";
}

// Differs from the ghost text's context in three ways: the window holds six blocks instead of
// five, the caret block is not cut at offset 3, and the task appears as plain "three" without its
// "- [ ] " prefix.
TEST_F(GhostContext, ContextBeforeTheCursorIsTheCaretBlockAndFiveBeforeItWhole) {
    openNodes({ghPara("p0", "zero"), ghPara("p1", "one"), ghPara("p2", ""), ghRule("hr"), ghTask("t", "three", false),
               ghPara("p4", "four"), ghPara("p5", "five"), ghPara("p6", "six and more")});
    // p6 is at index 7: blocks 2..7, the empty one and the rule give nothing, the caret block is whole.
    EXPECT_EQ(state.ghost().getContextBeforeCursor(DocumentSelection::collapsed(at("p6", 3))),
              QStringLiteral("three\nfour\nfive\nsix and more"));
    // Near the top of the document the window simply gets shorter: p1 has one block before it.
    EXPECT_EQ(state.ghost().getContextBeforeCursor(DocumentSelection::collapsed(at("p1", 0))), QStringLiteral("zero\none"));
    EXPECT_EQ(state.ghost().getContextBeforeCursor(DocumentSelection::collapsed(at("gone", 0))), QString());
}

TEST_F(GhostContext, AcceptInsertsOneLineAtTheCaretAsOneUndoStep) {
    openNodes({ghPara("p0", "Start"), ghPara("p1", "next")});
    caret("p0", 5);
    // Read after the caret is placed, so that only the accepted suggestion can account for the one
    // extra step.
    const size_t undoBefore = state.history().undoStack().size();
    ASSERT_TRUE(state.ghost().acceptGhostText(QStringLiteral("Hello\nworld\r\nagain")));
    EXPECT_EQ(textOf("p0"), QStringLiteral("StartHello world again"));
    // The line feed and the CR LF pair each become a single space, so 17 characters go in. The
    // caret lands behind them at 5 + 17 = 22.
    EXPECT_EQ(*selection(), DocumentSelection::collapsed(at("p0", 22)));
    EXPECT_EQ(state.history().undoStack().size(), undoBefore + 1);
    EXPECT_FALSE(emitted.empty()) << "the draft is written at once";
    state.history().undo();
    EXPECT_EQ(textOf("p0"), QStringLiteral("Start"));
    EXPECT_EQ(textOf("p1"), QStringLiteral("next"));
}

// Two separate refusals, both reported by a false return: text made only of white space at a valid
// caret, and usable text while a range is selected. The final text check covers both calls.
TEST_F(GhostContext, AcceptDoesNothingForBlankTextOrASelection) {
    openNodes({ghPara("p0", "Start")});
    caret("p0", 5);
    EXPECT_FALSE(state.ghost().acceptGhostText(QStringLiteral(" \n ")));
    select("p0", 0, "p0", 5);
    EXPECT_FALSE(state.ghost().acceptGhostText(QStringLiteral("more")));
    EXPECT_EQ(textOf("p0"), QStringLiteral("Start"));
}

// Each text block is closed by its own line feed, so the empty paragraph still adds one, unlike in
// getContextBeforeCursor, where empty blocks vanish. The rule adds nothing and the task has no
// prefix.
TEST_F(GhostContext, AnExtractionReadsEveryTextBlockOnItsOwnLine) {
    openNodes({ghPara("p0", "Title line"), ghRule("hr"), ghTask("t", "do it", false), ghPara("p1", "")});
    EXPECT_EQ(state.ghost().aiExtractionInputText(), QStringLiteral("Title line\n") + "do it\n" + "\n");
}

} // namespace
