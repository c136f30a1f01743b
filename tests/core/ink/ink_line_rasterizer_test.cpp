// Line images: 48 grey rows, the reference height drawn 26 pixels high, 14 pixels of margin,
// ink black on white paper; nothing drawable gives no image.
#include "core/ink/ink_line_rasterizer.h"

#include "ink_writing_fixture.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zd;
using namespace zd::test;

namespace {

// The bounds are passed in and not worked out from the strokes, so a test can pair good strokes
// with unusable bounds, or the other way round.
InkLine lineWith(const QList<StrokeEntityPtr> &strokes, QRectF bounds) {
    InkLine line;
    line.strokes = strokes;
    line.bounds = bounds;
    line.typicalHeight = 20;
    return line;
}

// Rows lie one after another without padding. The cast reads the byte as 0 to 255; through a
// signed char, white would come out as -1.
int pixel(const InkLineImage &image, int x, int y) { return quint8(image.gray[y * image.width + x]); }

TEST(InkLineRasterizer, SinglePointIsADotInTheMiddleOfTheMargin) {
    const QList<InkLine> lines = segmentInkLines({inkStrokeOf({{40, 70}}, 1)});
    ASSERT_EQ(lines.size(), 1);
    const auto image = renderInkLineImage(lines[0], 0);
    ASSERT_TRUE(image);
    // A single point has no width, so only the two margins of 14 remain.
    EXPECT_EQ(image->width, 28);
    ASSERT_EQ(image->gray.size(), 28 * 48);
    // The dot of radius 0.85 centred at (14, 24) covers the corners of four pixels.
    EXPECT_LT(pixel(*image, 13, 23) + pixel(*image, 14, 23) + pixel(*image, 13, 24) + pixel(*image, 14, 24), 4 * 255 - 200);
    int inked = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 28; ++x)
            if (pixel(*image, x, y) < 255) {
                ++inked;
                // Smoothed edges may reach a little past the dot, but ink outside this 4 by 4
                // block would mean that it is off centre.
                EXPECT_TRUE(x >= 12 && x <= 15 && y >= 22 && y <= 25) << x << "," << y;
            }
    EXPECT_GT(inked, 0);
}

TEST(InkLineRasterizer, ReferenceHeightSetsTheScale) {
    // A diagonal 52 by 52 drawn with a reference of 52: scale 0.5, so 26 pixels of ink
    // from (14, 11) to (40, 37) in an image 26 + 28 wide.
    const StrokeEntityPtr diagonal = inkStrokeOf({{100, 100}, {152, 152}}, 1);
    const auto image = renderInkLineImage(lineWith({diagonal}, QRectF(100, 100, 52, 52)), 52);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 54);
    // (27, 24) is the middle of the ink, and the next two pixels lie two steps in from its ends.
    // The three white ones after them are away from the diagonal and would catch a flipped or
    // shifted image.
    EXPECT_LT(pixel(*image, 27, 24), 100);
    EXPECT_LT(pixel(*image, 16, 13), 100);
    EXPECT_LT(pixel(*image, 38, 35), 100);
    EXPECT_EQ(pixel(*image, 27, 5), 255);
    EXPECT_EQ(pixel(*image, 5, 24), 255);
    EXPECT_EQ(pixel(*image, 50, 24), 255);
    // Without a reference the line's own height is used: 26 / 52 again.
    const auto own = renderInkLineImage(lineWith({diagonal}, QRectF(100, 100, 52, 52)), 0);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->gray, image->gray);
    // A flat line without a reference keeps scale 1: 100 pixels of ink on row 24.
    const auto flat = renderInkLineImage(lineWith({inkStrokeOf({{0, 5}, {100, 5}}, 2)}, QRectF(0, 5, 100, 0)), 0);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->width, 128);
    for (int x = 16; x <= 112; x += 8) {
        EXPECT_LT(pixel(*flat, x, 24), 100) << x;
        EXPECT_EQ(pixel(*flat, x, 20), 255) << x;
    }
}

TEST(InkLineRasterizer, VeryLongLineShrinksToTheWidestImage) {
    const StrokeEntityPtr rule = inkStrokeOf({{0, 0}, {100000, 10}}, 1);
    // A reference of 20 gives a scale of 1.3, which would need about 130000 pixels, so the width
    // is held at 3200. The line must still come out dark in the middle, although its scale has
    // dropped to about 0.03.
    const auto image = renderInkLineImage(lineWith({rule}, QRectF(0, 0, 100000, 10)), 20);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3200);
    EXPECT_EQ(image->gray.size(), 3200 * 48);
    EXPECT_LT(pixel(*image, 1600, 24), 100);
}

TEST(InkLineRasterizer, NothingDrawableGivesNoImage) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const StrokeEntityPtr good = inkStrokeOf({{0, 0}, {10, 10}}, 1);
    // Neither point has two finite coordinates, so nothing of this stroke can be placed. It counts
    // as nothing to draw on its own, but must not spoil a good stroke in the same line.
    const StrokeEntityPtr broken = inkStrokeOf({{nan, 0}, {inf, 10}}, 2);
    const struct {
        const char *name;
        InkLine line;
    } cases[] = {
        {"no strokes", lineWith({}, QRectF(0, 0, 10, 10))},
        {"bounds at infinity", lineWith({good}, QRectF(0, 0, inf, 10))},
        {"bounds not a number", lineWith({good}, QRectF(nan, 0, 10, 10))},
        {"only unusable points", lineWith({broken, inkStrokeOf({}, 3)}, QRectF(0, 0, 10, 10))},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(renderInkLineImage(c.line, 20)) << c.name;
    // Points that cannot be mapped are skipped, the rest still draw.
    EXPECT_TRUE(renderInkLineImage(lineWith({broken, good}, QRectF(0, 0, 10, 10)), 20));
}

TEST(InkLineRasterizer, ReferenceHeightIsTheMedianUsableLineHeight) {
    const double inf = std::numeric_limits<double>::infinity();
    const auto withHeight = [](double h) { return lineWith({}, QRectF(0, 0, 10, h)); };
    // 0 stands for no reference, and the renderer then falls back to the line's own height.
    EXPECT_EQ(inkLineReferenceHeight({}), 0);
    EXPECT_EQ(inkLineReferenceHeight({withHeight(0), withHeight(inf)}), 0);
    EXPECT_EQ(inkLineReferenceHeight({withHeight(30), withHeight(0), withHeight(10), withHeight(inf), withHeight(20)}), 20);
    // With an even number of heights the upper of the middle two is taken, here 30, and not their
    // mean of 20.
    EXPECT_EQ(inkLineReferenceHeight({withHeight(30), withHeight(10)}), 30);
}

TEST(InkLineRasterizer, RendersOnAWorker) {
    QList<StrokeEntityPtr> strokes;
    quint64 id = 1;
    addWord(strokes, id, 0, 100, 5);
    const QList<InkLine> lines = segmentInkLines(strokes);
    ASSERT_EQ(lines.size(), 1);
    const double reference = inkLineReferenceHeight(lines);
    const std::optional<InkLineImage> image = wait(rasterizeInkLine(lines[0], reference));
    ASSERT_TRUE(image);
    // A height of 20 drawn 26 high scales the word by 26 / 20. The two margins add 28, and the sum
    // is rounded up to whole pixels.
    EXPECT_EQ(image->width, int(std::ceil(wordWidth(5) * 26 / 20 + 28)));
    // The worker must give the same pixels as the direct call, and likewise no image for a line
    // without strokes.
    EXPECT_EQ(image->gray, renderInkLineImage(lines[0], reference)->gray);
    EXPECT_FALSE(wait(rasterizeInkLine(lineWith({}, QRectF()), reference)));
}

} // namespace
