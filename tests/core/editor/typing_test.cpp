// Text inserted by the editor itself: both paragraph roads keep spans and inline formulas,
// list items and tasks keep their kind, sticky heading and inline-math styles, automatic
// undo snapshots while typing, the recent-edit register and the title split.
#include "formatting_fixture.h"

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// The empty subclass gives these tests a suite name of their own while they share the fixture's
// state, clock and helpers.
class Typing : public FormattingFixture {};

// The selection runs from "from" up to but not including "to", whereas the spans in the start text
// and in the expected dump include their last character. A caret is written as two equal offsets.
struct PasteCase {
    const char *name;
    AttributedText start;
    int from, to;
    QString insert;
    QString expected;
};

TEST_F(Typing, PlainTextPasteCarriesSpans) {
    const AttributionPtr b = named("bold");
    const auto link = folivane::makeAttribution<LinkAttribution>("https://x.example");
    // With bold on 0-2, text put in at 2 falls inside and stretches the span to 0-4; at 3 it lies
    // past the last bold character and stays plain; at 0 it pushes the span to 2-4. In the link,
    // replacing two characters by four moves the end from 6 to 8.
    const std::vector<PasteCase> cases = {
        {"inside a bold word", styledText("abc", {{b, 0, 2}}), 2, 2, "XY", R"("abXYc" {bold 0-4})"},
        {"after the bold word", styledText("abc", {{b, 0, 2}}), 3, 3, "XY", R"("abcXY" {bold 0-2})"},
        {"before the bold word", styledText("abc", {{b, 0, 2}}), 0, 0, "XY", R"("XYabc" {bold 2-4})"},
        {"over a range inside a link", styledText("go here now", {{link, 3, 6}}), 4, 6, "ELLO", R"("go hELLOe now" {link(https://x.example) 3-8})"},
        {"over a whole span", styledText("a bc d", {{b, 2, 3}}), 2, 4, "", R"("a  d")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openNodes({para("p0", c.start)});
        select("p0", c.from, "p0", c.to);
        // With both flags set the insertion leaves out prefix and block conversion. The insertion
        // itself clears them, so each case has to set them again.
        state.typing().pasteSuppressMdPrefix = state.typing().pasteSuppressBlockConvert = true;
        state.typing().insertCharacter(c.insert);
        EXPECT_EQ(dumpText(textAt("p0")), c.expected);
        // The caret goes behind the inserted text, counted from the start of the selection: for
        // the link case 4 + 4 = 8.
        EXPECT_EQ(*selection(), DocumentSelection::collapsed(DocumentPosition("p0", TextNodePosition(c.from + int(c.insert.size())))));
        EXPECT_FALSE(state.typing().pasteSuppressMdPrefix || state.typing().pasteSuppressBlockConvert); // one insertion only
    }
}

TEST_F(Typing, ConversionRoadKeepsSpansAndFormulas) {
    const AttributionPtr b = named("bold");
    // Spans stay.
    openNodes({para("p0", styledText("abc", {{b, 0, 2}}))});
    // The flags are clear now, so this insertion takes the other road. Offset 3 is just past the
    // bold "c", and the typed letter must not become bold there either.
    caret("p0", 3);
    state.typing().insertCharacter("d");
    EXPECT_EQ(dumpText(textAt("p0")), R"("abcd" {bold 0-2})");
    EXPECT_EQ(*selection(), DocumentSelection::collapsed(DocumentPosition("p0", TextNodePosition(4, TextAffinity::downstream))));
    // An inline formula placeholder moves with the text.
    openNodes({para("p0", AttributedText("x\uFFFC", {}, {{1, mathPlaceholder("a^2")}}))});
    // The formula belongs to the character at offset 1. One letter in front moves that character
    // to 2, and the formula must move along or it would point at plain text.
    caret("p0", 0);
    state.typing().insertCharacter("y");
    EXPECT_EQ(dumpText(textAt("p0")), R"("yx\uFFFC" <2:InlineMathPlaceholder(a^2)>)");
    // A heading prefix is converted and the spans after it follow the cut.
    openNodes({para("p0", styledText("Title", {{b, 0, 4}}))});
    caret("p0", 0);
    // With the prefix in place the text is "# Title" and bold covers 2-6; cutting the two
    // characters has to bring it back to 0-4, not leave it two places too far right.
    state.typing().insertCharacter("# ");
    EXPECT_EQ(dumpText(textAt("p0")), R"("Title" {bold 0-4, h1_body 0-4})");
    EXPECT_EQ(node("p0")->getMetadataValue("qxHeadingLevel").toInt(), 1);
}

TEST_F(Typing, PlaceholderParagraphAndFallbackToTheLastParagraph) {
    openNodes({para("p0", AttributedText(Z))});
    caret("p0", 0);
    state.typing().insertCharacter("a");
    EXPECT_EQ(textOf("p0"), "a");
    // Without a selection there is no place to type at, and the text must still not be lost.
    state.clearSelection();
    state.typing().insertCharacter("b");
    EXPECT_TRUE(bodyTexts().last().endsWith("b"));
}

TEST_F(Typing, ListItemsAndTasksKeepTheirKind) {
    const AttributionPtr b = named("bold");
    // A formula at 1 and bold at 2, so that one letter typed at the front has to move both, to 2
    // and 3, while the item's type and indent stay.
    AttributedText withFormula("a\uFFFCb", {{b, 2, 2}}, {{1, mathPlaceholder("q")}});
    openNodes({std::make_shared<ListItemNode>("l", ListItemType::ordered, withFormula, QVariantMap{}, 1),
               std::make_shared<TaskNode>("t", AttributedText("todo"), true, QVariantMap{}, 2)});
    caret("l", 0);
    state.typing().insertCharacter("Z");
    auto l = nodeAs<ListItemNode>(node("l"));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->type(), ListItemType::ordered);
    EXPECT_EQ(l->indent(), 1);
    EXPECT_EQ(dumpText(l->text()), R"("Za\uFFFCb" {bold 3-3} <2:InlineMathPlaceholder(q)>)");
    ASSERT_FALSE(emitted.empty()); // written at once
    select("t", 1, "t", 3);
    state.typing().insertCharacter("-");
    auto t = nodeAs<TaskNode>(node("t"));
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->isComplete());
    EXPECT_EQ(t->indent(), 2);
    EXPECT_EQ(textOf("t"), "t-o");
    EXPECT_EQ(*selection(), DocumentSelection::collapsed(DocumentPosition("t", TextNodePosition(2, TextAffinity::downstream))));
}

TEST_F(Typing, StickyHeadingBody) {
    // The style covers "Title" and misses the final "s", as if that letter had just been typed
    // behind the run.
    openNodes({para("h", styledText("Titles", {{named("h2_body"), 0, 4}}), {{"qxHeadingLevel", 2}})});
    caret("h", 6);
    EXPECT_TRUE(state.typing().applyStickyHeadingBodyAtCaretIfNeeded(node("h")));
    EXPECT_EQ(dumpText(textAt("h")), R"("Titles" {h2_body 0-5})");
    // The result tells whether anything was changed, so a second call on the repaired text must
    // say no.
    EXPECT_FALSE(state.typing().applyStickyHeadingBodyAtCaretIfNeeded(node("h")));
    // Through the live repairs after a typed character.
    typeAt("h", 6, "!");
    // Moves the time on by nothing, which still lets the repair that waits for its turn run.
    clock.advance(0);
    EXPECT_EQ(dumpText(textAt("h")), R"("Titles!" {h2_body 0-6})");
}

TEST_F(Typing, StickyInlineMath) {
    const AttributionPtr math = named("math_inline");
    openNodes({para("p", styledText("a+bc d", {{math, 0, 2}}))});
    // The character before the caret is what counts. At 4 that is "c" at offset 3, next to the run
    // that ends at 2, so the run grows to 3.
    caret("p", 4); // "c" right after the run joins it
    EXPECT_TRUE(state.typing().applyStickyInlineMathAtCaretIfNeeded(node("p")));
    EXPECT_EQ(dumpText(textAt("p")), R"("a+bc d" {math_inline 0-3})");
    caret("p", 5); // a space stays outside
    EXPECT_FALSE(state.typing().applyStickyInlineMathAtCaretIfNeeded(node("p")));
    caret("p", 6); // "d" has no math neighbour
    EXPECT_FALSE(state.typing().applyStickyInlineMathAtCaretIfNeeded(node("p")));
}

TEST_F(Typing, NoAutomaticSnapshotRightAfterFormatting) {
    open({"alpha beta", "gamma"});
    clock.advance(2100);
    select("p0", 0, "p0", 5);
    state.inlineFormatting().toggleInlineAttribution(B);
    const size_t afterToggle = state.history().undoStack().size();
    typeAt("p1", 5, " one");
    clock.advance(1000); // the save tick runs; the formatting lies less than 1500 ms back
    EXPECT_EQ(state.history().undoStack().size(), afterToggle);
    // Now 1000 + 1100 = 2100 ms lie between the formatting and the next typing, more than the 1500
    // ms during which snapshots are held back.
    clock.advance(1100);
    typeAt("p1", 9, " two");
    clock.advance(2100);
    // Exactly one more: the later typing gets its own snapshot, and the earlier one is not made up
    // for.
    EXPECT_EQ(state.history().undoStack().size(), afterToggle + 1);
}

TEST_F(Typing, RecentEdits) {
    open({"a", "b"});
    typeAt("p0", 1, "x");
    const qint64 first = clock.nowMs();
    EXPECT_EQ(state.typing().recentEdits().value("p0"), first);
    // The register keeps recent edits alone: 5001 ms later the entry of p0 is gone once p1 is
    // typed in, and p1 is listed with the present time.
    clock.advance(5001);
    typeAt("p1", 1, "y");
    EXPECT_FALSE(state.typing().recentEdits().contains("p0"));
    EXPECT_EQ(state.typing().recentEdits().value("p1"), clock.nowMs());
}

TEST_F(Typing, TitleSplit) {
    // A truly empty first paragraph only takes the caret.
    openNodes({para("p0", AttributedText("")), para("p1", AttributedText("x"))});
    const size_t undo = state.history().undoStack().size();
    // The arguments are the text for the body, the title that remains and the full title from
    // before. The two titles are absent when no title was split.
    state.typing().insertParagraphAtBodyStart("", std::nullopt, std::nullopt);
    EXPECT_EQ(bodyIds().mid(0, 2), QStringList({"p0", "p1"}));
    EXPECT_EQ(*selection(), DocumentSelection::collapsed(at("p0", 0)));
    // Nothing was inserted, so there must be no undo step that would seem to do nothing.
    EXPECT_EQ(state.history().undoStack().size(), undo);
    // Over a placeholder paragraph a new paragraph goes in front, with the caret.
    openNodes({para("p0", AttributedText(Z))});
    state.typing().insertParagraphAtBodyStart("", std::nullopt, std::nullopt);
    // The old paragraph has moved to second place, behind the new one. The size is tested first so
    // that the index is valid.
    EXPECT_EQ(bodyIds().size() >= 2 && bodyIds()[1] == "p0", true);
    // Body text after the caret of "Hello world": undo gives back the full title.
    openNodes({para("p0", AttributedText("first"))});
    clock.advance(2100);
    state.typing().insertParagraphAtBodyStart("world", QStringLiteral("Hello "), QStringLiteral("Hello world"));
    EXPECT_EQ(bodyTexts().mid(0, 2), QStringList({"world", "first"}));
    EXPECT_EQ(*selection(), DocumentSelection::collapsed(at(bodyIds().first(), 0)));
    ASSERT_FALSE(state.history().undoStack().empty());
    // The undo step carries both titles, since the split changed the title and the body together:
    // undoing the body alone would leave "world" in neither place.
    EXPECT_EQ(state.history().undoStack().back().restoreTitle, QStringLiteral("Hello world"));
    EXPECT_EQ(state.history().undoStack().back().counterTitle, QStringLiteral("Hello "));
}

TEST(TypingStatics, MinimalPlainTextEdit) {
    const AttributionPtr b = named("bold"), i = named("italics");
    // Only the part that differs is replaced. The X put in before the bold "c" becomes bold with
    // it, as does the "d" added behind it; taking out "b" moves the bold from 2 to 1, and the
    // italics on "a" are untouched throughout.
    const AttributedText abc = styledText("abc", {{b, 2, 2}, {i, 0, 0}});
    EXPECT_EQ(dumpText(replacePlainTextKeepingFormat(abc, "abXc")), R"("abXc" {bold 2-3, italics 0-0})");
    EXPECT_EQ(dumpText(replacePlainTextKeepingFormat(abc, "abcd")), R"("abcd" {bold 2-3, italics 0-0})");
    EXPECT_EQ(dumpText(replacePlainTextKeepingFormat(abc, "ac")), R"("ac" {bold 1-1, italics 0-0})");
    EXPECT_EQ(dumpText(replacePlainTextKeepingFormat(abc, "abc")), dumpText(abc));
}

} // namespace
