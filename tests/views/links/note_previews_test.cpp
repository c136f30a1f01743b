// What the editor shows of a linked note: link targets split into note and anchor, front
// matter and heading slices, the 500-character cut, and the picker rows of a stored document
// (in both block layouts) and of Markdown text.
#include "views/links/note_previews.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Both halves come back trimmed, so " Plan # Goals " gives "Plan" and "Goals". A leading "#" has
// no note before it, so "#Goals" stays whole as the note with no anchor.
TEST(NotePreviews, TargetsSplitIntoNoteAndAnchor) {
    struct Case {
        const char *target;
        const char *note;
        // No value means the target had no usable "#"; an empty string means the "#" was there
        // with nothing behind it, as in "Plan#".
        std::optional<const char *> anchor;
    };
    const Case cases[] = {
        {"Plan#Goals", "Plan", "Goals"}, {" Plan # Goals ", "Plan", "Goals"}, {"#Goals", "#Goals", std::nullopt},
        {"Plan#", "Plan", ""},          {"Plan#^b12", "Plan", "^b12"},     {"Plan", "Plan", std::nullopt},
    };
    for (const Case &c : cases) {
        const LinkTargetParts parts = splitLinkTarget(QString::fromUtf8(c.target));
        EXPECT_EQ(parts.note, QString::fromUtf8(c.note)) << c.target;
        // This has to stop the test: the next step dereferences parts.anchor whenever the case
        // expects an anchor, which is undefined if the split returned none.
        ASSERT_EQ(parts.anchor.has_value(), c.anchor.has_value()) << c.target;
        if (c.anchor)
            EXPECT_EQ(*parts.anchor, QString::fromUtf8(*c.anchor)) << c.target;
    }
}

TEST(NotePreviews, FrontMatterHeadingsAndTheCut) {
    // The blank line after the closing fence goes together with the front matter, so the result
    // starts directly at the body.
    EXPECT_EQ(stripFrontMatter(QStringLiteral("---\ntitle: x\n---\n\nBody")), QStringLiteral("Body"));
    // Without a closing fence nothing counts as front matter and the text comes back untouched.
    EXPECT_EQ(stripFrontMatter(QStringLiteral("---\nno end")), QStringLiteral("---\nno end"));
    EXPECT_EQ(stripFrontMatter(QStringLiteral("Body")), QStringLiteral("Body"));
    // One heading with a trailing space and one "#tag line" without a space after the hash: the
    // two lookups below treat the second line differently.
    const QString md = QStringLiteral("intro\n## Goals \nwin\n#tag line");
    // Headings compare trimmed and without regard to case, so " goals" finds "## Goals ". The
    // slice begins with the heading line itself, hashes and trailing space included.
    EXPECT_EQ(sliceMarkdownFromHeading(md, QStringLiteral(" goals")), QStringLiteral("## Goals \nwin\n#tag line"));
    EXPECT_EQ(sliceMarkdownFromHeading(md, QStringLiteral("tag line")), md) << "needs a space after the hashes";
    // This lookup is looser than the slice above: it takes a line with no space after the hash as
    // a heading.
    EXPECT_EQ(previewFromHeadingLine(md, QStringLiteral("tag line")), QStringLiteral("#tag line"));
    // An indented heading matches too, and its indentation stays in the result.
    EXPECT_EQ(previewFromHeadingLine(QStringLiteral("a\n   # Deep\nb"), QStringLiteral("deep")), QStringLiteral("   # Deep\nb"));
    // An anchor that matches no heading line, such as a block id, falls back to the whole text
    // instead of an empty preview.
    EXPECT_EQ(previewFromHeadingLine(md, QStringLiteral("b12")), md);
    // The dots come on top of the limit: 501 characters become 500 plus "...", 503 in all, while
    // exactly 500 pass unchanged.
    EXPECT_EQ(cutPreviewText(QString(501, QLatin1Char('a'))), QString(500, QLatin1Char('a')) + QStringLiteral("..."));
    EXPECT_EQ(cutPreviewText(QString(500, QLatin1Char('a'))), QString(500, QLatin1Char('a')));
}

// Builds the layout in which "root" is a list of ids and "blocks" maps each id to its block. The
// list carries the order of the document, so ids have to be distinct: a repeated one would be
// listed twice but keep just its last block.
Json npDoc(std::initializer_list<std::pair<const char *, Json>> blocks) {
    Json root = Json::array();
    Json map = Json::object();
    for (const auto &[id, block] : blocks) {
        root.push_back(id);
        map[id] = block;
    }
    return Json{{"doc", Json{{"root", root}, {"blocks", map}}}};
}

TEST(NotePreviews, BlocksOfAStoredDocumentInBothLayouts) {
    // The lengths sit at the limits: a paragraph preview holds 80 characters and a code preview
    // 60, so 81 and 61 are the first to be cut.
    const std::string p81(81, 'p');
    const std::string p80(80, 'q');
    const std::string c61(61, 'c');
    struct Case {
        const char *name;
        Json block;
        // Three states: no value means the block gives no row, a null pointer means a row is
        // expected but its preview is compared after the loop, and a text is compared as it
        // stands.
        std::optional<const char *> preview;
        const char *kind;
    };
    // Fallbacks are covered beside the plain forms: a heading without a level counts as level 1,
    // code without a language is labelled "Code", and code or math is also read from "text". Empty
    // code still gives a row, whereas a blank paragraph gives none.
    const Case cases[] = {
        {"paragraph 80", Json{{"type", "paragraph"}, {"content", {{"text", p80}}}}, p80.c_str(), "paragraph"},
        {"paragraph 81", Json{{"type", "paragraph"}, {"content", {{"text", p81}}}}, nullptr, "paragraph"},
        {"blank paragraph", Json{{"type", "paragraph"}, {"content", {{"text", "  "}}}}, std::nullopt, ""},
        {"heading", Json{{"type", "heading"}, {"content", {{"text", "Goals\nnow"}}}}, "Goals now", "heading1"},
        {"heading 3", Json{{"type", "heading"}, {"attrs", {{"level", 3}}}, {"content", {{"text", "G"}}}}, "G", "heading3"},
        {"code", Json{{"type", "code_block"}, {"content", {{"code", c61}, {"language", "cpp"}}}}, nullptr, "code"},
        {"empty code", Json{{"type", "code_block"}, {"content", Json::object()}}, "[Code] ", "code"},
        {"code stored as text", Json{{"type", "code_block"}, {"attrs", {{"language", "py"}}}, {"content", {{"text", "x=1"}}}},
         "[py] x=1", "code"},
        {"ordered list", Json{{"type", "list_item"}, {"attrs", {{"list_type", "ordered"}}}, {"content", {{"text", "one"}}}},
         "1. one", "list"},
        {"task", Json{{"type", "task"}, {"content", {{"text", "do"}, {"checked", true}}}}, "☑ do", "task"},
        {"quote", Json{{"type", "blockquote"}, {"content", {{"text", "said"}}}}, "❝ said", "blockquote"},
        {"rule", Json{{"type", "hr"}}, "─────────── (Divider)", "hr"},
        {"math", Json{{"type", "math_block"}, {"content", {{"latex", "x^2"}}}}, "∑ x^2", "math"},
        {"math stored as text", Json{{"type", "math_block"}, {"content", {{"text", "y"}}}}, "∑ y", "math"},
        {"reference in attrs", Json{{"type", "ref_block"}, {"attrs", {{"target_title", "Plan"}, {"ref_mode", "embed"}}}},
         "📌 Embedded Reference: Plan", "ref_block"},
        {"image asset", Json{{"type", "asset"}, {"content", {{"label", "pic"}, {"mime", "image/png"}}}}, "🖼 pic", "image"},
        {"file asset in attrs", Json{{"type", "asset_block"}, {"attrs", {{"resource_id", "r1"}, {"mime", "text/plain"}}}},
         "📎 r1", "attachment"},
        {"table lists", Json{{"type", "table"}, {"content", {{"rows", Json::array({1, 2})}, {"columns", Json::array({1})}}}},
         "📊 Table (2 rows × 1 cols)", "table"},
        {"table counts", Json{{"type", "table"}, {"content", {{"rows", 3}, {"cols", 4}}}}, "📊 Table (3 rows × 4 cols)", "table"},
        {"collapsible title", Json{{"type", "collapsible"}, {"content", {{"title", "More"}}}}, "▶ More", "collapsible"},
        {"raw", Json{{"type", "raw"}, {"content", {{"text", "x"}}}}, std::nullopt, ""},
        {"other", Json{{"type", "callout"}, {"content", {{"text", "hey"}}}}, "hey", "callout"},
    };
    for (const Case &c : cases) {
        const auto rows = extractBlocksFromPrimaryJson(npDoc({{"b1", c.block}}));
        // Each document holds one block, so there is one row or none. Stopping here on a mismatch
        // also guarantees that c.preview has a value wherever a row exists, which the dereference
        // below relies on.
        ASSERT_EQ(rows.size(), c.preview.has_value() ? 1u : 0u) << c.name;
        if (rows.empty())
            continue;
        EXPECT_EQ(rows[0].id, QStringLiteral("b1")) << c.name;
        EXPECT_EQ(rows[0].kind, QString::fromUtf8(c.kind)) << c.name;
        if (*c.preview)
            EXPECT_EQ(rows[0].preview, QString::fromUtf8(*c.preview)) << c.name;
        // Heading text is present exactly for heading kinds; the link dialog needs it to tell a
        // heading anchor from a block id.
        EXPECT_EQ(rows[0].headingText.has_value(), rows[0].kind.startsWith(QLatin1String("heading"))) << c.name;
    }
    const auto cut = extractBlocksFromPrimaryJson(npDoc({{"b", Json{{"type", "paragraph"}, {"content", {{"text", p81}}}}}}));
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].preview, QString(80, QLatin1Char('p')) + QStringLiteral("..."));
    // The "[Code] " label does not count towards the 60 characters of code.
    const auto code = extractBlocksFromPrimaryJson(npDoc({{"b", Json{{"type", "code_block"}, {"content", {{"code", c61}}}}}}));
    ASSERT_EQ(code.size(), 1u);
    EXPECT_EQ(code[0].preview, QStringLiteral("[Code] ") + QString(60, QLatin1Char('c')) + QStringLiteral("..."));
}

// The numeric type of "b" breaks the walk: the row for "a" is kept, and "c" is dropped although it
// is well formed. Documents of the wrong overall shape give no rows instead of throwing.
TEST(NotePreviews, AMalformedBlockEndsTheWalk) {
    const Json stored = npDoc({{"a", Json{{"type", "paragraph"}, {"content", {{"text", "one"}}}}},
                               {"b", Json{{"type", 5}}},
                               {"c", Json{{"type", "paragraph"}, {"content", {{"text", "three"}}}}}});
    const auto rows = extractBlocksFromPrimaryJson(stored);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].preview, QStringLiteral("one"));
    EXPECT_TRUE(extractBlocksFromPrimaryJson(Json{{"doc", "x"}}).empty());
    EXPECT_TRUE(extractBlocksFromPrimaryJson(Json::array()).empty());
}

TEST(NotePreviews, BlocksOfMarkdownText) {
    // "#tag" counts as a heading here even without a space, while "1.item" without one is a
    // paragraph. The last fence is never closed, so it runs over the blank line to the end of the
    // text; its two line breaks become the two spaces before "more".
    const QString md = QStringLiteral("---\na: b\n---\n#tag\nplain line\n\n- one\n- two\nstill list\n\n1.item\n\n```\ncode\n```\n```\nopen fence\n\nmore");
    const auto rows = parseBlocksFromMarkdown(md);
    QStringList got;
    for (const auto &r : rows) {
        // Kind and preview are joined into one string so that the single comparison below checks
        // order, kinds and texts together.
        got << r.kind + QLatin1Char(':') + r.preview;
        // An id is "md" plus at most five more characters.
        EXPECT_TRUE(r.id.startsWith(QLatin1String("md")) && r.id.size() <= 7) << r.id.toStdString();
    }
    EXPECT_EQ(got, (QStringList{QStringLiteral("heading:tag"), QStringLiteral("paragraph:plain line"),
                                QStringLiteral("list:- one - two still list"), QStringLiteral("paragraph:1.item"),
                                QStringLiteral("code:``` code ```"), QStringLiteral("code:``` open fence  more")}));
    // Markdown has no stored ids, so parsing the same text twice has to give the same id.
    EXPECT_EQ(parseBlocksFromMarkdown(QStringLiteral("same")).front().id, parseBlocksFromMarkdown(QStringLiteral("same")).front().id);
}

} // namespace
} // namespace zd

namespace zd {

TEST(NotePreviews, PlainTextOfAStoredDocumentFromAnAnchor) {
    // The empty paragraph "c" adds no line to the output, and the heading keeps its outer spaces
    // there although matching ignores them.
    const Json document = Json::parse(R"({"doc":{"root":["a","b","c","d","e"],"blocks":{
        "a":{"type":"paragraph","content":{"text":"intro"}},
        "b":{"type":"heading","content":{"text":"  Plan  "}},
        "c":{"type":"paragraph","content":{"text":""}},
        "d":{"type":"code","content":{"code":"let x = 1"}},
        "e":{"type":"paragraph","content":{"text":"after"}}}}})");
    struct Case {
        std::optional<QString> anchor;
        QString text;
    };
    // An empty anchor acts like none. One that matches nothing gives an empty text, unlike the
    // Markdown lookup, which falls back to the whole note.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("intro\n  Plan  \nlet x = 1\nafter")},
        {QStringLiteral(""), QStringLiteral("intro\n  Plan  \nlet x = 1\nafter")},
        {QStringLiteral("plan"), QStringLiteral("  Plan  \nlet x = 1\nafter")}, // case and white space ignored
        {QStringLiteral("nothing"), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(extractTextFromPrimaryJson(document, c.anchor), c.text) << c.anchor.value_or("<none>").toStdString();
    EXPECT_EQ(extractTextFromPrimaryJson(Json::parse(R"({"doc":[]})")), QString());

    // Past 600 characters the output stops; the block that crossed the limit stays whole.
    Json longDoc = Json::parse(R"({"doc":{"blocks":[]}})");
    // Here the blocks are a plain array without "root", the other layout. Five paragraphs of 250
    // letters run from "a" to "e".
    for (int i = 0; i < 5; ++i)
        longDoc["doc"]["blocks"].push_back(Json{{"type", "paragraph"}, {"content", {{"text", std::string(250, char('a' + i))}}}});
    const QString text = extractTextFromPrimaryJson(longDoc);
    // With line breaks the text grows 250, 501, 752. The third block passes 600, so it is the last
    // one: three blocks and two breaks.
    EXPECT_EQ(text.size(), 250 * 3 + 2);
    EXPECT_TRUE(text.endsWith(QString(250, QLatin1Char('c'))));
}

} // namespace zd
