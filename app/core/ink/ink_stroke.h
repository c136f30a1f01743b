#pragma once
// The view-side form of pen ink: one sample (InkPoint) and one stroke (InkStroke). The
// stroke collector, the page ink layer, the eraser and the exporters work with these; a
// StrokeEntity converts to and from an InkStroke without loss.
#include "core/ink/ink_tool.h"

#include <QList>
#include <QtGlobal>

#include <cstddef>
#include <optional>

namespace zd {

struct InkPoint {
    double x = 0;
    double y = 0;
    std::optional<double> pressure; // none for mouse and finger input
    std::optional<double> tiltX;
    std::optional<double> tiltY;
    // Time of the sample since the stroke began, as the collector records it (microseconds);
    // stored as its low 32 bits.
    std::optional<qint64> timeOffset;

    // Numeric equality: a NaN coordinate equals nothing.
    bool operator==(const InkPoint &) const = default;
    static InkPoint at(double x, double y) {
        InkPoint p;
        p.x = x;
        p.y = y;
        return p;
    }
};

struct InkStroke {
    qint64 id = 0; // negative only for pieces of the live eraser preview
    int layerId = 0;
    InkTool tool = InkTool::pen;
    quint32 color = 0xFF000000; // ARGB
    double width = 1;            // base width; the pen look derives the shown width from it
    QList<InkPoint> points;
    bool pencilTexture = false;

    // A stroke equals itself even with a NaN width; otherwise every field numerically.
    bool operator==(const InkStroke &other) const;
};

size_t qHash(const InkPoint &point, size_t seed = 0);
size_t qHash(const InkStroke &stroke, size_t seed = 0);

} // namespace zd
