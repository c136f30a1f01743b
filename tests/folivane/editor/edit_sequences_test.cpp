// Edit sequences through the default editor, checked as whole states: the document with its
// selection and composing region, the change lists document listeners receive per
// transaction, and the selection/composing events the composer receives.

#include "editor_harness.h"

#include <gtest/gtest.h>

#include "qstring_printer.h"

using namespace folivane;
using namespace folivane::testing;

namespace {

// One row of the table. The last three fields are checks that a row can switch off: a null
// expected string or an unset optional skips the comparison, while an empty QStringList is a real
// check that nothing was logged.
struct EditCase {
    const char *name;
    // A line per node, written as type#id, metadata, a colon and the text. A bar is the caret; "["
    // is where a selection starts and "]" where it ends, so "]" comes first in a backward
    // selection. In text, "<" and ">" enclose the composing region. Styles follow in braces with
    // inclusive ends: "ab {bold 0-1}" is bold throughout.
    QString start;
    std::function<void(Harness &)> steps;
    // Uses the same notation as start, so a row reads as before and after. Rows whose new nodes
    // get ids that cannot be known in advance pass QString() and do their checks inside steps.
    QString expected;
    // Holds one entry per transaction, with its events joined by " | " in order. Typing "cd" gives
    // two entries, one per character. Deleting across paragraphs a, b and c gives one: b is
    // removed, both ends are trimmed, the rest of c is inserted into a, and c is removed last. A
    // change in that order breaks the rows even if the final document is the same.
    std::optional<QStringList> documentLogs = std::nullopt;
    // Also one entry per transaction, with events separated by spaces. A transaction that causes
    // no composer event still counts, as an empty string; switching bold on and off over a
    // selection therefore expects two empty strings.
    std::optional<QStringList> composerEvents = std::nullopt;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe the
// parameter. Without it, a failure would show the struct as raw bytes instead of the row name.
void PrintTo(const EditCase &c, std::ostream *os) { *os << c.name; }

class EditSequences : public ::testing::TestWithParam<EditCase> {};

// Every row gets its own Harness, so no document, log or clipboard content carries over from one
// row to the next. The state is compared once, after all steps; rows that care about a state in
// between call dump() themselves.
TEST_P(EditSequences, EndsInTheExpectedState) {
    const EditCase &c = GetParam();
    Harness h(c.start);
    // An ASSERT that fails inside steps returns from that lambda alone. The comparisons below
    // still run, so one broken row can report several failures.
    c.steps(h);
    // Tests for null, not for empty: QString() skips the check, whereas "" would be compared like
    // any other text.
    if (!c.expected.isNull()) {
        EXPECT_EQ(h.dump(), c.expected);
    }
    if (c.documentLogs) {
        EXPECT_EQ(h.documentLogs, *c.documentLogs);
    }
    if (c.composerEvents) {
        EXPECT_EQ(h.recorder->transactions, *c.composerEvents);
    }
}

auto bold() { return AttributionSet{Attributions::bold()}; }

// Rows with isDeletable=false show how deletion treats protected nodes. With a: x[y, then i, m, r,
// k, then c: z]w, where i, r and k are protected, m goes, y and z are cut, w moves up into a, and
// c is removed; i, r and k stay in order. If the selection covers the start node from its first
// character, that node goes instead, and the rest of the end node stays behind the protected one.
// If nothing else would be left, one empty paragraph remains.
const EditCase cases[] = {
    // ---- typing
    {"TypingAppendsAndMovesTheCaret", "paragraph#p: ab|", [](Harness &h) { h.type("cd"); }, "paragraph#p: abcd|",
     QStringList{"TextInsertionEvent ('p' - 2 -> 'c')", "TextInsertionEvent ('p' - 3 -> 'd')"},
     QStringList{"selection:insertContent", "selection:insertContent"}},
    {"TypingReplacesTheZeroWidthPlaceholder", "paragraph#p: |\\u200B", [](Harness &h) { h.type("x"); },
     "paragraph#p: x|"},
    {"TypingAfterThePlaceholderKeepsIt", "paragraph#p: \\u200B|", [](Harness &h) { h.type("x"); },
     "paragraph#p: \\u200Bx|"},
    {"ProtectedLookalikeOfThePlaceholderIsKept", "paragraph#p isDeletable=true: |\\u200B",
     [](Harness &h) { h.type("x"); }, "paragraph#p isDeletable=true: x|\\u200B"},
    {"TypingOverASelectionAcrossNodes", "paragraph#a: a[b\nparagraph#b: c]d", [](Harness &h) { h.type("X"); },
     "paragraph#a: aX|d"},
    {"TypingOverASelectionEndingOnAnImageKeepsTheCaretInText", "paragraph#a: a[b\nimage#i: <u>]",
     [](Harness &h) { h.type("X"); }, "paragraph#a: aX|"},
    {"TypingWhenTheCaretLandsOnABlockOpensAParagraph", "image#i: <u>[\nparagraph#a: a]b",
     [](Harness &h) {
         // The selection runs from the lower edge of the image to just after "a". Deleting it
         // leaves the caret on the image, which cannot hold text, so the X needs a new paragraph
         // between the image and the remaining "b".
         h.type("X");
         ASSERT_EQ(h.document->nodeCount(), 3);
         // The new paragraph has a generated id, so it is read back and built into the expected
         // text here. The count check above keeps getNodeAt(1) from being used when no paragraph
         // was added.
         const QString id = h.document->getNodeAt(1)->id();
         EXPECT_EQ(h.dump(), "image#i: <u>\nparagraph#" + id + ": X|\nparagraph#a: b");
     },
     QString()},
    {"SurrogatePairTypedAsOneCharacter", "paragraph#p: a|", [](Harness &h) { h.type(QString::fromUtf8("😀b")); },
     QString::fromUtf8("paragraph#p: a😀b|")},

    // ---- splitting
    {"EnterSplitsAParagraph", "paragraph#p: ab|cd", [](Harness &h) { h.enter(); }, "paragraph#p: ab\nparagraph#n: |cd",
     QStringList{"NodeChangeEvent (p) | NodeInsertedEvent (n)"}, QStringList{"selection:insertContent composing"}},
    {"EnterAtStartKeepsMetadataOnBothHalves", "paragraph#p blockType=header1: |Title", [](Harness &h) { h.enter(); },
     "paragraph#p blockType=header1: \nparagraph#n blockType=header1: |Title"},
    {"EnterAtEndOfHeaderGivesAPlainParagraph", "paragraph#p blockType=header1: Title|", [](Harness &h) { h.enter(); },
     "paragraph#p blockType=header1: Title\nparagraph#n: |"},
    {"EnterAtEndCarriesBoldButNotOtherStyles", "paragraph#p: ab| {bold 0-1, code 0-1}",
     [](Harness &h) {
         // The new paragraph is empty and has no spans to show, so one more character is typed to
         // reveal what was carried over. It comes out bold but without code.
         h.enter();
         h.type("c");
     },
     "paragraph#p: ab {bold 0-1, code 0-1}\nparagraph#n: c| {bold 0-0}"},
    {"EnterClearsTheComposingRegion", "paragraph#p: <ab|>", [](Harness &h) { h.enter(); },
     "paragraph#p: ab\nparagraph#n: |"},
    {"EnterWithSelectionDeletesThenSplits", "paragraph#p: a[bc]d", [](Harness &h) { h.enter(); },
     "paragraph#p: a\nparagraph#n: |d",
     QStringList{"TextDeletedEvent ('p' - 1 -> 'bc') | NodeChangeEvent (p) | NodeInsertedEvent (n)"}},
    {"EnterAcrossAProtectedNodeDoesNothing", "paragraph#a: a[b\nparagraph#b isDeletable=false: x]y",
     [](Harness &h) { h.enter(); }, "paragraph#a: a[b\nparagraph#b isDeletable=false: x]y", QStringList{}},
    {"EnterOnImageEdges", "paragraph#a: x\nimage#i: |<u>",
     [](Harness &h) {
         // On the upper edge the new paragraph goes above the image. Explicit ids keep the two new
         // nodes apart; without an argument the new node is called n, as the other rows show.
         h.enter("up");
         // The second half needs the caret on the lower edge, so it is placed there by a request
         // instead of relying on where the first Enter left it. The next paragraph then opens
         // below the image and takes the caret.
         h.editor->execute(std::make_shared<ChangeSelectionRequest>(
             DocumentSelection::collapsed({"i", UpstreamDownstreamNodePosition::downstream()}), SelectionChangeType::placeCaret));
         h.enter("down");
     },
     "paragraph#a: x\nparagraph#up: \nimage#i: <u>\nparagraph#down: |"},
    {"EnterInCodeBlock", "paragraph#c blockType=code: a|b",
     [](Harness &h) {
         // Enter does not split a code block the way it splits a paragraph. After both presses
         // "ab" is whole again in the block, and the caret stands in an empty paragraph below; an
         // ordinary split would have carried "b" down.
         h.enter();
         h.enter();
     },
     "paragraph#c blockType=code: ab\nparagraph#n: |"},

    // ---- lists and tasks
    {"EnterSplitsAListItem", "listItem.ordered#l indent=1: ab|cd", [](Harness &h) { h.enter(); },
     "listItem.ordered#l indent=1: ab\nlistItem.ordered#n indent=1: |cd",
     QStringList{"NodeChangeEvent (l) | NodeInsertedEvent (n)"}, QStringList{"selection:insertContent"}},
    {"EnterOnEmptyListItemEndsTheList", "listItem.unordered#a: x\nlistItem.unordered#l: |",
     [](Harness &h) { h.enter(); }, "listItem.unordered#a: x\nparagraph#l: |"},
    {"BackspaceAtListItemStartUnindentsThenConverts", "listItem.unordered#l indent=1: |ab",
     [](Harness &h) {
         // Backspace at the start takes one step at a time: indent 1 becomes 0 first, and only an
         // item without indent turns into a paragraph. The node keeps its id l through both.
         h.ops->deleteUpstream();
         h.ops->deleteUpstream();
     },
     "paragraph#l: |ab"},
    {"TabIndentsListItemsUpToSix", "listItem.unordered#l indent=5: |ab",
     [](Harness &h) {
         // The first call goes from 5 to 6, the limit. The second must change nothing, and the
         // single NodeChangeEvent expected for the row proves that it does not even log a change.
         h.ops->indentListItem();
         h.ops->indentListItem();
     },
     "listItem.unordered#l indent=6: |ab", QStringList{"NodeChangeEvent (l)"}},
    {"EnterSplitsATaskIntoAFreshTask", "task#t done indent=1: ab|cd", [](Harness &h) { h.enter(); },
     "task#t done indent=1: ab\ntask#n: |cd", QStringList{"NodeChangeEvent (t) | NodeInsertedEvent (n)"},
     QStringList{"selection:pushCaret composing"}},
    {"EnterOnEmptyTaskMakesAParagraph", "task#t: |", [](Harness &h) { h.enter(); }, "paragraph#t: |"},
    {"BackspaceAtTaskStartConvertsFirstThenMerges", "paragraph#a: ab\ntask#t: |cd",
     [](Harness &h) {
         h.ops->deleteUpstream();
         // Checked between the two presses because the first may change just the node type. The
         // text, the id t and the caret stay as they were, and merging is left to the second
         // press.
         EXPECT_EQ(h.dump(), "paragraph#a: ab\nparagraph#t: |cd");
         h.ops->deleteUpstream();
     },
     "paragraph#a: ab|cd"},
    {"DeletingATaskPullsSubtasksBack", "paragraph#p: x\ntask#a: [a\ntask#b indent=1: ]b\ntask#c indent=2: c",
     [](Harness &h) { h.ops->deleteUpstream(); }, "paragraph#p: x\ntask#b: |b\ntask#c indent=1: c"},

    // ---- merging and deleting
    {"BackspaceMergesParagraphs", "paragraph#a: ab\nparagraph#b: |cd", [](Harness &h) { h.ops->deleteUpstream(); },
     "paragraph#a: ab|cd", QStringList{"NodeRemovedEvent (b) | NodeChangeEvent (a)"},
     QStringList{"selection:deleteContent composing"}},
    {"BackspaceAtHeaderStartTurnsItIntoAParagraphFirst", "paragraph#a: ab\nparagraph#b blockType=header2: |cd",
     [](Harness &h) {
         // Same two steps as for a task, but here it is the block type that is dropped first. The
         // log shows them as separate transactions: a change of b alone, then the removal of b
         // together with the change of a.
         h.ops->deleteUpstream();
         EXPECT_EQ(h.dump(), "paragraph#a: ab\nparagraph#b: |cd");
         h.ops->deleteUpstream();
     },
     "paragraph#a: ab|cd", QStringList{"NodeChangeEvent (b)", "NodeRemovedEvent (b) | NodeChangeEvent (a)"}},
    {"BackspaceIntoPlaceholderTakesLowerMetadata", "paragraph#a: \\u200B\nparagraph#b textAlign=center: |abc",
     [](Harness &h) { h.editor->execute(std::make_shared<DeleteUpstreamAtBeginningOfNodeRequest>(h.document->getNodeById("b"))); },
     "paragraph#a textAlign=center: |abc", QStringList{"NodeRemovedEvent (b) | NodeChangeEvent (a)"}},
    {"DeleteAtEndOfPlaceholderPullsTextUp", "paragraph#a: \\u200B|\nparagraph#b: abc",
     [](Harness &h) { h.ops->deleteDownstream(); }, "paragraph#a: |abc"},
    {"BackspaceOverSelectionAcrossThreeParagraphs", "paragraph#a: a[bc\nparagraph#b: def\nparagraph#c: gh]i",
     [](Harness &h) { h.ops->deleteUpstream(); }, "paragraph#a: a|i",
     QStringList{"NodeRemovedEvent (b) | TextDeletedEvent ('a' - 1 -> 'bc') | TextDeletedEvent ('c' - 0 -> 'gh') | "
                 "TextInsertionEvent ('a' - 1 -> 'i') | NodeRemovedEvent (c)"},
     QStringList{"selection:deleteContent"}},
    {"DeletingEverythingLeavesOneEmptyParagraph", "paragraph#a: [abc\nparagraph#b: def]",
     [](Harness &h) { h.ops->deleteUpstream(); }, "paragraph#a: |"},
    // ---- deleting a selection across protected nodes: the surviving end text joins the start
    // node, every protected node stays where it was, untouched
    {"DeletionAcrossAProtectedParagraphJoinsTheEnds",
     "paragraph#a: a[bc\nparagraph#b isDeletable=false: keep\nparagraph#c: gh]i",
     [](Harness &h) { h.ops->deleteUpstream(); }, "paragraph#a: a|i\nparagraph#b isDeletable=false: keep"},
    {"DeletionAcrossAnImageJoinsTheEnds", "paragraph#a: a[bc\nimage#i isDeletable=false: <u>\nparagraph#c: gh]i",
     [](Harness &h) { h.ops->deleteUpstream(); }, "paragraph#a: a|i\nimage#i isDeletable=false: <u>",
     QStringList{"TextDeletedEvent ('a' - 1 -> 'bc') | TextDeletedEvent ('c' - 0 -> 'gh') | "
                 "TextInsertionEvent ('a' - 1 -> 'i') | NodeRemovedEvent (c)"},
     QStringList{"selection:deleteContent"}},
    {"DeletionAcrossARuleAmongParagraphsJoinsTheEnds",
     "paragraph#a: a[b\nparagraph#m: mid\nhr#r isDeletable=false: ---\nparagraph#n: more\nparagraph#c: c]d",
     [](Harness &h) { h.ops->deleteDownstream(); }, "paragraph#a: a|d\nhr#r isDeletable=false: ---",
     QStringList{"NodeRemovedEvent (m) | NodeRemovedEvent (n) | TextDeletedEvent ('a' - 1 -> 'b') | "
                 "TextDeletedEvent ('c' - 0 -> 'c') | TextInsertionEvent ('a' - 1 -> 'd') | NodeRemovedEvent (c)"}},
    {"DeletionAcrossSeveralProtectedNodesKeepsThemInOrder",
     "paragraph#a: x[y\nimage#i isDeletable=false: <u>\nparagraph#m: mid\nhr#r isDeletable=false: ---\n"
     "paragraph#k isDeletable=false: keep\nparagraph#c: z]w",
     [](Harness &h) { h.ops->deleteUpstream(); },
     "paragraph#a: x|w\nimage#i isDeletable=false: <u>\nhr#r isDeletable=false: ---\nparagraph#k isDeletable=false: keep"},
    {"DeletionBackwardsAcrossAnImageJoinsTheEnds", "paragraph#a: a]bc\nimage#i isDeletable=false: <u>\nparagraph#c: gh[i",
     [](Harness &h) { h.ops->deleteDownstream(); }, "paragraph#a: a|i\nimage#i isDeletable=false: <u>"},
    {"JoinAcrossARuleKeepsTheStartBlockAndTheEndSpans",
     "paragraph#a blockType=header1: a[b\nhr#r isDeletable=false: ---\nparagraph#c blockType=blockquote: c]de {bold 1-2}",
     [](Harness &h) { h.ops->deleteUpstream(); },
     "paragraph#a blockType=header1: a|de {bold 1-2}\nhr#r isDeletable=false: ---"},
    {"WholeStartNodeBeforeAnImageLeavesTheEndApart", "paragraph#a: [ab\nimage#i isDeletable=false: <u>\nparagraph#c: c]d",
     [](Harness &h) { h.ops->deleteUpstream(); }, "image#i isDeletable=false: <u>\nparagraph#c: |d"},
    {"WholeEndNodeAfterAnImageGoesAway", "paragraph#a: a[b\nimage#i isDeletable=false: <u>\nparagraph#c: cd]",
     [](Harness &h) { h.ops->deleteUpstream(); }, "paragraph#a: a|\nimage#i isDeletable=false: <u>"},
    {"ProtectedImageAtTheStartIsNotJoinedInto", "image#i isDeletable=false: [<u>\nparagraph#b: bc\nparagraph#c: d]e",
     [](Harness &h) { h.ops->deleteUpstream(); }, "image#i isDeletable=false: <u>\nparagraph#c: |e"},
    {"ProtectedParagraphAtTheStartTakesNoText", "paragraph#h isDeletable=false: Ti[tle\nimage#i: <u>\nparagraph#c: d]e",
     [](Harness &h) { h.ops->deleteUpstream(); }, "paragraph#h isDeletable=false: Ti|tle\nparagraph#c: e"},
    {"ProtectedRuleAtTheEndIsNotJoined", "paragraph#a: a[b\nparagraph#b: cd\nhr#r isDeletable=false: ---]",
     [](Harness &h) { h.ops->deleteUpstream(); }, "paragraph#a: a|\nhr#r isDeletable=false: ---"},
    {"ProtectedParagraphAtTheEndKeepsItsText", "paragraph#a: a[b\nhr#r: ---\nparagraph#k isDeletable=false: ke]ep",
     [](Harness &h) { h.ops->deleteUpstream(); }, "paragraph#a: a|\nparagraph#k isDeletable=false: keep"},
    {"ProtectedNodesAtBothEndsLeaveOneEmptyParagraphAfterThem",
     "image#i isDeletable=false: [<u>\nparagraph#b: x\nhr#r isDeletable=false: ---]",
     [](Harness &h) { h.ops->deleteUpstream(); },
     "image#i isDeletable=false: <u>\nhr#r isDeletable=false: ---\nparagraph#b: |"},
    {"DeletionFromAProtectedHeaderKeepsItsText", "paragraph#h blockType=header1 isDeletable=false: Ti[tle\nparagraph#p: ab]c",
     [](Harness &h) { h.ops->deleteDownstream(); }, "paragraph#h blockType=header1 isDeletable=false: Ti|tle\nparagraph#p: c"},
    {"WholeProtectedRangeChangesNothing", "paragraph#a isDeletable=false: [x\nparagraph#b isDeletable=false: y]",
     [](Harness &h) { h.ops->deleteUpstream(); },
     "paragraph#a isDeletable=false: [x\nparagraph#b isDeletable=false: y]", QStringList{}},
    {"BackspaceAfterProtectedBlockMergesPastIt", "paragraph#a: ab\nhr#r isDeletable=false: ---\nparagraph#b: |cd",
     [](Harness &h) { h.ops->deleteUpstream(); }, "paragraph#a: ab|cd\nhr#r isDeletable=false: ---"},
    {"BackspaceCannotMergeAProtectedParagraph", "paragraph#a: ab\nparagraph#b isDeletable=false: |cd",
     [](Harness &h) { EXPECT_FALSE(h.ops->deleteUpstream()); }, "paragraph#a: ab\nparagraph#b isDeletable=false: |cd",
     QStringList{}},
    {"BackspaceBelowImageStepsOntoItAndDropsEmptyLine", "image#i: <u>\nparagraph#p: |",
     [](Harness &h) { h.ops->deleteUpstream(); }, "image#i: <u>|"},
    {"BackspaceOnImageDownstreamEdgeLeavesAnEmptyParagraph", "paragraph#a: x\nimage#i: <u>|",
     [](Harness &h) { h.ops->deleteUpstream(); }, "paragraph#a: x\nparagraph#i: |"},
    {"DeleteKeyRemovesOneCharacter", "paragraph#p: a|bc", [](Harness &h) { h.ops->deleteDownstream(); },
     "paragraph#p: a|c"},

    // ---- inline styles
    {"ToggleBoldOnAndOff", "paragraph#a: [abc]",
     [](Harness &h) {
         // Nothing in the selection is bold yet, so the toggle adds it to 0 through 2; with all of
         // it bold, the second toggle removes it. In the next row one paragraph is bold and the
         // other is not, and there the toggle adds the missing part instead of removing the rest.
         h.ops->toggleAttributionsOnSelection(bold());
         EXPECT_EQ(h.dump(), "paragraph#a: [abc] {bold 0-2}");
         h.ops->toggleAttributionsOnSelection(bold());
     },
     "paragraph#a: [abc]",
     QStringList{"AttributionChangeEvent ('a' - 0 -> 2 (added): '{bold}')",
                 "AttributionChangeEvent ('a' - 0 -> 2 (removed): '{bold}')"},
     QStringList{"", ""}},
    {"ToggleAcrossParagraphsWhereOneIsBold", "paragraph#a: [ab {bold 0-1}\nparagraph#b: c]d",
     [](Harness &h) { h.ops->toggleAttributionsOnSelection(bold()); }, "paragraph#a: [ab {bold 0-1}\nparagraph#b: c]d {bold 0-0}"},
    {"ComposerStylesApplyToTypedText", "paragraph#a: ab|",
     [](Harness &h) {
         // With a bare caret there is no text to restyle, so the toggle changes the styles used
         // for what is typed next. "cd" lands on indexes 2 and 3 and gives the span 2-3.
         h.ops->toggleComposerAttributions(bold());
         h.type("cd");
         // Turning bold off must win over the neighbouring text: the "e" follows a bold "d" and
         // still has to come out plain.
         h.ops->toggleComposerAttributions(bold());
         h.type("e");
     },
     "paragraph#a: abcde| {bold 2-3}"},
    {"CaretIntoBoldTextPicksUpBold", "paragraph#a: ab| {bold 0-1}\nparagraph#b: x",
     [](Harness &h) {
         // Goes to paragraph b and back, so that the caret arrives at offset 2 through a selection
         // change, which is what makes the composer pick up bold from the letter before it. The
         // typed "c" then extends the span from 0-1 to 0-2.
         h.ops->moveCaretDownstream();
         h.ops->moveCaretUpstream();
         h.type("c");
     },
     "paragraph#a: abc| {bold 0-2}\nparagraph#b: x"},

    // ---- reactions sending nested requests
    {"HashSpaceMakesAHeader", "paragraph#p: |", [](Harness &h) { h.type("## "); },
     "paragraph#p blockType=header2: |",
     QStringList{"TextInsertionEvent ('p' - 0 -> '#')", "TextInsertionEvent ('p' - 1 -> '#')",
                 "TextInsertionEvent ('p' - 2 -> ' ') | NodeChangeEvent (p) | TextDeletedEvent ('p' - 0 -> '## ')"},
     QStringList{"selection:insertContent", "selection:insertContent",
                 "selection:insertContent selection:expandSelection selection:deleteContent"}},
    {"SevenHashesStayText", "paragraph#p: |", [](Harness &h) { h.type("####### "); }, "paragraph#p: ####### |"},
    {"HashSpaceInFrontOfTextDoesNothing", "paragraph#p: |abc", [](Harness &h) { h.type("# "); },
     "paragraph#p: # |abc"},
    {"DashSpaceMakesAListItem", "paragraph#p: |", [](Harness &h) { h.type("- x"); }, "listItem.unordered#p: x|"},
    {"OrderedPrefixContinuesTheList", "listItem.ordered#a: one\nlistItem.ordered#b: two\nparagraph#p: |",
     [](Harness &h) { h.type("3. "); }, "listItem.ordered#a: one\nlistItem.ordered#b: two\nlistItem.ordered#p: |"},
    {"OrderedPrefixWithWrongNumberStays", "listItem.ordered#a: one\nparagraph#p: |", [](Harness &h) { h.type("5. "); },
     "listItem.ordered#a: one\nparagraph#p: 5. |"},
    {"QuotePrefix", "paragraph#p: |", [](Harness &h) { h.type(">  "); }, "paragraph#p blockType=blockquote:  |"},
    {"TwoHyphensMakeADash", "paragraph#p: a|", [](Harness &h) { h.type("--b"); },
     QString::fromUtf8("paragraph#p: a—b|")},
    {"RuleMarkerPutsARuleAbove", "paragraph#p: |abc",
     [](Harness &h) {
         // The marker is typed in front of existing text, and the rule is expected as a new first
         // node, above the paragraph. Its id is generated, so the row checks the node count and
         // type instead of a dump.
         h.type("--- ");
         ASSERT_EQ(h.document->nodeCount(), 2);
         EXPECT_TRUE(nodeAs<HorizontalRuleNode>(h.document->getNodeAt(0)));
     },
     QString()},
    {"TypedAddressBecomesALink", "paragraph#p: see |", [](Harness &h) { h.type("example.com x"); },
     "paragraph#p: see example.com x| {[LinkAttribution]: https://example.com (https://example.com) 4-14}"},
    {"EnterEndsAnAddress", "paragraph#p: mail me@host.org|", [](Harness &h) { h.enter(); },
     "paragraph#p: mail me@host.org {[LinkAttribution]: mailto:me@host.org (mailto:me@host.org) 5-15}\nparagraph#n: |"},

    // ---- characters that are more than one code unit
    {"BackspaceDeletesAWholeEmoji", QString::fromUtf8("paragraph#p: a😀|"), [](Harness &h) { h.ops->deleteUpstream(); },
     "paragraph#p: a|", QStringList{QString::fromUtf8("TextDeletedEvent ('p' - 1 -> '😀')")}},
    {"BackspaceDeletesBaseAndCombiningMark", QString::fromUtf8("paragraph#p: xe\u0301|"),
     [](Harness &h) { h.ops->deleteUpstream(); }, "paragraph#p: x|"},
    {"BackspaceDeletesAFlagSequence", QString::fromUtf8("paragraph#p: 🇩🇪|"), [](Harness &h) { h.ops->deleteUpstream(); },
     "paragraph#p: |"},
    {"DeleteKeyRemovesAWholeCluster", QString::fromUtf8("paragraph#p: |e\u0301x"),
     [](Harness &h) { h.ops->deleteDownstream(); }, "paragraph#p: |x"},
    {"ArrowsStepOverClusters", QString::fromUtf8("paragraph#p: |😀e\u0301"),
     [](Harness &h) {
         // The emoji is a surrogate pair, and the "e" with its combining accent is also two code
         // units. One step must cross a whole cluster, so the offsets go 0, 2, 4; a move by code
         // unit would stop inside the emoji at 1.
         h.ops->moveCaretDownstream();
         EXPECT_EQ(h.dump(), QString::fromUtf8("paragraph#p: 😀|e\u0301"));
         h.ops->moveCaretDownstream();
     },
     QString::fromUtf8("paragraph#p: 😀e\u0301|")},
    {"WordMovesTreatACjkRunAsOneWord", QString::fromUtf8("paragraph#p: 你好世界，hello|"),
     [](Harness &h) {
         // The false argument moves the caret without selecting. From 10 the first move crosses
         // "hello" and stops at 5, right after the full-width comma. The second passes the comma
         // and all four characters before it, ending at 0.
         h.ops->moveCaretUpstream(false, DocumentComponent::MovementModifier::word);
         EXPECT_EQ(h.dump(), QString::fromUtf8("paragraph#p: 你好世界，|hello"));
         h.ops->moveCaretUpstream(false, DocumentComponent::MovementModifier::word);
     },
     QString::fromUtf8("paragraph#p: |你好世界，hello")},
    {"WordSelectionDeletesACjkRun", QString::fromUtf8("paragraph#p: 中文 日本語|"),
     [](Harness &h) {
         // Passing true extends the selection instead of moving the caret, here from 6 back to 3,
         // over the three characters after the space. The deletion then removes that selection and
         // leaves the space in place.
         h.ops->moveCaretUpstream(true, DocumentComponent::MovementModifier::word);
         h.ops->deleteUpstream();
     },
     "paragraph#p: 中文 |"},

    // ---- clipboard
    {"PasteTwoLinesInTheMiddle", "paragraph#p: ab|cd",
     [](Harness &h) {
         h.clipboard = "X\nY";
         h.ops->paste();
         // Three nodes mean that the text after the caret got a paragraph of its own. The check
         // must stop the lambda on failure, since the lines below read node 1.
         ASSERT_EQ(h.document->nodeCount(), 3);
         // The second line stands alone as "Y", so "cd" was not joined to it. The caret is
         // expected in this same node, the one with the last pasted line.
         EXPECT_EQ(nodeAs<TextNode>(h.document->getNodeAt(1))->text().text(), "Y");
         EXPECT_EQ(h.composer->selection()->extent().nodeId(), h.document->getNodeAt(1)->id());
     },
     QString()},
    {"CopyAcrossParagraphs", "paragraph#a: a[b\nparagraph#b: cd\nparagraph#c: e]f",
     [](Harness &h) {
         h.ops->copy();
         // The parts are joined with a newline per node boundary: "b" from a, all of b, and "e"
         // from c.
         EXPECT_EQ(h.clipboard, "b\ncd\ne");
         // Copying leaves the selection as it was, so the cut works on the same range. Paragraph b
         // disappears and the rest of c joins a, giving "a|f".
         h.ops->cut();
     },
     "paragraph#a: a|f"},
};

// Names each test after its row, so a failure points to the row and a single one can be run by
// filter. GoogleTest wants these names unique and made of ASCII letters and digits, which a new
// row has to respect.
INSTANTIATE_TEST_SUITE_P(Table, EditSequences, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<EditCase> &info) { return std::string(info.param.name); });

} // namespace
