// HTML from browsers and office programs: merged-cell scan, conversion and the paste.
#include "clipboard_fixture.h"

#include "core/clipboard/html_paste_handler.h"
#include "core/clipboard/html_to_markdown.h"
#include "core/clipboard/paste_detection.h"

using namespace zd;
using namespace zd::test;

namespace {

TEST(HtmlMergedCells, ScanPlacesCellsAfterSpans) {
    using R = MergedRegion;
    // A region is first row, first column, last row, last column, counted from zero with both ends
    // included, so colspan 3 at the start is 0, 0, 0, 2. In the rowspan case A fills column 0 of
    // both rows, which moves C to column 1 and its span to columns 1 to 2. A colspan of 80 is cut
    // to 50 and ends at column 49. The outer list has one entry per table, and a table without
    // merged cells keeps an empty one so that later tables stay at their index.
    const struct {
        const char *name;
        const char *html;
        std::vector<std::vector<R>> want;
    } cases[] = {
        {"no table", "<p>plain</p>", {}},
        {"colspan 3 in the first row", "<table><tr><td colspan=3>A</td></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
         {{R{0, 0, 0, 2}}}},
        {"rowspan pushes the next row's first cell",
         "<table><tr><td rowspan=2>A</td><td>B</td></tr><tr><td colspan='2'>C</td></tr></table>",
         {{R{0, 0, 1, 0}, R{1, 1, 1, 2}}}},
        {"spans are clamped to 50, junk counts as 1",
         "<table><tr><td colspan=\"80\">A</td><td colspan=0>B</td><td colspan=x>C</td></tr></table>", {{R{0, 0, 0, 49}}}},
        {"rows without a table element are one table", "<tr><td colspan=2>A</td></tr>", {{R{0, 0, 0, 1}}}},
        {"second table keeps its place", "<table><tr><td>x</td></tr></table><TABLE><TR><TD COLSPAN=2>y</TD></TR></TABLE>",
         {{}, {R{0, 0, 0, 1}}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HtmlPasteHandler::extractMergedCellsFromHtml(QString::fromUtf8(c.html)), c.want) << c.name;
}

TEST(HtmlToMarkdown, CommonStructures) {
    // Each pair also pins down a detail: the title, style and script contents vanish, a space in
    // an address becomes %20, and a nested list is indented by two spaces. A cell with colspan 2
    // is followed by an empty cell so the row still has both columns, and a pipe inside a cell is
    // escaped because it would otherwise start a new one. Inside a code block a br turns into a
    // line break.
    const struct {
        const char *html;
        const char *want;
    } cases[] = {
        {"<html><head><title>t</title><style>p{}</style></head><body><h2>Title</h2><p>Hello <b>bold</b> and <a href=\"https://x.org/a b\">link</a></p></body></html>",
         "## Title\n\nHello **bold** and [link](https://x.org/a%20b)"},
        {"<ul><li>one</li><li>two<ol><li>inner</li></ol></li></ul>", "- one\n- two\n  1. inner"},
        {"<table><tr><th>H1</th><th>H2</th></tr><tr><td colspan=2>wide | cell</td></tr></table>",
         "| H1 | H2 |\n|---|---|\n| wide \\| cell |  |"},
        {"<pre><code class=\"language-cpp\">int a;<br>int b;</code></pre>", "```cpp\nint a;\nint b;\n```"},
        {"<p>x</p><script>alert(1)</script><blockquote><p>quoted</p></blockquote><hr>", "x\n\n> quoted\n\n---"},
        {"<a href=\"https://x.org\"><img src=\"https://x.org/i.png\" alt=\"pic\"></a>", "[![pic](https://x.org/i.png)](https://x.org)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(convertHtmlToMarkdownForPaste(QString::fromUtf8(c.html)), QString::fromUtf8(c.want)) << c.html;
    // The input is the converter's result for the last case above; the link around the image is
    // dropped and the image kept.
    EXPECT_EQ(HtmlPasteHandler::unwrapLinkedImagesInMarkdown(QStringLiteral("[![pic](https://x.org/i.png)](https://x.org)")),
              QStringLiteral("![pic](https://x.org/i.png)"));
}

TEST(PasteDetection, MarkdownSignsAndFormulas) {
    EXPECT_TRUE(looksLikeMarkdownForPaste(QStringLiteral("# Heading\n- item")));
    // Bold text alone is not enough, even over two lines, and neither is a single line with both
    // bold text and a link.
    EXPECT_FALSE(looksLikeMarkdownForPaste(QStringLiteral("a **b** c\nplain line")));
    EXPECT_FALSE(looksLikeMarkdownForPaste(QStringLiteral("long line with **bold** and [a](b)")));
    // The same two signs as in the first check, a heading and a list item, do not count in a text
    // of only seven characters.
    EXPECT_FALSE(looksLikeMarkdownForPaste(QStringLiteral("# H\n- i")));
    // A pair of lines holding just $$ is enough without any other sign, even with spaces around
    // the second one.
    EXPECT_TRUE(looksLikeMarkdownForPaste(QStringLiteral("x\n$$\ny\n $$ ")));
    EXPECT_EQ(soleDisplayMathLatex(QStringLiteral("$$x^2$$")), QStringLiteral("x^2"));
    // The formula must be the whole text, so two formulas side by side give no result, and nor do
    // delimiters with nothing or only spaces between them.
    EXPECT_EQ(soleDisplayMathLatex(QStringLiteral("$$a$$ $$b$$")), std::nullopt);
    EXPECT_EQ(soleDisplayMathLatex(QStringLiteral("\\[\\frac{1}{2}\\]")), QStringLiteral("\\frac{1}{2}"));
    EXPECT_EQ(soleDisplayMathLatex(QStringLiteral("$$$$")), std::nullopt);
    EXPECT_EQ(soleDisplayMathLatex(QStringLiteral("$$   $$")), std::nullopt);
}

class HtmlPasteTest : public ClipboardFixture {};

TEST_F(HtmlPasteTest, BrowserHtmlBecomesBlocks) {
    open({QString()});
    caret(QStringLiteral("p0"), 0);
    const QByteArray htmlText =
        "<meta charset='utf-8'><h1>Report</h1><p>See <a href=\"https://example.org\">the site</a>.</p>"
        "<ul><li>alpha</li><li>beta</li></ul><ol><li>first</li></ol>"
        "<table><tr><td colspan=2>Merged</td></tr><tr><td>c</td><td>d</td></tr></table>"
        "<p><img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"dot\"></p>";
    // The plain flavour differs from the HTML, so the blocks checked below can only have come from
    // the HTML.
    clip.set({{QStringLiteral("text/plain"), QByteArray("Report ...")}, {QStringLiteral("text/html"), htmlText}});
    ops.handleCtrlVPaste();
    EXPECT_EQ(ops.lastPasteHandler(), QStringLiteral("HtmlPaste"));
    const QString s = shapes();
    EXPECT_TRUE(s.contains(QStringLiteral("\"Report\""))) << s.toStdString();
    EXPECT_TRUE(s.contains(QStringLiteral("link(https://example.org)"))) << s.toStdString();
    EXPECT_TRUE(s.contains(QStringLiteral("list.unordered indent=0 \"alpha\""))) << s.toStdString();
    EXPECT_TRUE(s.contains(QStringLiteral("list.ordered indent=0 \"first\""))) << s.toStdString();
    // The merged cell covers two columns; its text sits in the first and the second stays as an
    // empty cell, while the span itself is kept as mergedCells.
    EXPECT_TRUE(s.contains(QStringLiteral("table [\"Merged\" | \"\" / \"c\" | \"d\"]"))) << s.toStdString();
    EXPECT_TRUE(s.contains(QStringLiteral("mergedCells"))) << s.toStdString();
    // The embedded image went into the note's attachments, not into a file.
    EXPECT_EQ(vault.imports, 1);
    EXPECT_TRUE(s.contains(QStringLiteral("att://noteA-imported_img_1.png"))) << s.toStdString();
}

TEST_F(HtmlPasteTest, WrapperOnlyHtmlIsLeftToText) {
    open({QString()});
    caret(QStringLiteral("p0"), 0);
    clip.set({{QStringLiteral("text/plain"), QByteArray("plain words")},
              {QStringLiteral("text/html"), QByteArray("<div><p>plain words</p></div>")}});
    ops.handleCtrlVPaste();
    // An empty handler name means the plain-text fallback did the insertion. The div and p add no
    // structure beyond the words themselves, so the HTML handler lets the payload pass.
    EXPECT_TRUE(ops.lastPasteHandler().isEmpty());
    EXPECT_EQ(textOf(QStringLiteral("p0")), QStringLiteral("plain words"));
}

TEST_F(HtmlPasteTest, Utf16HtmlWithByteOrderMark) {
    open({QString()});
    caret(QStringLiteral("p0"), 0);
    // The umlaut and the sharp s would come out wrong if the bytes were decoded as anything but
    // UTF-16.
    const QString htmlText = QStringLiteral("<h2>Grüße</h2><ul><li>eins</li></ul>");
    // FF FE marks little-endian order. The text is appended in the machine's own byte order, two
    // bytes per unit, so the mark is true on a little-endian machine.
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char *>(htmlText.utf16()), htmlText.size() * 2);
    // The text flavour is a lone x, so finding the heading proves that the HTML was decoded and
    // used.
    clip.set({{QStringLiteral("text/plain"), QByteArray("x")}, {QStringLiteral("text/html"), utf16}});
    ops.handleCtrlVPaste();
    EXPECT_TRUE(shapes().contains(QStringLiteral("\"Grüße\""))) << shapes().toStdString();
}

} // namespace
