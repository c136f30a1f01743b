// Find and replace over text blocks, table cells and collapsible blocks through the edit
// pipeline: options, match order, stepping, replace one and replace all as one undo step,
// and find hits shown without the panel.
#include "formatting_fixture.h"

#include "core/editor/search_hit_styler.h"

#include "folivane/layout/block_components.h"
#include "folivane/layout/paragraph_component.h"

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// Opens small documents in a real editor and checks which ranges the find component reports, how
// stepping selects them, and what replacing does to text, formatting, caret and undo. The matches
// are one ordered list of selections, with side maps keyed by match index for hits inside table
// cells and collapsible blocks; matches() folds all three into strings the tests can compare.
// Search hits and the find panel each have at most one owner among the open editors, so some tests
// open a second one. The replacement functions are also tested directly, without an editor.
class Find : public FormattingFixture {
public:
    // Each match as "node:start-end", or "node[r,c]:start-end" / "node(title|body):start-end".
    QStringList matches() const {
        QStringList out;
        const auto &m = state.find().findMatches();
        for (int i = 0; i < int(m.size()); ++i) {
            const QString id = m[size_t(i)].base().nodeId();
            // The side maps are asked first because a table match in the list selects the whole
            // block: its ends are upstream and downstream positions, not text offsets, so asText
            // does not suit it.
            if (state.find().tableMatches().contains(i)) {
                const auto t = state.find().tableMatches().value(i);
                out << QStringLiteral("%1[%2,%3]:%4-%5").arg(id).arg(t.row).arg(t.col).arg(t.start).arg(t.end);
            } else if (state.find().collapsibleMatches().contains(i)) {
                const auto c = state.find().collapsibleMatches().value(i);
                out << QStringLiteral("%1(%2):%3-%4").arg(id, c.inTitle ? "title" : "body").arg(c.start).arg(c.end);
            } else {
                out << QStringLiteral("%1:%2-%3")
                           .arg(id)
                           .arg(m[size_t(i)].base().nodePosition().asText().offset())
                           .arg(m[size_t(i)].extent().nodePosition().asText().offset());
            }
        }
        return out;
    }
};

struct FindCase {
    const char *name;
    QString text;
    QString query;
    bool caseSensitive, wholeWord, regex;
    QStringList expected;
};

TEST_F(Find, OptionsTable) {
    // In the whole word row, the underscore counts as part of a word and rules cat_1 out, while
    // the hyphen and 猫 do not: cat is found at 11 in cat-1 and at 18 after 猫. For a* over baab,
    // the empty matches are skipped and only aa at 1-3 stays.
    const std::vector<FindCase> cases = {
        {"default ignores case", "note Note NOTE", "note", false, false, false, {"p0:0-4", "p0:5-9", "p0:10-14"}},
        {"match case", "note Note NOTE", "note", true, false, false, {"p0:0-4"}},
        {"whole word", u"cats cat_1 cat-1 猫cat"_qs, "cat", false, true, false, {"p0:11-14", "p0:18-21"}},
        {"literal dot", "a.b axb", "a.b", false, false, false, {"p0:0-3"}},
        {"regex dot", "a.b axb", "a.b", false, false, true, {"p0:0-3", "p0:4-7"}},
        {"regex anchors per line", "ab\nab", "^ab$", false, false, true, {"p0:0-2", "p0:3-5"}},
        {"empty regex matches skipped", "abc", "x*", false, false, true, {}},
        {"only the non-empty part of a star", "baab", "a*", false, false, true, {"p0:1-3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openNodes({para("p0", AttributedText(c.text))});
        // All three options are set for each case because the same state serves the whole loop and
        // a value could otherwise carry over.
        state.find().findCaseSensitive = c.caseSensitive;
        state.find().findWholeWord = c.wholeWord;
        state.find().findUseRegex = c.regex;
        EXPECT_EQ(state.find().findAll(c.query), int(c.expected.size()));
        EXPECT_EQ(matches(), c.expected);
        EXPECT_FALSE(state.find().findError());
    }
}

TEST_F(Find, RegexErrorCountsNothing) {
    openNodes({para("p0", AttributedText("(a)"))});
    state.find().findUseRegex = true;
    // The unclosed group makes the pattern invalid; the search returns 0 and records an error
    // instead of throwing.
    EXPECT_EQ(state.find().findAll("(a"), 0);
    ASSERT_TRUE(state.find().findError());
    EXPECT_TRUE(state.find().findError()->startsWith("Regex error: "));
    // The prefix has 13 characters, so a longer text shows that a description follows it.
    EXPECT_GT(state.find().findError()->size(), 13);
}

TEST_F(Find, OrderAcrossTablesCollapsiblesAndSkippedBlocks) {
    std::vector<TableNode::Row> rows = {{AttributedText("x"), AttributedText("a x")}, {AttributedText("x"), AttributedText("")}};
    // The placeholder at offset 2 stands for the formula x^2, whose own x must not count.
    AttributedText withFormula("x \uFFFC", {}, {{2, mathPlaceholder("x^2")}});
    // The first text of the collapsible block is its title: "body x" gives the title hit 5-6, and
    // "x x" gives the body hits 0-1 and 2-3.
    openNodes({para("p0", withFormula), std::make_shared<TableNode>("tb", rows),
               std::make_shared<CollapsibleBlockNode>("cb", AttributedText("body x"), AttributedText("x x"), true),
               para("ref", AttributedText("x"), {{"blockType", "ref_block"}}), std::make_shared<ImageNode>("img", "x.png", "x"),
               para("p1", AttributedText("xx"))});
    // One in p0, three in the table, three in the collapsible block and two in p1 make 9.
    EXPECT_EQ(state.find().findAll("x"), 9); // not in the formula, the reference block or the image
    // Matches follow the document; within a table they go row by row, and a title comes before its
    // body.
    EXPECT_EQ(matches(), QStringList({"p0:0-1", "tb[0,0]:0-1", "tb[0,1]:2-3", "tb[1,0]:0-1", "cb(title):5-6", "cb(body):0-1",
                                      "cb(body):2-3", "p1:0-1", "p1:1-2"}));
    // A table match selects the whole table block.
    state.find().selectMatch(1);
    EXPECT_EQ(*selection(), DocumentSelection(DocumentPosition("tb", UpstreamDownstreamNodePosition::upstream()),
                                              DocumentPosition("tb", UpstreamDownstreamNodePosition::downstream())));
}

TEST_F(Find, SteppingWrapsBothWays) {
    openNodes({para("p0", AttributedText("a a")), para("p1", AttributedText("a"))});
    ASSERT_EQ(state.find().findAll("a"), 3);
    EXPECT_EQ(state.find().currentMatchIndex(), 0);
    // findAll already selects the first match, before any stepping.
    EXPECT_EQ(*selection(), DocumentSelection(at("p0", 0), at("p0", 1)));
    // Stepping back from 0 wraps to the last of the three, index 2, and the next step forward
    // returns to 0.
    EXPECT_EQ(state.find().navigateMatch(-1), 2);
    EXPECT_EQ(*selection(), DocumentSelection(at("p1", 0), at("p1", 1)));
    EXPECT_EQ(state.find().navigateMatch(1), 0);
    EXPECT_EQ(state.find().navigateMatch(1), 1);
}

TEST_F(Find, ReplaceCurrentKeepsTheIndexOnTheNextMatch) {
    // Attribution ends are inclusive, unlike match ends: 4-6 is the bold middle cat, which is the
    // match 4-7.
    openNodes({para("p0", styledText("cat cat cat", {{B, 4, 6}}))});
    ASSERT_EQ(state.find().findAll("cat"), 3);
    state.find().navigateMatch(1);
    state.find().replaceCurrentMatch("dog");
    EXPECT_EQ(textOf("p0"), "cat dog cat");
    EXPECT_EQ(dumpText(textAt("p0")), R"("cat dog cat" {bold 4-6})"); // the replacement inside bold stays bold
    // The replaced match leaves the list, so index 1 now means the third cat at 8-11, and that one
    // is selected.
    EXPECT_EQ(state.find().currentMatchIndex(), 1);
    EXPECT_EQ(*selection(), DocumentSelection(at("p0", 8), at("p0", 11)));
    state.history().undo();
    EXPECT_EQ(textOf("p0"), "cat cat cat");
}

TEST_F(Find, ReplaceInACellChangesOnlyThatCellWithoutFormat) {
    std::vector<TableNode::Row> rows = {{styledText("key", {{B, 0, 2}}), AttributedText("other key")}};
    openNodes({para("p0", AttributedText("x")), std::make_shared<TableNode>("tb", rows)});
    ASSERT_EQ(state.find().findAll("key"), 2);
    state.find().replaceCurrentMatch("door");
    auto table = nodeAs<TableNode>(node("tb"));
    // The bold of key is not carried over to door, in contrast to a replacement in a paragraph.
    // The match in the other cell is the one left in the list.
    EXPECT_EQ(dumpText(table->cell(0, 0)), R"("door")");
    EXPECT_EQ(table->cell(0, 1).text(), "other key");
    EXPECT_EQ(state.find().findMatches().size(), 1u);
}

TEST_F(Find, ReplaceAllIsOneUndoStep) {
    std::vector<TableNode::Row> rows = {{AttributedText("a a"), AttributedText("b")}};
    openNodes({para("p0", AttributedText("a a")), std::make_shared<TableNode>("tb", rows),
               std::make_shared<CollapsibleBlockNode>("cb", AttributedText("a"), AttributedText("ba"), false),
               para("p1", AttributedText("xa"))});
    clock.advance(2100);
    typeAt("p1", 0, "Q"); // not yet in any snapshot: the replace-all snapshot keeps it
    // Taken after the Q is typed: undo has to return to this text, not to the one before the Q.
    const QStringList before = bodyTexts();
    // The replacement contains the query, yet a found match is replaced once: "a a" becomes "aa
    // aa", and the new letters are not replaced in turn.
    state.find().replaceAllMatches("a", "aa");
    EXPECT_EQ(textOf("p0"), "aa aa");
    EXPECT_EQ(textOf("p1"), "Qxaa");
    EXPECT_EQ(nodeAs<TableNode>(node("tb"))->cell(0, 0).text(), "aa aa");
    EXPECT_EQ(nodeAs<CollapsibleBlockNode>(node("cb"))->titleText().text(), "aa");
    EXPECT_EQ(nodeAs<CollapsibleBlockNode>(node("cb"))->contentText().text(), "baa");
    // The match list is left empty, even though the new text holds the query again.
    EXPECT_TRUE(state.find().findMatches().empty());
    state.history().undo();
    EXPECT_EQ(bodyTexts(), before);
    EXPECT_EQ(nodeAs<TableNode>(node("tb"))->cell(0, 0).text(), "a a");
    EXPECT_EQ(nodeAs<CollapsibleBlockNode>(node("cb"))->contentText().text(), "ba");
    state.find().replaceAllMatches("", "zz"); // an empty query does nothing
    EXPECT_EQ(bodyTexts(), before);
}

TEST_F(Find, ShorteningMovesTheCaretToTheNewEnd) {
    openNodes({para("p0", AttributedText("long word"))});
    caret("p0", 9);
    // The caret at 9 is the old end of the text. Only 6 characters are left after the replacement,
    // so the caret has to move back to 6 to stay inside.
    state.find().replaceRangeInTextNode(node("p0"), 5, 9, "w");
    EXPECT_EQ(textOf("p0"), "long w");
    EXPECT_EQ(*selection(), DocumentSelection::collapsed(DocumentPosition("p0", TextNodePosition(6, TextAffinity::downstream))));
}

TEST_F(Find, RevealedHitsAndHowTheyClear) {
    openNodes({para("p0", AttributedText("find me")), para("p1", AttributedText("other")), para("p2", AttributedText("me too"))});
    EXPECT_EQ(state.find().revealSearchHits("me"), 2);
    EXPECT_TRUE(state.find().hasSearchHits());
    EXPECT_EQ(state.find().activeSearchHitOwner(), &state);
    EXPECT_EQ(state.find().currentMatchIndex(), -1); // not navigable
    // Hit ranges exclude their end, 5-7, while the attribution in the dump below includes it, 5-6.
    EXPECT_EQ(state.find().searchHits().value("p0"), QList<HitRange>({{5, 7}}));
    EXPECT_EQ(dumpText(EditorFindReplace::applySearchHits(textAt("p0"), state.find().searchHits().value("p0"))),
              R"("find me" {qx_search_hit 5-6})");
    // Without focus only a change to a block with hits clears them.
    state.input().setHasFocus(false);
    // p1 has no hits, so this edit leaves them alone; the later edit in p2 clears those of p0 as
    // well.
    typeAt("p1", 5, "!");
    EXPECT_TRUE(state.find().hasSearchHits());
    typeAt("p2", 0, "!");
    EXPECT_FALSE(state.find().hasSearchHits());
    EXPECT_EQ(state.find().activeSearchHitOwner(), nullptr);
    // With focus any change clears them.
    state.input().setHasFocus(true);
    state.find().revealSearchHits("me");
    typeAt("p1", 0, "x");
    EXPECT_FALSE(state.find().hasSearchHits());
}

TEST_F(Find, SecondEditorTakesTheHitsOver) {
    openNodes({para("p0", AttributedText("me"))});
    state.find().revealSearchHits("me");
    RichDocEditorState other(clock);
    other.open().initEditorWithNodes({para("q", AttributedText("me"))});
    // Advancing the shared clock by 0 lets the first frame of the new editor run, as the fixture's
    // own open does.
    clock.advance(0);
    other.find().revealSearchHits("me");
    // Revealing in the second editor clears the hits of the first, since there is a single active
    // owner.
    EXPECT_FALSE(state.find().hasSearchHits());
    EXPECT_EQ(EditorFindReplace::activeSearchHitOwner(), &other);
}

TEST_F(Find, HitStylerRestylesOnlyNodesWhoseHitsChange) {
    openNodes({para("p0", AttributedText("find me")), para("p1", AttributedText("me")), para("p2", AttributedText("none"))});
    std::vector<folivane::NodeIdSet> dirty;
    // An absent id set is stored as an empty one, which would fail the comparisons below.
    state.find().searchHitStyler()->setDirtyCallback([&](const folivane::OptionalNodeIds &ids) { dirty.push_back(ids.value_or(folivane::NodeIdSet{})); });
    state.find().revealSearchHits("me");
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0], (folivane::NodeIdSet{"p0", "p1"}));
    // p1 is a paragraph with a hit in the document but an image view model here, so the styler
    // meets a hit without text to apply it to.
    auto input = std::make_shared<folivane::SingleColumnLayoutViewModel>(std::vector<folivane::ComponentViewModelPtr>{
        std::make_shared<folivane::ParagraphComponentViewModel>("p0", AttributedText("find me")),
        std::make_shared<folivane::ImageComponentViewModel>("p1", "x.png"),
        std::make_shared<folivane::ParagraphComponentViewModel>("p2", AttributedText("none"))});
    const auto styled = state.find().searchHitStyler()->style(*state.tryGetDocumentOrNull(), input);
    const auto *p0 = dynamic_cast<const folivane::TextComponentViewModel *>(styled->componentViewModels()[0].get());
    ASSERT_TRUE(p0);
    EXPECT_EQ(dumpText(p0->text), R"("find me" {qx_search_hit 5-6})");
    EXPECT_TRUE(folivane::viewModelEquals(styled->componentViewModels()[1], input->componentViewModels()[1])); // no text
    EXPECT_EQ(styled->componentViewModels()[2], input->componentViewModels()[2]); // no hits: the same object
    // Typing with focus clears them, restyling only the nodes that had hits.
    typeAt("p2", 0, "x");
    ASSERT_EQ(dirty.size(), 2u);
    // p2 is the block that was typed into, but it had no hits and is not listed.
    EXPECT_EQ(dirty[1], (folivane::NodeIdSet{"p0", "p1"}));
    EXPECT_FALSE(state.find().searchHitStyler()->hasHits());
}

TEST_F(Find, PanelOpensSearchesAndHasOneOwner) {
    openNodes({para("p0", AttributedText("Cat cat CAT")), para("p1", AttributedText("me"))});
    // These count the hook calls: the overlay is asked for at once, while focusing the field waits
    // for the frame that clock.advance(0) runs.
    int overlays = 0, focused = 0;
    state.formattingHooks.ensureFindOverlay = [&] { ++overlays; };
    state.formattingHooks.focusFindField = [&] { ++focused; };
    state.find().revealSearchHits("me");
    state.find().openFindPanel(false, QStringLiteral("cat"));
    EXPECT_FALSE(state.find().hasSearchHits()); // opening the panel clears hits
    EXPECT_TRUE(state.find().findPanelVisible);
    EXPECT_FALSE(state.find().findReplaceVisible);
    EXPECT_EQ(state.find().findFieldText, "cat");
    EXPECT_EQ(state.find().findMatches().size(), 3u);
    EXPECT_EQ(*selection(), DocumentSelection(at("p0", 0), at("p0", 3)));
    EXPECT_EQ(overlays, 1);
    EXPECT_EQ(focused, 0);
    clock.advance(0);
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(EditorFindReplace::activeFindPanelOwner(), &state);
    // The options search the field again.
    state.find().onFindToggleCaseSensitive();
    // With case counting, "Cat cat CAT" has a single match.
    EXPECT_EQ(state.find().findMatches().size(), 1u);
    state.find().onFindToggleWholeWord();
    state.find().onFindToggleRegex();
    state.find().onFindQueryChanged("c.t");
    EXPECT_EQ(state.find().findMatches().size(), 1u);
    // Replace all from the panel, then the panel searches again.
    state.find().onFindToggleCaseSensitive();
    state.find().replaceFieldText = "dog";
    state.find().onFindReplaceAll();
    EXPECT_EQ(textOf("p0"), "dog dog dog");
    EXPECT_EQ(state.find().findMatches().size(), 0u);
    // A second editor takes the panel over and empties the first one's fields.
    RichDocEditorState other(clock);
    other.open().initEditorWithNodes({para("q", AttributedText("x"))});
    clock.advance(0);
    other.find().openFindPanel(true);
    EXPECT_FALSE(state.find().findPanelVisible);
    EXPECT_EQ(state.find().findFieldText, "");
    EXPECT_EQ(EditorFindReplace::activeFindPanelOwner(), &other);
    // Giving up the panel leaves no owner; it does not go back to the first editor.
    other.find().dismissFindPanel(false);
    EXPECT_EQ(EditorFindReplace::activeFindPanelOwner(), nullptr);
}

// Replacing many ranges in one pass gives what replacing them one by one from the last gives:
// random styled texts with placeholders, a code marker and random ranges, both inheritance modes.
TEST(FindStatics, ManyRangesAtOnceEqualOneByOne) {
    const AttributionPtr kinds[] = {named("bold"), named("italics"), named("inline_code_marker"), named("underline")};
    const QString alphabet = QStringLiteral("ab c\u00E9");
    const QString replacements[] = {QString(), QStringLiteral("X"), QStringLiteral("YZW")};
    // A fixed seed makes every run build the same rounds, so a failing round number can be
    // reproduced.
    quint32 seed = 12345;
    // A linear congruential step that wraps at 32 bits; the lowest 8 bits are shifted out because
    // low bits repeat with short periods. It returns 0 to bound - 1, so bound must be above zero.
    auto next = [&](int bound) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % quint32(bound));
    };
    for (int round = 0; round < 2000; ++round) {
        const int length = next(24);
        QString text;
        QMap<int, QVariant> placeholders;
        for (int i = 0; i < length; ++i) {
            // About one character in nine is a placeholder. Each turn of the loop adds one QChar,
            // so i is also the offset in the text and the right key for the map.
            if (next(9) == 0) {
                text += QChar(AttributedText::placeholderCharacter);
                placeholders.insert(i, QVariant(QStringLiteral("ph%1").arg(i)));
            } else {
                text += alphabet[next(int(alphabet.size()))];
            }
        }
        AttributedText original(text, {}, placeholders);
        // The check on length keeps next(length) from dividing by zero for an empty text. Spans
        // may overlap, and both ends are inclusive, so equal ends cover one character.
        for (int k = next(5); k > 0 && length > 0; --k) {
            const int a = next(length), b = next(length);
            original.addAttribution(kinds[next(4)], {std::min(a, b), std::max(a, b)});
        }
        std::vector<std::pair<int, int>> ranges;
        // Ranges are one to four characters long, cut off at the end of the text, ascending and
        // without overlap. A gap of 0 makes two of them touch, and a first start at or beyond the
        // length gives no ranges.
        for (int at = next(4); at < length;) {
            const int end = std::min(length, at + 1 + next(4));
            ranges.emplace_back(at, end);
            at = end + next(5);
        }
        const QString replacement = replacements[next(3)];
        const bool inherit = next(2) == 0;
        AttributedText oneByOne = original;
        // Going from the last range to the first keeps the offsets of the remaining ones valid,
        // since a replacement of another length shifts only what follows it.
        for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
            oneByOne = EditorFindReplace::replaceRangeInAttributedText(oneByOne, it->first, it->second, replacement, inherit);
        SCOPED_TRACE(QStringLiteral("ranges %1 by \"%2\" inherit %3").arg([&] { QStringList r; for (auto [a, b] : ranges) r << QStringLiteral("%1-%2").arg(a).arg(b); return r.join(" "); }()).arg(replacement).arg(inherit).toStdString());
        const AttributedText atOnce = EditorFindReplace::replaceRangesInAttributedText(original, ranges, replacement, inherit);
        // The dumps are compared first because they make a readable failure; the check after them
        // compares the values themselves.
        ASSERT_EQ(dumpText(atOnce).toStdString(), dumpText(oneByOne).toStdString()) << "round " << round << " of " << dumpText(original).toStdString();
        ASSERT_TRUE(atOnce == oneByOne) << "round " << round;
    }
    // Ranges out of order, overlapping or outside the text are skipped.
    const AttributedText t("abcdef");
    // 2-3 is taken. 1-2 starts before its end, 2-4 overlaps it and 5-9 runs past the six
    // characters, so only c is replaced.
    EXPECT_EQ(EditorFindReplace::replaceRangesInAttributedText(t, {{2, 3}, {1, 2}, {2, 4}, {5, 9}}, "_").text(), "ab_def");
}

// A 5 MB note, as many blocks or as one long block: every match is counted and Replace All
// changes them all in one undo step (the run has to finish; one pass per block keeps it linear).
class FindLargeNote : public Find {
public:
    // Returns a single line of 89 characters with needle in it once; the tests repeat it up to the
    // full size.
    static QString fiveMegabyteLine() {
        const QString line = QStringLiteral("lorem ipsum needle dolor sit amet, consectetur adipiscing elit sed do eiusmod tempor inci");
        return line;
    }
    // expected is the number of repeated lines in the nodes, since a line holds one needle.
    void checkFiveMegabytes(const NodeList &nodes, int expected) {
        openNodes(nodes);
        const QStringList before = bodyTexts();
        EXPECT_EQ(state.find().findAll("needle"), expected);
        state.find().findWholeWord = true;
        // Case is ignored and needle stands between spaces, so the whole word search finds the
        // same count.
        EXPECT_EQ(state.find().findAll("NEEDLE"), expected);
        state.find().findWholeWord = false;
        state.find().replaceAllMatches("needle", "pin");
        EXPECT_EQ(state.find().findAll("needle"), 0);
        // Searching with the neighbouring words shows that pin stands exactly where needle was.
        EXPECT_EQ(state.find().findAll("ipsum pin dolor"), expected);
        state.history().undo();
        // Compared inside EXPECT_TRUE, so a failure does not print both copies of the text.
        EXPECT_TRUE(bodyTexts() == before);
    }
};

TEST_F(FindLargeNote, FiveMegabytesInThousandsOfBlocks) {
    const QString line = fiveMegabyteLine();
    QString block;
    for (int i = 0; i < 11; ++i)
        block += line + QLatin1Char(' ');
    // A block is 11 lines of 89 characters and a space each, 990 in all, so 5242880 / 990 gives
    // 5295 blocks and 58245 matches.
    const int count = 5 * 1024 * 1024 / int(block.size());
    NodeList nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(para(QStringLiteral("b%1").arg(i), AttributedText(block)));
    checkFiveMegabytes(nodes, count * 11);
}

TEST_F(FindLargeNote, FiveMegabytesInOneBlock) {
    const QString line = fiveMegabyteLine();
    // With its newline a line takes 90 characters: 5242880 / 90 gives 58254 lines and as many
    // matches, all in one node.
    const int lines = 5 * 1024 * 1024 / int(line.size() + 1);
    QString joined;
    for (int i = 0; i < lines; ++i)
        joined += line + QLatin1Char('\n');
    checkFiveMegabytes({para("code", AttributedText(joined))}, lines);
}

TEST(FindStatics, ReplaceRangeInAttributedText) {
    const AttributionPtr bold = named("bold"), marker = named("inline_code_marker");
    const AttributedText t = styledText("abcd", {{bold, 1, 2}, {marker, 3, 3}});
    // The range 1-3 is the bold bc, so XY takes over the bold, and the marker on d keeps its
    // place.
    EXPECT_EQ(dumpText(EditorFindReplace::replaceRangeInAttributedText(t, 1, 3, "XY", true)), R"("aXYd" {bold 1-2, inline_code_marker 3-3})");
    // An empty range at the end inserts. Even with inheritance on, the new character does not take
    // the inline_code_marker of the one before it.
    EXPECT_EQ(dumpText(EditorFindReplace::replaceRangeInAttributedText(t, 4, 4, "!", true)), R"("abcd!" {bold 1-2, inline_code_marker 3-3})");
    EXPECT_EQ(dumpText(EditorFindReplace::replaceRangeInAttributedText(t, 0, 1, "Z", false)), R"("Zbcd" {bold 1-2, inline_code_marker 3-3})");
}

} // namespace
