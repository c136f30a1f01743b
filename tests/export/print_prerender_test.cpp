/*
 * Checks the steps that turn blocks, drawings and page ink into images before printing, with fake
 * services in place of the real ones. The fakes note what they were asked and return small images
 * of distinct sizes, so a test can tell both how often a service was called and which answer ended
 * up under which key. Services have to be filled in before the pre-renderer is built from them.
 * The stroke tests follow ink from editor positions to page positions and on to the full sheet.
 * The last two render real page views and look at the resulting pixels.
 */
#include "export/print/print_prerender.h"
#include "print_test_support.h"

#include "core/editor/table_node.h"
#include "core/ink/ink_blob_codec.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <memory>
#include <stdexcept>

using namespace zd;
using folivane::AttributedText;
using folivane::DocumentNodePtr;
using folivane::ImageNode;
using folivane::ParagraphNode;

namespace {

// Encodes an image of one colour in memory. The tests recognise a result by its size, which is why
// the calls ask for different ones.
QByteArray prPng(int w, int h, QColor color = Qt::blue) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A resolver that records every reference it is asked for and answers from a table; a
// reference mapped to "throw" raises.
struct RecordingResolver {
    // Shared, so that the resolvers handed out and the test look at the same list.
    std::shared_ptr<QStringList> asked = std::make_shared<QStringList>();
    QHash<QString, QByteArray> answers;

    // The answers are copied at this moment, so they have to be inserted before the call; later
    // additions do not reach a resolver already handed out.
    PrintImageResolver resolver() const {
        auto log = asked;
        auto table = answers;
        // The lambda is not a coroutine itself but passes its captures by value to a static one.
        // The coroutine frame then owns log, table and reference and depends neither on the
        // closure nor on the caller's string.
        return [log, table](const QString &reference) { return answer(log, table, reference); };
    }
    static QCoro::Task<std::optional<QByteArray>> answer(std::shared_ptr<QStringList> log, QHash<QString, QByteArray> table,
                                                         QString reference) {
        // Noted before the outcome is decided, so references that fail or are unknown show up in
        // the list too.
        log->append(reference);
        // Inside a coroutine the exception is kept in the task and raised where the task is
        // awaited, not where the resolver is called.
        if (table.value(reference) == "throw")
            throw std::runtime_error("resolver down");
        if (!table.contains(reference))
            co_return std::nullopt;
        co_return table.value(reference);
    }
};

// The first point is exactly the position given and is also the topmost one, which lets the tests
// follow a stroke by points[0].
InkStroke prStroke(qint64 id, double x, double y) {
    InkStroke s;
    s.id = id;
    s.points.append(InkPoint::at(x, y));
    s.points.append(InkPoint::at(x + 10, y + 5));
    return s;
}

DocumentNodePtr diagram(const QString &id, const QString &text) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), QVariantMap{{QStringLiteral("blockType"), QStringLiteral("diagram")}});
}

} // namespace

TEST(PrintPreRender, ImagesAndCellImagesResolveOnceByTheirStoredReference) {
    RecordingResolver r;
    r.answers.insert(QStringLiteral("att://pic"), prPng(30, 20));
    r.answers.insert(QStringLiteral("att://cell1"), prPng(8, 8));
    r.answers.insert(QStringLiteral("https://x/y.png"), prPng(5, 5));
    r.answers.insert(QStringLiteral("att://bad"), "throw");
    auto tbl = std::make_shared<TableNode>(
        QStringLiteral("t"), std::vector<TableNode::Row>{{AttributedText(QStringLiteral("a")), AttributedText(QStringLiteral("b"))},
                                                           {AttributedText(QStringLiteral("c")), AttributedText(QStringLiteral("d"))}},
        QVariantMap{},
        QHash<QPair<int, int>, QString>{{{0, 0}, QStringLiteral("cell1")}, {{0, 1}, QStringLiteral("https://x/y.png")},
                                        {{1, 0}, QStringLiteral("bad")}, {{1, 1}, QStringLiteral("cell1")}});
    std::vector<DocumentNodePtr> nodes{std::make_shared<ImageNode>(QStringLiteral("i1"), QStringLiteral("att://pic")), tbl,
                                       std::make_shared<ImageNode>(QStringLiteral("i2"), QStringLiteral("att://pic")),
                                       std::make_shared<ImageNode>(QStringLiteral("i3"), QString())};
    PrintPreRenderServices services;
    services.imageResolver = r.resolver();
    const PrintPreRenderer pre(services);
    const auto images = test::wait(pre.preResolveImages(nodes));
    const QStringList expected{QStringLiteral("att://pic"), QStringLiteral("att://cell1"), QStringLiteral("https://x/y.png"),
                               QStringLiteral("att://bad")};
    EXPECT_EQ(*r.asked, expected) << "each reference once, in document order, the failing one does not stop the rest";
    // Four references were asked for, but the one that raised leaves no entry behind.
    ASSERT_EQ(images.size(), 3);
    EXPECT_EQ(images.value(QStringLiteral("att://pic")).size(), QSize(30, 20));
    EXPECT_EQ(images.value(QStringLiteral("cell1")).size(), QSize(8, 8)) << "cell images are kept under the id as stored";
    EXPECT_TRUE(images.contains(QStringLiteral("https://x/y.png")));
}

TEST(PrintPreRender, WithoutAResolverNothingIsFetched) {
    PrintPreRenderServices services;
    int inkCanvases = 0;
    // Capturing the local counter by reference works because test::wait finishes the task inside
    // this test. The check inside has to be an EXPECT, since ASSERT contains a plain return that a
    // coroutine does not allow.
    services.rasterizeInkCanvas = [&inkCanvases](InkCanvasAttrs, QList<InkStroke> strokes) -> QCoro::Task<QByteArray> {
        ++inkCanvases;
        EXPECT_TRUE(strokes.isEmpty());
        co_return prPng(20, 15, Qt::white);
    };
    const PrintPreRenderer pre(services);
    std::vector<DocumentNodePtr> nodes{
        std::make_shared<ImageNode>(QStringLiteral("i"), QStringLiteral("att://pic")),
        std::make_shared<ParagraphNode>(
            QStringLiteral("ink"), AttributedText(),
            QVariantMap{{QStringLiteral("qxBlockType"), QStringLiteral("ink_canvas")},
                        {QStringLiteral("qxInkCanvasAttrs"), QVariantMap{{QStringLiteral("strokeBlobId"), QStringLiteral("blob")}}}})};
    // The image and the page ink both need a resolver and come back empty. The canvas names a
    // stroke blob as well, but it is still drawn, with an empty list of strokes.
    EXPECT_TRUE(test::wait(pre.preResolveImages(nodes)).isEmpty());
    EXPECT_TRUE(test::wait(pre.decodePageInk(QStringLiteral("blob"), {})).isEmpty());
    const auto inks = test::wait(pre.preRenderInkCanvases(nodes));
    EXPECT_EQ(inkCanvases, 1) << "an ink canvas still prints its paper";
    EXPECT_EQ(inks.value(QStringLiteral("ink")).size(), QSize(20, 15));
}

TEST(PrintPreRender, SameDiagramIsRenderedOnce) {
    PrintPreRenderServices services;
    auto sources = std::make_shared<QStringList>();
    services.renderDiagram = [sources](QString source) -> QCoro::Task<PrintDiagramPng> {
        sources->append(source);
        PrintDiagramPng out;
        // For "graph none" the PNG stays empty, which stands for a diagram that could not be
        // drawn. It is asked for but gets no entry in the result.
        if (source != QLatin1String("graph none"))
            out.png = prPng(40, 20);
        // Graph A reports no scale, and the result must then carry 1.0.
        out.renderScale = source == QLatin1String("graph B") ? std::optional<double>(2.0) : std::nullopt;
        co_return out;
    };
    const PrintPreRenderer pre(services);
    // d1 equals d2 once the spaces and the zero-width space are stripped, so the two share one
    // rendering. d5 is empty after stripping and does not reach the service. The result is keyed
    // by the stripped source and not by the block id, which is how equal diagrams find the same
    // image.
    const auto diagrams = test::wait(pre.preRenderDiagrams(
        {diagram("d1", QStringLiteral("  graph A\u200B ")), diagram("d2", QStringLiteral("graph A")), diagram("d3", QStringLiteral("graph B")),
         diagram("d4", QStringLiteral("graph none")), diagram("d5", QStringLiteral("\u200B"))}));
    const QStringList expected{QStringLiteral("graph A"), QStringLiteral("graph B"), QStringLiteral("graph none")};
    EXPECT_EQ(*sources, expected);
    ASSERT_EQ(diagrams.size(), 2);
    EXPECT_DOUBLE_EQ(diagrams.value(QStringLiteral("graph A")).renderScale, 1.0);
    EXPECT_DOUBLE_EQ(diagrams.value(QStringLiteral("graph B")).renderScale, 2.0);
}

TEST(PrintPreRender, CanvasesAreDrawnOnTheChosenPaperWithEncodedAssetIds) {
    PrintPreRenderServices services;
    RecordingResolver r;
    // The slash of the asset id a/b is stored as %2F, so that it does not read as a path separator
    // in the reference.
    r.answers.insert(QStringLiteral("att://a%2Fb"), QByteArray("asset"));
    services.imageResolver = r.resolver();
    auto papers = std::make_shared<QStringList>();
    services.renderCanvas = [papers](QVariantMap, QString paper, PrintPreRenderServices::AssetLoader assets)
        -> QCoro::Task<std::optional<QByteArray>> {
        papers->append(paper);
        // The drawing service asks with the plain id; the loader it was given does the encoding
        // and adds the prefix.
        const auto bytes = co_await assets(QStringLiteral("a/b"));
        EXPECT_EQ(bytes, std::optional<QByteArray>("asset"));
        co_return prPng(16, 10);
    };
    const PrintPreRenderer pre(services);
    const QVariantMap meta{{QStringLiteral("qxBlockType"), QStringLiteral("canvas")},
                           {QStringLiteral("canvasData"), QVariantMap{{QStringLiteral("nodes"), QVariantList{1}}}}};
    const std::vector<DocumentNodePtr> nodes{std::make_shared<ParagraphNode>(QStringLiteral("c"), AttributedText(), meta)};
    // The flag decides the paper: false draws on white whatever colour is passed, true uses the
    // colour given. Both calls write to the same list, so their order fixes the expected one.
    EXPECT_EQ(test::wait(pre.preRenderCanvases(nodes, false, QStringLiteral("#F0E0D0"))).value(QStringLiteral("c")).size(), QSize(16, 10));
    test::wait(pre.preRenderCanvases(nodes, true, QStringLiteral("#F0E0D0")));
    const QStringList expected{QStringLiteral("#FFFFFF"), QStringLiteral("#F0E0D0")};
    EXPECT_EQ(*papers, expected);
}

TEST(PrintPreRender, PageInkDecodesThroughTheResolver) {
    RecordingResolver r;
    r.answers.insert(QStringLiteral("att://ink"), encodeStrokeBlob({prStroke(7, 1, 2)}));
    PrintPreRenderServices services;
    services.imageResolver = r.resolver();
    const PrintPreRenderer pre(services);
    // The anchors are not part of the blob. They are passed in beside it, keyed by stroke id, and
    // have to come out together with the decoded strokes.
    const auto ink = test::wait(pre.decodePageInk(QStringLiteral("ink"), {{7, PageInkAnchor{QStringLiteral("b"), 3}}}));
    ASSERT_EQ(ink.strokes.size(), 1);
    EXPECT_EQ(ink.strokes[0].id, 7);
    EXPECT_EQ(ink.pageInkAnchors.value(7).blockId, QStringLiteral("b"));
    // A blob that cannot be found gives empty ink and not an error.
    EXPECT_TRUE(test::wait(pre.decodePageInk(QStringLiteral("missing"), {})).isEmpty());
}

TEST(PrintPreRender, StrokesArePlacedByTheirBlockOrTheEditorPage) {
    PageInkExportData ink;
    // The last stroke has no points and therefore no position; it must not appear on either page.
    ink.strokes = {prStroke(1, 5, 900), prStroke(2, 5, 1150), prStroke(3, 5, 100), InkStroke{}};
    ink.pageInkAnchors.insert(1, PageInkAnchor{QStringLiteral("b1"), 12});
    const PrintBlockRects page0{{QStringLiteral("b1"), QRectF(0, 40, 100, 30)}};
    const PrintEditorPageGeometry editor{50, 1000};
    // Page 0: stroke 1 goes to its block's top + 12 whatever its editor position; stroke 3 is on
    // editor page 0 ((100 + 50) / 1000), stroke 2 on page 1.
    auto strokes = PrintPreRenderer::buildPageInkStrokesForPage(ink, 0, page0, editor);
    ASSERT_EQ(strokes.size(), 2);
    EXPECT_EQ(strokes[0].id, 1);
    // The anchor wins over the editor position: a stroke drawn at y 900 starts at 40 + 12 = 52 on
    // the printed page. Horizontally just the inset of 16 is added, 5 + 16 = 21.
    EXPECT_DOUBLE_EQ(strokes[0].points[0].y, 40 + 12);
    EXPECT_DOUBLE_EQ(strokes[0].points[0].x, 5 + 16);
    EXPECT_EQ(strokes[1].id, 3);
    // An unanchored stroke is shifted by the editor's top offset of 50 and back by the inset: 100
    // + 50 - 16 = 134.
    EXPECT_DOUBLE_EQ(strokes[1].points[0].y, 100 + 50 - 16);
    // Page 1 has no block b1: stroke 1 falls back to the editor page (0), so only stroke 2.
    strokes = PrintPreRenderer::buildPageInkStrokesForPage(ink, 1, PrintBlockRects{}, editor);
    ASSERT_EQ(strokes.size(), 1);
    EXPECT_EQ(strokes[0].id, 2);
    // 1150 + 50 = 1200 lies on editor page 1, so one page height comes off: 1200 - 1000 - 16 =
    // 184. Stroke 1, at 900 + 50 = 950, still belongs to page 0.
    EXPECT_DOUBLE_EQ(strokes[0].points[0].y, 1150 + 50 - 1000 - 16);
    // Without an editor page height only anchored strokes print.
    strokes = PrintPreRenderer::buildPageInkStrokesForPage(ink, 0, page0, PrintEditorPageGeometry{50, 0});
    // With a page height of zero there is no way to work out an editor page, so stroke 3 is left
    // out while stroke 1 keeps its place through its block.
    ASSERT_EQ(strokes.size(), 1);
    EXPECT_EQ(strokes[0].id, 1);
}

TEST(PrintPreRender, FullPageInkIsOnlyRasterisedForPagesWithStrokes) {
    PrintPreRenderServices services;
    auto calls = std::make_shared<std::vector<std::pair<QSizeF, double>>>();
    auto firstY = std::make_shared<std::vector<double>>();
    services.rasterizePageInk = [calls, firstY](QSizeF size, QList<InkStroke> strokes, double ratio)
        -> QCoro::Task<std::optional<QByteArray>> {
        calls->push_back({size, ratio});
        // Reading the first stroke and point without a check relies on the service being called
        // just for pages that have strokes.
        firstY->push_back(strokes.at(0).points.at(0).y);
        co_return QByteArray("png");
    };
    const PrintPreRenderer pre(services);
    PageInkExportData ink;
    ink.strokes = {prStroke(1, 5, 1150)};
    const PrintSettings settings(PaperSize::a4, PrintOrientation::portrait, PrintMargin::standard, std::nullopt);
    // The block rectangles are left empty, so the single stroke is placed by its editor position:
    // (1150 + 50) / 1000 puts it on page 1 of the three.
    const auto pngs = test::wait(pre.buildFullPageInkPngs(ink, 3, {}, PrintEditorPageGeometry{50, 1000}, settings));
    ASSERT_EQ(pngs.size(), 3u);
    EXPECT_FALSE(pngs[0]);
    EXPECT_EQ(pngs[1], std::optional<QByteArray>("png"));
    EXPECT_FALSE(pngs[2]);
    ASSERT_EQ(calls->size(), 1u);
    // The ink image covers the whole A4 sheet, 595.28 points or about 793.7 pixels wide, and not
    // just the area inside the margins.
    EXPECT_NEAR(calls->at(0).first.width(), 595.28 * 4 / 3, 0.5);
    EXPECT_DOUBLE_EQ(calls->at(0).second, 3.0);
    // Margins are in millimetres, hence 96 / 25.4. The sheet starts above the printable area, so
    // the top margin is added to the 184 pixels from the page top.
    const double topPx = settings.effectiveMargins().top * 96 / 25.4;
    EXPECT_DOUBLE_EQ(firstY->at(0), 1150 + 50 - 1000 - 16 + topPx);
    // Without ink the result is an empty list rather than three empty entries, so callers cannot
    // index it by page in that case.
    EXPECT_TRUE(test::wait(pre.buildFullPageInkPngs(PageInkExportData{}, 3, {}, PrintEditorPageGeometry{50, 1000}, settings)).empty());
}

TEST(PrintPreRender, PreviewsAreCapturedAtTwiceTheViewAndMissingPagesAreNamed) {
    const auto view = PrintDocumentRenderer(test::printInputs(
                                                {std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("Hello")))}, 300))
                          .build();
    // The missing page is skipped and not filled in: two PNGs come back for three views, and
    // pngs[1] belongs to page index 2. failedPages holds the index that was left out, counted from
    // zero.
    const auto captures = PrintPreRenderer::capturePagePreviews({view.get(), nullptr, view.get()});
    ASSERT_EQ(captures.pngs.size(), 2u);
    EXPECT_EQ(captures.failedPages, std::vector<int>{1});
    EXPECT_FALSE(captures.complete());
    const QImage image = PrintPreRenderer::decodeFirstFrame(captures.pngs[0]);
    EXPECT_EQ(image.width(), 600);
    EXPECT_EQ(image.height(), qRound(view->height() * 2));
    EXPECT_TRUE(PrintPreRenderer::capturePagePreviews({view.get()}).complete());
}

TEST(PrintPreRender, PageImagesHoldThePrintableAreaAndCutWhatPassesIt) {
    // A paragraph far taller than a 200 × 120 page, painted below a 40-pixel header.
    const auto view = PrintDocumentRenderer(test::printInputs({std::make_shared<ParagraphNode>(
                                                                  QStringLiteral("p"), AttributedText(QStringLiteral("word ").repeated(400)))},
                                                              200 - 32))
                          .build();
    // The view has to be taller than the page, or the fixed image height checked below would not
    // show that anything was cut.
    ASSERT_GT(view->height(), 120);
    // The painter works in page units. At scale 2 its 40 units cover the first 80 rows of the
    // image, so the pixel at (10, 10) lies well inside the red band.
    const PrintPreRenderer::PagePainter header = [](QPainter &p, const QRectF &area) {
        p.fillRect(QRectF(0, 0, area.width(), 40), Qt::red);
    };
    // The same view is used for both pages, so differences between the two images come from the
    // header alone.
    const auto captures = PrintPreRenderer::capturePages({view.get(), view.get()}, QSizeF(200, 120), 2, 40, header);
    ASSERT_EQ(captures.pngs.size(), 2u);
    const QImage first = PrintPreRenderer::decodeFirstFrame(captures.pngs[0]).convertToFormat(QImage::Format_RGB32);
    const QImage second = PrintPreRenderer::decodeFirstFrame(captures.pngs[1]).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(first.size(), QSize(400, 240));
    EXPECT_EQ(second.size(), QSize(400, 240));
    EXPECT_EQ(QColor(first.pixel(10, 10)), QColor(Qt::red)) << "page one shows the header";
    EXPECT_NE(QColor(second.pixel(10, 10)), QColor(Qt::red)) << "only page one";
    // Text starts below the header and the inset on page one, right at the inset on page two.
    auto firstInkRow = [](const QImage &image) {
        // Finds the topmost row with something other than paper or header. 40 image pixels at
        // either side are left out, and red is skipped so that the header does not count as text.
        // A page without text gives -1, which fails the lower bounds below.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 40; x < image.width() - 40; ++x)
                if (QColor(image.pixel(x, y)) != QColor(Qt::white) && QColor(image.pixel(x, y)) != QColor(Qt::red))
                    return y;
        return -1;
    };
    // In image pixels, text on page one may start at 2 * (40 + 16) = 112 or lower. On page two it
    // has to start between 32 and 112, which shows that no room was kept there for the header.
    EXPECT_GE(firstInkRow(first), 2 * (40 + 16));
    EXPECT_GE(firstInkRow(second), 2 * 16);
    EXPECT_LT(firstInkRow(second), 2 * (40 + 16));
}
