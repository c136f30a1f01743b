#pragma once
// The painters over the finished ink: the stroke being drawn and the eraser's circle at
// the pointer. Each follows a notifier and repaints whenever it changes, independently
// of the canvas painter.
#include "core/ink/ink_model.h"
#include "views/ink_canvas/ink_stroke_outline.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QTransform>
#include <optional>

class QPainter;

namespace zd {

// Holds the stroke being drawn, or none.
class InkActiveStrokeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<InkStroke> &value() const { return m_value; }
    void setValue(std::optional<InkStroke> stroke) {
        m_value = std::move(stroke);
        emit changed();
    }
signals:
    void changed();

private:
    std::optional<InkStroke> m_value;
};

// Holds the pointer position of the eraser, or none.
class InkPointerPositionNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<QPointF> &value() const { return m_value; }
    void setValue(std::optional<QPointF> position) {
        if (position == m_value)
            return;
        m_value = position;
        emit changed();
    }
signals:
    void changed();

private:
    std::optional<QPointF> m_value;
};

// What the live stroke painter keeps between frames of one stroke: the part of the
// outline whose spline can no longer change, already rasterised, so each new sample
// costs its own few segments rather than the whole stroke. Owned by the view.
class InkLiveStrokeCache {
public:
    void clear() { *this = InkLiveStrokeCache(); }
    // Segments rasterised so far (tests and benchmarks look).
    qsizetype frozenSegments() const { return m_frozenSegments; }

private:
    friend class ActiveStrokePainter;
    struct Key {
        qint64 id = 0;
        InkTool tool = InkTool::pen;
        quint32 color = 0;
        double width = 0;
        bool night = false;
        QTransform device;
        QRect deviceRect;
        bool operator==(const Key &) const = default;
    };
    std::optional<Key> m_key;
    QImage m_image; // device pixels of m_key->deviceRect, the frozen outline in opaque colour
    qsizetype m_frozenSegments = 0;
    InkPoint m_lastFrozenPoint; // point m_frozenSegments + 1 when frozen, to tell another stroke
    double m_frozenArc = 0;     // arc length at the first sample of the next segment
    Sample m_frozenEnd;         // that sample
    QList<std::pair<Sample, double>> m_pendingCircles; // marker circles still too near the end
};

class ActiveStrokePainter {
public:
    ActiveStrokePainter(const InkActiveStrokeNotifier *activeStroke, QPointF originOffset = {}, bool nightInk = false,
                        InkLiveStrokeCache *cache = nullptr)
        : m_activeStroke(activeStroke), m_originOffset(originOffset), m_nightInk(nightInk), m_cache(cache) {}

    void paint(QPainter &canvas, QSizeF paintSize) const;
    // The area (in the stroke's coordinates) that changes when a point is appended: the
    // last segments, whose spline the new point bends. Views repaint only this much.
    static QRectF growthBounds(const InkStroke &stroke);
    bool shouldRepaint(const ActiveStrokePainter &old) const {
        return m_activeStroke != old.m_activeStroke || m_originOffset != old.m_originOffset ||
               m_nightInk != old.m_nightInk;
    }

private:
    bool paintIncrementally(QPainter &canvas, const InkStroke &stroke, QSizeF paintSize) const;

    const InkActiveStrokeNotifier *m_activeStroke;
    QPointF m_originOffset;
    bool m_nightInk;
    InkLiveStrokeCache *m_cache;
};

class EraserCursorPainter {
public:
    static constexpr double radius = 12;

    EraserCursorPainter(const InkPointerPositionNotifier *position, QColor color, QPointF originOffset = {})
        : m_position(position), m_color(color), m_originOffset(originOffset) {}

    void paint(QPainter &canvas, QSizeF paintSize) const;
    bool shouldRepaint(const EraserCursorPainter &old) const {
        return m_position != old.m_position || m_color != old.m_color || m_originOffset != old.m_originOffset;
    }

private:
    const InkPointerPositionNotifier *m_position;
    QColor m_color;
    QPointF m_originOffset;
};

} // namespace zd
