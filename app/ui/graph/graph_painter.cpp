/*
 * Paints a node-link graph onto a QPainter, in graph units that pan and zoom map to the screen.
 * paint() runs the passes from back to front: ring guides, sphere disc, written edges, inferred
 * edges, nodes, labels. It first rebuilds the per-frame state that the passes share: the visible
 * area, the pill rectangles and the list of placed labels. Edges read the pill rectangles to stop
 * at a node's outline, and labels read the list to keep clear of each other, so that order
 * matters. Dots and label text are drawn once into images and then copied on whole device pixels,
 * with direct drawing wherever the transform or the size does not suit this.
 */
#include "ui/graph/graph_painter.h"

#include "ui/graph/graph_node_access.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zd {

namespace {


double clampd(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }
double lerp(double a, double b, double t) { return a + (b - a) * t; }
QPointF lerpP(const QPointF &a, const QPointF &b, double t) { return a + (b - a) * t; }
double lengthOf(const QPointF &p) { return std::sqrt(p.x() * p.x() + p.y() * p.y()); }

QString edgeKey(const QString &source, const QString &target) { return source + QStringLiteral("->") + target; }

// Replaces the HSL lightness and keeps hue, saturation and alpha. Qt reports a hue of -1 for greys
// and setHslF() rejects negative hues, hence the floor of 0; with a saturation of 0 the hue has no
// effect on the result.
QColor withLightness(const QColor &color, double lightness) {
    const QColor hsl = color.toHsl();
    QColor out;
    out.setHslF(std::max<float>(0.0f, hsl.hslHueF()), hsl.hslSaturationF(), float(clampd(lightness, 0, 1)), hsl.alphaF());
    return out;
}

double lightnessOf(const QColor &color) { return color.toHsl().lightnessF(); }

// Qt refuses pixel sizes of zero or less, so the rounded size is held at 1 or more.
QFont uiFont(double pixelSize, int weight) {
    QFont font;
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// Cuts `text` so that it fits `width`, ending it with `ellipsis` when cut.
QString elideTo(const QFontMetricsF &fm, const QString &text, double width, const QString &ellipsis) {
    if (fm.horizontalAdvance(text) <= width)
        return text;
    // Drops one UTF-16 unit at a time from the end until the text and the ellipsis fit together.
    // If even the ellipsis is too wide, keep reaches 0 and the ellipsis alone is returned, so the
    // result can then exceed the width.
    qsizetype keep = text.size();
    while (keep > 0 && fm.horizontalAdvance(text.left(keep) + ellipsis) > width)
        --keep;
    return text.left(keep) + ellipsis;
}

// Bezier control points of a written edge (strong or gentle bend).
void controlPoints(bool strong, const QPointF &start, const QPointF &end, double d, bool mutual, double side,
                   const QPointF &normal, QPointF &cp1, QPointF &cp2) {
    if (strong) {
        // The bend is a share of d that grows from 0.13 at d = 80 to 0.18 at d = 480, plus 0.06
        // for a mutual pair. A cubic whose two control points are both moved sideways by h passes
        // its middle at 0.75 h, so dividing by 0.75 makes the middle depart by exactly d * bend.
        // For d = 280: k = 0.5, bend = 0.155, h = 57.9, and the middle lies 43.4 off the chord.
        const double k = clampd((d - 80) / 400, 0, 1);
        const double bend = 0.13 + 0.05 * k + (mutual ? 0.06 : 0);
        const double h = d * bend / 0.75;
        cp1 = start + (end - start) / 3 + normal * h * side;
        cp2 = start + 2 * (end - start) / 3 + normal * h * side;
    } else {
        // The gentle bend is a quadratic curve with the single control point m, raised to a cubic
        // by placing both control points two thirds of the way from an end to m. Its middle
        // departs by half of h: for d = 200, bend = 0.055 and h = 11, so the curve lies 5.5 off
        // the chord.
        const double k = clampd((d - 100) / 200, 0, 1);
        const double bend = 0.03 + 0.05 * k + (mutual ? 0.05 : 0);
        const double h = d * bend * side;
        const QPointF m = (start + end) / 2 + normal * h;
        cp1 = start + (m - start) * (2.0 / 3);
        cp2 = end + (m - end) * (2.0 / 3);
    }
}

// Passes a Catmull-Rom curve through the points, written as one cubic per segment. The tangent at
// a point is taken from its two neighbours, so adjoining segments meet without a corner.
void smoothPolyline(QPainterPath &path, const QList<QPointF> &pts) {
    if (pts.isEmpty())
        return;
    path.moveTo(pts.first());
    // Two points give a plain line. drawEdges relies on this when a route cannot be clipped and it
    // passes just the two edge ends.
    if (pts.size() == 2) {
        path.lineTo(pts[1]);
        return;
    }
    const qsizetype last = pts.size() - 1;
    for (qsizetype i = 0; i < last; ++i) {
        // At the first and last segment the missing neighbour is replaced by the end point itself,
        // which keeps the indices in range and shortens the tangent there.
        const QPointF p0 = pts[std::max<qsizetype>(i - 1, 0)];
        const QPointF p1 = pts[i];
        const QPointF p2 = pts[i + 1];
        const QPointF p3 = pts[std::min<qsizetype>(i + 2, last)];
        path.cubicTo(p1 + (p2 - p0) / 6, p2 - (p3 - p1) / 6, p2);
    }
}

} // namespace

// Counts UTF-16 units. Titles of up to 22 pass unchanged and longer ones become 21 units plus the
// ellipsis, so the result has at most 22.
QString pillDisplayTitle(const QString &title) {
    if (title.size() <= 22)
        return title;
    return title.left(21) + QChar(0x2026);
}

// Returns the width in graph units that shows the pill at the same size on screen whatever the
// scale. The scale must not be zero.
double measurePillWidth(const QString &title, double scale) {
    // Text laid out at 11/scale px to 130/scale px measures 1/scale of the same text at 11 px
    // to 130 px, so the layout is done once at 11 px.
    const QFontMetricsF fm(uiFont(11, 600));
    const QString shown = elideTo(fm, pillDisplayTitle(title), 130, QString(QChar(0x2026)));
    const double longest = fm.horizontalAdvance(shown) / scale;
    // On screen this is the text plus 10 px of padding on each side and 3 px to spare, held
    // between 24 and 150 px. Text 60 px wide at scale 2 gives 30 + 10 + 1.5 = 41.5 graph units,
    // which is 83 px. The upper limit of 150 still leaves the 130 px of text that drawPillNode
    // gets after taking off its 20 px of padding.
    return clampd(longest + 2 * 10 / scale + 3 / scale, 24 / scale, 150 / scale);
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(clampd(alpha, 0, 1)));
    return color;
}

QColor adjustBrightness(const QColor &color, double delta) { return withLightness(color, lightnessOf(color) + delta); }

// Undoes the sRGB transfer curve for each channel and weights the results by how bright each
// primary looks, which gives 0 for black and 1 for white. The channels have to be linear before
// they are summed.
double relativeLuminance(const QColor &color) {
    auto lin = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    return 0.2126 * lin(rgb.redF()) + 0.7152 * lin(rgb.greenF()) + 0.0722 * lin(rgb.blueF());
}

// Chooses dark ink with a light halo on bright backgrounds and the reverse on dark ones. The halo
// gets 60 % of the alpha of the fill, so both fade together.
LabelInk labelInk(const QColor &background, double alpha) {
    const double a = clampd(alpha, 0, 1);
    if (relativeLuminance(background) > 0.5)
        return {withAlpha(QColor(0xFF1A1A1A), a), withAlpha(Qt::white, 0.6 * a)};
    return {withAlpha(QColor(0xFFF5F5F5), a), withAlpha(Qt::black, 0.6 * a)};
}

// Weighs the four points with the Bernstein polynomials: t = 0 gives p0 and t = 1 gives p3.
QPointF cubicAt(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3, double t) {
    const double u = 1 - t;
    return p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + p3 * (t * t * t);
}

// m_dots looks at m_in rather than at the parameter, which has been moved from by then. Images
// handed in through the inputs can outlive this painter and serve the next one; without them the
// painter starts with an empty store of its own.
GraphPainter::GraphPainter(GraphPainterInputs inputs)
    : m_in(std::move(inputs)), m_dots(m_in.dotImages ? m_in.dotImages : std::make_shared<GraphDotImages>()) {
    m_isDark = m_in.colorScheme.isDark();
    nodeColor = QColor::fromRgba(m_isDark ? 0xFF78909C : 0xFF3D4B5C);
    nodeCurrentColor = QColor::fromRgba(m_isDark ? 0xFF4FC3F7 : 0xFF3949AB);
    searchMatchColor = QColor::fromRgba(m_isDark ? 0xFFFB923C : 0xFFF59E0B);
    edgeCurrentColor = QColor::fromRgba(0xFF64748B);
}

bool GraphPainter::isMatch(const QString &id) const { return m_in.searchMatches && m_in.searchMatches->contains(id); }
bool GraphPainter::isNeighbour(const QString &id) const { return m_in.neighbourIds && m_in.neighbourIds->contains(id); }
bool GraphPainter::isDimmed(const QString &id) const { return m_in.dimmedNodeIds && m_in.dimmedNodeIds->contains(id); }

// Depth 1 gives the full radius and depth 0 gives 55 % of it. A node of radius 10 and size scale 1
// at depth 0.5 is drawn with radius 7.75.
double GraphPainter::effectiveRadius(const GraphNode &n) const { return n.radius * n.sizeScale * (n.depth * 0.45 + 0.55); }

// Fades nodes unrelated to the focus as hoverFade rises. The focus and its neighbours stay at 1,
// the current node and search matches go down to 0.4, the rest to 0.15. Halfway through the fade
// these are 0.7 and 0.575.
GraphPainter::NodeEmphasis GraphPainter::computeNodeEmphasis(const GraphNode &n) const {
    if (m_in.hoverFade <= 0 || !m_in.focusNodeId)
        return {1};
    if (isFocus(n.id) || isNeighbour(n.id))
        return {1};
    if (n.isCurrent || isMatch(n.id))
        return {lerp(1, 0.4, m_in.hoverFade)};
    return {lerp(1, 0.15, m_in.hoverFade)};
}

void GraphPainter::paint(QPainter &canvas, const QSizeF &size) {
    // Cleared before the early return, so an empty graph does not keep rectangles of an earlier
    // frame.
    m_pillCache.clear();
    m_placedLabels.clear();
    if (!m_in.data || m_in.data->nodes.isEmpty())
        return;
    // A margin of 40 px covers strokes, rims and pin badges reaching past their shapes.
    m_visible = size.isEmpty() ? QRectF()
                               : QRectF(-m_in.pan / m_in.zoom, size / m_in.zoom).adjusted(-40 / m_in.zoom, -40 / m_in.zoom,
                                                                                         40 / m_in.zoom, 40 / m_in.zoom);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    // Translating before scaling gives screen = pan + zoom * graph. The visible rectangles in this
    // method are the inverse: with a pan of 100 and a zoom of 2, the left screen edge is at graph
    // x = -50. Zoom must therefore not be zero.
    canvas.translate(m_in.pan);
    canvas.scale(m_in.zoom, m_in.zoom);
    // Has to run before the edges are drawn, because boundaryDist() looks up the pill rectangles
    // there; without them edges would end at the node's radius instead of at the pill's side.
    buildPillCache();
    if (m_in.layoutCenter && m_in.ringGuides)
        drawRingGuides(canvas);
    if (m_in.layoutMode == GraphLayoutMode::sphere && m_in.layoutCenter && m_in.sphereRadius) {
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(m_isDark ? withAlpha(Qt::white, 0.025) : withAlpha(Qt::black, 0.022));
        canvas.drawEllipse(*m_in.layoutCenter, *m_in.sphereRadius, *m_in.sphereRadius);
    }
    // The two tests exclude one kind of edge each, so a link source that is neither inferred nor
    // mine draws both kinds, with the inferred ones above the written ones.
    if (m_in.linkSource != GraphLinkSource::inferred)
        drawEdges(canvas);
    if (m_in.linkSource != GraphLinkSource::mine)
        drawInferredEdges(canvas);
    drawNodes(canvas);
    // Pills carry their title inside, so they get no separate labels. For the other shapes labels
    // are left out at a zoom of 0.5 or less.
    if (m_in.nodeShape != GraphNodeShape::pill && m_in.zoom > 0.5) {
        // The graph area on screen; labels beyond it are placed but not drawn.
        const QRectF visible = size.isEmpty() ? QRectF()
                                              : QRectF(-m_in.pan / m_in.zoom, size / m_in.zoom);
        drawLabels(canvas, visible);
    }
    canvas.restore();
}

void GraphPainter::buildPillCache() {
    if (m_in.nodeShape != GraphNodeShape::pill)
        return;
    // Dividing by the zoom keeps pills 24 px high on screen, so their rectangles in graph units
    // depend on the zoom and are rebuilt for each frame.
    const double h = 24 / m_in.zoom;
    for (const auto &np : m_in.data->nodes) {
        const GraphNode &n = graphNodeRef(np);
        const double w = measurePillWidth(n.title, m_in.zoom);
        m_pillCache.insert(n.id, QRectF(n.x - w / 2, n.y - h / 2, w, h));
    }
}

// Returns how far the node's outline lies from its centre in the direction of the unit vector u.
// Edges start and end at this distance.
double GraphPainter::boundaryDist(const GraphNode &node, const QPointF &u) const {
    if (m_in.nodeShape == GraphNodeShape::pill) {
        const auto it = m_pillCache.constFind(node.id);
        if (it != m_pillCache.constEnd()) {
            const double inf = std::numeric_limits<double>::infinity();
            // The ray leaves the box through whichever side it meets first, so the smaller of the
            // two distances counts. For a box of 100 by 24 and u = (0.6, 0.8) these are 83.3 and
            // 15, giving 15. A component near zero never meets its pair of sides and counts as
            // infinite, which also avoids dividing by zero.
            const double ax = std::abs(u.x()) < 1e-6 ? inf : (it->width() / 2) / std::abs(u.x());
            const double ay = std::abs(u.y()) < 1e-6 ? inf : (it->height() / 2) / std::abs(u.y());
            const double d = std::min(ax, ay);
            if (std::isfinite(d))
                return d;
        }
    }
    return effectiveRadius(node);
}

// Finds where the straight line between two node centres crosses their outlines. dist is the
// distance between the centres, not the length of the visible part.
bool GraphPainter::edgeEnds(const GraphNode &s, const GraphNode &t, QPointF &start, QPointF &end, QPointF &unit,
                            double &dist) const {
    const QPointF a(s.x, s.y), b(t.x, t.y);
    dist = lengthOf(b - a);
    // Nodes on the same spot have no direction to divide out. start, end and unit are then left
    // untouched, so callers must skip the edge on false.
    if (dist < 0.001)
        return false;
    unit = (b - a) / dist;
    start = a + unit * boundaryDist(s, unit);
    end = b - unit * boundaryDist(t, unit);
    return true;
}

// Fits a route to the outlines of its two nodes. The first and last route points are ignored,
// inner points covered by node a are dropped from the front and those covered by node b from the
// back, and a point on each outline, facing the nearest kept point, closes the ends. Returns
// nothing when no usable inner point is left.
std::optional<QList<QPointF>> GraphPainter::clipViewPath(const QList<QPointF> &route, const GraphNode &a,
                                                         const GraphNode &b) const {
    const qsizetype n = route.size();
    if (n < 3)
        return std::nullopt;
    // Tells whether p lies beyond the node's outline and leaves the direction towards it in dir.
    // The searches below stop at the first hit, so dirA and dirB belong to the points that were
    // accepted.
    auto outside = [this](const GraphNode &node, const QPointF &p, QPointF &dir) {
        const QPointF c(node.x, node.y);
        const double d = lengthOf(p - c);
        if (d < 1e-9)
            return false;
        dir = (p - c) / d;
        return d > boundaryDist(node, dir);
    };
    QPointF dirA, dirB;
    qsizetype i = 1;
    bool foundA = false;
    for (; i <= n - 2; ++i)
        if (outside(a, route[i], dirA)) {
            foundA = true;
            break;
        }
    if (!foundA)
        return std::nullopt;
    qsizetype j = n - 2;
    bool foundB = false;
    for (; j >= i + 1; --j)
        if (outside(b, route[j], dirB)) {
            foundB = true;
            break;
        }
    if (!foundB) {
        // The search from the back stops short of i, so that point is tried last. It can serve
        // both nodes, which leaves a path of three points.
        j = i;
        foundB = outside(b, route[j], dirB);
    }
    if (!foundB)
        return std::nullopt;
    QList<QPointF> out;
    // j - i + 1 kept points plus the two on the outlines. With five route points of which the
    // first inner one is inside a, i = 2 and j = 3, giving 4.
    out.reserve(j - i + 3);
    out.append(QPointF(a.x, a.y) + dirA * boundaryDist(a, dirA));
    for (qsizetype k = i; k <= j; ++k)
        out.append(route[k]);
    out.append(QPointF(b.x, b.y) + dirB * boundaryDist(b, dirB));
    return out;
}

// Works out colour, width and opacity in layers: a base look from the current node, the search or
// the colour mode, then the hover fade, then dimming and the factor for this edge. The later
// layers modify what the earlier ones chose, so their order matters.
GraphPainter::EdgeLook GraphPainter::edgeLook(const GraphNode &a, const GraphNode &b, const QString &key,
                                              bool sameGroup) const {
    const bool eitherMatch = isMatch(a.id) || isMatch(b.id);
    const bool searching = !m_in.searchQuery.isEmpty();
    EdgeLook look;
    look.opacity = searching && !eitherMatch ? 0.2 : 1;
    const bool bothDimmed = isDimmed(a.id) && isDimmed(b.id);
    const bool emphasis = m_in.hoverFade > 0 && m_in.focusNodeId;
    const bool focusPair = (isFocus(a.id) && isNeighbour(b.id)) || (isFocus(b.id) && isNeighbour(a.id));
    const bool touchesFocus = isFocus(a.id) || isFocus(b.id) || isNeighbour(a.id) || isNeighbour(b.id);
    // An edge at the current node takes precedence over search colouring. It keeps an opacity of
    // 1, or 0.2 while a search is running that matches neither end.
    if (a.isCurrent || b.isCurrent) {
        look.color = edgeCurrentColor;
        look.width = 1.2;
    } else if (searching && eitherMatch) {
        look.color = searchMatchColor;
        look.width = 1.2;
        look.opacity = 0.6;
    } else {
        // Ordinary edges get half the opacity: 0.5 normally and 0.1 when a search matches neither
        // end.
        look.opacity /= 2;
        if (m_in.colorMode == NodeColorMode::uniform) {
            look.color = nodeColor;
            look.width = 0.7;
        } else if (sameGroup) {
            look.color = a.color ? *a.color : edgeCurrentColor;
            look.width = 0.8;
        } else {
            look.color = nodeColor;
            look.width = 0.7;
        }
    }
    // Only edges between the focus and a neighbour move towards the highlight. Edges that touch a
    // neighbour but not the focus keep their look, and those touching neither sink towards 0.06.
    if (emphasis) {
        if (focusPair) {
            look.color = nodeCurrentColor;
            look.opacity = lerp(look.opacity, 0.9, m_in.hoverFade);
            look.width = lerp(look.width, 1.8, m_in.hoverFade);
        } else if (!touchesFocus) {
            look.opacity = lerp(look.opacity, 0.06, m_in.hoverFade);
        }
    }
    double factor = 1;
    if (m_in.edgeAlpha) {
        const auto it = m_in.edgeAlpha->constFind(key);
        if (it != m_in.edgeAlpha->constEnd())
            factor = *it;
    }
    // Two dimmed ends replace the opacity found so far, even that of a highlighted edge, while the
    // factor still applies: with a factor of 0.5 the result is 0.015. An edge without an entry has
    // the factor 1.
    look.opacity = (bothDimmed ? 0.03 : look.opacity) * factor;
    return look;
}

void GraphPainter::drawEdges(QPainter &p) const {
    const GraphData &data = *m_in.data;
    // Collecting the keys first lets the loop find out with one lookup whether an edge has a
    // counterpart running the other way.
    QSet<QString> keys;
    keys.reserve(data.edges.size());
    for (const GraphEdge &e : data.edges)
        keys.insert(edgeKey(e.source, e.target));
    const bool strong = m_in.edgeStyle == GraphEdgeStyle::curved ||
                        (m_in.edgeStyle == GraphEdgeStyle::followShape && m_in.nodeShape == GraphNodeShape::pill);
    p.setBrush(Qt::NoBrush);
    for (const GraphEdge &e : data.edges) {
        const GraphNode *s = graphNodePtr(e.sourceNode);
        const GraphNode *t = graphNodePtr(e.targetNode);
        if (!s || !t)
            continue;
        QPointF start, end, u;
        double d = 0;
        if (!edgeEnds(*s, *t, start, end, u, d))
            continue;
        const QString key = edgeKey(e.source, e.target);
        const bool mutual = keys.contains(edgeKey(e.target, e.source));
        const double side = e.source < e.target ? 1 : -1;
        const QPointF normal(-u.y(), u.x());
        QPointF cp1, cp2;
        controlPoints(strong, start, end, d, mutual, side, normal, cp1, cp2);
        const QList<QPointF> *route = nullptr;
        // A route needs at least one point between its ends to have a shape, so entries with fewer
        // than three points are treated as absent. The same holds for bundles below.
        if (m_in.edgeRoutes) {
            const auto it = m_in.edgeRoutes->constFind(key);
            if (it != m_in.edgeRoutes->constEnd() && it->size() >= 3)
                route = &*it;
        }
        const QList<QPointF> *bundle = nullptr;
        if (m_in.bundleRoutes) {
            const auto it = m_in.bundleRoutes->constFind(key);
            if (it != m_in.bundleRoutes->constEnd() && it->size() >= 3)
                bundle = &*it;
        }
        // Routed and bundled edges may leave this box, so they are drawn without the test. The
        // margin of 2 leaves room for the pen's width.
        if (!route && !bundle) {
            // The curve lies inside the box of its four control points.
            const double x0 = std::min({start.x(), end.x(), cp1.x(), cp2.x()}), x1 = std::max({start.x(), end.x(), cp1.x(), cp2.x()});
            const double y0 = std::min({start.y(), end.y(), cp1.y(), cp2.y()}), y1 = std::max({start.y(), end.y(), cp1.y(), cp2.y()});
            if (offScreen(QRectF(QPointF(x0, y0), QPointF(x1, y1)).adjusted(-2, -2, 2, 2)))
                continue;
        }
        const EdgeLook look = edgeLook(*s, *t, key, e.sameGroup);
        // The line is strongest at its source and falls to 35 % of that at its target, which shows
        // its direction without an arrowhead.
        QLinearGradient gradient(start, end);
        gradient.setColorAt(0, withAlpha(look.color, look.opacity));
        gradient.setColorAt(1, withAlpha(look.color, 0.35 * look.opacity));
        QPen pen(QBrush(gradient), look.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);

        QPainterPath path;
        // A route takes precedence over a bundle. If it cannot be clipped to the two nodes, the
        // edge becomes a straight line between the outlines.
        if (route) {
            const auto clipped = clipViewPath(*route, *s, *t);
            smoothPolyline(path, clipped ? *clipped : QList<QPointF>{start, end});
        } else if (!bundle) {
            path.moveTo(start);
            path.cubicTo(cp1, cp2, end);
        } else {
            // The edge keeps its own curve and adds the bundle's deviation from the bundle's own
            // chord, so it follows the shared bend although its ends lie on the node outlines and
            // not at the bundle's ends.
            const QList<QPointF> &b = *bundle;
            const qsizetype n = b.size();
            QList<QPointF> pts;
            pts.reserve(n);
            pts.append(start);
            for (qsizetype j = 1; j <= n - 2; ++j) {
                const double t = double(j) / double(n - 1);
                // The weight rises from 0 to 1 over the first 35 % of the way and falls again over
                // the last 35 %. With 11 points, j = 1 gives t = 0.1 and a weight of 0.29, while j
                // = 4 gives the full weight. This lets the line leave and reach its nodes as the
                // plain curve does.
                const double w = std::min(clampd(t / 0.35, 0, 1), clampd((1 - t) / 0.35, 0, 1));
                pts.append(cubicAt(start, cp1, cp2, end, t) + (b[j] - lerpP(b[0], b[n - 1], t)) * w);
            }
            pts.append(end);
            smoothPolyline(path, pts);
        }
        p.drawPath(path);
    }
    p.setPen(Qt::NoPen);
}

// Builds on edgeLook() and adds what applies to inferred edges. Both end nodes are dereferenced
// without a test, so the caller has to have checked them, as drawInferredEdges does.
GraphPainter::EdgeLook GraphPainter::inferredLook(const GraphEdge &e) const {
    const GraphNode &s = *graphNodePtr(e.sourceNode);
    const GraphNode &t = *graphNodePtr(e.targetNode);
    const QString key = edgeKey(e.source, e.target);
    const bool sameGroup = s.group && t.group && *s.group == *t.group;
    EdgeLook look = edgeLook(s, t, key, sameGroup);
    // Unconfirmed edges are weakened by their evidence: z of 0.75 or less gives a factor of 0.55,
    // 1.75 gives 0.775, and 2.75 or more gives 1.
    if (!e.aiConfirmed() && e.evidence)
        look.opacity *= 0.55 + 0.45 * clampd((e.evidence->z - 0.75) / 2, 0, 1);
    // Comes last so that a selected edge stands out in full even when search, dimming or weak
    // evidence had faded it.
    if (m_in.selectedInferredKey && *m_in.selectedInferredKey == key) {
        look.color = m_in.colorScheme.primary;
        look.width = 2.2;
        look.opacity = 1;
    }
    return look;
}

void GraphPainter::drawInferredEdges(QPainter &p) const {
    const GraphData &data = *m_in.data;
    // Dash lengths are divided by this value to keep their size on screen. The limits stop them
    // from growing or shrinking without end at extreme zooms and keep the divisor above zero.
    const double m = clampd(m_in.zoom, 0.05, 4);
    p.setBrush(Qt::NoBrush);
    for (const GraphEdge &e : data.inferredEdges) {
        const GraphNode *s = graphNodePtr(e.sourceNode);
        const GraphNode *t = graphNodePtr(e.targetNode);
        if (!s || !t)
            continue;
        QPointF start, end, u;
        double d = 0;
        if (!edgeEnds(*s, *t, start, end, u, d))
            continue;
        const QString key = edgeKey(e.source, e.target);
        // A route can swing outside the box spanned by the two ends, so that box decides only
        // about unrouted edges.
        const bool routed = m_in.edgeRoutes && m_in.edgeRoutes->value(key).size() >= 3;
        if (!routed && offScreen(QRectF(start, end).normalized().adjusted(-3, -3, 3, 3)))
            continue;
        const bool selected = m_in.selectedInferredKey && *m_in.selectedInferredKey == key;
        const EdgeLook look = inferredLook(e);
        const QColor color = look.color;
        const double width = look.width, opacity = look.opacity;
        QLinearGradient gradient(start, end);
        gradient.setColorAt(0, withAlpha(color, opacity));
        gradient.setColorAt(1, withAlpha(color, opacity * (selected ? 1 : 0.35)));
        // Flat caps end each dash where it is computed. Round caps would add half the pen's width
        // at both ends and eat into the short gaps.
        p.setPen(QPen(QBrush(gradient), width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));

        // The straight line stands unless a route of three or more points can be clipped to both
        // nodes.
        QList<QPointF> points{start, end};
        if (m_in.edgeRoutes) {
            const auto it = m_in.edgeRoutes->constFind(key);
            if (it != m_in.edgeRoutes->constEnd() && it->size() >= 3)
                if (auto clipped = clipViewPath(*it, *s, *t))
                    points = std::move(*clipped);
        }
        // Confirmed edges have short dashes of 2 and the others long ones of 5, with gaps of 3, in
        // screen pixels while the zoom is within the limits above.
        drawDashedPolyline(p, points, (e.aiConfirmed() ? 2 : 5) / m, 3 / m);
    }
    p.setPen(Qt::NoPen);
}

// Cuts the line into dashes by hand and draws them as one path. The pattern carries on across
// corners: with dash 5 and gap 3, a first segment of 4 is drawn whole, and the next begins with
// the remaining 1 before its gap. Dash and gap must be positive, since with both at zero the inner
// loop would not advance.
void GraphPainter::drawDashedPolyline(QPainter &p, const QList<QPointF> &points, double dash, double gap) const {
    QPainterPath path;
    bool down = true;
    double toGo = dash;
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const QPointF a = points[i], b = points[i + 1];
        const double len = lengthOf(b - a);
        // Repeated points have no direction to normalise. Skipping them leaves the dash pattern
        // where it was.
        if (len < 1e-6)
            continue;
        const QPointF dir = (b - a) / len;
        double at = 0;
        while (len - at > 1e-9) {
            const double piece = std::min(len - at, toGo);
            if (down) {
                path.moveTo(a + dir * at);
                path.lineTo(a + dir * (at + piece));
            }
            at += piece;
            toGo -= piece;
            if (toGo <= 1e-9) {
                down = !down;
                toGo = down ? dash : gap;
            }
        }
    }
    p.drawPath(path);
}

void GraphPainter::drawNodes(QPainter &p) const {
    const GraphData &data = *m_in.data;
    QList<const GraphNode *> order;
    order.reserve(data.nodes.size());
    for (const auto &np : data.nodes)
        order.append(&graphNodeRef(np));
    const bool sphere = m_in.layoutMode == GraphLayoutMode::sphere;
    // Kept dot images fit one device scale, so the store has to learn this frame's scale before
    // the first dot is looked up.
    m_dots->beginFrame(p.deviceTransform().m11());
    // Later nodes cover earlier ones. In the sphere layout the nearer nodes come later; after that
    // the current node goes above the others, then the focus. Being stable, the sort leaves equal
    // nodes in data order, so overlaps do not flicker between frames.
    std::stable_sort(order.begin(), order.end(), [&](const GraphNode *a, const GraphNode *b) {
        if (sphere && a->depth != b->depth)
            return a->depth < b->depth;
        if (a->isCurrent != b->isCurrent)
            return !a->isCurrent;
        const bool fa = isFocus(a->id), fb = isFocus(b->id);
        if (fa != fb)
            return !fa;
        return false;
    });
    for (const GraphNode *n : order) {
        // The factor 1.1 is the enlargement that drawNode gives to the focus and the selected
        // match, and the 2 covers the rim.
        const double reach = effectiveRadius(*n) * 1.1 + 2;
        if (m_in.nodeShape != GraphNodeShape::pill && offScreen(QRectF(n->x - reach, n->y - reach, 2 * reach, 2 * reach)))
            continue;
        if (m_in.nodeShape == GraphNodeShape::pill) {
            const auto it = m_pillCache.constFind(n->id);
            if (it != m_pillCache.constEnd() && offScreen(it->adjusted(-2, -2, 2, 2)))
                continue;
        }
        drawNode(p, *n);
    }
}

// Settles colour and opacity for both node shapes, then hands pills over and draws the rest as
// shaded dots. The current node's colour wins over that of a match, which wins over the colour
// mode.
void GraphPainter::drawNode(QPainter &p, const GraphNode &n) const {
    const bool match = isMatch(n.id);
    const bool selectedMatch = isSelectedMatch(n.id);
    QColor base;
    if (n.isCurrent)
        base = nodeCurrentColor;
    else if (match || selectedMatch)
        base = searchMatchColor;
    else if (m_in.colorMode == NodeColorMode::uniform)
        base = nodeColor;
    else
        base = n.color ? *n.color : nodeColor;
    double o = computeNodeEmphasis(n).opacity;
    // The current node and matches are exempt from both fades. For other nodes the factors
    // multiply: one that is dimmed during a search keeps 0.3 * 0.08 = 0.024 of its opacity.
    if (!n.isCurrent && !match && !selectedMatch) {
        if (!m_in.searchQuery.isEmpty())
            o *= 0.3;
        if (isDimmed(n.id))
            o *= 0.08;
    }
    // Depth 1 keeps the opacity and depth 0 leaves a quarter of it. This applies to exempt nodes
    // as well.
    o *= n.depth * 0.75 + 0.25;
    if (m_in.nodeShape == GraphNodeShape::pill) {
        drawPillNode(p, n, base, o);
        return;
    }
    const bool focus = isFocus(n.id);
    const double r = effectiveRadius(n) * (focus || selectedMatch ? 1.1 : 1);
    const QPointF c(n.x, n.y);
    const double l = lightnessOf(base);
    // Light, middle and dark tone for the gradient. The limits keep the light tone short of white
    // and the dark one short of black, so very pale and very dark nodes still show their hue.
    const QColor shade[3] = {withAlpha(withLightness(base, clampd(l + 0.12, 0, 0.92)), o), withAlpha(base, o),
                             withAlpha(withLightness(base, clampd(l - 0.1, 0.05, 1)), o)};
    QColor rim;
    double rimWidth = 1;
    if (selectedMatch) {
        rim = withAlpha(searchMatchColor, 0.8 * o);
        rimWidth = 2;
    } else if (n.isCurrent) {
        rim = withAlpha(nodeCurrentColor, 0.8 * o);
        rimWidth = 2;
    } else if (focus) {
        rim = withAlpha(adjustBrightness(base, 0.1), 0.7 * o);
        rimWidth = 2;
    } else {
        rim = withAlpha(adjustBrightness(base, -0.2), 0.4 * o);
    }
    drawDot(p, c, r, shade, rim, rimWidth);
    // The offset of 0.72 r on both axes is 1.02 r along the diagonal, which puts the badge's
    // centre on the upper right edge of the dot.
    if (m_in.pinnedNodeIds.contains(n.id))
        drawPinBadge(p, c + QPointF(0.72 * r, -0.72 * r));
}

// Hands out a painter on a cleared corner of a reusable image that grows but does not shrink. The
// save() here is undone by the restore() in end(), so the two calls must come in pairs.
QPainter &GraphPainter::Scratch::begin(QSize size, QPainter::RenderHints hints) {
    if (m_image.width() < size.width() || m_image.height() < size.height()) {
        // The painter holds on to m_image as its device, so it has to be gone before the image is
        // replaced.
        m_painter.reset();
        m_image = QImage(std::max(size.width(), m_image.width()), std::max(size.height(), m_image.height()),
                         QImage::Format_ARGB32_Premultiplied);
    }
    if (!m_painter)
        m_painter = std::make_unique<QPainter>(&m_image);
    QPainter &q = *m_painter;
    q.save();
    q.setRenderHints(hints);
    // Source mode writes the transparent pixels over the old drawing. In the usual SourceOver mode
    // filling with transparent would change nothing and the last image would show through.
    q.setCompositionMode(QPainter::CompositionMode_Source);
    q.fillRect(QRect(QPoint(0, 0), size), Qt::transparent);
    q.setCompositionMode(QPainter::CompositionMode_SourceOver);
    q.setClipRect(QRect(QPoint(0, 0), size));
    return q;
}

QImage GraphPainter::Scratch::end(QSize size) {
    m_painter->restore();
    // A copy is needed because the next begin() draws over the same pixels.
    return m_image.copy(QRect(QPoint(0, 0), size));
}

namespace {

// Draws `image` with its top left at the device pixel `at`, pixel for pixel.
void drawOnDevicePixels(QPainter &p, QPoint at, const QImage &image) {
    // Replaces the whole world transform, so the caller has to restore it. The scale cancels the
    // device pixel ratio: at a ratio of 2 one image pixel is half a logical pixel, which is one
    // device pixel.
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1;
    p.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    p.drawImage(at, image);
}

void fillDot(QPainter &p, const QPointF &c, double r, const QColor (&shade)[3], const QColor &rim, double rimWidth) {
    // Shifting the gradient up and left by a fifth of the radius puts the light tone off centre,
    // as if lit from there.
    QRadialGradient gradient(c - QPointF(0.2 * r, 0.2 * r), r);
    gradient.setColorAt(0, shade[0]);
    gradient.setColorAt(0.5, shade[1]);
    gradient.setColorAt(1, shade[2]);
    p.setPen(QPen(rim, rimWidth));
    p.setBrush(gradient);
    p.drawEllipse(c, r, r);
}

// Dots wider than this many device pixels are shaded in place: few fit on screen.
constexpr double kLargestKeptDot = 96;

} // namespace

// Images are kept for a single scale, which is not part of the key. A change of scale therefore
// has to empty the store, or dots of the old size would be found under the same key.
void GraphDotImages::beginFrame(double scale) {
    m_madeInFrame = 0;
    if (scale == m_scale)
        return;
    m_dots.clear();
    m_bytes = 0;
    m_scale = scale;
}

const GraphDotImages::Dot *GraphDotImages::find(const Key &key) const {
    const auto it = m_dots.constFind(key);
    return it == m_dots.constEnd() ? nullptr : &*it;
}

// Rather than tracking which dots are in use, the whole store is dropped when the new image would
// exceed the bound. Pointers from find() end with that, and the returned reference holds only
// until the table changes again.
const GraphDotImages::Dot &GraphDotImages::keep(const Key &key, Dot dot) {
    // A bound on what the view holds: 16 MB of dots, about 400 of the largest kept.
    constexpr qsizetype kMaxBytes = qsizetype(16) << 20;
    const qsizetype bytes = dot.image.sizeInBytes();
    if (m_bytes + bytes > kMaxBytes) {
        m_dots.clear();
        m_bytes = 0;
    }
    ++m_made;
    ++m_madeInFrame;
    m_bytes += bytes;
    return *m_dots.insert(key, std::move(dot));
}

// Takes in each field that drawDot sets in the key, so dots that differ in tone, size, rim or
// position within the pixel spread over the table.
size_t qHash(const GraphDotImages::Key &k, size_t seed) {
    return qHashMulti(seed, k.light, k.mid, k.dark, k.rim, k.radius, k.rimWidth, k.phaseX, k.phaseY);
}

// Draws a dot by copying a kept image, making the image first if there is none. Graphs with many
// equal nodes then shade each kind of dot once instead of once per node.
void GraphPainter::drawDot(QPainter &p, const QPointF &c, double r, const QColor (&shade)[3], const QColor &rim,
                           double rimWidth) const {
    const QTransform t = p.deviceTransform();
    const double scale = t.m11();
    const double reach = r + rimWidth / 2;
    // An image copied pixel for pixel fits only an upright, evenly scaled view. Rotation,
    // mirroring, unequal scales, large dots and drawing without antialiasing go to the direct
    // path.
    if (t.type() > QTransform::TxScale || scale <= 0 || !qFuzzyCompare(scale, t.m22()) ||
        2 * reach * scale > kLargestKeptDot || !(p.renderHints() & QPainter::Antialiasing)) {
        fillDot(p, c, r, shade, rim, rimWidth);
        return;
    }
    // Set on the whole device pixel below its centre; the fraction left, in quarters, picks
    // the image.
    const QPointF at = t.map(c);
    const QPoint whole(int(std::floor(at.x())), int(std::floor(at.y())));
    // Rounding to quarters leaves an error of at most an eighth of a pixel. A centre at 10.3 gives
    // pixel 10 and quarter 1. One at 10.9 rounds to quarter 4, a full pixel further, so there are
    // five steps per axis and not four.
    const int qx = std::clamp(int(std::lround((at.x() - whole.x()) * 4)), 0, 4);
    const int qy = std::clamp(int(std::lround((at.y() - whole.y()) * 4)), 0, 4);
    const GraphDotImages::Key key{shade[0].rgba(), shade[1].rgba(), shade[2].rgba(), rim.rgba(),
                                  r,               rimWidth,        quint8(qx),      quint8(qy)};
    const GraphDotImages::Dot *dot = m_dots->find(key);
    // When no further image may be made, the dot is shaded in place. It looks nearly the same, so
    // the store can fill up over several frames.
    if (!dot && !m_dots->mayMake()) {
        fillDot(p, c, r, shade, rim, rimWidth);
        return;
    }
    if (!dot) {
        // The 2 extra pixels hold the shift of up to one pixel and the soft edge. The side 2 *
        // half + 1 is odd, so pixel (half, half) stands for the whole pixel of the centre, which
        // is why the origin is -half on both axes.
        const int half = int(std::ceil(reach * scale)) + 2;
        QImage image = m_scratch.draw(QSize(2 * half + 1, 2 * half + 1), p.renderHints(), [&](QPainter &q) {
            q.translate(half + qx / 4.0, half + qy / 4.0);
            q.scale(scale, scale);
            fillDot(q, QPointF(0, 0), r, shade, rim, rimWidth);
        });
        dot = &m_dots->keep(key, GraphDotImages::Dot{std::move(image), QPoint(-half, -half)});
    }
    // drawOnDevicePixels replaces the transform, and the next node needs the graph's one back.
    const QTransform world = p.worldTransform();
    drawOnDevicePixels(p, whole + dot->origin, dot->image);
    p.setWorldTransform(world);
}

// The radii and the pen are divided by the zoom, so the badge has the same size on screen at each
// zoom level.
void GraphPainter::drawPinBadge(QPainter &p, const QPointF &at) const {
    const double z = m_in.zoom;
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(QColor(0xFFF5F5F5), 0.92));
    p.drawEllipse(at, 4.6 / z, 4.6 / z);
    p.setBrush(QColor(0xFF5B7553));
    p.drawEllipse(at, 3.6 / z, 3.6 / z);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(QColor(0xFF2C2C2C), 0.55), 0.8 / z));
    p.drawEllipse(at, 3.6 / z, 3.6 / z);
}

// Draws one pill from the rectangle that buildPillCache made, with its title and badge. Without a
// rectangle nothing is drawn.
void GraphPainter::drawPillNode(QPainter &p, const GraphNode &n, const QColor &base, double o) const {
    const auto it = m_pillCache.constFind(n.id);
    if (it == m_pillCache.constEnd())
        return;
    const QRectF rect = *it;
    const double z = m_in.zoom;
    const bool match = isMatch(n.id), selectedMatch = isSelectedMatch(n.id), focus = isFocus(n.id);
    const double l = lightnessOf(base);
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    gradient.setColorAt(0, withAlpha(withLightness(base, clampd(l + 0.06, 0, 0.95)), o));
    gradient.setColorAt(1, withAlpha(withLightness(base, clampd(l - 0.04, 0.05, 1)), o));
    QColor border;
    double width = 2;
    if (match || selectedMatch)
        border = withAlpha(searchMatchColor, 0.95 * o);
    else if (n.isCurrent)
        border = withAlpha(nodeCurrentColor, 0.95 * o);
    else if (focus)
        border = withAlpha(adjustBrightness(base, 0.12), 0.85 * o);
    else {
        border = withAlpha(adjustBrightness(base, -0.2), 0.45 * o);
        width = 1;
    }
    p.setPen(QPen(border, width / z));
    p.setBrush(gradient);
    // Corner radii of half the height turn both ends into half circles.
    p.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);

    const QFont font = uiFont(11, n.isCurrent || selectedMatch ? 600 : 500);
    const QFontMetricsF fm(font);
    // The width is turned back into screen pixels and loses 10 px of padding on each side. The
    // pill was measured with the heavier weight of 600, so titles drawn at 500 normally fit as
    // well.
    const QString text = elideTo(fm, pillDisplayTitle(n.title), rect.width() * z - 20, QString(QChar(0x2026)));
    drawScreenText(p, rect.center(), text, font, labelInk(base, o), Qt::AlignCenter, 0);
    if (m_in.pinnedNodeIds.contains(n.id))
        drawPinBadge(p, QPointF(rect.right() - 3.6 / z, rect.top() + 3.6 / z));
}

// Label text is cut to a width that depends on the zoom, so a new zoom or font makes the kept
// layouts useless. m_started makes the first call take effect even if its values equal the initial
// ones.
void GraphLabelCache::beginFrame(double zoom, const QFont &font) {
    if (m_started && zoom == m_zoom && font == m_font)
        return;
    m_layouts.clear();
    m_zoom = zoom;
    m_font = font;
    m_started = true;
}

// Builds the outline around the origin, in screen pixels. addText() expects the baseline, so the
// ascent is added to get there from the top: with an ascent of 10 and a height of 13, centred text
// has its baseline at 3.5 and top-aligned text at 10.
QPainterPath GraphPainter::screenTextPath(const QString &text, const QFont &font, Qt::Alignment align) {
    QPainterPath glyphs;
    if (text.isEmpty())
        return glyphs;
    const QFontMetricsF fm(font);
    const double w = fm.horizontalAdvance(text);
    double x = 0, baseline = 0;
    if (align & Qt::AlignHCenter)
        x = -w / 2;
    if (align & Qt::AlignVCenter)
        baseline = -fm.height() / 2 + fm.ascent();
    else
        baseline = fm.ascent();
    glyphs.addText(QPointF(x, baseline), font, text);
    return glyphs;
}

void GraphPainter::drawScreenText(QPainter &p, const QPointF &at, const QString &text, const QFont &font,
                                  const LabelInk &ink, Qt::Alignment align, double) const {
    if (text.isEmpty())
        return;
    fillScreenText(p, at, screenTextPath(text, font, align), ink);
}

namespace {

// The halo goes first, because the inner half of its stroke lies over the letters and is then
// covered by their fill. A given halo path must be the outline of the same stroke to look the
// same; drawLabel builds it with an equal pen.
void fillHaloAndGlyphs(QPainter &p, const QPainterPath &glyphs, const LabelInk &ink, const QPainterPath *halo) {
    if (halo)
        p.fillPath(*halo, ink.halo);
    else
        p.strokePath(glyphs, QPen(ink.halo, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(glyphs, ink.fill);
}

} // namespace

// Draws text of constant screen size at a point in graph units. With kept the image is stored
// there for later frames, otherwise it serves this call alone. The glyphs are not compared with
// the image, so kept must belong to the same text.
void GraphPainter::fillScreenText(QPainter &p, const QPointF &at, const QPainterPath &glyphs, const LabelInk &ink,
                                  const QPainterPath *halo, LabelImage *kept) const {
    if (glyphs.isEmpty())
        return;
    p.save();
    p.translate(at);
    // Cancels the zoom of the canvas, since the glyphs are already in screen pixels.
    p.scale(1 / m_in.zoom, 1 / m_in.zoom);
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() <= 0 || !qFuzzyCompare(t.m11(), t.m22())) {
        fillHaloAndGlyphs(p, glyphs, ink, halo);
        p.restore();
        return;
    }
    const double scale = t.m11();
    LabelImage made;
    LabelImage &label = kept ? *kept : made;
    // While a hover fade changes the ink's alpha, the image is drawn anew but the glyph and halo
    // outlines are still reused.
    if (label.image.isNull() || label.scale != scale || label.fill != ink.fill.rgba() || label.halo != ink.halo.rgba()) {
        // The bounds cover halo and glyphs with 1 px around them for soft edges, and are then
        // widened to whole pixels. The corner of that box is stored as the offset from the anchor.
        const QRectF bounds = (halo ? halo->boundingRect() : glyphs.boundingRect()).united(glyphs.boundingRect()).adjusted(-1, -1, 1, 1);
        const QRect box = QTransform::fromScale(scale, scale).mapRect(bounds).toAlignedRect();
        QImage image = m_scratch.draw(box.size(), p.renderHints(), [&](QPainter &q) {
            q.translate(-box.topLeft());
            q.scale(scale, scale);
            fillHaloAndGlyphs(q, glyphs, ink, halo);
        });
        label = LabelImage{std::move(image), ink.fill.rgba(), ink.halo.rgba(), scale, box.topLeft()};
    }
    // Drawn in device pixels, on whole ones, so a kept image is the one drawn anew.
    drawOnDevicePixels(p, QPoint(qRound(t.dx()), qRound(t.dy())) + label.origin, label.image);
    p.restore();
}

// Chooses the nodes that may have a label and sorts them by importance. Labels are placed in this
// order, so an earlier one takes the spot and later ones have to give way.
QList<GraphPainter::LabelCandidate> GraphPainter::labelCandidates() const {
    QList<LabelCandidate> out;
    if (!m_in.data || (m_in.labelMode == LabelMode::none && m_in.searchQuery.isEmpty()))
        return out;
    const bool network = m_in.layoutMode == GraphLayoutMode::network;
    // Layouts other than the network one demand at least 6 links, even if the hub threshold is set
    // lower.
    const int threshold = network ? m_in.hubThreshold : std::max(m_in.hubThreshold, 6);
    const bool emphasis = m_in.hoverFade > 0 && m_in.focusNodeId;
    for (const auto &np : m_in.data->nodes) {
        const GraphNode &n = graphNodeRef(np);
        const bool match = isMatch(n.id);
        const bool focus = isFocus(n.id);
        bool qualifies = false;
        // A running search overrides the label mode: matches are labelled even in mode none, and
        // other nodes lose their labels in mode all.
        if (!m_in.searchQuery.isEmpty())
            qualifies = match;
        else if (m_in.labelMode == LabelMode::all)
            qualifies = true;
        else if (m_in.labelMode == LabelMode::important)
            qualifies = n.isCurrent || focus || n.inDegree + n.outDegree >= threshold || (emphasis && isNeighbour(n.id));
        if (!qualifies)
            continue;
        // In the sphere layout nodes towards the back get no label unless they are current or in
        // focus.
        if (m_in.layoutMode == GraphLayoutMode::sphere && n.depth < 0.6 && !n.isCurrent && !focus)
            continue;
        int priority = n.inDegree + n.outDegree;
        if (focus)
            priority = 100;
        else if (n.isCurrent)
            priority = 90;
        else if (isSelectedMatch(n.id))
            priority = 85;
        else if (match)
            priority = 80;
        else if (isNeighbour(n.id))
            priority = 70;
        out.append({&n, priority});
    }
    // Nodes of equal priority stay in data order, so their labels do not swap places from frame to
    // frame.
    std::stable_sort(out.begin(), out.end(), [](const LabelCandidate &a, const LabelCandidate &b) { return a.priority > b.priority; });
    return out;
}

namespace {

// The comparisons are strict, so boxes that merely touch do not count as overlapping.
bool boxOverlaps(double left, double top, double right, double bottom, const QRectF &o) {
    return right > o.left() && left < o.right() && bottom > o.top() && top < o.bottom();
}

// The eight label offsets of a node of effective radius r, in the order they are tried.
std::array<QPointF, 8> labelOffsets(double r) {
    // Below comes first, then above, then the four diagonals, then right and left. For r = 10 the
    // first two are 14 below and 24 above the centre.
    return {QPointF(0, r + 4),       QPointF(0, -r - 14),      QPointF(r + 4, r + 4), QPointF(-r - 4, r + 4),
            QPointF(r + 4, -r - 14), QPointF(-r - 4, -r - 14), QPointF(r + 4, 0),     QPointF(-r - 54, 0)};
}

} // namespace

// Spares each label a comparison with all earlier ones. A rectangle's index is filed under each
// cell it touches, and a query tests the rectangles filed in its own cells. The indices refer to
// the caller's list, so that list may only grow while the grid is in use.
class GraphPainter::LabelGrid {
public:
    // A tested label box of 110 by 13 is smaller than a cell, so a query visits at most four
    // cells.
    static constexpr double kCell = 128;

    void insert(const QRectF &rect, qsizetype index) {
        forCells(rect.left(), rect.top(), rect.right(), rect.bottom(), [&](quint64 key) { m_cells[key].append(index); });
    }
    // Whether the open box overlaps any rectangle of `rects` that was inserted.
    bool overlaps(double left, double top, double right, double bottom, const QList<QRectF> &rects) const {
        bool hit = false;
        // forCells cannot be stopped early, so once a hit is found the remaining cells return at
        // once.
        forCells(left, top, right, bottom, [&](quint64 key) {
            if (hit)
                return;
            const auto it = m_cells.constFind(key);
            if (it == m_cells.constEnd())
                return;
            for (qsizetype i : *it)
                if (boxOverlaps(left, top, right, bottom, rects[i])) {
                    hit = true;
                    return;
                }
        });
        return hit;
    }

private:
    template <class F> static void forCells(double left, double top, double right, double bottom, F &&f) {
        // floor() sends -100 to cell -1 and 100 to cell 0, whereas plain truncation would put both
        // in cell 0 and make it twice as wide.
        const qint64 x0 = qint64(std::floor(left / kCell)), x1 = qint64(std::floor(right / kCell));
        const qint64 y0 = qint64(std::floor(top / kCell)), y1 = qint64(std::floor(bottom / kCell));
        for (qint64 y = y0; y <= y1; ++y)
            for (qint64 x = x0; x <= x1; ++x)
                f((quint64(quint32(qint32(x))) << 32) | quint64(quint32(qint32(y))));
    }
    QHash<quint64, QList<qsizetype>> m_cells;
};

QPointF GraphPainter::findLabelPosition(const GraphNode &node, const QList<QRectF> &occupied) const {
    const double r = effectiveRadius(node);
    for (const QPointF &off : labelOffsets(r)) {
        const double cx = node.x + off.x(), cy = node.y + off.y();
        bool overlaps = false;
        for (const QRectF &o : occupied)
            if (boxOverlaps(cx - 55, cy - 6.5, cx + 55, cy + 6.5, o)) {
                overlaps = true;
                break;
            }
        if (!overlaps)
            return off;
    }
    // With each of the eight places taken, the label goes below the node and may overlap.
    return {0, r + 8};
}

// Tries the same offsets and boxes as the overload with a list, so both find the same place when
// the grid holds the same rectangles. The indices in the grid must point into m_placedLabels.
QPointF GraphPainter::findLabelPosition(const GraphNode &node, const LabelGrid &grid) const {
    const double r = effectiveRadius(node);
    for (const QPointF &off : labelOffsets(r)) {
        const double cx = node.x + off.x(), cy = node.y + off.y();
        if (!grid.overlaps(cx - 55, cy - 6.5, cx + 55, cy + 6.5, m_placedLabels))
            return off;
    }
    return {0, r + 8};
}

void GraphPainter::drawLabels(QPainter &p, const QRectF &visible) {
    // The regular font stands for the bold one too, as both share size and family; the strong flag
    // passed to layout() tells the two apart.
    if (m_in.labelCache)
        m_in.labelCache->beginFrame(m_in.zoom, uiFont(12, 400));
    LabelGrid grid;
    for (const LabelCandidate &c : labelCandidates()) {
        const double e = computeNodeEmphasis(*c.node).opacity;
        // Nodes unrelated to the focus reach 0.15, so their labels vanish near the end of the
        // fade, at a hoverFade of about 0.94. They then leave their places to others.
        if (e < 0.2)
            continue;
        drawLabel(p, *c.node, findLabelPosition(*c.node, grid), e, visible);
        // Relies on drawLabel() appending one rectangle on each of its paths, including the one
        // that draws nothing.
        grid.insert(m_placedLabels.last(), m_placedLabels.size() - 1);
    }
}

// Draws one label and records the area it takes. The area is recorded even off screen, so labels
// do not jump when panning brings others into view.
void GraphPainter::drawLabel(QPainter &p, const GraphNode &n, const QPointF &offset, double e, const QRectF &visible) {
    const QPointF at = QPointF(n.x, n.y) + offset;
    const bool match = isMatch(n.id) || isSelectedMatch(n.id);
    const bool strong = n.isCurrent || isFocus(n.id) || match;
    double a = 0.85 * e;
    if (match)
        a = 1;
    else if (!m_in.searchQuery.isEmpty())
        a = 0.25 * e;
    else if (n.isCurrent || isFocus(n.id) || isNeighbour(n.id))
        a = e;
    const QFont font = uiFont(12, strong ? 500 : 400);
    const QFontMetricsF fm(font);
    const double h = fm.height() / m_in.zoom;
    // Text heights are in screen pixels and become graph units through the zoom, while the width
    // of 96 is in graph units already.
    const QRectF occupied(at.x() - 48, at.y() + 4 - (h + 4) / 2, 96, h + 4);
    // A label outside the visible area still takes its place but is not laid out or drawn.
    if (!visible.isEmpty() && !visible.intersects(occupied.adjusted(-50, -h, 50, h))) {
        m_placedLabels.append(occupied);
        return;
    }
    // The width allowed is 90 graph units, given in screen pixels: 180 px at a zoom of 2. Zooming
    // in therefore shows more of a title, up to the length that pillDisplayTitle leaves.
    const auto glyphsOf = [&] {
        const QString text = elideTo(fm, pillDisplayTitle(n.title), 90 * m_in.zoom, QStringLiteral("..."));
        return screenTextPath(text, font, Qt::AlignHCenter | Qt::AlignTop);
    };
    // Stroking the outline is the costly part, so it is stored along with the glyphs and filled in
    // later frames.
    const auto layOut = [&] {
        GraphLabelCache::Layout layout;
        layout.glyphs = glyphsOf();
        QPainterPathStroker stroker(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        layout.halo = stroker.createStroke(layout.glyphs);
        return layout;
    };
    // The tinted plate has to be drawn before the text to lie behind it.
    if (match) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(searchMatchColor, 0.2 * e));
        p.drawRoundedRect(QRectF(at.x() - 48, at.y() + 4 - (h + 2) / 2, 96, h + 2), 2, 2);
    }
    const LabelInk ink = labelInk(m_in.colorScheme.surface, a);
    if (m_in.labelCache) {
        GraphLabelCache::Layout &layout = m_in.labelCache->layout(n.id, n.title, strong, layOut);
        fillScreenText(p, at, layout.glyphs, ink, &layout.halo, &layout.image);
    } else {
        // Without a cache the outline is built on each call, and the halo is stroked directly.
        fillScreenText(p, at, glyphsOf(), ink);
    }
    m_placedLabels.append(occupied);
}

// Needs both the centre and the guides to be set, which paint() checks before calling.
void GraphPainter::drawRingGuides(QPainter &p) const {
    const double z = m_in.zoom;
    const QColor ink = m_in.colorScheme.onSurfaceVariant.isValid() ? m_in.colorScheme.onSurfaceVariant : m_in.colorScheme.onSurface;
    const QPointF c = *m_in.layoutCenter;
    const QFont font = uiFont(11, 400);
    const QFontMetricsF fm(font);
    for (const RingGuideLabel &g : *m_in.ringGuides) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(ink, 0.18), 1 / z));
        p.drawEllipse(c, g.radius, g.radius);
        if (g.label.isEmpty())
            continue;
        const double x = c.x() + 4 / z;
        // Puts the label's top 14.85 px above the highest point of the ring, so its text stands on
        // the line rather than across it.
        const double y = c.y() - g.radius - 11 * 1.35 / z;
        const double w = fm.horizontalAdvance(g.label) / z;
        const double h = fm.height() / z;
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(m_in.colorScheme.surface, 0.85));
        p.drawRoundedRect(QRectF(x - 3 / z, y - 1.5 / z, w + 6 / z, h + 3 / z), 4 / z, 4 / z);
        QPainterPath glyphs;
        glyphs.addText(QPointF(0, fm.ascent()), font, g.label);
        p.save();
        // The outline is in screen pixels, so it is moved in graph units first and then scaled
        // back by the zoom.
        p.translate(x, y);
        p.scale(1 / z, 1 / z);
        p.fillPath(glyphs, withAlpha(ink, 0.55));
        p.restore();
    }
}

// Compares the inputs of two painters and returns true at the first difference found.
bool GraphPainter::shouldRepaint(const GraphPainter &old) const {
    const GraphPainterInputs &a = m_in, &b = old.m_in;
    if (a.data != b.data || a.sphereRadius != b.sphereRadius || a.zoom != b.zoom || a.pan != b.pan ||
        a.focusNodeId != b.focusNodeId || a.labelMode != b.labelMode || a.hubThreshold != b.hubThreshold ||
        a.colorMode != b.colorMode || a.nodeShape != b.nodeShape || a.edgeStyle != b.edgeStyle ||
        a.bundleRoutes != b.bundleRoutes || a.neighbourIds != b.neighbourIds || a.hoverFade != b.hoverFade ||
        a.searchQuery != b.searchQuery || a.searchMatches != b.searchMatches || a.currentMatchId != b.currentMatchId ||
        a.dimmedNodeIds != b.dimmedNodeIds || a.layoutMode != b.layoutMode || a.layoutCenter != b.layoutCenter ||
        a.ringGuides != b.ringGuides || a.edgeRoutes != b.edgeRoutes || a.edgeAlpha != b.edgeAlpha ||
        a.linkSource != b.linkSource || a.selectedInferredKey != b.selectedInferredKey)
        return true;
    // With equal sizes, finding each id of one collection in the other is enough to show they hold
    // the same ids, so the reverse check is not needed as long as no id occurs twice.
    if (a.pinnedNodeIds.size() != b.pinnedNodeIds.size())
        return true;
    for (const QString &id : a.pinnedNodeIds)
        if (!b.pinnedNodeIds.contains(id))
            return true;
    return false;
}

} // namespace zd
