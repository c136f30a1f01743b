#pragma once
// The finger gestures over the page ink layer while a pen draws: two or more fingers that
// move together pan and zoom the page, a quick tap of two fingers undoes and one of three
// redoes. A stylus is never tracked, and a stylus touching down ends any finger gesture, so
// a hand resting on the screen never fights the pen. Fed with the layer's raw pointer
// events; it decides nothing about what the gestures do.
//
// And the dead zone of page pinching: small scale changes at the start of a gesture are
// ignored; once the scale leaves 3 % of 1 it is measured from the threshold it crossed.
#include <QList>
#include <QPointF>
#include <QSet>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace zd {

class PageInkFingerGestures {
public:
    static constexpr qint64 kTapMaxDurationMs = 350;
    static constexpr double kTapSlop = 24;

    struct Callbacks {
        std::function<void()> onMultiFingerStart;
        std::function<void(QPointF centroid, double fingerDistance)> onPanZoomStart;
        std::function<void(QPointF centroid, double fingerDistance)> onPanZoomUpdate;
        std::function<void()> onPanZoomEnd;
        // When absent, a cancelled pan/zoom ends with onPanZoomEnd.
        std::function<void()> onPanZoomCancelled;
        std::function<void()> onTwoFingerTap;
        std::function<void()> onThreeFingerTap;
    };

    explicit PageInkFingerGestures(Callbacks callbacks) : m_callbacks(std::move(callbacks)) {}

    void stylusDown(quint64 id);
    void stylusUp(quint64 id);
    void fingerDown(quint64 id, QPointF position, qint64 nowMs);
    void fingerMove(quint64 id, QPointF position) { fingersMove({{id, position}}); }
    // Fingers that moved in one event: all take their new places before the gesture is
    // measured, so two fingers moving together are not seen spreading in between.
    void fingersMove(const QList<QPair<quint64, QPointF>> &moves);
    // Also for a cancelled finger (`cancelled`): its gesture then ends without a tap.
    void fingerUp(quint64 id, bool cancelled, qint64 nowMs);

    bool tracking() const { return !m_touches.isEmpty(); }
    bool panZoomActive() const { return m_panZoomActive; }
    QPointF centroid() const;
    double fingerDistance() const;

private:
    struct Track {
        quint64 id;
        QPointF start;
        QPointF current;
        double maxDistance = 0;
    };
    Track *find(quint64 id);
    void finalizeSession(qint64 nowMs);
    void resetSession();

    Callbacks m_callbacks;
    QList<Track> m_touches; // in the order they touched down
    QSet<quint64> m_stylusPointers;
    std::optional<qint64> m_gestureStart;
    int m_maxTouchCount = 0;
    double m_maxTravel = 0;
    bool m_multiFingerStarted = false;
    bool m_panZoomActive = false;
    bool m_gestureCancelled = false;
};

class PageInkPinchFilter {
public:
    // The scale to apply, or none while it is still within the dead zone.
    std::optional<double> filter(double scale);
    void reset() { m_threshold.reset(); }

private:
    std::optional<double> m_threshold;
};

} // namespace zd
