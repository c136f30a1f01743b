// Inline styles toggled on selections and on the typing style through the edit pipeline, the
// caret's formatting report and the styles shown by the toolbars.
#include "formatting_fixture.h"

#include "core/editor/task_registries.h"

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

class Inline : public FormattingFixture {};

// from is the selection's base and to its extent, so from may be the larger. Spans in the expected
// dump have inclusive ends: selecting 0 to 5 gives bold 0-4.
struct ToggleCase {
    const char *name;
    AttributedText start;
    int from, to; // selection inside p0
    QString expected;
};

TEST_F(Inline, ToggleOnSelectionTable) {
    const AttributionPtr b = named("bold");
    // The style is removed just when every selected character has it. With bold on 0-2 and 0 to 5
    // selected, characters 3 and 4 are plain, so bold is added throughout; with bold on 0-10 and 2
    // to 4 selected, characters 2 and 3 lose it and two runs remain.
    const std::vector<ToggleCase> cases = {
        {"plain becomes bold", AttributedText("hello world"), 0, 5, R"("hello world" {bold 0-4})"},
        {"bold throughout loses bold", styledText("hello world", {{b, 0, 4}}), 0, 5, R"("hello world")"},
        {"one plain char makes all bold", styledText("hello world", {{b, 0, 2}}), 0, 5, R"("hello world" {bold 0-4})"},
        {"bold inside a longer run is cut out", styledText("hello world", {{b, 0, 10}}), 2, 4,
         R"("hello world" {bold 0-1, bold 4-10})"},
        {"backwards selection", AttributedText("hello world"), 11, 6, R"("hello world" {bold 6-10})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openNodes({para("p0", c.start), para("p1", AttributedText("tail"))});
        select("p0", c.from, "p0", c.to);
        state.inlineFormatting().toggleInlineAttribution(b);
        EXPECT_EQ(dumpText(textAt("p0")), c.expected);
        ASSERT_TRUE(state.input().lastFormattingEditAt());
        // The selection still names the same characters.
        EXPECT_EQ(selection()->base(), at("p0", c.from));
        EXPECT_EQ(selection()->extent(), at("p0", c.to));
        // A single undo has to restore the starting spans exactly, including a run that the toggle
        // split in two.
        state.history().undo();
        EXPECT_EQ(dumpText(textAt("p0")), dumpText(c.start));
    }
}

TEST_F(Inline, SelectionOverSeveralBlocksPassesNonTextBlocksAndEndAtZero) {
    openNodes({para("p0", AttributedText("alpha")), std::make_shared<ImageNode>("img", "x.png"),
               std::make_shared<ListItemNode>("l1", ListItemType::unordered, AttributedText("item")),
               para("e", AttributedText("")), para("p4", AttributedText("untouched"))});
    // The range starts inside "alpha" and ends before the first character of p4, so p4 contributes
    // nothing. The image is passed over and the empty paragraph gains no span.
    select("p0", 2, "p4", 0);
    state.inlineFormatting().toggleInlineAttribution(B);
    EXPECT_EQ(dumpText(textAt("p0")), R"("alpha" {bold 2-4})");
    EXPECT_EQ(dumpText(textAt("l1")), R"("item" {bold 0-3})");
    EXPECT_EQ(dumpText(textAt("e")), R"("")");
    EXPECT_EQ(dumpText(textAt("p4")), R"("untouched")");
    EXPECT_TRUE(nodeAs<ImageNode>(node("img")));
    // One undo takes the whole toggle back.
    state.history().undo();
    EXPECT_EQ(dumpText(textAt("p0")), R"("alpha")");
    EXPECT_EQ(dumpText(textAt("l1")), R"("item")");
}

TEST_F(Inline, CollapsedToggleReadsTheTextNotTheTypingStyle) {
    openNodes({para("p0", styledText("abcdef", {{B, 0, 2}}))});
    // The character before the caret is plain, so the toggle asks for bold. The typing style is
    // bold by the second call, but the decision is again made from the text, so bold stays on
    // instead of flipping off.
    caret("p0", 6);
    state.inlineFormatting().toggleInlineAttribution(B);
    EXPECT_EQ(typing(), "bold");
    state.inlineFormatting().toggleInlineAttribution(B);
    EXPECT_EQ(typing(), "bold"); // same text before the caret, same answer
    caret("p0", 3);              // behind the bold run
    EXPECT_EQ(typing(), "bold");
    // Here the character before the caret is bold, so the same call takes bold out of the typing
    // style.
    state.inlineFormatting().toggleInlineAttribution(B);
    EXPECT_EQ(typing(), "");
    EXPECT_EQ(dumpText(textAt("p0")), R"("abcdef" {bold 0-2})"); // the text never changes
    // Inline code survives the toggle filter; a colour does not.
    openNodes({para("p0", styledText("ab", {{folivane::makeAttribution<TextColorAttribution>("#ff0000"), 0, 1}}))});
    caret("p0", 2);
    state.inlineFormatting().toggleInlineAttribution(named("inline_code"));
    EXPECT_EQ(typing(), "inline_code");
}

TEST_F(Inline, ColorToggle) {
    const auto red = folivane::makeAttribution<TextColorAttribution>("#ff0000");
    const auto blue = folivane::makeAttribution<TextColorAttribution>("#0000ff");
    // Gives the colour of one character, or "-" for none, so several characters can be compared as
    // one joined string.
    const auto colorAt = [&](int i) -> QString {
        for (const auto &a : textAt("p0").getAllAttributionsAt(i))
            if (auto c = attrAs<TextColorAttribution>(a))
                return c->color();
        return "-";
    };
    // Red throughout, red asked: the colour goes.
    openNodes({para("p0", styledText("abcd", {{red, 0, 3}}))});
    select("p0", 0, "p0", 4);
    state.inlineFormatting().toggleColorAttribution(red);
    EXPECT_EQ(colorAt(0) + colorAt(3), "--");
    // Partly red, partly blue, partly plain: red throughout, no blue left.
    openNodes({para("p0", styledText("abcdef", {{red, 0, 1}, {blue, 2, 3}}))});
    select("p0", 0, "p0", 6);
    // Red is not on every character, so the toggle applies it everywhere, and it replaces blue
    // because a character carries one colour.
    state.inlineFormatting().toggleColorAttribution(red);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(colorAt(i), "#ff0000") << i;
    state.history().undo(); // one step back to the two colours
    // Characters 0, 2 and 4 sample the red, blue and plain parts in turn.
    EXPECT_EQ(colorAt(0) + colorAt(2) + colorAt(4), "#ff0000#0000ff-");
    // Collapsed behind red: red takes the colour out, blue replaces it; the text is unchanged.
    openNodes({para("p0", styledText("ab", {{red, 0, 1}, {B, 0, 1}}))});
    caret("p0", 2);
    // The text before the caret is red and bold; asking for red leaves bold alone. The blue toggle
    // after it starts from that same text, so blue takes red's place and bold is kept.
    state.inlineFormatting().toggleColorAttribution(red);
    EXPECT_EQ(typing(), "bold");
    state.inlineFormatting().toggleColorAttribution(blue);
    // The typing style is listed in sorted order, where the colour's text comes ahead of "bold".
    EXPECT_EQ(typing(), blue->toString() + ",bold");
    EXPECT_EQ(colorAt(0), "#ff0000");
}

TEST_F(Inline, RemoveAttributionOfTypeAtCaretTakesTheWholeRun) {
    const auto red = folivane::makeAttribution<TextColorAttribution>("#ff0000");
    // The red run covers characters 2 to 4. Caret 3 lies within it and caret 5 touches its end;
    // both must remove the whole run.
    for (const int caretAt : {3, 5}) { // inside the run, right after it
        SCOPED_TRACE(caretAt);
        openNodes({para("p0", styledText("ab cde fg", {{red, 2, 4}, {folivane::makeAttribution<TextColorAttribution>("#00ff00"), 7, 8}}))});
        caret("p0", caretAt);
        // The argument is matched by its type, not by its colour. At a caret the reach is the run
        // the caret touches, which is why green on 7-8 survives although it is of the same type.
        state.inlineFormatting().removeAttributionOfType(folivane::makeAttribution<TextColorAttribution>(""));
        int colored = 0;
        for (int i = 0; i < 9; ++i)
            for (const auto &a : textAt("p0").getAllAttributionsAt(i))
                colored += attrAs<TextColorAttribution>(a) ? 1 : 0;
        EXPECT_EQ(colored, 2); // only the green run is left
    }
    // Over a selection only the selected part loses it.
    openNodes({para("p0", styledText("abcdef", {{red, 0, 5}}))});
    // Selecting 2 to 4 takes in characters 2 and 3, so the run is split and red remains on 0-1 and
    // 4-5.
    select("p0", 2, "p0", 4);
    state.inlineFormatting().removeAttributionOfType(folivane::makeAttribution<TextColorAttribution>(""));
    EXPECT_TRUE(textAt("p0").hasAttributionAt(1, red));
    EXPECT_FALSE(textAt("p0").hasAttributionAt(2, red));
    EXPECT_TRUE(textAt("p0").hasAttributionAt(4, red));
}

// The two styles exclude each other: putting superscript on all four characters removes subscript
// from the middle two. The second call finds superscript throughout and removes it.
TEST_F(Inline, SuperscriptOverPartlySubscriptText) {
    const auto sup = named("superscript"), sub = named("subscript");
    openNodes({para("p0", styledText("abcd", {{sub, 1, 2}}))});
    select("p0", 0, "p0", 4);
    state.inlineFormatting().toggleSuperSubscript(true);
    EXPECT_EQ(dumpText(textAt("p0")), R"("abcd" {superscript 0-3})");
    state.inlineFormatting().toggleSuperSubscript(true);
    EXPECT_EQ(dumpText(textAt("p0")), R"("abcd")");
    // At a caret the typing style switches between the two.
    openNodes({para("p0", styledText("ab", {{sup, 0, 1}}))});
    caret("p0", 2);
    // The flag chooses subscript here. The superscript read from the text before the caret is
    // dropped from the typing style, not kept beside it.
    state.inlineFormatting().toggleSuperSubscript(false);
    EXPECT_EQ(typing(), "subscript");
}

// Covers both branches: a caret gives a hint and changes nothing, while a range clears inline
// styles per character and block formats per block.
TEST_F(Inline, ClearFormatting) {
    std::vector<QString> toasts;
    state.formattingHooks.showToast = [&](const QString &t) { toasts.push_back(t); };
    QVariantMap quote{{"blockType", "blockquote"}};
    openNodes({para("h", styledText("Head", {{named("h2_body"), 0, 3}, {B, 0, 3}}), {{"qxHeadingLevel", 2}}),
               para("q", styledText("quoted", {{I, 0, 5}}), quote),
               std::make_shared<TaskNode>("t", styledText("task", {{B, 0, 3}}), false),
               std::make_shared<ListItemNode>("l", ListItemType::ordered, AttributedText("item")),
               para("p", styledText("plain", {{B, 0, 4}}))});
    // The reminder is stored under the task's id. It is set here so the test can see it go when
    // the task becomes a paragraph.
    state.listTasks().setTaskReminder("t", TaskReminderData{123, 5});
    caret("p", 2);
    const auto before = dump("p");
    state.inlineFormatting().clearInlineFormatting();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0], QStringLiteral("Select text to clear formatting"));
    EXPECT_EQ(dump("p"), before);

    // The range starts in the middle of "Head" and ends in the middle of "plain". Bold survives on
    // the unselected parts, 0-1 and 2-4, but the heading goes from the whole first block, as a
    // block format cannot be cleared in part.
    select("h", 2, "p", 2);
    state.inlineFormatting().clearInlineFormatting();
    EXPECT_EQ(dump("h"), dumpNode(para("h", styledText("Head", {{B, 0, 1}}))));
    EXPECT_EQ(dump("q"), dumpNode(para("q", AttributedText("quoted"))));
    // The task, like the quote and the list item, turns into a plain paragraph with the same id,
    // so it can still be looked up by that id.
    EXPECT_EQ(dump("t"), dumpNode(para("t", AttributedText("task"))));
    EXPECT_EQ(dump("l"), dumpNode(para("l", AttributedText("item"))));
    EXPECT_EQ(dumpText(textAt("p")), R"("plain" {bold 2-4})");
    EXPECT_FALSE(state.listTasks().getTaskReminder("t"));
    // The undo must bring back block types too, not just spans; the ordered list item stands for
    // them.
    state.history().undo();
    EXPECT_TRUE(dumpNode(node("l")).contains(QStringLiteral("list.ordered")));
}

TEST_F(Inline, TypingStyleFollowsTheCaret) {
    const auto link = folivane::makeAttribution<WikiLinkAttribution>("Other");
    // The link covers characters 4 to 8, "Other", and bold the whole text, so carets 6 and 9
    // differ in the link alone.
    openNodes({para("p0", styledText("see Other now", {{link, 4, 8}, {B, 0, 12}})),
               para("h", styledText("Title", {{named("h2_body"), 0, 4}}), {{"qxHeadingLevel", 2}}),
               para("c", styledText("code", {{named("inline_code"), 0, 3}})), para("e", AttributedText(""))});
    caret("p0", 6);
    EXPECT_EQ(typing(), "bold,wiki(Other)"); // inside the link: typing continues it
    caret("p0", 9);
    EXPECT_EQ(typing(), "bold"); // right after its last character: no link
    caret("h", 3);
    EXPECT_EQ(typing(), "h2_body");
    // The caret comes straight from the heading, so this checks that the heading's marker does not
    // linger in the typing style.
    caret("p0", 2);
    EXPECT_EQ(typing(), "bold"); // heading markers leave in a plain paragraph
    caret("c", 2);
    EXPECT_EQ(typing(), ""); // inline code is not kept by caret moves
    // The styles are put into the typing style directly, because the empty block visited next has
    // no character to take them from. Bold must be cleared there and math_inline must stay.
    state.composer()->preferences().addStyles({B, named("math_inline")});
    caret("e", 0);
    EXPECT_EQ(typing(), "math_inline"); // an empty block clears inline styles only
}

TEST_F(Inline, FormattingReport) {
    std::vector<WysActiveFormatting> reports;
    // Reports are collected through the hook and the checks read the last one, so the number of
    // reports an action sends is left open.
    state.formattingHooks.syncActiveFormatting = [&](const WysActiveFormatting &f) { reports.push_back(f); };
    openNodes({para("p0", styledText("abcd", {{I, 0, 1}})),
               para("h", styledText("Head", {{named("h3_body"), 0, 3}}), {{"qxHeadingLevel", 3}}),
               std::make_shared<ListItemNode>("l", ListItemType::ordered, styledText("xy", {{B, 0, 1}}))});
    caret("p0", 2);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().italic);
    // A plain paragraph reports level 0, whereas the list item at the end reports no level at all.
    EXPECT_EQ(reports.back().headingLevel, 0);
    // A collapsed caret with a typing style reports the typing style.
    state.inlineFormatting().toggleInlineAttribution(B);
    EXPECT_TRUE(reports.back().bold);
    EXPECT_TRUE(reports.back().italic);
    // The selection covers an italic character and a plain one. The report follows the character
    // before the extent, character 2, so italic is off.
    select("p0", 1, "p0", 3); // the character before the extent: plain
    EXPECT_FALSE(reports.back().italic);
    caret("h", 2);
    EXPECT_EQ(reports.back().headingLevel, 3);
    caret("l", 2);
    EXPECT_TRUE(reports.back().bold);
    EXPECT_FALSE(reports.back().headingLevel.has_value());
}

TEST_F(Inline, TableCellReportAndCellFormatter) {
    std::vector<TableNode::Row> rows = {{styledText("bold", {{B, 0, 3}}), AttributedText("=A1"), AttributedText("")}};
    openNodes({para("p0", AttributedText("x")), std::make_shared<TableNode>("tb", rows)});
    // The hook captures this variable by reference, so assigning it below moves the active cell
    // without installing the hook again.
    std::optional<ActiveTableCell> active = ActiveTableCell{"tb", 0, 0};
    std::vector<QString> formatted;
    state.formattingHooks.activeTableCell = [&] { return active; };
    // Returning true tells the caller that the cell formatter took the request; the list records
    // which table and style it was asked for.
    state.formattingHooks.cellFormatter = [&](const QString &id, const AttributionPtr &a) -> std::optional<bool> {
        formatted.push_back(id + ":" + a->id());
        return true;
    };
    const auto tableNode = node("tb");
    EXPECT_TRUE(state.inlineFormatting().activeCellFormatting(tableNode).bold);
    EXPECT_TRUE(state.inlineFormatting().activeCellFormatting(tableNode).inTableCell);
    // Formula, empty and out-of-range cells share one answer, the empty table report. The table
    // has a single row, so row 3 lies outside and must not be read.
    active = ActiveTableCell{"tb", 0, 1}; // a formula
    EXPECT_EQ(state.inlineFormatting().activeCellFormatting(tableNode), WysActiveFormatting::emptyTable());
    active = ActiveTableCell{"tb", 0, 2}; // empty
    EXPECT_EQ(state.inlineFormatting().activeCellFormatting(tableNode), WysActiveFormatting::emptyTable());
    active = ActiveTableCell{"tb", 3, 0}; // outside
    EXPECT_EQ(state.inlineFormatting().activeCellFormatting(tableNode), WysActiveFormatting::emptyTable());
    active = ActiveTableCell{"tb", 0, 0};
    // The selection rests on the table node itself, not on text in it. The toggle therefore has to
    // go to the cell formatter, which receives the table's id and the style.
    state.composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition("tb", UpstreamDownstreamNodePosition::upstream())));
    state.inlineFormatting().toggleInlineAttribution(B);
    EXPECT_EQ(formatted, std::vector<QString>{"tb:bold"});
}

TEST_F(Inline, StylesAndFormatAtCursor) {
    // The spans are staggered so that each caret reads a different mix: character 0 has the
    // highlight alone, while character 3 has all four styles.
    openNodes({para("p0", styledText("abcd", {{folivane::makeAttribution<HighlightAttribution>("#ffee00"), 0, 3},
                                              {folivane::makeAttribution<TextColorAttribution>("#123456"), 2, 3},
                                              {folivane::makeAttribution<FontScaleAttribution>(1.5), 3, 3},
                                              {B, 3, 3}}),
                    {{"qxHeadingLevel", 1}}),
               std::make_shared<ListItemNode>("l", ListItemType::ordered, AttributedText("x"), QVariantMap{}, 2)});
    caret("p0", 4);
    const ActiveInlineStyles s = state.inlineFormatting().getActiveStylesAtSelection();
    // Colours are reported without the leading "#" that the attributions were made with.
    EXPECT_EQ(s.highlight, QStringLiteral("ffee00"));
    EXPECT_EQ(s.textColor, QStringLiteral("123456"));
    EXPECT_EQ(s.fontSize, 1.5);
    // Caret 1 reads character 0, which lies before the coloured part.
    caret("p0", 1);
    EXPECT_FALSE(state.inlineFormatting().getActiveStylesAtSelection().textColor);
    // At the end of the text the last character is read.
    caret("p0", 4);
    const FormatCapture f = state.inlineFormatting().getFormatAtCursor();
    ASSERT_TRUE(f.block);
    EXPECT_EQ(f.block->nodeType, QStringLiteral("paragraph"));
    EXPECT_EQ(f.block->headingLevel, 1);
    EXPECT_TRUE(f.inlineStyles.contains(B));
    EXPECT_EQ(f.inlineStyles.size(), 4);
    // Offset 0 has no character before it; the block's list type and indent are still captured.
    caret("l", 0);
    const FormatCapture g = state.inlineFormatting().getFormatAtCursor();
    EXPECT_EQ(g.block->listType, QStringLiteral("ordered"));
    EXPECT_EQ(g.block->indent, 2);
}

// The level can come from a header style on the text or from the block's metadata. A fractional
// number is cut, so 2.7 gives 2, and a level stored as a string is ignored.
TEST(InlineStatics, HeadingLevelHiddenSetAndInlineStyleScan) {
    EXPECT_EQ(InlineFormatting::headingLevelOf(para("a", styledText("x", {{named("h4_body"), 0, 0}}))), 4);
    EXPECT_EQ(InlineFormatting::headingLevelOf(para("a", AttributedText("x"), {{"qxHeadingLevel", 2.7}})), 2);
    EXPECT_EQ(InlineFormatting::headingLevelOf(para("a", AttributedText("x"), {{"qxHeadingLevel", "2"}})), std::nullopt);
    EXPECT_EQ(InlineFormatting::headingLevelOf(para("a", AttributedText("x"))), std::nullopt);
    // The size is fixed here, so adding or removing a hidden attribution means updating this
    // number.
    EXPECT_EQ(InlineFormatting::hiddenAttributions().size(), 14u);
    EXPECT_TRUE(InlineFormatting::hiddenAttributions().front()->sameAs(*InlineFormatting::wikiSyntaxAttr()));
    // The scan is a quick test for markup characters: an opening bracket that is never closed is
    // enough for a yes.
    EXPECT_TRUE(InlineFormatting::hasInlineStyles("a [link"));
    EXPECT_FALSE(InlineFormatting::hasInlineStyles("plain words"));
}

} // namespace
