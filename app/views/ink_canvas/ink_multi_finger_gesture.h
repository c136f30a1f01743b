#pragma once
// Touch gestures of an ink surface while a pen draws: two or more fingers that move together
// pan and zoom, a quick tap of two fingers undoes and of three or more redoes. Stylus
// pointers are never tracked, and a stylus touching down ends any finger gesture, so a hand
// resting on the screen never fights the pen. A plain object fed with its owner's pointer
// events; it decides nothing about what the gestures do.
#include "core/ink/ink_stroke_collector_state.h"

#include <QList>
#include <QPointF>
#include <QSet>
#include <functional>
#include <optional>
#include <utility>

namespace zd {

struct InkMultiFingerCallbacks {
    std::function<void()> onMultiFingerStart;
    std::function<void(QPointF centroid, double distance)> onPanZoomStart;
    std::function<void(QPointF centroid, double distance)> onPanZoomUpdate;
    std::function<void()> onPanZoomEnd;
    std::function<void()> onPanZoomCancelled; // may be empty: onPanZoomEnd is called instead
    std::function<void()> onTwoFingerTap;
    std::function<void()> onThreeFingerTap;
};

class InkMultiFingerGestureDetector {
public:
    static constexpr qint64 tapMaxDurationMs = 350;
    static constexpr double tapSlop = 24;

    explicit InkMultiFingerGestureDetector(InkMultiFingerCallbacks callbacks,
                                           std::function<qint64()> nowMs = {});

    // Positions are the owner's local ones; cancel events go to onPointerUp with `cancelled`.
    void onPointerDown(quint64 pointerId, InkPointerKind kind, QPointF position);
    void onPointerMove(quint64 pointerId, QPointF position) { onPointersMove({{pointerId, position}}); }
    // Fingers that moved in one event: all take their new places before the gesture is
    // measured, so two fingers moving together are not seen spreading in between.
    void onPointersMove(const QList<std::pair<quint64, QPointF>> &moves);
    void onPointerUp(quint64 pointerId, bool cancelled = false);

    int trackedFingers() const { return int(m_touches.size()); }
    bool panZoomActive() const { return m_panZoomActive; }
    QPointF centroid() const;
    double fingerDistance() const;

private:
    struct TouchTrack {
        QPointF start;
        QPointF current;
        double maxDistance = 0;
    };
    void finalizeSession();
    void resetSession();
    TouchTrack *track(quint64 id);

    InkMultiFingerCallbacks m_callbacks;
    std::function<qint64()> m_nowMs;
    QList<std::pair<quint64, TouchTrack>> m_touches; // insertion order
    QSet<quint64> m_stylusPointers;
    std::optional<qint64> m_gestureStart;
    int m_maxTouchCount = 0;
    double m_maxTravel = 0;
    bool m_multiFingerStarted = false;
    bool m_panZoomActive = false;
    bool m_gestureCancelled = false;
};

} // namespace zd
