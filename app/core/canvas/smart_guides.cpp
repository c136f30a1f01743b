/*
 * Finds the smallest shift that lines up a moving rectangle with one of the others, separately per
 * axis. Each axis compares three positions of the moving rectangle (both edges and the centre)
 * with the same three of every other one and keeps the closest pair in a Candidate. The winning
 * candidates then become the correction and the guide lines of the hit.
 */
#include "core/canvas/smart_guides.h"

#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zd {

QString toString(SmartGuideAxis axis) {
    return axis == SmartGuideAxis::horizontal ? QStringLiteral("SmartGuideAxis.horizontal")
                                              : QStringLiteral("SmartGuideAxis.vertical");
}

namespace {

// Shortest exact decimal form, with ".0" for whole values.
QString number(double v) {
    // The bound of 1e15 keeps whole values within the range a double holds exactly; 12 gives
    // "12.0", while 12.5 takes the shortest form below.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(v, 'f', 1);
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

struct Candidate {
    double distance = std::numeric_limits<double>::infinity();
    double correction = 0;
    double guide = 0;
    QRectF partner;
    bool found = false;
};

} // namespace

QString SmartGuideLine::toString() const {
    return QStringLiteral("SmartGuideLine(%1, pos=%2, %3..%4)")
        .arg(zd::toString(axis), number(pos), number(start), number(end));
}

// Hashes the same four fields that operator== compares, so equal lines get equal hashes.
size_t qHash(const SmartGuideLine &line, size_t seed) {
    return qHashMulti(seed, int(line.axis), line.pos, line.start, line.end);
}

SmartGuideHit computeSmartGuides(const QList<QRectF> &others, const QRectF &moving) {
    const std::array<double, 3> mx = {moving.left(), moving.center().x(), moving.right()};
    const std::array<double, 3> my = {moving.top(), moving.center().y(), moving.bottom()};
    Candidate bx;
    Candidate by;
    for (const QRectF &other : others) {
        const std::array<double, 3> ox = {other.left(), other.center().x(), other.right()};
        const std::array<double, 3> oy = {other.top(), other.center().y(), other.bottom()};
        for (double m : mx) {
            for (double o : ox) {
                const double d = o - m;
                // The strict comparison keeps the first of equally near pairs, so list order
                // decides ties. With m = 100 and o = 105, d is 5: within the threshold, and adding
                // it to the moving rectangle lands it on the guide.
                if (std::fabs(d) <= kSmartGuideThreshold && std::fabs(d) < bx.distance)
                    bx = {std::fabs(d), d, o, other, true};
            }
        }
        for (double m : my) {
            for (double o : oy) {
                const double d = o - m;
                if (std::fabs(d) <= kSmartGuideThreshold && std::fabs(d) < by.distance)
                    by = {std::fabs(d), d, o, other, true};
            }
        }
    }
    SmartGuideHit hit;
    if (bx.found) {
        hit.dx = bx.correction;
        // The line reaches across both rectangles, from the smaller top to the larger bottom.
        hit.lines.append({SmartGuideAxis::vertical, bx.guide, std::min(moving.top(), bx.partner.top()),
                          std::max(moving.bottom(), bx.partner.bottom())});
    }
    if (by.found) {
        hit.dy = by.correction;
        hit.lines.append({SmartGuideAxis::horizontal, by.guide, std::min(moving.left(), by.partner.left()),
                          std::max(moving.right(), by.partner.right())});
    }
    return hit;
}

} // namespace zd
