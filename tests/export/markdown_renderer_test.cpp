/*
 * Checks the two steps that turn a stored note into Markdown, mostly apart from each other. The
 * first half builds export blocks and spans by hand and compares the renderer's output character
 * by character. The second half feeds stored JSON, a root list of ids plus a map of blocks, to the
 * converter and inspects the blocks, numbers and resources that come out. One test in between runs
 * from stored JSON to finished text. Coroutine calls are driven to their end by test::wait, which
 * also lets their exceptions reach the test.
 */
#include "export/converters/draft_to_export_converter.h"
#include "export/renderers/markdown_renderer.h"

#include "support/qcoro_wait.h"
#include "text_print.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QLocale>

using namespace zd;

namespace {

// Both start and end are inclusive character positions, so 0 to 3 covers four characters. A JSON
// null as data leaves the span's own data untouched.
ExportSpan span(ExportSpanType type, int start, int end, Json data = nullptr) {
    ExportSpan s;
    s.type = type;
    s.start = start;
    s.end = end;
    if (!data.is_null())
        s.data = OwnedJson(std::move(data));
    return s;
}

ExportBlock block(ExportBlockType type, QString text, Json attrs = Json::object(), int level = 0) {
    ExportBlock b;
    b.id = QStringLiteral("b");
    b.type = type;
    b.run.text = std::move(text);
    b.attrs = OwnedJson(std::move(attrs));
    b.level = level;
    return b;
}

// Front matter is switched off so that expected strings begin with the first block.
ExportOptions bodyOnly(ImageStrategy strategy = ImageStrategy::link) {
    ExportOptions o;
    o.markdown.includeFrontmatter = false;
    o.markdown.imageStrategy = strategy;
    return o;
}

QString renderBlocks(const QList<ExportBlock> &blocks, const ExportOptions &options = bodyOnly()) {
    ExportDocument d;
    d.blocks = blocks;
    MarkdownRenderer r(true);
    return r.render(d, options);
}

} // namespace

struct SpanCase {
    const char *name;
    QString text;
    QList<ExportSpan> spans;
    QString expected;
};

// Exercises renderTextRun alone, without a document or options around it.
TEST(MarkdownRenderer, SpansBecomeMarkersThatNeverCross) {
    const Json url = {{"url", "u"}};
    // Positions count UTF-16 units, so the emoji takes 1 to 2. An end of 99 in a text of four is
    // cut back to the last character, while a span starting past the text vanishes. Attribute
    // values are converted, not copied: a scale of 1.25 becomes 125%, ff0000 gains its #, and a
    // value that is no colour turns into inherit. Math takes its source from the latex value,
    // which is why "x=1" comes out with spaces.
    const QList<SpanCase> cases = {
        // Crossing spans close the inner one at the crossing and open it again after, in its
        // HTML form, which a reader takes whatever stands around it.
        {"crossing bold and italic", "abcdef", {span(ExportSpanType::bold, 0, 3), span(ExportSpanType::italic, 2, 5)},
         "**ab*cd***<em>ef</em>"},
        {"crossing link and bold", "abcdef", {span(ExportSpanType::link, 0, 3, url), span(ExportSpanType::bold, 2, 5)},
         "[ab**cd**](u)<strong>ef</strong>"},
        {"crossing strike and strike-free underline", "abcdef",
         {span(ExportSpanType::underline, 0, 3), span(ExportSpanType::strikethrough, 2, 5)}, "<u>ab~~cd~~</u><del>ef</del>"},
        // Nested spans are written as they nest.
        {"nested, same end", "abcdef", {span(ExportSpanType::bold, 0, 5), span(ExportSpanType::italic, 2, 5)}, "**ab*cdef***"},
        {"nested link ending with bold", "abcdef", {span(ExportSpanType::bold, 0, 5), span(ExportSpanType::link, 2, 5, url)},
         "**ab[cdef](u)**"},
        {"same start, stored shorter first", "abcdef", {span(ExportSpanType::italic, 0, 1), span(ExportSpanType::bold, 0, 5)},
         "***ab*cdef**"},
        {"inline math writes its source once", "x=1", {span(ExportSpanType::mathInline, 0, 2, {{"latex", "x = 1"}})}, "$x = 1$"},
        {"math inside bold", "a x=1 b", {span(ExportSpanType::bold, 0, 6), span(ExportSpanType::mathInline, 2, 4, {{"latex", "x"}})},
         "**a $x$ b**"},
        {"end past the text", "abcd", {span(ExportSpanType::bold, 2, 99)}, "ab**cd**"},
        {"start past the text is left out", "ab", {span(ExportSpanType::bold, 5, 9)}, "ab"},
        {"link url with spaces stays bare", "ab", {span(ExportSpanType::link, 0, 1, {{"url", "a b"}})}, "[ab](a b)"},
        {"emoji keeps its surrogate pair", "x🎉y", {span(ExportSpanType::bold, 1, 2)}, "x**🎉**y"},
        {"colour that would leave its attribute", "ab",
         {span(ExportSpanType::textColor, 0, 1, {{"color", "red\"><script>"}})}, "<span style=\"color:inherit\">ab</span>"},
        {"colour", "ab", {span(ExportSpanType::textColor, 0, 1, {{"color", "ff0000"}})}, "<span style=\"color:#ff0000\">ab</span>"},
        {"font size", "ab", {span(ExportSpanType::fontSize, 0, 1, {{"scale", 1.25}})}, "<span style=\"font-size:125%\">ab</span>"},
        {"wiki link", "Home", {span(ExportSpanType::wikilink, 0, 3, {{"target", "Home"}})}, "[[Home]]"},
    };
    for (const SpanCase &c : cases)
        EXPECT_EQ(MarkdownRenderer::renderTextRun(ExportTextRun{c.text, c.spans}), c.expected) << c.name;
    // With false as the second argument the wiki link, which has no target here, is reduced to its
    // text without brackets.
    EXPECT_EQ(MarkdownRenderer::renderTextRun(ExportTextRun{"Home", {span(ExportSpanType::wikilink, 0, 3)}}, false), "Home");
}

TEST(MarkdownRenderer, ListsStayTightAndNestUnderTheirParentsText) {
    QList<ExportBlock> blocks;
    blocks << block(ExportBlockType::listItem, "one", {{"listType", "ordered"}}, 0);
    // The renderer prints the number stored in the block; the converter that normally counts is
    // not involved here.
    blocks.last().listNumber = 1;
    blocks << block(ExportBlockType::listItem, "sub", {{"listType", "unordered"}}, 1);
    blocks << block(ExportBlockType::todoItem, "task", {{"checked", true}}, 2);
    // A paragraph ends the list and is set off by blank lines, whereas items follow each other
    // without any.
    blocks << block(ExportBlockType::paragraph, "after");
    blocks << block(ExportBlockType::todoItem, "a", {{"checked", false}}, 0);
    blocks << block(ExportBlockType::todoItem, "b", {{"checked", false}}, 1);
    blocks << block(ExportBlockType::todoItem, "c", {{"checked", false}}, 2);
    EXPECT_EQ(renderBlocks(blocks), "1. one\n   - sub\n     - [x] task\n\nafter\n\n- [ ] a\n  - [ ] b\n    - [ ] c\n");
}

TEST(MarkdownRenderer, BlockFormsAsWritten) {
    struct Case {
        const char *name;
        ExportBlock block;
        QString expected;
    };
    // The preview text must not appear in the output; only the target id is written.
    ExportBlock ref = block(ExportBlockType::refBlock, "preview text", {{"targetBlockId", "b1"}});
    ExportBlock refOff = ref;
    // Covers two things in one row: a pipe inside a cell has to be escaped or it would split the
    // cell, and a cell's picture is written before its text. The single row becomes the header, so
    // the delimiter line follows it directly.
    ExportBlock cell = block(ExportBlockType::table, "",
                             {{"rows", 1}, {"cols", 2}, {"cells", Json::array({Json::array({{{"text", "a|b"}}, {{"text", "x"}, {"resource_id", "p q.png"}}})})}});
    // Several forms depend on which attributes are present. An image with a resourceId points into
    // assets and ignores its url, while one without keeps the url. A destination with a space is
    // put in angle brackets, since Markdown would otherwise end it at the space. Ink without a
    // picture and a deck without data leave a visible notice instead of nothing. In the deck
    // outline, the title, slide titles, bullets and speaker notes become headings, a list and a
    // quote.
    const QList<Case> cases = {
        {"heading", block(ExportBlockType::heading, "Title", {{"level", 3}}), "### Title\n"},
        {"code", block(ExportBlockType::codeBlock, "int x;", {{"language", "cpp"}}), "```cpp\nint x;\n```\n"},
        {"math", block(ExportBlockType::mathBlock, "a^2", {{"latex", "a^2"}}), "$$\na^2\n$$\n"},
        {"quote", block(ExportBlockType::blockquote, "one\ntwo"), "> one\n> two\n"},
        {"image with space", block(ExportBlockType::image, "", {{"alt", "A"}, {"url", "a b.png"}}), "![A](<a b.png>)\n"},
        {"image unresolved under copy", block(ExportBlockType::image, "", {{"resourceId", "r1"}, {"url", "x"}}), "![](assets/r1)\n"},
        {"asset", block(ExportBlockType::asset, "doc.pdf", {{"resourceId", "doc.pdf"}}), "[doc.pdf](assets/doc.pdf)\n"},
        {"rule", block(ExportBlockType::hr, ""), "---\n"},
        {"embed", block(ExportBlockType::embed, "", {{"target", "Other"}}), "![[Other]]\n"},
        {"reference to a block", ref, "[[#^b1]]\n"},
        {"diagram", block(ExportBlockType::diagram, "", {{"code", "graph TD"}, {"language", "mermaid"}}), "```mermaid\ngraph TD\n```\n"},
        {"ink without picture", block(ExportBlockType::inkCanvas, ""),
         "> **[Ink Canvas (freehand drawing)]** — visual content not rendered in Markdown; structured data available in the "
         "note's `blocks` array.\n"},
        {"deck without data", block(ExportBlockType::deck, ""), "> **[Presentation]** — deck payload missing.\n"},
        {"deck outline",
         block(ExportBlockType::deck, "",
               {{"deckData", Json::parse(R"({"title":"Q3","slides":[{"title":"Growth","bullets":["Up"],"speaker_notes":"Say it"}]})")}}),
         "> **[Presentation: \"Q3\" (1 slide)]**\n\n## Q3\n\n### Growth\n\n- Up\n\n> Say it\n\n"},
        {"table cell pipe and picture", cell, "| a\\|b | ![](<assets/p q.png>) x |\n| --- | --- |\n"},
        {"collapsible", block(ExportBlockType::collapsible, "body", {{"title", {{"text", "More"}, {"spans", Json::array()}}}}),
         "<details>\n<summary>More</summary>\n\nbody\n</details>\n"},
    };
    // The copy strategy is what makes resource ids turn into paths below assets.
    for (const Case &c : cases)
        EXPECT_EQ(renderBlocks({c.block}, bodyOnly(ImageStrategy::copy)), c.expected) << c.name;
}

TEST(MarkdownRenderer, StickyNoteTextIsCutAtSixtyCharacters) {
    // One character over the limit: 60 are kept and the b gives way to an ellipsis.
    const QString text = QString(60, QLatin1Char('a')) + QLatin1Char('b');
    // The sticker is anchored to block h, whose heading text comes from the map passed in, so it
    // gets a place note; the free sticky note gets none. The third record has a number as its kind
    // and is passed over without an error.
    const QList<OwnedJson> records = {
        OwnedJson(Json{{"id", "d1"}, {"kind", "sticky_note"}, {"resource_id", ""}, {"extras", {{"text", toStd(text)}}},
                       {"anchor", {{"rel", "free"}}}, {"transform", Json::object()}}),
        OwnedJson(Json{{"id", "d2"}, {"kind", "sticker"}, {"resource_id", "star"},
                       {"anchor", {{"block_id", "h"}, {"rel", "after"}}}, {"transform", Json::object()}}),
        OwnedJson(Json{{"kind", 7}}),
    };
    EXPECT_EQ(buildMarkdownDecorationSummary(records, {{"h", "Intro"}}),
              "\n---\n\n### Decorations\n\n- 📝 sticky note: \"" + QString(60, QLatin1Char('a')) +
                  "…\"\n- ✨ sticker (star) — *near \"Intro\"*\n");
    // When no record can be used, the whole section is dropped, rule and heading included.
    EXPECT_EQ(buildMarkdownDecorationSummary({OwnedJson(Json{{"kind", 7}})}, {}), QString());
}

TEST(MarkdownRenderer, PageInkNoticeFollowsTheInterfaceLanguage) {
    // A default-constructed QLocale copies the current default. That default is shared by the
    // process, so it is put back below before another test can see the Chinese one.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    ExportDocument d;
    d.blocks << block(ExportBlockType::paragraph, "x");
    // The ink itself cannot be written as Markdown; its presence alone adds the notice after the
    // last block.
    d.pageInkBlob = QByteArray("ink");
    MarkdownRenderer r(true);
    const QString out = r.render(d, bodyOnly());
    QLocale::setDefault(before);
    EXPECT_EQ(out, "x\n\n> 本笔记含手写。Markdown 为纯文本无法显示手写，请用 PDF / HTML / Word 导出查看。\n\n");
}

TEST(MarkdownRenderer, StoredNoteBodyWithoutFrontMatter) {
    // A nested brace list becomes a JSON object when each element is a pair starting with a
    // string, and an array otherwise. So root is the array of ids, and blocks is an object keyed
    // by id.
    const Json stored = {{"doc", {{"root", {"p"}}, {"blocks", {{"p", {{"type", "paragraph"}, {"content", {{"text", "Hi"}}}}}}}}}};
    EXPECT_EQ(test::wait(renderPrimaryJsonToMarkdown("n", stored, "T")), "Hi\n");
    // The level is the text "2" and not a number. It is reported as an error, not converted or
    // replaced by a default.
    const Json damaged = {{"doc", {{"root", {"h"}}, {"blocks", {{"h", {{"type", "heading"}, {"attrs", {{"level", "2"}}}}}}}}}};
    EXPECT_THROW(test::wait(renderPrimaryJsonToMarkdown("n", damaged, "T")), FormatError);
}

// ---- conversion of stored notes -------------------------------------------------------------

namespace {

// Runs the converter on a minimal stored note. The resolver finds nothing, so the results depend
// on the JSON alone. Resolver and converter are locals that stay alive until the wait has
// finished.
ExportDocument convertDoc(const Json &blocksByIdAndRoot, const Json &root) {
    ResourceResolver resolver([](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; });
    DraftToExportConverter converter(resolver);
    const Json stored = {{"doc", {{"root", root}, {"blocks", blocksByIdAndRoot}}}};
    ExportMetadata m;
    m.title = "T";
    return test::wait(converter.convert(stored, false, m, "n", false));
}

Json item(const char *type, int indent) { return {{"type", "list_item"}, {"attrs", {{"list_type", type}, {"indent", indent}}}}; }

// Keeps an empty optional for each block without a number, so positions in the list match the
// block order.
QList<std::optional<int>> numbers(const ExportDocument &d) {
    QList<std::optional<int>> out;
    for (const ExportBlock &b : d.blocks)
        out << b.listNumber;
    return out;
}

} // namespace

// Numbers are not stored in the notes; the converter counts them while walking the root list.
TEST(DraftToExportConverter, OrderedListsContinueAcrossOtherBlocksAndResetOnUnordered) {
    const ExportDocument a = convertDoc({{"a", item("ordered", 0)}, {"b", item("ordered", 0)}, {"c", item("ordered", 0)},
                                         {"p", {{"type", "paragraph"}}}, {"d", item("ordered", 0)}, {"e", item("ordered", 0)}},
                                        {"a", "b", "c", "p", "d", "e"});
    EXPECT_EQ(numbers(a), (QList<std::optional<int>>{1, 2, 3, std::nullopt, 4, 5}));
    // Each indent has its own counter. The two nested items count 1 and 2 while the outer list
    // waits at 1 and goes on to 2. The unordered item then resets its level, so the last item
    // starts again at 1, unlike the paragraph above, after which the count went on to 4.
    const ExportDocument b = convertDoc({{"a", item("ordered", 0)}, {"b", item("ordered", 1)}, {"c", item("ordered", 1)},
                                         {"d", item("ordered", 0)}, {"u", item("unordered", 0)}, {"e", item("ordered", 0)}},
                                        {"a", "b", "c", "d", "u", "e"});
    EXPECT_EQ(numbers(b), (QList<std::optional<int>>{1, 1, 2, 2, std::nullopt, 1}));
}

TEST(DraftToExportConverter, RawLinkWithLinkSpanKeepsOnlyItsLabel) {
    const QString text = "see [docs](x.md) now";
    // In the raw text the label takes 5 to 8 and the whole link syntax 4 to 15. Once the bracket
    // before the label is gone, the label moves to 4 to 7. The bold span loses the removed
    // characters at both ends and shrinks to the same range.
    const QList<ExportSpan> spans = {span(ExportSpanType::link, 5, 8, {{"url", "x.md"}}), span(ExportSpanType::bold, 4, 15)};
    const auto stripped = DraftToExportConverter::stripRawLinkSyntax(text, spans);
    ASSERT_TRUE(stripped);
    EXPECT_EQ(stripped->first, "see docs now");
    ASSERT_EQ(stripped->second.size(), 2);
    EXPECT_EQ(std::make_pair(stripped->second[0].start, stripped->second[0].end), std::make_pair(4, 7));
    EXPECT_EQ(std::make_pair(stripped->second[1].start, stripped->second[1].end), std::make_pair(4, 7));
    // Without a link span over it the bracket syntax is ordinary text, and the empty result tells
    // the caller that nothing was changed.
    EXPECT_FALSE(DraftToExportConverter::stripRawLinkSyntax(text, {span(ExportSpanType::bold, 0, 2)}));
}

TEST(DraftToExportConverter, BlockKindsAndTheirAttributes) {
    // The table rows are spelled with Json::array because plain braces around pairs of strings
    // would build an object with the keys a, c and e.
    const Json blocks = {
        {"h9", {{"type", "heading"}, {"attrs", {{"level", 9}}}, {"content", {{"text", "A"}}}}},
        {"h0", {{"type", "heading"}, {"attrs", {{"level", 0}}}, {"content", {{"text", "B"}}}}},
        {"i1", {{"type", "image"}, {"content", {{"url", "attachment://My%20Photo.png"}}}}},
        {"i2", {{"type", "image"}, {"content", {{"url", "qx://asset/a%20b"}}}}},
        {"ink", {{"type", "ink_canvas"}, {"attrs", Json::object()}}},
        {"sec", {{"type", "spatial_section"}}},
        {"odd", {{"type", "future_kind"}, {"content", {{"text", "kept"}}}}},
        {"t", {{"type", "table"}, {"content", {{"cells", Json::array({Json::array({"a", "b"}), Json::array({"c", "d"}), Json::array({"e", "f"})})}}}}},
    };
    const ExportDocument d = convertDoc(blocks, {"_raw_md", "h9", "h0", "i1", "i2", "ink", "sec", "gone", "odd", "t"});
    // Ten ids are listed but three give no block: "_raw_md" and "gone" have no entry in the map,
    // and the spatial section is left out.
    ASSERT_EQ(d.blocks.size(), 7);
    // Levels outside 1 to 6 are pulled to the nearest limit, so 9 becomes 6 and 0 becomes 1.
    EXPECT_EQ(d.blocks[0].headingLevel(), 6);
    EXPECT_EQ(d.blocks[1].headingLevel(), 1);
    // Only the attachment form is percent-decoded; the id in an asset address is kept as it
    // stands.
    EXPECT_EQ(d.blocks[2].resourceId(), "My Photo.png");
    EXPECT_EQ(d.blocks[3].resourceId(), "a%20b");
    // An ink canvas without a size gets 2000 by 1500.
    EXPECT_EQ(d.blocks[4].attrs->at("width"), 2000);
    EXPECT_EQ(d.blocks[4].attrs->at("height"), 1500);
    // A block of an unknown type is kept as a paragraph, so its text is not lost.
    EXPECT_EQ(d.blocks[5].type, ExportBlockType::paragraph);
    EXPECT_EQ(d.blocks[5].run.text, "kept");
    // The count is not taken from the cells: this table has three rows of them and gives no row
    // number of its own.
    EXPECT_EQ(d.blocks[6].tableRowCount(), 2);
}

TEST(DraftToExportConverter, FormulasEvaluateUnlessWhollyCode) {
    // The code span runs from 0 to 5, which is all six characters of "=A1+B1", so that cell stays
    // as text. Its twin in the first column adds 2 and 3.
    const Json cells = {{{{"text", "2"}}, {{"text", "3"}}},
                        {{{"text", "=A1+B1"}}, {{"text", "=A1+B1"}, {"spans", {{{"kind", "code"}, {"start", 0}, {"end", 5}}}}}},
                        {{{"text", "=A2*2"}}, {{"text", "x"}}}};
    const ExportDocument d = convertDoc({{"t", {{"type", "table"}, {"content", {{"rows", 3}, {"cols", 2}, {"cells", cells}}}}}}, {"t"});
    const auto rows = d.blocks.at(0).tableCells();
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[1][0].run.text, "5");
    EXPECT_EQ((*rows)[1][1].run.text, "=A1+B1");
    EXPECT_EQ((*rows)[2][0].run.text, "10"); // reads the result above it
}

TEST(DraftToExportConverter, WrongKindOfValueFailsTheConversion) {
    // Missing attributes fall back to defaults, but a value of the wrong JSON type must throw,
    // here a string as the level and then a string where content should be an object.
    EXPECT_THROW(convertDoc({{"h", {{"type", "heading"}, {"attrs", {{"level", "2"}}}}}}, {"h"}), FormatError);
    EXPECT_THROW(convertDoc({{"p", {{"type", "paragraph"}, {"content", "text"}}}}, {"p"}), FormatError);
}

TEST(DraftToExportConverter, InkCanvasGetsItsPicture) {
    ResourceResolver resolver([](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; });
    int drawn = 0;
    // Takes the place of the real drawing code and returns just the eight-byte PNG signature. It
    // counts its calls through a reference, so drawn has to outlive the converter's work.
    DraftToExportConverter converter(resolver, [&drawn](const InkCanvasAttrs &, const QList<InkStroke> &) -> std::optional<QByteArray> {
        ++drawn;
        return QByteArray("\x89PNG\r\n\x1a\n", 8);
    });
    // The id contains a slash and the width a fraction, to show what happens to both.
    const Json stored = {{"doc", {{"root", {"k/1"}}, {"blocks", {{"k/1", {{"type", "ink_canvas"}, {"attrs", {{"width", 300.7}}}}}}}}}};
    ExportMetadata m;
    const ExportDocument d = test::wait(converter.convert(stored, false, m, "n", true));
    EXPECT_EQ(drawn, 1);
    ASSERT_EQ(d.blocks.size(), 1);
    // The picture's id is built from the block id, whose slash is kept, and the same id must find
    // the bytes in the document's resources.
    EXPECT_EQ(d.blocks[0].resourceId(), "__ink__/k/1.png");
    const ResolvedResource *png = d.resources.find("__ink__/k/1.png");
    ASSERT_TRUE(png);
    // The fraction is cut off; rounding 300.7 would have given 301.
    EXPECT_EQ(png->width, 300);
    EXPECT_EQ(png->mime, "image/png");
}
