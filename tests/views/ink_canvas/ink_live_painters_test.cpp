// The live stroke and eraser cursor painters: the stroke being drawn shows as the finished
// stroke would, also when painted piece by piece as it grows; the eraser's circle follows
// the pointer.
#include "views/ink_canvas/ink_live_painters.h"

#include "views/ink_canvas/ink_entity_painters.h"

#include "support/image_difference.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// A new QImage holds uninitialised memory, so the fill is needed before pixels are compared. The
// tests also use this image as the picture of nothing painted.
QImage liveBlank() {
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Counts a pixel once if it has any alpha at all. The result sets the scale for the tolerated
// difference between two pictures.
int paintedPixels(const QImage &image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

} // namespace

// One run of the growing stroke. The night flag goes to the live painter only, so night runs skip
// the comparison with paintInkStroke, which is called without such a flag.
struct GrowingCase {
    InkTool tool;
    quint32 color;
    bool night;
};

class LiveStroke : public testing::TestWithParam<GrowingCase> {};

// Grows one stroke by a point at a time and paints it through the cache after every point. At
// every tenth point the result is held against an uncached painter, and that one against the
// finished stroke's painter by day.
TEST_P(LiveStroke, PaintedPieceByPieceShowsTheWholeStroke) {
    InkActiveStrokeNotifier notifier;
    // The cache lives through the whole loop, as the segments it has frozen are to be reused when
    // the next point arrives.
    InkLiveStrokeCache cache;
    const ActiveStrokePainter painter(&notifier, {10, 5}, GetParam().night, &cache);
    InkStroke s;
    s.id = 5;
    s.tool = GetParam().tool;
    s.color = GetParam().color;
    s.width = 6;
    for (int i = 0; i < 60; ++i) {
        // With the offset of (10, 5) the wave covers x 30 to 266 and y 45 to 165, so it stays
        // inside the 300 by 200 image.
        InkPoint p = InkPoint::at(20 + i * 4, 100 + 60 * std::sin(i / 6.0));
        p.pressure = 0.3 + 0.6 * std::abs(std::sin(i / 4.0));
        s.points.append(p);
        notifier.setValue(s);
        // A blank image for every point means that each paint has to show the whole stroke, not
        // just what was added.
        QImage live = liveBlank();
        {
            QPainter p(&live);
            painter.paint(p, {300, 200});
        }
        if (i % 10 != 9)
            continue;
        // Without a cache the painter paints the whole stroke through the stroke painter.
        const ActiveStrokePainter uncached(&notifier, {10, 5}, GetParam().night);
        QImage direct = liveBlank();
        {
            QPainter p(&direct);
            uncached.paint(p, {300, 200});
        }
        if (!GetParam().night) {
            QImage reference = liveBlank();
            QPainter p(&reference);
            p.translate(10, 5);
            paintInkStroke(p, s);
            // Ends the painter before the image is compared, as the blocks around the other
            // painters do.
            p.end();
            EXPECT_EQ(reference, direct);
        }
        const test::ImageDifference d = test::imageDifference(live, direct, 8);
        if (qEnvironmentVariableIsSet("ZD_INK_DUMP") && i == 29) {
            live.save(QStringLiteral("/tmp/ink2_live_%1.png").arg(int(GetParam().tool)));
            direct.save(QStringLiteral("/tmp/ink2_direct_%1.png").arg(int(GetParam().tool)));
        }
        // Up to 2 % of the painted pixels may differ: with 5,000 painted, 100 may.
        EXPECT_LE(d.pixels, paintedPixels(direct) / 50) << "after point " << i << ", worst " << d.largest;
        if (GetParam().tool != InkTool::pencil) {
            // Settled segments are rasterised in batches; the tail stays short.
            if (i >= 20) {
                EXPECT_GT(cache.frozenSegments(), 0);
            }
            // With i + 1 points there are i segments. At i = 19 this asks for at least 3 frozen
            // ones and at i = 59 for at least 43, while at i = 9 it holds with none.
            EXPECT_LT(i - 1 - cache.frozenSegments(), 16);
        }
    }
}

// The translucent pen is there because pieces that overlap would come out darker where they meet,
// which an opaque colour hides.
INSTANTIATE_TEST_SUITE_P(Tools, LiveStroke,
                         testing::Values(GrowingCase{InkTool::pen, 0xFF102030, false},
                                         GrowingCase{InkTool::pen, 0x80102030, false},
                                         GrowingCase{InkTool::marker, 0xFFFFC000, false},
                                         GrowingCase{InkTool::highlighter, 0xFF00C0FF, true},
                                         GrowingCase{InkTool::pencil, 0xFF303030, false}));

TEST(LiveStroke, AnotherStrokeStartsAfresh) {
    InkActiveStrokeNotifier notifier;
    InkLiveStrokeCache cache;
    const ActiveStrokePainter painter(&notifier, {}, false, &cache);
    InkStroke s;
    s.id = 1;
    s.width = 4;
    for (int i = 0; i < 10; ++i)
        s.points.append(InkPoint::at(10 + i * 10, 50));
    notifier.setValue(s);
    QImage first = liveBlank();
    {
        QPainter p(&first);
        painter.paint(p, {300, 200});
    }
    // Only the id and the height change, while the point count and width stay as they were, so
    // segments frozen for the first stroke must be dropped rather than reused.
    s.id = 2;
    for (InkPoint &p : s.points)
        p.y = 150;
    notifier.setValue(s);
    QImage second = liveBlank();
    {
        QPainter p(&second);
        painter.paint(p, {300, 200});
    }
    EXPECT_EQ(qAlpha(second.pixel(50, 50)), 0);
    EXPECT_EQ(qAlpha(second.pixel(50, 150)), 255);
    // An empty value means that no stroke is being drawn, and the cached one must not show either.
    notifier.setValue(std::nullopt);
    QImage none = liveBlank();
    {
        QPainter p(&none);
        painter.paint(p, {300, 200});
    }
    EXPECT_EQ(none, liveBlank());
}

TEST(EraserCursor, FollowsThePointerPlusTheOrigin) {
    InkPointerPositionNotifier position;
    const EraserCursorPainter painter(&position, Qt::black, {20, 10});
    // The painter is built once and reads the notifier at each paint, so every call shows the
    // position set last.
    auto render = [&] {
        QImage image = liveBlank();
        QPainter p(&image);
        painter.paint(p, {300, 200});
        p.end();
        return image;
    };
    EXPECT_EQ(render(), liveBlank());
    position.setValue(QPointF(100, 50));
    const QImage shown = render();
    // The pointer at (100, 50) plus the origin (20, 10) gives (120, 60). An alpha of 8 % is 20.4,
    // so 19 to 21 pass.
    EXPECT_NEAR(qAlpha(shown.pixel(120, 60)), 255 * 0.08, 1.5);                // the fill at the centre
    EXPECT_GT(qAlpha(shown.pixel(120 + 12, 60)), qAlpha(shown.pixel(120, 60))); // the ring
    // The ring is met 12 pixels from the centre, and 16 pixels out nothing is painted.
    EXPECT_EQ(qAlpha(shown.pixel(120 + 16, 60)), 0);
    position.setValue(std::nullopt);
    EXPECT_EQ(render(), liveBlank());
    // A new colour asks for a repaint, while a painter with the same notifier, colour and origin
    // does not.
    EXPECT_TRUE(painter.shouldRepaint(EraserCursorPainter(&position, Qt::white, {20, 10})));
    EXPECT_FALSE(painter.shouldRepaint(EraserCursorPainter(&position, Qt::black, {20, 10})));
}
