// myBase pages to Markdown: page chrome, code blocks, image widths, missing images, entry
// links and page links in the three kinds of page (folder-export note, site page, section).
#include "import/other_apps/notes/sources/mybase_html_markdown.h"

#include "import/other_apps/notes/sources/html_dom.h"
#include "import/other_apps/notes/sources/markdown_rewrite.h"
#include "import/other_apps/notes/sources/mybase_folder_export.h"
#include "import/other_apps/notes/sources/mybase_html_source.h"
#include "memory_tree.h"
#include "qstring_print.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Each fragment pins one rule. Scripts, styles and footers vanish with their content. The language
// on the pre wins over the class of the inner code, and nested tags flatten to text, giving
// "SELECT 1". An attachment icon takes an enclosing div with it, text included, but inside a
// paragraph just the link goes. The icon name is matched without regard to case.
TEST(MybaseChrome, CodeBlocksAndAttachmentIcons) {
    HtmlDocument doc(QStringLiteral(
        "<script>x()</script><style>p{}</style><p>keep</p><footer>f</footer>"
        "<pre class=\"lang-sql other\"><code class=\"language-css\">SELECT</code> 1</pre>"
        "<pre class=\"plain\">a<b>b</b></pre>"
        "<div><a style=\"Background: url(ICON_ATTACHMENT.png)\" href=\"x\">i</a>gone with the div</div>"
        "<p><a style=\"icon_attachment\" href=\"y\">i</a>stays</p>"));
    stripMybasePageChrome(doc);
    EXPECT_EQ(doc.body()->outerHtml(),
              QStringLiteral("<body><p>keep</p><pre><code class=\"language-sql\">SELECT 1</code></pre>"
                             "<pre><code>ab</code></pre><p>stays</p></body>"));
}

// Lengths are converted at 96 pixels per inch: 12pt is 12 * 96 / 72 = 16, and 2.5cm is 2.5 * 96 /
// 2.54 = 94.5, given as 94. The style wins over the width attribute, so .5in gives 48 despite the
// 10. Dropped means a size was present but cannot be kept, such as a percentage, a lone height or
// 0.4px, which comes to 0. None means there was nothing to lose, as with width auto alone.
TEST(MybaseImageWidth, Table) {
    const struct {
        const char *attrs;
        MybaseImageSize::Kind kind;
        int width;
    } cases[] = {
        {"style=\"width:12pt\"", MybaseImageSize::Kind::Width, 16},
        {"width=\"300\"", MybaseImageSize::Kind::Width, 300},
        {"style=\"WIDTH: 2.5cm\"", MybaseImageSize::Kind::Width, 94},
        {"style=\"width:.5in\" width=\"10\"", MybaseImageSize::Kind::Width, 48},
        {"style=\"width:0.4px\"", MybaseImageSize::Kind::Dropped, 0},
        {"height=\"20\"", MybaseImageSize::Kind::Dropped, 0},
        {"style=\"width:50%\"", MybaseImageSize::Kind::Dropped, 0},
        {"width=\"auto\"", MybaseImageSize::Kind::None, 0},
        {"width=\"auto\" height=\"9\"", MybaseImageSize::Kind::Dropped, 0},
        {"", MybaseImageSize::Kind::None, 0},
    };
    for (const auto &c : cases) {
        HtmlDocument doc(QStringLiteral("<img src=\"att://x\" ") + QString::fromUtf8(c.attrs) + QStringLiteral(">"));
        // Takes the first image, so a row must supply attributes and not close the tag.
        const MybaseImageSize got = mybaseImageSize(doc.body()->descendants({u"img"}).front());
        // Cast to int so that a failure prints numbers for the scoped enum.
        EXPECT_EQ(int(got.kind), int(c.kind)) << c.attrs;
        EXPECT_EQ(got.width, c.width) << c.attrs;
    }
}

// Two sibling items, so that notes can link to each other. The empty note file is a placeholder
// whose content folderNote() supplies.
ExportTreePtr folderExport() {
    return test::memoryTree({
        {"Root/Item/defnote.html", ""},
        {"Root/Item/pic.png", "PNG"},
        {"Root/Item/doc.pdf", "PDF"},
        {"Root/Other_Item/defnote.html", "other"},
    });
}

// What a conversion leaves behind, keyed by file name instead of resource id so that tests can
// state it literally.
struct MybaseConverted {
    QString markdown;
    ImportWarningCounts warnings;
    QMap<QString, int> widths;
    QStringList files;
};

// Takes the Markdown by value because the ids are replaced in place. It has to run after the
// conversion, as attachments, widths and warnings are collected in the context while the page is
// processed.
MybaseConverted dumpOf(QString md, const MarkdownRewriteContext &ctx) {
    MybaseConverted c;
    for (const ImportedAttachment &a : ctx.attachments()) {
        md.replace(QStringLiteral("att://") + a.resourceId, QStringLiteral("att:") + a.fileName);
        c.files << a.fileName;
        // An image without a usable width has no entry, which keeps "no width" distinct from a
        // width of 0.
        if (ctx.imageWidths().contains(a.resourceId))
            c.widths.insert(a.fileName, ctx.imageWidths().value(a.resourceId));
    }
    // Line layout around images is the rewrite's own (tested with it); compare the words.
    c.markdown = md.simplified();
    c.warnings = ctx.warnings();
    return c;
}

// Converts the given HTML as if it were the note of Root/Item. The tree is rebuilt with that one
// entry exchanged and the others shared.
MybaseConverted folderNote(const QString &html) {
    // Kept in a variable so that the tree stays alive while the loop walks its entries.
    auto base = folderExport();
    std::vector<ExportEntryPtr> entries;
    for (const ExportEntryPtr &e : base->entries())
        entries.push_back(e->relPath() == u"Root/Item/defnote.html"
                              ? std::make_shared<test::MemoryEntry>(e->relPath(), html.toUtf8())
                              : e);
    auto tree = std::make_shared<ExportTree>(QStringLiteral("export"), std::move(entries));
    MarkdownRewriteOptions options;
    options.inlineImagePrefix = QStringLiteral("mybase_inline");
    MarkdownRewriteContext ctx(QStringLiteral("Root/Item/defnote.html"), {}, tree, options);
    // Both item folders are indexed; without the second, links to Other Item would not resolve.
    const MybaseTitleIndex index = mybaseTitleIndex(*tree, {QStringLiteral("Root/Item"), QStringLiteral("Root/Other_Item")});
    const QString md = test::wait(mybaseHtmlToMarkdown(tree, tree->byPath(QStringLiteral("Root/Item/defnote.html")), ctx,
                                                       QStringLiteral("Item"), index),
                                  10s);
    return dumpOf(md, ctx);
}

TEST(MybaseFolderNote, ImagesLinksAndStyles) {
    const MybaseConverted c = folderNote(QStringLiteral(
        "<html><body><h1>Item</h1><p><img src=\"pic.png\" style=\"width:12pt\"> <img src=\"pic.png\" width=\"50\"></p>"
        "<p><img src=\"file:///C:/x/Scan.JPG\"> <img alt=\"Alt\" src=\"FILE:c:\\\\a\\\\b.png\"> <img src=\"gone.png\"></p>"
        "<p><img src=\"https://example.com/w.png\"></p>"
        "<p><a href=\"nyf://entry?itemtext=Other%20Item\">words of the link</a> and "
        "<a href=\"nyf://entry?file=doc.pdf\">the pdf</a> and <a href=\"nyf://entry?itemtext=Nowhere\">lost</a></p>"
        "<p><a href=\"../Other_Item/defnote.html\">other</a> <a href=\"doc.pdf\">file</a> <a href=\"#top\">top</a> "
        "<a href=\"missing.txt\">miss</a></p>"
        "<p><span style=\"font-family:Arial\">a</span><font face=\"x\">b</font></p></body></html>"));
    // The heading equal to the title is dropped. A missing image leaves its alt text or else its
    // file name, taken from the Windows path as well. A web image becomes an ordinary link. A link
    // to an item takes the item's title, while a link to a file keeps its own words.
    EXPECT_EQ(c.markdown,
              QStringLiteral("![](att:pic.png) ![](att:pic.png) Scan.JPG Alt gone.png [w.png](https://example.com/w.png) "
                             "[[Other Item]] and [the pdf](att:doc.pdf) and lost "
                             "[[Other Item]] [file](att:doc.pdf) top miss ab"));
    // The picture is used twice but attached once, and the list follows the order of first use.
    EXPECT_EQ(c.files, (QStringList{QStringLiteral("pic.png"), QStringLiteral("doc.pdf")}));
    // The first use has 12pt, which is 16 pixels, and the second asks for 50. There is one width
    // per file and the first one stays.
    EXPECT_EQ(c.widths, (QMap<QString, int>{{QStringLiteral("pic.png"), 16}}));
    EXPECT_EQ(c.warnings.value(QStringLiteral("attachments_missing")), 3);
    // The #top link also loses its target but is not counted.
    EXPECT_EQ(c.warnings.value(QStringLiteral("links_unresolved")), 2) << "the entry link and the relative link";
    // The span and the font element both lose a font, yet the warning is counted once for the
    // note.
    EXPECT_EQ(c.warnings.value(QStringLiteral("fonts_dropped")), 1);
}

// A lone height and a width in em are both lost, but the count stays at 1. An image without any
// size must raise no warning at all.
TEST(MybaseFolderNote, DroppedImageSizesCountOnce) {
    const MybaseConverted c = folderNote(QStringLiteral("<p><img src=\"pic.png\" height=\"5\"><img src=\"pic.png\" style=\"width:5em\"></p>"));
    EXPECT_EQ(c.warnings.value(QStringLiteral("image_sizes_dropped")), 1);
    const MybaseConverted none = folderNote(QStringLiteral("<p><img src=\"pic.png\"></p>"));
    EXPECT_TRUE(none.warnings.isEmpty());
    EXPECT_TRUE(none.widths.isEmpty());
}

// In a site page the title map decides: b.html is listed there and becomes a wiki link with the
// listed title, while c.HTM exists in the tree but is not listed and is attached as a file. An
// entry link is left as it stands, unlike in a folder note.
TEST(MybaseSitePage, PagesInTheNavigationBecomeWikiLinks) {
    auto tree = test::memoryTree({
        {"site/index.html", "<p>nav</p>"},
        {"site/pages/a.html",
         "<body><p><a href=\"b.html\">see b</a> <a href=\"c.HTM\">see c</a> <a href=\"nyf://entry?itemtext=b\">n</a></p>"
         "<p><img src=\"../img/p.png\" width=\"40\"> <img src=\"file:///x.png\"> <img alt=\"gone\" src=\"nothere.png\"> "
         "<img src=\"http://example.com/q.png\"></p></body>"},
        {"site/pages/b.html", "b"},
        {"site/pages/c.HTM", "c"},
        {"site/img/p.png", "PNG"},
    });
    // Relative paths are resolved against this path, so ../img/p.png finds site/img/p.png.
    MarkdownRewriteContext ctx(QStringLiteral("site/pages/a.html"), {}, tree);
    const MybaseHtmlSource::TitleMap titles{{QStringLiteral("site/pages/b.html"), QStringLiteral("Page B")}};
    // Captures the context by reference, so it must not outlive ctx. Files attached through it are
    // the ones dumpOf() later reads from the same context.
    const MybaseHtmlSource::AttachmentFn attachment = [&ctx](const ExportEntryPtr &e) { return ctx.attachmentUrlFor(e); };
    const QString md = test::wait(MybaseHtmlSource::pageToMarkdown(tree, tree->byPath(QStringLiteral("site/pages/a.html")), ctx,
                                                                   QStringLiteral("A"), titles, attachment),
                                  10s);
    const MybaseConverted c = dumpOf(md, ctx);
    EXPECT_EQ(c.markdown, QStringLiteral("[[Page B]] [see c](att:c.HTM) [n](nyf://entry?itemtext=b) "
                                         "![](att:p.png) gone [q.png](http://example.com/q.png)"));
    EXPECT_EQ(c.widths, (QMap<QString, int>{{QStringLiteral("p.png"), 40}}));
    EXPECT_EQ(c.warnings.value(QStringLiteral("attachments_missing")), 2);
}

// The tree is empty, so the picture has to come from the data URL itself. It is named from the
// prefix, a running number and the type, here mybase_inline_1.png, and its style width is recorded
// under that file. The heading Sec is dropped because it equals the given title apart from case.
TEST(MybaseSection, OnlyDataImagesAreTaken) {
    auto tree = ExportTree::empty(QStringLiteral("page"));
    MarkdownRewriteOptions options;
    options.inlineImagePrefix = QStringLiteral("mybase_inline");
    MarkdownRewriteContext ctx(QStringLiteral("page.html"), {}, tree, options);
    const QString md = MybaseHtmlSource::sectionToMarkdown(
        QStringLiteral("<h1>Sec</h1><p><img src=\"data:image/png;base64,iVBORw0KGgo=\" style=\"width:30px\"> "
                       "<a href=\"https://example.com\">web</a></p>"),
        QStringLiteral("sec"), ctx);
    const MybaseConverted c = dumpOf(md, ctx);
    EXPECT_EQ(c.markdown, QStringLiteral("![](att:mybase_inline_1.png) [web](https://example.com)"));
    EXPECT_EQ(c.widths, (QMap<QString, int>{{QStringLiteral("mybase_inline_1.png"), 30}}));
}

TEST(MybaseLinks, KeysQueriesAndResolution) {
    // Punctuation becomes a space, runs of spaces collapse and the ends are trimmed, so
    // differently written names share one key.
    EXPECT_EQ(mybaseLinkKey(QStringLiteral("  a.b (c)  d_e  ")), QStringLiteral("a b c d e"));
    EXPECT_EQ(mybaseLinkKey(QStringLiteral("x:y")), QStringLiteral("x y"));
    // Keys are cut to 64 characters, so longer titles that differ only after that point are equal.
    EXPECT_EQ(mybaseLinkKey(QString(70, QLatin1Char('a'))).size(), 64);
    // One address with many oddities: outer spaces, upper case, a slash before the question mark,
    // an HTML-escaped ampersand, a part without a key and a broken percent escape. None of them
    // may stop the parse. The last itemtext wins, and a key with an empty value is left out.
    const auto q = nyfEntryQuery(QStringLiteral(" NYF://Entry/?dbfn=a.nyf&amp;itemtext=Caf%C3%A9+Bar&=x&empty=&bad%zz=1&itemtext=Later "));
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->value(QStringLiteral("itemtext")), QStringLiteral("Later"));
    EXPECT_EQ(q->value(QStringLiteral("dbfn")), QStringLiteral("a.nyf"));
    EXPECT_FALSE(q->contains(QStringLiteral("empty")));
    EXPECT_FALSE(nyfEntryQuery(QStringLiteral("nyf://other?x=1")).has_value());
    const auto decoded = nyfEntryQuery(QStringLiteral("nyf://entry?itemtext=Caf%C3%A9+Bar"));
    // Percent escapes are decoded as UTF-8, but a plus sign stays a plus instead of becoming a
    // space.
    EXPECT_EQ(decoded->value(QStringLiteral("itemtext")), QStringLiteral("Café+Bar"));

    auto tree = test::memoryTree({{"a/x.pdf", ""}, {"b/x.pdf", ""}, {"a/y.pdf", ""}, {"2024-01-05 Trip/defnote.html", ""}});
    const MybaseTitleIndex index = mybaseTitleIndex(*tree, {QStringLiteral("2024-01-05 Trip")});
    // The name is looked up in the whole tree, and y.pdf exists once.
    EXPECT_EQ(resolveNyfLink(*tree, QStringLiteral("nyf://entry?file=y.pdf"), {}, index)->entry->relPath(), QStringLiteral("a/y.pdf"));
    // Two folders hold an x.pdf, so the file is ambiguous. The link then resolves to nothing, even
    // though its itemtext would name an item.
    EXPECT_FALSE(resolveNyfLink(*tree, QStringLiteral("nyf://entry?file=x.pdf&itemtext=Trip"), {}, index).has_value());
    // With neither a file nor an itemtext in the address, the words of the link are tried. Trip
    // finds the item although its folder name starts with a date.
    EXPECT_EQ(resolveNyfLink(*tree, QStringLiteral("nyf://entry?x=1"), QStringLiteral(" Trip "), index)->title,
              QStringLiteral("2024-01-05 Trip"));
    EXPECT_EQ(resolveNyfLink(*tree, QStringLiteral("nyf://entry?itemtext=2024-01-05%20Trip"), {}, index)->title,
              QStringLiteral("2024-01-05 Trip"));
    // The words would match an item, but they do not count when the address is no entry link.
    EXPECT_FALSE(resolveNyfLink(*tree, QStringLiteral("https://x"), QStringLiteral("Trip"), index).has_value());
}

TEST(MybaseItemNames, FolderNamesWithoutSidecars) {
    auto tree = test::memoryTree({{"Notes/defnote.html", ""}, {"Notes_2/defnote.html", ""}, {"Chapter_2/defnote.html", ""},
                                  {"___/defnote.html", ""}});
    // Notes exists next to Notes_2, so the number is taken as a duplicate suffix and removed.
    // Chapter_2 has no sibling Chapter, so there the 2 belongs to the name.
    EXPECT_EQ(mybaseItemName(*tree, QStringLiteral("Notes_2")), QStringLiteral("Notes"));
    EXPECT_EQ(mybaseItemName(*tree, QStringLiteral("Chapter_2")), QStringLiteral("Chapter 2"));
    // Replacing the underscores would leave a blank name, so the folder name is kept.
    EXPECT_EQ(mybaseItemName(*tree, QStringLiteral("___")), QStringLiteral("___"));
    // An empty path means the root, which takes the name of the tree; memoryTree() calls it mem.
    EXPECT_EQ(mybaseItemName(*tree, QString()), QStringLiteral("mem"));
    MybaseExportInfo info;
    // Mixes valid and unusable values. Labels are trimmed, and blank or non-text ones are skipped.
    // An attachment counts as missing when it is an object without a file name, which holds for
    // the one with just a name and the one with null, giving 2; the bare number is ignored. An
    // empty note_file reads as absent.
    MybaseSidecar sidecar = *MybaseSidecar::parse(QStringLiteral(
        "{\"title\":\" Real title \",\"labels\":[\" a \",\"\",3,\"b\"],\"attachments\":[{\"file\":\"x\"},{\"name\":\"y\"},{\"file\":null},5],"
        "\"note_file\":\"\",\"created\":1700000000,\"modified\":\"2024-03-05T14:30:00Z\"}"));
    EXPECT_EQ(sidecar.labels, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(sidecar.missingAttachments, 2);
    EXPECT_FALSE(sidecar.noteFile.has_value());
    // A number is taken as seconds and stored as milliseconds, so 1700000000 is multiplied by
    // 1000; a text is read as an ISO time.
    EXPECT_EQ(sidecar.created, 1700000000000LL);
    EXPECT_EQ(sidecar.modified, QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::UTC).toMSecsSinceEpoch());
    // Valid JSON that is not an object gives an empty result, while broken JSON throws, so callers
    // have to handle both.
    EXPECT_FALSE(MybaseSidecar::parse(QStringLiteral("[1]")).has_value());
    EXPECT_THROW(MybaseSidecar::parse(QStringLiteral("{oops")), FormatError);
    info.sidecars.insert(QStringLiteral("Notes"), sidecar);
    // Once the info is attached to the tree, the trimmed sidecar title takes precedence over the
    // folder name.
    setMybaseInfo(tree, info);
    EXPECT_EQ(mybaseItemName(*tree, QStringLiteral("Notes")), QStringLiteral("Real title"));
}

} // namespace
} // namespace zd
