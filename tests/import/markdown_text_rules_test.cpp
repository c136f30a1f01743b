/*
 * Checks the pure text functions behind the Markdown import by feeding them short strings and
 * comparing the result with a literal. The larger groups are tables: a case struct carries name,
 * input and expected output, a fixture without state hands it to one test body, and a new rule
 * usually needs just one more row. The second half works differently, comparing the hand-written
 * scanners with a plain regular expression on generated lines and on awkward samples. Those two
 * tests must fail when either side of the pair changes alone.
 */
#include "import/other_apps/notes/sources/markdown_text_rules.h"

#include <gtest/gtest.h>

#include "qstring_print.h"

using namespace zd;

namespace {

struct LineCase {
    const char *name;
    QString input;
    QString expected;
};

// gtest finds this by argument-dependent lookup when it prints a parameter. Without it a failing
// case would be shown as raw bytes of the struct instead of its name.
std::ostream &operator<<(std::ostream &os, const LineCase &c) { return os << c.name; }

class CalloutTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CalloutTest, RewritesQuoteTitles)
{
    // Both sides become UTF-8 std::string, which gtest prints as readable text on failure.
    EXPECT_EQ(rewriteCallout(GetParam().input).toStdString(), GetParam().expected.toStdString());
}

// A missing title falls back to the type with a capital first letter and the rest in lower case,
// so WARNING gives Warning. The fold sign after the bracket and the spaces around a title go away,
// while nested quote prefixes stay. A type containing a digit is no callout and the line is
// returned unchanged.
INSTANTIATE_TEST_SUITE_P(
    Lines, CalloutTest,
    ::testing::Values(
        LineCase{"type_only", "> [!tip]", "> **Tip**"},
        LineCase{"upper_type", "> [!WARNING]", "> **Warning**"},
        LineCase{"folded_title", "> [!note]- Read me", "> **Read me**"},
        LineCase{"nested_quote", "> > [!info]+  Nested  ", "> > **Nested**"},
        LineCase{"not_a_quote", "[!tip] plain", "[!tip] plain"},
        LineCase{"digit_type", "> [!1x] t", "> [!1x] t"}));

// The flag is the second argument of rewriteMarks. Combine pairs a whole table with one flag
// value, so the rows do not repeat it.
class MarksTest : public ::testing::TestWithParam<std::tuple<LineCase, bool>> {};

TEST_P(MarksTest, HighlightsAndUnderlines)
{
    const auto &[c, bear] = GetParam();
    EXPECT_EQ(rewriteMarks(c.input, bear).toStdString(), c.expected.toStdString()) << c.name;
}

// An opening == must not follow a letter and must not be followed by a space, which is why a==b
// and "== not ==" stay. Code spans, link targets and bare URLs are stepped over, yet a mark later
// on the same line is still rewritten.
INSTANTIATE_TEST_SUITE_P(
    Plain, MarksTest,
    ::testing::Combine(
        ::testing::Values(
            LineCase{"highlight", "an ==important== word", "an <mark>important</mark> word"},
            LineCase{"inside_word", "a==b and c==d", "a==b and c==d"},
            LineCase{"in_code", "`==x==` and ==y==", "`==x==` and <mark>y</mark>"},
            LineCase{"in_link_target", "[t](http://a/==b==) ==c==", "[t](http://a/==b==) <mark>c</mark>"},
            LineCase{"bare_url", "https://x/==a== ok", "https://x/==a== ok"},
            LineCase{"spaced", "== not ==", "== not =="},
            LineCase{"double_tilde", "~~struck~~", "~~struck~~"}),
        ::testing::Values(false)));

// With the flag set, single tildes underline. A double tilde stays as strikethrough and a
// backslash keeps the tilde literal, so "\~no~" comes back unchanged, backslash included.
INSTANTIATE_TEST_SUITE_P(
    Bear, MarksTest,
    ::testing::Combine(
        ::testing::Values(
            LineCase{"underline", "a ~word~ b", "a <u>word</u> b"},
            LineCase{"strike_kept", "~~struck~~", "~~struck~~"},
            LineCase{"escaped", "\\~no~", "\\~no~"},
            LineCase{"both", "==h== ~u~", "<mark>h</mark> <u>u</u>"}),
        ::testing::Values(true)));

// A plain TEST may share the name MarksTest, because the parameterised suites are registered as
// Plain/MarksTest and Bear/MarksTest.
TEST(MarksTest, UnderlineNeedsBearSyntax)
{
    EXPECT_EQ(rewriteMarks("a ~word~ b", false), "a ~word~ b");
}

TEST(NotionAsideTest, BecomesQuoteAndEmptyGoesAway)
{
    // Trailing spaces of the inner lines are cut, and the quote gets a blank line on both sides so
    // that x and y do not join it.
    EXPECT_EQ(rewriteNotionAside("x<aside>\nline one  \nline two\n</aside>y"),
              "x\n\n> line one\n> line two\n\ny");
    // An aside holding just white space vanishes without leaving blank lines. The tag may carry
    // attributes, and the case of the closing tag does not matter.
    EXPECT_EQ(rewriteNotionAside("a<aside class=\"c\"> \n </ASIDE>b"), "ab");
    EXPECT_EQ(rewriteNotionAside("no aside here"), "no aside here");
}

class SplitImagesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SplitImagesTest, PutsAttachmentImagesOnTheirOwnLines)
{
    EXPECT_EQ(splitInlineAttachmentImages(GetParam().input).toStdString(), GetParam().expected.toStdString());
}

// The spaces next to an inline image survive, so "before " keeps its blank ahead of the inserted
// line breaks, but the indent of an image already on its own line is removed. Fenced code and
// table rows are left alone, since a line break would split the row. Web images stay inline.
INSTANTIATE_TEST_SUITE_P(
    Bodies, SplitImagesTest,
    ::testing::Values(
        LineCase{"inline", "before ![](att://f_x.png) after", "before \n\n![](att://f_x.png)\n\n after"},
        LineCase{"own_line_gets_blank_lines", "text\n  ![a](att://m_a.png)  \nmore",
                 "text\n\n![a](att://m_a.png)\n\nmore"},
        LineCase{"vault_asset", "a ![](qx://asset/x.png)", "a \n\n![](qx://asset/x.png)\n\n"},
        LineCase{"fence_kept", "```\nx ![](att://a.png) y\n```", "```\nx ![](att://a.png) y\n```"},
        LineCase{"table_kept", "| ![](att://a.png) | b |", "| ![](att://a.png) | b |"},
        LineCase{"web_image_kept", "a ![](https://x/p.png) b", "a ![](https://x/p.png) b"}));

struct TagCase {
    const char *name;
    QString body;
    bool bear;
    QStringList expected;
};

std::ostream &operator<<(std::ostream &os, const TagCase &c) { return os << c.name; }

class HashTagsTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(HashTagsTest, CollectsTags)
{
    // The lists are compared in order, so tags must come back in order of first appearance.
    EXPECT_EQ(inlineHashTags(GetParam().body, GetParam().bear), GetParam().expected);
}

// Digits alone and six hex digits are no tags, but the three letters of #fff are. "#a/" loses its
// slash and then equals the later #a, leaving one entry. With the flag set a closing # lets a tag
// hold spaces; without it "#two words#" ends at the first space and gives "two".
INSTANTIATE_TEST_SUITE_P(
    Bodies, HashTagsTest,
    ::testing::Values(
        TagCase{"simple", "a #tag and #Tag/Sub and #中文", false, {"tag", "Tag/Sub", "中文"}},
        TagCase{"numbers_colours", "#123 #ff00aa #fff #tag.", false, {"fff", "tag"}},
        TagCase{"url_code_link", "see http://x.org/#frag `#code` [t](#anchor) [[N#h]] (#paren)", false, {"paren"}},
        TagCase{"heading_not_tag", "# Heading\n## Sub", false, {}},
        TagCase{"fence_skipped", "```\n#inside\n```\n#after", false, {"after"}},
        TagCase{"cjk_punctuation", "#标签，后面", false, {"标签"}},
        TagCase{"trailing_slash", "#a/ #a", false, {"a"}},
        TagCase{"duplicates_kept_once", "#x #y #x", false, {"x", "y"}},
        TagCase{"bear_multi_word", "#two words# and #one#", true, {"two words", "one"}},
        TagCase{"multi_word_needs_bear", "#two words#", false, {"two"}}));

TEST(LeadingHeadingTest, TakesFirstLevelOneHeading)
{
    const auto h = takeLeadingHeading("\n\n#  Title  \n\n\nbody\n\nmore");
    // Has to be fatal, because the next lines dereference the optional.
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->title, "Title");
    // Blank lines directly after the heading are dropped, while the one between the paragraphs
    // stays.
    EXPECT_EQ(h->rest, "body\n\nmore");
    EXPECT_FALSE(takeLeadingHeading("## Sub\nx").has_value());
    EXPECT_FALSE(takeLeadingHeading("text\n# Late").has_value());
    EXPECT_FALSE(takeLeadingHeading("  \n ").has_value());
}

TEST(LeadingHeadingTest, StripsOnlyAHeadingThatRepeatsTheTitle)
{
    // The comparison ignores case and outer spaces. When the heading differs or the text is blank,
    // the input comes back untouched.
    EXPECT_EQ(stripLeadingTitleHeading("# Weekly plan\n\nitems", " weekly PLAN "), "items");
    EXPECT_EQ(stripLeadingTitleHeading("# Other\n\nitems", "Weekly plan"), "# Other\n\nitems");
    EXPECT_EQ(stripLeadingTitleHeading("   ", "x"), "   ");
}

TEST(WikiTokensTest, RestoresResolvedLinksAndMarkers)
{
    ResolvedWikiLinks links;
    const QString a = links.token("Alpha");
    const QString b = links.token("Beta");
    // Tokens are numbered from 0 in the order they are requested, and their exact spelling is
    // fixed here.
    EXPECT_EQ(a, "daveruznotesWLINK0z");
    const QString text = "see " + a + " and !" + b + " and \\!" + a + " and daveruznotesWLINK7z";
    // An exclamation mark before a token gets a backslash, so the restored link does not turn into
    // an embed; one that is already escaped is not escaped twice. Number 7 was not handed out, so
    // that text stays as it is.
    EXPECT_EQ(links.restore(text), "see [[Alpha]] and \\![[Beta]] and \\![[Alpha]] and daveruznotesWLINK7z");
    EXPECT_EQ(ResolvedWikiLinks().restore("daveruznotesWLINK0z"), "daveruznotesWLINK0z");
    EXPECT_EQ(restoreWikiTokens("daveruznotesWIKIopenX|yDaveruz daveruznotesWIKIclose"), "[[X|yDaveruz ]]");
}

TEST(BearLinkTitleTest, PicksLongestKnownPrefix)
{
    // The known titles are in lower case, while the returned title keeps the case of the link. For
    // "Trip/Day 2/Morning" the two longer prefixes are unknown, and "trip" is the first hit.
    const QSet<QString> known{"trip", "trip/day 1", "a/b"};
    EXPECT_EQ(bearLinkTitle("Trip/Day 1", &known), "Trip/Day 1");
    EXPECT_EQ(bearLinkTitle("Trip/Day 2/Morning", &known), "Trip");
    EXPECT_EQ(bearLinkTitle("A/B/C", &known), "A/B");
    // With no known prefix, or no set at all, the trimmed part before the first slash is used. A
    // leading slash would make that part empty, so "/root" stays whole.
    EXPECT_EQ(bearLinkTitle("Unknown / Heading", &known), "Unknown");
    EXPECT_EQ(bearLinkTitle("/root", &known), "/root");
    EXPECT_EQ(bearLinkTitle("Trip/Day 2", nullptr), "Trip");
}

TEST(SmallHelpersTest, SchemesAndExtensions)
{
    EXPECT_TRUE(hasScheme(" HTTPS://x"));
    EXPECT_TRUE(hasScheme("mailto:a@b"));
    // A single letter before the colon is a Windows drive, not a scheme.
    EXPECT_FALSE(hasScheme("C:\\dir\\x.png"));
    EXPECT_FALSE(hasScheme("c:/dir/x.png"));
    EXPECT_FALSE(hasScheme("img/p.png"));
    EXPECT_FALSE(hasScheme("1abc:x"));
    EXPECT_EQ(extForMime("IMAGE/JPEG"), "jpg");
    EXPECT_EQ(extForMime("image/svg+xml"), "svg");
    // Characters other than letters and digits are dropped from the subtype, so x-m4a becomes
    // xm4a. If nothing remains, as with "---", the result is bin.
    EXPECT_EQ(extForMime("audio/x-m4a"), "xm4a");
    EXPECT_EQ(extForMime("application/---"), "bin");
    EXPECT_EQ(stripExt("a/b.c.md"), "a/b.c");
    // The last dot counts only after the last slash, so a dot in a folder name is kept.
    EXPECT_EQ(stripExt("dir.x/name"), "dir.x/name");
    EXPECT_TRUE(isNoteFile("x.MarkDown"));
    EXPECT_FALSE(isNoteFile("x.mdx"));
    EXPECT_EQ(importTrim(QString::fromUtf8("\u3000\uFEFF x \u00A0")), "x");
}

} // namespace

namespace {

// The highlight rule as the exports' own pattern states it, as an oracle for the linear scan.
QString highlightOracle(const QString &text)
{
    // The marked text may neither start nor end with white space or =, and a backslash before
    // either == disables it. The lazy middle part stops at the first closing pair that qualifies.
    // Static, so that the pattern is compiled once for the thousands of calls.
    static const QRegularExpression re(
        "(?<![=\\\\A-Za-z0-9])==(?=[^" ZD_IMPORT_WS "=])(.+?)(?<=[^" ZD_IMPORT_WS "=\\\\])==(?![=A-Za-z0-9])");
    return replaceEachMatch(text, re, [](const QRegularExpressionMatch &m) { return "<mark>" + m.captured(1) + "</mark>"; });
}

TEST(MarksTest, HighlightScanAgreesWithThePatternOnRandomLines)
{
    // Three of the nine characters are =, which makes pairs and longer runs frequent. Backticks
    // and brackets must stay out, because rewriteMarks steps over code and links and the pattern
    // does not.
    const QString alphabet = QStringLiteral("==a \\.=b1");
    quint32 seed = 12345;
    // A fixed seed makes each run test the same lines. The shift discards the low bits, which
    // repeat quickly in such a generator; the first value is 54236, so the first line has 54236 %
    // 24 = 20 characters.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 4000; ++round) {
        QString line;
        const int length = int(next() % 24);
        for (int i = 0; i < length; ++i)
            line += alphabet[int(next() % alphabet.size())];
        ASSERT_EQ(rewriteMarks(line, false), highlightOracle(line)) << line.toStdString();
    }
}

TEST(BracketScanTest, AgreesWithPlainReplacement)
{
    const QRegularExpression link("(?<!!)\\[([^\\]]*)\\]\\(([^)\\s]+)\\)");
    const QRegularExpression comment("(!?)\\[([^\\]]*)\\]\\(att://([^)\\s]+)\\)\\s*<!--\\s*(\\{[^{}]*\\})\\s*-->");
    // The predicate mirrors the lookbehind of the link pattern: a [ directly after ! cannot start
    // a match.
    const BracketScan linkScan{"[", u']', Qt::CaseSensitive,
                               [](const QString &t, qsizetype s) { return s > 0 && t[s - 1] == u'!'; }, {}};
    // The comment pattern may begin with an optional !, so the start moves back one character when
    // there is one, but only while s lies beyond last.
    const BracketScan commentScan{"[", u']', Qt::CaseSensitive, {},
                                  [](const QString &t, qsizetype s, qsizetype last) { return (s > last && t[s - 1] == u'!') ? s - 1 : s; }};
    auto mark = [](const QRegularExpressionMatch &m) { return "<" + m.captured(0) + ">"; };
    // The link text may itself contain [, so "[a [b](c)" matches from its first bracket, whereas
    // in "![a [b](x.md)" that bracket is excluded and the match starts at [b]. The other samples
    // cover unfinished links, adjacent links and bare brackets.
    const QStringList samples{"![a [b](x.md)", "[a [b](c) [d](e f)", "!![x](y) [z](w)", "[a](b)[c](d)",
                              "[[[[[](x)", "[x] (y) [z](q", "![i](att://f)<!-- {} --> [j](att://g) <!--{\"a\":1}-->",
                              "[a [b](att://c)<!-- {} -->", "no brackets", "[", "]("};
    for (const QString &s : samples) {
        EXPECT_EQ(replaceBracketed(s, link, linkScan, mark), replaceEachMatch(s, link, mark)) << s.toStdString();
        EXPECT_EQ(replaceBracketed(s, comment, commentScan, mark), replaceEachMatch(s, comment, mark)) << s.toStdString();
    }
}

} // namespace
