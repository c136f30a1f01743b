#include "views/thumbnail_render/thumbnail_document_renderer.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace zd;

namespace {

Json paragraphBlock(const std::string &text) {
    return Json{{"type", "paragraph"}, {"content", Json{{"text", text}}}};
}

ThumbnailRenderInputs inputsWith(const std::vector<std::pair<std::string, Json>> &blocks) {
    ThumbnailRenderInputs in;
    in.title = QStringLiteral("Title");
    for (const auto &[id, block] : blocks) {
        in.rootIds.push_back(id);
        in.blocks[id] = block;
    }
    return in;
}

} // namespace

TEST(ThumbnailDocumentRenderer, HeadingSitsAboveParagraphOnThePage) {
    ThumbnailRenderInputs in = inputsWith({{"h", Json{{"type", "heading"}, {"attrs", {{"level", 1}}}, {"content", {{"text", "Head"}}}}},
                                           {"p", paragraphBlock("Body text")}});
    ThumbnailDocumentRenderer renderer(std::move(in));
    const QHash<QString, QRectF> rects = renderer.blockRects();
    ASSERT_TRUE(rects.contains(QStringLiteral("block:h")));
    ASSERT_TRUE(rects.contains(QStringLiteral("block:p")));
    const QRectF h = rects.value(QStringLiteral("block:h"));
    const QRectF p = rects.value(QStringLiteral("block:p"));
    EXPECT_LT(h.bottom(), p.top());
    // A paragraph after an h1 sits the heading's space after below it: 0.5 × 15.4 px.
    EXPECT_NEAR(p.top() - h.bottom(), 7.7, 0.01);
    EXPECT_NEAR(h.left(), 14, 0.01);
    EXPECT_NEAR(h.width(), 300 - 28, 0.01);
}

TEST(ThumbnailDocumentRenderer, StaticPageHasThePageSizeAndPaperColour) {
    ThumbnailRenderInputs in = inputsWith({{"p", paragraphBlock("Body")}});
    in.paperColor = QColor(0x12, 0x34, 0x56);
    ThumbnailDocumentRenderer renderer(std::move(in));
    EXPECT_EQ(renderer.paperColorText(), QStringLiteral("#123456"));
    const QImage image = renderer.renderToImage(1);
    ASSERT_EQ(image.size(), QSize(300, 400));
    EXPECT_EQ(image.pixelColor(5, 395).rgb(), QColor(0x12, 0x34, 0x56).rgb());
}
