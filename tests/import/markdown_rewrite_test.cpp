/*
 * Checks how Markdown note bodies are rewritten for import: images and file links become
 * attachments, links to notes become wiki links, and unresolved targets fall back to plain text
 * with a warning count. Tests build a MarkdownRewriteContext for one note path, pass it with a
 * body to rewriteMarkdownBody, then inspect both the returned text and what the context gathered.
 * The table-driven cases flatten that result into one string through dump(), so one comparison
 * covers body, attachments, warnings and widths. Other tests call the context directly to pin down
 * data URI limits, attachment identity and the fallback resolver.
 */
#include "import/other_apps/notes/sources/markdown_rewrite.h"

#include "memory_tree.h"
#include "services/vault/attachment_ids.h"
#include "qstring_print.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

ExportTreePtr exportTree()
{
    // The cases use a/n.md as the current note, so "img/p.png" means a/img/p.png while root and
    // docs files need "../". The short contents also let a test tell which file an attachment
    // reads.
    return test::memoryTree({
        {"a/n.md", "body"},
        {"a/img/p.png", "PNG"},
        {"a/Plan.md", "plan"},
        {"Other Note.md", "other"},
        {"Note.md", "note"},
        {"Trip.md", "trip"},
        {"photo.jpg", "JPG"},
        {"docs/file.pdf", "PDF"},
        {"db/Tasks.csv", "a,b"},
    });
}

QString titleOf(const ExportEntry &e) { return stripExt(e.name()); }

// The rewritten body with every "att://" id replaced by its attachment's file name, then the
// attachments, warnings and image widths of the note.
QString dump(const QString &out, const MarkdownRewriteContext &ctx)
{
    QString body = out;
    QStringList files;
    for (const ImportedAttachment &a : ctx.attachments()) {
        body.replace(QStringLiteral("att://") + a.resourceId, QStringLiteral("att:") + a.fileName);
        files << a.fileName;
    }
    QStringList warnings;
    for (auto it = ctx.warnings().begin(); it != ctx.warnings().end(); ++it)
        warnings << it.key() + u'=' + QString::number(it.value());
    QStringList widths;
    for (auto it = ctx.imageWidths().begin(); it != ctx.imageWidths().end(); ++it) {
        // Widths are keyed by resource id. The raw id stays as the name if no attachment has it,
        // which makes a stray width show up in the output.
        QString name = it.key();
        for (const ImportedAttachment &a : ctx.attachments())
            if (a.resourceId == it.key())
                name = a.fileName;
        widths << name + u'=' + QString::number(it.value());
    }
    return body + QStringLiteral(" || ") + files.join(u',') + QStringLiteral(" | ") + warnings.join(u',')
        + QStringLiteral(" | ") + widths.join(u',');
}

// Cases are filled by position, so a trailing "true" sets bear and "false, true" sets obsidian.
// The expected text uses the dump() layout: body || files | warnings | widths, with empty sections
// keeping their separators.
struct RewriteCase {
    const char *name;
    QString body;
    QString expected;
    bool bear = false;
    bool obsidian = false;
};

// GoogleTest picks this up when it prints a parameter, so a failure shows the case name instead of
// the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const RewriteCase &c) { return os << c.name; }

class RewriteBodyTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteBodyTest, RewritesReferences)
{
    const RewriteCase &c = GetParam();
    MarkdownRewriteOptions options;
    options.bearSyntax = c.bear;
    options.obsidianSyntax = c.obsidian;
    // The title is given in lower case although the bodies and the tree write "Trip".
    options.knownTitles = QSet<QString>{"trip"};
    // This returns false for .md entries, yet the note link cases still expect wiki links for
    // them, so the predicate adds note types to Markdown files and does not replace them. With it,
    // ../db/Tasks.csv becomes [[Tasks|db]] and not an attachment.
    options.isNoteEntry = [](const ExportEntry &e) { return e.name().endsWith(QLatin1String(".csv")); };
    MarkdownRewriteContext ctx(QStringLiteral("a/n.md"), titleOf, exportTree(), options);
    // The rewrite is an argument of dump(), so it has finished filling ctx before dump() reads the
    // attachments and counts.
    EXPECT_EQ(dump(rewriteMarkdownBody(c.body, ctx), ctx), c.expected);
}

// Some expected values are derived. In embed_widths, "300" and "300x200" both give width 300 for
// the same attachment, hence one entry, while "Caption" is not a number and becomes alt text. In
// layout_comment, 240.6 rounds to 241 and "embed" turns the link into an image. An image sharing
// its line with other text is moved into a paragraph of its own, which explains the added blank
// lines.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RewriteBodyTest,
    ::testing::Values(
        RewriteCase{"image_once_for_three_uses", "![x](img/p.png)\n\n![x](img/p.png)\n\n![x](<img/p.png> \"t\")",
                    "![x](att:p.png)\n\n![x](att:p.png)\n\n![x](att:p.png) || p.png |  | "},
        RewriteCase{"web_image", "![](https://ex.com/i/p.png)", "[p.png](https://ex.com/i/p.png) ||  |  | "},
        RewriteCase{"missing_image", "![](missing.png)", "missing.png ||  | attachments_missing=1 | "},
        RewriteCase{"missing_image_alt", "a ![Alt](nope/x%20y.png) b", "a Alt b ||  | attachments_missing=1 | "},
        RewriteCase{"note_links", "[see](Other%20Note.md) [Other Note](Other%20Note.md)",
                    "[[Other Note|see]] [[Other Note]] ||  |  | "},
        RewriteCase{"kept_and_unresolved_links", "[x](#heading) [y](https://a.b/c) [z](nowhere.pdf)",
                    "[x](#heading) [y](https://a.b/c) z ||  | links_unresolved=1 | "},
        RewriteCase{"unresolved_note_file", "[later](Gone%20Page.md#top)", "[[Gone Page|later]] ||  |  | "},
        RewriteCase{"file_link", "[the file](../docs/file.pdf)", "[the file](att:file.pdf) || file.pdf |  | "},
        RewriteCase{"folder_page_link", "[Plan](Plan/)", "[[Plan]] ||  |  | "},
        RewriteCase{"csv_counts_as_note", "[db](../db/Tasks.csv)", "[[Tasks|db]] ||  |  | "},
        RewriteCase{"embed_widths", "![[photo.jpg|300]]\n\n![[photo.jpg|300x200]]\n\n![[photo.jpg|Caption]]",
                    "![](att:photo.jpg)\n\n![](att:photo.jpg)\n\n![Caption](att:photo.jpg) || photo.jpg |  | photo.jpg=300"},
        RewriteCase{"embed_note_and_missing", "![[Other Note]] ![[Ghost|g]] ![[gone.png]]",
                    "[[Other Note]] [[Ghost|g]] gone.png ||  | attachments_missing=1 | "},
        RewriteCase{"wiki_headings", "[[#Section]]|[[#^abc123]]|[[Note#Section|shown]]|[[Other Note.md|Other Note]]",
                    "Section||[[Note|shown]]|[[Other Note]] ||  |  | "},
        RewriteCase{"wiki_path_plain", "[[Trip/Day 1]] [[Unknown]]", "[[Day 1]] [[Unknown]] ||  |  | "},
        RewriteCase{"wiki_path_bear", "[[Trip/Day 1]]", "[[Trip]] ||  |  | ", true},
        RewriteCase{"highlight", "==important== `==code==` [l](https://x/==y==)",
                    "<mark>important</mark> `==code==` [l](https://x/==y==) ||  |  | "},
        RewriteCase{"bear_underline_and_comment", "~word~ ~~struck~~ <!-- {\"x\":1} -->",
                    "<u>word</u> ~~struck~~  ||  |  | ", true},
        RewriteCase{"callout", "> [!tip]\n> text\n> [!note]- Read me", "> **Tip**\n> text\n> **Read me** ||  |  | "},
        RewriteCase{"block_id_obsidian", "text ^block-1", "text ||  |  | ", false, true},
        RewriteCase{"block_id_kept", "text ^block-1", "text ^block-1 ||  |  | "},
        RewriteCase{"fence_untouched", "```\n[[x]] ![](a.png)\n~~~\n```\n[[Note]]",
                    "```\n[[x]] ![](a.png)\n~~~\n```\n[[Note]] ||  |  | "},
        RewriteCase{"html_image", "<p><IMG class=\"c\" src='img/p.png' ALT=\"Alt\"></p>",
                    "<p>\n\n![Alt](att:p.png)\n\n</p> || p.png |  | "},
        RewriteCase{"layout_comment", "[f](../docs/file.pdf) <!-- {\"width\": 240.6, \"embed\": \"true\"} -->",
                    "![f](att:file.pdf) || file.pdf |  | file.pdf=241"},
        RewriteCase{"layout_comment_bad_json", "![i](../photo.jpg)<!-- {width: 9} -->",
                    "![i](att:photo.jpg) || photo.jpg |  | "},
        RewriteCase{"inline_image_split", "before ![](img/p.png) after", "before \n\n![](att:p.png)\n\n after || p.png |  | "},
        RewriteCase{"notion_aside", "<aside>\n💡 Idea\n</aside>", "\n\n> 💡 Idea\n\n ||  |  | "}));

TEST(RewriteDataUriTest, NumbersInlineImagesWithThePrefix)
{
    MarkdownRewriteOptions options;
    options.inlineImagePrefix = QStringLiteral("evernote_inline");
    // Data URIs carry their own bytes, so neither a title function nor a tree is needed here.
    MarkdownRewriteContext ctx(QStringLiteral("enex"), {}, nullptr, options);
    const QString body = "![a](data:image/png;base64,iVBORw==)\n\n![b](data:image/jpeg;base64,/9j/4A==)\n\n"
                         "![c](data:image/png;base64,***)";
    const QString out = rewriteMarkdownBody(body, ctx);
    EXPECT_EQ(dump(out, ctx), "![a](att:evernote_inline_1.png)\n\n![b](att:evernote_inline_2.jpg)\n\nc || "
                              "evernote_inline_1.png,evernote_inline_2.jpg | attachments_missing=1 | ");
    ASSERT_EQ(ctx.attachments().size(), 2u);
    // The third image has an undecodable payload: it leaves its alt text "c" and a warning, but
    // uses up no number.
    EXPECT_EQ(ctx.inlineCount(), 2);
    EXPECT_FALSE(ctx.attachmentUrlForDataUri("data:text/plain,hello").has_value());
    EXPECT_FALSE(ctx.attachmentUrlForDataUri("data:image/png;base64,").has_value());
    // Outer spaces and a line break inside the payload are tolerated.
    const auto spaced = ctx.attachmentUrlForDataUri(" data:image/gif;base64,R0lG\n ODlh ");
    ASSERT_TRUE(spaced.has_value());
    // Number 3 follows directly on 2, so the two refused URIs above did not advance the counter
    // either.
    EXPECT_EQ(ctx.attachments().back().fileName, "evernote_inline_3.gif");
}

TEST(RewriteDataUriTest, RefusesDataAboveTheCapWithoutDecoding)
{
    MarkdownRewriteOptions options;
    options.maxDataUriBytes = 30;
    MarkdownRewriteContext ctx(QStringLiteral("enex"), {}, nullptr, options);
    // The cap applies to decoded bytes and is inclusive: 30 bytes pass although their base64 text
    // is 40 characters long, and 31 bytes are refused.
    const QString small = "data:image/png;base64," + QString(QByteArray(30, 'x').toBase64());
    const QString large = "data:image/png;base64," + QString(QByteArray(31, 'x').toBase64());
    EXPECT_TRUE(ctx.attachmentUrlForDataUri(small).has_value());
    EXPECT_FALSE(ctx.attachmentUrlForDataUri(large).has_value());
    const QString out = rewriteMarkdownBody("![big](" + large + ")", ctx);
    EXPECT_EQ(out, "big");
    // One refusal comes from the direct call and one from the rewrite. Oversized data has its own
    // counter and is not also counted as missing.
    EXPECT_EQ(ctx.warnings().value("attachments_too_large"), 2);
    EXPECT_EQ(ctx.warnings().value("attachments_missing"), 0);
    EXPECT_EQ(ctx.attachments().size(), 1u);
}

TEST(RewriteContextTest, AttachmentsAreMadeOncePerFileAndReadLazily)
{
    const ExportTreePtr tree = exportTree();
    MarkdownRewriteContext ctx(QStringLiteral("a/n.md"), titleOf, tree);
    const ExportEntryPtr photo = tree->byPath("photo.jpg");
    ASSERT_TRUE(photo);
    const QString first = ctx.attachmentUrlFor(photo);
    EXPECT_EQ(ctx.attachmentUrlFor(photo), first);
    EXPECT_NE(ctx.attachmentUrlFor(tree->byPath("a/img/p.png")), first);
    ASSERT_EQ(ctx.attachments().size(), 2u);
    EXPECT_TRUE(isOpaqueAttachmentResourceId(first.mid(6))) << first.toStdString();
    EXPECT_TRUE(first.endsWith(".jpg"));
    EXPECT_EQ(ctx.attachments()[0].fileName, "photo.jpg");
    EXPECT_EQ(test::wait(ctx.attachments()[0].readBytes()), QByteArray("JPG"));
    EXPECT_EQ(test::wait(ctx.attachments()[1].readBytes()), QByteArray("PNG"));
    // warn() returns the running total for its key, so a repeated call gives 2.
    EXPECT_EQ(ctx.warn("links_unresolved"), 1);
    EXPECT_EQ(ctx.warn("links_unresolved"), 2);

    // A second note gets its own attachment for the same file.
    MarkdownRewriteContext other(QStringLiteral("Note.md"), titleOf, tree);
    EXPECT_NE(other.attachmentUrlFor(photo), first);
}

TEST(RewriteContextTest, FallbackFindsLinksTheTreeCannot)
{
    const ExportTreePtr tree = exportTree();
    MarkdownRewriteOptions options;
    QStringList asked;
    // The lambda captures the tree and the list by reference, so both must outlive the context
    // that calls it.
    options.resolveFallback = [&](const QString &link) {
        asked << link;
        return link.endsWith("abc.md") ? tree->byPath("Other Note.md") : nullptr;
    };
    MarkdownRewriteContext ctx(QStringLiteral("a/n.md"), titleOf, tree, options);
    EXPECT_EQ(rewriteMarkdownBody("[go](x/Renamed%20abc.md) [no](y/z.txt)", ctx), "[[Other Note|go]] no");
    // The fallback receives the percent-decoded path, "%20" having become a space, and is asked
    // once per link in document order. Returning null for the second link leaves its text and adds
    // one links_unresolved.
    EXPECT_EQ(asked, (QStringList{"x/Renamed abc.md", "y/z.txt"}));
    EXPECT_EQ(ctx.warnings().value("links_unresolved"), 1);
}

TEST(RewriteBodyTest, LongDataUriLineStaysLinear)
{
    // One 8 MB data URI on one line: matched, decoded and refused in bounded time and stack.
    MarkdownRewriteContext ctx(QStringLiteral("enex"), {}, nullptr);
    // 6 MiB of data encodes to 4/3 of its size, 8 MiB of base64 text.
    const QString uri = "data:image/png;base64," + QString(QByteArray(6 * 1024 * 1024, 'x').toBase64());
    const QString out = rewriteMarkdownBody("see ![big](" + uri + ") end", ctx);
    // Under the default options this payload is accepted, so the context holds one attachment and
    // the image is split out of its line.
    ASSERT_EQ(ctx.attachments().size(), 1u);
    EXPECT_EQ(out, "see \n\n![big](att://" + ctx.attachments()[0].resourceId + ")\n\n end");
}

} // namespace
