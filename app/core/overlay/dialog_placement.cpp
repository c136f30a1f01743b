/*
 * Tracks a movable panel as an offset from the place where layout alone would draw it. Each build
 * stores the usable bounds, and the measurement after it recovers the panel's natural rectangle,
 * chooses the first position if that is still open, and clamps the offset. Drags and recentering
 * change the same offset between measurements. A build must come before the measurement, which
 * clamps against the bounds stored there.
 */
#include "core/overlay/dialog_placement.h"

#include <algorithm>
#include <array>

namespace zd {

namespace {

// std::clamp requires low <= high. For a panel larger than its bounds the range turns round and
// the low end wins, so the left or top edge stays in view and the far side runs over.
double clampOrLow(double value, double low, double high) { return high < low ? low : std::clamp(value, low, high); }

QRectF rectFromEdges(double left, double top, double right, double bottom) {
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

} // namespace

QPointF clampDialogOffset(bool contain, const QRectF &rect, const QPointF &offset, const QRectF &bounds) {
    // Bounds without area, as before the first build, give nothing to clamp against.
    if (bounds.left() >= bounds.right() || bounds.top() >= bounds.bottom())
        return offset;
    if (contain) {
        return {clampOrLow(offset.x(), bounds.left() - rect.left(), bounds.right() - rect.right()),
                clampOrLow(offset.y(), bounds.top() - rect.top(), bounds.bottom() - rect.bottom())};
    }
    // With bounds from 0 to 1000 and a panel from 300 to 700, x may run from -540 to 540, which
    // leaves 160 visible at either side. Vertically the top edge may not rise above the bounds, so
    // only the lower end is reduced to a grip. A panel smaller than the grip counts with its own
    // size.
    const double gripW = std::min(kDialogGripWidth, rect.width());
    const double gripH = std::min(kDialogGripHeight, rect.height());
    return {clampOrLow(offset.x(), bounds.left() + gripW - rect.right(), bounds.right() - gripW - rect.left()),
            clampOrLow(offset.y(), bounds.top() - rect.top(), bounds.bottom() - gripH - rect.top())};
}

QPointF placeAvoiding(const QRectF &avoid, const QSizeF &size, const QRectF &bounds) {
    const double w = size.width(), h = size.height();
    const auto clampX = [&](double x) { return clampOrLow(x, bounds.left(), bounds.right() - w); };
    const auto clampY = [&](double y) { return clampOrLow(y, bounds.top(), bounds.bottom() - h); };
    const auto inRange = [](double v, double lo, double hi) { return hi < lo ? lo : std::clamp(v, lo, hi); };
    const double y = inRange(avoid.center().y() - h / 2, bounds.top(), bounds.bottom() - h);
    const double x = inRange(bounds.center().x() - w / 2, bounds.left(), bounds.right() - w);
    struct Candidate {
        QPointF pos;
        double space;
    };
    // The space is what remains on that side after the gap and the panel, and a negative value
    // means it does not fit. With avoid from 100 to 300, bounds from 0 to 1000 and a width of 400,
    // the right has 288 left and the left has -312.
    const std::array<Candidate, 4> candidates{{
        {{avoid.right() + kDialogAvoidGap, y}, bounds.right() - (avoid.right() + kDialogAvoidGap) - w},
        {{avoid.left() - kDialogAvoidGap - w, y}, (avoid.left() - kDialogAvoidGap - w) - bounds.left()},
        {{x, avoid.bottom() + kDialogAvoidGap}, bounds.bottom() - (avoid.bottom() + kDialogAvoidGap) - h},
        {{x, avoid.top() - kDialogAvoidGap - h}, (avoid.top() - kDialogAvoidGap - h) - bounds.top()},
    }};
    const Candidate *best = nullptr;
    for (const Candidate &c : candidates) {
        // The strict comparison keeps the earlier side on a tie, in the order right, left, below,
        // above.
        if (c.space >= 0 && (!best || c.space > best->space))
            best = &c;
    }
    if (best)
        return best->pos;
    // No side has room, so each candidate is pushed back into the bounds and the one covering the
    // least area of avoid wins. The first pass always sets the result, so reading it at the end is
    // valid.
    std::optional<QPointF> least;
    double leastArea = 0;
    for (const Candidate &c : candidates) {
        const QPointF pos(clampX(c.pos.x()), clampY(c.pos.y()));
        const QRectF overlap = QRectF(pos, size).intersected(avoid);
        const double area = overlap.isValid() ? overlap.width() * overlap.height() : 0;
        if (!least || area < leastArea) {
            least = pos;
            leastArea = area;
        }
    }
    return *least;
}

// With neither a rectangle to avoid nor a placement function, the panel counts as placed from the
// start. The test must read the member, which is declared before m_placed and so already
// initialised; the parameter has been moved from by then.
MovableDialogPlacement::MovableDialogPlacement(std::optional<QRectF> avoidRect, DialogFirstPlacement firstPlacement)
    : m_avoidRect(avoidRect), m_firstPlacement(std::move(firstPlacement)), m_placed(!avoidRect && !m_firstPlacement) {}

void MovableDialogPlacement::build(const DialogEnvironment &env) {
    m_textScale = env.textScale;
    m_keyboardVisible = env.keyboardInset > 0;
    // The keyboard covers the bottom safe area, so the larger of the two counts and not their sum:
    // 34 and 300 give 300.
    const double bottomLimit = std::max(env.safeArea.bottom(), env.keyboardInset);
    m_viewMetrics = {env.windowSize, env.systemBars};
    m_windowWidth = env.windowSize.width();
    const double left = env.safeArea.left();
    const double top = env.safeArea.top();
    m_bounds = rectFromEdges(left, top, std::max(left, env.windowSize.width() - env.safeArea.right()),
                             std::max(top, env.windowSize.height() - bottomLimit));
}

bool MovableDialogPlacement::measure(const std::optional<QRectF> &drawnPanel) {
    if (!drawnPanel) {
        // A frame without a panel uses up the first placement: a panel found later stays at its
        // natural place, subject to clamping.
        const bool change = !m_placed || m_measured;
        m_placed = true;
        m_measured = false;
        return change;
    }
    bool redraw = false;
    if (!m_measured) {
        m_measured = true;
        redraw = true;
    }
    // The drawn rectangle already includes the current offset. Drawn at x 350 with an offset of
    // 50, the natural left is 300; without the subtraction each measurement would add the offset
    // again.
    const QRectF natural = drawnPanel->translated(-m_offset);
    m_naturalRect = natural;
    QPointF candidate = m_desiredOffset;
    const bool wasPlaced = m_placed;
    if (!m_placed) {
        m_placed = true;
        if (m_firstPlacement) {
            // Both placements answer a top-left in the window, and subtracting the natural
            // top-left turns it into an offset: a target of 20 against a natural 300 gives -280.
            candidate = m_firstPlacement(m_viewMetrics.size, natural.size()) - natural.topLeft();
        } else if (m_avoidRect) {
            const QRectF &avoid = *m_avoidRect;
            const bool overlaps = avoid.left() < natural.right() && natural.left() < avoid.right() &&
                                  avoid.top() < natural.bottom() && natural.top() < avoid.bottom();
            if (overlaps)
                candidate = placeAvoiding(avoid, natural.size(), m_bounds.adjusted(8, 8, -8, -8)) - natural.topLeft();
        }
    }
    // A changed window size, system bar or text scale brings the whole panel inside for this
    // measurement. The first measurement has nothing to compare with and does not count as a
    // change.
    const bool changed = m_lastViewMetrics &&
                         (!(m_viewMetrics == *m_lastViewMetrics) || !m_lastTextScale || m_textScale != *m_lastTextScale);
    m_lastViewMetrics = m_viewMetrics;
    m_lastTextScale = m_textScale;
    const QPointF clamped = clampDialogOffset(m_keyboardVisible || changed, natural, candidate, m_bounds);
    // While only the keyboard pushes the panel, the unclamped wish is kept, so the panel goes back
    // when the keyboard closes. Otherwise the clamped offset becomes the new wish.
    m_desiredOffset = (m_keyboardVisible && !changed) ? candidate : clamped;
    // First placement asks for a redraw even if the offset stays the same, because placed() has
    // changed.
    if (clamped != m_offset || m_placed != wasPlaced) {
        m_offset = clamped;
        redraw = true;
    }
    return redraw;
}

bool MovableDialogPlacement::onDragUpdate(const QPointF &delta) {
    QPointF next = m_offset + delta;
    // Before the first measurement there is no rectangle to clamp, so the delta is applied as it
    // is.
    if (m_naturalRect)
        next = clampDialogOffset(m_keyboardVisible || m_keepInside, *m_naturalRect, next, m_bounds);
    const bool change = next != m_offset;
    m_offset = next;
    m_desiredOffset = m_offset;
    return change;
}

bool MovableDialogPlacement::recenter() {
    // Cleared even when the offset is already zero, since a different wish may be waiting for the
    // keyboard to close.
    m_desiredOffset = QPointF();
    if (m_offset.isNull())
        return false;
    m_offset = QPointF();
    return true;
}

} // namespace zd
