/*
 * Computes the outlines of spatial cards, lays a child widget out inside them and paints their
 * frames. The inset functions turn a width into a child rectangle and a total height, and
 * SpatialShapeInsetBox uses that one result for its size hints and for placing the child, so the
 * two agree. The frame painter draws sticky shadows, fill and stroke in that order. Its sketch
 * style walks the measured outline and shifts points sideways by waves whose phases come from a
 * seed, so the same seed and outline repaint the same line.
 */
#include "views/spatial/spatial_card_frame.h"

#include "core/canvas/canvas_shape_path.h"
#include "views/spatial/shaped_card.h"

#include <QPainter>
#include <QPolygonF>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace zd {

QPainterPath spatialCardShapePath(const QString &shape, const QRectF &r) {
    if (shape == QLatin1String("rounded")) {
        QPainterPath p;
        p.addRoundedRect(r, 8, 8);
        return p;
    }
    if (shape == QLatin1String("hexagon")) {
        // The points sit at the top and bottom centre, and the upright sides cover the middle half
        // of the height: 80 high gives q = 20, so they run from 20 to 60.
        const double q = r.height() / 4;
        QPainterPath p;
        p.moveTo(r.center().x(), r.top());
        p.lineTo(r.right(), r.top() + q);
        p.lineTo(r.right(), r.bottom() - q);
        p.lineTo(r.center().x(), r.bottom());
        p.lineTo(r.left(), r.bottom() - q);
        p.lineTo(r.left(), r.top() + q);
        p.closeSubpath();
        return p;
    }
    return CanvasShapePath::getPath(shape, r);
}

// For the circle, diamond and hexagon one value grows with the width, so the child keeps clear of
// the narrowing outline at every card size; the other shapes use fixed values.
SpatialShapeInset spatialShapeInset(const QString &shape, double width) {
    if (shape == QLatin1String("circle"))
        return {6, 0.15 * width, 0.2};
    if (shape == QLatin1String("diamond"))
        return {6, 0.28 * width, 0.39};
    if (shape == QLatin1String("hexagon"))
        return {6, 0.2 * width, 0.22};
    if (shape == QLatin1String("capsule"))
        return {8, 18, 0};
    return {6, 10, 0};
}

// Works from width to height: the side insets fix the child's width, childHeight answers for that
// width, and the top inset then follows from the answer. An infinite, NaN or negative width counts
// as 0, and without childHeight the height is 0.
SpatialShapeInsetLayout layoutSpatialShapeInset(const QString &shape, double maxWidth,
                                                const std::function<double(double)> &childHeight) {
    const double w = std::isfinite(maxWidth) && maxWidth > 0 ? maxWidth : 0;
    SpatialShapeInsetLayout out;
    if (!childHeight) {
        out.size = QSizeF(w, 0);
        return out;
    }
    const SpatialShapeInset in = spatialShapeInset(shape, w);
    const double cw = std::max(0.0, w - 2 * in.h);
    const double ch = std::max(0.0, childHeight(cw));
    // The same space goes above and below. With in.f 0.2, in.v 6 and a child 50 high, top is 16
    // and the whole is 82.
    const double top = ch * in.f + in.v;
    out.child = QRectF(in.h, top, cw, ch);
    out.size = QSizeF(w, ch + 2 * top);
    return out;
}

// --- inset box --------------------------------------------------------------------------------

SpatialShapeInsetBox::SpatialShapeInsetBox(QString shape, QWidget *child, QWidget *parent)
    : QWidget(parent), m_shape(std::move(shape)), m_child(child) {
    // Reparenting makes this box the owner, which deletes the child along with itself.
    if (m_child)
        m_child->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts call heightForWidth only when the size policy announces it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SpatialShapeInsetBox::setShape(const QString &shape) {
    if (shape == m_shape)
        return;
    m_shape = shape;
    // Tells the surrounding layout that the size hints changed. The child is placed anew right
    // after, since a new shape need not lead to a resize.
    updateGeometry();
    relayout();
}

SpatialShapeInsetLayout SpatialShapeInsetBox::layoutFor(double width) const {
    // Stays empty without a child, which layoutSpatialShapeInset takes as height 0.
    std::function<double(double)> childHeight;
    if (m_child) {
        QWidget *c = m_child;
        childHeight = [c](double w) {
            // The width is rounded down so that the child is asked about no more room than it has;
            // text that just fits a fraction more would otherwise be counted a line short.
            if (c->hasHeightForWidth())
                return double(c->heightForWidth(int(std::floor(w))));
            return double(std::max(c->sizeHint().height(), c->minimumHeight()));
        };
    }
    return layoutSpatialShapeInset(m_shape, width, childHeight);
}

// Rounded up so that the fraction of a pixel is not cut from the bottom.
int SpatialShapeInsetBox::heightForWidth(int width) const { return int(std::ceil(layoutFor(width).size.height())); }

QSize SpatialShapeInsetBox::sizeHint() const {
    const int w = m_child ? m_child->sizeHint().width() + 20 : 0;
    return QSize(w, heightForWidth(w));
}

void SpatialShapeInsetBox::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SpatialShapeInsetBox::relayout() {
    // Counts every call, including those without a child.
    ++m_layouts;
    if (!m_child)
        return;
    const QRectF r = layoutFor(width()).child;
    m_child->setGeometry(int(std::lround(r.x())), int(std::lround(r.y())), int(std::lround(r.width())),
                         int(std::lround(r.height())));
}

// --- frame painter ----------------------------------------------------------------------------

double SpatialCardFramePainter::strokeWidthFor(const QString &frame) {
    // Zero means that there is no stroke, and paint stops after the shadows and the fill. Unknown
    // frame names fall through to 1.
    if (frame == QLatin1String("none") || frame == QLatin1String("sticky"))
        return 0;
    if (frame == QLatin1String("dashed"))
        return 1.25;
    if (frame == QLatin1String("dotted"))
        return 1.6;
    if (frame == QLatin1String("emphasis"))
        return 2;
    if (frame == QLatin1String("sketch"))
        return 1.5;
    return 1;
}

void SpatialCardFramePainter::paint(QPainter &painter, const QSizeF &size) const {
    const QRectF r(QPointF(0, 0), size);
    const QPainterPath outline = spatialCardShapePath(look.shape, r);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (look.frame == QLatin1String("sticky")) {
        const bool d = dark();
        // Two shadows, a tight one close to the card and a wide soft one further down, both
        // stronger when dark. They share a key prefix but differ in sigma, so their masks stay
        // apart in the cache.
        paintBlurredPath(painter, outline.translated(0, 1), spatialAtAlpha(Qt::black, d ? 0.5 : 0.1), 0.5, QStringLiteral("frame:") + look.shape);
        paintBlurredPath(painter, outline.translated(0, 4), spatialAtAlpha(Qt::black, d ? 0.45 : 0.1), 5, QStringLiteral("frame:") + look.shape);
    }
    if (look.fill)
        painter.fillPath(outline, *look.fill);
    const double w = strokeWidthFor(look.frame);
    if (w <= 0) {
        painter.restore();
        return;
    }
    // Insets the outline by half the stroke so that the stroke stays within size: at 1.25 wide it
    // moves in by 0.625 on each side. Tiny cards stop at 0.
    const QRectF shrunk(w / 2, w / 2, std::max(0.0, size.width() - w), std::max(0.0, size.height() - w));
    const QPainterPath inner = spatialCardShapePath(look.shape, shrunk);
    // Round caps add half the width at both ends, so the 0.1 long pieces of the dotted frame come
    // out as dots about 1.6 across.
    QPen pen(look.border, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setBrush(Qt::NoBrush);
    if (look.frame == QLatin1String("sketch")) {
        paintSketch(painter, inner, look.border, w);
    } else {
        painter.setPen(pen);
        if (look.frame == QLatin1String("dashed"))
            painter.drawPath(dashPath(inner, 5, 4));
        else if (look.frame == QLatin1String("dotted"))
            painter.drawPath(dashPath(inner, 0.1, 4.5));
        else
            painter.drawPath(inner);
    }
    painter.restore();
}

namespace {

// The first contour of a path as a closed polyline with its running lengths.
struct MeasuredContour {
    // Both lists have the same length; at[i] is the distance along the contour from the first
    // point to points[i]. A square with side 10 has 0, 10, 20, 30 and 40.
    std::vector<QPointF> points;
    std::vector<double> at;
    double length() const { return at.empty() ? 0 : at.back(); }

    explicit MeasuredContour(const QPainterPath &path) {
        // Curves come back flattened to straight pieces, so lengths are plain sums of distances.
        const QList<QPolygonF> polys = path.toSubpathPolygons();
        if (polys.isEmpty() || polys.first().isEmpty())
            return;
        points.assign(polys.first().cbegin(), polys.first().cend());
        // An open contour gets its first point again at the end, so the closing side counts in the
        // length.
        if (points.size() > 1 && points.front() != points.back())
            points.push_back(points.front());
        at.resize(points.size());
        double len = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            if (i > 0)
                len += std::hypot(points[i].x() - points[i - 1].x(), points[i].y() - points[i - 1].y());
            at[i] = len;
        }
    }

    // Position and unit direction at distance d; false where the contour gives none.
    bool tangentAt(double d, QPointF &p, QPointF &dir) const {
        if (points.size() < 2 || !(length() > 0))
            return false;
        // Finds the first point beyond d, which ends the piece that holds d. On the square, d = 15
        // gives index 2, so the point lies halfway between points 1 and 2. The clamp keeps i - 1
        // valid and maps a d at or past the end to the last piece.
        auto it = std::upper_bound(at.begin(), at.end(), d);
        size_t i = size_t(std::clamp<std::ptrdiff_t>(it - at.begin(), 1, std::ptrdiff_t(at.size()) - 1));
        // Skip zero-length pieces so the direction is defined.
        while (i + 1 < at.size() && at[i] - at[i - 1] <= 0)
            ++i;
        const double span = at[i] - at[i - 1];
        if (!(span > 0))
            return false;
        const double t = std::clamp((d - at[i - 1]) / span, 0.0, 1.0);
        const QPointF a = points[i - 1];
        const QPointF b = points[i];
        p = a + (b - a) * t;
        dir = (b - a) / span;
        return true;
    }
};

// Dividing a 32 bit value by 2^32 gives a number from 0 up to but not including 1. The generator's
// sequence is fixed by the C++ standard, while the results of the standard distributions may
// differ between libraries.
double unitRandom(std::mt19937 &gen) { return double(gen()) / 4294967296.0; }

} // namespace

// One piece for each 10 units, within limits: 35 gives 8, 1000 gives 100 and 5000 gives 400.
// Non-finite lengths are caught first, as converting them to int is undefined.
int spatialSketchSegments(double length) {
    if (!std::isfinite(length))
        return 400;
    return int(std::clamp(std::ceil(length / 10), 8.0, 400.0));
}

QList<QPointF> SpatialCardFramePainter::sketchPass(const QPainterPath &path, double startFraction, double phase1,
                                                   double phase2) const {
    QList<QPointF> out;
    const MeasuredContour contour(path);
    const double len = contour.length();
    if (!(len > 0) || !std::isfinite(len))
        return out;
    const int n = spatialSketchSegments(len);
    // Runs one step past the full round, so the last piece lies over the first and the seam closes
    // without a gap.
    for (int j = 0; j <= n + 1; ++j) {
        // Wraps around the contour: with length 400, 40 pieces and a start of 0.37, the walk
        // begins at 148 and step 26 reaches 408, which becomes 8.
        double d = std::fmod(startFraction * len + j * len / n, len);
        if (d < 0)
            d += len;
        QPointF p, dir;
        if (!contour.tangentAt(d, p, dir))
            continue;
        const double t = 2 * M_PI * j / n;
        // The waves make 3 and 7 whole turns per round, so the offset at the end equals the one at
        // the start. It never exceeds 1.4 units either way.
        const double w = 0.9 * std::sin(3 * t + phase1) + 0.5 * std::sin(7 * t + phase2);
        // The direction turned by 90 degrees is the normal, so points move across the outline and
        // not along it.
        out.append(p + w * QPointF(-dir.y(), dir.x()));
    }
    return out;
}

void SpatialCardFramePainter::paintSketch(QPainter &painter, const QPainterPath &path, const QColor &color,
                                          double width) const {
    // One generator serves both passes, so the order of the four draws matters: another order
    // would change the line of existing seeds.
    std::mt19937 gen(seed);
    // Each pair holds the opacity factor and the start fraction; the second, fainter pass starts
    // elsewhere and has its own phases, which gives the look of a line drawn twice.
    const std::pair<double, double> passes[] = {{1.0, 0.0}, {0.45, 0.37}};
    for (const auto &[alphaFactor, start] : passes) {
        const double phase1 = 6 * unitRandom(gen);
        const double phase2 = 6 * unitRandom(gen);
        const QList<QPointF> points = sketchPass(path, start, phase1, phase2);
        if (points.isEmpty())
            return;
        QPainterPath line;
        line.moveTo(points.first());
        for (qsizetype i = 1; i < points.size(); ++i)
            line.lineTo(points[i]);
        QColor c = color;
        c.setAlphaF(float(color.alphaF() * alphaFactor));
        painter.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(line);
    }
}

bool SpatialCardFramePainter::shouldRepaint(const SpatialCardFramePainter &old) const {
    return !(old.look.fill == look.fill && old.look.border == look.border && old.look.frame == look.frame &&
             old.look.shape == look.shape && old.paper == paper && old.seed == seed);
}

// Mixes in each UTF-16 unit by xor and a multiplication that wraps at 32 bits, so the order of
// characters counts. Unlike qHash with its per-process seed, it gives the same text the same
// number in every run, which keeps a sketched frame stable.
quint32 spatialCardSeed(const QString &text) {
    quint32 h = 2166136261u;
    for (const QChar c : text) {
        h ^= quint32(c.unicode());
        h *= 16777619u;
    }
    return h;
}

} // namespace zd
