/*
 * Painting on this device reaches an engine that stores the shapes it is given instead of drawing
 * them. QPainter reports pen, brush and transform changes through updateState before the draw call
 * that needs them; the draw method maps its geometry and appends an item with that state copied
 * in. Tests read the items back in drawing order, all together or by kind.
 */
#pragma once
// A paint device that records what a QPainter asks of it: lines, ellipses, paths and fills,
// each with the pen in force, so drawing routines can be checked by their geometry.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>

#include <vector>

namespace zd::test {

struct Recorded {
    enum Kind { line, ellipse, path, rect, image } kind;
    // Just the value that fits the kind is filled: lineValue for a line, pathValue for a path,
    // rectValue for ellipse, rect and image.
    QLineF lineValue;
    QRectF rectValue;
    QPainterPath pathValue;
    QPen pen;
    QBrush brush;
    // The geometry above is already mapped by this transform, so applying it again would move the
    // shape twice.
    QTransform transform;
};

class RecordingEngine : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating transforms itself, so coordinates arrive
    // unmapped and are mapped here once.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &state) override {
        // Parts not flagged dirty keep their last value, so a later shape still gets the full
        // state.
        if (state.state() & DirtyPen) m_pen = state.pen();
        if (state.state() & DirtyBrush) m_brush = state.brush();
        if (state.state() & DirtyTransform) m_transform = state.transform();
    }
    void drawLines(const QLineF *lines, int count) override {
        for (int i = 0; i < count; ++i) push(Recorded::line, [&](Recorded &r) { r.lineValue = m_transform.map(lines[i]); });
    }
    void drawEllipse(const QRectF &rect) override {
        // mapRect gives the bounding box: under a 45 degree turn a 10 by 10 rect is stored about
        // 14.14 wide.
        push(Recorded::ellipse, [&](Recorded &r) { r.rectValue = m_transform.mapRect(rect); });
    }
    void drawPath(const QPainterPath &path) override {
        push(Recorded::path, [&](Recorded &r) { r.pathValue = m_transform.map(path); });
    }
    void drawRects(const QRectF *rects, int count) override {
        for (int i = 0; i < count; ++i) push(Recorded::rect, [&](Recorded &r) { r.rectValue = m_transform.mapRect(rects[i]); });
    }
    // The points become an open path, as addPolygon adds no closing line, and the mode is not
    // kept.
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode) override {
        QPainterPath p;
        p.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
        push(Recorded::path, [&](Recorded &r) { r.pathValue = m_transform.map(p); });
    }
    void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override {
        push(Recorded::image, [&](Recorded &rec) { rec.rectValue = m_transform.mapRect(r); });
    }
    void drawImage(const QRectF &r, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {
        push(Recorded::image, [&](Recorded &rec) { rec.rectValue = m_transform.mapRect(r); });
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<Recorded> items;

private:
    template <class F> void push(Recorded::Kind kind, F &&fill) {
        Recorded r{kind, {}, {}, {}, m_pen, m_brush, m_transform};
        fill(r);
        items.push_back(std::move(r));
    }
    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
};

class RecordingDevice : public QPaintDevice {
public:
    QPaintEngine *paintEngine() const override { return &m_engine; }
    std::vector<Recorded> &items() { return m_engine.items; }
    std::vector<Recorded> of(Recorded::Kind kind) const {
        std::vector<Recorded> out;
        for (const auto &r : m_engine.items)
            if (r.kind == kind) out.push_back(r);
        return out;
    }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return 1000;
        case PdmHeight: return 1000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // Qt divides this metric by the same scale, so the device pixel ratio comes out as 1.
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        default: return 0;
        }
    }

private:
    // Mutable because paintEngine() is const yet must hand out an engine that painting changes.
    mutable RecordingEngine m_engine;
};

} // namespace zd::test
