/*
 * Turns finger and stylus events into pan/zoom and tap callbacks. A session runs from the first
 * finger down to the last finger up and gathers the peak finger count and the longest travel. Once
 * two fingers are down and the travel exceeds the slop, the session is a pan/zoom; otherwise its
 * end may count as a tap. A stylus touching down drops the session, and fingers are ignored until
 * it lifts.
 */
#include "core/ink/page_ink_finger_gestures.h"

#include <QLineF>
#include <cmath>

namespace zd {

PageInkFingerGestures::Track *PageInkFingerGestures::find(quint64 id) {
    for (Track &t : m_touches)
        if (t.id == id)
            return &t;
    return nullptr;
}

void PageInkFingerGestures::stylusDown(quint64 id) {
    m_stylusPointers.insert(id);
    if (m_touches.isEmpty() && !m_panZoomActive)
        return;
    const bool wasPanZoom = m_panZoomActive;
    // The state is cleared before the callbacks run, so they see an idle recogniser; hence the
    // copy of the pan/zoom flag above.
    resetSession();
    if (!wasPanZoom)
        return;
    if (m_callbacks.onPanZoomCancelled)
        m_callbacks.onPanZoomCancelled();
    else if (m_callbacks.onPanZoomEnd)
        m_callbacks.onPanZoomEnd();
}

void PageInkFingerGestures::stylusUp(quint64 id) {
    m_stylusPointers.remove(id);
}

void PageInkFingerGestures::fingerDown(quint64 id, QPointF position, qint64 nowMs) {
    if (!m_stylusPointers.isEmpty())
        return;
    if (!m_gestureStart)
        m_gestureStart = nowMs;
    // An id that goes down again without an up restarts its track instead of being counted twice.
    if (Track *t = find(id)) {
        *t = Track{id, position, position, 0};
    } else {
        m_touches.append(Track{id, position, position, 0});
    }
    // The peak is kept because fingers of one tap lift one after another.
    m_maxTouchCount = std::max(m_maxTouchCount, int(m_touches.size()));
    if (m_touches.size() > 1 && !m_multiFingerStarted) {
        m_multiFingerStarted = true;
        if (m_callbacks.onMultiFingerStart)
            m_callbacks.onMultiFingerStart();
    }
}

void PageInkFingerGestures::fingersMove(const QList<QPair<quint64, QPointF>> &moves) {
    bool tracked = false;
    for (const auto &[id, position] : moves) {
        Track *t = find(id);
        if (!t)
            continue;
        tracked = true;
        t->current = position;
        const double distance = QLineF(t->start, position).length();
        t->maxDistance = std::max(t->maxDistance, distance);
        // Travel covers the whole session, including what a single finger moved before the second
        // came down. If that was already over the slop, the next move with two fingers starts the
        // pan/zoom.
        m_maxTravel = std::max(m_maxTravel, distance);
    }
    if (!tracked || m_touches.size() < 2)
        return;
    if (!m_panZoomActive && m_maxTravel > kTapSlop) {
        m_panZoomActive = true;
        if (m_callbacks.onPanZoomStart)
            m_callbacks.onPanZoomStart(centroid(), fingerDistance());
    } else if (m_panZoomActive) {
        if (m_callbacks.onPanZoomUpdate)
            m_callbacks.onPanZoomUpdate(centroid(), fingerDistance());
    }
}

void PageInkFingerGestures::fingerUp(quint64 id, bool cancelled, qint64 nowMs) {
    // A stylus may also be lifted through this call; its id is then released without touching the
    // finger session.
    if (m_stylusPointers.remove(id))
        return;
    if (!find(id))
        return;
    // One cancelled finger rules out a tap for the whole session, even if the others lift
    // normally.
    if (cancelled)
        m_gestureCancelled = true;
    m_touches.removeIf([id](const Track &t) { return t.id == id; });
    if (m_touches.isEmpty())
        finalizeSession(nowMs);
}

void PageInkFingerGestures::finalizeSession(qint64 nowMs) {
    const std::optional<qint64> start = m_gestureStart;
    const int maxCount = m_maxTouchCount;
    const double travel = m_maxTravel;
    const bool panZoom = m_panZoomActive;
    const bool cancelled = m_gestureCancelled;
    resetSession();
    if (panZoom) {
        if (m_callbacks.onPanZoomEnd)
            m_callbacks.onPanZoomEnd();
        return;
    }
    // Both limits are inclusive: first finger down at 1000 ms, last up at 1350 ms and travel 24 is
    // still a tap.
    const bool withinSlop = std::isnan(travel) || travel <= kTapSlop;
    if (!start || cancelled || nowMs - *start > kTapMaxDurationMs || !withinSlop)
        return;
    if (maxCount >= 3) {
        if (m_callbacks.onThreeFingerTap)
            m_callbacks.onThreeFingerTap();
    } else if (maxCount == 2) {
        if (m_callbacks.onTwoFingerTap)
            m_callbacks.onTwoFingerTap();
    }
}

void PageInkFingerGestures::resetSession() {
    m_gestureStart.reset();
    m_maxTouchCount = 0;
    m_maxTravel = 0;
    m_multiFingerStarted = false;
    m_panZoomActive = false;
    m_gestureCancelled = false;
    m_touches.clear();
}

QPointF PageInkFingerGestures::centroid() const {
    if (m_touches.isEmpty())
        return QPointF();
    QPointF sum;
    for (const Track &t : m_touches)
        sum += t.current;
    return sum / double(m_touches.size());
}

double PageInkFingerGestures::fingerDistance() const {
    if (m_touches.size() < 2)
        return 1;
    // At least 1, so a caller may divide by it to get a scale even when both fingers report the
    // same point.
    return std::max(1.0, QLineF(m_touches[0].current, m_touches[1].current).length());
}

std::optional<double> PageInkPinchFilter::filter(double scale) {
    if (!std::isfinite(scale))
        return std::nullopt;
    if (!m_threshold) {
        if (std::abs(scale - 1) <= 0.03)
            return std::nullopt;
        m_threshold = scale > 1 ? 1.03 : 0.97;
    }
    // Dividing by the threshold avoids a jump: a first scale of 1.05 gives about 1.019. The
    // threshold holds until reset(), even if the scale returns to 1.
    return scale / *m_threshold;
}

} // namespace zd
