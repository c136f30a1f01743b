/*
 * Feeds Markdown to the block converter and checks the block JSON that comes back. A table of
 * inputs drives one parameterised test, in which each row picks the lenient or the strict link
 * policy. The separate tests cover what a row cannot express: options such as a wiki-link
 * resolver, direct calls to the table, style and plain-text steps, and inputs that make parsing or
 * the resolver fail. The link policy can be queried outside a conversion, so one test also checks
 * that an exception leaves it as it was for the next call.
 */
#include "md_test_support.h"

#include "core/md_blocks/block_json.h"
#include "core/md_blocks/gfm_parser.h"

#include <QRegularExpression>

namespace zd::mdblocks {
namespace {

using test::blocksOf;
using test::convertLenient;
using test::convertStrict;

// One row of the table. The members are plain pointers to string literals, which live as long as
// the program, so rows can be copied freely into the test parameters.
struct Case {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores; GoogleTest stops the run otherwise.
    const char *name;
    const char *md;
    // Goes through the JSON parser before the comparison, so its line breaks and spacing do not
    // count. The order of blocks and spans does: "**a *b* c**" must list the inner italic before
    // the outer bold.
    const char *blocks; // JSON list of the blocks without their ids
    bool lenient = true;
};

class ConversionCases : public ::testing::TestWithParam<Case> {};

// Compares serialised text rather than JSON values. The JSON library treats 2 and 2.0 as equal
// values but writes them differently, so a font scale has to be written as 2.0 in the row, and a
// converter that began to give integers there would fail.
TEST_P(ConversionCases, GivesTheBlocks) {
    const Case &c = GetParam();
    const QString md = QString::fromUtf8(c.md);
    const Json got = c.lenient ? convertLenient(md) : convertStrict(md);
    EXPECT_EQ(got.dump(), Json::parse(c.blocks).dump()) << c.md;
}

// Builds the JSON of a paragraph without spans by joining adjacent literals, so the argument must
// itself be a string literal. It lands between JSON quotes unescaped: a text with a double quote
// or a backslash needs its block written out in full, as the row with the class attribute does.
#define P(text) R"({"type":"paragraph","content":{"text":")" text R"(","spans":[]},"attrs":{}})"

const Case kCases[] = {
    {"bold_in_heading_doc", "# Title\n\nHello **world**",
     R"([{"type":"heading","content":{"text":"Title","spans":[]},"attrs":{"level":1}},
         {"type":"paragraph","content":{"text":"Hello world","spans":[{"kind":"bold","start":6,"end":10}]},"attrs":{}}])"},
    {"italic_inside_bold", "**a *b* c**",
     R"([{"type":"paragraph","content":{"text":"a b c","spans":[{"kind":"italic","start":2,"end":2},{"kind":"bold","start":0,"end":4}]},"attrs":{}}])"},
    {"code_span_keeps_less_than", "`a<b`",
     R"([{"type":"paragraph","content":{"text":"a<b","spans":[{"kind":"code","start":0,"end":2}]},"attrs":{}}])"},
    {"javascript_link_lenient", "[x](javascript:alert(1))", "[" P("x") "]"},
    {"caps_scheme_strict", "[x](HTTPS://a.b)", "[" P("x") "]", false},
    {"asset_link_strict", "[x](qx://asset/a.png)",
     R"([{"type":"paragraph","content":{"text":"x","spans":[{"kind":"link","start":0,"end":0,"data":{"url":"qx://asset/a.png"}}]},"attrs":{}}])", false},
    {"mailto_lenient", "<a@b.co>",
     R"([{"type":"paragraph","content":{"text":"a@b.co","spans":[{"kind":"link","start":0,"end":5,"data":{"url":"mailto:a@b.co"}}]},"attrs":{}}])"},
    {"mailto_strict", "<a@b.co>", "[" P("a@b.co") "]", false},
    {"wiki_dots_only", "[[../../]]", "[" P("../../") "]"},
    {"inline_math_one_char", "a $x$ b",
     R"([{"type":"paragraph","content":{"text":"a \ufffc b","spans":[{"kind":"math_inline_new","start":2,"end":2,"data":{"latex":"x"}}]},"attrs":{}}])"},
    {"marker_named_colour", "{qx-tc:Red}r{/qx-tc} {qx-tc:tomato}t{/qx-tc}",
     R"([{"type":"paragraph","content":{"text":"r t","spans":[{"kind":"text_color","start":0,"end":0,"data":{"color":"#F44336"}},{"kind":"text_color","start":2,"end":2,"data":{"color":"tomato"}}]},"attrs":{}}])"},
    {"font_sizes", "{qx-fs:1.5em}a{/qx-fs}{qx-fs:2}b{/qx-fs}{qx-fs:x-large}c{/qx-fs}{qx-fs:14px}d{/qx-fs}{qx-fs:-1em}e{/qx-fs}",
     R"([{"type":"paragraph","content":{"text":"abcde","spans":[{"kind":"font_size","start":0,"end":0,"data":{"scale":1.5}},{"kind":"font_size","start":1,"end":1,"data":{"scale":2.0}},{"kind":"font_size","start":2,"end":2,"data":{"scale":1.5}}]},"attrs":{}}])"},
    {"hard_break_and_image", "a  \nb ![i](https://x/y.png)",
     R"([{"type":"paragraph","content":{"text":"a\nb ","spans":[]},"attrs":{}}])"},
    {"utf16_offsets", "\xF0\x9F\x98\x80 **b**",
     R"([{"type":"paragraph","content":{"text":"\ud83d\ude00 b","spans":[{"kind":"bold","start":3,"end":3}]},"attrs":{}}])"},
    {"image_paragraphs", "![a](qx://asset/p.png)\n\n![b](qx://asset/d.pdf)\n\n![c](qx://asset/z.zip) ![d](qx://asset/q.png)\n\n![w](https://x/y.png)",
     R"([{"type":"image","content":{"resource_id":"p.png","url":"att://p.png","alt":"a"},"attrs":{}},
         {"type":"asset","content":{"text":"b","spans":[]},"attrs":{"resource_id":"d.pdf","mime":"application/pdf"}},
         {"type":"asset","content":{"text":"c","spans":[]},"attrs":{"resource_id":"z.zip","mime":"application/octet-stream"}}])"},
    {"raw_img_tag", "<img src=\"att://my%20pic.png\" alt=\"Pic\">\n\n<img src=\"att://a%.png\">",
     R"([{"type":"image","content":{"resource_id":"my pic.png","url":"att://my%20pic.png","alt":"Pic"},"attrs":{}},
         {"type":"image","content":{"resource_id":"a%.png","url":"att://a%25.png","alt":""},"attrs":{}}])"},
    {"code_blocks", "```python\nx = 1\n```\n\n    indented\n",
     R"([{"type":"code_block","content":{"text":"x = 1","spans":[]},"attrs":{"language":"python"}},
         {"type":"code_block","content":{"text":"indented","spans":[]},"attrs":{"language":""}}])"},
    {"task_text_marker_and_nesting", "- [x] done\n  - sub\n- only\n  1. n",
     R"([{"type":"todo_item","content":{"text":"done","spans":[]},"attrs":{"checked":true,"indent":0}},
         {"type":"list_item","content":{"text":"sub","spans":[]},"attrs":{"list_type":"unordered","indent":1}},
         {"type":"list_item","content":{"text":"only","spans":[]},"attrs":{"list_type":"unordered","indent":0}},
         {"type":"list_item","content":{"text":"n","spans":[]},"attrs":{"list_type":"ordered","indent":1}}])"},
    {"item_of_only_a_list", "-\n  - inner",
     R"([{"type":"list_item","content":{"text":"inner","spans":[]},"attrs":{"list_type":"unordered","indent":0}},
         {"type":"list_item","content":{"text":"inner","spans":[]},"attrs":{"list_type":"unordered","indent":1}}])"},
    {"quote_two_paragraphs", "> one\n>\n> **two**",
     R"([{"type":"blockquote","content":{"text":"one\ntwo","spans":[{"kind":"bold","start":4,"end":6}]},"attrs":{}}])"},
    {"details_list_body", "<details>\n<summary>More</summary>\n\n- a\n- b\n</details>",
     R"([{"type":"collapsible","content":{"title":{"text":"More","spans":[]},"body":{"text":"ab","spans":[]}},"attrs":{"expanded":false}}])"},
    {"html_block_text", "<div>hi &amp; bye</div>", "[" P("<div>hi & bye</div>") "]"},
    {"pipe_table_centre", "| a | b |\n|:-:|---|\n| 1 | NaN |",
     R"([{"type":"table","content":{"rows":2,"cols":2,"cells":[[{"text":"a","spans":[]},{"text":"b","spans":[]}],[{"text":"1","spans":[]},{"text":"","spans":[]}]]},"attrs":{"cellAligns":{"0,0":"center","1,0":"center"}}}])"},
    {"html_table_spans_and_styles",
     "<table><tr><td colspan=\"2\" style=\"background-color: yellow; color: #abc\">x</td><td rowspan=\"3\">y</td></tr><tr><td>z</td></tr></table>",
     R"([{"type":"table","content":{"rows":3,"cols":3,"cells":[[{"text":"x","spans":[]},{"text":"","spans":[]},{"text":"y","spans":[]}],[{"text":"z","spans":[]},{"text":"","spans":[]},{"text":"","spans":[]}],[{"text":"","spans":[]},{"text":"","spans":[]},{"text":"","spans":[]}]]},
        "attrs":{"mergedCells":[{"startRow":0,"startCol":0,"endRow":0,"endCol":1},{"startRow":0,"startCol":2,"endRow":2,"endCol":2}],"cellColors":{"0,0":"#FFEB3B"},"cellFontColors":{"0,0":"#ABC"}}}])"},
    {"html_table_image_cell", "<table><tr><td><img src=\"qx://asset/c.png\"> cap</td></tr></table>",
     R"([{"type":"table","content":{"rows":1,"cols":1,"cells":[[{"text":"cap","spans":[],"type":"asset","resource_id":"c.png"}]]},"attrs":{}}])"},
    {"html_table_without_sections_stays_text", "<table><tfoot><tr><td>x</td></tr></tfoot></table>",
     "[" P("<table><tfoot><tr><td>x</td></tr></tfoot></table>") "]"},
    {"table_between_paragraphs", "before\n<table><tr><td>x</td></tr></table>\nafter",
     R"([)" P("before") R"(,{"type":"table","content":{"rows":1,"cols":1,"cells":[[{"text":"x","spans":[]}]]},"attrs":{}},)" P("after") "]"},
    {"styled_span_nesting", "<span style=\"color:#f00; font-size: 1.2em; background: yellow\">hi</span>",
     R"([{"type":"paragraph","content":{"text":"hi","spans":[{"kind":"font_size","start":0,"end":1,"data":{"scale":1.2}},{"kind":"highlight","start":0,"end":1,"data":{"color":"#FFEB3B"}},{"kind":"text_color","start":0,"end":1,"data":{"color":"#F00"}}]},"attrs":{}}])"},
    {"marks_and_underline", "<mark>m</mark> <mark style=\"color:red\">n</mark> <u>u</u> <span class=\"c\">s</span>",
     R"([{"type":"paragraph","content":{"text":"m n u <span class=\"c\">s</span>","spans":[{"kind":"highlight","start":0,"end":0,"data":{"color":"#FFEB3B"}},{"kind":"underline","start":4,"end":4}]},"attrs":{}}])"},
    {"pipe_table_escaped_pipes", "| a \\| b | c |\n|---|---|\n| x\\|y | `a|b` |\n| \\\\| | z |\n",
     R"j([{"type":"table","content":{"rows":3,"cols":2,"cells":[[{"text":"a | b","spans":[]},{"text":"c","spans":[]}],[{"text":"x|y","spans":[]},{"text":"a|b","spans":[{"kind":"code","start":0,"end":2}]}],[{"text":"|","spans":[]},{"text":"z","spans":[]}]]},"attrs":{}}])j"},
    {"link_destinations", "[a](http://x\\(y\\)) [b](<http://z w>) [c](http://q \"t\") ![i](http://i.png) [d](h\\\\x)\n",
     R"j([{"type":"paragraph","content":{"text":"a b c  d","spans":[{"kind":"link","start":0,"end":0,"data":{"url":"http://x(y)"}},{"kind":"link","start":2,"end":2,"data":{"url":"http://z w"}},{"kind":"link","start":4,"end":4,"data":{"url":"http://q"}},{"kind":"link","start":7,"end":7,"data":{"url":"h\\x"}}]},"attrs":{}}])j"},
    {"emphasis_runs", "*a* **b** ***c*** _d_ __e__ ~~f~~ ~g~ *a **b** c* **a *b* c** *** x *** _a*b_ a**b**c\n",
     R"j([{"type":"paragraph","content":{"text":"a b c d e f g a b c a b c *** x *** a*b abc","spans":[{"kind":"italic","start":0,"end":0},{"kind":"bold","start":2,"end":2},{"kind":"bold","start":4,"end":4},{"kind":"italic","start":4,"end":4},{"kind":"italic","start":6,"end":6},{"kind":"bold","start":8,"end":8},{"kind":"strike","start":10,"end":10},{"kind":"strike","start":12,"end":12},{"kind":"bold","start":16,"end":16},{"kind":"italic","start":14,"end":18},{"kind":"italic","start":22,"end":22},{"kind":"bold","start":20,"end":24},{"kind":"italic","start":36,"end":38},{"kind":"bold","start":41,"end":41}]},"attrs":{}}])j"},
    {"emphasis_leftovers", "**a* *b** ***c* d ~~e~ f*** g",
     R"([{"type":"paragraph","content":{"text":"a b c d ~~e~ f* g","spans":[{"kind":"italic","start":0,"end":0},{"kind":"italic","start":2,"end":2},{"kind":"italic","start":0,"end":2},{"kind":"italic","start":4,"end":4},{"kind":"bold","start":4,"end":13}]},"attrs":{}}])"},
    {"code_fences", "```c++\tx y\ncode\n```\n\n~~~~ py  \n a\n~~~~\n\n```a`b\n\n   ````\nq\n````",
     R"([{"type":"code_block","content":{"text":"code","spans":[]},"attrs":{"language":"c++"}},
         {"type":"code_block","content":{"text":" a","spans":[]},"attrs":{"language":"py"}},)" P("```a`b") R"(,
         {"type":"code_block","content":{"text":"q","spans":[]},"attrs":{"language":""}}])"},
    {"wiki_links", "[[a]] [[]] [[a]]] [[x|y z]] [[p\nq]] [[[b]]] [b]] [[c] d]] ]] [[ e ]] [[f",
     R"j([{"type":"paragraph","content":{"text":"a  a] y z [[p\nq]] [b] [b]] c] d ]]  e  [[f","spans":[{"kind":"wiki","start":0,"end":0,"data":{"target":"a"}},{"kind":"wiki","start":3,"end":3,"data":{"target":"a"}},{"kind":"wiki","start":6,"end":8,"data":{"target":"x"}},{"kind":"wiki","start":18,"end":19,"data":{"target":"[b"}},{"kind":"wiki","start":27,"end":30,"data":{"target":"c] d"}},{"kind":"wiki","start":35,"end":37,"data":{"target":"e"}}]},"attrs":{}}])j"},
    {"web_image_only", "![w](https://x/y.png)", "[" P("") "]"},
    {"empty", "  \n\t\n", "[" P("") "]"},
};

// The name function makes a failing row show up under its own name instead of its index, so
// inserting a row does not rename the tests after it.
INSTANTIATE_TEST_SUITE_P(MarkdownToBlocks, ConversionCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A link that the resolver knows gets a targetNoteId beside its target; one it does not know stays
// a wiki span without that key. The second link also shows that the leading "../" is dropped from
// the target and that the label "o" is what appears in the text.
TEST(Conversion, ResolvedWikiLinkCarriesTheNoteId) {
    MarkdownToBlocks::Options o;
    int calls = 0;
    // The return type is spelled out, and the string wrapped in an optional, because a QString and
    // std::nullopt have no common type for the conditional to take.
    o.resolveWikiLink = [&](const QString &t) -> std::optional<QString> {
        ++calls;
        return t == QStringLiteral("Known") ? std::optional<QString>(QStringLiteral("id-1")) : std::nullopt;
    };
    const Json got = blocksOf(MarkdownToBlocks::convert(QStringLiteral("[[Known]] [[../Other|o]]"), o));
    // The text is "Known o": the first link covers units 0 to 4, the space is unit 5, and the
    // label is unit 6.
    EXPECT_EQ(got[0]["content"]["spans"].dump(),
              R"([{"kind":"wiki","start":0,"end":4,"data":{"target":"Known","targetNoteId":"id-1"}},{"kind":"wiki","start":6,"end":6,"data":{"target":"Other"}}])");
    // One lookup for each link. A second lookup would give the same spans, so only the counter can
    // reveal it.
    EXPECT_EQ(calls, 2);
}

// With unwrapping on, the quote levels vanish and the paragraphs inside them become blocks of
// their own, even from the inner quote. The table's quote_two_paragraphs row shows the default,
// where two quoted paragraphs join into one blockquote with a line break between them.
TEST(Conversion, UnwrappedQuotesGiveTheirBlocks) {
    MarkdownToBlocks::Options o;
    o.unwrapBlockquotes = true;
    const Json got = blocksOf(MarkdownToBlocks::convert(QStringLiteral("> one\n>\n> > two"), o));
    EXPECT_EQ(got.dump(), Json::parse("[" P("one") "," P("two") "]").dump());
}

// Builds the node tree by hand and calls processTable directly. The same table written as HTML
// stays a text paragraph, as a row above shows, so it would not exercise this case through a whole
// conversion.
TEST(Conversion, TableOfOnlyAFooterGivesNoBlock) {
    auto table = MdNode::makeElement(QStringLiteral("table"));
    auto foot = MdNode::makeElement(QStringLiteral("tfoot"));
    auto tr = MdNode::makeElement(QStringLiteral("tr"));
    tr->append(MdNode::makeElementWithText(QStringLiteral("td"), QStringLiteral("x")));
    foot->append(tr);
    table->append(foot);
    MarkdownToBlocks::Doc doc;
    MarkdownToBlocks::processTable(*table, doc, nullptr);
    // The document is still empty here, which lets the second table use it too and be found at
    // root[0].
    EXPECT_TRUE(doc.root.isEmpty());
    // Spans above 50 count as 50, unreadable ones as 1.
    auto wide = MdNode::makeElement(QStringLiteral("table"));
    // The row sits in a body section this time, since a table with only a footer yields nothing.
    auto body = MdNode::makeElement(QStringLiteral("tbody"));
    auto row = MdNode::makeElement(QStringLiteral("tr"));
    auto cell = MdNode::makeElementWithText(QStringLiteral("td"), QStringLiteral("w"));
    cell->setAttr(QStringLiteral("colspan"), QStringLiteral("100"));
    cell->setAttr(QStringLiteral("rowspan"), QStringLiteral("x"));
    row->append(cell);
    body->append(row);
    wide->append(body);
    MarkdownToBlocks::processTable(*wide, doc, nullptr);
    // Asserts rather than expects, because the lines below index root[0].
    ASSERT_EQ(doc.root.size(), 1);
    // The table has a single cell, so its size comes entirely from that cell's spans: colspan 100
    // is capped to 50 columns, and rowspan "x" falls back to 1 row.
    EXPECT_EQ(doc.blocks.at(doc.root[0])["content"]["cols"], 50);
    EXPECT_EQ(doc.blocks.at(doc.root[0])["content"]["rows"], 1);
}

TEST(Conversion, StyleValues) {
    // The ampersand entity is resolved before the less-than one, so "&amp;lt;" first turns into
    // "&lt;" and then into "<".
    EXPECT_EQ(MarkdownToBlocks::htmlUnescape(QStringLiteral("&amp;lt; &quot;&#39;")), QStringLiteral("< \"'"));
    // The property name has to match as a whole: the "color" at the end of "background-color" must
    // not be taken for the text colour, or a cell's background would also colour its text.
    EXPECT_EQ(MarkdownToBlocks::extractCssColor(QStringLiteral("background-color: red"), QStringLiteral("color")), std::nullopt);
    EXPECT_EQ(MarkdownToBlocks::extractCssColor(QStringLiteral("color: rgb(1,2,3)"), QStringLiteral("color")), QStringLiteral("rgb"));
    // A scale of zero is refused, just as the table's font_sizes row gives no span for -1em. The
    // result is an empty optional, so callers can tell "no size" from a number.
    EXPECT_EQ(MarkdownToBlocks::parseFontSizeValue(QStringLiteral("0")), std::nullopt);
    EXPECT_EQ(MarkdownToBlocks::parseFontSizeValue(QStringLiteral("small")), 0.85);
    const QString right = QStringLiteral("right");
    const QString red = QStringLiteral("color: red");
    const QString left = QStringLiteral("text-align: left");
    EXPECT_EQ(MarkdownToBlocks::mergeAlignAttrIntoStyle(&red, &right), QStringLiteral("color: red; text-align: right"));
    // A text-align already in the style wins over the align attribute, and the style comes back
    // unchanged. Without one, the attribute is appended after "; ", or stands alone when the style
    // pointer is null.
    EXPECT_EQ(MarkdownToBlocks::mergeAlignAttrIntoStyle(&left, &right), left);
    EXPECT_EQ(MarkdownToBlocks::mergeAlignAttrIntoStyle(nullptr, &right), QStringLiteral("text-align: right"));
}

// Replaced tables are numbered from 0 in the order they appear, and an upper-case tag counts as
// well. The third table has a caption but no rows, so it stays in the text and gets no map entry.
TEST(Conversion, PlaceholdersAndChunks) {
    const auto [text, map] = MarkdownToBlocks::preProcessHtmlTables(
        QStringLiteral("<table><tr><td>a</td></tr></table>\n<TABLE><tr><td>b</td></tr></TABLE>\n<table><caption>c</caption></table>"), nullptr);
    // Each placeholder brings a newline on both sides. Together with the newline already in the
    // source this makes a blank line, which is what separates a table from text directly above or
    // below it; the table_between_paragraphs row depends on that.
    EXPECT_EQ(text, QStringLiteral("\nQXTABLE0PLACEHOLDER\n\n\nQXTABLE1PLACEHOLDER\n\n<table><caption>c</caption></table>"));
    EXPECT_EQ(map.size(), 2);
    // CRLF becomes LF, and a line of only spaces splits chunks just as an empty one does. The
    // final newline does not add an empty chunk.
    EXPECT_EQ(MarkdownToBlocks::plainTextChunks(QStringLiteral("a\r\nb\r\n\r\n  \r\nc\n")), (QStringList{QStringLiteral("a\nb"), QStringLiteral("c")}));
    // Blank text gives no chunks at all, whereas a whole conversion of blank text still gives one
    // empty paragraph, as the "empty" row shows.
    EXPECT_TRUE(MarkdownToBlocks::plainTextChunks(QStringLiteral(" \n\n")).isEmpty());
}

// A parse failure must not reach the caller or lose text: the input comes back as paragraphs split
// at blank lines, with a flag and a warning to say so.
TEST(Conversion, ParserFailureKeepsPlainParagraphs) {
    // Containers nested beyond what the parser takes make it fail; the text stays.
    QString md = QStringLiteral("first\r\nline\r\n\r\n");
    // The run of quote marks goes past the parser's own constant, so the test keeps failing the
    // parser if that limit changes. The styled span after it shows whether the fallback still
    // interprets markup.
    md += QString(GfmParser::maxContainerDepth + 5, u'>') + QStringLiteral(" deep\r\n\r\nlast <span style=\"color:red\">x</span>");
    const MarkdownBlocksResult r = MarkdownToBlocks::convert(md);
    EXPECT_TRUE(r.markdownDegraded);
    const Json got = blocksOf(r);
    // One paragraph for each of the three parts between blank lines, the over-nested one included.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0]["content"]["text"], "first\nline");
    // The tag stays as literal text. In a normal parse the span would be removed and become a text
    // colour.
    EXPECT_EQ(got[2]["content"]["text"], "last <span style=\"color:red\">x</span>");
    ASSERT_EQ(r.warnings.size(), 1);
    // Only the beginning is compared, as the parser's own message follows the colon and may change
    // its wording.
    EXPECT_TRUE(r.warnings[0].startsWith(QStringLiteral("Markdown parsing failed (MarkdownParseFailure: "))) << r.warnings[0].toStdString();
    EXPECT_TRUE(r.responseWarnings().contains(
        QStringLiteral("markdown_degraded: Markdown could not be parsed; the text was kept as plain paragraphs")));
}

// The resolver throws in the middle of a conversion. Unlike a parser failure this must pass
// through to the caller, and the link policy has to be put back while the exception unwinds, or
// later conversions would accept links they should refuse.
TEST(Conversion, LinkPolicyIsRestoredAfterAFailure) {
    MarkdownToBlocks::Options lenient;
    lenient.applyInputLimits = false;
    // Without the explicit return type the lambda, which only throws, would return void and could
    // not be stored in the option.
    lenient.resolveWikiLink = [](const QString &) -> std::optional<QString> { throw std::runtime_error("resolver broke"); };
    EXPECT_THROW(MarkdownToBlocks::convert(QStringLiteral("[[x]]"), lenient), std::runtime_error);
    EXPECT_FALSE(MarkdownToBlocks::lenientLinks());
    // The same check through behaviour: an address in angle brackets becomes a mailto link only
    // under the lenient policy, so plain text here shows the strict one is in force.
    EXPECT_EQ(convertStrict(QStringLiteral("<a@b.co>")).dump(), Json::parse("[" P("a@b.co") "]").dump());
}

} // namespace
} // namespace zd::mdblocks

namespace zd::mdblocks {
namespace {

// A cell's colours and alignment, whatever the case of the property names (the Kelvin sign
// counts as "k", as a case-blind search and pattern take it), against what the style readers
// give for the style.
TEST(Conversion, TableCellStylesInAnyCase) {
    // Some entries are near misses that must give nothing: "backgroun d", "colour" and "text
    // align" lack the exact names, and U+017F folds to "s", so it cannot stand for the "o" in
    // "color".
    const QString styles[] = {
        QStringLiteral("BACKGROUND: red; Color: blue; TEXT-ALIGN: Right"),
        QStringLiteral("backgroun d: red; colour: blue; text align: left"),
        QStringLiteral("bac\u212Aground: green"),
        QStringLiteral("bac\u212Aground-color: #abc; text-align:center"),
        QStringLiteral("x; color:red;text-align :  left"),
        QStringLiteral("c\u017Flor: red"),
        QStringLiteral("Text-Align: justify; text-align: right"),
    };
    for (const QString &style : styles) {
        // The style goes inside double quotes, so no entry in the list may contain one.
        const QString html = QStringLiteral("<table><tr><td style=\"") + style + QStringLiteral("\">a</td></tr></table>");
        const Json got = test::convertLenient(html);
        ASSERT_EQ(got.size(), 1u) << style.toStdString();
        const Json &attrs = got[0]["attrs"];
        // Checks for the map and for the key "0,0" before reading, because indexing a const JSON
        // object with a missing key is undefined behaviour. Either one missing means the cell has
        // no such style.
        auto cell = [&](const char *name) -> std::optional<QString> {
            if (!attrs.contains(name) || !attrs[name].contains("0,0"))
                return std::nullopt;
            return QString::fromStdString(attrs[name]["0,0"].get<std::string>());
        };
        // The reader's value counts only if the property name occurs somewhere in the style,
        // ignoring case; otherwise the cell must carry no entry, whatever the reader returns.
        auto expected = [&](const char *property, const std::optional<QString> &value) {
            return style.contains(QLatin1String(property), Qt::CaseInsensitive) ? value : std::nullopt;
        };
        // The expected value comes from the style reader itself, so this pins that table cells and
        // the reader agree, not which colour is right.
        EXPECT_EQ(cell("cellColors"), expected("background", MarkdownToBlocks::extractCssColor(style, QStringLiteral("background"))))
            << style.toStdString();
        EXPECT_EQ(cell("cellFontColors"), expected("color", MarkdownToBlocks::extractCssColor(style, QStringLiteral("color"))))
            << style.toStdString();
        EXPECT_EQ(cell("cellAligns"), expected("text-align", MarkdownToBlocks::extractCssTextAlign(&style))) << style.toStdString();
    }
    // The first, third and fourth styles give colours, so the comparison above is not of two
    // empty results throughout.
    EXPECT_TRUE(test::convertLenient(QStringLiteral("<table><tr><td style=\"bac\u212Aground: green\">a</td></tr></table>"))[0]["attrs"]
                    .contains("cellColors"));
}

// Each lone surrogate is replaced by one U+FFFD, so the text keeps its length and later offsets do
// not move. The first is a high surrogate followed by another high one, which starts a real pair,
// so it must be replaced without consuming half of the emoji.
TEST(Conversion, UnpairedSurrogatesBecomeReplacementCharacters) {
    QString md = QStringLiteral("a");
    md += QChar(0xD800);
    md += QString::fromUtf8("\xF0\x9F\x98\x80"); // a pair after the lone high surrogate stays
    md += QStringLiteral(" [[x]] $y$ **b**");
    md += QChar(0xDC00);
    const Json got = test::convertLenient(md);
    ASSERT_EQ(got.size(), 1u);
    const QString text = QString::fromStdString(got[0]["content"]["text"].get<std::string>());
    EXPECT_EQ(text, QStringLiteral("a\ufffd") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral(" x \ufffc b\ufffd"));
    // The wiki link, the math and the bold text are all still recognised, even with a replaced
    // character directly after the closing asterisks.
    EXPECT_EQ(got[0]["content"]["spans"].size(), 3u);
}

} // namespace
} // namespace zd::mdblocks
