// The edits behind the link menus: a link span replaced keeping the styles around it, a link
// removed keeping its text and styles, a link deleted with its text, and where the wiki-link
// edit starts from (a native link or raw "[[...]]" markup).
#include "core/links/link_edits.h"

#include "../editor/editor_state_fixture.h"

#include "core/editor/inline_attributions.h"

#include "folivane/model/attribution.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace folivane;

// Both ends are inclusive, as span ends are in this code, so a four-letter link at 3 is 3..6. An
// inverted range runs no step and returns true, so a caller must make sure the range holds
// something or the check proves nothing.
bool leHas(const AttributedText &text, const AttributionPtr &a, int from, int to) {
    for (int i = from; i <= to; ++i)
        if (!text.hasAttributionAt(i, a))
            return false;
    return true;
}

// An overlap test, not a cover test: one shared offset is enough. A span 4..7 counts for the range
// 3..7 and also for 7..20. It takes a predicate rather than an attribution so that a test can ask
// for a kind of link whatever its target.
bool leHasAny(const AttributedText &text, const std::function<bool(const Attribution &)> &kind, int from, int to) {
    for (const auto &span : text.spans())
        if (kind(*span.attribution) && span.start <= to && span.end >= from)
            return true;
    return false;
}

// The two predicates go by type, not by target. The checks that no web link is left after a wiki
// link went in rely on WikiLinkAttribution not being a LinkAttribution; if it became one, leIsWeb
// would match both.
bool leIsWiki(const Attribution &a) { return dynamic_cast<const WikiLinkAttribution *>(&a) != nullptr; }
bool leIsWeb(const Attribution &a) { return dynamic_cast<const LinkAttribution *>(&a) != nullptr; }

TEST(LinkEdits, ReplacingASpanKeepsTheStylesAroundIt) {
    // "aa LINK bb", bold over all of it, a web link over 3..6.
    const auto bold = Attributions::bold();
    const auto web = makeAttribution<LinkAttribution>(QStringLiteral("https://old"));
    // Offsets: "aa" 0..1, a space at 2, "LINK" 3..6, a space at 7, "bb" 8..9. Bold runs under the
    // link as well, so the replacement has to split it into a part before and a part after.
    const AttributedText text(QStringLiteral("aa LINK bb"), {{bold, 0, 9}, {web, 3, 6}});
    struct Case {
        const char *display;
        bool wiki;
        const char *expected;
        // The caret belongs right behind the new text, at the link start plus the display length:
        // 3 + 4 = 7, 3 + 11 = 14, 3 + 1 = 4.
        int caret;
    };
    // The display texts are as long as, longer than and shorter than "LINK", so the tail " bb"
    // stays in place, moves right and moves left.
    const Case cases[] = {
        {"Note", true, "aa Note bb", 7},
        {"longer text", false, "aa longer text bb", 14},
        {"x", true, "aa x bb", 4},
    };
    for (const Case &c : cases) {
        const QString display = QString::fromUtf8(c.display);
        const AttributionPtr link = c.wiki ? AttributionPtr(makeAttribution<WikiLinkAttribution>(QStringLiteral("Target")))
                                           : AttributionPtr(makeAttribution<LinkAttribution>(QStringLiteral("https://new")));
        const auto out = replaceLinkSpanText(text, 3, 6, display, link);
        ASSERT_TRUE(out) << c.display;
        EXPECT_EQ(out->text.text(), QString::fromUtf8(c.expected));
        EXPECT_EQ(out->caret, c.caret);
        EXPECT_TRUE(leHas(out->text, bold, 0, 2)) << "bold before the link stays";
        // The tail has to move with the text. With "longer text" the bold that was on 7..9 is
        // expected on 14..16, the last three of 17 characters.
        EXPECT_TRUE(leHas(out->text, bold, out->caret, out->text.length() - 1)) << "bold after the link stays";
        EXPECT_FALSE(out->text.hasAttributionAt(3, bold)) << "the new link text is not bold";
        EXPECT_TRUE(leHas(out->text, link, 3, out->caret - 1));
        // The search covers the whole text. With a wiki link put in, no web link may be found;
        // with a web link put in, the new span itself is found, so the expected answer flips with
        // c.wiki.
        EXPECT_EQ(leHasAny(out->text, leIsWeb, 0, out->text.length() - 1), !c.wiki) << "the old address is gone";
    }
    // An empty text and a range whose end lies before its start give no result at all, not an
    // unchanged copy, so callers have to test the optional before using it.
    EXPECT_FALSE(replaceLinkSpanText(AttributedText(), 0, 0, QStringLiteral("x"), web));
    EXPECT_FALSE(replaceLinkSpanText(text, 6, 3, QStringLiteral("x"), web));
}

TEST(LinkEdits, RemovingALinkKeepsTextAndOtherStyles) {
    const auto bold = Attributions::bold();
    const auto wiki = makeAttribution<WikiLinkAttribution>(QStringLiteral("Plan"));
    const auto web = makeAttribution<LinkAttribution>(QStringLiteral("https://a"));
    // Bold and the wiki link cover exactly the same offsets 4..7, so taking away whatever lies on
    // the range would fail; only the link may go. The web link on "now" (9..11) shows that the
    // removal stops at the range.
    const AttributedText text(QStringLiteral("see Plan now"), {{bold, 4, 7}, {wiki, 4, 7}, {web, 9, 11}});
    const auto out = removeLinksInRange(text, 4, 7);
    ASSERT_TRUE(out);
    // Removing a link moves no characters, so the result is the text alone, without the caret that
    // replaceLinkSpanText gives back.
    EXPECT_EQ(out->text(), text.text());
    EXPECT_TRUE(leHas(*out, bold, 4, 7));
    EXPECT_FALSE(leHasAny(*out, leIsWiki, 0, 11));
    EXPECT_TRUE(leHasAny(*out, leIsWeb, 9, 11)) << "a link outside the range stays";
    EXPECT_FALSE(removeLinksInRange(AttributedText(), 0, 3));
}

TEST(LinkEdits, WhereTheWikiEditStarts) {
    const auto wiki = makeAttribution<WikiLinkAttribution>(QStringLiteral("Plan"));
    struct Case {
        AttributedText text;
        int start;
        int end;
        bool found;
        bool native;
        const char *target;
        const char *display;
        int markupStart;
        int markupEnd;
    };
    // In the native rows the markup range is the whole span with an exclusive end: 2..9 gives 2
    // and 10, although the second row asks from 3. The display text stays empty when the covered
    // text equals the target. In the raw rows the range passed in is the inner text, and the
    // result widens to the brackets: "[[" at 2 and "]]" at 16..17 give 2 and 18. With either pair
    // of brackets absent nothing is found.
    const Case cases[] = {
        {AttributedText(QStringLiteral("a Plan b"), {{wiki, 2, 5}}), 2, 5, true, true, "Plan", "", 2, 6},
        {AttributedText(QStringLiteral("a the plan b"), {{wiki, 2, 9}}), 3, 9, true, true, "Plan", "the plan", 2, 10},
        {AttributedText(QStringLiteral("x [[Goal|my goal]] y")), 4, 15, true, false, "Goal", "my goal", 2, 18},
        {AttributedText(QStringLiteral("x [[Goal]] y")), 4, 7, true, false, "Goal", "", 2, 10},
        {AttributedText(QStringLiteral("x Goal]] y")), 2, 5, false, false, "", "", 0, 0},
        {AttributedText(QStringLiteral("x [[Goal y")), 4, 7, false, false, "", "", 0, 0},
    };
    for (const Case &c : cases) {
        // "Plan" is passed for each row, yet the raw rows expect "Goal": the target written in the
        // markup wins over the one handed in.
        const auto source = wikiLinkEditSource(c.text, c.start, c.end, QStringLiteral("Plan"));
        ASSERT_EQ(source.has_value(), c.found) << c.text.text().toStdString();
        if (!source)
            continue;
        EXPECT_EQ(source->native, c.native) << c.text.text().toStdString();
        EXPECT_EQ(source->target, QString::fromUtf8(c.target)) << c.text.text().toStdString();
        EXPECT_EQ(source->displayText, QString::fromUtf8(c.display)) << c.text.text().toStdString();
        EXPECT_EQ(source->markupStart, c.markupStart) << c.text.text().toStdString();
        EXPECT_EQ(source->markupEnd, c.markupEnd) << c.text.text().toStdString();
    }
    EXPECT_EQ(wikiLinkMarkup(QStringLiteral("T"), QString()), QStringLiteral("[[T]]"));
    EXPECT_EQ(wikiLinkMarkup(QStringLiteral("T"), QStringLiteral("x")), QStringLiteral("[[T|x]]"));
    // "[" stands at 2 and ")" at 7, so the range is 2 to 8 with an exclusive end, found from the
    // offsets 3..6 inside it. Without the closing part there is no range.
    EXPECT_EQ(webLinkMarkupRange(QStringLiteral("a [t](u) b"), 3, 6), std::make_optional(std::make_pair(2, 8)));
    EXPECT_FALSE(webLinkMarkupRange(QStringLiteral("a [t b"), 3, 4));
}

class LinkEditsInEditor : public test::EditorStateFixture {
protected:
    // Opens the plain text first, then swaps the node for a clone under the same id that carries
    // bold over 0..11 and a wiki link over 4..7. Calling it again gives a test a fresh linked
    // paragraph after an earlier edit.
    void openLinked() {
        open({QStringLiteral("see Plan now")});
        const auto p = state.tryGetNodeById(QStringLiteral("p0"));
        AttributedText text(QStringLiteral("see Plan now"),
                            {{Attributions::bold(), 0, 11},
                             {makeAttribution<WikiLinkAttribution>(QStringLiteral("Plan")), 4, 7}});
        run(std::make_shared<ReplaceNodeRequest>(QStringLiteral("p0"), TextNodes::cloneTextNodeWithText(p, text)));
    }
    // Looked up by id on each call, because replacing a node puts another object in its place; a
    // pointer kept from before would still show the old text.
    DocumentNodePtr node() const { return state.tryGetNodeById(QStringLiteral("p0")); }
    AttributedText text() const { return nodeAs<TextNode>(node())->text(); }
    // Needs a selection whose extent lies in a text node, since nothing is checked on the way to
    // the offset.
    int caretOffset() const { return state.composer()->selection()->extent().nodePosition().asText().offset(); }
};

TEST_F(LinkEditsInEditor, RemoveKeepsTheBoldTextAndDeleteDropsIt) {
    openLinked();
    LinkEdits edits(state);
    edits.removeUniversalLinkAtNodeRange(node(), 4, 7);
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("see Plan now"));
    EXPECT_FALSE(leHasAny(text(), leIsWiki, 0, 11));
    EXPECT_TRUE(leHas(text(), Attributions::bold(), 4, 7));
    // Both edits leave the caret at the link's start, whether the four letters stay or go.
    EXPECT_EQ(caretOffset(), 4);

    // The first edit took the link off, so the paragraph is set up again before the delete.
    openLinked();
    edits.deleteUniversalLinkAtNodeRange(node(), 4, 7);
    // Only 4..7 is cut; the spaces on both sides stay, hence two in a row.
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("see  now"));
    EXPECT_EQ(caretOffset(), 4);
}

TEST_F(LinkEditsInEditor, AWebLinkBecomesAWikiLinkWithTheCaretAfterIt) {
    open({QStringLiteral("go https://x.org end")});
    const AttributedText withLink(QStringLiteral("go https://x.org end"),
                                  {{makeAttribution<LinkAttribution>(QStringLiteral("https://x.org")), 3, 15}});
    run(std::make_shared<ReplaceNodeRequest>(QStringLiteral("p0"), TextNodes::cloneTextNodeWithText(node(), withLink)));
    // The address fills 3..15, thirteen characters. "Notes" takes 3..7 in its place, so the caret
    // lands at 3 + 5 = 8.
    LinkEdits(state).replaceNativeWikiLinkSpanInParagraph(node(), QStringLiteral("Notes"), QStringLiteral("Notes"), 3, 15);
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("go Notes end"));
    EXPECT_TRUE(leHasAny(text(), leIsWiki, 3, 7));
    EXPECT_FALSE(leHasAny(text(), leIsWeb, 0, 11));
    EXPECT_EQ(caretOffset(), 8);
}

TEST_F(LinkEditsInEditor, EmptyRangesChangeNothing) {
    openLinked();
    const AttributedText before = text();
    LinkEdits edits(state);
    // The first two ranges are inverted. The third is empty only because replaceLinkInRange takes
    // an exclusive end; for the other two methods 5..5 would be one character.
    edits.deleteUniversalLinkAtNodeRange(node(), 7, 3);
    edits.removeUniversalLinkAtNodeRange(node(), 9, 2);
    edits.replaceLinkInRange(node(), 5, 5, QStringLiteral("[[x]]"));
    EXPECT_EQ(text(), before);
}

TEST_F(LinkEditsInEditor, RawMarkupIsRewritten) {
    open({QStringLiteral("x [[Goal|my goal]] y")});
    // 18 is one past the closing brackets, the same form as markupEnd from wikiLinkEditSource. The
    // new markup is put in as plain text, and without a display text it has no "|".
    LinkEdits(state).replaceLinkInRange(node(), 2, 18, wikiLinkMarkup(QStringLiteral("Aim"), QString()));
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("x [[Aim]] y"));
}

} // namespace
} // namespace zd
