/*
 * Runs whole page generations with fake ink services and checks what comes back. One test lets a
 * slow blob lookup hold the first run open, so that a second request meets a run in progress, then
 * follows an anchored stroke to the page that holds its block. The other uses estimated image
 * heights to pass the page limit and compares the pages laid out with those captured. The second
 * request has to be waited for before the first, or it would find nothing running.
 */
#include "export/print/print_page_generation.h"

#include "core/editor/table_node.h"
#include "core/ink/ink_blob_codec.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <cmath>
#include <memory>

using namespace zd;
using folivane::AttributedText;
using folivane::DocumentNodePtr;
using folivane::ParagraphNode;

namespace {

// The pause keeps the first generation suspended while the test makes its second request. The blob
// is taken by value because the coroutine still needs it after the caller's arguments are gone.
QCoro::Task<std::optional<QByteArray>> slowInk(QByteArray blob) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    co_return blob;
}

std::vector<DocumentNodePtr> genDocument(int paragraphs) {
    std::vector<DocumentNodePtr> nodes;
    for (int i = 0; i < paragraphs; ++i)
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i),
                                                        AttributedText(QStringLiteral("Paragraph %1 ").arg(i).repeated(20))));
    return nodes;
}

InkStroke genStroke(qint64 id) {
    InkStroke s;
    s.id = id;
    s.points.append(InkPoint::at(3, 500));
    s.points.append(InkPoint::at(30, 520));
    return s;
}

} // namespace

TEST(PrintPageGeneration, BuildsCapturesAndPlacesInkOnThePageOfItsBlock) {
    const QByteArray blob = encodeStrokeBlob({genStroke(9)});
    PrintPreRenderServices services;
    services.imageResolver = [blob](const QString &reference) -> QCoro::Task<std::optional<QByteArray>> {
        return slowInk(reference == QLatin1String("att://ink") ? blob : QByteArray());
    };
    auto inkPages = std::make_shared<int>(0);
    // The count sits behind a shared pointer, so copies of this callable add to the same integer.
    services.rasterizePageInk = [inkPages](QSizeF, QList<InkStroke> strokes, double) -> QCoro::Task<std::optional<QByteArray>> {
        ++*inkPages;
        co_return QByteArray::number(strokes.size());
    };
    PrintPageGenerator generator(services);
    PrintGenerationInputs in;
    in.nodes = genDocument(60);
    in.headerHeight = 80;
    in.includePageInk = true;
    in.pageInkBlobId = QStringLiteral("ink");
    in.pageInkAnchors.insert(9, PageInkAnchor{QStringLiteral("p59"), 4});
    in.editor = {50, 0}; // only anchored strokes print

    // A QCoro task runs at once up to its first real suspension, so the flag is already set before
    // anything waits.
    auto running = generator.generatePages(in);
    EXPECT_TRUE(generator.isGenerating());
    EXPECT_EQ(test::wait(generator.generatePages(in)), std::nullopt) << "a second request while one runs is ignored";
    const std::optional<PrintGeneratedPages> result = test::wait(std::move(running));
    EXPECT_FALSE(generator.isGenerating());
    ASSERT_TRUE(result);
    ASSERT_GT(result->pageCount(), 1);
    EXPECT_EQ(size_t(result->pageCount()), result->pages.size());
    EXPECT_EQ(result->previews.pngs.size(), size_t(result->pageCount()));
    EXPECT_TRUE(result->previews.complete());
    // Points become pixels by 96 / 72 = 4 / 3; the previews then hold two image pixels per layout
    // pixel, rounded up.
    const QSizeF area = in.settings.contentSize() * 4.0 / 3.0;
    EXPECT_EQ(PrintPreRenderer::decodeFirstFrame(result->previews.pngs[0]).size(),
              QSize(int(std::ceil(area.width() * 2)), int(std::ceil(area.height() * 2))));
    ASSERT_EQ(result->pageInkPngs.size(), size_t(result->pageCount()));
    // The stroke follows its block to the last page and nowhere else.
    const int last = result->pageCount() - 1;
    EXPECT_TRUE(result->blockRects[size_t(last)].contains(QStringLiteral("p59")));
    for (int i = 0; i < result->pageCount(); ++i)
        EXPECT_EQ(result->pageInkPngs[size_t(i)].has_value(), i == last) << i;
    EXPECT_EQ(*inkPages, 1);
    // Page one's rectangles sit below the header and the inset.
    ASSERT_TRUE(result->blockRects[0].contains(QStringLiteral("p0")));
    EXPECT_DOUBLE_EQ(result->blockRects[0].value(QStringLiteral("p0")).top(), 16 + 80);
    EXPECT_FALSE(result->truncated());
}

TEST(PrintPageGeneration, PagesPastAHundredAreNotBuilt) {
    PrintPageGenerator generator(PrintPreRenderServices{});
    PrintGenerationInputs in;
    // Images are estimated at 200 pixels: four to a page of 898, so 440 of them fill 110 pages.
    for (int i = 0; i < 440; ++i)
        in.nodes.push_back(std::make_shared<folivane::ImageNode>(QStringLiteral("i%1").arg(i), QString()));
    const auto result = test::wait(generator.generatePages(in));
    ASSERT_TRUE(result);
    // The layout keeps 440 / 4 = 110 pages, while the count and the previews stop at 100.
    EXPECT_EQ(result->pages.size(), 110u);
    EXPECT_EQ(result->pageCount(), 100);
    EXPECT_EQ(result->previews.pngs.size(), 100u);
    EXPECT_TRUE(result->truncated());
}
