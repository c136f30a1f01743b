/*
 * Turns a stroke into the centres of many small dots scattered about its line. pencilGrainDots
 * walks the segments in order and hands each step's position, normal and width to a Stamper, which
 * shifts the stamp sideways and appends hashed dots to the shared result. The indexes of segment,
 * step and dot seed the hash together with the stroke id, so skipping a stamp outside the wanted
 * rectangle does not move the dots of the others.
 */
#include "views/ink_canvas/ink_pencil_grain.h"

#include "core/ink/ink_pen_look.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zd {

namespace {

constexpr quint64 K1 = 0x27D4EB2D;
constexpr quint64 K2 = 0x165667B1;
constexpr quint64 K3 = 0x6C8E9CF5;

double pointSize(const InkStroke &stroke, const InkPoint &p) { return pkPointSize(stroke.width, p); }

class Stamper {
public:
    Stamper(const InkStroke &stroke, double rho, std::optional<QRectF> within, qsizetype maxDots, InkPencilGrain &out)
        : m_id(quint64(stroke.id)), m_rho(rho), m_within(within), m_maxDots(maxDots), m_out(out),
          m_wobbleSeed((m_id ^ 0x77E1) * K3) {}

    // Smooth noise from -1 to 1 that drifts the stamps along the stroke. Hashed values sit 1.5
    // apart and are blended with a smoothstep: arc 2.25 gives b = 1.5, s = 0.5 and so the middle
    // of value(1) and value(2).
    double wobble(double arc) const {
        const double b = arc / 1.5;
        const double c = std::floor(b);
        const double s = b - c;
        const quint64 k = quint64(qint64(c));
        const double v0 = value(k), v1 = value(k + 1);
        return v0 + (v1 - v0) * s * s * (3 - 2 * s);
    }

    // Returns false once the dot budget is spent.
    bool stamp(double x, double y, double nx, double ny, double w, double arc, quint64 g, quint64 k) {
        const quint32 h = inkGrainHash((g * K1) ^ (k * K2) ^ ((m_id ^ 0x5A5A5A) * K3));
        const double j = pkPencilLateralJitter(w);
        const double m = std::max(1.0, 1.3 * w - 1);
        // The sum of two even 12-bit draws, moved to -1..1, favours the middle, so stamps gather
        // near the line.
        const double e = (double(h & 0xFFF) + double((h >> 12) & 0xFFF)) / 4095.0 - 1;
        const double offset = (0.3 * wobble(arc) + 0.7 * e) * j / 2;
        const double cx = x + nx * offset, cy = y + ny * offset;
        // The top hash byte scales the radius from 0.6 (byte 0) to 1.4 (byte 255).
        const double radius = (m / 2 + 0.3 * j) * (1 + 0.4 * (double((h >> 24) & 0xFF) / 127.5 - 1));
        // True here means carry on: a stamp out of reach uses no budget, and later ones may still
        // reach the rectangle.
        if (m_within && !m_within->adjusted(-radius - m_rho, -radius - m_rho, radius + m_rho, radius + m_rho).contains(cx, cy))
            return true;
        const int count =
            int(std::clamp(std::ceil((0.2 * j + 4.2) * radius * 0.8 / (2 * m_rho * m_rho)), 2.0, 128.0));
        for (int q = 0; q < count; ++q) {
            if (m_out.dots.size() >= m_maxDots) {
                m_out.capped = true;
                return false;
            }
            const quint64 u = ((g * 977 + quint64(q)) * K1) ^ (k * K2) ^ ((m_id ^ 0x3C3C3C) * K3);
            const quint32 v = inkGrainHash(u);
            // The square root spreads dots evenly over the disc's area; without it they would
            // crowd the centre.
            const double distance = std::sqrt(double(v & 0xFFFF) / 65535.0) * radius;
            const double angle = double((v >> 16) & 0xFFFF) / 65535.0 * 2 * std::numbers::pi;
            m_out.dots.append(QPointF(cx + std::cos(angle) * distance, cy + std::sin(angle) * distance));
        }
        return true;
    }

private:
    double value(quint64 k) const { return double(inkGrainHash((k * K1) ^ m_wobbleSeed) & 0xFFFF) / 32767.5 - 1; }

    quint64 m_id;
    double m_rho;
    std::optional<QRectF> m_within;
    qsizetype m_maxDots;
    InkPencilGrain &m_out;
    quint64 m_wobbleSeed;
};

} // namespace

quint32 inkGrainHash(quint64 o) {
    quint32 h = quint32((o ^ (o >> 16)) & 0xFFFFFFFFu);
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

InkPencilGrain pencilGrainDots(const InkStroke &stroke, std::optional<QRectF> within, qsizetype maxDots) {
    InkPencilGrain grain;
    // A mean width of 5 gives 0.4; the lower bound also keeps the division by the squared radius
    // in stamp() finite.
    grain.dotRadius = std::clamp(pkMeanVisibleWidth(stroke) * 0.08, 0.3, 0.8);
    Stamper stamper(stroke, grain.dotRadius, within, maxDots, grain);
    const auto &pts = stroke.points;
    if (pts.size() == 1) {
        stamper.stamp(pts[0].x, pts[0].y, 0, 1, pointSize(stroke, pts[0]), 0, 0, 0);
        return grain;
    }
    double arcBefore = 0;
    for (qsizetype i = 0; i + 1 < pts.size(); ++i) {
        const double x0 = pts[i].x, y0 = pts[i].y;
        const double dx = double(pts[i + 1].x) - x0, dy = double(pts[i + 1].y) - y0;
        const double l = std::hypot(dx, dy);
        // Written as a negation so that a NaN length is skipped too.
        if (!(l > 0))
            continue;
        const double s0 = pointSize(stroke, pts[i]), s1 = pointSize(stroke, pts[i + 1]);
        // A length of 2 gives 3 steps, at 0, 1/3 and 2/3; the end point is left to the next
        // segment. Past 512 steps the spacing grows beyond 0.8.
        const int steps = int(std::clamp(std::ceil(l / 0.8), 1.0, 512.0));
        const double nx = -dy / l, ny = dx / l;
        for (int j = 0; j < steps; ++j) {
            const double r = double(j) / steps;
            if (!stamper.stamp(x0 + dx * r, y0 + dy * r, nx, ny, s0 + (s1 - s0) * r, arcBefore + r * l, quint64(i),
                               quint64(j)))
                return grain;
        }
        arcBefore += l;
    }
    return grain;
}

} // namespace zd
