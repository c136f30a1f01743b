/*
 * Builds the outline of a node shape and answers the questions that depend on it: where an edge
 * attaches, how far content is inset and whether a point hits. Shapes are matched by name, and a
 * name that matches no branch falls through to plain rectangle behaviour, with rounded corners in
 * the outline. The dash routine is independent of shapes: it flattens any path into polylines with
 * running lengths, then walks those lengths to cut the pieces.
 */
#include "core/canvas/canvas_shape_path.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zd {

QString connectionSideName(ConnectionSide side) {
    switch (side) {
    case ConnectionSide::top:
        return QStringLiteral("top");
    case ConnectionSide::right:
        return QStringLiteral("right");
    case ConnectionSide::bottom:
        return QStringLiteral("bottom");
    case ConnectionSide::left:
        return QStringLiteral("left");
    }
    return QStringLiteral("top");
}

// Compares against connectionSideName, so the two directions cannot drift apart. The match is
// exact, including case.
std::optional<ConnectionSide> connectionSideFromName(const QString &name) {
    for (ConnectionSide side : kConnectionSides)
        if (connectionSideName(side) == name)
            return side;
    return std::nullopt;
}

namespace {

bool is(const std::optional<QString> &shape, const char *name) { return shape && *shape == QLatin1String(name); }

QPainterPath roundedRect(const QRectF &r, double rx, double ry) {
    QPainterPath p;
    p.addRoundedRect(r, rx, ry);
    return p;
}

} // namespace

namespace CanvasShapePath {

QPainterPath getPath(const std::optional<QString> &shape, const QRectF &r) {
    const double cx = r.center().x();
    const double cy = r.center().y();
    if (is(shape, "rect"))
        return roundedRect(r, 2, 2);
    if (is(shape, "circle")) {
        QPainterPath p;
        p.addEllipse(r);
        return p;
    }
    if (is(shape, "diamond")) {
        QPainterPath p;
        p.moveTo(cx, r.top());
        p.lineTo(r.right(), cy);
        p.lineTo(cx, r.bottom());
        p.lineTo(r.left(), cy);
        p.closeSubpath();
        return p;
    }
    if (is(shape, "capsule"))
        return roundedRect(r, r.height() / 2, r.height() / 2);
    if (is(shape, "hexagon")) {
        QPainterPath p;
        for (int i = 0; i < 6; ++i) {
            // Starting at -30° and stepping by 60° puts corners at the top and bottom centre and
            // leaves the left and right sides vertical. Those sides lie at cos 30° of the half
            // width: 86.6 from the centre when the rectangle is 200 wide. connectionPointOnShape
            // relies on this.
            const double a = i * (M_PI / 3) - M_PI / 6;
            const QPointF pt(cx + r.width() / 2 * std::cos(a), cy + r.height() / 2 * std::sin(a));
            if (i == 0)
                p.moveTo(pt);
            else
                p.lineTo(pt);
        }
        p.closeSubpath();
        return p;
    }
    return roundedRect(r, 12, 12);
}

// Gives the point where the outline meets the centre line of the side. For the hexagon the left
// and right points move inward to its vertical sides; for the other shapes they sit on the
// rectangle's edge, which the diamond's corners touch as well.
QPointF connectionPointOnShape(const std::optional<QString> &shape, const QRectF &r, ConnectionSide side) {
    const double cx = r.center().x();
    const double cy = r.center().y();
    const double halfW = r.width() / 2;
    const double halfH = r.height() / 2;
    if (is(shape, "hexagon") || is(shape, "circle")) {
        const double sideX = is(shape, "hexagon") ? halfW * std::cos(M_PI / 6) : halfW;
        switch (side) {
        case ConnectionSide::top:
            return {cx, cy - halfH};
        case ConnectionSide::right:
            return {cx + sideX, cy};
        case ConnectionSide::bottom:
            return {cx, cy + halfH};
        case ConnectionSide::left:
            return {cx - sideX, cy};
        }
    }
    switch (side) {
    case ConnectionSide::top:
        return {cx, r.top()};
    case ConnectionSide::right:
        return {r.right(), cy};
    case ConnectionSide::bottom:
        return {cx, r.bottom()};
    case ConnectionSide::left:
        return {r.left(), cy};
    }
    return r.center();
}

QMarginsF shapeInset(const std::optional<QString> &shape) {
    if (is(shape, "diamond"))
        return {54, 32.4, 54, 32.4};
    if (is(shape, "hexagon"))
        return {24, 7.2, 24, 7.2};
    if (is(shape, "circle"))
        return {24, 14.4, 24, 14.4};
    if (is(shape, "capsule"))
        return {24, 0, 24, 0};
    return {0, 0, 0, 0};
}

// Tests the rectangle first, then the outline for circle, diamond and hexagon. The remaining
// shapes count their whole rectangle, rounded corners included.
bool hitTest(const std::optional<QString> &shape, const QRectF &r, const QPointF &p) {
    // The right and bottom edges lie outside, so two nodes that touch never both hold a point.
    if (!(p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom()))
        return false;
    if (is(shape, "circle")) {
        const double rx = r.width() / 2;
        const double ry = r.height() / 2;
        // An ellipse without extent has no inside, and the divisions below need non-zero radii.
        if (rx <= 0 || ry <= 0)
            return false;
        // Scaling each axis by its radius turns the ellipse into a unit circle, so one comparison
        // serves any proportion.
        const double dx = (p.x() - r.center().x()) / rx;
        const double dy = (p.y() - r.center().y()) / ry;
        return dx * dx + dy * dy <= 1;
    }
    if (is(shape, "diamond") || is(shape, "hexagon"))
        return getPath(shape, r).contains(p);
    return true;
}

} // namespace CanvasShapePath

std::array<std::pair<ConnectionSide, QPointF>, 4> allConnectionPoints(const QRectF &rect,
                                                                      const std::optional<QString> &shape) {
    std::array<std::pair<ConnectionSide, QPointF>, 4> out;
    for (size_t i = 0; i < kConnectionSides.size(); ++i)
        out[i] = {kConnectionSides[i], CanvasShapePath::connectionPointOnShape(shape, rect, kConnectionSides[i])};
    return out;
}

namespace {

// One contour as a polyline (curves flattened by Qt) with its running lengths.
struct Contour {
    // Has the same length as the list below and is never empty in what contoursOf returns, so
    // back() may be called on both.
    std::vector<QPointF> points;
    std::vector<double> at; // length from the start to each point
};

std::vector<Contour> contoursOf(const QPainterPath &path) {
    std::vector<Contour> out;
    for (const QPolygonF &poly : path.toSubpathPolygons()) {
        Contour c;
        c.points.assign(poly.cbegin(), poly.cend());
        c.at.resize(c.points.size());
        double len = 0;
        for (size_t i = 0; i < c.points.size(); ++i) {
            if (i > 0)
                len += std::hypot(c.points[i].x() - c.points[i - 1].x(), c.points[i].y() - c.points[i - 1].y());
            c.at[i] = len;
        }
        if (!c.points.empty())
            out.push_back(std::move(c));
    }
    return out;
}

// Finds the point at length d by interpolating within a segment. The search starts at seg and only
// moves forward, so d must not lie before at[seg]; seg is left on the segment found. Past the end,
// the last point is returned.
QPointF pointAt(const Contour &c, double d, size_t &seg) {
    while (seg + 1 < c.points.size() && c.at[seg + 1] < d)
        ++seg;
    if (seg + 1 >= c.points.size())
        return c.points.back();
    const double span = c.at[seg + 1] - c.at[seg];
    // Repeated points make a segment of zero length; its start is used instead of dividing by
    // zero.
    const double t = span > 0 ? (d - c.at[seg]) / span : 0;
    return c.points[seg] + (c.points[seg + 1] - c.points[seg]) * t;
}

} // namespace

constexpr double kMaxDashesPerContour = 20000;

QPainterPath dashPath(const QPainterPath &path, double dashLength, double gapLength) {
    QPainterPath out;
    // Written as negations so that NaN is refused too. A gap of zero is allowed, but a dash must
    // be positive or the walk below would not advance.
    if (!(dashLength > 0) || !(gapLength >= 0))
        return out;
    for (const Contour &c : contoursOf(path)) {
        const double len = c.at.back();
        // With the default 6 and 4 the limit is reached at a length of 200,000. The finiteness
        // test comes first because the walk could not end on an infinite length.
        if (!std::isfinite(len) || len / (dashLength + gapLength) > kMaxDashesPerContour) {
            // An outline this long (a damaged size) is drawn solid instead of in millions of pieces.
            QPainterPath solid;
            solid.addPolygon(QPolygonF(QList<QPointF>(c.points.begin(), c.points.end())));
            out.addPath(solid);
            continue;
        }
        double d = 0;
        bool drawing = true;
        size_t seg = 0;
        // Alternates dash and gap until the contour is used up, the last piece being cut at its
        // end: a length of 25 with 6 and 4 gives dashes 0–6, 10–16 and 20–25.
        while (d < len) {
            const double next = std::clamp(d + (drawing ? dashLength : gapLength), 0.0, len);
            if (drawing) {
                size_t s = seg;
                out.moveTo(pointAt(c, d, s));
                size_t k = s + 1;
                // Corners inside the dash are added as points of their own, so a dash bends around
                // a corner instead of cutting across it.
                while (k < c.points.size() && c.at[k] < next) {
                    out.lineTo(c.points[k]);
                    ++k;
                }
                size_t e = s;
                out.lineTo(pointAt(c, next, e));
            }
            // Moves the cursor to the end of this piece, after gaps as well, so the next search
            // does not start again from the first point.
            size_t s2 = seg;
            pointAt(c, next, s2);
            seg = s2;
            drawing = !drawing;
            d = next;
        }
    }
    return out;
}

} // namespace zd
