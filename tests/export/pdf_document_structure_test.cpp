// The document structure appended to a written PDF: the outline nests headings by level and
// points at their pages, link areas keep their web and mail addresses (no other scheme), the
// information names title, author and creator, and bytes that are no PDF of Qt's writer are
// refused. The marks come from elements painted by the page flow, as the renderer records
// them; poppler reads the result back.
#include "export/renderers/pdf_document_structure.h"
#include "export/renderers/pdf_page_flow.h"
#include "export/renderers/pdf_semantic_renderer.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-toc.h>

#include <QBuffer>
#include <QFile>
#include <QFontInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#include <nlohmann/json.hpp>

namespace zd {
namespace {

struct Heading {
    int level;
    const char *title;
};

// One element per heading or link, each a block 300 pt tall (two per A4 page) that writes its
// text and records its mark where it painted.
struct Fixture {
    std::vector<Heading> headings;
    std::vector<QString> links;
};

// Paints the fixture through the real page flow and returns the finished PDF bytes, while marks
// collects what the elements record. Headings come before links, and each element takes a block of
// its own.
QByteArray paintFlow(const Fixture &fixture, PdfMarks &marks) {
    std::vector<PdfElementRef> elements;
    for (const Heading &h : fixture.headings) {
        const QString title = QString::fromUtf8(h.title);
        const int level = h.level;
        // The title and level are captured by value because the callback runs in paintTo, after
        // this loop has ended. A4 less its margins leaves 842 - 144 = 698 pt, which holds two
        // blocks of 300 but not a third.
        elements.push_back(std::make_shared<PdfFixedBox>(300, [title, level](PdfFlowContext &ctx, const QRectF &r) {
            // Without a painter nothing is drawn and no mark is recorded, so a pass that doesn't
            // paint can't add a heading twice.
            if (!ctx.painter) return;
            ctx.painter->drawText(r.topLeft() + QPointF(0, 20), title);
            if (ctx.marks) ctx.marks->outline.push_back(PdfOutlineMark{level, title, ctx.page, r.top()});
        }));
    }
    for (const QString &url : fixture.links) {
        elements.push_back(std::make_shared<PdfFixedBox>(300, [url](PdfFlowContext &ctx, const QRectF &r) {
            if (!ctx.painter) return;
            // The text is drawn inside the same rectangle that is recorded as the link area, which
            // lets the link test check that the two still match in the file.
            const QRectF area(r.left(), r.top(), 200, 30);
            ctx.painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("LinkText"));
            if (ctx.marks) ctx.marks->links.push_back(PdfLinkMark{ctx.page, area, url});
        }));
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in an inner scope, so the PDF is complete before the buffer is read.
        QPdfWriter writer(&buffer);
        // The writer's own margins are zero; those of the flow are then the only ones, and the
        // recorded positions are measured from the page corner.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        PdfPageFlow flow(QSizeF(595, 842), PdfPageFlow::Margins{72, 72, 72, 72}, std::move(elements));
        flow.paintTo(writer, &marks);
    }
    return buffer.data();
}

struct Tool {
    QString out;
    // The value stays at -1 when the tool gave no result, so a check for exit code 0 also catches
    // a tool that isn't installed.
    int exitCode = -1;
};

Tool runTool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    // This is false both when the program can't be started and when it takes more than 30 seconds.
    // The destructor of QProcess then kills a process that still runs.
    if (!p.waitForFinished(30000)) return {};
    return {QString::fromUtf8(p.readAllStandardOutput()), p.exitCode()};
}

class PdfDocumentStructureTest : public ::testing::Test {
protected:
    QString save(const QByteArray &bytes) {
        // The counter gives every saved file of a test its own name, so a later save doesn't
        // overwrite a file that is still needed. The directory goes away with the fixture.
        const QString path = m_dir.filePath(QStringLiteral("out%1.pdf").arg(++m_count));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed when f goes out of scope, so the bytes are on disk before the caller
        // passes the path to a tool.
        f.write(bytes);
        return path;
    }
    QTemporaryDir m_dir;
    int m_count = 0;
};

// "title[child child]" for every item, from poppler's outline.
std::string tree(const poppler::toc_item *item) {
    // The passed item itself isn't written, only what lies below it, so a call with the root
    // starts at the top level. A heading B under A gives "A[B]", and siblings are separated by a
    // space.
    std::string out;
    for (const poppler::toc_item *child : item->children()) {
        if (!out.empty()) out += ' ';
        // Poppler returns the bytes without a closing zero, so the string is built from the range.
        const auto utf8 = child->title().to_utf8();
        out += std::string(utf8.begin(), utf8.end());
        if (!child->children().empty()) out += '[' + tree(child) + ']';
    }
    return out;
}

TEST_F(PdfDocumentStructureTest, OutlineNestsHeadingsByLevelAndPointsAtTheirPages) {
    struct Case {
        const char *name;
        std::vector<Heading> headings;
        std::string tree;
    };
    // In the second case B at level 3 goes directly under A. C at level 2 then closes B and
    // becomes its sibling, and D goes under C. In the third case A and B have no heading above
    // them, so they stand at the top although their level is 2.
    const std::vector<Case> cases{
        {"levels in order", {{1, "A"}, {2, "B"}, {3, "C"}, {2, "D"}, {1, "E"}}, "A[B[C] D] E"},
        {"a skipped level nests under the nearest higher one", {{1, "A"}, {3, "B"}, {2, "C"}, {3, "D"}}, "A[B C[D]]"},
        {"opening below the top level", {{2, "A"}, {2, "B"}, {1, "C"}, {2, "D"}}, "A B C[D]"},
        {"any script", {{1, "山间的雾"}, {2, "Überblick"}}, "山间的雾[Überblick]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfMarks marks;
        const QByteArray pdf = paintFlow(Fixture{c.headings, {}}, marks);
        ASSERT_EQ(marks.outline.size(), c.headings.size()) << "painting recorded every heading";
        const auto done = pdfWithDocumentStructure(pdf, PdfDocumentInfo{"T", "A", "C"}, marks);
        ASSERT_TRUE(done);
        // Poppler reads from the given buffer without copying it. The result in done is declared
        // first and so outlives the document.
        std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(done->constData(), int(done->size())));
        ASSERT_TRUE(doc);
        // The caller owns the outline, and a null pointer means that the file has none.
        std::unique_ptr<poppler::toc> toc(doc->create_toc());
        ASSERT_TRUE(toc) << "the file has an outline";
        EXPECT_EQ(tree(toc->root()), c.tree);

        // Two headings per page: the n-th heading's destination is page n / 2 + 1.
        const Tool html = runTool(QStringLiteral("pdftohtml"), {QStringLiteral("-xml"), QStringLiteral("-i"),
                                                                QStringLiteral("-stdout"), save(*done)});
        ASSERT_EQ(html.exitCode, 0);
        for (size_t i = 0; i < c.headings.size(); ++i) {
            // The title is escaped, so a character with a meaning in patterns is still matched
            // literally.
            const QRegularExpression item(QStringLiteral("<item page=\"(\\d+)\"[^>]*>%1</item>")
                                              .arg(QRegularExpression::escape(QString::fromUtf8(c.headings[i].title))));
            const auto m = item.match(html.out);
            ASSERT_TRUE(m.hasMatch()) << c.headings[i].title << "\n" << html.out.toStdString();
            // Poppler's tools count pages from one: headings 0 and 1 are on page 1, 2 and 3 on
            // page 2, and 4 on page 3.
            EXPECT_EQ(m.captured(1).toInt(), int(i / 2 + 1)) << c.headings[i].title;
        }
    }
}

TEST_F(PdfDocumentStructureTest, LinksKeepWebAndMailAddressesOnly) {
    // Refused and accepted addresses are mixed, so a filter that stops at the first refusal, or
    // pairs an address with the wrong area, shows up in the page numbers below.
    const std::vector<QString> links{
        QStringLiteral("https://example.org/a?b=1"),   QStringLiteral("javascript:alert(1)"),
        QStringLiteral("http://example.org/x"),        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("mailto:ada@example.org"),      QStringLiteral("zodozad://note/42"),
        QStringLiteral("HTTPS://EXAMPLE.ORG/UP"),      QStringLiteral("https://例え.jp/パス"),
    };
    PdfMarks marks;
    const QByteArray pdf = paintFlow(Fixture{{}, links}, marks);
    // All eight marks are recorded while painting; the schemes are filtered only when the
    // structure is written.
    ASSERT_EQ(marks.links.size(), links.size());
    const auto done = pdfWithDocumentStructure(pdf, PdfDocumentInfo{"T", "A", "C"}, marks);
    ASSERT_TRUE(done);
    const QString path = save(*done);
    const Tool urls = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-url"), path});
    ASSERT_EQ(urls.exitCode, 0);
    QStringList found;
    for (const QString &line : urls.out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList cols = line.simplified().split(' ');
        // The table of pdfinfo has the columns page, type and address. The test on the second
        // column skips the heading line. The addresses are compared in encoded form, with the host
        // in punycode and the path with percent signs, so they contain no space and always fill
        // one column.
        if (cols.size() == 3 && cols[1] == QLatin1String("Annotation")) found << cols[0] + ' ' + cols[2];
    }
    // Two links per page, in page order; scheme and host as a URL reader writes them.
    EXPECT_EQ(found.join('\n').toStdString(),
              QStringList({"1 https://example.org/a?b=1", "2 http://example.org/x", "3 mailto:ada@example.org",
                           "4 https://example.org/UP", "4 https://xn--r8jz45g.jp/%E3%83%91%E3%82%B9"})
                  .join('\n')
                  .toStdString());

    // The link area covers the text painted under it.
    const Tool html = runTool(QStringLiteral("pdftohtml"),
                              {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-stdout"), path});
    // The word under the area must come out as the text of the link. An area turned upside down or
    // shifted would leave the address in the file but not on this word.
    EXPECT_TRUE(html.out.contains(QStringLiteral("<a href=\"https://example.org/a?b=1\">LinkText</a>")))
        << html.out.toStdString();
}

TEST_F(PdfDocumentStructureTest, InformationNamesTitleAuthorAndCreatorAndKeepsThePages) {
    PdfMarks marks;
    // Three headings and one link make four blocks, so the file has two pages, and that count must
    // survive the appended structure.
    const QByteArray pdf = paintFlow(Fixture{{{1, "A"}, {1, "B"}, {1, "C"}}, {QStringLiteral("https://a.example")}}, marks);
    // Parentheses and the backslash have a meaning in PDF strings, and the ideographs don't fit
    // its single-byte encoding, so this title fails if it is written without escaping or in the
    // wrong encoding.
    const PdfDocumentInfo info{QString::fromUtf8("田野笔记 (draft) \\ 1"), QStringLiteral("Zodozad Erire"),
                               QStringLiteral("Zodozad Erire Export")};
    const auto done = pdfWithDocumentStructure(pdf, info, marks);
    ASSERT_TRUE(done);
    const Tool out = runTool(QStringLiteral("pdfinfo"), {save(*done)});
    ASSERT_EQ(out.exitCode, 0);
    // The line break belongs to the expected text: it makes sure that nothing follows the value.
    EXPECT_TRUE(out.out.contains(QString::fromUtf8("Title:           田野笔记 (draft) \\ 1\n"))) << out.out.toStdString();
    EXPECT_TRUE(out.out.contains(QStringLiteral("Author:          Zodozad Erire\n")));
    EXPECT_TRUE(out.out.contains(QStringLiteral("Creator:         Zodozad Erire Export\n")));
    EXPECT_TRUE(out.out.contains(QStringLiteral("Pages:           2\n")));
    EXPECT_TRUE(out.out.contains(QStringLiteral("Page size:       595 x 842 pts (A4)")));
}

TEST_F(PdfDocumentStructureTest, MarksOnMissingPagesAreLeftOutAndDamagedFilesRefused) {
    PdfMarks marks;
    const QByteArray pdf = paintFlow(Fixture{{{1, "Only"}}, {}}, marks);
    // The document has a single page, so neither page 7 nor page -1 exists. Such marks are skipped
    // without failing the whole file, since a valid document matters more than one entry.
    marks.outline.push_back(PdfOutlineMark{1, QStringLiteral("Beyond"), 7, 0});
    marks.links.push_back(PdfLinkMark{-1, QRectF(0, 0, 10, 10), QStringLiteral("https://x.example")});
    const auto done = pdfWithDocumentStructure(pdf, PdfDocumentInfo{"T", "A", "C"}, marks);
    ASSERT_TRUE(done);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(done->constData(), int(done->size())));
    ASSERT_TRUE(doc);
    std::unique_ptr<poppler::toc> toc(doc->create_toc());
    ASSERT_TRUE(toc);
    EXPECT_EQ(tree(toc->root()), "Only");

    // The last occurrence is taken because a PDF is read from its end, and a file with appended
    // parts has more than one.
    const qsizetype xref = pdf.lastIndexOf("startxref");
    // The word startxref and its line break take 10 bytes, so xref + 10 is the first digit of the
    // table's offset. The misspelt names have the same length as the right ones; the offsets in
    // the table stay correct, and the missing catalog is the only damage. QByteArray(pdf) makes a
    // copy because replace changes the array in place.
    const std::vector<std::pair<const char *, QByteArray>> damaged{
        {"empty", QByteArray()},
        {"no trailer", pdf.left(xref)},
        {"start of the table points elsewhere", QByteArray(pdf).replace(xref + 10, 3, "999")},
        {"no catalog", QByteArray(pdf).replace("/Type /Catalog", "/Type /Catalag").replace("/Pages 3 0 R", "/Pagez 3 0 R")},
        {"text", QByteArray("hello startxref 4\n%%EOF")},
    };
    for (const auto &[name, bytes] : damaged)
        EXPECT_FALSE(pdfWithDocumentStructure(bytes, PdfDocumentInfo{"T", "A", "C"}, marks)) << name;
}

TEST_F(PdfDocumentStructureTest, TextOfCjkIdeographsIsExtractedAsWritten) {
    // Ideographs whose glyphs CJK fonts share with radicals, and others that share none.
    const QString text = QString::fromUtf8("一人大山水火日月食馬魚鳥黑言門雨 漢字的雾 abc");
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point, so the size of the page doesn't push
        // the text at (50, 100) out of view.
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 12));
        // Qt silently takes another font when the named one is missing. The check stops the test
        // there, because a different font might not show the shared glyphs at all.
        ASSERT_TRUE(QFontInfo(painter.font()).family().contains(QStringLiteral("CJK"))) << "the CJK font is installed";
        painter.drawText(QPointF(50, 100), text);
    }
    // Empty marks are valid input: the structure is written without an outline or links, and the
    // text must still be right.
    const auto done = pdfWithDocumentStructure(buffer.data(), PdfDocumentInfo{"T", "A", "C"}, PdfMarks{});
    ASSERT_TRUE(done);
    const Tool out = runTool(QStringLiteral("pdftotext"), {save(*done), QStringLiteral("-")});
    ASSERT_EQ(out.exitCode, 0);
    // The comparison is by bytes, as the ideograph U+4E00 and the radical U+2F00 look the same but
    // have different codes. Trimming removes the line break and the form feed that pdftotext adds
    // at the end.
    EXPECT_EQ(out.out.trimmed().toStdString(), text.toStdString());
}

// Two notes through the renderer: each note's headings nest under its own, point at the page
// they are on in the whole file (the second note starts on a later page), and its links keep
// their addresses.
ExportBlock exportBlock(ExportBlockType type, const QString &text, Json attrs = Json::object(),
                        QList<ExportSpan> spans = {}) {
    // The counter lives as long as the program, so blocks of different notes never share an id.
    static int counter = 0;
    ExportBlock b;
    b.id = QStringLiteral("s%1").arg(++counter);
    b.type = type;
    b.run.text = text;
    b.run.spans = std::move(spans);
    b.attrs = OwnedJson(std::move(attrs));
    return b;
}

ExportDocument outlinedNote(const QString &title, int fillerParagraphs) {
    ExportDocument d;
    d.noteId = title;
    d.metadata.title = title;
    // The span from 5 to 9 covers the word "more" in the paragraph below, and the one from 0 to 4
    // covers "Evil". Offsets count from the start of the block's text, so changing a sentence
    // means changing its span.
    ExportSpan link{ExportSpanType::link, 5, 9, std::nullopt};
    link.data = OwnedJson(Json{{"url", "https://example.org/" + title.toStdString()}});
    ExportSpan script{ExportSpanType::link, 0, 4, std::nullopt};
    script.data = OwnedJson(Json{{"url", "javascript:alert(1)"}});
    d.blocks = {exportBlock(ExportBlockType::heading, title + QStringLiteral(" one"), {{"level", 1}}),
                exportBlock(ExportBlockType::paragraph, QStringLiteral("Read more here today."), Json::object(), {link})};
    // The filler pushes the second heading onto a later page. With 0 the whole note is short
    // enough for one page.
    for (int i = 0; i < fillerParagraphs; ++i)
        d.blocks.push_back(exportBlock(ExportBlockType::paragraph,
                                       QStringLiteral("Filler paragraph %1 with enough words to take a few lines of "
                                                      "the page so that the note runs over several pages.")
                                           .arg(i)));
    d.blocks.push_back(exportBlock(ExportBlockType::heading, title + QStringLiteral(" two"), {{"level", 2}}));
    d.blocks.push_back(exportBlock(ExportBlockType::paragraph, QStringLiteral("Evil link"), Json::object(), {script}));
    return d;
}

TEST_F(PdfDocumentStructureTest, RendererWritesTheOutlineAndLinksOfEveryNote) {
    PdfSemanticRenderer renderer;
    ExportContext::Inputs in;
    in.noteIds = QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")};
    in.format = ExportFormat::pdf;
    const ExportContext context{std::move(in)};
    // The documents are temporaries in the call, and they live until the end of the full
    // expression. The wait must stay in that same expression; a task kept for later would refer to
    // documents that are gone.
    const auto artifact =
        test::wait(renderer.renderBatch({outlinedNote(QStringLiteral("Alpha"), 60), outlinedNote(QStringLiteral("Beta"), 0)},
                                        context),
                   std::chrono::seconds(60));
    ASSERT_TRUE(artifact);
    ASSERT_TRUE(artifact->bytes);
    const QByteArray &pdf = *artifact->bytes;
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(pdf.constData(), int(pdf.size())));
    ASSERT_TRUE(doc);
    const int pages = doc->pages();
    // The first note needs at least two pages and the second starts on a new one, so fewer than
    // three would mean that the page checks below prove nothing.
    ASSERT_GE(pages, 3) << "the first note runs over pages";
    std::unique_ptr<poppler::toc> toc(doc->create_toc());
    ASSERT_TRUE(toc);
    // The second note's level 1 heading closes the first note's branch, so notes stand side by
    // side at the top.
    EXPECT_EQ(tree(toc->root()), "Alpha one[Alpha two] Beta one[Beta two]");

    const QString path = save(pdf);
    const Tool html = runTool(QStringLiteral("pdftohtml"),
                              {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-stdout"), path});
    const auto pageOf = [&](const QString &title) {
        const auto m = QRegularExpression(QStringLiteral("<item page=\"(\\d+)\"[^>]*>%1</item>").arg(title)).match(html.out);
        // A title that isn't found gives -1, which fails every comparison below: even the one
        // between two lookups then compares -1 with 0.
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    EXPECT_EQ(pageOf(QStringLiteral("Alpha one")), 1);
    EXPECT_GT(pageOf(QStringLiteral("Alpha two")), 1);
    EXPECT_EQ(pageOf(QStringLiteral("Beta one")), pageOf(QStringLiteral("Alpha two")) + 1) << "each note from a fresh page";
    // The second note has no filler, so its last heading must be on the last page of the file.
    // This would fail if its pages were counted from its own start.
    EXPECT_EQ(pageOf(QStringLiteral("Beta two")), pages);

    const Tool urls = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-url"), path});
    QStringList found;
    for (const QString &line : urls.out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList cols = line.simplified().split(' ');
        if (cols.size() == 3 && cols[1] == QLatin1String("Annotation")) found << cols[0] + ' ' + cols[2];
    }
    // Each note has two link spans but only one address arrives; the script links are dropped. The
    // second note's link carries the page number in the whole file.
    EXPECT_EQ(found.join(',').toStdString(),
              QStringLiteral("1 https://example.org/Alpha,%1 https://example.org/Beta").arg(pages).toStdString());
    const Tool info = runTool(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.out.contains(QStringLiteral("Author:          Zodozad Erire\n")));
    EXPECT_TRUE(info.out.contains(QStringLiteral("Creator:         Zodozad Erire Export\n")));
}

TEST(PdfLinkAllowed, OnlyWebAndMailSchemes) {
    // The scheme is compared without regard to case, and spaces around the address are ignored. A
    // web scheme without a host and mailto without a recipient are refused, as are relative and
    // empty addresses, which have no scheme at all.
    const std::vector<std::pair<const char *, bool>> cases{
        {"https://example.org", true}, {"http://example.org/p", true}, {"mailto:a@b.org", true},
        {"HtTpS://example.org", true}, {" https://example.org ", true}, {"https://", false},
        {"mailto:", false},            {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
        {"ftp://example.org", false},  {"data:text/html,x", false},    {"/relative/path", false},
        {"", false},                   {"zodozad://note/1", false},
    };
    for (const auto &[url, allowed] : cases) EXPECT_EQ(pdfLinkAllowed(QString::fromUtf8(url)), allowed) << url;
}

} // namespace
} // namespace zd
