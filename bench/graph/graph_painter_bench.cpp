// One frame of the knowledge graph painter against plain QPainter drawing the same circles
// and straight lines, frames of both taken in turns in the same run:
//  - 5,000 nodes and 15,000 written edges between nearby nodes, the view fitted to the graph (goal <= 1.5);
//  - ten times that (50,000 nodes, 150,000 edges), to show the cost stays near-linear;
//  - the worst shape a user can get: every node labelled, zoomed in far enough for labels,
//    with long titles (label placement against all labels placed before), with the label
//    layouts of the frame before kept, and without them.
// Both sides draw antialiased into an image the size of the view, with the same node radii
// and positions; the baseline uses one solid colour per circle and per line.
#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include "ui/graph/graph_painter.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace zd;

namespace {

constexpr QSize kView(1280, 800);

struct Shape {
    int nodes = 0;
    int edges = 0;
    LabelMode labels = LabelMode::important;
    double zoomFactor = 1; // on top of the fitted zoom
};

std::shared_ptr<GraphData> makeGraph(const Shape &shape) {
    std::mt19937 rng(7);
    const int columns = int(std::ceil(std::sqrt(double(shape.nodes))));
    QList<std::shared_ptr<GraphNode>> nodes;
    nodes.reserve(shape.nodes);
    for (int i = 0; i < shape.nodes; ++i) {
        auto n = std::make_shared<GraphNode>();
        n->id = QStringLiteral("note-%1").arg(i);
        n->title = QStringLiteral("Note %1 about a topic with a longer title").arg(i);
        n->x = (i % columns) * 40.0 + double(rng() % 13);
        n->y = (i / columns) * 40.0 + double(rng() % 13);
        nodes.append(n);
    }
    QList<GraphEdge> edges;
    edges.reserve(shape.edges);
    for (int k = 0; k < shape.edges; ++k) {
        // As a settled layout places them: linked notes are near each other (the right, lower
        // and diagonal neighbours in the grid), every tenth link reaches a few rows further.
        const int s = k % shape.nodes;
        const int step = k % 3 == 0 ? 1 : k % 3 == 1 ? columns : columns + 1;
        const int t = (s + step * (k % 10 == 9 ? 4 : 1)) % shape.nodes;
        GraphEdge e;
        e.source = nodes[s]->id;
        e.target = nodes[t]->id;
        edges.append(e);
        ++nodes[s]->outDegree;
        ++nodes[t]->inDegree;
    }
    auto data = std::make_shared<GraphData>(nodes, edges);
    int maxDegree = 1;
    for (const auto &n : data->nodes)
        maxDegree = std::max(maxDegree, n->degree());
    for (const auto &n : data->nodes)
        n->radius = 3 + std::sqrt(double(n->degree()) / maxDegree) * (34 - 3);
    return data;
}

GraphPainterInputs inputsFor(const std::shared_ptr<GraphData> &data, const Shape &shape) {
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (const auto &n : data->nodes) {
        minX = std::min(minX, n->x);
        maxX = std::max(maxX, n->x);
        minY = std::min(minY, n->y);
        maxY = std::max(maxY, n->y);
    }
    GraphPainterInputs in;
    in.data = data;
    const double fit = std::min((kView.width() - 80) / (maxX - minX), (kView.height() - 80) / (maxY - minY));
    in.zoom = fit * shape.zoomFactor;
    in.pan = QPointF(kView.width() / 2.0, kView.height() / 2.0) - QPointF((minX + maxX) / 2, (minY + maxY) / 2) * in.zoom;
    in.colorScheme.brightness = Brightness::dark;
    in.colorScheme.surface = QColor(0xFF121212);
    in.colorScheme.onSurfaceVariant = QColor(0xFFB0B0B0);
    in.colorScheme.primary = QColor(0xFF90CAF9);
    in.labelMode = shape.labels;
    return in;
}

// The baseline: the same circles and lines, one solid colour each.
void baselineFrame(QPainter &p, const GraphData &data, double zoom, QPointF pan) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(pan);
    p.scale(zoom, zoom);
    p.setBrush(Qt::NoBrush);
    const QColor edgeColor(0x78, 0x90, 0x9C, 128);
    for (const GraphEdge &e : data.edges) {
        if (!e.sourceNode || !e.targetNode)
            continue;
        p.setPen(QPen(edgeColor, 0.7));
        p.drawLine(QPointF(e.sourceNode->x, e.sourceNode->y), QPointF(e.targetNode->x, e.targetNode->y));
    }
    const QColor nodeColor(0x78, 0x90, 0x9C);
    const QColor rim(0x40, 0x50, 0x58, 100);
    for (const auto &n : data.nodes) {
        p.setPen(QPen(rim, 1));
        p.setBrush(nodeColor);
        p.drawEllipse(QPointF(n->x, n->y), n->radius, n->radius);
    }
}

// `keepLabels`: the view's label layouts and dot images are handed on from frame to frame
// (frames at one zoom step, as while panning or hovering); without them every label is laid
// out and every dot shaded in every frame (the first frame at a new zoom step).
void compare(const char *title, const Shape &shape, int rounds, bool keepLabels = true) {
    // ZD_BENCH_ONLY=k runs the k-th row alone (from 1), for a profile of one shape.
    static int row = 0;
    ++row;
    if (const char *only = std::getenv("ZD_BENCH_ONLY"); only && std::atoi(only) != row)
        return;
    const auto data = makeGraph(shape);
    GraphPainterInputs in = inputsFor(data, shape);
    if (keepLabels) {
        in.labelCache = std::make_shared<GraphLabelCache>();
        in.dotImages = std::make_shared<GraphDotImages>();
    }
    QImage target(kView, QImage::Format_ARGB32_Premultiplied);
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
    bench::InterleavedRatio ratio("graph painter frame", "QPainter circles and lines");
    size_t labels = 0;
    ratio.run(
        [&] {
            target.fill(Qt::black);
            const auto start = Clock::now();
            GraphPainter painter(in);
            QPainter p(&target);
            painter.paint(p, QSizeF(kView));
            p.end();
            labels = size_t(painter.placedLabels().size());
            return seconds(start);
        },
        [&] {
            target.fill(Qt::black);
            const auto start = Clock::now();
            QPainter p(&target);
            baselineFrame(p, *data, in.zoom, in.pan);
            p.end();
            return seconds(start);
        },
        1, rounds);
    std::printf("%s: %d nodes, %d edges, zoom %.3f, %zu labels\n", title, shape.nodes, shape.edges, in.zoom, labels);
    ratio.print(1.5);
}

} // namespace

int main(int argc, char **argv) {
    bench::prepareScreenBench();
    QApplication app(argc, argv);
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 7;
    compare("5,000 nodes and 15,000 edges, fitted (goal <= 1.5)", Shape{5000, 15000}, rounds);
    compare("ten times the size", Shape{50000, 150000}, std::max(3, rounds / 2));
    compare("the same view zoomed in, no labels", Shape{5000, 15000, LabelMode::none, 3.0}, rounds);
    compare("worst shape: every node labelled, zoomed in", Shape{5000, 15000, LabelMode::all, 3.0}, rounds);
    compare("worst shape, every frame at a new zoom step (labels laid out anew)", Shape{5000, 15000, LabelMode::all, 3.0},
            rounds, false);
    return 0;
}
