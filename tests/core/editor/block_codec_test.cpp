// Block JSON written by the block writer reads back through the block reader.
#include "codec_test_support.h"
#include "core/editor/json_text_reader.h"
#include "core/editor/draft_payload.h"
#include "core/editor/inline_codec.h"
#include "core/editor/styled_display.h"
#include "utils/json_util.h"

#include <QFile>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace folivane;
using zd::test::dumpNodes;

using zd::test::Z;
using zd::test::styledText;
using zd::test::para;

namespace {

// One row of the round-trip table. `build` is called inside the test body, once per run, and gets
// the writer's own registry, because list start numbers and task reminders are kept there by node
// id and not on the nodes. The name becomes part of the test's name.
struct RoundTripCase {
    const char *name;
    std::function<NodeList(ListTaskRegistry &)> build;
};

// Writes the nodes as an opened document and reads the payload back; `opened` receives the
// document's body as opened (a caret paragraph follows a last block that cannot hold one).
// `build` makes the nodes into the writer's registry (`built` receives them); `written` and
// `readBack` receive the writer's and the reader's registries.
NodeList roundTrip(const std::function<NodeList(ListTaskRegistry &)> &build, QString *payloadText = nullptr,
                   NodeList *opened = nullptr, ListTaskRegistry *written = nullptr, ListTaskRegistry *readBack = nullptr,
                   NodeList *built = nullptr) {
    // Writer and reader share one clock that moves only when told to, so generated ids and times
    // cannot differ from run to run.
    ManualClock clock;
    RichDocEditorState writer(clock);
    // The nodes must be built before the document is opened, since `build` also fills the registry
    // that the opened document then writes from.
    const NodeList nodes = build(writer.listTasks());
    if (built)
        *built = nodes;
    // Copied before the document is opened, so it holds exactly what `build` registered and
    // nothing that opening or assembling might change later.
    if (written)
        *written = writer.listTasks();
    DocumentOpen::OpenOptions o;
    o.skipMathNormalize = true;
    writer.open().initEditorWithNodes(nodes, o);
    // Without a payload the function returns early and leaves `opened` empty. The caller's size
    // check then stops the test before it indexes into that list.
    auto payload = writer.drafts().assembleIncrementalDraftJson(true);
    EXPECT_TRUE(payload.has_value());
    if (!payload)
        return {};
    if (payloadText)
        *payloadText = payload->text;
    if (opened)
        *opened = writer.bodyNodes().getCurrentBodyNodes();
    // A second editor state does the reading, so whatever comes back must have travelled through
    // the payload text. Reading with `writer` would let its registry hide a value that was never
    // written.
    RichDocEditorState reader(clock);
    auto read = reader.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(payload->text);
    EXPECT_TRUE(read.has_value()) << payload->text.toStdString();
    if (readBack)
        *readBack = reader.listTasks();
    // A failed read gives an empty list instead of an access to an empty optional. The caller's
    // dump comparison then reports the difference as well.
    return read.value_or(NodeList{});
}

// The table is built once, on the first call, and handed out by reference. Each row must be a
// document whose nodes come back unchanged; input that the writer or the reader alters belongs in
// the tables further down.
const std::vector<RoundTripCase> &roundTripCases() {
    static const std::vector<RoundTripCase> cases = {
        {"inline_named_styles",
         [](ListTaskRegistry &) {
             // Span ends are inclusive: bold 0-4 covers the five letters of "Hello". Italics 2-6
             // overlaps it on purpose, covering "llo w", so crossing spans have to survive. The
             // single-character spans sit on digits: 14 is the 2 of "x2" and 17 is the 2 of "H2O".
             return NodeList{para("p1", styledText("Hello world, x2 H2O",
                                                   {{named("bold"), 0, 4},
                                                    {named("italics"), 2, 6},
                                                    {named("underline"), 7, 9},
                                                    {named("strikethrough"), 10, 11},
                                                    {named("inline_code"), 13, 13},
                                                    {named("superscript"), 14, 14},
                                                    {named("subscript"), 17, 17}}))};
         }},
        {"inline_value_styles",
         [](ListTaskRegistry &) {
             // These styles carry a value that must come back with the span. The placeholder map
             // is keyed by character offset, so 18 has to be the position of the U+FFFC character:
             // "see Plan, site, " takes 0-15, "e=" takes 16-17. Editing the text before it means
             // moving that key and the spans after it. The colour span 16-18 covers the formula's
             // character too.
             return NodeList{para("p1", styledText(QStringLiteral("see Plan, site, e=\uFFFC done"),
                                                   {{folivane::makeAttribution<WikiLinkAttribution>("Plan"), 4, 7},
                                                    {folivane::makeAttribution<LinkAttribution>("https://x.org/a"), 10, 13},
                                                    {folivane::makeAttribution<HighlightAttribution>("#FFEB3B"), 0, 2},
                                                    {folivane::makeAttribution<TextColorAttribution>("#F44336"), 16, 18},
                                                    {folivane::makeAttribution<FontScaleAttribution>(1.25), 20, 23},
                                                    {named("math_inline"), 21, 22}},
                                                   {{18, mathPlaceholder("x^2")}}))};
         }},
        {"heading_aligned",
         [](ListTaskRegistry &) {
             // The level is held twice, as a body style over the whole title and as
             // `qxHeadingLevel`. The two must agree here: the writer prefers the style when they
             // differ, as `heading_marker_wins` shows, and such a node would not read back equal.
             return NodeList{para("h1", styledText("Title", {{named("h2_body"), 0, 4}, {named("bold"), 0, 1}}),
                                  {{"qxHeadingLevel", 2}, {"textAlign", "center"}})};
         }},
        {"blockquote", [](ListTaskRegistry &) { return NodeList{para("q1", styledText("quoted", {{named("italics"), 0, 5}}), {{"blockType", "blockquote"}})}; }},
        {"list_items",
         [](ListTaskRegistry &r) {
             // The start number 5 goes to the registry under the id "l1". The test body asks for
             // that same id, so renaming the node here would silently stop the number from being
             // compared.
             r.setListStartNumberOf("l1", 5);
             return NodeList{std::make_shared<ListItemNode>("l1", ListItemType::ordered, styledText("one", {{named("bold"), 0, 2}}),
                                                            QVariantMap{}, 1),
                             std::make_shared<ListItemNode>("l2", ListItemType::unordered, AttributedText("two"))};
         }},
        {"task_with_reminder",
         [](ListTaskRegistry &r) {
             // The reminder is stored under "t1", the id the test body looks up. "t2" has none and
             // differs in its checked flag and indent, so both kinds of task pass through the
             // payload in one document.
             r.setTaskReminder("t1", TaskReminderData{1741339800000, 15});
             return NodeList{std::make_shared<TaskNode>("t1", AttributedText("buy milk"), true, QVariantMap{}, 2),
                             std::make_shared<TaskNode>("t2", AttributedText("open"), false)};
         }},
        {"code_block",
         [](ListTaskRegistry &) {
             return NodeList{para("c1", MarkdownReader::buildCodeBlockText("int x = 1;\nreturn x;"),
                                  {{"blockType", "code_block"}, {"qxBlockType", "code_block"}, {"language", "cpp"}})};
         }},
        {"asset",
         [](ListTaskRegistry &) {
             return NodeList{para("a1", AttributedText("report.pdf"),
                                  {{"blockType", "asset_block"},
                                   {"qxBlockType", "asset"},
                                   {"resource_id", "r-42"},
                                   {"mime", "application/pdf"},
                                   {"size_bytes", qint64(1234)}})};
         }},
        {"math_block",
         [](ListTaskRegistry &) {
             return NodeList{para("m1", AttributedText("E = mc^2"),
                                  {{"blockType", "math_block"}, {"qxBlockType", "math_block"}, {"textAlign", "right"}})};
         }},
        {"diagram",
         [](ListTaskRegistry &) {
             // The render width is a whole number because the reader keeps just the integer part:
             // 640.7 reads as 640 in the difference table. The plain width keeps its fraction. The
             // alignment is "left" because a stored "center" reads back with an extra `_rawAttrs`
             // entry.
             return NodeList{para("d1", AttributedText("graph TD; A-->B"),
                                  {{"blockType", "diagram"},
                                   {"qxBlockType", "diagram"},
                                   {"diagramLanguage", "mermaid"},
                                   {"diagramOptions", jsonVariant(Json{{"theme", "dark"}})},
                                   {"diagramWidth", 320.5},
                                   {"diagramRenderWidth", qint64(640)},
                                   {"diagramAlign", "left"}})};
         }},
        {"ref_block",
         [](ListTaskRegistry &) {
             return NodeList{para("r1", AttributedText("Plan"),
                                  {{"blockType", "ref_block"},
                                   {"qxBlockType", "ref_block"},
                                   {"ref_id", "ref-1"},
                                   {"ref_mode", "reference"},
                                   {"target_note_id", "Plan"},
                                   {"target_block_id", "b9"},
                                   {"ref_preview", "snippet"},
                                   {"target_title", "Plan"}})};
         }},
        {"embed", [](ListTaskRegistry &) { return NodeList{para("e1", AttributedText("![[Plan]]"), {{"embedTarget", "Plan"}})}; }},
        {"hr",
         [](ListTaskRegistry &) {
             // The rule is seven characters long, so its inclusive style span ends at 6. The text
             // paragraph after it gives the body a last block that can hold the caret, and the
             // same closing paragraph is used in the other cases that end in a block without text.
             return NodeList{para("hr1", styledText(QString(7, QChar(0x2015)), {{named("hr_line"), 0, 6}}), {{"qxBlockType", "hr"}}),
                             para("p2", AttributedText("after"))};
         }},
        {"atomic_blocks",
         [](ListTaskRegistry &) {
             // The text of an atomic block is just the zero-width `Z`; its content sits in
             // metadata as JSON. The section must carry `isDeletable` false, because the reader
             // puts that on each section it makes, and a node without it would differ after the
             // read. Its children list names "p9", the paragraph that follows.
             return NodeList{
                 para("cv", AttributedText(Z), {{"qxBlockType", "canvas"}, {"canvasData", jsonVariant(Json{{"nodes", Json::array()}})}}),
                 para("dk", AttributedText(Z), {{"qxBlockType", "deck"}, {"deckData", jsonVariant(Json{{"slides", Json::array({1})}})}}),
                 para("ink", AttributedText(Z), {{"qxBlockType", "ink_canvas"}, {"qxInkCanvasAttrs", jsonVariant(Json{{"height", 300}})}}),
                 para("sec", AttributedText(Z),
                      {{"qxBlockType", "spatial_section"},
                       {"sectionAttrs", jsonVariant(Json{{"title", "S"}, {"children", Json::array({"p9"})}})},
                       {"isDeletable", false}}),
                 para("p9", AttributedText("member"))};
         }},
        {"image_and_caption",
         [](ListTaskRegistry &) {
             return NodeList{std::make_shared<ImageNode>("i1", "att://img%201", QString(),
                                                         QVariantMap{{"width", 320.0}, {"align", "center"}, {"resource_id", "img 1"}}),
                             para("i1_cap", AttributedText("Figure 1"), {{"qxBlockType", "image_caption"}, {"_captionFor", "i1"}}),
                             para("p2", AttributedText("after"))};
         }},
        {"table",
         [](ListTaskRegistry &) {
             // Four cells in two rows: one styled, two plain and one empty. The empty one is the
             // cell the image is attached to.
             std::vector<TableNode::Row> rows{{styledText("a", {{named("bold"), 0, 0}}), AttributedText("b")},
                                                {AttributedText("c"), AttributedText()}};
             // Cell images are kept beside the rows, keyed by a zero-based pair of indexes. The
             // pair (1, 1) is the empty last cell, so an image must survive in a cell that has no
             // text to write.
             QHash<QPair<int, int>, QString> images{{{1, 1}, "img-7"}};
             return NodeList{std::make_shared<TableNode>(
                                 "tb", rows, QVariantMap{{"columnWidths", jsonVariant(Json::array({100, 200}))}}, images),
                             para("p2", AttributedText("after"))};
         }},
        {"collapsible",
         [](ListTaskRegistry &) {
             // The hidden text contains a line break, which has to stay inside the one block and
             // not split it in two. The final flag is true here and false in the fixture test, so
             // both values go through the payload.
             return NodeList{std::make_shared<CollapsibleBlockNode>("cl", styledText("More", {{named("bold"), 0, 3}}),
                                                                      AttributedText("hidden\ntext"), true),
                             para("p2", AttributedText("after"))};
         }},
        {"diagrams",
         [](ListTaskRegistry &) {
             // The first diagram has several lines, indentation and arrows, which must be kept
             // character for character. The second has only a zero-width space as text and no
             // width, alignment or options, so absent metadata must stay absent and not come back
             // as zeros or defaults.
             return NodeList{para("d1", AttributedText("graph TD\n    A[Start] --> B[End]"),
                                  {{"blockType", "diagram"},
                                   {"qxBlockType", "diagram"},
                                   {"diagramLanguage", "mermaid"},
                                   {"diagramOptions", jsonVariant(Json{{"theme", "custom"}, {"accentColor", "#ff0000"}, {"layoutPadding", 12}})},
                                   {"diagramWidth", 312.7},
                                   {"diagramRenderWidth", qint64(900)},
                                   {"diagramAlign", "right"}}),
                             para("d2", AttributedText(QString(QChar(0x200B))),
                                  {{"blockType", "diagram"}, {"qxBlockType", "diagram"}, {"diagramLanguage", "mermaid"}}),
                             para("p2", AttributedText("after"))};
         }},
        {"spatial_record_and_passthrough",
         [](ListTaskRegistry &) {
             // `_rawAttrs` and `_rawBlockExtras` carry record fields the reader has no meaning
             // for: the first those found inside `attrs`, the second those at the top of the
             // block. They are kept on the node so the next write puts them back. The second
             // paragraph's spatial record is a tombstone, which must also be stored and not
             // dropped as empty.
             return NodeList{para("p1", AttributedText("card"),
                                  {{"qxSpatial", jsonVariant(Json{{"x", 1}, {"follow", false}})},
                                   {"_rawAttrs", jsonVariant(Json{{"color", "red"}})},
                                   {"_rawBlockExtras", jsonVariant(Json{{"foo", 1}})}}),
                             para("p2", AttributedText("gone"), {{"qxSpatial", spatialTombstone()}})};
         }},
    };
    return cases;
}

class BlockRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The read nodes are compared with the opened body, since that is what was written, and the built
// nodes are then compared with the front of the opened body. Together the two checks tie the
// result to the nodes the case made.
TEST_P(BlockRoundTrip, ReadsBackEqual) {
    // The reader fills its own registry; it must hold what the writer's held.
    QString payload;
    NodeList opened;
    ListTaskRegistry written, readBack;
    NodeList nodes;
    const NodeList read = roundTrip(GetParam().build, &payload, &opened, &written, &readBack, &nodes);
    EXPECT_EQ(dumpNodes(read).toStdString(), dumpNodes(opened).toStdString()) << payload.toStdString();
    // Opening may add a paragraph, so the sizes need not be equal. This has to be a stopping check
    // because the loop below indexes `opened` by the positions of `nodes`.
    ASSERT_GE(opened.size(), nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_TRUE(nodes[i] == opened[i]);
    // The ids are fixed, so a case that registers something has to use "t1" or "l1" to have it
    // checked. For the other cases both registries give their answer for an unknown id, and the
    // comparison holds without saying anything.
    EXPECT_EQ(readBack.getTaskReminder("t1"), written.getTaskReminder("t1"));
    EXPECT_EQ(readBack.listStartNumberOf("l1"), written.listStartNumberOf("l1"));
}

// The row's name becomes the test's suffix. GoogleTest wants these suffixes unique within the
// suite and made of letters, digits and underscores, so a new row must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Kinds, BlockRoundTrip, ::testing::ValuesIn(roundTripCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- where the writer and the reader differ: one row each

Json payloadOf(const Json &blocks) {
    // The root lists the blocks in the order the object holds them, which is the order they were
    // written in the test, as `Json` keeps insertion order. Tests that need another order, repeats
    // or missing ids overwrite `doc.root` afterwards.
    Json root = Json::array();
    for (auto it = blocks.begin(); it != blocks.end(); ++it)
        root.push_back(it.key());
    // The envelope has to be right for anything to be read: a payload whose kind is not
    // "blocks_v1_sub" gives no nodes at all, as the damage tests show.
    return Json{{"format", "qxnote.draft"}, {"schema_version", 1}, {"payload_kind", "blocks_v1_sub"}, {"updated_at", 1},
                {"doc", Json{{"root", root}, {"blocks", blocks}}}};
}

// A stored record and the full dump expected from it. A dump line holds the id, the kind of node,
// the quoted text, the spans in braces with inclusive ends, and the metadata after the bar in
// sorted key order. Because whole lines are compared, an unexpected metadata key fails the row
// just as a missing one does.
struct DifferenceCase {
    const char *name;
    const char *blocks;   // the stored blocks, JSON text
    const char *expected; // dump of the nodes read
};

QString readDump(const Json &payload) {
    ManualClock clock;
    RichDocEditorState reader(clock);
    auto nodes = reader.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(payload);
    return nodes ? dumpNodes(*nodes) : QStringLiteral("<none>");
}

// `text` may be given in two forms. An object is taken as the complete content, which lets a test
// supply its own spans or leave parts out; anything else becomes the "text" field beside an empty
// span list. Null `attrs` leaves the key out altogether, which is not the same as storing an empty
// object.
Json textBlock(const char *id, const char *type, const Json &text, const Json &attrs = nullptr) {
    Json b = Json::object();
    b["id"] = id;
    b["type"] = type;
    if (text.is_object()) {
        b["content"] = text;
    } else {
        Json c = Json::object();
        c["text"] = text;
        c["spans"] = Json::array();
        b["content"] = c;
    }
    if (!attrs.is_null())
        b["attrs"] = attrs;
    return b;
}

// The rows show what the reader does when it cannot return the stored value as it stands. A
// heading level is limited to the range, so 9 reads as 6, while a level that is not an integer,
// such as the string "2", falls back to 1. Text that has to hold something, like an empty quote,
// reads as one zero-width space.
const std::vector<DifferenceCase> &differenceCases() {
    // Rewritten text moves its spans. In the dollar case "E = $mc^2$" loses both dollar signs,
    // leaving "E = mc^2", and the formula covers the characters m, c, ^ and 2 at 4-7. A raw block
    // has no stored ids for its lines, so its node gets an id made from the clock and a counter.
    static const std::vector<DifferenceCase> cases = {
        {"list_number_ignored",
         R"({"l":{"id":"l","type":"list_item","attrs":{"list_type":"ordered","number":12,"indent":0},"content":{"text":"x","spans":[]}}})",
         "#l list.ordered indent=0 \"x\" | blockType=\"listItem\""},
        {"string_indent_reads_zero",
         R"({"t":{"id":"t","type":"todo_item","attrs":{"indent":"  ","checked":false},"content":{"text":" buy","spans":[]}}})",
         "#t task indent=0 \" buy\" | blockType=\"task\""},
        {"image_alt_becomes_caption",
         R"({"i":{"id":"i","type":"image","content":{"url":"https://x/y.png","alt":"Fig"},"attrs":{}}})",
         "#i image <https://x/y.png> alt=\"\" | blockType=\"image\"\n"
         "#i_cap paragraph \"Fig\" | _captionFor=\"i\" blockType=\"paragraph\" qxBlockType=\"image_caption\""},
        {"image_url_rewritten",
         R"({"i":{"id":"i","type":"image","content":{"url":"attachment://a%20b","alt":""}}})",
         "#i image <att://a%20b> alt=\"\" | blockType=\"image\" resource_id=\"a b\""},
        {"embed_text_rebuilt",
         R"({"e":{"id":"e","type":"embed","attrs":{"target":"Plan"},"content":{}}})",
         "#e paragraph \"![[Plan]]\" | blockType=\"paragraph\" embedTarget=\"Plan\""},
        {"code_spans_ignored",
         R"({"c":{"id":"c","type":"code_block","content":{"text":"x","spans":[{"kind":"bold","start":0,"end":0}]},"attrs":{}}})",
         "#c paragraph \"x\" {code_block 0-0} | blockType=\"code_block\" qxBlockType=\"code_block\""},
        {"heading_level_clamped",
         R"({"h":{"id":"h","type":"heading","attrs":{"level":9},"content":{"text":"T","spans":[]}}})",
         "#h paragraph \"T\" {h6_body 0-0} | blockType=\"paragraph\" qxHeadingLevel=6"},
        {"heading_level_not_integer",
         R"({"h":{"id":"h","type":"heading","attrs":{"level":"2"},"content":{"text":"T","spans":[]}}})",
         "#h paragraph \"T\" {h1_body 0-0} | blockType=\"paragraph\" qxHeadingLevel=1"},
        {"diagram_render_width_truncated_align_center_kept",
         R"({"d":{"id":"d","type":"diagram","content":{"text":"g","spans":[]},"attrs":{"language":"mermaid","renderWidth":640.7,"align":"center"}}})",
         "#d paragraph \"g\" | _rawAttrs={\"align\":\"center\"} blockType=\"diagram\" diagramAlign=\"center\" diagramLanguage=\"mermaid\" diagramRenderWidth=640 qxBlockType=\"diagram\""},
        {"asset_pdf_ink_kept_raw",
         R"({"a":{"id":"a","type":"asset","content":{"text":"f.pdf","spans":[]},"attrs":{"resource_id":"r","mime":"application/pdf","pdf_ink":true}}})",
         "#a paragraph \"f.pdf\" | _rawAttrs={\"pdf_ink\":true} blockType=\"asset_block\" mime=\"application/pdf\" qxBlockType=\"asset\" resource_id=\"r\""},
        {"asset_formula_not_rebuilt",
         R"({"a":{"id":"a","type":"asset","content":{"text":"a\ufffc","spans":[{"kind":"math_inline_new","start":1,"end":1,"data":{"latex":"x"}}]},"attrs":{"resource_id":"r","mime":""}}})",
         "#a paragraph \"a\\uFFFC\" {QxMathInlineAttribution(x) 1-1} | blockType=\"asset_block\" mime=\"\" qxBlockType=\"asset\" resource_id=\"r\""},
        {"empty_quote_becomes_zwsp",
         R"({"q":{"id":"q","type":"blockquote","content":{"text":"","spans":[]}}})",
         "#q paragraph \"\\u200B\" | blockType=\"blockquote\""},
        {"section_is_not_deletable",
         R"({"s":{"id":"s","type":"spatial_section","attrs":{"title":"S"}}})",
         "#s paragraph \"\\u200B\" | blockType=\"paragraph\" isDeletable=false qxBlockType=\"spatial_section\" sectionAttrs={\"title\":\"S\"}"},
        {"unknown_type_is_opaque",
         R"({"o":{"id":"o","type":"poll","content":{"q":"?"}}})",
         "#o paragraph \"\\u200B\" | blockType=\"paragraph\" isDeletable=false opaqueBlock={\"id\":\"o\",\"type\":\"poll\",\"content\":{\"q\":\"?\"}} qxBlockType=\"opaque\""},
        {"raw_block_read_as_markdown",
         R"({"b0":{"id":"b0","type":"raw","content":{"raw_kind":"markdown","raw":"- item"}}})",
         "#n_1700000000000000_0 list.unordered indent=0 \"item\" | blockType=\"listItem\""},
        {"legacy_dollar_math_repaired",
         R"({"p":{"id":"p","type":"paragraph","content":{"text":"E = $mc^2$","spans":[]}}})",
         "#p paragraph \"E = mc^2\" {math_inline 4-7} | blockType=\"paragraph\""},
    };
    return cases;
}

class BlockDifference : public ::testing::TestWithParam<DifferenceCase> {};

// The stored text goes through the map entry point of the reader. A row whose JSON does not parse
// makes `Json::parse` throw and fails that row alone.
TEST_P(BlockDifference, ReadsAsTheFormatSays) {
    EXPECT_EQ(readDump(payloadOf(Json::parse(GetParam().blocks))).toStdString(), std::string(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Format, BlockDifference, ::testing::ValuesIn(differenceCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Writer-side differences.
struct WriterCase {
    const char *name;
    std::function<DocumentNodePtr()> node;
    const char *expected;
};

// Where the writer drops characters from the front, it shifts the spans with them. With a
// zero-width space at each end of "abc", bold 1-2 covers "ab" and is written as 0-1. In the asset
// row two leading blanks go: bold 0-4 over "  f.p" loses the blanks and becomes 0-2.
const std::vector<WriterCase> &writerCases() {
    // The legacy rows turn typed prefixes into real list records. "12) step" gives the number 12
    // and the text "step". The box is followed by two blanks and just one of them is removed, so
    // the task's text is " buy milk". Indents recovered this way are written as strings of blanks,
    // "  " for the bullet, not as numbers.
    static const std::vector<WriterCase> cases = {
        {"edge_zwsp_stripped", [] { return para("p", styledText(Z + "abc" + Z, {{named("bold"), 1, 2}})); },
         R"({"id":"p","type":"paragraph","content":{"text":"abc","spans":[{"kind":"bold","start":0,"end":1}]}})"},
        {"two_zwsp_become_one", [] { return para("p", AttributedText(Z + Z)); },
         "{\"id\":\"p\",\"type\":\"paragraph\",\"content\":{\"text\":\"\u200B\",\"spans\":[]}}"},
        {"left_align_not_written", [] { return para("p", AttributedText("x"), {{"textAlign", "left"}}); },
         R"({"id":"p","type":"paragraph","content":{"text":"x","spans":[]}})"},
        {"center_align_after_content", [] { return para("p", AttributedText("x"), {{"textAlign", "center"}}); },
         R"({"id":"p","type":"paragraph","content":{"text":"x","spans":[]},"attrs":{"align":"center"}})"},
        {"heading_marker_wins", [] { return para("h", styledText("T", {{named("h2_body"), 0, 0}}), {{"qxHeadingLevel", 4}}); },
         R"({"id":"h","type":"heading","attrs":{"level":2},"content":{"text":"T","spans":[]}})"},
        {"legacy_box_prefix", [] { return para("p", AttributedText(QStringLiteral("\u2610  buy milk"))); },
         R"({"id":"p","type":"todo_item","attrs":{"indent":"","checked":false},"content":{"text":" buy milk","spans":[]}})"},
        {"legacy_number_prefix", [] { return para("p", AttributedText("12) step")); },
         R"({"id":"p","type":"list_item","attrs":{"list_type":"ordered","number":12,"indent":""},"content":{"text":"step","spans":[]}})"},
        {"legacy_bullet_prefix", [] { return para("p", AttributedText(QStringLiteral("  \u2022 apples"))); },
         R"({"id":"p","type":"list_item","attrs":{"list_type":"unordered","indent":"  "},"content":{"text":"apples","spans":[]}})"},
        {"code_span_makes_code_block", [] { return para("p", styledText("x", {{named("code_block"), 0, 0}, {named("bold"), 0, 0}})); },
         R"({"id":"p","type":"code_block","content":{"text":"x","spans":[]},"attrs":{}})"},
        {"asset_label_trimmed",
         [] { return para("a", styledText("  f.pdf  ", {{named("bold"), 0, 4}}), {{"qxBlockType", "asset"}, {"resource_id", "r"}}); },
         R"({"id":"a","type":"asset","content":{"text":"f.pdf","spans":[{"kind":"bold","start":0,"end":2}]},"attrs":{"resource_id":"r","mime":""}})"},
        {"extras_first_raw_attrs_first",
         [] {
             // Kept raw fields are written ahead of the known ones at both levels: "x" comes
             // before "id", and "pdf_ink" before "resource_id". The comparison is on text, so this
             // order is part of what the row checks.
             return para("a", AttributedText("f"),
                         {{"qxBlockType", "asset"}, {"resource_id", "r"}, {"_rawAttrs", jsonVariant(Json{{"pdf_ink", true}})},
                          {"_rawBlockExtras", jsonVariant(Json{{"x", 1}})}});
         },
         R"({"x":1,"id":"a","type":"asset","content":{"text":"f","spans":[]},"attrs":{"pdf_ink":true,"resource_id":"r","mime":""}})"},
        {"zwsp_paragraph_with_spatial",
         [] { return para("p", AttributedText(Z), {{"qxSpatial", jsonVariant(Json{{"follow", true}})}}); },
         "{\"id\":\"p\",\"type\":\"paragraph\",\"content\":{\"text\":\"\u200B\",\"spans\":[]},\"attrs\":{\"spatial\":{\"follow\":true}}}"},
        {"unknown_qx_type_is_paragraph", [] { return para("p", AttributedText("x"), {{"qxBlockType", "weird"}}); },
         R"({"id":"p","type":"paragraph","content":{"text":"x","spans":[]}})"},
        {"hidden_markers_left_out",
         [] {
             // The display text is built from markdown, and the record must hold just the visible
             // characters, "a b Plan", with offsets counted in them: bold on 2 and the wiki link
             // on 4-7. Offsets still counting the markers would point past the words.
             AttributedText t = toDisplayWithStyling("a **b** [[Plan]]");
             return para("p", t);
         },
         R"({"id":"p","type":"paragraph","content":{"text":"a b Plan","spans":[{"kind":"bold","start":2,"end":2},{"kind":"wiki","data":{"target":"Plan"},"start":4,"end":7}]}})"},
    };
    return cases;
}

class BlockWriter : public ::testing::TestWithParam<WriterCase> {};

// One node is serialized on its own, with no document open, so nothing is added or normalized by
// opening. The dump is compared as text, which makes the order of the keys matter as well as their
// values.
TEST_P(BlockWriter, WritesTheRecord) {
    ManualClock clock;
    RichDocEditorState state(clock);
    auto rec = state.blockWriter().serializeNodeToBlock(GetParam().node());
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->dump(), std::string(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Records, BlockWriter, ::testing::ValuesIn(writerCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- whole payload text, pinned by a hand-written fixture

TEST(DraftPayload, AssembledTextMatchesFixture) {
    // The clock is set explicitly because the payload is compared with a stored file: any time
    // that goes into the text has to be the same on every run.
    ManualClock clock(1700000000000);
    RichDocEditorState state(clock);
    DocumentOpen::OpenOptions o;
    o.skipMathNormalize = true;
    state.open().initEditorWithNodes(
        {para("h", styledText("Plan", {{named("h1_body"), 0, 3}}), {{"qxHeadingLevel", 1}}),
         para("p", styledText("Buy milk today", {{named("bold"), 0, 2}, {folivane::makeAttribution<LinkAttribution>("https://shop.example"), 4, 7}})),
         std::make_shared<TaskNode>("t", AttributedText("call"), false),
         std::make_shared<ListItemNode>("l", ListItemType::unordered, AttributedText("item")),
         std::make_shared<ImageNode>("i", "att://pic", QString(), QVariantMap{{"resource_id", "pic"}})},
        o);
    auto payload = state.drafts().assembleIncrementalDraftJson(true);
    ASSERT_TRUE(payload);
    // The fixture directory is a macro that must expand to a string literal, since it is joined to
    // the path at compile time.
    QFile f(QStringLiteral(ZD_FIXTURES_DIR "/editor/draft_basic.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Only the fixture is trimmed, so that a line end at the close of the file does no harm. The
    // payload is compared as it is and must not carry blank space of its own at either end.
    const QString expected = QString::fromUtf8(f.readAll()).trimmed();
    EXPECT_EQ(payload->text.toStdString(), expected.toStdString());
    // The map is the same payload.
    EXPECT_EQ(QString::fromStdString(payload->map().dump()).toStdString(), expected.toStdString());
}

// ---- damaged input never crashes and is read leniently

TEST(BlockReaderDamage, UnreadablePayloadsGiveNothing) {
    ManualClock clock;
    RichDocEditorState r(clock);
    // A reminder is planted first so that the count at the end has something to show: a read that
    // gives no nodes must still empty the registry, or reminders of an earlier document would stay
    // behind.
    r.listTasks().setTaskReminder("x", TaskReminderData{1, std::nullopt});
    // The texts fail at successive stages: nothing at all, JSON cut off halfway, valid JSON that
    // is not an object, a payload of another kind, a root that is not an array, and a well-formed
    // payload whose root lists no blocks. The last shows that an empty document also counts as
    // nothing read.
    for (const QString &text : {QStringLiteral(""), QStringLiteral("{\"format\":\"qxnote.draft\",\"doc\":{\"root\":[\"a\""),
                                QStringLiteral("[1,2]"), QStringLiteral("{\"payload_kind\":\"blocks_v2_primary\",\"doc\":{}}"),
                                QStringLiteral("{\"payload_kind\":\"blocks_v1_sub\",\"doc\":{\"root\":{},\"blocks\":{}}}"),
                                QStringLiteral("{\"payload_kind\":\"blocks_v1_sub\",\"doc\":{\"root\":[],\"blocks\":{}}}")})
        EXPECT_FALSE(r.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(text).has_value()) << text.toStdString();
    EXPECT_EQ(r.listTasks().taskReminderCount(), 0);
}

TEST(BlockReaderDamage, MalformedPartsAreSkippedOrClamped) {
    // "hello" ends at index 4. Bold 3-99 is cut to 3-4, and italic 10-12, which starts beyond the
    // end, is pulled back to 4-4. The other spans vanish one by one without harming their
    // neighbours: an end before its start, a wiki link without a target, a scale and a start given
    // as strings, and an entry that is just a number.
    const Json blocks = {
        {"a", textBlock("a", "paragraph",
                        Json{{"text", "hello"},
                             {"spans", Json::array({Json{{"kind", "bold"}, {"start", 3}, {"end", 99}},
                                                    Json{{"kind", "italic"}, {"start", 10}, {"end", 12}},
                                                    Json{{"kind", "underline"}, {"start", 4}, {"end", 2}},
                                                    Json{{"kind", "wiki_link"}, {"start", 0}, {"end", 1}},
                                                    Json{{"kind", "font_size"}, {"start", 0}, {"end", 1}, {"data", Json{{"scale", "1.5"}}}},
                                                    Json{{"kind", "code"}, {"start", "0"}, {"end", 1}}, 7})}})},
        {"b", Json{{"id", "b"}, {"type", 5}, {"content", Json::object()}}},
        {"c", Json{{"id", "c"}, {"type", "paragraph"}, {"content", "not an object"}}},
        {"d", Json{{"id", "d"}, {"type", "paragraph"}, {"content", Json{{"text", 12}}}}},
        {"e", Json{{"id", "e"}, {"type", "table"}, {"content", Json{{"rows", 0}}}}},
        {"f", Json{{"id", "f"}, {"type", "todo_item"}, {"attrs", Json{{"checked", "yes"}, {"indent", 2.0}}}, {"content", Json{{"text", "t"}}}}},
    };
    Json payload = payloadOf(blocks);
    // The root itself is damaged too: "a" is listed twice, 7 is no id and "missing" has no block.
    // Blocks b, c and d leave no node, since their type, content or text has the wrong JSON type.
    // The table with an unusable row count still reads, as two by two empty cells, and the task's
    // "yes" and 2.0 read as unchecked and indent 0.
    payload["doc"]["root"] = Json::array({"a", "a", 7, "b", "c", "d", "e", "f", "missing"});
    EXPECT_EQ(readDump(payload).toStdString(),
              "#a paragraph \"hello\" {bold 3-4, italics 4-4} | blockType=\"paragraph\"\n"
              "#e table [\"\" | \"\" / \"\" | \"\"]\n"
              "#f task indent=0 \"t\" | blockType=\"task\"");
}

// The links overlap on characters 1 and 2. The second is dropped whole, including character 3
// where nothing stands in its way, and the block is still read.
TEST(BlockReaderDamage, ConflictingLinksKeepTheFirst) {
    const Json blocks = {{"a", textBlock("a", "paragraph",
                                         Json{{"text", "abcd"},
                                              {"spans", Json::array({Json{{"kind", "link"}, {"data", Json{{"url", "x"}}}, {"start", 0}, {"end", 2}},
                                                                     Json{{"kind", "link"}, {"data", Json{{"url", "y"}}}, {"start", 1}, {"end", 3}}})}})}};
    EXPECT_EQ(readDump(payloadOf(blocks)).toStdString(), "#a paragraph \"abcd\" {link(x) 0-2} | blockType=\"paragraph\"");
}

// Unlike the links above, two colours that overlap with different values refuse the whole payload,
// not just the span or the block. The same goes for a formula whose source is a number and a
// diagram whose language is one, while a wrongly typed font scale merely loses its span. These
// differences are pinned so that a change to the reader cannot blur them unnoticed.
TEST(BlockReaderDamage, ConflictOrWrongFormulaTypeFailsTheRead) {
    const Json colours = {{"a", textBlock("a", "paragraph",
                                          Json{{"text", "abcd"},
                                               {"spans", Json::array({Json{{"kind", "text_color"}, {"data", Json{{"color", "#000000"}}}, {"start", 0}, {"end", 2}},
                                                                      Json{{"kind", "text_color"}, {"data", Json{{"color", "#FFFFFF"}}}, {"start", 1}, {"end", 3}}})}})}};
    EXPECT_EQ(readDump(payloadOf(colours)).toStdString(), "<none>");
    const Json latex = {{"a", textBlock("a", "paragraph",
                                        Json{{"text", "a"},
                                             {"spans", Json::array({Json{{"kind", "math_inline_new"}, {"data", Json{{"latex", 5}}}, {"start", 0}, {"end", 0}}})}})}};
    EXPECT_EQ(readDump(payloadOf(latex)).toStdString(), "<none>");
    const Json diagram = {{"d", textBlock("d", "diagram", "g", Json{{"language", 3}})}};
    EXPECT_EQ(readDump(payloadOf(diagram)).toStdString(), "<none>");
}

// The blocks are read in the order the root lists them, whatever order the blocks object
// holds them in; a block listed twice is read once, and a listed id with no block is passed.
TEST(BlockReader, ReadsInRootOrder) {
    const Json blocks = {{"a", textBlock("a", "paragraph", "A")},
                         {"b", textBlock("b", "paragraph", "B")},
                         {"c", textBlock("c", "paragraph", "C")},
                         {"d", textBlock("d", "paragraph", "D")}};
    // Each row pairs a root with the ids expected in order. In "b x a b c c" the x has no block
    // and the second b and c are repeats, which leaves "b a c": the first mention of an id decides
    // its place.
    const struct {
        Json root;
        const char *ids;
    } cases[] = {
        {Json::array({"a", "b", "c", "d"}), "a b c d"},
        {Json::array({"d", "c", "b", "a"}), "d c b a"},
        {Json::array({"a", "c", "b", "d", "a"}), "a c b d"},
        {Json::array({"b", "x", "a", "b", "c", "c"}), "b a c"},
        {Json::array({"a", "a", "a", "d"}), "a d"},
        {Json::array({"c"}), "c"},
    };
    for (const auto &c : cases) {
        Json payload = payloadOf(blocks);
        payload["doc"]["root"] = c.root;
        ManualClock clock;
        RichDocEditorState r(clock);
        // This goes through the text entry point, so the order has to hold when the blocks are
        // picked up from the payload's text and not just from a parsed map.
        const auto nodes = r.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(QString::fromStdString(payload.dump()));
        ASSERT_TRUE(nodes) << c.root.dump();
        QStringList ids;
        for (const auto &node : *nodes)
            ids << node->id();
        EXPECT_EQ(ids.join(QLatin1Char(' ')).toStdString(), c.ids) << c.root.dump();
    }
}

// The records of a read are found by id whatever order the lookups take: in the read's order
// (at the cursor), out of it, missing, and again after a rewind, each as a table of all of
// them would answer.
TEST(BlockReader, RecordsAreFoundByIdInAnyOrder) {
    // The lookups are compared by address, not by value, so the records sit in one array that
    // outlives each `RecordsById` holding pointers into it.
    const Json records[] = {Json(1), Json(2), Json(3), Json(4), Json(5)};
    const QStringList ids = {"a", "b", "c", "d", "e"};
    // The sequences cover what a cursor can get wrong: in step, fully reversed, misses between
    // hits, starting in the middle and going round, the same id twice, nothing but misses, and
    // skipping ahead and coming back. A miss must not lose the place of the ids that follow it.
    const char *sequences[] = {"a b c d e", "e d c b a", "a x b y c", "c d e a b", "b b a a", "x y z", "a c e b d e"};
    for (const char *sequence : sequences) {
        RecordsById found;
        QHash<QString, const Json *> oracle;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            found.insert(ids[i], &records[i]);
            oracle.insert(ids[i], &records[i]);
        }
        // The second round repeats the same lookups after `rewind`, which must put the cursor back
        // without forgetting the records. For an unknown id the hash returns a null pointer, so
        // that is also what `find` has to return.
        for (int round = 0; round < 2; ++round) {
            for (const QString &id : QString::fromLatin1(sequence).split(QLatin1Char(' ')))
                EXPECT_EQ(found.find(id), oracle.value(id)) << sequence << " at " << id.toStdString();
            found.rewind();
        }
    }
}

// Each block keeps its own raw extras when the root lists the blocks out of their stored order
// and nodes that have no record of their own (an image's caption) come between them.
TEST(BlockReader, RawExtrasFollowTheirOwnBlockInAnyRootOrder) {
    // The unknown field holds the block's own id, so extras that end up on the wrong node show
    // themselves when they are compared with that node's id.
    auto block = [](const char *id) {
        Json b = textBlock(id, "paragraph", id);
        b["extra"] = id;
        return b;
    };
    // The image has alternative text, so it yields two nodes, itself and a caption that has no
    // stored record. A reader that paired nodes with records by position would be off by one from
    // there on.
    const Json blocks = {{"a", block("a")},
                         {"i", Json{{"id", "i"}, {"type", "image"}, {"content", Json{{"url", "u"}, {"alt", "A"}}}}},
                         {"b", block("b")},
                         {"c", block("c")}};
    for (const Json &root : {Json::array({"a", "i", "b", "c"}), Json::array({"c", "b", "i", "a"}), Json::array({"b", "a", "c", "i"})}) {
        Json payload = payloadOf(blocks);
        payload["doc"]["root"] = root;
        ManualClock clock;
        RichDocEditorState r(clock);
        const auto nodes = r.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(payload);
        ASSERT_TRUE(nodes) << root.dump();
        // Nodes without extras are skipped in the loop, so the count is what catches extras that
        // were lost: a, b and c must each have theirs, and the image and its caption none.
        int withExtras = 0;
        for (const auto &node : *nodes) {
            const QVariant extras = node->getMetadataValue(QStringLiteral("_rawBlockExtras"));
            if (!extras.isValid())
                continue;
            ++withExtras;
            EXPECT_EQ(variantToJson(extras), (Json{{"extra", node->id().toStdString()}})) << root.dump();
        }
        EXPECT_EQ(withExtras, 3) << root.dump();
    }
}

TEST(BlockReader, RawMarkdownBesideBlocks) {
    // With ordinary content present, the raw markdown block is passed over and leaves no node,
    // although the root lists it. This keeps the document from appearing twice.
    const Json hybrid = {{"p", textBlock("p", "paragraph", "kept")},
                         {"_raw_md", Json{{"id", "_raw_md"}, {"type", "raw"}, {"content", Json{{"raw_kind", "markdown"}, {"raw", "# other"}}}}}};
    EXPECT_EQ(readDump(payloadOf(hybrid)).toStdString(), "#p paragraph \"kept\" | blockType=\"paragraph\"");
    // If the paragraph is merely a notice that the document is loading, the choice turns round:
    // the notice is dropped and the raw markdown is read. The notices vary in language, leading
    // blanks, size given in KB or in blocks, and closing dots. "# other" then becomes a level 1
    // heading with a generated id, its style covering the five letters at 0-4.
    for (const char *notice : {"Loading document (120.5 KB)...", "Dokument wird geladen (120.5 KB) \xE2\x80\xA6", " \t Loading document (9 KB)...",
                               "\xE6\xAD\xA3\xE5\x9C\xA8\xE5\x8A\xA0\xE8\xBD\xBD\xE6\x96\x87\xE6\xA1\xA3 (3 blocks)..."}) {
        const Json loading = {{"p", textBlock("p", "paragraph", notice)},
                              {"_raw_md", Json{{"id", "_raw_md"}, {"type", "raw"}, {"content", Json{{"raw_kind", "markdown"}, {"raw", "# other"}}}}}};
        EXPECT_EQ(readDump(payloadOf(loading)).toStdString(),
                  "#n_1700000000000000_0 paragraph \"other\" {h1_body 0-4} | blockType=\"paragraph\" qxHeadingLevel=1");
    }
}

// A long text of a text block is taken from the payload's text, left there by the reader: each
// kind of block reads from the text as from its map, whatever the text holds (the reader
// leaves only texts that need no decoding), a notice of a loading document included.
TEST(BlockReader, LongTextsReadFromTheTextAsFromTheirMap) {
    // The unit has 13 characters, so 6000 repeats make 78,000. That must stay at or above
    // `kLongText`, because the end of this test expects this text to be left in the payload.
    const std::string plain = QString(QStringLiteral("pasted words ")).repeated(6000).toStdString();
    const std::string wide = QString(QStringLiteral("\u00E9\u4E2D\uFFFD ")).repeated(20'000).toStdString();
    // Two rows sit on either side of the length limit. The escapes and the surrogate pair are
    // placed between two long stretches, so they are met in the middle of the text, after many
    // characters that need no decoding. The last row is a loading notice long enough to take the
    // same route.
    const std::vector<std::pair<const char *, std::string>> texts{
        {"plain", plain},
        {"one short of long", std::string(size_t(DraftSpanArrays::kLongText) - 1, 'a')},
        {"just long", std::string(size_t(DraftSpanArrays::kLongText), 'a')},
        {"non-ASCII", wide},
        {"escapes", plain + "\"quoted\"\t\\" + plain},
        {"surrogate pair", plain + "\xF0\x9F\x98\x80" + plain},
        {"loading notice", "Loading document (3 KB, " + plain + " blocks)..."}};
    // Null means the block is stored without `attrs`. "embed" is here because its text is rebuilt
    // from the target and the stored text is ignored, and "future_kind" because an unknown block
    // is kept as a whole record, which must contain the long text and not a gap where it was.
    const std::vector<std::pair<const char *, Json>> kinds{
        {"paragraph", nullptr}, {"heading", Json{{"level", 2}}}, {"blockquote", nullptr}, {"list_item", Json{{"list_type", "ordered"}}},
        {"todo_item", Json{{"checked", true}}}, {"code_block", Json{{"language", "c"}}}, {"embed", Json{{"target", "Other"}}},
        {"future_kind", Json{{"x", 1}}}};
    for (const auto &[what, text] : texts)
        for (const auto &[type, attrs] : kinds) {
            Json blocks = {{"b", textBlock("b", type, text, attrs)}};
            // The markdown to fall back on is added for the notice alone. The reader has to look
            // at the long text to recognise the notice, so this shows whether both routes come to
            // the same decision.
            if (std::string(what) == "loading notice")
                blocks["_raw_md"] = Json{{"id", "_raw_md"}, {"type", "raw"}, {"content", Json{{"raw_kind", "markdown"}, {"raw", "# other"}}}};
            const Json payload = payloadOf(blocks);
            ManualClock clock;
            RichDocEditorState reader(clock);
            const auto fromText = reader.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(dumpJsonString(payload));
            // The expected dump comes from the map route with its own fresh state. Both readers
            // start from equal clocks, so ids generated for the markdown fallback agree as well.
            const QString want = readDump(payload);
            EXPECT_EQ((fromText ? dumpNodes(*fromText) : QStringLiteral("<none>")).toStdString(), want.toStdString())
                << what << " in a " << type;
        }
    // The plain text is the one left in the payload.
    const QString text = dumpJsonString(payloadOf({{"b", textBlock("b", "paragraph", plain)}}));
    DraftSpanArrays spans;
    ASSERT_TRUE(readDraftJsonText(QStringView(text), spans));
    ASSERT_EQ(spans.longTexts.size(), 1u);
    EXPECT_EQ(spans.longTexts[0].toString().toStdString(), plain);
}

TEST(BlockReader, CaptionRules) {
    // Neither caption has its image in the payload. The one with text becomes an ordinary
    // paragraph and keeps the lost reference in `_rawAttrs`; the empty one is dropped, even though
    // it carries a spatial record.
    const Json orphan = {{"p", textBlock("p", "paragraph", "x")},
                         {"c", textBlock("c", "image_caption", "note", Json{{"for_node_id", "i"}})},
                         {"e", textBlock("e", "image_caption", "", Json{{"for_node_id", "i"}, {"spatial", Json{{"follow", true}}}})}};
    EXPECT_EQ(readDump(payloadOf(orphan)).toStdString(),
              "#p paragraph \"x\" | blockType=\"paragraph\"\n#c paragraph \"note\" | _rawAttrs={\"for_node_id\":\"i\"} blockType=\"paragraph\"");
    ManualClock clock;
    RichDocEditorState r(clock);
    // With these arguments the same payload gives three nodes where the default call gives two, so
    // the empty caption is kept.
    auto undo = r.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(payloadOf(orphan), false, true);
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->size(), 3u);
    // The caption made from the image's alternative text would be called "i_cap", but a paragraph
    // already has that id. The caption moves on to "i_cap2" even though the root lists the image
    // first, so ids later in the payload count as taken too.
    const Json taken = {{"i", Json{{"id", "i"}, {"type", "image"}, {"content", Json{{"url", "u"}, {"alt", "A"}}}}},
                        {"i_cap", textBlock("i_cap", "paragraph", "y")}};
    const QString d = readDump(payloadOf(taken));
    EXPECT_TRUE(d.contains("#i_cap2 paragraph \"A\"")) << d.toStdString();
}

TEST(BlockReader, OpaqueAndUnknownSurviveManyRounds) {
    Json payload = payloadOf({{"o", Json{{"id", "o"}, {"type", "poll"}, {"z", 1}, {"content", Json{{"q", "?"}}}}},
                              {"p", Json{{"foo", 2}, {"id", "p"}, {"type", "list_item"}, {"attrs", Json{{"list_type", "unordered"}, {"indent", 0}, {"color", "red"}}},
                                         {"content", Json{{"text", "x"}, {"spans", Json::array()}}}}}});
    ManualClock clock;
    // Each round reads and writes with new states, and the payload is the one thing carried over.
    // Three rounds would show a field that is lost, repeated or moved a little further each time.
    for (int round = 0; round < 3; ++round) {
        RichDocEditorState r(clock);
        auto nodes = r.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(payload);
        ASSERT_TRUE(nodes);
        RichDocEditorState w(clock);
        DocumentOpen::OpenOptions o;
        o.skipMathNormalize = true;
        w.open().initEditorWithNodes(*nodes, o);
        auto out = w.drafts().assembleIncrementalDraftJson(true);
        ASSERT_TRUE(out);
        payload = out->map();
    }
    // The opaque block comes back with its keys in their stored order, "z" still ahead of
    // "content". The list item is written afresh: "color" moves to the front of its attributes and
    // a "number" of 1 appears, but its unknown fields are still there once each.
    EXPECT_EQ(payload["doc"]["blocks"]["o"].dump(), R"({"id":"o","type":"poll","z":1,"content":{"q":"?"}})");
    EXPECT_EQ(payload["doc"]["blocks"]["p"].dump(),
              R"({"foo":2,"id":"p","type":"list_item","attrs":{"color":"red","list_type":"unordered","number":1,"indent":0},"content":{"text":"x","spans":[]}})");
}

} // namespace

namespace {

TEST(DraftPayload, BlockKindsMatchFixtureAndReadBack) {
    ManualClock clock(1700000000000);
    RichDocEditorState state(clock);
    DocumentOpen::OpenOptions o;
    o.skipMathNormalize = true;
    std::vector<TableNode::Row> rows{{styledText("a", {{named("bold"), 0, 0}}), AttributedText("b")}, {AttributedText("c"), AttributedText()}};
    // Several nodes carry values the writer has to decide about: a language with blanks around it,
    // a formula aligned left, a rule whose text is just `Z`, and a table with an internal key
    // beside its column widths. What becomes of them is fixed by the stored file, so it has to be
    // changed along with such a rule.
    const NodeList nodes{
        para("q", AttributedText("wise"), {{"blockType", "blockquote"}, {"textAlign", "right"}}),
        para("c", MarkdownReader::buildCodeBlockText("x = 1"), {{"blockType", "code_block"}, {"qxBlockType", "code_block"}, {"language", " py "}}),
        para("a", AttributedText("f.pdf"), {{"qxBlockType", "asset"}, {"resource_id", "r1"}, {"mime", "application/pdf"}, {"size_bytes", qint64(10)}}),
        para("m", AttributedText("x^2"), {{"qxBlockType", "math_block"}, {"textAlign", "left"}}),
        para("e", AttributedText("![[Plan]]"), {{"embedTarget", "Plan"}}),
        para("hr", AttributedText(Z), {{"qxBlockType", "hr"}}),
        std::make_shared<TableNode>("tb", rows, QVariantMap{{"columnWidths", jsonVariant(Json::array({100, 200}))}, {"qxInternal", 1}},
                                      QHash<QPair<int, int>, QString>{{{1, 1}, "img"}}),
        std::make_shared<CollapsibleBlockNode>("cl", AttributedText("More"), AttributedText("hidden"), false),
        para("p", AttributedText("end"), {{"qxSpatial", jsonVariant(Json{{"x", 1}})}}),
    };
    state.open().initEditorWithNodes(nodes, o);
    auto payload = state.drafts().assembleIncrementalDraftJson(true);
    ASSERT_TRUE(payload);
    QFile f(QStringLiteral(ZD_FIXTURES_DIR "/editor/draft_blocks.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(payload->text.toStdString(), QString::fromUtf8(f.readAll()).trimmed().toStdString());
    // Reading back is checked by writing again and comparing the two texts. Comparing nodes would
    // be too strict here, because some metadata is not written at all and cannot return. All three
    // states use the same clock, so the times agree.
    RichDocEditorState reader(clock);
    auto read = reader.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(payload->text);
    ASSERT_TRUE(read);
    RichDocEditorState again(clock);
    again.open().initEditorWithNodes(*read, o);
    EXPECT_EQ(again.drafts().assembleIncrementalDraftJson(true)->text.toStdString(), payload->text.toStdString());
}

} // namespace

namespace {

// Paragraph span records list superscript and subscript before code; list items and tasks
// keep code before them. The payload is pinned by a hand-written fixture and reads back.
TEST(DraftPayload, SpanRecordOrderOfParagraphsListsAndTasks) {
    ManualClock clock(1700000000000);
    RichDocEditorState state(clock);
    DocumentOpen::OpenOptions o;
    o.skipMathNormalize = true;
    // The spans are given in an order that matches neither record order, so the order in the
    // payload has to come from the writer and not from the way the text was built. In "x2 H2O mv"
    // superscript sits on 1, subscript on 4 and code on 7-8.
    auto text = [] {
        return styledText("x2 H2O mv", {{named("inline_code"), 7, 8},
                                        {named("subscript"), 4, 4},
                                        {named("superscript"), 1, 1},
                                        {named("bold"), 0, 0}});
    };
    // The same text is written as three kinds of node, so a difference between their records can
    // come only from the kind of block.
    const NodeList nodes{para("p", text()), std::make_shared<ListItemNode>("l", ListItemType::unordered, text()),
                         std::make_shared<TaskNode>("t", text(), false)};
    state.open().initEditorWithNodes(nodes, o);
    auto payload = state.drafts().assembleIncrementalDraftJson(true);
    ASSERT_TRUE(payload);
    QFile f(QStringLiteral(ZD_FIXTURES_DIR "/editor/draft_span_order.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(payload->text.toStdString(), QString::fromUtf8(f.readAll()).trimmed().toStdString());
    RichDocEditorState reader(clock);
    auto read = reader.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(payload->text);
    ASSERT_TRUE(read);
    ASSERT_GE(read->size(), nodes.size()); // and the caret's paragraph after the task
    // The read nodes are compared with the built ones and not with an opened body, so the
    // differing record orders must lead back to equal spans in all three kinds.
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(test::dumpNode((*read)[i]).toStdString(), test::dumpNode(nodes[i]).toStdString());
}

} // namespace

namespace {

// The one-pass parser reads what nlohmann reads, repeated keys and large objects included,
// and refuses what it refuses.
} // namespace
