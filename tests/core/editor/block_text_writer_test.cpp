// The block text writer writes what dumping the block record gives, byte for byte, with the
// same type and caret-placeholder answer: on chosen nodes of every kind and on every node the
// kept fuzz inputs read to.
#include "codec_test_support.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/styled_display.h"
#include "core/editor/task_registries.h"
#include "utils/json_util.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace folivane;

using zd::test::Z;
using zd::test::para;
using zd::test::styledText;

namespace {

// Shared by all calls of one test, so that the test can require a minimum at the end; without it a
// comparison that met no text records would still pass.
struct Compared {
    int textRecords = 0; // nodes whose content is a text record
};

// Expects the text writer's answer for `node` to be the dumped record's; counts the nodes
// written without their record.
void expectSameText(RichDocEditorState &state, const DocumentNodePtr &node, const QString &what, Compared &compared) {
    // The record is the reference: both writers get the same node, and whatever the record says,
    // even that there is no block at all, is what the text writer has to say.
    const auto record = state.blockWriter().serializeNodeToBlock(node);
    const auto text = state.blockWriter().serializeNodeToBlockText(node);
    // ASSERT leaves only this helper, not the test that called it, so a caller that wants to stop
    // has to ask HasFailure() itself.
    ASSERT_EQ(text.has_value(), record.has_value()) << what.toStdString();
    if (!record)
        return;
    const QByteArray want = dumpJson(*record);
    EXPECT_EQ(text->json.toStdString(), want.toStdString()) << what.toStdString();
    const auto type = record->find("type");
    // A record whose type is missing or not a string is expected to give an empty type.
    EXPECT_EQ(text->type, type != record->end() && type->is_string() ? type->get<std::string>() : std::string()) << what.toStdString();
    EXPECT_EQ(text->caretPlaceholder, DraftEmitter::isTrailingCaretPlaceholderBlock(*record)) << what.toStdString();
    // The record is const, and nlohmann's const operator[] must not be used with a missing key, so
    // each contains() has to come before the access it guards.
    if (record->contains("content") && (*record)["content"].is_object() && (*record)["content"].contains("spans"))
        ++compared.textRecords;
}

AttributionPtr link(const QString &url) { return folivane::makeAttribution<LinkAttribution>(url); }

// Returns labelled nodes; the label appears in the failure message. Spans in the rows name their
// first and last character, both included: in "see the link and [[note]] here" the link at 4 to 11
// covers "the link" and the wiki link at 17 to 24 covers "[[note]]".
std::vector<std::pair<QString, DocumentNodePtr>> chosenNodes() {
    const auto bold = named(QStringLiteral("bold")), italics = named(QStringLiteral("italics")), code = named(QStringLiteral("inline_code"));
    const auto sup = named(QStringLiteral("superscript")), sub = named(QStringLiteral("subscript")), strike = named(QStringLiteral("strikethrough"));
    const auto under = named(QStringLiteral("underline")), math = named(QStringLiteral("math_inline"));
    const auto wiki = folivane::makeAttribution<WikiLinkAttribution>(QStringLiteral("Some \"Note\""));
    const auto mark = folivane::makeAttribution<HighlightAttribution>(QStringLiteral("#ffeb3b"));
    const auto color = folivane::makeAttribution<TextColorAttribution>(QStringLiteral("red"));
    // One third has no finite decimal form, so the text writer has to print the same digits as the
    // dump, not just an equal-looking number.
    const auto bigger = folivane::makeAttribution<FontScaleAttribution>(1.25), third = folivane::makeAttribution<FontScaleAttribution>(1.0 / 3.0);
    const auto formula = folivane::makeAttribution<MathInlineAttribution>(QStringLiteral("x^2 \\\\ \"y\""));
    // Eight UTF-16 units: a at 0, the surrogate pair at 1 and 2, b at 3, two Chinese characters at
    // 4 and 5, then e and its combining accent at 6 and 7. Span offsets below count these units,
    // so bold at 1 to 2 covers exactly the pair.
    const QString emoji = QStringLiteral("a\U0001F600b\u4E2D\u6587e\u0301");
    std::vector<std::pair<QString, DocumentNodePtr>> n;
    auto add = [&](const char *what, DocumentNodePtr node) { n.emplace_back(QString::fromLatin1(what), std::move(node)); };
    add("plain", para("p1", AttributedText(QStringLiteral("hello world"))));
    add("empty", para("p2", AttributedText()));
    add("caret placeholder", para("p3", AttributedText(Z)));
    add("two placeholders", para("p4", AttributedText(Z + Z)));
    // Bold runs from the first placeholder through the last, 0 to 5, and italics covers "bo" at 1
    // to 2. If the two writers counted the placeholders differently, the span offsets would
    // differ.
    add("placeholder ends with spans", para("p5", styledText(Z + QStringLiteral("bold") + Z, {{bold, 0, 5}, {italics, 1, 2}})));
    add("placeholder start only", para("p6", styledText(Z + QStringLiteral("ab"), {{bold, 0, 0}, {code, 1, 2}})));
    // The spans cross without nesting: bold covers "one two" and italics "two three", so both hold
    // on 4 to 6 and neither contains the other.
    add("overlapping styles", para("p7", styledText(QStringLiteral("one two three four"),
                                                    {{bold, 0, 6}, {italics, 4, 12}, {code, 14, 17}, {sup, 2, 3}, {sub, 8, 9},
                                                     {strike, 0, 17}, {under, 5, 5}, {math, 10, 11}})));
    // The address holds quotes and a backslash, so escaping is needed in a span's value as well as
    // in the text.
    add("links and values", para("p8", styledText(QStringLiteral("see the link and [[note]] here"),
                                                  {{link(QStringLiteral("https://x.test/a?b=\"c\"&d=\\e")), 4, 11},
                                                   {wiki, 17, 24}, {mark, 0, 2}, {color, 26, 29}, {bigger, 13, 15}, {third, 0, 0}})));
    add("inline formula", para("p9", styledText(QStringLiteral("f x g"), {{formula, 2, 2}})));
    // The placeholder map is keyed by text offset; key 1 has to be the place of the U+FFFC
    // character.
    add("formula placeholder", para("p10", AttributedText(QStringLiteral("a\uFFFCb"), {}, {{1, mathPlaceholder(QStringLiteral("\\frac{1}{2}"))}})));
    add("unicode", para("p11", styledText(emoji, {{bold, 1, 2}, {link(QStringLiteral("\u00FCber")), 4, 7}})));
    // The blank after \x01 is needed: a hex escape takes in every hex digit that follows it.
    add("controls and quotes", para("p12", styledText(QStringLiteral("tab\there \"q\" back\\slash \x01 nl\nx"), {{italics, 0, 2}})));
    // Italics at 1 to 1 lies on an invisible character alone, and bold spans all seven units, so
    // both show how these characters affect offsets.
    add("sentinels", para("p13", styledText(QStringLiteral("a\u2062b\u2062c\u2061d"), {{bold, 0, 6}, {italics, 1, 1}})));
    // The bold span includes its asterisks, 8 to 12, and the marker span lies over the opening
    // pair at 8 to 9, so hidden and styled ranges overlap.
    add("hidden markers", para("p14", styledText(QStringLiteral("# title **b**"), {{named(QStringLiteral("header_prefix")), 0, 1},
                                                                                 {bold, 8, 12},
                                                                                 {named(QStringLiteral("inline_code_marker")), 8, 9}})));
    // The prefix covers the whole two-character text, so no character lies outside the hidden
    // range.
    add("all hidden", para("p15", styledText(QStringLiteral("> "), {{named(QStringLiteral("quote_prefix")), 0, 1}})));
    add("table line keeps text", para("p16", styledText(QStringLiteral("| a | b |"), {{named(QStringLiteral("table_line")), 0, 8}})));
    add("aligned", para("p17", AttributedText(QStringLiteral("centre")), {{"textAlign", "center"}}));
    add("other metadata", para("p18", AttributedText(Z + QStringLiteral("x")), {{"blockType", "paragraph"}, {"custom", 3}}));
    add("heading by level", para("h1", styledText(QStringLiteral("Title"), {{bold, 0, 1}}), {{"qxHeadingLevel", 2}, {"textAlign", "right"}}));
    add("heading by attribution", para("h2", styledText(QStringLiteral("Head"), {{named(QStringLiteral("h3_body")), 0, 3}})));
    add("blockquote", para("q1", styledText(QStringLiteral("quoted"), {{italics, 0, 5}}), {{"blockType", "blockquote"}}));
    add("blockquote placeholder", para("q2", AttributedText(Z), {{"blockType", "blockquote"}, {"textAlign", "center"}}));
    add("todo marker", para("t1", styledText(QStringLiteral("do it"), {{named(QStringLiteral("todo_checked")), 0, 4}, {bold, 0, 1}})));
    add("list marker", para("l1", styledText(QStringLiteral("item"), {{named(QStringLiteral("list_ol")), 0, 3}})));
    // Bold begins at 2, just past the box and its blank. In the numbered row below, italics starts
    // at 0, inside the prefix, so both positions of a span against an older prefix are covered.
    add("legacy box prefix", para("t2", styledText(QStringLiteral("\u2611 done"), {{bold, 2, 5}})));
    add("legacy bullet prefix", para("l2", AttributedText(QStringLiteral("  \u2022 item"))));
    add("legacy number prefix", para("l3", styledText(QStringLiteral("12) twelve"), {{italics, 0, 9}})));
    // The blanks around the language are deliberate test data, like those around the asset's name
    // below: both writers have to treat them alike.
    add("code block", para("c1", styledText(QStringLiteral("int x;"), {{named(QStringLiteral("code_block")), 0, 5}}),
                           {{"language", " cpp "}}));
    add("math block", para("m1", AttributedText(QStringLiteral("e=mc^2")), {{"blockType", "math_block"}, {"qxBlockType", "math_block"}}));
    add("asset", para("a1", AttributedText(QStringLiteral(" file.pdf ")),
                      {{"blockType", "asset_block"}, {"qxBlockType", "asset"}, {"resource_id", "att://r1"}, {"size_bytes", 12}}));
    add("hr", para("r1", AttributedText(QStringLiteral("---")), {{"qxBlockType", "hr"}}));
    add("embed", para("e1", AttributedText(QStringLiteral("![[Other]]")), {{"embedTarget", "Other"}}));
    // The link runs from 4 to 9 and so crosses the invisible character at 8, ending on the x at 9,
    // while bold covers the surrogate pair.
    add("task", std::make_shared<TaskNode>(QStringLiteral("k1"), styledText(emoji + QStringLiteral("\u2062x\u2062"), {{bold, 0, 3}, {link(QStringLiteral("u")), 4, 9}}),
                                           true, QVariantMap{}, 2));
    add("empty task", std::make_shared<TaskNode>(QStringLiteral("k2"), AttributedText(), false));
    add("list item", std::make_shared<ListItemNode>(QStringLiteral("i1"), ListItemType::ordered,
                                                    styledText(QStringLiteral("first \"one\""), {{code, 0, 4}, {mark, 6, 10}}), QVariantMap{}, 1));
    add("image", std::make_shared<ImageNode>(QStringLiteral("g1"), QStringLiteral("att://pic"), QStringLiteral("alt")));
    add("table", std::make_shared<TableNode>(QStringLiteral("tb1"), std::vector<TableNode::Row>{
                                                                          {styledText(QStringLiteral("a"), {{bold, 0, 0}}), AttributedText(QStringLiteral("b"))},
                                                                          {AttributedText(), AttributedText(QStringLiteral("d"))}}));
    // The image belongs to row 0, column 1, whose text is empty; its quotes and those in the first
    // cell need escaping.
    add("table with an image cell and metadata",
        std::make_shared<TableNode>(QStringLiteral("tb2"),
                                      std::vector<TableNode::Row>{{AttributedText(QStringLiteral("\u00E9\"")), AttributedText()}},
                                      QVariantMap{{"columnWidths", QVariantList{120, 80}}, {"note", "x"}},
                                      QHash<QPair<int, int>, QString>{{{0, 1}, QStringLiteral("att://img \"1\"")}}));
    add("empty table", std::make_shared<TableNode>(QStringLiteral("tb3"), std::vector<TableNode::Row>{}));
    add("collapsible", std::make_shared<CollapsibleBlockNode>(QStringLiteral("d1"), AttributedText(QStringLiteral("t")),
                                                                styledText(QStringLiteral("body"), {{bold, 0, 3}}), true));
    add("raw keys passed through", para("x1", AttributedText(QStringLiteral("raw")),
                                         {{"_rawAttrs", jsonToVariant(Json{{"extra", 1}})}, {"_rawBlockExtras", jsonToVariant(Json{{"more", "x"}})}}));
    add("spatial", para("s1", AttributedText(QStringLiteral("placed")), {{"qxSpatial", jsonToVariant(Json{{"x", 1}, {"follow", true}})}}));
    return n;
}

} // namespace

TEST(BlockTextWriter, WritesTheDumpedRecordOfEachKind) {
    ManualClock clock;
    RichDocEditorState state(clock);
    Compared compared;
    for (const auto &[what, node] : chosenNodes())
        expectSameText(state, node, what, compared);
    // Not every node gives a text record, so this is a lower limit. It fails if the records change
    // shape and the count quietly drops.
    EXPECT_GE(compared.textRecords, 30);
}

// A text is escaped from its UTF-16 a part at a time: long texts with escapes, surrogate pairs
// (one across the first part's end), lone halves and control characters come out as the
// dumped record of the whole text has them.
TEST(BlockTextWriter, WritesLongAndOddTextsAsTheDumpedRecord) {
    ManualClock clock;
    RichDocEditorState state(clock);
    const QString pair = QStringLiteral("\U0001F600");
    // The pair's high half is at index 32767 and its low half at 32768, so a cut after 32768 units
    // falls between them.
    QString acrossPart = QString(32767, QLatin1Char('a')) + pair + QStringLiteral("b");
    QString controls;
    // Covers 0 to 31, NUL included, which is why the string is built by character and not from a C
    // string that would end there.
    for (char16_t c = 0; c < 0x20; ++c)
        controls += QChar(c);
    // 24 units, repeated 40,000 times below to 960,000, so escapes fall at many different places
    // relative to the part borders.
    const QString words = QStringLiteral("pasted \"words\" \\ tab\t\u00E9\u4E2D ");
    const std::vector<std::pair<const char *, QString>> texts{
        {"empty", QString()},
        {"controls", controls + QStringLiteral("\u007F\u0080\u2028")},
        {"lone high half", QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b")},
        {"lone low half at the end", QStringLiteral("a") + QChar(0xDE00)},
        {"pair across the first part", acrossPart},
        {"high half ending the first part", QString(32767, QLatin1Char('a')) + QChar(0xD83D) + QString(5, QLatin1Char('c'))},
        {"very long with escapes", words.repeated(40'000)},
        {"very long plain", QString(300'000, QLatin1Char('x'))}};
    Compared compared;
    for (const auto &[what, text] : texts)
        expectSameText(state, para("p", AttributedText(text)), QString::fromLatin1(what), compared);
    // Every text must reach the text record path, the empty one too; otherwise a row could pass
    // without testing the escaping.
    EXPECT_EQ(compared.textRecords, int(texts.size()));
}

// The older prefixes (a box, a bullet, a number and a parenthesis) make a paragraph an item only
// right after its leading blanks, whatever blanks they are; anywhere else they are text.
TEST(BlockTextWriter, OlderPrefixesCountOnlyAfterTheLeadingBlanks) {
    ManualClock clock;
    RichDocEditorState state(clock);
    // The blanks accepted before a prefix include a tab, the ideographic space U+3000 and the line
    // separator U+2028. A blank between number and parenthesis, as in "12 )", or a parenthesis
    // without a number leaves a paragraph. In the last row the prefixes come after 70,000 letters
    // and are still plain text.
    const std::vector<std::pair<QString, const char *>> cases{
        {QStringLiteral("\u2610 buy milk"), "todo_item"},
        {QStringLiteral(" \t\u3000\u2611  done"), "todo_item"},
        {QStringLiteral("buy \u2610 milk"), "paragraph"},
        {QStringLiteral("\u2028\u2022 point"), "list_item"},
        {QStringLiteral("a \u2022 b"), "paragraph"},
        {QStringLiteral("  12) item"), "list_item"},
        {QStringLiteral("12 ) item"), "paragraph"},
        {QStringLiteral("x 12) item"), "paragraph"},
        {QStringLiteral(")"), "paragraph"},
        {QString(70'000, QLatin1Char('a')) + QStringLiteral(" \u2610 1) \u2022"), "paragraph"}};
    for (const auto &[text, type] : cases) {
        const auto record = state.blockWriter().serializeNodeToBlock(para("p", AttributedText(text)));
        ASSERT_TRUE(record);
        // The message is cut to 40 characters, since one of the texts is over 70,000 long.
        EXPECT_EQ((*record)["type"].get<std::string>(), type) << text.left(40).toStdString();
    }
}

// Every node the kept fuzz inputs read to, from block JSON and from Markdown.
TEST(BlockTextWriter, WritesTheDumpedRecordOfEveryCorpusNode) {
    ManualClock clock;
    RichDocEditorState state(clock);
    Compared compared;
    int nodes = 0;
    for (const char *kind : {"block_reader", "markdown_reader"}) {
        const QDir dir(QStringLiteral(ZD_FIXTURES_DIR "/editor/fuzz_corpus/") + QString::fromLatin1(kind));
        // Sorting by name fixes the order, so the stride of three below picks the same inputs on
        // every run over the same folder.
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        // entryList() gives an empty list for a folder that does not exist; without this check the
        // loop would do nothing and the test would not point to the cause.
        ASSERT_GT(files.size(), 3000) << kind;
        // Every third input: the comparison is the point, not the reading.
        for (qsizetype i = 0; i < files.size(); i += 3) {
            const QString &name = files[i];
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            const QString text = QString::fromUtf8(bytes);
            NodeList read;
            // The view compares the characters; comparing kind with the literal directly would
            // compare two pointers.
            if (std::string_view(kind) == "block_reader") {
                // The last argument follows the input's length, so both settings are used and a
                // given file always gets the same one: 41 bytes pass true, 42 pass false. An input
                // the reader turns down leaves read empty and adds no nodes.
                if (auto got = state.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(text, true, bytes.size() % 2 == 1))
                    read = std::move(*got);
            } else {
                read = state.markdownReader().markdownToParagraphNodes(text);
            }
            for (const auto &n : read) {
                ++nodes;
                expectSameText(state, n, QString::fromLatin1(kind) + QLatin1Char('/') + name, compared);
                // HasFailure() covers the whole test, so the first mismatch ends this loop and
                // then the test, instead of printing one message for each of thousands of nodes.
                if (::testing::Test::HasFailure())
                    break;
            }
            if (::testing::Test::HasFailure())
                return;
        }
    }
    // Guards against inputs that open but read to nothing, which would leave hardly anything
    // compared.
    EXPECT_GT(nodes, 5000) << nodes;
    // More than half of the nodes must have had a text record, so that the comparison is not
    // mainly of blocks without text.
    EXPECT_GT(compared.textRecords, nodes / 2);
}
