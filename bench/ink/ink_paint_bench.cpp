// Ink painting speed, each against a baseline timed in the same run, in turns:
//  - the second paint of a 2,000-stroke canvas through the tile cache against painting the
//    same strokes directly (goal <= 0.2); the same with tiles recorded as pictures that are
//    replayed, to show why the cache keeps raster tiles;
//  - one tablet sample through the stroke collector to the repainted live stroke with 5,000
//    points already drawn, against the same with 10 points drawn (goal <= 1.5).
// `--scale=N` multiplies the stroke and point counts (10 checks near-linear behaviour); the
// worst shape a user can paste, one stroke that crosses every tile, runs too.
#include "core/ink/ink_stroke_collector_state.h"
#include "views/ink_canvas/ink_canvas_painter.h"
#include "views/ink_canvas/ink_entity_painters.h"
#include "views/ink_canvas/ink_live_painters.h"

#include "support/ratio_reporter.h"

#include "views/ink_canvas/ink_stroke_collector.h"

#include <QApplication>
#include <QTabletEvent>
#include <QWindow>
#include <QPointingDevice>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QRandomGenerator>
#include <chrono>
#include <cmath>
#include <cstring>

using namespace zd;

namespace {

// Runs two independent comparisons on a view that shows part of a larger canvas. The tile half
// paints one stroke list into one image through a caching painter, a direct painter and a picture
// replay, and fills each cache with an untimed paint first. The live half drives two surfaces of
// the same type, one with a long stroke and one held near ten points. Within a surface the
// collector's callbacks put the growing stroke into a notifier, from which the painter reads it.
// Seeds and sample positions are fixed, so later runs see the same input.
constexpr QSize kView(1600, 1200);
constexpr QSizeF kCanvas(4000, 3000);

double secondsOf(const std::function<void()> &work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QList<InkStroke> scribbles(int count, quint32 seed) {
    QRandomGenerator random(seed);
    QList<InkStroke> strokes;
    for (int s = 0; s < count; ++s) {
        InkStroke stroke;
        stroke.id = s + 1;
        // Out of ten strokes, kinds 0 to 6 are pen, 7 and 8 marker and 9 pencil; the tool then
        // decides width and colour.
        const int kind = s % 10;
        stroke.tool = kind < 7 ? InkTool::pen : kind < 9 ? InkTool::marker : InkTool::pencil;
        stroke.width = stroke.tool == InkTool::marker ? 8 : 2.5;
        stroke.color = stroke.tool == InkTool::marker ? 0xFFFFC107 : 0xFF1A237E;
        double x = random.bounded(int(kCanvas.width())), y = random.bounded(int(kCanvas.height()));
        double angle = random.bounded(6.28);
        for (int i = 0; i < 24; ++i) {
            InkPoint p = InkPoint::at(x, y);
            p.pressure = 0.3 + random.bounded(0.5);
            stroke.points.append(p);
            angle += random.bounded(0.6) - 0.3;
            x += 4 * std::cos(angle);
            y += 4 * std::sin(angle);
        }
        strokes.append(stroke);
    }
    return strokes;
}

// One stroke that runs over the whole canvas, row by row.
QList<InkStroke> crossingEveryTile(int points) {
    InkStroke stroke;
    stroke.id = 1;
    stroke.width = 3;
    for (int i = 0; i < points; ++i) {
        const double t = double(i) / points;
        // fmod makes 40 sweeps from left to right while y grows steadily: with 5,000 points a
        // sweep has 125 points 32 units apart and moves 75 units down. Where x wraps to 0, the
        // joining segment runs back across almost the whole width.
        stroke.points.append(InkPoint::at(kCanvas.width() * std::fmod(t * 40, 1.0), kCanvas.height() * t));
    }
    return {stroke};
}

QImage viewImage() {
    QImage image(kView, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// Tiles recorded as pictures and replayed, the alternative to raster tiles.
class PictureTiles {
public:
    explicit PictureTiles(const QList<InkStroke> &strokes) : m_strokes(strokes) {}

    void paint(QPainter &canvas, const QRectF &visible) {
        for (const TileKey &key : InkTileCache::tilesIntersecting(visible)) {
            const QRectF tile(key.column * 1024.0, key.row * 1024.0, 1024, 1024);
            auto it = m_tiles.find(key);
            // A tile is recorded on its first use and never renewed, which is right only while
            // m_strokes stays as constructed.
            if (it == m_tiles.end()) {
                QPicture picture;
                QPainter p(&picture);
                // Shifts canvas coordinates so that the tile's corner lands on the picture's
                // origin; the clip is set after it and can thus use canvas coordinates.
                p.translate(-tile.topLeft());
                p.setClipRect(tile);
                for (const InkStroke &s : m_strokes)
                    if (InkCanvasPainter::strokeBoundsOf(s).intersects(tile))
                        paintInkStroke(p, s);
                // The painter has to finish before the picture is stored, or the copy in the hash
                // would lack a complete recording.
                p.end();
                it = m_tiles.insert(key, picture);
            }
            canvas.save();
            canvas.translate(tile.topLeft());
            canvas.drawPicture(0, 0, *it);
            canvas.restore();
        }
    }

private:
    QList<InkStroke> m_strokes;
    QHash<TileKey, QPicture> m_tiles;
};

void tileComparison(const char *label, const QList<InkStroke> &strokes, int rounds) {
    InkTileCache cache;
    InkCanvasPainter::Options tiled;
    tiled.tileCache = &cache;
    const InkCanvasPainter cached(strokes, kCanvas, Qt::white, tiled);
    const InkCanvasPainter direct(strokes, kCanvas, Qt::white);
    QImage target = viewImage();
    auto paint = [&](const InkCanvasPainter &painter) {
        QPainter p(&target);
        painter.paint(p, QSizeF(kView));
    };
    paint(cached); // the first paint records the tiles
    std::printf("%s, %lld strokes, %d tiles cached\n", label, qlonglong(strokes.size()), cache.size());
    bench::InterleavedRatio raster("second paint through raster tiles", "direct paint");
    raster.run([&] { return secondsOf([&] { paint(cached); }); }, [&] { return secondsOf([&] { paint(direct); }); }, 2,
               rounds);
    raster.print(0.2);

    PictureTiles pictures(strokes);
    // Starting at the origin, 1600 by 1200 units touch columns 0 and 1 and rows 0 and 1: four
    // tiles of 1024.
    const QRectF visible(QPointF(0, 0), QSizeF(kView));
    {
        // An untimed paint that records the pictures. The braces end this painter before the next
        // one opens on the same image, since an image takes one active painter at a time.
        QPainter p(&target);
        pictures.paint(p, visible);
    }
    bench::InterleavedRatio replay("second paint through picture tiles", "direct paint");
    replay.run(
        [&] {
            return secondsOf([&] {
                QPainter p(&target);
                p.setClipRect(visible);
                pictures.paint(p, visible);
            });
        },
        [&] { return secondsOf([&] { paint(direct); }); }, 2, rounds);
    replay.print(0.2);
}

// A stroke being drawn: samples go through the collector, whose update shows the snapshot
// as the live stroke; the view then repaints the finished ink and the live stroke.
class LiveStrokeSurface {
public:
    LiveStrokeSurface() : m_frame(viewImage()), m_ink(viewImage()) {
        InkStrokeCollectorConfig config;
        config.tool = InkTool::pen;
        config.width = 3;
        // The callbacks capture this, so a surface must stay where it was built and not be moved.
        config.allocateId = [this] { return ++m_nextId; };
        config.onStrokeUpdate = [this](const InkStroke &s) { m_notifier.setValue(s); };
        config.onStrokeComplete = [this](const InkStroke &) { m_notifier.setValue(std::nullopt); };
        config.onStrokeCancel = [this] { m_notifier.setValue(std::nullopt); };
        m_state = std::make_unique<InkStrokeCollectorState>(config, nullptr);
    }

    void start() {
        // m_sample runs on from stroke to stroke, so time stamps keep rising and a new stroke
        // starts where the last one left the curve.
        m_state->begin(sampleAt(m_sample++));
        repaint();
    }
    void sample() {
        m_state->update(sampleAt(m_sample++));
        repaint();
    }
    void finish() { m_state->end(sampleAt(m_sample++), false); }
    qsizetype points() const { return m_notifier.value() ? m_notifier.value()->points.size() : 0; }

private:
    InkPointerSample sampleAt(int i) const {
        InkPointerSample s;
        s.kind = InkPointerKind::pen;
        s.pointerId = 1;
        const double t = i * 0.004;
        // A smooth curve computed from the index alone. x stays within 100 to 1500 and y within
        // 100 to 1100, inside the 1600 by 1200 view, so no sample falls outside the painted area.
        s.position = QPointF(800 + 700 * std::sin(t * 1.3), 600 + 500 * std::sin(t * 1.7));
        s.timestampUs = qint64(i) * 8000;
        s.pressure = 0.5 + 0.3 * std::sin(i * 0.05);
        s.tiltX = 10;
        return s;
    }

    // As a view repaints after a sample: the area the new point changed.
    void repaint() {
        QPainter p(&m_frame);
        // Without this clip each sample would redraw the full frame, and the cost of copying the
        // ink would hide that of the stroke. With no live stroke the whole frame is redrawn.
        if (m_notifier.value())
            p.setClipRect(ActiveStrokePainter::growthBounds(*m_notifier.value()));
        // The finished ink goes first: it wipes the live stroke's old pixels inside the clip
        // before the stroke is painted anew.
        p.drawImage(0, 0, m_ink);
        ActiveStrokePainter(&m_notifier, {}, false, &m_liveCache).paint(p, QSizeF(kView));
    }

    QImage m_frame, m_ink;
    InkActiveStrokeNotifier m_notifier;
    InkLiveStrokeCache m_liveCache;
    std::unique_ptr<InkStrokeCollectorState> m_state;
    qint64 m_nextId = 0;
    int m_sample = 0;
};

// The same through the widgets a user draws on: tablet events to the stroke collector over
// an ink view, whose update repaints (synchronously) the area the new point changed.
class LiveInkView : public QWidget {
public:
    InkActiveStrokeNotifier notifier;
    InkLiveStrokeCache liveCache;
    QImage ink = viewImage();

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // Qt clips a paint event to the requested region, so only the changed area of the image is
        // copied.
        p.drawImage(0, 0, ink);
        ActiveStrokePainter(&notifier, {}, false, &liveCache).paint(p, QSizeF(size()));
    }
};

class TabletSurface {
public:
    TabletSurface()
        : m_device("bench stylus", 77, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                   QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2) {
        m_view = new LiveInkView;
        InkStrokeCollectorConfig config;
        config.tool = InkTool::pen;
        config.width = 3;
        config.allocateId = [this] { return ++m_nextId; };
        config.onStrokeUpdate = [this](const InkStroke &s) {
            m_view->notifier.setValue(s);
            // repaint() runs paintEvent() before it returns, which puts the painting inside the
            // timed sample; update() would leave it for the event loop. toAlignedRect() rounds
            // outwards, so fractional edges are not cut off.
            m_view->repaint(ActiveStrokePainter::growthBounds(s).toAlignedRect());
        };
        config.onStrokeComplete = [this](const InkStroke &) { m_view->notifier.setValue(std::nullopt); };
        m_collector = std::make_unique<InkStrokeCollector>(config, nullptr, m_view);
        m_collector->resize(kView);
        m_collector->show();
        // Waits until the window is exposed so that the timed repaints meet a visible view. It
        // gives up after 100 passes of about 10 ms at most, and checks windowHandle() for null
        // before using it.
        for (int i = 0; i < 100 && !(m_collector->windowHandle() && m_collector->windowHandle()->isExposed()); ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!m_collector->windowHandle() || !m_collector->windowHandle()->isExposed())
            std::printf("the ink view was never shown\n");
    }
    void start() { send(QEvent::TabletPress); }
    void sample() { send(QEvent::TabletMove); }
    void finish() { send(QEvent::TabletRelease); }
    qsizetype points() const { return m_view->notifier.value() ? m_view->notifier.value()->points.size() : 0; }

private:
    void send(QEvent::Type type) {
        const int i = m_sample++;
        const double t = i * 0.004;
        // The same curve, pressure and 8 ms spacing as in LiveStrokeSurface::sampleAt(), so the
        // two live results can be compared.
        const QPointF pos(800 + 700 * std::sin(t * 1.3), 600 + 500 * std::sin(t * 1.7));
        // Follows Qt's convention: a move names no changed button but has the pen held down, while
        // a release names the button and holds none.
        QTabletEvent e(type, &m_device, pos, pos, 0.5 + 0.3 * std::sin(i * 0.05), 10, 0, 0, 0, 0, Qt::NoModifier,
                       type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                       type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        e.setTimestamp(quint64(i) * 8);
        // sendEvent() delivers directly, without the event queue, so the collector has handled the
        // sample when this returns.
        QApplication::sendEvent(m_collector.get(), &e);
    }

    QPointingDevice m_device;
    LiveInkView *m_view;
    std::unique_ptr<InkStrokeCollector> m_collector;
    qint64 m_nextId = 0;
    int m_sample = 0;
};

template <class Surface> void liveStrokeRatio(const char *label, int longPoints, int rounds) {
    Surface longStroke, shortStroke;
    longStroke.start();
    // Draws up to the wanted length before any timing starts; the timed samples then go on adding
    // to this same stroke.
    while (longStroke.points() < longPoints)
        longStroke.sample();
    shortStroke.start();
    std::printf("%s: %d points drawn against 10\n", label, longPoints);
    bench::InterleavedRatio live("tablet sample to repaint, long stroke", "tablet sample to repaint, 10 points");
    live.run([&] { return secondsOf([&] { longStroke.sample(); }); },
             [&] {
                 // The reset lies outside secondsOf(), so ending the stroke and drawing a new one
                 // is not charged to the baseline.
                 if (shortStroke.points() >= 10) { // keep the baseline at 10 points drawn
                     shortStroke.finish();
                     shortStroke.start();
                     while (shortStroke.points() < 10)
                         shortStroke.sample();
                 }
                 return secondsOf([&] { shortStroke.sample(); });
             },
             5, rounds);
    live.print(1.5);
}

void liveStrokeComparison(int longPoints, int rounds) {
    liveStrokeRatio<TabletSurface>("live stroke through the collector widget and a view repaint", longPoints, rounds);
    liveStrokeRatio<LiveStrokeSurface>("live stroke, painting alone (collector state and painter)", longPoints, rounds);
}

} // namespace

int main(int argc, char **argv) {
    // Has to come before QApplication, which picks its platform plugin when it is constructed; a
    // value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int scale = 1, rounds = 21;
    bool tiles = true, live = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scale=", 8) == 0)
            scale = std::max(1, std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--live-only") == 0)
            tiles = false;
        else if (std::strcmp(argv[i], "--tiles-only") == 0)
            live = false;
    }
    if (tiles) {
        tileComparison("scribbles", scribbles(2000 * scale, 7), rounds);
        tileComparison("one stroke crossing every tile", crossingEveryTile(5000 * scale), rounds);
    }
    // The live part gets five times the rounds of the tile part, 105 by default. Giving both
    // --live-only and --tiles-only skips both parts.
    if (live)
        liveStrokeComparison(5000 * scale, rounds * 5);
    return 0;
}
