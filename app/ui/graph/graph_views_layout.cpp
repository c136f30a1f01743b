// How the graph view starts, animates, ends and switches layouts, and how it frames them: the
// free view rectangle, fitting, flights, centring, focus and edge bundling.
#include "ui/graph/graph_view.h"

#include "core/graph_layout/edge_bundling.h"
#include "core/graph_layout/force_simulation.h"
#include "core/graph_layout/layout_types.h"

#include <QDebug>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <random>

namespace zd {

// The part of the viewport left free by the obscuring insets, with negative insets counted as 0.
// If an axis would keep less than 160 or a quarter of its length, whichever is larger, both insets
// of that axis are ignored. At width 800, insets of 300 and 350 leave 150, below 200, so the full
// width is used; 300 and 0 leave 500 and are kept.
QRectF GraphView::viewRect() const {
    const double w = viewportSize.width(), h = viewportSize.height();
    double left = std::max(0.0, obscuredInsets.left()), right = std::max(0.0, obscuredInsets.right());
    double top = std::max(0.0, obscuredInsets.top()), bottom = std::max(0.0, obscuredInsets.bottom());
    if (w - left - right < std::max(160.0, w / 4))
        left = right = 0;
    if (h - top - bottom < std::max(160.0, h / 4))
        top = bottom = 0;
    return QRectF(QPointF(left, top), QPointF(w - right, h - bottom));
}

// Derived from the free rectangle's shorter side: 1000 by 600 gives 252, a diameter of 84 percent
// of that side.
double GraphView::currentViewRadius() const {
    const QRectF r = viewRect();
    return 0.42 * std::min(r.width(), r.height());
}

void GraphView::bumpViewRevision() {
    ++viewRevision;
    emit viewRevisionChanged(viewRevision);
}

void GraphView::setViewportSize(const QSizeF &size) {
    if (size == viewportSize)
        return;
    viewportSize = size;
    if (simulation)
        simulation->updateBoundary(size.width(), size.height());
    // layoutCenter is empty until applyViewLayout has run, so a sphere that was never laid out
    // isn't projected here.
    if (layoutMode == GraphLayoutMode::sphere && layoutCenter) {
        layoutCenter = viewRect().center();
        viewRadius = currentViewRadius();
        projectSphere();
    }
    // A graph laid out before the view had a size catches up after this frame.
    QTimer::singleShot(0, this, [this] {
        // Exactly (0, 0) on the first node is taken as "never placed"; the other nodes aren't
        // looked at.
        if (graphData && !graphData->nodes.isEmpty() && graphData->nodes.first()->x == 0 &&
            graphData->nodes.first()->y == 0)
            initializeLayout(true);
    });
}

// Builds a fresh simulation from the graph and starts its animation; the other modes go to
// applyViewLayout instead. With keepPins and an existing simulation, nodes keep their places and
// pins. Otherwise they start from computePreLayout and stay hidden until the run ends. Needs a
// graph and a viewport that isn't empty.
void GraphView::initializeLayout(bool keepPins) {
    if (!graphData || viewportSize.isEmpty())
        return;
    if (!isNetwork()) {
        applyViewLayout();
        return;
    }
    layoutStartedAt = clockMs();
    const bool preserve = keepPins && simulation;
    QHash<QString, QPointF> pinned;
    if (preserve) {
        const LayoutResult current = simulation->currentResult();
        // Pins are read before the old simulation is replaced below, and those whose node has left
        // the graph are dropped.
        for (const QString &id : simulation->pinnedNodeIds())
            if (graphData->getNode(id) && current.positions.contains(id))
                pinned.insert(id, current.positions.at(id));
    }
    LayoutInput input;
    for (const auto &n : graphData->nodes) {
        LayoutNode ln;
        ln.id = n->id;
        ln.label = n->title;
        ln.group = n->group;
        // The simulation works with boxes: a pill takes its measured title width plus 10, any
        // other shape a square as wide as the node's diameter.
        if (nodeShape == GraphNodeShape::pill) {
            ln.width = measurePillWidth(n->title) + 10;
            ln.height = 34;
        } else {
            ln.width = ln.height = 2 * n->effectiveRadius();
        }
        input.nodes.append(ln);
    }
    for (const GraphEdge &e : graphData->edges)
        input.edges.append(LayoutRawEdge{e.source, e.target, EdgeKind::manual});

    LayoutResult start = computePreLayout(input.nodes);
    if (preserve) {
        LayoutResult kept;
        for (const auto &n : graphData->nodes) {
            // A node still at (0, 0) has no place to keep, so it takes its pre-layout position, as
            // a newly added node would.
            if (n->x != 0 || n->y != 0)
                kept.positions.insert(n->id, QPointF(n->x, n->y));
            else if (const auto p = start.positions.value(n->id))
                kept.positions.insert(n->id, *p);
        }
        kept.bounds = start.bounds;
        start = std::move(kept);
    }
    simulation = std::make_unique<ForceSimulation>(input, false, start, viewportSize.width(), viewportSize.height());
    simulation->repulsion = 480;
    simulation->springStrength = 0.05;
    simulation->centerGravity = 0.012;
    simulation->degreeLengthFactor = 26;
    if (preserve)
        for (auto it = pinned.constBegin(); it != pinned.constEnd(); ++it)
            simulation->pinNode(it.key(), it.value());
    syncPositionsFromSimulation();
    // The request to keep the viewport holds for one layout only, so it is cleared as soon as it
    // is used.
    fitAfterLayout = !keepViewportOnNextLayout;
    keepViewportOnNextLayout = false;
    if (!preserve && !arranging) {
        arranging = true;
        requestRepaint();
    }
    startAnimation();
}

// Gives each group a sector of a circle in proportion to its size and sets its members on a small
// ring at the middle of that sector. Groups of 3 and 1 get 270 and 90 degrees, with centres at 135
// and 315 degrees. Ungrouped nodes are scattered around the viewport's centre.
LayoutResult GraphView::computePreLayout(const QList<LayoutNode> &nodes) const {
    const double w = viewportSize.width(), h = viewportSize.height();
    const QPointF c(w / 2, h / 2);
    const double a = std::min(w / 2, h / 2);
    // Keeps the groups in order of first appearance, since the hash has no dependable order and
    // the sectors would otherwise change places.
    QStringList groupOrder;
    QHash<QString, QList<const LayoutNode *>> groups;
    QList<const LayoutNode *> loose;
    for (const LayoutNode &n : nodes) {
        if (n.group) {
            if (!groups.contains(*n.group))
                groupOrder.append(*n.group);
            groups[*n.group].append(&n);
        } else {
            loose.append(&n);
        }
    }
    LayoutResult out;
    qsizetype grouped = 0;
    for (const QString &g : groupOrder)
        grouped += groups.value(g).size();
    const double total = double(std::max<qsizetype>(1, grouped));
    double angle = 0;
    for (const QString &g : groupOrder) {
        const QList<const LayoutNode *> &members = groups[g];
        const double sector = 2 * M_PI * double(members.size()) / total;
        const double mid = angle + sector / 2;
        const QPointF centre = c + QPointF(std::cos(mid), std::sin(mid)) * (0.55 * a);
        // The ring grows with the square root of the group: 4 members give 40, and 1 or 2 stay at
        // the minimum of 30.
        const double r = std::max(30.0, 20 * std::sqrt(double(members.size())));
        const qsizetype m = members.size();
        for (qsizetype k = 0; k < m; ++k) {
            const double t = 2 * M_PI * double(k) / double(m);
            out.positions.insert(members[k]->id, centre + QPointF(std::cos(t), std::sin(t)) * r);
        }
        angle += sector;
    }
    // The fixed seed makes the scatter repeatable: the same nodes in the same order start at the
    // same places, up to 100 from the centre on each axis.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const LayoutNode *n : loose) {
        const double dx = (unit(rng) - 0.5) * 200;
        const double dy = (unit(rng) - 0.5) * 200;
        out.positions.insert(n->id, c + QPointF(dx, dy));
    }
    out.bounds = LayoutRect{0, 0, w, h};
    return out;
}

// Does nothing if a run is already going; the running timer then simply works on the new
// simulation. Bundled routes are dropped because they follow positions that are about to change.
void GraphView::startAnimation() {
    if (animating || !isNetwork() || !active)
        return;
    animating = true;
    bundleRoutes.reset();
    if (!animationTimer) {
        animationTimer = new QTimer(this);
        animationTimer->setInterval(16);
        connect(animationTimer, &QTimer::timeout, this, &GraphView::animationTick);
    }
    animationTimer->start();
}

// One timer step. A hidden run computes as much as its time slice allows and shows nothing; a
// visible run takes a few steps and publishes the positions. Both end on convergence or timeout,
// and then fit the view and bundle the edges.
void GraphView::animationTick() {
    if (!simulation || !graphData) {
        animationTimer->stop();
        animating = false;
        return;
    }
    const bool dragging = simulation->draggedNodeId().has_value();
    if (arranging) {
        const qint64 began = clockMs();
        // Up to 10 ms of each 16 ms interval go to the simulation, which leaves the event loop
        // time to stay responsive.
        while (!simulation->converged() && clockMs() - began < 10)
            simulation->tick();
    } else {
        // A drag gets one step per frame; otherwise graphs of up to 400 nodes get 3 and larger
        // ones 2.
        const int steps = dragging ? 1 : graphData->nodes.size() < 401 ? 3 : 2;
        for (int i = 0; i < steps; ++i) {
            if (simulation->converged() && !simulation->draggedNodeId())
                break;
            simulation->tick();
        }
        syncPositionsFromSimulation();
        requestRepaint();
        bumpViewRevision();
    }
    const qint64 t = clockMs() - layoutStartedAt;
    // The label appears only after 400 ms, so a quick layout doesn't flash it.
    if (arranging && t > 400 && !showArrangingLabel) {
        showArrangingLabel = true;
        requestRepaint();
    }
    // Goes on while the simulation is unsettled or a node is dragged, but past 5000 ms the run
    // ends in either case.
    if ((!simulation->converged() || simulation->draggedNodeId()) && t < 5001)
        return;
    qDebug().noquote() << QStringLiteral("[GraphView] Layout done (%1) in %2ms, lastDisp=%3")
                              .arg(simulation->converged() ? QStringLiteral("converged") : QStringLiteral("timeout"))
                              .arg(t)
                              .arg(simulation->lastMaxDisplacement(), 0, 'f', 2);
    animationTimer->stop();
    animating = false;
    // Remembered before the flag is cleared, because the fit and the last repaint below depend on
    // it.
    const bool wasHidden = arranging;
    if (wasHidden) {
        // Hidden steps never copied positions to the nodes, so this has to come before the fit and
        // the bundling, which read them.
        syncPositionsFromSimulation();
        arranging = false;
        showArrangingLabel = false;
        revealLayer();
    }
    if (fitAfterLayout) {
        fitToView(wasHidden);
        fitAfterLayout = false;
    }
    recomputeBundling();
    if (wasHidden) {
        requestRepaint();
        bumpViewRevision();
    }
}

// Copies positions by node id; a node without a result keeps its old place.
void GraphView::syncPositionsFromSimulation() {
    if (!simulation || !graphData)
        return;
    const LayoutResult result = simulation->currentResult();
    for (const auto &n : graphData->nodes)
        if (const auto p = result.positions.value(n->id)) {
            n->x = p->x();
            n->y = p->y();
        }
}

// Computes routes from the nodes' current positions, so it belongs after they have settled. Edges
// with an unresolved end are left out. The finished map is replaced as a whole and never altered
// in place.
void GraphView::recomputeBundling() {
    if (!graphData || !bundleSimilarEdges) {
        const bool had = bool(bundleRoutes);
        bundleRoutes.reset();
        if (had)
            requestRepaint();
        return;
    }
    QList<BundledEdgeInput> inputs;
    for (const GraphEdge &e : graphData->edges)
        if (e.sourceNode && e.targetNode)
            inputs.append(BundledEdgeInput{e.key(), QPointF(e.sourceNode->x, e.sourceNode->y),
                                           QPointF(e.targetNode->x, e.targetNode->y)});
    bundleRoutes = std::make_shared<const QHash<QString, QList<QPointF>>>(bundleEdges(inputs).routes);
    requestRepaint();
}

// Places the nodes directly for the rings and sphere modes, without a simulation. The timer stops
// first, since a further tick would overwrite these places with simulated ones.
void GraphView::applyViewLayout() {
    if (!graphData || viewportSize.isEmpty())
        return;
    if (animationTimer)
        animationTimer->stop();
    animating = arranging = showArrangingLabel = false;
    bundleRoutes.reset();
    layoutCenter = viewRect().center();
    viewRadius = currentViewRadius();
    if (layoutMode == GraphLayoutMode::rings) {
        stopAutoRotate();
        layoutRings(*graphData, *layoutCenter, viewRadius);
    } else {
        layoutSphere(*graphData);
        startAutoRotate();
    }
    requestRepaint();
    // Pan (0, 0) at zoom 1 makes graph and viewport coordinates equal, and layoutCenter was taken
    // in viewport coordinates. Rings are fitted by their bounds instead.
    if (layoutMode == GraphLayoutMode::sphere)
        flyTo(QPointF(0, 0), 1.0);
    else
        fitToView(false);
    bumpViewRevision();
}

// Clears what the previous mode left behind before laying out anew; pins are not carried over.
void GraphView::onLayoutModeChanged() {
    if (animationTimer)
        animationTimer->stop();
    animating = false;
    stopAutoRotate();
    bundleRoutes.reset();
    layoutCenter.reset();
    ringGuides.reset();
    edgeRoutes.clear();
    edgeAlpha.clear();
    if (graphData)
        for (const auto &n : graphData->nodes) {
            n->depth = 1;
            n->sizeScale = 1;
        }
    if (isNetwork()) {
        fitAfterLayout = true;
        initializeLayout(false);
    } else {
        applyViewLayout();
    }
    requestRepaint();
}

// Reframes after the covered area changes, unless the user has moved the view. Rings and sphere
// are laid out again, because their centre and radius come from the free rectangle.
void GraphView::refitForObscured() {
    if (!mounted || !active || userMovedView || !graphData || viewportSize.isEmpty())
        return;
    if (isNetwork())
        fitToView(false);
    else
        applyViewLayout();
}

// Frames all nodes, radii included, in the free rectangle with 40 to spare on each side. A box
// from (0, 0) to (1000, 500) in a free area of 1080 by 680 gets zoom min(1.0, 1.2) = 1.0; with the
// area's centre at (540, 340), pan becomes (40, 90). Zoom stays within 0.15 and 3, so a very large
// graph may still overflow.
void GraphView::fitToView(bool instant) {
    if (!graphData || graphData->nodes.isEmpty() || viewportSize.isEmpty())
        return;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const auto &n : graphData->nodes) {
        const double r = n->effectiveRadius();
        minX = std::min(minX, n->x - r);
        maxX = std::max(maxX, n->x + r);
        minY = std::min(minY, n->y - r);
        maxY = std::max(maxY, n->y + r);
    }
    const double bw = maxX - minX, bh = maxY - minY;
    if (bw < 1 || bh < 1)
        return;
    const QRectF v = viewRect();
    const double z = std::clamp(std::min((v.width() - 80) / bw, (v.height() - 80) / bh), 0.15, 3.0);
    const QPointF target = v.center() - QPointF((minX + maxX) / 2, (minY + maxY) / 2) * z;
    if (instant) {
        // A flight still under way would go on changing the pan and zoom set here.
        stopFlight();
        pan = target;
        zoom = z;
        requestRepaint();
        bumpViewRevision();
    } else {
        flyTo(target, z);
    }
}

// Starts from the current pan and zoom, so a new target during a flight continues from where the
// view is. Without a target zoom the present one is kept.
void GraphView::flyTo(QPointF targetPan, std::optional<double> targetZoom) {
    flightFromPan = pan;
    flightToPan = targetPan;
    flightFromZoom = zoom;
    flightToZoom = targetZoom.value_or(zoom);
    m_flightController->stop();
    m_flightController->setCurrentTime(0);
    m_flightController->start();
}

void GraphView::stopFlight() { m_flightController->stop(); }

void GraphView::centerOnNode(const QString &id) {
    if (!graphData)
        return;
    const GraphNode *n = graphData->getNode(id);
    if (!n)
        return;
    flyTo(viewRect().center() - QPointF(n->x, n->y) * zoom);
}

// Hovering takes precedence: while a node is hovered, the focus and its neighbours are stored or
// cleared but the fade isn't touched.
void GraphView::setFocus(const std::optional<QString> &id) {
    if (!id) {
        focusedNodeId.reset();
        focusNeighbours.clear();
        if (!hoveredNodeId)
            runHoverFade(0);
    } else {
        focusedNodeId = id;
        focusNeighbours = neighborsOf(*id);
        if (!hoveredNodeId)
            runHoverFade(1);
    }
    requestRepaint();
}

} // namespace zd
