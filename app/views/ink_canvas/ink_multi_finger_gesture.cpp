/*
 * Turns pointer downs, moves and ups into pan-zoom or tap callbacks, one session at a time, from
 * the first finger down to the last finger up. Moves record the farthest travel of any finger, and
 * once it exceeds the slop with two fingers down the session becomes a pan-zoom. Otherwise a tap
 * is decided only when the last finger lifts. A stylus going down discards the session, and new
 * touches are ignored until it lifts.
 */
#include "views/ink_canvas/ink_multi_finger_gesture.h"

#include <QDateTime>
#include <QLineF>
#include <algorithm>
#include <cmath>

namespace zd {

InkMultiFingerGestureDetector::InkMultiFingerGestureDetector(InkMultiFingerCallbacks callbacks,
                                                             std::function<qint64()> nowMs)
    : m_callbacks(std::move(callbacks)), m_nowMs(std::move(nowMs)) {
    if (!m_nowMs)
        m_nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// The pointer refers into m_touches, so it holds only until that list is next changed.
InkMultiFingerGestureDetector::TouchTrack *InkMultiFingerGestureDetector::track(quint64 id) {
    for (auto &[key, t] : m_touches)
        if (key == id)
            return &t;
    return nullptr;
}

void InkMultiFingerGestureDetector::onPointerDown(quint64 pointerId, InkPointerKind kind, QPointF position) {
    if (kind == InkPointerKind::pen || kind == InkPointerKind::invertedPen) {
        m_stylusPointers.insert(pointerId);
        if (!m_touches.isEmpty() || m_panZoomActive) {
            // The flag is read before resetSession clears it, and the callbacks run after the
            // reset, so they find the detector idle.
            const bool wasPanZooming = m_panZoomActive;
            resetSession();
            if (wasPanZooming) {
                if (m_callbacks.onPanZoomCancelled)
                    m_callbacks.onPanZoomCancelled();
                else if (m_callbacks.onPanZoomEnd)
                    m_callbacks.onPanZoomEnd();
            }
        }
        return;
    }
    if (kind != InkPointerKind::touch || !m_stylusPointers.isEmpty())
        return;
    // Only the first finger sets the start, so the tap limit covers the whole session: fingers
    // landing at 0 and 200 ms with the last lift at 400 ms exceed 350 and make no tap.
    if (!m_gestureStart)
        m_gestureStart = m_nowMs();
    // A repeated down for a known id restarts its track, which keeps the finger count right.
    if (TouchTrack *existing = track(pointerId))
        *existing = TouchTrack{position, position, 0};
    else
        m_touches.append({pointerId, TouchTrack{position, position, 0}});
    m_maxTouchCount = std::max(m_maxTouchCount, int(m_touches.size()));
    if (m_touches.size() > 1 && !m_multiFingerStarted) {
        m_multiFingerStarted = true;
        if (m_callbacks.onMultiFingerStart)
            m_callbacks.onMultiFingerStart();
    }
}

void InkMultiFingerGestureDetector::onPointersMove(const QList<std::pair<quint64, QPointF>> &moves) {
    bool tracked = false;
    for (const auto &[pointerId, position] : moves) {
        TouchTrack *t = track(pointerId);
        if (!t)
            continue;
        tracked = true;
        t->current = position;
        const double distance = QLineF(t->start, position).length();
        t->maxDistance = std::max(t->maxDistance, distance);
        m_maxTravel = std::max(m_maxTravel, distance);
    }
    if (!tracked || m_touches.size() < 2)
        return;
    // Travel is a session maximum: a finger that moves 30 and returns still exceeds the slop of
    // 24. The move that crosses it reports only the start; updates follow from the next move.
    if (!m_panZoomActive && m_maxTravel > tapSlop) {
        m_panZoomActive = true;
        if (m_callbacks.onPanZoomStart)
            m_callbacks.onPanZoomStart(centroid(), fingerDistance());
    } else if (m_panZoomActive) {
        if (m_callbacks.onPanZoomUpdate)
            m_callbacks.onPanZoomUpdate(centroid(), fingerDistance());
    }
}

void InkMultiFingerGestureDetector::onPointerUp(quint64 pointerId, bool cancelled) {
    if (m_stylusPointers.remove(pointerId))
        return;
    const auto it = std::find_if(m_touches.begin(), m_touches.end(), [&](const auto &e) { return e.first == pointerId; });
    if (it == m_touches.end())
        return;
    // One cancelled finger rules out a tap for the whole session, but a running pan-zoom still
    // ends through onPanZoomEnd.
    if (cancelled)
        m_gestureCancelled = true;
    m_touches.erase(it);
    if (m_touches.isEmpty())
        finalizeSession();
}

void InkMultiFingerGestureDetector::finalizeSession() {
    const std::optional<qint64> start = m_gestureStart;
    const int maxTouches = m_maxTouchCount;
    const double travel = m_maxTravel;
    const bool panZoom = m_panZoomActive;
    const bool cancelled = m_gestureCancelled;
    resetSession();
    if (panZoom) {
        if (m_callbacks.onPanZoomEnd)
            m_callbacks.onPanZoomEnd();
        return;
    }
    if (!start || cancelled || m_nowMs() - *start > tapMaxDurationMs)
        return;
    // A travel that is not a number counts as within the slop.
    if (!std::isnan(travel) && travel > tapSlop)
        return;
    // This is the peak count, so three fingers lifted one after another still make a three-finger
    // tap.
    if (maxTouches >= 3) {
        if (m_callbacks.onThreeFingerTap)
            m_callbacks.onThreeFingerTap();
    } else if (maxTouches == 2) {
        if (m_callbacks.onTwoFingerTap)
            m_callbacks.onTwoFingerTap();
    }
}

void InkMultiFingerGestureDetector::resetSession() {
    m_gestureStart.reset();
    m_maxTouchCount = 0;
    m_maxTravel = 0;
    m_multiFingerStarted = false;
    m_panZoomActive = false;
    m_gestureCancelled = false;
    m_touches.clear();
}

QPointF InkMultiFingerGestureDetector::centroid() const {
    if (m_touches.isEmpty())
        return {};
    QPointF sum;
    for (const auto &[id, t] : m_touches)
        sum += t.current;
    return sum / double(m_touches.size());
}

double InkMultiFingerGestureDetector::fingerDistance() const {
    if (m_touches.size() < 2)
        return 1;
    // Measures the two earliest fingers still down; the floor of 1 lets a caller divide by the
    // result.
    return std::max(1.0, QLineF(m_touches[0].second.current, m_touches[1].second.current).length());
}

} // namespace zd
