#pragma once
// Smart guides: while a node is dragged, the nearest alignment of its edges or centre with
// another node's, within 8 canvas units, separately for x and y, and the lines to draw.
#include <QList>
#include <QRectF>
#include <QString>

#include <cstddef>
#include <optional>

namespace zd {

enum class SmartGuideAxis { horizontal, vertical };
QString toString(SmartGuideAxis axis);

struct SmartGuideLine {
    SmartGuideAxis axis = SmartGuideAxis::vertical;
    double pos = 0;
    double start = 0;
    double end = 0;

    bool operator==(const SmartGuideLine &o) const {
        return axis == o.axis && pos == o.pos && start == o.start && end == o.end;
    }
    QString toString() const;
};
size_t qHash(const SmartGuideLine &line, size_t seed = 0);

struct SmartGuideHit {
    std::optional<double> dx;
    std::optional<double> dy;
    QList<SmartGuideLine> lines;

    bool isEmpty() const { return !dx && !dy && lines.isEmpty(); }
};

inline constexpr double kSmartGuideThreshold = 8;

SmartGuideHit computeSmartGuides(const QList<QRectF> &others, const QRectF &moving);

} // namespace zd
