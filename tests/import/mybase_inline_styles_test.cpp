// Inline styles carried through the HTML-to-Markdown step: what `apply` marks, what `restore`
// writes, and the colour, size and declaration readers.
#include "import/other_apps/notes/sources/mybase_inline_styles.h"

#include "core/clipboard/html_to_markdown.h"
#include "import/other_apps/notes/sources/html_dom.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

// Keeps what apply collected beside the final text, so a test can check the counts as well as the
// markdown.
struct Converted {
    QString markdown;
    MybaseInlineStyles styles;
};

// Runs the whole path: apply puts text markers into the document, the converter carries them
// through as ordinary words, and restore turns them into markup. apply has to come before
// outerHtml(), because it edits the document in place.
Converted convert(const QString &html, const QSet<QString> &inks = {QStringLiteral("#000000")}) {
    HtmlDocument doc(html);
    MybaseInlineStyles::ApplyOptions options;
    // A text colour in this set counts as the default ink and is not written out; black is the
    // only one unless the caller gives others.
    options.defaultInks = inks;
    Converted c;
    c.styles = MybaseInlineStyles::apply(doc, options);
    c.markdown = MybaseInlineStyles::restore(c.styles, convertHtmlToMarkdownForPaste(doc.outerHtml()));
    return c;
}

struct PipelineCase {
    const char *name;
    const char *html;
    const char *markdown;
    // Defaults to false, so only the cases that need the larger ink set have to name it.
    bool enexInks = false;
};

class InlineStylesPipeline : public testing::TestWithParam<PipelineCase> {};

// Runs once for each PipelineCase. The case name goes into the failure message because the
// generated test names carry only an index.
TEST_P(InlineStylesPipeline, GivesMarkdown) {
    const PipelineCase &c = GetParam();
    QSet<QString> inks{QStringLiteral("#000000")};
    // With this ink added, "color:#333" is dropped as default text; without it the same input
    // keeps its span, and two of the cases form that pair.
    if (c.enexInks)
        inks << QStringLiteral("#333333");
    EXPECT_EQ(convert(QString::fromUtf8(c.html), inks).markdown, QString::fromUtf8(c.markdown)) << c.name;
}

// Sizes are written in steps and not as exact ratios: 20px over 16px is 1.25 and gives 1.2em, 11px
// over 16px is 0.6875 and gives 0.85em. Markdown marks go outside the HTML, with the colour span
// around the u tag, as the converter's marks must touch the text from outside. Spaces at the ends
// of a run move out of the span, and equal neighbouring runs share one span.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineStylesPipeline,
    testing::Values(
        PipelineCase{"colour and weight", "<p><span style=\"color: rgb(255, 0, 0); font-weight: 700\">Hi</span></p>",
                     "**<span style=\"color:#FF0000\">Hi</span>**"},
        PipelineCase{"bold tag left to the converter", "<p><b>Bold</b></p>", "**Bold**"},
        PipelineCase{"css bold inside a heading", "<h2><span style=\"font-weight:bold\">Head</span></h2>", "## Head"},
        PipelineCase{"css bold in a span", "<p>a <span style=\"font-weight:bold\">b</span> c</p>", "a **b** c"},
        PipelineCase{"weight 400 is not bold", "<p><span style=\"font-weight:400\">n</span></p>", "n"},
        PipelineCase{"base size has no size", "<body style=\"font-size:16px\"><p><span style=\"font-size:16px\">s</span></p></body>", "s"},
        PipelineCase{"20px over 16px", "<body style=\"font-size:16px\"><p><span style=\"font-size:20px\">big</span></p></body>",
                     "<span style=\"font-size:1.2em\">big</span>"},
        PipelineCase{"11px over 16px", "<body style=\"font-size:16px\"><p><span style=\"font-size:11px\">small</span></p></body>",
                     "<span style=\"font-size:0.85em\">small</span>"},
        PipelineCase{"font size 7 over default body", "<p><font size=\"7\">huge</font></p>",
                     "<span style=\"font-size:1.5em\">huge</span>"},
        PipelineCase{"black is no colour", "<p><span style=\"color:#000000\">k</span></p>", "k"},
        PipelineCase{"dark grey is no colour with the Evernote inks", "<p><span style=\"color:#333\">k</span></p>", "k", true},
        PipelineCase{"dark grey stays without them", "<p><span style=\"color:#333\">k</span></p>",
                     "<span style=\"color:#333333\">k</span>"},
        PipelineCase{"white background dropped", "<p><span style=\"background-color:white\">w</span></p>", "w"},
        PipelineCase{"white text stays", "<p><span style=\"color:white\">w</span></p>", "<span style=\"color:#FFFFFF\">w</span>"},
        PipelineCase{"all at once, order of markup",
                     "<p><span style=\"font-style:italic;text-decoration:underline line-through;color:blue;background:#ff0\">x</span></p>",
                     "*~~<span style=\"color:#0000FF;background-color:#FFFF00\"><u>x</u></span>~~*"},
        PipelineCase{"mark highlights", "<p><mark>m</mark></p>", "<span style=\"background-color:#FFFF00\">m</span>"},
        PipelineCase{"nearest element decides", "<p><span style=\"color:red\">a<span style=\"color:blue\">b</span></span></p>",
                     "<span style=\"color:#FF0000\">a</span><span style=\"color:#0000FF\">b</span>"},
        PipelineCase{"u tag underlines", "<p><u>under</u> line</p>", "<u>under</u> line"},
        PipelineCase{"neighbouring runs join",
                     "<p><span style=\"color:red\">a</span><span style=\"color:red\">b</span></p>",
                     "<span style=\"color:#FF0000\">ab</span>"},
        PipelineCase{"spaces stay outside", "<p>x<span style=\"color:red\">  a  </span>y</p>",
                     "x <span style=\"color:#FF0000\">a</span> y"},
        PipelineCase{"pre and code are never wrapped",
                     "<pre style=\"color:red\"><span style=\"color:red\">p</span></pre><p><code style=\"color:red\">c</code></p>",
                     "```\np\n```\n\n`c`"}));

// Three elements, two of them with a font: the font tag counts though it holds no text, and the
// upper-case FONT-FAMILY counts like a lower-case one. The span with only a colour does not.
TEST(InlineStyles, CountsFontsOnceEachEvenWithoutText) {
    const Converted c = convert(QStringLiteral(
        "<p><font face=\"Arial\"></font><span style=\"FONT-FAMILY: x\">t</span><span style=\"color:red\">r</span></p>"));
    EXPECT_EQ(c.styles.fontsDropped, 2);
    const Converted none = convert(QStringLiteral("<p><span style=\"color:red\">r</span></p>"));
    EXPECT_EQ(none.styles.fontsDropped, 0);
}

// The b tag is not a style for apply, since the converter handles it, so the document must come
// back byte for byte the same.
TEST(InlineStyles, DocumentWithoutStylesIsUnchanged) {
    HtmlDocument doc(QStringLiteral("<p>plain <b>text</b></p>"));
    const QString before = doc.outerHtml();
    const MybaseInlineStyles styles = MybaseInlineStyles::apply(doc);
    EXPECT_TRUE(styles.keys.isEmpty());
    EXPECT_EQ(doc.outerHtml(), before);
    // Text that merely looks like a marker has no key behind it here, so restore must leave it as
    // the note's own words.
    EXPECT_EQ(MybaseInlineStyles::restore(styles, QStringLiteral("daveruznotesSTYo0z")), QStringLiteral("daveruznotesSTYo0z"));
}

// A style's number is its index in keys. Red is met first and gets 0, blue gets 1, and the second
// red run reuses 0 instead of adding a third entry.
TEST(InlineStyles, NumbersKeysByFirstUse) {
    HtmlDocument doc(QStringLiteral("<p><span style=\"color:red\">a</span> <i style=\"color:blue\">b</i> "
                                    "<span style=\"color:red\">c</span></p>"));
    const MybaseInlineStyles styles = MybaseInlineStyles::apply(doc);
    // The i tag leaves no trace in the second key; apart from the colour the two are equal.
    EXPECT_EQ(styles.keys, (QStringList{QStringLiteral("0|0|0|0|#FF0000||"), QStringLiteral("0|0|0|0|#0000FF||")}));
    // The number in the opening and closing marker is the key's index, which is how restore finds
    // the style again.
    EXPECT_TRUE(doc.body()->outerHtml().contains(QStringLiteral("daveruznotesSTYo0zcdaveruznotesSTYc0z")));
}

// Looking up every ancestor again for each text would take 10000 * 10001 / 2, about 50 million,
// parent steps; a style handed down during the walk needs one step per level.
TEST(InlineStyles, DeepNestingStaysLinear) {
    // Built by edits: parsing would flatten nesting this deep.
    HtmlDocument doc(QString{});
    HtmlNode *at = doc.body();
    for (int i = 0; i < 10000; ++i) {
        HtmlNode *span = doc.createElement(QStringLiteral("span"));
        span->setAttribute(QStringLiteral("style"), QStringLiteral("color:red"));
        // The text goes in before the next span does, so each level has a run of its own to be
        // marked.
        span->appendChild(doc.createText(QStringLiteral("t")));
        at->appendChild(span);
        // Moving down into the new span is what makes the next one its child and not its sibling.
        at = span;
    }
    const MybaseInlineStyles styles = MybaseInlineStyles::apply(doc);
    ASSERT_EQ(styles.keys.size(), 1);
    // Each text keeps its own pair of markers though all share key 0; apply does not merge runs.
    EXPECT_EQ(doc.body()->outerHtml().count(QStringLiteral("daveruznotesSTYo0z")), 10000);
}

// One row for hexColor; dropWhite asks for white to be treated as no colour, as is done for
// backgrounds.
struct ColorCase {
    const char *value;
    bool dropWhite;
    const char *expected; // nullptr: no colour
};

// Channels are rounded and then limited to 255: in "rgb(255.5, 0.5, 300)" 0.5 becomes 01 and 300
// becomes FF. An alpha of 0 means no colour, while 0.5 is simply ignored. Three hex digits are
// doubled, so #abc gives #AABBCC, and five digits are refused.
TEST(InlineStyles, HexColor) {
    const ColorCase cases[] = {
        {"rgb(255, 0, 0)", false, "#FF0000"},   {"rgba(10,20,30,0)", false, nullptr},
        {"rgba(10,20,30,0.5)", false, "#0A141E"}, {"rgb(255.5, 0.5, 300)", false, "#FF01FF"},
        {"#abc", false, "#AABBCC"},             {"#A1B2C3", false, "#A1B2C3"},
        {"Red", false, "#FF0000"},              {"  grey  ", false, "#808080"},
        {"rgb(1, 2, 3) !x", false, "#010203"},  {"notacolour", false, nullptr},
        {"transparent", false, nullptr},        {"inherit", false, nullptr},
        {"url(a.png)", false, nullptr},         {"", false, nullptr},
        {"#fff", true, nullptr},                {"white", false, "#FFFFFF"},
        {"#12345", false, nullptr},
    };
    for (const ColorCase &c : cases) {
        // The result is optional, so the checks below use value_or to print something readable
        // when a colour is unexpectedly there or not.
        const auto got = MybaseInlineStyles::hexColor(QString::fromUtf8(c.value), c.dropWhite);
        if (c.expected)
            EXPECT_EQ(got.value_or(QStringLiteral("none")), QString::fromUtf8(c.expected)) << c.value;
        else
            EXPECT_FALSE(got.has_value()) << c.value << " gave " << got.value_or(QString()).toStdString();
    }
}

// Relative sizes are taken from the second argument, 10 points here: 2em is 20, 50% is 5 and
// larger is 10 * 1.2 = 12. Pixels count as three quarters of a point, so 16px is 12, and a bare
// number is already in points.
TEST(InlineStyles, FontSizePt) {
    const struct {
        const char *value;
        double expected; // < 0: none
    } cases[] = {{"12pt", 12}, {"12", 12}, {"16px", 12}, {"2em", 20}, {"1.5rem", 15}, {"50%", 5},
                 {"x-large", 18}, {"smaller", 10 / 1.2}, {"larger", 12}, {"", -1}, {"12vh", -1}, {"a", -1}};
    for (const auto &c : cases) {
        const auto got = MybaseInlineStyles::fontSizePt(QString::fromUtf8(c.value), 10);
        // A negative number can mark "no size" because none of the sizes in the table is negative.
        if (c.expected < 0)
            EXPECT_FALSE(got.has_value()) << c.value;
        else
            EXPECT_NEAR(got.value_or(-100), c.expected, 1e-9) << c.value;
    }
}

// Names and values are trimmed and put in lower case. "bad" has no colon and ":x" has no name, so
// both are skipped, and two entries remain. The later colour replaces the earlier one, even though
// that one carries !important.
TEST(InlineStyles, Declarations) {
    const auto d = MybaseInlineStyles::decl(QStringLiteral(" Color : RED !important; bad;:x; font-size:12PX;color:blue"));
    EXPECT_EQ(d.size(), 2);
    EXPECT_EQ(d.value(QStringLiteral("color")), QStringLiteral("blue"));
    EXPECT_EQ(d.value(QStringLiteral("font-size")), QStringLiteral("12px"));
    EXPECT_TRUE(MybaseInlineStyles::decl(QString()).isEmpty());
}

} // namespace
} // namespace zd
