// Markdown written by the Markdown writer reads back to the same blocks; Markdown of other
// tools reads as the reader's line tests say.
#include "codec_test_support.h"
#include "core/editor/inline_codec.h"
#include "core/editor/markdown_syntax.h"
#include "core/editor/styled_display.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace folivane;

using zd::test::Z;
using zd::test::styledText;
using zd::test::para;

namespace {

// What a node saves as, ids replaced by their position so that new ids compare equal.
QString shapeOf(const NodeList &nodes) {
    // The clock and editor state exist only to reach the block writer. The nodes are passed in one
    // at a time and never added to this state.
    ManualClock clock;
    RichDocEditorState w(clock);
    QStringList lines;
    // Maps each node's id to its place in the list, such as "@0" for the first node. The whole map
    // is built before any node is saved, so a reference can be replaced whether its target stands
    // before or after it.
    QHash<QString, QString> ids;
    for (size_t i = 0; i < nodes.size(); ++i)
        ids.insert(nodes[i]->id(), QStringLiteral("@%1").arg(i));
    for (const auto &n : nodes) {
        // A node the writer gives no record for still adds a line with its type name, so a missing
        // or extra node of that kind still shows up as a difference.
        auto rec = w.blockWriter().serializeNodeToBlockCore(n);
        if (!rec) {
            lines << n->typeName();
            continue;
        }
        // A node that was read back has a different id from the one it was built with, so the id
        // can't take part in the comparison.
        rec->erase("id");
        // The check comes first because operator[] on a missing key would add a null "attrs" to
        // the record, and erasing by key from a JSON value that is not an object throws.
        if (rec->contains("attrs") && (*rec)["attrs"].is_object())
            (*rec)["attrs"].erase("ref_id");
        // The records are compared as text, so the order of the keys counts as well as their
        // values. The expected strings further down must list keys in the order the block writer
        // adds them.
        QString line = QString::fromStdString(rec->dump());
        // The search text includes the key and both quotes, so a short id such as "i" is replaced
        // only where it is the whole value of for_node_id, not inside other text. An id that
        // belongs to no node in the list stays as it is.
        for (auto it = ids.begin(); it != ids.end(); ++it)
            line.replace(QStringLiteral("\"for_node_id\":\"") + it.key() + QLatin1Char('"'),
                         QStringLiteral("\"for_node_id\":\"") + it.value() + QLatin1Char('"'));
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// Each call reads with a fresh editor state, so no test sees what another one read. That state is
// gone on return and only the nodes survive. A test that needs something the reader stores in the
// state, such as a task reminder, has to keep its own.
NodeList readMarkdown(const QString &md) {
    ManualClock clock;
    RichDocEditorState r(clock);
    return r.markdownReader().markdownToParagraphNodes(md);
}

// One writer appends every node to the same string in list order, so the blank lines of
// neighbouring blocks meet as they would in a whole document.
QString writeMarkdown(const NodeList &nodes) {
    ManualClock clock;
    RichDocEditorState w(clock);
    QString out;
    for (const auto &n : nodes)
        w.markdownWriter().writeNodeMarkdown(n, out);
    return out;
}

// One row of the round trip test. The name becomes part of the test name, so it must be unique in
// the table and hold only ASCII letters, digits and underscores. The nodes come from a function so
// that they are made when the test runs, not when gtest registers the rows.
struct MdRoundTrip {
    const char *name;
    std::function<NodeList()> build;
};

// Rows whose nodes must come back unchanged after writing and reading. A kind of block that loses
// or changes something on the way belongs in writerExceptions instead, with the shape it turns
// into.
const std::vector<MdRoundTrip> &mdRoundTrips() {
    static const std::vector<MdRoundTrip> cases = {
        {"inline_styles",
         [] {
             // Spans include both their start and their end: "bold" is 0 to 3, and the raised 2 of
             // "x2" is the single position 22. Inline math takes up one placeholder character,
             // here at 35 after "e=", so the wiki link on "Plan" starts at 37. Changing a word
             // means counting every later span again.
             return NodeList{para("p", styledText(QStringLiteral("bold it strike under x2 H2O code e=\uFFFC Plan"),
                                                  {{named("bold"), 0, 3},
                                                   {named("italics"), 5, 6},
                                                   {named("strikethrough"), 8, 13},
                                                   {named("underline"), 15, 19},
                                                   {named("superscript"), 22, 22},
                                                   {named("subscript"), 25, 25},
                                                   {named("inline_code"), 28, 31},
                                                   {folivane::makeAttribution<WikiLinkAttribution>("Plan"), 37, 40}},
                                                  {{35, mathPlaceholder("x^2")}}))};
         }},
        {"headings_and_quote",
         [] {
             return NodeList{para("h1", styledText("Top", {{named("h1_body"), 0, 2}}), {{"qxHeadingLevel", 1}}),
                             para("h3", styledText("Deep", {{named("h3_body"), 0, 3}}), {{"qxHeadingLevel", 3}}),
                             para("q", styledText("wise words", {{named("bold"), 0, 3}}), {{"blockType", "blockquote"}})};
         }},
        {"lists_and_tasks",
         [] {
             // The last number is the indent, which is 0 when left out. The items therefore cover
             // levels 0, 1 and 2 for lists, and 0 and 1 for tasks.
             return NodeList{std::make_shared<ListItemNode>("la", ListItemType::unordered, AttributedText("a")),
                             std::make_shared<ListItemNode>("lb", ListItemType::unordered, AttributedText("b"), QVariantMap{}, 1),
                             std::make_shared<ListItemNode>("lc", ListItemType::ordered, AttributedText("c"), QVariantMap{}, 2),
                             std::make_shared<TaskNode>("t", AttributedText("done"), true),
                             std::make_shared<TaskNode>("u", AttributedText("open"), false, QVariantMap{}, 1)};
         }},
        {"fences",
         [] {
             // Plain paragraphs stand between and after the fenced blocks on purpose. Blank lines
             // written around such blocks can add up and read as an extra empty paragraph, as the
             // writerExceptions rows show for an asset next to a math block and for a block at the
             // end of the text.
             return NodeList{para("c", MarkdownReader::buildCodeBlockText("x = 1\ny = 2"),
                                  {{"blockType", "code_block"}, {"qxBlockType", "code_block"}, {"language", "python"}}),
                             para("x", AttributedText("between")),
                             para("d", AttributedText("graph TD; A-->B"),
                                  {{"blockType", "diagram"}, {"qxBlockType", "diagram"}, {"diagramLanguage", "mermaid"}}),
                             para("y", AttributedText("and")),
                             para("m", AttributedText("E = mc^2"), {{"blockType", "math_block"}, {"qxBlockType", "math_block"}}),
                             para("end", AttributedText("end"))};
         }},
        {"diagram_code_holding_fences",
         [] {
             // The diagram text holds a run of three backticks, a run of four, and a line that is
             // nothing but three. All of it has to come back as text, so none of these runs may
             // end the block early. The code block does the same with a line of three backticks at
             // its end, and the second diagram covers one without any code.
             return NodeList{para("d", AttributedText("graph TD\n  A[\"```\"] --> B[\"````x\"]\n```\nC --> D"),
                                  {{"blockType", "diagram"}, {"qxBlockType", "diagram"}, {"diagramLanguage", "mermaid"}}),
                             para("x", AttributedText("between")),
                             para("e", AttributedText(Z),
                                  {{"blockType", "diagram"}, {"qxBlockType", "diagram"}, {"diagramLanguage", "mermaid"}}),
                             para("y", AttributedText("and")),
                             para("c", MarkdownReader::buildCodeBlockText("echo ```\n```"),
                                  {{"blockType", "code_block"}, {"qxBlockType", "code_block"}, {"language", "sh"}}),
                             para("end", AttributedText("end"))};
         }},
        {"rule_image_caption_asset_embed_ref",
         [] {
             // The caption names its image by id, and the image that is read back has another id.
             // In shapeOf both sides become "@1", since the image is the second node here, so the
             // row checks that the caption still belongs to the right image.
             return NodeList{
                 para("hr", styledText(QString(7, QChar(0x2015)), {{named("hr_line"), 0, 6}}), {{"qxBlockType", "hr"}}),
                 std::make_shared<ImageNode>("i", "https://x.org/p.png", QString(), QVariantMap{{"align", "left"}}),
                 para("cap", AttributedText("Figure 1"), {{"qxBlockType", "image_caption"}, {"_captionFor", "i"}}),
                 para("a", AttributedText("report.pdf"),
                      {{"blockType", "asset_block"}, {"qxBlockType", "asset"}, {"resource_id", "att://r-42"}, {"mime", "application/pdf"}}),
                 para("e", AttributedText("![[Plan]]"), {{"embedTarget", "Plan"}}),
                 para("r", AttributedText("Plan"),
                      {{"blockType", "ref_block"},
                       {"qxBlockType", "ref_block"},
                       {"ref_mode", "reference"},
                       {"target_note_id", "Plan"},
                       {"target_block_id", "b9"},
                       {"ref_preview", "snippet"},
                       {"target_title", "Plan"}}),
                 para("end", AttributedText("end"))};
         }},
        {"table_and_collapsible",
         [] {
             // The cell "a|b" holds the character that separates cells, so it only survives if the
             // writer escapes it and the reader undoes that. The bold header cell and the link on
             // "site" check that styles inside cells are kept.
             std::vector<TableNode::Row> rows{{styledText("Name", {{named("bold"), 0, 3}}), AttributedText("Link")},
                                                {AttributedText("a|b"), styledText("site", {{folivane::makeAttribution<LinkAttribution>("https://x.org"), 0, 3}})}};
             return NodeList{std::make_shared<TableNode>("tb", rows),
                             std::make_shared<CollapsibleBlockNode>("cl", AttributedText("More"), AttributedText("line one\nline two"), true),
                             para("p", AttributedText("end"))};
         }},
        {"empty_paragraphs",
         [] { return NodeList{para("a", AttributedText("one")), para("z", AttributedText(Z)), para("b", AttributedText("two"))}; }},
    };
    return cases;
}

class MarkdownRoundTrip : public ::testing::TestWithParam<MdRoundTrip> {};

// The built nodes are both the input and the expected result, so a row needs no expected text.
// Only what the block writer saves is compared, and ids and ref_id are left out. The Markdown is
// printed on failure, which shows whether the writer or the reader changed the block.
TEST_P(MarkdownRoundTrip, ReadsBackTheSameBlocks) {
    const NodeList nodes = GetParam().build();
    const QString md = writeMarkdown(nodes);
    const NodeList read = readMarkdown(md);
    EXPECT_EQ(shapeOf(read).toStdString(), shapeOf(nodes).toStdString()) << md.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, MarkdownRoundTrip, ::testing::ValuesIn(mdRoundTrips()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- every inline style the writer writes, alone on one word, in every block that holds inline text

struct InlineStyleCase {
    const char *name;
    // Makes the attribution when the test asks for it; the test puts it on one word.
    std::function<AttributionPtr()> attribution;
    bool readsBack; // false: the tag is written for other readers and stays in the text as written
};

// The rows marked false are the styles written as tags that the reader leaves in the text. The
// font scale has to be clearly different from 1: a scale of 1.005 is written without any tag, and
// the test would then stop at its check that a style was written.
const std::vector<InlineStyleCase> &inlineStyles() {
    static const std::vector<InlineStyleCase> cases = {
        {"bold", [] { return named("bold"); }, true},
        {"italic", [] { return named("italics"); }, true},
        {"strike", [] { return named("strikethrough"); }, true},
        {"code", [] { return named("inline_code"); }, true},
        {"underline", [] { return named("underline"); }, true},
        {"superscript", [] { return named("superscript"); }, true},
        {"subscript", [] { return named("subscript"); }, true},
        {"highlight", [] { return folivane::makeAttribution<HighlightAttribution>("#FFEB3B"); }, false},
        {"text_color", [] { return folivane::makeAttribution<TextColorAttribution>("#E53935"); }, false},
        {"font_size", [] { return folivane::makeAttribution<FontScaleAttribution>(1.5); }, false},
    };
    return cases;
}

class InlineStyleRoundTrip : public ::testing::TestWithParam<InlineStyleCase> {};

// The styled word in each container the writer writes inline Markdown for.
NodeList withStyledWord(const AttributedText &t) {
    // The same text goes into every container, so a style that works in a paragraph but breaks in
    // a table cell or a collapsible body fails here. The plain title, second cell and last
    // paragraph show whether markup spills over into its neighbours.
    return NodeList{para("p", t),
                    std::make_shared<ListItemNode>("l", ListItemType::unordered, t, QVariantMap{}, 1),
                    std::make_shared<TaskNode>("t", t, false),
                    para("q", t, {{"blockType", "blockquote"}}),
                    std::make_shared<TableNode>("tb", std::vector<TableNode::Row>{{t, AttributedText("x")}}),
                    std::make_shared<CollapsibleBlockNode>("cl", AttributedText("More"), t, true),
                    para("end", AttributedText("end"))};
}

TEST_P(InlineStyleRoundTrip, ReadsBackAsWritten) {
    // Positions 3 to 6 are "word". The plain words on both sides show a span that comes back too
    // long or too short.
    const AttributedText styled = styledText(QStringLiteral("ab word cd"), {{GetParam().attribution(), 3, 6}});
    const QString written = encodeAttributedTextToInlineMarkdown(styled);
    // Without this check a style the writer ignores would pass in the rows marked false: the
    // written text would be the plain words, and these would read back as themselves.
    ASSERT_NE(written, QStringLiteral("ab word cd")) << "the style was not written";
    const NodeList nodes = withStyledWord(styled);
    const QString md = writeMarkdown(nodes);
    const NodeList read = readMarkdown(md);
    // A tag that does not read back stays in the text exactly as written, with nothing made of it.
    const NodeList expected = GetParam().readsBack ? nodes : withStyledWord(AttributedText(written));
    EXPECT_EQ(shapeOf(read).toStdString(), shapeOf(expected).toStdString()) << md.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Styles, InlineStyleRoundTrip, ::testing::ValuesIn(inlineStyles()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the forms that do not come back, one row each

struct MdCase {
    const char *name;
    // A function, since the writerExceptions rows build nodes and run the writer to get their
    // Markdown, while the otherTools rows return fixed text.
    std::function<QString()> markdown;
    // One JSON record per line, without ids, and with for_node_id given as "@" and the position of
    // the image. It must match the text from shapeOf exactly, including the order of the keys.
    const char *expected; // shape of the nodes read
};

// Used by two tables: writerExceptions, with Markdown from the writer, and otherTools, with
// Markdown typed in by hand.
class MarkdownReads : public ::testing::TestWithParam<MdCase> {};

TEST_P(MarkdownReads, AsTheLineTestsSay) {
    const QString md = GetParam().markdown();
    EXPECT_EQ(shapeOf(readMarkdown(md)).toStdString(), std::string(GetParam().expected)) << md.toStdString();
}

QString mdOf(const NodeList &nodes) { return writeMarkdown(nodes); }

// Each row pins what a block turns into when Markdown can't carry it as it was. For instance
// "one\ntwo" in one paragraph becomes two paragraphs, and a paragraph starting with "# " becomes a
// heading, because the writer does not escape block syntax in plain text.
const std::vector<MdCase> &writerExceptions() {
    static const std::vector<MdCase> cases = {
        {"multi_line_paragraph_splits", [] { return mdOf({para("p", AttributedText("one\ntwo"))}); },
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"one\",\"spans\":[]}}\n{\"type\":\"paragraph\",\"content\":{\"text\":\"two\",\"spans\":[]}}"},
        {"block_syntax_in_text", [] { return mdOf({para("p", AttributedText("# not a heading"))}); },
         "{\"type\":\"heading\",\"attrs\":{\"level\":1},\"content\":{\"text\":\"not a heading\",\"spans\":[]}}"},
        {"two_empty_lines_make_a_paragraph",
         [] {
             // The asset and the math block together leave two empty lines between them. The first
             // only separates the blocks and the second reads as an empty paragraph holding a
             // zero-width space; the blank line after the math block adds another at the end. The
             // name "f" has no extension, so the type falls back to application/octet-stream,
             // while "x.pdf" in a later row gets application/pdf.
             return mdOf({para("a", AttributedText("f"), {{"qxBlockType", "asset"}, {"resource_id", "att://r"}}),
                          para("m", AttributedText("x"), {{"qxBlockType", "math_block"}})});
         },
         "{\"type\":\"asset\",\"content\":{\"text\":\"f\",\"spans\":[]},\"attrs\":{\"resource_id\":\"att://r\",\"mime\":\"application/octet-stream\"}}\n"
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"\xE2\x80\x8B\",\"spans\":[]}}\n"
         "{\"type\":\"math_block\",\"content\":{\"text\":\"x\",\"spans\":[]},\"attrs\":{}}\n{\"type\":\"paragraph\",\"content\":{\"text\":\"\xE2\x80\x8B\",\"spans\":[]}}"},
        {"ink_canvas_becomes_empty_paragraph", [] { return mdOf({para("k", AttributedText(Z), {{"qxBlockType", "ink_canvas"}})}); },
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"\xE2\x80\x8B\",\"spans\":[]}}"},
        {"image_alt_becomes_caption", [] { return mdOf({std::make_shared<ImageNode>("i", "https://x/y.png", "Fig")}); },
         "{\"type\":\"image\",\"content\":{\"url\":\"https://x/y.png\",\"alt\":\"\"},\"attrs\":{\"align\":\"left\"}}\n"
         "{\"type\":\"image_caption\",\"content\":{\"text\":\"Fig\",\"spans\":[]},\"attrs\":{\"for_node_id\":\"@0\"}}"},
        {"bare_asset_reference_gets_prefix", [] { return mdOf({para("a", AttributedText("x.pdf"), {{"qxBlockType", "asset"}, {"resource_id", "r1"}})}); },
         "{\"type\":\"asset\",\"content\":{\"text\":\"x.pdf\",\"spans\":[]},\"attrs\":{\"resource_id\":\"qx://asset/r1\",\"mime\":\"application/pdf\"}}\n{\"type\":\"paragraph\",\"content\":{\"text\":\"\xE2\x80\x8B\",\"spans\":[]}}"},
        {"reference_without_block_is_wiki_text",
         [] { return mdOf({para("r", AttributedText("Plan"), {{"qxBlockType", "ref_block"}, {"target_title", "Plan"}})}); },
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"Plan\",\"spans\":[{\"kind\":\"wiki\",\"data\":{\"target\":\"Plan\"},\"start\":0,\"end\":3}]}}\n{\"type\":\"paragraph\",\"content\":{\"text\":\"\xE2\x80\x8B\",\"spans\":[]}}"},
        {"ordered_start_number_lost",
         [] {
             // Both items come back with number 1. The reader does not take the number from the
             // marker: in the otherTools rows "2. two" and "3) three" are saved with number 1 as
             // well.
             return mdOf({std::make_shared<ListItemNode>("a", ListItemType::ordered, AttributedText("x")),
                          std::make_shared<ListItemNode>("b", ListItemType::ordered, AttributedText("y"))});
         },
         "{\"type\":\"list_item\",\"attrs\":{\"list_type\":\"ordered\",\"number\":1,\"indent\":0},\"content\":{\"text\":\"x\",\"spans\":[]}}\n"
         "{\"type\":\"list_item\",\"attrs\":{\"list_type\":\"ordered\",\"number\":1,\"indent\":0},\"content\":{\"text\":\"y\",\"spans\":[]}}"},
        {"non_mermaid_diagram_is_code",
         [] { return mdOf({para("d", AttributedText("a->b"), {{"qxBlockType", "diagram"}, {"diagramLanguage", "dot"}})}); },
         "{\"type\":\"code_block\",\"content\":{\"text\":\"a->b\",\"spans\":[]},\"attrs\":{\"language\":\"dot\"}}\n{\"type\":\"paragraph\",\"content\":{\"text\":\"\xE2\x80\x8B\",\"spans\":[]}}"},
        {"opaque_is_comment_paragraph",
         [] { return mdOf({para("o", AttributedText(Z), {{"qxBlockType", "opaque"}, {"opaqueBlock", jsonVariant(Json{{"type", "poll"}})}})}); },
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"<!-- daveruz:opaque-block type=poll -->\",\"spans\":[]}}\n{\"type\":\"paragraph\",\"content\":{\"text\":\"\xE2\x80\x8B\",\"spans\":[]}}"},
        {"section_header_lost",
         [] { return mdOf({para("s", AttributedText(Z), {{"qxBlockType", "spatial_section"}}), para("m", AttributedText("member"))}); },
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"member\",\"spans\":[]}}"},
        {"caption_with_star_not_recognised",
         [] {
             // The star inside the caption keeps the line from being read as a caption. It reads
             // as a paragraph in which the star after the backslash closes the italics, so "a" and
             // the backslash are italic at 0 to 1, and "b" and the last star stay plain text.
             return mdOf({std::make_shared<ImageNode>("i", "https://x/y.png"),
                          para("c", AttributedText("a*b"), {{"qxBlockType", "image_caption"}, {"_captionFor", "i"}})});
         },
         "{\"type\":\"image\",\"content\":{\"url\":\"https://x/y.png\",\"alt\":\"\"},\"attrs\":{\"align\":\"left\"}}\n"
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"a\\\\b*\",\"spans\":[{\"kind\":\"italic\",\"start\":0,\"end\":1}]}}"},
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(WriterExceptions, MarkdownReads, ::testing::ValuesIn(writerExceptions()),
                         [](const auto &info) { return std::string(info.param.name); });

// The rows hold Chinese text and symbols such as the bullet U+2022, so the bytes are decoded as
// UTF-8.
QString lit(const char *s) { return QString::fromUtf8(s); }

const std::vector<MdCase> &otherTools() {
    // Blank lines at the start are dropped, one blank line only separates, and each further one
    // becomes an empty paragraph: three blank lines give two. A fence that is never closed runs to
    // the end of the input, and in both rows that have one a paragraph with empty text stands
    // before it. A table row that is too short is filled with empty cells, and the separator line
    // is not counted as a row.
    static const std::vector<MdCase> cases = {
        {"nested_bullets", [] { return lit("- a\n  - b\n    - c\n* d\n+ e"); },
         "{\"type\":\"list_item\",\"attrs\":{\"list_type\":\"unordered\",\"number\":1,\"indent\":0},\"content\":{\"text\":\"a\",\"spans\":[]}}\n"
         "{\"type\":\"list_item\",\"attrs\":{\"list_type\":\"unordered\",\"number\":1,\"indent\":1},\"content\":{\"text\":\"b\",\"spans\":[]}}\n"
         "{\"type\":\"list_item\",\"attrs\":{\"list_type\":\"unordered\",\"number\":1,\"indent\":2},\"content\":{\"text\":\"c\",\"spans\":[]}}\n"
         "{\"type\":\"list_item\",\"attrs\":{\"list_type\":\"unordered\",\"number\":1,\"indent\":0},\"content\":{\"text\":\"d\",\"spans\":[]}}\n"
         "{\"type\":\"list_item\",\"attrs\":{\"list_type\":\"unordered\",\"number\":1,\"indent\":0},\"content\":{\"text\":\"e\",\"spans\":[]}}"},
        {"nested_numbers_and_paren", [] { return lit("1. one\n2. two\n   1. sub\n3) three"); },
         "{\"type\":\"list_item\",\"attrs\":{\"list_type\":\"ordered\",\"number\":1,\"indent\":0},\"content\":{\"text\":\"one\",\"spans\":[]}}\n"
         "{\"type\":\"list_item\",\"attrs\":{\"list_type\":\"ordered\",\"number\":1,\"indent\":0},\"content\":{\"text\":\"two\",\"spans\":[]}}\n"
         "{\"type\":\"list_item\",\"attrs\":{\"list_type\":\"ordered\",\"number\":1,\"indent\":1},\"content\":{\"text\":\"sub\",\"spans\":[]}}\n"
         "{\"type\":\"list_item\",\"attrs\":{\"list_type\":\"ordered\",\"number\":1,\"indent\":0},\"content\":{\"text\":\"three\",\"spans\":[]}}"},
        {"tasks", [] { return lit("- [x] done\n- [ ] open\n- [X]"); },
         "{\"type\":\"todo_item\",\"attrs\":{\"checked\":true,\"indent\":0},\"content\":{\"text\":\"done\",\"spans\":[]}}\n"
         "{\"type\":\"todo_item\",\"attrs\":{\"checked\":false,\"indent\":0},\"content\":{\"text\":\"open\",\"spans\":[]}}\n"
         "{\"type\":\"list_item\",\"attrs\":{\"list_type\":\"unordered\",\"number\":1,\"indent\":0},\"content\":{\"text\":\"[X]\",\"spans\":[]}}"},
        {"table_with_alignment", [] { return lit("| Left | Right |\n|:-----|------:|\n| **a** | `b` |\n| c\\|d |\n\nafter"); },
         "{\"type\":\"table\",\"content\":{\"rows\":3,\"cols\":2,\"cells\":[[{\"text\":\"Left\",\"spans\":[]},{\"text\":\"Right\",\"spans\":[]}],"
         "[{\"text\":\"a\",\"spans\":[{\"kind\":\"bold\",\"start\":0,\"end\":0}]},{\"text\":\"b\",\"spans\":[{\"kind\":\"code\",\"start\":0,\"end\":0}]}],"
         "[{\"text\":\"c|d\",\"spans\":[]},{\"text\":\"\",\"spans\":[]}]]}}\n"
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"after\",\"spans\":[]}}"},
        {"table_without_outer_pipes", [] { return lit("a | b\n|---|---|\n1 | 2"); },
         "{\"type\":\"table\",\"content\":{\"rows\":2,\"cols\":2,\"cells\":[[{\"text\":\"a\",\"spans\":[]},{\"text\":\"b\",\"spans\":[]}],"
         "[{\"text\":\"1\",\"spans\":[]},{\"text\":\"2\",\"spans\":[]}]]}}"},
        {"short_separator_is_no_table", [] { return lit("| a | b |\n|:-:|--|"); },
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"| a | b |\",\"spans\":[]}}\n{\"type\":\"paragraph\",\"content\":{\"text\":\"|:-:|--|\",\"spans\":[]}}"},
        {"fenced_code_and_unclosed_fence", [] { return lit("```js\nlet x = 1;\n```\n```\nopen"); },
         "{\"type\":\"code_block\",\"content\":{\"text\":\"let x = 1;\",\"spans\":[]},\"attrs\":{\"language\":\"js\"}}\n"
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"\",\"spans\":[]}}\n"
         "{\"type\":\"code_block\",\"content\":{\"text\":\"open\",\"spans\":[]},\"attrs\":{}}"},
        {"legacy_prefixes_outside_an_open_fence", [] { return lit("\u2022 apples\n\u2610 milk\n```\n- kept"); },
         "{\"type\":\"list_item\",\"attrs\":{\"list_type\":\"unordered\",\"number\":1,\"indent\":0},\"content\":{\"text\":\"apples\",\"spans\":[]}}\n"
         "{\"type\":\"todo_item\",\"attrs\":{\"checked\":false,\"indent\":0},\"content\":{\"text\":\"milk\",\"spans\":[]}}\n"
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"\",\"spans\":[]}}\n"
         "{\"type\":\"code_block\",\"content\":{\"text\":\"- kept\",\"spans\":[]},\"attrs\":{}}"},
        {"links_wiki_and_urls_marked", [] { return lit("see [site](https://x.org) and [[Plan|the plan]] at https://y.org/a."); },
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"see site and the plan at https://y.org/a.\",\"spans\":["
         "{\"kind\":\"link\",\"data\":{\"url\":\"https://x.org\"},\"start\":4,\"end\":7},"
         "{\"kind\":\"link\",\"data\":{\"url\":\"https://y.org/a\"},\"start\":25,\"end\":39},"
         "{\"kind\":\"wiki\",\"data\":{\"target\":\"Plan\"},\"start\":13,\"end\":20}]}}"},
        {"emphasis_with_cjk", [] { return lit("这是**重要**的，*斜体*文字和~~删除~~"); },
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"这是重要的，斜体文字和删除\",\"spans\":["
         "{\"kind\":\"bold\",\"start\":2,\"end\":3},{\"kind\":\"italic\",\"start\":6,\"end\":7},{\"kind\":\"strike\",\"start\":11,\"end\":12}]}}"},
        {"cjk_heading_and_quote", [] { return lit("## 标题 **粗**\n> 引用\n> 第二行"); },
         "{\"type\":\"heading\",\"attrs\":{\"level\":2},\"content\":{\"text\":\"标题 粗\",\"spans\":[{\"kind\":\"bold\",\"start\":3,\"end\":3}]}}\n"
         "{\"type\":\"blockquote\",\"content\":{\"text\":\"引用\\n第二行\",\"spans\":[]}}"},
        {"rules_and_front_matter", [] { return lit("---\ntitle: x\n---\n___"); },
         "{\"type\":\"hr\",\"content\":{},\"attrs\":{}}\n{\"type\":\"paragraph\",\"content\":{\"text\":\"title: x\",\"spans\":[]}}\n"
         "{\"type\":\"hr\",\"content\":{},\"attrs\":{}}\n{\"type\":\"hr\",\"content\":{},\"attrs\":{}}"},
        {"blank_lines", [] { return lit("\n\none\n\ntwo\n\n\nthree\n\n\n\nfour"); },
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"one\",\"spans\":[]}}\n{\"type\":\"paragraph\",\"content\":{\"text\":\"two\",\"spans\":[]}}\n"
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"\xE2\x80\x8B\",\"spans\":[]}}\n{\"type\":\"paragraph\",\"content\":{\"text\":\"three\",\"spans\":[]}}\n"
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"\xE2\x80\x8B\",\"spans\":[]}}\n{\"type\":\"paragraph\",\"content\":{\"text\":\"\xE2\x80\x8B\",\"spans\":[]}}\n"
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"four\",\"spans\":[]}}"},
        {"headings_edge", [] { return lit("####### seven\n#tag\n# "); },
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"####### seven\",\"spans\":[]}}\n{\"type\":\"paragraph\",\"content\":{\"text\":\"#tag\",\"spans\":[]}}\n"
         "{\"type\":\"heading\",\"attrs\":{\"level\":1},\"content\":{\"text\":\"\",\"spans\":[]}}"},
        {"details_block", [] { return lit("<details open>\n<summary>Title</summary>\n\nbody line\n</details>"); },
         "{\"type\":\"collapsible\",\"content\":{\"title\":{\"text\":\"Title\",\"spans\":[]},\"body\":{\"text\":\"body line\",\"spans\":[]}},\"attrs\":{\"expanded\":true}}"},
        {"image_with_options_and_caption", [] { return lit("![name;300;align=center](att://pic)\n\n*A caption*"); },
         "{\"type\":\"image\",\"content\":{\"resource_id\":\"pic\",\"url\":\"att://pic\",\"alt\":\"\"},\"attrs\":{\"width\":300.0,\"align\":\"center\"}}\n"
         "{\"type\":\"image_caption\",\"content\":{\"text\":\"A caption\",\"spans\":[]},\"attrs\":{\"for_node_id\":\"@0\"}}"},
        {"inline_math_and_dollars", [] { return lit("cost $5 and $6, area $x^2$"); },
         "{\"type\":\"paragraph\",\"content\":{\"text\":\"cost $5 and $6, area \xEF\xBF\xBC\",\"spans\":[{\"kind\":\"math_inline_new\",\"start\":21,\"end\":21,\"data\":{\"latex\":\"x^2\"}}]}}"},
        {"empty_input", [] { return QString(); }, "{\"type\":\"paragraph\",\"content\":{\"text\":\"\",\"spans\":[]}}"},
    };
    return cases;
}

// This is the second set of rows for MarkdownReads, so its prefix has to differ from
// WriterExceptions. The same row name may then appear in both tables.
INSTANTIATE_TEST_SUITE_P(OtherTools, MarkdownReads, ::testing::ValuesIn(otherTools()),
                         [](const auto &info) { return std::string(info.param.name); });

// The reminder is kept in the editor state under the task's id, not in the node. The test
// therefore holds on to its own writer and reader states instead of using writeMarkdown and
// readMarkdown, which drop theirs.
TEST(MarkdownReader, TaskReminderCommentRoundTrips) {
    // A QDateTime made from a date and a time is in local time, and the written comment has no
    // time zone. The expected text is therefore the same in whatever zone the test runs.
    const qint64 due = QDateTime(QDate(2025, 3, 7), QTime(9, 30)).toMSecsSinceEpoch();
    ManualClock clock;
    RichDocEditorState writer(clock);
    // The id must be that of the task written below, and the reminder must be set before writing,
    // since the writer finds it through this id.
    writer.listTasks().setTaskReminder("t", TaskReminderData{due, 15});
    QString md;
    writer.markdownWriter().writeNodeMarkdown(std::make_shared<TaskNode>("t", AttributedText("pay rent"), false), md);
    EXPECT_EQ(md.toStdString(), "- [ ] pay rent <!-- due:2025-03-07T09:30:00.000 remind:15 -->\n");
    // A second state, so a reminder found in it can only have come from the Markdown.
    RichDocEditorState reader(clock);
    const NodeList read = reader.markdownReader().markdownToParagraphNodes(md);
    // These checks stop the test before it reads the first element of an empty list or uses a null
    // task.
    ASSERT_EQ(read.size(), 1u);
    auto task = nodeAs<TaskNode>(read[0]);
    ASSERT_TRUE(task);
    // The reminder comment has to be taken out of the task's text once it has been read.
    EXPECT_EQ(task->text().text(), QStringLiteral("pay rent"));
    // Looked up under the id of the task that was read, which need not be the "t" it was written
    // with.
    EXPECT_EQ(reader.listTasks().getTaskReminder(task->id()), (TaskReminderData{due, 15}));
}

// Windows line ends read as the line breaks they stand for, and a carriage return that ends
// no line stays in its line: the same blocks as the text with "\r\n" made "\n" first.
TEST(MarkdownReader, WindowsLineEndsReadAsLineBreaks) {
    // Each row gives the same text twice, the second time with every "\r\n" typed as "\n". In the
    // "lone" row the carriage return in the middle of the line is in both texts, because it ends
    // no line and must not split the paragraph.
    const struct {
        const char *markdown;
        const char *unixEnds; // what it reads as
    } cases[] = {
        {"# Title\r\n\r\n- item **b**\r\n```\r\ncode\r\n```\r\n", "# Title\n\n- item **b**\n```\ncode\n```\n"},
        {"a\r\nb\nc\r\n", "a\nb\nc\n"},
        {"| a | b |\r\n| --- | --- |\r\n| 1 | 2 |\r\n", "| a | b |\n| --- | --- |\n| 1 | 2 |\n"},
        {"lone\rreturn\r\nnext", "lone\rreturn\nnext"},
        {"no return at all *x*", "no return at all *x*"},
    };
    for (const auto &c : cases) {
        const NodeList read = readMarkdown(QString::fromUtf8(c.markdown));
        const NodeList expected = readMarkdown(QString::fromUtf8(c.unixEnds));
        EXPECT_EQ(shapeOf(read).toStdString(), shapeOf(expected).toStdString()) << c.markdown;
        // The second dump is compared too, since shapeOf only shows what the block writer saves.
        EXPECT_EQ(zd::test::dumpNodeShapes(read).toStdString(), zd::test::dumpNodeShapes(expected).toStdString()) << c.markdown;
    }
}

// Zero-width spaces inside a line are dropped from it: the line reads as it does without them.
TEST(MarkdownReader, ZeroWidthSpacesInsideALineAreDropped) {
    // The character stands for an empty paragraph when it is alone, so the rows put it next to
    // other text: inside a word, before closing stars, in a wiki link and in a heading. If it were
    // kept in the first row, the bold part would cover 4 to 5 instead of the single position 3.
    const QString z = QString(QChar(kZwsp));
    // The members are QStrings because the rows are joined with z while the test runs.
    const struct {
        QString markdown, without;
    } cases[] = {
        {"a" + z + "b **c" + z + "**", "ab **c**"},
        {"- item" + z + " [[w" + z + "]]", "- item [[w]]"},
        {"# Ti" + z + "tle\n" + z + "plain", "# Title\nplain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zd::test::dumpNodeShapes(readMarkdown(c.markdown)).toStdString(), zd::test::dumpNodeShapes(readMarkdown(c.without)).toStdString())
            << c.without.toStdString();
}

TEST(MarkdownWriter, LinesAsTheWriterWritesThem) {
    const NodeList nodes{
        para("h", styledText("Title", {{named("h2_body"), 0, 4}}), {{"qxHeadingLevel", 2}}),
        para("q", AttributedText("a\nb"), {{"blockType", "blockquote"}}),
        std::make_shared<ListItemNode>("l", ListItemType::ordered, AttributedText("x"), QVariantMap{}, 2),
        std::make_shared<ImageNode>("i", "att://p", QString(), QVariantMap{{"width", 320.6}, {"align", "center"}}),
        para("c", MarkdownReader::buildCodeBlockText(QString()), {{"qxBlockType", "code_block"}, {"language", "go"}}),
        para("hr", AttributedText(Z), {{"qxBlockType", "hr"}}),
        para("r", AttributedText("T"), {{"qxBlockType", "ref_block"}, {"target_title", "T"}, {"target_block_id", "b"}, {"ref_mode", "embed"}, {"ref_preview", "full"}}),
        std::make_shared<TableNode>("tb", std::vector<TableNode::Row>{{AttributedText("a|b"), AttributedText("c\\|d")}}),
        std::make_shared<CollapsibleBlockNode>("cl", AttributedText("T"), AttributedText("B"), false),
        para("f", styledText("big", {{folivane::makeAttribution<FontScaleAttribution>(1.25), 0, 2}, {folivane::makeAttribution<HighlightAttribution>("#FFEB3B"), 0, 2}})),
    };
    // The pipe in "a|b" gets a backslash, while the one in the second cell already has it and is
    // not escaped again, so both cells are written the same way. The collapsed block gets a
    // details tag without "open". The highlight tag goes around the font size tag, although the
    // font size is listed first on the node.
    EXPECT_EQ(writeMarkdown(nodes).toStdString(),
              "## Title\n> a\n> b\n    1. x\n![;321;align=center](qx://asset/p)\n```go\n```\n\n***\n\n![[T#^b?preview=full]]\n\n"
              "| a\\|b | c\\|d |\n| --- | --- |\n\n<details>\n<summary>T</summary>\n\nB\n\n</details>\n"
              "<mark style=\"background:#FFEB3B\"><span style=\"font-size:1.25em\">big</span></mark>\n");
}

TEST(InlineMarkdown, NestingAndLegacyForms) {
    auto enc = [](const AttributedText &t) { return encodeAttributedTextToInlineMarkdown(t).toStdString(); };
    // Two styles on the same range open and close together, which gives three stars on each side.
    EXPECT_EQ(enc(styledText("word", {{named("bold"), 0, 3}, {named("italics"), 0, 3}})), "***word***");
    // The italics start at the space, right where bold ends. The two stars that close bold and the
    // one that opens italics therefore stand together as three.
    EXPECT_EQ(enc(styledText("ab cd", {{named("bold"), 0, 1}, {named("italics"), 2, 4}})), "**ab*** cd*");
    // With the same range for both, the link goes outside and bold stays inside its label.
    EXPECT_EQ(enc(styledText("go", {{folivane::makeAttribution<LinkAttribution>("u"), 0, 1}, {named("bold"), 0, 1}})), "[**go**](u)");
    EXPECT_EQ(enc(styledText("the plan", {{folivane::makeAttribution<WikiLinkAttribution>("Plan"), 0, 7}})), "[[Plan|the plan]]");
    // The text is already a Markdown link and the attribution covers only its label, 1 to 4. It is
    // written as it stands rather than wrapped in a second link, and it keeps its own address with
    // the slash at the end, which the attribution's address lacks.
    EXPECT_EQ(enc(styledText("[site](https://x.org/)", {{folivane::makeAttribution<LinkAttribution>("https://x.org"), 1, 4}})),
              "[site](https://x.org/)");
    // An older form of inline math puts U+2066 on both sides of the formula. A pair with nothing
    // between it is dropped, but the space before it stays.
    EXPECT_EQ(enc(AttributedText(QStringLiteral("\u2066x^2\u2066 and \u2066\u2066"))), "$x^2$ and ");
    // A scale this close to 1 is written without a tag, while 1.25 in the writer test above gets
    // one.
    EXPECT_EQ(enc(styledText("a", {{folivane::makeAttribution<FontScaleAttribution>(1.005), 0, 0}})), "a");
    // Markdown characters in plain text are not escaped, so text that looks like markup may read
    // back as markup.
    EXPECT_EQ(enc(AttributedText("*_#[")), "*_#[");
    // The same character opens and closes a style here, so its place in the pair decides which it
    // is. The first U+E000 becomes the opening sup tag and the second the closing one, even with
    // nothing between them.
    EXPECT_EQ(md::restoreStyling(QStringLiteral("\u2062a\u2062 \u2061b\u2061 \uE000\uE000")).toStdString(), "*a* **b** <sup></sup>");
}

} // namespace
