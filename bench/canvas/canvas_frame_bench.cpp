// Pan and zoom frame time of the infinite canvas against a QGraphicsView drawing the same
// shapes and texts (cards as rounded boxes with their text, edges as their paths with arrowheads
// and labels), frames of both taken in turns in the same run:
//  - at capacity: 200 cards, 400 labelled edges of every style, 50 decorations (goal <= 1.0);
//  - a stored canvas of 5,000 cards with 5,000 labelled edges (goal <= 1.5);
//  - ten times capacity (2,000 cards, 4,000 edges), to show the cost stays near-linear;
//  - the worst shape a user can paste: 400 edges on one side of one card, one with a label
//    of a million characters.
// Each frame moves the view (pan) or scales it about the centre (zoom) and renders the whole
// widget, children included, into an image the size of the view.
#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include "core/canvas/edge_geometry.h"
#include "utils/json_util.h"
#include "views/canvas/canvas_node_renderer.h"
#include "views/canvas/infinite_canvas_widget.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace zd;

namespace {

constexpr QSize kView(1280, 800);
const QStringList kStyles = {"bezier", "straight", "orthogonal", "bracket"};
const QStringList kArrows = {"forward", "both", "none", "backward"};

struct Shape {
    int cards = 0;
    int columns = 0;
    int edges = 0;
    int decorations = 0;
    bool hub = false; // every edge on the right side of card 0
    qsizetype hugeLabel = 0;
};

CanvasData makeCanvas(const Shape &shape) {
    CanvasData data;
    for (int i = 0; i < shape.cards; ++i) {
        CanvasNode n;
        n.id = QStringLiteral("n_%1").arg(i);
        n.x = (i % shape.columns) * 260.0;
        n.y = (i / shape.columns) * 180.0;
        n.width = 180;
        n.height = 100;
        n.text = QStringLiteral("Card %1: a few words to wrap over two lines").arg(i);
        data.nodes.append(n);
    }
    for (int k = 0; k < shape.edges; ++k) {
        CanvasEdge e;
        e.id = QStringLiteral("e_%1").arg(k);
        const int from = shape.hub ? 0 : k / 2;
        int to = 0;
        if (shape.hub) {
            to = 1 + k % (shape.cards - 1);
            e.fromSide = QStringLiteral("right");
        } else {
            // Each card to its right neighbour and to the card below (wrapping at the ends).
            to = k % 2 == 0 ? (from + 1) % shape.cards : (from + shape.columns) % shape.cards;
        }
        e.fromNode = data.nodes[from].id;
        e.toNode = data.nodes[to].id;
        e.style = kStyles[k % 4];
        e.arrowMode = kArrows[(k / 4) % 4];
        e.dashed = k % 5 == 0 ? std::optional<bool>(true) : std::nullopt;
        e.label = QStringLiteral("edge %1").arg(k);
        if (k % 7 == 3) {
            const QPointF a = data.nodes[from].bounds().center();
            const QPointF b = data.nodes[to].bounds().center();
            e.waypoints = QList<QPointF>{QPointF((a.x() + b.x()) / 2, a.y() - 40), QPointF((a.x() + b.x()) / 2, b.y() + 40)};
        }
        data.edges.append(e);
    }
    if (shape.hugeLabel > 0 && !data.edges.isEmpty())
        data.edges[0].label = QString(shape.hugeLabel, QLatin1Char('w'));
    for (int d = 0; d < shape.decorations; ++d)
        data.decorations.append(SharedJson(Json{{"id", "cdeco-" + std::to_string(d)}, {"kind", "sticker"},
                                                {"x", (d % 10) * 420.0}, {"y", (d / 10) * 300.0}, {"width", 64},
                                                {"height", 64}, {"stickerId", "star"}}));
    return data;
}

// --- the baseline: a QGraphicsView over items drawing the same things ------------------------

class CardItem final : public QGraphicsItem {
public:
    CardItem(QRectF rect, QString text) : m_rect(rect), m_text(std::move(text)) {}
    QRectF boundingRect() const override { return m_rect.adjusted(-1, -1, 1, 1); }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override {
        QPainterPath path;
        path.addRoundedRect(m_rect, 6, 6);
        p->fillPath(path, QColor(0xEE, 0xEE, 0xEE));
        p->setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1));
        p->drawPath(path);
        QFont font;
        font.setPixelSize(12);
        p->setFont(font);
        p->setPen(QColor(0x61, 0x61, 0x61));
        p->drawText(m_rect.adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, m_text);
    }

private:
    QRectF m_rect;
    QString m_text;
};

class LabelItem final : public QGraphicsItem {
public:
    explicit LabelItem(QString text) : m_text(std::move(text)) {
        QFont font;
        font.setPixelSize(12);
        m_font = font;
        m_box = QFontMetricsF(font).boundingRect(QRectF(0, 0, 200, 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, m_text);
        m_box = QRectF(-m_box.width() / 2 - 5, -m_box.height() / 2 - 2, m_box.width() + 10, m_box.height() + 4);
        setFlag(ItemIgnoresTransformations, true);
    }
    QRectF boundingRect() const override { return m_box; }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override {
        p->setPen(Qt::NoPen);
        p->setBrush(Qt::white);
        p->drawRoundedRect(m_box, 6, 6);
        p->setFont(m_font);
        p->setPen(Qt::black);
        p->drawText(m_box.adjusted(5, 2, -5, -2), Qt::AlignCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere, m_text);
    }

private:
    QString m_text;
    QFont m_font;
    QRectF m_box;
};

struct Baseline {
    QGraphicsScene scene;
    QGraphicsView view;

    explicit Baseline(const CanvasData &data, bool rendererRegistered) : view(&scene) {
        view.setRenderHint(QPainter::Antialiasing, true);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setTransformationAnchor(QGraphicsView::NoAnchor);
        view.setBackgroundBrush(Qt::white);
        view.resize(kView);
        scene.setSceneRect(-200000, -200000, 400000, 400000);
        QHash<QString, QRectF> rects;
        for (const CanvasNode &n : data.nodes) {
            rects.insert(n.id, n.bounds());
            scene.addItem(new CardItem(n.bounds(), rendererRegistered ? n.text.value_or(QString()) : UnknownNodeRenderer::text()));
        }
        const QPen pen(QColor(0x80, 0x80, 0x80), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        QPen dashed = pen;
        dashed.setStyle(Qt::DashLine);
        for (const CanvasEdge &e : data.edges) {
            if (!rects.contains(e.fromNode) || !rects.contains(e.toNode))
                continue;
            const QRectF a = rects.value(e.fromNode);
            const QRectF b = rects.value(e.toNode);
            const ConnectionSide sa = EdgeGeometry::autoSide(a, b);
            const ConnectionSide sb = EdgeGeometry::autoSide(b, a);
            const EdgeCurve curve = EdgeGeometry::buildEdgeCurve(EdgeGeometry::connectionPoint(a, sa), sa,
                                                                 EdgeGeometry::connectionPoint(b, sb), sb,
                                                                 e.style.value_or("bezier"), 0, e.waypoints);
            QGraphicsPathItem *line = scene.addPath(curve.path, e.dashed.value_or(false) ? dashed : pen);
            line->setZValue(-1);
            QGraphicsPathItem *arrow = scene.addPath(
                EdgeGeometry::buildTangentArrow(curve.path.pointAtPercent(1), curve.endTangent), Qt::NoPen,
                QColor(0x80, 0x80, 0x80));
            arrow->setZValue(-1);
            if (e.label && !e.label->isEmpty()) {
                auto *label = new LabelItem(e.label->left(500));
                label->setPos(curve.path.pointAtPercent(0.4) + QPointF(0, -8));
                label->setZValue(-0.5);
                scene.addItem(label);
            }
        }
    }

    void frame(QImage &image, QPointF pan, double zoom) {
        view.setTransform(QTransform::fromScale(zoom, zoom));
        view.centerOn((kView.width() / 2.0 - pan.x()) / zoom, (kView.height() / 2.0 - pan.y()) / zoom);
        static_cast<QWidget &>(view).render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
};

// --- the canvas --------------------------------------------------------------------------------

struct Canvas {
    std::shared_ptr<CanvasData> data;
    std::unique_ptr<InfiniteCanvasWidget> view;

    explicit Canvas(CanvasData doc) : data(std::make_shared<CanvasData>(std::move(doc))) {
        InfiniteCanvasHost host;
        host.onChanged = [](CanvasData &) {};
        view = std::make_unique<InfiniteCanvasWidget>(data, std::move(host));
        view->resize(kView);
        view->state().viewSize = QSizeF(kView);
    }
    void frame(QImage &image, QPointF pan, double zoom) {
        InfiniteCanvasWidgetState &s = view->state();
        s.setState([&] {
            s.panOffset = pan;
            s.zoom = zoom;
        });
        // An opaque widget: the frame paints its paper itself, as on screen.
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
};

struct Frame {
    QPointF pan;
    double zoom;
};

QList<Frame> panFrames(double zoom) {
    QList<Frame> out;
    for (int i = 0; i < 24; ++i)
        out.append({QPointF(-40.0 * i, -15.0 * i), zoom});
    return out;
}

// Zooming about the view's centre from 0.4 to 1.6 and back.
QList<Frame> zoomFrames(QPointF centreCanvas) {
    QList<Frame> out;
    for (int i = 0; i < 24; ++i) {
        const double t = i < 12 ? i / 11.0 : (23 - i) / 11.0;
        const double z = 0.4 + 1.2 * t;
        out.append({QPointF(kView.width() / 2.0 - centreCanvas.x() * z, kView.height() / 2.0 - centreCanvas.y() * z), z});
    }
    return out;
}

void compare(const char *title, const Shape &shape, int rounds) {
    if (qEnvironmentVariableIsSet("ZD_BENCH_ONLY") && !QString::fromLatin1(title).contains(qEnvironmentVariable("ZD_BENCH_ONLY")))
        return;
    const CanvasData doc = makeCanvas(shape);
    const bool registered = CanvasNodeRendererRegistry::instance().hasRenderer();
    Canvas canvas(doc);
    Baseline baseline(doc, registered);
    QImage a(kView, QImage::Format_ARGB32_Premultiplied);
    QImage b(kView, QImage::Format_ARGB32_Premultiplied);
    const QPointF centre(shape.hub ? 600 : 1200, shape.hub ? 600 : 500);
    const std::pair<const char *, QList<Frame>> runs[] = {{"pan", panFrames(0.6)}, {"zoom", zoomFrames(centre)}};
    std::printf("\n%s: %lld cards, %lld edges, %lld decorations\n", title, static_cast<long long>(doc.nodes.size()),
                static_cast<long long>(doc.edges.size()), static_cast<long long>(doc.decorations.size()));
    for (const auto &[name, frames] : runs) {
        // One frame of each to warm caches up.
        canvas.frame(a, frames.front().pan, frames.front().zoom);
        baseline.frame(b, frames.front().pan, frames.front().zoom);
        bench::PairedSamples samples;
        for (int r = 0; r < rounds; ++r)
            bench::addRound(
                samples,
                [&] {
                    return bench::nanosecondsOf([&] {
                        for (const Frame &f : frames)
                            canvas.frame(a, f.pan, f.zoom);
                    }) / double(frames.size());
                },
                [&] {
                    return bench::nanosecondsOf([&] {
                        for (const Frame &f : frames)
                            baseline.frame(b, f.pan, f.zoom);
                    }) / double(frames.size());
                });
        const std::string label = std::string(name) + " frame, canvas";
        bench::printMedianRatio(samples, label.c_str(), "QGraphicsView");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv) {
    bench::prepareScreenBench();
    QApplication app(argc, argv);
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 7;
    std::printf("node renderer for \"text\" registered: %s\n",
                CanvasNodeRendererRegistry::instance().hasRenderer() ? "yes" : "no (both sides draw the fallback box)");
    compare("at capacity (goal <= 1.0)", Shape{200, 20, 400, 50}, rounds);
    compare("stored canvas of 5,000 cards (goal <= 1.5)", Shape{5000, 100, 5000, 50}, rounds);
    compare("ten times capacity", Shape{2000, 50, 4000, 500}, rounds);
    compare("worst paste: 400 edges on one side of one card, a million-character label",
            Shape{200, 20, 400, 50, true, 1000000}, rounds);
    return 0;
}
