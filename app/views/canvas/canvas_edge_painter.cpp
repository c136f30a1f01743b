/*
 * Draws the connections between canvas nodes as lines with arrowheads and labels, in view
 * coordinates. A paint first finds the nodes and sides of the edges and spreads those sharing a
 * side along it, then moves apart orthogonal edges with nearly the same course; both tables must
 * be built before an edge is drawn. An edge whose nodes are found then gets its end points, curve,
 * colour, line, arrowheads and label, unless it is culled on the way. Cutting, dashing and label
 * placing work on curves flattened to polylines with running arc lengths. Laid-out labels outlive
 * the painter in a static cache.
 */
#include "views/canvas/canvas_edge_painter.h"

#include "theme/cjk_fallback.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygonF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace zd {

namespace {

// Replaces the alpha the colour came with; the two are not multiplied.
QColor atOpacity(QColor c, double alpha) {
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

double lengthOf(const QPointF &v) { return std::hypot(v.x(), v.y()); }

// One contour of a path flattened to a polyline, with the arc length at each point.
struct Measured {
    // Both lists have the same length, and the arc lengths never decrease, which the binary search
    // in segmentAt relies on. Points (0,0), (10,0), (10,20) give 0, 10, 30.
    QPolygonF points;
    std::vector<double> at;

    explicit Measured(QPolygonF poly) : points(std::move(poly)) {
        at.reserve(size_t(points.size()));
        double total = 0;
        for (qsizetype i = 0; i < points.size(); ++i) {
            if (i > 0)
                total += lengthOf(points[i] - points[i - 1]);
            at.push_back(total);
        }
    }
    double length() const { return at.empty() ? 0 : at.back(); }
    bool empty() const { return points.isEmpty(); }

    // The segment holding arc length s, at least 1.
    qsizetype segmentAt(double s) const {
        // Segment i runs from point i - 1 to point i. With arc lengths 0, 10, 30, s = 15 gives
        // segment 2, s = 10 gives segment 1, and s = 0 finds index 0 and is raised to 1. The clamp
        // needs an upper bound of at least 1, so callers must rule out fewer than two points
        // first.
        const auto it = std::lower_bound(at.begin(), at.end(), s);
        qsizetype i = qsizetype(it - at.begin());
        return std::clamp<qsizetype>(i, 1, points.size() - 1);
    }
    QPointF pointAt(double s) const {
        if (points.size() < 2)
            return points.isEmpty() ? QPointF() : points.front();
        const qsizetype i = segmentAt(s);
        const double span = at[size_t(i)] - at[size_t(i - 1)];
        // Repeated points make a segment of no length, where the division would fail; its start
        // point is taken instead. With arc lengths 0, 10, 30, s = 15 lies a quarter of the way
        // along the second segment. Values of s beyond either end give the end point.
        const double k = span > 0 ? std::clamp((s - at[size_t(i - 1)]) / span, 0.0, 1.0) : 0.0;
        return points[i - 1] + (points[i] - points[i - 1]) * k;
    }
    // The unit direction at arc length s (of the first segment of non-zero length there).
    QPointF directionAt(double s) const {
        if (points.size() < 2)
            return {1, 0};
        // Segments of almost no length have no usable direction, so the search goes forward from s
        // and then back towards the start. Only a contour whose points all coincide reaches the
        // default, a direction to the right.
        for (qsizetype i = segmentAt(s); i < points.size(); ++i) {
            const QPointF d = points[i] - points[i - 1];
            if (lengthOf(d) > 1e-9)
                return d / lengthOf(d);
        }
        for (qsizetype i = segmentAt(s) - 1; i >= 1; --i) {
            const QPointF d = points[i] - points[i - 1];
            if (lengthOf(d) > 1e-9)
                return d / lengthOf(d);
        }
        return {1, 0};
    }
    // Appends the stretch [s, e] to `out` as a new contour.
    void appendPiece(QPainterPath &out, double s, double e) const {
        if (points.isEmpty())
            return;
        out.moveTo(pointAt(s));
        if (points.size() < 2)
            return;
        // Adds the corners lying between the two cut points, so the piece follows the contour
        // instead of cutting across it. With arc lengths 0, 10, 30, the stretch from 5 to 20
        // starts at 5, passes the corner at 10 and ends at 20.
        for (qsizetype i = segmentAt(s); i < points.size() && at[size_t(i)] < e; ++i)
            out.lineTo(points[i]);
        out.lineTo(pointAt(e));
    }
};

QList<QPolygonF> contoursOf(const QPainterPath &path) {
    return path.isEmpty() ? QList<QPolygonF>() : path.toSubpathPolygons();
}

// A stretch of a contour: its points and the arc length, along the whole contour, where it starts.
struct Stretch {
    double startAt = 0;
    QPolygonF points;
};

// The stretches of the path's contours that lie inside `clip`, each with its distance from
// its contour's start, so dashes keep their places however much of the line is off screen.
// Without a clip, or when the path lies inside it, every contour whole.
std::vector<Stretch> visibleStretches(const QPainterPath &path, const std::optional<QRectF> &clip) {
    std::vector<Stretch> out;
    const QList<QPolygonF> contours = contoursOf(path);
    // A path wholly inside needs no cutting, so its contours are passed on unchanged, starting at
    // distance 0.
    const bool inside = !clip || clip->contains(path.controlPointRect());
    for (const QPolygonF &poly : contours) {
        if (inside || poly.size() < 2) {
            if (inside)
                out.push_back({0, poly});
            continue;
        }
        const QRectF &r = *clip;
        double at = 0;
        bool open = false;
        for (qsizetype i = 1; i < poly.size(); ++i) {
            const QPointF a = poly[i - 1];
            const QPointF b = poly[i];
            const QPointF d = b - a;
            const double len = lengthOf(d);
            // Liang-Barsky: the part of the segment inside the rectangle.
            double t0 = 0, t1 = 1;
            // One entry for each side of the rectangle: left, right, top, bottom. A negative p
            // means the segment enters across that side and raises t0, a positive one that it
            // leaves and lowers t1. A segment from x = -50 to 150 against a clip from 0 to 100
            // gets t0 = 0.25 and t1 = 0.75, its middle 100 units.
            const double p[4] = {-d.x(), d.x(), -d.y(), d.y()};
            const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
            bool visible = true;
            for (int k = 0; k < 4 && visible; ++k) {
                // A segment parallel to this side never crosses it, so it is judged by which side
                // of it the segment lies on, without dividing by zero.
                if (p[k] == 0) {
                    visible = q[k] >= 0;
                } else {
                    const double t = q[k] / p[k];
                    if (p[k] < 0)
                        t0 = std::max(t0, t);
                    else
                        t1 = std::min(t1, t);
                    visible = t0 <= t1;
                }
            }
            if (visible) {
                // A new stretch begins when the line enters the rectangle, and a segment that
                // starts inside continues the one before it. Joining them matters: separate
                // stretches would lose the round joins at the corners and start the dashes anew.
                if (!open || t0 > 0) {
                    out.push_back({at + t0 * len, QPolygonF{a + d * t0}});
                    open = true;
                }
                out.back().points.append(a + d * t1);
                // Leaving the rectangle before the segment's end closes the stretch, so a later
                // return starts another with its own distance.
                open = t1 >= 1;
            } else {
                open = false;
            }
            // Hidden segments count too, which keeps the starting distance of later stretches
            // measured along the whole contour.
            at += len;
        }
    }
    return out;
}

QPainterPath solidPieces(const std::vector<Stretch> &stretches) {
    QPainterPath out;
    for (const Stretch &s : stretches)
        out.addPolygon(s.points);
    return out;
}

// Pieces `dash` long every `dash + gap`, counted from the start of each contour.
QPainterPath dashedPieces(const std::vector<Stretch> &stretches, double dash, double gap) {
    QPainterPath out;
    const double period = dash + gap;
    for (const Stretch &s : stretches) {
        const Measured m(s.points);
        const double len = m.length();
        // This test must come before the loop, which would not end for an infinite length.
        if (!std::isfinite(len) || !std::isfinite(s.startAt) || len / period > 100000) {
            out.addPolygon(s.points); // a damaged length is drawn solid rather than in millions of pieces
            continue;
        }
        // Local arc length 0 is contour length s.startAt.
        for (double d = std::floor(s.startAt / period) * period - s.startAt; d < len; d += period) {
            const double from = std::max(d, 0.0);
            const double to = std::min(d + dash, len);
            if (from < to)
                m.appendPiece(out, from, to);
        }
    }
    return out;
}

// Dashes grow with the line width within limits: width 1.5 gives 7.5 on and 4.5 off, width 1 is
// raised to 6 and 4, and width 4 is held at 16 and 10. The round caps of the pen add half a width
// to both ends of a dash, so the gap seen at width 1.5 is 3.
void drawDashedPath(QPainter &painter, const std::vector<Stretch> &stretches, const QPen &pen, double width) {
    const double dash = std::clamp(5 * width, 6.0, 16.0);
    const double gap = std::clamp(3 * width, 4.0, 10.0);
    painter.strokePath(dashedPieces(stretches, dash, gap), pen);
}

// The pen is taken by value, so forcing the round cap that turns the short pieces into dots
// doesn't touch the caller's pen.
void drawDottedPath(QPainter &painter, const std::vector<Stretch> &stretches, QPen pen) {
    pen.setCapStyle(Qt::RoundCap);
    painter.strokePath(dashedPieces(stretches, 2, 4), pen);
}

// A laid-out label, kept across paints: the layout depends only on the text and the font.
struct LabelLayout {
    QTextLayout layout;
    QSizeF size;
};

constexpr qsizetype kMaxLabelChars = 500;
constexpr double kLabelMaxWidth = 200;

// Returns the cached layout for this text and font, or makes one. The cache is shared by all
// painters and has no lock, so labels must be painted from one thread. The shared pointer keeps a
// layout alive for its holder even if the cache is emptied meanwhile.
std::shared_ptr<const LabelLayout> labelLayoutFor(const QString &text, const QFont &font, const QString &fontKey) {
    static QHash<QString, std::shared_ptr<const LabelLayout>> cache;
    // A label far longer than a card can hold is laid out by its beginning only.
    const QString shown = text.size() > kMaxLabelChars ? text.left(kMaxLabelChars) + QChar(0x2026) : text;
    // The zero character separates the two parts, so the end of a font key can't run into the
    // start of a text and match another pair.
    const QString key = fontKey + QChar(0) + shown;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // Zooming changes the font size and so adds new keys for the same labels; emptying the cache
    // now and then bounds its memory at the price of laying the labels out again.
    if (cache.size() > 4096)
        cache.clear();
    auto made = std::make_shared<LabelLayout>();
    made->layout.setText(shown);
    made->layout.setFont(font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    made->layout.setTextOption(option);
    made->layout.setCacheEnabled(true);
    made->layout.beginLayout();
    double y = 0;
    double width = 0;
    for (QTextLine line = made->layout.createLine(); line.isValid(); line = made->layout.createLine()) {
        // Each line is laid out at the full 200 and centred in it, while the size kept below holds
        // the widest natural width. Whoever draws the layout must therefore place its left edge
        // 100 left of the wanted centre, not half the stored width.
        line.setLineWidth(kLabelMaxWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        width = std::max(width, line.naturalTextWidth());
    }
    made->layout.endLayout();
    made->size = QSizeF(width, y);
    cache.insert(key, made);
    return made;
}

} // namespace

CanvasEdgePainter::CanvasEdgePainter(QColor accent, QList<CanvasEdge> edges, QColor edgeInk, NodeLookup nodeLookup,
                                     QPointF offset, double scale, QColor paper, Options options)
    : m_accent(accent), m_edges(std::move(edges)), m_edgeInk(edgeInk), m_nodeLookup(std::move(nodeLookup)),
      m_offset(offset), m_scale(scale), m_paper(paper), m_options(std::move(options)) {}

QColor CanvasEdgePainter::dragPreviewColor() const { return atOpacity(m_accent, 0.6); }

// Takes six digits as an opaque colour and eight with the alpha first, with or without a hash
// sign: "#FF8800" is opaque, "80FF8800" has alpha 0x80. Other lengths and text that isn't
// hexadecimal give no colour, and the caller chooses the fallback.
std::optional<QColor> CanvasEdgePainter::parseHexColor(const QString &text) {
    QString hex = text;
    const qsizetype hash = hex.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        hex.remove(hash, 1);
    if (hex.size() != 6 && hex.size() != 8)
        return std::nullopt;
    bool ok = false;
    const uint value = hex.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    if (hex.size() == 6)
        return QColor::fromRgb(0xff000000u | value);
    return QColor::fromRgba(value);
}

// Spreads the ends of edges sharing a side over its middle part, from 20% to 80%, so none sits at
// a corner. The index counts from 0. Two edges get t = 1/3 and 2/3, which lie at 40% and 60% of
// the side; three lie at 35%, 50% and 65%. A single edge keeps the connection point of the shape.
QPointF CanvasEdgePainter::distributedPoint(const QRectF &rect, ConnectionSide side, qsizetype index, qsizetype count,
                                            const std::optional<QString> &shape) {
    const QPointF base = EdgeGeometry::connectionPoint(rect, side, shape);
    if (count <= 1)
        return base;
    const double t = double(index + 1) / double(count + 1);
    if (EdgeGeometry::isHorizontalSide(side))
        return {base.x(), rect.top() + rect.height() * (0.2 + 0.6 * t)};
    return {rect.left() + rect.width() * (0.2 + 0.6 * t), base.y()};
}

// Cuts the given lengths off the two ends. A length of 100 with 8 off the end keeps 0 to 92; a
// length of 5 with 8 off the end leaves nothing and returns an empty path, which callers must
// expect. Without anything to cut, the path comes back with its curves; otherwise the result is a
// polyline of the first contour only.
QPainterPath CanvasEdgePainter::shortenPath(const QPainterPath &path, double startBy, double endBy) {
    if (startBy <= 0 && endBy <= 0)
        return path;
    const QList<QPolygonF> contours = contoursOf(path);
    if (contours.isEmpty())
        return path;
    const Measured m(contours.front());
    const double len = m.length();
    const double s = std::clamp(startBy, 0.0, len);
    const double e = std::clamp(len - endBy, s, len);
    QPainterPath out;
    if (!(s < e))
        return out;
    m.appendPiece(out, s, e);
    return out;
}

QFont CanvasEdgePainter::labelFont(double scale) {
    QFont font = QGuiApplication::font();
    // The text follows the zoom only within readable limits: zoom 1 gives 12, zoom 2 would give 24
    // and stays at 14, zoom 0.25 would give 3 and stays at 6.
    const double size = std::clamp(12 * scale, 6.0, 14.0);
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return CjkFallback::withQxCjkFallback(font);
}

QString CanvasEdgePainter::styleOf(const CanvasEdge &edge) const {
    if (edge.style)
        return *edge.style;
    return m_options.defaultEdgeStyle.value_or(QStringLiteral("bezier"));
}

// Gives nothing when either node is missing, and such an edge is then left out of ports, channels
// and drawing. The node pointers are borrowed from the lookup and stay in use for the whole paint,
// so the nodes must not move in memory meanwhile.
std::optional<CanvasEdgePainter::Ends> CanvasEdgePainter::resolve(const CanvasEdge &edge) const {
    if (!m_nodeLookup)
        return std::nullopt;
    Ends ends;
    ends.from = m_nodeLookup(edge.fromNode);
    ends.to = m_nodeLookup(edge.toNode);
    if (!ends.from || !ends.to)
        return std::nullopt;
    const QRectF a = ends.from->bounds();
    const QRectF b = ends.to->bounds();
    const auto named = [](const std::optional<QString> &s) {
        return s ? connectionSideFromName(*s) : std::optional<ConnectionSide>();
    };
    // A side name that isn't recognised counts as no name, and the side is then worked out from
    // the two rectangles. The second call swaps them because it asks for the target's side.
    ends.fromSide = named(edge.fromSide).value_or(EdgeGeometry::autoSide(a, b));
    ends.toSide = named(edge.toSide).value_or(EdgeGeometry::autoSide(b, a));
    return ends;
}

namespace {
// Nodes are aligned far beyond four bytes: the side fits in the low bits of the address.
quintptr portKey(const CanvasNode *node, ConnectionSide side) { return quintptr(node) | quintptr(side); }
} // namespace

// Valid only after buildPortMap. A place still negative means that none was assigned, and it is
// read as the first.
std::pair<qsizetype, qsizetype> CanvasEdgePainter::portSlot(qsizetype edgeIndex, bool fromEnd) const {
    const Slots &slot = m_slots[size_t(edgeIndex)];
    const auto &end = fromEnd ? slot.from : slot.to;
    return {std::max<qsizetype>(end.first, 0), end.second};
}

QStringList CanvasEdgePainter::portEdges(const QString &key) const {
    QStringList out;
    // Cuts at the last underscore because node ids may contain some themselves: "card_1_left"
    // splits into "card_1" and "left".
    const qsizetype cut = key.lastIndexOf(QLatin1Char('_'));
    const std::optional<ConnectionSide> side = connectionSideFromName(key.mid(cut + 1));
    const CanvasNode *node = m_nodeLookup ? m_nodeLookup(key.left(cut)) : nullptr;
    if (!side || !node)
        return out;
    for (qsizetype i : m_ports.value(portKey(node, *side)))
        out.append(m_edges[i].id);
    return out;
}

// Fills three tables: the edges at each side of a node, the resolved ends and the places of those
// ends. The last two run parallel to the edge list, so the edges must not change until they are
// rebuilt. Every end is listed before places are given, because a place includes the final count
// of its side.
void CanvasEdgePainter::buildPortMap() {
    m_ports.clear();
    m_ends.assign(size_t(m_edges.size()), std::nullopt);
    m_slots.assign(size_t(m_edges.size()), Slots{});
    for (qsizetype i = 0; i < m_edges.size(); ++i) {
        m_ends[size_t(i)] = resolve(m_edges[i]);
        const auto &ends = m_ends[size_t(i)];
        if (!ends)
            continue;
        m_ports[portKey(ends->from, ends->fromSide)].append(i);
        m_ports[portKey(ends->to, ends->toSide)].append(i);
    }
    for (auto it = m_ports.begin(); it != m_ports.end(); ++it) {
        QList<qsizetype> &list = it.value();
        const auto *node = reinterpret_cast<const CanvasNode *>(it.key() & ~quintptr(3));
        const ConnectionSide side = ConnectionSide(it.key() & quintptr(3));
        if (list.size() >= 2) {
            const bool horizontal = EdgeGeometry::isHorizontalSide(side);
            // Edges are ordered by where their other node lies, by height on a left or right side
            // and by horizontal position on top or bottom. Lines leaving one side then fan out in
            // the order of their targets rather than crossing near the node. The stable sort keeps
            // list order for equal positions, so places don't flicker between paints.
            const auto farPosition = [&](qsizetype edgeIndex) {
                const Ends &ends = *m_ends[size_t(edgeIndex)];
                const CanvasNode *far = ends.from == node ? ends.to : ends.from;
                const QPointF c = far->bounds().center();
                return horizontal ? c.y() : c.x();
            };
            std::stable_sort(list.begin(), list.end(),
                             [&](qsizetype l, qsizetype r) { return farPosition(l) < farPosition(r); });
        }
        // Each end takes the first place of its edge in the list of its side.
        for (qsizetype at = 0; at < list.size(); ++at) {
            const qsizetype e = list[at];
            const Ends &ends = *m_ends[size_t(e)];
            Slots &slot = m_slots[size_t(e)];
            // An edge from a node to itself on one side appears twice in this list, and both its
            // ends take the earlier place, while the count includes both entries. Testing node and
            // side together keeps an end from taking a place on the wrong side.
            if (slot.from.first < 0 && ends.from == node && ends.fromSide == side)
                slot.from = {at, list.size()};
            if (slot.to.first < 0 && ends.to == node && ends.toSide == side)
                slot.to = {at, list.size()};
        }
    }
}

// Gives orthogonal edges with nearly the same course different offsets for their middle part. It
// reads the ends and places, so buildPortMap must run first. Edges with waypoints keep the course
// those set, and edges joining a horizontal side to a vertical one are left out.
void CanvasEdgePainter::buildChannelMap() {
    m_channels.clear();
    struct Candidate {
        qsizetype index;
        double along;
    };
    using GroupKey = std::tuple<bool, long long, long long>;
    std::map<GroupKey, QList<Candidate>> groups;
    std::vector<GroupKey> order;
    for (qsizetype i = 0; i < m_edges.size(); ++i) {
        const CanvasEdge &edge = m_edges[i];
        const auto &ends = m_ends[size_t(i)];
        if (!ends || styleOf(edge) != QLatin1String("orthogonal") || (edge.waypoints && !edge.waypoints->isEmpty()))
            continue;
        const bool hF = EdgeGeometry::isHorizontalSide(ends->fromSide);
        if (hF != EdgeGeometry::isHorizontalSide(ends->toSide))
            continue;
        const auto [fi, fn] = portSlot(i, true);
        const auto [ti, tn] = portSlot(i, false);
        const QPointF a = distributedPoint(rectToScreen(ends->from->bounds()), ends->fromSide, fi, fn, ends->from->shape);
        const QPointF b = distributedPoint(rectToScreen(ends->to->bounds()), ends->toSide, ti, tn, ends->to->shape);
        // Ports in the same 16 px buckets across the edge's direction ("h|ax|bx" or "v|ay|by").
        const auto bucket = [](double v) { return std::llround(v / 16); };
        const GroupKey key = hF ? GroupKey{true, bucket(a.x()), bucket(b.x())} : GroupKey{false, bucket(a.y()), bucket(b.y())};
        auto &group = groups[key];
        if (group.isEmpty())
            order.push_back(key);
        group.append({i, hF ? a.y() : a.x()});
    }
    for (const GroupKey &key : order) {
        QList<Candidate> &group = groups[key];
        if (group.size() < 2)
            continue;
        std::stable_sort(group.begin(), group.end(), [](const Candidate &l, const Candidate &r) { return l.along < r.along; });
        const double n = double(group.size());
        // Offsets are 24 apart and centred on zero: two edges get -12 and 12, three get -24, 0 and
        // 24. An edge alone in its group gets no entry and is later read as 0.
        for (qsizetype k = 0; k < group.size(); ++k)
            m_channels.insert(m_edges[group[k].index].id, (double(k) - (n - 1) / 2) * 24);
    }
}

void CanvasEdgePainter::paint(QPainter &painter, const QSizeF &) {
    if (m_options.labelSink)
        m_options.labelSink->clear();
    buildPortMap();
    buildChannelMap();
    for (qsizetype i = 0; i < m_edges.size(); ++i)
        paintEdge(painter, i);
    // Drawn after the edges, so the line under the pointer stays on top of them.
    if (m_options.dragPreview && m_options.layer != EdgePaintLayer::labelsOnly)
        paintDragPreview(painter);
}

void CanvasEdgePainter::paintEdge(QPainter &painter, qsizetype index) {
    const CanvasEdge &edge = m_edges[index];
    const auto &ends = m_ends[size_t(index)];
    if (!ends)
        return;
    const QRectF fromRect = rectToScreen(ends->from->bounds());
    const QRectF toRect = rectToScreen(ends->to->bounds());
    ConnectionSide fromSide = ends->fromSide;
    ConnectionSide toSide = ends->toSide;
    const QString style = styleOf(edge);
    const bool namesSide = (edge.fromSide && connectionSideFromName(*edge.fromSide)) ||
                           (edge.toSide && connectionSideFromName(*edge.toSide));
    QPointF start;
    QPointF end;
    // Ports are used when the style needs a side to leave from or the edge names one. A straight
    // or bezier edge without a named side instead runs between the points where the line joining
    // the nodes meets them, and that result also replaces the sides resolved earlier.
    if ((style != QLatin1String("straight") && style != QLatin1String("bezier")) || namesSide) {
        const auto [fi, fn] = portSlot(index, true);
        const auto [ti, tn] = portSlot(index, false);
        start = distributedPoint(fromRect, fromSide, fi, fn, ends->from->shape);
        end = distributedPoint(toRect, toSide, ti, tn, ends->to->shape);
    } else {
        const ClippedLine line = EdgeGeometry::clipStraightLine(fromRect, toRect);
        start = line.start;
        fromSide = line.fromSide;
        end = line.end;
        toSide = line.toSide;
    }
    // Far outside the view and asked for no path: nothing to build. Every style stays within
    // 100 px of the box around its ends and waypoints (handles, stubs, channels); labels
    // reach up to 130 px beside the line.
    const bool cull = m_options.visibleRect && !m_options.pathSink && !m_options.labelSink;
    if (cull) {
        QRectF reach = fromRect.united(toRect);
        if (edge.waypoints)
            for (const QPointF &p : *edge.waypoints)
                reach = reach.united(QRectF(toScreen(p), QSizeF(0, 0)));
        if (!reach.adjusted(-240, -240, 240, 240).intersects(*m_options.visibleRect))
            return;
    }
    std::optional<QList<QPointF>> waypoints;
    // An empty list counts as no waypoints, so the curve builder routes the edge by itself.
    if (edge.waypoints && !edge.waypoints->isEmpty()) {
        QList<QPointF> screen;
        screen.reserve(edge.waypoints->size());
        for (const QPointF &p : *edge.waypoints)
            screen.append(toScreen(p));
        waypoints = std::move(screen);
    }
    const EdgeCurve curve = EdgeGeometry::buildEdgeCurve(start, fromSide, end, toSide, style,
                                                         m_channels.value(edge.id, 0), waypoints);
    if (m_options.layer != EdgePaintLayer::labelsOnly && m_options.pathSink)
        m_options.pathSink->insert(edge.id, curve.path);

    // An edge well outside the view draws nothing there; the margin covers widths, arrowheads
    // and a label beside the line.
    if (cull && !curve.path.controlPointRect().adjusted(-130, -60, 130, 60).intersects(*m_options.visibleRect))
        return;

    // The edge's own colour comes first, then one derived from the source node, then the ink. An
    // edge colour that can't be read gives the ink and doesn't fall through to the node.
    QColor color = m_edgeInk;
    if (edge.color) {
        color = parseHexColor(*edge.color).value_or(m_edgeInk);
    } else if (ends->from->color) {
        if (const auto nodeColor = parseHexColor(*ends->from->color)) {
            float h = 0, s = 0, l = 0, a = 0;
            nodeColor->getHslF(&h, &s, &l, &a);
            // Darkens the node's colour so that the line stands out beside it: lightness 0.5
            // becomes 0.36, and 0.9 would become 0.648 and is held at 0.55.
            color = QColor::fromHslF(h, s, std::clamp(l * 0.72f, 0.0f, 0.55f));
        }
    }
    // A width set on the edge wins even in an export; the other two values only fill in for a
    // missing one.
    double width = edge.strokeWidth ? *edge.strokeWidth
                                    : (m_options.exportMode ? 3.0 : m_options.defaultStrokeWidth.value_or(1.5));
    double alpha = 1;
    // An export shows no trace of selection or hovering. Otherwise a selected or hovered edge is
    // tested first, so it is never dimmed by a hovered node. Width 1.5 becomes 3 when highlighted
    // and 2.5 when the edge touches the hovered node; edges elsewhere fade to 0.18.
    if (!m_options.exportMode) {
        if (m_options.selectedEdgeIds.contains(edge.id) || (m_options.hoveredEdgeId && *m_options.hoveredEdgeId == edge.id)) {
            color = m_accent;
            width = std::max(width + 1, 3.0);
        } else if (m_options.hoveredNodeId) {
            const QString &hovered = *m_options.hoveredNodeId;
            if (edge.fromNode != hovered && edge.toNode != hovered)
                alpha = 0.18;
            else
                width = std::max(width, 2.5);
        }
    }
    const QColor drawn = atOpacity(color, alpha);

    if (m_options.layer != EdgePaintLayer::labelsOnly) {
        // A missing mode means an arrow at the target. A value other than these three draws no
        // arrowhead at all.
        const QString mode = edge.arrowMode.value_or(QStringLiteral("forward"));
        const bool endArrow = mode == QLatin1String("forward") || mode == QLatin1String("both");
        const bool startArrow = mode == QLatin1String("backward") || mode == QLatin1String("both");
        const double size = std::clamp(8 * m_scale, 5.0, 11.0);
        // The line stops at the base of each arrowhead; otherwise its stroke and round cap would
        // stick out around the tip. The head is 8 long at zoom 1, held at 11 at zoom 2 and at 5 at
        // zoom 0.5.
        const QPainterPath line = shortenPath(curve.path, startArrow ? size : 0, endArrow ? size : 0);
        QPen pen(drawn, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setBrush(Qt::NoBrush);
        // Only what can show is stroked: long lines mostly off screen cost no more than their visible part.
        std::optional<QRectF> clip;
        if (m_options.visibleRect)
            clip = m_options.visibleRect->adjusted(-width - 2, -width - 2, width + 2, width + 2);
        const bool dotted = m_options.linkEdgeIds.contains(edge.id);
        const bool dashed = !dotted && edge.dashed.value_or(false);
        // A plain line that lies inside is stroked as it is, without flattening it again. Dotting
        // takes precedence over dashing when an edge has both.
        if (!dotted && !dashed && (!clip || clip->contains(line.controlPointRect()))) {
            painter.strokePath(line, pen);
        } else {
            const std::vector<Stretch> stretches = visibleStretches(line, clip);
            if (dotted)
                drawDottedPath(painter, stretches, pen);
            else if (dashed)
                drawDashedPath(painter, stretches, pen, width);
            else
                painter.strokePath(solidPieces(stretches), pen);
        }
        const QList<QPolygonF> contours = line.isEmpty() ? QList<QPolygonF>() : line.toSubpathPolygons();
        const auto hasPoints = [](const QList<QPolygonF> &c) { return !c.isEmpty() && !c.front().isEmpty(); };
        if (endArrow) {
            // The base is where the shortened line really ends, so on a bent line the head points
            // along its last stretch and joins it without a gap. When the line was too short to
            // leave anything, the tangent gives the direction instead.
            const QPointF base = hasPoints(contours) ? contours.back().back() : end - curve.endTangent * size;
            painter.fillPath(EdgeGeometry::buildChordArrow(base, end, size), drawn);
        }
        if (startArrow) {
            const QPointF base = hasPoints(contours) ? contours.front().front() : start + curve.startTangent * size;
            painter.fillPath(EdgeGeometry::buildChordArrow(base, start, size), drawn);
        }
    }
    if (m_options.layer != EdgePaintLayer::linesOnly && edge.label && !edge.label->isEmpty()) {
        const QColor labelColor = m_options.linkEdgeIds.contains(edge.id) && m_options.linkLabelColor
                                      ? *m_options.linkLabelColor
                                      : color;
        // The unfaded colour is passed with the alpha, because the label's background has to fade
        // by the same amount.
        paintLabel(painter, curve.path, edge.id, *edge.label, labelColor, alpha);
    }
}

void CanvasEdgePainter::paintLabel(QPainter &painter, const QPainterPath &path, const QString &edgeId,
                                   const QString &text, const QColor &color, double alpha) {
    const QList<QPolygonF> contours = contoursOf(path);
    if (contours.isEmpty() || contours.front().isEmpty())
        return;
    const Measured m(contours.front());
    const double at = m.length() * 0.4;
    const QPointF p = m.pointAt(at);
    const QPointF v = m.directionAt(at);
    // Picks the perpendicular pointing up the screen whichever way the line runs: directions (1,
    // 0) and (-1, 0) both give (0, -1). For an exactly vertical line it points left when the line
    // runs down and right when it runs up.
    QPointF normal(-v.y(), v.x());
    if (v.x() > 0)
        normal = -normal;
    const QPointF centre = p + normal * 8;
    // The scale is fixed for a painter, so its font and the key string for the cache are made
    // once, at the first label.
    if (!m_labelFont) {
        m_labelFont = labelFont(m_scale);
        m_labelFontKey = m_labelFont->key();
    }
    const std::shared_ptr<const LabelLayout> layout = labelLayoutFor(text, *m_labelFont, m_labelFontKey);
    const QSizeF box(layout->size.width() + 10, layout->size.height() + 4);
    const QRectF rect(centre - QPointF(box.width() / 2, box.height() / 2), box);
    // Recorded before the visibility test, so the sink also learns of labels outside the view.
    if (m_options.labelSink)
        m_options.labelSink->insert(edgeId, rect);
    if (m_options.visibleRect && !rect.intersects(*m_options.visibleRect))
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(atOpacity(m_paper, alpha));
    painter.drawRoundedRect(rect, 6, 6);
    painter.setPen(atOpacity(color, alpha));
    // Shifts by half the layout width and not half the box, because the lines are centred within
    // the full 200.
    layout->layout.draw(&painter, QPointF(centre.x() - kLabelMaxWidth / 2, centre.y() - layout->size.height() / 2));
    painter.restore();
}

void CanvasEdgePainter::paintDragPreview(QPainter &painter) {
    const CanvasEdgePreview &preview = *m_options.dragPreview;
    const QPointF start = toScreen(preview.fromPoint);
    const QPointF end = toScreen(preview.currentPoint);
    ConnectionSide target;
    if (preview.targetSide) {
        // Without a given side, the end turns towards the start, judged by unit squares around
        // both points since autoSide takes rectangles. Closer than 1 there is no dependable
        // direction, so the side opposite the starting one is used.
        target = *preview.targetSide;
    } else if (lengthOf(end - start) >= 1) {
        target = EdgeGeometry::autoSide(QRectF(end - QPointF(0.5, 0.5), QSizeF(1, 1)),
                                        QRectF(start - QPointF(0.5, 0.5), QSizeF(1, 1)));
    } else {
        switch (preview.fromSide) {
        case ConnectionSide::top:
            target = ConnectionSide::bottom;
            break;
        case ConnectionSide::bottom:
            target = ConnectionSide::top;
            break;
        case ConnectionSide::left:
            target = ConnectionSide::right;
            break;
        case ConnectionSide::right:
        default:
            target = ConnectionSide::left;
            break;
        }
    }
    const EdgeCurve curve = EdgeGeometry::buildEdgeCurve(start, preview.fromSide, end, target,
                                                         m_options.defaultEdgeStyle.value_or(QStringLiteral("bezier")));
    painter.setBrush(Qt::NoBrush);
    painter.strokePath(curve.path, QPen(dragPreviewColor(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setPen(Qt::NoPen);
    // Over a node, a dot with a paler disc around it marks where the edge will attach, in place of
    // the arrowhead.
    if (preview.targetNodeId) {
        painter.setBrush(atOpacity(m_accent, 0.35));
        painter.drawEllipse(end, 7, 7);
        painter.setBrush(dragPreviewColor());
        painter.drawEllipse(end, 3, 3);
    } else {
        painter.fillPath(EdgeGeometry::buildTangentArrow(end, curve.endTangent), dragPreviewColor());
    }
}

bool CanvasEdgePainter::shouldRepaint(const CanvasEdgePainter &old) const {
    const Options &a = m_options;
    const Options &b = old.m_options;
    // Compares whether both painters share the same list data, which takes constant time; a
    // separate list with equal edges counts as changed and costs one extra repaint.
    return !m_edges.isSharedWith(old.m_edges) || m_scale != old.m_scale || m_offset != old.m_offset ||
           a.selectedEdgeIds != b.selectedEdgeIds || a.hoveredEdgeId != b.hoveredEdgeId ||
           a.hoveredNodeId != b.hoveredNodeId || a.dragPreview != b.dragPreview || a.exportMode != b.exportMode ||
           a.defaultEdgeStyle != b.defaultEdgeStyle || m_accent != old.m_accent ||
           a.defaultStrokeWidth != b.defaultStrokeWidth || a.linkEdgeIds != b.linkEdgeIds ||
           a.linkLabelColor != b.linkLabelColor || a.layer != b.layer;
}

} // namespace zd
