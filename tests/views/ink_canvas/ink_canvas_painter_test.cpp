// The canvas painter: tiles of a rectangle, the tile cache's least-recently-used order and
// colour mode, tiled painting equal to direct painting, and layers composited whole.
#include "views/ink_canvas/ink_canvas_painter.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// A straight stroke of two points, 8 wide, opaque black unless told otherwise. Strokes share id 1
// by default; pass different ids where a look depends on them, as the pencil grain does.
InkStroke dash(QPointF from, QPointF to, int layer = 0, quint32 color = 0xFF000000, qint64 id = 1,
               InkTool tool = InkTool::pen) {
    InkStroke s;
    s.id = id;
    s.layerId = layer;
    s.tool = tool;
    s.width = 8;
    s.color = color;
    s.points = {InkPoint::at(from.x(), from.y()), InkPoint::at(to.x(), to.y())};
    return s;
}

// The image starts transparent, so a pixel's alpha tells whether ink reached it; the paper colour
// given to the painter does not fill it. The painter gets its size in canvas units: 512 pixels at
// scale 0.1 are 5120 units.
QImage render(const InkCanvasPainter &painter, QSize size, double scale = 1) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(scale, scale);
    painter.paint(p, QSizeF(size) / scale);
    return image;
}

// QImage::cacheKey() tells a reused tile from one recorded again, even if both look alike. take()
// leaves the tile in the cache but marks it as used; going from the oldest key to the newest moves
// each to the end in turn, so the order is the same afterwards.
QList<qint64> tileImageKeys(InkTileCache &cache) {
    QList<qint64> keys;
    for (const TileKey &k : cache.keys())
        keys << cache.take(k)->image.cacheKey();
    return keys;
}

} // namespace

TEST(InkTileCache, TilesOfARectangle) {
    using Keys = QList<TileKey>;
    // Tiles are 1024 units wide and the far edge is exclusive: a rectangle ending at exactly 1024
    // stays in tile 0, while one ending at 1024.5 also needs tile 1.
    EXPECT_EQ(InkTileCache::tilesIntersecting({0, 0, 1024, 1024}), Keys({{0, 0}}));
    EXPECT_EQ(InkTileCache::tilesIntersecting({0, 0, 1024.5, 10}), Keys({{0, 0}, {1, 0}}));
    // Negative coordinates round down, so -1 lies in tile -1 and not in tile 0. The list runs row
    // by row.
    EXPECT_EQ(InkTileCache::tilesIntersecting(QRectF(QPointF(-1, -1), QPointF(1, 1))),
              Keys({{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}));
    EXPECT_TRUE(InkTileCache::tilesIntersecting({0, 0, 0, 10}).isEmpty());
    // A NaN side gives no tiles at all, so no loop ever runs on it.
    EXPECT_TRUE(InkTileCache::tilesIntersecting({0, 0, qQNaN(), 10}).isEmpty());
    EXPECT_TRUE(InkTileCache::tilesIntersecting({0, 0, 1e15, 1e15}).isEmpty()); // too many to list
}

TEST(InkTileCache, KeepsTheSixteenMostRecentlyUsed) {
    InkTileCache cache;
    // Of columns 0 to 19 the first four drop out, leaving 4 to 19.
    for (int c = 0; c < 20; ++c)
        cache.put(c, 0, {});
    EXPECT_EQ(cache.size(), 16);
    EXPECT_FALSE(cache.contains({3, 0}));
    EXPECT_TRUE(cache.contains({4, 0}));
    // Taking tile 4 makes it the newest, so the next put pushes out tile 5 in its place.
    ASSERT_TRUE(cache.take({4, 0}));
    cache.put(20, 0, {});
    EXPECT_TRUE(cache.contains({4, 0}));
    EXPECT_FALSE(cache.contains({5, 0}));
    // Covers x from 4106 to 4126, which lies inside column 4 alone (4096 to 5120).
    cache.invalidateRect({4 * 1024.0 + 10, 10, 20, 20});
    EXPECT_FALSE(cache.contains({4, 0}));
    cache.invalidateRect(QRectF(0, 0, 0, 0)); // the bounds of a stroke without points
    EXPECT_EQ(cache.size(), 15);
    // Far too large to list tile by tile. Here that must mean "everything": taking the empty list
    // of tilesIntersecting() at its word would leave stale tiles behind.
    cache.invalidateRect({-1e300, -1e300, 2e300, 2e300});
    EXPECT_FALSE(cache.isNotEmpty());
}

TEST(InkTileCache, ColourModeChangeClearsOnce) {
    InkTileCache cache;
    cache.syncColorMode(false);
    cache.put(0, 0, {});
    // Setting the mode it already has must keep the tiles, since painting the same frame again
    // relies on them. Only a real change clears them.
    cache.syncColorMode(false);
    EXPECT_TRUE(cache.isNotEmpty());
    cache.syncColorMode(true);
    EXPECT_FALSE(cache.isNotEmpty());
}

TEST(InkCanvasPainter, StrokeBoundsArePaddedPointBoxes) {
    EXPECT_EQ(InkCanvasPainter::strokeBoundsOf(InkStroke()), QRectF(0, 0, 0, 0));
    const InkStroke s = dash({10, 20}, {30, 25});
    // The points span 10 to 30 and 20 to 25; a stroke 8 wide gets 10 units of padding on every
    // side.
    EXPECT_EQ(InkCanvasPainter::strokeBoundsOf(s), QRectF(QPointF(0, 10), QPointF(40, 35)));
    InkStroke broken = s;
    // A single NaN coordinate makes the whole bounds empty, the same as for a stroke without
    // points, so no NaN gets on into tile arithmetic.
    broken.points[1].x = qQNaN();
    EXPECT_EQ(InkCanvasPainter::strokeBoundsOf(broken), QRectF(0, 0, 0, 0));
}

TEST(InkCanvasPainter, TiledPaintingShowsWhatDirectPaintingShows) {
    QList<InkStroke> strokes;
    // The strokes run along y 1000 to 1040, over the tile edge at 1024, and those in the middle
    // also cross the edge at x 1024. The colour step adds up to at most 195, 117 and 39 per
    // channel at i = 39, so nothing carries over and alpha stays 255. Every third stroke is a
    // pencil, whose grain would show a seam.
    for (int i = 0; i < 40; ++i)
        strokes << dash({i * 50.0, 1000.0 + i}, {i * 50.0 + 90, 1040.0 - i}, 0, 0xFF000000 + quint32(i * 0x050301), i,
                        i % 3 == 0 ? InkTool::pencil : InkTool::pen);
    const InkCanvasPainter direct(strokes, {2000, 2000}, Qt::white);
    InkTileCache cache;
    InkCanvasPainter::Options options;
    // The painter only borrows the cache, which therefore has to outlive it.
    options.tileCache = &cache;
    const InkCanvasPainter tiled(strokes, {2000, 2000}, Qt::white, options);
    const QImage a = render(direct, {2000, 1200}), b = render(tiled, {2000, 1200});
    int worst = 0;
    // Only the band that holds the strokes is compared. Drawing through tile images may round
    // differently, hence the tolerance of 2 levels.
    for (int y = 950; y < 1100; ++y)
        for (int x = 0; x < 2000; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q))});
        }
    EXPECT_LE(worst, 2);
    EXPECT_EQ(cache.size(), 4); // 2 × 2 tiles of the 2000 × 1200 area
}

TEST(InkCanvasPainter, TwentyVisibleTilesLeaveTheSixteenLastRecorded) {
    InkTileCache cache;
    InkCanvasPainter::Options options;
    options.tileCache = &cache;
    // 5120 × 4096 units make 5 columns and 4 rows, 20 tiles for 16 places. The image reaches down
    // to 4100 units, yet no fifth row is recorded.
    const InkCanvasPainter painter({dash({10, 10}, {5000, 4000})}, {5120, 4096}, Qt::white, options);
    render(painter, {512, 410}, 0.1);
    ASSERT_EQ(cache.size(), 16);
    const QList<TileKey> keys = cache.keys();
    EXPECT_EQ(keys.first(), (TileKey{4, 0})); // the first row's first four fell out
    EXPECT_EQ(keys.last(), (TileKey{4, 3}));
}

TEST(InkCanvasPainter, SameFrameTwiceRecordsNothingNewAndNightRecordsAnew) {
    InkTileCache cache;
    InkCanvasPainter::Options options;
    options.tileCache = &cache;
    const QList<InkStroke> strokes{dash({100, 100}, {1900, 1900})};
    const InkCanvasPainter day(strokes, {2048, 2048}, Qt::white, options);
    // The image covers 8192 units at this scale, but only the canvas of 2 × 2 tiles is recorded.
    render(day, {2048, 2048}, 0.25);
    const QList<qint64> first = tileImageKeys(cache);
    ASSERT_EQ(first.size(), 4);
    const QImage dayImage = render(day, {2048, 2048}, 0.25);
    // Equal keys show that the second frame drew the stored tiles and recorded none.
    EXPECT_EQ(tileImageKeys(cache), first);

    options.nightInk = true;
    // Same cache, other colour mode: the day tiles have to go, or night would show black ink.
    const InkCanvasPainter nightPainter(strokes, {2048, 2048}, Qt::white, options);
    const QImage nightImage = render(nightPainter, {2048, 2048}, 0.25);
    const QList<qint64> second = tileImageKeys(cache);
    ASSERT_EQ(second.size(), 4);
    for (qint64 k : second)
        EXPECT_FALSE(first.contains(k));
    // Pixel 250 at scale 0.25 is canvas point (1000, 1000), on the diagonal stroke.
    EXPECT_EQ(dayImage.pixel(250, 250), 0xFF000000u);
    EXPECT_EQ(nightImage.pixel(250, 250), 0xFFFFFFFFu);
}

TEST(InkCanvasPainter, TranslucentLayerIsCompositedWhole) {
    InkCanvasPainter::Options options;
    options.layerOrder = {0, 1};
    // Layer 0 has no entry and is painted opaque.
    options.layerOpacity = {{1, 0.5}};
    const QList<InkStroke> strokes{dash({20, 50}, {180, 50}, 1), dash({100, 10}, {100, 90}, 1),
                                   dash({20, 20}, {60, 20}, 0), dash({20, 80}, {60, 80}, 7)};
    const QImage image = render(InkCanvasPainter(strokes, {200, 100}, Qt::white, options), {200, 100});
    const int single = qAlpha(image.pixel(150, 50));
    EXPECT_NEAR(single, 128, 1);
    // The two strokes of layer 1 cross here. Half opacity applied to each stroke would give about
    // 191; applied to the finished layer it stays at 128.
    EXPECT_EQ(qAlpha(image.pixel(100, 50)), single); // the overlap is no darker
    EXPECT_EQ(qAlpha(image.pixel(40, 20)), 255);      // the opaque layer
    EXPECT_EQ(qAlpha(image.pixel(40, 80)), 0);        // layer 7 is not in the order
}

TEST(InkCanvasPainter, OpacityOfALayerOutsideTheOrderIsNoTransparency) {
    InkCanvasPainter::Options options;
    options.layerOrder = {0};
    // The 0.5 belongs to a layer outside the order and the NaN counts as opaque, so neither calls
    // for compositing by layer.
    options.layerOpacity = {{3, 0.5}, {0, qQNaN()}};
    const InkCanvasPainter painter({dash({20, 50}, {180, 50}, 0), dash({20, 80}, {60, 80}, 3)}, {200, 100}, Qt::white,
                                   options);
    EXPECT_FALSE(painter.hasAnyTransparency());
    const QImage image = render(painter, {200, 100});
    EXPECT_EQ(qAlpha(image.pixel(100, 50)), 255);
    // Without transparency the order leaves nothing out: layer 3 is painted although it is not
    // listed, unlike layer 7 in the test above.
    EXPECT_EQ(qAlpha(image.pixel(40, 80)), 255);
}

TEST(InkCanvasPainter, LayerOpacitiesAreClamped) {
    InkCanvasPainter::Options options;
    options.layerOrder = {0, 1, 2};
    // 1.7 becomes 1 and -0.2 becomes 0, so layer 0 shows in full and layer 1 vanishes. Layer 2 has
    // no strokes.
    options.layerOpacity = {{0, 1.7}, {1, -0.2}, {2, 0.5}};
    const InkCanvasPainter painter({dash({20, 20}, {180, 20}, 0), dash({20, 50}, {180, 50}, 1)}, {200, 100},
                                   Qt::white, options);
    ASSERT_TRUE(painter.hasAnyTransparency());
    const QImage image = render(painter, {200, 100});
    EXPECT_EQ(qAlpha(image.pixel(100, 20)), 255);
    EXPECT_EQ(qAlpha(image.pixel(100, 50)), 0);
}

TEST(InkCanvasPainter, ExtrasLieUnderTheStrokesAndTheOriginMovesEverything) {
    InkCanvasPainter::Options options;
    options.extraEntities = {std::make_shared<ShapeFillEntity>(9, 0, 0xFFFF0000,
                                                               QList<QPointF>{{0, 0}, {100, 0}, {100, 100}, {0, 100}})};
    // Moves strokes and extras alike: pixel (100, 50) shows canvas point (50, 50), and pixel 20
    // lies at -30, outside the square.
    options.originOffset = {50, 0};
    const InkCanvasPainter painter({dash({0, 50}, {100, 50})}, {200, 100}, Qt::white, options);
    const QImage image = render(painter, {200, 100});
    EXPECT_EQ(image.pixel(100, 50), 0xFF000000u); // the stroke over the fill
    EXPECT_EQ(image.pixel(100, 20), 0xFFFF0000u);
    EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0); // left of the moved origin
}

TEST(InkCanvasPainter, RepaintsOnlyWhenSomethingDiffers) {
    const QList<InkStroke> strokes{dash({0, 0}, {1, 1})};
    InkCanvasPainter::Options options;
    options.layerOrder = {0, 1};
    options.layerOpacity = {{1, 0.5}};
    const InkCanvasPainter a(strokes, {10, 10}, Qt::white, options);
    EXPECT_FALSE(InkCanvasPainter(strokes, {10, 10}, Qt::white, options).shouldRepaint(a));
    QList<InkStroke> equalButNew = strokes;
    // The list was still shared, so detach() copies it: equal strokes in new storage. That alone
    // asks for a repaint, which means the strokes are compared by identity and not one by one.
    // Callers should pass the same list on while nothing has changed.
    equalButNew.detach();
    EXPECT_TRUE(InkCanvasPainter(equalButNew, {10, 10}, Qt::white, options).shouldRepaint(a));
    EXPECT_TRUE(InkCanvasPainter(strokes, {10, 10}, Qt::black, options).shouldRepaint(a));
    auto changed = options;
    changed.layerOpacity = {{1, 0.6}};
    EXPECT_TRUE(InkCanvasPainter(strokes, {10, 10}, Qt::white, changed).shouldRepaint(a));
    // Started again from the original options, so that each check differs in one field only.
    changed = options;
    changed.layerOrder = {1, 0};
    EXPECT_TRUE(InkCanvasPainter(strokes, {10, 10}, Qt::white, changed).shouldRepaint(a));
    changed = options;
    changed.visibleRect = QRectF(0, 0, 5, 5);
    EXPECT_TRUE(InkCanvasPainter(strokes, {10, 10}, Qt::white, changed).shouldRepaint(a));
}

TEST(InkCanvasPainter, OuterEmbedHeight) {
    InkCanvasAttrs fixed;
    // With a fixed page the embed height is kept within 200 to 1600; the default and NaN both give
    // 400.
    EXPECT_EQ(inkCanvasOuterEmbedHeight(fixed), 400);
    fixed.embedHeight = 100;
    EXPECT_EQ(inkCanvasOuterEmbedHeight(fixed), 200);
    fixed.embedHeight = 5000;
    EXPECT_EQ(inkCanvasOuterEmbedHeight(fixed), 1600);
    fixed.embedHeight = qQNaN();
    EXPECT_EQ(inkCanvasOuterEmbedHeight(fixed), 400);
    InkCanvasAttrs automatic;
    // In "auto" mode the canvas height counts instead of the embed height, with a cap of its own
    // at 20000.
    automatic.pageMode = QStringLiteral("auto");
    automatic.height = 30000;
    EXPECT_EQ(inkCanvasOuterEmbedHeight(automatic), 20000);
    automatic.height = 700;
    EXPECT_EQ(inkCanvasOuterEmbedHeight(automatic), 700);
}
