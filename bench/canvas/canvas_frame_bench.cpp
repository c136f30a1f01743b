// Pan and zoom frame time of the infinite canvas against a QGraphicsView drawing the same
// shapes and texts (cards as rounded boxes with their text, edges as their paths with arrowheads
// and labels), frames of both taken in turns in the same run:
//  - at capacity: 200 cards, 400 labelled edges of every style, 50 decorations (goal <= 1.0);
//  - a stored canvas of 5,000 cards with 5,000 labelled edges (goal <= 1.5);
//  - ten times capacity (2,000 cards, 4,000 edges), to show the cost stays near-linear;
//  - the worst shape a user can paste: 400 edges on one side of one card, one with a label
//    of a million characters.
// Cards are drawn by the built-in node renderers on both sides (the baseline through one item
// per card that calls the same renderer); decorations by the canvas's own decoration layer,
// and on the baseline by the same decoration painter through one item per decoration.
// Each frame moves the view (pan) or scales it about the centre (zoom) and renders the whole
// widget, children included, into an image the size of the view.
#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include "core/canvas/edge_geometry.h"
#include "core/decorations/decoration.h"
#include "views/canvas/canvas_node_renderers.h"
#include "views/decoration/decoration_visual.h"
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
    for (int d = 0; d < shape.decorations; ++d) {
        // Stamps, tape strips, sticky notes and stickers spread over the cards.
        Decoration deco;
        deco.id = QStringLiteral("cdeco-%1").arg(d);
        deco.anchor.dx = (d % 10) * 520.0 + 40;
        deco.anchor.dy = (d / 10) * 360.0 + 60;
        deco.transform = DecorationTransform(1.0, (d % 5) * 7.0, d, 1.0);
        switch (d % 4) {
        case 0:
            deco.kind = DecorationKind::stamp;
            deco.extras = makeDecorationExtras(Json{{"render", "stamp"}, {"text", "APPROVED"}, {"stamp_shape", "circle"}});
            break;
        case 1:
            deco.kind = DecorationKind::tape;
            deco.extras = makeDecorationExtras(Json{{"render", "tape"}, {"tape_color", "#F4B400"}, {"tape_pattern", "stripes"}});
            break;
        case 2:
            deco.kind = DecorationKind::stickyNote;
            deco.extras = makeDecorationExtras(Json{{"text", "Remember the milk and the eggs"}});
            break;
        default:
            deco.kind = DecorationKind::sticker;
            deco.resourceId = QStringLiteral("star");
            break;
        }
        data.decorations.append(SharedJson(deco.toJson()));
    }
    return data;
}

// --- the baseline: a QGraphicsView over items drawing the same things ------------------------

// A card drawn by the same node renderer the canvas uses, at the view's scale.
class CardItem final : public QGraphicsItem {
public:
    CardItem(CanvasNode node, const CanvasContext &context) : m_node(std::move(node)), m_context(context) {}
    QRectF boundingRect() const override { return m_node.bounds().adjusted(-12, -12, 12, 12); }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override {
        const QTransform t = p->transform();
        const QRectF box = t.mapRect(m_node.bounds());
        p->save();
        p->resetTransform();
        CanvasNodeRendererRegistry::instance().get(m_node.type).paint(*p, m_node, box, m_context, t.m11());
        p->restore();
    }

private:
    CanvasNode m_node;
    const CanvasContext &m_context;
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

// The canvas's decorations, read once; both sides draw them with the same decoration painter.
QList<Decoration> decorationsOf(const CanvasData &data) {
    QList<Decoration> out;
    for (const SharedJson &record : data.decorations.records()) {
        try {
            out.append(Decoration::fromJson(*record));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "[bench] decoration skipped: %s\n", e.what());
        }
    }
    return out;
}

class DecorationItem final : public QGraphicsItem {
public:
    DecorationItem(DecorationPainter &painter, Decoration decoration)
        : m_painter(painter), m_decoration(std::move(decoration)) {
        setPos(m_decoration.anchor.dx, m_decoration.anchor.dy);
        setZValue(1);
        const QRectF r = DecorationPainter::visualRect(m_decoration, QPointF(0, 0), 1);
        m_bounds = QRectF(r.center() - QPointF(r.width(), r.height()), r.size() * 2); // room for rotation
    }
    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override {
        m_painter.paint(*p, m_decoration, QPointF(0, 0), 1);
    }

private:
    DecorationPainter &m_painter;
    Decoration m_decoration;
    QRectF m_bounds;
};

struct Baseline {
    QGraphicsScene scene;
    QGraphicsView view;
    DecorationPainter decorations;

    CanvasContext context;

    explicit Baseline(const CanvasData &data) : view(&scene) {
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
            scene.addItem(new CardItem(n, context));
        }
        // Lines 1.5 px wide on screen at every zoom, as the canvas draws them.
        QPen pen(QColor(0x80, 0x80, 0x80), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setCosmetic(true);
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
        for (const Decoration &d : decorationsOf(data))
            scene.addItem(new DecorationItem(decorations, d));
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
    Canvas canvas(doc);
    Baseline baseline(doc);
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
    if (!std::getenv("ZD_BENCH_FALLBACK_CARDS"))
        registerBuiltInCanvasRenderers();
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 7;
    std::printf("card renderers: %s; decorations through the decoration painter on both sides\n",
                CanvasNodeRendererRegistry::instance().hasRenderer() ? "the built-in ones"
                                                                     : "none (both sides draw the fallback box)");
    compare("at capacity (goal <= 1.0)", Shape{200, 20, 400, 50}, rounds);
    compare("stored canvas of 5,000 cards (goal <= 1.5)", Shape{5000, 100, 5000, 50}, rounds);
    compare("ten times capacity", Shape{2000, 50, 4000, 500}, rounds);
    compare("worst paste: 400 edges on one side of one card, a million-character label",
            Shape{200, 20, 400, 50, true, 1000000}, rounds);
    return 0;
}
