/*
 * Adjusts insert and move positions so that a header and the members directly after it stay
 * together, and maps pointer positions to blocks. sectionUnits derives owners and runs from the
 * order and the header lists, runsOf sorts the runs by position, and the insert and move functions
 * shift their targets against them. Runs are inclusive index pairs, while a target is the gap in
 * front of an index, counted in the order before the move. The two point functions at the end work
 * on rectangles alone.
 */
#include "core/editor/section_moves.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

namespace {

QHash<QString, int> indexMap(const QStringList &order) {
    QHash<QString, int> out;
    out.reserve(order.size());
    for (int i = 0; i < order.size(); ++i)
        if (!out.contains(order[i]))
            out.insert(order[i], i);
    return out;
}

// Runs in header order as (h, c).
std::vector<std::pair<int, int>> runsOf(const QStringList &order, const SectionChildren &sections, const SectionRuns &units,
                                        const QHash<QString, int> &indexOf) {
    std::vector<std::pair<int, int>> out;
    std::vector<std::pair<int, QString>> headers;
    for (const auto &[header, children] : sections)
        if (units.runEnd.contains(header))
            headers.emplace_back(indexOf.value(header), header);
    std::sort(headers.begin(), headers.end());
    for (const auto &[h, header] : headers)
        out.emplace_back(h, units.runEnd.value(header));
    Q_UNUSED(order)
    return out;
}

double horizontalDistance(const QRectF &r, double x) {
    if (x < r.left())
        return r.left() - x;
    if (x > r.right())
        return x - r.right();
    return 0;
}

} // namespace

SectionRuns sectionUnits(const QStringList &order, const SectionChildren &sections, const QHash<QString, int> &indexOf) {
    SectionRuns out;
    QHash<QString, QString> firstHeader;
    for (const auto &[header, children] : sections)
        if (indexOf.contains(header) && !firstHeader.contains(header))
            firstHeader.insert(header, header);
    // Walking the order, not the section list, makes the header that stands first in the document
    // win a shared child. The break below means a header entered twice contributes only its first
    // list.
    for (const QString &id : order) {
        if (!firstHeader.contains(id))
            continue;
        for (const auto &[header, children] : sections) {
            if (header != id)
                continue;
            for (const QString &child : children)
                if (child != header && indexOf.contains(child) && !out.owner.contains(child))
                    out.owner.insert(child, header);
            break;
        }
    }
    for (const auto &[header, children] : sections) {
        if (!indexOf.contains(header) || out.runEnd.contains(header))
            continue;
        const int h = indexOf.value(header);
        int c = h;
        // The run stops at the first block this header does not own. For H, a, b, x, c with a, b
        // and c listed, it ends at b; c keeps its owner but lies outside the run.
        while (c + 1 < order.size() && out.owner.value(order[c + 1]) == header)
            ++c;
        if (c > h)
            out.runEnd.insert(header, c);
    }
    return out;
}

int sectionAwareInsertTarget(const SectionChildren &sections, const QStringList &order, int wanted) {
    const QHash<QString, int> indexOf = indexMap(order);
    const SectionRuns units = sectionUnits(order, sections, indexOf);
    int t = std::clamp(wanted, 0, int(order.size()));
    // Gap h is before the header and gap c + 1 after the last member, so only the gaps between
    // them would split the run. The nearer edge wins and a tie goes to the header: for a run 2 to
    // 5, a wanted 5 becomes 6, while 3 and 4 become 2.
    for (const auto &[h, c] : runsOf(order, sections, units, indexOf))
        if (h < t && t <= c)
            t = (c - t + 1 < t - h) ? c + 1 : h;
    return t;
}

std::optional<std::pair<int, int>> sectionUnitRange(const QStringList &order, const SectionChildren &sections,
                                                    const QString &headerId) {
    const QHash<QString, int> indexOf = indexMap(order);
    const SectionRuns units = sectionUnits(order, sections, indexOf);
    // A header with no member directly after it has no run and gives none, just like an unknown
    // id.
    if (!indexOf.contains(headerId) || !units.runEnd.contains(headerId))
        return std::nullopt;
    return std::make_pair(indexOf.value(headerId), units.runEnd.value(headerId));
}

SectionMove sectionAwareMove(const SectionChildren &sections, std::optional<int> direction, const QStringList &order,
                             const QStringList &ids, std::optional<int> target) {
    if (ids.isEmpty())
        return {ids, target.value_or(0), false};
    const QHash<QString, int> indexOf = indexMap(order);
    int lo = std::numeric_limits<int>::max(), hi = -1;
    bool missing = false;
    for (const QString &id : ids) {
        const int i = indexOf.value(id, -1);
        missing = missing || i < 0;
        lo = std::min(lo, i);
        hi = std::max(hi, i);
    }
    const bool up = direction && *direction < 0;
    if (missing || lo < 0)
        return {ids, target.value_or(up ? -1 : 2), false};
    const SectionRuns units = sectionUnits(order, sections, indexOf);
    const auto runs = runsOf(order, sections, units, indexOf);
    const auto slice = [&](int from, int to) { return order.mid(from, to - from + 1); };
    // Gap hi + 1 would leave the blocks where they are, so a step down needs hi + 2. Blocks 3 to 4
    // go to gap 2 upwards or 6 downwards; a missing direction counts as down. The result is not
    // clamped here, so a step up from index 0 gives -1.
    const auto plainTarget = [&] { return target.value_or(up ? lo - 1 : hi + 2); };

    QSet<QString> owners;
    // An unowned block adds an empty id, so a selection mixing members with outside blocks fails
    // the single-owner test below.
    for (int i = lo; i <= hi; ++i)
        owners.insert(units.owner.value(order[i]));
    if (owners.size() == 1 && !owners.begin()->isEmpty() && units.runEnd.contains(*owners.begin())) {
        const QString s = *owners.begin();
        const int h = indexOf.value(s), c = units.runEnd.value(s);
        // A move within one section stays between the header and the run's end. With a run 2 to 5,
        // moving block 3 up asks for gap 2 and gets 3.
        if (h < lo && c >= hi)
            return {slice(lo, hi), std::clamp(plainTarget(), h + 1, c + 1), true};
    }
    bool shaped = false;
    // Outside that case each run the selection touches is taken whole: blocks 4 to 7 with a run 2
    // to 5 become 2 to 7.
    for (const auto &[h, c] : runs)
        if (h <= hi && c >= lo) {
            shaped = true;
            lo = std::min(lo, h);
            hi = std::max(hi, c);
        }
    // The lambda holds lo and hi by reference, so it must be called after the widening to step
    // from the full range.
    int t = plainTarget();
    for (const auto &[h, c] : runs) {
        if (!(h < t && t <= c))
            continue;
        shaped = true;
        // A step without an explicit target jumps the whole run in its direction: block 6 moving
        // up past a run 2 to 5 goes to gap 2. An explicit target takes the nearer edge, with ties
        // going to the header.
        if (!target)
            t = up ? h : c + 1;
        else
            t = (c + 1 - t >= t - h) ? h : c + 1;
    }
    return {slice(lo, hi), t, shaped};
}

std::optional<QString> pickBlockAtPoint(const std::vector<std::pair<QString, QRectF>> &candidates, QPointF point) {
    if (candidates.empty())
        return std::nullopt;
    std::optional<std::size_t> best;
    double bestDistance = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const QRectF &r = candidates[i].second;
        if (r.top() <= point.y() && point.y() <= r.bottom()) {
            const double d = horizontalDistance(r, point.x());
            if (!best || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
    }
    if (best)
        return candidates[*best].first;
    // No block spans the point's height, so the one ending lowest above it is chosen, and
    // horizontal distance only breaks ties. A point above all the blocks falls back to the first
    // candidate.
    double bestBottom = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const QRectF &r = candidates[i].second;
        if (!(r.bottom() < point.y()))
            continue;
        const double d = horizontalDistance(r, point.x());
        if (!best || r.bottom() > bestBottom || (r.bottom() == bestBottom && d < bestDistance)) {
            best = i;
            bestBottom = r.bottom();
            bestDistance = d;
        }
    }
    return candidates[best.value_or(0)].first;
}

std::optional<int> sideZoneFor(const QRectF &rect, QPointF point) {
    if (!(rect.top() <= point.y() && point.y() < rect.bottom()))
        return std::nullopt;
    // A width of 400 gives side zones of 48, while 100 gives 32 and 1000 gives 72. In a narrow
    // block the zones overlap; the nearer side then wins, and the exact middle counts as left.
    const double zone = std::clamp(rect.width() * 0.12, 32.0, 72.0);
    const double dl = std::abs(point.x() - rect.left()), dr = std::abs(rect.right() - point.x());
    if (dl <= zone && dl <= dr)
        return -1;
    if (dr <= zone)
        return 1;
    return std::nullopt;
}

} // namespace zd
