/*
 * Blends a cell's fill from the colour on show to a new target, with one stored fade per row and
 * column. Asking for a cell's colour also starts or redirects its fade when the target differs, so
 * painting drives the whole process. The latest end time is shared by the fades and tells whether
 * more painting is needed.
 */
#include "table_cell_fade.h"

#include <algorithm>
#include <cmath>

namespace zd {

namespace {
// The casts to 32 bits keep a negative column from spilling into the row half. Row 2, column 3
// gives 0x0000000200000003.
quint64 cellFadeKey(int row, int col) {
    return (quint64(quint32(row)) << 32) | quint64(quint32(col));
}
} // namespace

QColor mixFill(const QColor &from, const QColor &to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const double alpha = a.alphaF() + (b.alphaF() - a.alphaF()) * t;
    if (alpha <= 0)
        return QColor(0, 0, 0, 0);
    const auto channel = [&](double ca, double cb) {
        // Half way from transparent to opaque red, alpha and premultiplied red are both 0.5, so
        // the quotient is full red.
        const double premultiplied = ca * a.alphaF() + (cb * b.alphaF() - ca * a.alphaF()) * t;
        return std::clamp(premultiplied / alpha, 0.0, 1.0);
    };
    QColor mixed;
    mixed.setRgbF(float(channel(a.redF(), b.redF())), float(channel(a.greenF(), b.greenF())), float(channel(a.blueF(), b.blueF())),
                  float(alpha));
    return mixed;
}

QColor CellFillFades::shown(int row, int col, const QColor &target, qint64 nowMs) {
    const quint64 key = cellFadeKey(row, col);
    auto it = m_fades.find(key);
    if (it == m_fades.end()) {
        // Backdating the start by the full duration makes this fade already finished.
        m_fades.insert(key, Fade{target, target, nowMs - kDurationMs});
        return target;
    }
    const auto progress = [&](const Fade &fade) { return double(nowMs - fade.startMs) / double(kDurationMs); };
    const bool same = it->to.rgba() == target.rgba() || (it->to.alpha() == 0 && target.alpha() == 0);
    if (!same) {
        // Taken before the entry is overwritten, so an interrupted fade continues from its present
        // colour.
        const QColor current = mixFill(it->from, it->to, progress(*it));
        *it = Fade{current, target, nowMs};
        m_lastEndMs = std::max(m_lastEndMs, nowMs + kDurationMs);
    }
    const double t = progress(*it);
    return t >= 1 ? it->to : mixFill(it->from, it->to, t);
}

std::vector<std::pair<int, int>> CellFillFades::fadingCells(qint64 sinceMs) const {
    std::vector<std::pair<int, int>> cells;
    for (auto it = m_fades.cbegin(); it != m_fades.cend(); ++it)
        if (it->startMs + kDurationMs >= sinceMs && it->from != it->to)
            cells.emplace_back(int(qint32(it.key() >> 32)), int(qint32(it.key() & 0xffffffffu)));
    return cells;
}

void CellFillFades::clear() {
    m_fades.clear();
    m_lastEndMs = 0;
}

} // namespace zd
