#include "views/ink_canvas/ink_live_painters.h"

#include "core/ink/ink_pen_look.h"
#include "theme/colors.h"
#include "views/ink_canvas/ink_canvas_painter.h"
#include "views/ink_canvas/ink_entity_painters.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>

namespace zd {

namespace {

constexpr qsizetype kLiveFreezeBatch = 16;

bool isMarkerLike(InkTool tool) { return tool == InkTool::marker || tool == InkTool::highlighter; }

double arcBetween(const Sample &a, const Sample &b) { return std::hypot(b.x - a.x, b.y - a.y); }

} // namespace

void ActiveStrokePainter::paint(QPainter &canvas, QSizeF paintSize) const {
    if (!m_activeStroke || !m_activeStroke->value() || m_activeStroke->value()->points.isEmpty())
        return;
    const InkStroke &stroke = *m_activeStroke->value();
    canvas.save();
    canvas.setClipRect(QRectF(QPointF(0, 0), paintSize), Qt::IntersectClip);
    if (!m_originOffset.isNull())
        canvas.translate(m_originOffset);
    if (!paintIncrementally(canvas, stroke, paintSize))
        paintInkStroke(canvas, stroke, inkColorTransform(m_nightInk));
    canvas.restore();
}

// The outline of the stroke is the union of its quadrilaterals and circles, so it can be
// rasterised in pieces in one opaque colour and composited once with the stroke's alpha:
// the segments whose spline is final (all but the last two points') go into the cache
// image once; each frame adds only the tail.
bool ActiveStrokePainter::paintIncrementally(QPainter &canvas, const InkStroke &stroke, QSizeF paintSize) const {
    if (!m_cache || stroke.points.size() < 3 || stroke.tool == InkTool::pencil || stroke.tool == InkTool::eraserVector ||
        stroke.tool == InkTool::eraserPixel)
        return false;
    QPaintDevice *device = canvas.device();
    if (!device || device->devType() == QInternal::Picture)
        return false;
    const QTransform toDevice = canvas.deviceTransform();
    // The image spans the paint area (not the frame's clip, which may be a small update region).
    const QRectF paintArea = QTransform::fromTranslate(-m_originOffset.x(), -m_originOffset.y())
                                 .map(QRectF(QPointF(0, 0), paintSize))
                                 .boundingRect();
    const double dpr = std::max(1.0, device->devicePixelRatioF());
    const QRect deviceRect = toDevice.mapRect(paintArea)
                                 .intersected(QRectF(0, 0, device->width() * dpr, device->height() * dpr))
                                 .toAlignedRect();
    if (deviceRect.isEmpty())
        return true;

    InkLiveStrokeCache &cache = *m_cache;
    const InkLiveStrokeCache::Key key{stroke.id, stroke.tool, stroke.color, stroke.width, m_nightInk, toDevice, deviceRect};
    const qsizetype n = stroke.points.size();
    const qsizetype finalSegments = n - 2; // segment i is final once point i + 2 exists
    const bool sameStroke = cache.m_key && *cache.m_key == key && cache.m_frozenSegments <= finalSegments &&
                            (cache.m_frozenSegments == 0 ||
                             stroke.points[cache.m_frozenSegments + 1] == cache.m_lastFrozenPoint);
    // Points already frozen were checked when they were; only the newer ones are looked at.
    InkStroke newer;
    newer.width = stroke.width;
    newer.points = stroke.points.mid(sameStroke ? cache.m_frozenSegments : 0);
    if (!isFiniteStroke(newer)) {
        cache.clear();
        return false;
    }
    if (!sameStroke) {
        cache.clear();
        cache.m_key = key;
        cache.m_image = QImage(deviceRect.size(), QImage::Format_ARGB32_Premultiplied);
        if (cache.m_image.isNull())
            return false;
        cache.m_image.fill(Qt::transparent);
        const InkPoint &first = stroke.points[0];
        cache.m_frozenEnd = {first.x, first.y, sampleWidthOf(stroke, first)};
    }

    EntityPaintContext context;
    context.colorTransform = inkColorTransform(m_nightInk);
    const QColor display = context.displayColor(stroke.color);
    QColor opaque = display;
    opaque.setAlpha(255);
    const double alpha = std::clamp(double(display.alphaF()) * pkStrokeAlpha(stroke), 0.0, 1.0);
    const bool marker = isMarkerLike(stroke.tool);
    const QTransform imageTransform = toDevice * QTransform::fromTranslate(-deviceRect.left(), -deviceRect.top());

    auto fillOpaque = [&](QPaintDevice &target, const QPainterPath &path) {
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(imageTransform);
        p.setPen(Qt::NoPen);
        p.setBrush(opaque);
        p.drawPath(path);
    };

    // Freeze the segments that became final, a batch at a time: each frozen piece is
    // anti-aliased on its own, so fewer seams keep the live stroke closer to the finished one.
    if (finalSegments - cache.m_frozenSegments >= kLiveFreezeBatch) {
        QList<Sample> samples;
        for (qsizetype i = cache.m_frozenSegments; i < finalSegments; ++i)
            appendSegmentSamples(stroke, i, samples);
        const InkPoint &next = stroke.points[finalSegments];
        samples.append({next.x, next.y, sampleWidthOf(stroke, next)});
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        addSampleQuads(path, samples);
        double arc = cache.m_frozenArc;
        QList<std::pair<Sample, double>> candidates = cache.m_pendingCircles;
        if (cache.m_frozenSegments == 0)
            candidates.append({samples[0], 0.0});
        for (qsizetype i = 1; i < samples.size(); ++i) {
            arc += arcBetween(samples[i - 1], samples[i]);
            candidates.append({samples[i], arc});
        }
        // A marker's round joins wait for half a width of stroke past them, except at the
        // frozen end: its circle covers the seam to the tail. (Should the stroke end within
        // half a width of it, the live stroke shows that join round until it is committed.)
        cache.m_pendingCircles.clear();
        for (const auto &[s, at] : candidates) {
            if (!marker || (at >= s.width / 2 && (arc - at >= s.width / 2 || at == arc)))
                addCircle(path, s.x, s.y, s.width / 2);
            else if (at >= s.width / 2)
                cache.m_pendingCircles.append({s, at});
        }
        fillOpaque(cache.m_image, path);
        cache.m_frozenSegments = finalSegments;
        cache.m_lastFrozenPoint = stroke.points[finalSegments + 1];
        cache.m_frozenArc = arc;
        cache.m_frozenEnd = samples.last();
    }

    // The tail: the last segments and the last point, with the pending marker circles.
    QList<Sample> tail{cache.m_frozenEnd};
    for (qsizetype i = cache.m_frozenSegments; i + 1 < n; ++i) {
        QList<Sample> segment;
        appendSegmentSamples(stroke, i, segment);
        tail.append(segment.mid(i == cache.m_frozenSegments ? 1 : 0));
    }
    const InkPoint &last = stroke.points[n - 1];
    tail.append({last.x, last.y, sampleWidthOf(stroke, last)});
    QPainterPath tailPath;
    tailPath.setFillRule(Qt::WindingFill);
    addSampleQuads(tailPath, tail);
    double total = cache.m_frozenArc;
    QList<double> arcs{total};
    for (qsizetype i = 1; i < tail.size(); ++i)
        arcs.append(total += arcBetween(tail[i - 1], tail[i]));
    for (qsizetype i = 0; i < tail.size(); ++i) {
        const Sample &s = tail[i];
        if (!marker || (arcs[i] >= s.width / 2 && total - arcs[i] >= s.width / 2))
            addCircle(tailPath, s.x, s.y, s.width / 2);
    }
    if (marker)
        for (const auto &[s, at] : cache.m_pendingCircles)
            if (total - at >= s.width / 2)
                addCircle(tailPath, s.x, s.y, s.width / 2);

    canvas.save();
    bool invertible = false;
    const QTransform toPixels = toDevice.inverted(&invertible) * canvas.transform();
    if (alpha >= 0.999) {
        canvas.setTransform(invertible ? toPixels : QTransform());
        canvas.drawImage(QPointF(deviceRect.topLeft()), cache.m_image);
        canvas.restore();
        canvas.save();
        canvas.setRenderHint(QPainter::Antialiasing);
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(opaque);
        canvas.drawPath(tailPath);
    } else {
        QImage frame = cache.m_image.copy();
        fillOpaque(frame, tailPath);
        canvas.setTransform(invertible ? toPixels : QTransform());
        canvas.setOpacity(canvas.opacity() * alpha);
        canvas.drawImage(QPointF(deviceRect.topLeft()), frame);
    }
    canvas.restore();
    return true;
}

QRectF ActiveStrokePainter::growthBounds(const InkStroke &stroke) {
    InkStroke tail = stroke;
    tail.points = stroke.points.mid(std::max<qsizetype>(0, stroke.points.size() - 4));
    return InkCanvasPainter::strokeBoundsOf(tail);
}

void EraserCursorPainter::paint(QPainter &canvas, QSizeF paintSize) const {
    if (!m_position || !m_position->value())
        return;
    const QPointF centre = *m_position->value() + m_originOffset;
    canvas.save();
    canvas.setClipRect(QRectF(QPointF(0, 0), paintSize), Qt::IntersectClip);
    canvas.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color, ring = m_color;
    fill.setAlphaF(0.08f);
    ring.setAlphaF(0.55f);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(fill);
    canvas.drawEllipse(centre, radius, radius);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(QPen(ring, 1.2));
    canvas.drawEllipse(centre, radius, radius);
    canvas.restore();
}

} // namespace zd
