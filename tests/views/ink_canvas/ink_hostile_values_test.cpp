// Damaged or absurd stored values (not-a-number and infinite coordinates, far-off points,
// huge widths, canvas sizes, font sizes and vertex counts) paint in bounded time and
// memory: such entities are skipped or painted only where they can show, the well-formed
// ink beside them still paints, and the stored values stay as they were.
#include "views/ink_canvas/ink_canvas_painter.h"
#include "views/ink_canvas/ink_entity_painters.h"
#include "views/ink_canvas/ink_offscreen_layer.h"
#include "views/ink_canvas/ink_pencil_grain.h"
#include "views/ink_canvas/ink_stroke_outline.h"

#include <QImage>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <limits>

using namespace zd;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The one pressure goes to every point, and without it the points are left with no pressure value
// at all. The default id 100 keeps these strokes apart from the witness, which has id 1.
InkStroke strokeOf(InkTool tool, double width, QList<QPointF> points, std::optional<double> pressure = {},
                   qint64 id = 100) {
    InkStroke s;
    s.id = id;
    s.tool = tool;
    s.width = width;
    for (const QPointF &p : points) {
        InkPoint point = InkPoint::at(p.x(), p.y());
        point.pressure = pressure;
        s.points.append(point);
    }
    return s;
}

InkEntityPtr textBox(double fontSize, InkRect box, QString text, double rotation = 0) {
    TextBoxEntity::Fields f;
    f.id = 200;
    f.fontSize = fontSize;
    f.bbox = box;
    f.text = std::move(text);
    f.rotation = rotation;
    return std::make_shared<TextBoxEntity>(f);
}

// One set of bad values together with the surroundings it is painted in. Setting visibleRect also
// takes the case out of the witness pixel check, so set it only when the rectangle itself is under
// test.
struct HostileCase {
    const char *name;
    QList<InkStroke> strokes;
    QList<InkEntityPtr> extras;
    QSizeF canvasSize{400, 300};
    std::optional<QRectF> visibleRect;
};

// Both coordinates stay within plus or minus scale however large n is, so the point count and the
// extent can be made absurd separately. At scale 60, neighbouring points are less than one unit
// apart, yet 200,000 of them make a line over 100,000 units long inside a 120 by 120 square.
QList<QPointF> manyPoints(int n, double scale) {
    QList<QPointF> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i)
        points << QPointF(std::cos(i * 0.01) * scale, std::sin(i * 0.013) * scale);
    return points;
}

HostileCase hostile(const char *name, QList<InkStroke> strokes, QList<InkEntityPtr> extras = {},
                    QSizeF canvasSize = QSizeF(400, 300), std::optional<QRectF> visibleRect = std::nullopt) {
    HostileCase c;
    c.name = name;
    c.strokes = std::move(strokes);
    c.extras = std::move(extras);
    c.canvasSize = canvasSize;
    c.visibleRect = visibleRect;
    return c;
}

QList<HostileCase> hostileCases() {
    QList<HostileCase> cases;
    cases.append(hostile("nan coordinate", {strokeOf(InkTool::pen, 3, {{10, 10}, {kNaN, 20}, {30, 30}})}, {}));
    cases.append(hostile("infinite coordinate", {strokeOf(InkTool::pencil, 3, {{10, 10}, {kInf, -kInf}})}, {}));
    cases.append(hostile("far-off coordinates", {strokeOf(InkTool::marker, 3, {{1e30, 1e30}, {-1e30, 5}})}, {}));
    // The first segment runs along y = x and so crosses the canvas, although both its ends are 9e7
    // away. The stroke has a part that can show and must not be judged by its points alone.
    cases.append(hostile("coordinates at the usable limit",
                  {strokeOf(InkTool::pencil, 4, {{-9e7, -9e7}, {9e7, 9e7}, {-9e7, 9e7}}, 0.7)}, {}));
    cases.append(hostile("huge width", {strokeOf(InkTool::pencil, 5e7, {{10, 10}, {300, 200}, {20, 250}})}, {}));
    cases.append(hostile("nan width", {strokeOf(InkTool::pen, kNaN, {{10, 10}, {300, 200}})}, {}));
    cases.append(hostile("infinite width", {strokeOf(InkTool::marker, kInf, {{10, 10}, {300, 200}})}, {}));
    cases.append(hostile("nan pressure", {strokeOf(InkTool::pencil, 3, {{10, 10}, {300, 200}}, kNaN)}, {}));
    cases.append(hostile("huge pressure", {strokeOf(InkTool::pencil, 3, {{10, 10}, {300, 200}}, 1e30)}, {}));
    cases.append(hostile("a million points", {strokeOf(InkTool::pen, 2, manyPoints(1'000'000, 150))}, {}));
    cases.append(hostile("a long pencil stroke in a small area", {strokeOf(InkTool::pencil, 8, manyPoints(200'000, 60))}, {}));
    // Each of the three segments is 1e8 long and crosses the canvas almost level, at about y 110,
    // 130 and 150. Work spread evenly along the whole length would be out of proportion to the 400
    // units that show.
    cases.append(hostile("a pencil stroke across far-apart points",
                  {strokeOf(InkTool::pencil, 9, {{-5e7, 100}, {5e7, 120}, {-5e7, 140}, {5e7, 160}})}, {}));
    cases.append(hostile("nan fill vertex", {}, {std::make_shared<ShapeFillEntity>(300, 0, 0x800000FF,
                                                                         QList<QPointF>{{0, 0}, {kNaN, 5}, {9, 9}})}));
    // The origin is the centroid of this triangle, so the canvas lies wholly inside it while every
    // vertex is far outside.
    cases.append(hostile("far-off fill vertices", {}, {std::make_shared<ShapeFillEntity>(300, 0, 0x800000FF,
                                                                               QList<QPointF>{{-1e30, -1e30}, {1e30, 0}, {0, 1e30}})}));
    // Built outside the case because the list serves as the fill's vertices: a million of them,
    // running around the canvas at distances of up to 9e7.
    QList<QPointF> ring = manyPoints(1'000'000, 9e7);
    cases.append(hostile("a million far fill vertices, translucent", {},
                  {std::make_shared<ShapeFillEntity>(300, 0, 0x800000FF, ring)}));
    cases.append(hostile("huge font size", {}, {textBox(1e7, InkRect::fromLTWH(0, 0, 400, 300), QStringLiteral("Ab\ncd"))}));
    cases.append(hostile("nan font size", {}, {textBox(kNaN, InkRect::fromLTWH(0, 0, 400, 300), QStringLiteral("Ab"))}));
    cases.append(hostile("infinite font size", {}, {textBox(kInf, InkRect::fromLTWH(0, 0, 400, 300), QStringLiteral("Ab"))}));
    cases.append(hostile("nan rotation", {}, {textBox(20, InkRect::fromLTWH(0, 0, 400, 300), QStringLiteral("Ab"), kNaN)}));
    // At 12 units a line the 200,000 lines would be 2.4 million units high and still fit the box,
    // so the box does not limit the work. Only 300 rows of the image can show any of it.
    cases.append(hostile("a huge box of many lines", {},
                  {textBox(12, InkRect::fromLTWH(0, 0, 9e7, 9e7), QStringLiteral("line\n").repeated(200'000))}));
    cases.append(hostile("a nan box", {}, {textBox(12, InkRect{kNaN, 0, 100, 100}, QStringLiteral("Ab"))}));
    cases.append(hostile("huge canvas", {strokeOf(InkTool::pen, 3, {{10, 10}, {300, 200}})}, {}, QSizeF(1e12, 1e12)));
    cases.append(hostile("infinite canvas", {strokeOf(InkTool::pen, 3, {{10, 10}, {300, 200}})}, {}, QSizeF(kInf, kInf)));
    cases.append(hostile("nan visible rectangle", {strokeOf(InkTool::pen, 3, {{10, 10}, {300, 200}})}, {}, QSizeF(400, 300),
                  QRectF(kNaN, 0, 10, 10)));
    cases.append(hostile("huge visible rectangle", {strokeOf(InkTool::pen, 3, {{10, 10}, {300, 200}})}, {}, QSizeF(400, 300),
                  QRectF(-1e15, -1e15, 2e15, 2e15)));
    return cases;
}

// A well-formed stroke painted with every case, on layer 0.
InkStroke witness() { return strokeOf(InkTool::pen, 6, {{350, 20}, {390, 20}}, std::nullopt, 1); }

// The ways of painting that each case goes through: straight to the image, with a tile cache, with
// layer 0 at an opacity below 1, and with a tile cache at a scale of one millionth.
enum class Path { direct, tiled, layered, zoomedOut };

// Paints on a worker so that a painter that never returns fails the test instead of hanging it.
template <class Work> void withinTimeLimit(const char *what, Work &&work) {
    // The launch policy has to be given. With the default one the work may be deferred, and then
    // it would run on this thread inside get() with no limit on its time.
    auto done = std::async(std::launch::async, std::forward<Work>(work));
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not finish";
        // _Exit does not flush the standard streams, so without this the failure message could be
        // lost.
        std::fflush(nullptr);
        // Returning is no way out here: the destructor of a future from std::async waits for its
        // task, so the test would hang after all. The whole process ends, and the remaining tests
        // do not run.
        std::_Exit(1);
    }
    // Passes on an exception thrown by the work, so that it fails the test on this thread.
    done.get();
}

} // namespace

class HostileValues : public testing::TestWithParam<Path> {};

// Runs all the cases for one path. Each case gets its own cache, painter and image, so nothing
// painted by an earlier case can make a later one pass.
TEST_P(HostileValues, PaintInBoundedTimeAndLeaveTheRestPainted) {
    for (const HostileCase &c : hostileCases()) {
        SCOPED_TRACE(c.name);
        QList<InkStroke> strokes = c.strokes;
        // The witness goes last, so a painter that gives up at a damaged stroke never reaches it.
        strokes.append(witness());
        // Keep this a plain copy. QLists that share their data compare equal at once, whereas a
        // list rebuilt value by value would be compared stroke by stroke, and NaN is not equal to
        // itself.
        const QList<InkStroke> storedStrokes = strokes;
        const QList<InkEntityPtr> storedExtras = c.extras;
        InkTileCache cache;
        InkCanvasPainter::Options options;
        options.extraEntities = c.extras;
        options.visibleRect = c.visibleRect;
        if (GetParam() == Path::tiled || GetParam() == Path::zoomedOut)
            options.tileCache = &cache;
        if (GetParam() == Path::layered) {
            // An opacity just below 1 makes the layer translucent, yet leaves solid ink at an
            // alpha of about 252, well above the 200 asked for below.
            options.layerOrder = {0};
            options.layerOpacity = {{0, 0.99}};
        }
        const InkCanvasPainter painter(strokes, c.canvasSize, Qt::white, options);
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        withinTimeLimit(c.name, [&] {
            QPainter p(&image);
            // The scale and the size cancel out: 4e8 by 3e8 units at 1e-6 land on the 400 by 300
            // pixels of the image.
            if (GetParam() == Path::zoomedOut)
                p.scale(1e-6, 1e-6);
            painter.paint(p, GetParam() == Path::zoomedOut ? QSizeF(4e8, 3e8) : QSizeF(400, 300));
        });
        // Zoomed out, the 40 units of the witness shrink to 0.00004 of a pixel, so there is
        // nothing to look for. Otherwise (370, 20) is the middle of its line from x 350 to 390.
        if (GetParam() != Path::zoomedOut && !c.visibleRect) {
            EXPECT_GT(qAlpha(image.pixel(370, 20)), 200);
        }
        EXPECT_LE(cache.size(), InkTileCache::maxTiles);
        EXPECT_EQ(strokes, storedStrokes);
        EXPECT_TRUE(inkEntityListsEqual(options.extraEntities, storedExtras));
        for (const InkStroke &s : c.strokes) {
            // The bounds have to be finite even for strokes with NaN or infinite points and
            // widths.
            const QRectF bounds = InkCanvasPainter::strokeBoundsOf(s);
            EXPECT_TRUE(std::isfinite(bounds.width()) && std::isfinite(bounds.height()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, HostileValues,
                         testing::Values(Path::direct, Path::tiled, Path::layered, Path::zoomedOut));

TEST(HostileValues, OffscreenLayersAreSizedToTheClip) {
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // Only these 50 by 40 pixels can show anything, so a layer needs no more, whether its bounds
    // are absent or 2e12 wide.
    p.setClipRect(10, 10, 50, 40);
    InkOffscreenLayer unbounded(p, std::nullopt, 0.5);
    EXPECT_EQ(unbounded.deviceRect(), QRect(10, 10, 50, 40));
    InkOffscreenLayer huge(p, QRectF(-1e12, -1e12, 2e12, 2e12), 0.5);
    EXPECT_EQ(huge.deviceRect(), QRect(10, 10, 50, 40));
    InkOffscreenLayer broken(p, QRectF(kNaN, 0, 10, 10), 0.5);
    // Bounds with a NaN give a layer without a painter, so code that draws on a layer has to check
    // for null first.
    EXPECT_EQ(broken.painter(), nullptr);
}

TEST(HostileValues, PaintedSizesAreCapped) {
    EXPECT_EQ(inkPaintedFontSize(14), 14);
    // Too large a size is brought down to 2048 and still painted, while NaN, infinity and zero
    // give no size at all.
    EXPECT_EQ(inkPaintedFontSize(1e7), 2048);
    EXPECT_FALSE(inkPaintedFontSize(kNaN));
    EXPECT_FALSE(inkPaintedFontSize(kInf));
    EXPECT_FALSE(inkPaintedFontSize(0));
    // The grain of a pencil stroke far longer than any drawn by hand stops at its budget.
    InkStroke pencil = strokeOf(InkTool::pencil, 8, manyPoints(200'000, 60));
    const InkPencilGrain grain = pencilGrainDots(pencil);
    EXPECT_TRUE(grain.capped);
    // The budget is for the whole stroke and is used up exactly: 400,000 dots over 200,000 points.
    EXPECT_EQ(grain.dots.size(), 400'000);
    // So does the outline of a stroke with a million points.
    const auto outline = strokeOutlinePath(strokeOf(InkTool::pen, 2, manyPoints(1'000'000, 150)));
    // Has to be an ASSERT, as the next line dereferences the result.
    ASSERT_TRUE(outline);
    // The ceiling comes to 1,900,000 elements, fewer than two for each stored point.
    EXPECT_LE(outline->elementCount(), 50'000 * (5 + 33));
}
